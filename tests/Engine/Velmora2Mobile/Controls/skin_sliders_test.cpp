// The project's test skin through the real loader: its seek bar commits what the user
// tapped only on release while the player's position fills the bar, and its scrolling
// frame scrolls its rows by the scroll bar and by a drag.
#include <gtest/gtest.h>


#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"
#include "tests/support/TestSkin.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

class TestSkinSliders : public SliderTest {
 protected:
  void ReleaseAll() override {
    if (live) live->SetCallback(nullptr);
    live = nullptr;
    loaded = nullptr;
    SliderTest::ReleaseAll();
  }
  // A live clone of a stored style of the test skin, attached to the window object.
  IVelmoraMobileStyle* Live(const char16_t* name, const SRect& rect) {
    if (!loaded) {
      const std::string dir = TestSkinFolder();
      VVelmoraMobileSkinSettings settings(VelmoraCreate);
      VVelmoraMobilePlayerSettings player(VelmoraCreate);
      VUString message;
      const std::string path = dir + "/skin.zip::skin.xml";
      loaded = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, hub.get(), nullptr,
                                  nullptr, nullptr, nullptr);
      EXPECT_TRUE(loaded) << (message ? u8(UView(message)) : std::string());
      if (!loaded) return nullptr;
    }
    VVelmoraMobileStyle style = loaded->GetStyle(name);
    EXPECT_TRUE(style);
    if (live) live->SetCallback(nullptr);
    live = style ? style->CloneStyle() : VVelmoraMobileStyle();
    if (!live) return nullptr;
    live->SetServices(hub.get(), true);
    live->SetCallback(top.get());
    live->SetPosition(rect, false);
    live->HideGlyph(top.get(), false, true);
    top->TakeProps();
    return live.get();
  }

  VVelmoraMobileSkin loaded;
  VVelmoraMobileStyle live;
};

TEST_F(TestSkinSliders, TheSeekBarCommitsOnRelease) {
  auto* bar = dynamic_cast<CControlSlider*>(VelmoraToObject(Live(u"seekBar", SRect{0, 0, 200, 12})));
  ASSERT_TRUE(bar);
  Set(u"seekBar.duration", 200);
  Set(u"seekBar.position", 50);
  EXPECT_EQ(Rect(bar->Part(CControlSlider::kStartBody)->GetPosition()), "0,0,50,12");
  top->TakeProps();
  // A tap at x 150 slides there; the player's position keeps filling the bar meanwhile.
  EXPECT_NE(bar->OnAction(SPoint{150, 6}, SInterAction(kGlyphActionPress, 1)), 0);
  EXPECT_EQ(top->TakeProps(), V({"set seekBar.sliding=i:1", "set seekBar.tempPosition=i:150"}));
  Set(u"seekBar.position", 60);
  EXPECT_EQ(bar->Position(), 150);
  EXPECT_EQ(Rect(bar->Part(CControlSlider::kStartBody)->GetPosition()), "0,0,60,12");
  EXPECT_EQ(Rect(bar->Part(CControlSlider::kThumb)->GetPosition()), "144,0,156,12");
  top->TakeProps();
  bar->OnAction(SPoint{150, 6}, SInterAction(kGlyphActionRelease, 1));
  EXPECT_EQ(top->TakeProps(), V({"set seekBar.tempPosition=i:150", "set seekBar.position=i:150",
                                 "set seekBar.deferredPosition=i:150", "set seekBar.sliding=i:0"}));
}

TEST_F(TestSkinSliders, TheScrollerScrollsItsRows) {
  auto* frame = dynamic_cast<CControlFrame*>(VelmoraToObject(Live(u"scroller", SRect{0, 0, 200, 100})));
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->VerticalNeeded());
  EXPECT_EQ(Rect(frame->VSlider()->GetPosition()), "188,0,200,100");
  VVelmoraMobileGlyph row3 = frame->FindGlyph(UStr(u"row3"), true);
  ASSERT_TRUE(row3);
  EXPECT_EQ(Rect(row3->GetPosition()), "0,360,188,400");
  frame->SetProperty(nullptr, UStr(u"vertical.position"), IntValue(300).get());
  EXPECT_EQ(frame->ScrollOffset().y, 300);
  EXPECT_EQ(Rect(row3->GetPosition()), "0,60,188,100");
  // Dragging the last row down scrolls the content back by the drag, and it never clicks.
  const SPoint at{10, 65};
  EXPECT_NE(frame->OnAction(at, SInterAction(kGlyphActionPress, 1)), 0);
  for (int d = 4; d <= 40; d += 4) {
    Now() += 100000;
    frame->OnAction(SPoint{at.x, at.y + d}, SInterAction(kGlyphActionMove, 1));
  }
  EXPECT_EQ(frame->ScrollOffset().y, 260);
  frame->OnAction(SPoint{at.x, at.y + 40}, SInterAction(kGlyphActionRelease, 1));
  EXPECT_EQ(std::count(top->props.begin(), top->props.end(), "post row3.click"), 0);
}

}  // namespace
}  // namespace velmora::test
