// The playback page in the VelmoraTV program on a private X server, against the test TV
// service whose first channel is a live xttp stream of a numbered clip (its frames carry
// their number, its sound is a sweep). The channel is chosen by the play button of its
// cell on the matrix page; the window is the clip's size, so the video window shows the
// clip at its size (after the chain's resizer took it up to 480 rows). What the screen
// shows is ffmpeg's frame of the number it carries, what SDL's
// disk driver wrote is ffmpeg's decode of the sound, and the file-opened event reached
// the page (the window's title names the channel). Open errors: a refused login shows one
// message box and is not retried; a channel whose address is a local file never reads it.
// Full screen from F11 while a channel plays, and back; the channel changed by Page Down
// is the one marked on the logo strip and played again at its stream's end, full screen
// or not. Channels of 4:3, 16:9 and of
// non-square pixels keep their display aspect in the window and in full screen. A live
// channel that ends is opened again with its work done once (the log, the list requests,
// no preview on the way).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Filters/VelmoraBCSHFilter.h"
#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/WaitFor.h"
#include "tests/support/XRemux.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XWindowManager.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora::test {
namespace {

constexpr int kWidth = 640, kHeight = 360;  // the clip's size
constexpr int kRate = 44100, kChannels = 2;
// The rows above the OSD's bottom panel, which the opening shows for a while.
constexpr int kAbovePanel = kHeight - 48;

// The settings file is UTF-16 with a byte-order mark; its names and values here are ASCII.
std::string ReadSettings(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] ? '?' : bytes[i];
  return text;
}

void WriteSettings(const std::string& path, const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  WriteFileBytes(path, bytes);
}

// The stored value of a setting replaced.
std::string WithValue(const std::string& settings, const std::string& name, const std::string& type,
                      const std::string& value) {
  const std::regex property("name=\"" + std::regex_replace(name, std::regex("\\."), "\\.") + "\" type=\"" + type +
                            "\" value=\"[^\"]*\"");
  return std::regex_replace(settings, property, "name=\"" + name + "\" type=\"" + type + "\" value=\"" + value + "\"");
}

std::string Title(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// Writes a picture (raw RGB) as a PPM under the test's temporary folder; its path.
std::string SavePicture(const std::vector<uint8_t>& rgb, int width, int height, const std::string& name) {
  if (rgb.size() != size_t(width) * size_t(height) * 3) return "(no picture)";
  const std::string path = ::testing::TempDir() + name + ".ppm";
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << width << " " << height << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  return path;
}

class ProgramPlaybackTest : public ::testing::Test {
 protected:
  // Starts an xttp test server with options; its "xttpt://127.0.0.1:PORT/live" address.
  std::string Serve(std::vector<std::string> options, const std::string& log) {
    options.insert(options.end(), {"--port", "0", "--max-seconds", "300", "--log", log});
    servers.push_back(std::make_unique<PeerProcess>("xttp_server.py", options));
    int streamPort = 0;
    if (std::sscanf(servers.back()->ReadLine().c_str(), "PORT %d", &streamPort) != 1 || streamPort <= 0) return "";
    return "xttpt://127.0.0.1:" + std::to_string(streamPort) + "/live";
  }
  // The numbered clip (the 4-s one unless named) as a live xttp channel, and the service
  // whose first channel it is; urls puts other addresses in place of the next channels',
  // channelFile (made from the clip) is played instead of the clip, and previews puts
  // addresses in place of channels' preview addresses (channel number, address).
  std::string StartPeers(const std::vector<std::string>& urls = {}, const std::string& clipName = "e2e_avc_aac.mp4",
                         const std::string& channelFile = "",
                         const std::vector<std::pair<int, std::string>>& previews = {}) {
    if (!x.Started()) return x.Error();
    EnsureProcessServices();  // the remuxer's media types
    clip = CodecFixturePath(clipName);
    if (clip.empty()) return "the clip cannot be made";
    std::string error;
    const std::string channel = scratch.file("channel.x");
    if (!RemuxToX(channelFile.empty() ? clip : channelFile, channel, &error))
      return "the X channel cannot be made: " + error;
    std::vector<std::string> options = {"--file", channel, "--live", "--stats", ChannelStatsPath()};
    if (holdOpen) options.push_back("--hold-open");
    std::vector<std::string> addresses = {Serve(options, scratch.file("stream.log"))};
    if (addresses[0].empty()) return "the xttp test server did not start";
    addresses.insert(addresses.end(), urls.begin(), urls.end());
    // The service's fixtures with the first channels on those addresses.
    const std::string fixtures = scratch.file("fixtures");
    RunCommand("cp -r '" + SourceTreePath("tools/testpeers/tv_fixtures") + "' '" + fixtures + "'");
    const std::string playlist = fixtures + "/playlist.xml";
    std::string text = ReadFileBytes(playlist);
    for (size_t i = 0; i < addresses.size(); ++i) {
      const std::string live = "<url>xttpt://@live:" + std::to_string(i + 1) + "@/live</url>";
      const size_t at = text.find(live);
      if (at == std::string::npos) return "the playlist fixture has no live channel " + std::to_string(i + 1);
      text.replace(at, live.size(), "<url>" + addresses[i] + "</url>");
    }
    for (const auto& [number, address] : previews) {
      const std::string preview = "<url comment=\"preview\">xttpo://@live:" + std::to_string(number) + "@/preview</url>";
      const size_t at = text.find(preview);
      if (at == std::string::npos) return "the playlist fixture has no preview of channel " + std::to_string(number);
      text.replace(at, preview.size(), "<url comment=\"preview\">" + address + "</url>");
    }
    WriteFileBytes(playlist, text);
    std::vector<std::string> serviceOptions = {"--port", "0", "--fixtures", fixtures, "--max-seconds", "300",
                                               "--log", scratch.file("service.log")};
    if (tls) {
      RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + scratch.file("ca") +
                 "' >/dev/null 2>&1");
      if (ReadFileBytes(scratch.file("ca/ca.pem")).empty()) return "the test authority could not be made";
      serviceOptions.insert(serviceOptions.end(), {"--tls-cert", scratch.file("ca/server.pem"), "--tls-key",
                                                   scratch.file("ca/server.key")});
    }
    service = std::make_unique<PeerProcess>("tv_service.py", serviceOptions);
    const std::string line = service->ReadLineAfterProgress();
    if (line.rfind("PORT ", 0) != 0) return "the test TV service did not start: " + line;
    port = line.substr(5);
    return "";
  }
  // Runs the program with SDL's disk audio driver writing to sound (ProgramRun's own
  // environment names the dummy driver first, so env sets it for the program). SDL keeps
  // what its audio subsystem's start allocates until SDL_Quit, and D-Bus a buffer for the
  // process's life.
  bool Start(ProgramRun& run) {
    const std::string suppressions = scratch.file("lsan.supp");
    WriteFileBytes(suppressions, "leak:libdbus-1.so\nleak:libSDL2\nleak:libfontconfig.so\n");
    std::vector<std::string> command = {"/usr/bin/env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound};
    command.insert(command.end(), soundEnvironment.begin(), soundEnvironment.end());
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {"LSAN_OPTIONS=suppressions=" + suppressions, BuildTreePath("Apps/VelmoraTV"),
                                   "--service", ServiceAddress()});
    if (tls) command.insert(command.end(), {"--ca-file", scratch.file("ca/ca.pem")});
    return run.Spawn(command, x.Display(), {});
  }
  std::string ServiceAddress() { return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + port; }
  // The program's log of this run, as it stands.
  static std::string ProgramLog(ProgramRun& run) {
    return ReadFileBytes(run.Temp() + "/state/VelmoraTV/VelmoraAXLogFile.txt");
  }
  // A first run writes the settings; the next starts on the matrix page in a window of
  // the clip's size at (left, top).
  void MatrixStart(ProgramRun& run, int left = 0, int top = 0) {
    ASSERT_TRUE(Start(run));
    {
      XClient client(x.Display());
      const Window w = MainWindow(client);
      ASSERT_NE(w, 0u) << run.Stderr() << "\nprogram log:\n"
                       << ProgramLog(run) << "\nwindows:\n"
                       << RunCommand("xwininfo -display " + x.Display() + " -root -tree 2>&1 | head -40");
      Quit(run, client, w);
    }
    const std::string path = run.ConfigFolder() + "/settings.xml";
    std::string settings = ReadSettings(path);
    ASSERT_NE(settings.find("currentPageSaved"), std::string::npos) << settings;
    settings = WithValue(settings, "currentPageSaved", "string", "matrix");
    for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{
             {"window.left", left}, {"window.top", top}, {"window.right", left + kWidth},
             {"window.bottom", top + kHeight}})
      settings = WithValue(settings, name, "integer", std::to_string(value));
    WriteSettings(path, settings);
    unlink(sound.c_str());
  }
  // Where the play button of the matrix's cell k is (the 3 x 3 cells over its 32-pixel
  // paging row; the button 2..18 from the cell's left, 2..18 above its bottom).
  static int ButtonX(int k) { return (k % 3) * (kWidth / 3) + 10; }
  static int ButtonY(int k) { return (k / 3 + 1) * ((kHeight - 32) / 3) - 10; }
  // Whether the first cell's play button shows in its colour (the grid is built), looked
  // at every 100 ms for ms at most (0: once). The default bound, and the main window's,
  // are for a loaded machine: beside 32 busy processes the sanitized program's start
  // outlived a minute for its window and 30 s for the grid together.
  bool WaitForGrid(Window w, int ms = kHangBoundMs) {
    return WaitFor(
        [&] {
          const std::vector<uint8_t> p = x.Screenshot(w, ButtonX(0), ButtonY(0), 1, 1);
          return p.size() == 3 && p[0] == 0x30 && p[1] == 0x50 && p[2] == 0x70;
        },
        ms, 100);
  }
  // A point of the window as xdotool's "X Y" on the screen.
  static std::string ScreenPoint(XClient& client, Window w, int wx, int wy) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(client.Get(), w, DefaultRootWindow(client.Get()), wx, wy, &rootX, &rootY, &child);
    return std::to_string(rootX) + " " + std::to_string(rootY);
  }
  void ClickPlay(XClient& client, Window w, int k) {
    Xdotool("windowfocus --sync " + std::to_string(w));
    Xdotool("mousemove " + ScreenPoint(client, w, ButtonX(k), ButtonY(k)) + " sleep 0.3 click 1");
  }
  // F1 over the playing channel, then pictures (into *last) until shows(*last) holds,
  // for minutes at most. F1 again every 2 s meanwhile: the panels go after 4 s, and what
  // they show can take longer to come on a loaded machine (the strip loads its logos
  // while its panel is up).
  bool ShowPanels(Window w, std::vector<uint8_t>* last, const std::function<bool()>& shows) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto press = std::chrono::steady_clock::now();
    do {
      if (std::chrono::steady_clock::now() >= press) {
        Xdotool("windowfocus --sync " + std::to_string(w));
        Xdotool("key F1");
        press = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      }
      *last = x.Screenshot(w, 0, 0, kWidth, kHeight);
      if (last->size() == size_t(kWidth) * kHeight * 3 && shows()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  // F1 and `act` once `shows` holds, until a picture (into *last) shows that the act took
  // (`took`). The panels F1 shows go after their 4 s, and a loaded machine can spend those
  // before the act reaches the program: a pointer that comes to panels gone or going
  // acts on nothing, and nothing holds them then. So the panels going (`up` no longer
  // holding) without `took` starts a new round, a few at most; a taken act holds its
  // panel (the pointer rests on it).
  bool ActOnShownPanels(Window w, std::vector<uint8_t>* last, const std::function<bool()>& shows,
                        const std::function<bool()>& up, const std::function<void()>& act,
                        const std::function<bool()>& took, int* rounds) {
    for (int round = 1; round <= 4; ++round) {
      *rounds = round;
      if (!ShowPanels(w, last, shows)) return false;
      act();
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      bool gone = false;
      while (!gone) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        *last = x.Screenshot(w, 0, 0, kWidth, kHeight);
        if (last->size() != size_t(kWidth) * kHeight * 3) continue;
        if (took()) return true;
        gone = !up();
      }
    }
    return false;
  }
  std::string Xdotool(const std::string& args) {
    return RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool " + args + " 2>&1");
  }
  // The main window, once it shows; 0 when it did not.
  Window MainWindow(XClient& client) { return client.FindWindow("VelmoraTV", 120000); }
  void Quit(ProgramRun& run, XClient& client, Window w) {
    client.Close(w);
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
  }

  // The numbered clip (4 s) looped to `seconds` (a stream copy), so that the channel plays
  // on through a test that needs a while, also on a loaded machine (at load 50 on 8 cores
  // the strip's case outlived a minute's channel); empty when it cannot be made.
  std::string LoopedClip(int seconds = 240) {
    const std::string numbered = CodecFixturePath("e2e_avc_aac.mp4");
    if (numbered.empty()) return "";
    const std::string looped = scratch.file("looped-" + std::to_string(seconds) + ".mkv");
    const std::string bytes = CachedCommandOutput(
        "ffmpeg -v error -stream_loop " + std::to_string(seconds / 4 - 1) + " -i '" + numbered +
            "' -c copy -f matroska -",
        {numbered});
    return !bytes.empty() && WriteFileBytes(looped, bytes) ? looped : "";
  }
  // The peers for a measure of the log: the clip looped to `seconds` as the channel, and
  // no statistics report asked for.
  void StartLoopedChannel(int seconds = 240) {
    unsetenv("VELMORA_LOG_STATISTICS");
    const std::string looped = LoopedClip(seconds);
    ASSERT_FALSE(looped.empty());
    ASSERT_EQ(StartPeers({}, "e2e_avc_aac.mp4", looped), "");
  }
  // The first channels' logo colours, as the service serves them (each a plain field with
  // a name on it); fewer when a logo could not be read.
  std::vector<std::array<int, 3>> LogoColours(int count) {
    std::vector<std::array<int, 3>> colours;
    for (int id = 1; id <= count; ++id) {
      const std::string rgb = RunCommand("ffmpeg -v error -i http://127.0.0.1:" + port + "/logos/" +
                                         std::to_string(id) + ".png -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
      if (rgb.size() < 60u * 45 * 3) break;
      colours.push_back({uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])});
    }
    return colours;
  }
  // Where the channel's xttp server keeps its connection counters.
  std::string ChannelStatsPath() { return scratch.file("channel-stats.json"); }
  // The connections the channel's server (or the one keeping its counters at `stats`)
  // accepted so far; -1 when unknown.
  int ChannelConnections(const std::string& stats = "") {
    std::smatch m;
    const std::string json = ReadFileBytes(stats.empty() ? ChannelStatsPath() : stats);
    return std::regex_search(json, m, std::regex("\"connections\": ([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  // What the test service counted: the channel list's requests and the connections its
  // own live channels' servers accepted (the previews' addresses); -1 each when unknown.
  struct ServiceCounts {
    int playlists = -1, liveConnections = -1;
  };
  ServiceCounts CountedByTheService() {
    const std::string script = scratch.file("counts.py");
    WriteFileBytes(script,
                   "import json, sys\nd = json.load(sys.stdin)\nprint(d['paths'].get('/tv/playlist.xml', 0), "
                   "sum(c['connections'] for c in d['live'].values()))\n");
    ServiceCounts counts;
    const std::string trust = tls ? " --cacert '" + scratch.file("ca/ca.pem") + "'" : "";
    std::istringstream(RunCommand("curl -s --max-time 10" + trust + " " + ServiceAddress() +
                                  "/_stats | /usr/bin/python3 '" + script + "'")) >>
        counts.playlists >> counts.liveConnections;
    return counts;
  }
  // The program started on the matrix page (after a first run that wrote its settings)
  // with the first channel playing; its main window, or 0 after a failure reported here.
  Window PlayOnTheMatrix(ProgramRun& run, XClient& client, std::vector<uint8_t>* last, const std::string& test) {
    const Window w = OnTheMatrix(run, client);
    if (!w) return 0;
    if (!PlayFirstChannel(client, w, last)) {
      ADD_FAILURE() << Explain(run, test + "-play", *last);
      return 0;
    }
    return w;
  }
  // The program started on the matrix page (after a first run that wrote its settings),
  // its window at (left, top); its main window once the grid shows, or 0 after a failure
  // reported here.
  Window OnTheMatrix(ProgramRun& run, XClient& client, int left = 0, int top = 0) {
    MatrixStart(run, left, top);
    if (HasFatalFailure()) return 0;
    if (!Start(run)) {
      ADD_FAILURE() << "the program did not start";
      return 0;
    }
    const Window w = MainWindow(client);
    if (!w) {
      ADD_FAILURE() << "no main window: " << run.Stderr();
      return 0;
    }
    if (!WaitForGrid(w)) {
      ADD_FAILURE() << "no matrix page: " << run.Stderr();
      return 0;
    }
    return w;
  }
  // Clicks the first cell's play button until a numbered picture shows (a click the grid
  // did not take yet leaves the grid up: only then is it clicked again); *last keeps the
  // last picture.
  bool PlayFirstChannel(XClient& client, Window w, std::vector<uint8_t>* last) {
    for (int click = 0; click < 3; ++click) {
      ClickPlay(client, w, 0);
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      do {
        *last = x.Screenshot(w, 0, 0, kWidth, kHeight);
        if (last->size() == size_t(kWidth) * kHeight * 3 && ReadFrameNumber(last->data(), kWidth, kHeight) >= 0)
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } while (std::chrono::steady_clock::now() < end);
      if (!WaitForGrid(w)) return false;
    }
    return false;
  }
  // What to look at when a step fails: the last picture and the program's log (kept
  // under the test's temporary folder) and the log's end.
  std::string Explain(ProgramRun& run, const std::string& step, const std::vector<uint8_t>& last) {
    const std::string log = ProgramLog(run);
    const std::string saved = ::testing::TempDir() + step + ".log";
    WriteFileBytes(saved, log);
    return "step " + step + ", last picture " + SavePicture(last, kWidth, kHeight, step) + ", program log " + saved +
           "\nprogram log's end:\n" + log.substr(log.size() > 4000 ? log.size() - 4000 : 0) + "\nstderr:\n" +
           run.Stderr();
  }

  // ffmpeg's frames of the numbered clip as the window shows them; false when ffmpeg failed.
  bool ShownFrames(std::vector<std::vector<uint8_t>>* scaled) {
    return DecodeFilteredRgbFrames(clip,
                                   "scale=852:480:flags=bicubic,scale=" + std::to_string(kWidth) + ":" +
                                       std::to_string(kHeight) + ":flags=bilinear",
                                   kWidth, kHeight, scaled);
  }
  // The on-screen message over the playing channel, for three seconds at most until one
  // shows: the PSNR of the skin's message panel (the layout's rows 104..136, at 8 from
  // either side) against ffmpeg's frame of the number the picture carries (low: a message
  // covers it), and of the rows between the frame number and the panel (the picture
  // alone); the message must cover its strip while the picture shows above it. `test`
  // names the pictures kept for a failure.
  void ExpectMessageOverPicture(Window w, std::vector<uint8_t> last, const std::vector<std::vector<uint8_t>>& scaled,
                                const std::string& test) {
    const int top = 104 * kHeight / 480, bottom = 136 * kHeight / 480, left = 8 * kWidth / 852;
    double message = 99, picture = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (std::vector<uint8_t> rgb = last; std::chrono::steady_clock::now() < end && message >= 20;
         rgb = x.Screenshot(w, 0, 0, kWidth, kHeight)) {
      const int frame = rgb.size() == size_t(kWidth) * kHeight * 3 ? ReadFrameNumber(rgb.data(), kWidth, kHeight) : -1;
      if (frame < 0 || size_t(frame) >= scaled.size()) continue;
      const std::vector<uint8_t>& want = scaled[size_t(frame)];
      auto psnr = [&](int y0, int y1) {
        const std::vector<uint8_t> a = CropRgb(rgb, kWidth, left, y0, kWidth - left, y1);
        const std::vector<uint8_t> b = CropRgb(want, kWidth, left, y0, kWidth - left, y1);
        return RgbPsnr(a.data(), b.data(), kWidth - 2 * left, y1 - y0);
      };
      message = psnr(top, bottom);
      picture = psnr(32, top);
      last = rgb;
    }
    EXPECT_LT(message, 20.0) << "no message over the picture: " << SavePicture(last, kWidth, kHeight, test + "-message");
    EXPECT_GE(picture, 26.0) << SavePicture(last, kWidth, kHeight, test + "-picture");
  }

  // The channel's connection stays open after the clip (the stream does not end).
  bool holdOpen = false;
  // The service speaks https (with a throwaway authority the program is given), as the
  // demo's does.
  bool tls = false;
  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::string sound = scratch.file("sound.raw");
  std::string clip, port;
  std::vector<std::unique_ptr<PeerProcess>> servers;
  std::unique_ptr<PeerProcess> service;
  // The sound's environment for the program after the disk driver's (which it overrides).
  std::vector<std::string> soundEnvironment;
  // More of the program's environment (NAME=VALUE).
  std::vector<std::string> environment;
};

struct Shot {
  int frame;
  std::vector<uint8_t> rgb;
};

TEST_F(ProgramPlaybackTest, ALiveChannelChosenOnTheMatrixPlaysWithItsSound) {
  holdOpen = true;
  const std::string why = StartPeers();
  ASSERT_EQ(why, "");
  ProgramRun run;
  MatrixStart(run);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Start(run));
  XClient client(x.Display());
  const Window w = MainWindow(client);
  ASSERT_NE(w, 0u) << run.Stderr();
  ASSERT_TRUE(WaitForGrid(w)) << "the matrix page's first cell did not show: " << run.Stderr();
  // Pictures that carry a number, until the clip's frames have been seen across a
  // second or more. The click is repeated while nothing plays (the grid may still be
  // rebuilding as the cells' pictures arrive). A picture is judged only when a second
  // look at once finds the window the same: a look taken while the next picture was
  // being put on the window holds parts of two.
  std::vector<Shot> shots;
  std::set<int> seen;
  std::string title;
  const size_t abovePanel = size_t(kWidth) * kAbovePanel * 3;
  for (int click = 0; click < 3 && seen.empty(); ++click) {
    ClickPlay(client, w, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < end &&
           (seen.empty() || *seen.rbegin() - *seen.begin() < 30 || shots.size() < 10)) {
      std::vector<uint8_t> rgb = x.Screenshot(w, 0, 0, kWidth, kHeight);
      if (rgb.size() == size_t(kWidth) * kHeight * 3) {
        const int frame = ReadFrameNumber(rgb.data(), kWidth, kHeight);
        if (frame >= 0 && frame < 100) {
          seen.insert(frame);
          const std::vector<uint8_t> again = x.Screenshot(w, 0, 0, kWidth, kHeight);
          const bool still = again.size() == rgb.size() && std::equal(rgb.begin(), rgb.begin() + abovePanel, again.begin());
          if (still && shots.size() < 40) shots.push_back({frame, std::move(rgb)});
          if (title.empty()) title = Title(client.Get(), w);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  ASSERT_FALSE(seen.empty()) << "no picture of the channel: " << run.Stderr();
  EXPECT_GE(*seen.rbegin() - *seen.begin(), 30) << "the picture did not move through the clip";
  // The file-opened event reached the page: the title names the channel.
  EXPECT_EQ(title, "Velmora TV - TV One");

  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeRgbFrames(clip, &width, &height, &frames));
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  // The page's chain scales twice: its resizer brings the 360 rows up to 480 (the
  // picture 852 x 480, cubic, in a frame with black bands that the renderer leaves out),
  // and the renderer takes that down to the window, bilinear. ffmpeg's picture scaled the
  // same way is what the chain must show; against ffmpeg's own frame the two resamplings
  // and the 4:2:0 colours' edges cost a few dB (ffmpeg's own double scale of this clip
  // measures about 30 dB against its frame, ours 27.5 to 28.5).
  std::vector<std::vector<uint8_t>> scaled;
  ASSERT_TRUE(DecodeFilteredRgbFrames(
      clip, "scale=852:480:flags=bicubic,scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) + ":flags=bilinear",
      kWidth, kHeight, &scaled));
  ASSERT_EQ(scaled.size(), frames.size());
  double worst = 99, worstScaled = 99;
  int worstFrame = -1, worstScaledFrame = -1;
  const Shot* worstShot = nullptr;
  for (const Shot& s : shots) {
    if (size_t(s.frame) >= frames.size()) continue;
    const double psnr = RgbPsnr(s.rgb.data(), frames[size_t(s.frame)].data(), kWidth, kAbovePanel);
    if (psnr < worst) worst = psnr, worstFrame = s.frame;
    const double same = RgbPsnr(s.rgb.data(), scaled[size_t(s.frame)].data(), kWidth, kAbovePanel);
    if (same < worstScaled) worstScaled = same, worstScaledFrame = s.frame, worstShot = &s;
  }
  EXPECT_GE(shots.size(), 10u) << "few pictures held still for two looks";
  std::printf("video: worst of %zu pictures %.1f dB against ffmpeg's frame (%d), %.1f dB against it scaled as the "
              "chain scales (%d)\n",
              shots.size(), worst, worstFrame, worstScaled, worstScaledFrame);
  EXPECT_GE(worstScaled, 30.0) << "frame " << worstScaledFrame << ": "
                               << (worstShot ? SavePicture(worstShot->rgb, kWidth, kHeight, "matrix-play-worst") : "");
  EXPECT_GE(worst, 26.0) << "frame " << worstFrame;

  // The sound: once the channel's playback has started (the pictures above may have
  // been the matrix cell's preview), the 4-s clip is let play out, then what was written
  // is lined up with ffmpeg's. The connection stays open after the clip, so the channel
  // is not opened again (which would start the sound file anew).
  const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramLog(run).find("Playback Started") == std::string::npos && std::chrono::steady_clock::now() < started)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ProgramLog(run).find("Playback Started"), std::string::npos) << "the channel did not start playing";
  std::vector<int16_t> reference;
  ASSERT_TRUE(DecodeS16(clip, kRate, kChannels, &reference));
  // Five seconds, or longer while the sound file holds less than the clip and a second:
  // a loaded machine's sound thread writes behind real time.
  const size_t wanted = (reference.size() + size_t(kRate) * kChannels) * sizeof(int16_t);
  const auto least = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto most = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(sound, ec);
    if (now >= most || (now >= least && !ec && size >= wanted)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Quit(run, client, w);
  const std::string bytes = ReadFileBytes(sound);
  std::vector<int16_t> played(bytes.size() / 2);
  for (size_t i = 0; i < played.size(); ++i)
    played[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  const AudioAlignment a = AlignAudio(played, reference, kChannels);
  EXPECT_GE(a.correlation, 0.99) << "over " << a.overlap << " frames at " << a.lag;
  std::printf("sound: %ld of %zu frames, %zu frames written, lag %ld\n", a.overlap, reference.size() / kChannels,
              played.size() / kChannels, a.lag);
  EXPECT_GE(a.overlap, long(reference.size()) / kChannels - 4096) << "lag " << a.lag;
}

// The lines of a piece of the program's log without their times ("12345 ms " before,
// " <6 ms>" after): for each text, how often and in how many bytes it was written.
std::map<std::string, std::pair<int, size_t>> LineCounts(const std::string& log) {
  static const std::regex times("^[0-9]+ ms | <[0-9]+ ms>$");
  std::map<std::string, std::pair<int, size_t>> seen;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto& [count, bytes] = seen[std::regex_replace(line, times, "")];
    ++count;
    bytes += line.size() + 1;
  }
  return seen;
}

// The lines written more than once, the most bytes first, as "count x text (bytes)".
std::string RepeatedLines(const std::string& log) {
  std::vector<std::pair<size_t, std::string>> repeated;
  for (const auto& [text, written] : LineCounts(log))
    if (written.first > 1)
      repeated.emplace_back(written.second, std::to_string(written.first) + " x " + text + " (" +
                                                std::to_string(written.second) + " bytes)");
  std::sort(repeated.begin(), repeated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out;
  for (size_t i = 0; i < repeated.size() && i < 20; ++i) out += repeated[i].second + "\n";
  return out.empty() ? "(no line repeats)\n" : out;
}

// What live play may write to the program's log in a minute.
constexpr double kLogBudgetPerMinute = 3 * 1024;

// A live channel that plays on writes little to the program's log: over half a minute of
// play in a window (which the page repaints at every ping of the kernel's 4-s tick) the
// log grows by less than 3 KB a minute and no line comes back at every ping, and the
// statistics report that nobody asked for (VELMORA_LOG_STATISTICS unset) is not in it at
// all, though every page that opened trimmed memory. The channel is the numbered clip looped to four
// minutes on a connection held open, so it neither ends nor is opened again within the measure.
TEST_F(ProgramPlaybackTest, LivePlayWritesLittleToTheLog) {
  constexpr auto kPlay = std::chrono::seconds(30);
  holdOpen = true;
  StartLoopedChannel();
  if (HasFatalFailure()) return;
  ProgramRun run;
  XClient client(x.Display());
  std::vector<uint8_t> last;
  const Window w = PlayOnTheMatrix(run, client, &last, "log-growth");
  if (!w) return;
  // The measure starts once the channel's own playback has started (the pictures so far
  // may have been the matrix cell's preview).
  WaitFor([&] { return ProgramLog(run).find("Playback Started") != std::string::npos; }, kHangBoundMs, 20);
  ASSERT_NE(ProgramLog(run).find("Playback Started"), std::string::npos) << Explain(run, "log-growth-start", last);

  const std::string before = ProgramLog(run);
  const auto start = std::chrono::steady_clock::now();
  // The span is what is measured: it is played out, the pictures read on the way.
  std::set<int> lately;
  while (std::chrono::steady_clock::now() - start < kPlay) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    last = x.Screenshot(w, 0, 0, kWidth, kHeight);
    if (std::chrono::steady_clock::now() - start < kPlay - std::chrono::seconds(5)) continue;
    if (last.size() == size_t(kWidth) * kHeight * 3)
      if (const int frame = ReadFrameNumber(last.data(), kWidth, kHeight); frame >= 0) lately.insert(frame);
  }
  const std::string after = ProgramLog(run);
  const double seconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count() / 1000.0;
  ASSERT_GE(after.size(), before.size()) << "the log was begun anew";
  const std::string grown = after.substr(before.size());
  // Still playing at the end, and not by an opening again.
  EXPECT_GE(lately.size(), 2u) << "the pictures stopped: " << Explain(run, "log-growth-end", last);
  EXPECT_EQ(grown.find("Playback: Opening channel"), std::string::npos) << "the channel was opened again:\n" << grown;

  const double perMinute = double(grown.size()) * 60 / seconds;
  std::printf("log: %zu bytes in %.1f s of play, %.0f bytes a minute\n", grown.size(), seconds, perMinute);
  EXPECT_LT(perMinute, kLogBudgetPerMinute) << grown.size() << " bytes in " << seconds
                                         << " s; the lines written more than once:\n"
                                         << RepeatedLines(grown);
  // Nothing is written at every ping: no line comes back as often as the pings came.
  int most = 0;
  for (const auto& [text, written] : LineCounts(grown)) most = std::max(most, written.first);
  EXPECT_LT(most, int(seconds / 4) / 2) << "lines written again and again:\n" << RepeatedLines(grown);
  EXPECT_EQ(after.find("Release statistics"), std::string::npos)
      << "the statistics report was written though not asked for; the lines written more than once:\n"
      << RepeatedLines(after);

  Quit(run, client, w);
}

// Occurrences of text in the log.
int Occurrences(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// A live channel that ends counts as lost and is opened again; that reopen does its work
// once. As in the demo, the service speaks https and the channel (the numbered clip
// played fifteen times) lasts a minute; it is opened again from the matrix page the
// program went back to. Over a minute of play from its start that holds the reopen, up
// to the channel playing again, the log grows by less than 3 KB, the service is asked for the channel list once, the
// channel's server sees one new connection, and the page passed on the way opens no
// preview (the service's live channels, which its previews play, see no connection).
TEST_F(ProgramPlaybackTest, AReopenedLiveChannelWritesLittleToTheLogAndAsksForTheListOnce) {
  VELMORA_REQUIRE_MACHINE(RunCommand("command -v curl").empty() ? "curl is not installed (scripts/deps.sh test)" : "");
  tls = true;
  StartLoopedChannel(60);
  if (HasFatalFailure()) return;
  ProgramRun run;
  XClient client(x.Display());
  std::vector<uint8_t> last;
  const Window w = PlayOnTheMatrix(run, client, &last, "reopen");
  if (!w) return;
  const std::string started = "Playback Started";
  auto startedTimes = [&] { return Occurrences(ProgramLog(run), started); };
  const auto waitStart = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (startedTimes() < 1 && std::chrono::steady_clock::now() < waitStart)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(startedTimes(), 1) << Explain(run, "reopen-start", last);

  const std::string before = ProgramLog(run);
  const ServiceCounts counted = CountedByTheService();
  const int connections = ChannelConnections();
  ASSERT_GE(counted.playlists, 1) << "the service's counters cannot be read";
  ASSERT_GE(connections, 1);
  const auto start = std::chrono::steady_clock::now();
  // The minute the channel lasts, and until it plays again (bounded: a slow machine
  // may take a while to see the end and open it again).
  const auto latest = start + std::chrono::minutes(2);
  while (startedTimes() < 2 && std::chrono::steady_clock::now() < latest)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const auto playsAgain = std::chrono::steady_clock::now();
  // What follows the start (the OSD's panels), and at least the minute measured: the
  // channel can be lost a few seconds before its end, while the player still holds them.
  std::this_thread::sleep_until(std::max(playsAgain + std::chrono::seconds(2), start + std::chrono::minutes(1)));
  const std::string after = ProgramLog(run);
  const auto secondsSince = [](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count() / 1000.0;
  };
  const double seconds = secondsSince(start, std::chrono::steady_clock::now());
  const ServiceCounts countedAfter = CountedByTheService();
  const int connectionsAfter = ChannelConnections();
  ASSERT_GE(after.size(), before.size()) << "the log was begun anew";
  const std::string grown = after.substr(before.size());

  // One reopen, and the channel played again.
  ASSERT_EQ(Occurrences(grown, "Playback: Opening channel"), 1) << "not opened again once in " << seconds << " s:\n"
                                                                 << grown;
  ASSERT_EQ(Occurrences(grown, started), 1) << "the channel did not play again:\n" << grown;
  // The measure starts once the channel plays, some seconds into the minute the service
  // sends (the player reads ahead).
  EXPECT_GE(secondsSince(start, playsAgain), 50) << "the channel ended early";
  EXPECT_EQ(countedAfter.playlists - counted.playlists, 1) << "channel list requests for one reopen";
  EXPECT_EQ(connectionsAfter - connections, 1) << "connections to the channel for one reopen";
  EXPECT_EQ(countedAfter.liveConnections, counted.liveConnections) << "previews opened while the channel reopened";

  const double perMinute = double(grown.size()) * 60 / seconds;
  std::printf("log: %zu bytes in %.1f s of play holding one reopen, %.0f bytes a minute\n", grown.size(), seconds,
              perMinute);
  EXPECT_LT(perMinute, kLogBudgetPerMinute) << grown.size() << " bytes in " << seconds
                                         << " s; the lines written more than once:\n"
                                         << RepeatedLines(grown) << "the log:\n"
                                         << grown;
  Quit(run, client, w);
}

// Open errors as the user meets them: a channel whose server refuses the login shows one
// message box and is not retried (the matrix page is back, the server saw one request); a
// channel whose address is a local file is never read.
TEST_F(ProgramPlaybackTest, OpenErrorsShowTheirBoxWithoutRetryAndTouchNoFile) {
  const std::string local = scratch.file("local.x");
  ASSERT_TRUE(WriteFileBytes(local, "not a stream"));
  const std::string refusing = Serve({"--file", local, "--status", "401"}, scratch.file("refusing.log"));
  ASSERT_FALSE(refusing.empty());
  const std::string why = StartPeers({refusing, "file://" + local});
  ASSERT_EQ(why, "");
  ProgramRun run;
  MatrixStart(run);
  if (HasFatalFailure()) return;
  // Any open of the local file from here on is seen.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, local.c_str(), IN_OPEN | IN_ACCESS), 0);

  ASSERT_TRUE(Start(run));
  XClient client(x.Display());
  const Window w = MainWindow(client);
  ASSERT_NE(w, 0u) << run.Stderr();
  ASSERT_TRUE(WaitForGrid(w)) << run.Stderr();

  // The refused channel: a message box (a second top-level window) comes up. A window
  // that is gone again by the time its size is asked (a passing one, or the box's first
  // window while it is made) is not the box. A click that reached the server was taken:
  // its box is waited for as long as a loaded machine needs; a click that did not within
  // 10 s is made again.
  Window box = 0;
  XWindowAttributes a{};
  auto findBox = [&] {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(client.Get(), DefaultRootWindow(client.Get()), &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n && !box; ++i)
        if (children[i] != w && client.Viewable(children[i]) && XGetWindowAttributes(client.Get(), children[i], &a))
          box = children[i];
      if (children) XFree(children);
    }
    return box != 0;
  };
  auto asked = [&] { return !ReadFileBytes(scratch.file("refusing.log")).empty(); };
  for (int click = 0; click < 3 && !box; ++click) {
    ClickPlay(client, w, 1);
    if (!WaitFor([&] { return findBox() || asked(); }, 10000, 100)) continue;
    WaitFor(findBox, kHangBoundMs, 100);
    break;
  }
  ASSERT_NE(box, 0u) << "no message box for the refused channel: " << run.Stderr();
  // Answered by its Return default once it has painted itself (its ground shows: a key
  // sent before that can be lost); the box holds the main loop until then.
  {
    WaitFor(
        [&] {
          const std::vector<uint8_t> p = x.Screenshot(box, 0, 0, a.width, a.height);
          int ground = 0;
          for (size_t k = 0; k + 2 < p.size(); k += 3) ground += p[k] == 0xF2 && p[k + 1] == 0xF2 && p[k + 2] == 0xF2;
          return ground > 1000;
        },
        kHangBoundMs, 100);
    // Again while it stays: a key can reach the program before it knows the box has the
    // keyboard (keys for other windows are dropped while a box is up).
    for (int attempt = 0; attempt < 10 && client.Viewable(box); ++attempt) {
      Xdotool("windowfocus --sync " + std::to_string(box) + " key Return");
      for (int i = 0; i < 30 && client.Viewable(box); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  WaitFor([&] { return !client.Viewable(box); }, kHangBoundMs, 100);
  EXPECT_FALSE(client.Viewable(box)) << "the message box stayed";
  // No retry: one request in the next 7 s (a retry would come after 5 s), and the
  // matrix page is back.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  const std::string requests = ReadFileBytes(scratch.file("refusing.log"));
  EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), 1) << requests;
  EXPECT_TRUE(WaitForGrid(w));

  // The local file's channel: never read.
  ClickPlay(client, w, 2);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "the local file was opened";
  close(watch);
  EXPECT_TRUE(WaitForGrid(w));
  Quit(run, client, w);
  // One message box in all (the log keeps what the user was told).
  const std::string log = ProgramLog(run);
  size_t boxes = 0;
  for (size_t at = log.find("Message box: "); at != std::string::npos; at = log.find("Message box: ", at + 1)) ++boxes;
  EXPECT_EQ(boxes, 1u);
}

// No sound device (SDL's ALSA driver on a device ALSA does not know): the channel plays its
// pictures and the on-screen message says that it plays without sound (its strip differs
// from ffmpeg's picture there while the rest matches); the log says why, once, and ALSA
// prints none of its own errors.
TEST_F(ProgramPlaybackTest, WithoutASoundDeviceAChannelPlaysAndTheUserIsToldOnce) {
  // The message is told once, as the channel first plays: a channel of the clip alone
  // (4 s) can end and be opened again, without it, before a loaded machine's first look.
  const std::string looped = LoopedClip();
  ASSERT_FALSE(looped.empty());
  ASSERT_EQ(StartPeers({}, "e2e_avc_aac.mp4", looped), "");
  soundEnvironment = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=velmora-no-such-device"};
  // ffmpeg's pictures first: the message is looked for as soon as the channel plays.
  std::vector<std::vector<uint8_t>> scaled;
  ASSERT_TRUE(ShownFrames(&scaled));
  ProgramRun run;
  XClient client(x.Display());
  std::vector<uint8_t> last;
  const Window w = PlayOnTheMatrix(run, client, &last, "nosound");
  ASSERT_NE(w, 0u);
  ExpectMessageOverPicture(w, last, scaled, "nosound");
  if (HasFailure()) ADD_FAILURE() << Explain(run, "nosound", last);
  Quit(run, client, w);
  const std::string log = ProgramLog(run);
  size_t told = 0;
  for (size_t at = log.find("Sound: no sound device ("); at != std::string::npos;
       at = log.find("Sound: no sound device (", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  EXPECT_EQ(run.Stderr().find("ALSA lib"), std::string::npos) << run.Stderr();
}

// The request heads an xttp test server logged ("<connection> <hex>" a line), as text.
std::vector<std::string> LoggedRequests(const std::string& log) {
  std::vector<std::string> heads;
  std::istringstream lines(ReadFileBytes(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string head;
    for (size_t i = space + 1; i + 1 < line.size(); i += 2) head += char(std::stoi(line.substr(i, 2), nullptr, 16));
    heads.push_back(head);
  }
  return heads;
}

// A URL's query text decoded ("+" a space, "%XX" its byte).
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(uint8_t(text[i + 1])) &&
               std::isxdigit(uint8_t(text[i + 2]))) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The playback page's OSD in the test skin is laid out over the picture the chain's
// resizer makes of a 640 x 360 channel (852 x 480), which the renderer shows at the
// window's 640 x 360: a layout point's place in the window.
constexpr double kLayoutToWindowX = 640.0 / 852, kLayoutToWindowY = 360.0 / 480;
int WindowX(double layoutX) { return int(std::lround(layoutX * kLayoutToWindowX)); }
int WindowY(double layoutY) { return int(std::lround(layoutY * kLayoutToWindowY)); }
// "osd-pip" spans the rows 280..432 of the layout: the preview ("thumbnail-main") at
// (8, 288) 160 x 120, the logo strip's rows 72 x 56 from (176, 288), the logo at (4, 4)
// in its row.
constexpr int kPreviewLayoutX = 8, kPreviewLayoutY = 288, kPreviewW = 160, kPreviewH = 120;
constexpr int kStripLayoutX = 176, kStripLayoutY = 288, kRowW = 72, kRowH = 56;

// How far the strip's row k lifts its logo's colour in a window picture, summed over the
// three channels: the logo is read below its name (the logo 60 x 45 at (4, 4) of the row,
// its name at 14), its median taken. Under the light veil of the strip's cursor
// (#40FFFFFF) well above 45, bare within 20.
int RowLift(const std::vector<uint8_t>& rgb, int k, const std::array<int, 3>& logo) {
  const int x0 = WindowX(kStripLayoutX + kRowW * k + 12), x1 = WindowX(kStripLayoutX + kRowW * k + 56);
  const int y0 = WindowY(kStripLayoutY + 34), y1 = WindowY(kStripLayoutY + 46);
  int lift = 0;
  for (int c = 0; c < 3; ++c) {
    std::vector<int> v;
    for (int y = y0; y < y1; ++y)
      for (int px = x0; px < x1; ++px) v.push_back(rgb[(size_t(y) * kWidth + size_t(px)) * 3 + size_t(c)]);
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    lift += v[v.size() / 2] - logo[size_t(c)];
  }
  return lift;
}

// The logo strip over a playing live channel: F1 shows the panels, whose strip holds the
// channels' logos (each row its own channel's, the playing one first, its neighbours
// after); the pointer resting on the second channel's logo opens that channel's preview
// (one request to its preview server, marked "View: PIP."), and the preview's rectangle
// shows its frames as ffmpeg decodes them, placed and scaled as the chain scales the OSD.
// The playing channel is the 4-s clip looped to 32 s, so that it does not end meanwhile;
// the preview stream is 160 x 120 of square pixels, the size and shape of the preview's
// place (a service's preview streams are small, and a preview is drawn at its stream's
// size; the clip it is made of is not 4:3, so its pixels are told square).
TEST_F(ProgramPlaybackTest, RestingOnALogoInTheStripPreviewsItsChannel) {
  ASSERT_TRUE(x.Started()) << x.Error();
  const std::string other = CodecFixturePath("e2e_skin_avc_aac.mp4"), looped = LoopedClip();
  ASSERT_FALSE(other.empty() || looped.empty());
  const std::string preview = scratch.file("preview.mkv"), ownPreview = scratch.file("own-preview.mkv");
  ASSERT_TRUE(WriteFileBytes(preview, CachedCommandOutput("ffmpeg -v error -i '" + other +
                                                              "' -t 30 -vf scale=160:120,setsar=1 -c:v libx264 -pix_fmt yuv420p "
                                                              "-g 25 -c:a copy -f matroska -",
                                                          {other})));
  // The playing channel's own preview (the preview panel previews the channel it
  // describes, at first the one playing): another pattern, so that the two never match.
  ASSERT_TRUE(WriteFileBytes(
      ownPreview, CachedCommandOutput("ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=30 -f lavfi -i "
                                      "sine=frequency=500:sample_rate=44100:duration=30 -c:v libx264 -pix_fmt yuv420p "
                                      "-g 25 -c:a aac -f matroska -",
                                      {})));
  EnsureProcessServices();
  std::string error;
  std::vector<std::string> previewAddresses, previewLogs;
  for (const std::string& file : {ownPreview, preview}) {
    ASSERT_TRUE(RemuxToX(file, file + ".x", &error)) << error;
    previewLogs.push_back(file + ".log");
    previewAddresses.push_back(Serve({"--file", file + ".x", "--live"}, previewLogs.back()));
    ASSERT_FALSE(previewAddresses.back().empty());
  }
  const std::string previewLog = previewLogs[1];
  ASSERT_EQ(StartPeers({}, "e2e_avc_aac.mp4", looped, {{1, previewAddresses[0]}, {2, previewAddresses[1]}}), "");

  // ffmpeg's preview frames as the window shows them: placed in the OSD's picture and
  // scaled with it as the renderer scales (bilinear, pixel centres mapped onto each
  // other); the rectangle's inside, 2 pixels in from its edges, which blend with the
  // panel.
  const int left = WindowX(kPreviewLayoutX) + 2, top = WindowY(kPreviewLayoutY) + 2;
  const int cropW = WindowX(kPreviewLayoutX + kPreviewW) - 2 - left, cropH = WindowY(kPreviewLayoutY + kPreviewH) - 2 - top;
  std::vector<std::vector<uint8_t>> references;
  {
    int fw = 0, fh = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeRgbFrames(preview, &fw, &fh, &frames));
    ASSERT_EQ(fw, kPreviewW);
    ASSERT_EQ(fh, kPreviewH);
    for (const std::vector<uint8_t>& f : frames) {
      std::vector<uint8_t>& r = references.emplace_back(size_t(cropW) * cropH * 3);
      for (int y = 0; y < cropH; ++y) {
        const double v = (top + y + 0.5) / kLayoutToWindowY - 0.5 - kPreviewLayoutY;
        const int v0 = std::clamp(int(std::floor(v)), 0, kPreviewH - 2);
        const double fy = v - v0;
        for (int px = 0; px < cropW; ++px) {
          const double u = (left + px + 0.5) / kLayoutToWindowX - 0.5 - kPreviewLayoutX;
          const int u0 = std::clamp(int(std::floor(u)), 0, kPreviewW - 2);
          const double fx = u - u0;
          for (int c = 0; c < 3; ++c) {
            auto at = [&](int uu, int vv) { return double(f[(size_t(vv) * kPreviewW + size_t(uu)) * 3 + size_t(c)]); };
            const double value = (at(u0, v0) * (1 - fx) + at(u0 + 1, v0) * fx) * (1 - fy) +
                                 (at(u0, v0 + 1) * (1 - fx) + at(u0 + 1, v0 + 1) * fx) * fy;
            r[(size_t(y) * cropW + size_t(px)) * 3 + size_t(c)] = uint8_t(std::lround(value));
          }
        }
      }
    }
  }

  ProgramRun run;
  XClient client(x.Display());
  std::vector<uint8_t> last;
  const Window w = PlayOnTheMatrix(run, client, &last, "strip");
  if (!w) return;
  auto explain = [&](const std::string& step) { return Explain(run, "strip-" + step, last); };
  auto pipRequests = [&] {
    int n = 0;
    for (const std::string& head : LoggedRequests(previewLog))
      if (PercentDecoded(head.substr(0, head.find('\r'))).find("View: PIP.") != std::string::npos) ++n;
    return n;
  };
  EXPECT_EQ(pipRequests(), 0);

  const std::vector<std::array<int, 3>> logoColours = LogoColours(6);
  ASSERT_EQ(logoColours.size(), 6u);
  // Where row k shows channel k + 1's logo: the box of its field's colour around the
  // row's place (the logo is 60 x 45, 45 x 34 in the window); empty when not there.
  auto logoBox = [&](int k) {
    const int x0 = std::max(0, WindowX(kStripLayoutX + kRowW * k) - 12), x1 = WindowX(kStripLayoutX + kRowW * (k + 1)) + 12;
    const int y0 = WindowY(kStripLayoutY) - 12, y1 = WindowY(kStripLayoutY + kRowH) + 12;
    const std::array<int, 3>& c = logoColours[size_t(k)];
    int left = kWidth, right = -1, top = kHeight, bottom = -1, count = 0;
    for (int y = y0; y < y1; ++y)
      for (int px = x0; px < std::min(x1, kWidth); ++px) {
        const uint8_t* p = &last[(size_t(y) * kWidth + size_t(px)) * 3];
        if (std::abs(p[0] - c[0]) > 16 || std::abs(p[1] - c[1]) > 16 || std::abs(p[2] - c[2]) > 16) continue;
        left = std::min(left, px), right = std::max(right, px), top = std::min(top, y), bottom = std::max(bottom, y);
        ++count;
      }
    const int boxW = right + 1 - left, boxH = bottom + 1 - top;
    // Most of the box in the colour (the name on it is white).
    if (boxW < 40 || boxW > 50 || boxH < 30 || boxH > 38 || count < boxW * boxH / 2) return std::vector<int>{};
    return std::vector<int>{left, top, boxW, boxH};
  };
  // The pointer comes to rest on the second row's logo (from a place clear of the panels,
  // so that it moves there also when a round before left it there): the strip's cursor
  // comes to that row (its logo under the cursor's veil while the rows after it show
  // theirs bare: the panel is up), and its channel's preview opens.
  std::vector<int> box;
  int rounds = 0;
  auto up = [&] {
    for (int k = 2; k < 6; ++k)
      if (logoBox(k).empty()) return false;
    return true;
  };
  ASSERT_TRUE(ActOnShownPanels(
      w, &last,
      [&] {
        box = logoBox(1);
        return !box.empty() && up();
      },
      up,
      [&] {
        Xdotool("mousemove " + ScreenPoint(client, w, kWidth / 2, WindowY(260)) + " mousemove " +
                ScreenPoint(client, w, box[0] + box[2] / 2, box[1] + box[3] / 2));
      },
      [&] { return (up() && RowLift(last, 1, logoColours[1]) > 45) || pipRequests() > 0; }, &rounds))
      << "the strip's cursor did not come to the second row in " << rounds << " rounds\n"
      << explain("strip");
  std::printf("strip: the pointer's rest taken in round %d\n", rounds);
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pipRequests() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(pipRequests(), 1) << explain("preview request");
  // Its pictures: each compared with every frame of the preview stream, the rectangle
  // allowed to sit a pixel or two off; the best frame is the one shown.
  constexpr int kSlack = 2;
  struct Match {
    int frame = -1;
    double psnr = 0;
  };
  // (The frame at the rectangle's expected place first, then the places around it with
  // that frame's neighbours.)
  auto bestMatch = [&](const std::vector<uint8_t>& around) {
    std::vector<uint8_t> inside(size_t(cropW) * cropH * 3);
    const int aroundW = cropW + 2 * kSlack;
    auto at = [&](int dx, int dy) {
      for (int y = 0; y < cropH; ++y)
        std::copy_n(&around[(size_t(y + dy) * aroundW + size_t(dx)) * 3], size_t(cropW) * 3,
                    &inside[size_t(y) * cropW * 3]);
    };
    auto best = [&](size_t first, size_t last, Match* m) {
      for (size_t f = first; f < std::min(last, references.size()); ++f) {
        const double psnr = RgbPsnr(inside.data(), references[f].data(), cropW, cropH);
        if (psnr > m->psnr) *m = {int(f), psnr};
      }
    };
    Match m;
    at(kSlack, kSlack);
    best(0, references.size(), &m);
    const size_t centre = size_t(m.frame);
    for (int dy = 0; dy <= 2 * kSlack; ++dy)
      for (int dx = 0; dx <= 2 * kSlack; ++dx) {
        at(dx, dy);
        best(centre < 3 ? 0 : centre - 3, centre + 4, &m);
      }
    return m;
  };
  // Pictures until one shows a preview frame (the rectangle holds the channel's thumbnail
  // until the stream's first frame; under load the first pictures of a starting preview
  // may not be its frames yet), then it and seven more, each judged.
  std::vector<Match> judged;
  std::string before;
  int unmatched = 0;
  std::vector<uint8_t> worstPicture;
  Match worst{-1, 99};
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (judged.size() < 8 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(judged.empty() ? 50 : 150));
    const std::vector<uint8_t> around = x.Screenshot(w, left - kSlack, top - kSlack, cropW + 2 * kSlack, cropH + 2 * kSlack);
    if (around.size() != size_t(cropW + 2 * kSlack) * size_t(cropH + 2 * kSlack) * 3) continue;
    const Match m = bestMatch(around);
    if (judged.empty() && m.psnr < 30) {
      // (The first twenty, for the record.)
      if (++unmatched <= 20)
        before += " " + std::to_string(m.frame) + ":" + std::to_string(int(m.psnr * 10) / 10.0).substr(0, 4);
      continue;
    }
    judged.push_back(m);
    if (m.psnr < worst.psnr) worst = m, worstPicture = around;
  }
  ASSERT_EQ(judged.size(), 8u) << "pictures (frame:dB):" << before << "\n" << explain("preview pictures");
  std::set<int> seen;
  std::string list;
  for (const Match& m : judged) {
    seen.insert(m.frame);
    list += " " + std::to_string(m.frame) + ":" + std::to_string(int(m.psnr * 10) / 10.0).substr(0, 4);
  }
  std::printf("preview: frame:dB%s (%d before:%s)\n", list.c_str(), unmatched, before.c_str());
  EXPECT_GE(worst.psnr, 30.0) << "frame " << worst.frame << "; the picture "
                              << SavePicture(worstPicture, cropW + 2 * kSlack, cropH + 2 * kSlack, "preview-worst");
  EXPECT_GE(seen.size(), 3u) << "the preview did not move:" << list;
  // Resting on the logo opened the preview once.
  EXPECT_EQ(pipRequests(), 1);
  Quit(run, client, w);
}

// The brightness slider in the main panel (its track from (96, 86) to (732, 96) of the
// layout), pressed near its start and dragged to its end: it stands at its top, 99 (a
// slider runs 0 .. duration - 1), which the page turns into brightness 62 and contrast 74
// (a quarter and a half of the distance from neutral); the picture is then ffmpeg's frame
// of the number it carries through the colour filter's plain routine at those settings,
// scaled as the chain scales, and far from the unadjusted frame.
TEST_F(ProgramPlaybackTest, TheBrightnessSliderAtItsTopAdjustsThePictureAsTheColourFilterDoes) {
  constexpr int kTop = 99, kBrightness = 50 + (kTop - 50) / 4, kContrast = 50 + (kTop - 50) / 2;
  const std::string looped = LoopedClip();
  ASSERT_FALSE(looped.empty());
  ASSERT_EQ(StartPeers({}, "e2e_avc_aac.mp4", looped), "");

  // The references: ffmpeg's 4:2:0 frames through the filter's routine, then (as a Y4M
  // file) scaled as the chain scales; and the same without the filter.
  const std::string yuv = RunCommand("ffmpeg -v error -i '" + clip + "' -map 0:v:0 -f rawvideo -pix_fmt yuv420p -");
  const size_t lumaCount = size_t(kWidth) * kHeight, chromaCount = lumaCount / 4, frameBytes = lumaCount * 3 / 2;
  ASSERT_GE(yuv.size(), frameBytes * 50);
  const SBCSHCoefficients k = BCSHPrepare(kBrightness, kContrast, 50, 50);
  std::string y4m = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 Ip A1:1 C420jpeg\n";
  for (size_t at = 0; at + frameBytes <= yuv.size(); at += frameBytes) {
    const auto* in = reinterpret_cast<const uint8_t*>(yuv.data() + at);
    std::vector<uint8_t> out(frameBytes);
    BCSHProcess(k, in, out.data(), int(lumaCount), in + lumaCount, in + lumaCount + chromaCount, out.data() + lumaCount,
                out.data() + lumaCount + chromaCount, int(chromaCount));
    y4m += "FRAME\n";
    y4m.append(reinterpret_cast<const char*>(out.data()), out.size());
  }
  const std::string adjustedClip = scratch.file("adjusted.y4m");
  ASSERT_TRUE(WriteFileBytes(adjustedClip, y4m));
  const std::string chain = "scale=852:480:flags=bicubic,scale=" + std::to_string(kWidth) + ":" +
                            std::to_string(kHeight) + ":flags=bilinear";
  std::vector<std::vector<uint8_t>> adjusted, plain;
  ASSERT_TRUE(DecodeFilteredRgbFrames(adjustedClip, chain, kWidth, kHeight, &adjusted));
  ASSERT_TRUE(DecodeFilteredRgbFrames(clip, chain, kWidth, kHeight, &plain));
  ASSERT_EQ(adjusted.size(), plain.size());

  ProgramRun run;
  XClient client(x.Display());
  std::vector<uint8_t> last;
  const Window w = PlayOnTheMatrix(run, client, &last, "brightness");
  if (!w) return;
  auto explain = [&](const std::string& step) { return Explain(run, "brightness-" + step, last); };

  // F1 shows the main panel with the slider: its track's colours on its row.
  constexpr int kTrackLeft = 96, kTrackRight = 852 - 120, kTrackMiddleY = 91;
  const int trackY = WindowY(kTrackMiddleY);
  // Done part (#40C0FF) then the part left (#303030), the thumb between.
  auto near = [&](int px, int r, int g, int b) {
    const uint8_t* p = &last[(size_t(trackY) * kWidth + size_t(px)) * 3];
    return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
  };
  ASSERT_TRUE(ShowPanels(w, &last, [&] {
    return near(WindowX(kTrackLeft + 4), 0x40, 0xC0, 0xFF) && near(WindowX(kTrackRight - 4), 0x30, 0x30, 0x30);
  })) << explain("slider");
  // Pressed near the track's start, dragged along it to its last pixels, let go.
  std::string drag = "mousemove " + ScreenPoint(client, w, WindowX(kTrackLeft + 40), trackY) + " sleep 0.2 mousedown 1";
  for (int i = 1; i <= 8; ++i)
    drag += " sleep 0.1 mousemove " +
            ScreenPoint(client, w, WindowX(kTrackLeft + 40 + (kTrackRight - 3 - kTrackLeft - 40) * i / 8), trackY);
  drag += " sleep 0.2 mouseup 1";
  Xdotool(drag);
  // The thumb at the track's end: the done part's colour reaches it.
  const bool atEnd = WaitFor(
      [&] {
        last = x.Screenshot(w, 0, 0, kWidth, kHeight);
        return last.size() == size_t(kWidth) * kHeight * 3 && near(WindowX(kTrackRight - 24), 0x40, 0xC0, 0xFF);
      },
      kHangBoundMs, 100);
  ASSERT_TRUE(atEnd) << explain("drag");

  // Once the panels have faded (the rows under the main panel are the adjusted frame's),
  // eight pictures or more over a second or more.
  const int kBand = WindowY(96);
  std::vector<Shot> shots;
  int waited = 0;
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::set<int> seen;
    while (std::chrono::steady_clock::now() < end &&
           (shots.size() < 8 || seen.empty() || *seen.rbegin() - *seen.begin() < 25)) {
      std::vector<uint8_t> rgb = x.Screenshot(w, 0, 0, kWidth, kHeight);
      if (rgb.size() == size_t(kWidth) * kHeight * 3) {
        const int frame = ReadFrameNumber(rgb.data(), kWidth, kHeight);
        if (frame >= 0 && size_t(frame) < adjusted.size() && shots.empty() &&
            RgbPsnr(rgb.data(), adjusted[size_t(frame)].data(), kWidth, kBand) < 30) {
          ++waited, last = std::move(rgb);
        } else if (frame >= 0 && size_t(frame) < adjusted.size()) {
          // (The numbers run 0 .. 99 in each loop: a wrap starts the count again.)
          if (!seen.empty() && frame < *seen.rbegin()) seen.clear();
          seen.insert(frame);
          if (shots.size() < 40) shots.push_back({frame, std::move(rgb)});
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  ASSERT_GE(shots.size(), 8u) << waited << " pictures with a panel over them\n" << explain("pictures");
  double worst = 99, best = 0;
  int worstFrame = -1;
  for (const Shot& s : shots) {
    const double psnr = RgbPsnr(s.rgb.data(), adjusted[size_t(s.frame)].data(), kWidth, kAbovePanel);
    if (psnr < worst) worst = psnr, worstFrame = s.frame, last = s.rgb;
    best = std::max(best, RgbPsnr(s.rgb.data(), plain[size_t(s.frame)].data(), kWidth, kAbovePanel));
  }
  std::printf("brightness: worst of %zu pictures %.1f dB against the adjusted frame (%d); the best %.1f dB against the "
              "unadjusted one\n",
              shots.size(), worst, worstFrame, best);
  EXPECT_GE(worst, 30.0) << "frame " << worstFrame << ": " << explain("compare");
  EXPECT_LT(best, 20.0) << "the picture did not change";

  // The slider's stored position: its top.
  Quit(run, client, w);
  const std::string settings = ReadSettings(run.ConfigFolder() + "/settings.xml");
  EXPECT_NE(settings.find("name=\"brc_brightness.position\" type=\"integer\" value=\"" + std::to_string(kTop) + "\""),
            std::string::npos)
      << settings.substr(0, 2000);
}

// Where the numbered clip shows in a picture of the window: its edges on the middle row
// (where the ground, the application's base colour or black, gives way), its top and
// vertical scale from columns right of the boxes, whose bars' colour begins 32 clip rows
// down (below the black band that carries the boxes) and ends at the clip's foot. The
// bars' moving line may cover a column's end, so the widest extent of three counts.
struct ClipPlace {
  int left = 0, right = 0;  // the clip's columns [left, right)
  double top = 0, scaleY = 0;
  int Width() const { return right - left; }
};

bool FindClip(const std::vector<uint8_t>& rgb, int w, int h, int clipW, int clipH, ClipPlace* place) {
  if (rgb.size() != size_t(w) * h * 3 || w < 16 || h < 16) return false;
  auto at = [&](int px, int py) { return &rgb[(size_t(py) * w + px) * 3]; };
  auto ground = [&](int px, int py) {
    const uint8_t* p = at(px, py);
    const bool base = std::abs(p[0] - 0x00) < 24 && std::abs(p[1] - 0x62) < 24 && std::abs(p[2] - 0xAA) < 24;
    return base || p[0] + p[1] + p[2] < 72;
  };
  const int mid = h / 2;
  int left = 0, right = w;
  while (left < w && ground(left, mid)) ++left;
  while (right > left && ground(right - 1, mid)) --right;
  if (right - left < 16) return false;
  int first = h, last = -1;
  for (const int clipX : {330, 420, 500}) {
    const int px = left + (right - left) * clipX / clipW;
    int top = 0, bottom = h - 1;
    while (top < h && ground(px, top)) ++top;
    while (bottom > top && ground(px, bottom)) --bottom;
    if (bottom > top) first = std::min(first, top), last = std::max(last, bottom);
  }
  if (last <= first) return false;
  place->left = left;
  place->right = right;
  place->scaleY = double(last + 1 - first) / (clipH - 32);
  place->top = first - 32 * place->scaleY;
  return true;
}

// The frame number the clip at that place shows: its top rows sampled back to the clip's
// size; -1 when unreadable.
int FrameAt(const std::vector<uint8_t>& rgb, int w, int h, const ClipPlace& place, int clipW) {
  constexpr int kRows = 40;
  if (rgb.size() != size_t(w) * h * 3) return -1;
  std::vector<uint8_t> clipTop(size_t(clipW) * kRows * 3);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < clipW; ++x) {
      const int px = std::clamp(place.left + int((x + 0.5) * place.Width() / clipW), 0, w - 1);
      const int py = std::clamp(int(place.top + (y + 0.5) * place.scaleY), 0, h - 1);
      std::copy_n(&rgb[(size_t(py) * w + px) * 3], 3, &clipTop[(size_t(y) * clipW + x) * 3]);
    }
  return ReadFrameNumber(clipTop.data(), clipW, kRows);
}

// Asks the window manager to put the window in full screen, as a pager or a user's key
// binding of the window manager does.
void RequestFullScreen(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 1;  // add
  e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False));
  e.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

// F11 while a channel plays, under a window manager: the window covers the screen, the
// pictures keep coming in a video box laid out for it, the OSD layers cover the screen
// too, a second full-screen request changes nothing; F11 again gives back the old frame,
// the old video box and the layers' old place, still playing. The clip is the 60-s one, which a slow machine (each step waits minutes at
// most) may still play out: a step that finds the matrix page back reports that.
// Then the channel watched changes and stays the one played again: Page Down plays the
// next channel (the numbered 640 x 360 clip looped to 20 s, which fills the window); F11
// twice lays the panels out for the screen and back (the logo strip's rows anew); when
// the channel's stream ends, the channel opened again is the one watched: the log names
// it, its server gets a second connection (the first channel's none), the window's title
// names it and its numbered pictures fill the window. Page Up plays the first channel
// again, and F1's logo strip marks it, not the one the strip was filled with.
TEST_F(ProgramPlaybackTest, FullScreenKeepsThePicturesComingAndLeavingRestoresTheWindow) {
  constexpr int kClipW = 544, kClipH = 464;
  constexpr int kScreenW = 1280, kScreenH = 1024;
  ASSERT_TRUE(x.Started()) << x.Error();
  const std::string next = LoopedClip(20);
  ASSERT_FALSE(next.empty());
  EnsureProcessServices();
  std::string error;
  ASSERT_TRUE(RemuxToX(next, next + ".x", &error)) << error;
  const std::string nextStats = scratch.file("next-stats.json");
  const std::string nextAddress =
      Serve({"--file", next + ".x", "--live", "--stats", nextStats}, scratch.file("next.log"));
  ASSERT_FALSE(nextAddress.empty());
  ASSERT_EQ(StartPeers({nextAddress}, "e2e_skin_avc_aac.mp4"), "");
  XWindowManager wm(x.Display());
  ASSERT_TRUE(wm.Started()) << wm.Error();
  ProgramRun run;
  XClient client(x.Display());
  const Window w = OnTheMatrix(run, client, 120, 90);
  if (!w) return;
  const std::vector<int> windowed = client.Geometry(w);
  ASSERT_EQ(windowed.size(), 4u);

  const auto start = std::chrono::steady_clock::now();
  auto since = [&] {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  std::vector<uint8_t> last;
  std::vector<int> lastGeometry;
  // What to look at when a step fails: the last picture (kept) and the program's log.
  auto explain = [&](const std::string& step) {
    std::string saved;
    if (lastGeometry.size() == 4 && last.size() == size_t(lastGeometry[2]) * lastGeometry[3] * 3) {
      saved = ::testing::TempDir() + "fullscreen-" + step + ".ppm";
      std::ofstream f(saved, std::ios::binary);
      f << "P6\n" << lastGeometry[2] << " " << lastGeometry[3] << "\n255\n";
      f.write(reinterpret_cast<const char*>(last.data()), std::streamsize(last.size()));
    }
    const std::string log = ProgramLog(run);
    return "step " + step + " after " + std::to_string(since()) + " ms, geometry " +
           ::testing::PrintToString(lastGeometry) + ", last picture " + saved + "\nprogram log's end:\n" +
           log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  };
  // Waits (for minutes at most: a loaded machine draws slowly) until `count` different
  // frame numbers showed in a clip whose place `fits` allows; true when they did and the
  // clip is still in such a place then. The place is found on a whole picture that shows
  // a number; then, for pace, only the band of the boxes is read, and only those readings
  // count (a picture caught mid-change may place the clip wrongly once); a run of
  // unreadable bands sends it back to a whole picture.
  auto frames = [&](size_t count, const std::function<bool(const ClipPlace&)>& fits, ClipPlace* place) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::set<int> seen;
    auto whole = [&](ClipPlace* p) {
      lastGeometry = client.Geometry(w);
      if (lastGeometry.size() != 4) return false;
      last = x.Screenshot(w, 0, 0, lastGeometry[2], lastGeometry[3]);
      if (!FindClip(last, lastGeometry[2], lastGeometry[3], kClipW, kClipH, p) || !fits(*p)) return false;
      return FrameAt(last, lastGeometry[2], lastGeometry[3], *p, kClipW) >= 0;
    };
    bool found = false;
    int unread = 0;
    while (seen.size() < count && std::chrono::steady_clock::now() < end) {
      if (!found || unread >= 25) {
        found = whole(place);
        unread = 0;
      } else {
        const int width = lastGeometry[2];
        const int band = std::clamp(int(place->top + 40 * place->scaleY) + 1, 1, lastGeometry[3]);
        const int frame = FrameAt(x.Screenshot(w, 0, 0, width, band), width, band, *place, kClipW);
        if (frame >= 0) seen.insert(frame);
        unread = frame >= 0 ? 0 : unread + 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ClipPlace still;
    return seen.size() >= count && whole(&still);
  };
  auto waitForGeometry = [&](const std::vector<int>& g) {
    return WaitFor([&] { return (lastGeometry = client.Geometry(w)) == g; }, kHangBoundMs, 100);
  };
  // Whether the window's OSD layers were last bound to its whole client area of size
  // {w, h} (the window logs "Accelerator rect {{x, y}, {w, h}}" on each change).
  auto layers = [&] {
    const std::string log = ProgramLog(run);
    const std::regex line("Accelerator rect \\{\\{(-?[0-9]+), (-?[0-9]+)\\}, \\{([0-9]+), ([0-9]+)\\}\\}");
    std::vector<int> rect;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
      rect = {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])};
    return rect;
  };
  auto waitForLayers = [&](const std::vector<int>& size) {
    const std::vector<int> expected = {0, 0, size[0], size[1]};
    return WaitFor([&] { return layers() == expected; }, kHangBoundMs, 100);
  };

  // Play the first channel. A click the grid did not take yet (it may still be rebuilding
  // as the cells' pictures arrive) leaves the grid up: only then is it clicked again.
  const auto windowedClip = [&](const ClipPlace& p) { return p.Width() > windowed[2] / 2; };
  ClipPlace before;
  bool playing = false;
  for (int click = 0; click < 3 && !playing; ++click) {
    ClickPlay(client, w, 0);
    playing = frames(4, windowedClip, &before);
    if (!playing && !WaitForGrid(w)) break;
  }
  ASSERT_TRUE(playing) << explain("play");

  Xdotool("windowactivate --sync " + std::to_string(w));
  Xdotool("key F11");
  ASSERT_TRUE(waitForGeometry({0, 0, kScreenW, kScreenH})) << explain("enter");
  // The video box is laid out for the screen, and the pictures go on.
  ClipPlace full;
  const auto fullClip = [&](const ClipPlace& p) { return p.Width() > windowed[2] && p.scaleY * kClipH > windowed[3]; };
  EXPECT_TRUE(frames(4, fullClip, &full)) << explain("full");

  // The OSD layers cover the screen: the window bound them to the whole screen (the
  // program's log names the place on each change), and the top panel that F1 shows
  // reaches both side edges (its ground, 3/4 of #102030, over the clip's black top band
  // or, beside the clip that keeps its aspect on the wider screen, over the page's
  // ground #0062AA). The panel goes again 4 s after the key.
  EXPECT_TRUE(waitForLayers({kScreenW, kScreenH})) << explain("layers");
  auto ground = [&](int px, int py) {
    const std::vector<uint8_t> p = x.Screenshot(w, px, py, 1, 1);
    auto near = [&](int r, int g, int b) {
      return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
    };
    return p.size() == 3 && (near(12, 24, 36) || near(12, 48, 79));
  };
  auto whole = [&] {
    lastGeometry = client.Geometry(w);
    if (lastGeometry.size() == 4) last = x.Screenshot(w, 0, 0, lastGeometry[2], lastGeometry[3]);
  };
  Xdotool("key F1");
  bool across = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       !across && std::chrono::steady_clock::now() < end;) {
    across = ground(2, 60) && ground(kScreenW - 3, 60);
    if (!across) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  if (!across) whole();
  EXPECT_TRUE(across) << explain("panel");
  bool gone = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       !gone && std::chrono::steady_clock::now() < end;) {
    gone = !ground(kScreenW - 3, 60);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!gone) whole();
  EXPECT_TRUE(gone) << explain("panel-gone");

  // A second request (the window manager's) changes nothing.
  RequestFullScreen(client.Get(), w);
  ClipPlace again;
  EXPECT_TRUE(frames(4, fullClip, &again)) << explain("again");
  EXPECT_EQ(client.Geometry(w), (std::vector<int>{0, 0, kScreenW, kScreenH}));
  // (A blended edge column may count as the clip's or not.)
  EXPECT_NEAR(again.left, full.left, 2);
  EXPECT_NEAR(again.right, full.right, 2);

  // Leaving: the old frame, the old video box, still playing.
  Xdotool("key F11");
  EXPECT_TRUE(waitForGeometry(windowed)) << explain("leave");
  EXPECT_TRUE(waitForLayers({windowed[2], windowed[3]})) << explain("layers-back");
  ClipPlace after;
  EXPECT_TRUE(frames(4, windowedClip, &after)) << explain("after");
  EXPECT_NEAR(after.left, before.left, 2);
  EXPECT_NEAR(after.right, before.right, 2);
  EXPECT_NEAR(after.top, before.top, 3.0);
  EXPECT_NEAR(after.scaleY, before.scaleY, 0.02);

  // Page Down: the next channel's numbered pictures fill the window.
  const std::string opening = "Playback: Opening channel";
  const int openedBefore = Occurrences(ProgramLog(run), opening);
  const int firstConnections = ChannelConnections();
  auto nextShows = [&] {
    lastGeometry = client.Geometry(w);
    last = x.Screenshot(w, 0, 0, kWidth, kHeight);
    return lastGeometry == windowed && last.size() == size_t(kWidth) * kHeight * 3 &&
           ReadFrameNumber(last.data(), kWidth, kHeight) >= 0;
  };
  auto until = [](const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
      if (done()) return true;
    return false;
  };
  Xdotool("windowactivate --sync " + std::to_string(w));
  Xdotool("key Next");
  ASSERT_TRUE(until(nextShows)) << explain("next");
  const auto nextAt = std::chrono::steady_clock::now();
  Xdotool("key F11");
  EXPECT_TRUE(waitForGeometry({0, 0, kScreenW, kScreenH})) << explain("enter again");
  Xdotool("key F11");
  EXPECT_TRUE(waitForGeometry(windowed)) << explain("leave again");
  const double toggled = std::chrono::duration<double>(std::chrono::steady_clock::now() - nextAt).count();
  ASSERT_EQ(Occurrences(ProgramLog(run), opening), openedBefore + 1)
      << "the channel ended before the toggles were done, " << toggled << " s after it played";
  // Its stream ends: the channel watched is opened again.
  const bool watched = until([&] {
    return Occurrences(ProgramLog(run), opening) > openedBefore + 1 && Title(client.Get(), w) == "Velmora TV - TV Two" &&
           nextShows();
  });
  const std::string log = ProgramLog(run);
  const std::regex named(opening + " (\\S+)");
  std::string reopened;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), named); it != std::sregex_iterator(); ++it)
    reopened = (*it)[1];
  EXPECT_EQ(reopened, "tv2\\2") << "the channel opened again";
  EXPECT_TRUE(watched) << "title \"" << Title(client.Get(), w) << "\"\n" << explain("reopen");
  EXPECT_EQ(ChannelConnections(nextStats), 2);
  EXPECT_EQ(ChannelConnections(), firstConnections) << "the first channel was opened again";
  std::printf("the next channel: toggled twice %.1f s after it played\n", toggled);

  // Page Up: the first channel plays again, and F1's strip marks it: its row, logo
  // included, under the light veil of the strip's cursor (#40FFFFFF), the other rows bare.
  // A row's logo is read below its name (the rows 72 x 56 from (176, 288) of the layout,
  // the logo 60 x 45 at 4, its name at 14): how far its colour was lifted from the
  // service's.
  const int openedAgain = Occurrences(ProgramLog(run), opening);
  Xdotool("windowactivate --sync " + std::to_string(w));
  Xdotool("key Prior");
  EXPECT_TRUE(until([&] {
    return Occurrences(ProgramLog(run), opening) > openedAgain && Title(client.Get(), w) == "Velmora TV - TV One";
  }))
      << "title \"" << Title(client.Get(), w) << "\"\n" << explain("previous");
  const std::vector<std::array<int, 3>> logoColours = LogoColours(5);
  ASSERT_EQ(logoColours.size(), 5u);
  auto rows = [&] {
    std::string marks;
    for (int k = 0; k < 5; ++k) {
      const int lift = RowLift(last, k, logoColours[size_t(k)]);
      marks += lift > 45 ? 'm' : std::abs(lift) < 20 ? '-' : '?';
    }
    return marks;
  };
  // The strip as it settles: one row marked, the same in two pictures running.
  std::set<std::string> seen;
  std::string settled, previous;
  lastGeometry = windowed;
  ShowPanels(w, &last, [&] {
    const std::string marks = rows();
    seen.insert(marks);
    if (std::count(marks.begin(), marks.end(), 'm') == 1 && marks.find('?') == std::string::npos && marks == previous)
      settled = marks;
    previous = marks;
    return !settled.empty();
  });
  EXPECT_EQ(settled, "m----") << "the strip's rows seen (m marked, - bare, ? neither): "
                              << ::testing::PrintToString(seen) << "\n"
                              << explain("strip");

  Quit(run, client, w);
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The newest scene the program wrote of its window's on-screen layers
// (VELMORA_OVERLAY_DUMP_DIR, Engine/LinuxDesktop/OverlayRecorder.h): its number (0 before
// the first) and whether any layer of it shows (a panel over the picture, or fading).
int NewestScene(const std::string& folder, bool* layerShown) {
  int newest = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    int n = 0;
    if (std::sscanf(entry.path().filename().c_str(), "scene-%d.json", &n) == 1) newest = std::max(newest, n);
  }
  *layerShown = false;
  if (newest == 0) return 0;
  const std::string scene = ReadFileBytes(folder + "/scene-" + std::to_string(newest) + ".json");
  const std::regex alpha("\"alpha\": ([0-9.]+)");
  for (std::sregex_iterator it(scene.begin(), scene.end(), alpha), end; it != end; ++it)
    *layerShown = *layerShown || std::stod((*it)[1]) > 0;
  return newest;
}

// A still test card (the first picture of ffmpeg's test pattern, its circle a circle as
// shown, with a tone under it), width x height pixels of sample aspect sar, five minutes
// long: every picture of the channel is the same, so a screen is judged without knowing
// which picture it shows. Written under the scratch folder; empty when it cannot be made.
std::string StillCard(const ScratchDir& scratch, int width, int height, int sar) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string path = scratch.file("card-" + size + "-" + std::to_string(sar) + ".mkv");
  const std::string bytes = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i testsrc=size=" + size +
          ":rate=25,trim=end_frame=1,loop=loop=-1:size=1,setpts=N/25/TB,setsar=" + std::to_string(sar) +
          " -f lavfi -i sine=frequency=440:sample_rate=44100 -t 300 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
          "-g 25 -c:a aac -f matroska -",
      {});
  return !bytes.empty() && WriteFileBytes(path, bytes) ? path : "";
}

// A still channel as the test TV service makes its own (tools/testpeers/tv_media.py): an
// X file whose stream type names only the coded size, width x height, the pixels' aspect
// sarX:sarY told by the H.264 stream alone; seconds long. *x is the X file; the result
// the channel's video as an H.264 stream (ffmpeg's reference); empty when either cannot
// be made.
std::string ServiceCard(const ScratchDir& scratch, int width, int height, int sarX, int sarY, int seconds,
                        std::string* x) {
  const std::string name = "card-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(sarX) + "-" + std::to_string(sarY);
  const std::string options = " --seconds " + std::to_string(seconds) + " --size " + std::to_string(width) + "x" +
                              std::to_string(height) + " --sar " + std::to_string(sarX) + ":" +
                              std::to_string(sarY) + " --still";
  const std::string media = "/usr/bin/python3 '" + SourceTreePath("tools/testpeers/tv_media.py") + "' ";
  *x = scratch.file(name + ".x");
  const std::string h264 = scratch.file(name + ".h264");
  RunCommand(media + "channel Card 9 '" + *x + "'" + options + " 2>&1");
  RunCommand(media + "h264 Card 9 '" + h264 + "'" + options + " 2>&1");
  return ReadFileBytes(*x).empty() || ReadFileBytes(h264).empty() ? "" : h264;
}

// Every picture keeps its display aspect, in the window (640 x 360) and in full screen
// (1280 x 1024): a 4:3 channel, a 16:9 one, one of 320 x 240 pixels twice as wide as high
// (8:3) and one of 480 x 360 pixels of 4:3 (16:9) that only its H.264 stream tells, as the
// service's own channels do, are each drawn fitted into the video area, pillarboxed or
// letterboxed (the page's ground in the bands), that last one also after the channel
// ended and was opened again. The screen matches ffmpeg's picture fitted so, and the
// picture stretched over the area (as pan mode drew it, or as a renderer blind to the
// pixels' aspect would) clearly worse; the 16:9 picture fills the 16:9 window either way.
// Each channel is chosen on the matrix.
TEST_F(ProgramPlaybackTest, PicturesKeepTheirDisplayAspectInTheWindowAndInFullScreen) {
  constexpr int kScreenW = 1280, kScreenH = 1024;
  // A fitted picture: what the chain's two scalings and the 4:2:0 colours cost against
  // ffmpeg's one bilinear scaling, per channel value (1.2 to 4.6 measured; the opening's
  // panel over it adds as much again, so a picture counts only while no panel shows); the
  // stretched one must be further off than twice that and more (20 to 86 measured).
  constexpr double kFitted = 8, kMargin = 6;
  // The page's ground, which shows in the bands beside or above the picture.
  constexpr uint32_t kGround = 0x0062AA;
  struct Channel {
    const char* what;
    int width, height, sarX, sarY;
    // The pixels' aspect told by the H.264 stream alone, as the service's channels tell it
    // (a card of its own media tool), not by the stream's type too (ffmpeg's card remuxed);
    // such a card lasts kShort seconds, and the channel, opened again at its end, is
    // judged again.
    bool streamAlone;
  };
  constexpr int kShort = 10;
  const Channel channels[] = {{"4:3", 320, 240, 1, 1, false},
                              {"16:9", 640, 360, 1, 1, false},
                              {"320 x 240 of 2:1 pixels", 320, 240, 2, 1, false},
                              {"480 x 360 of 4:3 pixels told by the stream", 480, 360, 4, 3, true}};
  ASSERT_TRUE(x.Started()) << x.Error();
  EnsureProcessServices();
  std::vector<std::string> cards, xs, addresses;
  for (const Channel& c : channels) {
    xs.emplace_back();
    cards.push_back(c.streamAlone ? ServiceCard(scratch, c.width, c.height, c.sarX, c.sarY, kShort, &xs.back())
                                  : StillCard(scratch, c.width, c.height, c.sarX / c.sarY));
    ASSERT_FALSE(cards.back().empty()) << c.what;
  }
  for (size_t i = 1; i < cards.size(); ++i) {
    std::string error;
    if (xs[i].empty()) {
      xs[i] = cards[i] + ".x";
      ASSERT_TRUE(RemuxToX(cards[i], xs[i], &error)) << error;
    }
    std::vector<std::string> options = {"--file", xs[i], "--live"};
    if (!channels[i].streamAlone) options.push_back("--hold-open");
    addresses.push_back(Serve(options, cards[i] + ".log"));
    ASSERT_FALSE(addresses.back().empty());
  }
  holdOpen = true;
  ASSERT_EQ(StartPeers(addresses, "e2e_avc_aac.mp4", cards[0]), "");
  // ffmpeg's pictures in the window's and the screen's video area, fitted and stretched.
  struct Area {
    const char* where;
    int width, height;
  };
  const Area areas[] = {{"window", kWidth, kHeight}, {"full screen", kScreenW, kScreenH}};
  std::vector<std::vector<uint8_t>> fitted[2], stretched[2];
  for (size_t i = 0; i < cards.size(); ++i)
    for (int a = 0; a < 2; ++a) {
      fitted[a].emplace_back(), stretched[a].emplace_back();
      ASSERT_TRUE(AreaPicture(cards[i], areas[a].width, areas[a].height, true, kGround, &fitted[a].back()));
      ASSERT_TRUE(AreaPicture(cards[i], areas[a].width, areas[a].height, false, kGround, &stretched[a].back()));
    }

  XWindowManager wm(x.Display());
  ASSERT_TRUE(wm.Started()) << wm.Error();
  // The program writes down its on-screen layers: which pictures no panel covers.
  const std::string overlay = scratch.file("overlay");
  std::filesystem::create_directories(overlay);
  environment.push_back("VELMORA_OVERLAY_DUMP_DIR=" + overlay);
  ProgramRun run;
  XClient client(x.Display());
  const Window w = OnTheMatrix(run, client);
  if (!w) return;
  const std::vector<int> windowed = client.Geometry(w);
  ASSERT_EQ(windowed.size(), 4u);
  ASSERT_EQ(windowed[2], kWidth);
  ASSERT_EQ(windowed[3], kHeight);

  // Waits (two minutes at most: on a loaded machine the opening's panel may stay a long
  // while) for a picture of the area that shows channel i fitted, taken while no panel
  // shows (the program's newest scene of its layers shows none, before the picture and
  // after it): near the fitted reference and, where stretching changes the picture,
  // clearly further from the stretched one.
  auto judge = [&](size_t i, int a, const std::string& step) {
    SCOPED_TRACE(std::string(channels[i].what) + " in the " + areas[a].where);
    const int aw = areas[a].width, ah = areas[a].height;
    const bool differs = RgbMeanDifference(fitted[a][i], stretched[a][i]) > kMargin;
    std::vector<uint8_t> best;
    double bestFitted = 255, bestStretched = 255;
    bool shown = false;
    int covered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    do {
      bool layer = true, layerAfter = true;
      const int scene = NewestScene(overlay, &layer);
      std::vector<uint8_t> shot = x.Screenshot(w, 0, 0, aw, ah);
      const bool bare = !layer && NewestScene(overlay, &layerAfter) == scene && !layerAfter;
      covered += !bare;
      const double d = RgbMeanDifference(shot, fitted[a][i]), s = RgbMeanDifference(shot, stretched[a][i]);
      shown = bare && d <= kFitted && (!differs || s > 2 * d + kMargin);
      if (shown || d < bestFitted) bestFitted = d, bestStretched = s, best = std::move(shot);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (!shown && std::chrono::steady_clock::now() < end);
    std::printf("%s in the %s: %.1f from the picture fitted, %.1f from it stretched (%d pictures before under "
                "a panel)\n",
                channels[i].what, areas[a].where, bestFitted, bestStretched, covered);
    auto saved = [&] {
      std::string where;
      if (best.size() == size_t(aw) * ah * 3) {
        where = ::testing::TempDir() + "aspect-" + step + ".ppm";
        std::ofstream f(where, std::ios::binary);
        f << "P6\n" << aw << " " << ah << "\n255\n";
        f.write(reinterpret_cast<const char*>(best.data()), std::streamsize(best.size()));
      }
      // The types the chain saw, and the log's end.
      const std::string log = ProgramLog(run);
      std::string types;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);)
        if (line.find("media type: ") != std::string::npos || line.find("[Converter] Type: ") != std::string::npos)
          types += line + "\n";
      return "the closest picture " + where + "\ntypes:\n" + types + "program log's end:\n" +
             log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    };
    EXPECT_TRUE(shown) << "never the picture fitted: at best " << bestFitted << " from it, " << bestStretched
                       << " from it stretched; " << saved();
  };
  auto waitForGeometry = [&](const std::vector<int>& g) {
    return WaitFor([&] { return client.Geometry(w) == g; }, kHangBoundMs, 100);
  };

  for (size_t i = 0; i < cards.size(); ++i) {
    const std::string step = std::to_string(i + 1);
    if (i > 0) {
      // Back to the matrix (a first Escape may only hide the panels).
      for (int press = 0; press < 5 && !WaitForGrid(w, 5000); ++press) {
        Xdotool("windowactivate --sync " + std::to_string(w));
        Xdotool("key Escape");
      }
      ASSERT_TRUE(WaitForGrid(w)) << "the matrix did not come back after channel " << i;
    }
    // The cell's play button, again while the grid stays (it may still be rebuilding as
    // the cells' pictures arrive and not take the click).
    bool left = false;
    for (int click = 0; click < 3 && !left; ++click) {
      ClickPlay(client, w, int(i));
      for (int k = 0; k < 100 && !(left = !WaitForGrid(w, 0)); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(left) << "the matrix stayed after clicks on channel " << step;
    const size_t logBefore = ProgramLog(run).size();
    for (int open = 1; open <= (channels[i].streamAlone ? 2 : 1); ++open) {
      const std::string at = step + (open > 1 ? "-reopened" : "");
      if (open > 1) {
        // The card ends; the program opens the channel again (two starts since the click).
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        auto starts = [&] { return Occurrences(ProgramLog(run).substr(logBefore), "Playback Started"); };
        while (starts() < 2 && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_GE(starts(), 2) << "channel " << step << " was not opened again";
      }
      judge(i, 0, at + "-window");
      Xdotool("windowactivate --sync " + std::to_string(w));
      Xdotool("key F11");
      ASSERT_TRUE(waitForGeometry({0, 0, kScreenW, kScreenH})) << "full screen, channel " << at;
      judge(i, 1, at + "-full");
      Xdotool("key F11");
      ASSERT_TRUE(waitForGeometry(windowed)) << "back from full screen, channel " << at;
    }
  }
  Quit(run, client, w);
}

}  // namespace
}  // namespace velmora::test
