// The button: its state and transition table (state x action -> state and the properties
// set and posted), the double-click modes, the Fire key and other keys, the linked
// switch, properties that drive it, drags, the shaped hit mask, and a resize that leaves
// the pointer off a held button.
#include <gtest/gtest.h>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "Engine/Velmora2Mobile/Skin/ControlButton.h"
#include "Engine/Velmora2Mobile/Skin/ControlSealButton.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

// The recording window object, also logging sets ("set name") and posts ("post name").
class PropertyRoot : public RecordingRoot {
 public:
  // The name is logged before the call is passed on, so anything the base class sets in turn lands
  // after it. Values of sets are not recorded, so a test that cares about one has to read it
  // elsewhere.
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    props.push_back("set " + u8(UView(name)));
    return RecordingRoot::SetProperty(l, name, v);
  }
  // A string value is appended after "=", as in "post pages.state=two"; any other value, null
  // included, leaves the bare name, as in "post btn.click".
  int PostProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    props.push_back("post " + u8(UView(name)) + (VUString::Query(v) ? "=" + u8(UView(VUString::Query(v))) : ""));
    return RecordingRoot::PostProperty(l, name, v);
  }
  // The swap leaves the log empty, so each check sees just what was recorded since the last take.
  // Forgetting a take makes the next comparison fail on leftovers.
  std::vector<std::string> TakeProps() {
    std::vector<std::string> out;
    out.swap(props);
    return out;
  }
  std::vector<std::string> props;
};

typedef std::vector<std::string> V;

// Runs in units of which 10,000,000 make a second. Tests only add to it and nothing resets it, so
// code must rely on differences and not on the absolute value.
int64_t g_time = 1000000000;
int64_t FixedTime() { return g_time; }
// Chosen against the 100 x 50 bound that Make and MakeSeal give the button: kIn lies inside it,
// kOut 50 pixels beyond its right edge.
const SPoint kIn{10, 10}, kOut{150, 10};
// For the key kinds the second number is the key and not a pointer button; 0x80 is the one the
// button treats as Fire.
SInterAction A(int kind, int button = 1) { return SInterAction{kind, button}; }

// Fixture that keeps one live button attached to a recording window object. Make builds the
// button, Start forces a state, Set drives it through the property bank, and the tests then
// compare the state with the log in proot.
class ButtonControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    proot = VelmoraNew<PropertyRoot>();
  }
  // The clock is restored here as well, because a failed ASSERT leaves a test before its own last
  // line. The button is detached while proot still exists; only then are both references dropped
  // and the base fixture taken down.
  void TearDown() override {
    SetGlobalTimeSourceForTests(nullptr);
    if (btn) btn->SetCallback(nullptr);
    btn = nullptr;
    proot = nullptr;
    ControlTest::TearDown();
  }
  // The loaded control is just a prototype; the button under test is its clone, attached and then
  // placed as a parent would do it. Attaching and placing may themselves be recorded, so both logs
  // are emptied last and a test starts from silence.
  void Make(const std::string& attributes) {
    // A test may call Make twice, as the double-click test does; the earlier button is detached
    // first so that it does not share the window object with the new one.
    if (btn) btn->SetCallback(nullptr);
    Var<CControlButton> proto = Load<CControlButton>("<button property='btn' " + attributes + "/>");
    ASSERT_EQ(loaded, 0) << u8(Error());
    VVelmoraMobileStyle s = proto->CloneStyle();
    // The cast goes down in two steps, from the style interface to CMobileGlyphPosition and then
    // to the button. Neither step is checked at run time, so it relies on the clone having its
    // prototype's class.
    btn = static_cast<CControlButton*>(static_cast<CMobileGlyphPosition*>(s.get()));
    btn->SetCallback(proot.get());
    btn->SetPosition(SRect{0, 0, 100, 50}, false);
    proot->TakeProps();
    proot->Take();
  }
  // Tells the window object's bank a property (the button listens there).
  void Set(const char16_t* name, IVelmoraObject* value) { proot->bank->SetProperty(nullptr, UStr(name), value); }
  // Puts the button in a state without logging.
  void Start(int state) {
    // Whatever the jump itself logs is dropped, so a row's expected properties begin with its
    // action.
    btn->SetStateInt(state, false, false, false, false);
    proot->TakeProps();
    proot->Take();
  }

  Var<PropertyRoot> proot;
  Var<CControlButton> btn;
};

// The states are 0 normal, 1 active, 2 pressed, 3 disabled and 4 held with the pointer off the
// button. A release at kOut shows why 2 and 4 differ: from 2 it still posts btn.click, since no
// move has reported the pointer leaving, while from 4 it sets btn.cancel and posts nothing.
TEST_F(ButtonControl, StatesAndTransitions) {
  struct Row {
    int from;
    SInterAction action;
    SPoint at;
    int to;
    // Compared as a whole, so order and absence count as much as presence.
    V props;
    // What OnAction returns, 0 meaning the action was not taken. It is separate from the state
    // change: a release at kOut from state 2 changes the state and still answers 0.
    int answer;
  } rows[] = {
      {0, A(kGlyphActionMove, 0), kIn, 1, {"set showPanelLocal", "set btn.activated"}, kGlyphActionTaken},
      {0, A(kGlyphActionPress), kIn, 2, {"set btn.activated", "set btn.down"}, kGlyphActionTaken},
      {1, A(kGlyphActionPress), kIn, 2, {"set btn.down"}, kGlyphActionTaken},
      {2, A(kGlyphActionRelease), kIn, 1, {"set showPanelLocal", "set btn.up", "post btn.click"}, kGlyphActionTaken},
      {2, A(kGlyphActionRelease), kOut, 0, {"set btn.up", "post btn.click"}, 0},
      {2, A(kGlyphActionMove), kOut, 4, {"set btn.up"}, kGlyphActionTaken},
      {4, A(kGlyphActionMove), kIn, 2, {"set btn.activated", "set btn.down"}, kGlyphActionTaken},
      {4, A(kGlyphActionRelease), kOut, 0, {"set btn.cancel"}, 0},
      {4, A(kGlyphActionRelease), kIn, 1, {"set showPanelLocal", "set btn.activated", "set btn.cancel"}, kGlyphActionTaken},
      {2, A(kGlyphActionLeave), kOut, 0, {"set btn.up", "set btn.cancel"}, 0},
      {1, A(kGlyphActionLeave), kOut, 0, {}, 0},
      {1, A(kGlyphActionMove, 0), kOut, 1, {}, 0},
      {3, A(kGlyphActionPress), kIn, 3, {}, kGlyphActionTaken},
      {3, A(kGlyphActionPress), kOut, 3, {}, 0},
      {0, A(kGlyphActionHitProbe, 0), kIn, 0, {}, kGlyphActionTaken},
      {0, A(kGlyphActionHitProbe, 0), kOut, 0, {}, 0},
      // Fire: down presses, up releases with a click; the panel is asked to show.
      {0, A(kGlyphActionKeyDown, 0x80), SPoint{}, 2, {"set btn.activated", "set btn.down", "set showPanelLocal"},
       kGlyphActionTaken},
      {2, A(kGlyphActionKeyUp, 0x80), SPoint{}, 0, {"set btn.up", "post btn.click", "set showPanelLocal"},
       kGlyphActionTaken},
      {3, A(kGlyphActionKeyDown, 0x80), SPoint{}, 3, {}, kGlyphActionTaken},
      // Other keys are pointer actions at their point: taken when it hits, nothing more.
      {0, A(kGlyphActionKeyDown, 0x08), kIn, 0, {}, kGlyphActionTaken},
      {0, A(kGlyphActionKeyDown, 0x08), kOut, 0, {}, 0},
  };
  Make("");
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " kind " + std::to_string(r.action.kind) + " at " + std::to_string(r.at.x));
    // One button serves all rows, so the state the previous row left behind has to be replaced
    // before the action is sent.
    Start(r.from);
    EXPECT_EQ(btn->OnAction(r.at, r.action), r.answer);
    EXPECT_EQ(btn->CurrentState(), r.to);
    EXPECT_EQ(proot->TakeProps(), r.props);
  }
}

TEST_F(ButtonControl, DoubleClickModes) {
  // "true": a press on a button that is not active only selects it.
  SetGlobalTimeSourceForTests(&FixedTime);
  Make("doubleClick='true'");
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(btn->CurrentState(), 1);
  EXPECT_EQ(proot->TakeProps(),
            (V{"set btn.activated", "set btn.down", "set showPanelLocal", "set btn.up", "set btn.cancel"}));
  // The first pair left the button in state 1, so this press logs no btn.activated and the release
  // ends in a click instead of a cancel.
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(proot->TakeProps(), (V{"set btn.down", "set showPanelLocal", "set btn.up", "post btn.click"}))
      << "the active button clicks";
  // A press soon after focus made it active only selects too.
  Start(0);
  // Focus moves the button from 0 to 1 and starts the quick-press period. The log is emptied
  // afterwards, so the next check holds the press and release alone.
  btn->SetFocus(false);
  proot->TakeProps();
  g_time += 1000000;  // 0.1 s: still a quick press
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(proot->TakeProps(), (V{"set btn.down", "set showPanelLocal", "set btn.up", "set btn.cancel"}));
  // Adds to the earlier step: 1,000,000 + 3,000,000 units is 0.4 s after the focus, past the limit
  // of 0.25 s, or 2,500,000 units.
  g_time += 3000000;  // later than 0.25 s after the focus
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(proot->TakeProps(), (V{"set btn.down", "set showPanelLocal", "set btn.up", "post btn.click"}));
  btn->KillFocus();
  EXPECT_EQ(btn->CurrentState(), 0);

  // "real": only a press during which a double click arrived.
  Make("doubleClick='real'");
  // No double click arrives between this press and release, so the release cancels.
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(proot->TakeProps(),
            (V{"set btn.activated", "set btn.down", "set showPanelLocal", "set btn.up", "set btn.cancel"}));
  btn->OnAction(kIn, A(kGlyphActionPress));
  // Has to come between the press and the release; it is what turns the release into btn.click in
  // this mode.
  btn->OnAction(kIn, A(kGlyphActionDoubleClick));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  EXPECT_EQ(proot->TakeProps(), (V{"set btn.down", "set showPanelLocal", "set btn.up", "post btn.click"}));
  SetGlobalTimeSourceForTests(nullptr);
}

TEST_F(ButtonControl, ClicksReachTheLinkedSwitchAndTheSecondName) {
  Make("property2='other' linkedSwitch='pages' linkedState='two'");
  btn->OnAction(kIn, A(kGlyphActionPress));
  btn->OnAction(kIn, A(kGlyphActionRelease));
  const V props = proot->TakeProps();
  // Guards the iterator arithmetic below, which steps back two entries from the end.
  ASSERT_GE(props.size(), 2u);
  // Only the tail is compared: the click under the second name comes first, then the linked switch
  // gets linkedState as the text of its state property.
  EXPECT_EQ(V(props.end() - 2, props.end()), (V{"post other.click", "post pages.state=two"}));
}

TEST_F(ButtonControl, PropertiesDriveTheButton) {
  Make("");
  Set(u"btn.disabled", StrValue(u"true"));
  EXPECT_EQ(btn->CurrentState(), 3);
  EXPECT_EQ(btn->IsAcceptsFocus(), 0);
  // Each of these is sent while the button is in state 3; the check after the loop would catch one
  // that moved it.
  for (const char16_t* n : {u"btn.pressed", u"btn.released", u"btn.clear", u"btn.setfocus"}) Set(n, IntValue(1));
  EXPECT_EQ(btn->CurrentState(), 3) << "a disabled button ignores them";
  Set(u"btn.disabled", StrValue(u"false"));
  EXPECT_EQ(btn->CurrentState(), 0);
  Set(u"btn.pressed", IntValue(1));
  EXPECT_EQ(btn->CurrentState(), 2);
  Set(u"btn.released", IntValue(1));
  EXPECT_EQ(btn->CurrentState(), 0);
  proot->TakeProps();
  Set(u"btn.disabled", StrValue(u"true"));
  Set(u"btn.disabled", IntValue(1));  // not the text "true": enables again
  EXPECT_EQ(btn->CurrentState(), 0);
  // A text other than "true" turns the button off, and a press inside its bound is then answered
  // with 0.
  Set(u"btn.enabled", StrValue(u"no"));
  EXPECT_FALSE(btn->IsEnabled());
  EXPECT_EQ(btn->OnAction(kIn, A(kGlyphActionPress)), 0);
  Set(u"btn.enabled", StrValue(u"true"));
  EXPECT_TRUE(btn->IsEnabled());
}

// The pointer moves from 10,10 to 110,15, so the button asks its parent for its bound shifted by
// 100,5: 0,0,100,50 becomes 100,5,200,55. The bound itself stays put here, which is why the
// pointer counts as off the button (state 4) until it returns to 20,20.
TEST_F(ButtonControl, DragsThroughTheParentAndReturnsOnAResizeOffThePointer) {
  Make("");
  proot->tryAnswer = 0;
  btn->OnAction(SPoint{10, 10}, A(kGlyphActionPress));
  btn->OnAction(SPoint{110, 15}, A(kGlyphActionMove));
  V calls = proot->Take();
  // Searched for and not compared whole, because the parent may record other calls during the
  // drag.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "try btn 100,5,200,55"), calls.end());
  EXPECT_EQ(btn->CurrentState(), 4);
  btn->OnAction(SPoint{20, 20}, A(kGlyphActionMove));
  EXPECT_EQ(btn->CurrentState(), 2);
  proot->TakeProps();
  // The window shrinks under the held button: normal again, no click.
  btn->SetPosition(SRect{0, 0, 15, 15}, false);
  EXPECT_EQ(btn->CurrentState(), 0);
  EXPECT_EQ(proot->TakeProps(), (V{"set btn.up", "set btn.cancel"}));
}

TEST_F(ButtonControl, AShapedButtonLetsTransparentPixelsThrough) {
  // The look: a 100 x 50 picture transparent in its left half.
  bitmaps->AddBitmap(US("half"), Bitmap(100, 50, [](int x, int) -> uint32_t { return x < 50 ? 0 : 0xFF00FF00; }).get());
  // The keys are strings, so the bank gets the string comparator before any record goes in.
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
  VSmartBank styles(VelmoraCreate);
  styles->SetKeyComparator(cmp.get());
  Var<CControlBitmap> look = Load<CControlBitmap>("<bitmap image='half'/>");
  styles->AddRecord(VelmoraToObject(US("look").get()), VelmoraToObject(static_cast<IVelmoraMobileStyle*>(look.get())));
  // Must come before Make, whose load looks up "look" by name.
  server->SetBanks(colours.get(), bitmaps.get(), styles.get(), fonts.get(), defines.get());
  Make("normal='look' shaped='true'");
  EXPECT_TRUE(btn->IsShaped());
  EXPECT_EQ(btn->OnAction(SPoint{10, 10}, A(kGlyphActionPress)), 0) << "transparent: not taken";
  EXPECT_EQ(btn->CurrentState(), 0);
  EXPECT_EQ(btn->OnAction(SPoint{70, 10}, A(kGlyphActionPress)), kGlyphActionTaken);
  EXPECT_EQ(btn->CurrentState(), 2);
  // The style bank belongs to this test, so the server is given none in its place before the test
  // ends.
  server->SetBanks(colours.get(), bitmaps.get(), nullptr, fonts.get(), defines.get());
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// Here seal and btn refer to the same object: the inherited helpers work through btn, while seal
// gives access to IsSealed.
class SealButtonControl : public ButtonControl {
 protected:
  void MakeSeal(const std::string& attributes) {
    if (btn) btn->SetCallback(nullptr);
    Var<CControlSealButton> proto = Load<CControlSealButton>("<sealbutton " + attributes + "/>");
    ASSERT_EQ(loaded, 0) << u8(Error());
    VVelmoraMobileStyle s = proto->CloneStyle();
    seal = static_cast<CControlSealButton*>(static_cast<CMobileGlyphPosition*>(s.get()));
    btn = seal.get();
    btn->SetCallback(proot.get());
    btn->SetPosition(SRect{0, 0, 100, 50}, false);
    proot->TakeProps();
  }
  void TearDown() override {
    // Drops just this reference; btn still holds the button, so the base TearDown can detach it.
    seal = nullptr;
    ButtonControl::TearDown();
  }
  Var<CControlSealButton> seal;
};

// The steps form one sequence on one button, each starting in the state the last one left, so they
// cannot be reordered or run alone. After the click the button stays in state 2, which is the
// seal; the second press goes to 0 with a cancel and no click, and its release finds nothing to
// do.
TEST_F(SealButtonControl, PressSealsReleaseClicksASecondPressUnseals) {
  MakeSeal("property='menu'");
  struct Step {
    int kind;
    SPoint at;
    int state;
    V props;
  } steps[] = {
      {kGlyphActionPress, kIn, 2, {"set menu.activated", "set menu.down", "set menu.seal"}},
      {kGlyphActionRelease, kIn, 2, {"post menu.click"}},
      {kGlyphActionMove, kOut, 4, {"set menu.up", "set menu.seal"}},
      {kGlyphActionMove, kIn, 2, {"set menu.activated", "set menu.down", "set menu.seal"}},
      {kGlyphActionPress, kIn, 0, {"set menu.up", "set menu.cancel", "set menu.seal"}},
      {kGlyphActionRelease, kIn, 0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.kind) + " at " + std::to_string(s.at.x));
    btn->OnAction(s.at, A(s.kind));
    EXPECT_EQ(btn->CurrentState(), s.state);
    EXPECT_EQ(proot->TakeProps(), s.props);
  }
}

TEST_F(SealButtonControl, SealPropertiesAndTheGlobalUnseal) {
  MakeSeal("property='menu'");
  Set(u"menu.seal", IntValue(1));
  EXPECT_TRUE(seal->IsSealed());
  V props = proot->TakeProps();
  EXPECT_EQ(std::count(props.begin(), props.end(), "set menu.seal"), 1) << "reported once; its echo changes nothing";
  Set(u"menu.seal", IntValue(1));
  EXPECT_TRUE(proot->TakeProps().empty());
  Set(u"global.event.unseal", nullptr);
  EXPECT_FALSE(seal->IsSealed());
  Set(u"menu.sealsilent", IntValue(1));
  EXPECT_TRUE(seal->IsSealed());
  props = proot->TakeProps();
  // The log was last emptied before the global unseal, so it covers both that and the silent seal;
  // a count of one means the silent seal added no report.
  EXPECT_EQ(std::count(props.begin(), props.end(), "set menu.seal"), 1) << "only the unseal was reported";
  // A disabled seal button stays as it is.
  Set(u"menu.disabled", StrValue(u"true"));
  Set(u"global.event.unseal", nullptr);
  EXPECT_EQ(btn->CurrentState(), 3);
  Set(u"menu.seal", IntValue(1));
  EXPECT_EQ(btn->CurrentState(), 3);
}

TEST_F(SealButtonControl, ANewLiveButtonTakesTheHeldSealedState) {
  // Set before any button exists, so the new one has to pick the value up from the bank while it
  // is being attached and placed.
  Set(u"menu.seal", IntValue(1));
  MakeSeal("property='menu'");
  EXPECT_TRUE(seal->IsSealed());
  // Without a property name it still latches but reports nothing.
  MakeSeal("");
  btn->OnAction(kIn, A(kGlyphActionPress));
  EXPECT_TRUE(seal->IsSealed());
  EXPECT_EQ(proot->TakeProps(), V{});
}

}  // namespace
}  // namespace velmora::test
