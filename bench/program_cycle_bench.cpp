// The TV program's main thread, in this process as the program runs it (the application
// delegate, its window and pages on a private X server, the test TV service whose first
// channel is a live xttp stream of a numbered 60-s clip), driven by SDL input events:
//   update_cycle/ours    the main thread's processor time per update cycle of the
//                        playback page (the loop's passes from one 10-ms tick of the
//                        application's timer to the next: the tick's update pass, the
//                        window's composition of video and OSD layers, the events
//                        between) while the OSD panel fades in and out, against
//   update_cycle/plain   the same cycle with the panel hidden (the ratio is the fade's
//                        cost); counter budget_share: the fading cycle's share of the
//                        10-ms timer period
//   pointer_move/ours    one pointer move while the left button is held on the list
//                        page's channel list (pressed on a row, moved up and down over
//                        the list, released after the run), handled on the main thread
//                        (real time: a wait on the X server counts), against
//   pointer_move/reference  the same motion events pushed and polled by a bare SDL loop
//   zap/ours             Return on the main page's first channel until the first picture
//                        of the channel is presented, median of 10 (printed, with the
//                        ratio to the 500 ms goal), against
//   zap/reference        velmora_play's player opening the same stream to its first
//                        picture
// The update cycle counts the main thread's processor time only (Mesa's rasteriser
// threads and the decoders' threads are not counted). Nothing is asserted.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "bench/support/BenchMain.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/XRemux.h"
#include "tools/velmora_play/Player.h"
// Last: Xlib's macros.
#include "bench/support/TVProgramHost.h"

// SDL, D-Bus, X and Mesa keep allocations of their own to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return velmora::test::kDesktopLeakSuppressions; }

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTickMs = CApplicationDelegate::kTimerIntervalMs;
constexpr double kZapGoalMs = 500;
// The list page's channel list: 240 wide from the window's left, below the 60 captions.
constexpr int kListX = 120, kListTop = 100, kListBottom = 300;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The X server, the peers and the program, made on first use; torn down at exit.
struct SProgram : CTVProgramHost {
  std::unique_ptr<velmora::test::PeerProcess> stream, service;
  std::string channel;

  SProgram() {
    if (!error.empty()) return;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!(error = StartPeers()).empty()) return;
    Start("http://127.0.0.1:" + port);
  }
  ~SProgram() {
    Stop();
    service.reset();
    stream.reset();
  }

  // The numbered 60-s clip as a live xttp channel, and the service whose first channel it
  // is (its other live channels have no server); empty, or why not.
  std::string StartPeers() {
    const std::string clip = velmora::test::CodecFixturePath("e2e_skin_avc_aac.mp4");
    if (clip.empty()) return "the clip cannot be made";
    const std::string x = dir.file("channel.x");
    std::string why;
    if (!velmora::test::RemuxToX(clip, x, &why)) return "the X channel cannot be made: " + why;
    stream = std::make_unique<velmora::test::PeerProcess>(
        "xttp_server.py", std::vector<std::string>{"--file", x, "--live", "--port", "0", "--max-seconds", "3600"});
    const std::string line = stream->ReadLine(60000);
    if (line.rfind("PORT ", 0) != 0) return "the xttp test server did not start";
    channel = "xttpt://127.0.0.1:" + line.substr(5) + "/live";
    const std::string fixtures = dir.file("fixtures");
    velmora::test::RunCommand("cp -r '" + velmora::test::SourceTreePath("tools/testpeers/tv_fixtures") + "' '" +
                              fixtures + "'");
    std::string playlist = velmora::test::ReadFileBytes(fixtures + "/playlist.xml");
    const std::string live = "<url>xttpt://@live:1@/live</url>";
    const size_t at = playlist.find(live);
    if (at == std::string::npos) return "the playlist fixture has no live channel 1";
    playlist.replace(at, live.size(), "<url>" + channel + "</url>");
    velmora::test::WriteFileBytes(fixtures + "/playlist.xml", playlist);
    service = std::make_unique<velmora::test::PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--no-live", "--fixtures", fixtures,
                                                  "--max-seconds", "3600", "--log", dir.file("service.log")});
    const std::string first = service->ReadLine(120000);
    if (first.rfind("PORT ", 0) != 0) return "the test TV service did not start";
    port = first.substr(5);
    return "";
  }

  IVelmoraMobileOSDFilter* OSD() {
    auto* page = TV() ? dynamic_cast<CVelmoraTV_Playback*>(TV()->GetPage(eVelmoraTVStatePlayback)) : nullptr;
    return page ? page->GetOSDFilter() : nullptr;
  }
  CControlOSDPanel* Panel(const char16_t* name) {
    IVelmoraMobileOSDFilter* osd = OSD();
    VVelmoraMobileOSDPanel panel = osd ? osd->FindPanel(name) : VVelmoraMobileOSDPanel();
    return panel ? dynamic_cast<CControlOSDPanel*>(panel.get()) : nullptr;
  }

  void Button(int x, int y, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowID();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }

  // Return on the main page's current channel (the first) until its first picture is
  // presented; the seconds it took, or -1.
  double Zap() {
    if (!ToMain()) return -1;
    RunFor(0.5);
    CNativeVideoView* video = Video();
    const int before = video ? video->presentations() : 0;
    const auto start = Clock::now();
    Key(SDL_SCANCODE_RETURN, true);
    Key(SDL_SCANCODE_RETURN, false);
    if (!RunUntil([&] { return Video() && Video()->presentations() > before; }, 60)) return -1;
    return Since(start);
  }
  // The playback page playing, with pictures coming: zapped anew when not.
  bool Playing() {
    if (TV()->GetState() == eVelmoraTVStatePlayback && Video()) {
      const int before = Video()->presentations();
      RunFor(0.3);
      if (Video()->presentations() > before) return true;
    }
    return Zap() >= 0;
  }

  std::string port;
};

SProgram* Program(benchmark::State& state) { return BenchProgram<SProgram>(state); }

// One update cycle: the passes from one tick of the application's timer to the next
// (10 ms of passes while the timer is off); the main thread's processor time in seconds.
double UpdateCycle(SProgram& p) {
  const int ticks = p.app->Ticks();
  const auto start = Clock::now();
  const double cpu = ThreadSeconds();
  while (p.app->Ticks() == ticks && !(Since(start) * 1000 >= kTickMs && !p.app->IsDynamic()))
    p.app->RunOnce(int(kTickMs));
  return ThreadSeconds() - cpu;
}

void UpdateCycleBench(benchmark::State& state, bool fading) {
  SProgram* p = Program(state);
  if (!p) return;
  if (!p->Playing()) return state.SkipWithError("the channel does not play");
  CControlOSDPanel* main = p->Panel(u"osd-main");
  IVelmoraMobileOSDFilter* osd = p->OSD();
  if (!main || !osd) return state.SkipWithError("the playback page has no OSD panel \"osd-main\"");
  if (!fading) {
    osd->HidePanels(false);
    if (!p->RunUntil([&] { return main->HiddenLevel() >= 256; }, 30))
      return state.SkipWithError("the panel does not hide");
  }
  double total = 0;
  int64_t measured = 0;
  for (auto _ : state) {
    double took = -1;
    for (int cycles = 0; took < 0 && cycles < 100000; ++cycles) {
      const int level = main->HiddenLevel();
      if (fading && level >= 256) osd->ShowPanel(u"osd-main");
      if (fading && level == 0) osd->HidePanel(u"osd-main", false);
      const double t = UpdateCycle(*p);
      if (fading ? level > 0 && level < 256 : level >= 256) took = t;
    }
    if (took < 0) {
      state.SkipWithError(fading ? "the panel does not fade" : "the panel shows");
      break;
    }
    state.SetIterationTime(took);
    total += took;
    ++measured;
  }
  if (measured) state.counters["budget_share"] = total / double(measured) / (kTickMs / 1000);
  osd->HidePanels(false);
}
void UpdateCycleOurs(benchmark::State& state) { UpdateCycleBench(state, true); }
void UpdateCyclePlain(benchmark::State& state) { UpdateCycleBench(state, false); }

// The motion of move i: down and up the list, 2 pixels a step.
SDL_Event Motion(uint32_t window, int i) {
  const int span = kListBottom - kListTop;
  const int step = (i * 2) % (2 * span);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window;
  e.motion.state = SDL_BUTTON_LMASK;
  e.motion.x = kListX + (i & 7);
  e.motion.y = kListTop + (step < span ? step : 2 * span - step);
  e.motion.yrel = step < span ? 2 : -2;
  return e;
}

void PointerMoveOurs(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  if (p->TV()->GetState() != eVelmoraTVStateList) p->TV()->SetState(eVelmoraTVStateList, false, true);
  if (!p->RunUntil([&] { return p->TV()->GetState() == eVelmoraTVStateList; }, 60))
    return state.SkipWithError("the list page does not come up");
  p->RunFor(0.5);
  const uint32_t window = p->WindowID();
  p->Button(kListX, kListTop, true);
  p->loop->RunOnce(0);
  int i = 0;
  for (auto _ : state) {
    SDL_Event e = Motion(window, i++);
    SDL_PushEvent(&e);
    p->loop->RunOnce(0);
  }
  SDL_Event last = Motion(window, i);
  p->Button(last.motion.x, last.motion.y, false);
  p->loop->RunOnce(0);
}

void PointerMoveReference(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  int i = 0;
  for (auto _ : state) {
    SDL_Event e = Motion(p->WindowID(), i++);
    SDL_PushEvent(&e);
    SDL_Event got;
    while (SDL_PollEvent(&got)) benchmark::DoNotOptimize(got.type);
  }
}

void ZapOurs(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  std::vector<double> zaps;
  for (auto _ : state) {
    const double took = p->Zap();
    if (took < 0) {
      std::fprintf(stderr, "The program's log ends:\n%s\n", p->LogTail().c_str());
      state.SkipWithError("no picture of the channel within a minute of Return");
      break;
    }
    state.SetIterationTime(took);
    zaps.push_back(took);
  }
  p->ToMain();
  const double ms = Median(zaps) * 1000;
  state.counters["zap_ms"] = ms;
  state.counters["zap_vs_goal"] = ms / kZapGoalMs;
  std::printf("zap: Return on a live channel to its first picture, median of %zu: %.0f ms, ratio to the %.0f ms goal "
              "%.2f\n",
              zaps.size(), ms, kZapGoalMs, ms / kZapGoalMs);
}

// velmora_play's player on the same stream: open to the first picture presented, in a
// window of its own (the program shows its main page meanwhile).
void ZapReference(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  if (!p->ToMain()) return state.SkipWithError("the main page does not come back");
  for (auto _ : state) {
    velmora::CPlayer player(*p->loop);
    player.report = nullptr;
    const auto start = Clock::now();
    if (player.Open(p->channel) != velmora::CPlayer::kPlayed) {
      state.SkipWithError("velmora_play's player cannot open the channel");
      break;
    }
    player.Start();
    player.Run([&] { return player.VideoView()->presentations() == 0 && Since(start) < 60; });
    if (player.VideoView()->presentations() == 0) {
      state.SkipWithError("velmora_play's player showed no picture within a minute");
      break;
    }
    state.SetIterationTime(Since(start));
    player.Close();
  }
}

const int kCycles = BenchSize(1500, 20);
const int kMoves = BenchSize(20000, 200);
const int kZaps = BenchSize(10, 2);

BENCHMARK(UpdateCycleOurs)->Name("update_cycle/ours")->Iterations(kCycles)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateCyclePlain)
    ->Name("update_cycle/plain")
    ->Iterations(kCycles)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PointerMoveOurs)->Name("pointer_move/ours")->Iterations(kMoves)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PointerMoveReference)
    ->Name("pointer_move/reference")
    ->Iterations(kMoves)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ZapOurs)->Name("zap/ours")->Iterations(kZaps)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ZapReference)->Name("zap/reference")->Iterations(kZaps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
