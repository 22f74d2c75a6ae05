// The rendering stage over the application's own rows: the audio renderer manager in
// front of the SDL sound output (SDL's disk driver writes what it plays to a file) and the
// window video renderer manager in front of the OpenGL renderer's video view (the window
// is never put on a screen, so no display is needed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/Media/Rendering/RenderingKit.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;
typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VGeometry;
typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayState;

TEST(RenderingChainTest, PicturesReachTheWindowsVideoViewFittedToTheirAspect) {
  ScopedServices services(true);
  TNativeRef<CNativeVideoView> view;
  {
    VWindow window(VelmoraNew<CVelmoraMobileWindow>());
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
    window->AddVideoView(view.get());
    view->setHidden(true);

    VVelmoraRenderingManager stage(VelmoraCreate);
    ASSERT_TRUE(stage);
    SVideoRendererHWNDInit record = Record(0, 0, 640, 480);
    record.window = window.get();
    ASSERT_EQ(VGeometry::Query(stage.Object())->Init(&record), 0);
    Var<FakeStream> stream = StreamOf(PlanarType(320, 180));  // 16:9 in a 4:3 area
    ASSERT_EQ(stage->AddStream(stream), 0);
    VVelmoraRendererManager manager = VVelmoraRendererManager::Query(VelmoraToObject(stream->dest.get()));
    ASSERT_TRUE(manager);
    VVelmoraRenderer renderer = manager->GetCurrentRenderer();
    ASSERT_TRUE(renderer && renderer.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererManagerHWND));
    EXPECT_FALSE(stage->IsVideo(false));

    std::vector<uint8_t> picture(320 * 180 * 3 / 2, 128);
    EXPECT_EQ(stream->dest->SendSample(picture.data(), int(picture.size()), 0, kSampleKeyFrame), 0);
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(view->hasPicture());
    view->lockFramebuffer();
    EXPECT_EQ(view->size().width, 320.f);
    EXPECT_EQ(view->size().height, 180.f);
    view->unlockFramebuffer();
    // Letterboxed: 640 x 360 in the middle of 480 rows (viewport origin bottom left).
    EXPECT_EQ(view->viewport().origin.y, 60.f);
    EXPECT_EQ(view->viewport().size.height, 360.f);
    EXPECT_EQ(view->viewport().size.width, 640.f);

    stream->dest->EndOfStream();
    stage->RemoveStream(stream->dest);
    stream->dest = nullptr;
  }
  view.reset();
}

class RenderingChainAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // 16-bit samples of value v in what the device wrote.
  int Count(int16_t v) {
    const std::string bytes = ReadFileBytes(dir.file("out.raw"));
    const std::vector<int16_t> s = Samples16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    int n = 0;
    for (int16_t x : s) n += x == v;
    return n;
  }
  ScratchDir dir;
};

TEST_F(RenderingChainAudioTest, EightBitSoundIsPlayedAsSixteenBitThroughTheChain) {
  ScopedServices services(true);
  constexpr int kRate = 22050, kFrames = kRate / 2;  // half a second, 8-bit mono
  VVelmoraRenderingManager stage(VelmoraCreate);
  ASSERT_TRUE(stage);
  Var<FakeStream> stream = StreamOf(WaveType(WaveFormat(1, 1, kRate, 8)));
  ASSERT_EQ(stage->AddStream(stream), 0) << "SDL refused the disk audio driver";
  ASSERT_EQ(VPlayState::Query(stage.Object())->SetPlayState(ePlayStatePlaying), 0);
  std::vector<uint8_t> pcm(kFrames, 0x90);  // (0x90 - 128) × 256 = 4096 at 16 bits
  for (int at = 0; at < kFrames; at += 1000)
    ASSERT_EQ(stream->dest->SendSample(pcm.data() + at, std::min(1000, kFrames - at),
                                       int64_t(at) * kMediaTimeUnitsPerSecond / kRate, 0),
              0);
  // The output holds back at most one of its buffers (1/16 s) and each stage part of a block.
  const int expected = kFrames - kRate / 16 - 64;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a bound for a hang
  while (Count(4096) < expected && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(Count(4096), expected);
  EXPECT_LE(Count(4096), kFrames);
  stream->dest->EndOfStream();
  stage->RemoveStream(stream->dest);
  stream->dest = nullptr;
}

}  // namespace
}  // namespace velmora::test
