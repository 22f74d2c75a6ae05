// The login sheet on a real X server (Xvfb): xdotool types into it as a person would, the
// password field on the screen shows bullets only, and Escape cancels. The sheet runs its
// loop on the test's thread; a second thread drives xdotool, reads the screen, and closes
// the sheet itself (an Escape event) when xdotool could not, so a failure never hangs.
#include <gtest/gtest.h>
// After gtest: the X11 headers define macros gtest's names would meet.
#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "Engine/LinuxDesktop/LoginSheet.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/LinuxDesktop/DesktopX11Test.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/TestText.h"
#include "tests/support/WaitFor.h"

namespace velmora {
namespace {

constexpr char kBullet[] = "\xE2\x80\xA2";

class LoginSheetX11Test : public test::DesktopX11LoopTest {
 protected:
  void TearDown() override {
    CVelmoraTVDialogFactory::SetViewObserver(nullptr);
    DesktopX11LoopTest::TearDown();
  }
  std::string Problem() {
    if (test::RunCommand("command -v xdotool").empty()) return "xdotool is not installed (scripts/deps.sh test)";
    return "";
  }
  void Xdotool(const std::string& args) {
    test::RunCommand("DISPLAY=" + xvfb.Display() + " timeout 20 xdotool " + args + " 2>&1");
  }
  // Shows the sheet; once it is up, `drive` runs on a second thread with the sheet's X
  // window. The sheet's answer.
  int Show(const std::function<void(unsigned long)>& drive, VUString* login, VUString* password, bool* signUp) {
    std::atomic<unsigned long> xwindow{0};
    std::atomic<bool> closed{false};
    CVelmoraTVDialogFactory::SetViewObserver([&](const SLoginSheetView& v) {
      std::lock_guard<std::mutex> lock(m_viewLock);
      m_view = v;
      m_view.pixels = nullptr;
      m_frame.assign(v.pixels, v.pixels + size_t(v.width) * size_t(v.height));
      if (!xwindow) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        SDL_Window* w = SDL_GetWindowFromID(v.windowId);
        if (w && SDL_GetWindowWMInfo(w, &info)) xwindow = info.info.x11.window;
      }
    });
    std::thread driver([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!xwindow && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (xwindow) drive(xwindow);
      // Whatever happened, the sheet ends.
      const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!closed && std::chrono::steady_clock::now() < stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!closed) {
        ADD_FAILURE() << "the sheet did not close; closing it";
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_ESCAPE;
        SDL_PushEvent(&e);
      }
    });
    Var<CVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>> sheets(VelmoraNew<CVelmoraTVDialogFactory>());
    const int answer = sheets->ShowLoginDialog(UStr(u"Title never shown"), UStr(u"Log in to watch"), UStr(u"Log in"),
                                               UStr(u"Create account"), UStr(u"E-mail"), UStr(u"Password"), login,
                                               password, signUp);
    closed = true;
    driver.join();
    return answer;
  }
  // Waits until the sheet shows `bullets` bullets in its password field.
  bool WaitForBullets(size_t bullets) {
    std::string want;
    for (size_t i = 0; i < bullets; ++i) want += kBullet;
    return test::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(m_viewLock);
          return m_view.passwordShown == want;
        },
        test::kHangBoundMs, 20);
  }
  SLoginSheetView View() {
    std::lock_guard<std::mutex> lock(m_viewLock);
    return m_view;
  }

  std::mutex m_viewLock;
  SLoginSheetView m_view;
  std::vector<uint32_t> m_frame;  // the sheet's last picture
};

// The pixels of the password field on the screen (RGB) that differ from the sheet's
// picture frame.
int FieldPixelsThatDiffer(const std::vector<uint32_t>& frame, const std::vector<uint8_t>& screen,
                          const SLoginSheetView& view) {
  if (screen.size() != size_t(view.fieldW) * size_t(view.fieldH) * 3 ||
      frame.size() < size_t(view.width) * size_t(view.fieldY + view.fieldH))
    return -1;
  int differ = 0;
  for (int y = 0; y < view.fieldH; ++y)
    for (int x = 0; x < view.fieldW; ++x) {
      const uint32_t p = frame[size_t(view.fieldY + y) * size_t(view.width) + size_t(view.fieldX + x)];
      const uint8_t* s = &screen[(size_t(y) * size_t(view.fieldW) + size_t(x)) * 3];
      differ += s[0] != ((p >> 16) & 0xFF) || s[1] != ((p >> 8) & 0xFF) || s[2] != (p & 0xFF);
    }
  return differ;
}

TEST_F(LoginSheetX11Test, TypedWithXdotoolThePasswordShowsAsBulletsOnly) {
  VELMORA_REQUIRE_MACHINE(Problem());
  VUString login = UStr(u""), password = UStr(u"");
  bool signUp = true;
  std::vector<uint8_t> screen;
  std::vector<uint32_t> frame;
  SLoginSheetView view;
  const int answer = Show(
      [&](unsigned long window) {
        const std::string w = std::to_string(window);
        Xdotool("windowfocus --sync " + w);
        Xdotool("type --delay 30 'viewer@tv.example'");
        Xdotool("key Tab");
        Xdotool("type --delay 30 'Secret!9'");
        if (WaitForBullets(8)) {
          // The screen is read until it shows the sheet's last picture, however late a
          // busy machine gets it there (bounded for a hang only).
          const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kHangBoundMs);
          do {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            view = View();
            {
              std::lock_guard<std::mutex> lock(m_viewLock);
              frame = m_frame;
            }
            screen = xvfb.Screenshot(window, view.fieldX, view.fieldY, view.fieldW, view.fieldH);
          } while (FieldPixelsThatDiffer(frame, screen, view) != 0 && std::chrono::steady_clock::now() < end);
        }
        Xdotool("key Return");
      },
      &login, &password, &signUp);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(test::u8(UView(login)), "viewer@tv.example");
  EXPECT_EQ(test::u8(UView(password)), "Secret!9");
  EXPECT_FALSE(signUp);
  ASSERT_FALSE(screen.empty()) << "the password field never showed eight bullets: " << View().passwordShown;
  ASSERT_EQ(screen.size(), size_t(view.fieldW) * size_t(view.fieldH) * 3);
  // The screen shows what the sheet drew there, and that is eight dots in one short band:
  // no letter's ascender or descender.
  const int differ = FieldPixelsThatDiffer(frame, screen, view);
  int firstInk = -1, lastInk = -1, runs = 0;
  bool previous = false;
  std::vector<bool> column(size_t(view.fieldW), false);
  for (int y = 0; y < view.fieldH; ++y)
    for (int x = 0; x < view.fieldW; ++x) {
      const uint8_t* s = &screen[(size_t(y) * size_t(view.fieldW) + size_t(x)) * 3];
      const bool inside = y >= 2 && y < view.fieldH - 2 && x >= 2 && x < view.fieldW - 2;
      if (inside && s[2] < 0x80) {
        if (firstInk < 0) firstInk = y;
        lastInk = y;
        column[size_t(x)] = true;
      }
    }
  for (bool inked : column) {
    runs += inked && !previous;
    previous = inked;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(runs, 8);
  EXPECT_GT(lastInk - firstInk + 1, 0);
  EXPECT_LE(lastInk - firstInk + 1, 7);
}

TEST_F(LoginSheetX11Test, EscapeCancelsAndKeepsTheCallersTexts) {
  VELMORA_REQUIRE_MACHINE(Problem());
  VUString login = UStr(u"kept@tv.example"), password = UStr(u"");
  bool signUp = false;
  const int answer = Show(
      [&](unsigned long window) {
        const std::string w = std::to_string(window);
        Xdotool("windowfocus --sync " + w);
        // The known name: Tab from the password field to it, and back.
        Xdotool("key Tab");
        Xdotool("type --delay 30 'more'");
        Xdotool("key Tab");
        Xdotool("type --delay 30 'pw'");
        WaitForBullets(2);
        Xdotool("key Escape");
      },
      &login, &password, &signUp);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(test::u8(UView(login)), "kept@tv.example");
  EXPECT_EQ(test::u8(UView(password)), "");
  EXPECT_FALSE(signUp);
}

}  // namespace
}  // namespace velmora
