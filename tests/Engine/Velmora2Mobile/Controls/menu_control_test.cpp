// The menu control: entry looks through the properties it sends, the cursor over
// separators and disabled entries, the width of the widest entry in the sample font,
// placement next to the anchor inside the area, the callback, skins missing a required
// attribute, and a popup opened by the window root and driven by keys.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlMenu.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

// Keeps each notification as one line of text in arrival order, so a test can compare the whole
// sequence at once. A command line holds the id and the item's name, with "-" standing for a null
// item, as in "command 100 Open".
class RecordingMenuCallback
    : public CImplements1<IVelmoraMobileMenuCallback, CVIDTemplate<GID_IVelmoraMobileMenuCallback>, CSimpleVelmoraObject> {
 public:
  int OnMenuCommand(unsigned int id, IVelmoraMobileMenuItemBody* item) override {
    calls.push_back("command " + std::to_string(id) + " " + (item ? u8(UView(item->GetName())) : std::string("-")));
    return 0;
  }
  int OnMenuBack() override {
    calls.push_back("back");
    return 0;
  }
  std::vector<std::string> calls;
};

// Widens the string byte by byte, so it suits ASCII only; s must not be null because strlen reads
// it.
VUString Text(const char* s) { return UFromView(std::u16string(s, s + strlen(s))); }

// A level from (kind, name, shortcut, flags): kind 'c' command, 's' separator, 'm' submenu;
// flags: 'd' disabled, 'k' checked, 'r' radio.
struct E {
  // key stays null when there is no shortcut, and Level tests for that. name and flags default to
  // empty strings, so they can go to Text and strchr unchecked.
  char kind;
  const char* name = "";
  const char* key = nullptr;
  const char* flags = "";
};
VVelmoraMobileMenuItemSubmenu Level(std::initializer_list<E> entries) {
  VVelmoraMobileMenuItemSubmenu level(VelmoraCreate);
  // Ids count from 100 and go to commands only. In command, separator, command, the last entry
  // gets 101 although its index is 2.
  unsigned id = 100;
  for (const E& e : entries) {
    VVelmoraMobileMenuItem item;
    if (e.kind == 's') {
      item = VVelmoraMobileMenuItem::Query(VVelmoraMobileMenuSeparator(VelmoraCreate).Object());
    } else if (e.kind == 'm') {
      // The submenu is left without children; key, 'k' and 'r' are not read for it.
      VVelmoraMobileMenuItemSubmenu sub(VelmoraCreate);
      sub->SetName(Text(e.name));
      item = VVelmoraMobileMenuItem::Query(sub.Object());
    } else {
      VVelmoraMobileMenuItemBody body(VelmoraCreate);
      body->SetName(Text(e.name));
      if (e.key) body->SetShortKey(Text(e.key));
      body->SetChecked(strchr(e.flags, 'k') != nullptr);
      body->SetRadio(strchr(e.flags, 'r') != nullptr);
      body->SetID(id++);
      item = VVelmoraMobileMenuItem::Query(body.Object());
    }
    // Applied through the item interface after the kind is settled, so 'd' works for separators
    // and submenus as well as commands.
    if (strchr(e.flags, 'd')) item->SetEnabled(0);
    level->AddChild(item.get());
  }
  return level;
}

// The tests count on these numbers: entries 20 high, separators 6, an addon of 6 in the width, and
// insets that add 2 + 2 across and 3 + 3 down.
const char* kMenuSkin =
    "<font name='f' font='Sans' fontHeight='12'/>"
    "<body name='entry' store='true' prefSize='0,20'/>"
    "<body name='sep' store='true' prefSize='0,6'/>"
    "<menu name='m' store='true' item='entry' separator='sep' addon='6' sampleFont='f' itopleft='TL(2,3)' "
    "ibottomright='BR(-2,-3)'/>";

class MenuControl : public SliderTest {
 protected:
  void ReleaseAll() override {
    if (menu) menu->SetCallback(nullptr);
    menu = nullptr;
    SliderTest::ReleaseAll();
  }
  // Can be called more than once in a test: the previous menu loses its callback and is released
  // before the skin is loaded again. It returns void because the ASSERT macros need that.
  void Make(const VVelmoraMobileMenuItemSubmenu& level, const SRect& at = SRect{0, 0, 100, 200}) {
    if (menu) menu->SetCallback(nullptr);
    menu = nullptr;
    ASSERT_GE(skin.Load(kMenuSkin), 0) << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"m");
    menu = live ? dynamic_cast<CControlMenu*>(VelmoraToObject(live.get())) : nullptr;
    ASSERT_TRUE(menu);
    menu->SetServices(hub.get(), true);
    menu->SetCallback(top.get());
    ASSERT_EQ(menu->SetMenu(level.get()), 0);
    menu->SetPosition(at, false);
    hub->Call(kGlyphServiceAfterUpdate);
  }
  // Has the menu prepare a fresh leaf for the entry and returns what the leaf logged, in sending
  // order. The leaf's name, e, is the prefix in the expected strings.
  std::vector<std::string> Looks(int index) {
    TCallLog log = std::make_shared<std::vector<std::string>>();
    Var<TestLeaf> leaf(VelmoraNew<TestLeaf>(u"e", log));
    menu->ListPrepareProperties(index, leaf.get(), true);
    return *log;
  }
  Var<CControlMenu> menu;
};

TEST_F(MenuControl, EntryLooksFollowTheirKind) {
  Make(Level({{'c', "Radio on", nullptr, "rk"}, {'c', "Radio off", nullptr, "r"}, {'c', "Ticked", nullptr, "k"},
              {'c', "Plain"}, {'m', "More"}, {'s'}}));
  EXPECT_EQ(Looks(0), (std::vector<std::string>{"e:menu.text=s:Radio on", "e:menu.tick.state=s:radio"}));
  // The radio flag shows only together with the checked one: an unchecked radio entry looks like a
  // plain unchecked command. The tick state is sent after the text, so back() picks it out.
  EXPECT_EQ(Looks(1).back(), "e:menu.tick.state=s:unchecked");
  EXPECT_EQ(Looks(2).back(), "e:menu.tick.state=s:checked");
  EXPECT_EQ(Looks(3).back(), "e:menu.tick.state=s:unchecked");
  EXPECT_EQ(Looks(4), (std::vector<std::string>{"e:menu.text=s:More"}));
  EXPECT_TRUE(Looks(5).empty());
  // Index 9 is past the six entries and sends nothing, just like the separator at 5.
  EXPECT_TRUE(Looks(9).empty());
  // Separators take the separator style's height, the others the item style's.
  EXPECT_EQ(menu->ListGetTotalHeight(), 5 * 20 + 6);
  EXPECT_EQ(menu->SetMenu(nullptr), -1);
}

TEST_F(MenuControl, CursorSkipsSeparatorsAndDisabledEntries) {
  Make(Level({{'c', "A"}, {'s'}, {'c', "B", nullptr, "d"}, {'c', "C"}, {'s'}}));
  // Starts on A at index 0. The first step down passes the separator at 1 and the disabled B at 2
  // to reach C at 3; the third finds the cursor at 4 and leaves it there, with no wrap to the top.
  menu->ListSetCursorPosition(0, false, false, false);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    menu->ListStepDown();
    seen.push_back(menu->ListGetCursorPosition());
  }
  for (int i = 0; i < 2; ++i) {
    menu->ListStepUp();
    seen.push_back(menu->ListGetCursorPosition());
  }
  // Down: C, then the trailing separator (where it rests); up: C, A.
  EXPECT_EQ(seen, (std::vector<int>{3, 4, 4, 3, 0}));
}

TEST_F(MenuControl, SizesToTheWidestEntryAndPlacesItselfInTheArea) {
  Make(Level({{'c', "Open", "Ctrl+O"}, {'c', "Exit"}}));
  VVelmoraCanvas measure(VelmoraCreate);
  ASSERT_EQ(measure->Init(16, 16, 0, nullptr, 0), 0);
  menu->SetMeasurer(measure.get());
  IVelmoraFont* font = menu->SampleFont();
  ASSERT_TRUE(font);
  // The measured text is the name, two spaces and the shortcut. The two spaces count even for an
  // entry without a shortcut, hence the trailing ones for Exit.
  const int open = measure->GetTextWidth(font, Text("Open  Ctrl+O").get());
  const int exit = measure->GetTextWidth(font, Text("Exit  ").get());
  // The expected width is built from the first entry, so that entry has to be the wider one.
  ASSERT_GT(open, exit);
  // Two entries of 20 plus the vertical insets give a height of 46. In the third row below, 300 +
  // 46 would pass the area's bottom, so the menu ends at the anchor's top and spans 244 to 290.
  const int w = open + 6 + 4, h = 2 * 20 + 6;  // insets 2 + 2 across, 3 + 3 down
  const SRect area{0, 0, 400, 300};
  struct Row {
    SRect anchor, area;
    SRect placed;
  } rows[] = {
      {{10, 10, 50, 30}, area, {10, 30, 10 + w, 30 + h}},                  // below, rightwards
      {{390, 10, 400, 30}, area, {400 - w, 30, 400, 30 + h}},              // leftwards from the right edge
      {{10, 290, 50, 300}, area, {10, 290 - h, 10 + w, 290}},              // above
      {{0, 0, 10, 10}, {0, 0, w - 5, h - 7}, {0, 0, w - 5, h - 7}},        // cut to a small area
  };
  for (const Row& r : rows) {
    menu->SetMenuPosition(r.anchor, r.area);
    // The preferred size stays the full w by h even in the last row, where the placed rectangle is
    // cut to the area.
    EXPECT_EQ(menu->GetPrefSize(), (SSize{w, h}));
    EXPECT_EQ(menu->TopLeftAnchor(), (SAnchorPoint{r.placed.left, r.placed.top, 0, 0}));
    EXPECT_EQ(menu->BottomRightAnchor(), (SAnchorPoint{r.placed.right, r.placed.bottom, 0, 0}));
  }
  // An empty menu: the addon and the insets.
  menu->SetMenu(Level({}).get());
  // Placed again after the new level is set, since the size is checked after this call. With no
  // entries, the two-space gap adds nothing to the width.
  menu->SetMenuPosition(SRect{0, 0, 1, 1}, area);
  EXPECT_EQ(menu->GetPrefSize(), (SSize{6 + 4, 6}));
}

TEST_F(MenuControl, TellsTheCallbackOfCommandsAndBack) {
  Make(Level({{'c', "Open"}, {'s'}, {'m', "More"}}));
  Var<RecordingMenuCallback> cb(VelmoraNew<RecordingMenuCallback>());
  // Selecting with no callback set must leave no trace: the list checked at the end begins with
  // the later selection.
  menu->ListSelectItem(0);
  menu->ListBack();  // no callback: nothing
  menu->SetMenuCallback(cb.get());
  menu->ListSelectItem(0);
  // The separator and the submenu report nothing, so only the command at 0 and the back step are
  // recorded.
  menu->ListSelectItem(1);
  menu->ListSelectItem(2);
  menu->ListBack();
  EXPECT_EQ(cb->calls, (std::vector<std::string>{"command 100 Open", "back"}));
}

TEST_F(MenuControl, SkinsMustNameEveryPart) {
  // The cases lack the item style, lack the sample font, and name an item style that does not
  // exist. The font and both bodies are loaded along with each, so the menu element alone makes
  // the load fail.
  for (const char* xml : {"<menu name='m' store='true' separator='sep' addon='1' sampleFont='f'/>",
                          "<menu name='m' store='true' item='entry' separator='sep' addon='1'/>",
                          "<menu name='m' store='true' item='nothing' separator='sep' addon='1' sampleFont='f'/>"}) {
    SCOPED_TRACE(xml);
    EXPECT_LT(skin.Load(std::string("<font name='f' font='Sans' fontHeight='12'/><body name='entry' store='true'/>"
                                    "<body name='sep' store='true'/>") +
                        xml),
              0);
    EXPECT_FALSE(skin.Error().empty());
  }
}

TEST_F(MenuControl, TheWindowRootOpensItAsAPopup) {
  ASSERT_GE(skin.Load(std::string(kMenuSkin) + "<translator name='root' store='true' position='parent'/>"), 0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"root");
  // A plain pointer into the object that live holds, so live has to stay in scope as long as root
  // is used.
  auto* root = live ? dynamic_cast<CControlTranslator*>(VelmoraToObject(live.get())) : nullptr;
  ASSERT_TRUE(root);
  root->SetServices(hub.get(), true);
  root->SetCallback(top.get());
  root->SetPosition(SRect{0, 0, 400, 300}, false);
  Var<RecordingMenuCallback> cb(VelmoraNew<RecordingMenuCallback>());
  VVelmoraMobileMenuItemSubmenu level = Level({{'c', "Open"}, {'s'}, {'c', "Exit"}});
  ASSERT_EQ(root->ShowPopupMenu(level.get(), SRect{10, 10, 50, 30}, skin.Style(u"m").get(), cb.get()), 0);
  EXPECT_TRUE(root->IsPopupMenu());
  hub->Call(kGlyphServiceAfterUpdate);
  root->ListStepDown();  // to the newest popup: over the separator
  EXPECT_EQ(root->ListGetCursorPosition(), 2);
  // A press and its release together give exactly one command. Its id is 101 because the separator
  // before Exit took none.
  root->ListFire(true);
  root->ListFire(false);
  EXPECT_EQ(cb->calls, (std::vector<std::string>{"command 101 Exit"}));
  // The popup is hidden while the root still has its callback, which is cleared last.
  root->HidePopupMenu();
  root->SetCallback(nullptr);
}

}  // namespace
}  // namespace velmora::test
