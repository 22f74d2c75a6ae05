// The glyph parent on a three-level tree whose root callback holds the real application
// bank: painting order, pointer routing, property routing up and down with local names,
// posts and batches, layout, child management, drags and cloning.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

VUString N(const char16_t* s) { return UStr(s); }

// root (RecordingRoot) <- top {0,0,100,100} <- [a {0,0,50,100}, mid {50,0,100,100} <- [b, c]]
class GlyphParentTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    log = NewLog();
    root = Var<RecordingRoot>(VelmoraNew<RecordingRoot>());
    top = Make<TestParent>(u"top", log);
    mid = Make<TestParent>(u"mid", log);
    a = Make<TestLeaf>(u"a", log);
    b = Make<TestLeaf>(u"b", log);
    c = Make<TestLeaf>(u"c", log);
    a->SetAnchors(SAnchorPoint{0, 0, 0, 0}, SAnchorPoint{0, 0, 128, 256});
    mid->SetAnchors(SAnchorPoint{0, 0, 128, 0}, SAnchorPoint{0, 0, 256, 256});
    b->SetAnchors(SAnchorPoint{0, 0, 0, 0}, SAnchorPoint{0, 0, 256, 128});
    c->SetAnchors(SAnchorPoint{0, 0, 0, 128}, SAnchorPoint{0, 0, 256, 256});
    mid->AddChild(b, false, false, false, nullptr);
    mid->AddChild(c, false, false, false, nullptr);
    top->AddChild(a, false, false, false, nullptr);
    top->AddChild(mid, false, false, false, nullptr);
    top->SetCallback(root);
    top->UpdatePosition(SRect{0, 0, 100, 100});
    root->Take();
  }
  void TearDown() override {
    top->SetCallback(nullptr);
    root = nullptr;
    top = mid = nullptr;
    a = b = c = nullptr;
    ServicesTest::TearDown();
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(*log);
    return out;
  }
  // The application's flush at the end of an update cycle.
  void FlushCycle() {
    root->bank->UpdatePosts(root->bank);
    root->bank->SetProperty(nullptr, N(u"postProperties"), N(u"postProperties").Object());
  }
  int PostListeners() { return root->bank->ListenerCount(N(u"postProperties")); }

  TCallLog log;
  Var<RecordingRoot> root;
  Var<TestParent> top, mid;
  Var<TestLeaf> a, b, c;
};

TEST_F(GlyphParentTest, LayoutFollowsTheAnchorsAndTheBoundIsTheUnion) {
  EXPECT_EQ(Rect(a->GetPosition()), "0,0,50,100");
  EXPECT_EQ(Rect(mid->GetPosition()), "50,0,100,100");
  EXPECT_EQ(Rect(b->GetPosition()), "50,0,100,50");
  EXPECT_EQ(Rect(c->GetPosition()), "50,50,100,100");
  EXPECT_EQ(Rect(top->GetBound()), "0,0,100,100");
  // A disabled child leaves the union; an empty first bound is replaced by the next.
  a->Enable(false);
  top->UpdateBoundRect();
  EXPECT_EQ(Rect(top->GetBound()), "50,0,100,100");
  a->Enable(true);

  // Width 0: nothing changes, the children neither.
  EXPECT_EQ(top->UpdatePosition(SRect{0, 0, 0, 100}), 0);
  EXPECT_EQ(Rect(top->GetPosition()), "0,0,100,100");
  EXPECT_EQ(Rect(c->GetPosition()), "50,50,100,100");
  // A move without a resize shifts the children; a resize lays them out again.
  top->SetPosition(SRect{10, 5, 110, 105}, false);
  EXPECT_EQ(Rect(c->GetPosition()), "60,55,110,105");
  top->UpdatePosition(SRect{0, 0, 200, 50});
  EXPECT_EQ(Rect(b->GetPosition()), "100,0,200,25");
  EXPECT_EQ(Rect(top->GetBound()), "0,0,200,50");
  EXPECT_EQ(top->ArrangeGlyph(nullptr), -1);
}

TEST_F(GlyphParentTest, PaintingStartsAtTheTopmostOpaqueChild) {
  // p holds A (index 0) and B (index 1), both filling it.
  Var<TestParent> p = Make<TestParent>(u"p", log);
  Var<TestLeaf> pa = Make<TestLeaf>(u"A", log), pb = Make<TestLeaf>(u"B", log);
  p->AddChild(pa, false, false, true, nullptr);
  p->AddChild(pb, false, false, true, nullptr);
  p->UpdatePosition(SRect{0, 0, 100, 100});
  const SRect dirty{10, 10, 20, 20}, outside{200, 200, 210, 210};
  pa->opaque = pb->opaque = true;
  EXPECT_EQ(p->CheckPaint(&dirty), 0);
  EXPECT_EQ(p->OnPaint(nullptr, SPoint{}, &dirty), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"paint B"}));
  pb->opaque = false;  // index 0 is never asked: A, then B
  EXPECT_EQ(p->CheckPaint(&dirty), 0);
  p->OnPaint(nullptr, SPoint{}, &dirty);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"paint A", "paint B"}));
  pa->opaque = false;
  EXPECT_EQ(p->CheckPaint(&dirty), 1);
  EXPECT_EQ(p->OnPaint(nullptr, SPoint{}, &outside), 1);
  EXPECT_EQ(p->CheckPaint(&outside), 1);
  EXPECT_EQ(p->CheckPaint(nullptr), 1);
  EXPECT_TRUE(TakeLog().empty());
  // Down the three levels: children whose bound misses the dirty rectangle paint nothing.
  const SRect corner{60, 60, 70, 70};
  top->OnPaint(nullptr, SPoint{}, &corner);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"paint c"}));
  // The first negative child result is passed on; painting goes on above it.
  a->paintAnswer = -3;
  b->paintAnswer = -4;
  EXPECT_EQ(top->OnPaint(nullptr, SPoint{}, nullptr), -3);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"paint a", "paint b", "paint c"}));
  EXPECT_EQ(Make<TestParent>(u"empty", log)->OnPaint(nullptr, SPoint{}, nullptr), 0);
}

TEST_F(GlyphParentTest, PointerChildKeepsTheActionsUntilAnotherChildIsProbed) {
  a->probe = true;
  EXPECT_EQ(top->OnAction(SPoint{60, 10}, SInterAction(kGlyphActionPress, 0)), kGlyphActionTaken);
  EXPECT_EQ(mid->PointerChild(), static_cast<IVelmoraMobileGlyph*>(b.get()));
  // A drag outside the parent still reaches b.
  EXPECT_EQ(top->OnAction(SPoint{150, 10}, SInterAction(kGlyphActionMove, 1)), kGlyphActionTaken);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:act 3", "b:act 1"}));
  // A plain move over a (which answers the probe) sends b a leave; a takes the move.
  top->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionMove, 0));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:leave", "a:act 1"}));
  EXPECT_EQ(top->PointerChild(), static_cast<IVelmoraMobileGlyph*>(a.get()));
  // Probes never make a pointer child; keys are not routed; a leave forgets.
  EXPECT_EQ(top->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionKeyDown, 0x08)), 0);
  EXPECT_EQ(top->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionLeave, 0)), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:leave"}));
  EXPECT_EQ(top->PointerChild(), nullptr);
  EXPECT_NE(top->OnAction(SPoint{10, 10}, SInterAction(kGlyphActionHitProbe, 0)), 0);
  EXPECT_EQ(top->PointerChild(), nullptr);
  // A pointer child that stops taking actions is let go.
  top->OnAction(SPoint{60, 10}, SInterAction(kGlyphActionPress, 0));
  b->actionAnswer = 0;
  EXPECT_EQ(top->OnAction(SPoint{60, 20}, SInterAction(kGlyphActionRelease, 0)), 0);
  EXPECT_EQ(mid->PointerChild(), nullptr);
}

// Answers no probe and no plain move, as a video area does where no panel lies over it;
// actionAnswer 0 makes it act on a press without taking it.
class PressLeaf : public TestLeaf {
 public:
  using TestLeaf::TestLeaf;
  int OnAction(SPoint p, SInterAction a) override {
    const int r = TestLeaf::OnAction(p, a);
    return a.kind == kGlyphActionMove && a.button == 0 ? 0 : r;
  }
};

// A ground that takes everything under a child that answers no probe: a plain move makes
// the ground the pointer child, and presses must still reach the child above it.
TEST_F(GlyphParentTest, APressGoesToWhatLiesUnderThePointerNotToTheChildThatHadTheMove) {
  for (const int videoAnswer : {0, kGlyphActionTaken}) {
    SCOPED_TRACE(videoAnswer);
    Var<TestParent> p = Make<TestParent>(u"p", log);
    Var<TestLeaf> ground = Make<TestLeaf>(u"ground", log);
    Var<PressLeaf> video = Make<PressLeaf>(u"video", log);
    ground->probe = true;
    video->actionAnswer = videoAnswer;
    p->AddChild(ground, false, false, true, nullptr);
    p->AddChild(video, false, false, true, nullptr);
    p->UpdatePosition(SRect{0, 0, 100, 100});
    p->OnAction(SPoint{40, 40}, SInterAction(kGlyphActionMove, 0));
    EXPECT_EQ(p->PointerChild(), static_cast<IVelmoraMobileGlyph*>(ground.get()));
    TakeLog();
    for (const int kind : {kGlyphActionPress, kGlyphActionDoubleClick}) {
      p->OnAction(SPoint{41, 40}, SInterAction(kGlyphActionMove, 0));
      TakeLog();
      EXPECT_EQ(p->OnAction(SPoint{41, 40}, SInterAction(kind, 1)), kGlyphActionTaken);
      const std::string k = std::to_string(kind);
      if (videoAnswer == 0) {
        // The video acts on it and leaves it to the ground, which keeps the pointer.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"video:act " + k, "ground:act " + k}));
        EXPECT_EQ(p->PointerChild(), static_cast<IVelmoraMobileGlyph*>(ground.get()));
      } else {
        // The video takes it: the ground hears that the pointer left it.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"video:act " + k, "ground:leave"}));
        EXPECT_EQ(p->PointerChild(), static_cast<IVelmoraMobileGlyph*>(video.get()));
        // A drag, even outside, and the release go to the video, which took the press.
        p->OnAction(SPoint{150, 40}, SInterAction(kGlyphActionMove, 1));
        p->OnAction(SPoint{41, 40}, SInterAction(kGlyphActionRelease, 1));
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"video:act 1", "video:act 4"}));
      }
    }
  }
}

TEST_F(GlyphParentTest, NamesTravelUpToTheBankAndDownToTheListeners) {
  EXPECT_EQ(mid->ListenProperty(b, N(u"volume")), 0);
  EXPECT_EQ(mid->ListenProperty(c, N(u"volume")), 0);
  EXPECT_EQ(root->bank->ListenerCount(N(u"volume")), 1);  // top, once
  EXPECT_EQ(top->ListenerCount(N(u"volume")), 1);         // mid
  // The setter is told too.
  EXPECT_EQ(mid->SetProperty(c, N(u"volume"), IntValue(5)), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:volume=i:5", "c:volume=i:5"}));
  EXPECT_EQ(ValueText(c->GetCallback()->GetProperty(c, N(u"volume"))), "i:5");
  // Only children listen here, unless the parent accepts anybody.
  EXPECT_EQ(mid->ListenProperty(a, N(u"volume")), -1);
  mid->SetAcceptsAnyListener(true);
  EXPECT_EQ(mid->ListenProperty(a, N(u"volume")), 0);
  EXPECT_EQ(mid->UnlistenProperty(a, N(u"volume")), 0);
  mid->SetAcceptsAnyListener(false);
  // The last listener leaving takes the subscription away above.
  EXPECT_EQ(mid->UnlistenProperty(b, N(u"volume")), 0);
  EXPECT_EQ(mid->UnlistenProperty(b, N(u"volume")), -1);
  EXPECT_EQ(mid->UnlistenProperty(c, N(u"volume")), 0);
  EXPECT_EQ(root->bank->ListenerCount(N(u"volume")), 0);
  EXPECT_EQ(top->ListenerCount(N(u"volume")), 0);
  EXPECT_EQ(mid->UnlistenProperty(c, N(u"nothing")), -1);
  // A leaf's own list subscribes when it is attached.
  b->listens = {u"title"};
  b->SetCallback(mid->CallbackFacet());
  EXPECT_EQ(root->bank->ListenerCount(N(u"title")), 1);
  root->bank->SetProperty(nullptr, N(u"title"), StrValue(u"t"));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:title=s:t"}));
}

TEST_F(GlyphParentTest, LocalNamesStopAtTheirControl) {
  EXPECT_EQ(mid->AddLocalPropertyList(b, N(u"list"), CMobileGlyphParent::kPushControlList), 0);
  EXPECT_EQ(GlyphName(b), "list");
  EXPECT_TRUE(mid->IsLocalProperty(N(u"list.click")));
  EXPECT_TRUE(mid->IsLocalProperty(N(u"list.released")));
  EXPECT_FALSE(mid->IsLocalProperty(N(u"list.position")));
  mid->ListenProperty(b, N(u"list.click"));
  mid->ListenProperty(b, N(u"list.position"));
  EXPECT_EQ(root->bank->CheckListeners(N(u"list.click")), 0);
  EXPECT_EQ(root->bank->CheckListeners(N(u"list.position")), 1);
  EXPECT_EQ(mid->SetProperty(c, N(u"list.click"), IntValue(1)), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"list:list.click=i:1"}));
  EXPECT_EQ(root->bank->CheckListeners(N(u"list.click")), 0);
  EXPECT_EQ(ValueText(mid->GetProperty(c, N(u"list.click"))), "i:1");
  EXPECT_FALSE(root->bank->GetProperty(nullptr, N(u"list.click")));
  // The slider list.
  top->AddLocalPropertyList(nullptr, N(u"s"), CMobileGlyphParent::kSliderList);
  EXPECT_TRUE(top->IsLocalProperty(N(u"s.deferredPos")));
  EXPECT_TRUE(top->IsLocalProperty(N(u"s.dynamicPosition")));
  EXPECT_FALSE(top->IsLocalProperty(N(u"s.click")));
}

TEST_F(GlyphParentTest, BatchDeliversSwitchedAtOnceAndTheRestOnceAtTheEnd) {
  mid->ListenProperty(b, N(u"volume"));
  mid->ListenProperty(b, N(u"switched"));
  mid->ListenProperty(b, N(u"title"));
  mid->CloseUpdate(true);
  EXPECT_TRUE(mid->IsBatching());
  root->bank->SetProperty(nullptr, N(u"volume"), IntValue(1));
  root->bank->SetProperty(nullptr, N(u"title"), StrValue(u"x"));
  root->bank->SetProperty(nullptr, N(u"volume"), IntValue(2));
  root->bank->SetProperty(nullptr, N(u"switched"), IntValue(1));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:switched=i:1"}));
  root->bank->SetProperty(nullptr, N(u"volume"), IntValue(3));
  mid->CloseUpdate(false);
  EXPECT_FALSE(mid->IsBatching());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:volume=i:3", "b:title=s:x"}));
  // Without a callback the names wait for a later close.
  mid->CloseUpdate(true);
  root->bank->SetProperty(nullptr, N(u"volume"), IntValue(4));
  top->SetCallback(nullptr);
  mid->CloseUpdate(false);
  EXPECT_TRUE(TakeLog().empty());
  top->SetCallback(root);
  mid->CloseUpdate(true);
  mid->CloseUpdate(false);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:volume=i:4"}));
}

TEST_F(GlyphParentTest, LocalPostsWaitForPostProperties) {
  mid->AddLocalProperty(N(u"x.pos"));
  mid->ListenProperty(b, N(u"x.pos"));
  EXPECT_EQ(mid->PostProperty(c, N(u"x.pos"), IntValue(1)), -1);  // the answer of a local post
  EXPECT_EQ(mid->PostProperty(c, N(u"x.pos"), IntValue(2)), -1);
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(PostListeners(), 1);
  // A post of an application name goes to the bank and is flushed first.
  mid->ListenProperty(b, N(u"volume"));
  EXPECT_EQ(mid->PostProperty(c, N(u"volume"), IntValue(9)), 0);
  FlushCycle();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:volume=i:9", "b:x.pos=i:2"}));
  EXPECT_EQ(PostListeners(), 0);
  EXPECT_TRUE(mid->ListenedNames().empty());
  FlushCycle();
  EXPECT_TRUE(TakeLog().empty());

  // Many posts leave one subscription and one listened name.
  for (int i = 0; i < 10000; ++i) mid->PostProperty(c, N(u"x.pos"), IntValue(i));
  EXPECT_EQ(PostListeners(), 1);
  EXPECT_EQ(mid->ListenedNames().size(), 1u);
  // Detaching takes the subscription away; attaching again brings it back while posts wait.
  top->SetCallback(nullptr);
  EXPECT_EQ(PostListeners(), 0);
  top->SetCallback(root);
  EXPECT_EQ(PostListeners(), 1);
  FlushCycle();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:x.pos=i:9999"}));
  EXPECT_EQ(PostListeners(), 0);
}

TEST_F(GlyphParentTest, NestedPostersAreAllFlushed) {
  // Both mid and top post local values in the same cycle.
  mid->AddLocalProperty(N(u"m"));
  top->AddLocalProperty(N(u"t"));
  mid->ListenProperty(b, N(u"m"));
  top->ListenProperty(a, N(u"t"));
  mid->PostProperty(b, N(u"m"), IntValue(1));
  top->PostProperty(a, N(u"t"), IntValue(2));
  EXPECT_EQ(PostListeners(), 1);  // top, for itself and for mid
  FlushCycle();
  std::vector<std::string> got = TakeLog();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a:t=i:2", "b:m=i:1"}));
  EXPECT_EQ(PostListeners(), 0);
  EXPECT_EQ(top->ListenerCount(N(u"postProperties")), 0);
}

TEST_F(GlyphParentTest, NeedMoveArrangesTheChild) {
  EXPECT_EQ(mid->SetProperty(b, N(u"needMove"), nullptr), -1);
  EXPECT_EQ(mid->SetProperty(b, N(u"needMove"), IntValue(1)), -1);
  b->SetAnchors(SAnchorPoint{0, 0, 0, 0}, SAnchorPoint{10, 10, 0, 0});
  EXPECT_EQ(mid->PostProperty(b, N(u"needMove"), VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(b.get()))), 0);
  EXPECT_EQ(Rect(b->GetPosition()), "50,0,60,10");
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv top 50,0,100,50"}));
}

TEST_F(GlyphParentTest, InvalidationAndMovesTravelUp) {
  EXPECT_EQ(mid->Invalidate(nullptr, nullptr), 0);
  mid->Invalidate(b, nullptr);
  const SRect area{1, 2, 3, 4};
  mid->Invalidate(b, &area);
  EXPECT_EQ(mid->InvalidateNoPaint(b, area), 0);
  EXPECT_EQ(mid->InvalidateNoPaint(nullptr, area), 1);
  EXPECT_EQ(mid->MoveRect(b, area, SPoint{5, 6}), 0);
  EXPECT_EQ(mid->MoveRect(nullptr, area, SPoint{5, 6}), -1);
  EXPECT_EQ(mid->Update(b), 0);
  c->Enable(false);
  mid->UpdateBound(c);
  EXPECT_EQ(Rect(mid->GetBound()), "50,0,100,50");
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv top 50,0,100,50", "inv top 1,2,3,4", "nopaint b 1,2,3,4",
                                                    "move top 1,2,3,4 -> 5,6", "update top", "bound top"}));
  // A drag of b becomes a proposed move of top, shifted by the same amount.
  root->tryAnswer = 7;
  EXPECT_EQ(mid->TryMove(b, SRect{55, 2, 105, 52}), 7);
  EXPECT_EQ(mid->FreeMove(b, SRect{45, 0, 95, 50}), 7);
  EXPECT_EQ(mid->TryMove(nullptr, SRect{}), -1);
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"try top 5,2,105,102", "free top -5,0,95,100"}));
  top->SetCallback(nullptr);
  EXPECT_EQ(mid->MoveRect(b, area, SPoint{}), 1);
  EXPECT_EQ(top->Update(mid), -1);
  EXPECT_EQ(top->TryMove(mid, SRect{}), -1);
}

TEST_F(GlyphParentTest, ChildManagement) {
  Var<TestLeaf> d = Make<TestLeaf>(u"d", log);
  // Inserted beneath c, attached, arranged and repainted.
  EXPECT_EQ(mid->AddChild(d, false, true, true, c), 0);
  EXPECT_EQ(mid->GetChilds()->FindIndex(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(d.get()))), 1);
  EXPECT_EQ(d->GetCallback(), mid->CallbackFacet());
  EXPECT_EQ(Rect(d->GetPosition()), "50,0,100,100");
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv top 50,0,100,100"}));
  // A clone is added in place of the glyph itself.
  EXPECT_EQ(mid->AddChild(d, true, false, false, nullptr), 0);
  EXPECT_EQ(mid->GetChilds()->Count(), 4);
  EXPECT_NE(mid->GetChilds()->TGetIndexed(3).get(), static_cast<IVelmoraMobileGlyph*>(d.get()));
  EXPECT_EQ(mid->AddChild(nullptr, false, false, false, nullptr), -1);

  // Leaving the list always detaches (the callback is not counted).
  EXPECT_EQ(mid->FreeChild(d, true), 0);
  EXPECT_EQ(d->GetCallback(), nullptr);
  EXPECT_EQ(mid->FreeChild(d, true), -1);
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv top 50,0,100,100"}));

  // ReplaceChild puts the new glyph in the old one's place.
  Var<TestParent> e = Make<TestParent>(u"e", log);
  EXPECT_LT(mid->ReplaceChild(d, e), 0);
  EXPECT_EQ(mid->ReplaceChild(b, e), 0);
  EXPECT_EQ(b->GetCallback(), nullptr);
  EXPECT_EQ(mid->GetChilds()->TGetIndexed(0).get(), static_cast<IVelmoraMobileGlyph*>(e.get()));
  EXPECT_EQ(Rect(e->GetPosition()), "50,0,100,100");

  // Hiding cascades only when the caller is the parent's own callback.
  top->HideGlyph(nullptr, true, false);
  EXPECT_FALSE(mid->IsHidden());
  top->HideGlyph(root, true, false);
  EXPECT_TRUE(mid->IsHidden());
  EXPECT_TRUE(c->IsHidden());
  mid->HideGlyph(root, false, false);  // not mid's callback
  EXPECT_FALSE(mid->IsHidden());
  EXPECT_TRUE(c->IsHidden());

  // Finding, depth first; OSD panels concatenated in child order.
  EXPECT_EQ(top->FindGlyph(N(u"c"), true).get(), static_cast<IVelmoraMobileGlyph*>(c.get()));
  EXPECT_EQ(top->FindGlyph(N(u"top"), true).get(), static_cast<IVelmoraMobileGlyph*>(top.get()));
  EXPECT_FALSE(top->FindGlyph(N(u"zz"), true));
  EXPECT_FALSE(top->GetOSDPanels());
  c->osd = a->osd = true;
  VSmartArray panels = top->GetOSDPanels();
  ASSERT_TRUE(panels);
  ASSERT_EQ(panels->Count(), 2);
  EXPECT_EQ(panels->GetIndexed(0).get(), VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(a.get())));
  EXPECT_EQ(panels->GetIndexed(1).get(), VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(c.get())));
  EXPECT_FALSE(top->GetGlyphAt(SPoint{60, 60}));  // leaves answer null

  // FreeChilds detaches all and forgets the listeners.
  mid->ListenProperty(c, N(u"volume"));
  mid->FreeChilds(true);
  EXPECT_EQ(c->GetCallback(), nullptr);
  EXPECT_EQ(mid->GetChilds()->Count(), 0);
  EXPECT_EQ(mid->ListenerCount(N(u"volume")), 0);
  EXPECT_EQ(root->bank->ListenerCount(N(u"volume")), 0);
}

TEST_F(GlyphParentTest, SmartCloneReusesRepeatedPrototypes) {
  Var<TestParent> proto = Make<TestParent>(u"proto", log);
  Var<TestLeaf> x = Make<TestLeaf>(u"x", log);
  VSmartTArray<VVelmoraMobileStyle> styles;
  styles->Add(VelmoraToObject(static_cast<IVelmoraMobileStyle*>(x.get())));
  styles->Add(VelmoraToObject(static_cast<IVelmoraMobileStyle*>(x.get())));
  EXPECT_EQ(proto->Clone(styles), 0);
  EXPECT_EQ(x->GetCallback(), nullptr);  // prototypes stay unattached
  proto->AddLocalProperty(N(u"local"));

  Var<TestParent> reused(VelmoraNew<TestParent>(proto.get(), true));
  ASSERT_EQ(reused->GetChilds()->Count(), 2);
  EXPECT_EQ(reused->GetChilds()->TGetIndexed(0).get(), reused->GetChilds()->TGetIndexed(1).get());
  EXPECT_NE(reused->GetChilds()->TGetIndexed(0).get(), static_cast<IVelmoraMobileGlyph*>(x.get()));
  EXPECT_TRUE(reused->IsLocalProperty(N(u"local")));
  Var<TestParent> plain(VelmoraNew<TestParent>(proto.get(), false));
  EXPECT_NE(plain->GetChilds()->TGetIndexed(0).get(), plain->GetChilds()->TGetIndexed(1).get());
  EXPECT_EQ(GlyphName(plain), "proto");

  // FindClones maps every element to the clone at the same index.
  VSmartTArray<VVelmoraMobileGlyph> asked;
  asked->Add(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(x.get())));
  asked->Add(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(a.get())));  // not in the prototype
  VSmartTArray<VVelmoraMobileGlyph> found = plain->FindClones(asked, proto);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->TGetIndexed(0).get(), plain->GetChilds()->TGetIndexed(0).get());
  EXPECT_FALSE(found->TGetIndexed(1));
  EXPECT_EQ(plain->FindClones(asked, nullptr)->Count(), 0);
  EXPECT_FALSE(plain->FindClones(nullptr, proto));
  EXPECT_FALSE(plain->FindClone(nullptr, proto));

  // A null style is refused and the others kept.
  styles->Add(nullptr);
  EXPECT_EQ(proto->Clone(styles), -1);
  EXPECT_EQ(proto->GetChilds()->Count(), 2);
}

TEST_F(GlyphParentTest, CloneOfALiveTreeListensAgainAndWorksWhenAttached) {
  mid->ListenProperty(b, N(u"volume"));
  Var<TestParent> copy(VelmoraNew<TestParent>(mid.get(), false));
  ASSERT_EQ(copy->GetChilds()->Count(), 2);
  IVelmoraMobileGlyph* bClone = copy->GetChilds()->TGetIndexed(0).get();
  EXPECT_EQ(copy->ListenerCount(N(u"volume")), 1);
  EXPECT_EQ(bClone->GetCallback(), copy->CallbackFacet());
  // Attached under top, the copy hears the bank like the original.
  top->AddChild(copy, false, false, true, nullptr);
  root->bank->SetProperty(nullptr, N(u"volume"), IntValue(2));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:volume=i:2", "b:volume=i:2"}));
  top->FreeChild(copy, false);
  EXPECT_EQ(root->bank->ListenerCount(N(u"volume")), 1);
}


TEST_F(GlyphParentTest, OneSubscriptionAboveServesTheParentAndItsChildren) {
  // mid listens to "title" itself and for b: b leaving keeps mid's own subscription.
  top->SetCallback(nullptr);
  mid->listens = {u"title"};
  top->SetCallback(root);
  mid->ListenProperty(b, N(u"title"));
  EXPECT_EQ(root->bank->ListenerCount(N(u"title")), 1);
  EXPECT_EQ(mid->UnlistenProperty(b, N(u"title")), 0);
  EXPECT_EQ(top->ListenerCount(N(u"title")), 1);
  // And renaming mid (its own names leave) keeps the subscription b still needs.
  mid->ListenProperty(c, N(u"title"));
  mid->listens = {};
  mid->ForcePropertyName(N(u"mid2"));
  EXPECT_EQ(top->ListenerCount(N(u"title")), 1);
  root->bank->SetProperty(nullptr, N(u"title"), StrValue(u"t"));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c:title=s:t"}));
  // A child freed with subscriptions made on its behalf takes them along.
  mid->FreeChild(c, false);
  EXPECT_EQ(top->ListenerCount(N(u"title")), 0);
  EXPECT_EQ(root->bank->ListenerCount(N(u"title")), 0);
}

}  // namespace
}  // namespace velmora::test
