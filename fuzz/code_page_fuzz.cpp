// Code-page conversion of any bytes and any 16-bit units through the string converter
// module and the stream codec: never a crash, a hang or a read out of bounds. UTF-8 keeps
// a valid prefix, which encodes back to the very same bytes; the strict code pages give
// either nothing or a text that encodes back to the input; Cyrillic gives at most one unit
// per byte; a 16-bit text that encodes reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/API/IStringModules.h"
#include "Engine/Streams/VelmoraTextCodec.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IStringConverter, CVIDTemplate<GID_IStringConverter>> VConv;

std::u16string U(const VUString& v) { return v ? std::u16string(v.Text(), size_t(v.Length())) : std::u16string(); }
std::string B(const VString& v) { return v ? std::string(v.Text(), size_t(v.Length())) : std::string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  EnsureFuzzServices();
  static VConv* conv = new VConv(VelmoraCreate);
  if (!*conv) __builtin_trap();
  IStringConverter* c = conv->get();
  static const unsigned kCodePages[] = {65001, 1251, 0, 1252};
  const unsigned cp = kCodePages[data[0] & 3];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int n = int(bytes.size());

  // Bytes to units, from an exact-size copy so that any overread is caught.
  std::unique_ptr<char[]> exact(new char[bytes.size() + 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  exact[bytes.size()] = 0;  // a zero length means "up to the terminator" for the case changes
  VUString text = c->ConvertBuffer(cp, exact.get(), n);
  const std::u16string u = U(text);
  if (u.size() > bytes.size()) __builtin_trap();
  if (cp == 65001 || (cp != 1251 && text)) {
    const std::string back = B(c->ConvertUString(65001, text));
    if (cp == 65001 ? bytes.compare(0, back.size(), back) != 0 : back != bytes) __builtin_trap();
  }
  std::u16string decoded;
  const bool ok = velmora::DecodeCodePageBytes(int(cp), reinterpret_cast<const unsigned char*>(exact.get()),
                                               bytes.size(), &decoded);
  if (!ok && !decoded.empty()) __builtin_trap();
  if (decoded.size() > bytes.size()) __builtin_trap();

  // The same bytes as 16-bit units to UTF-8 and back.
  std::u16string units(bytes.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
  VString utf8 = c->ConvertUBuffer(cp, units.data(), int(units.size()));
  if (utf8) {
    if (U(c->ConvertBuffer(65001, utf8.Text(), utf8.Length())) != units) __builtin_trap();
    std::string enc;
    if (!velmora::EncodeUnitsForCodePage(int(cp), units.data(), units.size(), &enc) || enc != B(utf8))
      __builtin_trap();
  }
  // Case changes keep the length.
  if (text && U(c->ToUpperUString(text)).size() != u.size()) __builtin_trap();
  if (B(c->ToLowerBuffer(exact.get(), n)).size() != bytes.size() && n > 0) __builtin_trap();
  c->IsLeadByte(cp, n ? bytes[0] : 0);
  return 0;
}
