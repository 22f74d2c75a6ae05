// Decoding a whole UTF-8 text of 4 MiB (Latin and Cyrillic) from a data buffer
// through stream to text into a new string, against glibc's iconv into a new UTF-16LE
// buffer; and writing it back through text to stream into a new data buffer, against
// iconv the other way into a new buffer. Every side makes its output anew per call and
// none clears it first. The UTF-8 decoder itself runs against iconv into the same
// buffer, and beside a plain loop that decodes one character at a time ("/plain").
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/Utf8Codec.h"
#include "bench/support/BenchServices.h"

namespace {

// The text is built on the first call, and the benchmarks ask for it before their timed loops, so
// building it is not measured. It is one 46-byte line repeated until 4 MiB is reached, 91,181
// lines or 4,194,326 bytes, so the text ends at a whole character.
const std::string& Utf8Text() {
  static std::string text = [] {
    std::string t;
    while (t.size() < (4u << 20)) t += "Programme guide \xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9 \xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 20:00\n";
    return t;
  }();
  return text;
}

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// The source buffer is filled once and shared by all iterations, while the converter and the
// string it returns are made anew in each.
void BM_DecodeText_Ours(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& text = Utf8Text();
  VDataBuffer b(VelmoraCreate);
  b->InitFromBuffer(text.data(), int(text.size()));
  for (auto _ : state) {
    // The previous iteration read from this same buffer, so the position goes back to the start
    // before the next decode.
    b->SetBinPosition(0);
    Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> t(VelmoraCreate);
    // The stream is attached through a second interface queried from the same converter object.
    Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(t.Object())
        ->SetSourceStream(b);
    t->SetDefaultCodePage(65001);
    VUString s = t->GetUString(-1);
    // The text holds only one- and two-byte characters and each becomes one unit, so a full decode
    // gives at least half as many units as bytes: here 3,191,335 against a bound of 2,097,163.
    if (!s || s.Length() < int(text.size() / 2)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(s.Length());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeText_Ours)->Name("DecodeText/ours")->Unit(benchmark::kMillisecond);

void BM_DecodeText_Iconv(benchmark::State& state) {
  const std::string& text = Utf8Text();
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  for (auto _ : state) {
    // As many units as bytes at most.
    char16_t* out = static_cast<char16_t*>(std::malloc(text.size() * 2));
    // iconv takes a non-const input pointer but does not write through it. It advances both
    // pointers and lowers both counts, so all four are set again in each iteration.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = reinterpret_cast<char*>(out);
    size_t outLeft = text.size() * 2;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(o);
    std::free(out);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeText_Iconv)->Name("DecodeText/reference")->Unit(benchmark::kMillisecond);

// Input for the encoding benchmarks, converted before their timed loops. The string starts with
// one unit per byte, which is enough because UTF-8 never decodes to more units than it has bytes.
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
  // outLeft counts unused bytes, two per unit; here 1,002,991 spare units are dropped and
  // 3,191,335 stay.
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
  // Throughput counts the UTF-16 input at two bytes per unit, not the UTF-8 written, and the iconv
  // side counts the same way.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_EncodeText_Ours)->Name("EncodeText/ours")->Unit(benchmark::kMillisecond);

void BM_EncodeText_Iconv(benchmark::State& state) {
  const std::u16string text = Utf16Text();
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  for (auto _ : state) {
    // Three bytes per unit at most.
    char* out = static_cast<char*>(std::malloc(text.size() * 3));
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t inLeft = text.size() * 2;
    char* o = out;
    size_t outLeft = text.size() * 3;
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(o);
    std::free(out);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_EncodeText_Iconv)->Name("EncodeText/reference")->Unit(benchmark::kMillisecond);

// A plain decoder: one character per step, checked as strictly as ours.
int PlainUtf8ToUtf16(const unsigned char* s, size_t n, char16_t* out) {
  size_t i = 0;
  int o = 0;
  while (i < n) {
    const unsigned b = s[i];
    uint32_t c;
    size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      len = 4;
    } else {
      // Continuation bytes, 0xC0 and 0xC1 (which could only begin overlong forms) and bytes above
      // 0xF4 cannot start a character, so decoding stops here.
      break;
    }
    // A character cut off by the end of the input stops decoding; this check also keeps the loop
    // below inside the input.
    if (i + len > n) break;
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds six bits: D0 9F starts as 0x10 and becomes 0x41F.
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms (E0 80 80), encoded surrogates (ED A0 80) and values past 0x10FFFF
    // (F4 90 80 80). Two-byte forms need no range check, since a lead of at least 0xC2 gives 0x80
    // or more.
    if (!ok || (len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
      break;
    if (c >= 0x10000) {
      // Characters above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
      // 0xD83D and 0xDE00.
      out[o++] = char16_t(0xD800 | ((c - 0x10000) >> 10));
      out[o++] = char16_t(0xDC00 | ((c - 0x10000) & 0x3FF));
    } else {
      out[o++] = char16_t(c);
    }
    i += len;
  }
  // On malformed input this is the number of units written before the bad character.
  return o;
}

void BM_Utf8Decode_Ours(benchmark::State& state) {
  const std::string& text = Utf8Text();
  // Allocated once outside the loop, so the three Utf8Decode benchmarks time conversion alone,
  // unlike the DecodeText pair.
  std::u16string out(text.size(), u'\0');
  for (auto _ : state) {
    bool complete = false;
    benchmark::DoNotOptimize(velmora::Utf8ToUtf16(text.data(), int(text.size()), out.data(), &complete));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8Decode_Ours)->Name("Utf8Decode/ours")->Unit(benchmark::kMillisecond);

void BM_Utf8Decode_Iconv(benchmark::State& state) {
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
BENCHMARK(BM_Utf8Decode_Iconv)->Name("Utf8Decode/reference")->Unit(benchmark::kMillisecond);

// With this text only the one- and two-byte branches of the plain decoder run.
void BM_Utf8Decode_Plain(benchmark::State& state) {
  const std::string& text = Utf8Text();
  std::u16string out(text.size(), u'\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(
        PlainUtf8ToUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8Decode_Plain)->Name("Utf8Decode/plain")->Unit(benchmark::kMillisecond);

}  // namespace
