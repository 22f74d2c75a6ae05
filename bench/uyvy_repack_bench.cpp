// The video renderer's repack of a 1080p planar 4:2:0 picture into packed 4:2:2 (bytes U,
// Y0, V, Y1), ours ("Repack1080p/ours": the plain pair loop the renderer runs per
// picture) against libswscale's yuv420p to uyvy422 at the same size
// ("Repack1080p/reference"), into the same 16-byte-aligned rows.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Engine/LinuxDesktop/UYVYFrame.h"

namespace {

constexpr int kW = 1920, kH = 1080;

struct SPicture {
  SPicture() : y(size_t(kW) * kH), u(size_t(kW / 2) * (kH / 2)), v(u.size()), out(size_t(velmora::UYVYStride(kW)) * kH) {
    std::mt19937 rng(1);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = uint8_t(rng());
  }
  std::vector<uint8_t> y, u, v, out;
};

void Ours(benchmark::State& state) {
  SPicture p;
  velmora::SPlanarPicture planes;
  planes.y = p.y.data();
  planes.u = p.u.data();
  planes.v = p.v.data();
  planes.yPitch = kW;
  planes.uvPitch = kW / 2;
  for (auto _ : state) {
    velmora::PackI420ToUYVY(planes, kW, kH, p.out.data(), velmora::UYVYStride(kW));
    benchmark::DoNotOptimize(p.out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void Reference(benchmark::State& state) {
  SPicture p;
  SwsContext* sws =
      sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("libswscale refused the conversion");
    return;
  }
  const uint8_t* const src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
  const int srcStride[4] = {kW, kW / 2, kW / 2, 0};
  uint8_t* const dst[4] = {p.out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {velmora::UYVYStride(kW), 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(p.out.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

BENCHMARK(Ours)->Name("Repack1080p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Reference)->Name("Repack1080p/reference")->Unit(benchmark::kMillisecond);

}  // namespace
