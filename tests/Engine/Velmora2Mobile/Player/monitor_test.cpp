// The controller's worker as a monitor, over the fake chain and the fake clock: data
// lack, underflow to buffering and back, preloading, a stream that ends while buffering,
// the buffering figures.
#include <algorithm>
#include <climits>

#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora::test {
namespace {

class Monitor : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    streaming = VelmoraNew<FakeStreamingManager>();
    chain.script.streaming = streaming.Object();
  }
  void ReleaseAll() override {
    ControllerTest::ReleaseAll();
    chain.script.streaming.Release();
    streaming.Release();
  }
  // Lets the check interval pass (the fake clock does not move by itself).
  void Elapse() { Now() += 20000000; }
  CBufferUnderflowCallback& Flags() { return *static_cast<CBufferUnderflowCallback*>(chain.Buffer().flags.get()); }
  // The underflow the three parts of the chain report together.
  void Starve() {
    Flags().SplitterUnderflow(1);
    Flags().BufferUnderflow(1);
    Flags().PlaybackUnderflow(1);
  }
  template <class E>
  std::vector<bool> Params(unsigned id) {
    std::vector<bool> values;
    for (auto& e : receiver->Events())
      if (e.id == id)
        if (E p = E::Query(e.event.get())) values.push_back(p->GetParam());
    return values;
  }

  Var<FakeStreamingManager> streaming;
};

TEST_F(Monitor, UnderflowSwitchesToBufferingAndBackWhenEnoughArrived) {
  Make();
  OpenAndWait({"xttp://127.0.0.1/live"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  EXPECT_EQ(streaming->underflowCallbacks, 1);
  EXPECT_EQ(streaming->Flags().get(), chain.Buffer().flags.get());
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(play->GetStreamingStatus(nullptr, nullptr), 1);

  // An underflow is checked at once, although the interval has not passed.
  Starve();
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_BufferUnderflow));
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateBuffering);
  EXPECT_TRUE(logger->Logged("Buffering Started (Playing->Buffering): Need: 100, Now 0"));

  // Not enough yet: it stays buffering through a check.
  Elapse();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_Buffered));
  streaming->have = 150;
  Elapse();
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_Buffered));
  EXPECT_EQ(Params<VVelmoraMediaEvent_Buffered>(GID_IVelmoraMediaEvent_Buffered), std::vector<bool>{false});
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
  EXPECT_TRUE(logger->Logged("Playback Started (Buffering->Playling): Need: 100, Now 150"));
  for (auto& e : receiver->Events()) EXPECT_EQ(e.sign.get(), sign.get()) << e.id;
  // Every check posted a seek-bar update.
  EXPECT_GE(CountOf(*receiver, GID_IVelmoraMediaEvent_UpdateSeekBar), 3);
}

TEST_F(Monitor, PreloadingStartsInBufferingAndReportsIt) {
  streaming->preloading = true;
  Make();
  OpenAndWait({"xttp://127.0.0.1/live"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateBuffering);
  EXPECT_TRUE(logger->Logged("Buffering Started (Preloading)"));
  int now = -1, need = -1;
  EXPECT_EQ(play->GetStreamingStatus(&now, &need), 0);  // preloading
  EXPECT_EQ(need, 100);
  EXPECT_EQ(now, 0);
  streaming->have = 100;
  Elapse();
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_Buffered));
  EXPECT_EQ(Params<VVelmoraMediaEvent_Buffered>(GID_IVelmoraMediaEvent_Buffered), std::vector<bool>{true});
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(play->GetStreamingStatus(nullptr, nullptr), 1);
}

// A live stream's check interval is a second; the start-up buffering does not wait it
// out: with the clock standing still, the buffer filling ends it at the next tick.
TEST_F(Monitor, BufferingEndsAsSoonAsEnoughArrivedWithinTheInterval) {
  streaming->preloading = true;
  Make();
  OpenAndWait({"xttp://127.0.0.1/live"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_Buffered));
  streaming->have = 100;
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_Buffered));
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
  EXPECT_TRUE(logger->Logged("Playback Started (Buffering->Playling): Need: 100, Now 100"));
  // The seek bar still follows the interval: one update at the open's check and one at
  // the end of the buffering.
  EXPECT_LE(CountOf(*receiver, GID_IVelmoraMediaEvent_UpdateSeekBar), 2);
}

TEST_F(Monitor, StreamThatEndsWhileBufferingResumes) {
  streaming->preloading = true;
  Make();
  OpenAndWait({"xttp://127.0.0.1/live"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  Elapse();
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_Buffered));
  Flags().FinishStream(true);
  Elapse();
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_Buffered));
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
}

TEST_F(Monitor, WithoutStreamingManagerAnUnderflowChangesNothing) {
  chain.script.streaming.Release();
  Make();
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  Starve();
  Elapse();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_BufferUnderflow));
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStatePlaying);
  EXPECT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_UpdateSeekBar));
}

TEST_F(Monitor, DataLackIsReportedFirstAndOnEachChange) {
  Make();
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_TotalDataLack));
  EXPECT_EQ(Params<VVelmoraMediaEvent_DataLack>(GID_IVelmoraMediaEvent_DataLack), std::vector<bool>{false});
  EXPECT_EQ(Params<VVelmoraMediaEvent_TotalDataLack>(GID_IVelmoraMediaEvent_TotalDataLack), std::vector<bool>{false});
  chain.script.playbackLack = 0;
  ASSERT_TRUE(WaitFor([&] { return CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack) == 2; }));
  EXPECT_EQ(Params<VVelmoraMediaEvent_DataLack>(GID_IVelmoraMediaEvent_DataLack), (std::vector<bool>{false, true}));
  chain.script.playbackTotalLack = -1;  // cannot tell: ignored
  chain.script.playbackLack = 1;
  ASSERT_TRUE(WaitFor([&] { return CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack) == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_TotalDataLack), 1);
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::DataLack: On"));
  // Paused: no data-lack step.
  const int before = CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack);
  EXPECT_EQ(play->SetPlayState(ePlayStatePaused), 0);
  chain.script.playbackLack = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack), before);
  EXPECT_EQ(play->SetPlayState(ePlayStatePaused), -1);  // already paused
  EXPECT_EQ(play->GetPlayState(), ePlayStatePaused);
}

// Every opening reports the data-lack states to the receiver anew; the log says only what
// changed (a live channel opened again every minute wrote both lines each time).
TEST_F(Monitor, EveryOpeningReportsTheDataLackAndTheLogSaysWhatChanged) {
  Make();
  auto logged = [&](const std::string& text) {
    const std::vector<std::string> lines = logger->Lines();
    return int(std::count(lines.begin(), lines.end(), text));
  };
  auto openAndReport = [&](int opening) {
    OpenAndWait({"http://127.0.0.1/a.mp4"});
    ASSERT_TRUE(WaitFor([&] { return CountOf(*receiver, GID_IVelmoraMediaEvent_TotalDataLack) == opening; }));
    ASSERT_TRUE(WaitFor([&] { return CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack) >= opening; }));
  };
  openAndReport(1);
  EXPECT_EQ(logged("CVelmoraMobilePlay::DataLack: Off"), 1);
  EXPECT_EQ(logged("CVelmoraMobilePlay::TotalDataLack: Off"), 1);
  openAndReport(2);
  EXPECT_EQ(logged("CVelmoraMobilePlay::DataLack: Off"), 1) << "reported again, logged once";
  EXPECT_EQ(logged("CVelmoraMobilePlay::TotalDataLack: Off"), 1);
  // A lack, then an opening whose data flows: a change each, logged.
  chain.script.playbackLack = 0;
  ASSERT_TRUE(WaitFor([&] { return logged("CVelmoraMobilePlay::DataLack: On") == 1; }));
  chain.script.playbackLack = 1;
  const int reports = CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack);
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  ASSERT_TRUE(WaitFor([&] { return CountOf(*receiver, GID_IVelmoraMediaEvent_DataLack) > reports; }));
  EXPECT_EQ(logged("CVelmoraMobilePlay::DataLack: Off"), 2);
}

TEST_F(Monitor, BufferedAmountFromTimeAndBitrateOrRawBytes) {
  Make();
  OpenAndWait({"xttp://127.0.0.1/live"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  // 10 s buffered at 10 Mbit/s.
  streaming->bitrate = 10000000;
  chain.Buffer().buffers = {VVelmoraMediaBufferManager(VelmoraNew<FakeBufferManager>(1000, 100000000))};
  int now = 0, need = 0;
  play->GetStreamingStatus(&now, &need);
  EXPECT_EQ(now, 12500000);
  // 30 GB of raw bytes (no bitrate) is clamped, never wrapped.
  streaming->bitrate = 0;
  chain.Buffer().buffers.clear();
  for (int i = 0; i < 15; ++i)
    chain.Buffer().buffers.push_back(VVelmoraMediaBufferManager(VelmoraNew<FakeBufferManager>(2000000000, 0)));
  play->GetStreamingStatus(&now, &need);
  EXPECT_EQ(now, INT_MAX);
  EXPECT_EQ(UView(Impl()->GetBufferingStatus().get()), u"Need: 100, Now 2147483647\n");
  chain.Buffer().buffers.clear();
  // Reconnect goes to the streaming manager.
  streaming->reconnectResult = 17;
  EXPECT_EQ(play->Reconnect(), 17);
}

}  // namespace
}  // namespace velmora::test
