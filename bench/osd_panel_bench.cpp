// An on-screen panel over 1080p video, per frame: the panel (1280 x 200, a translucent
// ground and a 480 x 270 picture-in-picture area) fading in and out, a new 960 x 540
// small-video frame drawn into its area, and the frame through the software OSD filter;
// against libavfilter's graph making the same picture (the panel picture faded by its
// alpha, overlaid, the small video scaled to 480 x 270 and overlaid over that).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"

namespace {

// Times one 1080p frame carrying a half-shown panel and a small video, once through the software
// OSD filter and once through a libavfilter graph. Ours() builds a style from skin text, connects
// its panel and small-video control to the filter, then steps a hand-driven clock so that each
// frame falls inside the fade-in. Reference() builds buffer sources, a filter chain and a sink,
// pushes three frames per pass and drains the result. The constants give the geometry to
// Reference(), while the skin text in Ours() spells out the same numbers, so both must change
// together. Each pass counts as one item, making items per second frames per second.
constexpr int kW = 1920, kH = 1080;
constexpr int kPanelW = 1280, kPanelH = 400, kPanelX = 320, kPanelY = 640;
constexpr int kPipW = 480, kPipH = 270, kPipX = 760, kPipY = 40;  // in the panel
constexpr int kSrcW = 960, kSrcH = 540;

// Lets the engine fill in the layout for w x h. Ours() sizes its sample buffers from the
// bufferSize found here, so buffer and media type come from one description.
SVelmoraYUVVideo Layout(int w, int h) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{w, h}, SSize{}, 0, false);
  return v;
}

VVelmoraMediaType TypeOf(const SVelmoraYUVVideo& v) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  return VVelmoraMediaType(types->VideoType(&v).get());
}

// A stepping clock for the panel's transition.
class StepClock : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  // Time stands still between calls and the speed is ignored, so the fade position depends on the
  // frame count and not on how fast the machine runs.
  void SetTime(int64_t t) override { now = t; }
  int SetSpeed(int32_t) override { return 0; }
  int64_t GetTime() override { return now; }
  int64_t now = 0;
};

class NullDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  // Drops the finished frame. DoNotOptimize makes the pointer count as used, and nothing is
  // copied, so the sink adds next to nothing to the measured time.
  int SendSample(void* data, int, int64_t, uint32_t) override {
    benchmark::DoNotOptimize(data);
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
};

// Wraps the text in a data buffer, asks that buffer for its stream interface and loads the tag
// tree from it. Returns null when an object cannot be created or the load reports a negative
// result; Ours() passes the result straight to LoadSkin.
VVelmoraXMLTag ParseText(const std::string& text) {
  VVelmoraXMLTag root(VelmoraCreate);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!root || !buffer) return nullptr;
  buffer->InitFromBuffer(text.data(), int(text.size()));
  auto* source = VelmoraFromObject<IVelmoraSourceStream>(buffer.get()->QueryInterfaceID(GID_IVelmoraSourceStream));
  return root->Load(source, nullptr) < 0 ? nullptr : root;
}

// Answers the top style's callbacks without a window: requests to repaint or update are accepted
// and dropped, properties read as null, and MoveRect alone reports failure.
class Root : public CImplements1<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                                 CSimpleVelmoraObject> {
 public:
  int Invalidate(IVelmoraMobileGlyph*, const SRect*) override { return 0; }
  int InvalidateNoPaint(IVelmoraMobileGlyph*, const SRect&) override { return 0; }
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph*) override { return 0; }
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return -1; }
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return nullptr; }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
};

void Ours(benchmark::State& state) {
  EnsureBenchServices();
  // The panel spans 1600 - 320 = 1280 by 1040 - 640 = 400 pixels, and the video control inside it
  // 480 x 270 at (760,40). The second gradient runs from (758,38) to (1242,312), which leaves a
  // 2-pixel border around the video. The code below takes index 0 of the panels and of the video
  // controls, so the text must hold one of each.
  const std::string xml =
      "<skin><body name='osd' store='true' position='parent'>"
      "<osdpanel property='panel' groundDelta='0,60' topleft='TL(320,640)' bottomright='TL(1600,1040)'>"
      "<gradient tl='#C0102030' tr='#C0304050' bl='#F0000000' br='#F0000000' position='parent'/>"
      "<gradient tl='#FF000000' topleft='TL(758,38)' bottomright='TL(1242,312)'/>"
      "<controlvideo property='pip' topleft='TL(760,40)' bottomright='TL(1240,310)'/>"
      "</osdpanel></body></skin>";
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VUString error;
  VVelmoraMobileSkin skin =
      settings->LoadSkin(nullptr, player, &error, nullptr, nullptr, ParseText(xml), nullptr, nullptr, nullptr);
  VVelmoraMobileStyle prototype = skin ? skin->GetStyle(u"osd") : VVelmoraMobileStyle();
  // A skin that did not load and a skin without the "osd" style both end here, since the prototype
  // is null in either case.
  if (!prototype) {
    state.SkipWithError("skin not loaded");
    return;
  }
  VVelmoraMobileStyle osd = prototype->CloneStyle();
  Var<Root> root = VelmoraNew<Root>();
  osd->SetCallback(root.get());
  osd->SetPosition(SRect{0, 0, kW, kH}, false);
  VSmartArray panels = osd->GetOSDPanels();
  auto* panel = dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get());
  VSmartArray videos = osd->GetVideoControls();
  auto pip = VVelmoraMobileControlVideo::Query(videos->GetIndexed(0).get());

  VVelmoraOSDFilter filter(VelmoraCreate);
  // The same filter object seen through its transform interface: the panel is given the filter,
  // while the video frames go in through stage.
  auto* stage =
      VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
  Var<NullDest> dest = VelmoraNew<NullDest>();
  const SVelmoraYUVVideo v = Layout(kW, kH), s = Layout(kSrcW, kSrcH);
  stage->SetDestMedia(dest);
  stage->SetMediaType(TypeOf(v));
  // The small video is declared at its own 960 x 540, so fitting it into the 480 x 270 area, half
  // of each side, is part of the work on our side as it is in the reference.
  pip->SetMediaType(TypeOf(s));
  std::vector<uint8_t> frame(size_t(v.bufferSize), 100), small(size_t(s.bufferSize));
  // A repeating ramp instead of a flat picture; the cast wraps it, so byte 137 is 254 and byte 138
  // is 256, stored as 0.
  for (size_t i = 0; i < small.size(); ++i) small[i] = uint8_t(i * 13 / 7);

  Var<StepClock> clock = VelmoraNew<StepClock>();
  // The clock goes in before ShowPanel(), so the transition started there already runs on the
  // stepped time.
  panel->SetDynamicClock(clock);
  panel->RenderPanel(filter);
  panel->EnablePanel(true, false);
  pip->SendSample(small.data(), int(small.size()), 0, 0);
  panel->ShowPanel();
  // Each frame moves the fade-in on by 1/25 of its length, and starts again at the end.
  const int64_t step = panel->FadeIn() / 25;
  for (auto _ : state) {
    // With a FadeIn() of 1000 the step is 40: the clock goes 40, 80 and so on to 960, then back to
    // 0, because 1000 is not below 1000. The end of the fade is never reached, so no pass measures
    // a fully shown panel.
    clock->now = clock->now + step < panel->FadeIn() ? clock->now + step : 0;
    // One displayed frame in order: clock, panel rectangles, small picture, then the video frame.
    // A small picture sent after the video frame could only count for the next one.
    panel->UpdateRects();
    pip->SendSample(small.data(), int(small.size()), 0, 0);
    stage->SendSample(frame.data(), int(frame.size()), 0, 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // root is declared after osd and so is destroyed before it; clearing the callback first keeps
  // the style from calling into a dead object.
  osd->SetCallback(nullptr);
}

void Reference(benchmark::State& state) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  AVFilterContext *in = nullptr, *ovl = nullptr, *small = nullptr, *out = nullptr;
  // Adds one buffer source to the graph. The pixel format is passed as its enum number and the
  // time base is 1/25, so a pts step of one is 40 ms.
  auto source = [&](AVFilterContext** ctx, const char* name, int w, int h, AVPixelFormat f) {
    const std::string args = "video_size=" + std::to_string(w) + "x" + std::to_string(h) + ":pix_fmt=" +
                             std::to_string(f) + ":time_base=1/25:pixel_aspect=1/1";
    return avfilter_graph_create_filter(ctx, avfilter_get_by_name("buffer"), name, args.c_str(), nullptr, graph) >= 0;
  };
  bool ok = graph && source(&in, "in", kW, kH, AV_PIX_FMT_YUV420P) &&
            source(&ovl, "ovl", kPanelW, kPanelH, AV_PIX_FMT_YUVA420P) &&
            source(&small, "pip", kSrcW, kSrcH, AV_PIX_FMT_YUV420P) &&
            avfilter_graph_create_filter(&out, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) >= 0;
  if (ok) {
    AVFilterInOut* outputs = nullptr;
    AVFilterContext* sources[] = {in, ovl, small};
    const char* names[] = {"in", "ovl", "pip"};
    // Built back to front, so the finished list reads in, ovl, pip. Seen from the chain's side
    // these are the open outputs that feed its labels [in], [ovl] and [pip], and the sink is the
    // open input that takes [out]. Names are duplicated because avfilter_inout_free() frees them.
    for (int i = 2; i >= 0; --i) {
      AVFilterInOut* o = avfilter_inout_alloc();
      o->name = av_strdup(names[i]);
      o->filter_ctx = sources[i];
      o->next = outputs;
      outputs = o;
    }
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = out;
    // Only the panel's alpha is faded, over 100000 s or 2.5 million frames at 25 per second, so
    // the fade stays active throughout. The small video is overlaid on the full picture, so its
    // offset adds up: x = 320 + 760 = 1080, y = 640 + 40 = 680.
    const std::string chain = "[ovl]fade=t=in:st=0:d=100000:alpha=1[f];[in][f]overlay=x=" + std::to_string(kPanelX) +
                              ":y=" + std::to_string(kPanelY) + ":format=yuv420[a];[pip]scale=" +
                              std::to_string(kPipW) + ":" + std::to_string(kPipH) + "[p];[a][p]overlay=x=" +
                              std::to_string(kPanelX + kPipX) + ":y=" + std::to_string(kPanelY + kPipY) +
                              ":format=yuv420[out]";
    ok = avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(graph, nullptr) >= 0;
    // Parsing leaves any unlinked ends in these lists, so both are freed whether or not it
    // succeeded.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
  }
  if (!ok) {
    avfilter_graph_free(&graph);
    state.SkipWithError("libavfilter graph not built");
    return;
  }
  auto make = [](int w, int h, AVPixelFormat f) {
    AVFrame* fr = av_frame_alloc();
    fr->format = f;
    fr->width = w;
    fr->height = h;
    av_frame_get_buffer(fr, 32);
    // Fills whole rows by linesize, which may exceed the width because of alignment. Planes get
    // 90, 110, 130 and 150; the fourth exists only in the YUVA panel, whose alpha of 150 out of
    // 255 makes it translucent. Chroma planes 1 and 2 have half the rows.
    for (int p = 0; p < 4 && fr->data[p]; ++p)
      std::memset(fr->data[p], 90 + p * 20, size_t(fr->linesize[p]) * size_t((p == 1 || p == 2) ? h / 2 : h));
    return fr;
  };
  AVFrame* main = make(kW, kH, AV_PIX_FMT_YUV420P);
  AVFrame* panel = make(kPanelW, kPanelH, AV_PIX_FMT_YUVA420P);
  AVFrame* pip = make(kSrcW, kSrcH, AV_PIX_FMT_YUV420P);
  AVFrame* got = av_frame_alloc();
  int64_t pts = 0;
  for (auto _ : state) {
    main->pts = panel->pts = pip->pts = pts++;  // a fade that lasts: every frame is faded
    // KEEP_REF makes the source take its own reference. Without it the first pass would empty the
    // frames and later passes would have nothing to send.
    if (av_buffersrc_add_frame_flags(ovl, panel, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(small, pip, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(in, main, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
      state.SkipWithError("libavfilter refused a frame");
      break;
    }
    // Drains whatever is ready; a negative result, normally "needs more input", ends the loop.
    // Each unref gives the picture's buffer back before the next one is fetched.
    while (av_buffersink_get_frame(out, got) >= 0) {
      benchmark::DoNotOptimize(got->data[0]);
      av_frame_unref(got);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  av_frame_free(&got);
  av_frame_free(&main);
  av_frame_free(&panel);
  av_frame_free(&pip);
  avfilter_graph_free(&graph);
}

// The initializer runs before main(), which puts both variants in the benchmark list; the bool
// exists only to give that call a place.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("PanelFadingWithPIPInto1080p/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PanelFadingWithPIPInto1080p/reference", Reference)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
