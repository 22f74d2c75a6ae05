// The accelerator video renderer on the simulated accelerator: type correction and
// acceptance, the drawn picture and the item's geometry, the end of the stream, and the
// host that runs drawing on the application's event thread.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "Engine/Media/Rendering/VideoAcceleratorRenderer.h"
#include "Engine/Media/Rendering/VideoAcceleratorRendererHost.h"
#include "tests/Engine/Media/Rendering/VideoConverterFakes.h"
#include "tests/support/FakeBitmap.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {
namespace {

constexpr uint32_t kBGR3 = kAcceleratorFormatBGR3;

class AcceleratorRenderer : public ClockedRegistryTest {
 protected:
  static constexpr int kWidth = 16, kHeight = 16;

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    accelerator = SimAccelerator::Register(*registry);
    registry->AddFake<FakeBitmap>(GID_IVelmoraDIB);
    record.window = reinterpret_cast<IVelmoraMobileWindowMac*>(&windowStandIn);
    record.video = SRect{0, 0, 640, 480};
    record.picture = SRect{10, 20, 42, 52};
  }
  void ReleaseAll() override {
    if (host && renderer) host->RemoveRenderer(renderer);  // they hold each other
    renderer = nullptr;
    host = nullptr;
    receiver = nullptr;
    accelerator = nullptr;
  }
  void Make() { renderer = VelmoraNew<CVideoAcceleratorRenderer>(); }
  // Init, then the corrected form of a 32-bit picture accepted (with a host first, when
  // asked: the renderer registers with it when it takes a type).
  void Ready(bool withHost = false) {
    Make();
    if (withHost) UseHost();
    ASSERT_EQ(renderer->Init(&record), 0);
    VVelmoraMediaType corrected = renderer->CorrectMediaType(RGBType(kWidth, kHeight));
    ASSERT_NE(corrected, nullptr);
    ASSERT_EQ(renderer->SetMediaType(corrected), 0);
  }
  void UseHost() {
    host = VelmoraNew<CVideoAcceleratorRendererHost>();
    receiver = VelmoraNew<RecordingReceiver>();
    host->SetDispatcher(receiver);
    renderer->SetHost(host);
  }
  // A 32-bit picture whose every pixel is {v, v, v, 0}.
  static std::vector<uint8_t> Frame(uint8_t v, int bytes = kWidth * kHeight * 4) {
    std::vector<uint8_t> f(size_t(bytes), v);
    for (size_t i = 3; i < f.size(); i += 4) f[i] = 0;
    return f;
  }
  int Send(std::vector<uint8_t> f, uint32_t flags = 0) {
    return renderer->SendSample(f.data(), int(f.size()), 0, flags);
  }
  std::vector<Var<SimItem>> Items() { return accelerator->Main()->Items(); }
  // The value of the first byte of the only item's image (-1 without item or image).
  int Shown() {
    auto items = Items();
    if (items.size() != 1) return -1;
    auto state = items[0]->Get();
    return state.image.empty() ? -1 : state.image[0];
  }
  static SVelmoraBIH Header(IVelmoraMediaType* type) {
    SVelmoraBIH b;
    VVelmoraMediaOps(VelmoraCreate)->ExtractBIHFromMediaType(type, &b);
    return b;
  }

  int windowStandIn = 0;
  SVideoRendererHWNDInit record;
  Var<SimAccelerator> accelerator;
  Var<CVideoAcceleratorRenderer> renderer;
  Var<CVideoAcceleratorRendererHost> host;
  Var<RecordingReceiver> receiver;
};

TEST_F(AcceleratorRenderer, ModuleAndFacets) {
  VVelmoraVideoRendererHWND registered(VelmoraCreate, 1);
  ASSERT_NE(registered, nullptr);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(registered.Object());
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->GetModuleName(), "VideoAcceleratorRenderer");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraVideoRendererHWND);
  for (uint32_t id : {GID_IVelmoraFPSInfo, GID_IVelmoraDestMediaDirect, GID_IVelmoraVideoRendererHWND,
                      GID_IVelmoraVideoRenderer, GID_IVelmoraRenderer, GID_IVelmoraDestMedia,
                      GID_IVelmoraVideoRendererHWNDInit, GID_IVelmoraMediaTypeCorrector,
                      GID_IVelmoraMediaInterSimplePipe, GID_IVelmoraComments, GID_IVelmoraVideoAcceleratorRenderer})
    EXPECT_NE(registered->QueryInterfaceID(id), nullptr) << id;
}

TEST_F(AcceleratorRenderer, TypesAreCorrectedAndAcceptedOnlyInTheCorrectedForm) {
  struct Case {
    const char* name;
    uint32_t caps, format;  // the accelerator
    bool init;
    VVelmoraMediaType offered;
    bool corrects;       // CorrectMediaType gives a type
    int correctedHeight, correctedPitch;
    int setOffered;      // SetMediaType of the offered type (after the correction)
  };
  const Case cases[] = {
      {"no image items", 0x780, 0, true, RGBType(kWidth, kHeight), false, 0, 0, kMediaFailed},
      {"before Init", 0x781, 0, false, RGBType(kWidth, kHeight), false, 0, 0, kMediaNotConnected},
      {"32-bit bottom-up", 0x781, 0, true, RGBType(kWidth, kHeight), true, kHeight, kWidth * 4, kMediaOK},
      {"32-bit top-down", 0x781, 0, true, RGBType(kWidth, -kHeight), true, kHeight, kWidth * 4, kMediaWrongType},
      {"24-bit", 0x781, 0, true, BitmapType(0, 24, kWidth, kHeight), false, 0, 0, kMediaWrongType},
      {"planar 4:2:0", 0x781, 0, true, BitmapType(0x32315659, 12, kWidth, kHeight), false, 0, 0, kMediaWrongType},
      {"BGR3", 0x781, kBGR3, true, BitmapType(kBGR3, 24, kWidth, kHeight), true, -kHeight, kWidth * 3,
       kMediaWrongType},
      {"32-bit on a BGR3 accelerator", 0x781, kBGR3, true, RGBType(kWidth, kHeight), false, 0, 0, kMediaWrongType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accelerator->caps = c.caps;
    accelerator->pixelFormat = c.format;
    Make();
    if (c.init) {
      EXPECT_EQ(renderer->Init(&record), (c.caps & 1) ? 0 : kMediaFailed);
    }
    // Nothing is accepted before a correction proposed a size.
    EXPECT_EQ(renderer->SetMediaType(RGBType(kWidth, kHeight)),
              !(c.caps & 1) ? kMediaFailed : !c.init ? kMediaNotConnected : kMediaWrongType);
    VVelmoraMediaType corrected = renderer->CorrectMediaType(c.offered);
    EXPECT_EQ(corrected != nullptr, c.corrects);
    if (corrected) {
      const SVelmoraBIH h = Header(corrected);
      EXPECT_EQ(h.width, kWidth);
      EXPECT_EQ(h.height, c.correctedHeight);
      EXPECT_EQ(h.pitch, c.correctedPitch);
      EXPECT_EQ(h.compression, c.format);
      EXPECT_EQ(h.rotation, 0);
      EXPECT_EQ(renderer->SetMediaType(corrected), kMediaOK);
      EXPECT_EQ(renderer->SetMediaType(corrected), kMediaOK);  // the same type again
    }
    EXPECT_EQ(renderer->SetMediaType(c.offered), c.setOffered);
    if (c.caps & 1) {
      EXPECT_EQ(renderer->SetMediaType(nullptr), kMediaOK);
    }
  }
}

TEST_F(AcceleratorRenderer, ARotatedPictureIsRefused) {
  Make();
  ASSERT_EQ(renderer->Init(&record), 0);
  SBitmapInfoHeader h{};
  VVelmoraMediaOps ops(VelmoraCreate);
  ops->ConvertResolutionToRGBVideo(&h, 0, 32, SSize{kWidth, kHeight}, 1);
  VVelmoraMediaType rotated(VVelmoraDSTypeConstructor(VelmoraCreate)->CreateDShowVideoType(0, &h, 0, 0).get());
  VVelmoraMediaType corrected = renderer->CorrectMediaType(rotated);
  ASSERT_NE(corrected, nullptr);
  EXPECT_EQ(Header(corrected).rotation, 0);
  EXPECT_EQ(renderer->SetMediaType(rotated), kMediaWrongType);
  EXPECT_EQ(renderer->SetMediaType(corrected), kMediaOK);
}

TEST_F(AcceleratorRenderer, EachFrameIsShownInOneItemOverTheTarget) {
  Ready();
  EXPECT_EQ(Send(Frame(7)), kMediaOK);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  auto s = items[0]->Get();
  EXPECT_EQ(s.position.x * 1000 + s.position.y, 10 * 1000 + 20);
  EXPECT_EQ(s.size.width * 1000 + s.size.height, kWidth * 1000 + kHeight);
  EXPECT_EQ(s.displaySize.width * 1000 + s.displaySize.height, 32 * 1000 + 32);
  EXPECT_EQ(s.z, 0);
  EXPECT_EQ(s.alpha, INT_MAX);
  EXPECT_EQ(s.pixelFormat, 0u);
  EXPECT_EQ(s.updates, 1);
  EXPECT_EQ(Shown(), 7);
  EXPECT_EQ(accelerator->flushes, 1);
  SInterSimplePipeGeometry g;
  EXPECT_GE(renderer->GetGeometry(&g), 0);
  // The target as both frames, then the accepted type's picture as the input frame.
  EXPECT_EQ(g.source, (SRect{0, 0, kWidth, kHeight}));
  EXPECT_EQ(g.destination, record.picture);

  // A new window record moves the item at the next frame; the item stays the same.
  record.picture = SRect{100, 50, 116, 66};
  EXPECT_EQ(renderer->Init(&record), 0);
  EXPECT_EQ(Send(Frame(8)), kMediaOK);
  ASSERT_EQ(Items().size(), 1u);
  s = Items()[0]->Get();
  EXPECT_EQ(s.position.x * 1000 + s.position.y, 100 * 1000 + 50);
  EXPECT_EQ(s.displaySize.width * 1000 + s.displaySize.height, 16 * 1000 + 16);
  EXPECT_EQ(Shown(), 8);
  EXPECT_EQ(accelerator->Main()->Created(), 1);
}

TEST_F(AcceleratorRenderer, SamplesThatAreNotDrawn) {
  Ready();
  const std::u16string before = [&] {
    VUString c = renderer->GetComments();
    return std::u16string(c->GetText(), size_t(c->GetLength()));
  }();
  EXPECT_EQ(Send(Frame(7), kSampleDecodeOnly), kMediaOK);
  EXPECT_TRUE(Items().empty());
  VUString after = renderer->GetComments();
  EXPECT_EQ(std::u16string(after->GetText(), size_t(after->GetLength())), before);
  // A picture shorter than the type's is consumed, not shown.
  EXPECT_EQ(Send(Frame(5, kWidth * kHeight * 4 - 1)), kMediaOK);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->Get().updates, 0);
  EXPECT_EQ(Send(Frame(6)), kMediaOK);
  EXPECT_EQ(Shown(), 6);
}

TEST_F(AcceleratorRenderer, EndOfStreamTakesTheItemOff) {
  Ready();
  Send(Frame(1));
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(renderer->EndOfStream(), kMediaOK);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(Send(Frame(2)), kMediaOK);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(accelerator->Main()->Created(), 2);
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(renderer->CallRenderer(), 1);  // ended stays set
  EXPECT_TRUE(Items().empty());
}

TEST_F(AcceleratorRenderer, WithAHostTheSecondNewestFrameIsDrawnAndAnotherCallRequested) {
  Ready(true);
  EXPECT_EQ(Send(Frame(1)), kMediaOK);
  EXPECT_EQ(Send(Frame(2)), kMediaOK);
  EXPECT_TRUE(Items().empty());  // nothing drawn on the producer's thread
  ASSERT_EQ(receiver->Events().size(), 1u);
  EXPECT_EQ(receiver->Events()[0].id, GID_IVelmoraMediaEvent_DelegateRenderer);

  EXPECT_EQ(host->CallRenderer(), 0);  // the renderer registered itself with its type
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(receiver->Events().size(), 2u);  // the newer frame waits: another call
  host->CallRenderer();
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(receiver->Events().size(), 2u);

  // The end: the item goes at the next call and the host forgets the renderer.
  EXPECT_EQ(renderer->EndOfStream(), kMediaOK);
  EXPECT_EQ(Items().size(), 1u);
  host->CallRenderer();
  EXPECT_TRUE(Items().empty());
  Send(Frame(3));
  host->CallRenderer();
  EXPECT_TRUE(Items().empty());
}

TEST_F(AcceleratorRenderer, TheFrameBeingDrawnIsNotReusedByAProducerMeanwhile) {
  Ready(true);
  Send(Frame(1));
  host->CallRenderer();  // makes the item
  // While the item takes the picture (the renderer's mutex let go), the producer sends
  // more frames into the queue the drawn one came from.
  Var<SimItem> item = Items()[0];
  Send(Frame(2));
  bool sent = false;
  item->onUpdate = [&] {
    if (sent) return;
    sent = true;
    for (uint8_t v = 10; v < 14; ++v) Send(Frame(v));
  };
  host->CallRenderer();
  EXPECT_TRUE(sent);
  EXPECT_EQ(Shown(), 2);
}

// ---- The host ----

class RendererHost : public RegistryTest {
 protected:
  class CountingRenderer
      : public CImplements1<IVelmoraVideoAcceleratorRenderer, CVIDTemplate<GID_IVelmoraVideoAcceleratorRenderer>,
                            CVelmoraObject> {
   public:
    int CallRenderer() override {
      ++calls;
      return answer;
    }
    int calls = 0, answer = 0;
  };
  void ReleaseAll() override {
    host = nullptr;
    receiver = nullptr;
  }
  Var<IVelmoraVideoAcceleratorRendererHost, CVIDTemplate<GID_IVelmoraVideoAcceleratorRendererHost>> host;
  Var<RecordingReceiver> receiver;
};

TEST_F(RendererHost, OneEventPerCallAndEndedRenderersAreForgotten) {
  host = decltype(host)(VelmoraCreate);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host.get(), decltype(host)(VelmoraCreate).get());  // one shared instance
  auto heaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(host.Object());
  ASSERT_NE(heaping, nullptr);
  EXPECT_EQ(heaping->GetModuleHeaping(), 2);
  EXPECT_STREQ(heaping->GetModuleName(), "VideoAcceleratorRendererHost");

  // Without a dispatcher a request sends nothing and does not hold up the next one.
  EXPECT_EQ(host->RequestCallRenderer(), 0);
  receiver = VelmoraNew<RecordingReceiver>();
  host->SetDispatcher(receiver);
  host->RequestCallRenderer();
  host->RequestCallRenderer();
  ASSERT_EQ(receiver->Events().size(), 1u);
  EXPECT_EQ(receiver->Events()[0].id, GID_IVelmoraMediaEvent_DelegateRenderer);

  Var<CountingRenderer> a = VelmoraNew<CountingRenderer>(), b = VelmoraNew<CountingRenderer>();
  host->AddRenderer(a);
  host->AddRenderer(a);
  host->AddRenderer(b);
  b->answer = 1;
  host->CallRenderer();
  EXPECT_EQ(a->calls * 10 + b->calls, 11);
  host->CallRenderer();
  EXPECT_EQ(a->calls * 10 + b->calls, 21);  // b ended
  host->RemoveRenderer(a);
  host->CallRenderer();
  EXPECT_EQ(a->calls, 2);
  host->RequestCallRenderer();
  EXPECT_EQ(receiver->Events().size(), 2u);
  host->SetDispatcher(nullptr);
}

}  // namespace
}  // namespace velmora::test
