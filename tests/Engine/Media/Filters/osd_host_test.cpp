// The OSD filter hosts: the choice between the accelerated and the software filter, the
// stage forwarding, pictures held back after a change of the visible rectangle until the
// display is laid out again, the switch while playing (pictures keep flowing), and
// pointer actions in accelerated mode.
#include <gtest/gtest.h>

#include "Engine/Media/Filters/MediaOSDFilterAccelerator.h"
#include "Engine/Media/Filters/VideoOSDFilter.h"
#include "tests/Engine/Media/Filters/OSDHostKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// A complex host that records its hooks.
class RecordingHost : public CComplexOSDFilter {
 public:
  std::vector<std::string> calls;
  std::vector<SPoint> actions;
  // A distinctive answer: when OnActionHW returns it, the value came from this hook and not from
  // the host's own 0 or 1.
  int actionAnswer = 0x7F00;

 protected:
  int OnActionInt(SPoint p, SInterAction) override {
    actions.push_back(p);
    return actionAnswer;
  }
  // Records the width already applied when the hook runs, so a test can see that the host stores
  // the new rectangle before calling it.
  void OnResizeInt() override { calls.push_back("resize " + std::to_string(GetAppliedRect().Width())); }
  void UpdateRectsInt() override { calls.push_back("rects"); }
  void HidePanelsInt(bool indirect) override { calls.push_back(indirect ? "hide at once" : "hide"); }
};

// Puts a host between grey frames and a recording destination, with a simulated accelerator
// registered for it to find. SetUp creates no host, because the choice of filter depends on the
// accelerator's caps. A test calls Make with those caps, then Connect, then UpdateRects, after
// which Passes tells whether pictures get through.
class OSDHost : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    accelerator = SimAccelerator::Register(*registry);
    dest = VelmoraNew<FakeDest>();
    layout = PlanarLayout(64, 48);
  }
  void ReleaseAll() override {
    host = nullptr;
    dest = nullptr;
    accelerator = nullptr;
  }
  void Make(uint32_t acceleratorCaps) {
    // The caps have to be in place before the host is built, since it can answer IsHWMode before
    // any NotifyCaps.
    accelerator->caps = acceleratorCaps;
    host = VelmoraNew<RecordingHost>();
  }
  IVelmoraDestMedia* Stage() { return static_cast<IVelmoraTransformVideoFilter*>(host.get()); }
  IVelmoraComplexOSDFilter* Complex() { return static_cast<IVelmoraComplexOSDFilter*>(host.get()); }
  void Connect() {
    ASSERT_EQ(static_cast<IVelmoraTransformVideoFilter*>(host.get())->SetDestMedia(dest), 0);
    ASSERT_GE(Stage()->SetMediaType(PlanarMediaType(layout)), 0);
  }
  // Sends a grey frame; true when the destination got one more.
  bool Passes() {
    // Arrivals are counted because the result does not tell: a picture held back also answers 0.
    const size_t before = dest->Samples().size();
    std::vector<uint8_t> f(size_t(layout.bufferSize), 100);
    EXPECT_EQ(Stage()->SendSample(f.data(), int(f.size()), 0, 0), 0);
    return dest->Samples().size() == before + 1;
  }
  static SVideoRendererCAPS Caps(uint32_t bits, IVelmoraMobileAccelerator* a = nullptr) {
    SVideoRendererCAPS c;
    c.caps = bits;
    c.accelerator = a;
    return c;
  }

  Var<SimAccelerator> accelerator;
  Var<RecordingHost> host;
  Var<FakeDest> dest;
  SVelmoraYUVVideo layout;
};

TEST_F(OSDHost, ChoosesTheFilterFromTheAcceleratorsAndTheRenderersCaps) {
  // Accelerator bit 0x1 allows layers at all; 0x4 then demands renderer bit 0x4, and 0x2 demands
  // its absence. Renderer caps 24 are 0x18 and lack that bit, 28 are 0x1C and have it. So 5 works
  // with 28 but not with 24, and 3 the other way round. 0x781 contains 0x1 and neither condition
  // bit.
  struct Row {
    uint32_t accel, renderer;
    int hw;
  } rows[] = {
      {1, 24, 1},      // can show layers
      {5, 24, 0},      // needs renderer bit 0x4, which 24 lacks
      {5, 28, 1},      // ... and has it
      {3, 28, 0},      // needs a renderer without bit 0x4
      {3, 24, 1},
      {0, 24, 0},      // cannot show layers
      {0x781, 24, 1},  // the platform's caps
  };
  for (const Row& r : rows) {
    Make(r.accel);
    Complex()->NotifyCaps(Caps(r.renderer));
    EXPECT_EQ(Complex()->IsHWMode(), r.hw) << r.accel << " " << r.renderer;
    VVelmoraOSDFilter f = host->GetOSDFilter();
    ASSERT_TRUE(f);
    EXPECT_EQ(f.Object()->QueryInterfaceID(GID_IVelmoraOSDFilterHW) != nullptr, r.hw == 1);
    EXPECT_EQ(host->GetComments() ? Text(host->GetComments()) : "", r.hw ? "MediaOSDFilterAccelerator" : "VelmoraOSDFilter");
  }
  registry->SetRow(GID_IVelmoraMobileAccelerator, {});
  host = VelmoraNew<RecordingHost>();
  EXPECT_EQ(Complex()->IsHWMode(), 0) << "no accelerator: the software filter";
}

TEST_F(OSDHost, UnchangedCapsBitsKeepTheFilterButPassTheCaps) {
  Make(1);
  // Holding the first filter keeps its address in use, so a filter chosen later cannot appear at
  // the same address and compare equal.
  VVelmoraOSDFilter first = host->GetOSDFilter();
  Var<SimAccelerator> second = VelmoraNew<SimAccelerator>();
  second->caps = 0x381;
  Complex()->NotifyCaps(Caps(24, second.get()));
  EXPECT_EQ(host->GetOSDFilter().get(), first.get());
  EXPECT_EQ(first->GetCAPs(), 0x381) << "the renderer's accelerator reached the filter";
  // 8 | 16 is the 24 sent before, so just the accelerator changes.
  Complex()->NotifyCaps(Caps(8 | 16, accelerator.get()));
  EXPECT_EQ(host->GetOSDFilter().get(), first.get());
  EXPECT_EQ(first->GetCAPs(), 1);
  Complex()->NotifyCaps(Caps(0x20, accelerator.get()));
  EXPECT_NE(host->GetOSDFilter().get(), first.get()) << "bit 0x20 changed: chosen anew";
}

TEST_F(OSDHost, PicturesWaitForTheLayoutAfterTheVisibleRectangleChanges) {
  Make(0);
  Var<RecordingReceiver> receiver = VelmoraNew<RecordingReceiver>();
  Complex()->SetEventCallback(receiver);
  Connect();
  EXPECT_EQ(host->GetVisibleRectangle(), (SRect{0, 0, 64, 48}));
  EXPECT_EQ(receiver->Events().size(), 1u) << "the receiver hears of the new rectangle";
  EXPECT_FALSE(Passes()) << "not laid out yet";
  // Applies the visible rectangle, running the resize hook before the rects hook; from here on
  // pictures pass.
  EXPECT_EQ(Complex()->UpdateRects(), 0);
  EXPECT_EQ(host->calls, (std::vector<std::string>{"resize 64", "rects"}));
  EXPECT_TRUE(Passes());
  EXPECT_TRUE(Passes());

  // A distortion changes the visible (virtual) rectangle: held again until laid out.
  Complex()->NotifyDistortion(fixpoint<16>(0x20000));
  EXPECT_NE(host->GetVisibleRectangle(), (SRect{0, 0, 64, 48}));
  EXPECT_EQ(receiver->Events().size(), 2u);
  EXPECT_FALSE(Passes());
  // Applies the new rectangle without the rects hook, which is enough to release the pictures.
  host->CheckResize();
  EXPECT_TRUE(Passes());
  Complex()->UpdateRects();
  EXPECT_EQ(host->calls.size(), 4u) << "no second resize for the same rectangle";

  // The end of the stream clears the layout.
  Stage()->EndOfStream();
  EXPECT_EQ(host->GetAppliedRect(), SRect{});
}

TEST_F(OSDHost, AcceleratedToSoftwareKeepsPicturesFlowingDownstream) {
  Make(3);  // can show layers, only with a renderer without bit 0x4
  ASSERT_EQ(Complex()->IsHWMode(), 1);
  Connect();
  Complex()->UpdateRects();
  ASSERT_TRUE(Passes()) << "accelerated: pictures pass by the filter";
  EXPECT_EQ(dest->Samples().back().bytes[0], 100);

  // Renderer bit 0x4 rules out an accelerator with bit 0x2, so the host changes to the software
  // filter while connected.
  Complex()->NotifyCaps(Caps(4));
  ASSERT_EQ(Complex()->IsHWMode(), 0);
  EXPECT_FALSE(Passes()) << "the switch clears the layout";
  Complex()->UpdateRects();
  EXPECT_TRUE(Passes()) << "the software filter is connected to the downstream";

  // Back to the accelerated filter: the downstream gets the type again before the next
  // picture.
  const size_t types = dest->types.size();
  Complex()->NotifyCaps(Caps(0));
  ASSERT_EQ(Complex()->IsHWMode(), 1);
  Complex()->UpdateRects();
  EXPECT_TRUE(Passes());
  EXPECT_EQ(dest->types.size(), types + 1);
}

TEST_F(OSDHost, SoftwareFilterDrawsIntoThePicturesTheHostPasses) {
  Make(0);
  Connect();
  Complex()->UpdateRects();
  VVelmoraOSDFilter f = host->GetOSDFilter();
  VVelmoraOSDImage image = f->CreateImage(MakeBitmap(16, 16, [](int, int) { return SRGBColor{0, 0, 0, 255}; }),
                                          nullptr, true);
  f->AddControl(f->CreateControl(image, SPoint{0, 0}));
  auto* used = static_cast<IVelmoraMediaUnitUsedInfo*>(host.get());
  // Answers 0 while the software filter has something to draw; an accelerated host answers 1, as
  // the next test shows.
  EXPECT_EQ(used->IsMediaUnitUsed(), 0) << "something is visible";
  ASSERT_TRUE(Passes());
  EXPECT_LT(dest->Samples().back().bytes[0], 100) << "blended";
  EXPECT_EQ(Complex()->IsOSD(), 0);

  // The image stays visible and its control stays added, so the untouched 100 comes from muting
  // alone.
  static_cast<IVelmoraTransformFilter*>(host.get())->SetMuteMode(true);
  ASSERT_TRUE(Passes()) << "muted: straight through";
  EXPECT_EQ(dest->Samples().back().bytes[0], 100);
}

TEST_F(OSDHost, StageWithoutDownstream) {
  Make(0);
  std::vector<uint8_t> f(16, 1);
  EXPECT_EQ(Stage()->SendSample(f.data(), 16, 0, 0), 0);
  VVelmoraDestMediaBuffer buffer;
  int64_t t = 0;
  uint32_t flags = 0;
  Make(1);
  auto* direct = static_cast<IVelmoraDestMediaDirect*>(host.get());
  EXPECT_EQ(direct->GetBuffer(&buffer, 16, &t, &flags), -2);
  EXPECT_EQ(direct->GetBufferInfo(nullptr, nullptr), -2);
  EXPECT_EQ(static_cast<IVelmoraMediaUnitUsedInfo*>(host.get())->IsMediaUnitUsed(), 1) << "accelerated: used";
  EXPECT_EQ(static_cast<IVelmoraMediaDestUpdateInfo*>(host.get())->IsUpdateNeeded(), 1)
      << "caps without 0x400";
  // Changed on the accelerator in use, without a new host: the caps are read when the question is
  // asked. 0x781 contains 0x400, so the answer becomes 0.
  accelerator->caps = 0x781;
  EXPECT_EQ(static_cast<IVelmoraMediaDestUpdateInfo*>(host.get())->IsUpdateNeeded(), 0);
  EXPECT_EQ(static_cast<IVelmoraTransformVideoFilter*>(host.get())->SetDestMediaType(nullptr), -2);
}

TEST_F(OSDHost, ActionsInAcceleratedModeMapThroughTheRenderersRotation) {
  Make(1);
  SVideoRendererHWNDInit record;
  record.video = SRect{100, 50, 740, 530};
  record.osd = 1;
  ASSERT_EQ(Complex()->Init(&record), 0);
  // The hook must not run here; the list holds a single entry after the second call.
  EXPECT_EQ(Complex()->OnActionHW(SPoint{600, 70}, SInterAction(3, 0)), 1) << "no file open";
  Complex()->FileOpened();
  EXPECT_EQ(Complex()->OnActionHW(SPoint{600, 70}, SInterAction(3, 0)), 0x7F00);
  ASSERT_EQ(host->actions.size(), 1u);
  // A quarter turn inside the video rectangle: the new x is the distance from the top, 70 - 50 =
  // 20, and the new y the distance from the right edge, 740 - 600 = 140.
  EXPECT_EQ(host->actions[0], (SPoint{20, 140}));

  EXPECT_EQ(Complex()->Init(nullptr), 0);
  EXPECT_EQ(host->calls, (std::vector<std::string>{"hide at once"}));
  EXPECT_EQ(Complex()->OnActionHW(SPoint{600, 70}, SInterAction(3, 0)), 1) << "Init(null) closes the file";

  // A failing Init keeps the stored record: a switch replays it.
  Complex()->FileOpened();
  Complex()->Init(&record);
  SVideoRendererHWNDInit empty;
  EXPECT_EQ(Complex()->Init(&empty), -1);
  // Bit 0x20 is set and then cleared, so the filter is chosen anew both times. The last action
  // reaches the hook because the new accelerated filter gets the record kept from the last good
  // Init.
  Complex()->NotifyCaps(Caps(0x20));
  Complex()->NotifyCaps(Caps(0));
  ASSERT_EQ(Complex()->IsHWMode(), 1);
  Complex()->FileOpened();
  EXPECT_EQ(Complex()->OnActionHW(SPoint{600, 70}, SInterAction(3, 0)), 0x7F00);
}

TEST_F(OSDHost, SoftwareModeTakesNoHardwareActions) {
  Make(0);
  Complex()->FileOpened();
  // A file is open, so the refusal comes from software mode and not from a missing file.
  EXPECT_EQ(Complex()->OnActionHW(SPoint{1, 1}, SInterAction(3, 0)), 1);
  EXPECT_TRUE(host->actions.empty());
  EXPECT_EQ(static_cast<IVelmoraMediaInteractivity*>(host.get())->OnAction(SPoint{1, 1}, SInterAction(3, 0)), 0);
}

}  // namespace
}  // namespace velmora::test
