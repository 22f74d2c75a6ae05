// XML documents from files and the network through the element object: Load from a data
// buffer (the real stream-to-text decoder) ends in 0 or -1, never a crash, a hang, a leak
// or a read out of bounds. A document that loads saves (UTF-8 or UTF-16; UTF-8 fails only
// for a lone surrogate), loads again, and from then on saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Core/VelmoraDataBuffer.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

int LoadBytes(IVelmoraXMLTag* tag, const std::string& bytes) {
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(bytes.data(), int(bytes.size())) != 0) __builtin_trap();
  VUString error;
  return tag->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                   &error);
}

std::string SaveBytes(IVelmoraXMLTag* tag, int codePage, EVelmoraXMLFormat format) {
  VDataBuffer buffer(VelmoraCreate);
  buffer->Init(0);
  if (tag->Save(VelmoraFromObject<IVelmoraDestStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream)),
                codePage, format) != 0)
    return std::string();
  return std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize()));
}

// True when UTF-16LE bytes (after their mark) hold a surrogate without its partner.
bool HasLoneSurrogate(const std::string& utf16) {
  if (utf16.size() < 2) __builtin_trap();  // a UTF-16 save never fails
  std::u16string units;
  for (size_t i = 2; i + 1 < utf16.size(); i += 2)
    units.push_back(char16_t(uint8_t(utf16[i]) | uint8_t(utf16[i + 1]) << 8));
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  EnsureFuzzServices();
  // The first byte picks the code page and format of the save and the case rule.
  const int codePage = (data[0] & 1) ? 1200 : 65001;
  const EVelmoraXMLFormat format = (data[0] & 2) ? kXMLFormatNoWrap : kXMLFormatEscaped;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!tag) __builtin_trap();
  if (data[0] & 4) tag->SetCaseSensitive(true);
  const int r = LoadBytes(tag.get(), bytes);
  if (r != 0 && r != -1) __builtin_trap();
  if (r != 0) return 0;
  const std::string first = SaveBytes(tag.get(), codePage, format);
  if (first.empty()) {
    // A loaded tree always has names, and UTF-16 carries any unit: only a lone
    // surrogate (read from UTF-16 input) may keep a UTF-8 save from succeeding.
    if (codePage == 1200 || !HasLoneSurrogate(SaveBytes(tag.get(), 1200, format))) __builtin_trap();
    return 0;
  }
  VVelmoraXMLTag again(VelmoraCreate);
  if (LoadBytes(again.get(), first) != 0) __builtin_trap();
  const std::string second = SaveBytes(again.get(), codePage, format);
  VVelmoraXMLTag third(VelmoraCreate);
  if (LoadBytes(third.get(), second) != 0) __builtin_trap();
  if (SaveBytes(third.get(), codePage, format) != second) __builtin_trap();
  return 0;
}
