// The X muxer: random samples through the muxer come back equal from the X splitter and
// tools/xgen.py reads the file; a destination short of room gets whole chunks or nothing
// (kXMuxerFull, never a blocked write); the calling order and the byte count; the capture
// facet the decoding stage uses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaXMuxer.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/XContainer/XMuxer.h"
#include "tests/Engine/Plugins/VelmoraXSplitter/XSplitterKit.h"

namespace velmora::test {
namespace {

// A destination that keeps the bytes and, when limited, tells how much room it has left.
class MemoryDest : public CImplements2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>,
                                       IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>,
                                       CVelmoraObject> {
 public:
  int WriteData(const void* data, int size) override {
    ++writes;
    if (limited && size > room) {
      overrun = true;  // a muxer that asked first never gets here
      return -1;
    }
    if (limited) room -= size;
    bytes.append(static_cast<const char*>(data), size_t(size));
    return 0;
  }
  int GetMaxWriteDataSize() override { return limited ? room : 0x7FFFFFFF; }

  std::string bytes;
  bool limited = false;
  int room = 0;
  int writes = 0;
  bool overrun = false;
};

VVelmoraMediaType VideoType() {
  SBitmapInfoHeader h{};
  h.biSize = sizeof h;
  h.biWidth = 320;
  h.biHeight = 240;
  h.biCompression = VelmoraFourCC("H264");
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  return VVelmoraMediaType(c->CreateDShowVideoType(0, &h, 0, 0));
}

VVelmoraMediaType AudioType() {
  SWaveFormatEx w{};
  w.wFormatTag = 0x55;
  w.nChannels = 2;
  w.nSamplesPerSec = 44100;
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  return VVelmoraMediaType(c->CreateDShowAudioType(0, &w, nullptr));
}

struct InSample {
  uint32_t stream;
  std::vector<uint8_t> bytes;
  int64_t time;
  uint32_t flags;
};

class XMuxerTest : public XSplitterTest {
 protected:
  void SetUp() override {
    XSplitterTest::SetUp();
    muxer = VVelmoraMediaXMuxer(VelmoraCreate);
    ASSERT_TRUE(muxer);
    dest = VelmoraNew<MemoryDest>();
    muxer->SetMuxDestStream(dest.get());
  }
  void ReleaseAll() override {
    muxer.Release();
    dest.Release();
    XSplitterTest::ReleaseAll();
  }
  // Streams 0 (video), 1 (audio) and 2 (no type).
  void Announce() {
    ASSERT_EQ(muxer->BeginMux(), 0);
    ASSERT_EQ(muxer->AddMuxStream(0, VideoType(), nullptr, 0, 0), 0);
    ASSERT_EQ(muxer->AddMuxStream(1, AudioType(), nullptr, 0, 0), 0);
    ASSERT_EQ(muxer->AddMuxStream(2, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(muxer->StartMux(), 0);
  }
  static std::vector<InSample> RandomSamples(int count, uint32_t seed) {
    uint32_t x = seed;
    auto next = [&](uint32_t n) {
      x = x * 1664525u + 1013904223u;
      return (x >> 8) % n;
    };
    std::vector<InSample> out;
    int64_t time = 10000000;
    for (int i = 0; i < count; ++i) {
      InSample s;
      s.stream = next(3);
      s.bytes.resize(next(7) == 0 ? next(60000) : next(900));
      for (uint8_t& b : s.bytes) b = uint8_t(next(256));
      time += next(400000);
      s.time = time;
      s.flags = (next(5) == 0 ? kSampleKeyFrame : 0) | (next(9) == 0 ? kSampleDiscontinuity : 0);
      out.push_back(std::move(s));
    }
    return out;
  }

  VVelmoraMediaXMuxer muxer;
  Var<MemoryDest> dest;
};

TEST_F(XMuxerTest, SamplesComeBackThroughTheSplitter) {
  Announce();
  const std::vector<InSample> in = RandomSamples(300, 5);
  for (const InSample& s : in)
    ASSERT_EQ(muxer->MuxSample(s.stream, s.bytes.data(), int(s.bytes.size()), s.time, s.flags), 0);
  ASSERT_EQ(muxer->EndMux(), 0);
  EXPECT_EQ(muxer->MuxSample(0, "x", 1, 0, 0), kXMuxerFailed);  // after the end

  ASSERT_EQ(Attach(dest->bytes), 0);
  ASSERT_EQ(dests.size(), 3u);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  // Types: the video and audio records as given; the stream without one has null GUIDs.
  VVelmoraDShowType video = VVelmoraDShowType::Query(streams->TGetIndexed(0)->GetDestMediaType().Object());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetSubType(), VelmoraFourCCGUID("H264"));
  VVelmoraDShowType audio = VVelmoraDShowType::Query(streams->TGetIndexed(1)->GetDestMediaType().Object());
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->GetSubType(), VelmoraFourCCGUID(0x55u));
  VVelmoraDShowType none = VVelmoraDShowType::Query(streams->TGetIndexed(2)->GetDestMediaType().Object());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetMajorType(), SGUID_NULL);

  Pump();
  std::map<uint32_t, std::vector<XSample>> want;
  for (const InSample& s : in) {
    XSample x;
    x.time = s.time;
    x.flags = s.flags | (want[s.stream].empty() ? kSampleDiscontinuity : 0);
    x.size = int(s.bytes.size());
    x.hash = SampleHash(s.bytes.data(), x.size);
    want[s.stream].push_back(x);
  }
  for (uint32_t k = 0; k < 3; ++k) ExpectSameSamples(Received(dests[k].get()), want[k], "stream " + std::to_string(k));

  // The independent reader takes the file as it is.
  ScratchDir dir;
  {
    std::ofstream out(dir.file("muxed.x"), std::ios::binary);
    out << dest->bytes;
  }
  EXPECT_TRUE(RunXGen("read --strict " + dir.file("muxed.x") + " -l " + dir.file("muxed.txt")));
  const std::vector<XUnitText> units = ParseXManifest(dir.file("muxed.txt"));
  ASSERT_GE(units.size(), 5u + in.size());
  EXPECT_EQ(units[0].kind, "header");
  EXPECT_EQ(units[1].kind, "streamtype");
  EXPECT_EQ(units[4].kind, "segmentstart");
  EXPECT_EQ(units.back().kind, "segmentend");
}

// Room for part of a chunk is no room: the sample is refused whole and nothing is
// written; once there is room it goes out. The header waits for the first sample when
// there was no room for it at StartMux.
TEST_F(XMuxerTest, ShortRoomRefusesWholeChunks) {
  dest->limited = true;
  dest->room = 10;
  Announce();
  EXPECT_TRUE(dest->bytes.empty());
  const std::vector<uint8_t> payload(500, 0x5A);
  EXPECT_EQ(muxer->MuxSample(0, payload.data(), 500, 1000, 0), kXMuxerFull);
  EXPECT_TRUE(dest->bytes.empty());
  EXPECT_EQ(muxer->GetOutputCount(), 0);

  dest->room = 100000;
  ASSERT_EQ(muxer->MuxSample(0, payload.data(), 500, 1000, 0), 0);
  const size_t afterFirst = dest->bytes.size();
  // Exactly one byte short of the next chunk.
  dest->room = int(XPaddedSize(kXPacketSize + 500)) - 1;
  EXPECT_EQ(muxer->MuxSample(1, payload.data(), 500, 2000, 0), kXMuxerFull);
  EXPECT_EQ(dest->bytes.size(), afterFirst);
  dest->room += 1;
  EXPECT_EQ(muxer->MuxSample(1, payload.data(), 500, 2000, 0), 0);
  EXPECT_EQ(dest->room, 0);
  EXPECT_FALSE(dest->overrun);

  ASSERT_EQ(Attach(dest->bytes), 0);
  Pump();
  EXPECT_EQ(Received(dests[0].get()).size(), 1u);
  EXPECT_EQ(Received(dests[1].get()).size(), 1u);
}

TEST_F(XMuxerTest, OutputCountAndCallingOrder) {
  EXPECT_EQ(muxer->MuxSample(0, "x", 1, 0, 0), kXMuxerFull);  // before the header phase: later
  EXPECT_EQ(muxer->AddMuxStream(0, nullptr, nullptr, 0, 0), kXMuxerFailed);
  muxer->BeginMux();
  EXPECT_EQ(muxer->MuxSample(0, "x", 1, 0, 0), kXMuxerFull);
  EXPECT_TRUE(dest->bytes.empty());
  Announce();
  EXPECT_EQ(muxer->GetMuxStreamCount(), 3);
  EXPECT_EQ(muxer->AddMuxStream(5, nullptr, nullptr, 0, 0), kXMuxerFailed);  // after StartMux
  EXPECT_EQ(muxer->GetOutputCount(), int64_t(dest->bytes.size()));
  muxer->ResetOutputCount();
  EXPECT_EQ(muxer->GetOutputCount(), 0);
  ASSERT_EQ(muxer->MuxSample(1, "abc", 3, 5, 0), 0);
  EXPECT_EQ(muxer->GetOutputCount(), XPaddedSize(kXPacketSize + 3));
  EXPECT_EQ(muxer->MuxSample(1, nullptr, 3, 5, 0), kXMuxerBadArgument);
  EXPECT_EQ(muxer->MuxSample(1, "abc", -1, 5, 0), kXMuxerBadArgument);

  // A second BeginMux starts a new table; duplicate numbers are refused.
  ASSERT_EQ(muxer->BeginMux(), 0);
  EXPECT_EQ(muxer->GetMuxStreamCount(), 0);
  EXPECT_EQ(muxer->AddMuxStream(4, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(muxer->AddMuxStream(4, nullptr, nullptr, 0, 0), kXMuxerBadArgument);

  // Without a destination nothing is written.
  muxer->SetMuxDestStream(nullptr);
  EXPECT_EQ(muxer->StartMux(), kXMuxerFailed);
}

// The decoding stage's capture calls reach the same writer.
TEST_F(XMuxerTest, CaptureFacetWritesTheSameFile) {
  VVelmoraMediaSimpleMuxer capture = VVelmoraMediaSimpleMuxer::Query(muxer.Object());
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture->SetCaptureOutput(dest.get()), 0);
  ASSERT_EQ(capture->StartCaptureFile(), 0);
  ASSERT_EQ(capture->AddCaptureStream(0, VideoType(), 0, 0, 0), 0);
  EXPECT_EQ(capture->ApplyCaptureFlag(1), 0);
  ASSERT_EQ(capture->BeginCaptureData(), 0);
  uint8_t frame[40] = {0, 0, 0, 1, 0x65};
  ASSERT_EQ(capture->WriteCaptureSample(0, frame, 40, 400000, kSampleKeyFrame), 0);
  ASSERT_EQ(capture->EndCaptureFile(), 0);
  ASSERT_EQ(Attach(dest->bytes), 0);
  Pump();
  ASSERT_EQ(Received(dests[0].get()).size(), 1u);
  EXPECT_EQ(Received(dests[0].get())[0].time, 400000);
  EXPECT_EQ(Received(dests[0].get())[0].flags, kSampleKeyFrame | kSampleDiscontinuity);
}

}  // namespace
}  // namespace velmora::test
