// Pictures through the video view into a real GL window (SDL offscreen driver on Mesa):
// a colour-bar frame that ffmpeg made is packed and handed over from another thread the
// way the renderer does, composed by the main thread and read back; ffmpeg's own RGB
// conversion of the same frame is the reference.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

constexpr int kW = 320, kH = 240;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// SMPTE colour bars as planar 4:2:0, and ffmpeg's RGB of exactly those planes.
struct SBars {
  std::string yuv, rgb;
};
const SBars& Bars() {
  static const SBars bars = [] {
    test::ScratchDir dir;
    const std::string yuv = dir.file("bars.yuv"), rgb = dir.file("bars.rgb");
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    test::RunCommand(ff + "-f lavfi -i smptebars=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                     " -frames:v 1 -pix_fmt yuv420p -f rawvideo " + yuv);
    test::RunCommand(ff + "-f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) + "x" + std::to_string(kH) +
                     " -i " + yuv + " -pix_fmt rgb24 -f rawvideo " + rgb);
    return SBars{ReadFile(yuv), ReadFile(rgb)};
  }();
  return bars;
}

class GLVideoViewTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Bars().yuv.size(), size_t(kW) * kH * 3 / 2) << "ffmpeg made no colour bars";
    ASSERT_EQ(Bars().rgb.size(), size_t(kW) * kH * 3);
    OpenWindowWithVideoView(window, view);
  }
  void TearDown() override {
    view.reset();
    window.Release();
    DesktopTest::TearDown();
  }
  CVelmoraMobileWindow* Window() { return static_cast<CVelmoraMobileWindow*>(window.get()); }

  // The renderer's part, on its own thread: place the view, pack the bars, present.
  void PresentBars(const SFloatRect& clipping, const SFloatRect& destination) {
    std::thread([&] {
      view->setClippingRect(clipping);
      view->setDestinationRect(destination);
      view->updateViewport();
      const int stride = UYVYStride(kW);
      ASSERT_TRUE(view->reallocFramebuffer(size_t(4) * stride * kH));
      view->lockFramebuffer();
      const auto* y = reinterpret_cast<const uint8_t*>(Bars().yuv.data());
      SPlanarPicture p;
      p.y = y;
      p.u = y + kW * kH;
      p.v = y + kW * kH + kW * kH / 4;
      p.yPitch = kW;
      p.uvPitch = kW / 2;
      PackI420ToUYVY(p, kW, kH, view->frameBuffer(), stride);
      view->setPitch(stride / 2);
      view->setSize({float(kW), float(kH)});
      view->unlockFramebuffer();
      view->render();
      view->flush();
    }).join();
    const int before = view->presentations();
    ASSERT_TRUE(PumpUntil([&] { return view->presentations() > before; }));
  }

  void Capture() {
    ASSERT_EQ(Window()->CaptureFrame(&screen, &sw, &sh), 0);
    ASSERT_EQ(sw, 640);
    ASSERT_EQ(sh, 480);
  }
  // Screen pixel (x, y from the top) as RGB.
  std::array<int, 3> At(int x, int y) const {
    const uint8_t* p = screen.data() + (size_t(y) * sw + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static std::array<int, 3> Reference(int x, int y) {
    const auto* p = reinterpret_cast<const uint8_t*>(Bars().rgb.data()) + (size_t(y) * kW + x) * 3;
    return {p[0], p[1], p[2]};
  }

  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> window;
  TNativeRef<CNativeVideoView> view;
  std::vector<uint8_t> screen;
  int sw = 0, sh = 0;
};

int MaxDiff(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

TEST_F(GLVideoViewTest, ColourBarsAtOneToOneMatchFFmpegWithinThree) {
  // A 320 x 240 video area in the middle of the window, the picture filling it.
  PresentBars({{160, 120}, {kW, kH}}, {{160, 120}, {kW, kH}});
  EXPECT_FALSE(view->isHidden());
  Capture();
  int worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int d = MaxDiff(At(160 + x, 120 + y), Reference(x, y));
      if (d > worst) worst = d, wx = x, wy = y;
    }
  EXPECT_LE(worst, 3) << "at picture pixel " << wx << ", " << wy;
  // Around the video area the window stays black.
  for (auto [x, y] : {std::pair{159, 200}, {480, 200}, {300, 119}, {300, 360}, {0, 0}, {639, 479}})
    EXPECT_EQ(At(x, y), (std::array<int, 3>{0, 0, 0})) << x << ", " << y;
  EXPECT_EQ(Window()->TakeGLError(), 0);
}

TEST_F(GLVideoViewTest, PictureStretchesOverTheVisiblePartAndHidingClearsIt) {
  // The whole window is the video area; the picture fills its top 360 rows.
  PresentBars({{0, 0}, {640, 480}}, {{0, 0}, {640, 360}});
  Capture();
  // Inside uniform areas of the bars the stretched picture equals the reference.
  int checked = 0;
  for (int y = 4; y < 360; y += 7)
    for (int x = 4; x < 640; x += 11) {
      const int rx = x * kW / 640, ry = y * kH / 360;
      if (rx < 1 || ry < 1 || rx >= kW - 1 || ry >= kH - 1) continue;
      bool uniform = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) uniform = uniform && Reference(rx + dx, ry + dy) == Reference(rx, ry);
      if (!uniform) continue;
      ++checked;
      ASSERT_LE(MaxDiff(At(x, y), Reference(rx, ry)), 3) << x << ", " << y;
    }
  EXPECT_GT(checked, 1000);
  // Below the picture: black, so row 0 of the picture is at the top of the area.
  for (int y : {361, 400, 479}) EXPECT_EQ(At(320, y), (std::array<int, 3>{0, 0, 0})) << y;

  view->setHidden(true);
  Pump();
  Capture();
  EXPECT_EQ(At(100, 100), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Window()->TakeGLError(), 0);
}

}  // namespace
}  // namespace velmora
