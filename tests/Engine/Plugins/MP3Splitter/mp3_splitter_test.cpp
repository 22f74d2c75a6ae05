// The MPEG audio splitter against ffmpeg-made files (libmp3lame: MPEG-1, 2 and 2.5, a
// variable rate, tags at both ends) and lame's own variable rate (its tag frame first)
// read from memory and from nginx: every frame that
// ffprobe lists arrives once, in packets of whole frames, at the times ffprobe's
// durations add up to. Then live sources, resynchronisation, seeking, the statistics
// text, the ID3v1 record and the edge cases in one table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Plugins/MP3Splitter/MP3ContentInfo.h"
#include "tests/Engine/Plugins/MP3Splitter/MP3SplitterTestSupport.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>> VHttpSource;

// lame's -V 2 file starts with its Xing tag frame, which ffprobe does not list either.
const char* const kFixtures[] = {"mp3_cbr128.mp3", "mp3_mpeg2_64k.mp3", "mp3_mpeg25_8k.mp3",     "mp3_vbr.mp3",
                                 "mp3_id3v1.mp3",  "mp3_lame_v2.mp3",   "mp3_id3v2_picture.mp3"};

std::string Text(IUString* s) { return s ? u8(UView(s)) : ""; }

class MP3SplitterTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> names(std::begin(kFixtures), std::end(kFixtures));
    PrepareCodecFixtures(names);
  }
  // Opens the splitter on source and connects a destination.
  int Open(IVelmoraSourceStream* source) {
    splitter = VelmoraNew<CMP3Splitter>();
    dest = MakeKitObject<FakeDest>();
    const int r = splitter->SetSourceStream(source);
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    if (r == 0 && streams && streams->Count() == 1) streams->TGetIndexed(0)->SetDestMedia(dest);
    return r;
  }
  void TearDown() override {
    splitter.Release();
    dest.Release();
    ServicesTest::TearDown();
  }
  VMP3Splitter splitter;
  VMP3Dest dest;
};

// Every frame that ffprobe lists, in order, once; packets of 1 to 20 whole frames; each
// packet's time the sum of ffprobe's durations before it; the flags of a clean file.
void ExpectPacketsMatchProbe(const std::string& file, const std::vector<ProbedFrame>& frames, const Drained& d,
                             const std::string& name) {
  ASSERT_FALSE(frames.empty()) << name;
  ASSERT_FALSE(d.samples.empty()) << name;
  size_t frame = 0;
  double elapsed = 0;
  for (size_t i = 0; i < d.samples.size(); ++i) {
    const RecordedSample& s = d.samples[i];
    ASSERT_LT(frame, frames.size()) << name << " packet " << i;
    const int64_t start = frames[frame].pos;
    EXPECT_EQ(s.flags, i == 0 ? kSampleDiscontinuity | kSampleKeyFrame : 0u) << name << " packet " << i;
    const double seconds = double(s.time) / 1e7;
    EXPECT_NEAR(seconds, elapsed, 0.001 + elapsed * 1e-4) << name << " packet " << i;
    int bytes = 0, count = 0;
    while (bytes < s.size && frame < frames.size()) {
      bytes += frames[frame].size;
      elapsed += frames[frame].duration;
      ++frame;
      ++count;
    }
    ASSERT_EQ(bytes, s.size) << name << " packet " << i << " does not end on a frame boundary";
    EXPECT_LE(count, kMP3PacketFrames) << name << " packet " << i;
    ASSERT_EQ(0, std::memcmp(s.bytes.data(), file.data() + start, size_t(s.size))) << name << " packet " << i;
  }
  EXPECT_EQ(frame, frames.size()) << name << ": frames not delivered";
  // The duration moves only in steps of a second or more.
  int64_t previous = -1;
  for (int64_t duration : d.durations) {
    if (previous >= 0 && duration != previous) {
      EXPECT_GE(std::llabs(duration - previous), kMP3DurationStep) << name;
    }
    previous = duration;
  }
  // A seekable source knows its duration: within 5 % of the real one at the end.
  if (d.durations.back() >= 0) {
    EXPECT_NEAR(double(d.durations.back()) / 1e7, elapsed, elapsed * 0.05) << name;
  }
}

TEST_F(MP3SplitterTest, EveryFixtureFromMemoryMatchesFfprobe) {
  for (const char* name : kFixtures) {
    const std::string path = CodecFixturePath(name);
    ASSERT_FALSE(path.empty()) << name;
    const std::string file = FileBytes(path);
    VMP3Cache cache = CacheOverBytes(file);
    ASSERT_EQ(Open(cache), 0) << name;
    const Drained d = Drain(splitter, dest);
    EXPECT_EQ(d.last, kSourceFailed) << name;
    ExpectPacketsMatchProbe(file, ProbeFrames(path), d, name);
    EXPECT_EQ(dest->newSegments, 1) << name;
    EXPECT_EQ(dest->Order().substr(0, 2), "NS") << name;
  }
}

TEST_F(MP3SplitterTest, EveryFixtureFromNginxMatchesFfprobe) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  for (const char* name : kFixtures) {
    const std::string path = CodecFixturePath(name);
    const std::string file = FileBytes(path);
    nginx.Put(name, file);
    VHttpSource http(VelmoraCreate);
    ASSERT_EQ(http->ConnectTo(UStrFromUtf8(nginx.Url(std::string("/") + name).c_str()), nullptr, false), 0);
    VMP3Cache cache = CacheOver(VMP3Source::Query(http.Object()));
    ASSERT_EQ(Open(cache), 0) << name;
    const Drained d = Drain(splitter, dest);
    ExpectPacketsMatchProbe(file, ProbeFrames(path), d, name);
  }
}

// A live source (seeking type 1) fed in pieces: 3 frames synchronise, -28 waits for
// bytes without consuming, every frame arrives, seeking answers -24, no duration.
TEST_F(MP3SplitterTest, LiveSourceFedInPieces) {
  const std::string path = CodecFixturePath("mp3_mpeg2_64k.mp3");
  const std::string file = FileBytes(path);
  LiveFeed live(file, 2000);
  ASSERT_EQ(Open(VMP3Source::Query(live.fifo.Object())), 0);
  int fill = 0;
  live.fifo->GetBufferStatus(nullptr, &fill, nullptr);
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceNotYet);
  int after = 0;
  live.fifo->GetBufferStatus(nullptr, &after, nullptr);
  EXPECT_EQ(after, fill) << "-28 consumed bytes";
  const Drained d = Drain(splitter, dest, [&] { return live.Feed(3000); });
  ExpectPacketsMatchProbe(file, ProbeFrames(path), d, "live");
  EXPECT_EQ(splitter->SetTimePosition(10000000, 0), kSourceNoDestination);
  EXPECT_EQ(splitter->GetTimeDuration(), -1);
}

// Garbage between two packets: the packet after it is found by searching again and
// carries 0x2; the garbage never reaches the destination. Seekable and live.
TEST_F(MP3SplitterTest, ResynchronisesAfterGarbage) {
  const std::string path = CodecFixturePath("mp3_cbr128.mp3");
  const std::string clean = FileBytes(path);
  const std::vector<ProbedFrame> frames = ProbeFrames(path);
  ASSERT_GT(frames.size(), 100u);
  const size_t cut = size_t(frames[40].pos);  // packets of 20 frames end here
  const std::string garbage(3000, char(0x55));
  const std::string file = clean.substr(0, cut) + garbage + clean.substr(cut);
  for (bool live : {false, true}) {
    std::unique_ptr<LiveFeed> feed;
    VMP3Cache cache;
    if (live) {
      feed = std::make_unique<LiveFeed>(file, 8000);
      ASSERT_EQ(Open(VMP3Source::Query(feed->fifo.Object())), 0);
    } else {
      cache = CacheOverBytes(file);
      ASSERT_EQ(Open(cache), 0);
    }
    const Drained d = Drain(splitter, dest, [&] { return feed && feed->Feed(5000); });
    std::string delivered;
    int resynced = 0;
    for (size_t i = 0; i < d.samples.size(); ++i) {
      delivered.append(reinterpret_cast<const char*>(d.samples[i].bytes.data()), d.samples[i].bytes.size());
      if (i > 0 && d.samples[i].flags == kSampleDiscontinuity) {
        ++resynced;
        EXPECT_EQ(delivered.size() - d.samples[i].bytes.size(), cut) << "live " << live;
      } else if (i > 0) {
        EXPECT_EQ(d.samples[i].flags, 0u);
      }
    }
    EXPECT_EQ(resynced, 1) << "live " << live;
    EXPECT_TRUE(delivered == clean) << "live " << live << ": " << delivered.size() << " bytes of " << clean.size();
  }
}

// Proportional seeking on a constant rate lands within one frame of the target; the next
// packet starts the new segment at the sought time; a failed seek leaves the splitter
// unsynchronised until a seek succeeds.
TEST_F(MP3SplitterTest, SeeksProportionallyOnAConstantRate) {
  const std::string path = CodecFixturePath("mp3_cbr128.mp3");
  const std::string file = FileBytes(path);
  const std::vector<ProbedFrame> frames = ProbeFrames(path);
  VMP3Cache cache = CacheOverBytes(file);
  ASSERT_EQ(Open(cache), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
  for (int64_t target : {int64_t(50000000), int64_t(12345678), int64_t(81234567)}) {
    ASSERT_EQ(splitter->SetTimePosition(target, 0), 0);
    EXPECT_EQ(splitter->GetTimePosition(), target);
    const size_t before = dest->Samples().size();
    ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
    const RecordedSample s = dest->Samples()[before];
    EXPECT_EQ(s.time, target);
    EXPECT_EQ(s.flags, kSampleDiscontinuity | kSampleKeyFrame);
    const size_t at = file.find(std::string(reinterpret_cast<const char*>(s.bytes.data()), 64));
    ASSERT_NE(at, std::string::npos);
    double start = -1, elapsed = 0;
    for (const ProbedFrame& f : frames) {
      if (f.pos == int64_t(at)) start = elapsed;
      elapsed += f.duration;
    }
    ASSERT_GE(start, 0) << "the packet does not start on a frame";
    EXPECT_NEAR(start, double(target) / 1e7, frames[0].duration) << target;
  }
  EXPECT_EQ(dest->newSegments, 4);
  EXPECT_LT(splitter->SetTimePosition(int64_t(1000) * 10000000, 0), 0);
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceFailed);
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceFailed);
  ASSERT_EQ(splitter->SetTimePosition(20000000, 0), 0);
  EXPECT_EQ(splitter->ProcessSample(nullptr), 0);
}

TEST_F(MP3SplitterTest, StatisticsTextAndModuleFacts) {
  VMP3Splitter fresh(VelmoraNew<CMP3Splitter>());
  EXPECT_EQ(Text(fresh->GetComments()), "MP3 Split: Layer ");
  EXPECT_STREQ(fresh->GetModuleName(), "MP3Splitter");
  EXPECT_EQ(fresh->GetMainInterfaceID(), GID_IVelmoraSimpleSplitter);
  EXPECT_EQ(fresh->GetModuleMerit(), 1000);
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {{"mp3_cbr128.mp3", "MP3 Split: Layer 3 bitrate 128"},
               {"mp3_mpeg2_64k.mp3", "MP3 Split: Layer 3 bitrate 64"},
               {"mp3_mpeg25_8k.mp3", "MP3 Split: Layer 3 bitrate 16"}};
  for (const Case& c : cases) {
    VMP3Cache cache = CacheOverBytes(FileBytes(CodecFixturePath(c.name)));
    ASSERT_EQ(Open(cache), 0);
    EXPECT_EQ(Text(splitter->GetComments()), c.text);
  }
  // The stream: its type is fixed.
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 1);
  VVelmoraSimpleSplitterStream stream = streams->TGetIndexed(0);
  ASSERT_TRUE(stream->GetDestMediaType());
  EXPECT_EQ(stream->SetDestMediaType(stream->GetDestMediaType()), -2);
  EXPECT_EQ(stream->GetDestSupportedMediaTypes()->Count(), 1);
}

TEST_F(MP3SplitterTest, ReadsTheID3v1TagAndPutsTheSourceBack) {
  const std::string file = FileBytes(CodecFixturePath("mp3_id3v1.mp3"));
  VMP3Cache cache = CacheOverBytes(file);
  ASSERT_EQ(Open(cache), 0);
  const int64_t position = cache->GetBinPosition();
  ASSERT_EQ(splitter->ReadContentInfo(), 0);
  EXPECT_EQ(cache->GetBinPosition(), position);
  VVelmoraMediaContentInfo info = splitter->GetContentInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(Text(info->GetTitle()), "Velmora Tone");
  EXPECT_EQ(Text(info->GetArtist()), "Test Signal");
  EXPECT_EQ(Text(info->GetAlbum()), "Fixtures");
  EXPECT_EQ(info->GetYear(), 2026);
  EXPECT_EQ(Text(info->GetComment()), "made by mp3edit");
  EXPECT_EQ(Text(info->GetGenre()), "Jazz");
  EXPECT_EQ(Text(splitter->GetComments()),
            "MP3 Split: Layer 3 bitrate 64\r\nTitle: Velmora Tone\r\nArtist: Test Signal\r\nAlbum: Fixtures, "
            "2026\r\nComment: made by mp3edit\r\nGenre: Jazz");
  EXPECT_EQ(splitter->ProcessSample(nullptr), 0);
  // No tag: nothing is kept.
  VMP3Cache plain = CacheOverBytes(FileBytes(CodecFixturePath("mp3_cbr128.mp3")));
  ASSERT_EQ(Open(plain), 0);
  EXPECT_EQ(splitter->ReadContentInfo(), kSourceFailed);
  EXPECT_FALSE(splitter->GetContentInfo());
  EXPECT_EQ(VelmoraID3v1GenreName(125), std::string("Dance Hall"));
  EXPECT_EQ(VelmoraID3v1GenreName(126), nullptr);
}

// Edge cases on synthetic frames (MPEG-1 Layer III 128 kbit/s at 44.1 kHz is 417 bytes
// a frame; at 32 kHz 576; MPEG-2.5 8 kbit/s at 8 kHz 72).
TEST_F(MP3SplitterTest, EdgeCases) {
  const std::string f417 = MP3Frame(3, 1, 9, 0);
  const std::string f576 = MP3Frame(3, 1, 9, 2);
  const std::string f72 = MP3Frame(0, 1, 1, 2);
  ASSERT_EQ(f417.size(), 417u);
  ASSERT_EQ(f576.size(), 576u);
  ASSERT_EQ(f72.size(), 72u);
  std::mt19937 random(3);
  std::string noise(65536, '\0');
  for (char& c : noise) c = char(random());

  struct Case {
    const char* what;
    std::string bytes;
    bool live;
    int open;       // SetSourceStream's answer
    int delivered;  // bytes delivered to the end (-1: not checked)
  } cases[] = {
      {"live: 3 frames synchronise", Repeat(f417, 3), true, 0, 3 * 417},
      {"live: 2 frames do not", Repeat(f417, 2), true, -1, -1},
      {"live: frames after 6144 bytes of noise are not found", noise.substr(0, 6200) + Repeat(f417, 10), true, -1,
       -1},
      {"seekable: 3 frames to the end of the data", Repeat(f417, 3), false, 0, 3 * 417},
      {"seekable: 2 frames are too few", Repeat(f417, 2), false, -1, -1},
      {"seekable: frames that fill the window", Repeat(f417, 400), false, 0, 400 * 417},
      {"seekable: noise", noise, false, -1, -1},
      {"seekable: last frames shorter than 101 bytes", Repeat(f72, 10), false, 0, 720},
      {"seekable: frames behind noise", noise.substr(0, 5000) + Repeat(f576, 200), false, 0, 200 * 576},
      {"seekable: headers that change layer do not chain", Repeat(f417 + MP3Frame(3, 2, 9, 0), 20), false, -1, -1},
  };
  for (Case& c : cases) {
    std::unique_ptr<LiveFeed> feed;
    VMP3Cache cache;
    int r;
    if (c.live) {
      feed = std::make_unique<LiveFeed>(c.bytes, c.bytes.size());
      feed->Feed(0);
      r = Open(VMP3Source::Query(feed->fifo.Object()));
    } else {
      cache = CacheOverBytes(c.bytes);
      r = Open(cache);
    }
    EXPECT_EQ(r, c.open) << c.what;
    if (r != 0) {
      EXPECT_EQ(splitter->GetStreams()->Count(), 0) << c.what;
      EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceFailed) << c.what;
      continue;
    }
    if (c.delivered < 0) continue;
    const Drained d = Drain(splitter, dest);
    int total = 0;
    for (const RecordedSample& s : d.samples) total += s.size;
    EXPECT_EQ(total, c.delivered) << c.what;
  }

  // A source without the in-place reading facet, and no source.
  VMP3Source memory(MakeKitObject<MemorySource>(Repeat(f417, 600)));
  EXPECT_EQ(Open(memory), kSourceFailed);
  EXPECT_EQ(Open(nullptr), kSourceFailed);

  // Duration: 4,000,000 bytes at 16,000 bytes per second is 250 s.
  std::string four = Repeat(f576, 6944);
  four.resize(4000000, '\0');
  VMP3Cache cache = CacheOverBytes(four);
  ASSERT_EQ(Open(cache), 0);
  EXPECT_EQ(splitter->GetBitrate(), 16000);
  EXPECT_EQ(splitter->GetTimeDuration(), 2500000000);

  // Without a destination nothing is read.
  VMP3Splitter lone(VelmoraNew<CMP3Splitter>());
  VMP3Cache cache2 = CacheOverBytes(four);
  ASSERT_EQ(lone->SetSourceStream(cache2), 0);
  const int64_t at = cache2->GetBinPosition();
  VVelmoraSimpleSplitterStream out;
  EXPECT_EQ(lone->ProcessSample(&out), kSourceFailed);
  EXPECT_TRUE(out) << "the stream is handed out whatever the result";
  EXPECT_EQ(cache2->GetBinPosition(), at);
}

// The push-splitter manager finds this splitter in the registry for an MPEG audio file.
TEST_F(MP3SplitterTest, PushManagerPicksItFromTheRegistry) {
  VMP3Cache cache = CacheOverBytes(FileBytes(CodecFixturePath("mp3_cbr128.mp3")));
  VVelmoraSplitter any(VelmoraCreate, 1);
  VVelmoraSimpleSplitterManager manager = VVelmoraSimpleSplitterManager::Query(any.Object());
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->SetSourceStream(cache), 0);
  VVelmoraSimpleSplitter chosen = manager->GetCurrentSimpleSplitter();
  ASSERT_TRUE(chosen);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(chosen.Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "MP3Splitter");
  manager->SetSourceStream(nullptr);
}

}  // namespace
