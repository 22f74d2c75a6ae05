// The program's own message box on SDL's offscreen driver: keys, clicks and events of
// other windows reach it as SDL events the test posts once it is up; what it shows is
// read through its view observer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include "Engine/LinuxDesktop/MessageSheet.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace velmora::test {
namespace {

using ::testing::ElementsAre;

void Key(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
}

void WindowEvent(uint32_t window, SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = id;
  SDL_PushEvent(&e);
}

// A client of the main loop (as a window is) that notes what reaches it.
class RecordingClient : public IDesktopLoopClient {
 public:
  void HandleSDLEvent(const SDL_Event& e) override {
    events.push_back(e.type == SDL_WINDOWEVENT ? "window " + std::to_string(e.window.event) : "other");
  }
  void AfterEvents() override { events.push_back("draw"); }
  std::vector<std::string> events;
};

class MessageSheetTest : public DesktopTest {
 protected:
  void TearDown() override {
    SetMessageSheetObserver(nullptr);
    DesktopTest::TearDown();
  }
  // Shows a box with the buttons ("caption", id, flags); `act` runs once it is painted
  // the first time. Answers ShowMessageSheet's result; the id in `pressed`.
  int Show(const std::string& title, const std::string& message,
           const std::vector<std::tuple<const char*, int, Uint32>>& buttons,
           const std::function<void(const SMessageSheetView&)>& act) {
    bool first = true;
    SetMessageSheetObserver([&](const SMessageSheetView& v) {
      last = v;
      if (first) {
        first = false;
        act(v);
      }
      last.pixels = nullptr;
    });
    std::vector<SDL_MessageBoxButtonData> data;
    for (const auto& [text, id, flags] : buttons) data.push_back({flags, id, text});
    SDL_MessageBoxData box{};
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    return ShowMessageSheet(box, &pressed);
  }
  const std::vector<std::tuple<const char*, int, Uint32>> kOkCancel = {
      {"OK", 1, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}, {"Cancel", 2, SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}};

  SMessageSheetView last;
  int pressed = -7;
};

TEST_F(MessageSheetTest, KeysAndClicksPressTheirButtons) {
  struct Row {
    std::vector<SDL_Keycode> keys;
    int pressed;
  } rows[] = {
      {{SDLK_RETURN}, 1},         {{SDLK_KP_ENTER}, 1},          {{SDLK_ESCAPE}, 2},
      {{SDLK_TAB, SDLK_RETURN}, 2}, {{SDLK_LEFT, SDLK_SPACE}, 2}, {{SDLK_RIGHT, SDLK_RETURN}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys.size());
    EXPECT_EQ(Show("Error", "Wrong user name or password.", kOkCancel,
                   [&](const SMessageSheetView&) {
                     for (SDL_Keycode k : row.keys) Key(k);
                   }),
              0);
    EXPECT_EQ(pressed, row.pressed);
  }
  // What it showed: the title, the message, the Return default last (rightmost).
  EXPECT_EQ(last.title, "Error");
  EXPECT_THAT(last.lines, ElementsAre("Wrong user name or password."));
  EXPECT_THAT(last.buttons, ElementsAre("Cancel", "OK"));
  // A click on the left button.
  Show("Error", "M", kOkCancel, [](const SMessageSheetView& v) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = v.windowId;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = v.width / 2 - 20;  // the left of the two buttons at the right end
    e.button.y = v.height - 30;
    SDL_PushEvent(&e);
  });
  EXPECT_EQ(pressed, 2);
}

TEST_F(MessageSheetTest, ALongMessageIsBrokenIntoLinesThatFit) {
  const std::string message =
      "The channel list did not come back: the service is gone or does not answer. It is asked again "
      "in a while.\nSecond paragraph.";
  Show("OpenErr", message, {{"OK", 1, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT}},
       [](const SMessageSheetView&) { Key(SDLK_ESCAPE); });
  EXPECT_EQ(pressed, 1) << "the one button is the Escape default too";
  ASSERT_GE(last.lines.size(), 3u);
  EXPECT_EQ(last.lines.back(), "Second paragraph.");
  std::string joined;
  for (size_t i = 0; i + 1 < last.lines.size(); ++i) joined += (i ? " " : "") + last.lines[i];
  EXPECT_EQ(joined, message.substr(0, message.find('\n')));
  EXPECT_LE(last.width, 560);
}

// Escape without an Escape default, a closed window and a quit request all close the box
// without a button; the quit request stays for the application's loop.
TEST_F(MessageSheetTest, ClosingWithoutAButton) {
  const std::vector<std::tuple<const char*, int, Uint32>> one = {{"OK", 1, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}};
  EXPECT_EQ(Show("T", "M", one, [](const SMessageSheetView&) { Key(SDLK_ESCAPE); }), 0);
  EXPECT_EQ(pressed, -1);
  EXPECT_EQ(Show("T", "M", one,
                 [](const SMessageSheetView& v) { WindowEvent(v.windowId, SDL_WINDOWEVENT_CLOSE); }),
            0);
  EXPECT_EQ(pressed, -1);
  SDL_FlushEvent(SDL_QUIT);
  EXPECT_EQ(Show("T", "M", one,
                 [](const SMessageSheetView&) {
                   SDL_Event e{};
                   e.type = SDL_QUIT;
                   SDL_PushEvent(&e);
                 }),
            0);
  EXPECT_EQ(pressed, -1);
  SDL_PumpEvents();
  EXPECT_TRUE(SDL_HasEvent(SDL_QUIT));
  SDL_FlushEvent(SDL_QUIT);
}

// While the box is up, another window's exposure reaches the main loop's clients, which
// then draw (a window repaints what the box covered); its other events are dropped.
TEST_F(MessageSheetTest, OtherWindowsRepaintWhatTheBoxUncovers) {
  RecordingClient client;
  loop->AddClient(&client);
  Show("T", "M", kOkCancel, [](const SMessageSheetView& v) {
    const uint32_t other = v.windowId + 1000;
    WindowEvent(other, SDL_WINDOWEVENT_EXPOSED);
    WindowEvent(other, SDL_WINDOWEVENT_RESIZED);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = other;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    Key(SDLK_RETURN);
  });
  loop->RemoveClient(&client);
  EXPECT_EQ(pressed, 1);
  EXPECT_THAT(client.events, ElementsAre("window " + std::to_string(SDL_WINDOWEVENT_EXPOSED), "draw"));
}

}  // namespace
}  // namespace velmora::test
