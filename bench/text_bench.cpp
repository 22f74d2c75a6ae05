// Example pair: our UTF-16 printing conversion against iconv's UTF-16LE -> UTF-8.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "Engine/API/VelmoraText.h"

namespace {

std::u16string SampleText() {
  std::u16string s;
  // Every third unit is Cyrillic (i = 0 gives 0x0410) and the rest are a to z, so the UTF-8 output
  // mixes two-byte and one-byte characters, with no surrogates.
  for (int i = 0; i < 4096; ++i) s += (i % 3) ? char16_t(u'a' + i % 26) : char16_t(0x0410 + i % 32);
  return s;
}

void BM_U16ToUtf8_Ours(benchmark::State& state) {
  const std::u16string text = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(velmora::U16ToUtf8ForPrint(text));
  // Counts input bytes, two per unit, as the iconv run does, so the two rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_U16ToUtf8_Ours)->Name("U16ToUtf8/ours");

void BM_U16ToUtf8_Iconv(benchmark::State& state) {
  const std::u16string text = SampleText();
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  // A UTF-16 unit needs at most three UTF-8 bytes, so 4096 units always fit in 12288.
  std::string out(text.size() * 3, '\0');
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so they are reset each pass; otherwise
    // later passes would find no input left.
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * 2;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_U16ToUtf8_Iconv)->Name("U16ToUtf8/reference");

}  // namespace
