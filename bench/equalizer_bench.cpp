// The ten-band equaliser against libavfilter's equalizer: ten chained one-octave peaking
// biquads at the same centres and +6 dB, on one second of 44.1 kHz 16-bit stereo fed in
// blocks of 512 frames (the blocks the audio converter adapter hands over). Items are
// frames, so items per second is frames per second. libavfilter converts to float
// planar and back inside its graph, as our equaliser converts to float and back.
//
// What the ratio means: both sides run ten second-order sections per sample and channel,
// but the designs differ (ours sums ten band-pass filters, libavfilter chains ten peaking
// filters), so the outputs are not compared. The reference's time includes what a
// program pays to use libavfilter at these block sizes: a frame made and copied per
// block, the graph's hand-over through eleven filters and its format conversions. The
// ratio is the equaliser's cost against that way of getting an equaliser, not against
// the bare arithmetic of one biquad chain.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraEqualizer.h"
#include "bench/support/BenchServices.h"
#include "tests/support/PCMKit.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr float kCentres[10] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};

std::vector<int16_t> Signal(int frames) {
  std::vector<int16_t> s(size_t(frames) * 2);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c)
      s[size_t(f) * 2 + size_t(c)] = int16_t(4000 * std::sin(0.0712 * f * (c + 1)) + 2000 * std::sin(0.61 * f));
  return s;
}

void BM_Equalizer_Ours(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraEqualizer eq(VelmoraCreate);
  if (!eq || eq->SetMediaType(velmora::test::PCMType(kRate, 16, 2)) < 0) {
    state.SkipWithError("equaliser not available");
    return;
  }
  const int levels[10] = {66, 66, 66, 66, 66, 66, 66, 66, 66, 66};  // about +6 dB
  eq->SetBands(levels, 10);
  const std::vector<int16_t> in = Signal(kRate);
  std::vector<int16_t> out(in.size());
  for (auto _ : state) {
    for (int f = 0; f + kBlock <= kRate; f += kBlock) eq->ConvertFrame(&in[size_t(f) * 2], kBlock, &out[size_t(f) * 2]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * (kRate / kBlock) * kBlock);
}
BENCHMARK(BM_Equalizer_Ours)->Name("Equalizer10BandsStereo44k/ours")->Unit(benchmark::kMicrosecond);

// abuffer -> ten equalizer filters -> abuffersink, s16 interleaved in and out.
struct Graph {
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  ~Graph() { avfilter_graph_free(&graph); }
  bool Build() {
    graph = avfilter_graph_alloc();
    if (!graph) return false;
    const std::string args = "sample_rate=" + std::to_string(kRate) + ":sample_fmt=s16:channel_layout=stereo";
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", args.c_str(), nullptr, graph) < 0)
      return false;
    if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) < 0)
      return false;
    const enum AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
    if (av_opt_set_int_list(sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0) return false;
    std::string chain;
    for (float f : kCentres) chain += (chain.empty() ? "" : ",") + std::string("equalizer=f=") + std::to_string(f) + ":t=o:w=1:g=6";
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    const int r = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    return r >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
  }
};

void BM_Equalizer_Avfilter(benchmark::State& state) {
  Graph g;
  if (!g.Build()) {
    state.SkipWithError("libavfilter graph not built");
    return;
  }
  const std::vector<int16_t> in = Signal(kRate);
  AVFrame* frame = av_frame_alloc();
  AVFrame* got = av_frame_alloc();
  int64_t pts = 0;
  for (auto _ : state) {
    for (int f = 0; f + kBlock <= kRate; f += kBlock) {
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = kRate;
      av_channel_layout_default(&frame->ch_layout, 2);
      frame->nb_samples = kBlock;
      frame->pts = pts;
      pts += kBlock;
      if (av_frame_get_buffer(frame, 0) < 0) break;
      std::memcpy(frame->data[0], &in[size_t(f) * 2], size_t(kBlock) * 4);
      const int added = av_buffersrc_add_frame_flags(g.source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
      av_frame_unref(frame);
      if (added < 0) {
        state.SkipWithError("libavfilter refused a frame");
        break;
      }
      while (av_buffersink_get_frame(g.sink, got) >= 0) {
        benchmark::DoNotOptimize(got->data[0]);
        av_frame_unref(got);
      }
    }
  }
  av_frame_free(&frame);
  av_frame_free(&got);
  state.SetItemsProcessed(int64_t(state.iterations()) * (kRate / kBlock) * kBlock);
}
BENCHMARK(BM_Equalizer_Avfilter)->Name("Equalizer10BandsStereo44k/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
