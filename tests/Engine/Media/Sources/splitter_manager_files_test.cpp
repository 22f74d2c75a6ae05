// The splitter manager over real media files opened by path, through the registered
// demultiplexers: an MP4 (H.264 + AAC) reaches the push-splitter manager and the MP4/3GP
// splitter, an AVI (MPEG-4 with B-frames + MP3) the pull-parser manager and the AVI
// parser. Both play to their end with every sample timed in 100-ns units: the video times
// are exactly the frame slots of 25 fps (in presentation order), audio times rise.
#include <algorithm>
#include <chrono>
#include <thread>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {
namespace {

using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;

std::string ModuleName(IVelmoraObject* object) {
  VModule m = VModule::Query(object);
  return m ? m->GetModuleName() : "<none>";
}

TEST(SplitterManagerFilesTest, MediaFilesOpenByPathThroughTheirDemultiplexers) {
  ScopedServices services;
  const struct {
    const char* file;
    const char* manager;
    const char* plugin;
    size_t frames;
  } cases[] = {
      {"mp4_avc_aac.mp4", "MediaSimpleSplitterManager", "3GPSplitter", 50},
      {"avi_xvid_bf_mp3.avi", "MediaSimpleParserManager", "AVIParser", 50},
  };
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4", "avi_xvid_bf_mp3.avi"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Var<CMediaSplitterManager> manager(VelmoraNew<CMediaSplitterManager>());
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
    manager->SetCallback(owner.get());
    manager->SetMediaGrabber(grabber.get());
    ASSERT_EQ(manager->Open(UText(CodecFixturePath(c.file))), 0);
    VVelmoraSplitter splitter = manager->GetCurrentSplitter();
    EXPECT_EQ(ModuleName(splitter.Object()), c.manager);
    VVelmoraSimpleSplitterManager push = VVelmoraSimpleSplitterManager::Query(splitter.Object());
    VVelmoraSimpleParserManager pull = VVelmoraSimpleParserManager::Query(splitter.Object());
    EXPECT_EQ(ModuleName(push ? push->GetCurrentSimpleSplitter().Object() : pull->GetCurrentSimpleParser().Object()),
              c.plugin);
    ASSERT_EQ(manager->GetStreams()->Count(), 2);
    EXPECT_GT(manager->GetTimeDuration(), 0);

    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    bool finished = false;
    // A minute at most: a bound for a hang, not a pace.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !finished && std::chrono::steady_clock::now() < end;) {
      for (auto& e : owner->Events()) finished = finished || e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
      if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(finished);
    const auto connections = grabber->Connections();
    ASSERT_EQ(connections.size(), 2u);
    // Which connection carries the video (a pull parser's streams connect from their own
    // threads, in any order).
    auto isVideo = [](const FakeGrabber::Connection& k) {
      VVelmoraMediaType type = k.stream->GetDestMediaType();
      VVelmoraDShowType record = type ? type->CreateDShowType() : VVelmoraDShowType();
      return record && record->IsVideoType();
    };
    const int v = isVideo(connections[0]) ? 0 : 1;
    ASSERT_TRUE(isVideo(connections[size_t(v)]));
    ASSERT_FALSE(isVideo(connections[size_t(1 - v)]));
    std::vector<int64_t> video;
    for (const RecordedSample& s : connections[size_t(v)].dest->Samples())
      if (s.size > 0) video.push_back(s.time);
    ASSERT_EQ(video.size(), c.frames);
    std::sort(video.begin(), video.end());
    for (size_t k = 0; k < video.size(); ++k) ASSERT_NEAR(double(video[k]), double(k) * 400000, 1.0) << k;
    int64_t last = INT64_MIN;
    size_t audio = 0;
    for (const RecordedSample& s : connections[size_t(1 - v)].dest->Samples()) {
      if (s.size == 0) continue;
      EXPECT_GT(s.time, last);
      last = s.time;
      ++audio;
    }
    EXPECT_GT(audio, 20u);
    for (const auto& k : connections) EXPECT_EQ(k.dest->Samples().back().flags, kSampleEndOfData);
    manager->SetPlayState(ePlayStateStopped);
    grabber->Clear();
  }
}

}  // namespace
}  // namespace velmora::test
