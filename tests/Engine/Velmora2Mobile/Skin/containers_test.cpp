// The body and focus containers: children laid out again on resize, children taken from
// the style server's child list, focus members gathered on attach and again on
// "updateSubFocuses", "resetFocus", keys along and across the list, a focused member
// that takes keys itself, and the skin attributes.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"
#include "Engine/Velmora2Mobile/Skin/ControlFocus.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "tests/Engine/Velmora2Mobile/Skin/FocusTestKit.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::FirstElement;
using velmora::test::FocusLog;
using velmora::test::RecordingRoot;
using velmora::test::TestFocusable;
using velmora::test::US;

// Key bits handed to OnAction. Each is a single bit, so they cannot overlap.
constexpr int kLeft = 0x08, kRight = 0x10, kUp = 0x20, kDown = 0x40;

// Holds a focus container, its children and the root it is attached to. The container exists only
// after MakeFocus; tests of the body build their own objects and use just the log.
class Containers : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    root = VelmoraNew<RecordingRoot>();
  }
  void TearDown() override {
    // Detaches the container while the root and the children are still held here; they are
    // released in the lines below. Tests that never call MakeFocus have no container, hence the
    // check.
    if (focus) focus->SetCallback(nullptr);
    focus = nullptr;
    members.clear();
    root = nullptr;
    ServicesTest::TearDown();
  }
  // A focus container with children in a row (or a column), attached to the root.
  void MakeFocus(int n, bool vertical, const char* attributes = "") {
    Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
    focus = VelmoraNew<CControlFocus>();
    const std::string xml = std::string("<focus vertical=\"") + (vertical ? "true" : "false") + "\" " + attributes + "/>";
    // The attributes must be loaded before the container is attached, because attaching already
    // decides which member gets the focus, and focusremove changes that choice.
    ASSERT_GE(focus->LoadGlyphStyle(FirstElement(xml).get(), server.get()), 0);
    for (int i = 0; i < n; ++i) {
      // Names run A, B, C by index, so an attribute such as initial="C" means index 2.
      const char16_t name[2] = {char16_t(u'A' + i), 0};
      members.emplace_back(VelmoraNew<TestFocusable>(name, &log));
      // Cells of 30 pixels every 40 pixels: for three children 0 to 30, 40 to 70 and 80 to 110
      // along the list, and 0 to 30 across it.
      const SRect at = vertical ? SRect{0, 40 * i, 30, 40 * i + 30} : SRect{40 * i, 0, 40 * i + 30, 30};
      SAnchorPoint tl{at.left, at.top, 0, 0}, br{at.right, at.bottom, 0, 0};
      members.back()->SetAnchors(tl, br);
      focus->AddChild(members.back().get(), false, false, true, nullptr);
    }
    // Attached after the children were added, since members are gathered at this point. A child
    // added later is not a member until the members are gathered again.
    focus->SetCallback(root.get());
    focus->SetPosition(SRect{0, 0, 400, 400}, false);
  }
  // The result is kGlyphActionTaken when the container used the key up, and 0 when the key travels
  // on. A 0 does not mean that the focus stayed where it was.
  int Key(int kind, int bits) { return focus->OnAction(SPoint{0, 0}, SInterAction(kind, bits)); }
  // An index into the gathered members, or -1 when none has the focus.
  int FocusedIndex() { return focus->FocusedIndex(); }

  Var<RecordingRoot> root;
  Var<CControlFocus> focus;
  std::vector<Var<TestFocusable>> members;
  // The children write here through the address they were built with. It is the last field and so
  // is destroyed first, which is why TearDown has to let go of the children earlier.
  FocusLog log;
};

TEST_F(Containers, BodyLaysItsChildrenOutOnResize) {
  Var<CControlBody> body(VelmoraNew<CControlBody>());
  Var<TestFocusable> child(VelmoraNew<TestFocusable>(u"C", &log));
  // The last two anchor values are fractions of the parent's size in 256ths. At width 200 the left
  // edge is 200 * 128 / 256 = 100 and the right edge 200; at width 400 they become 200 and 400.
  child->SetAnchors(SAnchorPoint{0, 0, 128, 0}, SAnchorPoint{0, 0, 256, 256});
  body->AddChild(child.get(), false, false, true, nullptr);
  body->SetPosition(SRect{0, 0, 200, 100}, false);
  EXPECT_EQ(child->GetPosition(), (SRect{100, 0, 200, 100}));
  body->SetPosition(SRect{0, 0, 400, 100}, false);
  EXPECT_EQ(child->GetPosition(), (SRect{200, 0, 400, 100}));
  // A move without a size change shifts the child.
  body->SetPosition(SRect{10, 5, 410, 105}, false);
  EXPECT_EQ(child->GetPosition(), (SRect{210, 5, 410, 105}));
  EXPECT_EQ(std::u16string(body->GetTagName()), u"body");
  body->FreeChilds(false);
}

TEST_F(Containers, BodyTakesTheChildrenTheServerCollected) {
  Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
  VSmartTArray<VVelmoraMobileStyle> childs;
  Var<TestFocusable> a(VelmoraNew<TestFocusable>(u"A", &log)), b(VelmoraNew<TestFocusable>(u"B", &log));
  childs->Add(VelmoraToObject(static_cast<IVelmoraMobileStyle*>(a.get())));
  childs->Add(VelmoraToObject(static_cast<IVelmoraMobileStyle*>(b.get())));
  server->SetChilds(childs.get());
  Var<CControlBody> body(VelmoraNew<CControlBody>());
  // The element has no children of its own; the body takes them from the list set on the server,
  // in that order.
  ASSERT_GE(body->LoadGlyphStyle(FirstElement("<body/>").get(), server.get()), 0);
  // The list is withdrawn before the children are checked, so the body must have taken them while
  // loading.
  server->SetChilds(nullptr);
  VSmartTArray<VVelmoraMobileGlyph> kids = body->GetChilds();
  ASSERT_EQ(kids->Count(), 2);
  EXPECT_EQ(kids->TGetIndexed(0).get(), static_cast<IVelmoraMobileGlyph*>(a.get()));
  EXPECT_EQ(kids->TGetIndexed(1).get(), static_cast<IVelmoraMobileGlyph*>(b.get()));
  // A clone gets clones of the children.
  VVelmoraMobileStyle copy = body->CloneStyle();
  VVelmoraMobileGlyphParent parent = VVelmoraMobileGlyphParent::Query(copy.Object());
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->GetChilds()->Count(), 2);
  // The copy owns different objects, so original and copy have to free their children separately,
  // as the two calls below do.
  EXPECT_NE(parent->GetChilds()->TGetIndexed(0).get(), static_cast<IVelmoraMobileGlyph*>(a.get()));
  parent->FreeChilds(false);
  body->FreeChilds(false);
}

TEST_F(Containers, AttachingFocusesTheFirstAndRebuildingKeepsTheFocus) {
  MakeFocus(3, false);
  EXPECT_EQ(focus->MemberCount(), 3);
  EXPECT_EQ(FocusedIndex(), 0);
  // Moves the focus away from index 0, where attaching puts it, so that a rebuild that started
  // afresh would show.
  focus->SetMember(members[2].get(), false);
  // A child asks for the members to be gathered again: the focused one keeps the focus.
  members[0]->GetCallback()->SetProperty(members[0]->ListenerFacet(), US("updateSubFocuses").get(), nullptr);
  EXPECT_EQ(focus->MemberCount(), 3);
  EXPECT_EQ(FocusedIndex(), 2);
  // Detached, the container has no members.
  focus->SetCallback(nullptr);
  EXPECT_EQ(focus->MemberCount(), 0);
  // Detaching also clears the link from the member back to its container, not just the container's
  // list.
  EXPECT_EQ(members[0]->FocusManager(), nullptr);
}

TEST_F(Containers, FocusRemoveFocusesNothingOnAttach) {
  MakeFocus(3, false, "focusremove=\"true\"");
  EXPECT_EQ(focus->MemberCount(), 3);
  // The members are gathered as usual; it is only the first focus that is left out.
  EXPECT_EQ(FocusedIndex(), -1);
}

// With autoreset the focus goes to the member named by initial, or to the first one if the name is
// missing or matches nobody. With focusremove it goes to nobody, even without autoreset. With
// neither attribute the message changes nothing.
TEST_F(Containers, ResetFocus) {
  struct Row {
    const char* attributes;
    int before, after;
  } rows[] = {
      {"autoreset=\"true\" initial=\"C\"", 1, 2},
      {"autoreset=\"true\" initial=\"nobody\"", 1, 0},
      {"autoreset=\"true\"", 2, 0},
      {"focusremove=\"true\"", 1, -1},
      {"", 1, 1},
  };
  for (const Row& r : rows) {
    MakeFocus(3, false, r.attributes);
    focus->SetMember(members[size_t(r.before)].get(), false);
    // The message goes through the root's bank rather than to the container directly, so the
    // container must be listening there while it is attached.
    root->bank->SetProperty(nullptr, US("resetFocus").get(), nullptr);
    EXPECT_EQ(FocusedIndex(), r.after) << r.attributes;
    focus->SetCallback(nullptr);
    focus = nullptr;
    // MakeFocus appends to this list. Without clearing it, members[0] to members[2] in the next
    // row would still be the children of the previous container.
    members.clear();
  }
}

TEST_F(Containers, KeysAlongAHorizontalListWrap) {
  MakeFocus(3, false);
  focus->SetMember(members[2].get(), false);
  // From the last member to the right wraps to index 0, and the left key then wraps back to 2.
  EXPECT_EQ(Key(7, kRight), kGlyphActionTaken);
  EXPECT_EQ(FocusedIndex(), 0);
  EXPECT_EQ(Key(7, kLeft), kGlyphActionTaken);
  EXPECT_EQ(FocusedIndex(), 2);
  EXPECT_EQ(Key(8, kLeft), 0);  // key up does not move
  EXPECT_EQ(FocusedIndex(), 2);
  // Across the list: nobody below, so the key travels on.
  EXPECT_EQ(Key(7, kDown), 0);
  EXPECT_EQ(FocusedIndex(), 2);
}

TEST_F(Containers, KeysAlongAVerticalListMoveButTravelOn) {
  MakeFocus(3, true);
  EXPECT_TRUE(focus->IsVertical());
  focus->SetMember(members[2].get(), false);
  // The focus moves and wraps from 2 to 0, yet the key is reported as not taken, unlike in a
  // horizontal list. Callers must not read the 0 as a sign that nothing happened.
  EXPECT_EQ(Key(7, kDown), 0);
  EXPECT_EQ(FocusedIndex(), 0);
  EXPECT_EQ(Key(7, kUp), 0);
  EXPECT_EQ(FocusedIndex(), 2);
  EXPECT_EQ(Key(7, kRight), 0);  // nobody to the right
}

TEST_F(Containers, DownJumpsToTheNearestMemberBelow) {
  MakeFocus(3, false);
  // D below B, E below A but further down.
  Var<TestFocusable> d(VelmoraNew<TestFocusable>(u"D", &log)), e(VelmoraNew<TestFocusable>(u"E", &log));
  // D starts at y 60, 30 pixels under A's lower edge, but one column to the right. E is straight
  // below A but starts at y 200, 170 pixels away. The nearer one wins although it is not in A's
  // column.
  d->SetAnchors(SAnchorPoint{40, 60, 0, 0}, SAnchorPoint{70, 90, 0, 0});
  e->SetAnchors(SAnchorPoint{0, 200, 0, 0}, SAnchorPoint{30, 230, 0, 0});
  focus->AddChild(d.get(), false, false, true, nullptr);
  focus->AddChild(e.get(), false, false, true, nullptr);
  members.push_back(d);
  members.push_back(e);
  // D and E joined after the container was attached, so they have to be gathered before a key can
  // reach them.
  focus->UpdateFocuses();
  focus->SetMember(members[0].get(), false);
  EXPECT_EQ(Key(7, kDown), kGlyphActionTaken);
  EXPECT_EQ(focus->GetFocused().get(), static_cast<IVelmoraMobileFocus*>(d.get()));
  EXPECT_EQ(Key(7, kUp), kGlyphActionTaken);
}

TEST_F(Containers, AFocusedSliderGetsSideKeysFirst) {
  MakeFocus(3, false);
  members[1]->takesSideKeys = true;
  focus->SetMember(members[1].get(), false);
  // Drops what was logged so far, so that the log below holds nothing but the effect of the one
  // key.
  log.clear();
  EXPECT_EQ(Key(7, kRight), kGlyphActionTaken);
  EXPECT_EQ(FocusedIndex(), 1);
  // The member saw the key once and took it; without takesSideKeys the right key would have moved
  // the focus to index 2.
  EXPECT_EQ(log, (FocusLog{"Bkey"}));
  // Other keys still move the focus.
  EXPECT_EQ(Key(7, kUp), 0);
  EXPECT_EQ(FocusedIndex(), 1);
}

TEST_F(Containers, AttributesAndClones) {
  MakeFocus(2, true, "autoreset=\"true\" initial=\"%x%\" allowFadeIn=\"false\" focusremove=\"true\"");
  EXPECT_TRUE(focus->IsVertical());
  EXPECT_TRUE(focus->IsAutoReset());
  EXPECT_TRUE(focus->IsFocusRemove());
  EXPECT_FALSE(focus->IsFadeInAllowedBySkin());
  EXPECT_FALSE(focus->IsFadeInAllowed());
  EXPECT_EQ(velmora::test::Text(focus->GetInitial()), u"%x%");  // as written
  EXPECT_TRUE(focus->IsLocalProperty(US("updateSubFocuses").get()));
  VVelmoraMobileStyle copy = focus->CloneStyle();
  // The raw pointer is good for as long as `copy` holds the clone.
  CControlFocus* clone = static_cast<CControlFocus*>(copy.get());
  EXPECT_TRUE(clone->IsVertical());
  EXPECT_TRUE(clone->IsAutoReset());
  EXPECT_EQ(velmora::test::Text(clone->GetInitial()), u"%x%");
  // The attributes are copied, but the clone was never attached, so it has gathered no members.
  EXPECT_EQ(clone->MemberCount(), 0);
  EXPECT_EQ(std::u16string(clone->GetTagName()), u"focus");
  clone->FreeChilds(false);
}

}  // namespace
