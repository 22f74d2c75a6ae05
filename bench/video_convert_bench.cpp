// The raw video converters against libswscale doing the same conversion on the same
// frame, in one run:
//   Scale1080to720_<mode>, Scale480to1080_<mode>   the planar resizers (point, bilinear,
//       high quality) against SWS_POINT, SWS_BILINEAR and SWS_BICUBIC on yuv420p
//   RGB32ToYV12_1080p   our SSE2 rows on the calling thread against bgra to yuv420p on
//       one thread ("/plain": the plain rows); RGB32ToYV12_1080p_2threads the converter
//       as the player runs it (the frame's halves on two threads) against libswscale with
//       two slice threads
//   YV12ToRGB565, YUY2ToYV12, YV12ToYUY2   the other frame converters at 1080p against
//       the same libswscale conversion (point sampling); the "/ours" row carries how far
//       the two outputs are apart (checked once); YV12ToRGB32_1080p_2threads the RGB32
//       converter (two threads) against libswscale with two slice threads
//   RGB565Scale1080to720   the two-byte resizer against a plain loop of the same nearest
//       sampling ("/plain"; libswscale has no conversion that does the same work)
// Single-thread pairs are timed in processor time (waiting for a processor on a loaded
// machine inflates neither side); the two-thread pair in real time. Items are output
// pixels.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"
#include "Engine/Media/Conversion/VideoResizerRGB2b.h"
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"
#include "Engine/Media/Conversion/VideoResizerYV12.h"
#include "bench/support/BenchServices.h"

namespace {

// The engine's planar record of a size (any benchmark may be the first to run: the
// services are started here).
SVelmoraYUVVideo Record(int width, int height) {
  EnsureBenchServices();
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, false);
  return v;
}

VVelmoraMediaType PlanarType(int width, int height) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  const SVelmoraYUVVideo v = Record(width, height);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

std::vector<uint8_t> Noise(size_t n) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(7);
  // A smooth ramp with a little noise: closer to pictures than white noise.
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 / 5) + (rng() & 7));
  return b;
}

void OursScale(benchmark::State& state, int sw, int sh, int dw, int dh, int mode) {
  EnsureBenchServices();
  Var<CVelmoraVideoResizerYV12_YV12_Nearest> r(VelmoraNew<CVelmoraVideoResizerYV12_YV12_Nearest>());
  if (mode == 2) r->SetQuality(true);
  if (mode == 1) r = VelmoraNew<CVelmoraVideoResizerYV12_YV12_Linear>();
  if (r->SetMediaType(PlanarType(sw, sh)) < 0 || r->SetDestMediaType(PlanarType(dw, dh)) < 0) {
    state.SkipWithError("resizer refused the types");
    return;
  }
  const std::vector<uint8_t> src = Noise(size_t(Record(sw, sh).bufferSize));
  std::vector<uint8_t> out(size_t(r->GetDestBufferSize()));
  for (auto _ : state) {
    r->ConvertFrame(src.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * dw * dh);
}

void SwsScale(benchmark::State& state, int sw, int sh, int dw, int dh, int mode) {
  static const int kFlags[] = {SWS_POINT, SWS_BILINEAR, SWS_BICUBIC};
  SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, kFlags[mode], nullptr,
                                   nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("libswscale refused the sizes");
    return;
  }
  const SVelmoraYUVVideo s = Record(sw, sh), d = Record(dw, dh);
  const std::vector<uint8_t> src = Noise(size_t(s.bufferSize));
  std::vector<uint8_t> out(size_t(d.bufferSize));
  const uint8_t* in[3] = {src.data(), src.data() + s.offsetU, src.data() + s.offsetV};
  const int inStride[3] = {s.pitchY, s.pitchUV, s.pitchUV};
  uint8_t* o[3] = {out.data(), out.data() + d.offsetU, out.data() + d.offsetV};
  const int oStride[3] = {d.pitchY, d.pitchUV, d.pitchUV};
  for (auto _ : state) {
    sws_scale(sws, in, inStride, 0, sh, o, oStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(int64_t(state.iterations()) * dw * dh);
}

#define SCALE_PAIR(name, sw, sh, dw, dh, mode)                                                        \
  BENCHMARK_CAPTURE(OursScale, name, sw, sh, dw, dh, mode)->Name(#name "/ours");        \
  BENCHMARK_CAPTURE(SwsScale, name, sw, sh, dw, dh, mode)->Name(#name "/reference");

SCALE_PAIR(Scale1080to720_point, 1920, 1080, 1280, 720, 0)
SCALE_PAIR(Scale1080to720_bilinear, 1920, 1080, 1280, 720, 1)
SCALE_PAIR(Scale1080to720_hq, 1920, 1080, 1280, 720, 2)
SCALE_PAIR(Scale480to1080_point, 720, 480, 1920, 1080, 0)
SCALE_PAIR(Scale480to1080_bilinear, 720, 480, 1920, 1080, 1)
SCALE_PAIR(Scale480to1080_hq, 720, 480, 1920, 1080, 2)

constexpr int kW = 1920, kH = 1080;

VVelmoraMediaType Bgra(int width, int height) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biSizeImage = uint32_t(width * 4 * height);
  VVelmoraDShowType t = records->CreateDShowVideoType(0, &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// The converter as the player uses it: the frame's two halves on two threads.
void RgbOurs(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterRGB32_YUV> c(VelmoraNew<CVelmoraVideoConverterRGB32_YUV>());
  if (c->SetMediaType(Bgra(kW, kH)) < 0) {
    state.SkipWithError("converter refused the type");
    return;
  }
  const std::vector<uint8_t> src = Noise(size_t(kW) * 4 * kH);
  std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
  for (auto _ : state) {
    c->ConvertFrame(src.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// The rows alone on the calling thread (what each of the converter's two threads runs):
// plain or SSE2.
void RgbRows(benchmark::State& state, bool vector) {
  EnsureBenchServices();
  const SVelmoraYUVVideo d = Record(kW, kH);
  const std::vector<uint8_t> src = Noise(size_t(kW) * 4 * kH);
  std::vector<uint8_t> out(size_t(d.bufferSize));
  SRGBToYV12Frame f;
  f.source = src.data();
  f.sourcePitch = kW * 4;
  f.y = out.data();
  f.u = out.data() + d.offsetU;
  f.v = out.data() + d.offsetV;
  f.pitchY = d.pitchY;
  f.pitchUV = d.pitchUV;
  f.width = kW;
  f.height = kH;
  for (auto _ : state) {
    if (vector)
      ConvertRGB32ToYV12RowsSSE2(ERGBSource::kRGB32, f, 0, kH / 2);
    else
      ConvertRGBToYV12Rows(ERGBSource::kRGB32, f, 0, kH / 2, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// libswscale from `from` to `to` at 1080p on `threads` threads (its slice threads, which
// only sws_scale_frame uses), the source Noise() in its frame.
void SwsThreads(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, int threads) {
  SwsContext* sws = sws_alloc_context();
  AVFrame* in = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  bool ok = sws && in && out;
  if (ok) {
    av_opt_set_int(sws, "srcw", kW, 0);
    av_opt_set_int(sws, "srch", kH, 0);
    av_opt_set_int(sws, "src_format", from, 0);
    av_opt_set_int(sws, "dstw", kW, 0);
    av_opt_set_int(sws, "dsth", kH, 0);
    av_opt_set_int(sws, "dst_format", to, 0);
    av_opt_set_int(sws, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    ok = sws_init_context(sws, nullptr, nullptr) >= 0;
  }
  if (ok) {
    in->format = from;
    out->format = to;
    in->width = out->width = kW;
    in->height = out->height = kH;
    ok = av_frame_get_buffer(in, 0) >= 0 && av_frame_get_buffer(out, 0) >= 0;
  }
  if (ok) {
    for (int p = 0; p < 4 && in->data[p]; ++p) {
      const size_t bytes = size_t(in->linesize[p]) * size_t(p == 0 || from != AV_PIX_FMT_YUV420P ? kH : kH / 2);
      const std::vector<uint8_t> noise = Noise(bytes);
      std::memcpy(in->data[p], noise.data(), bytes);
    }
    // Once untimed: the first conversion starts the slice threads.
    ok = sws_scale_frame(sws, out, in) >= 0;
  }
  for (auto _ : state) {
    if (!ok || sws_scale_frame(sws, out, in) < 0) {
      ok = false;
      break;
    }
    benchmark::DoNotOptimize(out->data[0]);
  }
  av_frame_free(&in);
  av_frame_free(&out);
  sws_freeContext(sws);
  if (!ok) state.SkipWithError("libswscale refused the conversion");
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// libswscale between two formats at 1080p, its output laid out as ours (planar in the
// engine's plane order and pitches, packed rows at the width's pitch). The source is
// Noise() of the input's size, as the converters get it.
class SwsAt1080 {
 public:
  SwsAt1080(AVPixelFormat from, AVPixelFormat to)
      : m_from(from), m_to(to), m_src(Noise(size_t(Record(kW, kH).bufferSize) * 3)),
        m_out(size_t(kW) * kH * 4 + 64) {
    m_sws = sws_getContext(kW, kH, from, kW, kH, to, SWS_POINT, nullptr, nullptr, nullptr);
  }
  ~SwsAt1080() { sws_freeContext(m_sws); }
  bool Convert() {
    const SVelmoraYUVVideo p = Record(kW, kH);
    const uint8_t* planar[3] = {m_src.data(), m_src.data() + p.offsetU, m_src.data() + p.offsetV};
    const int planarStride[3] = {p.pitchY, p.pitchUV, p.pitchUV};
    const uint8_t* packed[1] = {m_src.data()};
    const int packedIn[1] = {kW * Bytes(m_from)};
    uint8_t* planarOut[3] = {m_out.data(), m_out.data() + p.offsetU, m_out.data() + p.offsetV};
    uint8_t* packedOut[1] = {m_out.data()};
    const int packedOutStride[1] = {kW * Bytes(m_to)};
    const bool fromPlanar = m_from == AV_PIX_FMT_YUV420P, toPlanar = m_to == AV_PIX_FMT_YUV420P;
    return m_sws && sws_scale(m_sws, fromPlanar ? planar : packed, fromPlanar ? planarStride : packedIn, 0, kH,
                              toPlanar ? planarOut : packedOut, toPlanar ? planarStride : packedOutStride) > 0;
  }
  const std::vector<uint8_t>& Out() const { return m_out; }
  AVPixelFormat To() const { return m_to; }

 private:
  static int Bytes(AVPixelFormat f) { return f == AV_PIX_FMT_BGRA ? 4 : 2; }
  AVPixelFormat m_from, m_to;
  std::vector<uint8_t> m_src, m_out;
  SwsContext* m_sws = nullptr;
};

// How far our output is from libswscale's (checked once, shown as counters on the
// "/ours" row): the largest difference of a sample (of a channel for RGB565) and the
// share of samples that differ. The two round differently (and keep or drop chroma rows
// differently), so differences are expected; a wrong layout shows as large ones
// everywhere.
void CompareOnce(benchmark::State& state, const std::vector<uint8_t>& ours, const SwsAt1080& reference) {
  const std::vector<uint8_t>& ref = reference.Out();
  const size_t n = std::min(ours.size(), ref.size());
  int most = 0;
  size_t differ = 0, values = 0;
  auto note = [&](int a, int b) {
    ++values;
    if (a == b) return;
    ++differ;
    most = std::max(most, std::abs(a - b));
  };
  if (reference.To() == AV_PIX_FMT_RGB565LE) {
    for (size_t i = 0; i + 1 < n; i += 2) {
      const int a = ours[i] | ours[i + 1] << 8, b = ref[i] | ref[i + 1] << 8;
      note(a >> 11, b >> 11);
      note(a >> 5 & 63, b >> 5 & 63);
      note(a & 31, b & 31);
    }
  } else {
    // Our RGB32 leaves the fourth byte 0 where bgra has its alpha.
    const bool skipAlpha = reference.To() == AV_PIX_FMT_BGRA;
    for (size_t i = 0; i < n; ++i)
      if (!skipAlpha || i % 4 != 3) note(ours[i], ref[i]);
  }
  state.counters["max diff"] = most;
  state.counters["differ %"] = values ? 100.0 * double(differ) / double(values) : 0;
}

// A converter of the family from `source` to `dest` over one 1080p frame, its output
// compared once with libswscale's conversion from `from` to `to`.
void OursConvert(benchmark::State& state, IVelmoraSimpleVideoConverter* c, IVelmoraMediaType* source,
                 IVelmoraMediaType* dest, int sourceBytes, AVPixelFormat from, AVPixelFormat to) {
  if (!c || c->SetMediaType(source) < 0 || (dest && c->SetDestMediaType(dest) < 0)) {
    state.SkipWithError("converter refused the types");
    return;
  }
  const std::vector<uint8_t> src = Noise(size_t(sourceBytes));
  std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
  SwsAt1080 reference(from, to);
  if (c->ConvertFrame(src.data(), out.data()) < 0 || !reference.Convert()) {
    state.SkipWithError("a side converted nothing");
    return;
  }
  CompareOnce(state, out, reference);
  for (auto _ : state) {
    c->ConvertFrame(src.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void SwsConvert(benchmark::State& state, AVPixelFormat from, AVPixelFormat to) {
  SwsAt1080 sws(from, to);
  for (auto _ : state) {
    if (!sws.Convert()) {
      state.SkipWithError("libswscale converted nothing");
      break;
    }
    benchmark::DoNotOptimize(sws.Out().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

VVelmoraMediaType FourCCType(const char* fourcc, int bits, int width, int height) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biCompression = fourcc ? uint32_t(uint8_t(fourcc[0])) | uint32_t(uint8_t(fourcc[1])) << 8 |
                                 uint32_t(uint8_t(fourcc[2])) << 16 | uint32_t(uint8_t(fourcc[3])) << 24
                           : 0;
  h.biSizeImage = uint32_t(width * (bits == 32 ? 4 : 2) * (height < 0 ? -height : height));
  VVelmoraDShowType t = records->CreateDShowVideoType(int(h.biSizeImage), &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

void OursYV12ToRGB32(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUV_RGB32> c(VelmoraNew<CVelmoraVideoConverterYUV_RGB32>());
  OursConvert(state, c.get(), PlanarType(kW, kH), FourCCType(nullptr, 32, kW, -kH), Record(kW, kH).bufferSize,
              AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
}
void OursYV12ToRGB565(benchmark::State& state) {
  EnsureBenchServices();
  Var<CFResizerYUV_RGB> c(VelmoraNew<CVelmoraVideoFResizerYUV_RGB16>());
  OursConvert(state, c.get(), PlanarType(kW, kH), FourCCType(nullptr, 13, kW, -kH), Record(kW, kH).bufferSize,
              AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB565LE);
}
void OursYUY2ToYV12(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUY2_YV12> c(VelmoraNew<CVelmoraVideoConverterYUY2_YV12>());
  OursConvert(state, c.get(), FourCCType("YUY2", 16, kW, kH), nullptr, kW * 2 * kH, AV_PIX_FMT_YUYV422,
              AV_PIX_FMT_YUV420P);
}
void OursYV12ToYUY2(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUV_YUY2> c(VelmoraNew<CVelmoraVideoConverterYUV_YUY2>());
  OursConvert(state, c.get(), PlanarType(kW, kH), nullptr, Record(kW, kH).bufferSize, AV_PIX_FMT_YUV420P,
              AV_PIX_FMT_YUYV422);
}

// The two-byte resizer (nearest sampling of 16-bit words, 1080p to 720p) against a plain
// loop of the same sampling: libswscale has no such conversion (it would go through YUV
// and back), so the pair is with our own plain loop, checked once to give the same words.
// Both frames are walked from their top picture row, the last row in memory for these
// (bottom-up) frames.
void PlainWordScale(const uint8_t* src, uint8_t* out, int sw, int sh, int dw, int dh) {
  const int64_t stepX = int64_t(sw) * 65536 / dw, stepY = int64_t(sh) * 65536 / dh;
  for (int r = 0; r < dh; ++r) {
    const auto* s = reinterpret_cast<const uint16_t*>(src + size_t(sh - 1 - ((r * stepY) >> 16)) * sw * 2);
    auto* o = reinterpret_cast<uint16_t*>(out + size_t(dh - 1 - r) * dw * 2);
    int64_t x = 0;
    for (int c = 0; c < dw; ++c, x += stepX) o[c] = s[x >> 16];
  }
}

void OursRGB565Scale(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoResizerRGB2b_RGB2b> c(VelmoraNew<CVelmoraVideoResizerRGB2b_RGB2b>());
  if (c->SetMediaType(FourCCType(nullptr, 13, kW, -kH)) < 0 || c->SetDestMediaType(FourCCType(nullptr, 13, 1280, -720)) < 0)
    return state.SkipWithError("resizer refused the types");
  const std::vector<uint8_t> src = Noise(size_t(kW) * 2 * kH);
  std::vector<uint8_t> out(size_t(c->GetDestBufferSize())), plain(size_t(1280) * 2 * 720);
  c->ConvertFrame(src.data(), out.data());
  PlainWordScale(src.data(), plain.data(), kW, kH, 1280, 720);
  if (out.size() < plain.size() || !std::equal(plain.begin(), plain.end(), out.begin()))
    return state.SkipWithError("the resizer's words differ from the plain loop's");
  for (auto _ : state) {
    c->ConvertFrame(src.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1280 * 720);
}

void PlainRGB565Scale(benchmark::State& state) {
  const std::vector<uint8_t> src = Noise(size_t(kW) * 2 * kH);
  std::vector<uint8_t> out(size_t(1280) * 2 * 720);
  for (auto _ : state) {
    PlainWordScale(src.data(), out.data(), kW, kH, 1280, 720);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1280 * 720);
}

// The RGB32 converter runs the frame's halves on two threads: against libswscale with
// two slice threads, in real time.
BENCHMARK(OursYV12ToRGB32)->Name("YV12ToRGB32_1080p_2threads/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsThreads, YV12ToRGB32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, 2)
    ->Name("YV12ToRGB32_1080p_2threads/reference")->UseRealTime();
BENCHMARK(OursYV12ToRGB565)->Name("YV12ToRGB565_1080p/ours");
BENCHMARK_CAPTURE(SwsConvert, YV12ToRGB565, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB565LE)
    ->Name("YV12ToRGB565_1080p/reference");
BENCHMARK(OursYUY2ToYV12)->Name("YUY2ToYV12_1080p/ours");
BENCHMARK_CAPTURE(SwsConvert, YUY2ToYV12, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P)
    ->Name("YUY2ToYV12_1080p/reference");
BENCHMARK(OursYV12ToYUY2)->Name("YV12ToYUY2_1080p/ours");
BENCHMARK_CAPTURE(SwsConvert, YV12ToYUY2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422)
    ->Name("YV12ToYUY2_1080p/reference");
BENCHMARK(OursRGB565Scale)->Name("RGB565Scale1080to720/ours");
BENCHMARK(PlainRGB565Scale)->Name("RGB565Scale1080to720/plain");

// One thread each: our rows on the calling thread against libswscale on one thread.
BENCHMARK_CAPTURE(RgbRows, sse2, true)->Name("RGB32ToYV12_1080p/ours");
BENCHMARK_CAPTURE(RgbRows, plain, false)->Name("RGB32ToYV12_1080p/plain");
BENCHMARK_CAPTURE(SwsThreads, RGB32ToYV12, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, 1)->Name("RGB32ToYV12_1080p/reference");
// Two threads each: the converter against libswscale with two slice threads.
BENCHMARK(RgbOurs)->Name("RGB32ToYV12_1080p_2threads/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsThreads, RGB32ToYV12_2, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P, 2)
    ->Name("RGB32ToYV12_1080p_2threads/reference")->UseRealTime();

}  // namespace
