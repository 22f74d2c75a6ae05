// The AVI parser module: ffmpeg-made files played through the pull-parser manager equal
// ffprobe's packets (bytes, key flags, times), seeking (video first, the rest to the
// key frame's time, the flags of the first sample after), SkipTo, a short read that ends
// a stream without sending stale bytes, and the edge cases of the module in one table.
#include <algorithm>
#include <cstring>

#include "Engine/Plugins/MadMP3Decoder/MadMP3Decoder.h"
#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"
#include "tests/Engine/Plugins/AVIParser/AviParserFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {
namespace {

std::string Bytes(const RecordedSample& s) { return std::string(s.bytes.begin(), s.bytes.end()); }

// The samples with bytes, without the flush that ends the stream.
std::vector<RecordedSample> Frames(const Var<FakeDest>& d) {
  std::vector<RecordedSample> out;
  for (auto& s : d->Samples())
    if (s.size > 0) out.push_back(s);
  return out;
}

// Each file plays to its end through the pull-parser manager: every video and MP3 frame
// equals ffprobe's packet (bytes, key flag) at its time stamp within one 100-ns unit, past
// frame 501 of the 600-frame file (where times are computed again from the frame number);
// the PCM stream is the file's PCM cut into 0.1 s frames at 0.1 s steps.
TEST_F(AviParserTest, PlaysLikeFfprobeThroughThePullManager) {
  const struct {
    const char* file;
    int64_t audioTimeNum, audioTimeDen;  // 100-ns units per audio time-base unit
    bool pcm;
  } cases[] = {
      {"avi_xvid_bf_mp3_600.avi", 32 * 10000000LL, 1225, false},
      {"avi_div3_pcm.avi", 0, 1, true},
  };
  ASSERT_TRUE(PrepareCodecFixtures({"avi_xvid_bf_mp3_600.avi", "avi_div3_pcm.avi"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = Fixture(c.file);
    Var<CMediaSimpleParserManager> manager(VelmoraNew<CMediaSimpleParserManager>());
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
    manager->SetCallback(owner.get());
    manager->SetMediaGrabber(grabber.get());
    ASSERT_EQ(manager->SetSourceStream(Source(bytes).get()), 0);
    using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
    VModule module = VModule::Query(manager->GetCurrentSimpleParser().Object());
    ASSERT_TRUE(module);
    ASSERT_STREQ(module->GetModuleName(), "AVIParser");
    std::vector<Var<CMediaSimpleParserManagerStream>> outs = manager->Streams();
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    bool finished = false;
    // A minute at most: a bound for a hang, not a pace.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         !finished && std::chrono::steady_clock::now() < end;) {
      for (auto& e : owner->Events()) finished = finished || e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(finished);
    Var<FakeDest> video, audio;
    for (auto& k : grabber->Connections())
      (k.stream.get() == static_cast<IVelmoraMediaStream*>(outs[0].get()) ? video : audio) = k.dest;
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->Samples().back().flags, kSampleEndOfData);

    const std::vector<Packet> all = Probe(CodecFixturePath(c.file));
    const std::vector<Packet> vp = StreamPackets(all, 0);
    const std::vector<RecordedSample> vs = Frames(video);
    ASSERT_EQ(vs.size(), vp.size());
    for (size_t k = 0; k < vs.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Adler(Bytes(vs[k])), vp[k].adler);
      EXPECT_EQ(vs[k].size, vp[k].size);
      EXPECT_EQ((vs[k].flags & kSampleKeyFrame) != 0, vp[k].key);
      EXPECT_NEAR(double(vs[k].time), double(vp[k].pts * kFrame25), 1.0);
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(vs[0].flags, kSampleKeyFrame);  // no seek yet: no discontinuity

    const std::vector<RecordedSample> as = Frames(audio);
    if (c.pcm) {
      const std::string file = CodecFixturePath(c.file);
      const std::string pcm = CachedCommandOutput("ffmpeg -v error -i '" + file + "' -map 0:1 -c copy -f s16le -", {file});
      std::string joined;
      for (size_t k = 0; k < as.size(); ++k) {
        EXPECT_EQ(as[k].size, 17640) << k;  // 4410 samples of 4 bytes
        EXPECT_EQ(as[k].time, int64_t(k) * 1000000) << k;
        joined += Bytes(as[k]);
      }
      EXPECT_EQ(as.size(), 20u);  // 2 s
      EXPECT_EQ(joined, pcm.substr(0, joined.size()));
    } else {
      const std::vector<Packet> ap = StreamPackets(all, 1);
      ASSERT_EQ(as.size(), ap.size());  // to the sound's own end
      for (size_t k = 0; k < as.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Adler(Bytes(as[k])), ap[k].adler);
        EXPECT_TRUE(as[k].flags & kSampleKeyFrame);
        const double want = double(ap[k].pts) * double(c.audioTimeNum) / double(c.audioTimeDen);
        EXPECT_LE(std::abs(double(as[k].time) - want), 1.0);
        if (::testing::Test::HasFailure()) break;
      }
    }
    manager->SetPlayState(ePlayStateStopped);
    grabber->Clear();
    manager.Release();
  }
}

// Seeking on the parser: the video stream goes first, to the seek point at or before the
// time (mode 0 and below) or after it (above 0), and the audio stream to the time of that
// seek point; the first sample of each carries 0x4 | 0x2, the next only its own flags.
TEST_F(AviParserTest, SeeksPutVideoFirstAndTheOthersAtItsKeyFrame) {
  ASSERT_EQ(OpenParser(Fixture("avi_long.avi")), 0);  // key frames 0, 54, 104, 154, ... (ffprobe)
  Var<CAVIParserStream> video = Stream(0), audio = Stream(1);
  ASSERT_TRUE(video->IsVideo());
  const struct {
    int64_t frame;
    int mode;
    int64_t landed;
  } rows[] = {{130, 0, 104}, {130, -1, 104}, {130, 1, 154}, {154, 0, 154}, {3, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.frame) + "," + std::to_string(row.mode));
    ASSERT_EQ(parser->SetTimePosition(row.frame * kFrame25 + 1000, row.mode), 0);
    EXPECT_EQ(video->GetSamplePosition(), row.landed);
    const int64_t at = row.landed * kFrame25;
    const size_t before[2] = {dests[0]->Samples().size(), dests[1]->Samples().size()};
    ASSERT_EQ(video->ProcessSample(), 0);
    ASSERT_EQ(video->ProcessSample(), 0);
    ASSERT_EQ(audio->ProcessSample(), 0);
    std::vector<RecordedSample> v = dests[0]->Samples(), a = dests[1]->Samples();
    EXPECT_EQ(v[before[0]].time, at);
    EXPECT_EQ(v[before[0]].flags, kSampleKeyFrame | kSampleDiscontinuity);
    EXPECT_EQ(v[before[0] + 1].flags & kSampleDiscontinuity, 0u);
    // The audio frame that holds the key frame's time.
    EXPECT_LE(a[before[1]].time, at);
    EXPECT_GT(a[before[1]].time + audio->FrameToTime(1), at);
    EXPECT_EQ(a[before[1]].flags, kSampleKeyFrame | kSampleDiscontinuity);
  }
  // A sample position between seek points starts at the one before.
  ASSERT_EQ(video->SetSamplePosition(104), 0);
  ASSERT_EQ(video->ProcessSample(), 0);
  EXPECT_EQ(dests[0]->Samples().back().time, 104 * kFrame25);
  EXPECT_EQ(dests[0]->Samples().back().flags, kSampleKeyFrame | kSampleDiscontinuity);
  ASSERT_EQ(video->SetSamplePosition(153), 0);
  EXPECT_EQ(video->GetSamplePosition(), 104);
  // Beyond the streams: -5, and the video stream stays where it was.
  EXPECT_EQ(parser->SetTimePosition(video->GetTimeDuration() + 1, 0), kAVIPositionOutside);
  EXPECT_EQ(video->GetSamplePosition(), 104);
}

// SkipTo moves a video stream that fell behind the playback position to the last seek
// point before it; never backward, never before a sample went out, never for audio.
TEST_F(AviParserTest, SkipToMovesVideoForwardOnly) {
  ASSERT_EQ(OpenParser(Fixture("avi_long.avi")), 0);
  Var<CAVIParserStream> video = Stream(0), audio = Stream(1);
  EXPECT_EQ(video->SkipTo(500 * kFrame25), 0);
  EXPECT_EQ(video->GetSamplePosition(), 0);  // no sample yet: the time is unknown
  ASSERT_EQ(video->ProcessSample(), 0);
  EXPECT_EQ(video->SkipTo(230 * kFrame25), 0);
  EXPECT_EQ(video->GetSamplePosition(), 204);
  ASSERT_EQ(video->ProcessSample(), 0);
  EXPECT_EQ(dests[0]->Samples().back().flags, kSampleKeyFrame | kSampleDiscontinuity);
  EXPECT_EQ(video->SkipTo(100 * kFrame25), 0);  // behind: nothing
  EXPECT_EQ(video->GetSamplePosition(), 205);
  EXPECT_EQ(video->SkipTo(240 * kFrame25), 0);  // the seek point before is behind the stream
  EXPECT_EQ(video->GetSamplePosition(), 205);

  ASSERT_EQ(audio->ProcessSample(), 0);
  EXPECT_EQ(audio->SkipTo(300 * kFrame25), 0);
  EXPECT_EQ(audio->GetSamplePosition(), 1);
}

// A frame whose bytes lie beyond the end of the file ends the stream with -4 and sends
// nothing (not the bytes of the frame before, which its buffer still holds).
TEST_F(AviParserTest, AShortReadEndsTheStreamWithoutStaleBytes) {
  std::string bytes = Fixture("avi_mp3.avi");
  const size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  // The video entries of idx1 (frame number, offset field, size); the fifth frame with
  // bytes is moved past the end of the file.
  std::vector<std::pair<int64_t, uint32_t>> video;  // frame, size
  int64_t broken = -1, after = -1;
  for (size_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16) {
    if (bytes.compare(e, 2, "00") != 0) continue;
    uint32_t size;
    std::memcpy(&size, &bytes[e + 12], 4);
    const int64_t frame = int64_t(video.size());
    video.push_back({frame, size});
    const int withBytes = int(std::count_if(video.begin(), video.end(), [](auto& v) { return v.second > 0; }));
    if (size > 0 && withBytes == 5) {
      const uint32_t beyond = uint32_t(bytes.size());  // counted from "movi": past the end
      std::memcpy(&bytes[e + 8], &beyond, 4);
      broken = frame;
    } else if (size > 0 && broken >= 0 && after < 0) {
      after = frame;
    }
  }
  ASSERT_GE(after, 0);
  ASSERT_EQ(OpenParser(bytes), 0);
  Var<CAVIParserStream> stream = Stream(0);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(stream->ProcessSample(), 0);
  EXPECT_EQ(stream->ProcessSample(), kSourceEndOfData);
  EXPECT_EQ(dests[0]->Samples().size(), 4u);
  EXPECT_EQ(stream->ProcessSample(), 0);  // the frame after it is whole
  EXPECT_EQ(dests[0]->Samples().back().time, after * kFrame25);
  EXPECT_EQ(dests[0]->Samples().size(), 5u);
}

// The stream types are those the decoder modules take: MPEG-4 under XVID, MS MPEG-4 v3
// under DIV3, and MP3.
TEST_F(AviParserTest, StreamTypesAreTakenByTheDecoders) {
  ASSERT_TRUE(PrepareCodecFixtures({"avi_xvid_bf_mp3.avi", "avi_div3_pcm.avi"}));
  using VCodec = Var<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>>;
  const struct {
    const char* file;
    int stream;
    VCodec (*decoder)();
  } cases[] = {
      {"avi_xvid_bf_mp3.avi", 0, [] { return VCodec(VelmoraNew<CMpeg4DEC>()); }},
      {"avi_xvid_bf_mp3.avi", 1, [] { return VCodec(VelmoraNew<CMadMP3Decoder>()); }},
      {"avi_div3_pcm.avi", 0, [] { return VCodec(VelmoraNew<CMpeg4DEC>()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.stream));
    ASSERT_EQ(OpenParser(Fixture(c.file)), 0);
    VVelmoraMediaType type = Stream(c.stream)->GetDestMediaType();
    ASSERT_TRUE(type);
    VCodec decoder = c.decoder();
    ASSERT_TRUE(decoder);
    EXPECT_GE(decoder->SetMediaType(type.get()), 0);
  }
}

// The module's remaining edges, one row each on a fresh parser.
TEST_F(AviParserTest, EdgeCases) {
  const struct {
    const char* name;
    std::function<void(AviParserTest&)> run;
  } rows[] = {
      {"not an AVI file: -8, no streams",
       [](AviParserTest& t) {
         EXPECT_EQ(t.OpenParser(std::string(400, 'x')), kAVIUnusable);
         EXPECT_EQ(t.parser->GetStreams()->Count(), 0);
         EXPECT_EQ(t.parser->GetTimeDuration(), -1);
         EXPECT_EQ(t.parser->GetTimePosition(), -1);
         EXPECT_EQ(Utf8(t.parser->GetComments().get()), "");
       }},
      {"a source that is no document: -18",
       [](AviParserTest& t) {
         Var<CAVIParser> p(VelmoraNew<CAVIParser>());
         Var<MemorySource> plain(MakeKitObject<MemorySource>(t.Fixture("avi_mp3.avi")));
         EXPECT_EQ(p->SetSourceStream(plain.get()), kAVINoDocument);
         EXPECT_EQ(p->GetStreams()->Count(), 0);
       }},
      {"no source: 0 and no streams",
       [](AviParserTest&) {
         Var<CAVIParser> p(VelmoraNew<CAVIParser>());
         EXPECT_EQ(p->SetSourceStream(nullptr), 0);
         EXPECT_EQ(p->GetStreams()->Count(), 0);
         EXPECT_EQ(p->GetTimeDuration(), -1);
         EXPECT_EQ(p->GetTimePosition(), 0);
       }},
      {"the parser's byte seeks are not supported; its facts",
       [](AviParserTest& t) {
         const std::string bytes = t.Fixture("avi_mp3.avi");
         ASSERT_EQ(t.OpenParser(bytes), 0);
         EXPECT_EQ(t.parser->SetBinPosition(100), kAVINotSupported);
         EXPECT_EQ(t.parser->GetBinPosition(), -1);
         EXPECT_EQ(t.parser->GetBinDuration(), int64_t(bytes.size()));
         EXPECT_EQ(t.Stream(0)->GetTimeDuration(), 51 * kFrame25);  // the video's 51 frames
         EXPECT_EQ(t.parser->GetTimeDuration(),  // the longest stream
                   std::max(t.Stream(0)->GetTimeDuration(), t.Stream(1)->GetTimeDuration()));
         EXPECT_EQ(Utf8(t.parser->GetComments().get()), "Microsoft AVI Indexed Container");
         EXPECT_STREQ(t.parser->GetModuleName(), "AVIParser");
         EXPECT_EQ(t.parser->GetModuleMerit(), 5000);
       }},
      {"stream seeks outside the stream: -5, nothing changes",
       [](AviParserTest& t) {
         ASSERT_EQ(t.OpenParser(t.Fixture("avi_mp3.avi")), 0);
         Var<CAVIParserStream> v = t.Stream(0);
         ASSERT_EQ(v->SetSamplePosition(14), 0);
         EXPECT_EQ(v->GetSamplePosition(), 13);  // the seek point before (ffprobe's key frames 0, 7, 13, ...)
         EXPECT_EQ(v->SetSamplePosition(51), kAVIPositionOutside);
         EXPECT_EQ(v->SetSamplePosition(-1), kAVIPositionOutside);
         EXPECT_EQ(v->SetTimePosition(51 * kFrame25, 0), kAVIPositionOutside);
         EXPECT_EQ(v->SetTimePosition(-1, 0), kAVIPositionOutside);
         EXPECT_EQ(v->GetSamplePosition(), 13);
         EXPECT_EQ(v->GetSampleDuration(), 51);
         EXPECT_EQ(v->GetTimeDuration(), 51 * kFrame25);
         EXPECT_EQ(v->GetTimePosition(), 13 * kFrame25);
       }},
      {"the stream's type side; no destination: -1; after the last frame: -4",
       [](AviParserTest& t) {
         ASSERT_EQ(t.OpenParser(t.Fixture("avi_mp3.avi")), 0);
         Var<CAVIParserStream> v = t.Stream(0);
         EXPECT_TRUE(v->GetDestMediaType());
         EXPECT_EQ(v->GetDestSupportedMediaTypes()->Count(), 1);
         EXPECT_EQ(v->SetDestMediaType(nullptr), kAVINotSupported);
         ASSERT_EQ(v->SetSamplePosition(49), 0);
         EXPECT_EQ(v->GetSamplePosition(), 49);
         EXPECT_EQ(v->ProcessSample(), 0);
         EXPECT_EQ(v->ProcessSample(), 0);  // frame 50, the last
         EXPECT_EQ(v->ProcessSample(), kAVIOutOfRange);
         EXPECT_EQ(v->SetDestMedia(nullptr), 0);
         EXPECT_EQ(v->ProcessSample(), kAVIFailed);
       }},
      {"byte positions go through the reader",
       [](AviParserTest& t) {
         ASSERT_EQ(t.OpenParser(t.Fixture("avi_mp3.avi")), 0);
         Var<CAVIParserStream> v = t.Stream(0);
         EXPECT_GT(v->GetBinDuration(), 0);
         ASSERT_EQ(v->SetSamplePosition(10), 0);
         const int64_t at = v->GetBinPosition();
         ASSERT_EQ(v->SetSamplePosition(0), 0);
         EXPECT_EQ(v->SetBinPosition(at), 0);
         EXPECT_LE(v->GetSamplePosition(), 11);
         EXPECT_EQ(v->SetBinPosition(v->GetBinDuration() + 1), kAVIPositionOutside);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.run(*this);
    TearDown();
  }
}

}  // namespace
}  // namespace velmora::test
