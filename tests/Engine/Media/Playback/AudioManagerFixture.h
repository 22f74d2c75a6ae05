// An audio playback manager connected as the playback stage connects it: a source stream
// of PCM, a next stage that connects the manager's stream to a fake sound output, the
// chain's media clock, all on the FakeClock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "Engine/Media/Playback/MediaAudioManager.h"
#include "Engine/Media/Playback/MediaTransPlaybackSync.h"
#include "Engine/Media/Playback/VelmoraMediaTransPlayback.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/FakePlaybackManagers.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// A sound output that can also fade (audio extension bits as set) and records every
// volume and every fading segment start.
class FadingAudioOutput
    : public CExtends2<FakeAudioOutput, IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>,
                       IVelmoraAudioRendererFading, CVIDTemplate<GID_IVelmoraAudioRendererFading>> {
 public:
  int ext = kAudioExtFades;
  int64_t maxFade = 10000000;
  int GetAudioExt() override { return ext; }
  int64_t GetMaxFadePeriod() override { return maxFade; }
  int NewSegmentFading(int64_t period) override {
    std::lock_guard<std::mutex> g(m_record);
    fadingSegments.push_back(period);
    return kMediaOK;
  }
  int SetVolume(int percent) override {
    {
      std::lock_guard<std::mutex> g(m_record);
      m_volumes.push_back(percent);
    }
    return FakeAudioOutput::SetVolume(percent);
  }
  std::vector<int> Volumes() {
    std::lock_guard<std::mutex> g(m_record);
    return m_volumes;
  }
  std::vector<int64_t> fadingSegments;

 private:
  std::mutex m_record;
  std::vector<int> m_volumes;
};

// The next stage: connects every stream announced to it to its output.
class OutputStage : public CImplements1<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>, CVelmoraObject> {
 public:
  VVelmoraDestMedia output;
  std::vector<IVelmoraDestMedia*> removed;
  int added = 0;
  int AddStream(IVelmoraMediaStream* stream) override {
    ++added;
    return stream->SetDestMedia(output);
  }
  int RemoveStream(IVelmoraDestMedia* dest) override {
    removed.push_back(dest);
    return kMediaOK;
  }
  int NewSegment() override { return kMediaOK; }
};

class AudioManagerTest : public ClockedRegistryTest {
 protected:
  static constexpr int64_t kMs = 10000;
  static constexpr int64_t kT = 10000 * kMs;  // the first sample's time: 10 s

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    clock = VelmoraNew<CMediaTransPlaybackSync>();
    stage = VelmoraNew<OutputStage>();
    Connect(VelmoraNew<FakeAudioOutput>(), PCMType(48000, 16, 2));
  }
  void ReleaseAll() override {
    manager.Release();
    source.Release();
    output.Release();
    stage.Release();
    clock.Release();
  }

  // A new manager for a stream of this type, connected to out, the stream's type
  // announced, the manager the clock's main stream (unless main is false).
  int Connect(FakeAudioOutput* out, VVelmoraMediaType type, bool main = true,
              ESpeedTroubleshootingMode mode = eSpeedTroubleshootingSkipAll) {
    manager.Release();
    output = out;
    stage->output = VVelmoraDestMedia(out);
    source = VelmoraNew<FakeStream>();
    source->current = type;
    source->supported = {type};
    manager = VelmoraNew<CMediaAudioManager>();
    manager->SetMediaGrabber(stage);
    manager->SetSync(clock);
    manager->SetSpeedTroubleshootingMode(mode);
    const int r = manager->RenderStream(source);
    if (r < 0) return r;
    EXPECT_GE(manager->SetMediaType(type), 0);
    clock->SetMainStream(main ? manager->GetDestMedia().get() : nullptr);
    return r;
  }
  void Play(EPlayState s = ePlayStatePlaying) {
    ASSERT_EQ(clock->SetPlayState(s), 0);
    ASSERT_EQ(manager->SetPlayState(s), 0);
  }
  int Send(int bytes, int64_t time, uint32_t flags = 0) {
    std::vector<uint8_t> pcm(size_t(bytes > 0 ? bytes : 0));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7 + 3);
    return manager->SendSample(pcm.empty() ? nullptr : pcm.data(), bytes, time, flags);
  }
  // Waits (real time, a minute at most: a bound for a hang, not a pace) until done()
  // holds; the manager's thread works meanwhile.
  static bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  Var<CMediaTransPlaybackSync> clock;
  Var<OutputStage> stage;
  Var<FakeAudioOutput> output;
  Var<FakeStream> source;
  Var<CMediaAudioManager> manager;
};

}  // namespace velmora::test
