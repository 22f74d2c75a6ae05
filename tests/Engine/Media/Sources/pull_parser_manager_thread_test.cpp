// The pull-parser manager under ThreadSanitizer: start, seek and stop cycles with reader
// threads, the event queue's thread and the caller's thread meeting, and nothing left
// behind (threads, references) afterwards.
#include "tests/Engine/Media/Sources/PullManagerFixture.h"

namespace velmora::test {
namespace {

int32_t Refs(IVelmoraObject* o) { return o->VelmoraCounter()->m_iRC.load(); }

TEST_F(PullManagerTest, StartSeekStopCyclesLeaveNoThreadAndNoReference) {
  Var<SeekingParser> p = MakeParser(30, 60);
  std::vector<int32_t> before;
  for (auto& s : p->streams) before.push_back(Refs(s.Object()));
  const int32_t grabberRefs = Refs(grabber.Object());

  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE(cycle);
    for (auto& s : p->streams) s->Seek(0, 0);
    ASSERT_EQ(Open(p), 0);
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    if (cycle % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(manager->SetTimePosition(int64_t(cycle % 50) * kPullStep, 0), 0);
    if (cycle % 2) {
      EXPECT_EQ(manager->SetPlayState(ePlayStatePaused), 0);
    }
    manager->GetTimePosition();
    manager->GetAudioStreams();
    ASSERT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
    // A reader that was stopped ends a moment later under a slow (sanitized, loaded) run.
    EXPECT_TRUE(WaitUntil([] { return CountThreadsNamed(kPullThreadName) == 0; }));
  }
  // Every stream made let go of the parser's streams and of the next stage.
  manager.Release();
  grabber->Clear();
  // A stream whose last reference went on its own reader thread is destroyed a moment
  // later by a helper thread ("SimpleThreadRelease"), which lets go of what it held.
  WaitUntil([&] {
    for (size_t i = 0; i < p->streams.size(); ++i)
      if (Refs(p->streams[i].Object()) != before[i]) return false;
    return Refs(grabber.Object()) == grabberRefs;
  });
  for (size_t i = 0; i < p->streams.size(); ++i) EXPECT_EQ(Refs(p->streams[i].Object()), before[i]);
  EXPECT_EQ(Refs(grabber.Object()), grabberRefs);
  EXPECT_EQ(p->streams[0]->Dest(), nullptr);
}

// A seek from another thread while both streams read, the revived ones reconnecting, and
// the owner's receiver hearing the end each time.
TEST_F(PullManagerTest, SeeksFromAnotherThreadWhileReading) {
  ASSERT_EQ(Open(MakeParser(40, 80)), 0);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  std::thread seeker([&] {
    for (int i = 0; i < 30; ++i) {
      manager->SetTimePosition(int64_t(i % 40) * kPullStep, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 30; ++i) {
    manager->GetTimeDuration();
    manager->GetStreams();
  }
  seeker.join();
  EXPECT_TRUE(WaitUntil([&] { return Finished() >= 1; }));
  EXPECT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
  EXPECT_EQ(CountThreadsNamed(kPullThreadName), 0);
}

// An owner that lets go of the manager when told that playback finished: the manager is
// destroyed on the event queue's thread once that delivery is over, its readers joined.
class DroppingOwner
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  Var<CMediaSimpleParserManager> held;
  std::atomic<bool> dropped{false};
  int SendEvent(IVelmoraEvent* e) override {
    if (e && e->GetEventID() == GID_IVelmoraMediaEvent_PlaybackFinished) {
      CAutoLock lock(m_mutex);
      held.Release();
      dropped = true;
    }
    return 0;
  }
};

TEST_F(PullManagerTest, TheOwnerMayDropTheManagerWhenPlaybackFinishes) {
  Var<SeekingParser> p = MakeParser(5, 8);
  const int32_t streamRefs = Refs(p->streams[0].Object());
  ASSERT_EQ(Open(p), 0);
  Var<DroppingOwner> owner(VelmoraNew<DroppingOwner>());
  manager->SetCallback(owner.get());
  owner->held = manager;
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  manager.Release();
  ASSERT_TRUE(WaitUntil([&] { return owner->dropped.load(); }));
  EXPECT_TRUE(WaitUntil([&] { return CountThreadsNamed(kPullThreadName) == 0; }));
  grabber->Clear();
  EXPECT_TRUE(WaitUntil([&] { return Refs(p->streams[0].Object()) == streamRefs; }));
}

}  // namespace
}  // namespace velmora::test
