// Value texts from settings and requests on any 16-bit text: the number module's
// readers (plain, with rest, fixed-point, time, any base), rectangles, hexadecimal bytes
// and tokens. Every reader ends with a status, never a crash or a read out of bounds;
// a rest is a suffix of the text; tokens are made of the text's own bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IStringModules.h"
#include "Engine/Core/BaseStrTools.h"
#include "fuzz/support/FuzzServices.h"
#include "fuzz/support/FuzzText.h"

namespace {

typedef Var<IStringNumber, CVIDTemplate<GID_IStringNumber>> VNum;

// The rest must be the tail of the text.
void CheckRest(const std::u16string& text, const VUString& rest) {
  if (!rest) return;
  const size_t n = size_t(rest.Length());
  if (n > text.size()) __builtin_trap();
  if (text.compare(text.size() - n, n, std::u16string(rest.Text(), n)) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  EnsureFuzzServices();
  static VNum* number = new VNum(VelmoraCreate);
  if (!*number) __builtin_trap();
  // The first byte picks bytes (ASCII-heavy) or 16-bit units and the base of ToX64.
  const bool wide = data[0] & 1;
  const int base = (data[0] >> 1) % 18;
  const std::u16string text = FuzzText(data, size, wide);
  VUString s = UStr(text.data(), int(text.size()));
  if (!s) return 0;
  IStringNumber* n = number->get();

  // The rest forms: whatever they read, the rest is the tail of the text.
  auto withRest = [&](auto read) {
    VUString rest;
    read(&rest);
    CheckRest(text, rest);
  };
  int i32 = 0;
  unsigned u32 = 0;
  long long i64 = 0, t = 0;
  unsigned long long u64 = 0;
  withRest([&](VUString* r) { n->ToI32(s, &i32, r); });
  withRest([&](VUString* r) { n->ToU32(s, &u32, r); });
  withRest([&](VUString* r) { n->ToI64(s, &i64, r); });
  withRest([&](VUString* r) { n->ToU64(s, &u64, r); });
  withRest([&](VUString* r) { n->ToTime(s, &t, r); });
  XRESULT st;
  n->ToI32(s, &st);
  n->ToU32(s, &st);
  n->ToI64(s, &st);
  n->ToU64(s, &st);
  n->ToFP16(s, &st);
  n->ToX64(s, base, &st);
  const long long time = n->ToTime(s, &st);
  // A time that reads writes a text that reads back to the same time.
  if (st.m_iStatus == 0) {
    VUString again = n->FromTime(time);
    XRESULT st2;
    if (!again || n->ToTime(again, &st2) != time || st2.m_iStatus != 0) __builtin_trap();
  }

  // Rectangles read from the null-terminated text.
  std::u16string z = text;
  z.push_back(0);
  SRect r{};
  const int rr = BaseLoadRect(z.data(), &r, data[0] & 2);
  if (rr > 0) __builtin_trap();

  // Hexadecimal bytes and tokens from the low bytes of the text.
  std::string bytes;
  for (char16_t c : text) bytes.push_back(char(c & 0xFF));
  std::string hexText(bytes.c_str());  // up to the first zero byte
  velmora::CLiteArrayBase out;
  const int hr = BaseHexToBytes(hexText.c_str(), &out);
  if (hr != (out.GetSize() > 0 ? 1 : 0) || size_t(out.GetSize()) > hexText.size() / 2) __builtin_trap();
  VString b = CStringOperator::FromBuffer(bytes.data(), int(bytes.size()));
  if (b) {
    VSmartArray tokens = Tokenize(b.get(), char(data[0] >> 4 ? ',' : ' '), data[0] & 4);
    if (!tokens) __builtin_trap();
    size_t units = 0;
    for (int k = 0; k < tokens->Count(); ++k) {
      VVelmoraObject o = tokens->GetIndexed(k);
      IString* tk = o ? VelmoraFromObject<IString>(o->QueryInterfaceID(GID_IString)) : nullptr;
      if (!tk) __builtin_trap();
      units += size_t(tk->m_iLength);
    }
    if (units > bytes.size()) __builtin_trap();
  }
  return 0;
}
