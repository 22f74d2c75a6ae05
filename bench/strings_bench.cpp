// Strings against what a user would otherwise pick: concatenation, search and compare
// against std::u16string, UTF-8 <-> UTF-16 against glibc iconv, formatting against
// snprintf, number text against strtoull and std::to_chars. Our string calls include
// the module lookup each one makes.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/BaseNumberText.h"
#include "Engine/Common/StrBuf.h"
#include "bench/support/BenchServices.h"

namespace {

// The shared services object, with the kernel thread running as in the application
// (until it runs, every creation by id runs the kernel tick itself).
void EnsureServices() {
  // A function-local static runs its initialiser once, even with concurrent callers, so benchmarks
  // can call this freely; later calls cost only a guard check. Each caller does it before its
  // timed loop, which keeps start-up out of the figures.
  static const bool started = [] {
    EnsureBenchServices();
    // Created only for its side effect and released when the lambda returns. It must follow
    // EnsureBenchServices, since creation by id goes through the services object.
    Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> kick(VelmoraCreate);
    return true;
  }();
  (void)started;
}

// Repeatable text with a space at each seventh unit: i = 0..6 gives "ahovcj ". Neighbouring
// letters lie 7 apart modulo 26, so "ne" can't occur and the search benchmarks' pattern has no
// early match.
std::u16string Words(int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += (i % 7 == 6) ? u' ' : char16_t(u'a' + (i * 7) % 26);
  return s;
}

void BM_Concat_Ours(benchmark::State& state) {
  EnsureServices();
  VUString a = UStr(u"channel/"), b = UStr(u"programme-guide"), c = UStr(u".xml");
  for (auto _ : state) {
    // Builds and frees the 33-unit result "channel/programme-guide.xml?id=42" in each iteration;
    // the operands are made once, outside the loop.
    VUString r = a + b + c + u"?id=" + 42;
    benchmark::DoNotOptimize(r.get());
  }
}
// RatioReporter finds the partner by replacing "/ours" with "/reference", so the rest of both
// names must stay identical or no ratio is printed.
BENCHMARK(BM_Concat_Ours)->Name("Concat/ours");

void BM_Concat_Ref(benchmark::State& state) {
  std::u16string a = u"channel/", b = u"programme-guide", c = u".xml";
  for (auto _ : state) {
    // The number is already text here, so this side does no integer formatting.
    std::u16string r = a + b + c + u"?id=" + u"42";
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_Concat_Ref)->Name("Concat/reference");

void BM_Find_Ours(benchmark::State& state) {
  EnsureServices();
  // The only match starts at unit 65536, after all the filler, so each search has to cover the
  // whole filler.
  std::u16string hay = Words(64 * 1024) + u"needle in here";
  const std::u16string pat = u"needle in";
  for (auto _ : state)
    benchmark::DoNotOptimize(
        CStringOperator::UFindBuffer(hay.data(), int(hay.size()), pat.data(), 0, int(pat.size())));
  // Two bytes per UTF-16 unit: 65550 units count as 131100 bytes per iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hay.size() * 2));
}
BENCHMARK(BM_Find_Ours)->Name("Find/ours");

void BM_Find_Ref(benchmark::State& state) {
  std::u16string hay = Words(64 * 1024) + u"needle in here";
  const std::u16string pat = u"needle in";
  for (auto _ : state) benchmark::DoNotOptimize(hay.find(pat));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(hay.size() * 2));
}
BENCHMARK(BM_Find_Ref)->Name("Find/reference");

void BM_Compare_Ours(benchmark::State& state) {
  EnsureServices();
  // Equal lengths and a difference only in the last unit, index 255 ('r' against 'z'), so neither
  // the length nor an early mismatch can settle the comparison.
  const std::u16string a = Words(256), b = Words(255) + u"z";
  for (auto _ : state)
    benchmark::DoNotOptimize(CStringOperator::UCompareBuffer(a.data(), int(a.size()), b.data(), int(b.size())));
}
BENCHMARK(BM_Compare_Ours)->Name("Compare/ours");

void BM_Compare_Ref(benchmark::State& state) {
  const std::u16string a = Words(256), b = Words(255) + u"z";
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(BM_Compare_Ref)->Name("Compare/reference");

std::string MixedUtf8() {
  std::string s;
  // Each group of four steps adds a two-byte character, a three-byte one and "ab" twice: 9 bytes
  // that become 6 UTF-16 units. The 16384 groups make 147456 bytes of UTF-8 and 98304 units.
  for (int i = 0; i < 64 * 1024; ++i) s += (i % 4 == 0) ? "\xD0\x9F" : (i % 4 == 1) ? "\xE2\x82\xAC" : "ab";
  return s;
}

// Converts the whole input into out, which the caller must have sized beforehand. iconv advances
// the pointers and counts it is given, so local copies let each iteration start from the
// beginning.
void Iconv(iconv_t cd, const char* in, size_t inBytes, std::string& out) {
  char* src = const_cast<char*>(in);
  size_t left = inBytes;
  char* dst = out.data();
  size_t room = out.size();
  iconv(cd, &src, &left, &dst, &room);
  // A call without buffers returns the descriptor to its initial state, so it can be reused for
  // the next iteration.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
}

void BM_Utf8To16_Ours(benchmark::State& state) {
  EnsureServices();
  const std::string text = MixedUtf8();
  for (auto _ : state) {
    VUString u = CStringOperator::ConvertBuffer(text.data(), 65001, int(text.size()));
    benchmark::DoNotOptimize(u.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8To16_Ours)->Name("Utf8ToUtf16/ours");

void BM_Utf8To16_Ref(benchmark::State& state) {
  const std::string text = MixedUtf8();
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // Twice the UTF-8 size is always enough: a one-byte character becomes two bytes, and longer
  // sequences grow by less or shrink.
  std::string out(text.size() * 2, '\0');
  for (auto _ : state) {
    Iconv(cd, text.data(), text.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8To16_Ref)->Name("Utf8ToUtf16/reference");

void BM_Utf16To8_Ours(benchmark::State& state) {
  EnsureServices();
  const std::string text = MixedUtf8();
  VUString u = CStringOperator::ConvertBuffer(text.data(), 65001, int(text.size()));
  for (auto _ : state) {
    VString s = CStringOperator::UConvertBuffer(u.Text(), 65001, u.Length());
    benchmark::DoNotOptimize(s.get());
  }
  // Both directions count UTF-8 bytes, here the output size, so their throughput figures share one
  // base.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf16To8_Ours)->Name("Utf16ToUtf8/ours");

void BM_Utf16To8_Ref(benchmark::State& state) {
  EnsureServices();
  const std::string text = MixedUtf8();
  // The input comes from our own converter, so both sides read the same units; that is why this
  // reference also needs the services.
  VUString u = CStringOperator::ConvertBuffer(text.data(), 65001, int(text.size()));
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  std::string out(text.size() + 16, '\0');
  for (auto _ : state) {
    // iconv counts bytes, hence units times two.
    Iconv(cd, reinterpret_cast<const char*>(u.Text()), size_t(u.Length()) * 2, out);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf16To8_Ref)->Name("Utf16ToUtf8/reference");

void BM_Format_Ours(benchmark::State& state) {
  EnsureServices();
  for (auto _ : state) {
    // Constructed inside the loop so that each AddFormat starts with a new buffer.
    CStackBuf<128> b;
    b.AddFormat(u"%5d|%-8x|%lld %s", 42, 0xBEEFu, -1234567890123LL, "channel");
    benchmark::DoNotOptimize(b.GetNTPtr());
  }
}
BENCHMARK(BM_Format_Ours)->Name("Format/ours");

void BM_Format_Ref(benchmark::State& state) {
  for (auto _ : state) {
    char b[128];
    // Produces "   42|beef    |-1234567890123 channel", 37 characters and the terminator.
    std::snprintf(b, sizeof b, "%5d|%-8x|%lld %s", 42, 0xBEEFu, -1234567890123LL, "channel");
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_Format_Ref)->Name("Format/reference");

// Covers one digit up to the largest 64-bit value, plus hexadecimal and octal prefixes. One
// iteration parses all seven, so the reported time is for the set.
const char* const kNumbers[] = {"0", "42", "4294967295", "18446744073709551615", "0x7FFFFFFF", "017777", "123456789"};

void BM_NumberParse_Ours(benchmark::State& state) {
  std::vector<std::u16string> texts;
  // Widening the ASCII digits happens before timing, so the loop measures parsing alone.
  for (const char* n : kNumbers) texts.emplace_back(n, n + std::strlen(n));
  for (auto _ : state)
    for (const auto& t : texts)
      benchmark::DoNotOptimize(velmora::BaseStringToU64(t.data(), int(t.size()), nullptr, nullptr));
}
BENCHMARK(BM_NumberParse_Ours)->Name("NumberParse/ours");

void BM_NumberParse_Ref(benchmark::State& state) {
  // Base 0 makes strtoull choose the base from the prefix: "0x7FFFFFFF" gives 2147483647 and
  // "017777" gives 8191.
  for (auto _ : state)
    for (const char* n : kNumbers) benchmark::DoNotOptimize(std::strtoull(n, nullptr, 0));
}
BENCHMARK(BM_NumberParse_Ref)->Name("NumberParse/reference");

void BM_NumberPrint_Ours(benchmark::State& state) {
  char16_t buf[velmora::kNumberScratchUnits];
  uint64_t v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmora::BaseU64ToString(v, buf, velmora::kNumberScratchUnits, 10, -1, 0));
    // Varies the value and its digit count: 1, 10, 73, 514 and so on. Unsigned overflow wraps, so
    // the sequence can run for any number of iterations; the reference uses the same one.
    v = v * 7 + 3;
  }
}
BENCHMARK(BM_NumberPrint_Ours)->Name("NumberPrint/ours");

void BM_NumberPrint_Ref(benchmark::State& state) {
  // A 64-bit value needs at most 20 decimal digits and to_chars adds no terminator, so 32 bytes
  // suffice.
  char buf[32];
  uint64_t v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v).ptr);
    v = v * 7 + 3;
  }
}
BENCHMARK(BM_NumberPrint_Ref)->Name("NumberPrint/reference");

}  // namespace
