// The frame-doubling filter against libavfilter's minterpolate (mi_mode=mci, the frame
// rate doubled), in milliseconds per interpolated frame at 480p, 720p and 1080p, for a
// still picture (no search: every cell matches in place), a smooth pan (the search runs
// in every cell) and a pan over noise (the search runs everywhere with no early exit; the
// worst case). Each iteration hands one new frame to the filter, which sends the frame
// halfway to the previous one and the new frame; the reference gets the same frame and
// gives back its two. Compare the figures with the 33 ms period of a 30 fps source.
//
// What the ratio means: it is not like for like. The two make different pictures (ours
// one block search per cell and a blend, run as four jobs on the job pool; minterpolate's
// motion-compensated mode a bidirectional search with overlapped-block compensation on
// one thread), and the times are real time. The ratio says how much of a frame period
// our doubler costs against the motion-compensated interpolation a user could take from
// libavfilter instead; it is no claim that the same algorithm runs faster.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Filters/VelmoraVideoFilterMSampling.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"

namespace {

struct SFrameSize {
  int w, h;
};
constexpr SFrameSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

enum class EMotion { kStill, kPan, kNoisePan };
const char* MotionName(EMotion m) { return m == EMotion::kStill ? "Still" : m == EMotion::kPan ? "Pan" : "NoisePan"; }

uint8_t Pattern(EMotion m, int x, int y) {
  if (m == EMotion::kNoisePan) {
    uint32_t k = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    k ^= k >> 13;
    k *= 0x5bd1e995u;
    k ^= k >> 15;
    return uint8_t(k);
  }
  return uint8_t(128 + 50 * std::sin(x * 0.21) + 40 * std::cos(y * 0.17) + 20 * std::sin((x + y) * 0.05));
}

// Frame k of the motion: the pattern moved by (2k, k) for the pans.
void Fill(EMotion m, int k, int w, int h, uint8_t* y, int pitchY, uint8_t* u, uint8_t* v, int pitchUV) {
  const int dx = m == EMotion::kStill ? 0 : 2 * k, dy = m == EMotion::kStill ? 0 : k;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[size_t(r) * pitchY + c] = Pattern(m, c + dx, r + dy);
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      u[size_t(r) * pitchUV + c] = Pattern(m, c + dx / 2 + 300, r + dy / 2);
      v[size_t(r) * pitchUV + c] = Pattern(m, c + dx / 2 + 700, r + dy / 2);
    }
}

constexpr int kFrames = 8;  // frames cycled through (a pan jumps back once per cycle)

class CountingSink
    : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int, int64_t, uint32_t) override {
    benchmark::DoNotOptimize(data);
    ++samples;
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int samples = 0;
};

void Ours(benchmark::State& state, SFrameSize s, EMotion m) {
  EnsureBenchServices();
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{s.w, s.h}, SSize{}, 0, false);
  std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(size_t(v.bufferSize), 128));
  for (int k = 0; k < kFrames; ++k)
    Fill(m, k, s.w, s.h, frames[k].data(), v.pitchY, frames[k].data() + v.offsetU, frames[k].data() + v.offsetV,
         v.pitchUV);
  Var<CVelmoraVideoFilterMSampling> filter = VelmoraNew<CVelmoraVideoFilterMSampling>();
  Var<CountingSink> sink = VelmoraNew<CountingSink>();
  auto* stage = static_cast<IVelmoraTransformFilter*>(static_cast<IVelmoraVideoTransAllocFilter*>(filter.get()));
  stage->SetDestMedia(sink);
  VVelmoraVideoType type = types->VideoType(&v);
  stage->SetMediaType(VVelmoraMediaType(type.get()));
  int k = 0;
  int64_t t = 0;
  stage->SendSample(frames[0].data(), v.bufferSize, t, 0);
  const int before = sink->samples;
  for (auto _ : state) {
    k = (k + 1) % kFrames;
    t += 400000;
    stage->SendSample(frames[size_t(k)].data(), v.bufferSize, t, 0);
  }
  state.counters["sent per frame"] =
      benchmark::Counter(double(sink->samples - before) / double(std::max<int64_t>(1, state.iterations())));
  stage->SetDestMedia(nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void Reference(benchmark::State& state, SFrameSize s, EMotion m) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *source = nullptr, *sink = nullptr;
  const std::string args = "video_size=" + std::to_string(s.w) + "x" + std::to_string(s.h) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/25:pixel_aspect=1/1";
  bool ok = graph &&
            avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph) >= 0 &&
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  if (ok) {
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    ok = avfilter_graph_parse_ptr(graph, "[in]minterpolate=fps=50:mi_mode=mci[out]", &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(graph, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
  }
  if (!ok) {
    avfilter_graph_free(&graph);
    state.SkipWithError("libavfilter minterpolate graph not built");
    return;
  }
  std::vector<AVFrame*> frames;
  for (int k = 0; k < kFrames; ++k) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = s.w;
    f->height = s.h;
    av_frame_get_buffer(f, 32);
    Fill(m, k, s.w, s.h, f->data[0], f->linesize[0], f->data[1], f->data[2], f->linesize[1]);
    frames.push_back(f);
  }
  AVFrame* got = av_frame_alloc();
  int64_t pts = 0, out = 0;
  int k = 0;
  for (auto _ : state) {
    frames[size_t(k)]->pts = pts++;
    if (av_buffersrc_add_frame_flags(source, frames[size_t(k)], AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
      state.SkipWithError("libavfilter refused a frame");
      break;
    }
    k = (k + 1) % kFrames;
    while (av_buffersink_get_frame(sink, got) >= 0) {
      benchmark::DoNotOptimize(got->data[0]);
      av_frame_unref(got);
      ++out;
    }
  }
  state.counters["sent per frame"] = benchmark::Counter(double(out) / double(std::max<int64_t>(1, state.iterations())));
  for (AVFrame* f : frames) av_frame_free(&f);
  av_frame_free(&got);
  avfilter_graph_free(&graph);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void Register() {
  for (const SFrameSize& s : kSizes) {
    if (BenchSmoke() && s.h > 480) continue;
    for (EMotion m : {EMotion::kStill, EMotion::kPan, EMotion::kNoisePan}) {
      const std::string n = std::string("FrameDoubling") + MotionName(m) + std::to_string(s.h) + "p";
      benchmark::RegisterBenchmark((n + "/ours").c_str(), [s, m](benchmark::State& st) { Ours(st, s, m); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark((n + "/reference").c_str(), [s, m](benchmark::State& st) { Reference(st, s, m); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

const int kRegistered = (Register(), 0);

}  // namespace
