// GUID text forms on arbitrary 16-bit text: both readers either refuse (-1, value
// unchanged) or accept, and whatever they accept writes back in a form that reads back to
// the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/VelmoraBoxedValues.h"
#include "fuzz/support/FuzzServices.h"
#include "fuzz/support/FuzzText.h"

namespace {

bool Same(IVelmoraGUID* a, IVelmoraGUID* b) { return a->IsEqual(VelmoraToObject(b)) == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  EnsureFuzzServices();
  // The first byte picks the reader; the rest is the text, as bytes (ASCII-heavy) or as
  // 16-bit units.
  const bool wide = data[0] & 1;
  const std::u16string text = FuzzText(data, size, wide);
  VUString s = UStr(text.data(), int(text.size()));
  VVelmoraGUID g(VelmoraCreate), zero(VelmoraCreate);
  if (!g || !s) return 0;
  const int r = (data[0] & 2) ? g->FromStandardView(s) : g->LoadFromUString(s);
  if (r != 0 && r != -1) __builtin_trap();
  if (r != 0 && !Same(g, zero)) __builtin_trap();  // refused: unchanged
  VVelmoraGUID back(VelmoraCreate), back2(VelmoraCreate);
  if (back->LoadFromUString(g->ToUString()) != 0 || !Same(back, g)) __builtin_trap();
  if (back2->FromStandardView(g->ToStandardView()) != 0 || !Same(back2, g)) __builtin_trap();
  return 0;
}
