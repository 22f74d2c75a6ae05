// The controller under concurrent use: opens, closes, TryOpenNext, TryPlaylist events,
// receiver changes and status reads race the worker's open and monitor (ThreadSanitizer
// runs this program).
#include <atomic>
#include <thread>

#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora::test {
namespace {

// Runs four threads against one controller over the fake chain. The caller thread makes 150
// openings and then sets stop, which ends the loops of the other three: posted events, receiver
// swaps and status reads. Return values go unchecked, so a run passes when every thread joins and
// the last opening ends.
class ControllerThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    chain.Register(*registry);
    receiver = VelmoraNew<RecordingReceiver>();
  }
  void ReleaseAll() override {
    play.Release();
    receiver.Release();
  }
  FakeChain chain;
  VVelmoraMobilePlay play;
  Var<RecordingReceiver> receiver;
};

TEST_F(ControllerThreads, OpensClosesTriesEventsAndTheMonitorRaceCleanly) {
  play = VVelmoraMobilePlay(VelmoraCreate);
  ASSERT_TRUE(play);
  chain.Script();
  play->SetCallback(receiver.get());
  // A borrowed pointer, valid only while play holds the controller.
  auto* impl = static_cast<CVelmoraMobilePlay*>(play.get());
  std::atomic<bool> stop{false};
  VVelmoraMediaEventFactory factory(VelmoraCreate);

  std::thread caller([&] {
    for (int i = 0; i < 150; ++i) {
      VVelmoraObject sign = MakeEvent(unsigned(i)).Object();
      VSmartArray list = UrlList({"http://127.0.0.1/a" + std::to_string(i), "http://127.0.0.1/b"});
      play->OpenURLs(list.get(), nullptr, sign.get(), nullptr);
      // Only case 2 and the stop in case 0 end the opening; after cases 1 and 3 the next OpenURLs
      // lands on one not closed. TryOpenNext gets true for i = 1, 9, 17 and false for i = 5, 13.
      switch (i % 4) {
        case 0: play->SetPlayState(ePlayStateStopped); break;
        case 1: play->TryOpenNext(sign.get(), i % 8 == 1); break;
        case 2: play->CloseNow(); break;
        default: std::this_thread::sleep_for(std::chrono::milliseconds(3)); break;
      }
    }
    stop = true;
  });
  std::thread events([&] {
    while (!stop) {
      VVelmoraTryPlaylist other(VelmoraCreate);
      other->Init(UStrFromUtf8("http://127.0.0.1/other").get());
      // The events need a source to post from, and none exists until an opening has made one.
      if (chain.source->Count()) {
        chain.Source().Post(factory->CreateEvent_TryPlaylist(other.get()).get());
        chain.Source().Post(MakeEvent(GID_IVelmoraMediaEvent_Reconnect).get());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread receivers([&] {
    for (int i = 0; !stop; ++i) {
      play->SetCallback(i % 2 ? receiver.get() : nullptr);
      // Lack is 0 on passes 0, 3, 6 and 1 otherwise, so the monitor keeps having changes to report
      // while the receiver comes and goes.
      chain.script.playbackLack = i % 3 == 0 ? 0 : 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop may have stopped on a null receiver.
    play->SetCallback(receiver.get());
  });
  std::thread status([&] {
    while (!stop) {
      play->GetPlayState();
      impl->IsOpening();
      int now = 0, need = 0;
      play->GetStreamingStatus(&now, &need);
      play->Reconnect();
      play->GetTimeDuration();
    }
  });
  caller.join();
  events.join();
  receivers.join();
  status.join();
  play->CloseNow();
  // Has to precede the release, because impl dangles after it.
  ASSERT_TRUE(WaitFor([&] { return !impl->IsOpening(); }));
  play.Release();
  SUCCEED();
}

}  // namespace
}  // namespace velmora::test
