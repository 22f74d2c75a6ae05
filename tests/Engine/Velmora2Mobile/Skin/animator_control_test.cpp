// The animator: the picture between its two rectangles, the cross-fade and its work
// canvas, pictures replaced during a fade, the timed move on a clock of the test's own,
// the mode a live glyph keeps, and the two effects against an independent Python
// computation at fixed times.
#include <gtest/gtest.h>

#include <sstream>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Skin/ControlAnimator.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Loads animators from skin XML, turns them into live glyphs and checks their rectangles, progress
// and painted pixels. Pictures are registered under a name first, because the elements refer to
// them by name. Time comes from two sources that the tests control: a StepClock handed to one
// glyph drives its timed move, while g_time, read through FixedTime, replaces the global time
// source for the recolouring effects. A paint may go through the glyph's work canvas, so the tests
// look at that canvas as well as at the target.
class StepClock : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  void SetTime(int64_t t) override { now = t; }
  int SetSpeed(int32_t) override { return 0; }
  int64_t GetTime() override { return now; }
  int64_t now = 0;
};

// The global time source is installed as a plain function, which can carry no state, so the time
// it returns is kept here.
int64_t g_time = 0;
int64_t FixedTime() { return g_time; }

class AnimatorControl : public ControlTest {
 protected:
  void TearDown() override {
    // The source is shared by the whole process. Restoring it here also covers a test that an
    // ASSERT ended early; otherwise later tests would run on a frozen time.
    SetGlobalTimeSourceForTests(nullptr);
    ControlTest::TearDown();
  }
};

TEST_F(AnimatorControl, MovesEdgeByEdgeBetweenItsRectangles) {
  bitmaps->AddBitmap(US("pic"), Solid(10, 10, 0xFF00FF00).get());
  Var<CControlAnimator> proto = Load<CControlAnimator>(
      "<animator image='pic' topleft1='TL(0,0)' bottomright1='TL(20,10)' topleft2='TL(40,30)' "
      "bottomright2='TL(100,70)'/>");
  ASSERT_EQ(loaded, 0) << u8(Error());
  Var<CControlAnimator> live = Live(proto.get(), SRect{0, 0, 200, 100});
  EXPECT_EQ(live->FirstRect(), (SRect{0, 0, 20, 10}));
  EXPECT_EQ(live->SecondRect(), (SRect{40, 30, 100, 70}));
  // Progress runs from 0 to 256, so 128 is halfway for each edge by itself: left 0 to 40 gives 20,
  // top 0 to 30 gives 15, right 20 to 100 gives 60, bottom 10 to 70 gives 40.
  EXPECT_EQ(live->RectAt(128), (SRect{20, 15, 60, 40}));
  EXPECT_EQ(live->RectAt(256), live->SecondRect());
  // The bound covers both rectangles, so it holds for the whole move and does not follow the
  // progress.
  EXPECT_EQ(live->GetBound(), (SRect{0, 0, 100, 70}));
  live->SetPosition(SRect{5, 5, 205, 105}, false);  // moved only
  // The position moved by 5 and kept its size, so the anchored rectangle moves by 5 with it.
  EXPECT_EQ(live->FirstRect(), (SRect{5, 5, 25, 15}));
  // Without anchors both rectangles are the position's bottom-right corner.
  Var<CControlAnimator> bare = Live(Load<CControlAnimator>("<animator image='pic'/>").get(), SRect{0, 0, 50, 40});
  EXPECT_EQ(bare->FirstRect(), (SRect{50, 40, 50, 40}));
}

TEST_F(AnimatorControl, LiveGlyphsKeepTheirSkinMode) {
  EXPECT_EQ(Live(Load<CControlAnimator>("<animator/>").get(), SRect{})->GetMode(), eTextureFit);
  EXPECT_EQ(Live(Load<CControlAnimator>("<animator mode='stretch'/>").get(), SRect{})->GetMode(), eTextureStretch);
  // An effect name that is not known loads as no effect and does not fail the element.
  EXPECT_EQ(Load<CControlAnimator>("<animator effect='other'/>")->Effect(), CControlAnimator::kNoEffect);
}

TEST_F(AnimatorControl, CrossFadesThroughAWorkCanvasOfTheLargerSize) {
  VVelmoraDIB first = Solid(10, 10, 0xFF0000FF), second = Solid(30, 5, 0xFFFF0000);
  bitmaps->AddBitmap(US("a"), first.get());
  bitmaps->AddBitmap(US("b"), second.get());
  Var<CControlAnimator> live = Live(Load<CControlAnimator>("<animator image='a' image2='b' property='anim' mode='normal' "
                                                           "topleft1='TL(0,0)' bottomright1='TL(30,10)' "
                                                           "topleft2='TL(0,0)' bottomright2='TL(30,10)'/>")
                                        .get(),
                                    SRect{0, 0, 40, 20});
  EXPECT_EQ(live->SecondImage(), second.get());
  Var<CVelmoraCanvas> canvas = Canvas(40, 20, 0xFF000000);
  live->SetProgress(0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 5, 2), 0xFF0000FFu) << "progress 0: the first image";
  // At progress 0 the first picture is painted directly; the work canvas comes into being with the
  // first real blend.
  EXPECT_FALSE(live->WorkCanvas());
  live->SetProgress(128);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  ASSERT_TRUE(live->WorkCanvas());
  // The pictures are 10 x 10 and 30 x 5, so a canvas of 30 x 10 cannot be the size of either one
  // alone.
  EXPECT_EQ(live->WorkCanvas()->GetWidth(), 30);
  EXPECT_EQ(live->WorkCanvas()->GetHeight(), 10);
  // The pixel (5, 2) lies inside both pictures. An even blend of full blue and full red puts each
  // near 0x80, and the limit of 0x60 leaves room for rounding.
  const uint32_t mid = At(canvas.get(), 5, 2);
  EXPECT_GT((mid >> 16) & 0xFF, 0x60u);
  EXPECT_GT(mid & 0xFF, 0x60u) << "half of each";
  live->SetProgress(255);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  // At x = 20 the first picture, 10 pixels wide, has nothing to show, so this red can come only
  // from the second.
  EXPECT_EQ(At(canvas.get(), 20, 2), 0xFFFF0000u) << "255: the second image itself";
  // A new picture during the fade replaces both images.
  VVelmoraDIB third = Solid(8, 8, 0xFF00FF00);
  // Back in the middle of the fade, so a second picture left over from before would show up in the
  // blend.
  live->SetProgress(128);
  Set(u"anim.image", VelmoraToObject(third.get()));
  EXPECT_EQ(live->SecondImage(), third.get());
  // A fresh black canvas keeps pixels of the earlier paints from satisfying the check.
  canvas = Canvas(40, 20, 0xFF000000);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 2, 2), 0xFF00FF00u) << "no fade: the picture itself";
  // A second image by property.
  Set(u"anim.image2", VelmoraToObject(second.get()));
  EXPECT_EQ(live->SecondImage(), second.get());
  live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
}

TEST_F(AnimatorControl, SetStateRunsTheMoveInAThirdOfASecond) {
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  Var<StepClock> clock(VelmoraNew<StepClock>());
  bitmaps->AddBitmap(US("pic"), Solid(4, 4, 0xFF00FF00).get());
  Var<CControlAnimator> proto = Load<CControlAnimator>("<animator image='pic' property='a'/>");
  proto->SetServices(hub.get(), false);
  Var<CControlAnimator> live = Live(proto.get(), SRect{0, 0, 40, 40});
  live->SetDynamicClock(clock.get());
  VVelmoraMobileAnimator facet = VVelmoraMobileAnimator::Query(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(live.get())));
  ASSERT_TRUE(facet);
  facet->SetState(true);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    clock->now += 1000000;  // 0.1 s
    // Moving the clock does not reach the glyph by itself. The hub's animation call makes it read
    // the clock, so the time has to be advanced before the call.
    hub->Call(kGlyphServiceAnimation);
    seen.push_back(live->Progress());
  }
  // A second is 10,000,000 clock units. After 0.1 s of a move of 1/3 s the progress is 256 x 0.3 =
  // 76.8, cut to 76; then 153.6 and 230.4 are cut likewise, and from 0.4 s on it stays at 256.
  EXPECT_EQ(seen, (std::vector<int>{76, 153, 230, 256, 256}));
  EXPECT_FALSE(root->Take().empty()) << "every step repaints";
  // ForceState jumps to the end state at once: the progress is 0 with no clock step and no service
  // call in between.
  facet->ForceState(false);
  EXPECT_EQ(live->Progress(), 0);
  live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
  live = nullptr;
  proto = nullptr;
}

// A picture with grey, translucent, transparent and coloured pixels, recoloured at fixed
// times, against the Python computation.
TEST_F(AnimatorControl, EffectsMatchAnIndependentComputation) {
  const int w = 16, h = 4;
  VVelmoraDIB pic = Bitmap(w, h, [](int x, int y) -> uint32_t {
    // The factor 0x010101 copies one value into three channels: x = 2 gives 100, so the pixel is
    // 0xFF646464.
    if (y == 0 && x < 4) return 0xFF000000u | uint32_t(x * 50) * 0x010101u;  // grey: untouched by velmora
    if (y == 1 && x < 4) return 0x80000000u | uint32_t(x * 60) << 8;           // translucent
    if (y == 2 && x < 2) return 0x00123456u;                                   // transparent
    return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(255 - y * 50) << 8 | uint32_t(y * 40 + x);
  });
  bitmaps->AddBitmap(US("pic"), pic.get());
  SetGlobalTimeSourceForTests(&FixedTime);
  for (const char* effect : {"velmora", "progress"}) {
    // Two of these times do not fit in 32 bits, so the arithmetic is compared beyond that range
    // too.
    for (int64_t t : {int64_t(123456789), int64_t(987654321012), int64_t(31415926535)}) {
      SCOPED_TRACE(std::string(effect) + " " + std::to_string(t));
      // Set before the glyph is made and painted, so that it works with the same time the Python
      // command gets below.
      g_time = t;
      Var<CControlAnimator> live = Live(Load<CControlAnimator>(std::string("<animator image='pic' mode='normal' effect='") +
                                                               effect + "' color='#FF80C040'/>")
                                            .get(),
                                        SRect{0, 0, 40, 40});
      Var<CVelmoraCanvas> canvas = Canvas(40, 40, 0);
      live->OnPaint(canvas.get(), SPoint{}, nullptr);
      ASSERT_TRUE(live->WorkCanvas());
      std::ostringstream input;
      input << w << " " << h;
      // The input is the size followed by the pixels row by row in decimal; the output is read
      // back in the same order as hexadecimal words.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) input << " " << At(pic.get(), x, y);
      const std::string in = BuildTreePath("testdata/animator-effect-input.txt");
      {
        // The file has to be closed before the command runs, or text still in the buffer would be
        // missing from its input.
        FILE* f = fopen(in.c_str(), "w");
        ASSERT_TRUE(f);
        fputs(input.str().c_str(), f);
        fclose(f);
      }
      std::istringstream out(RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/animator_effects_reference.py") +
                                        " " + effect + " " + std::to_string(t) + " 0xFF80C040 < " + in));
      int differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          std::string word;
          // When the command fails or prints too little, the test stops here, before std::stoul
          // would throw on an empty word.
          ASSERT_TRUE(out >> word);
          // The work canvas holds the effect's own result, so blending onto the target plays no
          // part. Differences are counted, and a failure shows how many of the 64 pixels are off.
          differ += uint32_t(std::stoul(word, nullptr, 16)) != At(live->WorkCanvas(), x, y);
        }
      EXPECT_EQ(differ, 0);
      if (std::string(effect) == "velmora") {
        EXPECT_EQ(At(live->WorkCanvas(), 2, 0), At(pic.get(), 2, 0)) << "grey";
        EXPECT_EQ(At(live->WorkCanvas(), 2, 1), At(pic.get(), 2, 1)) << "translucent";
      }
      // Hiding stops the effect and frees its buffers.
      live->HideGlyph(root.get(), true, true);
      EXPECT_FALSE(live->WorkCanvas());
      live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
    }
  }
}

}  // namespace
}  // namespace velmora::test
