// Capture into the X container: the decoding stage, with the real decoder managers, hands
// every sample of an H.264 stream to the X muxer (the module at 221, asked as the capture
// muxer 224), and the X splitter reads the file back with the stream's type and every
// sample in order, and plays it back: the stage with the application's own codecs
// decodes the read-back stream to the same pictures as the original.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Engine/Media/XContainer/XMuxer.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/Engine/Media/Decoding/DecodingStageFixture.h"
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"
#include "tests/support/ArrivingSource.h"
#include "tests/support/MediaKit.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace velmora::test {
namespace {

// The capture file: kept in memory, positionable as the stage wants it.
class MemoryFile : public CImplements2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, IVelmoraStreamBinSeek,
                                       CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  int WriteData(const void* data, int size) override {
    bytes.replace(size_t(m_pos), std::min(bytes.size() - size_t(m_pos), size_t(size)),
                  static_cast<const char*>(data), size_t(size));
    m_pos += size;
    return 0;
  }
  int64_t GetBinDuration() override { return int64_t(bytes.size()); }
  int SetBinPosition(int64_t position) override {
    if (position < 0 || position > int64_t(bytes.size())) return -1;
    m_pos = position;
    return 0;
  }
  int64_t GetBinPosition() override { return m_pos; }
  std::string bytes;

 private:
  int64_t m_pos = 0;
};

class CaptureXTest : public DecodingStageTest {
 protected:
  struct Sample {
    std::vector<uint8_t> bytes;
    int64_t time;
    uint32_t flags;
  };
  // The stream decoded by a fresh stage with the real managers and the application's
  // codec row: the hashes of the pictures handed on, in order.
  std::vector<uint32_t> Decode(VVelmoraMediaType type, const std::vector<Sample>& samples) {
    registry->ResetRow(GID_IVelmoraMediaCodec);
    UseRealManagers();
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    VVelmoraMediaTypeConstructor t = types;
    grabber->typeFilter = [t](IVelmoraMediaType* m) { return t->QueryVideoType(m) ? 0 : -1; };  // pictures only
    stage->SetMediaGrabber(grabber);
    FakeStream* s = Stream(type);
    EXPECT_EQ(stage->AddStream(s), kMediaOK);
    SetPlayState(ePlayStatePlaying);
    std::vector<uint32_t> hashes;
    if (!s->dest) return hashes;
    for (const Sample& x : samples) {
      std::vector<uint8_t> bytes = x.bytes;
      EXPECT_EQ(s->dest->SendSample(bytes.data(), int(bytes.size()), x.time, x.flags), kMediaOK);
    }
    EXPECT_NE(StageComments().find("0.H264Decoder2 ["), std::string::npos) << StageComments();
    s->dest->EndOfStream();
    Var<FakeDest> pictures;
    for (const FakeGrabber::Connection& c : grabber->Connections())
      if (c.result == 0 && c.dest) pictures = c.dest;
    EXPECT_TRUE(pictures);
    if (pictures) {
      for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
           pictures->Order().find('E') == std::string::npos && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const RecordedSample& r : pictures->Samples()) hashes.push_back(r.hash);
    }
    SetPlayState(ePlayStateStopped);
    stage.Release();
    grabber->Clear();
    return hashes;
  }
};

TEST_F(CaptureXTest, AnH264StreamIsCapturedIntoAnXFileThatReadsBackAndPlaysBack) {
  AvVideoTrack track;
  ASSERT_TRUE(AvReadVideoTrack(CodecFixturePath("h264_baseline.mp4"), &track));
  CH264ParameterParser sets(track.extradata.data(), int(track.extradata.size()), eH264FormatAvcC);
  SH264SpsPps_ p;
  sets.GetSpsPps(&p);
  VVelmoraMediaType avc1 = CH264Ops::BuildMediaType(VelmoraFourCC("AVC1"), p.sps, p.spsSize, p.pps, p.ppsSize);
  ASSERT_TRUE(avc1);

  UseRealManagers();
  RegisterFakeCodec(*registry, Codec("H264Decoder2", {Code("AVC1")}));
  Var<FakeGrabber> next(VelmoraNew<FakeGrabber>());
  stage->SetMediaGrabber(next);
  FakeStream* video = Stream(avc1);
  ASSERT_EQ(stage->AddStream(video), kMediaOK);
  SetPlayState(ePlayStatePlaying);
  Var<MemoryFile> file(VelmoraNew<MemoryFile>());
  Var<CMediaXMuxer> x(VelmoraNew<CMediaXMuxer>());
  ASSERT_EQ(StartCapturing(file.get(), x.get()), kMediaOK);
  ASSERT_TRUE(video->dest);
  for (const AvPacketData& packet : track.packets) {
    std::vector<uint8_t> bytes = packet.data;
    const int64_t time = packet.pts * 10000000 * track.timeBaseNum / track.timeBaseDen;
    ASSERT_EQ(video->dest->SendSample(bytes.data(), int(bytes.size()), time, packet.key ? kSampleKeyFrame : 0),
              kMediaOK);
  }
  SetPlayState(ePlayStateStopped);
  stage.Release();  // ends the capture
  next->Clear();
  ASSERT_FALSE(file->bytes.empty());

  // The X splitter reads the file back.
  Var<CVelmoraXSplitter> splitter(VelmoraNew<CVelmoraXSplitter>());
  Var<ArrivingSource> source(VelmoraNew<ArrivingSource>(file->bytes, -1));
  ASSERT_EQ(splitter->SetSourceStream(source.get()), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 1);
  Var<FakeDest> dest(VelmoraNew<FakeDest>());
  streams->TGetIndexed(0)->SetDestMedia(dest.get());
  for (int i = 0; i < 100000; ++i) {
    const int r = splitter->ProcessSample(nullptr);
    if (r == kSourceEndOfData || r == kSourceSegmentEnd || (r < 0 && r != kSourceNotYet)) break;
  }
  VVelmoraDShowType type = VVelmoraDShowType::Query(streams->TGetIndexed(0)->GetDestMediaType().Object());
  VVelmoraDShowType given = avc1->CreateDShowType();
  ASSERT_TRUE(type && given);
  EXPECT_EQ(type->GetSubType(), given->GetSubType());
  ASSERT_EQ(type->GetDShowType()->cbFormat, given->GetDShowType()->cbFormat);
  EXPECT_EQ(std::memcmp(type->GetDShowType()->pbFormat, given->GetDShowType()->pbFormat,
                        given->GetDShowType()->cbFormat),
            0);
  const std::vector<RecordedSample> got = dest->Samples();
  ASSERT_EQ(got.size(), track.packets.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(got[i].bytes == track.packets[i].data) << i;
    EXPECT_EQ(bool(got[i].flags & kSampleKeyFrame), track.packets[i].key) << i;
  }
  splitter->SetSourceStream(nullptr);

  // Played back: the read-back stream decodes to the original's pictures.
  std::vector<Sample> original, captured;
  for (const AvPacketData& packet : track.packets)
    original.push_back({packet.data, packet.pts * 10000000 * track.timeBaseNum / track.timeBaseDen,
                        packet.key ? kSampleKeyFrame : 0u});
  for (const RecordedSample& r : got) captured.push_back({r.bytes, r.time, r.flags});
  const std::vector<uint32_t> want = Decode(avc1, original);
  const std::vector<uint32_t> have = Decode(VVelmoraMediaType(streams->TGetIndexed(0)->GetDestMediaType()), captured);
  EXPECT_EQ(want.size() + 1, track.packets.size());  // the decoder's start gate withholds the first
  EXPECT_EQ(have, want);
}

}  // namespace
}  // namespace velmora::test
