// Channel switches in the TV program, stage by stage. The program's application, window
// and pages run in this process on a private X server (sound through SDL's disk driver)
// against the test TV service, whose live xttp channels are sent at their own pace after
// a three-second start-up burst, as a head-end sends a channel that is switched to.
//
// One switch: on the main page, Return on a live channel (channels 1 and 2 in turn) and
// the time from the key to each stage:
//   decorated   the playback page has decorated the channel's address and hands it to the
//               playback controller          (log: "Playback: Opening channel")
//   connected   the xttp connection is made  (log: "StreamingManager - Connected")
//   header      the header phase is done     (log: "StreamingManager - Header is read")
//   packet      the first packet reached a decoder            (log: "Decoder: first packet")
//   decoded     the first decoded picture reached the video manager
//                                            (log: "[VideoManager] First picture")
//   playing     the controller left its start-up buffering
//                                            (log: "Playback Started")
//   shown       the first picture of the channel presented in the window (not the black
//               fill picture)
//   moving      the next, different picture presented
//   sound       the channel's tone heard (the disk driver's file: the device buffer that
//               holds the first loud sample started playing)
// The log stages are read from the program's log, on the logger's millisecond clock,
// against a line the benchmark writes just before the key; the others are watched on the
// main thread after every pass of its loop. Each switch prints one row; the end prints the
// median and the worst of every stage.
//
//   switch/ours        the key to the first picture shown, against
//   switch/reference   libavformat + libavcodec opening the same channel (its video and
//                      sound as an MPEG transport stream, served by nginx at the same pace
//                      after the same burst) to its first decoded picture, probing the
//                      streams first as players do by default (avformat_find_stream_info
//                      reads up to its analysis duration, 5 s of stream); the same without
//                      the probing, the quickest start libavformat allows, is printed and
//                      counted (unprobed_ms)
// Counters: moving_ms (median of the key to a moving picture), moving_vs_goal (against
// 500 ms), sound_after_picture_ms (median of sound minus shown). Nothing is asserted.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Engine/API/IAXLogger.h"
#include "bench/support/BenchMain.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SanitizerReport.h"
// Last: Xlib's macros.
#include "bench/support/TVProgramHost.h"

// SDL, D-Bus, X and Mesa keep allocations of their own to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return velmora::test::kDesktopLeakSuppressions; }

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalMs = 500;
constexpr int kLiveSeconds = 60;  // as the demo's channels (their encodes are cached)
// The channels' pace and start-up burst (seconds' worth); CHANNEL_SWITCH_PACE and
// CHANNEL_SWITCH_BURST measure other head-ends (a burst of 0: paced from the first byte).
double EnvNumber(const char* name, double otherwise) {
  const char* s = std::getenv(name);
  return s && *s ? std::atof(s) : otherwise;
}
const double kPace = EnvNumber("CHANNEL_SWITCH_PACE", 1.0);
const double kBurstSeconds = EnvNumber("CHANNEL_SWITCH_BURST", 3);
constexpr const char* kKeyLine = "Bench: Return";

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double Worst(const std::vector<double>& v) {
  double w = -1;
  for (double x : v) w = std::max(w, x);
  return w;
}

// The stages of one switch, milliseconds after the key; -1 when not seen.
enum EStage { kDecorated, kConnected, kHeader, kPacket, kDecoded, kPlaying, kShown, kMoving, kSound, kStages };
constexpr const char* kStageNames[kStages] = {"decorated", "connected", "header", "packet", "decoded",
                                              "playing",   "shown",     "moving", "sound"};
// The log line that marks each log stage (found as the first line after the key that
// holds the text).
constexpr const char* kStageLines[kStages] = {"Playback: Opening channel",
                                              "StreamingManager - Connected",
                                              "StreamingManager - Header is read",
                                              "Decoder: first packet",
                                              "[VideoManager] First picture",
                                              "Playback Started",
                                              nullptr,
                                              nullptr,
                                              nullptr};

struct SSwitch {
  double ms[kStages];
  std::string channel;
  SSwitch() {
    for (double& m : ms) m = -1;
  }
};

// The program log's entries from the line holding `key` on: (milliseconds, text).
std::vector<std::pair<double, std::string>> LogFrom(const std::string& log, const std::string& key) {
  std::vector<std::pair<double, std::string>> out;
  size_t at = log.rfind(key);
  if (at == std::string::npos) return out;
  at = log.rfind('\n', at);
  at = at == std::string::npos ? 0 : at + 1;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    char* rest = nullptr;
    const double ms = std::strtod(line.c_str(), &rest);
    if (!rest || rest == line.c_str() || std::string(rest).rfind(" ms ", 0) != 0) continue;
    out.emplace_back(ms, std::string(rest + 4));
  }
  return out;
}

// A cheap fingerprint of the picture in the video view, and whether it is black.
struct SPicture {
  uint64_t hash = 0;
  bool black = true;
};
SPicture Look(CNativeVideoView* view) {
  SPicture p;
  view->lockFramebuffer();
  const uint8_t* bytes = view->frameBuffer();
  const size_t size = view->frameBufferSize();
  uint64_t h = 1469598103934665603ull;
  int64_t luma = 0, n = 0;
  for (size_t i = 0; bytes && i < size; i += 7) {
    h = (h ^ bytes[i]) * 1099511628211ull;
    if (i & 1) {  // packed 4:2:2: luma at odd bytes
      luma += bytes[i];
      ++n;
    }
  }
  view->unlockFramebuffer();
  p.hash = h;
  p.black = n == 0 || luma / n < 24;
  return p;
}

// The X server, the service, nginx with the reference streams and the program, made on
// first use; torn down at exit.
struct SProgram : CTVProgramHost {
  std::unique_ptr<velmora::test::PeerProcess> service;
  std::unique_ptr<velmora::test::NginxServer> nginx;
  std::string port, sound;
  std::vector<std::string> references;  // the channels' reference URLs

  SProgram() {
    if (!error.empty()) return;
    sound = dir.file("sound.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    if (!(error = StartPeers()).empty()) return;
    Start("http://127.0.0.1:" + port);
  }
  ~SProgram() {
    // CHANNEL_SWITCH_LOG=FILE keeps the program's log.
    if (const char* keep = std::getenv("CHANNEL_SWITCH_LOG"); keep && *keep)
      velmora::test::WriteFileBytes(keep, velmora::test::ReadFileBytes(LogPath()));
    Stop();
    service.reset();
    nginx.reset();
  }

  std::string StartPeers() {
    char pace[32], burst[32];
    std::snprintf(pace, sizeof pace, "%g", kPace);
    std::snprintf(burst, sizeof burst, "%g", kBurstSeconds);
    service = std::make_unique<velmora::test::PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--live-seconds", std::to_string(kLiveSeconds),
                                                  "--live-pace", pace, "--live-burst", burst, "--max-seconds",
                                                  "3600", "--log", dir.file("service.log")});
    const std::string first = service->ReadLine(600000);
    if (first.rfind("PORT ", 0) != 0) return "the test TV service did not start";
    port = first.substr(5);
    // The reference: channels 1 and 2 as transport streams, paced like the service's.
    std::string locations;
    const char* names[] = {"TV One", "TV Two"};
    for (int n = 1; n <= 2; ++n) {
      const std::string ts = dir.file("ch" + std::to_string(n) + ".ts");
      velmora::test::RunCommand("python3 '" + velmora::test::SourceTreePath("tools/testpeers/tv_media.py") +
                                "' ts '" + names[n - 1] + "' " + std::to_string(n) + " '" + ts + "' --seconds " +
                                std::to_string(kLiveSeconds));
      struct stat st {};
      if (stat(ts.c_str(), &st) != 0 || st.st_size == 0) return "the reference stream cannot be made";
      const double perSecond = double(st.st_size) / kLiveSeconds;
      char block[256];
      std::snprintf(block, sizeof block, "    location = /ch%d.ts { limit_rate_after %lld; limit_rate %lld; }\n", n,
                    (long long)(perSecond * kBurstSeconds), (long long)(perSecond * kPace));
      locations += block;
    }
    velmora::test::NginxOptions options;
    options.extraServer = locations;
    nginx = std::make_unique<velmora::test::NginxServer>(options);
    if (!nginx->ok()) return "nginx: " + nginx->problem();
    for (int n = 1; n <= 2; ++n) {
      const std::string name = "ch" + std::to_string(n) + ".ts";
      velmora::test::RunCommand("cp '" + dir.file(name) + "' '" + nginx->root() + "/" + name + "' && chmod 644 '" +
                                nginx->root() + "/" + name + "'");
      references.push_back(nginx->Url("/" + name));
    }
    return "";
  }

  void Tap(SDL_Scancode code) {
    Key(code, true);
    Key(code, false);
  }

  // One switch: the cursor moved to the other of channels 1 and 2, a second on the main
  // page (its preview of that channel starts), then Return; false when the channel did
  // not show a moving picture within 30 s.
  bool Switch(int index, SSwitch& out) {
    if (!ToMain()) return false;
    RunFor(0.5);
    if (index > 0) Tap(index % 2 ? SDL_SCANCODE_RIGHT : SDL_SCANCODE_LEFT);
    RunFor(1.5);
    CNativeVideoView* video = Video();
    if (!video) return false;
    const SPicture before = Look(video);
    int presentations = video->presentations();
    struct stat st {};
    std::vector<std::pair<double, long>> sizes;  // the sound file's length after each pass
    if (VAXLogger log(VelmoraCreate); log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(kKeyLine).get());
    const auto start = Clock::now();
    Tap(SDL_SCANCODE_RETURN);
    uint64_t shownHash = 0;
    RunUntil(
        [&] {
          const double now = Since(start) * 1000;
          sizes.emplace_back(now, stat(sound.c_str(), &st) == 0 ? long(st.st_size) : 0);
          if (video->presentations() != presentations) {
            presentations = video->presentations();
            const SPicture p = Look(video);
            if (out.ms[kShown] < 0 && !p.black && p.hash != before.hash) {
              out.ms[kShown] = now;
              shownHash = p.hash;
            } else if (out.ms[kShown] >= 0 && out.ms[kMoving] < 0 && !p.black && p.hash != shownHash) {
              out.ms[kMoving] = now;
            }
          }
          return out.ms[kMoving] >= 0 && now > out.ms[kMoving] + 1000;  // a second more for the sound
        },
        30, 1);
    out.ms[kSound] = HeardAt(sizes);
    // The log's stages.
    const auto entries = LogFrom(velmora::test::ReadFileBytes(LogPath()), kKeyLine);
    if (!entries.empty()) {
      const double key = entries.front().first;
      for (int s = 0; s < kStages; ++s) {
        if (!kStageLines[s]) continue;
        for (const auto& [ms, text] : entries)
          if (text.find(kStageLines[s]) != std::string::npos) {
            out.ms[s] = ms - key;
            if (s == kDecorated) {
              out.channel = text.substr(text.find(kStageLines[s]) + std::strlen(kStageLines[s]) + 1);
              out.channel = out.channel.substr(0, out.channel.find(" <"));
            }
            break;
          }
      }
    }
    return out.ms[kMoving] >= 0;
  }

  // When the first loud sample written after the key started playing (ms), or -1: the
  // disk driver writes each device buffer as it starts playing it; a shorter file means
  // the device was opened again (from empty).
  double HeardAt(const std::vector<std::pair<double, long>>& sizes) {
    const std::string bytes = velmora::test::ReadFileBytes(sound);
    size_t from = sizes.empty() ? 0 : size_t(sizes.front().second);
    size_t segment = 0;  // the first entry of the file's last opening
    for (size_t i = 1; i < sizes.size(); ++i)
      if (sizes[i].second < sizes[i - 1].second) {
        from = 0;
        segment = i;
      }
    for (size_t at = from & ~size_t(1); at + 1 < bytes.size(); at += 2) {
      const int v = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
      if (std::abs(v) < 1000) continue;
      for (size_t i = segment; i < sizes.size(); ++i)
        if (size_t(sizes[i].second) > at) return i > segment ? sizes[i - 1].first : sizes[i].first;
      return -1;
    }
    return -1;
  }
};

SProgram* Program(benchmark::State& state) { return BenchProgram<SProgram>(state); }

void PrintSwitch(int n, const SSwitch& s) {
  std::printf("switch %2d %-6s", n, s.channel.c_str());
  for (int i = 0; i < kStages; ++i) std::printf(" %s %5.0f", kStageNames[i], s.ms[i]);
  std::printf("\n");
}

void SwitchOurs(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  std::vector<SSwitch> done;
  for (auto _ : state) {
    SSwitch s;
    if (!p->Switch(int(done.size()), s)) {
      std::fprintf(stderr, "The program's log ends:\n%s\n", p->LogTail().c_str());
      state.SkipWithError("no moving picture of the channel within 30 s of Return");
      break;
    }
    PrintSwitch(int(done.size()) + 1, s);
    state.SetIterationTime(s.ms[kShown] / 1000);
    done.push_back(s);
  }
  p->ToMain();
  if (done.empty()) return;
  std::printf("stage (ms after Return, %zu switches)  median  worst\n", done.size());
  std::vector<double> column[kStages], gap;
  for (const SSwitch& s : done) {
    for (int i = 0; i < kStages; ++i) column[i].push_back(s.ms[i]);
    if (s.ms[kSound] >= 0 && s.ms[kShown] >= 0) gap.push_back(s.ms[kSound] - s.ms[kShown]);
  }
  for (int i = 0; i < kStages; ++i)
    std::printf("  %-10s %7.0f %7.0f\n", kStageNames[i], Median(column[i]), Worst(column[i]));
  const double moving = Median(column[kMoving]);
  state.counters["moving_ms"] = moving;
  state.counters["moving_vs_goal"] = moving / kGoalMs;
  if (!gap.empty()) {
    std::sort(gap.begin(), gap.end());
    state.counters["sound_after_picture_ms"] = gap[gap.size() / 2];
  }
}

// libavformat + libavcodec on the reference stream of channel 1 or 2 in turn: open to
// the first decoded picture (seconds), -1 on failure. With probe, as a player does by
// default (avformat_find_stream_info, which reads up to its analysis duration); without,
// the decoder is opened from the first video packet's stream (the quickest start).
double ReferenceFirstPicture(const std::string& url, bool probe) {
  const auto start = Clock::now();
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return -1;
  double took = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int video = -1;
  if (!probe || avformat_find_stream_info(format, nullptr) >= 0) {
    while (took < 0 && av_read_frame(format, packet) >= 0) {
      const AVCodecParameters* par = format->streams[packet->stream_index]->codecpar;
      if (video < 0 && par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        if (decoder && (codec = avcodec_alloc_context3(decoder)) && avcodec_parameters_to_context(codec, par) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0)
          video = packet->stream_index;
        else
          break;
      }
      if (packet->stream_index == video && avcodec_send_packet(codec, packet) >= 0 &&
          avcodec_receive_frame(codec, frame) >= 0)
        took = Since(start);
      av_packet_unref(packet);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return took;
}

void SwitchReference(benchmark::State& state) {
  SProgram* p = Program(state);
  if (!p) return;
  avformat_network_init();
  int n = 0;
  std::vector<double> probed, quick;
  for (auto _ : state) {
    const std::string& url = p->references[size_t(n++ % 2)];
    const double took = ReferenceFirstPicture(url, true), fast = ReferenceFirstPicture(url, false);
    if (took < 0 || fast < 0) {
      state.SkipWithError("libavformat did not decode a picture of the reference stream");
      break;
    }
    probed.push_back(took * 1000);
    quick.push_back(fast * 1000);
    state.SetIterationTime(took);
  }
  if (probed.empty()) return;
  state.counters["unprobed_ms"] = Median(quick);
  std::printf("reference: first decoded picture, median (worst) %.0f (%.0f) ms with stream probing, %.0f (%.0f) ms "
              "without\n",
              Median(probed), Worst(probed), Median(quick), Worst(quick));
}

const int kSwitches = BenchSize(20, 2);

BENCHMARK(SwitchOurs)->Name("switch/ours")->Iterations(kSwitches)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SwitchReference)
    ->Name("switch/reference")
    ->Iterations(kSwitches)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
