// The VelmoraTV program on its list and matrix pages against the local test TV service,
// on a private X server. Once the service's list is shown, the list page's window outside
// the live preview's place is the reviewed picture tests/data/program/list_page.png (the
// test skin's list page: the eight playable channels); VELMORA_UPDATE_REFERENCE=1 writes
// the screenshot there instead, for review. The matrix page plays the five live channels.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// The preview's place in the test skin: the list page's bitmap at (248, 0) of the page
// (at the window's top, or 60 pixels down inside the main root); a channel's picture is
// 320 x 240.
constexpr int kPreviewLeft = 248, kPreviewTop = 0, kPreviewWidth = 320, kPreviewHeight = 300;

// Compares a screenshot (raw RGB) with the reference PNG outside the preview's place;
// Python with Pillow reads the PNG. Prints "size W H" when the sizes differ, else
// "differ N" (pixels differing by more than 8 in any channel).
const char kCompare[] =
    "import sys\n"
    "from PIL import Image\n"
    "w, h = int(sys.argv[3]), int(sys.argv[4])\n"
    "shot = Image.frombytes('RGB', (w, h), open(sys.argv[1], 'rb').read())\n"
    "if sys.argv[6] == '1':\n"
    "    shot.save(sys.argv[2]); print('written'); sys.exit(0)\n"
    "ref = Image.open(sys.argv[2]).convert('RGB')\n"
    "if ref.size != shot.size:\n"
    "    print('size %d %d' % ref.size); sys.exit(0)\n"
    "x0, y0, pw, ph = map(int, sys.argv[5].split(','))\n"
    "a, b = shot.load(), ref.load()\n"
    "n = 0\n"
    "for y in range(h):\n"
    "    for x in range(w):\n"
    "        if x0 <= x < x0 + pw and y0 <= y < y0 + ph:\n"
    "            continue\n"
    "        if max(abs(p - q) for p, q in zip(a[x, y], b[x, y])) > 8:\n"
    "            n += 1\n"
    "print('differ %d' % n)\n";

// Runs the program twice against the service at base: the first run makes the settings
// file, the second starts on page and hands its window to shown, then closes it.
void RunOnPage(const XvfbServer& x, const std::string& base, const std::string& page,
               const std::function<void(XClient&, Window)>& shown) {
  ProgramRun run;
  const std::vector<std::string> argv = {BuildTreePath("Apps/VelmoraTV"), "--service", base};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(run.Spawn(argv, x.Display(), {}));
    XClient client(x.Display());
    const Window w = client.FindWindow("VelmoraTV", 180000);
    ASSERT_NE(w, 0u) << run.Stderr();
    if (pass == 1) shown(client, w);
    client.Close(w);
    ASSERT_EQ(run.Wait(180000), 0) << run.Stderr();
    if (pass == 0) {
      const std::string path = run.ConfigFolder() + "/settings.xml";
      WriteSettingsText(path, std::regex_replace(ReadSettingsText(path),
                                                 std::regex("name=\"currentPageSaved\" type=\"string\" value=\"[^\"]*\""),
                                                 "name=\"currentPageSaved\" type=\"string\" value=\"" + page + "\""));
    }
  }
}

// The test TV service; its address, or "" when it did not start.
std::string StartService(std::unique_ptr<PeerProcess>& service, bool live) {
  std::vector<std::string> args = {"--port", "0", "--max-seconds", "300"};
  if (!live) args.push_back("--no-live");
  service = std::make_unique<PeerProcess>("tv_service.py", args);
  const std::string line = service->ReadLineAfterProgress();
  return line.rfind("PORT ", 0) == 0 ? "http://127.0.0.1:" + line.substr(5) : std::string();
}

TEST(VelmoraTVListScreen, TheListPageOutsideThePreviewIsTheReviewedPicture) {
  XvfbServer x("1280x1024x24");
  VELMORA_REQUIRE_MACHINE(x.Started() ? "" : x.Error());
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  const std::string base = StartService(service, false);
  ASSERT_FALSE(base.empty());
  RunOnPage(x, base, "list", [&](XClient& client, Window w) {
    // The list is there once the screen stops changing after the service was asked.
    WaitFor(
        [&] {
          return RunCommand("curl -s --max-time 5 " + base + "/_stats").find("\"/tv/playlist.xml\"") !=
                 std::string::npos;
        },
        kHangBoundMs, 100);
    // The window as it settles: the same picture outside the preview ten times running.
    XWindowAttributes a{};
    std::vector<uint8_t> shot, masked, before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
    for (int stable = 0; stable < 10 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!XGetWindowAttributes(client.Get(), w, &a)) continue;
      shot = x.Screenshot(w, 0, 0, a.width, a.height);
      masked = shot;
      for (int y = kPreviewTop; y < std::min(a.height, kPreviewTop + kPreviewHeight); ++y)
        for (int px = kPreviewLeft; px < std::min(a.width, kPreviewLeft + kPreviewWidth); ++px)
          for (int c = 0; c < 3 && !masked.empty(); ++c) masked[(size_t(y) * a.width + px) * 3 + c] = 0;
      stable = masked == before && !masked.empty() ? stable + 1 : 0;
      before = masked;
    }
    ASSERT_EQ(shot.size(), size_t(a.width) * a.height * 3);
    WriteFileBytes(scratch.file("shot.rgb"), std::string(shot.begin(), shot.end()));
    WriteFileBytes(scratch.file("compare.py"), kCompare);
    const char* update = std::getenv("VELMORA_UPDATE_REFERENCE");
    const std::string result = RunCommand(
        "/usr/bin/python3 '" + scratch.file("compare.py") + "' '" + scratch.file("shot.rgb") + "' '" +
        SourceTreePath("tests/data/program/list_page.png") + "' " + std::to_string(a.width) + " " +
        std::to_string(a.height) + " " + std::to_string(kPreviewLeft) + "," + std::to_string(kPreviewTop) + "," +
        std::to_string(kPreviewWidth) + "," + std::to_string(kPreviewHeight) + " " +
        (update && *update == '1' ? "1" : "0"));
    if (!(update && *update == '1')) {
      EXPECT_EQ(result, "differ 0\n") << "window " << a.width << " x " << a.height;
    }
  });
}

// The matrix page plays a preview of each of the five live channels (each channel's
// server saw a preview request in the grid's view), and its cells move.
TEST(VelmoraTVMatrixScreen, TheFiveLiveChannelsPlayInTheMatrix) {
  XvfbServer x("1280x1024x24");
  VELMORA_REQUIRE_MACHINE(x.Started() ? "" : x.Error());
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  const std::string base = StartService(service, true);
  ASSERT_FALSE(base.empty());
  WriteFileBytes(scratch.file("matrix.py"),
                 "import json, sys, urllib.request\n"
                 "live = json.load(urllib.request.urlopen(sys.argv[1] + '/_stats', timeout=10))['live']\n"
                 "print(sum(1 for c in live.values() if any(r['query'].get('comment', [''])[0]"
                 ".startswith('View: Matrix. ') for r in c['requests'])))\n");
  RunOnPage(x, base, "matrix", [&](XClient& client, Window w) {
    int playing = 0;
    WaitFor(
        [&] {
          playing = std::atoi(RunCommand("/usr/bin/python3 '" + scratch.file("matrix.py") + "' " + base).c_str());
          return playing >= 5;
        },
        kHangBoundMs, 100);
    EXPECT_EQ(playing, 5);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(client.Get(), w, &a));
    bool moved = false;
    const std::vector<uint8_t> first = x.Screenshot(w, 0, 0, a.width, a.height);
    WaitFor([&] { return moved = x.Screenshot(w, 0, 0, a.width, a.height) != first; }, kHangBoundMs, 100);
    EXPECT_TRUE(moved) << "the cells show no moving pictures";
  });
}

}  // namespace
}  // namespace velmora::test
