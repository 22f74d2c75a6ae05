// The raw video converters against libswscale doing the same conversion on the same
// frame, in one run:
//   Scale1080to720_<mode>, Scale480to1080_<mode>   the planar resizers (point, bilinear,
//       high quality) against SWS_POINT, SWS_BILINEAR and SWS_BICUBIC on yuv420p
//   RGB32ToYV12_1080p   the RGB32 converter (frame split over two threads, the rows the
//       processor allows) against bgra to yuv420p; "/plain" and "/sse2" are the plain and
//       the SSE2 rows on the calling thread only
//   YV12ToRGB32, YV12ToRGB565, YUY2ToYV12, YV12ToYUY2, RGB565Scale   the other frame
//       converters at 1080p against the same libswscale conversion (point sampling)
// Items are output pixels.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <random>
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

SVelmoraYUVVideo Record(int width, int height) {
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
  BENCHMARK_CAPTURE(OursScale, name, sw, sh, dw, dh, mode)->Name(#name "/ours")->UseRealTime();        \
  BENCHMARK_CAPTURE(SwsScale, name, sw, sh, dw, dh, mode)->Name(#name "/reference")->UseRealTime();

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

// The rows alone on the calling thread (no two-part split): plain or SSE2.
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

void RgbReference(benchmark::State& state) {
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("libswscale refused the formats");
    return;
  }
  const SVelmoraYUVVideo d = Record(kW, kH);
  const std::vector<uint8_t> src = Noise(size_t(kW) * 4 * kH);
  std::vector<uint8_t> out(size_t(d.bufferSize));
  const uint8_t* in[1] = {src.data()};
  const int inStride[1] = {kW * 4};
  uint8_t* o[3] = {out.data(), out.data() + d.offsetU, out.data() + d.offsetV};
  const int oStride[3] = {d.pitchY, d.pitchUV, d.pitchUV};
  for (auto _ : state) {
    sws_scale(sws, in, inStride, 0, kH, o, oStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// A converter of the family from `source` to `dest` over one 1080p frame.
void OursConvert(benchmark::State& state, IVelmoraSimpleVideoConverter* c, IVelmoraMediaType* source,
                 IVelmoraMediaType* dest, int sourceBytes) {
  if (!c || c->SetMediaType(source) < 0 || (dest && c->SetDestMediaType(dest) < 0)) {
    state.SkipWithError("converter refused the types");
    return;
  }
  const std::vector<uint8_t> src = Noise(size_t(sourceBytes));
  std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
  for (auto _ : state) {
    c->ConvertFrame(src.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// libswscale between two formats at 1080p (planar sides in the engine's plane order).
void SwsConvert(benchmark::State& state, AVPixelFormat from, AVPixelFormat to, int outW, int outH) {
  SwsContext* sws = sws_getContext(kW, kH, from, outW, outH, to, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("libswscale refused the formats");
    return;
  }
  const SVelmoraYUVVideo p = Record(kW, kH);
  const std::vector<uint8_t> src = Noise(size_t(p.bufferSize) * 3);
  std::vector<uint8_t> out(size_t(outW) * outH * 4 + 64);
  const uint8_t* planar[3] = {src.data(), src.data() + p.offsetU, src.data() + p.offsetV};
  const int planarStride[3] = {p.pitchY, p.pitchUV, p.pitchUV};
  const uint8_t* packed[1] = {src.data()};
  const bool fromPlanar = from == AV_PIX_FMT_YUV420P, toPlanar = to == AV_PIX_FMT_YUV420P;
  const int packedIn[1] = {kW * (from == AV_PIX_FMT_BGRA ? 4 : 2)};
  const int packedOut[1] = {outW * (to == AV_PIX_FMT_BGRA ? 4 : 2)};
  const SVelmoraYUVVideo q = Record(outW, outH);
  uint8_t* planarOut[3] = {out.data(), out.data() + q.offsetU, out.data() + q.offsetV};
  const int planarOutStride[3] = {q.pitchY, q.pitchUV, q.pitchUV};
  uint8_t* packedOutPtr[1] = {out.data()};
  for (auto _ : state) {
    if (sws_scale(sws, fromPlanar ? planar : packed, fromPlanar ? planarStride : packedIn, 0, kH,
                  toPlanar ? planarOut : packedOutPtr, toPlanar ? planarOutStride : packedOut) <= 0) {
      state.SkipWithError("libswscale converted nothing");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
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
  h.biSizeImage = uint32_t(width * (bits == 32 ? 4 : 2) * height);
  VVelmoraDShowType t = records->CreateDShowVideoType(int(h.biSizeImage), &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

void OursYV12ToRGB32(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUV_RGB32> c(VelmoraNew<CVelmoraVideoConverterYUV_RGB32>());
  OursConvert(state, c.get(), PlanarType(kW, kH), FourCCType(nullptr, 32, kW, -kH), Record(kW, kH).bufferSize);
}
void OursYV12ToRGB565(benchmark::State& state) {
  EnsureBenchServices();
  Var<CFResizerYUV_RGB> c(VelmoraNew<CVelmoraVideoFResizerYUV_RGB16>());
  OursConvert(state, c.get(), PlanarType(kW, kH), FourCCType(nullptr, 13, kW, -kH), Record(kW, kH).bufferSize);
}
void OursYUY2ToYV12(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUY2_YV12> c(VelmoraNew<CVelmoraVideoConverterYUY2_YV12>());
  OursConvert(state, c.get(), FourCCType("YUY2", 16, kW, kH), nullptr, kW * 2 * kH);
}
void OursYV12ToYUY2(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoConverterYUV_YUY2> c(VelmoraNew<CVelmoraVideoConverterYUV_YUY2>());
  OursConvert(state, c.get(), PlanarType(kW, kH), nullptr, Record(kW, kH).bufferSize);
}
void OursRGB565Scale(benchmark::State& state) {
  EnsureBenchServices();
  Var<CVelmoraVideoResizerRGB2b_RGB2b> c(VelmoraNew<CVelmoraVideoResizerRGB2b_RGB2b>());
  OursConvert(state, c.get(), FourCCType(nullptr, 13, kW, -kH), FourCCType(nullptr, 13, 1280, -720), kW * 2 * kH);
}

BENCHMARK(OursYV12ToRGB32)->Name("YV12ToRGB32_1080p/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsConvert, YV12ToRGB32, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA, kW, kH)
    ->Name("YV12ToRGB32_1080p/reference")->UseRealTime();
BENCHMARK(OursYV12ToRGB565)->Name("YV12ToRGB565_1080p/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsConvert, YV12ToRGB565, AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB565LE, kW, kH)
    ->Name("YV12ToRGB565_1080p/reference")->UseRealTime();
BENCHMARK(OursYUY2ToYV12)->Name("YUY2ToYV12_1080p/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsConvert, YUY2ToYV12, AV_PIX_FMT_YUYV422, AV_PIX_FMT_YUV420P, kW, kH)
    ->Name("YUY2ToYV12_1080p/reference")->UseRealTime();
BENCHMARK(OursYV12ToYUY2)->Name("YV12ToYUY2_1080p/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsConvert, YV12ToYUY2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422, kW, kH)
    ->Name("YV12ToYUY2_1080p/reference")->UseRealTime();
BENCHMARK(OursRGB565Scale)->Name("RGB565Scale1080to720/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsConvert, RGB565Scale, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB565LE, 1280, 720)
    ->Name("RGB565Scale1080to720/reference")->UseRealTime();

BENCHMARK(RgbOurs)->Name("RGB32ToYV12_1080p/ours")->UseRealTime();
BENCHMARK_CAPTURE(RgbRows, plain, false)->Name("RGB32ToYV12_1080p/plain")->UseRealTime();
BENCHMARK_CAPTURE(RgbRows, sse2, true)->Name("RGB32ToYV12_1080p/sse2")->UseRealTime();
BENCHMARK(RgbReference)->Name("RGB32ToYV12_1080p/reference")->UseRealTime();

}  // namespace
