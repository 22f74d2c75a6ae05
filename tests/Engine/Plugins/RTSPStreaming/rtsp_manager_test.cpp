// An RTSP channel end to end: the streaming manager finds the RTSP module (after the xttp
// module refuses the URL), the module's muxer writes the X container into the streaming
// buffer, the push-splitter manager's X splitter reads it back and the streams reach the
// recording destinations: frames equal ffprobe's packets of the served file, types the
// SDP's.
#include <gtest/gtest.h>

#include <chrono>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Sources/SimpleStreamingManager.h"
#include "tests/Engine/Media/Sources/StreamingFixture.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "tests/support/AvTestKit.h"

namespace velmora::test {
namespace {

class RtspManagerTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    registry->SetRow(GID_IVelmoraSimpleThread, {[this] {
                       Var<IdleThread> t(VelmoraNew<IdleThread>());
                       t->onWorker = [this](IdleThread* w) { workers.push_back(Var<IdleThread>(w)); };
                       return VarBaseShort(t.Object());
                     }});
    manager = VelmoraNew<CSimpleStreamingManager>();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    manager->SetMediaGrabber(grabber);
    manager->SetCallback(owner);
  }
  void ReleaseAll() override {
    if (manager) manager->SetPlayState(ePlayStateStopped);
    manager.Release();
    if (grabber) grabber->Clear();
    grabber.Release();
    owner.Release();
    workers.clear();
  }
  int Step() { return manager->CallSimpleThread(nullptr, eSimpleThreadTick); }

  Var<CSimpleStreamingManager> manager;
  Var<FakeGrabber> grabber;
  Var<RecordingReceiver> owner;
  std::vector<Var<IdleThread>> workers;
};

TEST_F(RtspManagerTest, AChannelPlaysThroughTheStreamingManager) {
  RtspServerPeer server({{"/av", "h264+aac-generic", "mp4_avc_aac.mp4"}});
  ASSERT_TRUE(server.Ok()) << server.Why();
  const std::string mp4 = CodecFixturePath("mp4_avc_aac.mp4");
  const std::vector<ProbePacket> video = ProbePackets(mp4, "v:0"), audio = ProbePackets(mp4, "a:0");
  AvAudioTrack aac;
  ASSERT_TRUE(AvReadAudioTrack(mp4, &aac));

  ASSERT_EQ(manager->Open(UText(server.Url("/av"))), 0);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module =
      Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager->GetCurrentStreaming().Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "RTSPStreaming");
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);

  // Until every packet of both streams arrived (or the time is up).
  auto count = [&](size_t i) {
    const auto c = grabber->Connections();
    return i < c.size() && c[i].dest ? c[i].dest->Samples().size() : size_t(0);
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end && (count(0) < 51 || count(1) + 2 < audio.size())) {
    if (Step() == eSimpleThreadExit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto connections = grabber->Connections();
  ASSERT_EQ(connections.size(), 2u);

  // Video: NAL units behind start codes, grouped by time, are the file's access units.
  std::vector<std::vector<uint8_t>> units;
  int64_t time = INT64_MIN;
  for (const RecordedSample& s : connections[0].dest->Samples()) {
    ASSERT_GE(s.bytes.size(), 5u);
    ASSERT_EQ(s.bytes[3], 1);
    if (units.empty() || s.time != time) units.emplace_back();
    time = s.time;
    const uint32_t n = uint32_t(s.bytes.size() - 4);
    const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    units.back().insert(units.back().end(), length, length + 4);
    units.back().insert(units.back().end(), s.bytes.begin() + 4, s.bytes.end());
  }
  ASSERT_EQ(units.size(), video.size());
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].size(), video[i].size) << i;
    EXPECT_EQ(Crc(units[i]), video[i].crc) << i;
  }
  // Audio: the file's packets (the server's demultiplexer leaves out the edit list's
  // first and last).
  const std::vector<RecordedSample> a = connections[1].dest->Samples();
  ASSERT_GE(a.size() + 2, audio.size());
  size_t k = 0;
  while (k < 2 && (audio[k].size != size_t(a[0].size) || audio[k].crc != Crc(a[0].bytes))) ++k;
  ASSERT_LT(k, 2u);
  for (size_t i = 0; i < a.size() && k + i < audio.size(); ++i) EXPECT_EQ(Crc(a[i].bytes), audio[k + i].crc) << i;

  // The types as the SDP gives them, through the X container.
  VVelmoraDShowType v = VVelmoraDShowType::Query(connections[0].stream->GetDestMediaType().Object());
  VVelmoraDShowType s = VVelmoraDShowType::Query(connections[1].stream->GetDestMediaType().Object());
  ASSERT_TRUE(v && s);
  EXPECT_EQ(v->GetSubType(), VelmoraFourCCGUID("H264"));
  EXPECT_EQ(s->GetSubType(), VelmoraFourCCGUID("MP4A"));
  const SAMMediaType* r = s->GetDShowType();
  ASSERT_EQ(r->cbFormat, sizeof(SWaveFormatEx) + aac.extradata.size());
  EXPECT_EQ(std::vector<uint8_t>(r->pbFormat + sizeof(SWaveFormatEx), r->pbFormat + r->cbFormat), aac.extradata);

  manager->SetPlayState(ePlayStateStopped);
  grabber->Clear();
}

}  // namespace
}  // namespace velmora::test
