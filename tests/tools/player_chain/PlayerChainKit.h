// The player's whole chain in process for the tests of this folder: SDL's offscreen video
// driver and its disk audio driver (a file per process), the process's services, and per
// test a main loop and a player whose report lines are kept.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "tests/support/ProcessServices.h"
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
