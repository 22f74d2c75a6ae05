// The X-container bit reader on packet-header-like variable-length integers against
// GStreamer's GstBitReader reading the same fields (the same values, written most
// significant bit first, as that reader reads), and beside a plain 64-bit accumulator
// reader of our own ("/plain"). Every side checks each read against the end of its data,
// stops at the first that fails and reads a group with its continuation bit in one call.
// And 32-bit colour blending against a two-channels-at-a-time (SWAR) blend of the same
// formula.
#include <benchmark/benchmark.h>
#include <gst/base/gstbitreader.h>
#include <gst/base/gstbitwriter.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Common/XBitBuffer.h"

namespace {

// A header-like mix: a flag, a 4-bit kind, then variable integers of group width 4
// and 7 (stream numbers, sizes, time deltas) of mostly small values; the same values in
// our format (least significant bit first) and most significant bit first.
struct Stream {
  std::vector<uint8_t> bytes, msbFirst;
  int fields = 0;
  uint32_t sum = 0;  // of every value: what each reader must add up
};

void PutVarUInt(GstBitWriter* w, uint32_t v, int k) {
  do {
    gst_bit_writer_put_bits_uint32(w, v & ((1u << k) - 1), guint(k));
    v >>= k;
    gst_bit_writer_put_bits_uint8(w, v != 0, 1);
  } while (v != 0);
}

const Stream& HeaderStream() {
  static const Stream s = [] {
    Stream st;
    CXBitBufferW w;
    GstBitWriter* msb = gst_bit_writer_new();
    std::mt19937 rng(117);
    for (int i = 0; i < 20000; ++i) {
      const bool flag = rng() & 1;
      const uint32_t kind = rng() & 15, stream = rng() % 16, size = uint32_t(rng()) >> (rng() % 32),
                     delta = rng() % 5000;
      w.WriteBool(flag);
      w.WriteFixedUInt(kind, 4);
      w.WriteFloatUInt(stream, 4);
      w.WriteFloatUInt(size, 7);
      w.WriteFloatUInt(delta, 7);
      gst_bit_writer_put_bits_uint8(msb, flag, 1);
      gst_bit_writer_put_bits_uint8(msb, uint8_t(kind), 4);
      PutVarUInt(msb, stream, 4);
      PutVarUInt(msb, size, 7);
      PutVarUInt(msb, delta, 7);
      st.sum += uint32_t(flag) + kind + stream + size + delta;
      st.fields += 5;
    }
    st.bytes.assign(w.GetData(), w.GetData() + w.GetSize());
    gst_bit_writer_align_bytes(msb, 0);
    const guint n = gst_bit_writer_get_size(msb) / 8;
    const guint8* data = gst_bit_writer_get_data(msb);
    st.msbFirst.assign(data, data + n);
    gst_bit_writer_free(msb);
    return st;
  }();
  return s;
}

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
    if (sum != s.sum) state.SkipWithError("wrong sum");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.fields);
}
BENCHMARK(BM_BitReader_Ours)->Name("BitReaderVarInts/ours");

// A group and its continuation bit in one read: k + 1 bits, the flag last.
inline bool GstVarUInt(GstBitReader* r, int k, uint32_t* v) {
  *v = 0;
  for (int shift = 0;; shift += k) {
    uint32_t bits;
    if (!gst_bit_reader_get_bits_uint32(r, &bits, guint(k + 1))) return false;
    *v |= (bits >> 1) << (shift & 31);
    if (!(bits & 1)) return true;
  }
}

void BM_BitReader_Gst(benchmark::State& state) {
  const Stream& s = HeaderStream();
  for (auto _ : state) {
    GstBitReader r;
    gst_bit_reader_init(&r, s.msbFirst.data(), guint(s.msbFirst.size()));
    uint32_t sum = 0, u;
    while (gst_bit_reader_get_remaining(&r) > 0) {
      uint8_t b = 0, kind = 0;
      if (!gst_bit_reader_get_bits_uint8(&r, &b, 1)) break;
      gst_bit_reader_get_bits_uint8(&r, &kind, 4);
      sum += uint32_t(kind) + b;
      GstVarUInt(&r, 4, &u);
      sum += u;
      GstVarUInt(&r, 7, &u);
      sum += u;
      if (!GstVarUInt(&r, 7, &u)) break;
      sum += u;
    }
    if (sum != s.sum) state.SkipWithError("wrong sum");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.fields);
}
BENCHMARK(BM_BitReader_Gst)->Name("BitReaderVarInts/reference");

// A 64-bit accumulator refilled a byte at a time, bits taken from the bottom.
class AccumulatorReader {
 public:
  AccumulatorReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  bool AtEnd() const { return have_ == 0 && p_ == end_; }
  bool Bits(int k, uint32_t* v) {
    while (have_ < k && p_ < end_) {
      acc_ |= uint64_t(*p_++) << have_;
      have_ += 8;
    }
    if (have_ < k) return false;
    *v = uint32_t(acc_ & ((uint64_t(1) << k) - 1));
    acc_ >>= k;
    have_ -= k;
    return true;
  }
  bool VarUInt(int k, uint32_t* v) {
    *v = 0;
    for (int shift = 0;; shift += k) {
      uint32_t bits;
      if (!Bits(k + 1, &bits)) return false;
      *v |= (bits & ((1u << k) - 1)) << (shift & 31);
      if (!(bits >> k)) return true;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t acc_ = 0;
  int have_ = 0;
};

void BM_BitReader_Plain(benchmark::State& state) {
  const Stream& s = HeaderStream();
  for (auto _ : state) {
    AccumulatorReader r(s.bytes.data(), s.bytes.size());
    uint32_t sum = 0, u;
    while (!r.AtEnd()) {
      if (!r.Bits(1, &u)) break;
      sum += u;
      r.Bits(4, &u);
      sum += u;
      r.VarUInt(4, &u);
      sum += u;
      r.VarUInt(7, &u);
      sum += u;
      if (!r.VarUInt(7, &u)) break;
      sum += u;
    }
    if (sum != s.sum) state.SkipWithError("wrong sum");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s.fields);
}
BENCHMARK(BM_BitReader_Plain)->Name("BitReaderVarInts/plain");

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
