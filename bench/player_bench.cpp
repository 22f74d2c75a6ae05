// The player as the program plays, in one process: the engine's whole chain (source to
// rendering, the window on an X server, SDL's disk audio driver as the loudspeaker).
//   first_frame/ours        open to first picture presented (the window's own count of
//                           presentations) through the playback controller, against
//   first_frame/reference   libavformat opening the same file and libavcodec decoding its
//                           first picture (real time, both; the ratio line compares them),
//                           and against
//   first_frame/plain       the same chain wired by hand, without the controller (its
//                           worker, events and monitor: the ratio should be about 1)
//   zap                     a live X channel on loopback (tools/testpeers/xttp_server.py),
//                           its address as the playback page decorates it: OpenURLs on the
//                           controller already playing it, in its window, to the next
//                           picture presented, median of 10, against the 500 ms goal
//                           (counter zap_vs_goal) and against velmora_play's open to first
//                           picture of the same stream (zap_vs_first_frame)
//   seek/ours               the flash-and-beep clip played for 1 s, then SetTimePosition
//                           to 6 s: the time until the next picture is presented, against
//   seek/reference          libavformat's av_seek_frame to 6 s on the opened file and
//                           libavcodec decoding from there to the first picture at or
//                           after 6 s
//   av_offset               the flash-and-beep clip played for 10 s: when each flash was
//                           presented against when its beep was heard; mean and largest
//                           offset in ms and as a ratio to the 20 ms goal (counters)
//   seek_settle             the same clip played, moved to 4.6 s after 1.5 s: the time from
//                           the seek until every later offset stays inside EBU R37 (sound
//                           at most 40 ms early, 60 ms late); -1 when it never does
//   skin_cycle/ours         the skinned player (velmora_play --skin: the test skin's player
//                           window, its on-screen panel over the e2e clip): main-thread
//                           time of one pass of the skin host's update cycle (the update
//                           driver, the OSD laid out and its panels moved on, the panel
//                           repainted) while the panel fades in and out, against
//   skin_cycle/plain        the same pass with the panel hidden (the ratio is the fade's
//                           cost); counters: budget_share, the fading pass's share of a
//                           25 fps frame period (40 ms), and moving_pass_us, the mean of
//                           the passes that moved the fade on (the OSD is laid out every
//                           20 ms, the passes between only run the update driver)
// Without DISPLAY a private Xvfb is started (SDL's offscreen driver when there is none); a
// benchmark that finds no display is skipped with the reason. The measuring is
// bench/support/PlaybackProbe.h. PLAYER_BENCH_REPORT=1 prints the player's report lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "bench/support/PlaybackProbe.h"
#include "bench/support/DirectPlayer.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/XRemux.h"
#include "tools/velmora_play/Player.h"
#include "tools/velmora_play/SkinHost.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

// The leak check belongs to the tests (the player's end-to-end test runs this chain under
// it): in one process with X, GL and SDL the loader keeps allocations whose stacks no
// suppression can name.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

using velmora::CPlayer;

constexpr int kRate = 44100, kChannels = 2;
constexpr double kGoalMs = 20;
constexpr double kZapGoalMs = 500;
constexpr double kEarlyMs = 40, kLateMs = 60;  // EBU R37: sound early (offset +) or late (−)

// The process's display, sound file and main loop, made on first use on the main thread.
struct SStage {
  std::unique_ptr<velmora::test::XvfbServer> xvfb;
  velmora::test::ScratchDir dir;
  std::string sound = dir.file("sound.raw");
  std::unique_ptr<CDesktopMainLoop> loop;
};

// Kept to the end of the process; going, it closes the loop and stops the X server.
std::unique_ptr<SStage> g_stage;

SStage& Stage() {
  static SStage* stage = [] {
    EnsureBenchServices();
    g_stage = std::make_unique<SStage>();
    SStage* s = g_stage.get();
    if (!std::getenv("DISPLAY")) {
      s->xvfb = std::make_unique<velmora::test::XvfbServer>("1024x768x24");
      if (s->xvfb->Started())
        setenv("DISPLAY", s->xvfb->Display().c_str(), 1);
      else
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", s->sound.c_str(), 1);
    s->loop = std::make_unique<CDesktopMainLoop>();
    return s;
  }();
  return *stage;
}

std::string Fixture(benchmark::State& state, const char* name) {
  std::string path = velmora::test::CodecFixturePath(name);
  if (path.empty()) state.SkipWithError((std::string("fixture ") + name + " cannot be made").c_str());
  return path;
}

// Opens and starts path in player, silently; false (the benchmark skipped) when it cannot.
template <class Player>
bool Begin(benchmark::State& state, Player& player, const std::string& path) {
  if (!std::getenv("PLAYER_BENCH_REPORT")) player.report = nullptr;
  unlink(Stage().sound.c_str());
  const int opened = player.Open(path);
  if (opened == Player::kNoDisplay) {
    state.SkipWithError("no display (neither DISPLAY, Xvfb nor SDL's offscreen driver)");
    return false;
  }
  if (opened != Player::kPlayed) {
    state.SkipWithError(("the player cannot open " + path).c_str());
    return false;
  }
  player.Start();
  return true;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Open to the first picture presented with a fresh Player on path (false, the benchmark
// skipped, when it cannot); *took is the time in seconds.
template <class Player>
bool OpenToFirstPicture(benchmark::State& state, const std::string& path, double* took) {
  Player player(*Stage().loop);
  const auto start = std::chrono::steady_clock::now();
  if (!Begin(state, player, path)) return false;
  player.Run([&] { return player.VideoView()->presentations() == 0 && Since(start) < 10; });
  if (player.VideoView()->presentations() == 0) {
    state.SkipWithError("no picture within 10 s");
    return false;
  }
  *took = Since(start);
  return true;
}

// Open to the first picture presented, with Player (the controller's or the hand-wired
// chain), on the fixture; the mean time in ms (0 when none was measured). One untimed run
// comes first: the first window, GL context and sound device of the process cost seconds
// more, and whichever variant ran first paid for them.
template <class Player>
double FirstFrame(benchmark::State& state) {
  const std::string path = Fixture(state, "e2e_avc_aac.mp4");
  double total = 0, took = 0;
  int measured = 0;
  if (path.empty() || !OpenToFirstPicture<Player>(state, path, &took)) return 0;
  for (auto _ : state) {
    if (!OpenToFirstPicture<Player>(state, path, &took)) break;
    state.SetIterationTime(took);
    total += took;
    ++measured;
  }
  return measured ? total * 1000 / measured : 0;
}

void FirstFrameOurs(benchmark::State& state) { FirstFrame<CPlayer>(state); }
void FirstFramePlain(benchmark::State& state) { FirstFrame<velmora::CDirectPlayer>(state); }

// What a zap waits for: the controller's answer to the open.
class CZapEvents
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (e && e->GetEventID() == GID_IVelmoraMediaEvent_CantOpenFile) failed = true;
    return 0;
  }
  std::atomic<bool> failed{false};
};

// One window and one controller, as the TV program has them while the user zaps.
struct SZapScreen {
  VVelmoraMobilePlay play{VelmoraCreate};
  Var<CZapEvents> events{VelmoraNew<CZapEvents>()};
  VVelmoraInt sign{VelmoraCreate};
  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> window;
  TNativeRef<CNativeVideoView> view;
  bool created = false;

  // An empty string when the screen is up, else why not.
  std::string Start(CDesktopMainLoop& loop) {
    if (!loop.IsStarted() || !loop.StartVideo()) return "no display";
    if (!play || !events || !sign) return "no playback controller";
    play->SetCallback(events.get());
    window = decltype(window)(VelmoraNew<CVelmoraMobileWindow>());
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 360}}));
    window->SetStyle(1);
    window->SetPosition(SRect{64, 64, 64 + 640, 64 + 360});
    if (window->Create() < 0) return "the window cannot be created";
    created = true;
    window->AddVideoView(view.get());
    SVideoRendererHWNDInit init{};
    init.window = window.get();
    init.video = init.picture = SRect{0, 0, 640, 360};
    play->Init(&init);
    loop.RunOnce(0);
    return std::string();
  }
  ~SZapScreen() {
    if (play) {
      play->CloseNow();
      play->SetCallback(nullptr);
      play.Release();
    }
    if (created) window->Destroy();
  }
};

// OpenURLs on the controller to the next picture presented (the channel it played before,
// if any, closes inside OpenURLs); the time in seconds, or -1 when no picture came.
double ZapTo(CDesktopMainLoop& loop, SZapScreen& screen, const std::string& url) {
  VSmartArray list(VelmoraCreate);
  list->Add(UStrFromUtf8(url.c_str()).Object());
  screen.events->failed = false;
  const auto start = std::chrono::steady_clock::now();
  if (screen.play->OpenURLs(list.get(), nullptr, screen.sign.get(), nullptr) < 0) return -1;
  loop.RunOnce(0);  // presentations the closed channel had queued
  const int before = screen.view->presentations();
  while (screen.view->presentations() == before && !screen.events->failed && Since(start) < 10) loop.RunOnce(1);
  return screen.view->presentations() > before ? Since(start) : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Zapping to a live channel as the playback page opens it: the X content made from the
// fixture, served live on loopback, its address with the three parameters the page adds
// (CVelmoraTV_Playback::DecorateURL); each iteration opens the channel anew on the
// controller that plays it, in the window that shows it (making the window is not part of
// a zap). The median against the 500 ms goal and against velmora_play's open to first
// picture of the same stream (a fresh player and window each time, median of three).
void Zap(benchmark::State& state) {
  const std::string clip = Fixture(state, "e2e_avc_aac.mp4");
  if (clip.empty()) return;
  const std::string x = Stage().dir.file("channel.x");
  std::string error;
  if (!velmora::test::RemuxToX(clip, x, &error)) {
    state.SkipWithError(("the X channel cannot be made: " + error).c_str());
    return;
  }
  velmora::test::PeerProcess server("xttp_server.py",
                                    {"--file", x, "--port", "0", "--live", "--max-seconds", "600"});
  int port = 0;
  if (std::sscanf(server.ReadLine().c_str(), "PORT %d", &port) != 1 || port <= 0) {
    state.SkipWithError("the xttp test server did not start");
    return;
  }
  const std::string plain = "xttp://127.0.0.1:" + std::to_string(port) + "/channel";
  VUString decorated = CVelmoraTV_Playback::DecorateURL(UStrFromUtf8(plain.c_str()));
  const std::string url = decorated ? velmora::U16ToUtf8ForPrint(UView(decorated)) : plain;
  CDesktopMainLoop& loop = *Stage().loop;
  std::vector<double> zaps;
  {
    SZapScreen screen;
    if (const std::string problem = screen.Start(loop); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    // The first open (untimed) brings up the process's GL and sound; each zap after it
    // opens the channel again while it plays.
    if (ZapTo(loop, screen, url) < 0) {
      state.SkipWithError("no picture of the channel within 10 s");
      return;
    }
    for (auto _ : state) {
      const double took = ZapTo(loop, screen, url);
      if (took < 0) {
        state.SkipWithError("no picture within 10 s of the zap");
        break;
      }
      state.SetIterationTime(took);
      zaps.push_back(took);
    }
  }
  std::vector<double> firsts;
  for (int i = 0; i < 3 && !zaps.empty(); ++i) {
    double took = 0;
    if (!OpenToFirstPicture<CPlayer>(state, plain, &took)) break;
    firsts.push_back(took);
  }
  const double ms = Median(zaps) * 1000, first = Median(firsts) * 1000;
  state.counters["zap_ms"] = ms;
  state.counters["zap_vs_goal"] = ms / kZapGoalMs;
  if (first > 0) state.counters["zap_vs_first_frame"] = ms / first;
  std::printf("zap: a live channel on loopback as the playback page opens it, to its first picture, median of %zu: "
              "%.0f ms; ratio to the %.0f ms goal %.2f; velmora_play's first picture of the same stream %.0f ms, "
              "ratio %.2f\n",
              zaps.size(), ms, kZapGoalMs, ms / kZapGoalMs, first, first > 0 ? ms / first : 0.0);
}

void FirstFrameReference(benchmark::State& state) {
  const std::string path = Fixture(state, "e2e_avc_aac.mp4");
  for (auto _ : state) {
    if (path.empty()) break;
    const auto start = std::chrono::steady_clock::now();
    AVFormatContext* format = nullptr;
    const AVCodec* codec = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(format, nullptr) >= 0) {
      const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
      if (video >= 0 && (decoder = avcodec_alloc_context3(codec)) &&
          avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) >= 0 &&
          avcodec_open2(decoder, codec, nullptr) == 0) {
        while (!got && av_read_frame(format, packet) >= 0) {
          if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
            got = avcodec_receive_frame(decoder, frame) == 0;
          av_packet_unref(packet);
        }
        if (!got && avcodec_send_packet(decoder, nullptr) >= 0) got = avcodec_receive_frame(decoder, frame) == 0;
      }
    }
    state.SetIterationTime(Since(start));
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    if (!got) {
      state.SkipWithError("libavcodec decoded no picture");
      break;
    }
  }
}

constexpr int64_t kSeekTo = 60000000;  // 6 s, 100-ns units

void SeekOurs(benchmark::State& state) {
  const std::string path = Fixture(state, "e2e_flash_beep.mp4");
  for (auto _ : state) {
    if (path.empty()) break;
    CPlayer player(*Stage().loop);
    if (!Begin(state, player, path)) break;
    const auto started = std::chrono::steady_clock::now();
    player.Run([&] { return Since(started) < 1.0; });
    const int before = player.VideoView()->presentations();
    const auto start = std::chrono::steady_clock::now();
    if (player.Seek(kSeekTo) < 0) {
      state.SkipWithError("the controller refused the seek");
      break;
    }
    // The stages were emptied: the next presentation is a picture of the new segment.
    const int afterSeek = player.VideoView()->presentations();
    player.Run([&] { return player.VideoView()->presentations() <= std::max(before, afterSeek) && Since(start) < 10; });
    if (player.VideoView()->presentations() <= std::max(before, afterSeek)) {
      state.SkipWithError("no picture within 10 s of the seek");
      break;
    }
    state.SetIterationTime(Since(start));
  }
}

void SeekReference(benchmark::State& state) {
  const std::string path = Fixture(state, "e2e_flash_beep.mp4");
  AVFormatContext* format = nullptr;
  const AVCodec* codec = nullptr;
  AVCodecContext* decoder = nullptr;
  int video = -1;
  if (!path.empty() && avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0 &&
      avformat_find_stream_info(format, nullptr) >= 0) {
    video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video >= 0 && (decoder = avcodec_alloc_context3(codec)) &&
        (avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) < 0 ||
         avcodec_open2(decoder, codec, nullptr) != 0))
      avcodec_free_context(&decoder);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    if (!decoder) {
      state.SkipWithError("libavformat cannot open the clip");
      break;
    }
    const AVRational base = format->streams[video]->time_base;
    const int64_t target = av_rescale_q(kSeekTo / 10, AVRational{1, 1000000}, base);
    const auto start = std::chrono::steady_clock::now();
    bool got = av_seek_frame(format, video, target, AVSEEK_FLAG_BACKWARD) >= 0;
    avcodec_flush_buffers(decoder);
    bool reached = false;
    while (got && !reached && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
        while (!reached && avcodec_receive_frame(decoder, frame) == 0) reached = frame->best_effort_timestamp >= target;
      av_packet_unref(packet);
    }
    state.SetIterationTime(Since(start));
    if (!reached) {
      state.SkipWithError("libavcodec reached no picture at the seek target");
      break;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}

void Report(benchmark::State& state, const char* what, const std::vector<SAVPair>& pairs) {
  double sum = 0, largest = 0;
  for (const SAVPair& p : pairs) {
    sum += p.offsetMs;
    largest = std::max(largest, std::fabs(p.offsetMs));
  }
  const double mean = pairs.empty() ? 0 : sum / double(pairs.size());
  state.counters["pairs"] = double(pairs.size());
  state.counters["mean_ms"] = mean;
  state.counters["max_ms"] = largest;
  state.counters["mean_vs_goal"] = std::fabs(mean) / kGoalMs;
  state.counters["max_vs_goal"] = largest / kGoalMs;
  std::printf("%s: %zu flashes paired with their beeps; offset (picture after sound) mean %.1f ms, largest %.1f ms; "
              "ratio to the %.0f ms goal: mean %.2f, largest %.2f\n",
              what, pairs.size(), mean, largest, kGoalMs, std::fabs(mean) / kGoalMs, largest / kGoalMs);
}

// One playback of the flash-and-beep clip, probed: for `seconds` of wall time, or, when
// seekTo is not negative, until 6.5 s after a seek there made 1.5 s after the first
// picture (*seekAt: when, -1 when no picture came). False when the player could not start.
struct SFlashRun {
  std::vector<SAVPair> pairs;
  double seconds = 0, seekAt = -1;
  bool ranOut = false;  // played as long as asked
};
bool PlayFlashes(benchmark::State& state, double seconds, int64_t seekTo, SFlashRun* out) {
  const std::string path = Fixture(state, "e2e_flash_beep.mp4");
  if (path.empty()) return false;
  CPlayer player(*Stage().loop);
  if (!Begin(state, player, path)) return false;
  CPlaybackProbe probe(player.VideoView(), Stage().sound, kRate, kChannels);
  player.Run([&] {
    probe.Tick();
    const double now = probe.Seconds();
    if (seekTo >= 0 && out->seekAt < 0 && probe.FirstPicture() >= 0 && now - probe.FirstPicture() > 1.5) {
      out->seekAt = now;
      if (const int r = player.Seek(seekTo); r < 0) {
        std::printf("seek_settle: the source refused the seek (%d)\n", r);
        return false;
      }
    }
    out->ranOut = seekTo < 0 ? now >= seconds : out->seekAt >= 0 && now - out->seekAt >= 6.5;
    return !out->ranOut;
  });
  out->seconds = probe.Seconds();
  player.Close();
  out->pairs = probe.Pairs();
  return true;
}

void AVOffset(benchmark::State& state) {
  for (auto _ : state) {
    SFlashRun run;
    if (!PlayFlashes(state, 10.5, -1, &run)) break;
    state.SetIterationTime(run.seconds);
    if (run.pairs.empty()) {
      state.SkipWithError("no flash was paired with a beep");
      break;
    }
    Report(state, "av_offset", run.pairs);
  }
}

void SeekSettle(benchmark::State& state) {
  for (auto _ : state) {
    SFlashRun run;
    if (!PlayFlashes(state, 0, 46000000, &run)) break;
    state.SetIterationTime(run.seconds);
    if (run.seekAt < 0) {
      state.SkipWithError("no picture before the seek");
      break;
    }
    if (!run.ranOut) std::printf("seek_settle: the clip ended %.1f s after the seek\n", run.seconds - run.seekAt);
    std::vector<SAVPair> after;
    for (const SAVPair& p : run.pairs)
      if (p.flash > run.seekAt) after.push_back(p);
    // The first pair from which every later one is inside the window.
    double settled = -1;
    for (size_t i = after.size(); i-- > 0;) {
      if (after[i].offsetMs > kEarlyMs || after[i].offsetMs < -kLateMs) break;
      settled = (after[i].flash - run.seekAt) * 1000;
    }
    state.counters["settle_ms"] = settled;
    state.counters["first_offset_ms"] = after.empty() ? 0 : after.front().offsetMs;
    std::printf("seek_settle: offset inside EBU R37 (+%.0f/-%.0f ms) from %.0f ms after the seek on "
                "(%zu flashes after it; -1: never)\n",
                kEarlyMs, kLateMs, settled, after.size());
    Report(state, "seek_settle", after);
  }
}

// The test skin's archive (tools/skin/make_test_skin.py), made once; empty when it fails.
std::string TestSkin() {
  static const std::string skin = [] {
    const std::string out = Stage().dir.file("skin");
    const std::string cmd = "mkdir -p '" + out + "' && /usr/bin/python3 '" +
                            velmora::test::SourceTreePath("tools/skin/make_test_skin.py") + "' '" +
                            velmora::test::SourceTreePath("tests/data/skin/test-skin/skin.xml") + "' '" + out +
                            "' >/dev/null";
    return std::system(cmd.c_str()) == 0 ? out + "/skin.zip::skin.xml" : std::string();
  }();
  return skin;
}

// One pass of the skin host's update cycle per iteration, timed on the main thread, with
// the panel fading (shown again once hidden, asked to hide once fully shown) or hidden.
void SkinCycle(benchmark::State& state, bool fading) {
  const std::string path = Fixture(state, "e2e_skin_avc_aac.mp4");
  const std::string skin = TestSkin();
  if (path.empty()) return;
  if (skin.empty()) {
    state.SkipWithError("the test skin cannot be made");
    return;
  }
  CPlayer player(*Stage().loop);
  velmora::CSkinHost host(player);
  if (!std::getenv("PLAYER_BENCH_REPORT")) player.report = nullptr;
  if (!host.Load(skin)) {
    state.SkipWithError("the test skin does not load");
    return;
  }
  VSmartArray panels = host.OSDStyle() ? host.OSDStyle()->GetOSDPanels() : VSmartArray();
  auto* panel =
      panels && panels->Count() > 0 ? dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get()) : nullptr;
  if (!panel) {
    state.SkipWithError("the test skin has no on-screen panel");
    return;
  }
  if (!Begin(state, player, path)) return;
  // Until the first picture: the OSD is laid out over a playing video.
  const auto start = std::chrono::steady_clock::now();
  player.Run([&] { return host.Tick() && player.VideoView()->presentations() == 0 && Since(start) < 10; });
  double total = 0, moving = 0;
  int64_t measured = 0, moves = 0;
  for (auto _ : state) {
    double took = -1;
    const int status = player.Run([&] {
      const int level = panel->HiddenLevel();
      if (fading && level >= 256) host.ShowPanel("the benchmark");
      if (fading && level == 0) panel->HidePanel();
      const auto t0 = std::chrono::steady_clock::now();
      const bool going = host.Tick();
      const double t = Since(t0);
      if (fading && panel->HiddenLevel() != level) {
        moving += t;
        ++moves;
      }
      if (fading ? level > 0 && level < 256 : level >= 256) {
        took = t;
        return false;
      }
      return going;
    });
    if (took < 0) {
      state.SkipWithError(("the clip ended before the pass (status " + std::to_string(status) + ")").c_str());
      break;
    }
    state.SetIterationTime(took);
    total += took;
    ++measured;
  }
  if (measured && fading) state.counters["budget_share"] = total / double(measured) / 0.040;
  if (moves) state.counters["moving_pass_us"] = moving / double(moves) * 1e6;
  host.Close();
}

void SkinCycleOurs(benchmark::State& state) { SkinCycle(state, true); }
void SkinCyclePlain(benchmark::State& state) { SkinCycle(state, false); }

}  // namespace

BENCHMARK(SkinCycleOurs)
    ->Name("skin_cycle/ours")
    ->Iterations(BenchSize(2000, 50))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SkinCyclePlain)
    ->Name("skin_cycle/plain")
    ->Iterations(BenchSize(2000, 50))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstFrameOurs)->Name("first_frame/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFrameReference)->Name("first_frame/reference")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFramePlain)->Name("first_frame/plain")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Zap)->Name("zap")->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SeekOurs)->Name("seek/ours")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SeekReference)->Name("seek/reference")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AVOffset)->Name("av_offset")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SeekSettle)->Name("seek_settle")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
