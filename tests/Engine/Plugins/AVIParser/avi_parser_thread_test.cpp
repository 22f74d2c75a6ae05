// The AVI parser under ThreadSanitizer: a stream's reader thread reads (with SkipTo before
// each read, as the manager does) while another thread seeks the parser and asks for
// positions; and whole files played by the pull-parser manager while the owner seeks.
#include "tests/Engine/Plugins/AVIParser/AviParserFixture.h"
#include "tests/support/SplitterKit.h"

namespace velmora::test {
namespace {

TEST_F(AviParserTest, SeeksFromAnotherThreadWhileAStreamReads) {
  ASSERT_EQ(OpenParser(Fixture("avi_mp3.avi")), 0);
  Var<CAVIParserStream> video = Stream(0), audio = Stream(1);
  const int64_t duration = parser->GetTimeDuration();
  int turn = 0;
  const int reads = ReadWhileSeeking(
      [&] {
        Var<CAVIParserStream> s = (++turn & 1) ? video : audio;
        s->SkipTo(s->GetTimePosition() + kFrame25);
        if (s->ProcessSample() < 0) s->SetSamplePosition(0);
      },
      [&](int i) {
        parser->SetTimePosition(int64_t(i) * 97 * 10000 % duration, i % 3 - 1);
        parser->GetTimePosition();
        video->GetBinPosition();
        audio->GetSamplePosition();
      });
  EXPECT_GT(reads, 0);
  for (auto& d : dests) EXPECT_FALSE(d->Samples().empty());
}

TEST_F(AviParserTest, ThePullManagerPlaysWhileTheOwnerSeeks) {
  Var<CMediaSimpleParserManager> manager(VelmoraNew<CMediaSimpleParserManager>());
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
  manager->SetCallback(owner.get());
  manager->SetMediaGrabber(grabber.get());
  ASSERT_EQ(manager->SetSourceStream(Source(Fixture("avi_mp3.avi")).get()), 0);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  for (int i = 0; i < 20; ++i) {
    manager->SetTimePosition(int64_t(i % 5) * 10 * kFrame25, 0);
    manager->GetTimePosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bool finished = false;
  // A minute at most: a bound for a hang, not a pace.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       !finished && std::chrono::steady_clock::now() < end;) {
    for (auto& e : owner->Events()) finished = finished || e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
  grabber->Clear();
}

}  // namespace
}  // namespace velmora::test
