// The MP4 atom reader: track lists of ffmpeg-made MP4, QuickTime and 3GPP files against
// libavformat (ffprobe's demuxer), rewritten files (compressed header, co64, version-1
// headers, two sample entries, unknown codings, atoms of size 0 and 1, oversized counts,
// a cut header), the recognition of a file's start, and hand-made edge cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4TestSupport.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora::test;

namespace {

class Mp4Atoms : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    PrepareMp4Fixtures();
  }
};

// libavformat's FourCC (first character lowest) of one of ours (file order).
uint32_t EngineCode(uint32_t fileOrder) { return Mp4FourCCToEngine(fileOrder); }

// The SPS and PPS of an avcC, and of our MPEG-2 video info block.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Sets(const uint8_t* data, int size, EH264StreamFormat f) {
  CH264ParameterParser p(data, size, f);
  SH264SpsPps_ s;
  p.GetSpsPps(&s);
  return {std::vector<uint8_t>(s.sps, s.sps + s.spsSize), std::vector<uint8_t>(s.pps, s.pps + s.ppsSize)};
}

void ExpectTracksEqualLibav(const std::string& name) {
  SCOPED_TRACE(name);
  Mp4Fixture f = LoadFixture(name);
  ASSERT_TRUE(f.ok);
  const AvFileInfo& av = f.av;
  Mp4Movie& m = f.mp4;
  ASSERT_EQ(m.result, 0);
  const auto& tracks = m.movie->GetTracks();
  ASSERT_EQ(tracks.size(), av.streams.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    const Cmp4stream& t = *tracks[i];
    const AvStreamInfo& s = av.streams[i];
    EXPECT_EQ(s.timeBaseNum, 1);
    EXPECT_EQ(t.timeScale, uint32_t(s.timeBaseDen));
    const int64_t avDuration = s.duration * 10000000 / s.timeBaseDen;
    EXPECT_NEAR(double(t.mediaDuration), double(avDuration), 1000000.0);  // within the edit's priming
    if (s.type == "video") {
      EXPECT_EQ(t.kind, kMp4KindVideo);
      EXPECT_EQ(EngineCode(t.video.pixel.fourcc), VelmoraUpcaseFourCC(s.codecTag));
      EXPECT_EQ(int(t.video.width), s.width);
      EXPECT_EQ(int(t.video.height), s.height);
      if (s.codecName == "h264") {
        // The first SPS and PPS of the avcC, each behind its 2-byte length, and the NAL
        // length size in the flags.
        ASSERT_GE(t.h264Block.size(), 136u);
        SMpeg2VideoInfo info;
        std::memcpy(&info, t.h264Block.data(), sizeof info);
        const uint32_t length = info.cbSequenceHeader;
        ASSERT_LE(132 + length, t.h264Block.size() + 4);
        EXPECT_EQ(Sets(t.h264Block.data() + 132, int(length), eH264FormatLength2),
                  Sets(s.extradata.data(), int(s.extradata.size()), eH264FormatAvcC));
        EXPECT_EQ(uint32_t(info.dwFlags), uint32_t((s.extradata[4] & 3) + 1));
        EXPECT_EQ(uint32_t(info.dwProfile), uint32_t(s.extradata[1]));
        EXPECT_EQ(uint32_t(info.dwLevel), uint32_t(s.extradata[3]));
      } else {
        EXPECT_EQ(t.extra, s.extradata);  // the VOL headers of 'esds'
      }
    } else if (s.type == "audio") {
      EXPECT_EQ(t.kind, kMp4KindAudio);
      EXPECT_EQ(int(t.audio.channels), s.channels);
      EXPECT_EQ(int(t.audio.samplesPerSec), s.sampleRate);
      if (s.codecName == "aac") {
        EXPECT_EQ(t.audio.fourcc, Mp4FourCC("MP4A"));
        EXPECT_EQ(t.audio.formatTag, 0xAAC0u);
        EXPECT_EQ(t.extra, s.extradata);  // the AudioSpecificConfig
      } else if (s.codecName == "mp3") {
        EXPECT_EQ(t.audio.fourcc, 0u);
        EXPECT_EQ(t.audio.formatTag, 0x55u);
      } else {
        EXPECT_EQ(EngineCode(t.audio.fourcc), s.codecTag);  // twos, sowt
        EXPECT_EQ(t.audio.formatTag, 0u);
        EXPECT_EQ(t.audio.bitsPerSample, 16u);
        EXPECT_TRUE(t.grouping);
        EXPECT_TRUE(t.tables.allKey);
      }
    } else {
      EXPECT_EQ(s.type, "subtitle");
      EXPECT_EQ(t.kind, kMp4KindText);
      EXPECT_EQ(EngineCode(t.video.pixel.fourcc), s.codecTag);
    }
  }
  // The movie lasts as long as its longest track.
  int64_t longest = 0;
  for (const auto& t : tracks) longest = std::max(longest, t->mediaDuration);
  EXPECT_GE(m.movie->GetDuration(), longest);
}

}  // namespace

TEST_F(Mp4Atoms, TrackListsEqualLibavformatsStreams) {
  for (const char* name : {"mp4_avc_aac.mp4", "mp4_mp4v_aac.mp4", "mp4_avc_mp3.mp4", "mov_avc_twos.mov",
                           "mov_mp4v_sowt.mov", "3gp_avc_aac_text.3gp", "h264_high_bf_nal2.mp4",
                           "mp4_avc_aac_faststart.mp4"})
    ExpectTracksEqualLibav(name);
}

TEST_F(Mp4Atoms, RewrittenFilesAreReadOrRefused) {
  // Files libavformat reads the same way as the original: the same track list.
  for (const char* name : {"mp4_avc_aac_co64.mp4", "mp4_avc_aac_cmov.mp4", "mp4_avc_aac_v1.mp4",
                           "mp4_avc_aac_size0.mp4", "mp4_avc_aac_size1.mp4", "mp4_avc_aac_stsd2.mp4"})
    ExpectTracksEqualLibav(name);

  const Mp4Movie original = ReadMovie(FileBytes(CodecFixturePath("mp4_avc_aac.mp4")));
  ASSERT_EQ(original.movie->GetTracks().size(), 2u);
  struct Case {
    const char* name;
    int result;
    size_t tracks;
  };
  const Case cases[] = {
      {"mp4_avc_aac_cmov_other.mp4", 0, 0},  // a compression other than zlib: no tracks
      {"mp4_avc_aac_unknown.mp4", 0, 1},     // an unknown coding drops its track
      {"mp4_avc_aac_cutmoov.mp4", -1, 0},    // the header passes the end of the file
      {"mp4_avc_aac_v1.mp4", 0, 2},
  };
  for (const Case& c : cases) {
    Mp4Movie m = ReadMovie(FileBytes(CodecFixturePath(c.name)));
    EXPECT_EQ(m.result, c.result) << c.name;
    EXPECT_EQ(m.movie->GetTracks().size(), c.tracks) << c.name;
  }
  // Version-1 headers give the same durations; table counts larger than their atoms
  // (libavformat refuses those files) are cut to what the atoms hold.
  for (const char* name : {"mp4_avc_aac_v1.mp4", "mp4_avc_aac_bigcount.mp4", "mp4_avc_aac_bigstts.mp4"}) {
    Mp4Movie m = ReadMovie(FileBytes(CodecFixturePath(name)));
    ASSERT_EQ(m.movie->GetTracks().size(), 2u) << name;
    EXPECT_EQ(m.movie->GetDuration(), original.movie->GetDuration()) << name;
    for (size_t i = 0; i < 2; ++i) {
      const auto& a = m.movie->GetTracks()[i]->tables;
      const auto& b = original.movie->GetTracks()[i]->tables;
      EXPECT_EQ(a.sampleCount, b.sampleCount) << name;
      EXPECT_EQ(a.sampleSizes, b.sampleSizes) << name;
      EXPECT_EQ(a.totalDuration, b.totalDuration) << name;
    }
  }
}

TEST_F(Mp4Atoms, CutHeadersNeverReadPastTheirBytes) {
  // The movie header of a file whose header comes first, cut everywhere: read or refused,
  // never a read outside the bytes (the source holds exactly what is left).
  const std::string bytes = FileBytes(CodecFixturePath("mp4_avc_aac_faststart.mp4"));
  ASSERT_GT(bytes.size(), 4000u);
  for (size_t n = 0; n < 4000; n += 7) {
    Mp4Movie m = ReadMovie(bytes.substr(0, n));
    EXPECT_TRUE(m.result == 0 || m.result == -1);
    for (const auto& t : m.movie->GetTracks()) EXPECT_LE(t->tables.sampleCount, 100u);
  }
}

TEST(Mp4Probe, RecognisesTheStartOfAMovie) {
  struct Case {
    const char* what;
    std::vector<Box> boxes;
    int expected;
  };
  auto sized = [](const char* type, int64_t size) {
    Box b(type, std::vector<uint8_t>(8, 0));
    b.forcedSize = size;
    return b;
  };
  const Case cases[] = {
      {"ftyp then moov", {Box("ftyp", std::vector<uint8_t>(12)), Box("moov")}, 0},
      {"ftyp then free", {Box("ftyp", std::vector<uint8_t>(12)), Box("free")}, 0},
      {"mdat first", {Box("mdat", std::vector<uint8_t>(20))}, 0},
      {"an unknown atom first", {Box("abcd"), Box("moov")}, -1},
      {"anything after a skipped atom", {Box("skip"), Box("abcd"), Box("wxyz"), Box("moov")}, 0},
      {"uuid then pnot", {Box("uuid", std::vector<uint8_t>(16)), Box("pnot")}, 0},
      {"ftyp of size 0", {sized("ftyp", 0), Box("moov")}, -1},
      {"ftyp of size 4", {sized("ftyp", 4), Box("moov")}, -1},
      {"ftyp larger than the bytes", {sized("ftyp", 5000), Box("moov")}, -1},
      {"nothing after ftyp", {Box("ftyp", std::vector<uint8_t>(12))}, -1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    for (const Box& b : c.boxes) {
      auto s = Serialize(b);
      bytes.insert(bytes.end(), s.begin(), s.end());
    }
    EXPECT_EQ(Cmp4::Probe(bytes.data(), int(bytes.size())), c.expected) << c.what;
  }
  const uint8_t tiny[] = {0, 0, 0, 8, 'm', 'o', 'o'};
  EXPECT_EQ(Cmp4::Probe(tiny, 7), -1);
}

namespace {

CByteWriter Esds(uint8_t objectType, const std::vector<uint8_t>& config) {
  CByteWriter w;
  w.U8(3);
  w.U8(uint8_t(3 + 5 + 13 + config.size()));
  w.BE16(1);
  w.U8(0);
  w.U8(4);
  w.U8(uint8_t(13 + 2 + config.size()));
  w.U8(objectType);
  w.Zeros(12);
  w.U8(5);
  w.U8(uint8_t(config.size()));
  w.Bytes(config.data(), config.size());
  return w;
}

}  // namespace

TEST_F(Mp4Atoms, SampleDescriptionsAsTheReaderTakesThem) {
  const std::vector<uint8_t> asc = {0x12, 0x10};  // AAC LC, 44.1 kHz, stereo
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  CByteWriter avcc;
  avcc.U8(1);
  avcc.U8(0x42);
  avcc.U8(0xC0);
  avcc.U8(0x1E);
  avcc.U8(0xFD);  // 2-byte NAL lengths
  avcc.U8(0xE1);
  avcc.BE16(uint16_t(sps.size()));
  avcc.Bytes(sps.data(), sps.size());
  avcc.U8(1);
  avcc.BE16(uint16_t(pps.size()));
  avcc.Bytes(pps.data(), pps.size());
  const std::vector<uint8_t> avccBytes = avcc.Take();

  Box aac = SoundEntry("mp4a", 2, 16, 44100);
  aac.Add(Box("esds", Full(0, Esds(0x40, asc))));
  Box mp3 = SoundEntry("mp4a", 2, 16, 44100);
  mp3.Add(Box("esds", Full(0, Esds(0x6B, {}))));
  const Box avc = VisualEntry("avc1", 320, 240, {Box("avcC", avccBytes)});
  const Box shortSound("twos", std::vector<uint8_t>(8 + 10, 0));  // under 20 bytes of fields

  {
    Mp4Movie m = ReadMovie(Movie(aac, OneChunk(3), 44100));
    ASSERT_EQ(m.movie->GetTracks().size(), 1u);
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.kind, kMp4KindAudio);
    EXPECT_EQ(t.audio.fourcc, Mp4FourCC("MP4A"));
    EXPECT_EQ(t.audio.formatTag, 0xAAC0u);
    EXPECT_EQ(t.extra, asc);
    EXPECT_FALSE(t.grouping);
  }
  {
    Mp4Movie m = ReadMovie(Movie(mp3, OneChunk(3), 44100));
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.audio.fourcc, 0u);
    EXPECT_EQ(t.audio.formatTag, 0x55u);
  }
  {
    Mp4Movie m = ReadMovie(Movie(avc, OneChunk(3), 25));
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.kind, kMp4KindVideo);
    EXPECT_EQ(t.video.pixel.fourcc, Mp4FourCC("AVC1"));
    EXPECT_EQ(t.video.width, 320u);
    EXPECT_EQ(t.video.height, 240u);
    EXPECT_EQ(t.video.pixel.bitCount, 24u);
    // n + 131 bytes, n being the avcC bytes after its first six.
    ASSERT_EQ(t.h264Block.size(), avccBytes.size() - 6 + 131);
    SMpeg2VideoInfo info;
    std::memcpy(&info, t.h264Block.data(), sizeof info);
    EXPECT_EQ(uint32_t(info.dwFlags), 2u);
    EXPECT_EQ(uint32_t(info.dwProfile), 0x42u);
    EXPECT_EQ(uint32_t(info.dwLevel), 0x1Eu);
    EXPECT_EQ(uint32_t(info.cbSequenceHeader), sps.size() + pps.size() + 4);
    std::vector<uint8_t> expected = {0, uint8_t(sps.size())};
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {0, uint8_t(pps.size())});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_EQ(std::vector<uint8_t>(t.h264Block.begin() + 132, t.h264Block.begin() + 132 + long(expected.size())),
              expected);
    EXPECT_EQ(t.rawEntry, Serialize(avc));
    EXPECT_TRUE(t.tables.allKey);  // no 'stss': every sample is a key sample
    EXPECT_EQ(t.tables.keyCount, 3u);
  }
  {
    // "twos" ignores its 'stss' and has every sample a key sample; a sound description
    // under 20 bytes keeps one channel and takes 16 bits and 44100 Hz.
    TableSpec tables = OneChunk(4, 0);
    tables.sizes.clear();
    tables.constantSize = 2;
    tables.stss = {1, 3};
    Mp4Movie m = ReadMovie(Movie(shortSound, tables, 44100));
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.audio.channels, 1u);
    EXPECT_EQ(t.audio.bitsPerSample, 16u);
    EXPECT_EQ(t.audio.samplesPerSec, 44100u);
    EXPECT_EQ(t.audio.blockAlign, 2u);
    EXPECT_FALSE(t.tables.hasSyncTable);
    EXPECT_TRUE(t.tables.allKey);
  }
  {
    // A QuickTime version-1 sound description: its four fields are kept.
    Mp4Movie m = ReadMovie(Movie(SoundEntry("ima4", 2, 16, 22050, 1, {64, 34, 68, 2}), OneChunk(2), 22050));
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.samplesPerPacket, 64u);
    EXPECT_EQ(t.bytesPerPacket, 34u);
    EXPECT_EQ(t.bytesPerFrame, 68u);
    EXPECT_EQ(t.bytesPerSample, 2u);
    EXPECT_EQ(t.audio.blockAlign, 34u);
  }
  // An unknown coding drops the track.
  EXPECT_TRUE(ReadMovie(Movie(VisualEntry("hvc1", 64, 64), OneChunk(2), 25)).movie->GetTracks().empty());
}

TEST_F(Mp4Atoms, ChunkOffsetsKeepAllSixtyFourBits) {
  TableSpec tables = OneChunk(2);
  tables.offsets = {0x80000010ull};
  Mp4Movie m = ReadMovie(Movie(SoundEntry("sowt", 1, 16, 8000), tables, 8000));
  const auto& t = m.movie->GetTracks()[0]->tables;
  ASSERT_EQ(t.chunkOffsets.size(), 1u);
  EXPECT_GT(t.chunkOffsets[0], 0x80000000ull);  // a positive 64-bit offset
  tables.co64 = true;
  tables.offsets = {0x1'8000'0000ull};
  m = ReadMovie(Movie(SoundEntry("sowt", 1, 16, 8000), tables, 8000));
  EXPECT_EQ(m.movie->GetTracks()[0]->tables.chunkOffsets[0] >> 32, 1u);  // the high word kept
}

TEST_F(Mp4Atoms, MalformedAtomsEndTheWalkAtTheirLevel) {
  const Box entry = SoundEntry("sowt", 1, 16, 8000);
  const std::string good = Movie(entry, OneChunk(2), 8000);
  ASSERT_EQ(ReadMovie(good).movie->GetTracks().size(), 1u);
  // A 'moov' whose first child has a size of 4: the walk inside 'moov' ends, the movie
  // counts as seen but has no track.
  {
    std::string bad = good;
    const size_t moov = bad.find("moov");
    ASSERT_NE(moov, std::string::npos);
    bad[moov + 4 + 3] = 4;  // the first child's size, low byte (mvhd: 00 00 00 6c)
    bad[moov + 4 + 2] = 0;
    Mp4Movie m = ReadMovie(bad);
    EXPECT_EQ(m.result, 0);
    EXPECT_TRUE(m.movie->GetTracks().empty());
  }
  // A child larger than its parent ends that parent's walk.
  {
    std::string bad = good;
    const size_t stbl = bad.find("stbl");
    ASSERT_NE(stbl, std::string::npos);
    bad[stbl + 4] = 0x7F;  // the 'stsd' inside claims about 2 GB
    Mp4Movie m = ReadMovie(bad);
    EXPECT_EQ(m.result, 0);
    EXPECT_TRUE(m.movie->GetTracks().empty());
  }
  // Containers nested far deeper than any file: the walk stops at its depth bound.
  {
    Box deep("udta");
    for (int i = 0; i < 200; ++i) deep = Box("udta", {deep});
    Box moov("moov", {deep});
    auto bytes = Serialize(moov);
    Mp4Movie m = ReadMovie(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(m.result, 0);
  }
}

TEST_F(Mp4Atoms, CompressedHeadersInflateOnlyForZlibInAnyCase) {
  const std::string plain = Movie(SoundEntry("sowt", 1, 16, 8000), OneChunk(2), 8000);
  const size_t moovAt = plain.find("moov") - 4;
  const std::string moov = plain.substr(moovAt);
  std::vector<uint8_t> packed(compressBound(moov.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(moov.data()), moov.size()), Z_OK);
  packed.resize(packedSize);
  for (const char* kind : {"zlib", "ZLIB", "Zlib", "gzip"}) {
    CByteWriter cmvd;
    cmvd.BE32(uint32_t(moov.size()));
    cmvd.Bytes(packed.data(), packed.size());
    Box outer("moov", {Box("cmov", {Box("dcom", std::vector<uint8_t>(kind, kind + 4)), Box("cmvd", cmvd.Take())})});
    auto bytes = Serialize(outer);
    Mp4Movie m = ReadMovie(plain.substr(0, moovAt) + std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(m.result, 0) << kind;
    EXPECT_EQ(m.movie->GetTracks().size(), std::string(kind) == "gzip" ? 0u : 1u) << kind;
  }
}
