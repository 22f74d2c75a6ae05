// The X-container bit reader on packet-header-like variable-length integers against a
// plain 64-bit accumulator reader of the same format, and 32-bit colour blending
// against a two-channels-at-a-time (SWAR) blend of the same formula.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Common/XBitBuffer.h"

namespace {

// A header-like mix: a flag, a 4-bit kind, then variable integers of group width 4
// and 7 (stream numbers, sizes, time deltas) of mostly small values.
struct Stream {
  std::vector<uint8_t> bytes;
  int fields = 0;
};

const Stream& HeaderStream() {
  static const Stream s = [] {
    Stream st;
    CXBitBufferW w;
    std::mt19937 rng(117);
    for (int i = 0; i < 20000; ++i) {
      w.WriteBool(rng() & 1);
      w.WriteFixedUInt(rng() & 15, 4);
      w.WriteFloatUInt(rng() % 16, 4);
      w.WriteFloatUInt(uint32_t(rng()) >> (rng() % 32), 7);
      w.WriteFloatUInt(rng() % 5000, 7);
      st.fields += 5;
    }
    st.bytes.assign(w.GetData(), w.GetData() + w.GetSize());
    return st;
  }();
  return s;
}

// Reference: a 64-bit accumulator refilled a byte at a time, bits taken from the bottom.
class AccumulatorReader {
 public:
  AccumulatorReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  uint32_t Bits(int k) {
    while (have_ < k && p_ < end_) {
      acc_ |= uint64_t(*p_++) << have_;
      have_ += 8;
    }
    const uint32_t v = uint32_t(acc_ & ((uint64_t(1) << k) - 1));
    acc_ >>= k;
    have_ -= k;
    return v;
  }
  uint32_t VarUInt(int k) {
    uint32_t v = 0;
    for (int shift = 0;; shift += k) {
      v |= Bits(k) << (shift & 31);
      if (!Bits(1)) return v;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t acc_ = 0;
  int have_ = 0;
};

void BM_BitReader_Ours(benchmark::State& state) {
  const Stream& s = HeaderStream();
  for (auto _ : state) {
    CXBitBufferR r(s.bytes.data(), int(s.bytes.size()));
    uint32_t sum = 0;
    bool b;
    unsigned u;
    while (!r.IsEOF()) {
      if (!r.ReadBool(b)) break;
      r.ReadFixedUInt(u, 4);
      sum += u + b;
      r.ReadFloatUInt(u, 4);
      sum += u;
      r.ReadFloatUInt(u, 7);
      sum += u;
      if (!r.ReadFloatUInt(u, 7)) break;
      sum += u;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.fields);
}
BENCHMARK(BM_BitReader_Ours)->Name("BitReaderVarInts/ours");

void BM_BitReader_Reference(benchmark::State& state) {
  const Stream& s = HeaderStream();
  const int records = s.fields / 5;
  for (auto _ : state) {
    AccumulatorReader r(s.bytes.data(), s.bytes.size());
    uint32_t sum = 0;
    for (int i = 0; i < records; ++i) {
      sum += r.Bits(1);
      sum += r.Bits(4);
      sum += r.VarUInt(4);
      sum += r.VarUInt(7);
      sum += r.VarUInt(7);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.fields);
}
BENCHMARK(BM_BitReader_Reference)->Name("BitReaderVarInts/reference");

constexpr int kPixels = 1 << 18;

struct Pixels {
  std::vector<uint32_t> a, b, out;
  Pixels() : a(kPixels), b(kPixels), out(kPixels) {
    std::mt19937 rng(32);
    for (int i = 0; i < kPixels; ++i) {
      a[size_t(i)] = rng();
      b[size_t(i)] = rng();
    }
  }
};

const Pixels& PixelData() {
  static const Pixels p;
  return p;
}

void BM_Mix32_Ours(benchmark::State& state) {
  Pixels p = PixelData();
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) p.out[size_t(i)] = BaseMix32(p.a[size_t(i)], p.b[size_t(i)], 1 + (i & 127));
    benchmark::DoNotOptimize(p.out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_Mix32_Ours)->Name("Mix32/ours");

// Channels 0 and 2, then 1 and 3, each pair in one multiply.
inline uint32_t MixSwar(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t rb = (((b & 0x00FF00FF) * w + (a & 0x00FF00FF) * iw) >> 8) & 0x00FF00FF;
  const uint32_t ga = ((((b >> 8) & 0x00FF00FF) * w + ((a >> 8) & 0x00FF00FF) * iw)) & 0xFF00FF00;
  return rb | ga;
}

void BM_Mix32_Reference(benchmark::State& state) {
  Pixels p = PixelData();
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i)
      p.out[size_t(i)] = MixSwar(p.a[size_t(i)], p.b[size_t(i)], uint32_t(1 + (i & 127)));
    benchmark::DoNotOptimize(p.out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_Mix32_Reference)->Name("Mix32/reference");

void BM_Print32_Ours(benchmark::State& state) {
  Pixels p = PixelData();
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) p.out[size_t(i)] = BasePrint32Mix(p.a[size_t(i)], p.b[size_t(i)]);
    benchmark::DoNotOptimize(p.out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_Print32_Ours)->Name("Print32Mix/ours");

void BM_Print32_Reference(benchmark::State& state) {
  Pixels p = PixelData();
  for (auto _ : state) {
    for (int i = 0; i < kPixels; ++i) {
      const uint32_t a = p.a[size_t(i)], b = p.b[size_t(i)], w = b >> 24;
      p.out[size_t(i)] = w == 0 ? a : (w == 255 ? b : MixSwar(a, b, w));
    }
    benchmark::DoNotOptimize(p.out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_Print32_Reference)->Name("Print32Mix/reference");

}  // namespace
