// The scroll frame: relayout (offsets clamped, sliders shown per need and `scrollalways`,
// arrows-only sliders without a strip), slider positions scrolling the body by pixel
// moves or repaints, drag speeds against the reference, flings, and a drag that never
// ends in a click.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

class FrameTest : public SliderTest {
 protected:
  void ReleaseAll() override {
    if (frame) frame->SetCallback(nullptr);
    frame = nullptr;
    SliderTest::ReleaseAll();
  }
  // A live frame "f" (100 x 100 at the origin) over content of the size, with a vertical
  // and a horizontal scroll bar of 10 px (drag mode) unless `sliders` says otherwise.
  Var<CControlFrame> MakeFrame(int width, int height, const std::string& attributes,
                               const std::string& content = "",
                               const std::string& sliders = "vscroll='vs' hscroll='hs'",
                               const std::string& vertical = "") {
    if (frame) frame->SetCallback(nullptr);
    frame = nullptr;
    const int loaded = skin.Load(
        std::string(kSliderParts) + "<slider name='vs' store='true' scrollbar='true' iphone='true' prefSize='10,10' " +
        vertical + " start='arrow' end='arrow' slider='thumb'/>" +
        "<slider name='hs' store='true' orientation='horizontal' scrollbar='true' iphone='true' prefSize='10,10'/>" +
        "<frame name='f' store='true' " + sliders + " width='" + std::to_string(width) + "' height='" +
        std::to_string(height) + "' " + attributes + ">" + content + "</frame>");
    EXPECT_GE(loaded, 0) << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"f");
    auto* f = live ? dynamic_cast<CControlFrame*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_NE(f, nullptr);
    frame = f;
    if (frame) {
      frame->SetServices(hub.get(), true);
      frame->SetCallback(top.get());
      frame->SetPosition(SRect{0, 0, 100, 100}, false);
      frame->HideGlyph(top.get(), false, true);
    }
    top->TakeProps();
    top->Take();
    return frame;
  }
  CControlSlider* Vertical() {
    return dynamic_cast<CControlSlider*>(VelmoraToObject(frame->VSlider()));
  }
  void Scroll(const char16_t* name, int value) {
    frame->SetProperty(nullptr, UStr(name), IntValue(value).get());
  }
  // A drag step of the body by (dx, dy) after dt.
  int Drag(int64_t dt, int dx, int dy) {
    Now() += dt;
    return frame->TryMove(frame->Body(), glyph_rect::Offset(frame->Body()->GetPosition(), dx, dy));
  }

  Var<CControlFrame> frame;
};

TEST_F(FrameTest, RelayoutShowsSlidersPerNeedAndClampsTheOffset) {
  struct Row {
    int width, height;
    const char* attributes;
    bool vShown, hShown, vHidden, hHidden;
    const char* body;
  } rows[] = {
      {80, 80, "", false, false, true, true, "0,0,80,80"},
      {80, 80, "scrollalways='true'", true, true, true, true, "0,0,80,80"},
      {100, 300, "", true, false, false, true, "0,0,100,300"},
      {300, 300, "", true, true, false, false, "0,0,300,300"},
      {95, 95, "", false, false, true, true, "0,0,95,95"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " " + r.attributes);
    MakeFrame(r.width, r.height, r.attributes);
    EXPECT_EQ(frame->VerticalShown(), r.vShown);
    EXPECT_EQ(frame->HorizontalShown(), r.hShown);
    EXPECT_EQ(frame->VSlider()->GetBound().bottom > 0 && !dynamic_cast<CMobileGlyphPosition*>(
                                                              VelmoraToObject(frame->VSlider()))->IsHidden(),
              !r.vHidden);
    EXPECT_EQ(dynamic_cast<CMobileGlyphPosition*>(VelmoraToObject(frame->HSlider()))->IsHidden(), r.hHidden);
    EXPECT_EQ(Rect(frame->Body()->GetPosition()), r.body);
    // Scrolling past either end is held at the end.
    Scroll(u"vertical.position", 1000);
    Scroll(u"horizontal.position", 1000);
    const SSize view = frame->GetRSize();
    EXPECT_EQ(frame->ScrollOffset().y, std::max(0, r.height - view.height));
    EXPECT_EQ(frame->ScrollOffset().x, std::max(0, r.width - view.width));
    Scroll(u"vertical.position", -5);
    EXPECT_EQ(frame->ScrollOffset().y, 0);
  }
  // A vertical scroll bar: a strip of 10 px and the slider told the geometry.
  MakeFrame(100, 300, "");
  EXPECT_EQ(Rect(frame->VSlider()->GetPosition()), "90,0,100,100");
  EXPECT_EQ(frame->GetRSize().width, 90);
  Scroll(u"vertical.position", 120);
  EXPECT_EQ(Vertical()->Duration(), 300);
  EXPECT_EQ(Vertical()->Weight(), 100);
  EXPECT_EQ(Vertical()->Position(), 120);
  EXPECT_EQ(Rect(frame->Body()->GetPosition()), "0,-120,100,180");
}

TEST_F(FrameTest, ArrowsOnlySlidersTakeNoStripAndGrowTheContent) {
  MakeFrame(100, 300, "", "", "vscroll='vs'", "arrowsOnly='end'");
  EXPECT_TRUE(frame->VerticalNeeded());
  EXPECT_EQ(frame->GetRSize().width, 100);
  // The content grows by the slider's preferred height: its arrows never cover the end.
  EXPECT_EQ(Rect(frame->Body()->GetPosition()), "0,0,100,310");
  Scroll(u"vertical.position", 1000);
  EXPECT_EQ(frame->ScrollOffset().y, 210);
}

TEST_F(FrameTest, SliderPositionsScrollTheBodyByPixelMovesOrRepaints) {
  MakeFrame(100, 300, "optimize_move='true'");
  // The slider reports its position: the frame moves the painted pixels up and repaints
  // the strip uncovered at the bottom.
  Vertical()->SetProperty(nullptr, UStr(u"vertical.position"), IntValue(30).get());
  EXPECT_EQ(frame->ScrollOffset().y, 30);
  V calls = top->Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "move ? 0,30,90,100 -> 0,0"), calls.end()) << ::testing::PrintToString(calls);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "inv ? 0,70,90,100"), calls.end()) << ::testing::PrintToString(calls);
  // Restricted to horizontal moves, a vertical scroll repaints.
  MakeFrame(100, 300, "optimize_move='true' optimize_move_orientation='horizontal'");
  Scroll(u"vertical.position", 30);
  calls = top->Take();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("move", 0) == 0; }),
            0);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "update ?"), calls.end()) << ::testing::PrintToString(calls);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "inv ? 0,0,90,100"), calls.end()) << ::testing::PrintToString(calls);
}

TEST_F(FrameTest, DragSpeedsFollowTheReferenceAndFlingOnlyWithin150ms) {
  MakeFrame(100, 3000, "iphone='true'");
  Scroll(u"vertical.position", 1000);
  // Steps (dt in 100 ns, dy): fast, slower, a pause, mixed directions, sub-75 ms decay.
  const std::vector<std::pair<int64_t, int>> steps = {
      {100000, -6}, {200000, -6}, {800000, -20}, {1600000, -5}, {300000, 4},
      {100000, -9}, {700000, -3}, {50000, -2},   {1000000, 7},  {5000000000, -8}};
  std::string args = "speeds";
  V speeds;
  frame->FreeMove(frame->Body(), SRect{});  // the first step measures from no drag
  for (const auto& [dt, dy] : steps) {
    EXPECT_EQ(Drag(dt, 0, dy), 0);
    args += " " + std::to_string(dt + (speeds.empty() ? Now() - dt : 0)) + " " + std::to_string(dy);
    speeds.push_back(std::to_string(frame->Speeds().y));
  }
  EXPECT_EQ(speeds, Reference(args));
  EXPECT_EQ(frame->Speeds().x, 0);
  // A release within 150 ms of the last step flings; the slider glides.
  Drag(100000, 0, -10);
  Drag(100000, 0, -10);
  ASSERT_GT(frame->Speeds().y, 0);
  Now() += 1499999;
  EXPECT_EQ(frame->FreeMove(frame->Body(), SRect{}), 0);
  EXPECT_TRUE(Vertical()->IsSliderAnimating());
  const int before = frame->ScrollOffset().y;
  Tick(200000);
  EXPECT_GT(frame->ScrollOffset().y, before) << "the glide scrolls the frame";
  // A press stops it under the finger.
  frame->OnAction(SPoint{50, 50}, SInterAction(kGlyphActionPress, 1));
  EXPECT_FALSE(Vertical()->IsSliderAnimating());
  // 150 ms after the last step: no fling.
  Drag(100000, 0, -10);
  Drag(100000, 0, -10);
  Now() += 1500000;
  EXPECT_EQ(frame->FreeMove(frame->Body(), SRect{}), 1);
  EXPECT_FALSE(Vertical()->IsSliderAnimating());
  // Without drag mode, or with noDrag, the body is not dragged.
  MakeFrame(100, 3000, "");
  EXPECT_EQ(Drag(100000, 0, -10), -1);
  MakeFrame(100, 3000, "iphone='true' noDrag='true'");
  EXPECT_EQ(Drag(100000, 0, -10), -1);
}

TEST_F(FrameTest, ADragOfMoreThanTenPixelsNeverClicks) {
  for (int distance : {5, 12}) {
    SCOPED_TRACE(distance);
    MakeFrame(100, 3000, "iphone='true'", "<button property='item' position='parent'/>");
    top->TakeProps();
    EXPECT_NE(frame->OnAction(SPoint{50, 50}, SInterAction(kGlyphActionPress, 1)), 0);
    for (int y = 49; y >= 50 - distance; --y) {
      Now() += 100000;
      frame->OnAction(SPoint{50, y}, SInterAction(kGlyphActionMove, 1));
    }
    EXPECT_EQ(frame->DragDistance(), distance);
    EXPECT_EQ(frame->ScrollOffset().y, distance);
    frame->OnAction(SPoint{50, 50 - distance}, SInterAction(kGlyphActionRelease, 1));
    const V props = top->TakeProps();
    const bool clicked = std::find(props.begin(), props.end(), "post item.click") != props.end();
    EXPECT_EQ(clicked, distance <= 10) << ::testing::PrintToString(props);
    EXPECT_EQ(frame->DragDistance(), 0);
  }
}

}  // namespace
}  // namespace velmora::test
