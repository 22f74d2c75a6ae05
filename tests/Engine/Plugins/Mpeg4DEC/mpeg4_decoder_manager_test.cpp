// The MPEG-4 module found and driven by the decoder manager through the application's
// codec row: an ffmpeg AVI (XVID with B-frames beside MP3 audio), demultiplexed as the AVI
// splitter hands it on (file-order times, key and B flags), gives libavcodec's pictures in
// its output order with increasing times; the audio stream of the same file goes to the
// MP3 module. A Matroska track, whose stream headers are in its type only, decodes too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "Mpeg4ModuleKit.h"
#include "tests/Engine/Media/Decoding/DecoderManagerFixture.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"
#include "tests/support/AvDemuxKit.h"
#include "tests/support/DemuxFileTest.h"

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr const char* kFixture = "avi_xvid_bf_mp3.avi";

class Mpeg4ThroughDecoderManager : public DecoderManagerTest {
 protected:
  // The stream's samples through the manager, then a flush timed one sample period
  // after the last (where the next index entry would lie) and the end; every send must
  // succeed; *codec names the module that decoded. The destination the next stage connected last (the pass-through
  // offer before it is refused).
  FakeDest* Play(const AvDemuxedStream& s, std::string* codec) {
    Chain({s.type});
    EXPECT_GE(manager->RenderStream(stream.get()), 0);
    *codec = CurrentName();
    int64_t last = 0, period = 0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
      const AvSample& a = s.samples[i];
      EXPECT_EQ(manager->SendSample(const_cast<uint8_t*>(a.data.data()), int(a.data.size()), a.time, a.flags), 0)
          << "sample " << i;
      if (i > 0) period = a.time - last;
      last = a.time;
    }
    manager->SendSample(nullptr, 0, last + period, kSampleFlush);
    manager->EndOfStream();
    const std::vector<FakeGrabber::Connection> c = next->Connections();
    return c.empty() ? nullptr : c.back().dest.get();
  }
};

TEST_F(Mpeg4ThroughDecoderManager, XvidWithBFramesGivesLibavcodecsPicturesInOrder) {
  AvDemuxedStream video;
  std::string error;
  ASSERT_TRUE(AvDemux(CodecFixturePath(kFixture), AvStreamKind::Video, &video, &error)) << error;
  ASSERT_TRUE(video.type);
  size_t bPictures = 0;
  for (const AvSample& s : video.samples) bPictures += (s.flags & kSampleBPicture) ? 1 : 0;
  ASSERT_GT(bPictures, 0u) << "the fixture should hold B pictures";

  const mp4ctest::Fixture& reference = mp4ctest::LoadFixture(kFixture);
  ASSERT_FALSE(reference.av.pictures.empty());

  std::string codec;
  FakeDest* dest = Play(video, &codec);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(codec, "Mpeg4DEC");
  const std::vector<mp4ctest::OutPicture> got = mp4ctest::RecordedPictures(dest);
  // XVID reorders: each picture leaves in display order, the last one with the flush.
  mp4ctest::ExpectPictures(got, reference.av, mp4ctest::Identity(reference.av.pictures.size()), kFixture);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].time, got[i - 1].time) << "picture " << i;
  // The first picture of the new codec carries the discontinuity.
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got[0].flags & kSampleDiscontinuity);
}

TEST_F(Mpeg4ThroughDecoderManager, TheAudioBesideItGoesToTheMP3Module) {
  AvDemuxedStream audio;
  std::string error;
  ASSERT_TRUE(AvDemux(CodecFixturePath(kFixture), AvStreamKind::Audio, &audio, &error)) << error;
  ASSERT_TRUE(audio.type);
  std::string codec;
  FakeDest* dest = Play(audio, &codec);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(codec, "MadMP3Decoder");
  int bytes = 0;
  for (const RecordedSample& s : dest->Samples()) bytes += s.size;
  // 2 s of 16-bit PCM from 50 frames at 25 fps, less the encoder's and decoder's delays.
  const int perSecond = audio.sampleRate * audio.channels * 2;
  EXPECT_GT(bytes, perSecond * 3 / 2);
  EXPECT_LE(bytes, perSecond * 5 / 2);
}

// Matroska keeps the MPEG-4 stream headers in the track's codec private data (the type's
// sequence header); the samples hold VOPs alone. The module starts from the type's
// headers and makes libavcodec's pictures.
TEST_F(Mpeg4ThroughDecoderManager, AMatroskaTrackStartsFromTheHeadersOfItsType) {
  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  ASSERT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(mkvtest::Fixture("mpeg4.mkv"))), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 2);
  Var<FakeDest> recorded(VelmoraNew<FakeDest>());
  streams->TGetIndexed(0)->SetDestMedia(recorded);
  while (splitter->ProcessSample(nullptr) == 0) {
  }
  AvDemuxedStream video;
  video.type = streams->TGetIndexed(0)->GetDestMediaType();
  for (const RecordedSample& r : recorded->Samples())
    if (r.size > 0) video.samples.push_back({r.bytes, r.time, r.flags});
  ASSERT_GT(video.samples.size(), 40u);
  // The first sample holds no VOL (start code 00 00 01 2x).
  const std::vector<uint8_t>& first = video.samples[0].data;
  for (size_t i = 0; i + 3 < first.size(); ++i)
    ASSERT_FALSE(first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && (first[i + 3] & 0xF0) == 0x20) << i;

  AvVideoTrack track;
  AvDecodeResult av;
  ASSERT_TRUE(AvReadVideoTrack(mkvtest::FixtureDir() + "/mpeg4.mkv", &track));
  ASSERT_TRUE(AvDecodeTrack(track, &av, true));
  std::string codec;
  FakeDest* dest = Play(video, &codec);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(codec, "Mpeg4DEC");
  const std::vector<mp4ctest::OutPicture> got = mp4ctest::RecordedPictures(dest);
  ASSERT_GE(got.size(), av.pictures.size());
  mp4ctest::ExpectPictures({got[0]}, av, {0}, "mpeg4.mkv, first picture");
}

// The first stream of a file as a push splitter of the engine hands it on.
AvDemuxedStream SplitterVideo(IVelmoraSimpleSplitter* splitter, const std::string& path) {
  AvDemuxedStream video;
  EXPECT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(ReadFileBytes(path))), 0) << path;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  if (streams->Count() < 1) return video;
  Var<FakeDest> recorded(VelmoraNew<FakeDest>());
  streams->TGetIndexed(0)->SetDestMedia(recorded);
  while (splitter->ProcessSample(nullptr) == 0) {
  }
  video.type = streams->TGetIndexed(0)->GetDestMediaType();
  for (const RecordedSample& r : recorded->Samples())
    if (r.size > 0) video.samples.push_back({r.bytes, r.time, r.flags});
  return video;
}

// MPEG-4 with two B-VOPs between references in Matroska and in MP4 (the stream headers in
// the track's codec private data and esds), split by the engine: every picture of
// libavcodec's, in its order, at its presentation time.
TEST_F(Mpeg4ThroughDecoderManager, BFramesInMatroskaAndMP4GiveLibavcodecsPictures) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_mpeg4_bf2.mp4"}));
  const struct {
    std::string path;
    bool matroska;
  } cases[] = {{mkvtest::FixtureDir() + "/mpeg4.mkv", true}, {CodecFixturePath("mp4_mpeg4_bf2.mp4"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Var<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>> splitter;
    if (c.matroska)
      splitter = VelmoraNew<CMatroskaSplitter>();
    else
      splitter = VelmoraNew<C3GPSplitter>();
    const AvDemuxedStream video = SplitterVideo(splitter.get(), c.path);
    ASSERT_GT(video.samples.size(), 40u);
    AvVideoTrack track;
    AvDecodeResult av;
    ASSERT_TRUE(AvReadVideoTrack(c.path, &track));
    ASSERT_TRUE(AvDecodeTrack(track, &av, true));
    std::string codec;
    FakeDest* dest = Play(video, &codec);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(codec, "Mpeg4DEC");
    const std::vector<mp4ctest::OutPicture> got = mp4ctest::RecordedPictures(dest);
    mp4ctest::ExpectPictures(got, av, mp4ctest::Identity(av.pictures.size()), c.path);
    // Times count from the first picture (the splitters count from the file's first block).
    auto avTime = [&](size_t i) {
      return int64_t(__int128(av.pictures[i].pts) * track.timeBaseNum * 10000000 / track.timeBaseDen);
    };
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(double(got[i].time - got[0].time), double(avTime(i) - avTime(0)), 10000.0) << "picture " << i;
    splitter.Release();
  }
}

// The video stream of an AVI file as the engine's AVI parser hands it on.
AvDemuxedStream AviVideo(const std::string& name) {
  AvDemuxedStream video;
  DemuxFileTest::VDataBuffer document(VelmoraCreate);
  const std::string bytes = ReadFileBytes(CodecFixturePath(name));
  document->InitFromBuffer(bytes.data(), int(bytes.size()));
  Var<CAVIParser> parser(VelmoraNew<CAVIParser>());
  EXPECT_EQ(parser->SetSourceStream(DemuxFileTest::VSource::Query(document.Object()).get()), 0) << name;
  VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
  if (streams->Count() < 1) return video;
  Var<FakeDest> recorded(VelmoraNew<FakeDest>());
  VVelmoraSimpleParserStream stream = streams->TGetIndexed(0);
  stream->SetDestMedia(recorded);
  video.type = stream->GetDestMediaType();
  while (stream->ProcessSample() >= 0) {
  }
  for (const RecordedSample& r : recorded->Samples())
    if (r.size > 0) video.samples.push_back({r.bytes, r.time, r.flags});
  stream->SetDestMedia(nullptr);
  return video;
}

// A packed XviD stream (a P-VOP and the B-VOP shown before it in one chunk, a not-coded
// placeholder after) gives the pictures of the same stream unpacked, at the same times:
// each B-VOP takes the slot of the chunk after its own, one picture a slot, none twice,
// and libavcodec's pictures.
TEST_F(Mpeg4ThroughDecoderManager, APackedStreamPlaysLikeItsUnpackedSelf) {
  ASSERT_TRUE(PrepareCodecFixtures({"avi_xvid_packed_mp3.avi", "avi_xvid_unpacked_mp3.avi"}));
  std::vector<mp4ctest::OutPicture> got[2];
  const char* names[2] = {"avi_xvid_packed_mp3.avi", "avi_xvid_unpacked_mp3.avi"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(names[k]);
    const AvDemuxedStream video = AviVideo(names[k]);
    ASSERT_GT(video.samples.size(), 90u);
    std::string codec;
    FakeDest* dest = Play(video, &codec);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(codec, "Mpeg4DEC");
    got[k] = mp4ctest::RecordedPictures(dest);
  }
  const mp4ctest::Fixture& reference = mp4ctest::LoadFixture("avi_xvid_unpacked_mp3.avi");
  mp4ctest::ExpectPictures(got[1], reference.av, mp4ctest::Identity(reference.av.pictures.size()), "unpacked");
  ASSERT_EQ(got[0].size(), got[1].size());
  for (size_t i = 0; i < got[0].size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[0][i].time, got[1][i].time);
    EXPECT_TRUE(got[0][i].y == got[1][i].y && got[0][i].u == got[1][i].u && got[0][i].v == got[1][i].v);
    if (i > 0) {
      EXPECT_GT(got[0][i].time, got[0][i - 1].time);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
