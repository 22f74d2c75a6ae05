// The OpenGL video renderer as a module: its facets, type negotiation, Init and the
// repack of planar 4:2:0 samples into the video view's packed 4:2:2 frame buffer,
// compared byte for byte with libswscale's yuv420p to uyvy422. No display is needed: the
// window is never put on the screen and presenting only marks the view's picture.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/LinuxDesktop/OpenGLRenderer.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

constexpr uint32_t kI420 = VelmoraFourCC("I420");
constexpr uint32_t kYV12 = VelmoraFourCC("YV12");

class OpenGLRendererTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(records.Create() && types.Create() && ops.Create()) << "media core modules missing";
    window = VWindow(VelmoraNew<CVelmoraMobileWindow>());
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
    window->AddVideoView(view.get());
    view->setHidden(true);
    ASSERT_TRUE(renderer.Create());
  }
  void TearDown() override {
    renderer.Release();
    window.Release();
    view.reset();
    ops.Release();
    types.Release();
    records.Release();
    ServicesTest::TearDown();
  }

  COpenGLRenderer* Impl() { return static_cast<COpenGLRenderer*>(renderer.get()); }
  IVelmoraVideoRendererHWNDInit* Initializer() {
    return VelmoraFromObject<IVelmoraVideoRendererHWNDInit>(
        renderer.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit));
  }
  int InitWith(const SRect& video, const SRect& picture) {
    SVideoRendererHWNDInit init;
    init.window = window.get();
    init.video = video;
    init.picture = picture;
    return Initializer()->Init(&init);
  }

  VVelmoraDShowType VideoType(int width, int height, uint32_t fourcc, int bits = 12) {
    SBitmapInfoHeader h = test::BitmapHeader(width, height, fourcc, bits);
    return records->CreateDShowVideoType(0, &h, 0, 0);
  }
  SVelmoraYUVVideo Layout(IVelmoraMediaType* type) {
    VVelmoraVideoType v = types->QueryVideoType(type);
    EXPECT_TRUE(v);
    return v ? *v->GetVideoType() : SVelmoraYUVVideo{};
  }

  // A random sample of exactly the bytes the repack reads (at least the layout's buffer).
  std::vector<uint8_t> RandomSample(const SVelmoraYUVVideo& l, int width, int height, unsigned seed) {
    const int64_t need = COpenGLRenderer::PlanarBytesNeeded(l, width, height);
    std::vector<uint8_t> s(size_t(std::max<int64_t>(need, l.bufferSize)));
    std::mt19937 rng(seed);
    for (auto& b : s) b = uint8_t(rng());
    return s;
  }

  // libswscale's packing of the sample in layout l, rows of stride bytes.
  std::vector<uint8_t> Reference(const std::vector<uint8_t>& s, const SVelmoraYUVVideo& l, int width, int height,
                                 int stride) {
    std::vector<uint8_t> out(size_t(stride) * height + 64, 0);
    // libswscale may read a little past the planes it is given (a whole chroma pair).
    std::vector<uint8_t> in(s);
    in.resize(s.size() + 64, 0);
    EXPECT_TRUE(test::AvSwscaleI420ToUYVY(in.data(), in.data() + l.offsetU, in.data() + l.offsetV, l.pitchY,
                                          l.pitchUV, width, height, out.data(), stride));
    return out;
  }

  // The view's frame buffer rows (only the written pairs of each row).
  std::vector<uint8_t> ShownRows(int width, int height, int stride) {
    std::vector<uint8_t> rows;
    view->lockFramebuffer();
    const uint8_t* fb = view->frameBuffer();
    if (fb)
      for (int r = 0; r < height; ++r) rows.insert(rows.end(), fb + size_t(r) * stride, fb + size_t(r) * stride + 4 * (width / 2));
    view->unlockFramebuffer();
    return rows;
  }
  static std::vector<uint8_t> RowsOf(const std::vector<uint8_t>& packed, int width, int height, int stride) {
    std::vector<uint8_t> rows;
    for (int r = 0; r < height; ++r)
      rows.insert(rows.end(), packed.begin() + size_t(r) * stride, packed.begin() + size_t(r) * stride + 4 * (width / 2));
    return rows;
  }
  static std::vector<uint8_t> BlackRows(int width, int height) {
    std::vector<uint8_t> rows;
    for (int i = 0; i < (width / 2) * height; ++i) rows.insert(rows.end(), {0x80, 0x00, 0x80, 0x00});
    return rows;
  }

  VVelmoraDSTypeConstructor records;
  VVelmoraMediaTypeConstructor types;
  VVelmoraMediaOps ops;
  VWindow window;
  TNativeRef<CNativeVideoView> view;
  VVelmoraVideoRendererHWND renderer;
};

TEST_F(OpenGLRendererTest, AnswersItsSixFacetsAndNothingElse) {
  IVelmoraObject* root = renderer.Object();
  // Ids of the main facet, then one id per further facet.
  const std::set<unsigned> main = {GID_IVelmoraObject, GID_IVelmoraDestMediaKernel, GID_IVelmoraDestMedia,
                                   GID_IVelmoraRenderer, GID_IVelmoraVideoRenderer, GID_IVelmoraVideoRendererHWND};
  const std::set<unsigned> others = {GID_IVelmoraVideoRendererHWNDInit, GID_IVelmoraMediaTypeCorrector,
                                     GID_IVelmoraMediaInterSimplePipe, GID_IVelmoraModule,
                                     GID_IVelmoraVideoRendererCAPS};
  std::set<IVelmoraObject*> facets;
  for (unsigned id = 0; id < 4096; ++id) {
    IVelmoraObject* f = root->QueryInterfaceID(id);
    if (main.count(id)) {
      EXPECT_EQ(f, root) << id;
    } else if (others.count(id)) {
      EXPECT_NE(f, nullptr) << id;
      facets.insert(f);
    } else {
      EXPECT_EQ(f, nullptr) << "answers id " << id;
    }
  }
  EXPECT_EQ(facets.size(), others.size());
  EXPECT_FALSE(facets.count(root));

  auto* module = VelmoraFromObject<IVelmoraModule>(root->QueryInterfaceID(GID_IVelmoraModule));
  EXPECT_STREQ(module->GetModuleName(), "OpenGLRenderer");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraVideoRendererHWND);
  auto* corrector =
      VelmoraFromObject<IVelmoraMediaTypeCorrector>(root->QueryInterfaceID(GID_IVelmoraMediaTypeCorrector));
  EXPECT_FALSE(corrector->CorrectMediaType(VideoType(64, 48, kI420)));
  EXPECT_EQ(Initializer()->DisplayChanged(), 0);
  EXPECT_EQ(renderer->NewSegment(), 0);
}

TEST_F(OpenGLRendererTest, CapsAre0x18WithoutAcceleratorInEveryState) {
  auto* caps = VelmoraFromObject<IVelmoraVideoRendererCAPS>(
      renderer.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererCAPS));
  auto check = [&](const char* when) {
    SVideoRendererCAPS c = caps->GetVideoRendererCAPS();
    EXPECT_EQ(c.caps, 0x18u) << when;
    EXPECT_FALSE(c.accelerator) << when;
  };
  check("made");
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  check("after Init");
  ASSERT_EQ(renderer->SetMediaType(VideoType(64, 48, kI420)), 0);
  check("with a type");
  renderer->EndOfStream();
  check("after the end");
}

TEST_F(OpenGLRendererTest, SetMediaTypeTakesPlanar420OnlyAndKeepsTheCurrentType) {
  EXPECT_EQ(renderer->SetMediaType(nullptr), kMediaNullArgument);
  ASSERT_EQ(renderer->SetMediaType(VideoType(64, 48, kYV12)), 0);
  SBitmapInfoHeader rgb = test::BitmapHeader(64, 48, 0, 32);
  SVelmoraPCMAudio pcm{44100, 16, 2, 4, 3};
  const VVelmoraMediaType refused[] = {
      VVelmoraMediaType(records->CreateDShowVideoType(0, &rgb, 0, 0)),      // RGB
      VVelmoraMediaType(VideoType(64, 48, VelmoraFourCC("UYVY"), 16)),     // packed 4:2:2
      VVelmoraMediaType(VideoType(64, 48, VelmoraFourCC("YUY2"), 16)),
      VVelmoraMediaType(types->AudioType(&pcm)),                             // audio
  };
  for (const auto& t : refused) {
    ASSERT_TRUE(t);
    EXPECT_EQ(renderer->SetMediaType(t), kMediaFailed);
    EXPECT_EQ(Impl()->BitmapInfo().width, 64);
    EXPECT_EQ(Impl()->BitmapInfo().height, 48);
  }
  // The refused types left the planar layout in place: samples still show at 64 x 48.
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  VVelmoraDShowType t = VideoType(64, 48, kYV12);
  std::vector<uint8_t> s = RandomSample(Layout(t), 64, 48, 1);
  renderer->SendSample(s.data(), int(s.size()), 0, 0);
  EXPECT_EQ(view->size().width, 64.f);
  EXPECT_EQ(ShownRows(64, 48, UYVYStride(64)), RowsOf(Reference(s, Layout(t), 64, 48, 128), 64, 48, 128));
  // A type from a raw description is taken too.
  SVelmoraYUVVideo d;
  ops->ConvertResolutionToYUVVideo(&d, SSize{32, 16}, SSize{}, 0, false);
  EXPECT_EQ(renderer->SetMediaType(types->VideoType(&d)), 0);
  EXPECT_EQ(Impl()->BitmapInfo().width, 32);
}

TEST_F(OpenGLRendererTest, AnEqualTypeChangesNothingAndLogsNothing) {
  VAXLogger log(VelmoraCreate);
  ASSERT_TRUE(log);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> captured(VelmoraCreate);
  captured->Init(0);
  ASSERT_EQ(log->SetOutputStream(
                VelmoraFromObject<IVelmoraDestStream>(captured.Object()->QueryInterfaceID(GID_IVelmoraDestStream))),
            0);
  auto logged = [&] {
    log->Flush();
    const auto* p = static_cast<const char16_t*>(captured->GetPointer());
    std::u16string text(p, size_t(captured->GetSize()) / 2);
    return text;
  };
  auto count = [](const std::u16string& text, const std::u16string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };

  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  ASSERT_EQ(renderer->SetMediaType(VideoType(64, 48, kI420)), 0);
  std::u16string text = logged();
  EXPECT_EQ(count(text, u"OpenGLRenderer media type: "), 1) << std::string(text.begin(), text.end());
  EXPECT_EQ(count(text, u"OpenGLRenderer: SetMediaTypeResult: 0"), 1);

  // A distinct but equal type: no log line, the view not placed again.
  const SFloatRect marker{{7, 7}, {7, 7}};
  view->setClippingRect(marker);
  EXPECT_EQ(renderer->SetMediaType(VideoType(64, 48, kI420)), 0);
  EXPECT_EQ(count(logged(), u"OpenGLRenderer media type: "), 1);
  EXPECT_EQ(view->clippingRect().origin.x, 7.f);
  // A different one places the view again.
  EXPECT_EQ(renderer->SetMediaType(VideoType(64, 50, kI420)), 0);
  EXPECT_EQ(count(logged(), u"OpenGLRenderer media type: "), 2);
  EXPECT_EQ(view->clippingRect().origin.x, 0.f);
  log->SetOutputStream(nullptr);
}

TEST_F(OpenGLRendererTest, InitNeedsAWindowWithAVideoViewAndPlacesTheView) {
  EXPECT_EQ(Initializer()->Init(nullptr), kMediaFailed);
  SVideoRendererHWNDInit empty;
  EXPECT_EQ(Initializer()->Init(&empty), kMediaFailed);
  VWindow bare(VelmoraNew<CVelmoraMobileWindow>());
  SVideoRendererHWNDInit noView;
  noView.window = bare.get();
  EXPECT_EQ(Initializer()->Init(&noView), kMediaNotConnected);
  EXPECT_EQ(Impl()->View(), nullptr);

  // The first Init takes the view (one more reference) and shows it.
  const int before = view->retainCount();
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 50, 640, 430}), 0);
  EXPECT_EQ(Impl()->View(), view.get());
  EXPECT_EQ(view->retainCount(), before + 1);
  EXPECT_FALSE(view->isHidden());
  // Letterboxed: 100 rows shorter and centred gives a viewport 50 up from the bottom.
  EXPECT_EQ(view->viewport().origin.y, 50.f);
  EXPECT_EQ(view->viewport().size.height, 380.f);

  // The same view again: not shown again, not retained again.
  view->setHidden(true);
  ASSERT_EQ(InitWith({10, 20, 330, 260}, {0, 0, 640, 480}), 0);
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->retainCount(), before + 1);
  // The visible part is the intersection of video and picture rectangles.
  EXPECT_EQ(SRectFromFloatRect(view->clippingRect()), (SRect{10, 20, 330, 260}));
  EXPECT_EQ(SRectFromFloatRect(view->destinationRect()), (SRect{10, 20, 330, 260}));
  EXPECT_EQ(view->viewport().origin.x, 0.f);
  EXPECT_EQ(view->viewport().size.width, 320.f);
  // A window without a view changes nothing.
  EXPECT_EQ(Initializer()->Init(&noView), kMediaNotConnected);
  EXPECT_EQ(SRectFromFloatRect(view->clippingRect()), (SRect{10, 20, 330, 260}));
  // Rectangles that do not meet leave nothing visible.
  ASSERT_EQ(InitWith({0, 0, 100, 100}, {200, 200, 300, 300}), 0);
  EXPECT_LE(view->destinationRect().size.width * view->destinationRect().size.height, 0.f);

  // Another view replaces it: the old one is released, the new one retained and shown.
  auto other = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
  other->setHidden(true);
  window->AddVideoView(other.get());
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  EXPECT_EQ(Impl()->View(), other.get());
  EXPECT_FALSE(other->isHidden());
  EXPECT_EQ(view->retainCount(), before - 1);  // neither the renderer nor the window holds it now
}

struct SRepackCase {
  int width;
  int height;  // negative: top-down bitmap
  uint32_t fourcc;
  int stride;  // expected row stride in bytes
};

TEST_F(OpenGLRendererTest, RepackEqualsLibswscaleForEverySizeAndLayout) {
  const SRepackCase cases[] = {
      {2, 2, kI420, 16},        {64, 48, kYV12, 128},   {176, 144, kI420, 352}, {641, 37, kYV12, 1296},
      {1366, 8, kI420, 2736},   {176, -144, kI420, 352}, {30, -10, kYV12, 64},   {65, 33, kI420, 144},
      {1920, 16, kYV12, 3840},
  };
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  unsigned seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.fourcc == kYV12 ? " YV12" : " I420"));
    VVelmoraDShowType type = VideoType(c.width, c.height, c.fourcc);
    ASSERT_EQ(renderer->SetMediaType(type), 0);
    const SVelmoraYUVVideo l = Layout(type);
    EXPECT_EQ(c.fourcc == kYV12, l.offsetV < l.offsetU);
    const int h = std::abs(c.height);
    ASSERT_EQ(UYVYStride(c.width), c.stride);
    std::vector<uint8_t> s = RandomSample(l, c.width, h, ++seed);
    EXPECT_EQ(renderer->SendSample(s.data(), int(s.size()), 0, 0), 0);
    EXPECT_EQ(view->pitch(), c.stride / 2);
    EXPECT_EQ(view->size().width, float(c.width));
    EXPECT_EQ(view->size().height, float(h));
    EXPECT_GE(view->frameBufferSize(), size_t(c.stride) * h);
    EXPECT_TRUE(view->hasPicture());
    // Rows top to bottom whatever the sign of the height.
    EXPECT_EQ(ShownRows(c.width, h, c.stride), RowsOf(Reference(s, l, c.width, h, c.stride), c.width, h, c.stride));
  }
}

TEST_F(OpenGLRendererTest, OddLastColumnAndPaddingAreNeverWritten) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  VVelmoraDShowType type = VideoType(641, 6, kI420);
  ASSERT_EQ(renderer->SetMediaType(type), 0);
  std::vector<uint8_t> s = RandomSample(Layout(type), 641, 6, 3);
  renderer->SendSample(s.data(), int(s.size()), 0, 0);
  view->lockFramebuffer();
  std::memset(view->frameBuffer(), 0xEE, view->frameBufferSize());
  view->unlockFramebuffer();
  renderer->SendSample(s.data(), int(s.size()), 0, 0);  // same size: the buffer stays
  view->lockFramebuffer();
  const uint8_t* fb = view->frameBuffer();
  for (int r = 0; r < 6; ++r)
    for (int b = 1280; b < 1296; ++b) ASSERT_EQ(fb[r * 1296 + b], 0xEE) << "row " << r << " byte " << b;
  EXPECT_NE(fb[1279], 0xEE);
  view->unlockFramebuffer();
}

TEST_F(OpenGLRendererTest, DecodeOnlyAndFlushSamplesLeaveTheScreenAsItWas) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  VVelmoraDShowType type = VideoType(64, 48, kI420);
  ASSERT_EQ(renderer->SetMediaType(type), 0);
  std::vector<uint8_t> a = RandomSample(Layout(type), 64, 48, 11), b = RandomSample(Layout(type), 64, 48, 12);
  renderer->SendSample(a.data(), int(a.size()), 0, 0);
  const std::vector<uint8_t> shown = ShownRows(64, 48, 128);
  for (uint32_t flags : {kSampleDecodeOnly, kSampleFlush, kSampleDecodeOnly | kSampleKeyFrame}) {
    EXPECT_EQ(renderer->SendSample(b.data(), int(b.size()), 0, flags), 0);
    EXPECT_EQ(renderer->SendSample(nullptr, 0, 0, flags), 0);
    EXPECT_EQ(ShownRows(64, 48, 128), shown) << flags;
  }
  // Other flags do not matter.
  renderer->SendSample(b.data(), int(b.size()), 0, kSampleKeyFrame | kSampleDiscontinuity);
  EXPECT_NE(ShownRows(64, 48, 128), shown);
}

TEST_F(OpenGLRendererTest, ShortEmptyAndOddSizedSamplesShowBlackOrThePicture) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  struct SType {
    int width, height;
    uint32_t fourcc;
  };
  for (const SType& t : {SType{64, 48, kI420}, SType{63, 47, kYV12}, SType{1, 1, kI420}, SType{2, -2, kYV12}}) {
    VVelmoraDShowType type = VideoType(t.width, t.height, t.fourcc);
    ASSERT_EQ(renderer->SetMediaType(type), 0);
    const SVelmoraYUVVideo l = Layout(type);
    const int h = std::abs(t.height), stride = UYVYStride(t.width);
    const int need = int(COpenGLRenderer::PlanarBytesNeeded(l, t.width, h));
    std::vector<uint8_t> full = RandomSample(l, t.width, h, unsigned(need));
    const std::vector<uint8_t> picture = RowsOf(Reference(full, l, t.width, h, stride), t.width, h, stride);
    struct SCase {
      const char* what;
      int bytes;     // bytes of the sample buffer (exactly allocated, so ASan sees any overread)
      int size;      // size argument
      bool null;     // data pointer null
      bool black;    // expected: black, else the picture
    };
    const SCase cases[] = {
        {"whole", need, need, false, false},
        {"three bytes over", need + 3, need + 3, false, false},
        {"one byte short", need - 1, need - 1, false, true},
        {"half", need / 2, need / 2, false, true},
        {"size zero", need, 0, false, true},
        {"negative size", need, -5, false, true},
        {"null data", 0, need, true, true},
    };
    for (const SCase& c : cases) {
      SCOPED_TRACE(testing::Message() << t.width << "x" << t.height << " " << c.what);
      std::vector<uint8_t> sample(full.begin(), full.begin() + std::max(0, std::min(c.bytes, int(full.size()))));
      if (c.bytes > int(full.size())) sample.resize(size_t(c.bytes), 0x55);
      if (sample.empty() && !c.null) continue;
      // Clear the screen between cases so that a skipped picture would show.
      view->lockFramebuffer();
      if (view->frameBuffer()) std::memset(view->frameBuffer(), 0x11, view->frameBufferSize());
      view->unlockFramebuffer();
      EXPECT_EQ(renderer->SendSample(c.null ? nullptr : sample.data(), c.size, 0, 0), 0);
      EXPECT_EQ(ShownRows(t.width, h, stride), c.black ? BlackRows(t.width, h) : picture);
      EXPECT_EQ(view->pitch(), stride / 2);
    }
  }
}

// A record's visible part (a filter that puts the picture in black bands says where it
// is) is all that is shown, from even corners so that every pixel pair keeps its own
// chroma; an empty part, or one outside the picture, leaves the whole picture; a sample
// too short for the part is black.
TEST_F(OpenGLRendererTest, OnlyTheVisiblePartIsShown) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  struct SCase {
    SRect visible;
    SRect shown;
  };
  const SCase cases[] = {
      {{2, 0, 62, 48}, {2, 0, 62, 48}},     // bands left and right
      {{0, 6, 64, 42}, {0, 6, 64, 42}},     // bands above and below
      {{3, 5, 61, 47}, {2, 4, 61, 47}},     // odd corners move out to even ones
      {{0, 0, 0, 0}, {0, 0, 64, 48}},       // none: the whole picture
      {{10, 10, 10, 20}, {0, 0, 64, 48}},   // empty
      {{40, 30, 900, 700}, {40, 30, 64, 48}},  // held inside the picture
      {{70, 0, 90, 48}, {0, 0, 64, 48}},    // outside it
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.visible.left << "," << c.visible.top << "," << c.visible.right << ","
                                    << c.visible.bottom);
    SVelmoraYUVVideo l;
    ASSERT_EQ(ops->ConvertResolutionToYUVVideo(&l, SSize{64, 48}, SSize{0, 0}, 0, false), 0);
    l.visible = c.visible;
    VVelmoraVideoType type = types->VideoType(&l);
    ASSERT_TRUE(type);
    ASSERT_EQ(renderer->SetMediaType(VVelmoraMediaType(type.get())), 0);
    EXPECT_EQ(COpenGLRenderer::ShownPart(l, 64, 48), c.shown);
    const int w = c.shown.right - c.shown.left, h = c.shown.bottom - c.shown.top, stride = UYVYStride(w);
    std::vector<uint8_t> s = RandomSample(l, 64, 48, unsigned(c.visible.left * 31 + c.visible.top));
    ASSERT_EQ(renderer->SendSample(s.data(), int(s.size()), 0, 0), 0);
    EXPECT_EQ(view->size().width, float(w));
    EXPECT_EQ(view->size().height, float(h));
    // libswscale's packing of the part alone.
    const int64_t luma = int64_t(c.shown.top) * l.pitchY + c.shown.left;
    const int64_t chroma = int64_t(c.shown.top / 2) * l.pitchUV + c.shown.left / 2;
    std::vector<uint8_t> in(s);
    in.resize(s.size() + 64, 0);
    std::vector<uint8_t> out(size_t(stride) * h + 64, 0);
    ASSERT_TRUE(test::AvSwscaleI420ToUYVY(in.data() + luma, in.data() + l.offsetU + chroma,
                                          in.data() + l.offsetV + chroma, l.pitchY, l.pitchUV, w, h, out.data(),
                                          stride));
    EXPECT_EQ(ShownRows(w, h, stride), RowsOf(out, w, h, stride));
    // The bytes the part needs, and one fewer: black.
    const int64_t need = COpenGLRenderer::PlanarBytesNeeded(l, c.shown);
    ASSERT_GT(need, 0);
    std::vector<uint8_t> shorter(s.begin(), s.begin() + (need - 1));
    ASSERT_EQ(renderer->SendSample(shorter.data(), int(shorter.size()), 0, 0), 0);
    EXPECT_EQ(ShownRows(w, h, stride), BlackRows(w, h));
  }
}

TEST_F(OpenGLRendererTest, NothingIsShownBeforeATypeOrWithoutAView) {
  std::vector<uint8_t> s(64 * 48 * 3 / 2, 0x42);
  // No view yet.
  ASSERT_EQ(renderer->SetMediaType(VideoType(64, 48, kI420)), 0);
  EXPECT_EQ(renderer->SendSample(s.data(), int(s.size()), 0, 0), 0);
  EXPECT_EQ(renderer->EndOfStream(), 0);
  // A view but no type yet (a fresh renderer).
  VVelmoraVideoRendererHWND fresh(VelmoraCreate);
  SVideoRendererHWNDInit init;
  init.window = window.get();
  init.video = init.picture = SRect{0, 0, 640, 480};
  auto* freshInit =
      VelmoraFromObject<IVelmoraVideoRendererHWNDInit>(fresh.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit));
  ASSERT_EQ(freshInit->Init(&init), 0);
  EXPECT_EQ(fresh->SendSample(s.data(), int(s.size()), 0, 0), 0);
  EXPECT_EQ(view->frameBuffer(), nullptr);
  EXPECT_FALSE(view->hasPicture());
}

TEST_F(OpenGLRendererTest, EndOfStreamKeepsTheLastPicture) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  VVelmoraDShowType type = VideoType(64, 48, kI420);
  ASSERT_EQ(renderer->SetMediaType(type), 0);
  std::vector<uint8_t> s = RandomSample(Layout(type), 64, 48, 5);
  renderer->SendSample(s.data(), int(s.size()), 0, 0);
  EXPECT_TRUE(view->hasPicture());
  EXPECT_EQ(renderer->EndOfStream(), 0);
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(view->hasPicture());
  EXPECT_EQ(ShownRows(64, 48, 128), RowsOf(Reference(s, Layout(type), 64, 48, 128), 64, 48, 128));
  // The next sample replaces it.
  std::vector<uint8_t> next = RandomSample(Layout(type), 64, 48, 6);
  renderer->SendSample(next.data(), int(next.size()), 0, 0);
  EXPECT_EQ(ShownRows(64, 48, 128), RowsOf(Reference(next, Layout(type), 64, 48, 128), 64, 48, 128));
}

TEST_F(OpenGLRendererTest, APictureTooLargeForAFrameBufferIsSkipped) {
  ASSERT_EQ(InitWith({0, 0, 640, 480}, {0, 0, 640, 480}), 0);
  VVelmoraDShowType small = VideoType(64, 48, kI420);
  ASSERT_EQ(renderer->SetMediaType(small), 0);
  std::vector<uint8_t> s = RandomSample(Layout(small), 64, 48, 9);
  renderer->SendSample(s.data(), int(s.size()), 0, 0);
  const std::vector<uint8_t> shown = ShownRows(64, 48, 128);
  // 32768 x 8192 needs 4 × 65536 × 8192 bytes: above the view's bound.
  ASSERT_EQ(renderer->SetMediaType(VideoType(32768, 8192, kI420)), 0);
  EXPECT_EQ(renderer->SendSample(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(view->pitch(), 64);
  EXPECT_EQ(ShownRows(64, 48, 128), shown);
}

}  // namespace
}  // namespace velmora
