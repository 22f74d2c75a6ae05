// The VelmoraTV program's main page against the local test TV service at a pinned time:
// the service's clock by --now, the program's by libfaketime, both in Berlin time. The
// logo strip shows the playlist's first eight entries, the window title names the channel
// under the cursor and the guide shows that channel's day with the programme on air
// marked; Right twice moves the cursor two logos on and the guide follows. Outside the
// preview the window matches reviewed screenshots (ImageMagick's compare, a 2 % fuzz, at
// most 0.5 % of the pixels beyond it), and what the incremental repaints left on the
// screen is exactly what a full repaint of the root paints.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Common/VelmoraPixels.h"
#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// Tuesday 10 March 2026, 19:10 in Berlin (18:10 UTC): channel 1 shows "Evening
// Magazine" (18:30 to 19:30), channel 3 "Cycling" (19:00 to 20:00). The test authority's
// certificates are made that morning, valid for two days.
constexpr int64_t kNowMs = 1773166200000;
constexpr char kFakeTime[] = "@2026-03-10 19:10:00";
constexpr char kCertificateTime[] = "@2026-03-10 07:00:00";
constexpr char kZone[] = "Europe/Berlin";
constexpr char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// The skin's main page in a window of the settings' first size (520 x 570): the logo
// strip's items are 64 wide from the left, the logos 60 x 45 at (2, 8) in them under
// the cursor's band; the preview (masked: what it shows is the preview's business) and
// the day list.
constexpr int kStripTop = 54, kItemWidth = 64, kEntries = 8;
constexpr int kFolder = 6;  // the playlist's folder: the skin's default logo
struct Box {
  int left, top, right, bottom;
};
constexpr Box kPreview = {8, 120, 168, 240};
constexpr Box kDayList = {8, 298, 512, 566};
// The day tabs and the day caption: texts from the shipped English table ("Tue",
// "March 10"), held closely to the reviewed picture so that a key shown in place of its
// text ("W_Tue", "I_CurrentDay") fails even where the whole window's allowance would not.
constexpr Box kDayTexts = {8, 246, 236, 292};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The service's logo colours, by the entry's place in its playlist (tv_media.py).
Rgb LogoColour(int n) {
  const int hue = (n * 47) % 256;
  return {hue, 255 - hue, (hue * 3) % 256};
}

// An opaque colour drawn over another by the application's blend: with the OSD
// accelerator the row primitives compose (BasePrint32), which lands a step short of
// the source on each channel that moves.
Rgb DrawnOver(Rgb under, Rgb over) {
  auto pack = [](Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); };
  const uint32_t v = BasePrint32(pack(under), pack(over));
  return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
}

constexpr Rgb kCursor = {0xFF, 0xC0, 0x20};
struct Spot {
  int x, y;
};
// The catalog sign ("vodState"): lit while the entry under the cursor is a catalog.
constexpr Spot kCatalogSign = {186, 130};
constexpr Rgb kCatalogOn = {0xE0, 0x60, 0x20}, kCatalogOff = {0x20, 0x30, 0x40};
// The middle of the list page's seal button.
constexpr Spot kListSeal = {416, 38};
constexpr Rgb kItem = {0x10, 0x28, 0x40};

class Shot {
 public:
  Shot() = default;
  Shot(std::vector<uint8_t> rgb, int w, int h) : m_rgb(std::move(rgb)), m_w(w), m_h(h) {}
  bool Empty() const { return m_rgb.size() != size_t(m_w) * m_h * 3 || m_rgb.empty(); }
  Rgb At(int x, int y) const {
    const size_t i = (size_t(y) * m_w + x) * 3;
    return {m_rgb[i], m_rgb[i + 1], m_rgb[i + 2]};
  }
  void Mask(const Box& b) {
    for (int y = b.top; y < b.bottom && y < m_h; ++y)
      for (int x = b.left; x < b.right && x < m_w; ++x)
        for (int c = 0; c < 3; ++c) m_rgb[(size_t(y) * m_w + x) * 3 + c] = 0;
  }
  // The pixels of a box, row by row.
  std::vector<uint8_t> Part(const Box& b) const {
    std::vector<uint8_t> out;
    for (int y = b.top; y < b.bottom; ++y)
      out.insert(out.end(), m_rgb.begin() + (size_t(y) * m_w + b.left) * 3,
                 m_rgb.begin() + (size_t(y) * m_w + b.right) * 3);
    return out;
  }
  size_t Differ(const Shot& other) const {
    if (other.m_rgb.size() != m_rgb.size()) return m_rgb.size() / 3;
    size_t n = 0;
    for (size_t i = 0; i < m_rgb.size(); i += 3)
      n += m_rgb[i] != other.m_rgb[i] || m_rgb[i + 1] != other.m_rgb[i + 1] || m_rgb[i + 2] != other.m_rgb[i + 2];
    return n;
  }
  bool WritePpm(const std::string& path) const {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << m_w << " " << m_h << "\n255\n";
    f.write(reinterpret_cast<const char*>(m_rgb.data()), std::streamsize(m_rgb.size()));
    return bool(f);
  }
  int Width() const { return m_w; }
  int Height() const { return m_h; }

 private:
  std::vector<uint8_t> m_rgb;
  int m_w = 0, m_h = 0;
};

class MainPageProgram : public ::testing::Test {
 protected:
  // The service inherits the zone; the other cases of this process get theirs back.
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) savedZone = zone;
    setenv("TZ", kZone, 1);
  }
  void TearDown() override {
    service.reset();
    if (savedZone.empty())
      unsetenv("TZ");
    else
      setenv("TZ", savedZone.c_str(), 1);
  }

  std::string Problem() {
    if (!x.Started()) return x.Error();
    if (access(kFakeTimeLibrary, R_OK) != 0) return "libfaketime is not installed (scripts/deps.sh test)";
    for (const char* tool : {"xdotool", "compare"})
      if (RunCommand(std::string("command -v ") + tool).empty())
        return std::string(tool) + " is not installed (scripts/deps.sh test)";
    RunCommand(std::string("FAKETIME='") + kCertificateTime + "' LD_PRELOAD=" + kFakeTimeLibrary + " bash '" +
               SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + scratch.file("ca") + "' >/dev/null 2>&1");
    if (ReadFileBytes(scratch.file("ca/ca.pem")).empty()) return "the test authority could not be made";
    service = std::make_unique<PeerProcess>(
        "tv_service.py",
        std::vector<std::string>{"--port", "0", "--no-live", "--max-seconds", "600", "--now", std::to_string(kNowMs),
                                 "--tls-cert", scratch.file("ca/server.pem"), "--tls-key", scratch.file("ca/server.key")});
    const std::string line = service->ReadLineAfterProgress();
    if (line.rfind("PORT ", 0) != 0) return "the test TV service did not start: " + line;
    port = line.substr(5);
    return "";
  }

  // The program with its clock at the pinned time (the monotonic clock stays real, so
  // its timers run as usual). The clock library comes before the sanitizer's runtime
  // (preloading both stalls the runtime's start), which the runtime is told to accept. A
  // runtime linked into the program asks the clock while its allocator is locked, and the
  // clock library allocates: the allocator then never gives memory back on a timer.
  bool Start() {
    RunCommand("mkdir -p '" + run.Temp() + "/tmp'");
    std::string sanitizer = "verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1";
    if (const char* options = std::getenv("ASAN_OPTIONS")) sanitizer = std::string(options) + ":" + sanitizer;
    return run.Spawn({BuildTreePath("Apps/VelmoraTV"), "--service", "https://127.0.0.1:" + port, "--ca-file",
                      scratch.file("ca/ca.pem")},
                     x.Display(),
                     {std::string("LD_PRELOAD=") + kFakeTimeLibrary, "ASAN_OPTIONS=" + sanitizer,
                      std::string("FAKETIME=") + kFakeTime, "FAKETIME_DONT_FAKE_MONOTONIC=1",
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"), "TMPDIR=" + run.Temp() + "/tmp"});
  }

  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  Shot Take() {
    XWindowAttributes a{};
    XClient client(x.Display());
    if (!XGetWindowAttributes(client.Get(), window, &a)) return {};
    return Shot(x.Screenshot(window, 0, 0, a.width, a.height), a.width, a.height);
  }

  std::string Title() {
    XClient client(x.Display());
    char* name = nullptr;
    std::string title;
    if (XFetchName(client.Get(), window, &name) && name) {
      title = name;
      XFree(name);
    }
    return title;
  }

  // Waits until the screen outside the preview holds still for a second with the title
  // given (any when empty) and the cursor on the logo given; the last picture, masked,
  // or an empty one.
  Shot Settled(const std::string& title, int cursor, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Shot last;
    int still = 0;
    while (std::chrono::steady_clock::now() < end) {
      Shot now = Take();
      if (!now.Empty()) now.Mask(kPreview);
      if (!now.Empty() && (title.empty() || Title() == title) && CursorAt(now) == cursor && now.Differ(last) == 0) {
        if (++still >= 5) return now;
      } else {
        still = 0;
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  }

  // The logo under the cursor: the one whose frame shows the cursor's colour; -1 when none.
  static int CursorAt(const Shot& s) {
    if (s.Empty()) return -1;
    for (int n = 0; n < kEntries; ++n)
      if (s.At(n * kItemWidth + 30, kStripTop + 2) == kCursor) return n;
    return -1;
  }

  // Where the day list's band of the programme on air begins; -1 when no row shows it.
  static int OnAirRow(const Shot& s) {
    for (int y = kDayList.top; y < kDayList.bottom; ++y)
      if (s.At(kDayList.left + 1, y) == kCursor) return y;
    return -1;
  }

  // Where a shot is kept for review: named by the process too, so that runs side by side
  // (other worktrees' included) never compare each other's pictures.
  static std::string Drawn(const std::string& name) {
    return ::testing::TempDir() + name + "-" + std::to_string(getpid()) + ".ppm";
  }

  // Pixels beyond a 2 % fuzz between the reviewed picture and the shot (both with the
  // preview masked); the shot is kept in the test's folder for review.
  size_t AgainstReference(const Shot& shot, const std::string& name) {
    const std::string drawn = Drawn(name);
    shot.WritePpm(drawn);
    const std::string reference = SourceTreePath("tests/data/skin/main-page/" + name + ".png");
    const std::string out = Trim(RunCommand("compare -metric AE -fuzz 2% '" + reference + "' '" + drawn +
                                            "' null: 2>&1"));
    char* end = nullptr;
    const unsigned long long n = std::strtoull(out.c_str(), &end, 10);
    EXPECT_TRUE(end && *end == '\0' && !out.empty()) << out << " (drawn: " << drawn << ")";
    RecordProperty(name, drawn);
    return size_t(n);
  }

  // Pixels beyond a 2 % fuzz inside one box of the shot saved by AgainstReference.
  size_t AgainstReferenceIn(const std::string& name, const Box& b) {
    const std::string box = "[" + std::to_string(b.right - b.left) + "x" + std::to_string(b.bottom - b.top) + "+" +
                            std::to_string(b.left) + "+" + std::to_string(b.top) + "]";
    const std::string drawn = Drawn(name);
    const std::string reference = SourceTreePath("tests/data/skin/main-page/" + name + ".png");
    const std::string out = Trim(RunCommand("compare -metric AE -fuzz 2% '" + reference + box + "' '" + drawn + box +
                                            "' null: 2>&1"));
    char* end = nullptr;
    const unsigned long long n = std::strtoull(out.c_str(), &end, 10);
    EXPECT_TRUE(end && *end == '\0' && !out.empty()) << out << " (drawn: " << drawn << ")";
    return size_t(n);
  }

  // Resizes the window by a pixel and back: the root paints all of it again, each time.
  Shot Repainted(const Shot& before) {
    const std::string title = Title();
    const int cursor = CursorAt(before);
    for (const int width : {before.Width() + 1, before.Width()}) {
      RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowsize " + std::to_string(window) + " " +
                 std::to_string(width) + " " + std::to_string(before.Height()) + " 2>&1");
      // The new size first (a loaded machine may hold still before it took the size).
      XClient client(x.Display());
      WaitFor([&] { const std::vector<int> g = client.Geometry(window); return g.size() == 4 && g[2] == width; },
              kHangBoundMs, 100);
      Shot shot = Settled(title, cursor, kHangBoundMs);
      if (shot.Width() != width) return {};
      if (width == before.Width()) return shot;
    }
    return {};
  }

  // The program's window, once shown; false when it did not come.
  bool Shown() {
    XClient client(x.Display());
    window = client.FindWindow("VelmoraTV", 180000);
    return window != 0;
  }

  // Closes the window as its close button does and waits for a clean end.
  void Quit() {
    {
      XClient client(x.Display());
      client.Close(window);
    }
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
    window = 0;
  }

  void Click(int cx, int cy) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool mousemove --window " + std::to_string(window) + " " +
               std::to_string(cx) + " " + std::to_string(cy) + " click 1 2>&1");
  }

  void Key(const std::string& key) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(window) +
               " key " + key + " 2>&1");
  }

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  std::string port;
  ProgramRun run;
  Window window = 0;
  std::string savedZone;
};

TEST_F(MainPageProgram, ShowsTheChannelsAndTheGuideOnAirAndFollowsTheCursor) {
  VELMORA_REQUIRE_MACHINE(Problem());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Shown()) << run.Stderr();

  // The first channel under the cursor, its name in the title.
  Shot first = Settled("Velmora TV - TV One", 0, 180000);
  ASSERT_FALSE(first.Empty()) << "title: " << Title() << "\n" << run.Stderr();
  for (int n = 0; n < kEntries; ++n) {
    SCOPED_TRACE(n);
    const Rgb logo = first.At(n * kItemWidth + 6, kStripTop + 10);
    if (n == kFolder)
      EXPECT_NE(logo, kItem);
    else
      EXPECT_EQ(logo, DrawnOver(kItem, LogoColour(n)));
  }
  // The day list shows the programme on air, marked; the rest as reviewed.
  EXPECT_GE(OnAirRow(first), 0);
  const size_t allowed = size_t(first.Width()) * first.Height() / 200;
  EXPECT_LE(AgainstReference(first, "first-channel"), allowed);
  const size_t textAllowed = size_t(kDayTexts.right - kDayTexts.left) * (kDayTexts.bottom - kDayTexts.top) / 100;
  EXPECT_LE(AgainstReferenceIn("first-channel", kDayTexts), textAllowed)
      << "the day tabs or caption are not the reviewed English texts\n" << run.Stderr();
  // What the screen shows after the page's own partial repaints is what the root
  // paints in one piece.
  {
    const Shot again = Repainted(first);
    ASSERT_FALSE(again.Empty());
    EXPECT_EQ(again.Differ(first), 0u);
  }

  // Right twice: the third channel, and its guide.
  Key("Right");
  Key("Right");
  Shot third = Settled("Velmora TV - TV Three", 2, kHangBoundMs);
  ASSERT_FALSE(third.Empty()) << "title: " << Title() << " cursor: " << CursorAt(Take());
  EXPECT_NE(third.Part(kDayList), first.Part(kDayList));
  EXPECT_GE(OnAirRow(third), 0);
  EXPECT_LE(AgainstReference(third, "third-channel"), allowed);
  EXPECT_LE(AgainstReferenceIn("third-channel", kDayTexts), textAllowed);
  {
    const Shot again = Repainted(third);
    ASSERT_FALSE(again.Empty());
    EXPECT_EQ(again.Differ(third), 0u);
  }

  // On to the catalog entry: the catalog sign lights, the guide goes (the hosted catalog
  // page names the window); back on a channel both return.
  Key("Right Right Right Right Right");
  const Shot catalog = Settled("", kEntries - 1, kHangBoundMs);
  ASSERT_FALSE(catalog.Empty()) << "title: " << Title() << " cursor: " << CursorAt(Take());
  EXPECT_EQ(catalog.At(kCatalogSign.x, kCatalogSign.y), kCatalogOn);
  EXPECT_EQ(OnAirRow(catalog), -1);
  Key("Left Left Left Left Left");
  const Shot back = Settled("Velmora TV - TV Three", 2, kHangBoundMs);
  ASSERT_FALSE(back.Empty()) << "title: " << Title() << " cursor: " << CursorAt(Take());
  EXPECT_EQ(back.At(kCatalogSign.x, kCatalogSign.y), kCatalogOff);
  EXPECT_EQ(back.Part(kDayList), third.Part(kDayList));

  Quit();
}

// The list page's seal button on the main page switches to the list page; quitting
// there, the next start begins on it (and the strip of the main page never shows).
TEST_F(MainPageProgram, TheListSealButtonLeadsToTheListPageWhereTheNextStartBegins) {
  VELMORA_REQUIRE_MACHINE(Problem());
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Shown()) << run.Stderr();
  ASSERT_FALSE(Settled("Velmora TV - TV One", 0, 180000).Empty()) << "title: " << Title() << "\n" << run.Stderr();
  Click(kListSeal.x, kListSeal.y);
  EXPECT_FALSE(Settled("", -1, kHangBoundMs).Empty()) << "the logo strip stayed";
  Quit();
  EXPECT_EQ(run.SavedPage(), "list");

  ASSERT_TRUE(Start());
  ASSERT_TRUE(Shown()) << run.Stderr();
  EXPECT_FALSE(Settled("", -1, kHangBoundMs).Empty()) << "the logo strip showed";
  Quit();
  EXPECT_EQ(run.SavedPage(), "list");
}

}  // namespace
}  // namespace velmora::test
