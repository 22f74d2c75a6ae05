// The skinned player end to end: velmora_play --skin plays an ffmpeg-made clip (numbered
// frames, 544x464: the video rectangle's size at the window's first size, so the picture
// is shown 1:1) in the test skin's "player" window on a private X server, and is operated
// with xdotool as a user would. The screen is checked by region: outside the video
// rectangle against the window root's own full repaint (which the program writes) and
// against a reviewed golden picture (tests/data/skinhost, ImageMagick's compare), the
// video rectangle against ffmpeg's decode of the frame it shows, and the on-screen panel's
// region against that frame with the panel's picture (which the program writes) blended
// over it by the numpy reference of the OSD blend (tools/osd_blend_model.py). Damaged
// skins end with the loader's first message. The program's own skin plays the clip in its
// "player" window (PlayerSkinTest).
//
// VELMORA_UPDATE_GOLDENS=1 writes the goldens from the screen instead (look at them before
// committing them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ProcessEnd.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/WaitFor.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XWindowManager.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

extern char** environ;

namespace velmora::test {
namespace {

constexpr const char* kClip = "e2e_skin_avc_aac.mp4";
constexpr int kClipWidth = 544, kClipHeight = 464, kClipFrames = 1500, kRate = 25;

struct SRectI {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int cx() const { return (left + right) / 2; }
  int cy() const { return (top + bottom) / 2; }
};

// The player program with its report lines collected as they come.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::string& display, const std::string& scratch) {
    const std::string suppressions = scratch + "/lsan.supp";
    std::ofstream(suppressions) << kDesktopLeakSuppressions;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) && v.rfind("WAYLAND_DISPLAY=", 0) && v.rfind("SDL_", 0) &&
          v.rfind("LSAN_OPTIONS=", 0))
        env.push_back(v);
    }
    if (!display.empty()) {
      env.push_back("DISPLAY=" + display);
      env.push_back("SDL_VIDEODRIVER=x11");
    }
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=" + scratch + "/sound.raw");
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions + ":exitcode=0");
    std::vector<std::string> argv = {BuildTreePath("tools/velmora_play")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    m_stderr = scratch + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return;
    }
    m_reader = std::thread([this, fd = fds[0]] {
      std::string pending;
      char buf[512];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, size_t(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_lines.push_back(pending.substr(0, nl));
        }
      }
      close(fd);
    });
  }
  ~Program() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) m_reader.join();
  }
  bool Started() const { return m_pid > 0; }

  // The first line from index `from` on that begins with prefix, waiting up to timeoutMs;
  // empty when none came. *at receives its index.
  std::string WaitLine(const std::string& prefix, int timeoutMs, size_t from = 0, size_t* at = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = from; i < m_lines.size(); ++i)
          if (m_lines[i].rfind(prefix, 0) == 0) {
            if (at) *at = i;
            return m_lines[i];
          }
      }
      if (std::chrono::steady_clock::now() > end) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  size_t LineCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
  }
  std::string Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const std::string& l : m_lines) out += "\n  " + l;
    return out;
  }
  // The exit status, or -1 when it did not end within timeoutMs or died by a signal:
  // Stderr() then ends with which (and a running program's threads' stacks). A death of
  // the leak checker's tracer at its exit (SanitizerReport.h) counts as a clean end.
  int Wait(int timeoutMs) {
    if (m_pid <= 0) return -1;
    const ProcessEnd end = WaitForEnd(m_pid, timeoutMs);
    if (end.ExitStatus() < 0) m_endNote = "\nthe player: " + end.Text();
    if (!end.ended) return -1;
    m_pid = -1;
    if (m_reader.joinable()) m_reader.join();
    if (end.Signalled() && WTERMSIG(end.status) == SIGABRT && LeakTracerDied(Stderr())) {
      std::fprintf(stderr, "note: the leak checker's tracer died at the player's exit; its leak check did not run\n");
      return 0;
    }
    return end.ExitStatus();
  }
  std::string Stderr() const {
    std::ifstream in(m_stderr);
    std::stringstream s;
    s << in.rdbuf();
    return s.str() + m_endNote;
  }

 private:
  pid_t m_pid = -1;
  std::string m_stderr;
  std::string m_endNote;  // how the player ended when a wait gave -1
  std::thread m_reader;
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Why the tests cannot operate windows here; empty when xdotool is there.
std::string XdoToolMissing() {
  return access("/usr/bin/xdotool", X_OK) == 0 ? std::string()
                                               : std::string("xdotool is missing (scripts/deps.sh test installs it)");
}

// Runs xdotool on the display; its standard output (empty when it failed).
std::string XdoTool(const std::string& display, const std::string& args) {
  return RunCommand("DISPLAY=" + display + " /usr/bin/xdotool " + args + " 2>/dev/null");
}

// "name L T R B" after the prefix.
SRectI ParseRect(const std::string& line, const std::string& prefix) {
  SRectI r;
  if (line.rfind(prefix, 0) == 0)
    std::sscanf(line.c_str() + prefix.size(), "%d %d %d %d", &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

// A binary PPM (P6, 255) as RGB rows.
bool ReadPPM(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> *w >> *h >> max) || magic != "P6" || max != 255) return false;
  in.get();
  rgb->resize(size_t(*w) * size_t(*h) * 3);
  return bool(in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size())));
}

double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h, const SRectI& skip) {
  return RgbDifferingShare(a, b, w, h, skip.left, skip.top, skip.right, skip.bottom);
}

// The mean absolute difference of two pictures of one size.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return double(sum) / double(a.size());
}

// Empty when the rectangle is not inside the picture (a shot of a window that is gone).
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rgb, int w, const SRectI& r) {
  if (w <= 0 || r.left < 0 || r.top < 0 || r.right > w || size_t(r.bottom) * size_t(w) * 3 > rgb.size()) return {};
  return CropRgb(rgb, w, r.left, r.top, r.right, r.bottom);
}

bool WritePPM(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  return bool(out);
}

// Where a test keeps what a failure is diagnosed from (the build tree's test data).
std::string KeptFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(GeneratedDataPath(""), ec);
  return GeneratedDataPath("skinhost-" + name);
}

// The screen outside the video rectangle against the reviewed golden picture
// tests/data/skinhost/NAME.png (its video rectangle black): ImageMagick's compare counts
// the pixels beyond a 2 % fuzz; at most 0.5 % of those outside the video may differ.
void ExpectLikeGolden(const std::vector<uint8_t>& screen, int w, int h, const SRectI& video, const std::string& name) {
  SCOPED_TRACE("golden " + name);
  ASSERT_EQ(screen.size(), size_t(w) * size_t(h) * 3);
  std::vector<uint8_t> masked = screen;
  for (int y = std::max(video.top, 0); y < std::min(video.bottom, h); ++y)
    std::fill(masked.begin() + (ptrdiff_t(y) * w + std::max(video.left, 0)) * 3,
              masked.begin() + (ptrdiff_t(y) * w + std::min(video.right, w)) * 3, uint8_t(0));
  const std::string shot = KeptFile(name + ".ppm"), diff = KeptFile(name + "-diff.png");
  ASSERT_TRUE(WritePPM(shot, masked, w, h)) << shot;
  const std::string golden = SourceDataPath("skinhost/" + name + ".png");
  if (std::getenv("VELMORA_UPDATE_GOLDENS")) RunCommand("convert '" + shot + "' '" + golden + "'");
  const std::string out =
      RunCommand("compare -metric AE -fuzz 2% '" + golden + "' '" + shot + "' '" + diff + "' 2>&1");
  char* end = nullptr;
  const double differ = std::strtod(out.c_str(), &end);
  ASSERT_NE(end, out.c_str()) << "compare: " << out;
  const double outside = double(w) * h - double(video.width()) * video.height();
  EXPECT_LE(differ / outside, 0.005) << differ << " pixels differ beyond 2 % from " << golden << "; the screen: "
                                     << shot << ", where they differ: " << diff;
}

// A picture the program wrote as a PAM of RGBA; false when it is not one.
bool ReadPAM(const std::string& path, int* w, int* h, std::string* rgba) {
  const std::string bytes = ReadFileBytes(path);
  const size_t end = bytes.find("ENDHDR\n");
  if (bytes.rfind("P7\n", 0) != 0 || end == std::string::npos) return false;
  std::istringstream header(bytes.substr(3, end - 3));
  std::string key;
  int value = 0, depth = 0;
  *w = *h = 0;
  while (header >> key) {
    if (key == "TUPLTYPE") {
      header >> key;
      continue;
    }
    header >> value;
    if (key == "WIDTH") *w = value;
    if (key == "HEIGHT") *h = value;
    if (key == "DEPTH") depth = value;
  }
  *rgba = bytes.substr(end + 7);
  return depth == 4 && *w > 0 && *h > 0 && rgba->size() == size_t(*w) * size_t(*h) * 4;
}

class SkinHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareCodecFixtures({kClip}); }
  void SetUp() override {
    VELMORA_REQUIRE_MACHINE(XdoToolMissing());
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/make_test_skin.py") + " " +
               SourceTreePath("tests/data/skin/test-skin/skin.xml") + " " + dir.path());
    skin = dir.path() + "/skin.zip::skin.xml";
  }
  // A screenshot of the window; with VELMORA_SKINHOST_SHOTS set, also written there.
  std::vector<uint8_t> Shot(unsigned long window, int w, int h) {
    std::vector<uint8_t> rgb = xvfb.Screenshot(window, 0, 0, w, h);
    if (const char* folder = std::getenv("VELMORA_SKINHOST_SHOTS")) {
      std::ofstream out(std::string(folder) + "/shot-" + std::to_string(++shots) + ".ppm", std::ios::binary);
      out << "P6\n" << w << " " << h << "\n255\n";
      out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
    return rgb;
  }
  int shots = 0;

  // The frame of the clip a video rectangle of width x height shows (the clip scaled to
  // it bilinearly, the chroma interpolated at full size as the GL drawing samples it),
  // told by the number in its top rows and, of the frames that show that number (one
  // decode gives them all), the one nearest in the rows above `rows`; -1 when no number
  // shows. *psnr receives the PSNR of those rows.
  int FrameShown(const std::vector<uint8_t>& shown, int width, int height, int rows, double* psnr = nullptr) {
    const size_t size = size_t(width) * size_t(height) * 3;
    const int number = shown.size() == size ? ReadFrameNumber(shown.data(), width, height, kClipWidth) : -1;
    if (number < 0) return -1;
    const std::string scale = width == kClipWidth && height == kClipHeight
                                  ? std::string()
                                  : ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                        ":flags=bilinear+accurate_rnd+full_chroma_int";
    const std::string frames =
        RunCommand("ffmpeg -v error -i '" + CodecFixturePath(kClip) + "' -map 0:v:0 -vf 'select=eq(mod(n\\,256)\\," +
                   std::to_string(number) + ")" + scale + "' -vsync 0 -f rawvideo -pix_fmt rgb24 -");
    int best = -1;
    double bestPsnr = -1;
    for (size_t k = 0; (k + 1) * size <= frames.size(); ++k) {
      const double p =
          RgbPsnr(shown.data(), reinterpret_cast<const uint8_t*>(frames.data()) + k * size, width, rows);
      if (p > bestPsnr) {
        bestPsnr = p;
        best = number + int(k) * 256;
      }
    }
    if (psnr) *psnr = bestPsnr;
    return best;
  }

  // The panel region of the video rectangle (shown 1:1) against ffmpeg's frame `frame`
  // with the panel's picture (a PAM the program wrote) blended over it at (x, y) by the
  // numpy reference: the PSNR, 0 when a step failed (*why says which). *reference
  // receives the blended frame.
  double PanelPsnr(const std::vector<uint8_t>& shown, int frame, const std::string& picture, int x, int y,
                   std::vector<uint8_t>* reference, std::string* why) {
    int pw = 0, ph = 0;
    std::string rgba;
    if (!ReadPAM(picture, &pw, &ph, &rgba)) return *why = "not a picture: " + picture, 0;
    std::ofstream(dir.file("panel.rgba"), std::ios::binary) << rgba;
    const std::string size = std::to_string(pw) + "x" + std::to_string(ph);
    const std::string clipSize = std::to_string(kClipWidth) + "x" + std::to_string(kClipHeight);
    // The model's panel: Y, U, V (4:2:0) and the alpha plane, as ffmpeg's yuva420p lays them.
    RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + size + " -i '" + dir.file("panel.rgba") +
               "' -f rawvideo -pix_fmt yuva420p '" + dir.file("panel.yuva") + "'");
    RunCommand("ffmpeg -v error -y -i '" + CodecFixturePath(kClip) + "' -map 0:v:0 -vf 'select=eq(n\\," +
               std::to_string(frame) + ")' -frames:v 1 -f rawvideo -pix_fmt yuv420p '" + dir.file("frame.yuv") + "'");
    const std::string err = RunCommand(
        "/usr/bin/python3 " + SourceTreePath("tools/osd_blend_model.py") + " '" + dir.file("panel.yuva") + "' '" +
        dir.file("frame.yuv") + "' '" + dir.file("blended.yuv") + "' " + std::to_string(pw) + " " +
        std::to_string(ph) + " 255 " + std::to_string(x) + " " + std::to_string(y) + " " +
        std::to_string(kClipWidth) + " " + std::to_string(kClipHeight) + " " + std::to_string(kClipWidth) + " " +
        std::to_string(kClipWidth / 2) + " 2>&1");
    if (!err.empty()) return *why = "the model: " + err, 0;
    const std::string blended = RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuv420p -s " + clipSize + " -i '" +
                                           dir.file("blended.yuv") + "' -f rawvideo -pix_fmt rgb24 -");
    if (blended.size() != shown.size()) return *why = "no blended frame", 0;
    const SRectI panel{std::max(x & ~1, 0), std::max(y & ~1, 0), std::min((x & ~1) + pw, kClipWidth),
                       std::min((y & ~1) + ph, kClipHeight)};
    if (panel.width() <= 0 || panel.height() <= 0) return *why = "the panel is outside the picture", 0;
    reference->assign(blended.begin(), blended.end());
    const std::vector<uint8_t> want = Crop(*reference, kClipWidth, panel);
    const std::vector<uint8_t> got = Crop(shown, kClipWidth, panel);
    return RgbPsnr(got.data(), want.data(), panel.width(), panel.height());
  }

  XvfbServer xvfb{"1024x768x24"};
  ScratchDir dir;
  std::string skin;
};

TEST_F(SkinHostTest, TheSkinnedWindowIsOperatedByKeysAndMouse) {
  const std::string clip = CodecFixturePath(kClip);
  Program p({"--skin", skin, "--repaint-dir", dir.path(), "--report-layout", clip}, xvfb.Display(), dir.path());
  ASSERT_TRUE(p.Started());
  ASSERT_NE(p.WaitLine("playing:", 60000), "") << p.Lines() << p.Stderr();
  const std::string layout = p.WaitLine("layout: client", 1000);
  int w = 0, h = 0;
  SRectI video;
  ASSERT_EQ(std::sscanf(layout.c_str(), "layout: client %d %d video %d %d %d %d", &w, &h, &video.left, &video.top,
                        &video.right, &video.bottom),
            6)
      << p.Lines();
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(video.width(), kClipWidth);
  EXPECT_EQ(video.height(), kClipHeight);
  const SRectI toggle = ParseRect(p.WaitLine("place: toggle ", 1000), "place: toggle ");
  const SRectI osd = ParseRect(p.WaitLine("place: osd ", 1000), "place: osd ");
  const SRectI look = ParseRect(p.WaitLine("place: look ", 1000), "place: look ");
  const SRectI browser = ParseRect(p.WaitLine("place: mainBrowser ", 1000), "place: mainBrowser ");
  ASSERT_GT(toggle.width(), 0) << p.Lines();
  ASSERT_GT(osd.width(), 0);
  ASSERT_GT(look.width(), 0);
  ASSERT_GT(browser.width(), 0);
  const std::string repaint = p.WaitLine("repaint: ", 60000);
  ASSERT_NE(repaint, "") << p.Lines();

  const std::string id = XdoTool(xvfb.Display(), "search --sync --onlyvisible --name " + std::string(kClip));
  const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
  ASSERT_NE(window, 0u) << p.Lines();

  // Outside the video: what the root paints, pixel for pixel (within the GL upload).
  int rw = 0, rh = 0;
  std::vector<uint8_t> root;
  ASSERT_TRUE(ReadPPM(repaint.substr(9), &rw, &rh, &root));
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // The first picture: a frame number shows in the video rectangle.
  std::vector<uint8_t> screen;
  WaitFor(
      [&] {
        screen = Shot(window, w, h);
        const std::vector<uint8_t> shown = Crop(screen, w, video);
        // Not the ground the root paints there: the video view has its first picture.
        return !shown.empty() && MeanDifference(shown, Crop(root, w, video)) > 20 &&
               ReadFrameNumber(shown.data(), video.width(), video.height()) >= 0 &&
               DifferingShare(screen, root, w, h, video) <= 0.005;
      },
      kHangBoundMs, 50);
  ASSERT_EQ(screen.size(), root.size());
  EXPECT_LE(DifferingShare(screen, root, w, h, video), 0.005);
  ExpectLikeGolden(screen, w, h, video, "player-800x480");
  // The skin's pieces are where their anchors put them: the ground's corner, the browser
  // rows painted (not the ground), the button face.
  auto px = [&](int x, int y) { return &screen[(size_t(y) * size_t(w) + size_t(x)) * 3]; };
  EXPECT_EQ(px(toggle.cx(), toggle.cy())[2], 0x60) << "the toggle's face (#204060)";

  // The video: the frame it shows, as ffmpeg decodes it (judged once the program has
  // ended: decoding the references takes longer than the clip would wait).
  const std::vector<uint8_t> firstVideo = Crop(screen, w, video);

  // Keys: the browser's cursor moves down twice, Enter chooses the row under it.
  XdoTool(xvfb.Display(), "windowfocus --sync " + std::to_string(window));
  size_t mark = p.LineCount();
  XdoTool(xvfb.Display(), "key --window " + std::to_string(window) + " Down Down Return");
  const std::string chosen = p.WaitLine("browser: row ", 60000, mark);
  EXPECT_EQ(chosen.rfind("browser: row 2 chosen", 0), 0u) << p.Lines();

  // The toggle button switches the picture of its state.
  const std::vector<uint8_t> lookBefore = Crop(Shot(window, w, h), w, look);
  XdoTool(xvfb.Display(), "mousemove --window " + std::to_string(window) + " " + std::to_string(toggle.cx()) + " " +
                              std::to_string(toggle.cy()) + " click 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<uint8_t> lookAfter = Crop(Shot(window, w, h), w, look);
  ASSERT_FALSE(lookAfter.empty());
  EXPECT_LT(lookBefore[lookBefore.size() / 2], 0x40) << "state a";
  EXPECT_GT(lookAfter[lookAfter.size() / 2], 0xC0) << "state b";

  // The "osd" button shows the panel over the video; the fade-in is over after 499 ms.
  mark = p.LineCount();
  XdoTool(xvfb.Display(), "mousemove --window " + std::to_string(window) + " " + std::to_string(osd.cx()) + " " +
                              std::to_string(osd.cy()) + " click 1");
  ASSERT_NE(p.WaitLine("panel: shown (by the osd button)", 60000, mark), "") << p.Lines();
  ASSERT_NE(p.WaitLine("place: seek ", 60000, mark), "") << p.Lines();

  // Fully shown, the panel's picture is written; the screen's panel region is ffmpeg's
  // frame with that picture blended over it. The shots are taken now (the panel holds for
  // a few seconds only) and judged once the program has ended (decoding the references
  // takes longer than the clip would wait); each against the last pictures written by then
  // and the next one (the slider follows the media time).
  ASSERT_NE(p.WaitLine("panel: picture ", 60000, mark), "") << p.Lines();
  struct SPanelShot {
    std::vector<uint8_t> shown;  // the video rectangle
    size_t lines;                // the report lines by then
  };
  std::vector<SPanelShot> panelShots;
  const size_t panelMark = mark;
  for (int i = 0; i < 8 && p.WaitLine("panel: gone", 0, mark).empty(); ++i) {
    panelShots.push_back({Crop(Shot(window, w, h), w, video), p.LineCount()});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // 4 s after the last action the panel has faded out; the video is the clip's again.
  ASSERT_NE(p.WaitLine("panel: gone", 60000, mark), "") << p.Lines();
  // A few shots (the renderer may still hold pictures blended before the end of the fade).
  const std::vector<uint8_t> ground = Crop(root, w, video);
  std::vector<std::vector<uint8_t>> fadedVideos;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
       fadedVideos.size() < 6 && std::chrono::steady_clock::now() < end;) {
    std::vector<uint8_t> shown = Crop(Shot(window, w, h), w, video);
    if (MeanDifference(shown, ground) > 20 && ReadFrameNumber(shown.data(), video.width(), video.height()) >= 0)
      fadedVideos.push_back(std::move(shown));
    std::this_thread::sleep_for(std::chrono::milliseconds(fadedVideos.empty() ? 50 : 200));
  }

  // F1, bound through the accelerators, shows the panel too.
  XdoTool(xvfb.Display(), "windowfocus --sync " + std::to_string(window));
  mark = p.LineCount();
  XdoTool(xvfb.Display(), "key --window " + std::to_string(window) + " F1");
  EXPECT_NE(p.WaitLine("panel: shown (by F1)", 60000, mark), "") << p.Lines();

  // A resized window is laid out again and passes the same check.
  mark = p.LineCount();
  XdoTool(xvfb.Display(), "windowsize " + std::to_string(window) + " 900 560");
  const std::string relaid = p.WaitLine("layout: client 900 560", 60000, mark);
  ASSERT_NE(relaid, "") << p.Lines();
  std::sscanf(relaid.c_str(), "layout: client %d %d video %d %d %d %d", &w, &h, &video.left, &video.top, &video.right,
              &video.bottom);
  const std::string repaint2 = p.WaitLine("repaint: ", 60000, mark);
  ASSERT_TRUE(ReadPPM(repaint2.substr(9), &rw, &rh, &root));
  ASSERT_EQ(rw, w);
  WaitFor(
      [&] {
        screen = Shot(window, w, h);
        return screen.size() == root.size() && DifferingShare(screen, root, w, h, video) <= 0.005;
      },
      kHangBoundMs, 50);
  ASSERT_EQ(screen.size(), root.size());
  EXPECT_LE(DifferingShare(screen, root, w, h, video), 0.005);
  ExpectLikeGolden(screen, w, h, video, "player-900x560");
  // The video scaled to the new rectangle, judged at the end (above the panel F1 showed).
  std::vector<uint8_t> resizedShown;
  WaitFor(
      [&] {
        resizedShown = Crop(Shot(window, w, h), w, video);
        return !resizedShown.empty() &&
               ReadFrameNumber(resizedShown.data(), video.width(), video.height(), kClipWidth) >= 0;
      },
      kHangBoundMs, 50);
  const SRectI resizedVideo = video;

  // Back to the first size (the picture 1:1 again).
  mark = p.LineCount();
  XdoTool(xvfb.Display(), "windowsize " + std::to_string(window) + " 800 480");
  const std::string back = p.WaitLine("layout: client 800 480", 60000, mark);
  ASSERT_NE(back, "") << p.Lines();
  std::sscanf(back.c_str(), "layout: client %d %d video %d %d %d %d", &w, &h, &video.left, &video.top, &video.right,
              &video.bottom);

  // The panel's seek slider, dragged by its thumb to a quarter or three quarters of its
  // track (whichever is farther: where the thumb is by now depends on the machine's pace),
  // seeks there in the clip.
  size_t laidOut = 0;
  p.WaitLine("layout: client 800 480", 0, mark, &laidOut);
  mark = p.LineCount();
  XdoTool(xvfb.Display(), "windowfocus --sync " + std::to_string(window));
  XdoTool(xvfb.Display(), "key --window " + std::to_string(window) + " F1");
  ASSERT_NE(p.WaitLine("panel: shown (by F1)", 60000, mark), "") << p.Lines();
  // Presses reach the slider once the fade-in is over (the panel's picture is written then).
  ASSERT_NE(p.WaitLine("panel: picture ", 60000, mark), "") << p.Lines();
  const SRectI seek = ParseRect(p.WaitLine("place: seek ", 60000, laidOut), "place: seek ");
  ASSERT_GT(seek.width(), 0) << p.Lines();
  // The thumb, in the panel's latest picture: just right of the played part (#40C0FF) on
  // the slider's middle row; the thumb is 12 wide.
  std::string latest;
  for (size_t at = mark, found = 0;; at = found + 1) {
    const std::string line = p.WaitLine("panel: picture ", 0, at, &found);
    if (line.empty()) break;
    latest = line;
  }
  char picturePath[512] = {0};
  int panelX = 0, panelY = 0, pw = 0, ph = 0;
  std::string rgba;
  ASSERT_EQ(std::sscanf(latest.c_str(), "panel: picture %511s at %d %d", picturePath, &panelX, &panelY), 3);
  ASSERT_TRUE(ReadPAM(picturePath, &pw, &ph, &rgba)) << picturePath;
  const int row = seek.cy() - video.top - panelY;
  ASSERT_TRUE(row >= 0 && row < ph) << row;
  int thumb = seek.left + 6;
  for (int x = seek.left; x < seek.right; ++x) {
    const int px = x - video.left - panelX;
    if (px < 0 || px >= pw) continue;
    const auto* q = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(row) * size_t(pw) + size_t(px)) * 4;
    if (std::abs(q[0] - 0x40) < 8 && std::abs(q[1] - 0xC0) < 8 && std::abs(q[2] - 0xFF) < 8) thumb = x + 1 + 6;
  }
  const int track = seek.width() - 12;
  const bool backwards = thumb - seek.left - 6 > track / 2;
  const int quarter = seek.left + 6 + (backwards ? track / 4 : track * 3 / 4);
  mark = p.LineCount();
  const std::string win = " --window " + std::to_string(window) + " ";
  const std::string y = " " + std::to_string(seek.cy());
  XdoTool(xvfb.Display(), "mousemove" + win + std::to_string(thumb) + y + " mousedown 1 mousemove" + win +
                              std::to_string((2 * thumb + quarter) / 3) + y + " mousemove" + win +
                              std::to_string((thumb + 2 * quarter) / 3) + y + " mousemove" + win +
                              std::to_string(quarter) + y + " mouseup 1");
  const std::string seekLine = p.WaitLine("seek: to ", 60000, mark);
  int seekMs = -1;
  ASSERT_EQ(std::sscanf(seekLine.c_str(), "seek: to %d ms", &seekMs), 1) << p.Lines();
  const int target = backwards ? kClipFrames / 4 : kClipFrames * 3 / 4;
  EXPECT_NEAR(seekMs, target * 1000 / kRate, 1000) << (backwards ? "backwards" : "forwards") << " from x " << thumb;
  // The pictures after it come from the target: a frame from 1 s before it up to as far
  // past it as the time since the seek allows (1 s more for its key picture and the
  // reading), however long the seek takes to show. The number read (modulo 256) picks the
  // shots worth a look; which of the frames showing that number a shot holds is told by
  // comparing it with them (above the panel).
  const auto seekAt = std::chrono::steady_clock::now();
  int seekFrame = -1;
  double seekSince = 0;
  bool fromTheTarget = false;
  while (!fromTheTarget && std::chrono::steady_clock::now() - seekAt < std::chrono::seconds(12)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> shown = Crop(Shot(window, w, h), w, video);
    seekSince = std::chrono::duration<double>(std::chrono::steady_clock::now() - seekAt).count();
    seekFrame = shown.empty() ? -1 : ReadFrameNumber(shown.data(), video.width(), video.height());
    if (seekFrame < 0) continue;
    const int ahead = ((seekFrame - target) % 256 + 256) % 256;
    if (ahead < 256 - kRate && ahead > (seekSince + 1) * kRate) continue;
    seekFrame = FrameShown(shown, kClipWidth, kClipHeight, 360);
    fromTheTarget = seekFrame >= target - kRate && seekFrame <= target + (seekSince + 1) * kRate;
  }
  EXPECT_TRUE(fromTheTarget) << "frame " << seekFrame << " " << seekSince << " s after the seek to frame " << target
                             << p.Lines();
  // The seek plays on from its target: no end of the old position ends the chain.
  EXPECT_EQ(p.WaitLine("seek: the chain ended while seeking", 0, mark), "") << p.Lines();

  // Escape closes; the run is clean.
  XdoTool(xvfb.Display(), "key --window " + std::to_string(window) + " Escape");
  EXPECT_EQ(p.Wait(30000), 0) << p.Lines() << p.Stderr();
  EXPECT_TRUE(SanitizerClean(p.Stderr())) << p.Stderr();

  // The video at the first picture and after the panel had faded out (the best of its
  // shots): ffmpeg's frame.
  double psnr = 0;
  int frame = FrameShown(firstVideo, kClipWidth, kClipHeight, kClipHeight, &psnr);
  EXPECT_GE(psnr, 30.0) << "the first picture: frame " << frame;
  double fadedPsnr = 0;
  for (size_t i = 0; i < fadedVideos.size() && fadedPsnr < 30; ++i) {
    frame = FrameShown(fadedVideos[i], kClipWidth, kClipHeight, kClipHeight, &psnr);
    WritePPM(KeptFile("after-panel-" + std::to_string(i) + ".ppm"), fadedVideos[i], kClipWidth, kClipHeight);
    fadedPsnr = std::max(fadedPsnr, psnr);
  }
  EXPECT_GE(fadedPsnr, 30.0) << "after the panel (" << fadedVideos.size() << " shots, kept as "
                             << KeptFile("after-panel-N.ppm") << ")";

  // The video at the second size: the clip's frame scaled as ffmpeg scales it to where the
  // picture lies (it keeps its aspect: the root's dark ground at the sides, found on a row
  // below the clip's black top band, where the clip's stripes are bright).
  WritePPM(KeptFile("resized-video.ppm"), resizedShown, resizedVideo.width(), resizedVideo.height());
  int barLeft = 0, barRight = resizedVideo.width();
  if (!resizedShown.empty()) {
    const int row = resizedVideo.height() * 2 / 5;
    auto dark = [&](int x) {
      const uint8_t* q = &resizedShown[(size_t(row) * size_t(resizedVideo.width()) + size_t(x)) * 3];
      return q[0] + q[1] + q[2] < 150;
    };
    while (barLeft < barRight && dark(barLeft)) ++barLeft;
    while (barRight > barLeft && dark(barRight - 1)) --barRight;
  }
  const SRectI picture{barLeft, 0, barRight, resizedVideo.height()};
  double resizedPsnr = 0;
  const int resizedFrame = FrameShown(Crop(resizedShown, resizedVideo.width(), picture), picture.width(),
                                      picture.height(), picture.height() / 2, &resizedPsnr);
  RecordProperty("resized_video_psnr", std::to_string(resizedPsnr));
  EXPECT_GE(resizedFrame, 0);
  EXPECT_GE(resizedPsnr, 30.0) << "frame " << resizedFrame << ", the picture " << picture.width() << "x"
                               << picture.height() << " at " << picture.left << " in the video rectangle "
                               << resizedVideo.width() << "x" << resizedVideo.height() << " (kept as "
                               << KeptFile("resized-video.ppm") << ")";

  // The panel's shots, judged: each against the frame it shows and the pictures written
  // last before it and next (four at most); the best counts (a shot may catch the screen
  // between two pictures).
  double panelPsnr = 0;
  std::string panelWhy = "no shot";
  for (size_t i = 0; i < panelShots.size() && panelPsnr < 35; ++i) {
    const std::vector<uint8_t>& shown = panelShots[i].shown;
    std::vector<std::string> pictures;
    for (size_t at = panelMark, found = 0;; at = found + 1) {
      const std::string line = p.WaitLine("panel: picture ", 0, at, &found);
      if (line.empty()) break;
      pictures.push_back(line);
      if (found >= panelShots[i].lines) break;
    }
    if (pictures.size() > 4) pictures.erase(pictures.begin(), pictures.end() - 4);
    int frame = -1;
    for (size_t k = 0; k < pictures.size() && panelPsnr < 35; ++k) {
      const std::string& line = pictures[k];
      char path[512] = {0};
      int x = 0, y = 0;
      if (std::sscanf(line.c_str(), "panel: picture %511s at %d %d", path, &x, &y) != 3) continue;
      if (frame < 0) frame = FrameShown(shown, kClipWidth, kClipHeight, std::clamp(y, 16, kClipHeight));
      if (frame < 0) {
        panelWhy = "no frame number on shot " + std::to_string(i);
        break;
      }
      std::vector<uint8_t> reference;
      const double psnr = PanelPsnr(shown, frame, path, x, y, &reference, &panelWhy);
      if (psnr > panelPsnr) {
        panelPsnr = psnr;
        panelWhy = "frame " + std::to_string(frame) + ", " + path;
        WritePPM(KeptFile("panel-shot.ppm"), shown, kClipWidth, kClipHeight);
        WritePPM(KeptFile("panel-reference.ppm"), reference, kClipWidth, kClipHeight);
      }
    }
  }
  RecordProperty("panel_psnr", std::to_string(panelPsnr));
  EXPECT_GE(panelPsnr, 30.0) << panelWhy << " (of " << panelShots.size()
                             << " shots; the best one and its reference are kept as " << KeptFile("panel-shot.ppm")
                             << " and " << KeptFile("panel-reference.ppm") << ")" << p.Lines();
}

TEST_F(SkinHostTest, ADamagedSkinEndsWithTheLoadersFirstMessage) {
  struct Case {
    const char* what;
    const char* damage;  // Python run on the skin's folder before it is zipped again
    const char* message;
  } cases[] = {
      {"a missing picture", "os.remove('logo.png')", "logo.png"},
      {"broken XML", "s=open('skin.xml').read(); open('skin.xml','w').write(s[:len(s)//2])", "Cannot parse xml"},
      {"a picture name with ..",
       "s=open('skin.xml').read().replace('image=\"logo.png\"','image=\"../logo.png\"'); open('skin.xml','w').write(s)",
       "../logo.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.path() + "/damaged";
    RunCommand("rm -rf '" + folder + "' && cp -r '" + dir.path() + "/test-skin' '" + folder + "'");
    // The damage and the archive, as a script (no shell quoting in the way).
    std::ofstream(dir.file("damage.py")) << "import os, zipfile\nos.chdir('" << folder << "')\n" << c.damage
                                         << "\nz = zipfile.ZipFile('../damaged.zip', 'w')\n"
                                            "for r, _, fs in os.walk('.'):\n"
                                            "    for f in fs:\n"
                                            "        z.write(os.path.join(r, f), os.path.relpath(os.path.join(r, f)))\n"
                                            "z.close()\n";
    RunCommand("rm -f '" + dir.path() + "/damaged.zip' && /usr/bin/python3 '" + dir.file("damage.py") + "'");
    Program p({"--skin", dir.path() + "/damaged.zip::skin.xml", CodecFixturePath(kClip)}, xvfb.Display(), dir.path());
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(60000), 1) << p.Lines() << p.Stderr();
    const std::string failed = p.WaitLine("failed: skin: ", 100);
    EXPECT_NE(failed, "") << p.Lines();
    EXPECT_NE(failed.find(c.message), std::string::npos) << failed;
    EXPECT_EQ(p.WaitLine("playing:", 0), "") << "nothing plays";
    EXPECT_TRUE(SanitizerClean(p.Stderr())) << p.Stderr();
  }
}

// The program's own skin in the player (as `./scripts/run.sh FILE` runs it): its "player"
// window on a 1280 x 1024 screen, operated with xdotool as a user would. The window opens
// wholly on the screen; the file's name shows in the top bar (against a reviewed golden
// of that bar's pixels); play/pause by mouse and by key stops and restarts the picture;
// the seek bar is there all the time and a click on it, or Left/Right, moves the playback
// there; sound, volume and full screen answer; a window destroyed by another client ends
// it at once, its sound stopped. Each settled screen is compared with its
// reviewed golden (tests/data/skin/program-screens, screen_check.py, the video and the
// moving position left out) and its texts keep a contrast of 4.5:1.
class PlayerSkinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrepareCodecFixtures({kClip}); }
  void SetUp() override {
    VELMORA_REQUIRE_MACHINE(XdoToolMissing());
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
  }
  std::string Checker() { return "/usr/bin/python3 '" + SourceTreePath("tools/skin/screen_check.py") + "' "; }
  static std::string Masks(const std::vector<SRectI>& boxes) {
    std::string a;
    for (const SRectI& b : boxes)
      a += " --mask " + std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.width()) + "," +
           std::to_string(b.height());
    return a;
  }
  // The window's picture matches its golden within a minute (at most 3 % of 8 x 8 cells
  // differ, `moving` left out) and its texts keep 4.5:1 to their ground.
  // VELMORA_UPDATE_GOLDENS=1 writes the settled picture as the golden instead.
  void CheckScreen(unsigned long window, const std::string& name, const std::vector<SRectI>& moving) {
    SCOPED_TRACE(name);
    const std::string golden = SourceTreePath("tests/data/skin/program-screens/" + name + ".png");
    const bool update = std::getenv("VELMORA_UPDATE_GOLDENS") != nullptr;
    std::string shot, previous, compared;
    double differing = 1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (update && !shot.empty()) {
        previous = shot + ".before";
        std::filesystem::copy_file(shot, previous, std::filesystem::copy_options::overwrite_existing);
      }
      shot = KeptFile(name + ".ppm");
      ASSERT_TRUE(WritePPM(shot, xvfb.Screenshot(window, 0, 0, kWidth, kHeight), kWidth, kHeight));
      compared = RunCommand(Checker() + "compare '" + shot + "' '" + (update ? previous : golden) + "'" + Masks(moving));
      std::smatch m;
      if (std::regex_search(compared, m, std::regex("differing ([0-9.]+)"))) differing = std::stod(m[1]);
      if (update && !previous.empty() && differing <= 0.002) {
        RunCommand(Checker() + "reduce '" + shot + "' '" + golden + "'");
        return;
      }
    } while ((update || differing > 0.03) && std::chrono::steady_clock::now() < end);
    ASSERT_FALSE(update) << "the screen did not settle: " << shot;
    EXPECT_LE(differing, 0.03) << compared << "the screen: " << shot << "\nthe golden: " << golden;
    const std::string contrast = RunCommand(Checker() + "contrast '" + shot + "'" + Masks(moving));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(contrast, m, std::regex("minimum ([0-9.]+)"))) << contrast;
    EXPECT_GE(std::stod(m[1]), 4.5) << contrast << "the screen: " << shot;
  }
  // The x of the seek bar's white thumb along its middle row; -1 when none shows.
  int ThumbX(unsigned long window, const SRectI& bar) {
    const std::vector<uint8_t> rgb = xvfb.Screenshot(window, 0, 0, kWidth, kHeight);
    if (rgb.size() != size_t(kWidth) * kHeight * 3) return -1;
    long sum = 0, n = 0;
    for (int x = bar.left; x < bar.right; ++x) {
      const uint8_t* p = &rgb[(size_t(bar.cy()) * kWidth + size_t(x)) * 3];
      if (p[0] > 0xF0 && p[1] > 0xF0 && p[2] > 0xF0) sum += x, ++n;
    }
    return n ? int(sum / n) : -1;
  }
  std::vector<uint8_t> VideoShot(unsigned long window, const SRectI& video) {
    return Crop(xvfb.Screenshot(window, 0, 0, kWidth, kHeight), kWidth, video);
  }
  void Click(unsigned long window, int x, int y) {
    XdoTool(xvfb.Display(), "mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1");
  }
  void Key(unsigned long window, const std::string& key) {
    XdoTool(xvfb.Display(), "key --window " + std::to_string(window) + " " + key);
  }
  // The number of milliseconds in the first line after `from` that begins with prefix; -1
  // when none came within a minute.
  static long Ms(Program& p, const std::string& prefix, size_t from) {
    const std::string line = p.WaitLine(prefix, 60000, from);
    return line.empty() ? -1 : std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }

  // The window's place on the screen and its size.
  std::vector<int> Geometry(unsigned long window) {
    Display* d = XOpenDisplay(xvfb.Display().c_str());
    if (!d) return {};
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    std::vector<int> g;
    if (XGetWindowAttributes(d, window, &a) &&
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
      g = {x, y, a.width, a.height};
    XCloseDisplay(d);
    return g;
  }

  static constexpr int kWidth = 1280, kHeight = 720, kScreenW = 1280, kScreenH = 1024;
  XvfbServer xvfb{"1280x1024x24"};
  ScratchDir dir;
};

TEST_F(PlayerSkinTest, PlaysPausesSeeksByTheBarAndByKeysAndShowsTheFilesName) {
  const std::string share = BuildTreePath("share/velmoratv");
  {
    // The player window's controls do not overlap at its size.
    RunCommand("cd '" + dir.path() + "' && unzip -o -q '" + share + "/skin.zip' skin.xml");
    const std::string laid = RunCommand(Checker() + "overlaps '" + dir.file("skin.xml") + "' 1280 720");
    EXPECT_EQ(laid.find("overlap"), std::string::npos) << laid;
  }
  // The clip under a name as a user's file may have one.
  const std::string file = dir.file("A film of numbered pictures.mp4");
  std::filesystem::create_symlink(CodecFixturePath(kClip), file);
  Program p({"--skin", share + "/skin.zip::skin.xml", "--translation", share + "/translation.ttb", "--report-layout",
             file},
            xvfb.Display(), dir.path());
  ASSERT_TRUE(p.Started());
  ASSERT_NE(p.WaitLine("playing:", 60000), "") << p.Lines() << p.Stderr();
  int w = 0, h = 0;
  SRectI video;
  ASSERT_EQ(std::sscanf(p.WaitLine("layout: client", 1000).c_str(), "layout: client %d %d video %d %d %d %d", &w, &h,
                        &video.left, &video.top, &video.right, &video.bottom),
            6)
      << p.Lines();
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  const SRectI bar = ParseRect(p.WaitLine("place: progress_bar ", 1000), "place: progress_bar ");
  const SRectI name = ParseRect(p.WaitLine("place: movie_name ", 1000), "place: movie_name ");
  const SRectI full = ParseRect(p.WaitLine("place: button_fullscreen ", 1000), "place: button_fullscreen ");
  ASSERT_GT(bar.width(), 500) << p.Lines();
  ASSERT_GT(name.width(), 0) << p.Lines();
  const std::string id = XdoTool(xvfb.Display(), "search --sync --onlyvisible --name 'numbered pictures'");
  const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
  ASSERT_NE(window, 0u) << p.Lines();
  // Opened wholly on the screen, centred.
  EXPECT_EQ(Geometry(window), (std::vector<int>{0, 152, kWidth, kHeight}));
  // Left out of the screens: the video, the position's text (the bar itself is judged by
  // its thumb).
  const SRectI position{bar.right + 10, bar.top - 6, kWidth - 16, bar.bottom + 6};
  const std::vector<SRectI> moving{video, position, SRectI{bar.left - 8, bar.top, bar.right + 8, bar.bottom}};

  // The file's name in the top bar: ink there, and the bar's pixels as reviewed.
  {
    std::vector<uint8_t> top;
    WaitFor(
        [&] {
          top = Crop(xvfb.Screenshot(window, 0, 0, kWidth, kHeight), kWidth, name);
          return std::count_if(top.begin(), top.end(), [](uint8_t v) { return v > 0xF0; }) > 300;
        },
        kHangBoundMs, 100);
    EXPECT_GT(std::count_if(top.begin(), top.end(), [](uint8_t v) { return v > 0xF0; }), 300)
        << "no name in the top bar";
    const std::string shot = KeptFile("player-name.ppm"), diff = KeptFile("player-name-diff.png");
    ASSERT_TRUE(WritePPM(shot, top, name.width(), name.height()));
    const std::string golden = SourceTreePath("tests/data/skin/program-screens/player-name.png");
    if (std::getenv("VELMORA_UPDATE_GOLDENS")) RunCommand("convert '" + shot + "' '" + golden + "'");
    const std::string out = RunCommand("compare -metric AE -fuzz 10% '" + golden + "' '" + shot + "' '" + diff + "' 2>&1");
    EXPECT_LE(std::strtod(out.c_str(), nullptr), 0.002 * name.width() * name.height())
        << out << " pixels differ from " << golden << "; the screen: " << shot << ", where: " << diff;
  }
  CheckScreen(window, "player-playing", moving);

  // The pause button (mouse): the picture stands; Space plays on.
  const SRectI pause{16, h - 54, 56, h - 14};
  size_t mark = p.LineCount();
  Click(window, pause.cx(), pause.cy());
  const long pausedAt = Ms(p, "playback: paused at ", mark);
  ASSERT_GE(pausedAt, 0) << p.Lines();
  CheckScreen(window, "player-paused", moving);
  {
    const std::vector<uint8_t> a = VideoShot(window, video);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(MeanDifference(a, VideoShot(window, video)), 1.0) << "the picture moved while paused";
  }

  // A click on the bar at three quarters seeks there (paused, the picture changes and the
  // thumb goes there); playing on starts from there (the key picture before it: one a
  // second).
  const std::vector<uint8_t> before = VideoShot(window, video);
  mark = p.LineCount();
  const int at = bar.left + bar.width() * 3 / 4;
  Click(window, at, bar.cy());
  const long sought = Ms(p, "seek: to ", mark);
  EXPECT_NEAR(sought, 45000, 1500) << p.Lines();
  int thumb = -1;
  WaitFor([&] { return std::abs((thumb = ThumbX(window, bar)) - at) <= 12; }, kHangBoundMs, 100);
  EXPECT_NEAR(thumb, at, 12) << "the thumb";
  const bool changed = WaitFor([&] { return MeanDifference(before, VideoShot(window, video)) > 5; }, kHangBoundMs, 100);
  EXPECT_TRUE(changed) << "the picture stayed as it was before the seek";
  mark = p.LineCount();
  Key(window, "space");
  EXPECT_NEAR(Ms(p, "playback: playing from ", mark), sought, 1100) << p.Lines();

  // Keys: paused again, Right seeks 10 s on, Left twice 20 s back from there (each from
  // where the last seek landed: the key picture at or up to a second before it).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  mark = p.LineCount();
  Key(window, "space");
  const long held = Ms(p, "playback: paused at ", mark);
  ASSERT_GE(held, 0) << p.Lines();
  mark = p.LineCount();
  Key(window, "Right");
  const long on = Ms(p, "seek: to ", mark);
  EXPECT_NEAR(on, held + 10000, 300) << p.Lines();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  mark = p.LineCount();
  Key(window, "Left");
  Key(window, "Left");
  size_t first = 0;
  ASSERT_NE(p.WaitLine("seek: to ", 60000, mark, &first), "") << p.Lines();
  const long twice = Ms(p, "seek: to ", first + 1);
  EXPECT_NEAR(twice, on - 20000, 2100) << p.Lines();
  mark = p.LineCount();
  Key(window, "space");
  EXPECT_NEAR(Ms(p, "playback: playing from ", mark), twice, 1100) << p.Lines();

  // Sound: the mute button, M again, the volume by keys.
  const SRectI mute{72, h - 54, 112, h - 14};
  mark = p.LineCount();
  Click(window, mute.cx(), mute.cy());
  EXPECT_NE(p.WaitLine("sound: off", 60000, mark), "") << p.Lines();
  CheckScreen(window, "player-muted", moving);
  mark = p.LineCount();
  Key(window, "m");
  EXPECT_NE(p.WaitLine("sound: on at 100", 60000, mark), "") << p.Lines();
  mark = p.LineCount();
  Key(window, "Down");
  EXPECT_NE(p.WaitLine("volume: 90", 60000, mark), "") << p.Lines();

  // Full screen by its button, left by Escape.
  mark = p.LineCount();
  Click(window, full.cx(), full.cy());
  EXPECT_NE(p.WaitLine("fullscreen: on", 60000, mark), "") << p.Lines();
  mark = p.LineCount();
  Key(window, "Escape");
  EXPECT_NE(p.WaitLine("fullscreen: off", 60000, mark), "") << p.Lines();

  // Another client destroys the window (as `xdotool windowclose` does): the player ends
  // at once, as at a close, and says why; its sound (44.1 kHz stereo, 16 bits, as SDL's
  // disk driver writes it) stops within a second.
  const std::string sound = dir.file("sound.raw");
  const auto soundBytes = [&] {
    std::error_code ec;
    const auto n = std::filesystem::file_size(sound, ec);
    return ec ? 0L : long(n);
  };
  // Both are counted from xdotool's return, when the window is gone, not from before
  // xdotool starts, which on a loaded machine can itself take a while.
  mark = p.LineCount();
  const auto asked = std::chrono::steady_clock::now();
  XdoTool(xvfb.Display(), "windowclose " + std::to_string(window));
  const auto destroyed = std::chrono::steady_clock::now();
  const long heard = soundBytes();
  std::printf("xdotool destroyed the window in %.0f ms\n",
              std::chrono::duration<double, std::milli>(destroyed - asked).count());
  const std::string ended = p.WaitLine("ended: ", 60000, mark);
  const auto endedAfter = std::chrono::steady_clock::now() - destroyed;
  EXPECT_NE(ended.find("(window destroyed by another program)"), std::string::npos) << p.Lines();
  EXPECT_EQ(p.Wait(60000), 0) << p.Lines() << p.Stderr();
  const double ms = std::chrono::duration<double, std::milli>(endedAfter).count();
  std::printf("from the destroy to the end of the playback: %.0f ms\n", ms);
  RecordProperty("destroyed_to_ended_ms", std::to_string(long(ms)));
  EXPECT_LT(soundBytes() - heard, 44100 * 2 * 2) << "sound played on after the window was destroyed";
  EXPECT_TRUE(SanitizerClean(p.Stderr())) << p.Stderr();
}

// The window is destroyed by another client (as `xdotool windowclose` does) while the URL
// opens and its server keeps the answer back (the source would wait a minute for it): the
// program ends at once, with status 0, as at a close while playing.
TEST_F(PlayerSkinTest, AWindowClosedWhileTheUrlOpensEndsTheProgramAtOnce) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  const int before = peer.Requests();
  setenv("VELMORA_HTTP_HEAD_SECONDS", "60", 1);
  Program p({peer.Url("/stallhead", "httpt")}, xvfb.Display(), dir.path());
  unsetenv("VELMORA_HTTP_HEAD_SECONDS");
  ASSERT_TRUE(p.Started());
  const std::string id = XdoTool(xvfb.Display(), "search --sync --onlyvisible --name stallhead");
  const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
  ASSERT_NE(window, 0ul) << p.Lines();
  // Once the player's request has reached the server, and a moment more: the source waits
  // for the answer head.
  WaitFor([&] { return peer.Requests() != before; }, kHangBoundMs, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XdoTool(xvfb.Display(), "windowclose " + std::to_string(window));
  const auto destroyed = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Wait(30000), 0) << p.Lines() << p.Stderr();
  std::printf("from the destroy to the program's end: %.0f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - destroyed).count());
  EXPECT_NE(p.WaitLine("ended: the window was closed while opening", 0), "") << p.Lines();
  EXPECT_EQ(p.WaitLine("failed:", 0), "") << p.Lines();
  EXPECT_TRUE(SanitizerClean(p.Stderr())) << p.Stderr();
}

// A file of pixels twice as wide as high (320 x 240 of them: a picture of 8:3, a still test
// card whose circle shows round) in the player's video area, in the window and in full
// screen: drawn fitted to its display aspect, letterboxed over the area's black. The area
// matches ffmpeg's picture fitted so, and the picture stretched over the area clearly
// worse.
TEST_F(PlayerSkinTest, APictureOfWidePixelsKeepsItsShapeInTheWindowAndInFullScreen) {
  // What the scaling and the 4:2:0 colours cost (mean difference per channel value, 1.2
  // to 1.8 measured), and by how much more the stretched picture must be off (41 to 82
  // measured).
  constexpr double kFitted = 8, kMargin = 6;
  // Full screen as a window manager grants it.
  XWindowManager wm(xvfb.Display());
  ASSERT_TRUE(wm.Started()) << wm.Error();
  const std::string share = BuildTreePath("share/velmoratv");
  // Five minutes long, so that it still plays when a loaded machine judged the window slowly.
  const std::string card = dir.file("wide pixels.mkv");
  ASSERT_TRUE(WriteFileBytes(
      card, CachedCommandOutput("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25,trim=end_frame=1,"
                                "loop=loop=-1:size=1,setpts=N/25/TB,setsar=2 -f lavfi -i "
                                "sine=frequency=440:sample_rate=44100 -t 300 -c:v libx264 -preset veryfast "
                                "-pix_fmt yuv420p -g 25 -c:a aac -f matroska -",
                                {})));
  Program p({"--skin", share + "/skin.zip::skin.xml", "--translation", share + "/translation.ttb", "--report-layout",
             card},
            xvfb.Display(), dir.path());
  ASSERT_TRUE(p.Started());
  ASSERT_NE(p.WaitLine("playing:", kHangBoundMs), "") << p.Lines() << p.Stderr();
  const std::string id = XdoTool(xvfb.Display(), "search --sync --onlyvisible --name 'wide pixels'");
  const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
  ASSERT_NE(window, 0u) << p.Lines();

  // The client area laid out last (from line `from` on) at width x height: its video
  // rectangle waits for a picture there that is near ffmpeg's fitted one and clearly
  // further from the stretched one, for as long as a loaded machine needs.
  auto judge = [&](const std::string& where, size_t from, int width, int height) {
    SCOPED_TRACE(where);
    const std::string wanted = "layout: client " + std::to_string(width) + " " + std::to_string(height) + " ";
    std::string line;
    for (size_t at = from; (line = p.WaitLine("layout: client ", kHangBoundMs, at, &at)).rfind(wanted, 0) != 0; ++at)
      ASSERT_NE(line, "") << p.Lines();
    SRectI video;
    ASSERT_EQ(std::sscanf(line.c_str() + wanted.size(), "video %d %d %d %d", &video.left, &video.top, &video.right,
                          &video.bottom),
              4)
        << line;
    std::vector<uint8_t> fitted, stretched, shot;
    ASSERT_TRUE(AreaPicture(card, video.width(), video.height(), true, 0x000000, &fitted));
    ASSERT_TRUE(AreaPicture(card, video.width(), video.height(), false, 0x000000, &stretched));
    // The part of the video rectangle on the screen (the window manager's border may push
    // a window as wide as the screen a column off it), read from the screen.
    const std::vector<int> g = Geometry(window);
    ASSERT_EQ(g.size(), 4u);
    const SRectI on{std::max(video.left, -g[0]), std::max(video.top, -g[1]), std::min(video.right, kScreenW - g[0]),
                    std::min(video.bottom, kScreenH - g[1])};
    ASSERT_GT(on.width(), video.width() - 4) << "the video is off the screen: " << ::testing::PrintToString(g);
    ASSERT_GT(on.height(), video.height() - 4) << "the video is off the screen: " << ::testing::PrintToString(g);
    const SRectI inVideo{on.left - video.left, on.top - video.top, on.right - video.left, on.bottom - video.top};
    fitted = Crop(fitted, video.width(), inVideo), stretched = Crop(stretched, video.width(), inVideo);
    double d = 255, s = 255;
    bool shown = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
         !shown && std::chrono::steady_clock::now() < end;) {
      shot = xvfb.Screenshot(0, g[0] + on.left, g[1] + on.top, on.width(), on.height());
      d = RgbMeanDifference(shot, fitted), s = RgbMeanDifference(shot, stretched);
      shown = d <= kFitted && s > 2 * d + kMargin;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("%s: %.1f from the picture fitted, %.1f from it stretched\n", where.c_str(), d, s);
    const std::string kept = KeptFile("wide-pixels-" + where + ".ppm");
    EXPECT_TRUE(shown) << d << " from the picture fitted, " << s << " from it stretched; the last picture: "
                       << (WritePPM(kept, shot, on.width(), on.height()) ? kept : "none");
  };
  judge("window", 0, kWidth, kHeight);
  size_t mark = p.LineCount();
  Key(window, "f");
  ASSERT_NE(p.WaitLine("fullscreen: on", kHangBoundMs, mark), "") << p.Lines();
  judge("full screen", mark, 1280, 1024);
  mark = p.LineCount();
  Key(window, "Escape");
  EXPECT_NE(p.WaitLine("fullscreen: off", kHangBoundMs, mark), "") << p.Lines();
  Key(window, "Escape");
  EXPECT_EQ(p.Wait(kHangBoundMs), 0) << p.Lines() << p.Stderr();
  EXPECT_TRUE(SanitizerClean(p.Stderr())) << p.Stderr();
}

// The judge of the players' sanitizer reports (tests/support/SanitizerReport.h), on reports
// as LeakSanitizer and UBSan print them.
TEST(SanitizerReportTest, CountsTheProgramsLeaksAndErrorsNotAnUnloadedLibrarys) {
  const std::string unloaded =
      "Indirect leak of 56 byte(s) in 1 object(s) allocated from:\n"
      "    #0 0x7ff4c1ab83b7 in __interceptor_calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77\n"
      "    #1 0x7ff4b258edd3  (<unknown module>)\n\n";
  const std::string ours =
      "Direct leak of 100 byte(s) in 1 object(s) allocated from:\n"
      "    #0 0x7f00 in operator new(unsigned long) ../../../../src/libsanitizer/asan/asan_new_delete.cpp:95\n"
      "    #1 0x5600 in velmora::CSkinHost::Load(std::string const&) tools/velmora_play/SkinHost.cpp:420\n"
      "    #2 0x7ff4b258edd3  (<unknown module>)\n\n";
  const struct {
    std::string err;
    bool clean;
  } cases[] = {
      {"", true},
      {"CRITICAL: You are using the SDL disk i/o audio driver!\n", true},
      {"==1==ERROR: LeakSanitizer: detected memory leaks\n\n" + unloaded + unloaded +
           "SUMMARY: AddressSanitizer: 112 byte(s) leaked in 2 allocation(s).\n",
       true},
      {"==1==ERROR: LeakSanitizer: detected memory leaks\n\n" + unloaded + ours +
           "SUMMARY: AddressSanitizer: 212 byte(s) leaked in 2 allocation(s).\n",
       false},
      {"==1==ERROR: LeakSanitizer: detected memory leaks\n\n" + ours, false},  // cut short
      {"==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n", false},
      {"Engine/Core/X.cpp:10:5: runtime error: signed integer overflow\n", false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(SanitizerClean(c.err, &why), c.clean) << c.err;
    EXPECT_EQ(why.empty(), c.clean) << c.err;
  }
}

}  // namespace
}  // namespace velmora::test
