// The TV program as a user meets it, in real time on a private X server against the local
// test TV service over https:
//   start_to_first_screen  the program started until its window shows the application's
//                          ground, against the stand-alone player started until its window
//                          shows the first picture of a short clip (the same engine, SDL and
//                          GL start-up without the application);
//   login_round_trip       Return on the login sheet until the service is asked for the
//                          playlist with the new session, against libcurl doing the same two
//                          requests (the login, then the playlist with its cookie) in this
//                          process over TLS.
// Nothing is asserted; the medians and their ratio are printed (support/BenchMain.h).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "bench/support/BenchMain.h"
#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace {

using velmora::test::ProgramRun;
using velmora::test::XClient;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "viewer@velmora.test";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The X server, the service with one account and a short clip, made on first use.
struct SStage {
  velmora::test::XvfbServer x{"1280x1024x24"};
  velmora::test::ScratchDir dir;
  std::unique_ptr<velmora::test::PeerProcess> service;
  std::string port, password = "Pw-bench-7c1e", clip, error;

  SStage() {
    if (!x.Started()) {
      error = x.Error();
      return;
    }
    velmora::test::RunCommand("bash '" + velmora::test::SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" +
                              dir.file("ca") + "' >/dev/null 2>&1");
    velmora::test::WriteFileBytes(dir.file("password"), password + "\n");
    chmod(dir.file("password").c_str(), 0600);
    service = std::make_unique<velmora::test::PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--no-live", "--max-seconds", "3600", "--tls-cert",
                                                  dir.file("ca/server.pem"), "--tls-key", dir.file("ca/server.key"),
                                                  "--log", dir.file("service.log"), "--account", kUser,
                                                  "--password-file", dir.file("password")});
    const std::string line = service->ReadLine(120000);
    if (line.rfind("PORT ", 0) != 0) {
      error = "the test TV service did not start";
      return;
    }
    port = line.substr(5);
    clip = dir.file("clip.mp4");
    velmora::test::RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                              "-pix_fmt yuv420p -c:v libx264 '" + clip + "'");
    if (velmora::test::ReadFileBytes(clip).empty()) error = "ffmpeg could not make the clip";
  }
  std::string Base() const { return "https://127.0.0.1:" + port; }
  std::string Log() const { return velmora::test::ReadFileBytes(dir.file("service.log")); }
};

SStage& Stage() {
  static SStage stage;
  return stage;
}

// The pixel at (x, y) of the window, or empty.
std::vector<uint8_t> Pixel(const SStage& s, Window w, int x, int y) { return s.x.Screenshot(w, x, y, 1, 1); }

// The first viewable top-level window named name whose pixel at (x, y) passes shown;
// 0 after timeoutMs.
template <class Shown>
Window WaitShown(SStage& s, const std::string& name, int x, int y, Shown shown, int timeoutMs) {
  XClient client(s.x.Display());
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (const Window w = client.FindWindow(name, 0)) {
      const std::vector<uint8_t> p = Pixel(s, w, x, y);
      if (p.size() == 3 && shown(p.data())) return w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

void Close(SStage& s, ProgramRun& run, Window w) {
  XClient(s.x.Display()).Close(w);
  run.Wait(30000);
}

void StartToFirstScreen(benchmark::State& state, bool ours) {
  SStage& s = Stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    ProgramRun run;
    const auto start = Clock::now();
    const bool spawned =
        ours ? run.Start({}, s.x.Display())
             : run.Spawn({velmora::test::BuildTreePath("tools/velmora_play"), s.clip}, s.x.Display(), {});
    // Ours: the application's ground beside the seal buttons; the player: a lit pixel of
    // the picture's middle.
    const Window w =
        !spawned ? 0
        : ours   ? WaitShown(s, "VelmoraTV", 300, 10,
                             [](const uint8_t* p) { return p[0] == 0x00 && p[1] == 0x62 && p[2] == 0xAA; }, 60000)
                 : WaitShown(s, "velmora_play", 160, 120,
                             [](const uint8_t* p) { return p[0] + p[1] + p[2] > 60; }, 60000);
    if (!w) return state.SkipWithError("the window did not show");
    state.SetIterationTime(SecondsSince(start));
    Close(s, run, w);
  }
}
void StartOurs(benchmark::State& state) { StartToFirstScreen(state, true); }
void StartReference(benchmark::State& state) { StartToFirstScreen(state, false); }

// The login sheet, once it shows its light ground.
Window Sheet(SStage& s, int timeoutMs) {
  XClient client(s.x.Display());
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (const Window found = client.FindProgramWindow(true, 0)) {
      const std::vector<uint8_t> p = Pixel(s, found, 4, 4);
      if (p.size() == 3 && p[0] > 0xC0) return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

void Xdotool(SStage& s, const std::string& args) {
  velmora::test::RunCommand("DISPLAY=" + s.x.Display() + " timeout 20 xdotool " + args + " 2>&1");
}

void LoginOurs(benchmark::State& state) {
  SStage& s = Stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  if (velmora::test::RunCommand("command -v xdotool").empty()) return state.SkipWithError("xdotool is missing");
  for (auto _ : state) {
    ProgramRun run;
    velmora::test::RunCommand("mkdir -p '" + run.Temp() + "/tmp'");
    // No secret service: every start asks for the login again.
    if (!run.Spawn({velmora::test::BuildTreePath("Apps/VelmoraTV"), "--service", s.Base(), "--ca-file",
                    s.dir.file("ca/ca.pem")},
                   s.x.Display(),
                   {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + run.Temp() + "/no-bus", "TMPDIR=" + run.Temp() + "/tmp"}))
      return state.SkipWithError("the program did not start");
    const Window sheet = Sheet(s, 60000);
    if (!sheet) return state.SkipWithError("no login sheet");
    const std::string w = std::to_string(sheet);
    Xdotool(s, "windowfocus --sync " + w + " type --delay 10 '" + kUser + "'");
    Xdotool(s, "windowfocus --sync " + w + " key Tab");
    Xdotool(s, "windowfocus --sync " + w + " type --delay 10 '" + s.password + "'");
    const size_t before = s.Log().size();
    const auto start = Clock::now();
    Xdotool(s, "windowfocus --sync " + w + " key Return");
    const std::regex listWithSession("/tv/playlist\\.xml[^\n]* cookie=\\*\\*\\*\n");
    bool done = false;
    while (!done && SecondsSince(start) < 30) {
      const std::string log = s.Log();
      done = log.size() > before && log.find("/login?", before) != std::string::npos &&
             std::regex_search(log.substr(log.find("/login?", before)), listWithSession);
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!done) return state.SkipWithError("the login did not come round");
    state.SetIterationTime(SecondsSince(start));
    XClient client(s.x.Display());
    if (const Window main = client.FindWindow("VelmoraTV", 10000)) Close(s, run, main);
  }
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

void LoginReference(benchmark::State& state) {
  SStage& s = Stage();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_CAINFO, s.dir.file("ca/ca.pem").c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    char* user = curl_easy_escape(curl, kUser, 0);
    char* pswd = curl_easy_escape(curl, s.password.c_str(), 0);
    const std::string login = s.Base() + "/login?return=playlist.xml&user=" + user + "&pswd=" + pswd + "&brand=Velmora";
    curl_free(user);
    curl_free(pswd);
    curl_easy_setopt(curl, CURLOPT_URL, login.c_str());
    const CURLcode first = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_URL, (s.Base() + "/tv/playlist.xml").c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    const CURLcode second = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (first != CURLE_OK || second != CURLE_OK) return state.SkipWithError("libcurl could not log in");
    state.SetIterationTime(SecondsSince(start));
  }
}

const int kRuns = BenchSize(3, 1);

BENCHMARK(StartOurs)->Name("start_to_first_screen/ours")->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StartReference)
    ->Name("start_to_first_screen/reference")
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoginOurs)->Name("login_round_trip/ours")->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoginReference)
    ->Name("login_round_trip/reference")
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
