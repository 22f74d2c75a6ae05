// The dialog window: skin attributes (shadow levels and offsets, double-click time,
// snapping settings) as they reach the window and the layouter; ShowDialog making a
// window of the rectangle or of the preferred size, or adopting one; damage held until
// "postProperties" flushes it; HideDialog; and the window callbacks (position changes
// through the layouter, paint, update ticks, hit tests). Windows and the layouter are
// recording fakes; tests/Engine/LinuxDesktop shows a dialog in a real window under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Controls/ControlDialog.h"
#include "Engine/Velmora2Mobile/Controls/VelmoraMobileWindowLayouter.h"
#include "tests/Engine/Velmora2Mobile/Controls/WindowRootKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

class RecordingLayouter
    : public CImplements1<IVelmoraMobileWindowLayouter, CVIDTemplate<GID_IVelmoraMobileWindowLayouter>,
                          CSimpleVelmoraObject> {
 public:
  int SetMainWindow(IVelmoraMobileWindow*) override { return 0; }
  int StartManageWindow(IVelmoraMobileWindow*, IVelmoraMobileDialog*) override { return 0; }
  int StopManageWindow(IVelmoraMobileWindow*) override { return 0; }
  int PositionChanging(IVelmoraMobileWindow* w, SRect proposed, SRect& result) override {
    calls.push_back(std::string(w ? "window " : "none ") + Rect(proposed));
    result = SRect{proposed.left + 7, proposed.top, proposed.right + 7, proposed.bottom};
    return -1;
  }
  V calls;
};

class CountingPostActions
    : public CImplements1<IVelmoraMobilePostActions, CVIDTemplate<GID_IVelmoraMobilePostActions>,
                          CSimpleVelmoraObject> {
 public:
  int PostActions() override { return ++runs; }
  int runs = 0;
};

class DialogTest : public WindowRootTest {
 protected:
  void SetUp() override {
    WindowRootTest::SetUp();
    made = registry->AddFake<RecordingWindow>(GID_IVelmoraMobileWindow);
  }
  void ReleaseAll() override {
    if (dialog) dialog->HideDialog();
    dialog = nullptr;
    adopted = nullptr;
    WindowRootTest::ReleaseAll();
  }
  Var<CControlDialog> Make(const std::string& attributes) {
    if (dialog) dialog->HideDialog();
    dialog = nullptr;
    EXPECT_GE(skin.Load("<dialog name='d' store='true' " + attributes +
                        "><gradient tl='#FF00FF00' topleft='TL(8,8)' bottomright='TL(24,16)'/></dialog>"),
              0)
        << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"d");
    dialog = live ? dynamic_cast<CControlDialog*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_TRUE(dialog);
    return dialog;
  }
  // Shown in an adopted window; the window's calls so far.
  V ShowAdopted(const std::string& attributes) {
    adopted = VelmoraNew<RecordingWindow>();
    if (!Make(attributes)) return {};
    dialog->ShowDialog(adopted.get(), SRect{0, 0, 100, 100}, nullptr, top.get(), nullptr, nullptr);
    return adopted->Take();
  }

  std::shared_ptr<TestRegistry::Made<RecordingWindow>> made;
  Var<RecordingWindow> adopted;
  Var<CControlDialog> dialog;
};

TEST_F(DialogTest, ShadowAndDoubleClickAttributes) {
  struct Case {
    std::string attributes;
    std::string shadow;
    int doubleClick;
  } cases[] = {
      {"", "shadow 0,-1,-1", 500},
      {"shadowSize='1' shadowDx='2' shadowDy='3'", "shadow 0,2,3", 500},
      {"shadowSize='2'", "shadow 1,-1,-1", 500},
      {"shadowSize='3'", "shadow 1,-1,-1", 500},
      {"shadowSize='7'", "shadow 2,-1,-1", 500},
      {"shadowSize='8'", "shadow 3,-1,-1", 500},
      {"shadowSize='16' shadowDx='0'", "shadow 4,0,-1", 500},
      {"doubleClickTime='0'", "shadow 0,-1,-1", 500},
      {"doubleClickTime='-40'", "shadow 0,-1,-1", 500},
      {"doubleClickTime='250'", "shadow 0,-1,-1", 250},
  };
  for (const Case& c : cases) {
    // An adopted window is not set up by the dialog: only its shadow.
    EXPECT_EQ(ShowAdopted(c.attributes), V{c.shadow}) << c.attributes;
    if (dialog) {
      EXPECT_EQ(dialog->GetDoubleClickTime(), c.doubleClick) << c.attributes;
    }
  }
  EXPECT_EQ(made->Count(), 0u);
}

TEST_F(DialogTest, SnappingSettingsAndTheirDefaults) {
  ASSERT_TRUE(Make(""));
  EXPECT_EQ(dialog->GetPower(), 10);
  EXPECT_EQ(dialog->GetMinSize(), (SSize{0, 0}));
  ASSERT_TRUE(Make("minSize='300,200' snapDeltaTopleft='4,6' snapDeltaBottomright='-4,-8' snapPower='15'"));
  // The live dialog is a clone of the skin's prototype: the settings were copied.
  EXPECT_EQ(dialog->GetPower(), 15);
  EXPECT_EQ(dialog->GetMinSize(), (SSize{300, 200}));
  EXPECT_EQ(dialog->GetSnapTL(), (SSize{4, 6}));
  EXPECT_EQ(dialog->GetSnapBR(), (SSize{-4, -8}));
  // The window root reads minSize as its minimum layout size as well.
  EXPECT_EQ(dialog->MinSize(), (SSize{300, 200}));
  // Registered as control kind 23.
  VVelmoraMobileStyle kind(VelmoraCreate, 23);
  ASSERT_TRUE(kind);
  EXPECT_EQ(std::u16string(kind->GetTagName()), u"dialog");
}

TEST_F(DialogTest, ShowDialogMakesAWindowOfTheRectangleOrOfThePreferredSize) {
  ASSERT_TRUE(Make(""));
  dialog->ShowDialog(nullptr, SRect{10, 20, 330, 260}, nullptr, top.get(), nullptr, nullptr);
  ASSERT_EQ(made->Count(), 1u);
  Var<RecordingWindow> w = made->Last();
  EXPECT_EQ(w->Take(), (V{"callback", "title Statistics", "style 26", "ontop 0", "alpha 1", "shadow 0,-1,-1",
                          "position 10,20,330,260", "create"}));
  EXPECT_EQ(dialog->GetWindow().get(), static_cast<IVelmoraMobileWindow*>(w.get()));
  EXPECT_EQ(Rect(dialog->GetPosition()), "0,0,320,240");
  EXPECT_EQ(dialog->GetCallback(), static_cast<IVelmoraMobileGlyphCallback*>(top.get()));
  // The window calls back the dialog.
  ASSERT_TRUE(w->callback);
  EXPECT_EQ(w->callback->Paint(nullptr, SRect{0, 0, 1, 1}, nullptr), 1);

  dialog->HideDialog();
  EXPECT_EQ(w->Take(), (V{"destroy", "callback -"}));
  EXPECT_FALSE(dialog->GetWindow());
  EXPECT_EQ(dialog->GetCallback(), nullptr);

  // With a preferred size the rectangle gives only the place.
  ASSERT_TRUE(Make("prefSize='200,100'"));
  dialog->ShowDialog(nullptr, SRect{10, 20, 330, 260}, nullptr, top.get(), nullptr, nullptr);
  ASSERT_EQ(made->Count(), 2u);
  const V calls = made->Last()->Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "position 10,20,210,120"), calls.end());
  EXPECT_EQ(Rect(dialog->GetPosition()), "0,0,200,100");
}

TEST_F(DialogTest, AdoptedWindowsAreDestroyedOnHideToo) {
  ShowAdopted("");
  EXPECT_FALSE(adopted->callback);
  dialog->HideDialog();
  EXPECT_EQ(adopted->Take(), (V{"destroy", "callback -"}));
  // Hiding again touches nothing.
  dialog->HideDialog();
  EXPECT_TRUE(adopted->Take().empty());
}

TEST_F(DialogTest, PostPropertiesFlushesEveryDirtyRectangleToTheWindow) {
  ASSERT_TRUE(Make(""));
  dialog->ShowDialog(nullptr, SRect{0, 0, 320, 240}, nullptr, top.get(), nullptr, nullptr);
  Var<RecordingWindow> w = made->Last();
  top->SetProperty(nullptr, UStr(u"postProperties"), nullptr);
  w->Take();
  w->updates.clear();
  const SRect a{0, 0, 100, 100}, b{200, 150, 300, 230};
  dialog->Invalidate(nullptr, &a);
  dialog->Invalidate(nullptr, &b);
  EXPECT_TRUE(w->updates.empty()) << "damage waits for the flush";
  top->SetProperty(nullptr, UStr(u"postProperties"), nullptr);
  V updates;
  for (const SRect& r : w->updates) updates.push_back(Rect(r));
  std::sort(updates.begin(), updates.end());
  EXPECT_EQ(updates, (V{"0,0,100,100", "200,150,300,230"}));
  // Nothing left after the flush.
  w->updates.clear();
  top->SetProperty(nullptr, UStr(u"postProperties"), nullptr);
  EXPECT_TRUE(w->updates.empty());
}

TEST_F(DialogTest, WindowCallbacks) {
  ASSERT_TRUE(Make("hittest='drag'"));
  Var<RecordingLayouter> layouter = VelmoraNew<RecordingLayouter>();
  Var<CountingPostActions> post = VelmoraNew<CountingPostActions>();
  dialog->ShowDialog(nullptr, SRect{0, 0, 64, 48}, nullptr, top.get(), layouter.get(), post.get());
  auto facet = Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>>::Query(
      VelmoraToObject(static_cast<IVelmoraMobileStyle*>(dialog.get())));
  ASSERT_TRUE(facet);

  // Position changes go to the layouter with the dialog's window.
  SRect result{};
  EXPECT_EQ(facet->PositionChanging(SRect{5, 5, 69, 53}, result), -1);
  EXPECT_EQ(layouter->calls, V{"window 5,5,69,53"});
  EXPECT_EQ(Rect(result), "12,5,76,53");
  // A new client size lays the dialog out.
  EXPECT_EQ(facet->PositionChanged(nullptr, SRect{0, 0, 64, 48}, SRect{0, 0, 80, 60}, false), 0);
  EXPECT_EQ(Rect(dialog->GetPosition()), "0,0,80,60");
  // Paint draws into the window's canvas; the out rectangle is emptied.
  Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>();
  ASSERT_EQ(canvas->Init(80, 60, 1, nullptr, 0), 0);
  SRect out{1, 2, 3, 4};
  EXPECT_EQ(facet->Paint(canvas.get(), SRect{0, 0, 80, 60}, &out), 0);
  EXPECT_EQ(Rect(out), "0,0,0,0");
  const SRGBColor px = canvas->ScanLine(10)[10];
  EXPECT_EQ((std::vector<int>{px.r, px.g, px.b}), (std::vector<int>{0, 255, 0}));
  // Update ticks run the post actions; the hit test answers the skin's area.
  facet->CheckUpdate();
  facet->CheckUpdate();
  EXPECT_EQ(post->runs, 2);
  EXPECT_EQ(facet->OnAction(SPoint{20, 20}, SInterAction(kGlyphActionHitProbe, 0)), int(kHitBase) + 2);
  EXPECT_EQ(facet->Minimize(true), 0);

  // Without a layouter and post actions: accepted unchanged, nothing run.
  dialog->HideDialog();
  dialog->ShowDialog(nullptr, SRect{0, 0, 64, 48}, nullptr, top.get(), nullptr, nullptr);
  result = SRect{1, 1, 2, 2};
  EXPECT_EQ(facet->PositionChanging(SRect{5, 5, 69, 53}, result), 0);
  EXPECT_EQ(Rect(result), "1,1,2,2");
  facet->CheckUpdate();
  EXPECT_EQ(post->runs, 2);
}

TEST_F(DialogTest, TheLayouterSnapsTheDialogsWindowWithItsSkinSettings) {
  // No screen: only the other window is a target.
  registry->SetRow(GID_IVelmoraMultipleMonitors, {});
  ASSERT_TRUE(Make("snapDeltaTopleft='10,10' snapDeltaBottomright='-10,-10' snapPower='3' minSize='100,100'"));
  Var<CVelmoraMobileWindowLayouter> layouter = VelmoraNew<CVelmoraMobileWindowLayouter>();
  dialog->ShowDialog(nullptr, SRect{100, 150, 220, 270}, nullptr, top.get(), layouter.get(), nullptr);
  Var<RecordingWindow> w = made->Last();
  ASSERT_TRUE(w);
  Var<RecordingWindow> other = VelmoraNew<RecordingWindow>();
  other->position = SRect{400, 100, 600, 300};
  layouter->SetMainWindow(other.get());
  layouter->StartManageWindow(w.get(), dialog.get());
  auto facet = Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>>::Query(
      VelmoraToObject(static_cast<IVelmoraMobileStyle*>(dialog.get())));
  ASSERT_TRUE(facet);
  // The skin's inner edge 2 px off the other window: pulled onto it (power 3).
  SRect result;
  EXPECT_EQ(facet->PositionChanging(SRect{288, 150, 408, 270}, result), -1);
  EXPECT_EQ(Rect(result), "290,150,410,270");
  // 4 px: beyond this dialog's power.
  EXPECT_EQ(facet->PositionChanging(SRect{286, 150, 406, 270}, result), 0);
  EXPECT_EQ(Rect(result), "286,150,406,270");
  // The skin's minimum size holds while resizing.
  w->position = SRect{290, 150, 410, 270};
  EXPECT_EQ(facet->PositionChanging(SRect{350, 150, 410, 270}, result), -1);
  EXPECT_EQ(Rect(result), "290,150,410,270");
  layouter->StopManageWindow(w.get());
  layouter->SetMainWindow(nullptr);
}

}  // namespace
}  // namespace velmora::test
