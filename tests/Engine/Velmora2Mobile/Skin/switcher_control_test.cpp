// The switcher and state controls: states loaded from the skin, selection by name,
// the ground under every state, batch updates of hidden states and their replay,
// "switched" through one shared integer, one glyph at two indices, hundreds of states.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

// A state that logs CloseUpdate and "switched" ("a:close 1", "a:switched=0").
class RecordingState : public CControlState {
 public:
  // All states of a test write to the same log, so the log also shows the order in which the
  // switcher reaches them.
  RecordingState(const char* name, TCallLog log) : m_name(name), m_log(std::move(log)) {}
  // The call is passed on to the base class after logging, so the state really enters or leaves
  // its batch. The number logged is 1 for batching and 0 for live.
  int CloseUpdate(bool batching) override {
    m_log->push_back(m_name + ":close " + std::to_string(batching));
    return CControlState::CloseUpdate(batching);
  }
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    if (name && UView(name) == u"switched") {
      m_log->push_back(m_name + ":switched=" + ValueText(value));
      // A bare pointer that holds no reference. It serves to compare addresses between states and
      // must not be followed later.
      lastSwitched = value;
    }
    return CControlState::UpdateProperty(name, value);
  }
  // The action is taken here without asking the base class, so the return value and the log both
  // tell which state was reached.
  int OnAction(SPoint, SInterAction) override {
    m_log->push_back(m_name + ":act");
    return kGlyphActionTaken;
  }
  int OnPaint(IVelmoraCanvas*, SPoint, const SRect*) override {
    m_log->push_back("paint " + m_name);
    return 0;
  }
  IVelmoraObject* lastSwitched = nullptr;

 private:
  std::string m_name;
  TCallLog m_log;
};

class SwitcherControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    log = NewLog();
    sw = VelmoraNew<CControlSwitcher>();
    // This switcher is not loaded from a skin, so its property name is set by hand. Selection then
    // listens to "mode.state".
    sw->ForcePropertyName(UStr(u"mode"));
  }
  void TearDown() override {
    // The callback is root, which belongs to the base fixture, so the switcher is detached while
    // root still exists. The pointer is checked because a test may have left it empty.
    if (sw) sw->SetCallback(nullptr);
    sw = nullptr;
    states.clear();
    ControlTest::TearDown();
  }
  // Adds states named a, b, c ... (the same glyph again for a repeated name).
  void AddStates(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      Var<RecordingState> s;
      // A name used before finds its earlier state again, so a repeated name puts one glyph at two
      // indices instead of making a second glyph.
      for (auto& [name, state] : states)
        if (name == n) s = state;
      if (!s) {
        s = VelmoraNew<RecordingState>(n.c_str(), log);
        states.emplace_back(n, s);
      }
      // The cast goes through CMobileGlyphPosition to name the path to the glyph interface. A
      // failed assertion leaves this helper only, and the calling test carries on.
      ASSERT_EQ(sw->AddState(US(n), static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(s.get()))), 0);
    }
  }
  // Connecting and positioning may themselves log calls and invalidate areas. Both logs are
  // emptied last, so a test sees just what it causes itself.
  void Attach() {
    sw->SetCallback(root.get());
    sw->SetPosition(SRect{0, 0, 100, 50}, false);
    log->clear();
    root->Take();
  }
  // Swapping empties the shared log, so each check covers the calls made since the one before.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(*log);
    return out;
  }

  TCallLog log;
  Var<CControlSwitcher> sw;
  std::vector<std::pair<std::string, Var<RecordingState>>> states;
};

TEST_F(SwitcherControl, SelectsByExactNameAndTellsEveryStateOnce) {
  AddStates({"a", "b", "c"});
  // The first state is chosen before attaching, so the later change to "b" starts from a known
  // index 0.
  sw->SetState(0, false);
  Attach();
  // The state by name; the others batched; "switched" 1 for the shown one.
  Set(u"mode.state", StrValue(u"b"));
  EXPECT_EQ(sw->CurrentState(), 1);
  // States are told in index order, not with the shown one first, and each hears CloseUpdate
  // before "switched". A state that becomes visible has therefore left its batch by the time it
  // gets the value 1.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:close 1", "a:switched=i:0", "b:close 0", "b:switched=i:1",
                                                  "c:close 1", "c:switched=i:0"}));
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv mode 0,0,0,0"}));
  // One boxed integer for everybody.
  EXPECT_EQ(states[0].second->lastSwitched, states[1].second->lastSwitched);
  // Unknown names, other cases and non-texts change nothing.
  for (const char16_t* other : {u"B", u"d", u""}) Set(u"mode.state", StrValue(other));
  // 2 would be a valid index, but the property takes names and ignores an integer.
  Set(u"mode.state", IntValue(2));
  EXPECT_EQ(sw->CurrentState(), 1);
  EXPECT_TRUE(TakeLog().empty());
  // Input and painting reach the shown state only.
  EXPECT_EQ(sw->OnAction(SPoint{5, 5}, SInterAction{kGlyphActionPress, 1}), kGlyphActionTaken);
  Var<CVelmoraCanvas> canvas = Canvas(10, 10, 0);
  sw->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b:act", "paint b"}));
}

TEST_F(SwitcherControl, OneGlyphAtTwoIndicesIsOneState) {
  Var<RecordingState> a(VelmoraNew<RecordingState>("a", log)), b(VelmoraNew<RecordingState>("b", log));
  // The same interface pointer is added under "on" and "on2" below. The switcher compares glyphs,
  // so this identity is what makes the two indices one state.
  auto* ga = static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(a.get()));
  auto* gb = static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(b.get()));
  sw->AddState(US("on"), ga);
  sw->AddState(US("off"), gb);
  sw->AddState(US("on2"), ga);
  sw->SetState(0, false);
  Attach();
  Set(u"mode.state", StrValue(u"on2"));
  // The index moves from 0 to 2 although nothing is shown differently. The number and the visible
  // glyph are separate facts, and only a change of glyph is reported.
  EXPECT_EQ(sw->CurrentState(), 2);
  EXPECT_TRUE(TakeLog().empty()) << "the same glyph: no change";
  EXPECT_TRUE(root->Take().empty());
  Set(u"mode.state", StrValue(u"off"));
  // The shared glyph is told once.
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a:close 1", "a:switched=i:0", "b:close 0", "b:switched=i:1"}));
}

TEST_F(SwitcherControl, HiddenStatesReplayTheLatestValuesWhenShown) {
  // The same steps run with hidden states kept live and with hidden states batched. Each round
  // loads its own switcher in place of the one from SetUp.
  for (bool active : {false, true}) {
    SCOPED_TRACE(active);
    sw = Load<CControlSwitcher>(active ? "<switch property='mode' activeStates='true'/>" : "<switch property='mode'/>");
    EXPECT_EQ(sw->AreStatesActive(), active);
    TCallLog leafLog = NewLog();
    Var<CControlState> one(VelmoraNew<CControlState>()), two(VelmoraNew<CControlState>());
    Var<TestLeaf> leaf = Make<TestLeaf>(u"leaf", leafLog);
    leaf->listens = {u"x"};
    // The listener sits in the second state, which stays hidden until "two" is selected.
    two->AddChild(leaf.get(), false, false, false, nullptr);
    sw->AddState(US("one"), static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(one.get())));
    sw->AddState(US("two"), static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(two.get())));
    sw->SetState(0, false);
    sw->SetCallback(root.get());
    sw->SetPosition(SRect{0, 0, 100, 50}, false);
    // Drops whatever attaching and positioning logged, so the next entries come from "x" alone.
    leafLog->clear();
    Set(u"x", IntValue(1));
    // Two values for one name show that a hidden state keeps the last one: the replay gives 2 and
    // not 1 followed by 2.
    Set(u"x", IntValue(2));
    if (active) {
      EXPECT_EQ(*leafLog, (std::vector<std::string>{"leaf:x=i:1", "leaf:x=i:2"})) << "active states hear everything";
      leafLog->clear();
    } else {
      EXPECT_TRUE(leafLog->empty()) << "the hidden state records only";
    }
    Set(u"mode.state", StrValue(u"two"));
    if (active) {
      EXPECT_TRUE(leafLog->empty()) << "nothing to replay";
    } else {
      EXPECT_EQ(*leafLog, (std::vector<std::string>{"leaf:x=i:2"})) << "the latest value, once";
    }
    // Detached in every round, because the next round replaces sw and TearDown would reach only
    // the last one.
    sw->SetCallback(nullptr);
  }
}

TEST_F(SwitcherControl, AStateArrivingInsideABatchIsAppliedWhenItEnds) {
  AddStates({"a", "b", "c"});
  sw->SetState(0, false);
  Attach();
  // The switcher itself is put into a batch, as happens when it lies inside a hidden state. The
  // selection is recorded and the index stays 0 until CloseUpdate(false) replays it.
  sw->CloseUpdate(true);
  Set(u"mode.state", StrValue(u"c"));
  EXPECT_EQ(sw->CurrentState(), 0);
  sw->CloseUpdate(false);
  EXPECT_EQ(sw->CurrentState(), 2);
}

TEST_F(SwitcherControl, TheGroundIsPaintedUnderEveryStateAndTakesPartInSwitched) {
  colours->AddColor(US("blue").get(), RGBA16(0, 0, 255, 255));
  // The ground comes from a named style; through the loader's server a bank of styles.
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
  VSmartBank styles(VelmoraCreate);
  styles->SetKeyComparator(cmp.get());
  Var<CControlGradient> ground = Load<CControlGradient>("<gradient tl='blue'/>");
  styles->AddRecord(VelmoraToObject(US("back").get()),
                    VelmoraToObject(static_cast<IVelmoraMobileStyle*>(ground.get())));
  Var<RecordingState> a(VelmoraNew<RecordingState>("a", log));
  styles->AddRecord(VelmoraToObject(US("a").get()), VelmoraToObject(static_cast<IVelmoraMobileStyle*>(
                                                          static_cast<CMobileGlyphPosition*>(a.get()))));
  // The same server with a styles bank added, so that ground='back' and the state name 'a' can be
  // resolved while loading.
  server->SetBanks(colours.get(), bitmaps.get(), styles.get(), fonts.get(), defines.get());
  Var<CControlSwitcher> proto = Load<CControlSwitcher>("<switch property='mode' ground='back'><state name='a'/></switch>");
  ASSERT_EQ(loaded, 0) << u8(Error());
  ASSERT_TRUE(proto->Ground());
  // The variable ground still holds the style, so the bank's entry is in use and the switcher
  // receives a clone.
  EXPECT_NE(proto->Ground(), static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(ground.get())))
      << "a clone of the style";
  EXPECT_EQ(proto->StateCount(), 1);
  // With no state attribute in the skin, the first state is selected.
  EXPECT_EQ(proto->CurrentState(), 0);
  Var<CControlSwitcher> live = Live(proto.get(), SRect{0, 0, 20, 10});
  ASSERT_TRUE(live->Ground());
  EXPECT_EQ(live->GetBound(), (SRect{0, 0, 20, 10})) << "with a ground the position counts";
  Var<CVelmoraCanvas> canvas = Canvas(20, 10, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 5, 5), 0xFF0000FFu);
  const SRect inside{1, 1, 5, 5};
  EXPECT_EQ(live->CheckPaint(&inside), 0) << "the opaque ground covers";
  live->SetState(-1, false);
  // A new canvas, so the blue pixel checked below cannot be left over from the first painting.
  canvas = Canvas(20, 10, 0);
  EXPECT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 1) << "no state";
  EXPECT_EQ(At(canvas.get(), 5, 5), 0xFF0000FFu) << "the ground still";
  live->SetCallback(nullptr);
  // The styles bank is local to this test, so the server is set back to having none before the
  // bank goes away.
  server->SetBanks(colours.get(), bitmaps.get(), nullptr, fonts.get(), defines.get());
}

TEST_F(SwitcherControl, HundredsOfStatesKeepTheirOwnIdentity) {
  std::vector<std::string> names;
  // 300 states go beyond what 8 bits can count. If an index were cut to 8 bits, 290 would become
  // 34 and the wrong state would be marked as shown.
  for (int i = 0; i < 300; ++i) names.push_back("s" + std::to_string(i));
  AddStates(names);
  sw->SetState(0, false);
  Attach();
  Set(u"mode.state", StrValue(u"s290"));
  EXPECT_EQ(sw->CurrentState(), 290);
  const std::vector<std::string> got = TakeLog();
  // Each state logs two entries in index order, so state i stands at 2 * i and 2 * i + 1: 290 at
  // 580 and 581, 34 at 68 and 69.
  ASSERT_EQ(got.size(), 600u) << "every state told once";
  EXPECT_EQ(got[580], "s290:close 0");
  EXPECT_EQ(got[581], "s290:switched=i:1");
  EXPECT_EQ(got[68], "s34:close 1") << "index 290 - 256 is not mistaken for the shown one";
  EXPECT_EQ(got[69], "s34:switched=i:0");
}

TEST_F(SwitcherControl, StatesLoadThroughTheSkinLoaderAndFillTheirParent) {
  VVelmoraMobileSkin skin(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VUString error;
  VVelmoraXMLTag root = ParseSkinXML(
      "<skin><switch name='sw' store='true' property='mode' state='b' topleft='TL(5,5)' bottomright='TL(9,9)'>"
      "<state name='a'/><state name='b'/><state/><state name='c'/></switch></skin>");
  ASSERT_TRUE(root);
  ASSERT_GE(skin->LoadSkin(root, nullptr, nullptr, nullptr, player, &error, nullptr, nullptr, fixpoint<8>(256),
                           nullptr, nullptr, nullptr, nullptr),
            0)
      << u8(Text(error));
  VVelmoraMobileStyle style = skin->GetStyle(u"sw");
  ASSERT_TRUE(style);
  // The style comes back as an interface, and the casts are valid because the element named "sw"
  // is a switch.
  auto* s = static_cast<CControlSwitcher*>(static_cast<CMobileGlyphPosition*>(style.get()));
  EXPECT_EQ(s->StateCount(), 3) << "a state without a name is skipped";
  // The skin's state='b' picks the state by name, and b is the second one, index 1.
  EXPECT_EQ(s->CurrentState(), 1);
  // This reference goes before the skin does. The pointer s is not used after it.
  style = nullptr;
  // Its own corners are replaced by the parent's.
  Var<CControlSwitcher> placed(VelmoraNew<CControlSwitcher>());
  element = FirstElement("<switch topleft='TL(5,5)' bottomright='TL(9,9)'/>");
  EXPECT_EQ(placed->LoadGlyphPosition(element.get(), server.get()), 0) << u8(Error());
  // Corners of TL(5,5) and TL(9,9) alone would give a 4 x 4 box, but the whole parent rectangle
  // comes back.
  EXPECT_EQ(placed->GetPrefPosition(SRect{10, 10, 200, 100}), (SRect{10, 10, 200, 100}));
  skin = nullptr;
}

}  // namespace
}  // namespace velmora::test
