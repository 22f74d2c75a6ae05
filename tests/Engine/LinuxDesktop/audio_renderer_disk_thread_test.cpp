// The audio renderer on a real SDL device: SDL's disk driver writes what the device plays
// to a file, at the device's real rate. A two-second sine made by sox is sent as 16-bit
// PCM from a feeding thread while the SDL thread plays it.
//
// Whatever the machine's pace: every frame of sound sent comes out once, exactly and in
// order (a feed that falls behind the device on a busy machine lets it play silence
// between them, nothing else), every buffer comes back, and the heard position never goes
// back. The pace itself (label "pace", run alone): no silence between the frames, and the
// heard position advances at the rate the device really plays (measured by what it has
// written). Against the wall clock the disk driver itself drifts (it paces with sleeps,
// which overshoot on a busy machine), so that ratio is only reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
  struct SPoint {
    double wall;    // seconds since the start
    double device;  // seconds of sound the device has written
    double heard;   // the renderer's segment time in seconds
  };
  // Plays the sine to its end and closes the device: what the device wrote and where the
  // renderer said it was after each chunk sent.
  void Play();

  test::ScratchDir dir;
  std::vector<uint8_t> sine;
  std::vector<uint8_t> out;
  std::vector<SPoint> heard;
  // The bytes of the sine in whole buffers (the tail after them goes out only once the
  // queue runs low); where the device began to sound in the file (its leading silence).
  size_t played = 0, offset = 0;
};

// A frame of the sound and its byte position.
struct SFrame {
  uint32_t bytes;
  size_t at;
};

// The frames that are not silence (all bytes zero), in order.
std::vector<SFrame> SoundFrames(const uint8_t* data, size_t size) {
  std::vector<SFrame> frames;
  for (size_t at = 0; at + kFrame <= size; at += kFrame) {
    uint32_t bytes;
    std::memcpy(&bytes, data + at, kFrame);
    if (bytes != 0) frames.push_back({bytes, at});
  }
  return frames;
}

void AudioRendererDiskTest::Play() {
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
    // Everything enqueued has been played once every buffer is back (a minute bounds a
    // device that stopped playing).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (impl->FreeBuffers() < CAudioRenderer::kBuffers && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(impl->FreeBuffers(), CAudioRenderer::kBuffers);
    EXPECT_EQ(states->SetPlayState(ePlayStateStopped), -1);
  }  // the device closes: the file is complete

  out = ReadBytes(outPath);
  played = sine.size() / CAudioRenderer::BufferBytes(kRate, kChannels) * CAudioRenderer::BufferBytes(kRate, kChannels);
  const size_t firstSound = std::find_if(sine.begin(), sine.end(), [](uint8_t b) { return b != 0; }) - sine.begin();
  const size_t firstOut = std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; }) - out.begin();
  ASSERT_LT(firstOut, out.size()) << "the device wrote only silence";
  ASSERT_GE(firstOut, firstSound);
  offset = firstOut - firstSound;
  EXPECT_EQ(offset % kFrame, 0u);
  ASSERT_GT(heard.size(), 40u);
}

TEST_F(AudioRendererDiskTest, ASineComesOutByteExact) {
  ASSERT_NO_FATAL_FAILURE(Play());
  // Every frame of sound sent, once and in order; silence only between them.
  const std::vector<SFrame> sent = SoundFrames(sine.data(), played);
  const std::vector<SFrame> came = SoundFrames(out.data(), out.size());
  ASSERT_GE(came.size(), sent.size()) << "frames of sound lost";
  size_t differ = 0;
  while (differ < sent.size() && sent[differ].bytes == came[differ].bytes) ++differ;
  EXPECT_EQ(differ, sent.size()) << "the sound differs from frame " << differ << " of the sine (of " << sent.size()
                                 << ")";
  if (!sent.empty() && differ == sent.size()) {
    // Silence the device played between the frames while the feed was behind.
    const size_t span = came[sent.size() - 1].at - came[0].at, sentSpan = sent.back().at - sent.front().at;
    RecordProperty("silence_between_ms", std::to_string((span - sentSpan) / kFrame * 1000 / kRate));
  }
  // The heard position never goes back.
  for (size_t i = 1; i < heard.size(); ++i) ASSERT_GE(heard[i].heard, heard[i - 1].heard) << i;
}

TEST_F(AudioRendererDiskTest, ASineIsHeardWholeAtTheRealRate) {
  ASSERT_NO_FATAL_FAILURE(Play());
  // The file: leading silence, then the sine up to the last whole buffer sent.
  ASSERT_GE(out.size(), offset + played);
  EXPECT_TRUE(std::equal(sine.begin(), sine.begin() + played, out.begin() + offset)) << "silence between the frames";

  // The heard position at the device's rate once the device plays (least-squares slope of
  // heard seconds over played seconds).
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
