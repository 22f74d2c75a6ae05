// Keys, window commands and the host menu: SDL key events of a real window (SDL's
// offscreen driver) through the browser callback and the accelerators manager to the
// application's commands; minimise and restore; the menu model and the about text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "Apps/VelmoraTV/Linux/HostMenu.h"
#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "tests/Apps/VelmoraTV/Linux/ShellFakes.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace velmora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmora::tv::SHostMenuItem;

// Pushes hand-made SDL events through a CApplicationDelegate whose window and accelerators manager
// are the real classes, and reads from the shared log which commands reach the fake browser. The
// key and window helpers push one event and run one pass, so its effect is in the log when they
// return. Where only the commands matter, the log is filtered and the PostActions entries are left
// out. The HostMenu tests at the end call the menu functions alone, with no window. The template
// here makes factories through which the registry hands out the real classes, with an empty result
// if creation fails.
template <class T>
TestRegistry::Factory Make() {
  return []() -> VarBaseShort {
    T* p = VelmoraNew<T>();
    return p ? VarBaseShort(p->QueryInterfaceID(GID_IVelmoraObject)) : VarBaseShort();
  };
}

// Looks the number up by name in the manager's own command table, so the expectations follow the
// table if its numbers change.
std::string Command(const char* name) {
  return std::to_string(CAcceleratorsManager::GetCode(name, CAcceleratorsManager::kCommands));
}

// The application delegate with a real window and the real accelerators manager; the
// application is the fake.
class KeysTest : public ShellTest {
 protected:
  void SetUp() override {
    // The last argument, 0, keeps a driver that the environment already names; offscreen is only
    // the default.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    KeepGLDriversLoaded();
    ShellTest::SetUp();
    // Both rows must be in place before AwakeFromNib, because start-up takes its window and its
    // manager from the registry.
    registry->SetRow(GID_IVelmoraMobileWindow, {Make<CVelmoraMobileWindow>()});
    registry->SetRow(GID_IAcceleratorsManager, {Make<CAcceleratorsManager>()});
    app = std::make_unique<CApplicationDelegate>(*loop);
    // The about text goes into the log instead of a box, so its place among the commands can be
    // checked and no pass waits for an answer.
    app->SetAboutPresenter([this](const std::string& title, const std::string& text) {
      log->push_back("about:" + title + "|" + text);
    });
    ASSERT_EQ(app->AwakeFromNib(folder), 0);
    sdlWindow = app->GetBrowserCallback()->GetWindow()->GetMainWindow();
    ASSERT_NE(sdlWindow, nullptr);
    // Creating a window makes SDL queue events of its own. They are worked off here, before the
    // log is cleared, so that they do not mix with a test's events.
    Pump();
    browser->logPostActions = true;
    log->clear();
  }
  void ReleaseAll() override {
    app.reset();
    ShellTest::ReleaseAll();
  }
  void Pump() {
    for (int i = 0; i < 20; ++i) app->RunOnce(0);
  }
  // Sends a key event with the window's id, since SDL's own keyboard state is not touched by a
  // pushed event. The mod argument is therefore all that tells which modifiers are down: a test
  // must pass it with each key, even after pushing the modifier's own press.
  void Key(bool down, SDL_Scancode sc, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(sdlWindow);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    // SDL_PushEvent answers 1 when the event was queued, 0 when a filter dropped it and a negative
    // value on an error. A failed ASSERT leaves only this helper, and the test goes on.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    app->RunOnce(0);
  }
  // Pushes the notification alone; the SDL window is not really minimised or restored, so the
  // commands must come from the event.
  void WindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(sdlWindow);
    e.window.event = id;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    app->RunOnce(0);
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> c;
    for (const std::string& s : *log)
      if (s.rfind("browser.OnID2", 0) == 0 || s.rfind("about:", 0) == 0) c.push_back(s);
    return c;
  }

  std::unique_ptr<CApplicationDelegate> app;
  SDL_Window* sdlWindow = nullptr;
};

TEST_F(KeysTest, AHeldKeyGivesOnePressRepeatsAndOneRelease) {
  const std::string down = Command("DownButton");
  Key(true, SDL_SCANCODE_DOWN);
  Key(true, SDL_SCANCODE_DOWN, KMOD_NONE, true);
  Key(true, SDL_SCANCODE_DOWN, KMOD_NONE, true);
  Key(false, SDL_SCANCODE_DOWN);
  // The two repeats are sent on as further presses with value 1, and only the key-up gives 0:
  // three presses and one release from four events.
  EXPECT_THAT(*log, ElementsAre("browser.OnID2(" + down + ",1)", "browser.PostActions",
                                "browser.OnID2(" + down + ",1)", "browser.PostActions",
                                "browser.OnID2(" + down + ",1)", "browser.PostActions",
                                "browser.OnID2(" + down + ",0)", "browser.PostActions"));
}

TEST_F(KeysTest, SuperReturnIsAWholeStrokeOnItsPress) {
  // Return and Enter share code 36; the first combination added for it is "Enter".
  const std::string ret = Command("Enter");
  Key(true, SDL_SCANCODE_LGUI, KMOD_LGUI);
  Key(true, SDL_SCANCODE_RETURN, KMOD_LGUI);
  // No key-up for Return is pushed, yet the value 0 is expected: with Super held, the press must
  // send both halves of the stroke. The press of Super itself gives no command.
  EXPECT_THAT(Commands(), ElementsAre("browser.OnID2(" + ret + ",1)", "browser.OnID2(" + ret + ",0)"));
}

TEST_F(KeysTest, ModifiersAloneUnknownKeysAndUnboundKeysGiveNothing) {
  // Z has a code in the platform table, as the table test below shows, so its silence means that
  // no command is bound to it. The whole log is checked and not just the commands, so not even a
  // PostActions may follow these keys.
  for (SDL_Scancode sc : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_RGUI,
                          SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_Z}) {
    Key(true, sc);
    Key(false, sc);
  }
  EXPECT_THAT(*log, IsEmpty());
}

// Ctrl and Alt take part in combinations: Ctrl+arrows step through the channels, as Page
// Up and Page Down do; a modifier released while another window had the keyboard is not
// held against the next key.
TEST_F(KeysTest, CtrlArrowsPageKeysAndAltReturnReachTheirCommands) {
  const std::string previous = Command("PrevFilePressed"), next = Command("NextFilePressed");
  Key(true, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
  Key(true, SDL_SCANCODE_LEFT, KMOD_LCTRL);
  Key(false, SDL_SCANCODE_LEFT, KMOD_LCTRL);
  Key(false, SDL_SCANCODE_LCTRL, KMOD_NONE);
  // No press of the right Ctrl is pushed before this. The modifier bits that come with the arrow
  // key must be enough to make it Ctrl+Right.
  Key(true, SDL_SCANCODE_RIGHT, KMOD_RCTRL);
  Key(false, SDL_SCANCODE_RIGHT, KMOD_RCTRL);
  // With no modifier bits the same key is a plain Left again and gives LeftButton, although no
  // release of Ctrl was seen.
  Key(true, SDL_SCANCODE_LEFT, KMOD_NONE);  // the right Ctrl's release went elsewhere
  Key(false, SDL_SCANCODE_LEFT, KMOD_NONE);
  Key(true, SDL_SCANCODE_PAGEUP);
  Key(false, SDL_SCANCODE_PAGEUP);
  Key(true, SDL_SCANCODE_PAGEDOWN);
  Key(false, SDL_SCANCODE_PAGEDOWN);
  // Alt+Return sends 1 on the press and 0 on the release, unlike Super+Return, which sends both on
  // the press.
  Key(true, SDL_SCANCODE_RETURN, KMOD_LALT);
  Key(false, SDL_SCANCODE_RETURN, KMOD_LALT);
  Key(false, SDL_SCANCODE_LALT, KMOD_NONE);
  const std::string left = Command("LeftButton"), full = Command("Fullscreen");
  EXPECT_THAT(Commands(),
              ElementsAre("browser.OnID2(" + previous + ",1)", "browser.OnID2(" + previous + ",0)",
                          "browser.OnID2(" + next + ",1)", "browser.OnID2(" + next + ",0)",
                          "browser.OnID2(" + left + ",1)", "browser.OnID2(" + left + ",0)",
                          "browser.OnID2(" + previous + ",1)", "browser.OnID2(" + previous + ",0)",
                          "browser.OnID2(" + next + ",1)", "browser.OnID2(" + next + ",0)",
                          "browser.OnID2(" + full + ",1)", "browser.OnID2(" + full + ",0)"));
}

TEST_F(KeysTest, EveryKeyReachesTheManagerWithItsTableCode) {
  struct Row {
    const char* name;
    SDL_Scancode sc;
  };
  std::vector<Row> rows = {{"Return", SDL_SCANCODE_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE},
                           {"Up", SDL_SCANCODE_UP},         {"Down", SDL_SCANCODE_DOWN},
                           {"Left", SDL_SCANCODE_LEFT},     {"Right", SDL_SCANCODE_RIGHT},
                           {"PageUp", SDL_SCANCODE_PAGEUP}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
                           {"Space", SDL_SCANCODE_SPACE},   {"Tab", SDL_SCANCODE_TAB}};
  const char* const fkeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
  // Relies on SDL numbering F1 to F12 without gaps, so that adding i to the first gives the right
  // key.
  for (int i = 0; i < 12; ++i) rows.push_back({fkeys[i], SDL_Scancode(SDL_SCANCODE_F1 + i)});
  // The 0 stands last because SDL numbers the digit keys from 1 to 9 and puts 0 after them.
  static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  for (int i = 0; i < 10; ++i) rows.push_back({digits[i], SDL_Scancode(SDL_SCANCODE_1 + i)});
  // A row keeps only a pointer to its name, so each letter needs a buffer of its own that stays in
  // place. Static storage starts as zeros, which leaves the second char as the terminator.
  static char letters[26][2];
  for (int i = 0; i < 26; ++i) {
    letters[i][0] = char('A' + i);
    rows.push_back({letters[i], SDL_Scancode(SDL_SCANCODE_A + i)});
  }
  // The window hands the hook the code the table gives the key's name.
  for (const Row& row : rows) {
    // Two separate ways to a code are compared: from the key's name through the platform table,
    // and from the scancode through the mapping the window uses. If they disagreed, a combination
    // bound by name would not answer to its key.
    const uint32_t code = CAcceleratorsManager::GetCode(row.name, CAcceleratorsPlatformTable::kTable);
    // Zero is a real code for A alone; for any other name it counts as a failed look-up.
    if (std::string(row.name) != "A") {
      ASSERT_NE(code, 0u) << row.name;  // "A" is code 0
    }
    uint32_t mapped = 0;
    ASSERT_TRUE(AcceleratorKeyCodeFromScancode(int(row.sc), &mapped)) << row.name;
    EXPECT_EQ(mapped, code) << row.name;
  }
  // And through the window to a predefined command.
  Key(true, SDL_SCANCODE_7);
  Key(false, SDL_SCANCODE_7);
  EXPECT_THAT(Commands(), ElementsAre("browser.OnID2(" + Command("NumButton7") + ",1)",
                                      "browser.OnID2(" + Command("NumButton7") + ",0)"));
}

TEST_F(KeysTest, MinimiseAndRestoreBecomeCommands) {
  WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  // A restore that did not follow a minimise (say, from maximised) sends nothing.
  WindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_THAT(Commands(), ElementsAre("browser.OnID2(167,-)", "browser.OnID2(166,-)"));
}

TEST_F(KeysTest, HostKeysAreTakenBeforeTheAccelerators) {
  Key(true, SDL_SCANCODE_F11);
  Key(true, SDL_SCANCODE_F11, KMOD_NONE, true);  // held: acts once
  Key(false, SDL_SCANCODE_F11);
  // Super+F and F11 lead to the same command 258, so two equal entries are expected, one for each
  // key.
  Key(true, SDL_SCANCODE_F, KMOD_LGUI);
  Key(false, SDL_SCANCODE_F, KMOD_LGUI);
  Key(true, SDL_SCANCODE_I, KMOD_RGUI);
  // Released after Super is up already, so the event carries no modifier; this late release must
  // not add a command.
  Key(false, SDL_SCANCODE_I);
  const std::vector<std::string> c = Commands();
  // Stops the test here if the count is wrong, since the lines below index the first three
  // entries.
  ASSERT_EQ(c.size(), 3u) << ::testing::PrintToString(c);
  EXPECT_EQ(c[0], "browser.OnID2(258,-)");
  EXPECT_EQ(c[1], "browser.OnID2(258,-)");
  EXPECT_EQ(c[2].rfind("about:Velmora TV|", 0), 0u) << c[2];
  EXPECT_NE(c[2].find(" Build "), std::string::npos) << c[2];
  // Super+Q ends the application at the end of the pass.
  Key(true, SDL_SCANCODE_Q, KMOD_LGUI);
  EXPECT_TRUE(app->IsTerminated());
}

// While a message box or the login sheet waits, its window gets the keys, but the quit
// key ends the program: the modal window gives way (it hears the quit) and the outermost
// pass terminates.
TEST_F(KeysTest, TheQuitKeyEndsTheProgramWhileAModalWindowWaits) {
  std::vector<std::string> heard;
  // The modal window answers at the quit, or at the second key it gets.
  const CDesktopMainLoop::TModalHandler handle = [&](const SDL_Event& e) {
    if (e.type == SDL_QUIT) heard.push_back("quit");
    if (e.type == SDL_KEYDOWN) heard.push_back(SDL_GetScancodeName(e.key.keysym.scancode));
    // The limit of two is a way out: if the quit key arrived as an ordinary key, the wait would
    // still end and the list below would show what came instead.
    return e.type == SDL_QUIT || heard.size() >= 2;
  };
  bool returned = false;
  loop->Post([&] {
    // The keys come while the modal window waits.
    for (const auto& [scancode, mod] : {std::pair{SDL_SCANCODE_DOWN, KMOD_NONE}, std::pair{SDL_SCANCODE_Q, KMOD_LGUI}}) {
      // Built by hand because Key() runs a pass after each push, while here both keys must be
      // queued before the modal wait begins.
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(sdlWindow);
      e.key.state = SDL_PRESSED;
      e.key.keysym.scancode = scancode;
      e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
      e.key.keysym.mod = uint16_t(mod);
      SDL_PushEvent(&e);
    }
    // Waits under the id that the queued keys carry, so that Down goes to the handler and not to
    // the accelerators.
    loop->RunModal(SDL_GetWindowID(sdlWindow), handle);
    returned = true;
  });
  // This single pass runs the posted call, the modal wait inside it and, after both, the
  // termination.
  app->RunOnce(0);
  EXPECT_TRUE(returned);
  EXPECT_THAT(heard, ElementsAre("Down", "quit"));
  EXPECT_TRUE(app->IsTerminated());
  EXPECT_THAT(Commands(), IsEmpty());
}

TEST_F(KeysTest, AfterStopKeysReachNothing) {
  app->Terminate();
  // Terminate logs the calls that take the shell apart, so the log is emptied before the keys are
  // tried.
  log->clear();
  Key(true, SDL_SCANCODE_DOWN);
  Key(false, SDL_SCANCODE_DOWN);
  Key(true, SDL_SCANCODE_F11);
  WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
  EXPECT_THAT(*log, IsEmpty());
}

TEST(HostMenu, TranslationIsDepthFirstAndKeepsMissingKeys) {
  std::vector<SHostMenuItem> menu = {
      {u"File", velmora::tv::eHostMenuNone, {}, {{u"Open", velmora::tv::eHostMenuNone, {}, {}},
                                                 {u"Recent", velmora::tv::eHostMenuNone, {}, {{u"Clear", velmora::tv::eHostMenuNone, {}, {}}}}}},
      {u"Untranslated", velmora::tv::eHostMenuAbout, {}, {}},
  };
  std::vector<std::u16string> order;
  // The key is recorded before it is translated, so the list shows the order of the visits: an
  // item, then its submenu, then the next item.
  velmora::tv::TranslateMenu(&menu, [&](std::u16string_view key) {
    order.emplace_back(key);
    if (key == u"Untranslated") return std::u16string(key);
    return u"T:" + std::u16string(key);
  });
  // Each key is looked up once, though File and Recent have a submenu title as well; that title
  // takes the text already translated for the item.
  EXPECT_THAT(order, ElementsAre(u"File", u"Open", u"Recent", u"Clear", u"Untranslated"));
  EXPECT_EQ(menu[0].title, u"T:File");
  EXPECT_EQ(menu[0].submenuTitle, u"T:File");
  EXPECT_EQ(menu[0].submenu[1].submenuTitle, u"T:Recent");
  EXPECT_EQ(menu[0].submenu[1].submenu[0].title, u"T:Clear");
  EXPECT_EQ(menu[1].title, u"Untranslated");
  // An item without a submenu keeps an empty submenu title.
  EXPECT_TRUE(menu[1].submenuTitle.empty());
}

TEST(HostMenu, TheMenuHasAboutAndFullScreenAndTheAboutTextJoinsTheVersion) {
  int about = 0, fullscreen = 0;
  // A std::function, captured by reference, because the lambda has to call itself for each
  // submenu.
  std::function<void(const std::vector<SHostMenuItem>&)> walk = [&](const std::vector<SHostMenuItem>& items) {
    for (const SHostMenuItem& i : items) {
      // The comparison adds 1 for a match and 0 otherwise, so the totals count items at any depth.
      about += i.action == velmora::tv::eHostMenuAbout;
      fullscreen += i.action == velmora::tv::eHostMenuFullscreen;
      walk(i.submenu);
    }
  };
  walk(velmora::tv::DefaultHostMenu());
  EXPECT_EQ(about, 1);
  EXPECT_EQ(fullscreen, 1);
  EXPECT_EQ(velmora::tv::AboutVersionText("3", "1", "0", "379"), "3.1.0 Build 379");
  EXPECT_EQ(velmora::tv::AboutText([](std::u16string_view k) {
              return k == u"MacAboutCopyright" ? std::u16string(u"(c) Velmora") : std::u16string(k);
            }),
            "3.1.0 Build 379\n\n(c) Velmora");
  // If the look-up gives the key back for want of a translation, the key itself stands under the
  // version, after the same blank line.
  EXPECT_EQ(velmora::tv::AboutText([](std::u16string_view k) { return std::u16string(k); }),
            "3.1.0 Build 379\n\nMacAboutCopyright");
}

TEST(HostMenu, HostKeyTable) {
  using velmora::tv::HostKeyAction;
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_F11, KMOD_NONE), velmora::tv::eHostMenuFullscreen);
  // Shift does not matter for F11, but Ctrl does: with it the answer is none, and the key is left
  // to the accelerators.
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_F11, KMOD_LSHIFT), velmora::tv::eHostMenuFullscreen);
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_F11, KMOD_LCTRL), velmora::tv::eHostMenuNone);
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_F, KMOD_RGUI), velmora::tv::eHostMenuFullscreen);
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_F, KMOD_NONE), velmora::tv::eHostMenuNone);
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_I, KMOD_LGUI), velmora::tv::eHostMenuAbout);
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_Q, KMOD_LGUI), velmora::tv::eHostMenuQuit);
  // Must stay none, or Super+Return would be taken here and never reach the accelerators, where it
  // has a command.
  EXPECT_EQ(HostKeyAction(SDL_SCANCODE_RETURN, KMOD_LGUI), velmora::tv::eHostMenuNone);
}

}  // namespace
}  // namespace velmora::test
