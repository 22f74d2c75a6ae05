// The slider: its range and part layout against the reference (scroll bar, digitization,
// a thumb longer than the track), inverted sliders, the deferred seek bar, arrows, keys
// and held arrows, the inertia glide and its bounce against the reference, thumb flings
// and the guard of the sample interval, and bad or unchanged property values.
#include <gtest/gtest.h>

#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

// "top,bottom" of a rectangle's vertical span, moved by -10 (the start arrow).
std::string Span(const SRect& r) { return std::to_string(r.top - 10) + "," + std::to_string(r.bottom - 10); }

TEST_F(SliderTest, PositionsRunOverTheRangeAndThePartsFollowTheReference) {
  struct Row {
    int duration, weight;
    bool scrollbar;
    int digitization, position, expected;
  } rows[] = {
      {100, 25, true, 0, 74, 74},   {100, 25, true, 0, 75, 74},   {100, 25, true, 0, 200, 74},
      {100, 25, false, 0, 99, 99},  {100, 25, false, 0, 150, 99}, {100, 25, false, 0, -5, 0},
      {100, 25, false, 5, 37, 37},  {100, 25, false, 5, 63, 63},  {100, 25, false, -7, 41, 41},
      {100, 25, false, -7, 99, 99}, {7, 3, true, 0, 2, 2},        {1000, 10, true, 3, 501, 501},
      {100, 25, false, 1, 50, 50},  {3, 0, false, 0, 2, 2},       {100, 25, true, -4, 33, 33},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.duration) + "/" + std::to_string(r.weight) + (r.scrollbar ? " bar" : "") +
                 " dig " + std::to_string(r.digitization) + " pos " + std::to_string(r.position));
    MakeSlider(std::string("scrollbar='") + (r.scrollbar ? "true" : "false") + "' weight='" +
               std::to_string(r.weight) + "' digitization='" + std::to_string(r.digitization) + "'");
    Set(u"vol.duration", r.duration);
    Set(u"vol.position", r.position);
    EXPECT_EQ(slider->Position(), r.expected);
    EXPECT_EQ(slider->ReportedPosition(), r.expected);
    const V expected = Reference("layout 100 " + std::to_string(r.duration) + " " + std::to_string(r.weight) + " " +
                                 (r.scrollbar ? "1 " : "0 ") + std::to_string(r.digitization) + " 10 " +
                                 std::to_string(r.expected));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(Span(PartRect(CControlSlider::kStartBody)) + " " + Span(PartRect(CControlSlider::kEndBody)) + " " +
                  Span(PartRect(CControlSlider::kThumb)),
              expected[0]);
    EXPECT_EQ(Rect(PartRect(CControlSlider::kStart)), "0,0,20,10");
    EXPECT_EQ(Rect(PartRect(CControlSlider::kEnd)), "0,110,20,120");
  }
}

TEST_F(SliderTest, AThumbLongerThanTheTrackIsPlacedAtTheEmptyRectangle) {
  MakeSlider("scrollbar='true'", SRect{0, 0, 20, 25});  // a track of 5 px, a thumb of 10
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,0,0,0");
  MakeSlider("scrollbar='true'", SRect{0, 0, 20, 30});  // 10 px: it fits exactly
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,10,20,20");
  // A horizontal slider lays out along x.
  MakeSlider("orientation='horizontal' scrollbar='true'", SRect{0, 0, 120, 20});
  Set(u"vol.position", 74);
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "84,0,109,20");
  EXPECT_EQ(Rect(PartRect(CControlSlider::kStartBody)), "10,0,84,20");
}

TEST_F(SliderTest, InvertedSlidersReportTheFarEndOfTheVisualPlace) {
  MakeSlider("inverted='true'");
  Set(u"vol.position", 10);
  // Reported 10 shows at the visual place 89: the thumb's centre at 10 + 89.
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,94,20,104");
  EXPECT_EQ(slider->GetSLPosition(false), 89);
  top->TakeProps();
  // Dragging the thumb to the visual place 30 reports 100 - 1 - 30.
  slider->TryMove(slider->Part(CControlSlider::kThumb), SRect{0, 35, 20, 45});
  EXPECT_EQ(top->TakeProps(), V({"set vol.position=i:69"}));
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,35,20,45");
  // The start arrow moves the thumb towards the start: the reported number grows.
  Act(kGlyphActionPress, SPoint{5, 5});
  EXPECT_EQ(slider->Position(), 79);
}

TEST_F(SliderTest, ADeferredSeekBarCommitsOnRelease) {
  MakeSlider("deferred='true'");
  Set(u"vol.position", 20);
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,25,20,35");
  top->TakeProps();
  // Press the thumb and drag it 30 px down.
  EXPECT_NE(Act(kGlyphActionPress, SPoint{10, 30}), 0);
  EXPECT_EQ(top->TakeProps(), V({"set vol.sliding=i:1"}));
  for (int y = 34; y <= 60; y += 2) Act(kGlyphActionMove, SPoint{10, y});
  V props = top->TakeProps();
  EXPECT_EQ(props.size(), 14u);
  EXPECT_EQ(props.back(), "set vol.tempPosition=i:50");
  EXPECT_EQ(slider->Position(), 50);
  EXPECT_EQ(slider->ReportedPosition(), 20);
  // The player reports its own position meanwhile: only the filled bodies follow it.
  Set(u"vol.position", 30);
  EXPECT_EQ(slider->Position(), 50);
  EXPECT_EQ(Rect(PartRect(CControlSlider::kStartBody)), "0,10,20,40");
  EXPECT_EQ(Rect(PartRect(CControlSlider::kThumb)), "0,55,20,65");
  top->TakeProps();
  // Release: the click is posted and commits when the window flushes its posts.
  Act(kGlyphActionRelease, SPoint{10, 60});
  EXPECT_EQ(top->TakeProps(), V({"set showPanelLocal=null"}));
  Set(u"postProperties");
  EXPECT_EQ(top->TakeProps(), V({"set vol.tempPosition=i:50", "set vol.position=i:50",
                                 "set vol.deferredPosition=i:50", "set vol.sliding=i:0"}));
  EXPECT_EQ(slider->ReportedPosition(), 50);
  // Not sliding, an incoming position moves the thumb too.
  Set(u"vol.position", 5);
  EXPECT_EQ(slider->Position(), 5);
}

TEST_F(SliderTest, ArrowsBodiesAndKeysStepAndShowThePanel) {
  struct Row {
    const char* attributes;
    int kind, button;
    SPoint at;
    int position;  // from 50
    V props;
  } rows[] = {
      {"", kGlyphActionPress, 1, SPoint{5, 115}, 60, {"set vol.position=i:60"}},
      {"", kGlyphActionPress, 1, SPoint{5, 5}, 40, {"set vol.position=i:40"}},
      {"", kGlyphActionPress, 1, SPoint{5, 100}, 75, {"set vol.position=i:75"}},
      {"", kGlyphActionPress, 1, SPoint{5, 20}, 25, {"set vol.position=i:25"}},
      {"step='4'", kGlyphActionPress, 1, SPoint{5, 115}, 54, {"set vol.position=i:54"}},
      {"", kGlyphActionKeyDown, 0x40, SPoint{}, 75, {"set vol.position=i:75", "set showPanelLocal=null"}},
      {"", kGlyphActionKeyDown, 0x20, SPoint{}, 25, {"set vol.position=i:25", "set showPanelLocal=null"}},
      {"", kGlyphActionKeyDown, 0x10, SPoint{}, 50, {}},
      {"orientation='horizontal'", kGlyphActionKeyDown, 0x10, SPoint{}, 75,
       {"set vol.position=i:75", "set showPanelLocal=null"}},
      {"orientation='horizontal'", kGlyphActionKeyDown, 0x08, SPoint{}, 25,
       {"set vol.position=i:25", "set showPanelLocal=null"}},
      // A tap on the track jumps there.
      {"tapping='true'", kGlyphActionPress, 1, SPoint{5, 90}, 80, {"set vol.sliding=i:1", "set vol.position=i:80"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.attributes) + " kind " + std::to_string(r.kind) + " at " + PointText(r.at));
    const bool horizontal = std::string(r.attributes).find("horizontal") != std::string::npos;
    MakeSlider(r.attributes, horizontal ? SRect{0, 0, 120, 20} : SRect{0, 0, 20, 120});
    Set(u"vol.position", 50);
    top->TakeProps();
    const int answer = Act(r.kind, r.at, r.button);
    EXPECT_EQ(slider->Position(), r.position);
    EXPECT_EQ(top->TakeProps(), r.props);
    if (!r.props.empty()) {
      EXPECT_EQ(answer, kGlyphActionTaken);
    }
  }
  // Key-ups of the arrow keys are taken.
  MakeSlider("");
  EXPECT_EQ(Act(kGlyphActionKeyUp, SPoint{}, 0x40), kGlyphActionTaken);
  EXPECT_EQ(Act(kGlyphActionKeyUp, SPoint{}, 0x80), 0);
}

TEST_F(SliderTest, AHeldArrowRepeatsStepsUntilItsRelease) {
  MakeSlider("animation='true'");
  EXPECT_NE(Act(kGlyphActionPress, SPoint{5, 115}), 0);
  EXPECT_TRUE(slider->IsSliderAnimating());
  const V half = Reference("step 0 10 1666666");
  Tick(1666666);
  EXPECT_EQ(std::to_string(slider->Position()), half[0]);
  EXPECT_EQ(std::to_string(slider->GetDynamicPosition()), half[0]);
  Tick(1666667);
  EXPECT_EQ(slider->Position(), 10);
  Tick(3333333);
  EXPECT_EQ(slider->Position(), 20);
  Tick(1000000);
  EXPECT_TRUE(slider->IsSliderAnimating());
  // The release ends the repeat; the step under way finishes.
  Act(kGlyphActionRelease, SPoint{5, 115});
  Tick(2333333);
  EXPECT_EQ(slider->Position(), 30);
  EXPECT_FALSE(slider->IsSliderAnimating());
  EXPECT_EQ(hub->CheckCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(slider->GlyphFacet()),
                               kGlyphServiceAnimation),
            1);
  Tick(3333333);
  EXPECT_EQ(slider->Position(), 30);
}

TEST_F(SliderTest, GlidesAndBouncesFollowTheReference) {
  struct Row {
    const char* attributes;
    int a, from, speed;
  } rows[] = {
      {"iphone='true'", 100, 50, 3000},                             // bounces at the far end
      {"iphone='true'", 100, 900, -2500},                           // and at the near end
      {"iphone='true' iphoneReflection='false'", 100, 50, 3000},    // stops at the end
      {"iphone='true'", 100, 400, 60},                              // a slow glide inside
      {"iphone='true' dynamicA='40'", 40, 500, -700},               // another base
      {"iphone='true' dynamicA='2'", 4, 500, 900},                  // taken as 4
      {"iphone='true' scrollbar='true' weight='100'", 100, 850, 2000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.attributes) + " from " + std::to_string(r.from) + " at " + std::to_string(r.speed));
    MakeSlider(r.attributes);
    EXPECT_EQ(slider->DynamicA(), r.a);
    Set(u"vol.duration", 1000);
    Set(u"vol.position", r.from);
    Now() += 1;  // the glide starts at a time of its own
    Set(u"vol.impulse", r.speed);
    ASSERT_TRUE(slider->IsSliderAnimating());
    std::string times;
    V shown;
    for (int64_t t = 200000; t <= 60000000; t += 200000) {
      Tick(200000);
      times += " " + std::to_string(t);
      shown.push_back(std::to_string(slider->Position()) + " " + (slider->IsSliderAnimating() ? "1" : "0"));
    }
    const V expected = Reference("glide " + std::to_string(r.a) + " " + std::to_string(r.from) + " " +
                                 std::to_string(r.speed) + " 1000 " + std::to_string(slider->ThumbUnits()) + " " +
                                 (std::string(r.attributes).find("false") == std::string::npos ? "1" : "0") + times);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], expected[i]) << "tick " << i;
    EXPECT_FALSE(slider->IsSliderAnimating());
  }
}

TEST_F(SliderTest, AThumbFlingGlidesOnlyFromFreshSamples) {
  MakeSlider("iphone='true'");
  Set(u"vol.duration", 1000);
  IVelmoraMobileGlyph* thumb = slider->Part(CControlSlider::kThumb);
  // Steps of dy pixels dt apart, released `pause` after the last.
  auto drag = [&](std::initializer_list<std::pair<int64_t, int>> steps, int64_t pause = 0) {
    slider->UpdateLocalProperty(nullptr, UStr(u"slider.down"), nullptr);
    for (const auto& [dt, dy] : steps) {
      Now() += dt;
      slider->TryMove(thumb, glyph_rect::Offset(thumb->GetPosition(), 0, dy));
    }
    Now() += pause;
    slider->FreeMove(thumb, thumb->GetPosition());
  };
  // Quick steps: a fling down the track.
  drag({{100000, 4}, {100000, 4}, {100000, 4}});
  EXPECT_TRUE(slider->IsSliderAnimating());
  EXPECT_GT(slider->AnimationTarget(), slider->Position());
  slider->StopSliderAnimating();
  // The last step came a third of a second before the release: no fling.
  drag({{100000, 4}, {100000, 4}}, 3333333);
  EXPECT_FALSE(slider->IsSliderAnimating());
  // A step after a pause whose length wraps in 32 bits to a short interval, released at
  // once: the interval does not count as short.
  drag({{(int64_t(1) << 32) + 100000, 8}});
  EXPECT_FALSE(slider->IsSliderAnimating());
  // The first step after the press measures from the press.
  drag({{int64_t(4) << 32, 8}, {100000, 8}});
  EXPECT_TRUE(slider->IsSliderAnimating());
}

TEST_F(SliderTest, BadAndUnchangedValues) {
  MakeSlider("");
  Set(u"vol.position", 30);
  top->Take();
  Set(u"vol.position", 30);
  EXPECT_EQ(top->Take(), V({})) << "unchanged: no relayout, no repaint";
  Set(u"vol.duration", 100);
  Set(u"vol.weight", 25);
  EXPECT_EQ(top->Take(), V({}));
  top->bank->SetProperty(nullptr, UStr(u"vol.position"), StrValue(u"forty").get());
  EXPECT_EQ(slider->Position(), 0) << "a value that is not an integer counts as -1";
  EXPECT_FALSE(top->Take().empty());
  // A slider without parts still lays out (hollow parts keep the indexes).
  MakeSlider("", SRect{0, 0, 20, 120}, "");
  for (int i = 0; i < CControlSlider::kPartCount; ++i) ASSERT_TRUE(slider->Part(i));
  Set(u"vol.position", 42);
  EXPECT_EQ(Rect(PartRect(CControlSlider::kStartBody)), "0,0,20,50");
  // Disabled parts: the thumb button shows its disabled look and the slider takes no focus.
  MakeSlider("");
  top->bank->SetProperty(nullptr, UStr(u"vol.disabled"), StrValue(u"true").get());
  EXPECT_EQ(slider->IsAcceptsFocus(), 0);
}

}  // namespace
}  // namespace velmora::test
