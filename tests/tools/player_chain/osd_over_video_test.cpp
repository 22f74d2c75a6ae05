// The test skin's on-screen panel ("fullscreen_osd") over a playing file, on the player's
// chain in process with the skinned host and the software OSD filter: what reaches the
// screen is ffmpeg's picture of the frame shown with the panel's own drawing laid over it
// by libavfilter's overlay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSkin.h"
#include "tests/tools/player_chain/PlayerChainKit.h"
#include "tools/velmora_play/SkinHost.h"

namespace velmora::test {
namespace {

std::string TestSkinPath() { return TestSkinFolder() + "/skin.zip::skin.xml"; }

std::vector<uint8_t> LumaOf(const std::string& rgb) {
  std::vector<uint8_t> y(rgb.size() / 3);
  for (size_t i = 0; i < y.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * i;
    y[i] = uint8_t(std::lround(16 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255));
  }
  return y;
}

// The software OSD filter's blending into the pictures: the chain runs on services whose
// registry has no OSD accelerator (with one, the panel is a layer the window composes).
class OSDOverVideo : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    player.reset();
    run.Start();
    NewPlayer();
  }
  void TearDown() override {
    player.reset();
    run.Stop();
    PlayerChainTest::TearDown();
  }
  RegistryServices run;
};

TEST_F(OSDOverVideo, ThePanelIsBlendedLikeAnOverlayOfItsDrawing) {
  const std::string clip = CodecFixturePath("e2e_skin_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  CSkinHost host(*player);
  ASSERT_TRUE(host.Load(TestSkinPath())) << Lines();
  ASSERT_EQ(player->Open(clip), CPlayer::kPlayed) << Lines();
  player->Start();
  auto start = std::chrono::steady_clock::now();
  player->Run([&] { return host.Tick() && player->MediaTime() < kSecond && Since(start) < 20; });
  // Unasked, the host reports no layout and no places (the tests' lines), only what
  // happens.
  for (const std::string& line : lines)
    EXPECT_TRUE(line.rfind("layout:", 0) != 0 && line.rfind("place:", 0) != 0) << line;
  host.ShowPanel("the test");
  start = std::chrono::steady_clock::now();
  player->Run([&] { return host.Tick() && Since(start) < 1.0; });
  ASSERT_EQ(player->Controller()->SetPlayState(ePlayStatePaused), 0);
  start = std::chrono::steady_clock::now();
  player->Run([&] { return host.Tick() && Since(start) < 0.3; });

  IVelmoraMobileStyle* osd = host.OSDStyle();
  ASSERT_NE(osd, nullptr);
  VSmartArray panels = osd->GetOSDPanels();
  ASSERT_TRUE(panels && panels->Count() == 1);
  auto* panel = dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get());
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->HiddenLevel(), 0) << Lines();
  IVelmoraCanvas* canvas = panel->ScaledCanvas() ? panel->ScaledCanvas() : panel->Canvas();
  ASSERT_NE(canvas, nullptr);
  const SRect at = panel->GetPosition();
  CNativeVideoView* view = player->VideoView();
  const int w = int(view->size().width), h = int(view->size().height);
  std::printf("panel %d %d %d %d canvas %dx%d picture %dx%d\n", at.left, at.top, at.right, at.bottom,
              canvas->GetWidth(), canvas->GetHeight(), w, h);
  const int frame = ShownFrame(view);
  ASSERT_GE(frame, 0) << "the boxes are covered";

  // ffmpeg's picture of that frame with the panel's drawing over it.
  ScratchDir dir;
  std::string bgra;
  for (int y = 0; y < canvas->GetHeight(); ++y)
    bgra.append(reinterpret_cast<const char*>(canvas->ScanLine(y)), size_t(canvas->GetWidth()) * 4);
  ASSERT_TRUE(WriteFileBytes(dir.file("panel.bgra"), bgra));
  const std::string select = "[0:v]select=eq(n\\," + std::to_string(frame) + ")";
  const std::string want = RunCommand(
      "ffmpeg -v error -i '" + clip + "' -f rawvideo -pix_fmt bgra -s " + std::to_string(canvas->GetWidth()) + "x" +
      std::to_string(canvas->GetHeight()) + " -i '" + dir.file("panel.bgra") + "' -filter_complex \"" + select +
      "[f];[f][1]overlay=x=" + std::to_string(at.left) + ":y=" + std::to_string(at.top) +
      "\" -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  const std::string plain =
      RunCommand("ffmpeg -v error -i '" + clip + "' -vf \"" + select.substr(5) + "\" -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(want.size(), size_t(w) * size_t(h) * 3);
  ASSERT_EQ(plain.size(), want.size());

  // The panel's area on the screen against it (and against the frame without the panel,
  // which it must not look like).
  std::vector<uint8_t> shown;
  view->lockFramebuffer();
  const uint8_t* p = view->frameBuffer();
  const size_t pitch = size_t(view->pitch()) * 2;
  for (int y = std::max(0, int(at.top)); p && y < std::min(h, int(at.bottom)); ++y)
    for (int x = std::max(0, int(at.left)); x < std::min(w, int(at.right)); ++x)
      shown.push_back(p[size_t(y) * pitch + size_t(x) * 2 + 1]);
  view->unlockFramebuffer();
  ASSERT_FALSE(shown.empty());
  auto psnr = [&](const std::string& rgb) {
    const std::vector<uint8_t> luma = LumaOf(rgb);
    double sse = 0;
    size_t i = 0;
    for (int y = std::max(0, int(at.top)); y < std::min(h, int(at.bottom)); ++y)
      for (int x = std::max(0, int(at.left)); x < std::min(w, int(at.right)); ++x, ++i) {
        const double d = double(shown[i]) - luma[size_t(y) * size_t(w) + size_t(x)];
        sse += d * d;
      }
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(shown.size()) / sse);
  };
  const double blended = psnr(want), bare = psnr(plain);
  std::printf("the panel's area: %.1f dB against ffmpeg's overlay, %.1f dB against the bare frame %d\n", blended, bare,
              frame);
  EXPECT_GE(blended, 35.0);
  EXPECT_LT(bare, 30.0);
  host.Close();
}

}  // namespace
}  // namespace velmora::test
