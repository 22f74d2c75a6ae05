// The OpenGL video renderer end to end on a private X server (Xvfb, SDL's x11 driver,
// Mesa): pictures that libavcodec decoded are sent through the renderer from another
// thread, the main loop presents them, and the window's pixels read back from the
// server are compared with ffmpeg's own RGB conversion of the same picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/LinuxDesktop/OpenGLRenderer.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

// SDL's x11 driver keeps D-Bus connection buffers for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

// The video area inside the 640 x 480 window; the 176 x 144 pictures fill it 1:1.
constexpr int kW = 176, kH = 144;
constexpr SRect kVideo{100, 80, 100 + kW, 80 + kH};

// ffmpeg's RGB (rgb24) of one decoded picture's planes.
std::vector<uint8_t> FFmpegRGB(const test::AvPicture& p) {
  test::ScratchDir dir;
  const std::string yuv = dir.file("frame.yuv"), rgb = dir.file("frame.rgb");
  {
    std::ofstream out(yuv, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.y.data()), std::streamsize(p.y.size()));
    out.write(reinterpret_cast<const char*>(p.u.data()), std::streamsize(p.u.size()));
    out.write(reinterpret_cast<const char*>(p.v.data()), std::streamsize(p.v.size()));
  }
  test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
                   std::to_string(p.width) + "x" + std::to_string(p.height) + " -i " + yuv +
                   " -pix_fmt rgb24 -f rawvideo " + rgb);
  const std::string bytes = test::ReadFileBytes(rgb);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class OpenGLRendererX11Test : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test::KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();

    const std::string path = test::CodecFixturePath("mpeg4_xvid.avi");
    ASSERT_FALSE(path.empty()) << "fixture missing";
    test::AvVideoTrack track;
    ASSERT_TRUE(test::AvReadVideoTrack(path, &track));
    ASSERT_TRUE(test::AvDecodeTrack(track, &decoded, true));
    ASSERT_GE(decoded.pictures.size(), 3u);
    ASSERT_EQ(decoded.pictures[0].width, kW);

    OpenWindowWithVideoView(window, view);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(renderer.Create());
    SVideoRendererHWNDInit init;
    init.window = window.get();
    init.video = init.picture = kVideo;
    auto* initFacet = VelmoraFromObject<IVelmoraVideoRendererHWNDInit>(
        renderer.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit));
    ASSERT_EQ(initFacet->Init(&init), 0);
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    SBitmapInfoHeader h = test::BitmapHeader(kW, kH, VelmoraFourCC("I420"), 12);
    VVelmoraDShowType type = records->CreateDShowVideoType(0, &h, 0, 0);
    ASSERT_EQ(renderer->SetMediaType(type), 0);
    layout = *types->QueryVideoType(type)->GetVideoType();
  }
  void TearDown() override {
    renderer.Release();
    view.reset();
    if (window) window->Destroy();
    window.Release();
    DesktopLoopTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");  // the server goes with the test; later tests use their own driver
  }

  // The decoded picture in the type's plane layout.
  std::vector<uint8_t> Sample(const test::AvPicture& p) {
    std::vector<uint8_t> s(size_t(layout.bufferSize), 0);
    for (int r = 0; r < kH; ++r) std::memcpy(s.data() + size_t(r) * layout.pitchY, p.y.data() + size_t(r) * kW, kW);
    for (int r = 0; r < kH / 2; ++r) {
      std::memcpy(s.data() + layout.offsetU + size_t(r) * layout.pitchUV, p.u.data() + size_t(r) * kW / 2, kW / 2);
      std::memcpy(s.data() + layout.offsetV + size_t(r) * layout.pitchUV, p.v.data() + size_t(r) * kW / 2, kW / 2);
    }
    return s;
  }

  // Sends from the renderer's own thread, as the chain does, and waits for the main
  // loop to present.
  void Send(const std::vector<uint8_t>* sample) {
    const int before = view->presentations();
    std::thread([&] {
      renderer->SendSample(sample ? const_cast<uint8_t*>(sample->data()) : nullptr, sample ? int(sample->size()) : 0,
                           0, 0);
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return view->presentations() > before; }));
    Pump();
  }

  // The video area as the X server shows it.
  std::vector<uint8_t> Screen() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
    return xvfb.Screenshot(info.info.x11.window, kVideo.left, kVideo.top, kW, kH);
  }
  static bool AllBlack(const std::vector<uint8_t>& rgb) {
    for (uint8_t c : rgb)
      if (c > 2) return false;
    return !rgb.empty();
  }

  test::XvfbServer xvfb;
  test::AvDecodeResult decoded;
  VWindow window;
  TNativeRef<CNativeVideoView> view;
  VVelmoraVideoRendererHWND renderer;
  SVelmoraYUVVideo layout;
};

TEST_F(OpenGLRendererX11Test, DecodedPicturesAppearInTheVideoRectangle) {
  for (size_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> s = Sample(decoded.pictures[i]);
    Send(&s);
    const double psnr = PSNR(Screen(), FFmpegRGB(decoded.pictures[i]));
    EXPECT_GE(psnr, 35.0) << "picture " << i;
    RecordProperty("psnr" + std::to_string(i), std::to_string(psnr));
  }
  EXPECT_FALSE(view->isHidden());
  // Around the video area the window stays black.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
  EXPECT_TRUE(AllBlack(xvfb.Screenshot(info.info.x11.window, 0, 0, 640, kVideo.top)));
  EXPECT_TRUE(AllBlack(xvfb.Screenshot(info.info.x11.window, kVideo.right, 0, 640 - kVideo.right, 480)));
  EXPECT_EQ(static_cast<CVelmoraMobileWindow*>(window.get())->TakeGLError(), 0);
}

// The window keeps the last picture after the end of the stream (the sound may still
// play) until another picture comes.
TEST_F(OpenGLRendererX11Test, EndOfStreamKeepsTheLastPictureOnTheScreen) {
  std::vector<uint8_t> first = Sample(decoded.pictures[0]), second = Sample(decoded.pictures[1]);
  Send(&first);
  ASSERT_FALSE(AllBlack(Screen()));
  EXPECT_EQ(renderer->EndOfStream(), 0);
  EXPECT_FALSE(view->isHidden());
  Pump();
  EXPECT_GE(PSNR(Screen(), FFmpegRGB(decoded.pictures[0])), 35.0) << "the last picture is gone";
  Send(&second);
  EXPECT_FALSE(view->isHidden());
  EXPECT_GE(PSNR(Screen(), FFmpegRGB(decoded.pictures[1])), 35.0);
  // A sample without data shows black in the same place.
  Send(nullptr);
  EXPECT_TRUE(AllBlack(Screen()));
}

}  // namespace
}  // namespace velmora
