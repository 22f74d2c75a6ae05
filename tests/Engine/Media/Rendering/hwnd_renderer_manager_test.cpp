// The window video renderer manager over recording window renderers (324) and fake video
// converters (573 frame converters, 513 adapters, 576 converter managers); then its main
// paths again over the real ones (SVC_Adapter, SVC_Manager and the frame converters).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "Engine/Media/Rendering/HWNDRendererManager.h"
#include "tests/Engine/Media/Rendering/RenderingKit.h"
#include "tests/Engine/Media/Rendering/VideoConverterFakes.h"
#include "tests/support/FakeConverters.h"
#include "tests/support/FakeWindowRenderer.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

constexpr int32_t kOne = 65536;

// A window renderer that maps points by its record (the picture rectangle shows the whole
// picture) and may report a frame rate of its own.
class MappingRenderer
    : public CExtends2<FakeWindowRenderer, IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>,
                       IVelmoraFPSInfo, CVIDTemplate<GID_IVelmoraFPSInfo>> {
 public:
  SRect source{0, 0, 640, 480};
  int32_t fps = 0;
  int GetGeometry(SInterSimplePipeGeometry* g) override {
    std::vector<FakeRendererInit> inits = Inits();
    if (!g || inits.empty()) return kMediaFailed;
    g->source = source;
    g->destination = inits.back().picture;
    return kMediaOK;
  }
  fixpoint<8> GetFPS() override { return fixpoint<8>(fps); }
};

class HWNDRendererManagerTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    windows = RegisterFakeWindowRenderer(*registry);
    registry->SetRow(GID_IVelmoraSimpleVideoConverterAdapter, {});
    registry->SetRow(GID_IVelmoraSimpleVideoConverterManager, {});
    registry->SetRow(GID_IVelmoraSimpleVideoConverter, {});
    manager = VelmoraNew<CHWNDRendererManager>();
    record = Record(0, 0, 1280, 720);
  }
  void ReleaseAll() override { manager.Release(); }

  // Adapters and converter managers: the manager takes what `accepts` says and makes
  // planar pictures of the given size.
  void RegisterConverters(std::function<bool(IVelmoraMediaType*)> accepts, int width, int height) {
    adapters = registry->AddFake<FakeVideoAdapter>(GID_IVelmoraSimpleVideoConverterAdapter);
    managers = registry->AddFake<FakeConverterManager>(
        GID_IVelmoraSimpleVideoConverterManager, [accepts, width, height](FakeConverterManager& m) {
          m.accepts = accepts;
          m.outputs = {PlanarType(width, height)};
        });
  }
  static bool IsRGB(IVelmoraMediaType* t) {
    VVelmoraMediaOps ops(VelmoraCreate);
    SVelmoraBIH b;
    return ops->ExtractBIHFromMediaType(t, &b) >= 0 && b.compression == 0 && b.bitCount == 32;
  }
  int Send(int size = 100) {
    std::vector<uint8_t> bytes(size_t(size), 0x10);
    return manager->SendSample(bytes.data(), size, 0, 0);
  }
  std::vector<IVelmoraObject*> Chain() {
    std::vector<IVelmoraObject*> units;
    VSmartArray a = manager->GetAdapters();
    for (int i = 0; i < a->Count(); ++i) units.push_back(a->GetIndexed(i)->QueryInterfaceID(GID_IVelmoraObject));
    return units;
  }
  template <class T>
  static IVelmoraObject* Root(T* o) {
    return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr;
  }

  std::shared_ptr<TestRegistry::Made<FakeWindowRenderer>> windows;
  std::shared_ptr<TestRegistry::Made<FakeVideoAdapter>> adapters;
  std::shared_ptr<TestRegistry::Made<FakeConverterManager>> managers;
  Var<CHWNDRendererManager> manager;
  SVideoRendererHWNDInit record;
};

// ---- Geometry ----

// Centred, keeping the display aspect; corners and sizes on the renderers' 4-pixel grid.
TEST_F(HWNDRendererManagerTest, PictureIsFittedToItsDisplayAspect) {
  struct Row {
    const char* what;
    VVelmoraMediaType type;
    SRect target;
    fixpoint<16> scale;
    SRect fitted;
    int32_t distortion;
  } rows[] = {
      {"4:3 in 16:9", PlanarType(640, 480), {0, 0, 1280, 720}, fixpoint<16>(kOne), {160, 0, 1120, 720}, kOne},
      {"16:9 in 4:3", PlanarType(640, 360), {0, 0, 800, 600}, fixpoint<16>(kOne), {0, 76, 800, 524}, kOne},
      {"720x576 shown 16:9 in 4:3", PlanarType(720, 576, 16, 9), {0, 0, 1024, 768}, fixpoint<16>(kOne),
       {0, 96, 1024, 672}, kOne},
      {"4:3 in 16:9, offset", PlanarType(640, 480), {100, 50, 1380, 770}, fixpoint<16>(kOne), {260, 48, 1220, 768},
       kOne},
      {"4:3 stretched by 1.5", PlanarType(640, 480), {0, 0, 1280, 720}, fixpoint<16>(kOne * 3 / 2),
       {0, 40, 1280, 680}, kOne * 3 / 2},
      // A frame whose record shows only a part (a filter put the picture in bands): the
      // renderer draws that part over the rectangle, so the rectangle takes its aspect.
      {"square part of a 4:3 frame", PlanarType(640, 480, 0, 0, {80, 0, 560, 480}), {0, 0, 1280, 720},
       fixpoint<16>(kOne), {280, 0, 1000, 720}, kOne},
      {"16:9 picture at 852 x 480 in an 856 x 480 frame", PlanarType(856, 480, 3424, 1917, {2, 0, 854, 480}),
       {0, 0, 640, 360}, fixpoint<16>(kOne), {0, 0, 640, 360}, kOne},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Var<CHWNDRendererManager> m(VelmoraNew<CHWNDRendererManager>());
    EXPECT_EQ(m->GetDistortion().raw, -kOne);
    SVideoRendererHWNDInit r = Record(row.target.left, row.target.top, row.target.right, row.target.bottom);
    r.scale1 = r.scale2 = row.scale;
    ASSERT_EQ(m->Init(&r), 0);
    ASSERT_EQ(m->SetMediaType(row.type), 0);
    EXPECT_EQ(m->GetActualTargetRect(), row.fitted);
    EXPECT_EQ(m->GetDistortion().raw, row.distortion);
    ASSERT_FALSE(windows->Last()->inits.empty());
    EXPECT_EQ(windows->Last()->inits.back().picture, row.fitted);
    EXPECT_EQ(windows->Last()->inits.back().video, row.target);  // the video area passes unchanged
    m->EndOfStream();
    EXPECT_EQ(m->GetDistortion().raw, -kOne);
  }
}

TEST_F(HWNDRendererManagerTest, RefusedRecordsLeaveThePreviousOneInForce) {
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(PlanarType(640, 480)), 0);
  const SRect fitted = manager->GetActualTargetRect();
  SVideoRendererHWNDInit noWidth = Record(10, 10, 10, 300), negative = Record(0, 300, 100, 200);
  EXPECT_EQ(manager->Init(nullptr), -1);
  EXPECT_EQ(manager->Init(&noWidth), -1);
  EXPECT_EQ(manager->Init(&negative), -1);
  const size_t inits = windows->Last()->inits.size();
  EXPECT_EQ(Send(), 0);
  EXPECT_EQ(manager->GetActualTargetRect(), fitted);
  EXPECT_EQ(windows->Last()->inits.size(), inits);  // nothing pending: no re-initialisation
}

TEST_F(HWNDRendererManagerTest, GeometryChangeReinitialisesTheSameRendererInPlace) {
  RegisterConverters(IsRGB, 640, 480);
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(RGBType(640, 480)), 0);
  ASSERT_EQ(Chain().size(), 1u);
  IVelmoraObject* adapter = Chain()[0];
  auto window = windows->Last();
  const size_t types = window->types.size();

  SVideoRendererHWNDInit smaller = Record(0, 0, 640, 360);
  ASSERT_EQ(manager->Init(&smaller), 0);
  EXPECT_EQ(window->inits.back().picture, (SRect{160, 0, 1120, 720}));  // applied at the next sample
  ASSERT_EQ(Send(), 0);
  EXPECT_EQ(windows->Count(), 1u);
  EXPECT_EQ(window->inits.back().picture, (SRect{80, 0, 560, 360}));
  EXPECT_EQ(window->types.size(), types + 1);  // the rendered type again, the converter kept
  EXPECT_EQ(Chain(), std::vector<IVelmoraObject*>{adapter});
  EXPECT_EQ(Root(window->types.back().Object()), Root(adapters->Last()->GetDestMediaType().Object()));

  // The same record once more: re-initialised in place.
  ASSERT_EQ(manager->Init(&smaller), 0);
  ASSERT_EQ(Send(), 0);
  EXPECT_EQ(window->inits.size(), 3u);
  EXPECT_EQ(windows->Count(), 1u);
  EXPECT_EQ(adapters->Last()->samples.load(), 2);
}

// ---- Connection ----

TEST_F(HWNDRendererManagerTest, ConnectionShapes) {
  const uint32_t kYUY2 = 0x32595559;
  struct Row {
    const char* what;
    VVelmoraMediaType type;
    bool converters, specific;
    int result;
    size_t units;
  } rows[] = {
      {"planar: the renderer takes it", PlanarType(640, 480), true, true, 0, 0},
      {"RGB: one adapter over a converter manager", RGBType(640, 480), true, true, 0, 1},
      {"YUY2: a specific converter, then a converter manager", FourCCType(kYUY2, 640, 480), true, true, 0, 2},
      {"RGB without converters", RGBType(640, 480), false, false, -1, 0},
      {"YUY2 without a specific converter", FourCCType(kYUY2, 640, 480), true, false, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    registry->Clear();
    windows = RegisterFakeWindowRenderer(*registry);
    registry->SetRow(GID_IVelmoraSimpleVideoConverterAdapter, {});
    registry->SetRow(GID_IVelmoraSimpleVideoConverterManager, {});
    registry->SetRow(GID_IVelmoraSimpleVideoConverter, {});
    if (row.converters) RegisterConverters(IsRGB, 640, 480);
    std::shared_ptr<TestRegistry::Made<FakeVideoConverter>> specific;
    if (row.specific)
      specific = registry->AddFake<FakeVideoConverter>(GID_IVelmoraSimpleVideoConverter, [](FakeVideoConverter& c) {
        c.outputs = {RGBType(640, 480)};
      });
    Var<CHWNDRendererManager> m(VelmoraNew<CHWNDRendererManager>());
    ASSERT_EQ(m->Init(&record), 0);
    EXPECT_EQ(m->SetMediaType(row.type), row.result);
    VSmartArray chain = m->GetAdapters();
    ASSERT_EQ(size_t(chain->Count()), row.units);
    if (row.result < 0) {
      EXPECT_FALSE(m->GetRenderer());
      EXPECT_EQ(windows->Last()->ends, 1);  // the failed connection ended it
      EXPECT_EQ(m->SendSample(nullptr, 0, 0, 0), 0);  // no change pending: nothing tried
      continue;
    }
    // Samples go into the first unit and reach the renderer. The adapters made last are
    // the chain (an adapter tried before may have been refused).
    std::vector<uint8_t> bytes(64, 1);
    EXPECT_EQ(m->SendSample(bytes.data(), 64, 5, 0), 0);
    EXPECT_EQ(windows->Last()->Frames().size(), 1u);
    if (row.units == 0) continue;
    std::vector<Var<FakeVideoAdapter>> made = adapters->All();
    ASSERT_GE(made.size(), row.units);
    Var<FakeVideoAdapter> head = made[made.size() - row.units];
    EXPECT_EQ(Root(chain->GetIndexed(0).get()), Root(head.get()));
    EXPECT_EQ(head->samples.load(), 1);
    if (row.units == 2) {
      // The first adapter wraps the specific converter, the second a converter manager.
      Var<FakeVideoAdapter> second = made.back();
      EXPECT_EQ(Root(chain->GetIndexed(1).get()), Root(second.get()));
      EXPECT_EQ(Root(head->Converter().Object()), Root(specific->Last().get()));
      EXPECT_EQ(Root(second->Converter().Object()), Root(managers->Last().get()));
    }
  }
}

TEST_F(HWNDRendererManagerTest, RenderersAreTriedCurrentFirstThenByIndex) {
  registry->SetRow(GID_IVelmoraVideoRendererHWND, {});
  auto refusing = registry->AddFake<FakeWindowRenderer>(GID_IVelmoraVideoRendererHWND,
                                                       [](FakeWindowRenderer& r) { r.initResult = -11; });
  auto taking = registry->AddFake<FakeWindowRenderer>(GID_IVelmoraVideoRendererHWND);
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(PlanarType(640, 480)), 0);  // index 0 cannot be initialised
  EXPECT_EQ(Root(manager->GetRenderer().Object()), Root(taking->Last().get()));
  EXPECT_TRUE(refusing->Last()->types.empty());

  ASSERT_EQ(manager->SetMediaType(PlanarType(320, 240)), 0);  // the current renderer takes it
  EXPECT_EQ(taking->Count(), 1u);
  EXPECT_EQ(refusing->Count(), 1u);

  ASSERT_EQ(manager->DisplayChanged(), 0);  // a full rebuild from index 0
  EXPECT_EQ(refusing->Count(), 2u);
  EXPECT_EQ(taking->Count(), 2u);
  EXPECT_EQ(Root(manager->GetRenderer().Object()), Root(taking->Last().get()));
}

TEST_F(HWNDRendererManagerTest, NewInputNeverReusesConvertersBuiltForTheOldOne) {
  RegisterConverters(IsRGB, 640, 480);
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(RGBType(640, 480)), 0);
  ASSERT_EQ(Chain().size(), 1u);
  // The renderer would take the new planar type as it is; the RGB converter must go.
  ASSERT_EQ(manager->SetMediaType(PlanarType(320, 240)), 0);
  EXPECT_TRUE(Chain().empty());
  ASSERT_EQ(Send(), 0);
  EXPECT_EQ(adapters->Last()->samples.load(), 0);
  EXPECT_EQ(windows->Last()->Frames().size(), 1u);
}

// ---- Mapping, statistics ----

TEST_F(HWNDRendererManagerTest, PointsMapBackThroughRendererAndConverter) {
  registry->SetRow(GID_IVelmoraVideoRendererHWND, {});
  auto mapping = registry->AddFake<MappingRenderer>(GID_IVelmoraVideoRendererHWND);
  RegisterConverters(IsRGB, 640, 480);
  ASSERT_EQ(manager->Init(&record), 0);
  // The adapter turns a 320x240 picture into the 640x480 one the renderer shows.
  registry->SetRow(GID_IVelmoraSimpleVideoConverterAdapter, {});
  adapters = registry->AddFake<FakeVideoAdapter>(GID_IVelmoraSimpleVideoConverterAdapter, [](FakeVideoAdapter& a) {
    a.hasGeometry = true;
    a.geometry.source = SRect{0, 0, 320, 240};
    a.geometry.destination = SRect{0, 0, 640, 480};
  });
  ASSERT_EQ(manager->SetMediaType(RGBType(320, 240)), 0);
  ASSERT_EQ(manager->GetActualTargetRect(), (SRect{160, 0, 1120, 720}));
  struct Row {
    SPoint window, picture;
  } rows[] = {{{640, 360}, {160, 120}}, {{160, 0}, {0, 0}}, {{1120, 720}, {320, 240}}, {{400, 180}, {80, 60}}};
  for (const Row& row : rows) {
    SPoint out;
    EXPECT_EQ(manager->TransformBackward(&out, &row.window), 0);
    EXPECT_EQ(out, row.picture) << row.window.x << "," << row.window.y;
  }
}

TEST_F(HWNDRendererManagerTest, CommentsAndFrameRate) {
  registry->SetRow(GID_IVelmoraVideoRendererHWND, {});
  auto mapping = registry->AddFake<MappingRenderer>(GID_IVelmoraVideoRendererHWND);
  RegisterConverters(IsRGB, 640, 480);
  VVelmoraMediaType type = RGBType(640, 480);
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(type), 0);
  // 51 pictures of 1000 bytes, 40 ms apart: 2 s of 25.5 pictures and 204 kbit a second.
  for (int i = 0; i <= 50; ++i) {
    ASSERT_EQ(Send(1000), 0);
    Now() += 400000;
  }
  Now() -= 400000;
  VVelmoraMediaOps ops(VelmoraCreate);
  const std::string expected = "fps: 25.5 kbps: 199: " + Text(ops->PrintMediaType(type)) +
                               "\n    FakeVideoAdapter[FakeConverterManager]\n    FakeWindowRenderer";
  EXPECT_EQ(Text(manager->GetComments()), expected);
  EXPECT_EQ(manager->GetFPS().raw, 6528);  // the renderer reports none of its own
  mapping->Last()->fps = 30 * 256;
  EXPECT_EQ(manager->GetFPS().raw, 30 * 256);
}

TEST_F(HWNDRendererManagerTest, EndOfStreamAndSegmentsWithoutAndWithAHead) {
  EXPECT_EQ(manager->EndOfStream(), -1);
  EXPECT_EQ(manager->NewSegment(), -1);
  EXPECT_EQ(manager->GetDistortion().raw, -kOne);
  EXPECT_EQ(manager->DisplayChanged(), 0);  // nothing to rebuild yet
  EXPECT_EQ(Text(manager->GetComments()), "");
  EXPECT_EQ(manager->GetVideoRendererCAPS().caps, 0u);
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(PlanarType(640, 480)), 0);
  EXPECT_EQ(manager->GetVideoRendererCAPS().caps, kVideoCapsFlag8 | kVideoCapsSmoothOnOneCPU);
  EXPECT_EQ(manager->NewSegment(), 0);
  EXPECT_EQ(manager->EndOfStream(), 0);
  EXPECT_EQ(windows->Last()->newSegments, 1);
  EXPECT_EQ(windows->Last()->ends, 1);
  EXPECT_EQ(manager->GetDistortion().raw, -kOne);
}

TEST_F(HWNDRendererManagerTest, ModuleAndIds) {
  for (uint32_t id : {GID_IVelmoraDestMediaKernel, GID_IVelmoraDestMedia, GID_IVelmoraRenderer,
                      GID_IVelmoraVideoRenderer, GID_IVelmoraVideoRendererHWND, GID_IVelmoraVideoRendererManagerHWND,
                      GID_IVelmoraVideoRendererHWNDInit, GID_IVelmoraMediaInterPipe, GID_IVelmoraComments,
                      GID_IVelmoraVideoRendererCAPS, GID_IVelmoraFPSInfo, GID_IVelmoraModule})
    EXPECT_TRUE(manager->QueryInterfaceID(id)) << id;
  EXPECT_STREQ(manager->GetModuleName(), "HWNDRendererManager");
  EXPECT_EQ(manager->GetMainInterfaceID(), GID_IVelmoraVideoRenderer);
}

// ---- Over the real converter adapter (513), converter manager (576) and converters ----
//
// The cases above script the converters (counted samples, injected geometry, chosen
// outputs); these run the main paths again with the engine's own conversion modules in
// the adapter, manager and converter rows, so real frames reach the renderer converted.
// Not repeated here: the point-mapping case needs an adapter reporting an injected
// geometry, and the refusal rows need rows without converters (the real rows always
// hold a YUY2 converter and a manager).

class HWNDRendererManagerRealConvertersTest : public HWNDRendererManagerTest {
 protected:
  void SetUp() override {
    HWNDRendererManagerTest::SetUp();
    registry->ResetRow(GID_IVelmoraSimpleVideoConverterAdapter);
    registry->ResetRow(GID_IVelmoraSimpleVideoConverterManager);
    registry->ResetRow(GID_IVelmoraSimpleVideoConverter);
  }
  // A bottom-up RGB32 picture: the top half white, the bottom half black.
  static std::vector<uint8_t> HalfWhite(int width, int height) {
    std::vector<uint8_t> p(size_t(width * height * 4), 0);
    for (int row = 0; row < height; ++row) {
      if (row < height / 2) continue;  // memory starts with the bottom rows
      std::fill(p.begin() + row * width * 4, p.begin() + (row + 1) * width * 4, uint8_t(255));
    }
    return p;
  }
  // A YUY2 picture of one colour.
  static std::vector<uint8_t> Yuy2(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(size_t(width * height * 2));
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = y;
      p[i + 1] = u;
      p[i + 2] = y;
      p[i + 3] = v;
    }
    return p;
  }
  int SendPicture(std::vector<uint8_t> bytes, int64_t time) {
    return manager->SendSample(bytes.data(), int(bytes.size()), time, 0);
  }
  struct Yuv {
    int y, u, v;
  };
  // The last frame's samples at (x, y) by the accepted type's plane layout.
  Yuv At(int x, int y) {
    auto window = windows->Last();
    const SVelmoraYUVVideo l = window->layout;
    std::vector<FakeVideoFrame> frames = window->Frames();
    if (frames.empty() || frames.back().bytes.size() < size_t(l.bufferSize)) return {-1, -1, -1};
    const std::vector<uint8_t>& b = frames.back().bytes;
    return {b[size_t(y * l.pitchY + x)], b[size_t(l.offsetU + y / 2 * l.pitchUV + x / 2)],
            b[size_t(l.offsetV + y / 2 * l.pitchUV + x / 2)]};
  }
};

TEST_F(HWNDRendererManagerRealConvertersTest, RGB32FramesReachTheRendererAsPlanarPictures) {
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(RGBType(64, 48)), 0);
  ASSERT_FALSE(Chain().empty());
  ASSERT_EQ(SendPicture(HalfWhite(64, 48), 40), 0);
  std::vector<FakeVideoFrame> frames = windows->Last()->Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].time, 40);
  EXPECT_EQ(windows->Last()->layout.width, 64);
  // White on top (studio range 235), black below (16), no colour anywhere.
  for (auto [x, y, luma] : {std::tuple{0, 0, 235}, {63, 23, 235}, {0, 24, 16}, {63, 47, 16}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    Yuv p = At(x, y);
    EXPECT_NEAR(p.y, luma, 2);
    EXPECT_NEAR(p.u, 128, 2);
    EXPECT_NEAR(p.v, 128, 2);
  }
  // The statistics name the real units: adapter, manager, the converter it chose.
  EXPECT_NE(Text(manager->GetComments())
                .find("\n    SVC_Adapter[SVC_Adapter [SVC_Manager [VelmoraVideoConverterRGB32_YUV]]]"
                      "\n    FakeWindowRenderer"),
            std::string::npos)
      << Text(manager->GetComments());
}

TEST_F(HWNDRendererManagerRealConvertersTest, SwitchingTypesRebuildsTheRealChain) {
  ASSERT_EQ(manager->Init(&record), 0);
  ASSERT_EQ(manager->SetMediaType(RGBType(64, 48)), 0);
  ASSERT_EQ(SendPicture(HalfWhite(64, 48), 1), 0);
  EXPECT_NEAR(At(0, 0).y, 235, 2);

  // Planar: the renderer takes it, the converters go, the bytes pass as they are.
  ASSERT_EQ(manager->SetMediaType(PlanarType(64, 48)), 0);
  EXPECT_TRUE(Chain().empty());
  std::vector<uint8_t> planar(size_t(windows->Last()->layout.bufferSize), 0x42);
  ASSERT_EQ(SendPicture(planar, 2), 0);
  EXPECT_EQ(windows->Last()->Frames().back().bytes, planar);

  // YUY2: the real packed converter makes the planar picture.
  const uint32_t kYUY2 = 0x32595559;
  ASSERT_EQ(manager->SetMediaType(FourCCType(kYUY2, 64, 48)), 0);
  EXPECT_FALSE(Chain().empty());
  ASSERT_EQ(SendPicture(Yuy2(64, 48, 0x50, 0x60, 0x70), 3), 0);
  for (auto [x, y] : {std::pair{0, 0}, {63, 47}}) {
    Yuv p = At(x, y);
    EXPECT_EQ(p.y, 0x50);
    EXPECT_EQ(p.u, 0x60);
    EXPECT_EQ(p.v, 0x70);
  }

  // And back to RGB32 once more.
  ASSERT_EQ(manager->SetMediaType(RGBType(64, 48)), 0);
  ASSERT_EQ(SendPicture(HalfWhite(64, 48), 4), 0);
  EXPECT_NEAR(At(0, 47).y, 16, 2);
  EXPECT_EQ(windows->Last()->Frames().size(), 4u);
}

}  // namespace
}  // namespace velmora::test
