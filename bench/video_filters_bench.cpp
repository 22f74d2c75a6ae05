// The picture filters and the OSD blend against their libavfilter peers, per frame at
// 480p, 720p and 1080p (planar 4:2:0): colour adjustment vs eq (brightness, saturation),
// sharpness vs unsharp, deblocking vs deblock, super-sampling (480p and below, as the
// filter acts; the four-wide routine with SSE2 passes, "FourWide" without, "Transposing"
// the plain routine) vs scale to twice the size with bicubic taps, and an OSD panel (a 1280 x
// 200 bar and the full screen) blended into a 1080p frame vs overlay. Ours runs the
// filters' per-frame routines on frames in memory; the reference pushes the same frame
// through a buffer -> filter -> buffersink graph. Items are frames. Taking a picture
// (SetImage of a 1280 x 200 panel: scale, RGB to planar, alpha planes, premultiplication)
// is timed against libswscale's BGRA to YUVA 4:2:0 conversion of the same panel.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Filters/CachedOSDConverter.h"
#include "Engine/Media/Filters/MediaDeblocking.h"
#include "Engine/Media/Filters/VelmoraBCSHFilter.h"
#include "Engine/Media/Filters/VelmoraOSDImage.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSSampling.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSharpness.h"
#include "bench/support/BenchServices.h"

namespace {

struct SFrameSize {
  int w, h;
};
constexpr SFrameSize kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};

// Asks the media-ops object for the plane layout of a w x h picture. The offsets, pitches and
// plane sizes used by the "ours" bodies come from here, so a buffer of bufferSize bytes must be
// indexed with the same layout it was sized from.
SVelmoraYUVVideo Layout(int w, int h) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{w, h}, SSize{0, 0}, 0, false);
  return v;
}

// A picture with edges and texture: the same for ours and the reference.
std::vector<uint8_t> Picture(const SVelmoraYUVVideo& v) {
  std::vector<uint8_t> f(size_t(v.bufferSize));
  // Squares of 8 x 8 alternate by 60 on top of a ramp of 0 to 96, so the largest value is 156 and
  // the cast never wraps. At y = 0, x = 7 gives 0 + 21 = 21 and x = 8 gives 60 + 24 = 84, a hard
  // edge. Bytes between width and pitchY keep the vector's zero.
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x) f[size_t(y) * v.pitchY + x] = uint8_t(((x / 8 + y / 8) % 2) * 60 + (x * 3 + y) % 97);
  // One run over everything behind the luma plane, so it doesn't matter which chroma plane comes
  // first. Values stay within 100 to 155.
  for (int i = v.sizeY; i < v.bufferSize; ++i) f[size_t(i)] = uint8_t(100 + i % 56);
  return f;
}

// ---- libavfilter ----

struct Graph {
  // The graph owns the three filter contexts below, which are plain pointers into it and die with
  // it. Freeing a null graph does nothing, so the destructor also suits a Build that failed early.
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* overlay = nullptr;  // the second input, when the chain takes one
  AVFilterContext* sink = nullptr;
  ~Graph() { avfilter_graph_free(&graph); }
  // chain: a filter chain from [in] (and [ovl]) to [out].
  bool Build(int w, int h, const std::string& chain, int ow = 0, int oh = 0) {
    graph = avfilter_graph_alloc();
    if (!graph) return false;
    // With a time base of 1/25, a pts step of 1 is one frame. The buffer source has no frame to
    // look at yet, so size and pixel format must be given here and must match what RunGraph
    // pushes.
    const std::string args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=1/25:pixel_aspect=1/1";
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph) < 0)
      return false;
    // A non-zero ow turns on the second input. It carries an alpha plane, unlike the main one,
    // because overlay blends by it.
    if (ow) {
      const std::string oargs = "video_size=" + std::to_string(ow) + "x" + std::to_string(oh) +
                                ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUVA420P) + ":time_base=1/25:pixel_aspect=1/1";
      if (avfilter_graph_create_filter(&overlay, avfilter_get_by_name("buffer"), "ovl", oargs.c_str(), nullptr, graph) < 0)
        return false;
    }
    if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0)
      return false;
    // The names are seen from the chain's outside: "outputs" lists the open ends of our sources,
    // which feed the chain's [in] and [ovl], and "inputs" is the sink that takes its [out].
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    if (ow) {
      AVFilterInOut* second = avfilter_inout_alloc();
      second->name = av_strdup("ovl");
      second->filter_ctx = overlay;
      // Both sources must hang on one list, or the parser would find no match for the [ovl] label.
      outputs->next = second;
    }
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    // The parser takes the lists by pointer and leaves in them whatever it did not link, so both
    // are freed afterwards, whether or not it succeeded.
    const int r = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    // Configuring settles formats and sizes across the links and has to happen before the first
    // frame is pushed. It is skipped when parsing failed.
    return r >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
  }
};

AVFrame* MakeFrame(int w, int h, AVPixelFormat format, uint8_t fill) {
  AVFrame* f = av_frame_alloc();
  f->format = format;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f, 32) < 0) return f;
  // Stops at the first missing plane: three rounds for YUV420P, four for YUVA420P. Planes 1 and 2
  // have half the rows, while plane 3, the alpha, has them all.
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    const int rows = (p == 1 || p == 2) ? h / 2 : h;
    // Each row is one flat value, padding included. With fill 60, luma runs from 60 to 89 and the
    // first chroma plane from 80 to 109. With fill 90, alpha runs from 150 to 179, so an overlay
    // is partly transparent everywhere.
    for (int y = 0; y < rows; ++y) std::memset(f->data[p] + size_t(y) * f->linesize[p], fill + p * 20 + y % 30, size_t(f->linesize[p]));
  }
  return f;
}

// Pushes one frame per iteration through the graph and pulls what comes out.
void RunGraph(benchmark::State& state, int w, int h, const std::string& chain, int ow = 0, int oh = 0) {
  Graph g;
  // The graph is built and configured before the timed loop, so its set-up cost stays out of the
  // result.
  if (!g.Build(w, h, chain, ow, oh)) {
    state.SkipWithError("libavfilter graph not built");
    return;
  }
  AVFrame* in = MakeFrame(w, h, AV_PIX_FMT_YUV420P, 60);
  AVFrame* ovl = ow ? MakeFrame(ow, oh, AV_PIX_FMT_YUVA420P, 90) : nullptr;
  AVFrame* got = av_frame_alloc();
  int64_t pts = 0;
  for (auto _ : state) {
    // The pts grows by one per iteration, as the same frame object is sent again and again. Both
    // inputs get the same pts, which lets overlay pair them.
    in->pts = pts;
    if (ovl) {
      ovl->pts = pts;
      // KEEP_REF leaves our reference in place. Without it the source would take over the frame's
      // data and reset it, and the next iteration would have nothing to send.
      if (av_buffersrc_add_frame_flags(g.overlay, ovl, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        state.SkipWithError("libavfilter refused the overlay");
        break;
      }
    }
    ++pts;
    if (av_buffersrc_add_frame_flags(g.source, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
      state.SkipWithError("libavfilter refused a frame");
      break;
    }
    // Drains the sink until it has no more to give. The unref is needed before the frame object is
    // filled again, and it also hands the buffer back for reuse.
    while (av_buffersink_get_frame(g.sink, got) >= 0) {
      benchmark::DoNotOptimize(got->data[0]);
      av_frame_unref(got);
    }
  }
  av_frame_free(&in);
  av_frame_free(&ovl);
  av_frame_free(&got);
  // Counts frames pushed, not frames pulled from the sink.
  state.SetItemsProcessed(int64_t(state.iterations()));
}

std::string SizeName(const SFrameSize& s) { return std::to_string(s.h) + "p"; }

// ---- The filters ----

void RegisterFilters() {
  for (const SFrameSize& s : kSizes) {
    const std::string n = SizeName(s);
    benchmark::RegisterBenchmark(("ColourAdjust" + n + "/ours").c_str(), [s](benchmark::State& state) {
      // Runs in the benchmark body and not in RegisterFilters, which itself runs during static
      // initialisation, before main.
      EnsureBenchServices();
      const SVelmoraYUVVideo v = Layout(s.w, s.h);
      const std::vector<uint8_t> in = Picture(v);
      std::vector<uint8_t> out(in.size());
      const SBCSHCoefficients k = BCSHPrepare(60, 50, 75, 50);
      for (auto _ : state) {
        // A single call covers all three planes. Input and output share the layout v, so the same
        // offsets serve both.
        BCSHProcess(k, in.data(), out.data(), v.sizeY, in.data() + v.offsetU, in.data() + v.offsetV,
                    out.data() + v.offsetU, out.data() + v.offsetV, v.sizeUV);
        benchmark::DoNotOptimize(out.data());
      }
      state.SetItemsProcessed(int64_t(state.iterations()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ColourAdjust" + n + "/reference").c_str(), [s](benchmark::State& state) {
      RunGraph(state, s.w, s.h, "[in]eq=brightness=0.1:saturation=1.5[out]");
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(("Sharpness" + n + "/ours").c_str(), [s](benchmark::State& state) {
      EnsureBenchServices();
      const SVelmoraYUVVideo v = Layout(s.w, s.h);
      const std::vector<uint8_t> in = Picture(v);
      // The scratch plane is packed, width x height without the pitch's padding.
      std::vector<uint8_t> out(in.size()), transpose(size_t(v.width) * v.height);
      int16_t k[8];
      SharpnessKernel(75, k);
      for (auto _ : state) {
        SharpnessPlane(k, in.data(), out.data(), v.width, v.height, v.pitchY, v.pitchY, transpose.data());
        // SharpnessPlane is given luma only. The chroma planes are copied so that each iteration
        // yields a whole frame, and the copies count towards the time.
        std::memcpy(out.data() + v.offsetV, in.data() + v.offsetV, size_t(v.sizeUV));
        std::memcpy(out.data() + v.offsetU, in.data() + v.offsetU, size_t(v.sizeUV));
        benchmark::DoNotOptimize(out.data());
      }
      state.SetItemsProcessed(int64_t(state.iterations()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Sharpness" + n + "/reference").c_str(), [s](benchmark::State& state) {
      // The last three values are the chroma matrix and its amount. Amount 0 leaves chroma
      // unsharpened, as in our routine.
      RunGraph(state, s.w, s.h, "[in]unsharp=7:7:1.0:3:3:0[out]");
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(("Deblocking" + n + "/ours").c_str(), [s](benchmark::State& state) {
      EnsureBenchServices();
      const SVelmoraYUVVideo v = Layout(s.w, s.h);
      const std::vector<uint8_t> in = Picture(v);
      std::vector<uint8_t> out(in.size());
      // One entry per luma column. The chroma calls reuse it and are only half as wide.
      std::vector<int32_t> columns(size_t(v.width));
      for (auto _ : state) {
        DeblockPlane(in.data(), out.data(), v.width, v.height, v.pitchY, columns);
        DeblockPlane(in.data() + v.offsetU, out.data() + v.offsetU, v.width / 2, v.height / 2, v.pitchUV, columns);
        DeblockPlane(in.data() + v.offsetV, out.data() + v.offsetV, v.width / 2, v.height / 2, v.pitchUV, columns);
        benchmark::DoNotOptimize(out.data());
      }
      state.SetItemsProcessed(int64_t(state.iterations()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Deblocking" + n + "/reference").c_str(), [s](benchmark::State& state) {
      RunGraph(state, s.w, s.h, "[in]deblock=filter=weak:block=8[out]");
    })->Unit(benchmark::kMillisecond);
  }
  // Super-sampling acts on pictures under 480 rows: 640 x 360 and 720 x 400 up, 1080p as
  // the largest it would ever be asked for with smart VGA mode off (1920 x 464).
  for (const SFrameSize& s : {SFrameSize{640, 360}, SFrameSize{720, 400}, SFrameSize{1920, 464}}) {
    const std::string n = std::to_string(s.w) + "x" + std::to_string(s.h);
    for (auto routine : {ESSamplingRoutine::kFourWideSSE2, ESSamplingRoutine::kFourWide, ESSamplingRoutine::kPlain}) {
      // The suffix goes into the benchmark name: "SuperSampling640x360/ours" for the SSE2 routine,
      // "SuperSamplingFourWide640x360/ours" for the next.
      const std::string r = routine == ESSamplingRoutine::kFourWideSSE2 ? ""
                            : routine == ESSamplingRoutine::kFourWide  ? "FourWide"
                                                                       : "Transposing";
      // Captured by value, because s refers to a temporary list that is gone when the benchmark
      // runs.
      benchmark::RegisterBenchmark(("SuperSampling" + r + n + "/ours").c_str(), [s, routine](benchmark::State& state) {
        EnsureBenchServices();
        const SVelmoraYUVVideo v = Layout(s.w, s.h), o = Layout(2 * s.w, 2 * s.h);
        const std::vector<uint8_t> in = Picture(v);
        std::vector<uint8_t> out(size_t(o.bufferSize)), scratch(SSamplingScratchSize(v));
        for (auto _ : state) {
          SSamplingFrame(routine, v, o, in.data(), out.data(), scratch.data());
          benchmark::DoNotOptimize(out.data());
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
      })->Unit(benchmark::kMillisecond);
      // The graph doesn't depend on the routine. It is registered once for each so that every
      // "ours" name has a reference with the same prefix.
      benchmark::RegisterBenchmark(("SuperSampling" + r + n + "/reference").c_str(), [s](benchmark::State& state) {
        RunGraph(state, s.w, s.h, "[in]scale=w=iw*2:h=ih*2:flags=bicubic[out]");
      })->Unit(benchmark::kMillisecond);
    }
  }
}

// ---- The OSD ----

void RegisterOSD() {
  struct Panel {
    const char* name;
    int w, h, x, y;
  };
  // The bar lies fully inside the frame: 320 + 1280 = 1600 of 1920 columns, centred, and 840 + 200
  // = 1040 of 1080 rows.
  for (const Panel& p : {Panel{"OSDBar1280x200", 1280, 200, 320, 840}, Panel{"OSDFullScreen", 1920, 1080, 0, 0}}) {
    benchmark::RegisterBenchmark((std::string(p.name) + "Into1080p/ours").c_str(), [p](benchmark::State& state) {
      EnsureBenchServices();
      // Declared before the image, which is handed a raw pointer to it. Locals go in reverse
      // order, so the image is released first.
      Var<CCachedOSDConverter> cache = VelmoraNew<CCachedOSDConverter>();
      Var<CVelmoraOSDImage> image = VelmoraNew<CVelmoraOSDImage>(cache.get());
      VVelmoraDIB bitmap(VelmoraCreate);
      bitmap->Init(p.w, p.h, 0, nullptr, 0);
      // The fourth component cycles by column through 0, 255 and 160 (x = 3, 4, 5), so the blend
      // meets all three cases side by side. The first wraps at 256: x = 300 gives 44.
      for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
          bitmap->ScanLine(y)[x] = SRGBColor{uint8_t(x), uint8_t(y), 90, uint8_t(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : 160)};
      // Done once, outside the loop, so only PutImage is timed here.
      image->SetImage(bitmap, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 1);
      const SVelmoraYUVVideo v = Layout(1920, 1080);
      // Not const, as PutImage blends in place. The frame isn't restored between iterations, so
      // each blend starts from the previous result.
      std::vector<uint8_t> frame = Picture(v);
      for (auto _ : state) {
        image->PutImage(SRect{0, 0, 1920, 1080}, frame.data(), frame.data() + v.offsetU, frame.data() + v.offsetV,
                        SPoint{p.x, p.y}, unsigned(v.pitchY), unsigned(v.pitchUV));
        benchmark::DoNotOptimize(frame.data());
      }
      state.SetItemsProcessed(int64_t(state.iterations()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(p.name) + "Into1080p/reference").c_str(), [p](benchmark::State& state) {
      RunGraph(state, 1920, 1080,
               "[in][ovl]overlay=x=" + std::to_string(p.x) + ":y=" + std::to_string(p.y) + ":format=yuv420[out]", p.w,
               p.h);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("OSDSetImage1280x200/ours", [](benchmark::State& state) {
    EnsureBenchServices();
    Var<CCachedOSDConverter> cache = VelmoraNew<CCachedOSDConverter>();
    Var<CVelmoraOSDImage> image = VelmoraNew<CVelmoraOSDImage>(cache.get());
    VVelmoraDIB bitmap(VelmoraCreate);
    bitmap->Init(1280, 200, 0, nullptr, 0);
    // The fourth component runs from 0 to 250 and starts again at x = 251, giving far more
    // distinct values than the panels above.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 1280; ++x) bitmap->ScanLine(y)[x] = SRGBColor{uint8_t(x), uint8_t(y), 90, uint8_t(x % 251)};
    for (auto _ : state) benchmark::DoNotOptimize(image->SetImage(bitmap, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 0));
    state.SetItemsProcessed(int64_t(state.iterations()));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("OSDSetImage1280x200/reference", [](benchmark::State& state) {
    std::vector<uint8_t> bgra(size_t(1280) * 200 * 4);
    // As 7 is odd, the bytes go through all 256 values before repeating, which is every 64 pixels.
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = uint8_t(i * 7);
    AVFrame* out = MakeFrame(1280, 200, AV_PIX_FMT_YUVA420P, 0);
    // Source and target have the same size, so this is a format conversion with no resizing of the
    // picture. The context is made once, outside the loop.
    SwsContext* sws = sws_getContext(1280, 200, AV_PIX_FMT_BGRA, 1280, 200, AV_PIX_FMT_YUVA420P, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    // BGRA is packed, so there is one plane, with a stride of 1280 x 4 = 5120 bytes.
    const uint8_t* src[1] = {bgra.data()};
    const int stride[1] = {1280 * 4};
    for (auto _ : state) {
      sws_scale(sws, src, stride, 0, 200, out->data, out->linesize);
      benchmark::DoNotOptimize(out->data[0]);
    }
    sws_freeContext(sws);
    av_frame_free(&out);
    state.SetItemsProcessed(int64_t(state.iterations()));
  })->Unit(benchmark::kMillisecond);
}

// The comma expression runs both functions, in this order, for their side effects while the
// program's globals are initialised. The constant exists only to trigger that.
const bool kRegistered = (RegisterFilters(), RegisterOSD(), true);

}  // namespace
