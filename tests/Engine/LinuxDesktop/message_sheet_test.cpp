// The program's own message box on SDL's offscreen driver: keys, clicks and events of
// other windows reach it as SDL events the test posts once it is up; what it shows is
// read through its view observer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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
    events.push_back(e.type == SDL_WINDOWEVENT         ? "window " + std::to_string(e.window.event)
                     : e.type == SDL_MOUSEBUTTONDOWN ? "click"
                                                     : "other");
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

// Answers a box still up after a minute with Escape (from another thread: SDL's queue
// takes events from any thread), so that a box nothing answers fails its case instead of
// stalling the run (a minute: a busy machine may take seconds to answer one).
class BoxWatchdog {
 public:
  BoxWatchdog()
      : m_thread([this] {
          std::unique_lock<std::mutex> lock(m_lock);
          if (!m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_stop; })) {
            fired = true;
            Key(SDLK_ESCAPE);
          }
        }) {}
  ~BoxWatchdog() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stop = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  std::atomic<bool> fired{false};

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  bool m_stop = false;
  std::thread m_thread;
};

// While the box waits for its answer the program goes on: the calls another thread posts
// run in their order (the last one answers the box), the application's own pass runs,
// another window's exposure and size change reach the loop's clients, which draw; that
// window's input and close request reach nobody. The box's answer still comes back to its
// caller.
TEST_F(MessageSheetTest, TheProgramGoesOnWhileABoxWaits) {
  RecordingClient client;
  loop->AddClient(&client);
  int passes = 0;
  loop->SetModalPass([&](int maxWaitMs) {
    ++passes;
    loop->RunOnce(maxWaitMs);
  });
  std::vector<int> ran;
  std::thread poster;
  BoxWatchdog watchdog;
  const int shown = Show("T", "M", kOkCancel, [&](const SMessageSheetView& v) {
    const uint32_t other = v.windowId + 1000;
    WindowEvent(other, SDL_WINDOWEVENT_EXPOSED);
    WindowEvent(other, SDL_WINDOWEVENT_SIZE_CHANGED);
    WindowEvent(other, SDL_WINDOWEVENT_CLOSE);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = other;
    click.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&click);
    poster = std::thread([&] {
      for (int i = 0; i < 50; ++i) loop->Post([&ran, i] { ran.push_back(i); });
      loop->Post([&] {
        if (ran.size() == 50) Key(SDLK_RETURN);
      });
    });
  });
  poster.join();
  loop->SetModalPass(nullptr);
  loop->RemoveClient(&client);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(pressed, 1) << (watchdog.fired ? "answered by the watchdog: the calls did not run under the box" : "");
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[size_t(i)], i);
  EXPECT_GT(passes, 0);
  const auto seen = [&](const std::string& what) {
    return std::count(client.events.begin(), client.events.end(), what);
  };
  EXPECT_EQ(seen("window " + std::to_string(SDL_WINDOWEVENT_EXPOSED)), 1);
  EXPECT_EQ(seen("window " + std::to_string(SDL_WINDOWEVENT_SIZE_CHANGED)), 1);
  EXPECT_EQ(seen("window " + std::to_string(SDL_WINDOWEVENT_CLOSE)), 0) << "a close request went under the box";
  EXPECT_EQ(seen("click"), 0) << "input went under the box";
  EXPECT_GE(seen("draw"), 1);
}

// A call that opens a box leaves the calls queued after it to the box's wait, which runs
// them in their order; a call run there may open a box of its own, which takes the keys
// until it has its answer, and opens beside the waiting one, so that both can be read.
TEST_F(MessageSheetTest, CallsKeepTheirOrderUnderABoxAndANewerBoxTakesTheKeys) {
  std::map<std::string, SDL_Rect> frames;  // each box's window, by its title
  SetMessageSheetObserver([&](const SMessageSheetView& v) {
    SDL_Rect r{};
    if (SDL_Window* w = SDL_GetWindowFromID(v.windowId)) {
      SDL_GetWindowPosition(w, &r.x, &r.y);
      SDL_GetWindowSize(w, &r.w, &r.h);
    }
    frames[v.title] = r;
  });
  std::vector<std::string> order;
  auto box = [&](const char* title) {
    std::vector<SDL_MessageBoxButtonData> data;
    for (const auto& [text, id, flags] : kOkCancel) data.push_back({flags, id, text});
    SDL_MessageBoxData d{};
    d.title = title;
    d.message = "M";
    d.numbuttons = int(data.size());
    d.buttons = data.data();
    int id = -7;
    EXPECT_EQ(ShowMessageSheet(d, &id), 0);
    return id;
  };
  BoxWatchdog watchdog;
  loop->Post([&] {
    order.push_back("first opens its box");
    order.push_back("first's box: " + std::to_string(box("First")));
  });
  loop->Post([&] { order.push_back("second"); });
  loop->Post([&] {
    // Escape for the box opened here, Return for the first one once this one is gone.
    Key(SDLK_ESCAPE);
    order.push_back("third's box: " + std::to_string(box("Third")));
    Key(SDLK_RETURN);
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (order.size() < 4 && std::chrono::steady_clock::now() < end) loop->RunOnce(5);
  EXPECT_FALSE(watchdog.fired) << "a box waited for the watchdog";
  EXPECT_THAT(order, ElementsAre("first opens its box", "second", "third's box: 2", "first's box: 1"));
  EXPECT_EQ(loop->ModalDepth(), 0);
  ASSERT_EQ(frames.size(), 2u);
  const SDL_Rect first = frames["First"], third = frames["Third"];
  EXPECT_GT(first.w, 0);
  EXPECT_FALSE(SDL_HasIntersection(&first, &third)) << "the newer box hides the waiting one: " << first.x << ","
                                                    << first.y << " " << first.w << "x" << first.h << " under "
                                                    << third.x << "," << third.y << " " << third.w << "x" << third.h;
}

// Quit() from another thread ends a waiting box as a quit request does.
TEST_F(MessageSheetTest, AQuitFromAnotherThreadEndsTheBox) {
  const std::vector<std::tuple<const char*, int, Uint32>> one = {{"OK", 1, SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT}};
  BoxWatchdog watchdog;
  std::thread quitter;
  EXPECT_EQ(Show("T", "M", one, [&](const SMessageSheetView&) { quitter = std::thread([&] { loop->Quit(); }); }), 0);
  quitter.join();
  EXPECT_FALSE(watchdog.fired);
  EXPECT_EQ(pressed, -1);
  EXPECT_TRUE(loop->QuitRequested());
}

}  // namespace
}  // namespace velmora::test
