// A playback stage on the FakeClock with fake playback managers at 480 and 479, a
// recording next stage and an event manager the test can pump (ManualProcess) after
// moving the clock.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Core/EventManager.h"
#include "Engine/Media/Playback/VelmoraMediaTransPlayback.h"
#include "tests/support/FakePlaybackManagers.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

class PlaybackStageTest : public ClockedRegistryTest {
 protected:
  static constexpr int64_t kMs = 10000;

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    rows = RegisterFakePlaybackManagers(*registry);
    events = VelmoraNew<CEventManager>();
    registry->SetRow(GID_IVelmoraEventManager, {Fixed(events.Object())});
    next = VelmoraNew<FakeGrabber>();
    audioType = PCMType(48000, 16, 2);
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("YV12"), 12);
    videoType = VVelmoraMediaType(records->CreateDShowVideoType(0, &h, 0, 0).get());
    osdType = VVelmoraMediaType(records->CreateOSDVideoFilterType().get());
    NewStage();
  }
  void ReleaseAll() override {
    stage.Release();
    streams.clear();
    next.Release();
    audioType.Release();
    videoType.Release();
    osdType.Release();
    rows = {};
    events.Release();
  }

  void NewStage() {
    stage.Release();
    stage = VelmoraNew<CVelmoraMediaTransPlayback>();
    stage->SetMediaGrabber(next);
  }
  Var<FakeStream> Stream(IVelmoraMediaType* type) {
    Var<FakeStream> s(VelmoraNew<FakeStream>());
    s->current = type;
    streams.push_back(s);
    return s;
  }
  int Add(IVelmoraMediaType* type) { return stage->AddStream(Stream(type)); }
  EPlayState ClockState() { return stage->GetSync()->GetPlayState(); }
  // Moves the clock and runs one pass of the stage's event manager.
  void Advance(int64_t t) {
    Now() += t;
    events->ManualProcess(false);
  }
  IVelmoraDestMedia* MainStream() { return stage->GetSync()->GetMainStream(); }

  FakePlaybackManagerRows rows;
  Var<CEventManager> events;
  Var<FakeGrabber> next;
  Var<CVelmoraMediaTransPlayback> stage;
  std::vector<Var<FakeStream>> streams;
  VVelmoraMediaType audioType, videoType, osdType;
};

}  // namespace velmora::test
