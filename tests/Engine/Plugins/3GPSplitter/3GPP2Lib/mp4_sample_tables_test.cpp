// MP4 sample tables and positions: every sample of ffmpeg-made files against
// libavformat's packets (position, size, key flag, presentation time), the regrouping of
// constant-size audio, exact times over long tracks, the MPEG-4 Visual configuration in
// front of key samples, key-frame seeking, a file cut inside its last chunk, and tables
// that disagree with each other.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4TestSupport.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora::test;

namespace {

class Mp4Samples : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    PrepareMp4Fixtures();
  }
};

struct Sample {
  uint64_t pos;
  uint32_t size;
  bool key;
  int64_t time;
};

std::vector<Sample> Samples(const Cmp4stream& t) {
  std::vector<Sample> out;
  for (Smp4streamPos p(&t.tables); p.IsValid(); p.GotoNextSample())
    out.push_back({p.GetOffset(), p.GetSampleSize(), p.IsSampleKey(), p.GetTime()});
  return out;
}

// libavformat's time of a packet in 100 ns, rounded down as ours.
int64_t AvTime(int64_t pts, const AvStreamInfo& s) {
  const __int128 p = __int128(pts) * 10000000 * s.timeBaseNum;
  __int128 q = p / s.timeBaseDen;
  if (p % s.timeBaseDen != 0 && p < 0) --q;
  return int64_t(q);
}

void ExpectSamplesEqualLibav(const std::string& name) {
  SCOPED_TRACE(name);
  Mp4Fixture f = LoadFixture(name);
  ASSERT_TRUE(f.ok);
  const AvFileInfo& av = f.av;
  Mp4Movie& m = f.mp4;
  ASSERT_EQ(m.movie->GetTracks().size(), av.streams.size());
  for (size_t i = 0; i < av.streams.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i));
    const AvStreamInfo& s = av.streams[i];
    const Cmp4stream& t = *m.movie->GetTracks()[i];
    std::vector<AvPacketInfo> packets;
    for (const AvPacketInfo& p : av.packets)
      if (p.stream == int(i)) packets.push_back(p);
    const auto ours = Samples(t);
    ASSERT_FALSE(ours.empty());
    if (t.grouping) {
      // Constant-size audio is regrouped (one packet per chunk here; libavformat cuts
      // chunks into packets of 1024 samples): the same bytes in the same order, and each
      // of our packets starts where one of libavformat's does, at the same time.
      std::map<int64_t, const AvPacketInfo*> byPosition;
      uint64_t avBytes = 0, ourBytes = 0;
      for (const AvPacketInfo& p : packets) byPosition[p.pos] = &p, avBytes += uint64_t(p.size);
      for (const Sample& o : ours) {
        ourBytes += o.size;
        auto it = byPosition.find(int64_t(o.pos));
        ASSERT_NE(it, byPosition.end()) << "packet at " << o.pos;
        EXPECT_EQ(o.time, AvTime(it->second->pts, s)) << "packet at " << o.pos;
        EXPECT_TRUE(o.key);
      }
      EXPECT_EQ(ourBytes, avBytes);
      continue;
    }
    // libavformat leaves out samples after the end of the first edit (the closing empty
    // text sample); those are the only ones it may lack.
    ASSERT_GE(ours.size(), packets.size());
    for (size_t k = packets.size(); k < ours.size(); ++k) {
      ASSERT_FALSE(t.tables.edits.empty());
      const int64_t editEnd = t.tables.edits[0].segmentDuration * 10000000 / m.movie->GetMovieTimeScale();
      EXPECT_GE(ours[k].time, editEnd) << "sample " << k;
    }
    const bool allKey = name.find("nostss") != std::string::npos;
    for (size_t k = 0; k < packets.size(); ++k) {
      EXPECT_EQ(int64_t(ours[k].pos), packets[k].pos) << "sample " << k;
      EXPECT_EQ(int(ours[k].size), packets[k].size) << "sample " << k;
      EXPECT_EQ(ours[k].key, allKey || packets[k].key) << "sample " << k;
      EXPECT_EQ(ours[k].time, AvTime(packets[k].pts, s)) << "sample " << k;
    }
  }
}

}  // namespace

TEST_F(Mp4Samples, EverySampleEqualsLibavformatsPackets) {
  for (const char* name : {"mp4_avc_aac.mp4", "h264_high_bf.mp4", "mp4_mp4v_aac.mp4", "mp4_avc_mp3.mp4",
                           "mov_avc_twos.mov", "mov_mp4v_sowt.mov", "3gp_avc_aac_text.3gp", "mp4_avc_aac_co64.mp4",
                           "mp4_avc_aac_cmov.mp4", "mp4_avc_aac_faststart.mp4", "mp4_avc_aac_nostss.mp4"})
    ExpectSamplesEqualLibav(name);
}

TEST_F(Mp4Samples, ReadPacketDeliversTheFileBytesAndTheVisualConfigurationBeforeKeySamples) {
  const std::string path = CodecFixturePath("mp4_mp4v_aac.mp4");
  const std::string bytes = FileBytes(path);
  Mp4Movie m = ReadMovie(bytes);
  ASSERT_EQ(m.movie->GetTracks().size(), 2u);
  Cmp4stream& video = *m.movie->GetTracks()[0];
  ASSERT_EQ(video.video.pixel.fourcc, Mp4FourCC("MP4V"));
  ASSERT_FALSE(video.extra.empty());
  const auto expected = Samples(video);
  Cmp4packet packet;
  size_t keys = 0;
  for (const Sample& s : expected) {
    ASSERT_EQ(video.ReadPacket(&packet), 0);
    const size_t head = s.key ? video.extra.size() : 0;
    keys += s.key;
    ASSERT_EQ(packet.size, head + s.size);
    EXPECT_EQ(packet.key, s.key);
    EXPECT_EQ(packet.time, s.time);
    EXPECT_EQ(packet.kind, kMp4KindVideo);
    EXPECT_EQ(std::memcmp(packet.data.data(), video.extra.data(), head), 0);
    EXPECT_EQ(std::memcmp(packet.data.data() + head, bytes.data() + s.pos, s.size), 0);
  }
  EXPECT_GE(keys, 2u);
  EXPECT_EQ(video.ReadPacket(&packet), -4);
  // Audio has no such thing.
  Cmp4stream& audio = *m.movie->GetTracks()[1];
  ASSERT_EQ(audio.ReadPacket(&packet), 0);
  EXPECT_EQ(packet.size, Samples(audio)[0].size);
}

TEST_F(Mp4Samples, ATrackCutInsideItsLastChunkEndsWithoutShippingOtherBytes) {
  const std::string path = CodecFixturePath("mp4_avc_aac_cutchunk.mp4");
  const std::string full = FileBytes(CodecFixturePath("mp4_avc_aac_faststart.mp4"));
  const std::string cut = FileBytes(path);
  ASSERT_LT(cut.size(), full.size());
  Mp4Movie m = ReadMovie(cut);
  ASSERT_EQ(m.movie->GetTracks().size(), 2u);
  size_t cutTracks = 0;
  for (const auto& track : m.movie->GetTracks()) {
    const auto samples = Samples(*track);
    Cmp4packet packet;
    size_t delivered = 0;
    int r;
    while ((r = track->ReadPacket(&packet)) == 0) {
      const Sample& s = samples[delivered++];
      ASSERT_LE(s.pos + s.size, cut.size());
      ASSERT_EQ(std::memcmp(packet.data.data(), cut.data() + s.pos, s.size), 0);
    }
    EXPECT_EQ(r, -4);
    if (delivered < samples.size()) {
      ++cutTracks;
      EXPECT_EQ(packet.size, 0u);  // nothing of the cut sample
      EXPECT_GT(samples[delivered].pos + samples[delivered].size, cut.size());
      EXPECT_EQ(track->ReadPacket(&packet), -4);  // and the track stays ended
    }
  }
  EXPECT_EQ(cutTracks, 1u);
}

namespace {

// 16-bit stereo "twos" at 44100 Hz stored one table sample per audio frame (constant
// size 1), chunks of samplesPerChunk frames.
TableSpec TwosTables(uint32_t chunks, uint32_t samplesPerChunk) {
  TableSpec t;
  t.stts = {{chunks * samplesPerChunk, 1}};
  t.stsc = {{1, samplesPerChunk}};
  t.constantSize = 1;
  t.sizes.clear();
  for (uint32_t c = 0; c < chunks; ++c) t.offsets.push_back(uint64_t(c) * samplesPerChunk * 4);
  return t;
}

}  // namespace

TEST_F(Mp4Samples, ConstantSizeAudioIsRegroupedIntoPackets) {
  struct Case {
    uint32_t chunks;
    uint32_t perChunk;
    uint32_t packets;
    uint32_t packetBytes;
    int64_t packetUnits;
  };
  const Case cases[] = {
      // 88,200 is no multiple of 4,424 (samples per 0.1 s at 226 units each); 5,880 is
      // the first divisor from 5,898 down: 15 packets of 23,520 bytes per chunk.
      {3, 88200, 45, 23520, 5880},
      // 4,410 divides itself, but once per chunk is fewer than 10: one packet per chunk.
      {5, 4410, 5, 17640, 4410},
  };
  for (const Case& c : cases) {
    Mp4Movie m = ReadMovie(Movie(SoundEntry("twos", 2, 16, 44100), TwosTables(c.chunks, c.perChunk), 44100));
    ASSERT_EQ(m.movie->GetTracks().size(), 1u);
    const Cmp4stream& t = *m.movie->GetTracks()[0];
    const auto samples = Samples(t);
    ASSERT_EQ(samples.size(), c.packets) << c.perChunk;
    for (size_t k = 0; k < samples.size(); ++k) {
      EXPECT_EQ(samples[k].size, c.packetBytes);
      EXPECT_TRUE(samples[k].key);
      EXPECT_EQ(samples[k].time, int64_t(k) * c.packetUnits * 10000000 / 44100) << k;
    }
    // Packets lie back to back within each chunk.
    EXPECT_EQ(samples[1].pos - samples[0].pos, c.packets == c.chunks ? c.perChunk * 4u : c.packetBytes);
  }
}

TEST_F(Mp4Samples, TimesStayExactOverAnHour) {
  // One hour of 44.1 kHz "twos" regrouped into 0.13 s packets: the last packet starts at
  // exactly its sample count's time (converting durations one by one would be 12 s off).
  Mp4Movie m = ReadMovie(Movie(SoundEntry("twos", 2, 16, 44100), TwosTables(1800, 88200), 44100));
  const Cmp4stream& t = *m.movie->GetTracks()[0];
  ASSERT_EQ(t.tables.sampleCount, 27000u);
  Smp4streamPos p(&t.tables);
  int64_t last = 0;
  for (; p.IsValid(); p.GotoNextSample()) last = p.GetTime();
  EXPECT_EQ(last, int64_t(26999) * 5880 * 10000000 / 44100);
  EXPECT_EQ(t.tables.totalDuration, int64_t(3600) * 10000000);

  // 29.97 frames per second (1001 units at 30000) over an hour: frame k at k x 1001 / 30000 s.
  TableSpec video;
  video.stts = {{107892, 1001}};
  video.stsc = {{1, 107892}};
  video.constantSize = 100;
  video.offsets = {0};
  m = ReadMovie(Movie(VisualEntry("avc1", 64, 64), video, 30000));
  const Cmp4stream& v = *m.movie->GetTracks()[0];
  Smp4streamPos q(&v.tables);
  for (int k = 0; k < 107891; ++k) q.GotoNextSample();
  EXPECT_EQ(q.GetTime(), int64_t(107891) * 1001 * 10000000 / 30000);
  EXPECT_EQ(q.GetSampleDuration(), 333666);
}

TEST_F(Mp4Samples, CompositionOffsetsAndTheFirstEditGivePresentationTimes) {
  // Decode order I P B B: composition offsets put the B pictures in front of the P; the
  // first edit skips the reordering delay (media time 1); an empty edit of 500 ms first
  // delays the whole track.
  TableSpec t = OneChunk(4);  // 100 units of 1 ms each
  t.ctts = {{1, 100}, {1, 300}, {2, 0}};
  struct Case {
    std::vector<std::pair<uint32_t, int32_t>> elst;
    std::vector<int64_t> times;  // 100 ns
  };
  const Case cases[] = {
      {{}, {1000000, 4000000, 2000000, 3000000}},
      {{{400, 100}}, {0, 3000000, 1000000, 2000000}},
      {{{500, -1}, {400, 100}}, {5000000, 8000000, 6000000, 7000000}},
  };
  for (const Case& c : cases) {
    TableSpec tables = t;
    tables.elst = c.elst;
    Mp4Movie m = ReadMovie(Movie(VisualEntry("avc1", 64, 64), tables, 1000));
    const auto samples = Samples(*m.movie->GetTracks()[0]);
    ASSERT_EQ(samples.size(), 4u);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(samples[k].time, c.times[k]) << k;
  }
}

namespace {

// Ten video samples of 1 s, key samples as given (1-based, as in 'stss').
Cmp4stream& VideoTrack(Mp4Movie& m, std::vector<uint32_t> keys, bool hasStss = true) {
  TableSpec t;
  t.stts = {{10, 10}};
  t.stsc = {{1, 10}};
  t.sizes.assign(10, 5);
  t.offsets = {0};
  t.stss = std::move(keys);
  t.hasStss = hasStss;
  m = ReadMovie(Movie(VisualEntry("avc1", 64, 64), t, 10, std::string(50, 'v')));
  return *m.movie->GetTracks().at(0);
}

constexpr int64_t kSecond = 10000000;

}  // namespace

TEST_F(Mp4Samples, SeekLandsOnTheKeySampleTheModeAsks) {
  struct Case {
    const char* what;
    int64_t target;
    int mode;
    int result;
    int64_t landed;  // seconds; the position before when the seek fails
  };
  const Case cases[] = {
      {"between key frames, mode 0: the one before", 4 * kSecond + 5000000, 0, 0, 3},
      {"between key frames, mode 1: the one after", 4 * kSecond + 5000000, 1, 0, 6},
      {"exactly on a key frame, mode 0: the one before it", 6 * kSecond, 0, 0, 3},
      {"exactly on a key frame, mode 1: that one", 6 * kSecond, 1, 0, 6},
      {"before the first, mode 0: the first", 0, 0, 0, 0},
      {"after the last, mode 0: the last", 100 * kSecond, 0, 0, 6},
      {"after the last, mode 1: refused", 7 * kSecond, 1, -1, 2},
  };
  for (const Case& c : cases) {
    Mp4Movie m;
    Cmp4stream& t = VideoTrack(m, {1, 4, 7});
    Cmp4packet packet;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(t.ReadPacket(&packet), 0);
    t.ended = true;
    EXPECT_EQ(t.Seek(c.target, c.mode), c.result) << c.what;
    EXPECT_EQ(t.readPosition.GetTime(), c.landed * kSecond) << c.what;
    EXPECT_EQ(t.ended, c.result != 0) << c.what;
    if (c.result == 0) {
      ASSERT_EQ(t.ReadPacket(&packet), 0);
      EXPECT_TRUE(packet.key) << c.what;
    }
  }
  // Forward seeks in a row go on from the last one.
  Mp4Movie m;
  Cmp4stream& t = VideoTrack(m, {1, 4, 7});
  ASSERT_EQ(t.Seek(4 * kSecond, 1), 0);
  EXPECT_EQ(t.lastSeek.index, 6u);
  ASSERT_EQ(t.Seek(8 * kSecond, 0), 0);
  EXPECT_EQ(t.readPosition.index, 6u);
  ASSERT_EQ(t.Seek(1 * kSecond, 0), 0);  // backwards: from the start again
  EXPECT_EQ(t.readPosition.index, 0u);
}

TEST_F(Mp4Samples, KeyCountsDecideWhetherATrackCanSeek) {
  {
    Mp4Movie m;
    Cmp4stream& t = VideoTrack(m, {}, false);  // no 'stss': every sample is key
    EXPECT_TRUE(t.tables.allKey);
    EXPECT_EQ(t.tables.keyCount, 10u);
    ASSERT_EQ(t.Seek(5 * kSecond + 1, 0), 0);
    EXPECT_EQ(t.readPosition.GetTime(), 5 * kSecond);
  }
  {
    Mp4Movie m;
    Cmp4stream& t = VideoTrack(m, {1});  // one key sample: no seeking
    EXPECT_EQ(t.tables.keyCount, 1u);
    EXPECT_EQ(t.Seek(5 * kSecond, 0), -1);
  }
  for (uint32_t samples : {1u, 2u}) {
    TableSpec a = OneChunk(samples);
    Mp4Movie m = ReadMovie(Movie(SoundEntry("mp4a", 2, 16, 8000), a, 8000));
    Cmp4stream& t = *m.movie->GetTracks()[0];
    EXPECT_EQ(t.readPosition.CanSeek(), samples == 2) << samples;
    EXPECT_EQ(t.Seek(1, 0), samples == 2 ? 0 : -1) << samples;
  }
}

TEST_F(Mp4Samples, TablesThatDisagreeNeverRunPastTheirArrays) {
  struct Case {
    const char* what;
    TableSpec tables;
    uint32_t timeScale;
    size_t samples;
  };
  auto with = [](uint32_t n, auto change) {
    TableSpec t = OneChunk(n);
    change(t);
    return t;
  };
  const Case cases[] = {
      {"time-to-sample covers 3 of 5", with(5, [](TableSpec& t) { t.stts = {{3, 100}}; }), 1000, 3},
      {"sizes cover 2 of 5", with(5, [](TableSpec& t) { t.sizes.resize(2); }), 1000, 2},
      {"two chunks described, one offset",
       with(6, [](TableSpec& t) { t.stsc = {{1, 3}}; }), 1000, 3},
      {"first chunk 0 (taken as 1)", with(4, [](TableSpec& t) { t.stsc = {{0, 4}}; }), 1000, 4},
      {"an empty chunk first",
       with(2, [](TableSpec& t) { t.stsc = {{1, 0}, {2, 2}}, t.offsets = {0, 40}; }), 1000, 2},
      {"first chunks out of order",
       with(6, [](TableSpec& t) { t.stsc = {{2, 2}, {1, 4}}, t.offsets = {0, 40, 80}; }), 1000, 6},
      {"time scale 0", OneChunk(3), 0, 3},
      {"zero counts in the time table",
       with(3, [](TableSpec& t) { t.stts = {{0, 5}, {3, 100}, {0, 7}}; }), 1000, 3},
  };
  for (const Case& c : cases) {
    Mp4Movie m = ReadMovie(Movie(VisualEntry("avc1", 64, 64), c.tables, c.timeScale, std::string(200, 'x')));
    ASSERT_EQ(m.movie->GetTracks().size(), 1u) << c.what;
    Cmp4stream& t = *m.movie->GetTracks()[0];
    const auto samples = Samples(t);
    EXPECT_EQ(samples.size(), c.samples) << c.what;
    Cmp4packet packet;
    size_t read = 0;
    while (t.ReadPacket(&packet) == 0) ++read;
    EXPECT_EQ(read, c.samples) << c.what;
    if (c.timeScale == 0) {
      for (const Sample& s : samples) EXPECT_EQ(s.time, 0) << c.what;
    }
    if (c.what == std::string("an empty chunk first")) {
      EXPECT_EQ(samples.at(0).pos + 10, samples.at(1).pos);
    }
  }
  // Constant-size audio whose durations are all 0: no division by the total duration.
  TableSpec silent = TwosTables(2, 4410);
  silent.stts = {{8820, 0}};
  Mp4Movie m = ReadMovie(Movie(SoundEntry("twos", 2, 16, 44100), silent, 44100));
  ASSERT_EQ(m.movie->GetTracks().size(), 1u);
  EXPECT_EQ(Samples(*m.movie->GetTracks()[0]).size(), 2u);  // one packet per chunk
}
