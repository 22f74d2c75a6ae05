// The login sheet on SDL's offscreen driver: keys and clicks reach it as SDL events the
// test posts once the sheet is up; what it shows is read through its view observer.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Engine/LinuxDesktop/LoginSheet.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

void Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
  SDL_PushEvent(&e);
}

void Key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void Click(uint32_t window, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

class LoginSheetTest : public DesktopTest {
 protected:
  void TearDown() override {
    CVelmoraTVDialogFactory::SetViewObserver(nullptr);
    DesktopTest::TearDown();
  }
  // Shows the sheet; `act` runs once it is painted the first time.
  int Show(const std::function<void(const SLoginSheetView&)>& act, VUString* login, VUString* password, bool* signUp) {
    bool first = true;
    CVelmoraTVDialogFactory::SetViewObserver([&](const SLoginSheetView& v) {
      last = v;
      last.pixels = nullptr;
      // The inner part of the password field, inked (dark) or not.
      ink.assign(size_t(v.fieldH - 4), std::vector<bool>(size_t(v.fieldW - 4), false));
      for (int y = 2; y < v.fieldH - 2; ++y)
        for (int x = 2; x < v.fieldW - 2; ++x) {
          const uint32_t p = v.pixels[size_t(v.fieldY + y) * size_t(v.width) + size_t(v.fieldX + x)];
          ink[size_t(y - 2)][size_t(x - 2)] = (p & 0xFF) < 0x80;
        }
      if (first) {
        first = false;
        act(v);
      }
    });
    Var<CVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>> sheets(VelmoraNew<CVelmoraTVDialogFactory>());
    return sheets->ShowLoginDialog(UStr(u"Title never shown"), UStr(u"Log in to watch"), UStr(u"Log in"),
                                   UStr(u"Create account"), UStr(u"E-mail"), UStr(u"Password"), login, password,
                                   signUp);
  }
  // Rows holding ink, and runs of inked columns, in the password field's last picture.
  int InkRows() {
    int first = -1, lastRow = -1;
    for (size_t y = 0; y < ink.size(); ++y)
      for (bool b : ink[y])
        if (b) {
          if (first < 0) first = int(y);
          lastRow = int(y);
        }
    return first < 0 ? 0 : lastRow - first + 1;
  }
  int InkRuns() {
    int runs = 0;
    bool previous = false;
    for (size_t x = 0; !ink.empty() && x < ink[0].size(); ++x) {
      bool any = false;
      for (const auto& row : ink) any = any || row[x];
      runs += any && !previous;
      previous = any;
    }
    return runs;
  }
  SLoginSheetView last;
  std::vector<std::vector<bool>> ink;
};

TEST_F(LoginSheetTest, TypedEntryWithOK) {
  VUString login = UStr(u"old@tv.example"), password = UStr(u"");
  bool signUp = true;
  const int answer = Show(
      [](const SLoginSheetView&) {
        // The known name: the focus starts in the password field, Tab goes to the name.
        Key(SDLK_TAB);
        for (int i = 0; i < 14; ++i) Key(SDLK_BACKSPACE);
        Text("viewer@tv.example");
        Key(SDLK_TAB);
        Text("p\xC3\xA4ss");
        Key(SDLK_BACKSPACE);
        Text("s!");
        Key(SDLK_RETURN);
      },
      &login, &password, &signUp);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(u8(UView(login)), "viewer@tv.example");
  EXPECT_EQ(UView(password), std::u16string_view(u"p\u00e4ss!"));
  // The password field showed one bullet per character and nothing else.
  EXPECT_EQ(last.passwordShown, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  // On screen: five dots in one short band, no letter with an ascender or descender.
  EXPECT_EQ(InkRuns(), 5);
  EXPECT_GT(InkRows(), 0);
  EXPECT_LE(InkRows(), 7);
  EXPECT_FALSE(signUp);
  EXPECT_EQ(last.body, "Log in to watch");
  EXPECT_EQ(last.loginLabel, "E-mail");
  EXPECT_EQ(last.passwordLabel, "Password");
  EXPECT_EQ(last.buttons, (std::vector<std::string>{"Create account", "Cancel", "OK"}));
  EXPECT_EQ(last.login, "viewer@tv.example");
}

TEST_F(LoginSheetTest, RegisterWithEmptyFieldsAndCancelKeepingTheCallersTexts) {
  VUString login = UStr(u""), password = UStr(u"");
  bool signUp = false;
  EXPECT_EQ(Show([](const SLoginSheetView& v) { Click(v.windowId, 30, 200); }, &login, &password, &signUp), 0);
  EXPECT_TRUE(signUp);
  EXPECT_EQ(u8(UView(login)), "");
  EXPECT_EQ(u8(UView(password)), "");

  login = UStr(u"kept@tv.example");
  password = UStr(u"");
  signUp = false;
  EXPECT_EQ(Show([](const SLoginSheetView&) {
              Text("more");
              Key(SDLK_TAB);
              Key(SDLK_ESCAPE);
            },
            &login, &password, &signUp),
            -1);
  EXPECT_EQ(u8(UView(login)), "kept@tv.example");
  EXPECT_FALSE(signUp);
  // The Cancel button does the same.
  EXPECT_EQ(Show([](const SLoginSheetView& v) { Click(v.windowId, 250, 200); }, &login, &password, &signUp), -1);
}

// A user name filled in from before is kept, and the focus starts in the password field,
// nothing selected: a viewer who types the password first types it where it belongs. Tab
// to the name selects it, so that typing another account replaces it rather than
// doubling it; a click into the name's field keeps the text and types at its end. An
// empty sheet starts in the name's field.
TEST_F(LoginSheetTest, AKnownNameIsKeptAndTheFocusStartsInThePasswordField) {
  struct Row {
    const char* what;
    std::function<void(const SLoginSheetView&)> act;
    const char* login;
    const char16_t* password;
  } rows[] = {
      {"the password typed at once", [](const SLoginSheetView&) { Text("pw"); }, "demo@velmora.test", u"pw"},
      {"Tab to the name, another typed over it",
       [](const SLoginSheetView&) {
         Key(SDLK_TAB);
         Text("b@tv.example");
         Key(SDLK_TAB);
         Text("pw");
       },
       "b@tv.example", u"pw"},
      {"Tab there and back, Backspace empties the selected name",
       [](const SLoginSheetView&) {
         Key(SDLK_TAB);
         Key(SDLK_TAB);
         Key(SDLK_TAB);  // the name again: selected again
         Key(SDLK_BACKSPACE);
         Text("c@tv.example");
         Key(SDLK_TAB);
         Text("pw");
       },
       "c@tv.example", u"pw"},
      {"a click into the name types at its end",
       [](const SLoginSheetView& v) {
         Click(v.windowId, 200, 80);
         Text(".org");
         Key(SDLK_TAB);
         Text("pw");
       },
       "demo@velmora.test.org", u"pw"},
      {"End in the name keeps it",
       [](const SLoginSheetView&) {
         Key(SDLK_TAB);
         Key(SDLK_END);
         Text("x");
         Key(SDLK_TAB);
         Text("pw");
       },
       "demo@velmora.testx", u"pw"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VUString login = UStr(u"demo@velmora.test"), password = UStr(u"");
    bool signUp = false;
    SLoginSheetView first;
    EXPECT_EQ(Show(
                  [&](const SLoginSheetView& v) {
                    first = v;
                    first.pixels = nullptr;
                    row.act(v);
                    Key(SDLK_RETURN);
                  },
                  &login, &password, &signUp),
              0);
    EXPECT_EQ(first.focus, 1);
    EXPECT_FALSE(first.selected);
    EXPECT_EQ(first.login, "demo@velmora.test");
    EXPECT_EQ(u8(UView(login)), row.login);
    EXPECT_EQ(UView(password), std::u16string_view(row.password));
  }
  // An empty sheet: the focus in the name's field, nothing to select.
  VUString login = UStr(u""), password = UStr(u"");
  bool signUp = false;
  SLoginSheetView first;
  EXPECT_EQ(Show(
                [&](const SLoginSheetView& v) {
                  first = v;
                  first.pixels = nullptr;
                  Text("a@tv.example");
                  Key(SDLK_TAB);
                  Text("pw");
                  Key(SDLK_RETURN);
                },
                &login, &password, &signUp),
            0);
  EXPECT_EQ(first.focus, 0);
  EXPECT_FALSE(first.selected);
  EXPECT_EQ(u8(UView(login)), "a@tv.example");
  EXPECT_EQ(UView(password), std::u16string_view(u"pw"));
}

// A request to end the application cancels the sheet and stays queued for the
// application's own loop.
TEST_F(LoginSheetTest, AQuitRequestCancelsAndIsLeftForTheApplication) {
  VUString login = UStr(u""), password = UStr(u"");
  bool signUp = false;
  SDL_FlushEvent(SDL_QUIT);
  EXPECT_EQ(Show(
                [](const SLoginSheetView&) {
                  SDL_Event e{};
                  e.type = SDL_QUIT;
                  SDL_PushEvent(&e);
                },
                &login, &password, &signUp),
            -1);
  SDL_PumpEvents();
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
  SDL_FlushEvent(SDL_QUIT);
}

}  // namespace
}  // namespace velmora::test
