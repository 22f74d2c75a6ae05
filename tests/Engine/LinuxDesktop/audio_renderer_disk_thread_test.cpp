// The audio renderer on a real SDL device: SDL's disk driver writes what the device plays
// to a file, at the device's real rate. A two-second sine made by sox is sent as 16-bit
// PCM from a feeding thread while the SDL thread plays it; the file must hold exactly the
// sent bytes after the device's leading silence, and the heard position must advance at
// the rate the device really plays (measured by what it has written) and never go back.
// Against the wall clock the disk driver itself drifts (it paces with sleeps, which
// overshoot on a busy machine), so that ratio is only reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/LinuxDesktop/AudioRenderer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

constexpr int kRate = 44100, kChannels = 2, kFrame = 4;

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string bytes = test::ReadFileBytes(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class AudioRendererDiskTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    ServicesTest::SetUp();
    test::RunCommand("sox -n -r " + std::to_string(kRate) + " -c " + std::to_string(kChannels) +
                     " -b 16 -e signed-integer -L -t raw " + dir.file("sine.raw") + " synth 2 sine 440 sine 660 vol 0.8");
    sine = ReadBytes(dir.file("sine.raw"));
    ASSERT_EQ(sine.size(), size_t(2 * kRate * kFrame)) << "sox made no sine (package sox missing?)";
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ServicesTest::TearDown();
  }
  test::ScratchDir dir;
  std::vector<uint8_t> sine;
};

TEST_F(AudioRendererDiskTest, ASineComesOutByteExactAtTheRealRate) {
  struct SPoint {
    double wall;    // seconds since the start
    double device;  // seconds of sound the device has written
    double heard;   // the renderer's segment time in seconds
  };
  std::vector<SPoint> heard;
  const std::string outPath = dir.file("out.raw");
  auto written = [&] {
    struct stat st;
    return stat(outPath.c_str(), &st) == 0 ? double(st.st_size) / (kRate * kFrame) : 0.0;
  };
  {
    VVelmoraSimpleAudioRenderer renderer(VelmoraCreate);
    ASSERT_TRUE(renderer);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    SVelmoraPCMAudio pcm{kRate, 16, kChannels, 0, 0};
    ASSERT_EQ(renderer->SetMediaType(types->AudioType(&pcm)), 0) << "SDL refused the disk audio driver";
    auto* states =
        VelmoraFromObject<IVelmoraPlayStateControl>(renderer.Object()->QueryInterfaceID(GID_IVelmoraPlayStateControl));
    auto* position =
        VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
    auto* impl = static_cast<CAudioRenderer*>(renderer.get());
    ASSERT_EQ(states->SetPlayState(ePlayStatePlaying), 0);

    // The feeding thread sends 25 ms chunks with their times; sending waits while all
    // buffers are queued, so the feed follows the device.
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::thread feeder([&] {
      const size_t chunk = kRate / 40 * kFrame;
      for (size_t at = 0; at < sine.size(); at += chunk) {
        const size_t n = std::min(chunk, sine.size() - at);
        const int64_t time = int64_t(at / kFrame) * kMediaTimeUnitsPerSecond / kRate;
        renderer->SendSample(sine.data() + at, int(n), time, 0);
        const int64_t t = position->GetSegmentTime();
        if (t != kMediaNoTime) heard.push_back({seconds(), written(), double(t) / kMediaTimeUnitsPerSecond});
      }
    });
    feeder.join();
    // Everything enqueued has been played once every buffer is back.
    for (int i = 0; i < 300 && impl->FreeBuffers() < CAudioRenderer::kBuffers; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(impl->FreeBuffers(), CAudioRenderer::kBuffers);
    EXPECT_EQ(states->SetPlayState(ePlayStateStopped), -1);
  }  // the device closes: the file is complete

  // The file: leading silence, then the sine up to the last whole buffer sent.
  const std::vector<uint8_t> out = ReadBytes(dir.file("out.raw"));
  const size_t played = sine.size() / CAudioRenderer::BufferBytes(kRate, kChannels) *
                        CAudioRenderer::BufferBytes(kRate, kChannels);
  const size_t firstSound = std::find_if(sine.begin(), sine.end(), [](uint8_t b) { return b != 0; }) - sine.begin();
  const size_t firstOut = std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; }) - out.begin();
  ASSERT_LT(firstOut, out.size()) << "the device wrote only silence";
  ASSERT_GE(firstOut, firstSound);
  const size_t offset = firstOut - firstSound;
  ASSERT_GE(out.size(), offset + played);
  EXPECT_TRUE(std::equal(sine.begin(), sine.begin() + played, out.begin() + offset)) << "played bytes differ";
  EXPECT_EQ(offset % kFrame, 0u);

  // The heard position: never backwards, and at the device's rate once the device plays
  // (least-squares slope of heard seconds over played seconds).
  ASSERT_GT(heard.size(), 40u);
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_GE(heard[i].heard, heard[i - 1].heard) << i;
  std::vector<SPoint> playing;
  for (const SPoint& p : heard)
    if (p.heard > heard.front().heard) playing.push_back(p);
  ASSERT_GT(playing.size(), 20u);
  auto slope = [&](double SPoint::*x) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const SPoint& p : playing) sx += p.*x, sy += p.heard, sxx += p.*x * p.*x, sxy += p.*x * p.heard;
    const double n = double(playing.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
  };
  const double device = slope(&SPoint::device), wall = slope(&SPoint::wall);
  EXPECT_NEAR(device, 1.0, 0.05);
  RecordProperty("slope_device", std::to_string(device));
  RecordProperty("slope_wall", std::to_string(wall));
}

}  // namespace
}  // namespace velmora
