// The stand-alone player's screen rules: the zoomed picture, the portrait rotation, the
// pending video redraw, what UpdateRenderer pushes, double clicks and full-screen idleness.
#include <gtest/gtest.h>

#include <ostream>

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/Velmora2Mobile/MobilePlayer/PlayerScreen.h"

inline std::ostream& operator<<(std::ostream& o, const SRect& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace velmora {
namespace {

TEST(PlayerScreen, ThePictureIsTheVideoAreaZoomedAboutItsCentre) {
  const struct {
    SRect video;
    int zoom;
    SRect picture;
  } rows[] = {
      {{100, 50, 740, 530}, 0, {100, 50, 740, 530}},
      {{100, 50, 740, 530}, 1, {99, 50, 741, 531}},
      {{100, 50, 740, 530}, 50, {-20, -40, 860, 620}},
      {{100, 50, 740, 530}, 100, {-140, -130, 980, 710}},
      // Never under 16 pixels a side, about the centre.
      {{100, 50, 110, 530}, 0, {97, 50, 113, 530}},
      {{100, 50, 100, 50}, 0, {92, 42, 108, 58}},
      // The centre truncates toward zero: an odd area left of the origin moves right by one.
      {{-101, -51, 0, 0}, 0, {-100, -50, 1, 1}},
      // Far from the origin: 64-bit products (100,000,000 × 448 overflows 32 bits).
      {{2000000000, 0, 2100000000, 10}, 100, {1962500000, -3, 2137500000, 14}},
  };
  for (const auto& r : rows) EXPECT_EQ(PlayerPictureRect(r.video, r.zoom), r.picture) << r.video << " zoom " << r.zoom;
}

TEST(PlayerScreen, OnlyAPortraitAreaInFullScreenTurns) {
  const SRect portrait{0, 0, 600, 800}, landscape{0, 0, 800, 600}, square{0, 0, 600, 600};
  EXPECT_EQ(PlayerRotation(portrait, true, 0), 1);
  EXPECT_EQ(PlayerRotation(portrait, true, 4), 1);
  EXPECT_EQ(PlayerRotation(portrait, true, 3), -1);
  EXPECT_EQ(PlayerRotation(portrait, false, 0), 0);
  EXPECT_EQ(PlayerRotation(portrait, false, 3), 0);
  EXPECT_EQ(PlayerRotation(landscape, true, 3), 0);
  EXPECT_EQ(PlayerRotation(square, true, 0), 0);
}

TEST(PlayerScreen, PaintsOverTheVideoGrowThePendingRedraw) {
  const SRect video{100, 100, 300, 300};
  SRect pending;
  // Beside the video (touching its edge is no overlap): nothing pending.
  pending = PlayerPendingRedraw(pending, SRect{0, 0, 100, 100}, video);
  EXPECT_EQ(pending, SRect{});
  pending = PlayerPendingRedraw(pending, SRect{150, 150, 200, 200}, video);
  EXPECT_EQ(pending, (SRect{150, 150, 200, 200}));
  pending = PlayerPendingRedraw(pending, SRect{180, 120, 260, 170}, video);
  EXPECT_EQ(pending, (SRect{150, 120, 260, 200}));
  // Outside the video again: kept as it was.
  pending = PlayerPendingRedraw(pending, SRect{400, 0, 500, 50}, video);
  EXPECT_EQ(pending, (SRect{150, 120, 260, 200}));
}

TEST(PlayerScreen, TheRecordReachesTheRendererOnceThenRedrawsFollow) {
  CPlayerVideoPush push;
  SVideoRendererHWNDInit record, init;
  record.video = SRect{10, 10, 110, 90};
  record.picture = SRect{0, 0, 120, 100};
  SRect redraw;
  EXPECT_EQ(push.Take(2, &record, &redraw, &init), CPlayerVideoPush::kNothing) << "nothing pending";

  push.pending = SRect{10, 10, 110, 90};
  EXPECT_EQ(push.Take(kPlayerControllerHeld, &record, &redraw, &init), CPlayerVideoPush::kNothing) << "held";
  EXPECT_EQ(push.pending, (SRect{10, 10, 110, 90}));
  EXPECT_EQ(push.Take(2, &record, &redraw, &init), CPlayerVideoPush::kInit);
  EXPECT_EQ(init.video, (SRect{10, 10, 110, 90}));
  EXPECT_EQ(init.picture, (SRect{0, 0, 120, 100}));
  EXPECT_EQ(record.video, SRect{});
  EXPECT_EQ(push.pending, SRect{});

  // Held, forced: it runs once and the flag clears.
  push.pending = SRect{20, 20, 40, 40};
  push.forced = true;
  EXPECT_EQ(push.Take(kPlayerControllerHeld, &record, &redraw, &init), CPlayerVideoPush::kReDraw);
  EXPECT_EQ(redraw, (SRect{20, 20, 40, 40}));
  EXPECT_FALSE(push.forced);
  push.pending = SRect{20, 20, 40, 40};
  EXPECT_EQ(push.Take(kPlayerControllerHeld, &record, &redraw, &init), CPlayerVideoPush::kNothing);
}

TEST(PlayerScreen, TwoPressesOnOneGlyphWithinTheIntervalMakeADoubleClick) {
  CPlayerDoubleClick clicks;
  int a = 0, b = 0;
  const int64_t ms = 10000;
  EXPECT_FALSE(clicks.Press(1000 * ms, SPoint{5, 5}, &a, kPlayerDoubleClickMs));
  EXPECT_TRUE(clicks.Press(1499 * ms, SPoint{6, 5}, &a, kPlayerDoubleClickMs));
  // A third press starts a new pair.
  EXPECT_FALSE(clicks.Press(1600 * ms, SPoint{6, 5}, &a, kPlayerDoubleClickMs));
  EXPECT_TRUE(clicks.Press(1700 * ms, SPoint{6, 5}, &a, kPlayerDoubleClickMs));
  // Too late, another glyph, or no glyph at all.
  EXPECT_FALSE(clicks.Press(3000 * ms, SPoint{6, 5}, &a, kPlayerDoubleClickMs));
  EXPECT_FALSE(clicks.Press(3500 * ms, SPoint{6, 5}, &a, kPlayerDoubleClickMs));
  EXPECT_FALSE(clicks.Press(3600 * ms, SPoint{6, 5}, &b, kPlayerDoubleClickMs));
  EXPECT_FALSE(clicks.Press(3700 * ms, SPoint{6, 5}, nullptr, kPlayerDoubleClickMs));
  EXPECT_FALSE(clicks.Press(3800 * ms, SPoint{6, 5}, nullptr, kPlayerDoubleClickMs));
}

TEST(PlayerScreen, AfterThreeQuietSecondsInFullScreenAnUnansweredActionGetsOne) {
  CPlayerActivity activity;
  const int64_t s = 10000000;
  const SInterAction move(kGlyphActionMove, 0), probe(kGlyphActionHitProbe, 0), press(kGlyphActionPress, 1);
  EXPECT_EQ(activity.Answer(press, SPoint{100, 100}, 10 * s, 0), 0);
  EXPECT_EQ(activity.Answer(move, SPoint{100, 100}, 10 * s, 0), 0);
  // Jitter of 3 pixels in all is no activity, even when it adds up over moves.
  EXPECT_EQ(activity.Answer(move, SPoint{102, 101}, 12 * s, 0), 0);
  EXPECT_EQ(activity.Answer(move, SPoint{104, 102}, 13 * s, 0), 0);
  EXPECT_EQ(activity.LastActivity(), 10 * s);
  EXPECT_EQ(activity.Answer(probe, SPoint{104, 102}, 13 * s + 1, 0), 1) << "quiet since 10 s";
  EXPECT_EQ(activity.Answer(probe, SPoint{104, 102}, 13 * s + 1, 7), 7) << "the root's answer stands";
  // A move of 4 is activity again.
  EXPECT_EQ(activity.Answer(move, SPoint{106, 104}, 14 * s, 0), 0);
  EXPECT_EQ(activity.LastActivity(), 14 * s);
  EXPECT_EQ(activity.Answer(probe, SPoint{106, 104}, 17 * s, 0), 0) << "exactly 3 s is not more";
}

}  // namespace
}  // namespace velmora
