// The PCM block converters against libswresample on the same second of signed 16-bit
// interleaved audio: 44.1 to 48 kHz stereo (our integer resampler, libswresample's
// default filter) and 5.1 to stereo at 48 kHz (our fixed matrix, libswresample's
// rematrixing). Items are input frames, so items per second is frames per second.
// libswresample's output is of higher quality; the resampler test reports both.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "bench/support/BenchServices.h"
#include "tests/support/PCMKit.h"

namespace {

std::vector<int16_t> Signal(int frames, int channels) {
  std::vector<int16_t> s(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[size_t(f) * size_t(channels) + size_t(c)] = int16_t(12000 * std::sin(0.0712 * f * (c + 1)));
  return s;
}

// A converter registered at `id`, set from (inRate, channels) to (outRate, outChannels).
VVelmoraSimpleAudioConverter MakeConverter(unsigned id, int inRate, int inChannels, int outRate, int outChannels) {
  EnsureBenchServices();
  VarBaseCommon created(id, 0);
  VVelmoraSimpleAudioConverter c = VVelmoraSimpleAudioConverter::Query(created.get());
  if (!c || c->SetMediaType(velmora::test::PCMType(inRate, 16, inChannels)) < 0 ||
      c->SetDestMediaType(velmora::test::PCMType(outRate, 16, outChannels)) < 0)
    return nullptr;
  return c;
}

SwrContext* MakeSwr(AVChannelLayout in, int inRate, AVChannelLayout out, int outRate) {
  SwrContext* swr = nullptr;  // (the 5.1 API takes the layouts by non-const pointer)
  if (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return nullptr;
  }
  return swr;
}

void RunOurs(benchmark::State& state, unsigned id, int inRate, int inChannels, int outRate, int outChannels) {
  VVelmoraSimpleAudioConverter c = MakeConverter(id, inRate, inChannels, outRate, outChannels);
  if (!c) {
    state.SkipWithError("converter not available");
    return;
  }
  const std::vector<int16_t> in = Signal(inRate, inChannels);
  std::vector<uint8_t> out(size_t(c->GetDestBufferSize(inRate, nullptr)));
  for (auto _ : state) {
    c->ConvertFrame(in.data(), inRate, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * inRate);
}

void RunSwr(benchmark::State& state, const AVChannelLayout& inLayout, int inRate, const AVChannelLayout& outLayout,
            int outRate) {
  SwrContext* swr = MakeSwr(inLayout, inRate, outLayout, outRate);
  if (!swr) {
    state.SkipWithError("libswresample refused the formats");
    return;
  }
  const std::vector<int16_t> in = Signal(inRate, inLayout.nb_channels);
  std::vector<int16_t> out(size_t(outRate + 256) * size_t(outLayout.nb_channels));
  for (auto _ : state) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    swr_convert(swr, &dst, outRate + 256, &src, inRate);
    benchmark::DoNotOptimize(out.data());
  }
  swr_free(&swr);
  state.SetItemsProcessed(int64_t(state.iterations()) * inRate);
}

void BM_Resample_Ours(benchmark::State& state) {
  RunOurs(state, GID_IVelmoraMediaPCMSampleRateConverter, 44100, 2, 48000, 2);
}
BENCHMARK(BM_Resample_Ours)->Name("Resample44100To48000Stereo/ours")->Unit(benchmark::kMicrosecond);

void BM_Resample_Swr(benchmark::State& state) {
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  RunSwr(state, stereo, 44100, stereo, 48000);
}
BENCHMARK(BM_Resample_Swr)->Name("Resample44100To48000Stereo/reference")->Unit(benchmark::kMicrosecond);

void BM_Downmix_Ours(benchmark::State& state) { RunOurs(state, GID_IVelmoraMediaPCMMixer, 48000, 6, 48000, 2); }
BENCHMARK(BM_Downmix_Ours)->Name("Downmix51ToStereo/ours")->Unit(benchmark::kMicrosecond);

void BM_Downmix_Swr(benchmark::State& state) {
  const AVChannelLayout surround = AV_CHANNEL_LAYOUT_5POINT1_BACK, stereo = AV_CHANNEL_LAYOUT_STEREO;
  RunSwr(state, surround, 48000, stereo, 48000);
}
BENCHMARK(BM_Downmix_Swr)->Name("Downmix51ToStereo/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
