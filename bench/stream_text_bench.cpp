// Decoding a whole UTF-8 text of 4 MiB (Latin and Cyrillic) from a data buffer
// through stream to text, against glibc's iconv into UTF-16LE; and writing it back
// through text to stream into a data buffer, against iconv the other way.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "bench/support/BenchServices.h"

namespace {

const std::string& Utf8Text() {
  static std::string text = [] {
    std::string t;
    while (t.size() < (4u << 20)) t += "Programme guide \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9 \xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 20:00\n";
    return t;
  }();
  return text;
}

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

void BM_DecodeText_Ours(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& text = Utf8Text();
  for (auto _ : state) {
    VDataBuffer b(VelmoraCreate);
    b->InitFromBuffer(text.data(), int(text.size()));
    Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> t(VelmoraCreate);
    Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(t.Object())
        ->SetSourceStream(b);
    t->SetDefaultCodePage(65001);
    VUString s = t->GetUString(-1);
    benchmark::DoNotOptimize(s.Length());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeText_Ours)->Name("DecodeText/ours")->Unit(benchmark::kMillisecond);

void BM_DecodeText_Iconv(benchmark::State& state) {
  const std::string& text = Utf8Text();
  std::u16string out(text.size(), u'\0');
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * 2;
    iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(o);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeText_Iconv)->Name("DecodeText/reference")->Unit(benchmark::kMillisecond);

std::u16string Utf16Text() {
  const std::string& text = Utf8Text();
  std::u16string out(text.size(), u'\0');
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * 2;
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft / 2);
  return out;
}

void BM_EncodeText_Ours(benchmark::State& state) {
  EnsureBenchServices();
  const std::u16string text = Utf16Text();
  for (auto _ : state) {
    VDataBuffer b(VelmoraCreate);
    Var<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>> w(VelmoraCreate);
    Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(w.Object())->SetDestStream(b);
    w->AddUBuffer(text.data(), int(text.size()));
    benchmark::DoNotOptimize(b->GetSize());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_EncodeText_Ours)->Name("EncodeText/ours")->Unit(benchmark::kMillisecond);

void BM_EncodeText_Iconv(benchmark::State& state) {
  const std::u16string text = Utf16Text();
  std::string out(text.size() * 3, '\0');
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) {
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
BENCHMARK(BM_EncodeText_Iconv)->Name("EncodeText/reference")->Unit(benchmark::kMillisecond);

}  // namespace
