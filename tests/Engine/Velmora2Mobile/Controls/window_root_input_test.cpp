// The window root's input, popups, property translation and layout: a table of pointer
// actions against hit areas, popups, blocked and transparent states; first-wins name
// translation both ways with a child listening to an inner name; the preferred position
// grown by a contained glyph; the minimum layout size; list navigation.
#include <gtest/gtest.h>

#include "tests/Engine/Velmora2Mobile/Controls/WindowRootKit.h"

namespace velmora::test {
namespace {

constexpr int kPress = kGlyphActionPress, kProbe = kGlyphActionHitProbe;

// The keyword order in the table is the numbering: "client" is area 1 and "left" is area 10, and a
// probe answers kHitBase plus that number. "drag" at index 1 therefore answers kHitBase + 2, which
// the last check pins to an absolute value. Reordering the keywords breaks the arithmetic.
TEST_F(WindowRootTest, HitAreasAnswerInsideTheHalfOpenRectangle) {
  const char* areas[] = {"client", "drag", "topleft", "top", "topright", "right", "bottomright", "bottom",
                         "bottomleft", "left"};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(areas[i]);
    MakeRoot(std::string("hittest='") + areas[i] + "'", SRect{10, 20, 110, 70});
    EXPECT_EQ(root->HitArea(), i + 1);
    EXPECT_EQ(Act(kProbe, SPoint{10, 20}, 0), kHitBase + i + 1);
    // (109, 69) is the last pixel inside {10, 20, 110, 70}. Together with (10, 20) it pins both
    // corners, so an off-by-one at either end shows.
    EXPECT_EQ(Act(kProbe, SPoint{109, 69}, 0), kHitBase + i + 1);
    // The right and bottom edges are outside: the query falls through to the children.
    EXPECT_EQ(Act(kProbe, SPoint{110, 30}, 0), 0);
    EXPECT_EQ(Act(kProbe, SPoint{50, 70}, 0), 0);
    // Each pass detaches its root from the shared parent before MakeRoot builds the next one.
    root->SetCallback(nullptr);
  }
  EXPECT_EQ(kHitDrag, 0x7FFFFC1C);
  // "none" and an unknown keyword leave the area off (0): a probing child answers.
  for (const char* a : {"none", "Drag"}) {
    // "Drag" fails where "drag" worked above, so keywords are matched with their case.
    MakeRoot(std::string("hittest='") + a + "'");
    EXPECT_EQ(root->HitArea(), 0) << a;
    Var<TestLeaf> leaf = AddLeaf(u"c", SRect{0, 0, 50, 50});
    leaf->probe = true;
    EXPECT_EQ(Act(kProbe, SPoint{5, 5}, 0), 1) << a;
    root->SetCallback(nullptr);
  }
}

// One row: the root's state, an action, and what it answers and sets on its parent.
struct ActionRow {
  const char* what;
  const char* attributes;
  bool popup;
  // Handed to BlockActions just before the action, after any popup is already open.
  bool blocked;
  int kind;
  SPoint at;
  int childAnswer;  // what the child under (20, 20)..(40, 40) answers
  int expected;
  // Only calls that start with "set " are compared, so other traffic on the parent doesn't disturb
  // a row.
  std::vector<std::string> set;  // properties set on the window object, in order
  bool popupAfter;
};

// The rows differ by one condition at a time. With a popup at (60, 60)..(70, 70), a press at (80,
// 80) hits neither the popup nor the child, yet answers taken, because closing the popup uses the
// press up. At (65, 65) the child isn't hit and its answer is 0, so the taken answer can only come
// from the menu.
TEST_F(WindowRootTest, PointerActionsByStateTable) {
  const ActionRow rows[] = {
      {"drag area inside", "hittest='drag'", false, false, kProbe, {5, 5}, 0, kHitDrag, {}, false},
      {"press reaches the child", "", false, false, kPress, {25, 25}, kGlyphActionTaken, kGlyphActionTaken, {}, false},
      {"press outside popups closes them", "", true, false, kPress, {80, 80}, kGlyphActionTaken, kGlyphActionTaken,
       {"set global.event.unseal null"}, false},
      {"press inside a popup reaches it", "", true, false, kPress, {65, 65}, 0, kGlyphActionTaken, {}, true},
      {"probe inside a probing child", "", false, false, kProbe, {25, 25}, 0, 1, {}, false},
      {"probe inside a popup", "", true, false, kProbe, {65, 65}, 0, 1, {}, true},
      {"transparent takes nothing", "transparent='true'", false, false, kPress, {25, 25}, kGlyphActionTaken, 0, {},
       false},
      {"blocked press nobody took", "", false, true, kPress, {90, 5}, 0, 0, {"set blockedAction obj"}, false},
      // Blocking reports first; an answer of 0 lets the children have the action still.
      {"blocked press over a child", "", false, true, kPress, {25, 25}, kGlyphActionTaken, kGlyphActionTaken,
       {"set blockedAction obj"}, false},
      {"named root blocks under its name", "property='win'", false, true, kPress, {90, 5}, 0, 0,
       {"set win.blockedAction obj"}, false},
  };
  // Every row builds its own root, child and popup, so a popup left open or a block left on can't
  // leak into the next row.
  for (const ActionRow& row : rows) {
    SCOPED_TRACE(row.what);
    MakeRoot(row.attributes);
    Var<TestLeaf> child = AddLeaf(u"c", SRect{20, 20, 40, 40});
    child->probe = true;
    child->actionAnswer = row.childAnswer;
    if (row.popup) {
      Var<FakeMenu> menu = VelmoraNew<FakeMenu>(u"m", log);
      menu->SetAnchors(SAnchorPoint{60, 60, 0, 0}, SAnchorPoint{70, 70, 0, 0});
      menu->probe = true;
      VVelmoraMobileMenuItemSubmenu submenu(VelmoraCreate);
      // The rectangle passed here covers one pixel only. The rows that act at (65, 65) depend on
      // the menu's anchors for its extent, not on this argument.
      ASSERT_EQ(root->ShowPopupMenu(submenu.get(), SRect{60, 60, 61, 61}, menu.get(), nullptr), 0);
      ASSERT_TRUE(root->IsPopupMenu());
    }
    root->BlockActions(row.blocked);
    // Drops what building the tree and opening the popup recorded, so that the list below holds
    // only what the action caused.
    top->Take();
    // A probe carries no button, hence 0; a press is sent with button 1.
    EXPECT_EQ(Act(row.kind, row.at, row.kind == kProbe ? 0 : 1), row.expected);
    std::vector<std::string> set;
    for (const std::string& c : top->Take())
      if (c.rfind("set ", 0) == 0) set.push_back(c);
    EXPECT_EQ(set, row.set);
    EXPECT_EQ(root->IsPopupMenu(), row.popupAfter);
    root->SetCallback(nullptr);
  }
}

// A child that marks a context place: it answers the code to hit probes.
class ContextLeaf : public TestLeaf {
 public:
  using TestLeaf::TestLeaf;
  // The code is given only for a probe within the leaf's own bounds; everything else keeps the
  // TestLeaf behaviour, so the leaf can still take presses.
  int OnAction(SPoint p, SInterAction a) override {
    if (a.kind == kGlyphActionHitProbe && HitTest(p)) return kHitContextPlace;
    return TestLeaf::OnAction(p, a);
  }
};

// The same point is probed twice. First the leaf's special code comes through unchanged; once a
// popup is open the answer is the ordinary taken value, although (25, 25) lies outside the menu.
TEST_F(WindowRootTest, AContextPlaceIsClientAreaOnlyWhileAPopupIsOpen) {
  MakeRoot("");
  Var<ContextLeaf> leaf = VelmoraNew<ContextLeaf>(u"c", log);
  leaf->SetAnchors(SAnchorPoint{20, 20, 0, 0}, SAnchorPoint{40, 40, 0, 0});
  root->AddChild(leaf.get(), false, false, true, nullptr);
  // The leaf was added by hand, so the root is positioned again to lay it out from its anchors;
  // before that a hit test has no rectangle to rely on.
  root->SetPosition(SRect{0, 0, 100, 100}, false);
  EXPECT_EQ(Act(kProbe, SPoint{25, 25}, 0), kHitContextPlace);
  Var<FakeMenu> menu = VelmoraNew<FakeMenu>(u"m", log);
  menu->SetAnchors(SAnchorPoint{60, 60, 0, 0}, SAnchorPoint{70, 70, 0, 0});
  VVelmoraMobileMenuItemSubmenu submenu(VelmoraCreate);
  root->ShowPopupMenu(submenu.get(), SRect{}, menu.get(), nullptr);
  EXPECT_EQ(Act(kProbe, SPoint{25, 25}, 0), kGlyphActionTaken);
}

// Follows the record that a blocked root sends to its parent. The root reads the record's result
// when the set returns, so a receiver has to answer during the call. A record that someone still
// holds must not be reused, or its position and action would change under the holder.
TEST_F(WindowRootTest, ABlockedActionIsReportedWithARecordTheReceiverAnswers) {
  MakeRoot("property='w'");
  root->BlockActions(true);
  // The window object keeps the last value (its bank): the next action gets a fresh record.
  EXPECT_EQ(Act(kPress, SPoint{7, 9}, 1), 0);
  VVelmoraMobileAction record = VVelmoraMobileAction::Query(top->last.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetPosition(), (SPoint{7, 9}));
  EXPECT_EQ(record->GetAction(), SInterAction(kPress, 1));
  // This answer comes after the action has ended. The release below still answers 0, which shows
  // that a late result doesn't carry over into the next record.
  record->SetResult(kCursorHand);
  EXPECT_EQ(Act(kGlyphActionRelease, SPoint{1, 2}, 1), 0);
  VVelmoraMobileAction second = VVelmoraMobileAction::Query(top->last.get());
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), record.get());
  EXPECT_EQ(record->GetPosition(), (SPoint{7, 9}));  // the kept one is left alone
  EXPECT_EQ(second->GetAction(), SInterAction(kGlyphActionRelease, 1));

  // A receiver that answers through SetResult decides the root's answer.
  struct Answering : public RecordingListener {
    using RecordingListener::RecordingListener;
    // The result is stored before the base class logs the value, and still within the root's set,
    // so the press returns the cursor chosen here.
    int UpdateProperty(IUString* name, IVelmoraObject* value) override {
      if (auto a = VVelmoraMobileAction::Query(value)) a->SetResult(kCursorForbidden);
      return RecordingListener::UpdateProperty(name, value);
    }
  };
  Var<Answering> answering = VelmoraNew<Answering>("answer", log);
  // The listener has to use the full name, since the root is named "w" and prefixes its
  // blockedAction with that.
  top->bank->ListenProperty(answering.get(), UStr(u"w.blockedAction"));
  EXPECT_EQ(Act(kPress, SPoint{3, 3}, 1), kCursorForbidden);
  top->bank->UnlistenProperty(answering.get(), UStr(u"w.blockedAction"));
}

// The counterpart of the test above: if no reference to the record outlives the set, the root
// fills the same object again instead of making a new one.
TEST_F(WindowRootTest, ARecordNobodyKeptIsRefilled) {
  // A window object that passes the record on without keeping it.
  struct Passing : public PropertyRoot {
    // Does not call the base class, which would keep the value and so force a fresh record for the
    // next action.
    int SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* v) override {
      calls.push_back("set " + u8(UView(name)));
      if (auto a = VVelmoraMobileAction::Query(v)) {
        seen.push_back(a.get());
        a->SetResult(result);
      }
      return 0;
    }
    // Raw pointers on purpose: a counted reference here would keep the record alive and defeat the
    // reuse under test. They are only compared by address, not followed.
    std::vector<IVelmoraMobileAction*> seen;
    EVelmoraCursor result = kCursorNone;
  };
  Var<Passing> passing = VelmoraNew<Passing>();
  // The parent is replaced before MakeRoot, because the root is attached to whatever top holds at
  // that time.
  top = passing;
  MakeRoot("");
  root->BlockActions(true);
  passing->result = kCursorWait;
  // The wait cursor set by the receiver becomes the answer of the action itself.
  EXPECT_EQ(Act(kPress, SPoint{1, 1}, 1), kCursorWait);
  passing->result = kCursorNone;
  EXPECT_EQ(Act(kPress, SPoint{2, 2}, 1), 0);  // refilled: its result starts at 0 again
  ASSERT_EQ(passing->seen.size(), 2u);
  EXPECT_EQ(passing->seen[0], passing->seen[1]);
  // With blocking off, a press sets nothing on the parent; this root has neither a name nor a
  // delegate that would turn it into a click property.
  root->BlockActions(false);
  passing->calls.clear();
  Act(kPress, SPoint{2, 2}, 1);
  EXPECT_TRUE(passing->calls.empty());
}

// The child added last is on top. It is asked first, and a nonzero answer ends the walk, so "low"
// sees nothing of the first key. When "high" answers 0 the same key goes on to "low", and when
// both answer 0 so does the root.
TEST_F(WindowRootTest, KeysGoToTheTopmostChildFirst) {
  MakeRoot("");
  Var<TestLeaf> low = AddLeaf(u"low", SRect{0, 0, 10, 10});
  Var<TestLeaf> high = AddLeaf(u"high", SRect{0, 0, 10, 10});
  log->clear();
  EXPECT_EQ(Act(kGlyphActionKeyDown, SPoint{5, 5}, 0x10), kGlyphActionTaken);
  EXPECT_EQ(*log, (std::vector<std::string>{"high:act 7"}));
  log->clear();
  high->actionAnswer = 0;
  EXPECT_EQ(Act(kGlyphActionKeyUp, SPoint{5, 5}, 0x10), kGlyphActionTaken);
  EXPECT_EQ(*log, (std::vector<std::string>{"high:act 8", "low:act 8"}));
  log->clear();
  low->actionAnswer = 0;
  EXPECT_EQ(Act(kGlyphActionKeyUp, SPoint{5, 5}, 0x10), 0);
}

TEST_F(WindowRootTest, TheDelegateGoesFirstAndUnhandledClicksBecomeProperties) {
  MakeRoot("property='win'");
  struct Delegate : public CImplements1<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                                        CSimpleVelmoraObject> {
    // An answer of 0 means not handled; any other value is returned by the root as it stands.
    int OnAction(SPoint, SInterAction) override { return answer; }
    int answer = 0;
  };
  Var<Delegate> d = VelmoraNew<Delegate>();
  Var<TestLeaf> child = AddLeaf(u"c", SRect{0, 0, 100, 100});
  // With the delegate answering 0, the child takes the action and the root sets a property as
  // well. "Unhandled" is thus about the delegate, not about the children.
  root->SetDelegate(d.get());
  top->Take();
  EXPECT_EQ(Act(kPress, SPoint{5, 5}, 1), kGlyphActionTaken);  // the child still gets it
  EXPECT_EQ(Act(kGlyphActionRelease, SPoint{5, 5}, 1), kGlyphActionTaken);
  EXPECT_EQ(Act(kGlyphActionDoubleClick, SPoint{5, 5}, 1), kGlyphActionTaken);
  Act(kPress, SPoint{5, 5}, 2);  // not the primary button: no property
  std::vector<std::string> set;
  for (const std::string& c : top->Take())
    if (c.rfind("set ", 0) == 0) set.push_back(c);
  EXPECT_EQ(set, (std::vector<std::string>{"set win.click null", "set win.up null", "set win.doubleClick null"}));
  d->answer = 5;
  // The child would have answered taken, so getting 5 shows that the delegate's answer wins over
  // it.
  EXPECT_EQ(Act(kPress, SPoint{5, 5}, 1), 5);
  root->SetDelegate(nullptr);
}

// List calls go to the open popup, else to the default list, else nowhere. The test walks through
// these three states in turn and tells the receivers apart by the name at the start of each log
// entry.
TEST_F(WindowRootTest, PopupsOpenCloseAndTakeTheListNavigation) {
  MakeRoot("");
  Var<FakeMenu> list = VelmoraNew<FakeMenu>(u"default", log);
  root->SetDefaultList(list.get());
  Var<FakeMenu> menu = VelmoraNew<FakeMenu>(u"popup", log);
  VVelmoraMobileMenuItemSubmenu submenu(VelmoraCreate);
  // Without a submenu or a style, or with a style that is no menu, nothing opens.
  EXPECT_EQ(root->ShowPopupMenu(nullptr, SRect{}, menu.get(), nullptr), -1);
  EXPECT_EQ(root->ShowPopupMenu(submenu.get(), SRect{}, nullptr, nullptr), -1);
  Var<TestLeaf> plain = Make<TestLeaf>(u"plain", log);
  EXPECT_EQ(root->ShowPopupMenu(submenu.get(), SRect{}, plain.get(), nullptr), -1);
  EXPECT_FALSE(root->IsPopupMenu());

  root->ListStepDown();
  EXPECT_EQ(root->ListGetCursorPosition(), -1);
  log->clear();
  // The log fixes the order of opening: the menu gets its submenu, then its place within the
  // root's bounds, then the callback, and the cursor is put on entry 0 last, when the menu is
  // complete.
  ASSERT_EQ(root->ShowPopupMenu(submenu.get(), SRect{5, 6, 7, 8}, menu.get(), nullptr), 0);
  EXPECT_EQ(*log, (std::vector<std::string>{"popup menu set", "popup menu at 5,6,7,8 in 0,0,100,100",
                                            "popup menu callback -", "popup list cursor 0"}));
  // The popup becomes a child of the root while it is open. The default list is not one, or the
  // count would be 2.
  EXPECT_EQ(root->GetChilds()->Count(), 1);
  log->clear();
  root->ListStepDown();
  root->ListFire(true);
  EXPECT_EQ(root->ListGetCursorPosition(), 0);
  // Animation calls follow the popup as the list calls do; at the end, with no list left, the root
  // itself answers -1.
  EXPECT_EQ(root->PrepareAnimation(0, true), 7);
  EXPECT_EQ(*log, (std::vector<std::string>{"popup list down", "popup list fire"}));
  top->Take();
  root->HidePopupMenu();
  EXPECT_FALSE(root->IsPopupMenu());
  EXPECT_EQ(root->GetChilds()->Count(), 0);
  // The unseal event is the last thing that closing sends to the parent.
  EXPECT_EQ(top->Take().back(), "set global.event.unseal null");
  log->clear();
  root->ListStepUp();
  EXPECT_EQ(*log, (std::vector<std::string>{"default list up"}));
  root->SetDefaultList(nullptr);
  EXPECT_EQ(root->StartAnimation(1), -1);
}

TEST_F(WindowRootTest, NamesTranslateFirstWinsBothWaysAndReachTheChildUnderItsName) {
  MakeRoot("");
  // Outer name first, inner name second. The answer is -1 even for this pair, which does take
  // effect, so it can't serve as a check; the listener counts below show which pairs hold.
  EXPECT_EQ(root->AddTranlator(UStr(u"a"), UStr(u"b")), -1);
  root->AddTranlator(UStr(u"a"), UStr(u"c"));  // outer "a" taken: ignored
  root->AddTranlator(UStr(u"x"), UStr(u"b"));  // inner "b" taken: ignored
  Var<TestLeaf> child = AddLeaf(u"c", SRect{0, 0, 10, 10});
  child->listens = {u"b", u"c"};
  // A child registers the names it listens to when it gets its callback. The list was filled after
  // AddLeaf, so the child is detached and attached again to register "b" and "c".
  child->SetCallback(nullptr);
  child->SetCallback(root.get());
  // The child's "b" is "a" outside; "c" passes unchanged.
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"a")), 1);
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"c")), 1);
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"b")), 0);
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"x")), 0);
  log->clear();
  top->bank->SetProperty(nullptr, UStr(u"a"), StrValue(u"1"));
  top->bank->SetProperty(nullptr, UStr(u"c"), StrValue(u"2"));
  // The bank was set under "a", but the leaf logs "b": values coming in are renamed to the inner
  // name before the child sees them.
  EXPECT_EQ(*log, (std::vector<std::string>{"c:b=s:1", "c:c=s:2"}));
  // Going out: a set of "b" arrives as "a"; in transparent mode it passes untranslated.
  top->Take();
  child->GetCallback()->SetProperty(child->ListenerFacet(), UStr(u"b"), StrValue(u"3"));
  root->TransparentMode(true);
  child->GetCallback()->SetProperty(child->ListenerFacet(), UStr(u"b"), StrValue(u"4"));
  std::vector<std::string> set;
  for (const std::string& c : top->Take())
    if (c.rfind("set ", 0) == 0) set.push_back(c);
  EXPECT_EQ(set, (std::vector<std::string>{"set a s:3", "set b s:4"}));
  // Transparent mode is still on, yet the read of "b" gives 3, the value set as "a", and not the 4
  // set as "b". Reads keep translating in that mode; sets do not.
  EXPECT_EQ(ValueText(child->GetCallback()->GetProperty(child->ListenerFacet(), UStr(u"b")).get()), "s:3");
  root->TransparentMode(false);
  // Detaching must remove the registration under the outer name "a", the one it was made with.
  child->SetCallback(nullptr);
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"a")), 0);
}

// The keyword names the side that stays put, and the position grows away from it by the contained
// size of 40 x 20. From the empty rectangle at (10, 10), "left" moves the right edge to 50,
// "right" moves the left edge to -30, "top" moves the bottom to 30 and "bottom" moves the top to
// -10. A single side leaves the other axis alone; a corner grows both.
TEST_F(WindowRootTest, TheContainedGlyphGrowsThePreferredPosition) {
  struct Row {
    const char* arrange;
    SRect expected;
  } rows[] = {
      {"left", {10, 10, 50, 10}},       {"right", {-30, 10, 10, 10}},    {"top", {10, 10, 10, 30}},
      {"bottom", {10, -10, 10, 10}},    {"topright", {-30, 10, 10, 30}}, {"topleft", {10, 10, 50, 30}},
      {"bottomright", {-30, -10, 10, 10}}, {"bottomleft", {10, -10, 50, 10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.arrange);
    MakeRoot(std::string("contains='inner' arrange='") + r.arrange + "'");
    // The 5 x 5 placement is a decoy: only the preferred size set next may show up in the result.
    Var<TestLeaf> inner = AddLeaf(u"inner", SRect{0, 0, 5, 5});
    inner->SetPrefSize(SSize{40, 20});
    root->SetTransPosition(SAnchorPoint{10, 10, 0, 0}, SAnchorPoint{10, 10, 0, 0}, SSize{});
    EXPECT_EQ(root->GetPrefPosition(SRect{0, 0, 200, 200}), r.expected);
    root->SetCallback(nullptr);
  }
}

TEST_F(WindowRootTest, TheContainedSizeIsLookedUpAgainAfterItsPropertyChanges) {
  MakeRoot("contains='inner' arrange='left'");
  Var<TestLeaf> inner = AddLeaf(u"inner", SRect{0, 0, 10, 10});
  inner->SetPrefSize(SSize{40, 20});
  // 140 is the 100 of the root plus the 40 of the contained glyph.
  EXPECT_EQ(root->GetPrefPosition(SRect{0, 0, 100, 100}).Width(), 140);
  inner->SetPrefSize(SSize{60, 20});
  EXPECT_EQ(root->GetPrefPosition(SRect{0, 0, 100, 100}).Width(), 140);  // cached
  top->Take();
  top->bank->SetProperty(nullptr, UStr(u"inner.text"), StrValue(u"longer"));
  // The leaf sets its property through its own callback, so the set passes through the root as it
  // would for a glyph that changes its text. The root then forgets the cached size and asks its
  // parent for a new layout with needMove.
  inner->GetCallback()->SetProperty(inner->ListenerFacet(), UStr(u"inner.text"), StrValue(u"longer"));
  EXPECT_EQ(top->Take().back(), "set needMove obj");
  EXPECT_EQ(root->GetPrefPosition(SRect{0, 0, 100, 100}).Width(), 160);
}

// The minimum applies to each axis on its own and keeps the top left corner. A 100 x 100 position
// is laid out as 300 x 200. At {10, 10, 410, 110} the width of 400 is enough and stays, while the
// height of 100 becomes 200, so the bottom is 210. The root still reports the rectangle it was
// given.
TEST_F(WindowRootTest, AMinimumSizeLaysOutLargerThanThePositionItReports) {
  MakeRoot("minSize='300,200'");
  EXPECT_EQ(root->MinSize(), (SSize{300, 200}));
  Var<TestLeaf> fill = Make<TestLeaf>(u"fill", log);
  root->AddChild(fill.get(), false, false, true, nullptr);
  root->SetPosition(SRect{0, 0, 100, 100}, false);
  EXPECT_EQ(root->GetPosition(), (SRect{0, 0, 100, 100}));
  EXPECT_EQ(fill->GetPosition(), (SRect{0, 0, 300, 200}));
  root->SetPosition(SRect{10, 10, 410, 110}, false);
  EXPECT_EQ(root->GetPosition(), (SRect{10, 10, 410, 110}));
  EXPECT_EQ(fill->GetPosition(), (SRect{10, 10, 410, 210}));
}

TEST_F(WindowRootTest, ClonesCopyTheSettingsAndOwnTheirNameBanks) {
  MakeRoot("hittest='drag' arrange='bottom' transparent='true' minSize='30,40' forceAlpha='%50'");
  root->AddTranlator(UStr(u"a"), UStr(u"b"));
  VVelmoraMobileStyle copy = root->CloneStyle();
  auto* c = dynamic_cast<CControlTranslator*>(VelmoraToObject(copy.get()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->HitArea(), CControlTranslator::kAreaDrag);
  EXPECT_EQ(c->Arrange(), CControlTranslator::kArrangeBottom);
  EXPECT_EQ(c->MinSize(), (SSize{30, 40}));
  // Its own banks: a name added to the copy is unknown to the original.
  c->AddTranlator(UStr(u"p"), UStr(u"q"));
  // If the banks were shared, the copy's "p" to "q" would hold the name "p" and this pair would be
  // ignored as a second use. The child listening to "z" would then not be registered under "p", so
  // the count of 1 below proves them separate.
  EXPECT_EQ(root->AddTranlator(UStr(u"p"), UStr(u"z")), -1);
  Var<TestLeaf> child = AddLeaf(u"c", SRect{0, 0, 10, 10});
  child->listens = {u"z"};
  child->SetCallback(nullptr);
  child->SetCallback(root.get());
  EXPECT_EQ(top->bank->ListenerCount(UStr(u"p")), 1);  // the original's own p -> z
  child->SetCallback(nullptr);
  // The translator facet answers the list id too.
  EXPECT_TRUE(VVelmoraMobileList::Query(copy.Object()));
  EXPECT_TRUE(VVelmoraMobileSkinTranslator::Query(copy.Object()));
  EXPECT_TRUE(VVelmoraMobileFocusContainer::Query(copy.Object()));
}

// A root that translates focus answers a list even when it is empty; a root without the attribute
// answers null. Callers have to tell the two apart.
TEST_F(WindowRootTest, TranslatedFocusListsTheChildrenAndTheirSubFocuses) {
  MakeRoot("translateFocus='true'");
  EXPECT_EQ(root->GetSubFocuses()->Count(), 0);
  ASSERT_GE(skin.Load("<translator name='inner' store='true' position='parent' translateFocus='true'/>"), 0);
  VVelmoraMobileStyle inner = skin.Live(u"inner");
  // The inner translator lists its own sub-focuses and has no children, so the root's count stays
  // 0 after it is added.
  root->AddChild(inner.get(), false, false, true, nullptr);
  EXPECT_EQ(root->GetSubFocuses()->Count(), 0);
  MakeRoot("");
  EXPECT_FALSE(root->GetSubFocuses());
}

}  // namespace
}  // namespace velmora::test
