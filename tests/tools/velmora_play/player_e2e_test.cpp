// The player end to end: velmora_play plays ffmpeg-made clips in a window on a private X
// server (Xvfb, SDL's x11 driver, Mesa) with SDL's disk audio driver. What the screen
// shows is compared with ffmpeg's decode of the frame it shows (the clips number their
// frames), the sound written by the driver with ffmpeg's decode of the sound, and the two
// with each other. Damaged copies must end cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/HungProcessStacks.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TestData.h"
#include "tests/support/XRemux.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

extern char** environ;

namespace velmora::test {
namespace {

// The player's own tolerance between sound and picture (the player constants').
constexpr double kAVTolerance = 0.125;
constexpr int kRate = 44100, kChannels = 2;

// One run of the player: its report lines, exit status and what was caught on the way.
struct Shot {
  int frame;
  std::vector<uint8_t> rgb;
  // What the disk driver had written just before and just after the shot was taken: the
  // picture was on the screen somewhere in between (a loaded machine may take a while).
  long audioBytes;
  long audioBytesAfter;
};
struct PlayerRun {
  int status = -1;  // exit status, or 128 + signal
  bool timedOut = false;
  std::string stacks;  // where a player that had not ended by the limit was (HungProcessStacks)
  std::vector<std::string> lines;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<Shot> shots;
};

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

// What the player is given (a fixture's name, or any URL) and the file that tells what it
// must show and sound like (the fixture itself when empty).
struct Clip {
  std::string name;
  bool video;
  std::string reference = std::string();
};

class PlayerTest : public ::testing::Test {
 protected:
  void CheckClips(const std::vector<Clip>& clips);
  static void SetUpTestSuite() {
    EnsureProcessServices();  // the test demuxer's media types
    PrepareCodecFixtures({"e2e_avc_aac.mp4", "e2e_avc_vorbis.mkv", "e2e_xvid_mp3.avi", "e2e_mp3.mp3"});
  }
  void SetUp() override { ASSERT_TRUE(xvfb.Started()) << xvfb.Error(); }

  // Runs the player on url; takes a screenshot of its window every 100 ms while it plays.
  // Without display the player gets no DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER.
  // `seconds` bounds the play; a hung player is ended two minutes after that, the time a
  // loaded machine can add to the sanitized player's start and to its leak check at exit
  // (at load 50 on 8 cores: 17 s to the first picture, then longer than the clip to exit).
  PlayerRun Play(const std::string& url, bool shoot, int seconds = 40, bool display = true) {
    PlayerRun run;
    const std::string player = BuildTreePath("tools/velmora_play");
    const std::string suppressions = dir.file("lsan.supp");
    std::ofstream(suppressions) << kDesktopLeakSuppressions;
    const std::string errors = dir.file("stderr.txt");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) && v.rfind("WAYLAND_DISPLAY=", 0) && v.rfind("SDL_", 0) &&
          v.rfind("LSAN_OPTIONS=", 0))
        env.push_back(v);
    }
    if (display) {
      env.push_back("DISPLAY=" + xvfb.Display());
      env.push_back("SDL_VIDEODRIVER=x11");
    } else {
      env.insert(env.end(), displayEnvironment.begin(), displayEnvironment.end());
    }
    if (soundEnvironment.empty()) {
      env.push_back("SDL_AUDIODRIVER=disk");
      env.push_back("SDL_DISKAUDIOFILE=" + audioPath);
    }
    env.insert(env.end(), soundEnvironment.begin(), soundEnvironment.end());
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions + ":exitcode=0");
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string a0 = player, a1 = url;
    argv = {a0.data(), a1.data(), nullptr};
    unlink(audioPath.c_str());

    int fds[2];
    if (pipe(fds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int spawned = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      return run;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string pending;
    bool open = true;
    while (true) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds + 120)) {
        if (!run.timedOut) run.stacks = HungProcessStacks(pid);
        run.timedOut = true;
        kill(pid, SIGKILL);
      }
      pollfd p = {fds[0], POLLIN, 0};
      if (open && poll(&p, 1, 100) > 0) {
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) open = false;
        else pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
          const std::string line = pending.substr(0, nl);
          run.lines.push_back(line);
          std::sscanf(line.c_str(), "window: %d %d %d %d", &run.x, &run.y, &run.width, &run.height);
        }
      } else if (!open) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      int status;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (shoot && run.width > 0) {
        const long audio = FileSize(audioPath);
        std::vector<uint8_t> rgb = xvfb.Screenshot(0, run.x, run.y, run.width, run.height);
        const long audioAfter = FileSize(audioPath);
        // A black window (before the first picture, after the last) shows no number.
        long sum = 0;
        for (size_t i = 0; i < rgb.size(); i += 97) sum += rgb[i];
        if (!rgb.empty() && sum / long(rgb.size() / 97 + 1) > 16) {
          const int frame = ReadFrameNumber(rgb.data(), run.width, run.height, drawnWidth);
          if (frame >= 0) run.shots.push_back({frame, std::move(rgb), audio, audioAfter});
        }
      }
    }
    close(fds[0]);
    // The sanitizers' report (the leak check's is judged here, not by the exit status).
    const std::string err = ReadFileBytes(errors);
    std::string why;
    if (!SanitizerClean(err, &why)) ADD_FAILURE() << "sanitizer: " << why << "\n" << err.substr(0, 20000);
    return run;
  }

  static std::string Report(const PlayerRun& run) {
    std::ostringstream s;
    s << "status " << run.status << (run.timedOut ? " (timed out)" : "") << "; player said:";
    for (auto& l : run.lines) s << "\n  " << l;
    if (run.timedOut) s << "\nwhere it was when the time was up:\n" << (run.stacks.empty() ? "(unknown)\n" : run.stacks);
    return s.str();
  }

  std::vector<int16_t> PlayedSound() {
    std::ifstream in(audioPath, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = int16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return s;
  }

  // The width the clip's frame-number pattern was drawn at, when it is shown wider.
  int drawnWidth = 0;
  // The sound's environment for the player in place of SDL's disk driver, when not empty.
  std::vector<std::string> soundEnvironment;
  // What a player without display is given of the display's environment.
  std::vector<std::string> displayEnvironment;
  XvfbServer xvfb{"1024x768x24"};
  ScratchDir dir;
  std::string audioPath = dir.file("sound.raw");
};

// Plays each clip and checks picture, sound and the two together.
void PlayerTest::CheckClips(const std::vector<Clip>& clips) {
  for (const Clip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const bool fixture = clip.reference.empty();
    const std::string path = fixture ? CodecFixturePath(clip.name) : clip.reference;
    ASSERT_FALSE(path.empty());
    const PlayerRun run = Play(fixture ? path : clip.name, clip.video);
    ASSERT_EQ(run.status, 0) << Report(run);

    // Sound: the whole sweep, once, as ffmpeg decodes it.
    std::vector<int16_t> reference;
    ASSERT_TRUE(DecodeS16(path, kRate, kChannels, &reference));
    const std::vector<int16_t> played = PlayedSound();
    const AudioAlignment a = AlignAudio(played, reference, kChannels);
    EXPECT_GE(a.correlation, 0.99) << Report(run);
    const long referenceFrames = long(reference.size()) / kChannels;
    // A device buffer of slack (SDL's disk driver writes whole buffers of 4096 frames at
    // most); the first MP3 frame may be muted.
    EXPECT_GE(a.overlap, referenceFrames - 4096 - 1152) << Report(run);
    EXPECT_GE(a.lag, 0);

    if (!clip.video) continue;
    // Picture: every picture caught on the screen is ffmpeg's picture of that number.
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeRgbFrames(path, &width, &height, &frames));
    ASSERT_EQ(run.width, width) << Report(run);
    ASSERT_EQ(run.height, height) << Report(run);
    std::set<int> seen;
    // The driver's file grows a buffer (at most 4096 frames, 93 ms) at a time.
    const double tolerance = kAVTolerance + 4096.0 / kRate;
    double worstAV = 0;
    std::string worstShot;
    int timed = 0, inSync = 0;
    for (const Shot& shot : run.shots) {
      ASSERT_LT(size_t(shot.frame), frames.size());
      seen.insert(shot.frame);
      EXPECT_GE(RgbPsnr(shot.rgb.data(), frames[size_t(shot.frame)].data(), width, height), 30.0)
          << "frame " << shot.frame;
      // What had been played when the picture was on the screen: the written sound less
      // its leading silence and the buffer being played.
      // The offset is the gap between the picture's time span (a frame shows for 40 ms) and
      // what was heard while the shot was taken; overlapping spans are in sync.
      const double heardFrom = (double(shot.audioBytes) / (2 * kChannels) - double(a.lag)) / kRate;
      const double heardTo = (double(shot.audioBytesAfter) / (2 * kChannels) - double(a.lag)) / kRate;
      const double shownFrom = shot.frame / 25.0, shownTo = (shot.frame + 1) / 25.0;
      const double gap = std::max({0.0, heardFrom - shownTo, shownFrom - heardTo});
      if (heardFrom <= 0.5 || heardTo >= 3.5) continue;
      ++timed;
      if (gap <= tolerance) ++inSync;
      if (gap > worstAV) {
        worstAV = gap;
        std::ostringstream w;
        w << "frame " << shot.frame << " shown while " << heardFrom << "-" << heardTo << " s was heard";
        worstShot = w.str();
      }
    }
    // The picture moves through the clip. How many shots are caught depends on how busy
    // the machine is (each takes a screen grab), so few distinct ones must span much of it.
    EXPECT_GE(seen.size(), 5u) << Report(run);
    if (!seen.empty()) {
      EXPECT_GE(*seen.rbegin() - *seen.begin(), int(frames.size()) / 2) << Report(run);
    }
    // Picture and sound keep together: a steady offset fails every shot. A machine busy
    // with other work may hold a picture (or the test's own screen grab) back for a moment
    // while the sound plays on, so most shots, not every one, must be within the tolerance.
    EXPECT_GE(timed, 5) << Report(run);
    EXPECT_GT(inSync * 2, timed) << inSync << " of " << timed << " shots in sync; worst: " << worstShot
                                     << " (" << worstAV << " s); " << Report(run);
  }
}

TEST_F(PlayerTest, ClipsPlayToTheirEndWithPictureAndSound) {
  CheckClips({{"e2e_avc_aac.mp4", true, ""},
              {"e2e_avc_vorbis.mkv", true, ""},
              {"e2e_xvid_mp3.avi", true, ""},
              {"e2e_mp3.mp3", false, ""}});
}

// Pictures at their display size: the window is as large as the picture shows (pixels
// of 16:15 from the stream and its MP4 or Matroska container widen 720x576 to 768x576;
// a picture cropped to 642 columns is 642 wide), and every picture on the screen is
// ffmpeg's at that size, all of its columns drawn. (A stretched picture is compared with
// ffmpeg's bilinear scaling, which the screen's filter does not match exactly: about
// 29.5 dB, where a picture drawn at its coded width beside black bars gives under 20.)
TEST_F(PlayerTest, PicturesShowAtTheirDisplaySize) {
  const struct {
    const char* name;
    int drawnWidth;
    double psnr;
  } clips[] = {{"e2e_avc_sar.mp4", 720, 27}, {"e2e_avc_sar.mkv", 720, 27}, {"e2e_avc_642.mkv", 0, 30}};
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.name);
    ASSERT_TRUE(PrepareCodecFixtures({clip.name}));
    const std::string path = CodecFixturePath(clip.name);
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeShownRgbFrames(path, &width, &height, &frames));
    drawnWidth = clip.drawnWidth;
    const PlayerRun run = Play(path, true);
    ASSERT_EQ(run.status, 0) << Report(run);
    ASSERT_EQ(run.width, width) << Report(run);
    ASSERT_EQ(run.height, height) << Report(run);
    std::set<int> seen;
    double worst = 99;
    for (const Shot& shot : run.shots) {
      ASSERT_LT(size_t(shot.frame), frames.size());
      seen.insert(shot.frame);
      worst = std::min(worst, RgbPsnr(shot.rgb.data(), frames[size_t(shot.frame)].data(), width, height));
    }
    // What matters is how each picture is drawn, not how many a loaded machine catches.
    EXPECT_GE(seen.size(), 2u) << Report(run);
    EXPECT_GE(worst, clip.psnr) << Report(run);
  }
}

// Sound that outlasts the pictures: the last picture stays on the screen while the rest of
// the sound plays, and all of the sound is heard.
TEST_F(PlayerTest, TheLastPictureStaysWhileTheSoundPlaysOn) {
  const char* name = "e2e_avc_aac_longer_sound.mp4";
  ASSERT_TRUE(PrepareCodecFixtures({name}));
  const std::string path = CodecFixturePath(name);
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeRgbFrames(path, &width, &height, &frames));
  std::vector<int16_t> reference;
  ASSERT_TRUE(DecodeS16(path, kRate, kChannels, &reference));
  const PlayerRun run = Play(path, true);
  ASSERT_EQ(run.status, 0) << Report(run);
  const AudioAlignment a = AlignAudio(PlayedSound(), reference, kChannels);
  ASSERT_GE(a.correlation, 0.99) << Report(run);
  const int last = int(frames.size()) - 1;
  const double pictureEnd = double(frames.size()) / 25, soundEnd = double(reference.size() / kChannels) / kRate;
  // The latest moment of the sound at which the last picture was caught on the screen.
  double lastSeen = -1;
  for (const Shot& shot : run.shots) {
    if (shot.frame != last) continue;
    EXPECT_GE(RgbPsnr(shot.rgb.data(), frames[size_t(last)].data(), width, height), 30.0);
    lastSeen = std::max(lastSeen, (double(shot.audioBytes) / (2 * kChannels) - double(a.lag)) / kRate);
  }
  EXPECT_GE(lastSeen, pictureEnd + 0.5) << "pictures end at " << pictureEnd << " s, sound at " << soundEnd
                                        << " s; " << Report(run);
}

// Sound that ends before the pictures, at a length no decoder block divides: its last
// half second is heard where the whole sound puts it, with no silence in it (its tail
// once waited in the decoder and the output's stage until the pictures ended, after a gap).
TEST_F(PlayerTest, TheEndOfTheSoundIsHeardWholeAndInTime) {
  for (const char* name : {"e2e_avc_aac_shorter_sound.mp4", "e2e_avc_vorbis_shorter_sound.mkv"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(PrepareCodecFixtures({name}));
    const std::string path = CodecFixturePath(name);
    std::vector<int16_t> reference;
    ASSERT_TRUE(DecodeS16(path, kRate, kChannels, &reference));
    const PlayerRun run = Play(path, false);
    ASSERT_EQ(run.status, 0) << Report(run);
    const std::vector<int16_t> played = PlayedSound();
    const AudioAlignment a = AlignAudio(played, reference, kChannels);
    ASSERT_GE(a.correlation, 0.99) << Report(run);
    // The true end: the decoder's padding after the last sound is silent in the reference too.
    long frames = long(reference.size()) / kChannels;
    auto silent = [&](long i) {
      return reference[size_t(i) * kChannels] == 0 && reference[size_t(i) * kChannels + 1] == 0;
    };
    while (frames > 0 && silent(frames - 1)) --frames;
    const long tail = kRate / 2;
    ASSERT_GT(frames, tail);
    ASSERT_GE(long(played.size()) / kChannels, a.lag + frames) << "the end was not heard; " << Report(run);
    // Silence: frames where both channels are exactly 0; a run of 2 ms is a gap.
    long run0 = 0, longest = 0, at = -1;
    double dot = 0, pp = 0, rr = 0;
    for (long i = frames - tail; i < frames; ++i) {
      const size_t p = size_t(a.lag + i) * kChannels, r = size_t(i) * kChannels;
      run0 = played[p] == 0 && played[p + 1] == 0 ? run0 + 1 : 0;
      if (run0 > longest) longest = run0, at = i;
      const double x = double(played[p]) + played[p + 1], y = double(reference[r]) + reference[r + 1];
      dot += x * y, pp += x * x, rr += y * y;
    }
    EXPECT_LT(longest, kRate / 500) << "silence of " << longest * 1000.0 / kRate << " ms ending "
                                    << double(frames - at) / kRate << " s before the end; " << Report(run);
    EXPECT_GE(dot / std::sqrt(pp * rr + 1), 0.99) << "the last half second is not where it belongs";
  }
}

// The pictures of the clips with B pictures reach the screen's view, in AVI (packed
// bitstream) as in the others: the late-picture skip drops only pictures that are really
// late (it once latched on from the B pictures' times and showed the I and P pictures only).
TEST_F(PlayerTest, EveryPictureIsRendered) {
  for (const char* name : {"e2e_xvid_mp3.avi", "e2e_avc_aac.mp4", "e2e_avc_vorbis.mkv"}) {
    SCOPED_TRACE(name);
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeRgbFrames(CodecFixturePath(name), &width, &height, &frames));
    const PlayerRun run = Play(CodecFixturePath(name), false);
    ASSERT_EQ(run.status, 0) << Report(run);
    int rendered = -1, presented = -1;
    for (const std::string& line : run.lines)
      std::sscanf(line.c_str(), "pictures: %d rendered, %d", &rendered, &presented);
    // A busy machine makes some pictures really late, and those are skipped; the fault
    // showed the I and P pictures only (a third of them: two B pictures follow each).
    EXPECT_GE(rendered * 10, int(frames.size()) * 6) << frames.size() << " pictures; " << Report(run);
  }
}

// The X content of the live tests, played from a file: the same packets and types as the
// MP4 clip it is made from must look and sound like it.
TEST_F(PlayerTest, AnXFileMadeFromAClipPlaysLikeTheClip) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4"), x = dir.file("channel.x");
  std::string error;
  ASSERT_TRUE(RemuxToX(clip, x, &error)) << error;
  CheckClips({{x, true, clip}});
}

// The live channel: the xttp test server serves the X content made from the MP4 clip on
// loopback; the player plays xttp://127.0.0.1:PORT/channel.
class LiveChannelTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    clip = CodecFixturePath("e2e_avc_aac.mp4");
    std::string error;
    ASSERT_TRUE(RemuxToX(clip, x, &error)) << error;
  }
  // Starts the server with the given options (a live channel, or the same content on
  // demand, with its length); the channel's URL, empty when it did not come up.
  std::string Serve(std::vector<std::string> options, bool live = true) {
    options.insert(options.begin(), {"--file", x, "--port", "0", "--max-seconds", "60"});
    if (live) options.push_back("--live");
    server = std::make_unique<PeerProcess>("xttp_server.py", options);
    const std::string line = server->ReadLine();
    int port = 0;
    if (std::sscanf(line.c_str(), "PORT %d", &port) != 1 || port <= 0) return std::string();
    return "xttp://127.0.0.1:" + std::to_string(port) + "/channel";
  }
  long XSize() { return FileSize(x); }

  std::string clip, x = dir.file("channel.x");
  std::unique_ptr<PeerProcess> server;
};

TEST_F(LiveChannelTest, PlaysWithPictureAndSound) {
  const std::string url = Serve({"--duration-ms", "4000"});
  ASSERT_FALSE(url.empty());
  CheckClips({{url, true, clip}});
}

// The server stops sending half-way: playback ends within bounded time, never hangs. A
// stream of announced length that breaks off ends with the source's error; a live
// channel has no length, so its close may read as its end.
TEST_F(LiveChannelTest, AServerThatStopsMidWayEndsPlayback) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "on demand");
    const std::string url = Serve({"--stop-after-bytes", std::to_string(XSize() / 2)}, live);
    ASSERT_FALSE(url.empty());
    const PlayerRun run = Play(url, false, 30);
    EXPECT_FALSE(run.timedOut) << Report(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind("ended:", 0), 0u) << Report(run);
    bool failed = false;
    for (const std::string& line : run.lines) failed = failed || line.rfind("failed:", 0) == 0;
    if (!live) {
      EXPECT_EQ(run.status, 2) << Report(run);
      EXPECT_TRUE(failed) << Report(run);
    } else {
      EXPECT_TRUE(run.status == 0 || (run.status == 2 && failed)) << Report(run);
    }
  }
}

TEST_F(PlayerTest, AFileThatCannotBeOpenedGivesTheSourceCode) {
  const PlayerRun run = Play(dir.file("nothing-here.mp4"), false, 20);
  EXPECT_EQ(run.status, 2) << Report(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines.back().find("cannot open"), std::string::npos) << Report(run);
  EXPECT_NE(run.lines.back().find("(code -"), std::string::npos) << Report(run);
}

// An HTTP URL that cannot be read: the player names why (a refused connection, a missing
// resource, a server that does not answer) with the HTTP layer's code, not as an
// unreadable file.
TEST_F(PlayerTest, AnHttpUrlThatCannotBeReadSaysWhy) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  // The source waits a second for the answer head (10 s otherwise).
  setenv("VELMORA_HTTP_HEAD_SECONDS", "1", 1);
  // A bound socket that does not listen: connections to it are refused.
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const struct {
    std::string url, message;
  } rows[] = {
      {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/clip.mp4",
       "the connection cannot be made (code -61)"},
      {nginx.Url("/clip.mp4"), "not found (code -64)"},
      {peer.Url("/stallhead", "httpt"), "the server did not answer (code -69)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const PlayerRun run = Play(row.url, false, 30);
    EXPECT_EQ(run.status, 2) << Report(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "failed: cannot open " + row.url + ": " + row.message) << Report(run);
  }
  unsetenv("VELMORA_HTTP_HEAD_SECONDS");
  close(blocker);
}

// No display to open, or one named that cannot be reached: the player says so, naming
// the display it could not reach, and exits with 3, where SDL alone would draw into a
// window nobody sees.
TEST_F(PlayerTest, WithoutADisplayItSaysSo) {
  // A display number with no server: neither its socket nor its abstract socket exists.
  const std::string sockets = ReadFileBytes("/proc/net/unix");
  int unused = 900;
  for (struct stat st; unused < 1000; ++unused) {
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(unused);
    if (stat(name.c_str(), &st) != 0 && sockets.find(name + "\n") == std::string::npos) break;
  }
  const std::string unreachable = ":" + std::to_string(unused);
  const struct {
    std::vector<std::string> environment;
    std::string said;
  } rows[] = {
      {{}, "failed: no display (none to open: set DISPLAY or WAYLAND_DISPLAY)"},
      {{"DISPLAY=" + unreachable}, "failed: no display (cannot reach display " + unreachable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    displayEnvironment = row.environment;
    const PlayerRun run = Play(CodecFixturePath("e2e_mp3.mp3"), false, 20, false);
    EXPECT_EQ(run.status, 3) << Report(run);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind(row.said, 0), 0u) << Report(run);
  }
}

// A fragmented MP4 (its samples in fragments the splitter does not read) is refused at
// opening with the splitter's code and a message that says so, not played as nothing.
TEST_F(PlayerTest, AFragmentedMP4IsRefusedAtOpening) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac_fragmented.mp4"}));
  const PlayerRun run = Play(CodecFixturePath("mp4_avc_aac_fragmented.mp4"), false, 20);
  EXPECT_EQ(run.status, 2) << Report(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_NE(run.lines.back().find("cannot open"), std::string::npos) << Report(run);
  EXPECT_NE(run.lines.back().find("fragmented MP4 is not played (code -58)"), std::string::npos) << Report(run);
}

// A stream no decoder takes (big-endian PCM in MOV) is named; the picture plays on.
TEST_F(PlayerTest, AStreamNoDecoderTakesIsNamedAndTheRestPlays) {
  ASSERT_TRUE(PrepareCodecFixtures({"mov_avc_twos.mov"}));
  const PlayerRun run = Play(CodecFixturePath("mov_avc_twos.mov"), false, 30);
  EXPECT_EQ(run.status, 0) << Report(run);
  const auto named = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
    return l.rfind("not played: ", 0) == 0 && l.find("<twos>") != std::string::npos;
  });
  EXPECT_NE(named, run.lines.end()) << Report(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back().rfind("ended: ", 0), 0u) << Report(run);
}

// No sound device (SDL's ALSA driver on a device ALSA does not know, an audio driver SDL
// does not have): one line says so and the pictures play to the end; ALSA prints none of
// its own errors and no decoder is blamed for the sound.
TEST_F(PlayerTest, WithoutASoundDeviceItSaysSoOnceAndThePicturesPlay) {
  const std::vector<std::string> drivers[] = {
      {"SDL_AUDIODRIVER=alsa", "AUDIODEV=velmora-no-such-device"},
      {"SDL_AUDIODRIVER=velmora-no-such-driver"},
  };
  for (const std::vector<std::string>& driver : drivers) {
    SCOPED_TRACE(driver.back());
    soundEnvironment = driver;
    const PlayerRun run = Play(CodecFixturePath("e2e_avc_aac.mp4"), true, 60);
    EXPECT_EQ(run.status, 0) << Report(run);
    const long told = std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
      return l.rfind("no sound: there is no sound device (", 0) == 0 &&
             l.find("); the file plays without sound") != std::string::npos;
    });
    EXPECT_EQ(told, 1) << Report(run);
    for (const std::string& l : run.lines) EXPECT_NE(l.rfind("not played: ", 0), 0u) << l;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back().rfind("ended: ", 0), 0u) << Report(run);
    std::set<int> seen;
    for (const Shot& shot : run.shots) seen.insert(shot.frame);
    EXPECT_GE(seen.size(), 5u) << Report(run);
    const std::string errors = ReadFileBytes(dir.file("stderr.txt"));
    EXPECT_EQ(errors.find("ALSA lib"), std::string::npos) << errors;
  }
}

// A Matroska file cut short inside its first cluster (pictures only, one cluster for
// the whole clip) plays what it holds, as ffmpeg decodes it, and then ends cleanly.
TEST_F(PlayerTest, AMatroskaFileCutShortPlaysWhatItHolds) {
  ASSERT_TRUE(PrepareCodecFixtures({"e2e_avc_642.mkv"}));
  std::ifstream in(CodecFixturePath("e2e_avc_642.mkv"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = dir.file("cut-e2e_avc_642.mkv");
  std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() * 3 / 10);
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeRgbFrames(path, &width, &height, &frames));
  ASSERT_GE(frames.size(), 10u);
  const PlayerRun run = Play(path, true, 30);
  EXPECT_EQ(run.status, 0) << Report(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back().rfind("ended: ", 0), 0u) << Report(run);
  ASSERT_FALSE(run.shots.empty()) << Report(run);
  for (const Shot& shot : run.shots) {
    // The block cut in two is decoded as far as it goes (its top, with the number, is
    // whole); ffmpeg drops it. Only that one picture has no reference.
    ASSERT_LE(size_t(shot.frame), frames.size()) << Report(run);
    if (size_t(shot.frame) == frames.size()) continue;
    EXPECT_GE(RgbPsnr(shot.rgb.data(), frames[size_t(shot.frame)].data(), width, height), 30.0);
  }
}

TEST_F(PlayerTest, DamagedClipsEndWithoutACrash) {
  for (const char* name : {"e2e_avc_aac.mp4", "e2e_avc_vorbis.mkv", "e2e_xvid_mp3.avi", "e2e_mp3.mp3"}) {
    std::ifstream in(CodecFixturePath(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 10000u);
    // Truncated past its middle, and with bytes flipped all through (past the first 512).
    std::string cut = bytes.substr(0, bytes.size() * 3 / 5), flipped = bytes;
    for (size_t i = 512; i < flipped.size(); i += 997) flipped[i] = char(flipped[i] ^ 0x5A);
    for (const auto& [kind, content] : {std::pair<const char*, std::string*>{"cut", &cut}, {"flipped", &flipped}}) {
      SCOPED_TRACE(std::string(name) + " " + kind);
      const std::string path = dir.file(std::string(kind) + "-" + name);
      std::ofstream(path, std::ios::binary) << *content;
      const PlayerRun run = Play(path, false);
      EXPECT_FALSE(run.timedOut) << Report(run);
      EXPECT_TRUE(run.status == 0 || run.status == 2) << Report(run);
    }
  }
}

}  // namespace
}  // namespace velmora::test
