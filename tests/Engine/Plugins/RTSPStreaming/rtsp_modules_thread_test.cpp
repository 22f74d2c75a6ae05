// Two RTSP modules at once (a channel and a preview), each stepped on a thread of its own:
// both play their mount, and releasing one in the middle leaves the other playing. The
// modules share nothing (environment, scheduler, client and session are each their own).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Engine/Plugins/RTSPStreaming/RtspModuleKit.h"

namespace velmora::test {
namespace {

class RtspModulesThreadTest : public XReadBack {};

// Access units: runs of NAL units with one time.
size_t AccessUnitCount(const std::vector<RecordedSample>& samples) {
  size_t n = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (i == 0 || samples[i].time != samples[i - 1].time) ++n;
  return n;
}

TEST_F(RtspModulesThreadTest, TwoModulesPlayAtOnceAndEndApart) {
  RtspServerPeer server({{"/one", "pcmu", "sine_pcmu_8k.wav"}, {"/two", "h264+aac-generic", "mp4_avc_aac.mp4"}});
  ASSERT_TRUE(server.Ok()) << server.Why();
  Var<XBytesDest> dests[2] = {VelmoraNew<XBytesDest>(), VelmoraNew<XBytesDest>()};
  std::atomic<bool> firstGone{false};
  size_t secondAtRelease = 0;
  ModuleRun runs[2];
  std::thread first([&] {
    Var<CRTSPStreaming> m(VelmoraNew<CRTSPStreaming>());
    runs[0] = RunModule(m.get(), dests[0].get(), server.Url("/one"), 60000,
                        [&] { return dests[0]->Bytes().size() > 4000; });
    secondAtRelease = dests[1]->Bytes().size();
    m.Release();  // TEARDOWN and the end of its environment, while the other plays
    firstGone = true;
  });
  std::thread second([&] {
    Var<CRTSPStreaming> m(VelmoraNew<CRTSPStreaming>());
    size_t last = 0;
    auto quietSince = std::chrono::steady_clock::now();
    // Until its end (the server's BYE); quiet for 10 s or a minute in all bound a hang (a
    // busy machine's server may pause for a second).
    runs[1] = RunModule(m.get(), dests[1].get(), server.Url("/two"), 60000, [&] {
      const size_t now = dests[1]->Bytes().size();
      if (now != last) {
        last = now;
        quietSince = std::chrono::steady_clock::now();
      }
      return firstGone && std::chrono::steady_clock::now() - quietSince > std::chrono::seconds(10);
    });
  });
  first.join();
  second.join();
  for (const ModuleRun& r : runs) {
    EXPECT_EQ(r.connect, 0);
    EXPECT_EQ(r.header, kStreamingHeaderDone);
  }
  EXPECT_TRUE(firstGone);
  // The second went on after the first was gone, to all of its frames.
  EXPECT_GT(dests[1]->Bytes().size(), secondAtRelease);
  XStreamsRead one = ReadBack(dests[0]->Bytes());
  ASSERT_EQ(one.samples.size(), 1u);
  EXPECT_FALSE(one.samples[0].empty());
  XStreamsRead two = ReadBack(dests[1]->Bytes());
  ASSERT_EQ(two.samples.size(), 2u);
  EXPECT_EQ(AccessUnitCount(two.samples[0]), ProbePackets(CodecFixturePath("mp4_avc_aac.mp4"), "v:0").size());
}

}  // namespace
}  // namespace velmora::test
