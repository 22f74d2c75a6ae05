// The VelmoraTV program's window driven as a person would, with xdotool on a private X
// server: keys through the skin's accelerators (the program's command trace in its log
// is the record), full screen from F11 and back, the test skin's caption and corner grip
// dragged with the pointer, and minimising and restoring under a window manager.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "tests/Apps/VelmoraTV/Linux/MainRootOracle.h"
#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XWindowManager.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

std::string XdoProblem() {
  return access("/usr/bin/xdotool", X_OK) == 0 ? std::string()
                                               : std::string("xdotool is missing (scripts/deps.sh test installs it)");
}

// How often a wait looks at the window or the program's log.
constexpr int kLookMs = 50;

struct STraced {
  int key;
  bool down;
  long command;  // -1: none
  bool operator==(const STraced&) const = default;
};

// The program on its own X server (with a window manager when asked), started with the
// command trace, until its main root shows; the application's own repaint in this
// process is the oracle of its screen.
class ProgramWindowTest : public MainRootOracle {
 protected:
  void Open(bool withWindowManager) {
    ASSERT_TRUE(x.Started()) << x.Error();
    if (withWindowManager) {
      wm = std::make_unique<XWindowManager>(x.Display());
      VELMORA_REQUIRE_MACHINE(wm->Started() ? std::string() : wm->Error());
    }
    // ProgramRun gives the program the test skin (the oracle's fixture points elsewhere).
    unsetenv("VELMORA_RESOURCES");
    ASSERT_TRUE(run.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(), {"VELMORA_TRACE_COMMANDS=1"}));
    client = std::make_unique<XClient>(x.Display());
    window = client->FindWindow("VelmoraTV", 180000);
    ASSERT_NE(window, 0u) << run.Stderr();
    // The skin's base colour inside the main root once the pages are built.
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<uint8_t> p = x.Screenshot(window, 10, 40, 1, 1);
          return p == std::vector<uint8_t>{0x00, 0x62, 0xAA};
        },
        180000, kLookMs))
        << run.Stderr();
    ASSERT_EQ(XdoTool(x.Display(), {wm ? "windowactivate" : "windowfocus", "--sync", std::to_string(window)}), 0);
  }
  void TearDown() override {
    if (client && window) {
      client->Close(window);
      EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
      EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
    }
    MainRootOracle::TearDown();
  }
  // Pixels of the window that differ from the application's repaint at its size (after
  // waiting for them to agree); -1 when the window cannot be read.
  long DifferFromTheRepaint() {
    const std::vector<int> g = Geometry();
    if (g.size() != 4) return -1;
    const std::vector<uint8_t> expected = Paint(g[2], g[3], run.ConfigFolder() + "/service.xml");
    std::vector<uint8_t> shot;
    WaitFor(
        [&] {
          shot = x.Screenshot(window, 0, 0, g[2], g[3]);
          return shot == expected;
        },
        kHangBoundMs, kLookMs);
    if (shot.size() != expected.size()) return -1;
    long differ = 0;
    for (size_t i = 0; i < shot.size(); i += 3)
      differ += shot[i] != expected[i] || shot[i + 1] != expected[i + 1] || shot[i + 2] != expected[i + 2];
    return differ;
  }

  std::string Log() const { return ProgramRun::ReadFile(run.Temp() + "/state/VelmoraTV/VelmoraAXLogFile.txt"); }
  std::vector<STraced> Keys() const {
    static const std::regex line("Key (\\d+) (down|up): (?:command (\\d+)|no command)");
    std::vector<STraced> keys;
    const std::string log = Log();
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
      keys.push_back({std::stoi((*i)[1]), (*i)[2] == "down", (*i)[3].matched ? std::stol((*i)[3]) : -1});
    return keys;
  }
  std::vector<std::string> Commands() const {
    static const std::regex line("Command (\\d+)");
    std::vector<std::string> c;
    const std::string log = Log();
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i) c.push_back((*i)[1]);
    return c;
  }
  std::vector<int> Geometry() { return client->Geometry(window); }
  bool WaitForGeometry(const std::vector<int>& g) {
    return WaitFor([&] { return Geometry() == g; }, kHangBoundMs, kLookMs);
  }
  int Xdo(const std::vector<std::string>& args) { return XdoTool(x.Display(), args); }

  XvfbServer x{"1280x1024x24"};
  std::unique_ptr<XWindowManager> wm;
  ProgramRun run;
  std::unique_ptr<XClient> client;
  Window window = 0;
};

uint32_t TableCode(const char* name) { return CAcceleratorsManager::GetCode(name, CAcceleratorsPlatformTable::kTable); }

TEST_F(ProgramWindowTest, AHeldKeyGivesOnePressRepeatedPressesAndOneRelease) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_NO_FATAL_FAILURE(Open(false));
  ASSERT_TRUE(x.SetAutoRepeat(true));
  ASSERT_EQ(Xdo({"keydown", "Down"}), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(Xdo({"keyup", "Down"}), 0);
  const int down = int(TableCode("Down"));
  ASSERT_TRUE(WaitFor([&] { return !Keys().empty() && !Keys().back().down; }, kHangBoundMs, kLookMs)) << Log();
  const std::vector<STraced> keys = Keys();
  const long command = CAcceleratorsManager::GetCode("DownButton", CAcceleratorsManager::kCommands);
  ASSERT_GE(keys.size(), 3u) << Log();
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i], (STraced{down, i + 1 < keys.size(), command}));
  }
}

TEST_F(ProgramWindowTest, KeysReachTheAcceleratorsWithTheirTableCodes) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_NO_FATAL_FAILURE(Open(false));
  // xdotool's key name, the key table's name. F11 is the host's full-screen key.
  std::vector<std::pair<std::string, std::string>> rows = {
      {"Return", "Return"}, {"Escape", "Escape"}, {"Up", "Up"},          {"Down", "Down"},
      {"Left", "Left"},     {"Right", "Right"},   {"Prior", "PageUp"},   {"Next", "PageDown"}};
  for (int f = 1; f <= 12; ++f)
    if (f != 11) rows.push_back({"F" + std::to_string(f), "F" + std::to_string(f)});
  for (char c = '0'; c <= '9'; ++c) rows.push_back({std::string(1, c), std::string(1, c)});
  for (char c = 'a'; c <= 'z'; ++c) rows.push_back({std::string(1, c), std::string(1, char(c - 'a' + 'A'))});
  std::vector<std::string> args = {"key", "--delay", "20"};
  for (const auto& row : rows) args.push_back(row.first);
  ASSERT_EQ(Xdo(args), 0);
  ASSERT_TRUE(WaitFor([&] { return Keys().size() >= rows.size() * 2; }, kHangBoundMs, kLookMs)) << Log();
  const std::vector<STraced> keys = Keys();
  ASSERT_EQ(keys.size(), rows.size() * 2) << Log();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    const int code = int(TableCode(rows[i].second.c_str()));
    EXPECT_EQ(keys[2 * i].key, code);
    EXPECT_TRUE(keys[2 * i].down);
    EXPECT_EQ(keys[2 * i + 1].key, code);
    EXPECT_FALSE(keys[2 * i + 1].down);
  }
  // The accelerator of the skin's vocabulary for a digit.
  EXPECT_EQ(keys[2 * 8 + 2 * 11 + 2 * 7].command,
            long(CAcceleratorsManager::GetCode("NumButton7", CAcceleratorsManager::kCommands)));
}

TEST_F(ProgramWindowTest, F11CoversTheScreenAndLeavesItForTheOldFrame) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_NO_FATAL_FAILURE(Open(true));
  const std::vector<int> windowed = Geometry();
  ASSERT_EQ(windowed.size(), 4u);
  ASSERT_EQ(Xdo({"key", "F11"}), 0);
  EXPECT_TRUE(WaitForGeometry({0, 0, kScreenW, kScreenH})) << ::testing::PrintToString(Geometry());
  // The canvas is laid out again for the screen.
  EXPECT_EQ(DifferFromTheRepaint(), 0);
  ASSERT_EQ(Xdo({"key", "F11"}), 0);
  EXPECT_TRUE(WaitForGeometry(windowed)) << ::testing::PrintToString(Geometry());
  EXPECT_EQ(DifferFromTheRepaint(), 0);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"258", "258"}));
}

TEST_F(ProgramWindowTest, MinimisingAndActivatingGiveTheirCommands) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_NO_FATAL_FAILURE(Open(true));
  ASSERT_EQ(Xdo({"windowminimize", "--sync", std::to_string(window)}), 0);
  EXPECT_TRUE(WaitFor([&] { return Commands() == std::vector<std::string>{"167"}; }, kHangBoundMs, kLookMs)) << Log();
  ASSERT_EQ(Xdo({"windowactivate", "--sync", std::to_string(window)}), 0);
  EXPECT_TRUE(WaitFor([&] { return Commands() == std::vector<std::string>{"167", "166"}; }, kHangBoundMs, kLookMs))
      << Log();
}

TEST_F(ProgramWindowTest, TheCaptionMovesTheWindowAndTheGripResizesIt) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_NO_FATAL_FAILURE(Open(false));
  const std::vector<int> g = Geometry();
  ASSERT_EQ(g.size(), 4u);
  auto drag = [&](int fromX, int fromY, int dx, int dy) {
    ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY)}), 0);
    ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
    for (int step = 1; step <= 4; ++step)
      ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(fromX + dx * step / 4), std::to_string(fromY + dy * step / 4)}),
                0);
    ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  };
  // The skin's caption: the top 24 rows of the main root.
  ASSERT_NO_FATAL_FAILURE(drag(g[0] + 300, g[1] + 10, 40, 30));
  const std::vector<int> moved = {g[0] + 40, g[1] + 30, g[2], g[3]};
  EXPECT_TRUE(WaitForGeometry(moved)) << ::testing::PrintToString(Geometry());
  // Its grip: 16 x 16 in the bottom-right corner.
  ASSERT_NO_FATAL_FAILURE(drag(moved[0] + moved[2] - 8, moved[1] + moved[3] - 8, 60, 40));
  const std::vector<int> grown = {moved[0], moved[1], moved[2] + 60, moved[3] + 40};
  EXPECT_TRUE(WaitForGeometry(grown)) << ::testing::PrintToString(Geometry());
  // The skin is laid out again for the new size.
  EXPECT_EQ(DifferFromTheRepaint(), 0);
}

// The program's own skin under a window manager that frames its windows, on a screen
// larger than the window: the first start centres the 1280 x 720 window on the screen
// (openbox reserves no panel: the whole screen is usable), a move by the window manager
// is where the next start opens it again, at the same size.
class ProgramPlaceTest : public ::testing::Test {
 protected:
  static constexpr int kScreenW = 1600, kScreenH = 1000, kWidth = 1280, kHeight = 720;

  // A start of the program in its own skin against no service; its main window once the
  // skin has sized it, or 0.
  Window Start(ProgramRun& run, XClient& client) {
    if (!run.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(),
                   {"VELMORA_RESOURCES=" + ProgramRun::ProgramResourcesFolder()}))
      return 0;
    Window w = 0;
    WaitFor(
        [&] {
          w = client.FindWindow("VelmoraTV", 0);
          const std::vector<int> g = w ? client.Geometry(w) : std::vector<int>{};
          return g.size() == 4 && g[2] == kWidth && g[3] == kHeight;
        },
        180000, kLookMs);
    return w;
  }
  // The window's place once it stayed the same for a second (the window manager places
  // it after the program asked).
  std::vector<int> Settled(XClient& client, Window w) {
    std::vector<int> g = client.Geometry(w), before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
    while (g != before && std::chrono::steady_clock::now() < end) {
      before = g;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      g = client.Geometry(w);
    }
    return g;
  }
  // The frame's extents the window manager announces: left, right, top, bottom.
  std::vector<long> FrameExtents(XClient& client, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> extents;
    const Atom name = XInternAtom(client.Get(), "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(client.Get(), w, name, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (count == 4) extents.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
      XFree(data);
    }
    return extents;
  }
  void Quit(ProgramRun& run, XClient& client, Window w) {
    client.Close(w);
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
    EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
  }
  std::string Settings(ProgramRun& run) {
    const std::string text = ReadSettingsText(run.ConfigFolder() + "/settings.xml");
    std::string place;
    for (const char* side : {"left", "top", "right", "bottom"}) {
      const std::string key = std::string("name=\"window.") + side + "\" type=\"integer\" value=\"";
      const size_t at = text.find(key);
      place += (place.empty() ? "" : ",") +
               (at == std::string::npos ? "?" : text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size()));
    }
    return place;
  }

  XvfbServer x{"1600x1000x24"};
};

TEST_F(ProgramPlaceTest, TheFirstStartIsCentredAndTheNextOpensWhereTheWindowWasLeft) {
  VELMORA_REQUIRE_MACHINE(XdoProblem());
  ASSERT_TRUE(x.Started()) << x.Error();
  XWindowManager wm(x.Display());
  VELMORA_REQUIRE_MACHINE(wm.Started() ? std::string() : wm.Error());
  unsetenv("VELMORA_RESOURCES");
  XClient client(x.Display());
  // Both starts share the settings: the second runs in the first one's folders.
  ProgramRun first;
  std::vector<int> moved;
  {
    const Window w = Start(first, client);
    ASSERT_NE(w, 0u) << first.Stderr();
    const std::vector<int> g = Settled(client, w);
    const std::vector<long> frame = FrameExtents(client, w);
    ASSERT_EQ(frame.size(), 4u);
    // Centred: the window with its frame, or the window alone, whichever the window
    // manager keeps; never farther off than the frame.
    const int centreX = (kScreenW - kWidth) / 2, centreY = (kScreenH - kHeight) / 2;
    EXPECT_LE(std::abs(g[0] - centreX), frame[0] + frame[1]) << ::testing::PrintToString(g);
    EXPECT_LE(std::abs(g[1] - centreY), frame[2] + frame[3]) << ::testing::PrintToString(g);
    // The window manager moves it (its frame's top-left to 100, 60).
    ASSERT_EQ(XdoTool(x.Display(), {"windowmove", "--sync", std::to_string(w), "100", "60"}), 0);
    moved = Settled(client, w);
    ASSERT_EQ(moved, (std::vector<int>{100 + int(frame[0]), 60 + int(frame[2]), kWidth, kHeight}));
    Quit(first, client, w);
  }
  EXPECT_EQ(Settings(first), std::to_string(moved[0]) + "," + std::to_string(moved[1]) + "," +
                                 std::to_string(moved[0] + kWidth) + "," + std::to_string(moved[1] + kHeight));
  ProgramRun second;
  const std::string config = first.Temp() + "/config";
  ASSERT_TRUE(second.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(),
                           {"VELMORA_RESOURCES=" + ProgramRun::ProgramResourcesFolder(),
                            "XDG_CONFIG_HOME=" + config}));
  Window w = 0;
  WaitFor(
      [&] {
        w = client.FindWindow("VelmoraTV", 0);
        return w && client.Geometry(w) == moved;
      },
      180000, kLookMs);
  ASSERT_NE(w, 0u) << second.Stderr();
  EXPECT_EQ(Settled(client, w), moved) << Settings(first);
  Quit(second, client, w);
}

}  // namespace
}  // namespace velmora::test
