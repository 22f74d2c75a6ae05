// Servers that stop sending in the middle of a file, or send it slower than it plays,
// over the streaming scheme (httpt, the seekable HTTP source behind the document cache),
// in every container the player reads (MP4, Matroska, AVI, MP3 and X): the player shows
// what arrived, says that it waits, answers position, duration and its statistics from
// any thread at once, closes at once, and when the source gives up (its stall time-out,
// shortened here) ends with the source's code; a slow server's file waits and plays on to
// its end, a file without sound too (its clock standing at the picture on the view); a
// server far slower than the file makes it wait, never end, and is asked for each place
// once; an open that waits for its server says so. In process, on the player's whole chain.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/HungProcessStacks.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/XRemux.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

// The source's stall time-out for these tests, in seconds (60 s otherwise): long enough
// for the player to play what came and wait, counted from the last byte.
constexpr const char* kStallSeconds = "5";
// The same where the view must first show what arrived before the source gives up.
constexpr const char* kSlowMachineStallSeconds = "10";
// The X file the tests make from the 4-second MP4 clip (video is its stream 1, sound 2).
constexpr const char* kXClip = "e2e_avc_aac.x";

// One container's file on the peer: whether it has pictures, and the share of it before
// the byte at which a stopping peer stops (an index or cues lie beyond it, or are read
// apart: AVI's idx1 at the end).
struct SClip {
  const char* name;
  bool pictures;
  double stallAt;
};
// The 8-second clips of MP4 (faststart) and Matroska and the 4-second ones of AVI and X
// stop after a second or so; 5 s of MP3 after 3.75 s, the first part that holds more
// than the splitter's synchronisation window (131,072 bytes).
const SClip kStopping[] = {{"e2e_stall_avc_aac.mp4", true, 0.15},
                           {"e2e_stall_avc_aac.mkv", true, 0.15},
                           {"e2e_xvid_mp3.avi", true, 0.3},
                           {"e2e_stall_mp3.mp3", false, 0.75},
                           {kXClip, true, 0.3}};
// The 4-second clips' pictures, numbered 0 to 99.
constexpr int kSlowClipPictures = 100;
// 4-second clips that play without sound: MPEG-4 part 2 pictures beside sound no decoder
// takes (big-endian PCM) in QuickTime, and the same pictures alone in Matroska and AVI.
const SClip kSilent[] = {{"e2e_mp4v_twos.mov", true, 0}, {"e2e_mp4v.mkv", true, 0}, {"e2e_xvid.avi", true, 0}};
// The 4-second clips, and the MP3 file above (a shorter one would have to arrive whole
// before it opens).
const SClip kSlow[] = {{"e2e_avc_aac.mp4", true, 0},
                       {"e2e_avc_vorbis.mkv", true, 0},
                       {"e2e_xvid_mp3.avi", true, 0},
                       {"e2e_stall_mp3.mp3", false, 0},
                       {kXClip, true, 0}};

bool IsX(const std::string& name) { return name == kXClip; }

// The latest presentation time (s) of a packet of the file's first stream of a kind ('v'
// or 'a') whose bytes lie wholly before byte `at`; -1 when none does. An X file is read
// by the project's own X reader (tools/xgen.py).
double ArrivedUpTo(const std::string& path, char kind, int64_t at) {
  double latest = -1;
  auto each = [](const std::string& out, auto&& line) {
    for (size_t from = 0; from < out.size();) {
      size_t end = out.find('\n', from);
      if (end == std::string::npos) end = out.size();
      line(out.substr(from, end - from));
      from = end + 1;
    }
  };
  if (IsX(path.substr(path.rfind('/') + 1))) {
    const std::string xgen = SourceTreePath("tools/xgen.py");
    const std::string out =
        CachedCommandOutput("python3 '" + xgen + "' read '" + path + "' -l /dev/stdout", {xgen, path});
    const long long stream = kind == 'v' ? 1 : 2;
    each(out, [&](const std::string& l) {
      // "packet ... stream=S size=N payload_offset=P ... time=T ..."
      auto field = [&l](const std::string& key, long long* value) {
        const size_t at = l.find(" " + key + "=");
        return at != std::string::npos && std::sscanf(l.c_str() + at + key.size() + 2, "%lld", value) == 1;
      };
      long long s = 0, size = 0, offset = 0, time = 0;
      if (l.rfind("packet ", 0) == 0 && field("stream", &s) && field("size", &size) &&
          field("payload_offset", &offset) && field("time", &time) && s == stream && offset + size <= at)
        latest = std::max(latest, double(time) / kSecond);
    });
    return latest;
  }
  const std::string out =
      CachedCommandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                              ":0 -show_entries packet=pts_time,size,pos -of csv=p=0 '" + path + "'",
                          {path});
  each(out, [&](const std::string& l) {
    double time = 0;
    long long size = 0, pos = 0;
    if (std::sscanf(l.c_str(), "%lf,%lld,%lld", &time, &size, &pos) == 3 && pos + size <= at)
      latest = std::max(latest, time);
  });
  return latest;
}

// The file's duration (s) as ffprobe reads it (for an X file, the clip it was made from).
double DurationOf(const std::string& path) {
  const std::string out =
      CachedCommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", {path});
  return std::atof(out.c_str());
}

class StalledSource : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    const std::vector<std::string> names = {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv", "e2e_stall_mp3.mp3",
                                            "e2e_avc_aac.mp4",       "e2e_avc_vorbis.mkv",    "e2e_xvid_mp3.avi",
                                            "e2e_mp4v_twos.mov",     "e2e_mp4v.mkv",          "e2e_xvid.avi"};
    ASSERT_TRUE(PrepareCodecFixtures(names));
    for (const std::string& name : names)
      ASSERT_EQ(symlink(CodecFixturePath(name).c_str(), media.file(name).c_str()), 0);
    std::string error;
    ASSERT_TRUE(RemuxToX(CodecFixturePath("e2e_avc_aac.mp4"), media.file(kXClip), &error)) << error;
    peer = std::make_unique<HttpScriptPeer>(std::vector<std::string>{"--media", media.path()});
    ASSERT_TRUE(peer->ok());
    setenv("VELMORA_HTTP_STALL_SECONDS", kStallSeconds, 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_HTTP_STALL_SECONDS");
    PlayerChainTest::TearDown();
  }
  // The file on the peer, stopping at its share `stallAt` or sent at `rate` bytes a second.
  std::string Url(const std::string& name, double stallAt, long rate = 0) const {
    const std::string query = rate > 0 ? "rate=" + std::to_string(rate) : "stall=" + std::to_string(stallAt);
    return peer->Url("/media/" + name + "?" + query, "httpt");
  }
  // The file as it lies in the media folder; for the X file, the clip it was made from
  // stands for its duration and pictures.
  std::string Path(const std::string& name) const { return media.file(name); }
  std::string ClipOf(const std::string& name) const {
    return CodecFixturePath(IsX(name) ? "e2e_avc_aac.mp4" : name);
  }
  bool Said(const std::string& prefix) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Whether a line from the index `from` on starts with prefix.
  bool SaidSince(size_t from, const std::string& prefix) const {
    return std::any_of(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Runs the started player to the end of the file, calling tick (if any) after every
  // turn of its loop: it ends as played, neither failed nor stalled, before `bound`
  // seconds (a standstill shows the threads' stacks).
  void PlayToTheEnd(double bound, const std::function<void()>& tick = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    bool stoodStill = false;
    const int status = player->Run([&] {
      if (tick) tick();
      stoodStill = Since(start) > bound;
      return !stoodStill;
    });
    EXPECT_FALSE(stoodStill) << "the playback stood still" << Lines()
                             << (stoodStill ? HungProcessStacks(getpid()) : std::string());
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();
    EXPECT_FALSE(Said("failed:")) << Lines();
    EXPECT_FALSE(Said("stalled:")) << Lines();
  }
  // Runs the player until it says that it waits for data (false after `seconds`); a wait
  // of the open before does not count.
  bool RunUntilWaiting(double seconds) {
    const size_t from = lines.size();
    const auto start = std::chrono::steady_clock::now();
    player->Run([&] { return !SaidSince(from, "waiting: for data") && !Said("failed:") && Since(start) < seconds; });
    return SaidSince(from, "waiting: for data");
  }

  ScratchDir media;
  std::unique_ptr<HttpScriptPeer> peer;
};

// While the read waits for the server: what arrived was shown (the pictures went on with
// the sound, AVI's streams each reading what arrived for it), the controller's position,
// duration and statistics answer another thread at once, and the player's loop goes on;
// then the source gives up and the player ends with its code, as a failure.
TEST_F(StalledSource, PositionAndDurationAnswerWhileTheReadWaitsAndTheFailureEndsThePlayback) {
  // What arrived is looked for on the view until the source gives up: beside 32 busy
  // processes the decoder and the window took more than 5 s to show 1.2 s of pictures.
  setenv("VELMORA_HTTP_STALL_SECONDS", kSlowMachineStallSeconds, 1);
  for (const SClip& clip : kStopping) {
    SCOPED_TRACE(clip.name);
    NewPlayer();
    const std::string path = Path(clip.name);
    const int64_t stall = int64_t(double(ReadFileBytes(path).size()) * clip.stallAt);
    const bool video = clip.pictures;
    const double pictures = video ? ArrivedUpTo(path, 'v', stall) : -1, sound = ArrivedUpTo(path, 'a', stall);
    if (video) {
      ASSERT_GT(pictures, 0.5);
    }
    ASSERT_GT(sound, 0.5);
    ASSERT_EQ(player->Open(Url(clip.name, clip.stallAt)), CPlayer::kPlayed) << Lines();
    player->Start();
    ASSERT_TRUE(RunUntilWaiting(30)) << Lines();

    // Another thread asks while the reader waits: each answer comes at once.
    // (The X file has no index that would tell its duration.)
    CVelmoraMobilePlay* controller = player->Controller();
    const bool lasts = !IsX(clip.name);
    std::future<double> asked = std::async(std::launch::async, [controller, lasts] {
      double slowest = 0;
      for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t position = controller->GetTimePosition(), duration = controller->GetTimeDuration();
        VUString statistics = controller->DebugStatistics();
        slowest = std::max(slowest, Since(start));
        if (position < 0 || (lasts && duration <= 0) || !statistics || statistics->GetLength() == 0) return -1.0;
      }
      return slowest;
    });
    // The player's loop turns meanwhile (its tick is where the window would repaint).
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = player->Run([&] {
      ++ticks;
      return asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready || Since(start) < 0.5;
    });
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the queries waited" << Lines();
    const double slowest = asked.get();
    EXPECT_GE(slowest, 0) << "no position, duration or statistics while waiting";
    EXPECT_LT(slowest, 2.0) << "a query waited for the read";  // it would wait for the source's time-out
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();  // the tick ended it: still waiting
    EXPECT_GT(ticks, 10);
    if (video) {
      // The pictures went on with the sound up to what arrived, but the few that the
      // decoder and the presentation hold back until the next ones (0.2 s: B pictures);
      // the picture on the view numbers itself (25 a second; a busy machine may skip late
      // pictures on the way, never the last). A busy machine decodes behind the sound:
      // what arrived may still be on its way to the view, until the source gives up.
      const double least = std::min(pictures, sound) - 0.2;
      double shown = ShownFrame(player->VideoView()) / 25.0;
      auto look = std::chrono::steady_clock::now();
      if (shown < least)
        player->Run([&] {
          if (std::chrono::steady_clock::now() - look < std::chrono::milliseconds(50)) return true;
          look = std::chrono::steady_clock::now();
          shown = ShownFrame(player->VideoView()) / 25.0;
          return shown < least;
        });
      EXPECT_GE(shown, least) << pictures << " s of pictures arrived" << Lines();
      EXPECT_LE(shown, pictures) << Lines();
    } else {
      // The clock, which the sound drives, played what arrived, but for what the splitter
      // looks at ahead of a packet (it locks kMP3PacketLock bytes, all of which must come).
      const double ahead = double(kMP3PacketLock) * DurationOf(path) / double(ReadFileBytes(path).size());
      EXPECT_GE(double(player->MediaTime()) / kSecond, sound - ahead - 0.2) << sound << " s of sound arrived" << Lines();
    }

    // The source gives up after its time-out: a failure with its code, no end of the media.
    const int end = player->Run();
    EXPECT_EQ(end, CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(Said("failed: the server stopped sending (code " + std::to_string(kSourceNetworkStalled) + ")"))
        << Lines();
    EXPECT_FALSE(Said("stalled:")) << Lines();
  }
}

// A server that sends every file at two thirds of the rate it plays at: the player waits
// for data as often as it runs dry, goes on each time and plays the file to its end,
// never standing still.
TEST_F(StalledSource, AServerSlowerThanTheFileMakesItWaitAndPlayOnToItsEnd) {
  for (const SClip& clip : kSlow) {
    SCOPED_TRACE(clip.name);
    NewPlayer();
    const std::string path = Path(clip.name);
    const double duration = DurationOf(ClipOf(clip.name));
    ASSERT_GT(duration, 3.5);
    const long rate = long(double(ReadFileBytes(path).size()) / duration * 2 / 3);
    const bool video = clip.pictures;
    ASSERT_EQ(player->Open(Url(clip.name, 0, rate)), CPlayer::kPlayed) << Lines();
    player->Start();
    // A standstill never ends: the bound is far beyond the half again of the duration
    // that the file takes to arrive.
    PlayToTheEnd(60);
    // The clock went on far past the first wait (a standstill keeps it below a quarter of
    // a second), and so did the pictures. (How near the end they came before the player
    // saw the end depends on how fast the machine decodes: not judged.)
    EXPECT_GE(double(player->MediaTime()) / kSecond, duration / 2) << Lines();
    if (video) {
      EXPECT_GE(ShownFrame(player->VideoView()), kSlowClipPictures / 2) << Lines();
    }
  }
}

// A server that sends a file without sound at a third of the rate it plays at: the
// pictures run dry while they still trickle in, and the player waits for data as it does
// for a file with sound (the clock stands while it waits), shows what arrived as it
// arrived and plays to the file's end, its clock at the end where the pictures end. (The
// clock that ran on instead reached the end seconds before the last pictures came, which
// came late, many of them too late to be shown.) While it waits the clock stands at the
// picture on the view, and after the wait the pictures go on from there, each at its own
// time: none passed (a clock that stood further on found the next ones late, and showed
// them at once or dropped them).
TEST_F(StalledSource, AServerSlowerThanAFileWithoutSoundMakesItWaitAndShowWhatArrived) {
  for (const SClip& clip : kSilent) {
    SCOPED_TRACE(clip.name);
    NewPlayer();
    const std::string path = Path(clip.name);
    const double duration = DurationOf(path);
    ASSERT_GT(duration, 3.5);
    const long rate = long(double(ReadFileBytes(path).size()) / duration / 3);
    ASSERT_EQ(player->Open(Url(clip.name, 0, rate)), CPlayer::kPlayed) << Lines();
    player->Start();
    // At each wait for data after the start, the picture on the view against the clock.
    struct SWait {
      double media, shown;
    };
    std::vector<SWait> waits;
    // Each wait after the start as the loop saw it: at its last look the clock standing and
    // the picture on the view, how long it looked, and the pictures seen after it with the
    // seconds since that last look (the playback went on after it).
    struct SStand {
      int64_t clock = 0;
      int kept = -1;
      std::chrono::steady_clock::time_point first, last;
      std::vector<std::pair<int, double>> after;
    };
    std::vector<SStand> stands;
    bool inWait = false;
    size_t seen = 0;
    PlayToTheEnd(90, [&] {
      for (; seen < lines.size(); ++seen) {
        long long at = 0, media = 0;
        if (std::sscanf(lines[seen].c_str(), "waiting: for data at %lld ms, media time %lld ms", &at, &media) == 2 &&
            media > 0)
          waits.push_back({double(media) / 1000, ShownFrame(player->VideoView()) / 25.0});
      }
      // The controller answers its clock's state: while it says that it waits, the clock
      // has not gone on.
      CVelmoraMobilePlay* play = player->Controller();
      const auto now = [] { return std::chrono::steady_clock::now(); };
      if (play->GetPlayState() != ePlayStateBuffering) {
        inWait = false;
        if (stands.empty() || stands.back().after.size() >= 3) return;
        SStand& w = stands.back();
        const int frame = ShownFrame(player->VideoView());
        if (frame > (w.after.empty() ? w.kept : w.after.back().first))
          w.after.push_back({frame, std::chrono::duration<double>(now() - w.last).count()});
        return;
      }
      const int64_t clock = player->MediaTime();
      const int frame = ShownFrame(player->VideoView());
      const auto at = now();
      // A look that belongs to the wait: still waiting after it, and the clock the same
      // (at the wait's start it may move on with the picture the view takes, a picture on
      // its way out meanwhile). The start's wait is not one.
      if (play->GetPlayState() != ePlayStateBuffering || player->MediaTime() != clock || clock <= 0) return;
      if (!inWait) stands.push_back({clock, frame, at, at, {}});
      inWait = true;
      stands.back().clock = clock;
      stands.back().kept = frame;
      stands.back().last = at;
    });
    // A third of the rate runs dry after the start's wait (2 s of pictures) has played.
    EXPECT_FALSE(waits.empty()) << "no wait for data after the start" << Lines();
    for (const SWait& w : waits) {
      // What arrived was shown as the clock went: the view is behind it by what a busy
      // machine's decoder and window lag (0.6 s beside 32 busy processes), never seconds.
      EXPECT_GE(w.shown, w.media - 1.0) << "waited at " << w.media << " s" << Lines();
    }
    // The clock stood at the picture on the view: its time is the picture's number of 25ths
    // of a second, put back by one in AVI (whose B pictures delay the times); and after the
    // wait each picture came no sooner than its time on the clock that went on from there.
    // (The clock that ran on stood 45 to 150 ms past the newest picture, the one on the view
    // or a later one still queued, and the next pictures went out at once.) The view may be
    // ahead of the clock, never behind it: a repaint while playing shows the queued picture
    // that is next, before its time, and a decoder that drops pictures makes that one the
    // picture after a dropped one; the clock then stands where it ran, up to two pictures
    // behind the view, and the pictures after it come later, not sooner. A wait counts once
    // looked at for 0.15 s: the view had its picture by then. A machine so busy that its
    // decoder drops pictures may bring the view its picture later than that: one wait in
    // four may miss (rounded up: a play of three waits may miss one), and one holds at least.
    const double offset = clip.name == std::string("e2e_xvid.avi") ? 40 : 0;  // ms
    auto offsetOf = [](const SStand& w) { return double(w.clock) / 10000 - w.kept * 40.0; };
    std::vector<const SStand*> judged;
    for (const SStand& w : stands)
      if (std::chrono::duration<double>(w.last - w.first).count() >= 0.15) judged.push_back(&w);
    ASSERT_FALSE(judged.empty()) << stands.size() << " waits, none looked at for long";
    size_t holding = 0;
    std::string told;
    for (const SStand* w : judged) {
      const double off = offsetOf(*w);
      bool ok = off <= offset + 1 && off >= offset - 2 * 40.0 - 1;
      for (const auto& [frame, since] : w->after) ok = ok && since >= (frame - w->kept) * 0.04 - 0.001;
      holding += ok;
      told += std::string("\n  ") + (ok ? "held" : "missed") + ": the clock at " + std::to_string(w->clock / 10000) +
              " ms, the view on " + std::to_string(w->kept) + ", then";
      for (const auto& [frame, since] : w->after)
        told += " " + std::to_string(frame) + " at " + std::to_string(since) + " s";
    }
    const size_t missed = judged.size() - holding;
    EXPECT_TRUE(holding >= 1 && missed * 4 <= judged.size() + 3)
        << holding << " of " << judged.size() << " waits held:" << told;
    // The end line: the clock ended with the pictures, not past them by the time they came
    // (seconds); the player stops once the last picture is shown, which a busy machine's
    // decoder gives half a second after its time (0.5 s beside 40 busy processes).
    long long endedAt = 0, endMedia = -1, length = 0;
    for (const std::string& l : lines)
      std::sscanf(l.c_str(), "ended: at %lld ms, media time %lld ms of %lld", &endedAt, &endMedia, &length);
    EXPECT_GE(endMedia, 0) << Lines();
    EXPECT_LE(double(endMedia) / 1000, duration + 1.0) << Lines();
    // Every picture shown up to the last (one picture of slack).
    EXPECT_GE(ShownFrame(player->VideoView()), kSlowClipPictures - 2) << Lines();
  }
}

// A server far slower than an AVI file with sound (a thirtieth of its rate, and an eighth):
// the player waits for data as every slow play does, its clock standing, and never takes
// the lack for the end (the clock ran on over sound that had not come, and the player
// stopped after 5 s of nothing to play as at a file's end); and the source asks for each
// place once: the two streams read from two places of the file by turns, each letting
// the answer the other needs come to its cache block's end (each dropped the other's
// answer half-way and asked for the rest anew, over and over). Judged while it plays, from
// the requests the server saw, up to the player's first wait after the opening (and, at
// an eighth, two waits more): the file itself would take minutes.
TEST_F(StalledSource, AServerFarSlowerThanAnAVIFileWithSoundMakesItWaitAndAsksForEachPlaceOnce) {
  const std::string name = "e2e_xvid_mp3.avi";
  const double bytesPerSecond = double(ReadFileBytes(Path(name)).size()) / DurationOf(Path(name));
  const int64_t block = int64_t(1) << SPlayerTuning().cacheBlockExponent;
  struct SRow {
    int share;  // the rate's part of the file's
    int waitsOver;  // the waits after the opening that end before it is judged
  } rows[] = {{30, 0}, {8, 2}};
  for (const SRow& row : rows) {
    SCOPED_TRACE("a " + std::to_string(row.share) + "th of its rate");
    NewPlayer();
    const size_t before = peer->AskedFrom(name).size();
    ASSERT_EQ(player->Open(Url(name, 0, long(bytesPerSecond / row.share))), CPlayer::kPlayed) << Lines();
    player->Start();
    const size_t from = lines.size();
    bool judged = false;
    const auto start = std::chrono::steady_clock::now();
    player->Run([&] {
      bool waited = false;
      int over = 0;
      for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind("waiting: for data", 0) == 0) waited = true;
        if (waited && lines[i].rfind("waiting: over", 0) == 0) ++over;
      }
      judged = waited && over >= row.waitsOver;
      return !judged && Since(start) < 60;
    });
    EXPECT_TRUE(judged) << "the player ended, or never waited" << Lines();
    EXPECT_FALSE(Said("stalled:")) << Lines();
    EXPECT_FALSE(Said("failed:")) << Lines();
    // Each place once: the cache blocks where the requests start, each but the head's
    // asked for once (the opening reads the head in part, then the index at the end).
    std::vector<int64_t> asked = peer->AskedFrom(name);
    asked.erase(asked.begin(), asked.begin() + std::ptrdiff_t(std::min(before, asked.size())));
    std::string list;
    std::map<int64_t, int> times;
    for (const int64_t at : asked) {
      list += " " + std::to_string(at);
      ++times[at / block];
    }
    for (const auto& [at, n] : times) EXPECT_LE(n, at == 0 ? 2 : 1) << "block " << at << " asked for:" << list;
  }
}

// An open that waits for its server says so as a play that waits does (its line, and
// the mark in the window's title) and takes a close meanwhile: an MP3 file whose server
// stops within the splitter's synchronisation window (128 KiB) waits until the source
// gives up and fails with its code; a Matroska and an AVI file whose index lies at the
// end, from a server that trickles, are closed once the player said that it waits, and
// the open ends at once.
TEST_F(StalledSource, AnOpenThatWaitsForTheServerSaysSoAndTakesAClose) {
  struct SRow {
    const char* name;
    const char* query;
    bool close;
  };
  const SRow rows[] = {{"e2e_stall_mp3.mp3", "stall=0.5", false},
                       {"e2e_stall_avc_aac.mkv", "rate=4000", true},
                       {"e2e_xvid_mp3.avi", "rate=4000", true}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.close) {
      ASSERT_LT(0.5 * double(ReadFileBytes(Path(row.name)).size()), double(kMP3SyncWindow)) << "stops too late";
    }
    // A fresh loop (a close quits it) and player.
    player.reset();
    loop.reset();
    loop = std::make_unique<CDesktopMainLoop>();
    NewPlayer();
    std::string title;
    std::atomic<bool> waiting{false}, done{false};
    player->report = [&](const std::string& line) {
      lines.push_back(line);
      if (line.rfind("waiting: for data", 0) != 0 || waiting) return;
      if (auto* window = static_cast<IVelmoraMobileWindowMac*>(player->Window()))
        if (SDL_Window* sdl = window->GetMainWindow()) title = SDL_GetWindowTitle(sdl);
      waiting = true;
    };
    std::chrono::steady_clock::time_point quitAt{};
    std::thread closer([&] {
      // Once the player said that it waits (a minute bounds a player that never says so).
      const auto start = std::chrono::steady_clock::now();
      while (!done && !(row.close && waiting) && Since(start) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done) return;
      quitAt = std::chrono::steady_clock::now();
      loop->Quit();
    });
    const int status = player->Open(peer->Url("/media/" + std::string(row.name) + "?" + row.query, "httpt"));
    const auto returned = std::chrono::steady_clock::now();
    done = true;
    closer.join();
    EXPECT_TRUE(waiting) << "the open waited without a word" << Lines();
    EXPECT_NE(title.find("(waiting for data)"), std::string::npos) << title;
    EXPECT_FALSE(player->IsOpen());
    if (row.close) {
      EXPECT_EQ(status, CPlayer::kPlayed) << Lines();
      EXPECT_TRUE(Said("ended: the window was closed while opening")) << Lines();
      EXPECT_FALSE(Said("failed:")) << Lines();
      if (quitAt != std::chrono::steady_clock::time_point{}) {
        EXPECT_LT(std::chrono::duration<double>(returned - quitAt).count(), 5.0) << Lines();
      }
    } else {
      EXPECT_EQ(status, CPlayer::kCannotOpen) << Lines();
      EXPECT_TRUE(Said("failed: cannot open ")) << Lines();
      EXPECT_NE(Lines().find("the server stopped sending (code " + std::to_string(kSourceNetworkStalled) + ")"),
                std::string::npos)
          << Lines();
    }
  }
}

// A close while the read waits for the server returns at once (the program ends within a
// second; under the sanitizers beside four busy processes a core the chain's stop took
// 3.7 s, but never the source's minute).
TEST_F(StalledSource, ACloseWhileTheReadWaitsReturnsAtOnce) {
  unsetenv("VELMORA_HTTP_STALL_SECONDS");  // the source would wait its whole minute
  ASSERT_EQ(player->Open(Url("e2e_stall_avc_aac.mp4", 0.15)), CPlayer::kPlayed) << Lines();
  player->Start();
  ASSERT_TRUE(RunUntilWaiting(30)) << Lines();
  const auto start = std::chrono::steady_clock::now();
  player->Close();
  EXPECT_LT(Since(start), 20.0) << Lines();
}

}  // namespace
}  // namespace velmora::test
