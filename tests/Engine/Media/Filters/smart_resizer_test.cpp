// The smart resizer: its three stages chained for pictures and for the renderer's record,
// bypassed when the picture is shown at its own size, scaling down early and up late by
// scenario, a rotation left to the renderer, the quality switch, when a stage sets itself
// up again, ManageCompressed and the VGA decision.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Media/Filters/MediaSmartResizer.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// The renderer's initialisation as the rotator stage reaches it.
class RecordingInit
    : public CImplements1<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>, CVelmoraObject> {
 public:
  int DisplayChanged() override { return 0; }
  // The record is copied on arrival, so a test can look at it after the caller's own is gone. A
  // null pointer is stored as a default record and still counts as a call. The return value is
  // `answer`, which a test can change to follow it back through the resizer.
  int Init(SVideoRendererHWNDInit* init) override {
    records.push_back(init ? *init : SVideoRendererHWNDInit{});
    return answer;
  }
  std::vector<SVideoRendererHWNDInit> records;
  int answer = 0;
};

// Pictures run from stage 0 through 1 and 2 into `dest`, while the renderer's record comes out at
// the side in `sync`. A test calls Play first, then Send, and compares what reached those two
// ends.
class SmartResizer : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    resizer = VelmoraNew<CMediaSmartResizer>();
    sync = VelmoraNew<RecordingInit>();
    dest = VelmoraNew<FakeDest>();
    resizer->SetSyncInit(sync);
    Stage(0)->SetDestMedia(Stage(1));
    Stage(1)->SetDestMedia(Stage(2));
    Stage(2)->SetDestMedia(dest);
  }
  void TearDown() override {
    // The links between the stages are cut before the references go. Stage() reaches them through
    // `resizer`, so this has to come before it is reset.
    for (int k = 0; k < 3; ++k) Stage(k)->SetDestMedia(nullptr);
    resizer = nullptr;
    sync = nullptr;
    dest = nullptr;
    ServicesTest::TearDown();
  }
  IVelmoraTransformVideoFilter* Stage(int kind) {
    return static_cast<IVelmoraTransformVideoFilter*>(static_cast<IVelmoraVideoTransAllocFilter*>(resizer->Stage(kind)));
  }
  // The record of a window showing the picture in `window`.
  static SVideoRendererHWNDInit Record(SRect window, int rotation = 0) {
    SVideoRendererHWNDInit r;
    r.video = window;
    r.picture = window;
    r.rotation = rotation;
    return r;
  }
  // The record goes in before the type, so the window is already known when the type travels down
  // the chain and the stages settle whether to convert. `layout` is kept because Send sizes its
  // frame by it.
  void Play(int w, int h, SVideoRendererHWNDInit record) {
    layout = PlanarLayout(w, h);
    resizer->Init(&record);
    ASSERT_GE(Stage(0)->SetMediaType(PlanarMediaType(layout)), 0);
  }
  // Sends a frame through the three stages; the size of what came out.
  int Send(uint32_t flags = 0) {
    std::vector<uint8_t> f(size_t(layout.bufferSize), 90);
    // The count beforehand tells a fresh sample from an older one: if nothing new arrives the
    // answer is -1, not the size of the previous picture.
    const size_t before = dest->Samples().size();
    Stage(0)->SendSample(f.data(), int(f.size()), 0, flags);
    auto s = dest->Samples();
    return s.size() > before ? s.back().size : -1;
  }
  // Read from the last type announced to `dest`, not from a sample, so it is valid after Play
  // without a Send. The height may be negative in a video type, hence the abs. Without a video
  // type the size is empty.
  SSize OutSize() {
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraVideoType t = types->QueryVideoType(dest->types.empty() ? nullptr : dest->types.back().get());
    return t ? SSize{t->GetVideoType()->width, std::abs(t->GetVideoType()->height)} : SSize{};
  }
  std::vector<bool> Converting() {
    return {resizer->Stage(0)->IsConverting(), resizer->Stage(1)->IsConverting(), resizer->Stage(2)->IsConverting()};
  }

  Var<CMediaSmartResizer> resizer;
  Var<RecordingInit> sync;
  Var<FakeDest> dest;
  SVelmoraYUVVideo layout;
};

TEST_F(SmartResizer, EqualSizesBypassAllThreeStages) {
  Play(640, 480, Record(SRect{0, 0, 640, 480}));
  EXPECT_EQ(Converting(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Send(), layout.bufferSize);
  EXPECT_EQ(OutSize(), (SSize{640, 480}));
  ASSERT_FALSE(sync->records.empty());
  EXPECT_EQ(sync->records.back().video, (SRect{0, 0, 640, 480}));
}

TEST_F(SmartResizer, ScenarioTwoScalesALargePictureDownEarly) {
  // No scenario is set here, so this runs on the one a new resizer starts with. 1280 / 320 and 720
  // / 180 are both 4, so the shape is kept.
  Play(1280, 720, Record(SRect{0, 0, 320, 180}));
  EXPECT_EQ(Converting(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(resizer->Stage(0)->GetTargetRect(), (SRect{0, 0, 320, 180}));
  EXPECT_EQ(resizer->Stage(0)->GetSourceRect(), (SRect{0, 0, 1280, 720}));
  EXPECT_EQ(OutSize(), (SSize{320, 180}));
  EXPECT_EQ(Send(), PlanarLayout(320, 180).bufferSize);
  EXPECT_EQ(Send(kSampleQuality), PlanarLayout(320, 180).bufferSize) << "the quality resizer on request";
}

TEST_F(SmartResizer, ScenarioFourRaisesSmallPicturesLate) {
  resizer->SetScenario(4);
  Play(176, 144, Record(SRect{0, 0, 640, 480}));
  EXPECT_EQ(Converting(), (std::vector<bool>{false, true, false}));
  // The stage stops at 320 wide, short of the 640 of the window. The exact height is 261.8, cut to
  // 261.
  EXPECT_EQ(resizer->Stage(1)->GetTargetRect(), (SRect{0, 0, 320, 261})) << "320 x 144 / 176 = 261";
  EXPECT_EQ(OutSize(), (SSize{320, 260})) << "rounded down to even";
  EXPECT_EQ(Send(), PlanarLayout(320, 260).bufferSize);
}

TEST_F(SmartResizer, TheSameTypeAgainKeepsTheResizersOutput) {
  // The decoder announces its type again while a stage converts: nothing changed, so the
  // stage keeps resizing into pictures of its own output size.
  resizer->SetScenario(4);
  Play(176, 144, Record(SRect{0, 0, 640, 480}));
  ASSERT_EQ(Converting(), (std::vector<bool>{false, true, false}));
  ASSERT_GE(Stage(0)->SetMediaType(PlanarMediaType(layout)), 0);
  EXPECT_EQ(Converting(), (std::vector<bool>{false, true, false}));
  // A size of 176 x 144 here would mean that the repeated input type had replaced the stage's
  // output type.
  EXPECT_EQ(OutSize(), (SSize{320, 260}));
  EXPECT_EQ(Send(), PlanarLayout(320, 260).bufferSize);
}

TEST_F(SmartResizer, AQuarterTurnWithoutRotatorReachesTheRendererInTheRecord) {
  Play(640, 480, Record(SRect{0, 0, 640, 480}, 1));
  EXPECT_EQ(Converting(), (std::vector<bool>{false, false, false}));
  ASSERT_FALSE(sync->records.empty());
  EXPECT_EQ(sync->records.back().rotation, 1);
  // 640 x 480 and 480 x 640 hold equally many samples, so it is the Converting check above that
  // shows the picture was not turned.
  EXPECT_EQ(Send(), layout.bufferSize);
}

TEST_F(SmartResizer, ScenariosThreeAndFiveTurnQualityOn) {
  EXPECT_FALSE(resizer->Stage(0)->GetQualitySwitch());
  resizer->SetScenario(2);
  EXPECT_FALSE(resizer->Stage(1)->GetQualitySwitch());
  resizer->SetScenario(3);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(resizer->Stage(k)->GetQualitySwitch()) << k;
}

TEST_F(SmartResizer, AStageSetsItselfUpAgainOnlyWhenSomethingChanged) {
  Play(640, 480, Record(SRect{0, 0, 640, 480}));
  // The first frame uses up the set-up left pending by Play, so the count taken next is that of a
  // settled chain.
  Send();
  const size_t inits = sync->records.size();
  Send();
  EXPECT_EQ(sync->records.size(), inits) << "nothing pending: the record is not passed again";

  // A new record is passed on, stage by stage, as pictures go through.
  SVideoRendererHWNDInit same = Record(SRect{0, 0, 640, 480});
  // The values equal those already in force. Calling Init is enough to make the record pending; it
  // is not compared with the last one.
  resizer->Init(&same);
  Send();
  EXPECT_EQ(sync->records.size(), inits + 1);

  // A quality change makes the stages ask for the picture again and set up anew.
  auto* info = VelmoraFromObject<IVelmoraMediaDestUpdateInfo>(
      Stage(0)->QueryInterfaceID(GID_IVelmoraMediaDestUpdateInfo));
  // 1 means that nothing is wanted, 0 that the stage asks for the picture again.
  EXPECT_EQ(info->IsUpdateNeeded(), 1);
  resizer->SetQualityStatus(true);
  EXPECT_EQ(info->IsUpdateNeeded(), 0);
  Send();
  EXPECT_EQ(info->IsUpdateNeeded(), 1);
  EXPECT_EQ(sync->records.size(), inits + 2);
}

TEST_F(SmartResizer, ManageCompressedInitialisesTheRendererWhilePending) {
  SVideoRendererHWNDInit r = Record(SRect{0, 0, 320, 240});
  EXPECT_EQ(resizer->ManageCompressed(), -1) << "nothing pending";
  // Init just holds the record: `sync` sees it once ManageCompressed runs, with no type or picture
  // sent.
  resizer->Init(&r);
  sync->answer = 7;
  EXPECT_EQ(resizer->ManageCompressed(), 7);
  ASSERT_EQ(sync->records.size(), 1u);
  EXPECT_EQ(sync->records[0].video, (SRect{0, 0, 320, 240}));
  resizer->SetSyncInit(nullptr);
  EXPECT_EQ(resizer->ManageCompressed(), -1);
}

TEST_F(SmartResizer, VGADecision) {
  struct Row {
    SSize s;
    int vga;
  } rows[] = {{{480, 240}, 1}, {{479, 240}, 0}, {{480, 239}, 0}, {{1920, 1080}, 1}, {{0, 0}, 0}};
  // Both sides have to reach their limit, 480 wide and 240 high; one less on either gives 0.
  for (const Row& r : rows) EXPECT_EQ(resizer->IsVGA(r.s), r.vga) << r.s.width << "x" << r.s.height;
  VVelmoraMediaVGADecider made(VelmoraCreate);
  EXPECT_FALSE(made) << "the decider is the resizer's facet, not a module of its own";
  VVelmoraMediaSmartResizer registered(VelmoraCreate);
  ASSERT_TRUE(registered);
  EXPECT_TRUE(VVelmoraMediaVGADecider::Query(registered.Object()));
}

TEST_F(SmartResizer, PicturesOfEverySizeRunClean) {
  resizer->SetScenario(1);
  const SSize sizes[] = {{8, 8}, {16, 10}, {33, 35}, {176, 144}, {353, 289}, {1920, 1080}};
  // Edges are left, top, right, bottom. The last window is 350 x 220 and starts off the screen;
  // the sizes include odd ones, where chroma does not halve evenly.
  const SRect windows[] = {{0, 0, 100, 80}, {0, 0, 8, 8}, {10, 10, 1930, 1090}, {-50, -20, 300, 200}};
  for (SSize s : sizes) {
    for (const SRect& w : windows) {
      // One resizer serves all 24 pairs, so each run ends the stream before it and links the chain
      // afresh, without relying on links that outlive the end of a stream.
      Stage(0)->EndOfStream();
      Stage(0)->SetDestMedia(Stage(1));
      Stage(1)->SetDestMedia(Stage(2));
      Stage(2)->SetDestMedia(dest);
      Play(s.width, s.height, Record(w));
      EXPECT_GT(Send(), 0) << s.width << "x" << s.height << " in " << w.Width() << "x" << w.Height();
    }
  }
}

}  // namespace
}  // namespace velmora::test
