// The TV program end to end, as `./scripts/run.sh` without an argument runs it
// (scripts/demo.sh: the local test TV service over https with a throwaway authority and
// a random password), on a private X server with a private unlocked keyring, operated
// with xdotool keys only: the login typed into the sheet, the session kept in the
// keyring only and used by the next start against the same service; the service sees
// one login and no request storm; deliberate faults end with a message and a clean
// state. Runs in real time: labelled "e2e" (ctest -L e2e).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Apps/VelmoraTV/Linux/SecretService.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XWindowManager.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora::test {
namespace {

constexpr char kUser[] = "demo@velmora.test";
// The login sheet's size and its fields (the sheet's own layout): the password's box, the
// user's above it.
constexpr int kSheetWidth = 440, kSheetHeight = 240;
constexpr int kPasswordX = 150, kPasswordY = 112, kPasswordW = 270, kPasswordH = 28, kUserY = 70;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

template <class Read>
std::string WaitForMatch(Read read, const std::regex& pattern, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while (!std::regex_search(got = read(), pattern) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return got;
}

// The application's base colour, the ground of its window outside the video.
bool BaseColour(const uint8_t* p) { return p[0] == 0x00 && p[1] == 0x62 && p[2] == 0xAA; }

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The video's rectangle in a picture of the playback page: the rows and columns through
// its middle that are not the window's ground.
Box VideoBox(const std::vector<uint8_t>& rgb, int w, int h) {
  Box b;
  if (rgb.size() != size_t(w) * h * 3) return b;
  auto at = [&](int x, int y) { return &rgb[(size_t(y) * w + x) * 3]; };
  int top = 0, bottom = h - 1, left = 0, right = w - 1;
  while (top < h && BaseColour(at(w / 2, top))) ++top;
  while (bottom > top && BaseColour(at(w / 2, bottom))) --bottom;
  const int mid = (top + bottom) / 2;
  while (left < w && BaseColour(at(left, mid))) ++left;
  while (right > left && BaseColour(at(right, mid))) --right;
  if (bottom <= top || right <= left) return b;
  return Box{left, top, right - left + 1, bottom - top + 1};
}

// The box of the picture scaled to width x height by area averaging.
std::vector<uint8_t> Shrink(const std::vector<uint8_t>& rgb, int w, const Box& b, int width, int height) {
  std::vector<uint8_t> out(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int x0 = b.x + x * b.w / width, x1 = std::max(x0 + 1, b.x + (x + 1) * b.w / width);
      const int y0 = b.y + y * b.h / height, y1 = std::max(y0 + 1, b.y + (y + 1) * b.h / height);
      for (int c = 0; c < 3; ++c) {
        long sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx) sum += rgb[(size_t(yy) * w + xx) * 3 + c];
        out[(size_t(y) * width + x) * 3 + c] = uint8_t(sum / ((x1 - x0) * (y1 - y0)));
      }
    }
  return out;
}

// The demo's live channels: their pictures' size (tv_media.py) and length
// (DEMO_LIVE_SECONDS).
constexpr int kChannelWidth = 320, kChannelHeight = 240, kChannelSeconds = 60;
// The size the reference's frames are compared at to tell which one a picture shows.
constexpr int kCoarseWidth = 160, kCoarseHeight = 120;

// ffmpeg's filters that show frames first..last of a width x height picture the way the
// playback page's chain does in a box of boxW x boxH: each plane resized on its own to
// the resizer's frame (frameW x frameH, cubic, every output pixel k taken at input
// position k * in / out, from the corner and not the centre: ffmpeg's centred bicubic
// moved by half of out / in - 1 output pixels), the renderer's packing with each chroma
// sample repeated over its pixels, and its bilinear sampling into the box.
std::string ChainFilters(int width, int height, int frameW, int frameH, int boxW, int boxH, int first, int last) {
  auto resize = [](int w, int h, double sx, double sy) {
    char f[256];
    std::snprintf(f, sizeof f,
                  "scale=%d:%d:flags=bicubic,perspective=x0=%.4f:y0=%.4f:x1=%.4f:y1=%.4f:x2=%.4f:y2=%.4f:x3=%.4f:"
                  "y3=%.4f:interpolation=cubic",
                  w, h, sx, sy, w + sx, sy, sx, h + sy, w + sx, h + sy);
    return std::string(f);
  };
  const double sx = 0.5 * (double(frameW) / width - 1), sy = 0.5 * (double(frameH) / height - 1);
  const std::string luma = resize(frameW, frameH, sx, sy), chroma = resize(frameW / 2, frameH / 2, sx, sy);
  return "select=between(n\\," + std::to_string(first) + "\\," + std::to_string(last) +
         "),extractplanes=y+u+v[y][u][v];[y]" + luma + "[Y];[u]" + chroma + "[U];[v]" + chroma +
         "[V];[Y][U][V]mergeplanes=0x001020:yuv420p,scale=" + std::to_string(frameW) + ":" +
         std::to_string(frameH) + ":flags=neighbor,format=yuv444p,scale=" + std::to_string(boxW) + ":" +
         std::to_string(boxH) + ":flags=bilinear";
}

// A port of 127.0.0.1 that nothing listens on now; 0 when none could be had.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Listens on ports of 127.0.0.1 where nothing should be asked for any more and counts
// the connections made to them, until it goes. A port it cannot take is left out.
class PortWatch {
 public:
  explicit PortWatch(const std::set<std::string>& ports) {
    for (const std::string& p : ports) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (fd < 0) continue;
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(std::stoi(p)));
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        continue;
      }
      fds_.push_back(fd);
      watched_.push_back(p);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int fd : fds_)
          for (int c; (c = accept(fd, nullptr, nullptr)) >= 0;) {
            ++connections_;
            close(c);
          }
      }
    });
  }
  ~PortWatch() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  int Connections() const { return connections_; }
  const std::vector<std::string>& Watched() const { return watched_; }

 private:
  std::vector<int> fds_;
  std::vector<std::string> watched_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Started()) << x.Error();
    demo = scratch.file("demo");
  }
  void TearDown() override {
    runs.clear();
    for (long pid : frozen) kill(pid_t(pid), SIGCONT);
    if (servicePid > 0) {
      kill(pid_t(servicePid), SIGTERM);
      // The service is the demo script's child; once the script is gone it is no one's.
      Until([&] { return kill(pid_t(servicePid), 0) != 0; }, kHangBoundMs);
    }
  }

  // The demo script's environment: the demo folder, the keyring's bus (or an address
  // where nothing listens), a temporary folder of the program's own, the sound written
  // to a file.
  std::vector<std::string> Env(ProgramRun& run, bool keyring) {
    RunCommand("mkdir -p '" + run.Temp() + "/tmp' '" + run.Temp() + "/overlay'");
    // SDL's D-Bus connection keeps a buffer for the process's life, and SDL's disk audio
    // driver a few bytes of each device it opened.
    WriteFileBytes(run.Temp() + "/lsan-e2e.supp", "leak:libdbus-1.so\nleak:libSDL2\nleak:libfontconfig.so\n");
    return {"LSAN_OPTIONS=suppressions=" + run.Temp() + "/lsan-e2e.supp",
            "DEMO_DIR=" + demo,
            "DEMO_SERVICE_SECONDS=900",
            "DBUS_SESSION_BUS_ADDRESS=" + (keyring ? secrets.Address() : "unix:path=" + scratch.file("no-bus")),
            "TMPDIR=" + run.Temp() + "/tmp",
            "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + run.Temp() + "/audio.raw",
            "VELMORA_OVERLAY_DUMP_DIR=" + run.Temp() + "/overlay"};
  }
  // The first start: the script starts the service, keeps it for the next start and
  // prints the password; false when it did not come that far.
  bool StartWithService(ProgramRun& run, bool keyring, const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = Env(run, keyring);
    env.push_back("DEMO_KEEP_SERVICE=1");
    env.insert(env.end(), more.begin(), more.end());
    if (!run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(), env)) return false;
    const std::string out = WaitForMatch([&] { return run.Stdout(); }, std::regex("SERVICE [0-9]+ [0-9]+\n"), 600000);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Log in as demo@velmora\\.test with the password: (\\S+)\n"))) return false;
    password = m[1];
    if (!std::regex_search(out, m, std::regex("SERVICE ([0-9]+) ([0-9]+)\n"))) return false;
    servicePid = std::stol(m[1]);
    port = m[2];
    return true;
  }
  // A later start against the service the first one left running.
  bool StartAgain(ProgramRun& run, bool keyring) {
    std::vector<std::string> env = Env(run, keyring);
    env.push_back("DEMO_SERVICE_PORT=" + port);
    return run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(), env);
  }
  // A run of the demo script, ended with all it started at the latest when the test ends.
  ProgramRun& NewRun() { return *runs.emplace_back(std::make_unique<ProgramRun>()); }

  // A counter of the service ("/tv/playlist.xml", "login_ok", ...); 0 when unknown.
  std::string Stats() {
    return RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' https://127.0.0.1:" + port + "/_stats");
  }
  int Count(const std::string& name) {
    const std::string json = Stats();
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9]+)")) ? std::stoi(m[1]) : 0;
  }
  // The query of the first request live channel n's server received, as
  // "name=value&..." in the order the service lists them; "" when none came.
  std::string LiveQuery(int n) {
    WriteFileBytes(scratch.file("live-query.py"),
                   "import json, sys\nd = json.load(sys.stdin).get('live', {}).get('" + std::to_string(n) +
                       "', {}).get('requests', [])\nif d:\n    print('&'.join(k + '=' + v[0] for k, v in "
                       "sorted(d[0]['query'].items())))\n");
    return Trim(RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' https://127.0.0.1:" + port +
                           "/_stats | /usr/bin/python3 '" + scratch.file("live-query.py") + "'"));
  }
  // The paths of the requests live channel n's server received, one a line.
  std::string LivePaths(int n) {
    WriteFileBytes(scratch.file("live-paths.py"),
                   "import json, sys\nd = json.load(sys.stdin).get('live', {}).get('" + std::to_string(n) +
                       "', {}).get('requests', [])\nfor r in d:\n    print(r['path'])\n");
    return RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' https://127.0.0.1:" + port +
                      "/_stats | /usr/bin/python3 '" + scratch.file("live-paths.py") + "'");
  }
  // The connections the live channels' servers took so far, all channels together.
  int LiveConnections() {
    WriteFileBytes(scratch.file("live-connections.py"),
                   "import json, sys\nprint(sum(v.get('connections', 0) for v in json.load(sys.stdin).get('live', "
                   "{}).values()))\n");
    const std::string n = Trim(RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' https://127.0.0.1:" +
                                          port + "/_stats | /usr/bin/python3 '" + scratch.file("live-connections.py") +
                                          "'"));
    return n.empty() ? -1 : std::atoi(n.c_str());
  }
  // The log's addresses that carry a query, one a line ("" when none).
  static std::string QueriesIn(const std::string& log) {
    std::string found;
    const std::regex withQuery("[a-z]+://[^\\s?\"']*\\?[^\\s\"']*");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), withQuery); it != std::sregex_iterator(); ++it)
      found += it->str() + "\n";
    return found;
  }
  bool WaitForCount(const std::string& name, int atLeast, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Count(name) < atLeast) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  }
  void Control(const std::string& query) {
    RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' 'https://127.0.0.1:" + port + "/_control?" +
               query + "'");
  }
  // The service's log without the test's own questions to it.
  std::string ServiceLog() {
    return std::regex_replace(ReadFileBytes(demo + "/service.log"), std::regex("[^\n]* /_(stats|control)[^\n]*\n"),
                              "");
  }
  std::string ProgramLog() { return ReadFileBytes(demo + "/state/VelmoraTV/VelmoraAXLogFile.txt"); }
  // The ports of the 127.0.0.1 addresses the program's settings hold (its stored lists).
  std::set<std::string> PortsInSettings() {
    std::set<std::string> ports;
    const std::string settings = ReadSettingsText(demo + "/config/VelmoraTV/settings.xml");
    const std::regex address("127\\.0\\.0\\.1:([0-9]+)");
    for (auto it = std::sregex_iterator(settings.begin(), settings.end(), address); it != std::sregex_iterator(); ++it)
      ports.insert((*it)[1].str());
    return ports;
  }
  // The program log's lines matching the pattern, for failure messages.
  std::string LogLines(const std::string& pattern) {
    return RunCommand("grep -aE '" + pattern + "' '" + demo + "/state/VelmoraTV/VelmoraAXLogFile.txt'");
  }

  Window FindSized(bool sheet, int timeoutMs) { return XClient(x.Display()).FindProgramWindow(sheet, timeoutMs); }
  // A message box by its title; 0 when none shows within timeoutMs.
  Window FindBox(const std::string& title, int timeoutMs) { return XClient(x.Display()).FindBox(title, timeoutMs); }
  // The about box the host's key (Super+I) shows over the main window; 0 when none within
  // a minute. It has the program's title, and a box's size (the main window may have the
  // same title).
  Window AboutBox(Window main) {
    Key(main, "super+i");
    Window box = 0;
    Until([&] {
      box = FindBox("Velmora TV", 0);
      const std::vector<int> g = box ? XClient(x.Display()).Geometry(box) : std::vector<int>();
      return g.size() == 4 && g[2] <= 560 && g[3] < 400;
    }, 60000);
    return box;
  }
  // Keys and text go to the window with the keyboard focus; xdotool's output is kept for
  // failure messages.
  void Key(Window w, const std::string& keys) {
    xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(w) +
                      " key " + keys + " 2>&1");
  }
  // "--" ends xdotool's options: a text that starts with "-" (the demo's random password
  // can) would otherwise be refused as an unknown option and nothing typed.
  void Type(Window w, const std::string& text) {
    xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(w) +
                      " type --delay 20 -- '" + text + "' 2>&1");
  }
  // Gives the window the keyboard focus; false when the server does not report it there
  // (bounded for a hang only).
  bool FocusOn(Window w) {
    xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus " + std::to_string(w) + " 2>&1");
    return Until([&] { return KeyboardFocus() == w; }, kHangBoundMs);
  }
  Window KeyboardFocus() {
    XClient client(x.Display());
    Window focus = 0;
    int revert = 0;
    if (client.Get()) XGetInputFocus(client.Get(), &focus, &revert);
    return focus;
  }
  template <class Condition>
  static bool Until(Condition done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  // Dark pixels of the second line of the sheet's text above its fields (the first line
  // is the request to log in; a second one says why it asks).
  int SecondBodyLineInk(Window sheet) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, 20, 40, kSheetWidth - 40, 14);
    int ink = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3) ink += p[i] + p[i + 1] + p[i + 2] < 3 * 128;
    return ink;
  }
  // Dark pixels of one of the sheet's fields (their ground is white): the user's at the
  // top, the password below.
  int FieldInk(Window sheet, int top) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, kPasswordX + 4, top + 4, kPasswordW - 8, kPasswordH - 8);
    int ink = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3) ink += p[i] + p[i + 1] + p[i + 2] < 3 * 128;
    return ink;
  }
  int PasswordInk(Window sheet) { return FieldInk(sheet, kPasswordY); }
  // The marks in the password field's middle row: runs of dark pixels, one a bullet.
  int PasswordMarks(Window sheet) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, kPasswordX + 4, kPasswordY + kPasswordH / 2, kPasswordW - 8, 1);
    int marks = 0;
    bool inMark = false;
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
      const bool dark = p[i] + p[i + 1] + p[i + 2] < 3 * 128;
      marks += dark && !inMark;
      inMark = dark;
    }
    return marks;
  }
  // The sheet's field with the focus, told by its blue frame: 0 the user's, 1 the
  // password's, -1 none (the sheet is not painted yet).
  int FocusedField(Window sheet) {
    for (int f = 0; f < 2; ++f) {
      const std::vector<uint8_t> p = x.Screenshot(sheet, kPasswordX, f == 0 ? kUserY : kPasswordY, 1, 1);
      if (p.size() == 3 && p[0] == 0x3A && p[1] == 0x78 && p[2] == 0xC8) return f;
    }
    return -1;
  }
  // Empties the focused field of the sheet (a field of at most 64 characters); false
  // when ink stays.
  bool ClearField(Window sheet, int top) {
    Key(sheet, "--repeat 64 --delay 5 BackSpace");
    return Until([&] { return FieldInk(sheet, top) == 0; }, kHangBoundMs);
  }
  // What the sheet shows and what the program logged, for a failure message: the
  // sheet's picture is saved and its path given.
  std::string SheetState(Window sheet) {
    std::ostringstream s;
    if (!Showing(sheet)) sheet = FindSized(true, 0);
    if (!sheet) s << "no sheet showing (the pixels below are the screen's)\n";
    s << "sheet 0x" << std::hex << sheet << ", keyboard focus on 0x" << KeyboardFocus() << std::dec
      << "; focused field " << FocusedField(sheet) << ", user ink " << FieldInk(sheet, kUserY)
      << ", password marks " << PasswordMarks(sheet) << " of " << password.size() << "\n";
    {
      // The sheet's ground and the user field's frame, and the screen's top-level windows.
      const std::vector<uint8_t> ground = x.Screenshot(sheet, 4, 4, 1, 1);
      const std::vector<uint8_t> frame = x.Screenshot(sheet, kPasswordX, kUserY, 1, 1);
      char colours[64];
      std::snprintf(colours, sizeof colours, "ground #%02X%02X%02X, user frame #%02X%02X%02X\n",
                    ground.size() == 3 ? ground[0] : 0, ground.size() == 3 ? ground[1] : 0,
                    ground.size() == 3 ? ground[2] : 0, frame.size() == 3 ? frame[0] : 0,
                    frame.size() == 3 ? frame[1] : 0, frame.size() == 3 ? frame[2] : 0);
      s << colours;
      XClient client(x.Display());
      Display* d = client.Get();
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (d && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
          XWindowAttributes a{};
          if (!XGetWindowAttributes(d, children[i], &a)) continue;
          char* name = nullptr;
          XFetchName(d, children[i], &name);
          s << "  window 0x" << std::hex << children[i] << std::dec << " \"" << (name ? name : "") << "\" " << a.width
            << "x" << a.height << "+" << a.x << "+" << a.y << (a.map_state == IsViewable ? " viewable" : " unmapped")
            << "\n";
          if (name) XFree(name);
        }
        if (children) XFree(children);
      }
    }
    const std::vector<uint8_t> rgb = x.Screenshot(sheet, 0, 0, kSheetWidth, kSheetHeight);
    if (rgb.size() == size_t(kSheetWidth) * kSheetHeight * 3) {
      const std::string path = ::testing::TempDir() + "e2e-sheet-" + std::to_string(getpid()) + ".ppm";
      WriteFileBytes(path, "P6\n" + std::to_string(kSheetWidth) + " " + std::to_string(kSheetHeight) + "\n255\n" +
                               std::string(rgb.begin(), rgb.end()));
      s << "sheet's picture: " << path << "\n";
    }
    s << "xdotool said: " << (xdo.empty() ? "nothing" : xdo) << "\nprogram log (last lines):\n"
      << RunCommand("tail -n 60 '" + demo + "/state/VelmoraTV/VelmoraAXLogFile.txt' 2>&1");
    return s.str();
  }
  // The login sheet showing now, once painted; 0 when none within timeoutMs.
  Window PaintedSheet(int timeoutMs) {
    Window sheet = 0;
    Until([&] { return (sheet = FindSized(true, 0)) != 0 && FocusedField(sheet) >= 0; }, timeoutMs);
    return sheet && FocusedField(sheet) >= 0 ? sheet : 0;
  }
  bool Showing(Window w) { return w && XClient(x.Display()).Viewable(w); }
  // Logs in through the sheet with the demo's account (or the password given); sheet
  // becomes the sheet typed into. False, with the failure said (and the sheet's state),
  // when the typing does not show: the caller ends there.
  // On a loaded machine the program can take long to take keys, so each step waits for
  // its effect before the next: the Tab after the user's name is handled after the name,
  // so the password field's focus shows the name arrived; the password shows as one
  // bullet a character. A step that never shows is redone on an emptied field, never
  // typed over what is there. The program may put up a new sheet in place of the first
  // (seen at start-up on a loaded machine): typing starts again on the one showing.
  [[nodiscard]] bool LogIn(Window& sheet, const std::string& pw) {
    const int want = int(pw.size());
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (!Showing(sheet) || FocusedField(sheet) < 0) sheet = PaintedSheet(120000);
      if (!sheet) {
        ADD_FAILURE() << "no painted login sheet\n" << SheetState(sheet);
        return false;
      }
      if (!FocusOn(sheet)) continue;
      // The user's name, in an emptied field.
      if (FocusedField(sheet) == 1) {
        Key(sheet, "Tab");
        if (!Until([&] { return FocusedField(sheet) == 0; }, kHangBoundMs)) continue;
      }
      if (FieldInk(sheet, kUserY) > 0 && !ClearField(sheet, kUserY)) continue;
      Type(sheet, kUser);
      Key(sheet, "Tab");
      if (!Until([&] { return FocusedField(sheet) == 1; }, 120000) || FieldInk(sheet, kUserY) == 0) continue;
      // The password, in an emptied field.
      if (PasswordInk(sheet) > 0 && !ClearField(sheet, kPasswordY)) continue;
      Type(sheet, pw);
      if (Until([&] { return PasswordMarks(sheet) >= want || !Showing(sheet); }, 120000) &&
          PasswordMarks(sheet) == want)
        return true;
    }
    ADD_FAILURE() << "the login was not typed\n" << SheetState(sheet);
    return false;
  }
  // The first start up to the main window, the demo's account typed into the sheet; 0
  // (with the failure said) when it did not come that far. control: the service's
  // switches set before the login (Control's query), when given.
  Window StartLoggedIn(ProgramRun& run, const std::vector<std::string>& more = {}, const std::string& control = "") {
    if (!StartWithService(run, false, more)) return ADD_FAILURE() << run.Stdout() << run.Stderr(), 0;
    if (!control.empty()) Control(control);
    return LogInAtSheet(run);
  }
  // The demo's account typed into the sheet that comes up, up to the main window; 0 (with
  // the failure said) when it did not come that far.
  Window LogInAtSheet(ProgramRun& run) {
    Window sheet = PaintedSheet(120000);
    if (!sheet) return ADD_FAILURE() << "no login sheet: " << run.Stderr() << SheetState(sheet), 0;
    if (!LogIn(sheet, password)) return 0;
    Key(sheet, "Return");
    if (!WaitForCount("login_ok", 1, 120000)) return ADD_FAILURE() << ServiceLog() << SheetState(sheet), 0;
    return FindSized(false, 120000);
  }
  // Logged in, the first channel playing (a second of it): the main window, or 0. more:
  // the demo script's environment besides Env's.
  Window PlayingTheFirstChannel(ProgramRun& run, const std::vector<std::string>& more = {}) {
    const Window main = StartLoggedIn(run, more);
    if (!main) return 0;
    if (!WaitForCount("/tv/guide.xml", 1, 120000)) return ADD_FAILURE() << ServiceLog(), 0;
    Key(main, "Return");
    if (WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started") ==
        std::string::npos)
      return ADD_FAILURE() << LogLines("Play|Open|rror"), 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return main;
  }
  // The service and its live channels' servers (its children).
  std::vector<long> ServiceProcesses() {
    std::vector<long> pids = {servicePid};
    std::istringstream children(RunCommand("pgrep -P " + std::to_string(servicePid)));
    for (long pid = 0; children >> pid;) pids.push_back(pid);
    return pids;
  }
  // Closes the program with the keyboard (the host's quit key): how long its window took
  // to go and the process to end (sanitizer reports included), and its exit status (-1
  // when it did not end within two minutes).
  struct Quit {
    int windowGoneMs = -1, endMs = -1, status = -1;
  };
  // A login sheet that came up meanwhile (a page that needs a login asks again once the
  // last sheet was cancelled) holds the keyboard while it shows: it is cancelled and the
  // key sent again, the time counted from that key. So is a sheet that was cancelled
  // just before and still shows: the key waits until it has gone, and a key the
  // program dropped while a sheet still held the keyboard (the window stays a minute
  // after it) is sent again.
  Quit QuitByKey(ProgramRun& run, Window main) {
    Quit q;
    auto start = std::chrono::steady_clock::now();
    auto since = [&] {
      return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    for (int attempt = 0; attempt < 10 && q.windowGoneMs < 0; ++attempt) {
      if (const Window sheet = FindSized(true, 0)) {
        Key(sheet, "Escape");
        Until([&] { return !Showing(sheet); }, kHangBoundMs);
        continue;
      }
      start = std::chrono::steady_clock::now();
      Key(main, "super+q");
      XClient client(x.Display());
      // A sheet coming up is looked for every half second only: the window's end is
      // timed to the few milliseconds.
      for (int n = 1; since() < 60000 && client.Viewable(main) && (n % 100 || !FindSized(true, 0)); ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!client.Viewable(main)) q.windowGoneMs = since();
    }
    // The process ends after the sanitizers' exit checks: seconds on a loaded machine.
    q.status = run.Wait(120000);
    if (q.status >= 0) q.endMs = since();
    return q;
  }
  // Files under the folder holding the text, one a line ("" when none); the script's
  // own output, which prints the demo's password for the user, aside.
  static std::string FilesHolding(const std::string& folder, const std::string& text) {
    return Trim(RunCommand("grep -rlF --exclude=stdout.txt -- '" + text + "' '" + folder + "' 2>/dev/null"));
  }

  // What the service's live channel `number` named `name` holds for its first `seconds`,
  // as an MP4 made the way the service makes the channel (same pattern, name, tone and
  // encoder settings); empty when ffmpeg failed.
  std::string ChannelReference(const std::string& name, int number, int seconds) {
    const std::string out = scratch.file("channel" + std::to_string(number) + ".mp4");
    const std::string d = std::to_string(seconds);
    WriteFileBytes(scratch.file("reference.py"),
                   "import sys\nsys.path.insert(0, '" + SourceTreePath("tools/testpeers") +
                       "')\nimport tv_media as m\nm.run_ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=" +
                       d + "', '-f', 'lavfi', '-i', 'sine=frequency=" + std::to_string(300 + 100 * number) +
                       ":sample_rate=48000:duration=" + d +
                       "', '-map', '0:v', '-vf', m.drawtext('" + name +
                       "'), '-c:v', 'libx264', '-profile:v', 'baseline', '-coder', '0', '-pix_fmt', 'yuv420p', '-g', "
                       "'25', '-threads', '1', '-map', '1:a', '-c:a', 'aac', '-b:a', '64k', '-ac', '1', '" +
                       out + "'])\n");
    RunCommand("/usr/bin/python3 '" + scratch.file("reference.py") + "' 2>&1");
    return ReadFileBytes(out).empty() ? std::string() : out;
  }
  // The first start with the service set to refuse the login as a wrong password, the
  // demo's account typed into the sheet (not sent yet); the sheet, or 0 (said) when it
  // did not come that far.
  Window RefusedLoginTyped(ProgramRun& run) {
    if (!StartWithService(run, false)) return ADD_FAILURE() << run.Stdout() << run.Stderr(), 0;
    Control("login_reply=code:-7");
    Window sheet = PaintedSheet(120000);
    if (!sheet) return ADD_FAILURE() << "no login sheet: " << run.Stderr() << SheetState(sheet), 0;
    return LogIn(sheet, password) ? sheet : 0;
  }
  // The sheet that comes again after a refused login (not the old one, which still shows
  // the password typed); 0 when none does within two minutes.
  Window SheetAgain() {
    Window again = 0;
    Until([&] {
      again = FindSized(true, 0);
      if (again && PasswordInk(again) != 0) again = 0;
      return again != 0;
    }, kHangBoundMs);
    return again;
  }
  // The program under the demo script of a run; 0 when it does not show within a minute.
  long ProgramPid(ProgramRun& run) {
    long pid = 0;
    Until([&] {
      return (pid = std::atol(RunCommand("pgrep -P " + std::to_string(run.Pid()) + " -x VelmoraTV").c_str())) > 0;
    }, 60000);
    return pid;
  }
  // A process is gone, or left only for its parent to reap.
  static bool Gone(long pid) {
    const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(") ");
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
  }
  // The processes below pid (its children, theirs, ...).
  static std::vector<long> Descendants(long pid) {
    std::vector<long> all;
    std::istringstream children(RunCommand("pgrep -P " + std::to_string(pid)));
    for (long child = 0; children >> child;) {
      all.push_back(child);
      for (long below : Descendants(child)) all.push_back(below);
    }
    return all;
  }
  // Pixels of the area of the main window (x, y, width, height on the screen) in the
  // ground colour of the program's sheets and boxes.
  int SheetGroundIn(Window main, const std::vector<int>& area) {
    const std::vector<int> at = XClient(x.Display()).Geometry(main);
    if (area.size() != 4 || at.size() != 4) return -1;
    const int left = std::max(area[0], at[0]), top = std::max(area[1], at[1]);
    const int right = std::min(area[0] + area[2], at[0] + at[2]), bottom = std::min(area[1] + area[3], at[1] + at[3]);
    if (right <= left || bottom <= top) return -1;
    const std::vector<uint8_t> p = x.Screenshot(main, left - at[0], top - at[1], right - left, bottom - top);
    int n = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3) n += p[i] == 0xF2 && p[i + 1] == 0xF2 && p[i + 2] == 0xF2;
    return n;
  }
  // Answers a message box with a key once it has painted itself (its ground shows), again
  // while it stays: under load a key can reach the program before it knows the box has
  // the keyboard, and a key for another window is dropped while a box is up.
  void Answer(Window box, const std::string& key) {
    const std::vector<int> area = XClient(x.Display()).Geometry(box);
    Until([&] { return SheetGroundIn(box, area) > 1000; }, kHangBoundMs);
    for (int attempt = 0; attempt < 10 && Showing(box); ++attempt) {
      Key(box, key);
      Until([&] { return !Showing(box); }, 3000);
    }
  }
  // The main window's picture.
  std::vector<uint8_t> Shot(Window w, int* width, int* height) {
    XClient client(x.Display());
    XWindowAttributes a{};
    if (!XGetWindowAttributes(client.Get(), w, &a)) return {};
    *width = a.width;
    *height = a.height;
    return x.Screenshot(w, 0, 0, a.width, a.height);
  }
  // The main page's seal button of the list page (its face up or down) is on the screen.
  bool MainPageShown(Window main) {
    XClient client(x.Display());
    XWindowAttributes a{};
    if (!XGetWindowAttributes(client.Get(), main, &a)) return false;
    const std::vector<uint8_t> p = x.Screenshot(main, a.width - 104, 38, 1, 1);
    return p.size() == 3 && ((p[0] == 0x20 && p[1] == 0x40 && p[2] == 0x60) || (p[0] == 0x60 && p[1] == 0x80 && p[2] == 0xA0));
  }
  // The best match of the video box, shrunk, among the reference's frames (shrunk
  // alike): its PSNR and index. It tells which frame shows; the figure is no measure of
  // the picture's quality (the shrink resamples a third time).
  // Only the rows [rowFrom, rowTo) of the shrunk pictures count when given.
  static double BestPsnr(const std::vector<uint8_t>& shown, int w, const Box& b,
                         const std::vector<std::vector<uint8_t>>& frames, int fw, int fh, int* index,
                         int rowFrom = 0, int rowTo = -1) {
    const std::vector<uint8_t> small = Shrink(shown, w, b, fw, fh);
    if (rowTo < 0) rowTo = fh;
    const size_t skip = size_t(rowFrom) * fw * 3;
    double best = 0;
    *index = -1;
    for (size_t i = 0; i < frames.size() && rowTo > rowFrom; ++i) {
      const double p = RgbPsnr(small.data() + skip, frames[i].data() + skip, fw, rowTo - rowFrom);
      if (p > best) best = p, *index = int(i);
    }
    return best;
  }
  // The video box against the reference's frames near `near` as the chain shows them in
  // the box (ChainFilters; the picture fills the resizer's frame of frameW x frameH): the
  // best PSNR, and its frame in *index; 0 when ffmpeg failed.
  // Only the box's rows [rowFrom, rowTo) count when given; *picture receives the best
  // frame as the chain shows it in the whole box.
  double ChainPsnr(const std::string& reference, const std::vector<uint8_t>& shown, int w, const Box& b, int near,
                   int frameW, int frameH, int* index, int rowFrom = 0, int rowTo = -1,
                   std::vector<uint8_t>* picture = nullptr) {
    *index = -1;
    if (near < 0) return 0;
    if (rowTo < 0) rowTo = b.h;
    const int first = std::max(0, near - 12), last = near + 12;
    std::vector<std::vector<uint8_t>> frames;
    if (rowTo <= rowFrom ||
        !DecodeFilteredRgbFrames(
            reference, ChainFilters(kChannelWidth, kChannelHeight, frameW, frameH, b.w, b.h, first, last), b.w, b.h,
            &frames))
      return 0;
    const std::vector<uint8_t> box = CropRgb(shown, w, b.x, b.y, b.x + b.w, b.y + b.h);
    const size_t skip = size_t(rowFrom) * b.w * 3;
    double best = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const double p = RgbPsnr(box.data() + skip, frames[i].data() + skip, b.w, rowTo - rowFrom);
      if (p > best) {
        best = p, *index = first + int(i);
        if (picture) *picture = frames[i];
      }
    }
    return best;
  }
  // The program's record of its main window's on-screen display (OverlayRecorder.h): a
  // scene's text and its layers' places (window coordinates) and opacities.
  struct Scene {
    int number = 0;
    long long ms = 0;  // when it was composed, on the steady clock
    std::string text;
    struct Layer {
      Box frame;
      double alpha = 0;
    };
    std::vector<Layer> layers;
    // The panel along the top of the video area (the one with the channel's name and the
    // time); null when it is not there.
    const Layer* Top(int windowWidth) const {
      for (const Layer& l : layers)
        if (l.frame.x == 0 && l.frame.y == 0 && l.frame.w == windowWidth) return &l;
      return nullptr;
    }
    bool Shows() const {
      return std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return l.alpha > 0; });
    }
  };
  // The scenes after number `after` of a window of width x height, oldest first.
  static std::vector<Scene> Scenes(const std::string& folder, int width, int height, int after) {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      int n = 0;
      if (std::sscanf(entry.path().filename().c_str(), "scene-%d.json", &n) == 1 && n > after) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<Scene> scenes;
    const std::regex head("\"width\": ([0-9]+), \"height\": ([0-9]+), \"overlay\": \\[(-?[0-9]+), (-?[0-9]+), ");
    const std::regex layer("\"frame\": \\[(-?[0-9]+), (-?[0-9]+), (-?[0-9]+), (-?[0-9]+)\\], [^}]*\"alpha\": ([0-9.]+)");
    for (int n : numbers) {
      Scene s;
      s.number = n;
      s.text = ReadFileBytes(folder + "/scene-" + std::to_string(n) + ".json");
      std::smatch m;
      if (!std::regex_search(s.text, m, head) || std::stoi(m[1]) != width || std::stoi(m[2]) != height) continue;
      const int ox = std::stoi(m[3]), oy = std::stoi(m[4]);
      if (std::regex_search(s.text, m, std::regex("\"ms\": ([0-9]+)\\}"))) s.ms = std::stoll(m[1]);
      for (auto it = std::sregex_iterator(s.text.begin(), s.text.end(), layer); it != std::sregex_iterator(); ++it) {
        const int l = ox + std::stoi((*it)[1]), t = oy + std::stoi((*it)[2]);
        const int r = std::min(width, ox + std::stoi((*it)[3])), b = std::min(height, oy + std::stoi((*it)[4]));
        s.layers.push_back({Box{std::max(l, 0), std::max(t, 0), r - std::max(l, 0), b - std::max(t, 0)},
                            std::stod((*it)[5])});
      }
      scenes.push_back(std::move(s));
    }
    return scenes;
  }
  // Whether the newest scene after `after` (read into *recent, which keeps the last few)
  // shows the panel along the top fully (its full opacity, 255, is 255/256 of the layer's).
  static bool FullyShown(const std::string& folder, int width, int height, int after, std::vector<Scene>* recent) {
    for (Scene& s : Scenes(folder, width, height, recent->empty() ? after : recent->back().number))
      recent->push_back(std::move(s));
    if (recent->size() > 4) recent->erase(recent->begin(), recent->end() - 4);
    const Scene::Layer* top = recent->empty() ? nullptr : recent->back().Top(width);
    return top && top->alpha >= 0.99;
  }
  // The window as the reference compositor draws the scene's layers over `under` (the
  // window's picture without them); its border mask (where rasterising may differ by a
  // pixel) in *mask. Empty when the compositor failed.
  std::vector<uint8_t> Composed(const Scene& s, const std::vector<uint8_t>& under, std::string* mask) {
    WriteFileBytes(scratch.file("under.rgb"), std::string(under.begin(), under.end()));
    std::string scene = s.text;
    scene.insert(scene.find('{') + 1, "\"background\": \"" + scratch.file("under.rgb") + "\", ");
    WriteFileBytes(scratch.file("scene.json"), scene);
    RunCommand("/usr/bin/python3 '" + SourceTreePath("tools/osd/layer_compositor_reference.py") + "' '" +
               scratch.file("scene.json") + "' '" + scratch.file("composed.rgb") + "' '" + scratch.file("mask.bin") +
               "' 2>&1");
    const std::string composed = ReadFileBytes(scratch.file("composed.rgb"));
    *mask = ReadFileBytes(scratch.file("mask.bin"));
    if (composed.size() != under.size() || mask->size() * 3 != under.size()) return {};
    return std::vector<uint8_t>(composed.begin(), composed.end());
  }
  // PSNR of two pictures of the window over a box, pixels the mask marks left out.
  static double RegionPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::string& mask,
                           int w, const Box& r) {
    double sum = 0;
    long n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const size_t p = size_t(y) * w + x;
        if (p >= mask.size() || mask[p]) continue;
        for (int c = 0; c < 3; ++c) sum += std::pow(double(a[p * 3 + c]) - b[p * 3 + c], 2);
        n += 3;
      }
    return n == 0 ? 0 : sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
  }
  // A region of the window against the reviewed picture tests/data/program/NAME.png, the
  // boxes given (region coordinates) black in both: the share of the other pixels that
  // ImageMagick's compare finds beyond a 2 % fuzz (1 when it could not compare); *where
  // says where the screen and the differences were kept.
  // VELMORA_UPDATE_GOLDENS=1 writes the picture from the screen instead (look at it before
  // committing it).
  double GoldenDiffer(const std::vector<uint8_t>& window, int w, const Box& region, const std::vector<Box>& masked,
                      const std::string& name, std::string* where) {
    std::vector<uint8_t> shown = CropRgb(window, w, region.x, region.y, region.x + region.w, region.y + region.h);
    if (shown.size() != size_t(region.w) * region.h * 3) return *where = "no region", 1;
    long hidden = 0;
    for (const Box& m : masked)
      for (int y = std::max(m.y, 0); y < std::min(m.y + m.h, region.h); ++y)
        for (int x = std::max(m.x, 0); x < std::min(m.x + m.w, region.w); ++x, ++hidden)
          std::fill_n(&shown[(size_t(y) * region.w + x) * 3], 3, uint8_t(0));
    const std::string path = Keep(shown, region.w, region.h, name);
    const std::string golden = SourceDataPath("program/" + name + ".png");
    if (std::getenv("VELMORA_UPDATE_GOLDENS")) RunCommand("convert '" + path + "' '" + golden + "'");
    const std::string diff = ::testing::TempDir() + "e2e-" + name + "-diff-" + std::to_string(getpid()) + ".png";
    const std::string out = RunCommand("compare -metric AE -fuzz 2% '" + golden + "' '" + path + "' '" + diff + "' 2>&1");
    *where = "the screen: " + path + ", where it differs from " + golden + ": " + diff;
    char* end = nullptr;
    const double differ = std::strtod(out.c_str(), &end);
    if (end == out.c_str()) return *where += " (compare: " + out + ")", 1;
    return differ / (double(region.w) * region.h - hidden);
  }
  // The size of the frames the playback page's resizer makes (the renderer's media type
  // in the program's log), when the picture fills them; false otherwise.
  bool ResizedFrame(int* width, int* height) {
    const std::string log = ProgramLog();
    std::smatch m;
    if (!std::regex_search(log, m,
                           std::regex("OpenGLRenderer media type: BIH <YV12> ([0-9]+)x([0-9]+) pitch: [0-9]+ "
                                      "<0, 0, \\1, \\2>")))
      return false;
    *width = std::stoi(m[1]);
    *height = std::stoi(m[2]);
    return true;
  }
  // Saves a picture of the window for a failure message; its path.
  static std::string Keep(const std::vector<uint8_t>& rgb, int w, int h, const std::string& name) {
    const std::string path = ::testing::TempDir() + "e2e-" + name + "-" + std::to_string(getpid()) + ".ppm";
    WriteFileBytes(path, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
                             std::string(rgb.begin(), rgb.end()));
    return path;
  }
  std::string WindowTitle(Window w) {
    XClient client(x.Display());
    char* name = nullptr;
    std::string title;
    if (XFetchName(client.Get(), w, &name) && name) {
      title = name;
      XFree(name);
    }
    return title;
  }

  // The level (RMS, full scale 1) of the last half second SDL's disk driver wrote (16-bit
  // stereo at 48 kHz), two seconds on.
  static double HeardLevel(ProgramRun& run) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string raw = ReadFileBytes(run.Temp() + "/audio.raw");
    const size_t bytes = 48000 * 2 * 2 / 2;
    if (raw.size() < bytes) return 0.0;
    std::vector<int16_t> s(bytes / 2);
    std::memcpy(s.data(), raw.data() + (raw.size() / 4 * 4 - bytes), bytes);
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return std::sqrt(sum / double(s.size())) / 32768.0;
  }
  // The playback page's foot panel is up: its ground shows beside the sound button (the
  // panel lies along the foot of a window `height` high).
  bool FootPanelShown(Window main, int height = 720) {
    const std::vector<uint8_t> p = x.Screenshot(main, 902, height - 50, 1, 1);
    return p.size() == 3 && std::abs(p[0] - 0x1F) < 4 && std::abs(p[1] - 0x36) < 4 && std::abs(p[2] - 0x52) < 4;
  }
  // The requests for live channel n's preview stream its server received so far.
  int PreviewRequests(int n) {
    std::istringstream paths(LivePaths(n));
    int count = 0;
    for (std::string path; std::getline(paths, path);) count += path == "/preview";
    return count;
  }
  // A live channel of the demo's service, as its media tool makes it.
  struct LiveChannel {
    const char* name;
    int number;
    const char* size;  // as tv_media.py takes them
    const char* sar;
  };
  // How a preview box shows a live channel of the demo's service: the picture fitted in
  // it (centred, in the channel's shape: the size and sample aspect ffprobe reads in the
  // channel's video as the service's media tool makes it) against ffmpeg's frame scaled to
  // that place, in dB. Waits (timeoutMs at most) for the channel's pictures to show there
  // (a shrunk picture of the box within kPresent dB of one of the channel's frames shrunk
  // alike, which a thumbnail or another channel's picture is not); from then on, the best
  // of at most six pictures counts (until one reaches `enough`), each that shows the
  // channel against the five frames around the one that match tells. 0 when the channel's
  // pictures did not show. The place in *at. `refresh` runs before each picture
  // (to keep a panel shown).
  static constexpr double kPresent = 20;
  double PreviewPsnr(Window w, const Box& box, const LiveChannel& channel, double enough, Box* at, int timeoutMs,
                     const std::function<void()>& refresh = {}) {
    std::string& reference = references[channel.number];
    if (reference.empty()) {
      // The video as the service sends it, in a file ffmpeg can seek in.
      const std::string video = scratch.file("channel" + std::to_string(channel.number) + ".h264");
      reference = scratch.file("channel" + std::to_string(channel.number) + ".mp4");
      RunCommand("/usr/bin/python3 '" + SourceTreePath("tools/testpeers/tv_media.py") + "' h264 '" + channel.name +
                 "' " + std::to_string(channel.number) + " '" + video + "' --seconds " +
                 std::to_string(kChannelSeconds) + " --size " + channel.size + " --sar " + channel.sar +
                 " 2>&1 && ffmpeg -v error -y -framerate 25 -f h264 -i '" + video + "' -c copy '" + reference +
                 "' 2>&1");
    }
    int pw = 0, ph = 0, sx = 1, sy = 1;
    std::sscanf(RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,sample_aspect_ratio "
                           "-of csv=p=0 '" + reference + "'").c_str(),
                "%d,%d,%d:%d", &pw, &ph, &sx, &sy);
    if (pw <= 0 || ph <= 0) return 0;
    if (sx <= 0 || sy <= 0) sx = sy = 1;
    const int64_t shownW = int64_t(pw) * sx, shownH = int64_t(ph) * sy;
    const bool wide = shownW * box.h >= shownH * box.w;
    const int fitW = wide ? box.w : int((shownW * box.h + shownH / 2) / shownH);
    const int fitH = wide ? int((shownH * box.w + shownW / 2) / shownW) : box.h;
    *at = Box{box.x + (box.w - fitW) / 2, box.y + (box.h - fitH) / 2, fitW, fitH};
    // The shrunk frames, once for each channel and shape.
    const int coarseW = 96, coarseH = std::max(8, 96 * fitH / fitW);
    std::vector<std::vector<uint8_t>>& coarse = coarseFrames[{channel.number, coarseH}];
    if (coarse.empty() &&
        !DecodeFilteredRgbFrames(reference, "scale=" + std::to_string(coarseW) + ":" + std::to_string(coarseH) +
                                                ":flags=area",
                                 coarseW, coarseH, &coarse))
      return 0;
    double best = 0;
    const std::string scaled = scratch.file("preview-frames.rgb");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int shots = 0; shots < 6 && best < enough;) {
      if (refresh) refresh();
      const std::vector<uint8_t> shot = x.Screenshot(w, at->x, at->y, at->w, at->h);
      int index = -1;
      const bool present = shot.size() == size_t(at->w) * at->h * 3 &&
                           BestPsnr(shot, at->w, Box{0, 0, at->w, at->h}, coarse, coarseW, coarseH, &index) >= kPresent;
      if (shots == 0 && !present) {
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      ++shots;
      if (!present) continue;
      char seek[32];
      std::snprintf(seek, sizeof seek, "%.2f", std::max(0, index - 2) / 25.0);
      RunCommand("ffmpeg -v error -y -ss " + std::string(seek) + " -i '" + reference + "' -frames:v 5 -vf scale=" +
                 std::to_string(fitW) + ":" + std::to_string(fitH) + ":flags=bilinear -f rawvideo -pix_fmt rgb24 '" +
                 scaled + "' 2>&1");
      const std::string frames = ReadFileBytes(scaled);
      const size_t size = size_t(fitW) * fitH * 3;
      for (size_t f = 0; f + size <= frames.size(); f += size)
        best = std::max(best, RgbPsnr(shot.data(), reinterpret_cast<const uint8_t*>(frames.data() + f), fitW, fitH));
    }
    return best;
  }
  // Moves the main page's cursor along the logo strip from a live channel (one key at a
  // time, each once the window's title changed for the one before) until the title names
  // channel `name`; false when it does not within a step a minute.
  bool CursorTo(Window main, const std::string& name) {
    // The playlist's entries in the strip's order.
    static const char* const kStrip[] = {"TV One", "TV Two", "TV Three", "TV Four", "TV Five",
                                         "Clip",   "Archive", "Video library", "TV Wide", "TV Cinema"};
    auto place = [](const std::string& text) {
      for (int i = 0; i < int(std::size(kStrip)); ++i)
        if (text.find(kStrip[i]) != std::string::npos) return i;
      return -1;
    };
    // The way is told once: the titles of the entries passed need not name them.
    const char* key = place(WindowTitle(main)) < place(name) ? "Right" : "Left";
    for (int step = 0; step < int(std::size(kStrip)); ++step) {
      const std::string title = WindowTitle(main);
      if (title.find(name) != std::string::npos) return true;
      Key(main, key);
      if (!Until([&] { return WindowTitle(main) != title; }, kHangBoundMs)) return false;
    }
    return WindowTitle(main).find(name) != std::string::npos;
  }
  // The rows of the playing picture between the program skin's top panel and its logo
  // strip's panel (108 .. 472 of the 1280 x 720 window) that an empty band covers: across
  // the picture's middle (x 400 .. 1100, clear of the statistics band) one dark blue-grey
  // (a ground of the skin), which no row of the channels' pattern is. -1: no picture.
  int EmptyBandRows(Window main) {
    const int left = 400, top = 108, w = 700, h = 364;
    const std::vector<uint8_t> p = x.Screenshot(main, left, top, w, h);
    if (p.size() != size_t(w) * h * 3) return -1;
    int rows = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = &p[size_t(y) * w * 3];
      bool ground = row[0] < 64 && row[1] < 64 && row[2] < 64 && row[2] > row[0] + 8;
      for (int i = 1; ground && i < w; ++i)
        for (int c = 0; c < 3; ++c) ground = ground && std::abs(row[i * 3 + c] - row[c]) <= 6;
      if (ground) ++rows;
    }
    return rows;
  }
  // A press of the first button at (px, py) of the window. --sync waits for the pointer's
  // motion, and a pointer already at the place makes none (that click comes late): two
  // presses in a row go to different places.
  void Click(Window w, int px, int py) {
    xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool mousemove --sync --window " + std::to_string(w) +
                      " " + std::to_string(px) + " " + std::to_string(py) + " click 1 2>&1");
  }
  // Whether the live channel that played last ended and the program has not opened it
  // again yet: a live channel of the demo ends after its minute, and the program then
  // goes back to the page before playback by itself and opens the channel again once the
  // channel list has come anew (its controller logs the closed stream, the page the
  // channel's opening), which a loaded machine can take long over.
  bool ChannelReopenPending() {
    const std::string log = ProgramLog();
    const size_t closed = log.rfind("CVelmoraMobilePlay::ConnectionClosed");
    const size_t opened = log.rfind("Playback: Opening channel");
    return closed != std::string::npos && (opened == std::string::npos || closed > opened);
  }
  // Leaves the playback page: press(attempt) until left() holds; false when it does not
  // within three minutes. A page left while the channel is to be opened again is the
  // program's own way back from the channel's end (ChannelReopenPending), not the
  // press's doing (a slow way back outlasts the channel's minute): once the channel plays
  // again, the presses go on.
  [[nodiscard]] bool LeavePlayback(const std::function<void(int attempt)>& press, const std::function<bool()>& left) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (int attempt = 0; std::chrono::steady_clock::now() < end; ++attempt) {
      if (!left()) {
        press(attempt);
      } else if (!ChannelReopenPending()) {
        return true;
      } else if (!Until([&] { return !ChannelReopenPending() && !left(); }, 120000)) {
        return false;
      }
    }
    return false;
  }
  // The panels' Back pressed with the mouse on the playback page until `left` holds
  // (LeavePlayback); false when it does not.
  // A press on a panel that is hidden or fading (its three seconds passed before the
  // press arrived, as on a loaded machine) only shows it again, so Back is pressed once
  // the foot panel is seen, after a click on the video at (videoX, videoY) while it is
  // not; each try waits for its effect, and a miss is tried again (bounded by the
  // time, not a count: a loaded machine can miss often). Back moves a pixel each time:
  // two clicks in a row at one place wait for a motion that never comes.
  // A Back the program takes only after the wait for it lets the next click on the video
  // land on the page Back went to: (videoX, videoY) is a place where that page has no
  // control (a click on the main page's guide moves the keys' focus into the guide).
  [[nodiscard]] bool BackByMouse(Window main, int videoX, int videoY, const std::function<bool()>& left) {
    auto footShown = [&] { return FootPanelShown(main); };
    return LeavePlayback(
        [&](int attempt) {
          if (!footShown()) {
            Click(main, videoX + attempt % 2, videoY);
            if (!Until([&] { return footShown() || left(); }, 30000) || left()) return;
          }
          Click(main, 1280 - 60 - attempt % 8, 720 - 32);
          Until(left, 10000);
        },
        left);
  }
  // The program's own skin shows its main page: the frame of the page's preview box, at
  // (16, 180) in the window and in full screen.
  bool OwnSkinMainPageShown(Window main) {
    const std::vector<uint8_t> p = x.Screenshot(main, 15, 179, 1, 1);
    return p.size() == 3 && p[0] == 0x2A && p[1] == 0x45 && p[2] == 0x66;
  }
  // Escape on the playback page of the program's own skin (a first one may only hide the
  // panels) until its main page shows (LeavePlayback); false when it does not.
  [[nodiscard]] bool EscapeToTheMainPage(Window main) {
    const auto shown = [&] { return OwnSkinMainPageShown(main); };
    return LeavePlayback(
        [&](int) {
          Key(main, "Escape");
          Until(shown, 10000);
        },
        shown);
  }
  // The program logged in, in its own skin, its 1280 x 720 window moved wholly onto the
  // screen, once the logos and the first guide arrived and the first channel is chosen;
  // 0 (with the failure said) when it did not come that far.
  Window StartInTheProgramsSkin(ProgramRun& run, const std::string& control = "") {
    const Window main = StartLoggedIn(run, {"VELMORA_RESOURCES=" + ProgramRun::ProgramResourcesFolder()}, control);
    if (!main) return 0;
    {
      XClient client(x.Display());
      XWindowAttributes a{};
      EXPECT_TRUE(XGetWindowAttributes(client.Get(), main, &a));
      EXPECT_EQ(a.width, 1280);
      EXPECT_EQ(a.height, 720);
    }
    // The whole window on the 1280 x 1024 screen: nothing saved, the program centres it.
    // The walk then runs with it at the top-left corner, where its goldens were taken.
    EXPECT_EQ(XClient(x.Display()).Geometry(main), (std::vector<int>{0, 152, 1280, 720}));
    xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowmove --sync " + std::to_string(main) +
                      " 0 0 2>&1");
    for (int id = 1; id <= 8; ++id)
      if (!WaitForCount("/logos/" + std::to_string(id) + ".png", 1, 120000))
        return ADD_FAILURE() << "logo " << id << ServiceLog(), 0;
    if (!WaitForCount("/tv/guide.xml", 1, 120000)) return ADD_FAILURE() << ServiceLog(), 0;
    if (!Until([&] { return WindowTitle(main).find("TV One") != std::string::npos; }, 120000))
      return ADD_FAILURE() << "the first channel was not chosen: " << WindowTitle(main), 0;
    return main;
  }
  // One screen of the program's own skin, judged: the window's picture matches its
  // reviewed golden (tests/data/skin/program-screens/NAME.png, kept at a quarter of the
  // size; screen_check.py's tolerant comparison, `moving` left out: pictures that play
  // and texts of the day) within a minute, and the skin's texts on it keep a contrast of 4.5:1 to their ground
  // (`pictures` left out: the service's own pictures). VELMORA_UPDATE_GOLDENS=1 writes the
  // picture as the golden instead, for review.
  // `refresh`, when given, runs before each picture (to keep panels that fade shown).
  // A screen that does not match is a fatal failure: callers end there
  // (ASSERT_NO_FATAL_FAILURE).
  void CheckScreen(Window w, const std::string& name, const std::vector<Box>& moving, const std::vector<Box>& pictures,
                   const std::function<void()>& refresh = {}) {
    SCOPED_TRACE(name);
    auto args = [](const std::vector<Box>& boxes) {
      std::string a;
      for (const Box& b : boxes)
        a += " --mask " + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," +
             std::to_string(b.h);
      return a;
    };
    std::vector<Box> both = moving;
    both.insert(both.end(), pictures.begin(), pictures.end());
    const std::string checker = "/usr/bin/python3 '" + SourceTreePath("tools/skin/screen_check.py") + "' ";
    const std::string golden = SourceTreePath("tests/data/skin/program-screens/" + name + ".png");
    std::string shot, compared, previous;
    double differing = 1;
    const bool update = std::getenv("VELMORA_UPDATE_GOLDENS") != nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      if (refresh) refresh();
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      if (update && !shot.empty()) std::filesystem::copy_file(shot, previous = shot + ".before",
                                                              std::filesystem::copy_options::overwrite_existing);
      shot = Keep(x.Screenshot(w, 0, 0, 1280, 720), 1280, 720, "skin-" + name);
      // A new golden is the screen once it has settled (two pictures alike).
      compared = RunCommand(checker + "compare '" + shot + "' '" + (update ? previous : golden) + "'" + args(both));
      std::smatch m;
      if (std::regex_search(compared, m, std::regex("differing ([0-9.]+)"))) differing = std::stod(m[1]);
      if (update && !previous.empty() && differing <= 0.002) {
        RunCommand(checker + "reduce '" + shot + "' '" + golden + "'");
        return;
      }
    } while ((update || differing > kScreenTolerance) && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(update) << "the screen did not settle: " << shot;
    // Another screen than the golden's: the walk went astray, and each screen after it
    // would be waited for in vain.
    ASSERT_LE(differing, kScreenTolerance) << compared << "the screen: " << shot << "\nthe golden: " << golden;
    const std::string contrast = RunCommand(checker + "contrast '" + shot + "'" + args(pictures));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(contrast, m, std::regex("minimum ([0-9.]+)"))) << contrast;
    EXPECT_GE(std::stod(m[1]), 4.5) << contrast << "the screen: " << shot;
  }
  // The share of 8 x 8 cells a screen may differ in from its golden.
  static constexpr double kScreenTolerance = 0.03;

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::map<int, std::string> references;  // PreviewPsnr's channel references, by number
  std::map<std::pair<int, int>, std::vector<std::vector<uint8_t>>> coarseFrames;  // by number and height
  SecretService secrets;
  std::vector<std::unique_ptr<ProgramRun>> runs;
  std::string demo, password, port;
  std::string xdo;  // what xdotool said
  std::vector<long> frozen;  // the service's processes stopped on purpose
  long servicePid = 0;
};

TEST_F(ProgramEndToEnd, LogsInKeepsTheSessionInTheKeyringAndComesBackWithoutAsking) {
  VELMORA_REQUIRE_MACHINE(secrets.Start(scratch.file("keyring")));
  ProgramRun& first = NewRun();
  ASSERT_TRUE(StartWithService(first, true)) << first.Stdout() << first.Stderr();

  // The playlist wants a login: the sheet comes up with both fields empty.
  Window sheet = PaintedSheet(120000);
  ASSERT_NE(sheet, 0u) << "no login sheet: " << first.Stderr() << SheetState(sheet);
  EXPECT_GE(Count("/tv/playlist.xml"), 1);
  EXPECT_EQ(Count("/login"), 0);
  EXPECT_EQ(PasswordInk(sheet), 0) << "the password field is not empty\n" << SheetState(sheet);
  EXPECT_EQ(FocusedField(sheet), 0) << "an empty sheet without the focus in the name's field\n" << SheetState(sheet);

  // Typed, the password shows as one bullet a character.
  ASSERT_TRUE(LogIn(sheet, password));
  EXPECT_EQ(PasswordMarks(sheet), int(password.size())) << "not one bullet per character\n" << SheetState(sheet);
  Key(sheet, "Return");
  ASSERT_TRUE(WaitForCount("login_ok", 1, 120000)) << ServiceLog() << SheetState(sheet) << first.Stderr();
  // One login over TLS (its password redacted in the service's log), then the playlist
  // with the session cookie.
  ASSERT_TRUE(WaitForCount("/tv/playlist.xml", 2, 120000)) << ServiceLog();
  {
    const std::string log = ServiceLog();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("https (GET|POST) /login[^\n]* 200\n"))) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << "the password in the service's log";
    const std::string after = m.suffix();
    EXPECT_TRUE(std::regex_search(after, std::regex("^[0-9]+ https (GET|POST) /tv/playlist\\.xml[^\n]* 200 cookie=\\*\\*\\*\n")))
        << log;
  }
  const Window main = FindSized(false, 120000);
  ASSERT_NE(main, 0u);
  EXPECT_EQ(FindSized(true, 0), 0u) << "the sheet stayed";

  // The session is in the keyring under the service's host and port.
  std::string session;
  Until([&] { return !(session = secrets.Lookup("domain '127.0.0.1:" + port + "'")).empty(); }, kHangBoundMs);
  EXPECT_GE(session.size(), 16u);

  // The quit key ends the program within a second (its window goes; the process ends
  // after the sanitizers' own checks).
  const Quit quit = QuitByKey(first, main);
  EXPECT_EQ(quit.status, 0) << first.Stderr();
  EXPECT_GE(quit.windowGoneMs, 0);
  EXPECT_LE(quit.windowGoneMs, 1000);
  std::printf("quit key: window gone after %d ms, process ended after %d ms\n", quit.windowGoneMs, quit.endMs);

  // The second start opens on the stored page and plays the playlist with the stored
  // session: no sheet, no second login. Without the list kept from the first run it asks
  // for the list as it starts rather than at the list's refresh a minute later.
  EXPECT_TRUE(ForgetStoredModuleRecords(demo + "/config/VelmoraTV/settings.xml"));
  const int lists = Count("/tv/playlist.xml");
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, true));
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", lists + 1, 120000)) << ServiceLog() << second.Stderr();
  const Window main2 = FindSized(false, 120000);
  ASSERT_NE(main2, 0u) << second.Stderr();
  EXPECT_EQ(FindSized(true, 5000), 0u) << "the sheet asked again";
  EXPECT_EQ(Count("/login"), 1);
  {
    const std::string log = ServiceLog();
    const size_t last = log.rfind("/tv/playlist.xml");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(log.substr(last, log.find('\n', last) - last).find("cookie=***"), std::string::npos) << log;
  }
  EXPECT_EQ(QuitByKey(second, main2).status, 0) << second.Stderr();

  // Neither the password nor the session in the settings, the log, the demo's folders
  // (password file aside), the program's temporary folders or the build folder; the
  // log holds no request query.
  for (const std::string& secret : {password, session}) {
    if (secret.empty()) continue;
    std::string holding = FilesHolding(demo + "/config", secret) + FilesHolding(demo + "/state", secret) +
                          FilesHolding(demo + "/cache", secret) + FilesHolding(demo + "/data", secret) +
                          FilesHolding(first.Temp(), secret) + FilesHolding(second.Temp(), secret) +
                          FilesHolding(BuildTreePath("Apps"), secret) + FilesHolding(BuildTreePath("share"), secret);
    EXPECT_EQ(holding, "") << "holding a secret";
  }
  EXPECT_EQ(ProgramLog().find("pswd="), std::string::npos);
  EXPECT_EQ(QueriesIn(ProgramLog()), "") << "request queries in the program's log";
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(run->SanitizerClean()) << run->Stderr();
}

// The demo as the README has a user run it, three times over one demo folder, each start
// with a service of its own, stopped with the program. The first start logs in; the
// second finds its service on the same port (kept in the demo folder), which still takes
// the first one's session, and comes back without the sheet; before the third the kept
// port is changed,
// and that start uses no address of the earlier service: its stored playlist, with the
// guides, pictures and previews it names, is not used, and the new service's guides are
// asked for once its playlist arrives.
TEST_F(ProgramEndToEnd, TheDemoKeepsItsPortAndAMovedServiceGetsNoEarlierAddress) {
  VELMORA_REQUIRE_MACHINE(secrets.Start(scratch.file("keyring")));
  auto start = [&](ProgramRun& run) {
    if (!run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(), Env(run, true))) return false;
    const std::string out = WaitForMatch([&] { return run.Stdout(); }, std::regex("password: \\S+\n"), 600000);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Log in as demo@velmora\\.test with the password: (\\S+)\n"))) return false;
    password = m[1];
    port = Trim(ReadFileBytes(demo + "/service.port"));
    return !port.empty();
  };
  ProgramRun& first = NewRun();
  ASSERT_TRUE(start(first)) << first.Stdout() << first.Stderr();
  const std::string firstPort = port;
  const Window main = LogInAtSheet(first);
  ASSERT_NE(main, 0u);
  EXPECT_TRUE(WaitForCount("/tv/guide.xml", 1, 120000)) << ServiceLog();
  EXPECT_EQ(QuitByKey(first, main).status, 0) << first.Stderr();

  // The same port again, and a new service that took the sessions of the one before (the
  // demo keeps them, as a real service does): the session kept in the keyring is checked
  // as the program starts (the list is asked for at once rather than taken from the
  // settings), the service takes it, and the program opens on the main page with the live
  // preview of the channel under the cursor. No sheet, no login.
  ProgramRun& second = NewRun();
  ASSERT_TRUE(start(second)) << second.Stdout() << second.Stderr();
  EXPECT_EQ(port, firstPort);
  EXPECT_NE(ReadFileBytes(demo + "/config/VelmoraTV/service.xml").find("https://127.0.0.1:" + port + "\""),
            std::string::npos);
  const Window main2 = FindSized(false, 120000);
  ASSERT_NE(main2, 0u) << second.Stderr();
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", 1, 120000)) << "the kept session was not checked\n" << ServiceLog();
  EXPECT_EQ(FindSized(true, 10000), 0u) << "the sheet asked again\n"
                                         << ServiceLog() << LogLines("Playlist|HTTP-Download|[Ss]ession|[Ll]ogin");
  EXPECT_EQ(Count("/login"), 0);
  {
    const std::string log = ServiceLog();
    const size_t last = log.rfind("/tv/playlist.xml");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(log.substr(last, log.find('\n', last) - last).find("cookie=***"), std::string::npos) << log;
  }
  EXPECT_TRUE(Until([&] { return LiveConnections() > 0; }, kHangBoundMs)) << "no live preview\n" << LogLines("[Pp]review");
  EXPECT_TRUE(MainPageShown(main2)) << "not on the main page";
  EXPECT_EQ(QuitByKey(second, main2).status, 0) << second.Stderr();

  // The kept port changed (as when the old one was taken): every port the earlier
  // playlist named (the service's and its live channels') is one the next start must
  // not use.
  std::set<std::string> earlier = PortsInSettings();
  earlier.insert(firstPort);
  EXPECT_GE(earlier.size(), 2u) << "the earlier playlist was not stored";
  const int freePort = FreeLoopbackPort();
  ASSERT_GT(freePort, 0);
  WriteFileBytes(demo + "/service.port", std::to_string(freePort) + "\n");
  const std::string logBefore = ProgramLog();
  std::set<std::string> watchedPorts = earlier;
  watchedPorts.erase(std::to_string(freePort));
  PortWatch watch(watchedPorts);
  const auto thirdStart = std::chrono::steady_clock::now();
  ProgramRun& third = NewRun();
  ASSERT_TRUE(start(third)) << third.Stdout() << third.Stderr();
  EXPECT_EQ(port, std::to_string(freePort));
  // A session is kept per service address: this one asks.
  const Window main3 = LogInAtSheet(third);
  ASSERT_NE(main3, 0u);
  // The new service's playlist with the session (the one before the login was refused).
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", 2, 120000)) << ServiceLog();
  const int listMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               thirdStart).count());
  // Time for previews, guides and pictures (the guides and pictures of the first run are
  // kept by channel, so they may come from the cache rather than the service).
  std::this_thread::sleep_for(std::chrono::seconds(10));
  // No start takes its first list from the settings (each is asked of the service), so
  // the list stored from the earlier address is never even offered.
  EXPECT_EQ(LogLines("Playlist: Got from cache"), "");
  std::set<std::string> now = PortsInSettings();
  now.insert(port);
  // This start's part of the log (the program may have begun a new one).
  std::string log = ProgramLog();
  if (log.compare(0, logBefore.size(), logBefore) == 0) log = log.substr(logBefore.size());
  for (const std::string& old : earlier) {
    if (now.count(old)) continue;  // taken again by the new service
    EXPECT_EQ(log.find("127.0.0.1:" + old), std::string::npos) << "an earlier address (port " << old << ") used";
  }
  // Nothing was asked for at the earlier addresses, before the login or after it.
  EXPECT_EQ(watch.Connections(), 0) << "connections to the earlier service's ports";
  std::printf("[ timing ] moved service: its playlist arrived %d ms after the third start (login typed in between); "
              "%zu earlier ports checked in the log, %zu watched for connections (%d made)\n",
              listMs, earlier.size(), watch.Watched().size(), watch.Connections());
  EXPECT_EQ(QuitByKey(third, main3).status, 0) << third.Stderr();
  for (ProgramRun* run : {&first, &second, &third}) EXPECT_TRUE(run->SanitizerClean()) << run->Stderr();
}

TEST_F(ProgramEndToEnd, AWrongPasswordAsksAgainAndAForeignLoginHostIsRefused) {
  ProgramRun& first = NewRun();
  // The service answers the login with -7 (a wrong password): the sheet asks again.
  const Window sheet = RefusedLoginTyped(first);
  ASSERT_NE(sheet, 0u);
  Key(sheet, "Return");
  ASSERT_TRUE(WaitForCount("/login", 1, 120000)) << ServiceLog() << SheetState(sheet);
  // The reason in a box first (its title and text from the shipped English table), then
  // the sheet again.
  {
    const Window box = FindBox("Error", 120000);
    ASSERT_NE(box, 0u) << LogLines("ogin|Message|Dialog");
    EXPECT_NE(ProgramLog().find("Message box: Error: Wrong user name or password."), std::string::npos) << LogLines("Message");
    Answer(box, "Return");
  }
  const Window again = SheetAgain();
  EXPECT_NE(again, 0u) << "no sheet after the refused login: " << LogLines("ogin|Message|Dialog");
  // The name it was sent is kept, and the focus waits in the password field.
  if (again) {
    EXPECT_TRUE(Until([&] { return FocusedField(again) >= 0; }, kHangBoundMs)) << SheetState(again);
    EXPECT_EQ(FocusedField(again), 1) << SheetState(again);
    EXPECT_GT(FieldInk(again, kUserY), 0) << "the name is gone\n" << SheetState(again);
  }
  EXPECT_EQ(Count("login_ok"), 0);
  EXPECT_EQ(Count("/login"), 1) << "the refused login was not tried again by itself";
  if (again) Key(again, "Escape");
  const Window main = FindSized(false, 120000);
  ASSERT_NE(main, 0u);
  EXPECT_EQ(QuitByKey(first, main).status, 0) << first.Stderr();

  // A playlist naming a login host other than the service's: no login, no sheet; the
  // user told once in a box, a line in the log naming the host.
  Control("login_reply=normal&login_path=foreign");
  const int lists = Count("/tv/playlist.xml");
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, false));
  ASSERT_TRUE(WaitForCount("/tv/playlist.xml", lists + 1, 120000)) << ServiceLog() << second.Stderr();
  const Window refusal = FindBox("Login Not Sent", 120000);
  ASSERT_NE(refusal, 0u) << LogLines("ogin|Message|laylist");
  Answer(refusal, "Return");
  const Window main2 = FindSized(false, 120000);
  ASSERT_NE(main2, 0u) << second.Stderr();
  EXPECT_EQ(FindSized(true, 5000), 0u) << "a sheet for a foreign login host";
  EXPECT_EQ(Count("/login"), 1);
  EXPECT_NE(ProgramLog().find("Login address refused, host: "), std::string::npos) << LogLines("ogin|Message|laylist");
  EXPECT_EQ(QuitByKey(second, main2).status, 0) << second.Stderr();
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(run->SanitizerClean()) << run->Stderr();
}

// A session kept in the keyring that the service has ended meanwhile: the next start
// sends it, the service asks for a login, and the sheet says that the session has ended
// (a second line over the fields, which the first sheet did not have). The stored list is
// not offered meanwhile (no preview of it starts) and the old session's lists go. Return
// on the sheet with nothing typed is no wrong password: no error box, the sheet again.
// The login then works as the first one did.
TEST_F(ProgramEndToEnd, AKeptSessionTheServiceEndedAsksAgainSayingSoAndNeverAsAWrongPassword) {
  VELMORA_REQUIRE_MACHINE(secrets.Start(scratch.file("keyring")));
  ProgramRun& first = NewRun();
  ASSERT_TRUE(StartWithService(first, true)) << first.Stdout() << first.Stderr();
  const Window sheet = PaintedSheet(120000);
  ASSERT_NE(sheet, 0u) << "no login sheet: " << first.Stderr() << SheetState(sheet);
  EXPECT_EQ(SecondBodyLineInk(sheet), 0) << "a first login that says more than its request\n" << SheetState(sheet);
  const Window main = LogInAtSheet(first);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(WaitForCount("/tv/guide.xml", 1, 120000)) << ServiceLog();
  EXPECT_EQ(QuitByKey(first, main).status, 0) << first.Stderr();

  // The service ends every session.
  Control("forget_sessions=1");
  const int live = LiveConnections();
  const std::string logBefore = ProgramLog();
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, true));
  Window again = PaintedSheet(120000);
  ASSERT_NE(again, 0u) << "no login sheet for the ended session: " << second.Stderr() << SheetState(again);
  EXPECT_GT(SecondBodyLineInk(again), 20) << "the sheet does not say why it asks\n" << SheetState(again);
  std::string log = ProgramLog();
  if (log.compare(0, logBefore.size(), logBefore) == 0) log = log.substr(logBefore.size());
  EXPECT_NE(log.find("Login: the service no longer takes the kept session"), std::string::npos)
      << LogLines("[Ll]ogin|[Ss]ession");
  EXPECT_EQ(log.find("Playlist: Got from cache"), std::string::npos) << "the stored list was offered";
  EXPECT_EQ(LiveConnections(), live) << "a preview of the stored list started";

  // Return with nothing typed: no box, the sheet asks again.
  ASSERT_TRUE(FocusOn(again));
  Key(again, "Return");
  EXPECT_EQ(FindBox("Error", 5000), 0u) << LogLines("Message");
  again = PaintedSheet(120000);
  ASSERT_NE(again, 0u) << "no sheet after an empty entry\n" << LogLines("[Ll]ogin|Message");
  EXPECT_EQ(Count("/login"), 1) << "an empty entry was sent";

  // The login as before.
  ASSERT_TRUE(LogIn(again, password));
  Key(again, "Return");
  ASSERT_TRUE(WaitForCount("login_ok", 2, 120000)) << ServiceLog() << SheetState(again);
  const Window main2 = FindSized(false, 120000);
  ASSERT_NE(main2, 0u);
  EXPECT_TRUE(Until([&] { return LiveConnections() > live; }, kHangBoundMs)) << "no live preview after the login";
  EXPECT_EQ(ProgramLog().find("Message box: Error"), std::string::npos) << LogLines("Message");
  EXPECT_EQ(QuitByKey(second, main2).status, 0) << second.Stderr();
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(run->SanitizerClean()) << run->Stderr();
}

// A message box does not stop the program: while the about box stays open for half a
// minute over a playing live channel, the channel's pictures go on under it, the channel
// is opened again when its stream ends (the live channels here last 12 s), and the log
// goes on. The box still answers its key.
TEST_F(ProgramEndToEnd, UnderAnOpenBoxTheChannelPlaysOnIsRetriedAndTheLogGoesOn) {
  ProgramRun& run = NewRun();
  const Window main = PlayingTheFirstChannel(run, {"DEMO_LIVE_SECONDS=12", "VELMORA_LOG_STATISTICS=1"});
  ASSERT_NE(main, 0u);
  const Window box = AboutBox(main);
  ASSERT_NE(box, 0u) << "no about box\n" << xdo;
  const std::vector<int> area = XClient(x.Display()).Geometry(box);
  ASSERT_EQ(area.size(), 4u);
  const size_t logAtBox = ProgramLog().size();
  const auto openings = [&] {
    const std::string log = ProgramLog();
    int n = 0;
    for (size_t at = log.find("Playback: Opening channel"); at != std::string::npos;
         at = log.find("Playback: Opening channel", at + 1))
      ++n;
    return n;
  };
  const int openedBefore = openings();
  const int connectionsBefore = LiveConnections();
  // The main window's picture beside the box (the left quarter, which the centred box
  // does not cover) until the channel has ended, been opened again and shown new
  // pictures since (half a minute at most).
  const std::vector<int> at = XClient(x.Display()).Geometry(main);
  ASSERT_EQ(at.size(), 4u);
  std::set<std::string> pictures, sinceReopen;
  bool connected = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end &&
         !(pictures.size() >= 10 && sinceReopen.size() >= 3 && (connected = LiveConnections() > connectionsBefore))) {
    const std::vector<uint8_t> p = x.Screenshot(main, 0, at[3] / 4, at[2] / 4, at[3] / 2);
    pictures.insert(std::string(p.begin(), p.end()));
    if (openings() > openedBefore) sinceReopen.insert(std::string(p.begin(), p.end()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_GE(sinceReopen.size(), 3u) << "the picture stood still after the channel was opened again";
  EXPECT_TRUE(Showing(box)) << "the box went by itself";
  EXPECT_GE(pictures.size(), 10u) << "the picture stood still under the box";
  EXPECT_GT(openings(), openedBefore) << "the ended channel was not opened again under the box\n"
                                      << LogLines("Playback|Open");
  EXPECT_TRUE(connected || LiveConnections() > connectionsBefore) << "no new connection to the channel";
  const std::string grown = ProgramLog().substr(std::min(logAtBox, ProgramLog().size()));
  EXPECT_NE(grown.find("Playback"), std::string::npos) << "the log stood still under the box";
  Answer(box, "Return");
  EXPECT_FALSE(Showing(box)) << "the box did not take its key";
  EXPECT_EQ(QuitByKey(run, main).status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The program's own skin (the build's share/velmoratv, where the program looks), as a
// user meets it: the window opens at 1280 x 720, and every page is reached and left by
// keys alone and then by the mouse alone (main page with its logo strip and guide, list,
// matrix, live playback with its panels, and back), each screen judged against its
// reviewed golden and for its texts' contrast; the skin's controls, laid out for the
// window, do not overlap where both can show.
TEST_F(ProgramEndToEnd, TheProgramsOwnSkinReachesEveryPageByKeysAndByMouse) {
  {
    const std::string skin = scratch.file("program-skin");
    RunCommand("mkdir -p '" + skin + "' && cd '" + skin + "' && unzip -o -q '" + ProgramRun::ProgramResourcesFolder() +
               "/skin.zip' skin.xml");
    const std::string laid = RunCommand("/usr/bin/python3 '" + SourceTreePath("tools/skin/screen_check.py") +
                                        "' overlaps '" + skin + "/skin.xml' 1280 720");
    EXPECT_EQ(laid.find("overlap"), std::string::npos) << laid;
    EXPECT_NE(laid.find("controls "), std::string::npos) << laid;
  }
  ProgramRun& run = NewRun();
  const Window main = StartInTheProgramsSkin(run);
  ASSERT_NE(main, 0u);

  // What moves on each page (previews, the guide of the day, the clock, the statistics)
  // and the service's own pictures (logos, previews).
  const std::vector<Box> logos{{16, 74, 1248, 46}};
  const std::vector<Box> mainMoving{{16, 180, 320, 180}, {352, 180, 912, 500}};
  const std::vector<Box> listMoving{{512, 72, 480, 270}}, listPictures{{24, 72, 60, 608}, {512, 72, 480, 270}};
  const std::vector<Box> matrixMoving{{10, 62, 1260, 570}};
  // Playback: the video between the panels, the clock, and the logo strip's panel and
  // the progress bar's place (a click on the video shows or hides the strip; a live
  // channel has no progress).
  const std::vector<Box> playbackMoving{{0, 108, 1280, 548}, {1080, 0, 200, 48}},
      playbackPictures{{0, 108, 1280, 548}, {16, 16, 60, 45}};

  // By keys: the focus starts on the logo strip; Up reaches the page buttons (the first,
  // Channels, its cursor an amber band over the lighter face of the page shown), Right
  // moves along them, Return presses one; Escape goes back, the cursor on the logo strip
  // again (one control shows the focus at a time).
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main", mainMoving, logos));
  Key(main, "Up");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-page-buttons", mainMoving, logos));
  for (const char* k : {"Right", "Return"}) Key(main, k);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "list", listMoving, listPictures));
  Key(main, "Escape");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-from-list", mainMoving, logos));
  // The grid: the cursor (an amber frame) on the first cell, Right moves it to the next;
  // Escape goes back with the main page's cursor on that cell's channel (TV Two).
  for (const char* k : {"Up", "Right", "Right", "Return"}) Key(main, k);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "matrix", matrixMoving, matrixMoving));
  Key(main, "Right");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "matrix-next-cell", matrixMoving, matrixMoving));
  Key(main, "Escape");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-from-matrix", mainMoving, logos));
  // The cursor is on the logo strip: Return plays its channel, F1 shows the panels,
  // Escape hides them and goes back.
  Key(main, "Return");
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  ASSERT_NO_FATAL_FAILURE(
      CheckScreen(main, "playback", playbackMoving, playbackPictures, [&] { Key(main, "F1"); }));
  // Nothing covers the picture but the panels' own content: no empty band (the message
  // panel without a message lay under the top panel in every shot of the panels).
  int band = -1;
  for (int tries = 0; tries < 3 && band != 0; ++tries) {
    Key(main, "F1");
    if (Until([&] { return FootPanelShown(main); }, 20000)) band = EmptyBandRows(main);
  }
  EXPECT_EQ(band, 0) << "rows of an empty band over the picture with the panels by keys";
  Key(main, "Escape");
  EXPECT_TRUE(Until([&] { return !FootPanelShown(main); }, kHangBoundMs)) << "the panels stayed";
  ASSERT_TRUE(EscapeToTheMainPage(main)) << "Escape did not go back to the main page\n"
      << LogLines("ConnectionClosed|Opening channel|Reopen|Message");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-from-playback", mainMoving, logos));

  // By the mouse: the page buttons at the top right, the list's Watch, a click on the
  // video for the panels, and their Back.
  const int buttonsY = 28, channelsX = 1280 - 361, listX = 1280 - 223, gridX = 1280 - 85;
  Click(main, listX, buttonsY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "list-by-mouse", listMoving, listPictures));
  Click(main, gridX, buttonsY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "matrix-by-mouse", matrixMoving, matrixMoving));
  Click(main, channelsX, buttonsY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-by-mouse", mainMoving, logos));
  // The list's Watch plays its channel; a click on the video shows the panels, whose
  // Back goes to the list again.
  Click(main, listX, buttonsY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "list-by-mouse", listMoving, listPictures));
  Click(main, 592, 464);
  // The panels kept shown: a click on the video while they are not (the top bar or the
  // foot gone), then their picture once both show (on a loaded machine the page can take
  // longer than the picture's pause to follow a click). The click moves a pixel each
  // time, so that it is made.
  auto panelsShown = [&] {
    const std::vector<uint8_t> top = x.Screenshot(main, 700, 28, 1, 1);
    return FootPanelShown(main) && top.size() == 3 && std::abs(top[0] - 0x11) < 6 && std::abs(top[1] - 0x1D) < 6 &&
           std::abs(top[2] - 0x2C) < 6;
  };
  int clicks = 0;
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "playback-by-mouse", playbackMoving, playbackPictures, [&] {
    if (panelsShown()) return;
    Click(main, 640 + clicks++ % 2, 300);
    Until(panelsShown, 30000);
  }));
  band = -1;
  for (int tries = 0; tries < 3 && band != 0; ++tries) {
    if (!panelsShown()) Click(main, 640 + clicks++ % 2, 300);
    if (Until(panelsShown, 30000)) band = EmptyBandRows(main);
  }
  EXPECT_EQ(band, 0) << "rows of an empty band over the picture with the panels by the mouse";
  // Back, on the panels' foot, until the list comes (the page's ground below the
  // preview); the video is clicked clear of every panel and of the list's preview (on
  // the list, a click there would play its channel again).
  ASSERT_TRUE(BackByMouse(main, 900, 400, [&] {
    const std::vector<uint8_t> p = x.Screenshot(main, 300, 650, 1, 1);
    return p.size() == 3 && p[0] < 24 && p[1] < 32 && p[2] < 48;
  })) << "Back by the mouse did not go back to the list\n"
       << LogLines("ConnectionClosed|Opening channel|Reopen|Message");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "list-after-playback", listMoving, listPictures));
  Click(main, channelsX, buttonsY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-by-mouse", mainMoving, logos));
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The video library in the program's own skin, by keys and by the mouse: the catalog's
// own views (its name over a band, group titles, rows with each entry's picture, title and
// description), a level opened with Return or a click, the history's Back, Forward and Top
// (reached by Left from the rows), the main page's guide again, and the list page's way to
// the page buttons by keys. Each screen against its reviewed golden, with the contrast of
// its texts.
// On the way, the clip's entry against a server that fails: its first answer stops
// half-way and holds the connection (the download waits a minute for the rest), the next
// four close half-way, and then it closes every connection without an answer. The page
// says that it opens; a pointer's move over it and Escape are answered at once, not when
// the open gives up; opened again, the program's retries end in one box that says the
// server sent only part of it; opened once more, in one that says it did not answer (it
// was reached: not that the program cannot connect).
TEST_F(ProgramEndToEnd, TheProgramsOwnSkinBrowsesTheVideoLibraryByKeysAndByMouse) {
  const std::string media = scratch.file("clips");
  RunCommand("mkdir -p '" + media + "' && /usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
             SourceTreePath("tools/testpeers") + "'); import tv_media as m; m.make_cached('clip', [6], '" + media +
             "/clip.mp4', lambda p: m.make_clip(p, 6))\" 2>&1");
  ASSERT_FALSE(ReadFileBytes(media + "/clip.mp4").empty());
  HttpScriptPeer clips({"--media", media});
  ASSERT_TRUE(clips.ok());
  ProgramRun& run = NewRun();
  const Window main =
      StartInTheProgramsSkin(run, "clip=" + clips.Url("/media/clip.mp4%3Fstall=0.5%26stalls=1%26cut=0.5%26id=e2e"
                                                      "%26answers=5%26refusal=close"));
  ASSERT_NE(main, 0u);

  const auto clipSteps = std::chrono::steady_clock::now();
  ASSERT_TRUE(CursorTo(main, "Clip")) << WindowTitle(main);
  const int asked = clips.Requests();
  Key(main, "Return");
  ASSERT_TRUE(Until([&] { return clips.Requests() > asked; }, 120000)) << LogLines("Play|Open|rror");
  // "Opening" in white across the middle of the page.
  ASSERT_TRUE(Until([&] {
    const std::vector<uint8_t> p = x.Screenshot(main, 560, 340, 160, 40);
    int ink = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3) ink += p[i] > 200 && p[i + 1] > 200 && p[i + 2] > 200;
    return ink > 40;
  }, 60000)) << "the page does not say that it opens (or its thread waits for the open and paints nothing): "
             << Keep(x.Screenshot(main, 0, 0, 1280, 720), 1280, 720, "not-opening");
  xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool mousemove --sync --window " +
                    std::to_string(main) + " 640 300 mousemove --sync --window " + std::to_string(main) +
                    " 660 320 2>&1");
  Key(main, "Escape");
  // The open would give up after a minute without a byte.
  ASSERT_TRUE(Until([&] { return OwnSkinMainPageShown(main); }, 20000))
      << "Escape was not answered while the clip opened\n" << LogLines("Play|Open|Key|rror");
  const int again = clips.Requests();
  Key(main, "Return");
  const Window box = FindBox("Cannot Play the Channel", 180000);
  ASSERT_NE(box, 0u) << LogLines("Play|Open|rror|Message");
  EXPECT_EQ(clips.Requests() - again, 4) << "the opening and its three retries";
  EXPECT_NE(ProgramLog().find("Message box: Cannot Play the Channel: The server sent only part of the channel. "
                              "Please try again later."),
            std::string::npos)
      << LogLines("Message|Open");
  Answer(box, "Return");
  ASSERT_FALSE(Showing(box));
  ASSERT_TRUE(Until([&] { return OwnSkinMainPageShown(main); }, kHangBoundMs));
  EXPECT_EQ(clips.Requests() - again, 4) << "tried again after the box";
  ASSERT_TRUE(CursorTo(main, "Clip")) << WindowTitle(main);
  const int unanswered = clips.Requests();
  Key(main, "Return");
  const Window silent = FindBox("Cannot Play the Channel", 180000);
  ASSERT_NE(silent, 0u) << LogLines("Play|Open|rror|Message");
  EXPECT_EQ(clips.Requests() - unanswered, 4) << "the opening and its three retries";
  EXPECT_NE(ProgramLog().find("Message box: Cannot Play the Channel: The server did not answer. Please try again later."),
            std::string::npos)
      << LogLines("Message|Open");
  Answer(silent, "Return");
  ASSERT_FALSE(Showing(silent));
  ASSERT_TRUE(Until([&] { return OwnSkinMainPageShown(main); }, 60000));
  ASSERT_TRUE(CursorTo(main, "TV One")) << WindowTitle(main);
  std::printf("the clip's steps took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - clipSteps).count());

  // What moves: the preview and the guide of the day; the service's pictures: the logos,
  // the entries' posters in the catalog's rows (their titles drawn in).
  const std::vector<Box> mainMoving{{16, 180, 320, 180}, {352, 180, 912, 500}};
  const std::vector<Box> logos{{16, 74, 1248, 46}};
  const std::vector<Box> catalogMoving{{16, 180, 320, 180}},
      catalogPictures{{16, 74, 1248, 46}, {16, 180, 320, 180}, {356, 228, 100, 452}};
  const std::vector<Box> listMoving{{512, 72, 480, 270}}, listPictures{{24, 72, 60, 608}, {512, 72, 480, 270}};
  const std::vector<int> history{1280 - 322, 1280 - 200, 1280 - 78};  // Back, Forward, Top
  const int historyY = 202;

  // By keys: Right along the logos to the video library, Down into its rows (the cursor on
  // the first entry, past the header and the group's title), Return opens the entry's
  // level; Left reaches Top and then Back, whose Return goes back to the top level; Left
  // again reaches the logos, Left along them to the first channel and its guide.
  // On the way, the archive (a folder the service lists nothing in) says so in the
  // guide's place.
  for (int i = 0; i < 6; ++i) Key(main, "Right");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "archive", catalogMoving, catalogPictures));
  Key(main, "Right");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog", catalogMoving, catalogPictures));
  Key(main, "Down");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-entry", catalogMoving, catalogPictures));
  Key(main, "Return");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-level", catalogMoving, catalogPictures));
  Key(main, "Left");
  Key(main, "Left");
  Key(main, "Return");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-back", catalogMoving, catalogPictures));
  // Each Left once the one before has shown: the title names the logo under the cursor.
  Key(main, "Left");
  ASSERT_TRUE(CursorTo(main, "TV One")) << WindowTitle(main);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-from-catalog", mainMoving, logos));
  // The list by keys: Up from its first row reaches the page buttons (Channels, its
  // cursor an amber band, the row's cursor gone), Down comes back to that row; Escape goes
  // back to the logos. The first row's cursor (a lighter ground), the band and the
  // Channels face (lighter on the main page) say where the keys landed.
  auto lighter = [&](int px, int py) {
    const std::vector<uint8_t> p = x.Screenshot(main, px, py, 1, 1);
    return p.size() == 3 && p[0] > 60;
  };
  auto banded = [&] {
    const std::vector<uint8_t> p = x.Screenshot(main, 1280 - 361, 44, 1, 1);
    return p.size() == 3 && p[0] > 0xF0 && p[1] > 0xA0;
  };
  const int rowX = 400, rowY = 80, channelsFaceX = 1280 - 306, faceY = 14;
  for (const char* k : {"Up", "Right", "Return"}) Key(main, k);
  ASSERT_TRUE(Until([&] { return lighter(rowX, rowY) && !lighter(channelsFaceX, faceY); }, kHangBoundMs))
      << "no list with the cursor on its first row";
  Key(main, "Up");
  ASSERT_TRUE(Until([&] { return banded() && !lighter(rowX, rowY); }, kHangBoundMs))
      << "Up from the first row did not reach the page buttons";
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "list-page-buttons", listMoving, listPictures));
  Key(main, "Down");
  ASSERT_TRUE(Until([&] { return !banded() && lighter(rowX, rowY); }, kHangBoundMs))
      << "Down did not come back to the first row";
  Key(main, "Escape");
  ASSERT_TRUE(Until([&] { return !lighter(rowX, rowY) && lighter(channelsFaceX, faceY); }, kHangBoundMs))
      << "Escape did not go back to the main page";

  // By the mouse: the library's logo, a row, Back, Forward and Top; then the first
  // channel's logo, which plays it, and the panels' Back to the main page.
  Click(main, 946, 118);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-by-mouse", catalogMoving, catalogPictures));
  Click(main, 800, 360);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-level-by-mouse", catalogMoving, catalogPictures));
  Click(main, history[0], historyY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-back-by-mouse", catalogMoving, catalogPictures));
  Click(main, history[1], historyY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-forward-by-mouse", catalogMoving, catalogPictures));
  Click(main, history[2], historyY);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "catalog-top-by-mouse", catalogMoving, catalogPictures));
  Click(main, 78, 118);
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  // A click on the video shows the panels (once the page takes clicks), Back leaves:
  // until the top bar's ground is back where the video was. The video is clicked where
  // the main page has only its ground (below the preview's name), not on its guide.
  ASSERT_TRUE(BackByMouse(main, 200, 440, [&] {
    const std::vector<uint8_t> p = x.Screenshot(main, 700, 28, 1, 1);
    return p.size() == 3 && p[0] == 0x17 && p[1] == 0x28 && p[2] == 0x3D;
  })) << "Back by the mouse did not go back to the main page\n"
       << LogLines("ConnectionClosed|Opening channel|Reopen|Message");
  ASSERT_NO_FATAL_FAILURE(CheckScreen(main, "main-from-catalog-by-mouse", mainMoving, logos));

  // Every shape of picture fitted in its box (4:3, 16:9, and 16:9 of 4:3 pixels that only
  // the stream tells), in the window and in full screen: the main page's preview of the
  // channel under the cursor; on the playback page of TV Cinema, the logo strip's preview
  // of the channel playing (F1) and of those the foot panel's buttons step to (up: the one
  // before, TV Wide; down: the one after, round to TV One); the playing picture of each
  // shape is the playback tests'. Full screen needs a window manager, which takes the
  // window from here on.
  XWindowManager wm(x.Display());
  ASSERT_TRUE(wm.Started()) << wm.Error();
  const LiveChannel one{"TV One", 1, "320x240", "1:1"}, wide{"TV Wide", 9, "640x360", "1:1"},
      cinema{"TV Cinema", 10, "480x360", "4:3"};
  int height = 720;  // the window's: 1024 in full screen
  const char* mode = "window";
  auto report = [&](const char* where, const LiveChannel& c, double psnr, const Box& at,
                    std::chrono::steady_clock::time_point since) {
    std::printf("%s's preview of %s in the %s: %dx%d at %d,%d, %.1f dB (judged in %.1f s)\n", where, c.name, mode,
                at.w, at.h, at.x, at.y, psnr,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
    ASSERT_GE(psnr, 24.0) << where << "'s preview of " << c.name << " in the " << mode;
  };
  // The main page's preview, once the cursor came to the channel and its preview was asked
  // for (the one before may still show a moment: the wide channels look much alike).
  auto mainPreview = [&](const LiveChannel& c) {
    const auto since = std::chrono::steady_clock::now();
    const int before = PreviewRequests(c.number);
    const bool there = WindowTitle(main).find(c.name) != std::string::npos;
    ASSERT_TRUE(CursorTo(main, c.name)) << WindowTitle(main);
    ASSERT_TRUE(there || Until([&] { return PreviewRequests(c.number) > before; }, kHangBoundMs))
        << "no preview of " << c.name << " asked for\n" << LogLines("[Pp]review|Playback");
    Box at;
    const double psnr = PreviewPsnr(main, Box{16, 180, 320, 180}, c, 24, &at, 60000);
    report("the main page", c, psnr, at, since);
    if (psnr < 24.0) std::printf("%s\n", LogLines("[Pp]review|Playback").c_str());
  };
  // Waits (20 s at most) until the panels' top (the described channel's name) has gone, as
  // the program's newest scenes of its on-screen layers tell; whether the strip (fully
  // shown) stays meanwhile in *strip.
  const std::string overlay = run.Temp() + "/overlay";
  auto topGone = [&](bool* strip) {
    int seen = 0;
    for (const Scene& scene : Scenes(overlay, 1280, height, 0)) seen = std::max(seen, scene.number);
    bool gone = false;
    Until([&] {
      for (Scene& scene : Scenes(overlay, 1280, height, seen)) {
        seen = scene.number;
        const Scene::Layer* top = scene.Top(1280);
        gone = !(top && top->alpha > 0);
        *strip = std::any_of(scene.layers.begin(), scene.layers.end(), [&](const Scene::Layer& l) {
          return l.frame.y == height - 248 && l.alpha >= 0.99;
        });
      }
      return gone;
    }, 20000);
    return gone;
  };
  // The strip's preview after F1 (the panels come for a few seconds, and F1 again keeps
  // them), or after F1 and a foot button pressed (its place on the panel's foot, a pixel
  // to the side on each try; the strip then stays eight seconds): judged once the
  // channel's preview was asked for. A button steps from the channel the panels describe:
  // F1 once the top has gone, so that they describe the playing one again. A press the
  // panels did not take (they faded before it came, as on a loaded machine) is made again
  // after F1 again, and so is one whose preview went before it was judged; so is an F1
  // that came while the panels' top still showed (on a loaded machine it can outlast the
  // wait for it to go), once the top has gone: F1 then only keeps the panels, and they
  // still describe the channel stepped to.
  const int up = 140, down = 188;
  auto stripPreview = [&](const LiveChannel& c, int button, int before = -1) {
    const auto since = std::chrono::steady_clock::now();
    if (before < 0) before = PreviewRequests(c.number);
    std::function<void()> panels;
    if (!button)
      panels = [&] {
        if (!FootPanelShown(main, height)) Key(main, "F1"), Until([&] { return FootPanelShown(main, height); }, 20000);
      };
    bool asked = false, strip = false;
    double psnr = 0;
    Box at;
    for (int attempt = 0; psnr == 0 && std::chrono::steady_clock::now() < since + std::chrono::minutes(3); ++attempt) {
      if (button || attempt > 0) topGone(&strip);
      Key(main, "F1");
      if (button) {
        if (!Until([&] { return FootPanelShown(main, height); }, 30000)) continue;
        Click(main, button + attempt % 2, height - 32);
      }
      asked = asked || Until([&] { return PreviewRequests(c.number) > before; }, button ? 15000 : 30000);
      if (asked) psnr = PreviewPsnr(main, Box{16, height - 240, 224, 126}, c, 24, &at, 10000, panels);
    }
    ASSERT_TRUE(asked) << "no preview of " << c.name << " asked for\n" << LogLines("[Pp]review|Playback");
    report("the logo strip", c, psnr, at, since);
  };
  // F1 once the panels' top has gone and while the strip still shows the channel stepped
  // to: the panels describe the playing channel again, and so does the strip's preview.
  auto backToThePlaying = [&] {
    bool strip = false;
    if (!topGone(&strip) || !strip) std::printf("(the strip went with the panels' top)\n");
    stripPreview(cinema, 0);
  };

  // Each step's failure ends the case (an assertion in a lambda returns from the lambda
  // alone): every step after it would wait its minutes for nothing.
  for (const LiveChannel* c : {&one, &wide, &cinema}) ASSERT_NO_FATAL_FAILURE(mainPreview(*c));
  // TV Cinema plays; the strip's preview of it is one asked for from here on.
  const int cinemaPreviews = PreviewRequests(cinema.number);
  Key(main, "Return");
  ASSERT_TRUE(Until([&] { return !MainPageShown(main); }, 120000)) << LogLines("Play|Open|rror");
  ASSERT_NO_FATAL_FAILURE(stripPreview(cinema, 0, cinemaPreviews));
  ASSERT_NO_FATAL_FAILURE(stripPreview(wide, up));
  ASSERT_NO_FATAL_FAILURE(stripPreview(one, down));
  ASSERT_NO_FATAL_FAILURE(backToThePlaying());

  // Full screen: the strip at the screen's foot, the main page's preview where it was.
  xdo += RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowactivate --sync " + std::to_string(main) +
                    " key F11 2>&1");
  ASSERT_TRUE(Until([&] { return XClient(x.Display()).Geometry(main) == std::vector<int>{0, 0, 1280, 1024}; }, kHangBoundMs))
      << "not in full screen: " << ::testing::PrintToString(XClient(x.Display()).Geometry(main));
  height = 1024;
  mode = "full screen";
  ASSERT_NO_FATAL_FAILURE(stripPreview(wide, up));
  ASSERT_NO_FATAL_FAILURE(stripPreview(one, down));
  ASSERT_NO_FATAL_FAILURE(backToThePlaying());
  ASSERT_TRUE(EscapeToTheMainPage(main))
      << "Escape did not return to the main page: the screen "
      << Keep(x.Screenshot(main, 0, 0, 1280, height), 1280, height, "not-main") << "\n"
      << LogLines("ConnectionClosed|Opening channel|Reopen|Message");
  // The main page keeps its preview's box in full screen: the two 16:9 shapes there.
  for (const LiveChannel* c : {&cinema, &wide}) ASSERT_NO_FATAL_FAILURE(mainPreview(*c));
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// Without a window manager the main window paints again what the login's error box and
// the sheet after it covered, once both are gone. With the error box open, SIGTERM and
// SIGINT end the program, and nothing it started stays after it, SIGKILL too.
TEST_F(ProgramEndToEnd, AClosedBoxLeavesNoTraceAndSignalsEndTheProgramWithItsBoxOpen) {
  ProgramRun& first = NewRun();
  // The service answers the login with -7 (a wrong password): the sheet asks again.
  const Window sheet = RefusedLoginTyped(first);
  ASSERT_NE(sheet, 0u);
  const std::vector<int> sheetArea = XClient(x.Display()).Geometry(sheet);
  Key(sheet, "Return");
  const Window box = FindBox("Error", 120000);
  ASSERT_NE(box, 0u) << LogLines("ogin|Message|Dialog");
  const std::vector<int> boxArea = XClient(x.Display()).Geometry(box);
  Answer(box, "Return");
  const Window again = SheetAgain();
  ASSERT_NE(again, 0u) << "no sheet after the refused login: " << LogLines("ogin|Message|Dialog");
  Key(again, "Escape");
  const Window main = FindSized(false, 120000);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(Until([&] { return !Showing(again) && !Showing(box); }, kHangBoundMs));
  for (const auto& [name, place] : {std::pair{"box", boxArea}, std::pair{"sheet", sheetArea}}) {
    SCOPED_TRACE(name);
    const auto& area = place;
    int left = -1;
    EXPECT_TRUE(Until([&] { return (left = SheetGroundIn(main, area)) == 0; }, kHangBoundMs))
        << left << " pixels of its ground stayed on the main window";
  }
  EXPECT_EQ(QuitByKey(first, main).status, 0) << first.Stderr();

  // The box open again, each time in a new start; the signal to the program alone.
  for (const int sig : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    ProgramRun& run = NewRun();
    ASSERT_TRUE(StartAgain(run, false));
    Window s = PaintedSheet(120000);
    ASSERT_NE(s, 0u) << "no login sheet: " << run.Stderr() << SheetState(s);
    const int logins = Count("/login");
    ASSERT_TRUE(LogIn(s, password));
    Key(s, "Return");
    ASSERT_TRUE(WaitForCount("/login", logins + 1, 120000)) << ServiceLog();
    const Window errorBox = FindBox("Error", 120000);
    ASSERT_NE(errorBox, 0u) << LogLines("ogin|Message|Dialog");
    const Window mainWindow = FindSized(false, 0);
    const long program = ProgramPid(run);
    ASSERT_GT(program, 0);
    const std::vector<long> below = Descendants(program);
    const auto sent = std::chrono::steady_clock::now();
    auto since = [&] {
      return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count());
    };
    kill(pid_t(program), sig);
    // The windows go and the process ends (after the sanitizers' exit checks); how long
    // each takes is noted, not judged: under the sanitizers on a loaded machine seconds.
    EXPECT_TRUE(Until([&] { return !Showing(errorBox) && !Showing(mainWindow); }, 120000));
    const long windowsGone = since();
    const bool ended = Until([&] { return Gone(program); }, 120000);
    EXPECT_TRUE(ended) << "the program did not end:\n"
                       << (ended ? std::string() : HungProcessStacks(pid_t(program)))
                       << LogLines("Message|[Qq]uit|[Ss]ignal|Dialog|[Ss]heet|ogin");
    RecordProperty(std::string("windows_gone_ms_") + strsignal(sig), std::to_string(windowsGone));
    RecordProperty(std::string("end_ms_") + strsignal(sig), std::to_string(since()));
    for (long pid : below) EXPECT_TRUE(Gone(pid)) << "process " << pid << " outlived the program";
    EXPECT_GE(run.Wait(60000), 0) << "the demo script did not end";
    if (sig != SIGKILL) {
      EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
    }
  }
}

// While a live channel plays, Left and Right turn the level heard down and up (the test
// skin has no volume slider: 10 % a press).
TEST_F(ProgramEndToEnd, LeftAndRightTurnTheLevelHeard) {
  ProgramRun& run = NewRun();
  const Window main = PlayingTheFirstChannel(run);
  ASSERT_NE(main, 0u);
  // Two seconds after the keys the output's queue has played out.
  auto level = [&] { return HeardLevel(run); };
  const double full = level();
  ASSERT_GT(full, 0.01) << "no sound";
  Key(main, "Left Left Left Left Left");
  const double half = level();
  Key(main, "Right Right Right Right Right");
  const double again = level();
  std::printf("sound level: %.4f, five Left %.4f, five Right %.4f\n", full, half, again);
  EXPECT_NEAR(half / full, 0.5, 0.08);
  EXPECT_NEAR(again / full, 1.0, 0.08);

  EXPECT_EQ(QuitByKey(run, main).status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// In the program's own skin, the panels' sound button mutes a live channel (the disk
// audio goes silent) and, pressed again, brings its sound back at the level it had.
TEST_F(ProgramEndToEnd, TheSoundButtonMutesAndTheSoundComesBack) {
  ProgramRun& run = NewRun();
  const Window main = StartInTheProgramsSkin(run);
  ASSERT_NE(main, 0u);
  // The focus starts on the logo strip: Return plays the first channel.
  Key(main, "Return");
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  auto level = [&] { return HeardLevel(run); };
  double full = 0;
  for (int i = 0; i < 10 && full <= 0.01; ++i) full = level();
  ASSERT_GT(full, 0.01) << "no sound";
  // The button at the panels' foot. The panels fade three seconds after the last action
  // on them, and a press on a hidden or fading panel only shows it: as a viewer does, a
  // click on the video shows them and the button is pressed once it is there.
  auto panelShown = [&] { return FootPanelShown(main); };
  auto pressUntil = [&](const std::function<bool(double)>& heard) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      Until([&] { return !panelShown(); }, 6000);
      Click(main, 900, 400);
      if (!Until(panelShown, 3000)) continue;
      Click(main, 920, 688);
      if (heard(level())) return true;
    }
    return false;
  };
  double muted = 1, back = 0;
  EXPECT_TRUE(pressUntil([&](double l) { return (muted = l) < full * 0.02; })) << "still heard: " << muted;
  EXPECT_TRUE(pressUntil([&](double l) { return (back = l) > full * 0.8; })) << "not back: " << back;
  std::printf("sound button: level %.4f, muted %.4f, again %.4f\n", full, muted, back);
  EXPECT_EQ(QuitByKey(run, main).status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// A damaged skin archive: the loader's first message in a box (and in the log), no
// page, and the program still ends cleanly by its quit key. No service is needed.
TEST_F(ProgramEndToEnd, ADamagedSkinShowsTheLoadersFirstMessageAndEndsCleanly) {
  struct Case {
    const char* what;
    const char* damage;  // Python on the archive's members (name -> bytes), before writing it again
    const char* message;
  } cases[] = {
      {"broken XML", "m['skin.xml'] = m['skin.xml'][:len(m['skin.xml']) // 2]", "Cannot parse xml"},
      {"a picture name with ..", "m['skin.xml'] = m['skin.xml'].replace(b'image=\"logo.png\"', b'image=\"../logo.png\"')",
       "../logo.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun& run = NewRun();
    const std::string resources = run.Temp() + "/resources";
    RunCommand("mkdir -p '" + resources + "'");
    WriteFileBytes(run.Temp() + "/damage.py",
                   std::string("import zipfile\nsrc = zipfile.ZipFile('") + ProgramRun::TestResourcesFolder() + "/skin.zip" +
                       "')\nm = {n: src.read(n) for n in src.namelist()}\n" + c.damage + "\nout = zipfile.ZipFile('" +
                       resources + "/skin.zip', 'w')\nfor n, b in m.items():\n    out.writestr(n, b)\nout.close()\n");
    RunCommand("/usr/bin/python3 '" + run.Temp() + "/damage.py'");
    ASSERT_TRUE(run.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(), {"VELMORA_RESOURCES=" + resources}));
    // The box, titled by the program's "SkinLoadError".
    const Window box = FindBox("SkinLoadError", 120000);
    ASSERT_NE(box, 0u) << run.Stderr();
    const std::string log = ReadFileBytes(run.Temp() + "/state/VelmoraTV/VelmoraAXLogFile.txt");
    const size_t line = log.find("Message box: SkinLoadError: ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(c.message), std::string::npos) << log;
    Answer(box, "Return");
    XClient client(x.Display());
    const Window main = client.FindWindow("VelmoraTV", 120000);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(QuitByKey(run, main).status, 0) << run.Stderr();
    EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
  }
}

// The main road after the login: the main page with the playlist's logos and the guide
// of the channel under the cursor, Right twice with the guide following, Return on a live
// channel playing it (video against ffmpeg's pictures, sound against ffmpeg's decode), the
// OSD key showing the panel over the video until it fades, Escape back to the main page,
// the next channel played by keys, and the quit key; the service sees no request storm.
TEST_F(ProgramEndToEnd, MainPageGuideLiveChannelAndItsPanelByKeys) {
  ProgramRun& run = NewRun();
  const Window main = StartLoggedIn(run);
  ASSERT_NE(main, 0u);

  // The main page: every entry's logo and the first channel's guide.
  for (int id = 1; id <= 8; ++id)
    ASSERT_TRUE(WaitForCount("/logos/" + std::to_string(id) + ".png", 1, 120000)) << "logo " << id << ServiceLog();
  ASSERT_TRUE(WaitForCount("/tv/guide.xml", 1, 120000)) << ServiceLog();
  ASSERT_TRUE(Until([&] { return WindowTitle(main).find("TV One") != std::string::npos; }, 120000))
      << WindowTitle(main);

  // Right twice: the cursor on the third channel, whose guide is fetched.
  Key(main, "Right");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Key(main, "Right");
  ASSERT_TRUE(std::regex_search(WaitForMatch([&] { return ServiceLog(); }, std::regex("GET /tv/guide\\.xml\\?ch=3 "), 120000),
                                std::regex("GET /tv/guide\\.xml\\?ch=3 ")))
      << ServiceLog();
  ASSERT_TRUE(Until([&] { return WindowTitle(main).find("TV Three") != std::string::npos; }, 120000))
      << WindowTitle(main);

  // Return plays it: the zap time from the key to the controller's start (printed; the
  // goal is 500 ms).
  const std::string reference = ChannelReference("TV Three", 3, kChannelSeconds);
  ASSERT_NE(reference, "") << "ffmpeg could not make the reference";
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeFilteredRgbFrames(reference, "scale=" + std::to_string(kCoarseWidth) + ":" +
                                                     std::to_string(kCoarseHeight) + ":flags=area",
                                      kCoarseWidth, kCoarseHeight, &frames));
  const auto zapStart = std::chrono::steady_clock::now();
  Key(main, "Return");
  const std::string started = WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000);
  const double zapMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - zapStart).count();
  ASSERT_NE(started.find("Playback Started"), std::string::npos) << LogLines("Play|Open|rror");
  const size_t soundAtStart = ReadFileBytes(run.Temp() + "/audio.raw").size();
  std::printf("zap (Return to the playback's start): %.0f ms (goal 500 ms)\n", zapMs);
  // The stream request carries the brand, the platform and the comment (the channel's
  // xttp server saw them); the program's log names the stream without its query.
  {
    const std::string query = LiveQuery(3);
    EXPECT_NE(query.find("brand=Velmora"), std::string::npos) << query;
    EXPECT_NE(query.find("platformid=5"), std::string::npos) << query;
    EXPECT_NE(query.find("comment="), std::string::npos) << query;
    const std::string log = ProgramLog();
    EXPECT_TRUE(std::regex_search(log, std::regex("xttpt?://127\\.0\\.0\\.1:[0-9]+/live"))) << LogLines("ttp");
    EXPECT_EQ(QueriesIn(log), "") << "request queries in the program's log";
  }

  // Once any panel of the start has faded, the video alone matches ffmpeg's frame as the
  // chain scales it into the video box (PSNR >= 30 dB; pictures are taken until one
  // does, for two minutes at most: a loaded machine may show a late or torn one now and
  // then). Which frame a picture shows is told first by the best match among the
  // reference's frames shrunk alike. The picture's box is found on such a picture: the
  // panels are layers over the whole video area and may cover the ground around the
  // picture.
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  // The sound is the channel's tone, as ffmpeg decodes it: a second from the middle of
  // what the channel played since its start, against the reference's first two. Read as
  // soon as two seconds are there: the channel ends after its minute and plays again,
  // and the sound file starts again with it (as with the next channel), which a loaded
  // machine's judgements of the pictures below outlast.
  {
    std::vector<int16_t> tone;
    ASSERT_TRUE(DecodeS16(reference, 48000, 2, &tone));
    const size_t twoSeconds = 2u * 4 * 48000;
    std::string raw;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kChannelSeconds);
         (raw = ReadFileBytes(run.Temp() + "/audio.raw")).size() < soundAtStart + twoSeconds &&
         std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(raw.size(), soundAtStart + twoSeconds)
        << "less than two seconds of sound: " << raw.size() << " bytes, " << soundAtStart << " at the start";
    const size_t middle = (soundAtStart + raw.size()) / 2 / 4 * 4;
    std::vector<int16_t> played(size_t(48000) * 2);
    std::memcpy(played.data(), raw.data() + std::min(middle, raw.size() - played.size() * 2), played.size() * 2);
    tone.resize(std::min(tone.size(), size_t(2 * 48000 * 2)));
    const AudioAlignment a = AlignAudio(played, tone, 2);
    std::printf("sound: correlation %.4f at lag %ld\n", a.correlation, a.lag);
    EXPECT_GE(a.correlation, 0.99);
  }
  int frameW = 0, frameH = 0;
  ASSERT_TRUE(ResizedFrame(&frameW, &frameH)) << "the resized frame is not in the log: " << LogLines("OpenGLRenderer");
  int w = 0, h = 0, index = -1;
  Box box;
  double videoPsnr = 0;
  std::vector<uint8_t> alone;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       (videoPsnr < 30 || index < 25) && std::chrono::steady_clock::now() < end;) {
    std::vector<uint8_t> shot = Shot(main, &w, &h);
    const Box found = VideoBox(shot, w, h);
    if (found.w <= 100) continue;
    int coarse = -1, at = -1;
    BestPsnr(shot, w, found, frames, kCoarseWidth, kCoarseHeight, &coarse);
    const double p = ChainPsnr(reference, shot, w, found, coarse, frameW, frameH, &at);
    if (p > videoPsnr) videoPsnr = p, index = at, box = found, alone = std::move(shot);
  }
  ASSERT_GT(box.w, 100) << "no video on the playback page";
  std::printf("video alone: video box %dx%d at %d,%d (frames of %dx%d), best frame %d at %.1f dB\n", box.w, box.h,
              box.x, box.y, frameW, frameH, index, videoPsnr);
  EXPECT_GE(videoPsnr, 30.0) << "frame " << index << ", the picture: " << Keep(alone, w, h, "video");
  EXPECT_GE(index, 25) << "the video does not move on";

  // The OSD key shows the panel with the channel's name and the time along the top of the
  // video area. The program writes down what its on-screen display layers are
  // (VELMORA_OVERLAY_DUMP_DIR); pictures are taken while that panel is fully shown, and
  // judged afterwards (the panel holds for four seconds, a judgement takes longer): the
  // panel's region against the reference compositor's drawing of the layers over the
  // window without them, the video box being ffmpeg's frame as the chain shows it. Which
  // frame is told by the video's rows no layer covers.
  const std::string overlay = run.Temp() + "/overlay";
  int seen = 0;
  for (const Scene& s : Scenes(overlay, w, h, 0)) seen = std::max(seen, s.number);
  const auto key = std::chrono::steady_clock::now();
  Key(main, "F1");
  struct PanelShot {
    std::vector<uint8_t> rgb;
    // The last two scenes written before it and those written while it was taken: the
    // screen shows one of them (it may lag behind the newest one written).
    std::vector<Scene> scenes;
    Scene full;  // the newest before it, with the panel fully shown
  };
  std::vector<PanelShot> panelShots;
  std::vector<Scene> recent;
  for (const auto end = key + std::chrono::minutes(2); panelShots.size() < 6 && std::chrono::steady_clock::now() < end;) {
    // Fully shown before the picture is taken (the panels' full opacity, 255, is 255/256
    // of the layer's).
    const bool full = FullyShown(overlay, w, h, seen, &recent);
    std::vector<uint8_t> shot = Shot(main, &w, &h);
    if (full) {
      std::vector<Scene> scenes(recent.end() - std::min<ptrdiff_t>(2, ptrdiff_t(recent.size())), recent.end());
      for (Scene& s : Scenes(overlay, w, h, recent.back().number)) scenes.push_back(std::move(s));
      panelShots.push_back({std::move(shot), std::move(scenes), recent.back()});
    } else if (!panelShots.empty()) {
      break;  // fading
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(panelShots.empty() ? 50 : 250));
  }
  ASSERT_FALSE(panelShots.empty()) << "the panel did not show fully; scenes seen: " << recent.size()
                                   << (recent.empty() ? std::string() : "\nlast scene: " + recent.back().text);
  // 4 s after the key the panels fade out (a scene with none showing); then the video
  // alone matches ffmpeg's frame as the chain shows it again.
  bool faded = false;
  for (const auto end = key + std::chrono::minutes(2); !faded && std::chrono::steady_clock::now() < end;) {
    for (Scene& s : Scenes(overlay, w, h, recent.empty() ? seen : recent.back().number)) recent.push_back(std::move(s));
    faded = !recent.empty() && !recent.back().Shows();
    if (!faded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(faded) << "the panels did not fade: " << (recent.empty() ? "no scene" : recent.back().text);
  {
    // When the program composed the panel fully shown, its fading, and none: times from
    // the key's sending, on the clock the scenes carry.
    const long long keyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(key.time_since_epoch()).count();
    long long shownMs = -1, fadingMs = -1, goneMs = -1;
    for (const Scene& s : Scenes(overlay, w, h, seen)) {
      const Scene::Layer* t = s.Top(w);
      if (shownMs < 0 && t && t->alpha >= 0.99) shownMs = s.ms - keyMs;
      if (shownMs >= 0 && fadingMs < 0 && !(t && t->alpha >= 0.99)) fadingMs = s.ms - keyMs;
      if (fadingMs >= 0 && goneMs < 0 && !s.Shows()) goneMs = s.ms - keyMs;
    }
    std::printf("the panel after the key: fully shown at %lld ms, fading from %lld ms, gone at %lld ms\n", shownMs,
                fadingMs, goneMs);
    // Gone 4 s after the key (a loaded machine may draw it later, never earlier).
    EXPECT_GE(goneMs, 3800);
  }
  double fadedPsnr = 0;
  std::vector<uint8_t> fadedShot;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       fadedPsnr < 30 && std::chrono::steady_clock::now() < end;) {
    std::vector<uint8_t> shot = Shot(main, &w, &h);
    int coarse = -1, at = -1;
    BestPsnr(shot, w, box, frames, kCoarseWidth, kCoarseHeight, &coarse);
    const double p = ChainPsnr(reference, shot, w, box, coarse, frameW, frameH, &at);
    if (p > fadedPsnr) fadedPsnr = p, index = at, fadedShot = std::move(shot);
  }
  std::printf("the panels gone, the video alone: frame %d at %.1f dB\n", index, fadedPsnr);
  EXPECT_GE(fadedPsnr, 30.0) << "the picture: " << (fadedShot.empty() ? "none" : Keep(fadedShot, w, h, "faded"));

  double panelPsnr = 0, bare = 99;
  std::string panelWhy = "no judgement";
  Box top;
  std::vector<uint8_t> bestShot, bestReference;
  for (const PanelShot& shot : panelShots) {
    const Scene& last = shot.full;
    top = last.Top(w) ? last.Top(w)->frame : Box{};
    // The longest run of the video box's rows under no shown layer.
    std::vector<bool> covered(size_t(h), false);
    for (const Scene::Layer& l : last.layers)
      for (int y = l.frame.y; l.alpha > 0 && y < l.frame.y + l.frame.h; ++y) covered[size_t(y)] = true;
    int from = 0, to = 0;
    for (int y = box.y, run0 = box.y; y <= box.y + box.h; ++y)
      if (y == box.y + box.h || covered[size_t(y)]) {
        if (y - run0 > to - from) from = run0, to = y;
        run0 = y + 1;
      }
    if (to - from < 16) {
      panelWhy = "no video rows outside the layers";
      continue;
    }
    // The coarse rows wholly inside that run, then the chain's frames near the best.
    const int rowFrom = ((from - box.y) * kCoarseHeight + box.h - 1) / box.h + 1;
    const int rowTo = (to - box.y) * kCoarseHeight / box.h - 1;
    int coarse = -1, at = -1;
    BestPsnr(shot.rgb, w, box, frames, kCoarseWidth, kCoarseHeight, &coarse, rowFrom, rowTo);
    std::vector<uint8_t> picture;
    const double rows = ChainPsnr(reference, shot.rgb, w, box, coarse, frameW, frameH, &at, from - box.y, to - box.y,
                                  &picture);
    if (picture.empty()) {
      panelWhy = "no frame of the reference";
      continue;
    }
    // The window without the layers: its ground as the panel-free picture shows it, the
    // frame in the video box.
    std::vector<uint8_t> under = alone;
    for (int y = 0; y < box.h; ++y)
      std::copy_n(&picture[size_t(y) * box.w * 3], size_t(box.w) * 3, &under[(size_t(box.y + y) * w + box.x) * 3]);
    for (const Scene& scene : shot.scenes) {
      std::string mask;
      const std::vector<uint8_t> composed = Composed(scene, under, &mask);
      if (composed.empty()) {
        panelWhy = "the reference compositor failed";
        continue;
      }
      const double p = RegionPsnr(shot.rgb, composed, mask, w, top);
      if (p > panelPsnr) {
        panelPsnr = p, bestShot = shot.rgb, bestReference = composed;
        // Judged where the panel lies over the picture: beside the fitted picture the
        // panel's dark veil lies over the page's ground, which it hardly changes.
        Box over{std::max(top.x, box.x), std::max(top.y, box.y), 0, 0};
        over.w = std::min(top.x + top.w, box.x + box.w) - over.x;
        over.h = std::min(top.y + top.h, box.y + box.h) - over.y;
        bare = over.w > 0 && over.h > 0 ? RegionPsnr(shot.rgb, under, mask, w, over) : 99;
        char why[160];
        std::snprintf(why, sizeof why, "frame %d (%.1f dB in the video's rows %d..%d), scene %d", at, rows, from, to,
                      scene.number);
        panelWhy = why;
      }
    }
  }
  std::printf("with the panel (%dx%d at %d,%d): %.1f dB against the layers drawn over ffmpeg's frame, %.1f dB "
              "against the window without them; %s\n",
              top.w, top.h, top.x, top.y, panelPsnr, bare, panelWhy.c_str());
  EXPECT_GE(panelPsnr, 30.0) << panelWhy << "; the picture: " << (bestShot.empty() ? "none" : Keep(bestShot, w, h, "panel"))
                             << ", the reference: "
                             << (bestReference.empty() ? "none" : Keep(bestReference, w, h, "panel-reference"));
  EXPECT_LT(bare, 20.0) << "the panel does not show over the video";

  // Escape (a shown panel would take it) returns to the main page.
  Key(main, "Escape");
  ASSERT_TRUE(Until([&] { return MainPageShown(main); }, 120000)) << "Escape did not return to the main page";


  // Channel up by keys. The playback page's own channel keys are the accelerators
  // Ctrl+Left and Ctrl+Right, which never fire: the window passes no modifier keys. A
  // user changes channel on the main page: Right moves to the next channel, Return plays
  // it; the next live channel's server is asked for its stream and it plays.
  const std::string logBefore = ProgramLog();
  Key(main, "Right");
  ASSERT_TRUE(Until([&] { return WindowTitle(main).find("TV Four") != std::string::npos; }, kHangBoundMs))
      << WindowTitle(main);
  Key(main, "Return");
  const std::string afterZap = WaitForMatch(
      [&] { const std::string l = ProgramLog(); return l.size() > logBefore.size() ? l.substr(logBefore.size()) : ""; },
      std::regex("Playback Started"), 120000);
  ASSERT_NE(afterZap.find("Playback Started"), std::string::npos) << "the next channel did not play\n"
                                                                   << LogLines("Play|Open|OnID2");
  EXPECT_NE(LivePaths(4).find("/live"), std::string::npos) << "channel 4's server: " << LivePaths(4);
  // Escape hides the panels a new channel shows first, then goes back.
  for (int tries = 0; tries < 3 && !MainPageShown(main); ++tries) {
    Key(main, "Escape");
    Until([&] { return MainPageShown(main); }, tries == 2 ? kHangBoundMs : 10000);
  }
  EXPECT_TRUE(MainPageShown(main)) << "Escape did not return to the main page";

  // The quit key ends the program within a second.
  const Quit quit = QuitByKey(run, main);
  EXPECT_EQ(quit.status, 0) << run.Stderr();
  EXPECT_GE(quit.windowGoneMs, 0);
  EXPECT_LE(quit.windowGoneMs, 1000);
  std::printf("quit key after playing: window gone after %d ms, process ended after %d ms\n", quit.windowGoneMs,
              quit.endMs);

  // No request storm: per path at most what the pages refresh over the run (a channel's
  // thumbnail also follows the cursor and the preview, more often on a slow machine).
  const std::string stats = Stats();
  const std::regex counter("\"(/[^\"]*)\": ([0-9]+)");
  for (auto it = std::sregex_iterator(stats.begin(), stats.end(), counter);
       it != std::sregex_iterator(); ++it) {
    const std::string path = (*it)[1];
    const int n = std::stoi((*it)[2]);
    const int limit = path == "/tv/guide.xml" ? 12 : path == "/_stats" ? 1000 : path.rfind("/thumbs/", 0) == 0 ? 8 : 4;
    EXPECT_LE(n, limit) << path;
  }
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// A channel that arrives slower than it plays (the demo's live channels at half their
// rate after the start-up burst): the OSD key shows the panel with the channel's name and
// the time over it, as the reviewed picture tests/data/program/stalling-panel.png shows
// (the clock's digits and the programme lines, which follow the time of day, left out;
// that they are drawn is checked on their own).
TEST_F(ProgramEndToEnd, AStallingChannelsPanelShowsItsNameAndTheTime) {
  ProgramRun& run = NewRun();
  const Window main = StartLoggedIn(run, {"DEMO_LIVE_PACE=0.5"});
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(WaitForCount("/tv/guide.xml", 1, 120000)) << ServiceLog();
  ASSERT_TRUE(Until([&] { return WindowTitle(main).find("TV One") != std::string::npos; }, 120000))
      << WindowTitle(main);
  Key(main, "Return");
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  // Past the start-up burst (3 s of the channel), into the stalls, with a picture shown.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  int w = 0, h = 0;
  ASSERT_TRUE(Until([&] { return VideoBox(Shot(main, &w, &h), w, h).w > 100; }, 120000)) << "no picture";
  const std::string overlay = run.Temp() + "/overlay";
  int seen = 0;
  for (const Scene& s : Scenes(overlay, w, h, 0)) seen = std::max(seen, s.number);
  Key(main, "F1");
  // Pictures while the panel is fully shown (the screen may still show the composition
  // before the newest one written: the best of them counts).
  std::vector<std::vector<uint8_t>> shots;
  Box top;
  std::vector<Scene> recent;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       shots.size() < 8 && std::chrono::steady_clock::now() < end;) {
    const bool full = FullyShown(overlay, w, h, seen, &recent);
    std::vector<uint8_t> shot = Shot(main, &w, &h);
    if (full) {
      top = recent.back().Top(w)->frame;
      shots.push_back(std::move(shot));
    } else if (!shots.empty()) {
      break;  // fading
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(shots.empty() ? 50 : 250));
  }
  ASSERT_FALSE(shots.empty()) << "the panel did not show fully: " << (recent.empty() ? "no scene" : recent.back().text);
  // The skin's places in the panel: the clock right-aligned in its top-right corner, the
  // two programme lines below the name.
  const Box clock{top.w - 112, 8, 104, 24}, programmes{96, 40, top.w - 216, 44};
  double differ = 1;
  std::string where;
  std::vector<uint8_t> shot;
  for (std::vector<uint8_t>& s : shots) {
    std::string at;
    const double d = GoldenDiffer(s, w, top, {clock, programmes}, "stalling-panel", &at);
    if (d < differ || shot.empty()) differ = d, where = at, shot = std::move(s);
    if (d <= 0.005) break;
  }
  std::printf("the stalling channel's panel: %.2f %% of its pixels beyond 2 %% of the reviewed picture (best of %zu)\n",
              differ * 100, shots.size());
  EXPECT_LE(differ, 0.005) << "of " << shots.size() << " pictures the best; " << where << "\nthe scene: "
                           << recent.back().text;
  // The clock and the programme lines are drawn: pixels far from the panel's ground (the
  // boxes' corner).
  for (const Box& b : {clock, programmes}) {
    const uint8_t* ground = &shot[(size_t(top.y + b.y) * w + top.x + b.x) * 3];
    int ink = 0;
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) {
        const uint8_t* p = &shot[(size_t(top.y + y) * w + top.x + x) * 3];
        ink += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 90;
      }
    EXPECT_GT(ink, 20) << "nothing drawn at " << b.x << "," << b.y << " of the panel; the screen: "
                       << Keep(shot, w, h, "stalling");
  }
  EXPECT_EQ(QuitByKey(run, main).status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The service stops answering while a live channel plays: the stream breaks, the program
// goes back to the main page and asks for the channel again (794); the channel list does
// not come back, so after its bounded repeat the program says so in one box and stays on
// the main page without a connection storm; it still ends cleanly.
TEST_F(ProgramEndToEnd, AServiceStoppedMidPlaybackIsRetriedBoundedAndEndsWithAMessage) {
  ProgramRun& run = NewRun();
  const Window main = PlayingTheFirstChannel(run);
  ASSERT_NE(main, 0u);
  // The service and its live servers stop answering (frozen, as a service that went away
  // without closing its connections): the playback sees no data, its stream breaks.
  frozen = ServiceProcesses();
  for (long pid : frozen) kill(pid_t(pid), SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();

  // The box's title and text from the shipped English table ("OpenErr",
  // "OpenErr_CannotConnect").
  const Window box = FindBox("Cannot Play the Channel", 120000);
  const double boxAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  ASSERT_NE(box, 0u) << "no message after the service stopped\n" << LogLines("OnID2|Reopen|Message|Playback|Conn");
  std::printf("after the service stopped: the message after %.1f s\n", boxAfter);
  {
    const std::string log = ProgramLog();
    EXPECT_NE(log.find("Message box: Cannot Play the Channel: Cannot connect to the server."), std::string::npos)
        << LogLines("Message");
    // The retry path: the playback page asked for the channel again (794), the
    // application's repeat (795) ended.
    EXPECT_NE(log.find("OnID2:794"), std::string::npos) << LogLines("OnID2");
    EXPECT_NE(log.find("Reopen given up"), std::string::npos) << LogLines("OnID2|Reopen");
  }
  Answer(box, "Return");
  // Bounded: no second box; back on the main page.
  EXPECT_EQ(FindBox("Cannot Play the Channel", 15000), 0u)
      << "the message came again (box " << box << ")\n" << LogLines("Message|Reopen|OnID2") << xdo;
  EXPECT_TRUE(MainPageShown(main)) << "not back on the main page";
  const std::string log = ProgramLog();
  EXPECT_NE(log.find("Playback: Stopped"), std::string::npos);
  int attempts = 0;
  for (size_t at = log.find("Connect failed to"); at != std::string::npos; at = log.find("Connect failed to", at + 1))
    ++attempts;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("after the service stopped: %d connection attempts in %.0f s\n", attempts, seconds);
  EXPECT_LE(attempts, 3 + int(seconds / 4)) << "a reconnection storm";
  EXPECT_EQ(QueriesIn(log), "") << "request queries in the program's log";
  const Quit quit = QuitByKey(run, main);
  EXPECT_EQ(quit.status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The grid by keys in the program's own skin, with more channels than a page of it
// holds (six cells): the cursor (an amber frame) on the first cell; Previous and Next
// take the cursor (an amber band) and turn the page only where there is one to turn to,
// and look disabled (their label sunk into the ground) where there is none; Right moves
// to the next cell, Return plays that channel. The service then goes away while it
// plays: back on the grid after the message and then on the main page, the cursor (on the
// main page with the window's title) is on the channel that played, not on the list's
// first.
TEST_F(ProgramEndToEnd, TheGridPlaysByKeysAndALostServiceKeepsTheChannelThatPlayed) {
  ProgramRun& run = NewRun();
  // Copies of the live channels after them: at least three pages.
  const Window main = StartInTheProgramsSkin(run, "more_channels=7");
  ASSERT_NE(main, 0u);
  // The top band of a cell's cursor: the grid's area from (10, 62), three cells a row of
  // 420 x 285, the frame 2 pixels inside.
  auto cursorOn = [&](int cell) {
    const std::vector<uint8_t> p = x.Screenshot(main, 10 + 420 * (cell % 3) + 200, 65 + 285 * (cell / 3), 1, 1);
    return p.size() == 3 && p[0] == 0xFF && p[1] == 0xB0 && p[2] == 0x20;
  };
  // Previous (0) and Next (1) below the grid, 144 x 40 from (16, 638) and (168, 638): the
  // cursor's band along a button's foot, and the brightest channel of its label (white
  // while it can be pressed; a disabled one's sinks into the ground).
  auto cursorOnButton = [&](int button) {
    const std::vector<uint8_t> p = x.Screenshot(main, 88 + 152 * button, 676, 1, 1);
    return p.size() == 3 && p[0] == 0xFF && p[1] == 0xB0 && p[2] == 0x20;
  };
  auto label = [&](int button) {
    const std::vector<uint8_t> p = x.Screenshot(main, 58 + 152 * button, 646, 90, 24);
    return p.empty() ? -1 : int(*std::max_element(p.begin(), p.end()));
  };
  auto enabled = [&](int button) { return label(button) >= 230; };
  auto disabled = [&](int button) { return label(button) >= 0 && label(button) < 160; };
  for (const char* k : {"Up", "Right", "Right", "Return"}) Key(main, k);
  ASSERT_TRUE(Until([&] { return cursorOn(0); }, 120000)) << "no cursor on the grid's first cell";
  // The first page: Previous disabled, Next not. Down from the lower row passes the
  // disabled Previous under the cursor for Next, whose Return turns the page: Previous
  // can be pressed there, and Left reaches it; its Return turns back to the first page,
  // where Previous is disabled again and the cursor is on the first cell.
  EXPECT_TRUE(Until([&] { return disabled(0) && enabled(1); }, kHangBoundMs))
      << "the first page's Previous and Next labels: " << label(0) << " " << label(1);
  Key(main, "Down");
  ASSERT_TRUE(Until([&] { return cursorOn(3); }, kHangBoundMs)) << "the cursor did not go down a row";
  Key(main, "Down");
  ASSERT_TRUE(Until([&] { return cursorOnButton(1); }, kHangBoundMs)) << "the cursor did not reach Next";
  EXPECT_FALSE(cursorOnButton(0));
  Key(main, "Return");
  ASSERT_TRUE(Until([&] { return enabled(0); }, kHangBoundMs)) << "the page did not turn: Previous " << label(0);
  EXPECT_TRUE(cursorOnButton(1)) << "the cursor left Next, which has a page to turn to";
  Key(main, "Left");
  ASSERT_TRUE(Until([&] { return cursorOnButton(0) && !cursorOnButton(1); }, kHangBoundMs)) << "Left did not reach Previous";
  Key(main, "Return");
  ASSERT_TRUE(Until([&] { return disabled(0) && cursorOn(0); }, kHangBoundMs))
      << "not back on the first page with the cursor on its first cell: Previous " << label(0);
  Key(main, "Right");
  ASSERT_TRUE(Until([&] { return cursorOn(1) && !cursorOn(0); }, kHangBoundMs)) << "the cursor did not move to the next cell";
  Key(main, "Return");
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  EXPECT_NE(ProgramLog().find("Playback: Opening channel tv2\\2"), std::string::npos) << LogLines("Opening channel");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (long pid : ServiceProcesses()) kill(pid_t(pid), SIGKILL);
  servicePid = 0;  // gone: the demo script reaps it
  const Window box = FindBox("Cannot Play the Channel", 180000);
  ASSERT_NE(box, 0u) << "no message after the service was killed\n" << LogLines("OnID2|Reopen|Message|Playback");
  Answer(box, "Return");
  // Back on the grid it came from, the cursor on the cell that played; Escape to the main
  // page, whose cursor is there too.
  ASSERT_TRUE(Until([&] { return cursorOn(1) && !cursorOn(0); }, kHangBoundMs)) << "the grid's cursor is not on TV Two";
  Key(main, "Escape");
  // The main page names the channel under its cursor in the window's title.
  EXPECT_TRUE(Until([&] { return WindowTitle(main).find("TV Two") != std::string::npos; }, kHangBoundMs))
      << "the cursor left the channel that played: " << WindowTitle(main);
  const Quit quit = QuitByKey(run, main);
  EXPECT_EQ(quit.status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// Another program destroys the main window (as `xdotool windowclose` does) under a window
// manager, in the states a viewer leaves it in: the program stops drawing, stops playing,
// saves its settings, logs one line and ends as at a close, whatever was open. One short
// run a state, each reached by keys at once; the first logs in, the others come back with
// the kept session. Judged by the exit status, the time to the end (printed; the bound
// only tells an end from a hang), the settings written anew (in full screen with the
// window's place before it) and the sanitizers' silence.
TEST_F(ProgramEndToEnd, AMainWindowDestroyedByAnotherProgramEndsItAsAtACloseInEveryState) {
  VELMORA_REQUIRE_MACHINE(secrets.Start(scratch.file("keyring")));
  XWindowManager wm(x.Display());
  VELMORA_REQUIRE_MACHINE(wm.Started() ? std::string() : wm.Error());
  const std::string settingsPath = demo + "/config/VelmoraTV/settings.xml";
  auto playing = [&](Window main) {
    Key(main, "Return");
    if (WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started") !=
        std::string::npos)
      return true;
    ADD_FAILURE() << "the channel did not play\n" << LogLines("Play|Open|rror|Key|Sublocations") << "xdotool: " << xdo;
    return false;
  };
  struct SRow {
    const char* state;
    // Reaches the state from the main page of a started run; false (said) when it did not.
    std::function<bool(Window main)> reach;
  };
  std::vector<int> windowed;  // the full-screen row's window before full screen
  const SRow rows[] = {
      {"the login sheet open", [&](Window) { return true; }},
      {"playing after a box was shown and closed",
       [&](Window main) {
         const Window box = AboutBox(main);
         if (!box) return ADD_FAILURE() << "no about box", false;
         Answer(box, "Return");
         if (Showing(box)) return ADD_FAILURE() << "the box stayed", false;
         return playing(main);
       }},
      {"the main page 2 s after Escape from playback",
       [&](Window main) {
         if (!playing(main)) return false;
         // An Escape while the panels the playback page opens with still show takes them
         // down: it is pressed again until the page goes.
         for (int i = 0; i < 10 && !MainPageShown(main); ++i) {
           Key(main, "Escape");
           Until([&] { return MainPageShown(main); }, 3000);
         }
         if (!MainPageShown(main)) return ADD_FAILURE() << "Escape did not return", false;
         std::this_thread::sleep_for(std::chrono::seconds(2));
         return true;
       }},
      {"playing in full screen with its panels shown",
       [&](Window main) {
         windowed = XClient(x.Display()).Geometry(main);
         if (!playing(main)) return false;
         Key(main, "F11");
         if (!Until([&] { return XClient(x.Display()).Geometry(main) == std::vector<int>{0, 0, 1280, 1024}; }, kHangBoundMs))
           return ADD_FAILURE() << "not in full screen", false;
         Key(main, "F1");
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         return true;
       }},
      {"playing with a box open",
       [&](Window main) {
         if (!playing(main)) return false;
         return AboutBox(main) != 0 || (ADD_FAILURE() << "no about box", false);
       }},
  };
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.state);
    const bool first = &row == &rows[0], second = &row == &rows[1];
    ProgramRun& run = NewRun();
    Window main = 0;
    if (first) {
      ASSERT_TRUE(StartWithService(run, true)) << run.Stdout() << run.Stderr();
      ASSERT_NE(PaintedSheet(120000), 0u) << "no login sheet: " << run.Stderr() << SheetState(0);
      main = FindSized(false, 120000);
    } else {
      ASSERT_TRUE(StartAgain(run, true));
      main = second ? LogInAtSheet(run) : FindSized(false, 120000);
      // The channel under the cursor previewed (the page ready for its keys) before the keys.
      ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("StreamingManager - Opening"), 120000)
                    .find("StreamingManager - Opening"),
                std::string::npos)
          << LogLines("Playlist|Sublocations|rror");
    }
    ASSERT_NE(main, 0u) << run.Stderr();
    ASSERT_TRUE(row.reach(main)) << run.Stderr();
    std::error_code ignored;
    const auto savedBefore = std::filesystem::last_write_time(settingsPath, ignored);
    XClient client(x.Display());
    const auto destroyed = std::chrono::steady_clock::now();
    XDestroyWindow(client.Get(), main);
    XFlush(client.Get());
    const auto ms = [&] {
      return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - destroyed)
                     .count());
    };
    int stoppedMs = -1;
    Until([&] { return ProgramLog().find("Player Stopped") != std::string::npos && (stoppedMs = ms()) >= 0; }, kHangBoundMs);
    const int status = run.Wait(kHangBoundMs);
    const int endMs = ms();
    std::printf("%s: stopped %d ms and ended %d ms after the destroy\n", row.state, stoppedMs, endMs);
    EXPECT_EQ(status, 0) << run.Stderr() << LogLines("Window|X:|Stopped");
    EXPECT_GE(stoppedMs, 0) << "the program did not stop\n" << LogLines("Window|X:|Stopped");
    const std::string log = ProgramLog();
    const size_t said = log.find("Window: destroyed by another program; the program ends as at a close");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("Window: destroyed by another program", said + 1), std::string::npos) << "said twice";
    EXPECT_GT(std::filesystem::last_write_time(settingsPath, ignored), savedBefore) << "the settings were not saved";
    EXPECT_NE(ReadSettingsText(settingsPath).find("currentPageSaved"), std::string::npos);
    if (!windowed.empty() && &row == &rows[3]) {
      const std::string saved = ReadSettingsText(settingsPath);
      const std::vector<int> sides = {windowed[0], windowed[1], windowed[0] + windowed[2], windowed[1] + windowed[3]};
      int n = 0;
      for (const char* side : {"left", "top", "right", "bottom"})
        EXPECT_NE(saved.find(std::string("name=\"window.") + side + "\" type=\"integer\" value=\"" +
                             std::to_string(sides[size_t(n++)]) + "\""),
                  std::string::npos)
            << "the place kept is not the window's before full screen (" << ::testing::PrintToString(windowed)
            << ")\n" << saved;
    }
    EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
  }
}

// The machine's hardware addresses (every interface /sys/class/net lists, loopback aside)
// in each form a program could write one: twelve digits either case, without leading
// zeros, with ":" or "-" between the bytes, URL-encoded, and the packed number in decimal.
std::vector<std::string> HardwareAddressForms() {
  std::vector<std::string> forms;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    std::string text = Trim(ReadFileBytes(entry.path().string() + "/address"));
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) continue;
    uint64_t packed = 0;
    for (unsigned x : b) packed = packed << 8 | x;
    if (packed == 0) continue;
    char buf[64];
    for (const char* f : {"%02x%02x%02x%02x%02x%02x", "%02X%02X%02X%02X%02X%02X", "%02x:%02x:%02x:%02x:%02x:%02x",
                          "%02X:%02X:%02X:%02X:%02X:%02X", "%02x-%02x-%02x-%02x-%02x-%02x",
                          "%02x%%3A%02x%%3A%02x%%3A%02x%%3A%02x%%3A%02x"}) {
      std::snprintf(buf, sizeof buf, f, b[0], b[1], b[2], b[3], b[4], b[5]);
      forms.push_back(buf);
    }
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(packed));
    if (std::strlen(buf) >= 8) forms.push_back(buf);
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(packed));
    forms.push_back(buf);
  }
  return forms;
}

// The files under the folders holding any of the forms, in UTF-8, UTF-16LE or UTF-16BE,
// as "path: form" lines ("" when none does).
std::string FilesHoldingAny(const std::vector<std::string>& folders, const std::vector<std::string>& forms,
                            const std::string& scriptPath) {
  std::string list;
  for (const std::string& f : forms) list += "'" + f + "', ";
  WriteFileBytes(scriptPath,
                 "import os, sys\nforms = [" + list +
                     "]\nneedles = [(f, f.encode(e)) for f in forms for e in ('utf-8', 'utf-16-le', 'utf-16-be')]\n"
                     "for top in sys.argv[1:]:\n"
                     "    for root, _, files in os.walk(top):\n"
                     "        for name in files:\n"
                     "            path = os.path.join(root, name)\n"
                     "            try:\n"
                     "                data = open(path, 'rb').read()\n"
                     "            except OSError:\n"
                     "                continue\n"
                     "            for form, needle in needles:\n"
                     "                if needle in data:\n"
                     "                    print(path + ': ' + form)\n");
  std::string args;
  for (const std::string& f : folders) args += " '" + f + "'";
  return Trim(RunCommand("/usr/bin/python3 '" + scriptPath + "'" + args));
}

// No hardware address of the machine leaves it or reaches a file: logged in, a channel
// played whose stream address carries a token, then a second start (no secret service
// keeps the session: the service is asked first, and its login sheet comes without a
// preview of the stored list); every file the
// program wrote (settings, data, cache, state, the log and the previous run's log) and
// the service's record of what it was sent hold none of the addresses in any form. What
// the service got instead is a twelve-digit hash per interface, the program named as the
// Linux one. The log holds no request query (neither the login's nor the signed
// stream's), keeps the previous run's log beside it (0600), and grows by a few KB a
// minute while a channel plays.
TEST_F(ProgramEndToEnd, NoHardwareAddressLeavesTheMachineAndTheLogStaysSmall) {
  const std::vector<std::string> forms = HardwareAddressForms();
  VELMORA_REQUIRE_MACHINE(forms.empty() ? "no hardware address in /sys/class/net" : "");
  constexpr char kToken[] = "Tk7-stream-signature";
  ProgramRun& first = NewRun();
  ASSERT_TRUE(StartWithService(first, false)) << first.Stdout() << first.Stderr();
  Control(std::string("stream_token=") + kToken);
  const Window main = LogInAtSheet(first);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(WaitForCount("/tv/guide.xml", 1, 120000)) << ServiceLog();
  Key(main, "Return");
  ASSERT_NE(WaitForMatch([&] { return ProgramLog(); }, std::regex("Playback Started"), 120000).find("Playback Started"),
            std::string::npos)
      << LogLines("Play|Open|rror");
  // The signed address reached the channel's server.
  EXPECT_NE(Stats().find(std::string("\"token\": [\"") + kToken + "\"]"), std::string::npos) << Stats();

  // Playing on, untouched: the log's growth over half a minute, as a rate.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const size_t before = ProgramLog().size();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  const size_t after = ProgramLog().size();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double perMinute = double(after - before) * 60 / seconds;
  std::printf("[ figure ] log growth while a channel plays: %.0f bytes a minute (%zu bytes in %.0f s)\n", perMinute,
              after - before, seconds);
  EXPECT_LE(perMinute, 4096) << "the log grows by more than a few KB a minute:\n"
                             << ProgramLog().substr(before, std::min<size_t>(after - before, 6000));
  EXPECT_EQ(QuitByKey(first, main).status, 0) << first.Stderr();
  const std::string firstLog = ProgramLog();

  // A second start: the first run's log becomes the previous generation. The settings
  // folder was opened to others meanwhile, and the service file, now holding a partner
  // password, made readable by them: the folder is closed again, the file still used
  // with a warning.
  const std::string config = demo + "/config/VelmoraTV";
  const std::string serviceFile = ReadFileBytes(config + "/service.xml");
  const size_t close = serviceFile.find("/>");
  ASSERT_NE(close, std::string::npos) << serviceFile;
  WriteFileBytes(config + "/service.xml", serviceFile.substr(0, close) +
                                              "><partner user=\"p1\" password=\"partner-Secret-5\"/></service>\n");
  ASSERT_EQ(chmod((config + "/service.xml").c_str(), 0644), 0);
  ASSERT_EQ(chmod(config.c_str(), 0755), 0);
  // No secret service keeps the first run's session: the service is asked first and its
  // login request shows the sheet, with no preview of the stored list meanwhile.
  const int live = LiveConnections();
  const auto secondStart = std::chrono::steady_clock::now();
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, false));
  ASSERT_NE(PaintedSheet(120000), 0u) << second.Stderr();
  std::printf("[ figure ] no session kept: the sheet %.1f s after the start\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - secondStart).count());
  EXPECT_EQ(ProgramLog().find("Playlist: Got from cache"), std::string::npos) << LogLines("Playlist|[Pp]review");
  EXPECT_EQ(LiveConnections(), live) << "a preview of the stored list started";
  EXPECT_EQ(ProgramRun::Mode(config), 0700);
  EXPECT_EQ(ProgramRun::Mode(config + "/service.xml"), 0644);
  const std::string warning = "the service file " + config + "/service.xml holds a password and others can read it";
  EXPECT_NE(second.Stderr().find(warning), std::string::npos) << second.Stderr();
  EXPECT_NE(ProgramLog().find(warning), std::string::npos) << LogLines("service file");
  const std::string previous = demo + "/state/VelmoraTV/VelmoraAXLogFile.1.txt";
  EXPECT_EQ(ReadFileBytes(previous), firstLog);
  EXPECT_EQ(ProgramRun::Mode(previous), 0600);
  EXPECT_EQ(ProgramLog().find("Playback Started"), std::string::npos);
  const Window main2 = FindSized(false, 120000);
  if (main2) {
    EXPECT_EQ(QuitByKey(second, main2).status, 0) << second.Stderr();
  }

  // The service's record: its request log and what its live servers were asked.
  RunCommand("mkdir -p '" + scratch.file("record") + "'");
  WriteFileBytes(scratch.file("record/service.log"), ReadFileBytes(demo + "/service.log"));
  WriteFileBytes(scratch.file("record/stats.json"), Stats());
  const std::string holding =
      FilesHoldingAny({demo + "/config", demo + "/state", demo + "/cache", demo + "/data", first.Temp(), second.Temp(),
                       scratch.file("record")},
                      forms, scratch.file("forms.py"));
  EXPECT_EQ(holding, "") << "hardware addresses found";

  // What the service was sent in their place, and the program's name.
  const std::string sent = ServiceLog();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sent, m, std::regex("Ethernet0(%3A|:)(\\+|%20| )([0-9a-f]{12})"))) << sent;
  EXPECT_NE(sent.find("VelmoraTVLinux"), std::string::npos);
  EXPECT_EQ(sent.find("VelmoraTVMac"), std::string::npos);
  // The logs: no query, no token, no address hash.
  for (const std::string& log : {ProgramLog(), firstLog}) {
    EXPECT_EQ(QueriesIn(log), "") << "request queries in the program's log";
    EXPECT_EQ(log.find(kToken), std::string::npos);
    EXPECT_EQ(log.find("partner-Secret-5"), std::string::npos);
    EXPECT_EQ(log.find(m[3].str()), std::string::npos) << "an address hash in the log";
  }
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(run->SanitizerClean()) << run->Stderr();
}

// The service killed while a live channel plays (its connections go at once): the channel
// is asked for again, the channel list cannot be refreshed, and the main page says so
// beside the old list, which stays, and beside the guide it showed, which stays too
// (while the repeat still runs, long before its end); after the bounded repeat one box
// says the channel cannot be played.
TEST_F(ProgramEndToEnd, AServiceKilledMidPlaybackEndsWithOneMessageAndKeepsTheList) {
  ProgramRun& run = NewRun();
  const Window main = PlayingTheFirstChannel(run);
  ASSERT_NE(main, 0u);
  for (long pid : ServiceProcesses()) kill(pid_t(pid), SIGKILL);
  servicePid = 0;  // gone: the demo script reaps it
  const auto killed = std::chrono::steady_clock::now();

  // The guide shows when the test skin's day tabs do (their faces, #183048 and #4878A8,
  // are drawn nowhere else on the main page).
  auto guideShown = [&] {
    XClient client(x.Display());
    XWindowAttributes a{};
    if (!XGetWindowAttributes(client.Get(), main, &a)) return false;
    const std::vector<uint8_t> p = x.Screenshot(main, 0, 0, a.width, a.height);
    int tabs = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3)
      tabs += (p[i] == 0x18 && p[i + 1] == 0x30 && p[i + 2] == 0x48) ||
              (p[i] == 0x48 && p[i + 1] == 0x78 && p[i + 2] == 0xA8);
    return tabs > 200;
  };
  Window box = 0;
  double mainAfter = -1, guideAfter = -1;
  for (const auto end = killed + std::chrono::minutes(3); !box && std::chrono::steady_clock::now() < end;) {
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    if (mainAfter < 0 && MainPageShown(main)) mainAfter = at;
    if (mainAfter >= 0 && guideAfter < 0 && guideShown()) guideAfter = at;
    box = FindBox("Cannot Play the Channel", 200);
  }
  const double boxAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  ASSERT_NE(box, 0u) << "no message after the service was killed\n" << LogLines("OnID2|Reopen|Message|Playback|Playlist");
  std::printf("after the service was killed: the main page after %.1f s, its guide after %.1f s, the message after "
              "%.1f s\n",
              mainAfter, guideAfter, boxAfter);
  EXPECT_GE(mainAfter, 0) << "the main page did not come back before the message";
  EXPECT_GE(guideAfter, 0) << "the guide did not show before the message";
  EXPECT_LT(guideAfter, mainAfter + 10) << "the guide came back only " << guideAfter - mainAfter
                                       << " s after the main page";
  const std::string log = ProgramLog();
  EXPECT_NE(log.find("Message box: Cannot Play the Channel: Cannot connect to the server."), std::string::npos)
      << LogLines("Message");
  EXPECT_NE(log.find("Reopen given up"), std::string::npos) << LogLines("OnID2|Reopen");
  // The list that did not come is said on the main page; the old one stays.
  EXPECT_NE(log.find("Service message: The channel list could not be refreshed. The server cannot be reached."),
            std::string::npos)
      << LogLines("Service|Playlist");
  const size_t kept = log.find("the list did not load; kept");
  EXPECT_NE(kept, std::string::npos) << LogLines("Channels|Playlist");
  EXPECT_EQ(log.find("(Channels Update)", kept), std::string::npos) << "the list was rebuilt: " << LogLines("Channels");
  Answer(box, "Return");
  EXPECT_EQ(FindBox("Cannot Play the Channel", 15000), 0u)
      << "the message came again (box " << box << ")\n" << LogLines("Message|Reopen|OnID2") << xdo;
  EXPECT_TRUE(MainPageShown(main)) << "not back on the main page";
  const Quit quit = QuitByKey(run, main);
  EXPECT_EQ(quit.status, 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

}  // namespace
}  // namespace velmora::test
