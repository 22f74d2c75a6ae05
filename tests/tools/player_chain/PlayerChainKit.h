// The player's whole chain in process for the tests of this folder: SDL's offscreen video
// driver and its disk audio driver (a file per process), the process's services, and per
// test a main loop and a player whose report lines are kept.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/ToolOutputCache.h"
#include "tools/velmora_play/Player.h"

namespace velmora::test {

constexpr int64_t kSecond = 10000000;  // 100-ns units

inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The offscreen driver's EGL and Mesa libraries would be unloaded before the leak check
// runs, which then could not name what they keep until exit; held loaded, the process's
// suppressions (player_seek_test.cpp) name them.
inline const bool g_playerChainDriversHeld = [] {
  for (const char* library : {"libEGL_mesa.so.0", "libEGL.so.1", "libglapi.so.0", "libGLX_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  return true;
}();

// The numbers of the key pictures of the file's first video stream, in decoding order as
// ffprobe lists the pictures (one line each; side data adds blank lines).
inline std::vector<int> KeyPictures(const std::string& path) {
  const std::string out = CachedCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of compact=p=0:nk=1 '" + path + "'", {path});
  std::vector<int> keys;
  int index = 0;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at && (out[at] == '0' || out[at] == '1')) {
      if (out[at] == '1') keys.push_back(index);
      ++index;
    }
    at = end + 1;
  }
  return keys;
}

// The frame number of what the view holds now (its luma as grey), -1 when unreadable.
inline int ShownFrame(CNativeVideoView* view) {
  view->lockFramebuffer();
  const uint8_t* p = view->frameBuffer();
  const size_t size = view->frameBufferSize(), pitch = size_t(view->pitch()) * 2;
  const int w = int(view->size().width), h = int(view->size().height);
  std::vector<uint8_t> rgb(size_t(w > 0 ? w : 0) * size_t(h > 0 ? h : 0) * 3);
  for (int y = 0; p && y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t from = size_t(y) * pitch + size_t(x) * 2 + 1;
      const uint8_t luma = from < size ? p[from] : 0;
      std::memset(&rgb[(size_t(y) * size_t(w) + size_t(x)) * 3], luma, 3);
    }
  view->unlockFramebuffer();
  return w > 0 && h > 0 && p ? ReadFrameNumber(rgb.data(), w, h) : -1;
}

class PlayerChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureProcessServices();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", ("/tmp/velmora-player-chain-" + std::to_string(getpid()) + ".raw").c_str(), 1);
  }
  static void TearDownTestSuite() { unlink(std::getenv("SDL_DISKAUDIOFILE")); }
  void SetUp() override {
    loop = std::make_unique<CDesktopMainLoop>();
    ASSERT_TRUE(loop->IsStarted());
    NewPlayer();
  }
  void TearDown() override {
    player.reset();
    loop.reset();
  }
  // A fresh player (the one before goes first); its report starts empty.
  void NewPlayer() {
    player.reset();
    lines.clear();
    player = std::make_unique<CPlayer>(*loop);
    player->report = [this](const std::string& line) { lines.push_back(line); };
  }
  std::string Lines() const {
    std::string out;
    for (const std::string& l : lines) out += "\n  " + l;
    return out;
  }

  std::unique_ptr<CDesktopMainLoop> loop;
  std::unique_ptr<CPlayer> player;
  std::vector<std::string> lines;
};

}  // namespace velmora::test
