// The VelmoraTV program on the video-on-demand catalog of the local test TV service
// (https with a throwaway authority) on a private X server, driven with keys as a person
// does it (xdotool): the catalog's rows grouped under their titles with the catalog's
// own views and pictures, against a reviewed picture; a sub-catalog opened, the http
// clip played and left, and the page showing the same level with the cursor on the
// same entry; after a restart the same level, cursor and history, which the settings
// file keeps as Python reads it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

typedef std::vector<uint8_t> Pixels;

// A string property of the settings text set to value.
std::string WithString(const std::string& settings, const std::string& name, const std::string& value) {
  const std::regex property("name=\"" + name + "\" type=\"string\" value=\"[^\"]*\"");
  return std::regex_replace(settings, property, "name=\"" + name + "\" type=\"string\" value=\"" + value + "\"");
}

// The catalog histories of a settings file as Python's xml.etree reads them: one line
// per history, "key index=I steps=a,b,... locationID=L".
const char* const kHistoryReader = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for p in root.findall('property'):
    if p.get('name') != 'set-bank': continue
    for h in p.findall('record'):
        if not h.get('name', '').startswith('history:'): continue
        r = {x.get('name'): x.get('value') for x in h.findall('record')}
        steps = []
        while str(len(steps)) in r: steps.append(r[str(len(steps))])
        print('%s index=%s steps=%s locationID=%s' % (h.get('name'), r.get('index'), ','.join(steps), r.get('locationID')))
)PY";

// Colours of the page, of the catalog views' grounds and cursor (catalogs.xml) and of
// their pictures (tv_media.py: the header's emblem and the group marker in amber, an
// entry's chevron), and where they show in the window.
constexpr uint32_t kGround = 0x182838, kHeader = 0x143C78, kSeparator = 0x3C3C3C, kItem = 0x1E2C3E,
                   kCursor = 0x7A3E10, kAmber = 0xFFB020, kChevron = 0xC7D5E4;
constexpr int kPageTop = 246;

class ProgramVODTest : public ::testing::Test {
 protected:
  std::string StartService() {
    if (!x.Started()) return x.Error();
    for (const char* tool : {"xdotool", "curl", "compare"})
      if (RunCommand(std::string("command -v ") + tool).empty())
        return std::string(tool) + " is not installed (scripts/deps.sh test)";
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + scratch.file("ca") +
               "' >/dev/null 2>&1");
    if (ReadFileBytes(scratch.file("ca/ca.pem")).empty()) return "the test authority could not be made";
    service = std::make_unique<PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--no-live", "--max-seconds", "900", "--tls-cert",
                                                  scratch.file("ca/server.pem"), "--tls-key",
                                                  scratch.file("ca/server.key"), "--log", scratch.file("service.log")});
    const std::string line = service->ReadLineAfterProgress();
    if (line.rfind("PORT ", 0) != 0) return "the test TV service did not start: " + line;
    port = line.substr(5);
    return "";
  }
  // The program's own temporary folder, no session bus; SDL's audio subsystem keeps a
  // small allocation of an opened device for the process's life (the clip plays sound).
  bool Start(ProgramRun& run) {
    RunCommand("mkdir -p '" + run.Temp() + "/tmp'");
    WriteFileBytes(scratch.file("lsan.supp"), "leak:libdbus-1.so\nleak:libSDL2\nleak:libfontconfig.so\n");
    return run.Spawn({BuildTreePath("Apps/VelmoraTV"), "--service", "https://127.0.0.1:" + port, "--ca-file",
                      scratch.file("ca/ca.pem")},
                     x.Display(),
                     {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + scratch.file("no-bus"), "TMPDIR=" + run.Temp() + "/tmp",
                      "LSAN_OPTIONS=suppressions=" + scratch.file("lsan.supp")});
  }
  // The program's main window, once it shows its root; 0 when it did not.
  Window MainWindow(ProgramRun& run) {
    XClient client(x.Display());
    const Window w = client.FindWindow("VelmoraTV", 180000);
    if (!w) ADD_FAILURE() << "no window: " << run.Stderr();
    return w;
  }
  // Closes the window the way its close button does and waits for a clean end.
  void Quit(ProgramRun& run, Window w) {
    XClient client(x.Display());
    client.Close(w);
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
  }
  // One key, as a person presses it: then a moment for the page to follow.
  void Key(Window w, const std::string& key) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(w) + " key " + key +
               " 2>&1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  Pixels Shot(Window w) {
    XClient client(x.Display());
    XWindowAttributes a{};
    if (!XGetWindowAttributes(client.Get(), w, &a)) return {};
    width = a.width;
    height = a.height;
    return x.Screenshot(w, 0, 0, a.width, a.height);
  }
  // The window's picture once it has stayed the same for a second and pass() holds;
  // empty when it did not within timeoutMs.
  template <class Pass>
  Pixels Settled(Window w, int timeoutMs, Pass pass) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Pixels last;
    while (std::chrono::steady_clock::now() < end) {
      Pixels now = Shot(w);
      if (!now.empty() && now == last && pass(now)) return now;
      last = std::move(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    return {};
  }
  // The first window picture for which pass() holds, within timeoutMs; empty when none.
  template <class Pass>
  Pixels Until(Window w, int timeoutMs, Pass pass) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      Pixels now = Shot(w);
      if (!now.empty() && pass(now)) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  }
  // The rows of a window picture from the catalog page's top down (the page's own area;
  // above it the main page's logos show where the focus is).
  Pixels Page(const Pixels& p) const {
    const size_t from = size_t(kPageTop) * width * 3;
    return p.size() > from ? Pixels(p.begin() + std::ptrdiff_t(from), p.end()) : Pixels();
  }
  // Presses Down (at most eight times) until the cursor colour shows at (px, py). After
  // each press the page is waited for: its picture changes (the cursor moved), then holds
  // still, however long a loaded machine takes, so that no press lands before the page
  // followed the one before.
  bool DownTo(Window w, int px, int py) {
    for (int i = 0; i < 8; ++i) {
      const Pixels before = Shot(w);
      Key(w, "Down");
      Until(w, kHangBoundMs, [&](const Pixels& p) { return p != before; });
      const Pixels now = Settled(w, kHangBoundMs, [](const Pixels&) { return true; });
      if (!now.empty() && At(now, px, py) == kCursor) return true;
    }
    return false;
  }
  // The pixel at (px, py) of a window picture.
  uint32_t At(const Pixels& p, int px, int py) const {
    const size_t i = (size_t(py) * width + px) * 3;
    return i + 2 < p.size() ? (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2] : 0xFFFFFFFF;
  }
  std::string SavePPM(const Pixels& p, const std::string& name) {
    const std::string path = scratch.file(name + ".ppm");
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << width << " " << (width ? p.size() / 3 / width : 0) << "\n255\n";
    f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
    return path;
  }
  // A copy of a scratch file that outlives the test, for review.
  static std::string Kept(const std::string& path) {
    const std::string kept = ::testing::TempDir() + "vod-" + std::to_string(getpid()) + "-" +
                             std::filesystem::path(path).filename().string();
    std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing);
    return kept;
  }
  std::string Histories(const std::string& settings) {
    WriteFileBytes(scratch.file("histories.py"), kHistoryReader);
    return RunCommand("/usr/bin/python3 '" + scratch.file("histories.py") + "' '" + settings + "' 2>&1");
  }
  // A counter of the service ("/catalog/index", "/media/clip.mp4", ...); 0 when unknown.
  int Count(const std::string& name) {
    const std::string json = RunCommand("curl -s --max-time 10 --cacert '" + scratch.file("ca/ca.pem") +
                                        "' https://127.0.0.1:" + port + "/_stats");
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9]+)")) ? std::stoi(m[1]) : 0;
  }

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  std::string port;
  int width = 0, height = 0;
};

TEST_F(ProgramVODTest, TheCatalogKeepsItsLevelAndCursorAcrossPlaybackAndRestart) {
  VELMORA_REQUIRE_MACHINE(StartService());
  ProgramRun run;
  // A first run makes the settings file; the next starts on the catalog link.
  ASSERT_TRUE(Start(run));
  Window w = MainWindow(run);
  ASSERT_NE(w, 0u);
  ASSERT_FALSE(Settled(w, 180000, [&](const Pixels& p) { return At(p, 10, 10) == 0x0062AA; }).empty());
  Quit(run, w);
  const std::string path = run.ConfigFolder() + "/settings.xml";
  const std::string settings = ReadSettingsText(path);
  ASSERT_NE(settings.find("name=\"locationID\""), std::string::npos) << settings;
  WriteSettingsText(path, WithString(settings, "locationID", "tv2\\8"));

  // The catalog page below the main page's logos: the header, the groups 1 ("Series"),
  // 3 (no title) and 5 ("Films") with the service's views, once its pictures arrived (the
  // header's emblem, the first group's marker, the chevron of the second entry); as
  // reviewed.
  ASSERT_TRUE(Start(run));
  w = MainWindow(run);
  ASSERT_NE(w, 0u);
  const Pixels top = Settled(w, 180000, [&](const Pixels& p) {
    return At(p, 300, 262) == kGround && At(p, 480, 300) == kHeader && At(p, 300, 356) == kSeparator &&
           At(p, 450, 466) == kItem && At(p, 34, 297) == kAmber && At(p, 18, 356) == kAmber &&
           At(p, 498, 480) == kChevron;
  });
  ASSERT_FALSE(top.empty()) << run.Stderr() << "drawn: " << Kept(SavePPM(Shot(w), "catalog-window"));
  const std::string drawn = SavePPM(Page(top), "catalog");
  const std::string reviewed = SourceTreePath("tests/data/vod/catalog.png");
  const std::string differ = RunCommand("compare -metric AE -fuzz 2% '" + reviewed + "' '" + drawn + "' null: 2>&1");
  const bool alike = std::atof(differ.c_str()) <= 0.005 * width * (height - kPageTop);
  // The scratch folder goes with the test: a picture that differs is kept for review.
  EXPECT_TRUE(alike) << "pixels beyond 2 %: " << differ << "; drawn: " << (alike ? drawn : Kept(drawn));

  // Down from the logos into the catalog and on until the cursor is on "Films" (past the
  // separators and the header; its row shows at the window's bottom), as a person
  // watching the screen; Return opens it as the next level, the cursor on its first entry.
  ASSERT_TRUE(DownTo(w, 400, 560)) << "drawn: " << Kept(SavePPM(Shot(w), "films-cursor"));
  const int catalogs = Count("/catalog/index");
  Key(w, "Return");
  ASSERT_FALSE(Settled(w, 180000, [&](const Pixels& p) { return At(p, 400, 300) == kCursor; }).empty())
      << "no cursor on the level's first entry";
  EXPECT_EQ(Count("/catalog/index"), catalogs + 1);
  // The http clip, "Colour Bars": played, then left with Escape.
  // (Its row shows its own view: the entry's poster beside the cursor.)
  ASSERT_TRUE(DownTo(w, 400, 390)) << "drawn: " << Kept(SavePPM(Shot(w), "film-cursor"));
  const Pixels films = Page(
      Settled(w, kHangBoundMs, [&](const Pixels& p) { return At(p, 400, 390) == kCursor && At(p, 20, 400) != kCursor; }));
  ASSERT_FALSE(films.empty());
  Key(w, "Return");
  WaitFor([&] { return Count("/media/clip.mp4") > 0; }, kHangBoundMs, 200);
  ASSERT_GE(Count("/media/clip.mp4"), 1) << "the clip was not asked for";
  const std::string log = run.Temp() + "/state/VelmoraTV/VelmoraAXLogFile.txt";
  ASSERT_FALSE(Until(w, kHangBoundMs, [&](const Pixels&) {
                 return ReadFileBytes(log).find("Playback: Playing") != std::string::npos;
               }).empty())
      << "the clip did not play";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Key(w, "Escape");
  // Back: the same level, the cursor on the same entry.
  EXPECT_FALSE(Settled(w, 180000, [&](const Pixels& p) { return Page(p) == films; }).empty())
      << "drawn: " << Kept(SavePPM(Shot(w), "back"));
  Quit(run, w);
  const std::string history = "history:tv3/vod index=1 steps=vod,films locationID=tv3\\film-2\n";
  EXPECT_EQ(Histories(path), history);

  // After a restart: the same level and cursor, the same history.
  ASSERT_TRUE(Start(run));
  w = MainWindow(run);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(Settled(w, 180000, [&](const Pixels& p) { return Page(p) == films; }).empty())
      << "drawn: " << Kept(SavePPM(Shot(w), "restart"));
  Quit(run, w);
  EXPECT_EQ(Histories(path), history);
}

}  // namespace
}  // namespace velmora::test
