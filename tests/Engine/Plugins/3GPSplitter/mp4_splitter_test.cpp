// The MP4/3GP splitter: ffmpeg-made files played through the push-splitter manager equal
// libavformat's packets (bytes, key flags, presentation times) in file order; the media
// type of each kind of track, taken by the decoder modules; the interleaving window on a
// hand-made movie; seeking (video first, key frame before the time, 0x2 after); and the
// edge cases of the module in one table.
#include <cstring>
#include <random>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/FAADDecoder/FAADDecoder.h"
#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MadMP3Decoder/MadMP3Decoder.h"
#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"
#include "tests/Engine/Plugins/3GPSplitter/Mp4SplitterFixture.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A time-base value in 100-ns units, rounded down.
int64_t To100ns(int64_t value, int num, int den) {
  const __int128 v = __int128(value) * 10000000 * num;
  __int128 q = v / den;
  if (v % den != 0 && v < 0) --q;
  return int64_t(q);
}

// One track as libavformat reads it: packets in decode order with their bytes.
struct OracleTrack {
  std::vector<AvPacketData> packets;
  Bytes extradata;
  int num = 1, den = 1;
};

OracleTrack VideoOracle(const std::string& path) {
  AvVideoTrack v;
  EXPECT_TRUE(AvReadVideoTrack(path, &v));
  return {v.packets, v.extradata, v.timeBaseNum, v.timeBaseDen};
}
OracleTrack AudioOracle(const std::string& path) {
  AvAudioTrack a;
  EXPECT_TRUE(AvReadAudioTrack(path, &a));
  return {a.packets, a.extradata, a.timeBaseNum, a.timeBaseDen};
}

// Opens bytes through the push-splitter manager, plays them to the end and gives the
// destinations (in stream order) and the module's name.
struct ManagerRun {
  std::vector<Var<FakeDest>> dests;
  std::string module;
};

ManagerRun PlayThroughPushManager(IVelmoraSourceStream* source, SampleLog* log) {
  ManagerRun run;
  Var<CMediaSimpleSplitterManager> manager(VelmoraNew<CMediaSimpleSplitterManager>());
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
  int arrived = 0;
  grabber->makeDest = [&](IVelmoraMediaStream*) { return Var<FakeDest>(VelmoraNew<LoggedDest>(log, arrived++)); };
  manager->SetCallback(owner.get());
  manager->SetMediaGrabber(grabber.get());
  EXPECT_EQ(manager->SetSourceStream(source), 0);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  VModule module = VModule::Query(manager->GetCurrentSimpleSplitter().Object());
  run.module = module ? module->GetModuleName() : "";
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  bool finished = false;
  // A minute at most: a bound for a hang, not a pace.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       !finished && std::chrono::steady_clock::now() < end;) {
    for (auto& e : owner->Events()) finished = finished || e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(finished);
  for (auto& c : grabber->Connections()) run.dests.push_back(c.dest);
  manager->SetPlayState(ePlayStateStopped);
  grabber->Clear();
  return run;
}

// Each file plays to its end through the push-splitter manager: every sample of every
// track equals libavformat's packet (bytes, key flag) at its presentation time within one
// 100-ns unit; the configuration of an MPEG-4 video track comes in front of its key
// samples; PCM, packed into larger samples, equals libavformat's bytes joined. Samples
// leave in file order (these files interleave finely) and each track ends with the empty
// sample 0x11.
TEST_F(Mp4SplitterTest, PlaysLikeLibavformatThroughThePushManager) {
  const struct {
    const char* file;
    bool pcm;  // the audio track is PCM
  } cases[] = {
      {"mp4_avc_aac.mp4", false},
      {"mp4_mp4v_mp3.mp4", false},
      {"mov_avc_twos.mov", true},
      {"3gp_h263_aac.3gp", false},
  };
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4", "mp4_mp4v_mp3.mp4", "mov_avc_twos.mov", "3gp_h263_aac.3gp"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = CodecFixturePath(c.file);
    SampleLog local;
    ManagerRun run = PlayThroughPushManager(Source(Fixture(c.file)).get(), &local);
    EXPECT_EQ(run.module, "3GPSplitter");
    ASSERT_EQ(run.dests.size(), 2u);

    const OracleTrack oracles[2] = {VideoOracle(path), AudioOracle(path)};
    std::vector<int64_t> positions[2];  // file position of each sample sent, by track
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "video" : "audio");
      const std::vector<RecordedSample> all = run.dests[size_t(k)]->Samples();
      ASSERT_FALSE(all.empty());
      EXPECT_EQ(all.back().flags, kSampleEndOfData);
      const std::vector<RecordedSample> got = Frames(all);
      const OracleTrack& o = oracles[k];
      if (k == 1 && c.pcm) {
        Bytes joined, want;
        for (const RecordedSample& s : got) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
        for (const AvPacketData& p : o.packets) want.insert(want.end(), p.data.begin(), p.data.end());
        EXPECT_EQ(joined, want);
        int64_t bytes = 0;
        for (const RecordedSample& s : got) {
          EXPECT_NEAR(double(s.time), double(To100ns(bytes / 2, 1, 44100)), 1.0);  // mono 16-bit
          bytes += s.size;
        }
        continue;
      }
      ASSERT_EQ(got.size(), o.packets.size());
      for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const AvPacketData& p = o.packets[i];
        Bytes want = p.data;
        if (k == 0 && p.key && std::string(c.file).find("mp4v") != std::string::npos)
          want.insert(want.begin(), o.extradata.begin(), o.extradata.end());
        EXPECT_EQ(got[i].bytes, want);
        EXPECT_EQ((got[i].flags & kSampleKeyFrame) != 0, p.key);
        EXPECT_EQ(got[i].flags & kSampleDiscontinuity, 0u);
        EXPECT_NEAR(double(got[i].time), double(To100ns(p.pts, o.num, o.den)), 1.0);
        positions[k].push_back(p.pos);
        if (HasFailure()) break;
      }
    }
    // The order over both tracks: each sample's file position, in the order sent.
    size_t next[2] = {0, 0};
    int64_t last = -1;
    for (auto& [stream, s] : local.Take()) {
      if (s.size == 0 || positions[stream].empty()) continue;
      const int64_t pos = positions[stream][next[stream]++];
      EXPECT_GT(pos, last);
      last = pos;
    }
  }
}

// Each kind of track gets its media type, and the decoder modules take them: H.264 as
// MPEG-2 video info holding the avcC parameter sets and the NAL length size; AAC with its
// AudioSpecificConfig; MP3 by its format tag; PCM by its FourCC; MPEG-4 and H.263 video
// by FourCC ("s263" read as H263); a timed-text track as subtitles.
TEST_F(Mp4SplitterTest, MediaTypesPerTrackAreTakenByTheDecoders) {
  ASSERT_TRUE(PrepareCodecFixtures(
      {"mp4_avc_aac.mp4", "mp4_mp4v_mp3.mp4", "mov_avc_twos.mov", "3gp_h263_aac.3gp", "3gp_avc_aac_text.3gp"}));
  using VCodec = Var<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>>;
  const struct {
    const char* file;
    int stream;
    SGUID major, subtype, format;
    uint16_t tag;   // audio
    VCodec (*decoder)();
  } cases[] = {
      {"mp4_avc_aac.mp4", 0, SGUID_MEDIATYPE_Video, VelmoraFourCCGUID("AVC1"), SGUID_FORMAT_MPEG2Video, 0,
       [] { return VCodec(VelmoraNew<CH264Decoder2>()); }},
      {"mp4_avc_aac.mp4", 1, SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID("MP4A"), SGUID_FORMAT_WaveFormatEx, 0xAAC0,
       [] { return VCodec(VelmoraNew<CFAADDecoder>()); }},
      {"mp4_mp4v_mp3.mp4", 0, SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_MP4V, SGUID_FORMAT_VideoInfo, 0,
       [] { return VCodec(VelmoraNew<CMpeg4DEC>()); }},
      {"mp4_mp4v_mp3.mp4", 1, SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_MP3, SGUID_FORMAT_WaveFormatEx, 0x55,
       [] { return VCodec(VelmoraNew<CMadMP3Decoder>()); }},
      {"mov_avc_twos.mov", 1, SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID("twos"), SGUID_FORMAT_WaveFormatEx, 0,
       nullptr},
      {"3gp_h263_aac.3gp", 0, SGUID_MEDIATYPE_Video, VelmoraFourCCGUID("H263"), SGUID_FORMAT_VideoInfo, 0,
       [] { return VCodec(VelmoraNew<CMpeg4DEC>()); }},
      {"3gp_avc_aac_text.3gp", 2, SGUID_MEDIATYPE_SUB, VelmoraFourCCGUID("tx3g"), SGUID_FORMAT_None, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " stream " + std::to_string(c.stream));
    const std::string path = CodecFixturePath(c.file);
    ASSERT_EQ(Open(Fixture(c.file)), 0);
    VVelmoraMediaType type = TypeOf(c.stream);
    ASSERT_TRUE(type);
    VVelmoraDShowType record = type->CreateDShowType();
    ASSERT_TRUE(record && record->GetDShowType());
    const SAMMediaType& t = *record->GetDShowType();
    EXPECT_EQ(t.majortype, c.major);
    EXPECT_EQ(t.subtype, c.subtype);
    if (c.format != SGUID_FORMAT_None) {
      EXPECT_EQ(t.formattype, c.format);
    }
    if (c.major == SGUID_MEDIATYPE_Audio) {
      ASSERT_GE(t.cbFormat, 18u);
      CByteReader r(t.pbFormat, t.cbFormat);
      EXPECT_EQ(r.LE16(), c.tag);
      r.Skip(14);
      const uint16_t extra = r.LE16();
      ASSERT_EQ(t.cbFormat, 18u + extra);
      const Bytes extraBytes(t.pbFormat + 18, t.pbFormat + 18 + extra);
      if (c.tag == 0xAAC0) {
        EXPECT_EQ(extraBytes, AudioOracle(path).extradata);  // the AudioSpecificConfig
      } else {
        // The raw first sample entry, its header included.
        ASSERT_GE(extra, 8);
        EXPECT_EQ(uint32_t(extraBytes[0] << 24 | extraBytes[1] << 16 | extraBytes[2] << 8 | extraBytes[3]), extra);
      }
    }
    if (t.formattype == SGUID_FORMAT_MPEG2Video) {
      // The bitmap header at 72 and the parameter sets of the avcC at 132, each behind
      // its 2-byte length.
      ASSERT_GT(t.cbFormat, uint32_t(kMpeg2SequenceHeaderOffset));
      SBitmapInfoHeader h;
      std::memcpy(&h, t.pbFormat + offsetof(SVideoInfoHeader2, bmiHeader), sizeof h);
      EXPECT_EQ(h.biCompression, VelmoraFourCC("AVC1"));
      EXPECT_EQ(h.biWidth, 176);
      EXPECT_EQ(h.biHeight, 144);
      EXPECT_EQ(CH264Ops::GetNALLengthSize(&t), 4);
      const Bytes avcC = VideoOracle(path).extradata;
      ASSERT_GT(avcC.size(), 8u);
      const size_t sps = size_t(avcC[6] << 8 | avcC[7]);
      const size_t ppsAt = 8 + sps + 1;
      ASSERT_GE(avcC.size(), ppsAt + 2);
      const size_t pps = size_t(avcC[ppsAt] << 8 | avcC[ppsAt + 1]);
      Bytes sets(avcC.begin() + 6, avcC.begin() + long(8 + sps));
      sets.insert(sets.end(), avcC.begin() + long(ppsAt), avcC.begin() + long(ppsAt + 2 + pps));
      ASSERT_GE(t.cbFormat, kMpeg2SequenceHeaderOffset + sets.size());
      EXPECT_EQ(Bytes(t.pbFormat + kMpeg2SequenceHeaderOffset, t.pbFormat + kMpeg2SequenceHeaderOffset + sets.size()),
                sets);
    }
    if (c.decoder) {
      VCodec decoder = c.decoder();
      ASSERT_TRUE(decoder);
      EXPECT_GE(decoder->SetMediaType(type.get()), 0);
    }
    splitter.Release();
  }
}

// A hand-made movie: video samples every 1.0 s stored first, audio samples every 0.8 s
// stored after them. The earliest track (audio counted 0.5 s early) opens a 1.5 s window;
// within it the sample lying first in the file is read, so video runs ahead until it
// leaves the window and audio then catches up.
std::string WindowMovie(bool moovLast = false) {
  std::string media;
  for (int k = 0; k < 8; ++k) media += std::string(10, char('a' + k));
  for (int k = 0; k < 10; ++k) media += std::string(10, char('A' + k));
  TableSpec video = OneChunk(8);
  video.stts = {{8, 1000}};
  TableSpec audio = OneChunk(10);
  audio.stts = {{10, 800}};
  audio.offsets = {80};
  return MovieOfTracks({{VisualEntry("mp4v", 64, 48), video, 1000}, {SoundEntry("mp4a", 1, 16, 8000), audio, 1000}},
                       media, moovLast);
}

TEST_F(Mp4SplitterTest, InterleavingWindowDropsUnconnectedStreamsAndFlushesAtTheEnd) {
  const std::string movie = WindowMovie() + std::string(1024, '\0');  // over the 1,024 bytes probed
  ASSERT_EQ(Open(movie), 0);
  ASSERT_EQ(dests.size(), 2u);
  EXPECT_LT(PlayToEnd(100), 100);
  std::string order;
  for (auto& [stream, s] : log.Take()) {
    if (s.size == 0) continue;
    order += (order.empty() ? "" : " ") + std::string(1, stream == 0 ? 'V' : 'A') +
             std::to_string(stream == 0 ? s.bytes[0] - 'a' : s.bytes[0] - 'A');
  }
  EXPECT_EQ(order, "V0 V1 A0 A1 V2 A2 V3 A3 V4 A4 V5 A5 A6 V6 A7 V7 A8 A9");
  const std::vector<RecordedSample> audio = Frames(dests[1]->Samples());
  ASSERT_EQ(audio.size(), 10u);
  EXPECT_EQ(audio[3].time, 24000000);
  // Every call after the end sends the empty sample again and answers -4.
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceEndOfData);
  for (auto& d : dests) {
    const std::vector<RecordedSample> all = d->Samples();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 1].flags, kSampleEndOfData);
    EXPECT_EQ(all[all.size() - 2].flags, kSampleEndOfData);
    EXPECT_EQ(d->newSegments, 1);
  }

  // A stream without destination at the first sample is dropped: it never gets a
  // sample, the other plays on; connected later, it still gets nothing.
  log.Take();
  ASSERT_EQ(Open(movie, {0}), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  EXPECT_LT(PlayToEnd(100), 100);
  EXPECT_TRUE(dests[0]->Samples().empty());
  EXPECT_EQ(Frames(dests[1]->Samples()).size(), 10u);
  EXPECT_EQ(splitter->GetStreams()->Count(), 1);
  streams->TGetIndexed(0)->SetDestMedia(dests[0].get());
  EXPECT_EQ(splitter->SetTimePosition(0, 0), 0);
  EXPECT_LT(PlayToEnd(100), 100);
  EXPECT_TRUE(dests[0]->Samples().empty());
  EXPECT_EQ(Frames(dests[1]->Samples()).size(), 20u);
}

// Seeking mp4_avc_aac.mp4 (key frames from libavformat): video lands on the key frame
// before the time (strictly before with mode 0, at or after with mode 1), audio on its
// last sample starting before that frame; the first sample of each track after the seek
// carries 0x2, the next ones not. A seek that finds no key frame changes nothing.
TEST_F(Mp4SplitterTest, SeeksPutVideoOnAKeyFrameFirst) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4"}));
  const std::string path = CodecFixturePath("mp4_avc_aac.mp4");
  const OracleTrack video = VideoOracle(path);
  const OracleTrack audio = AudioOracle(path);
  std::vector<int64_t> keys;
  for (const AvPacketData& p : video.packets)
    if (p.key) keys.push_back(To100ns(p.pts, video.num, video.den));
  std::sort(keys.begin(), keys.end());
  ASSERT_GE(keys.size(), 3u);
  const int64_t frame = To100ns(512, 1, 12800);

  ASSERT_EQ(Open(Fixture("mp4_avc_aac.mp4")), 0);
  const struct {
    int64_t time;
    int mode;
    int64_t want;  // the video key frame's time
  } cases[] = {
      {keys[1] + frame, 0, keys[1]},
      {keys[1], 0, keys[0]},  // exactly on a key frame: the one before
      {keys[1], 1, keys[1]},
      {keys[1] - frame, 1, keys[1]},
      {keys.back() + 5 * frame, 0, keys.back()},
      {0, 0, keys[0]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.time) + " mode " + std::to_string(c.mode));
    ASSERT_EQ(splitter->SetTimePosition(c.time, c.mode), 0);
    EXPECT_EQ(splitter->GetTimePosition(), c.want);
    const size_t before[2] = {dests[0]->Samples().size(), dests[1]->Samples().size()};
    for (int i = 0; i < 12; ++i) splitter->ProcessSample(nullptr);
    const std::vector<RecordedSample> v = dests[0]->Samples(), a = dests[1]->Samples();
    ASSERT_GT(v.size(), before[0] + 1);
    ASSERT_GT(a.size(), before[1] + 1);
    EXPECT_EQ(v[before[0]].time, c.want);
    EXPECT_EQ(v[before[0]].flags, kSampleKeyFrame | kSampleDiscontinuity);
    EXPECT_EQ(v[before[0] + 1].flags & kSampleDiscontinuity, 0u);
    // Audio: the last sample starting before the picture.
    const int64_t first = a[before[1]].time;
    EXPECT_LT(first, c.want);
    bool nextAfter = false;
    for (const AvPacketData& p : audio.packets)
      if (To100ns(p.pts, audio.num, audio.den) > first) {
        nextAfter = To100ns(p.pts, audio.num, audio.den) >= c.want;
        break;
      }
    EXPECT_TRUE(nextAfter);
    EXPECT_EQ(a[before[1]].flags, kSampleKeyFrame | kSampleDiscontinuity);
    EXPECT_EQ(a[before[1] + 1].flags, kSampleKeyFrame);
  }
  // Mode 1 beyond the last key frame: -1, nothing moves.
  ASSERT_EQ(splitter->SetTimePosition(keys[1], 0), 0);
  const int64_t at = splitter->GetTimePosition();
  EXPECT_EQ(splitter->SetTimePosition(keys.back() + frame, 1), kSourceFailed);
  EXPECT_EQ(splitter->GetTimePosition(), at);
}

// Recognition, opening and the queries, one row each.
TEST_F(Mp4SplitterTest, EdgeCases) {
  const std::string window = WindowMovie();
  auto pad = [](std::string s) { return s + std::string(s.size() < 1100 ? 1100 - s.size() : 0, '\0'); };
  auto atom = [](const char* type, uint32_t size, const std::string& body = "") {
    CByteWriter w;
    w.BE32(size);
    w.Bytes(type, 4);
    return std::string(reinterpret_cast<const char*>(w.Data()), w.Size()) + body;
  };
  // A track whose sample entry nobody knows.
  TableSpec one = OneChunk(4);
  const std::string unknown = pad(MovieOfTracks({{VisualEntry("zzzz", 64, 48), one, 1000}}, std::string(40, 'x')));
  ASSERT_LT(window.size(), 1024u);
  const struct {
    const char* name;
    std::string bytes;
    int open;
    int streams;
  } cases[] = {
      {"under 1024 bytes, a whole movie", window, kSourceFailed, 0},
      {"ftyp then moov", pad(window), kSourceOK, 2},
      {"unknown atom first, moov after", pad(atom("junk", 16, std::string(8, '\0')) + window), kSourceFailed, 0},
      {"skipped atom of size 0", pad(atom("ftyp", 0) + window), kSourceFailed, 0},
      {"skipped atom of size 4", pad(atom("skip", 4) + window), kSourceFailed, 0},
      {"ftyp, then any atoms, then moov", pad(atom("skip", 16, std::string(8, '\0')) + atom("abcd", 8) + window),
       kSourceOK, 2},
      {"moov after mdat", pad(WindowMovie(true)), kSourceOK, 2},
      {"no moov", pad(atom("ftyp", 16, std::string(8, '\0')) + atom("mdat", 1000, std::string(992, '\0'))),
       kSourceFailed, 0},
      {"only an unknown sample entry", unknown, kSourceOK, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(c.bytes), c.open);
    EXPECT_EQ(splitter->GetStreams()->Count(), c.streams);
    if (c.streams == 0) {
      EXPECT_EQ(splitter->GetTimeDuration(), -1);
      EXPECT_EQ(splitter->GetTimePosition(), -1);
      EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceEndOfData);
    } else {
      EXPECT_LT(PlayToEnd(100), 100);
      EXPECT_EQ(Frames(dests[0]->Samples()).size(), 8u);
      EXPECT_EQ(Frames(dests[1]->Samples()).size(), 10u);
      EXPECT_EQ(splitter->GetTimeDuration(), 80000000);
    }
  }

  // A null source, or one without byte positioning.
  splitter = VelmoraNew<C3GPSplitter>();
  EXPECT_EQ(splitter->SetSourceStream(nullptr), kSourceFailed);
  Var<DripSource> forward(MakeKitObject<DripSource>(pad(window), 4096, 0));
  EXPECT_EQ(splitter->SetSourceStream(forward.get()), kSourceFailed);
  EXPECT_EQ(splitter->GetStreams()->Count(), 0);

  // An audio-only movie reports the audio position; its only track seeks.
  TableSpec a = OneChunk(10);
  a.stts = {{10, 800}};
  ASSERT_EQ(Open(pad(MovieOfTracks({{SoundEntry("mp4a", 1, 16, 8000), a, 1000}}, std::string(100, 'y')))), 0);
  EXPECT_EQ(splitter->GetTimePosition(), 0);
  splitter->ProcessSample(nullptr);
  EXPECT_EQ(splitter->GetTimePosition(), 8000000);
  EXPECT_EQ(splitter->SetTimePosition(20000000, 0), 0);
  EXPECT_EQ(splitter->GetTimePosition(), 16000000);

  // The stream's own answers: SetDestMedia(null) lets go and answers -1; a type offered
  // back is accepted only when equal.
  ASSERT_EQ(Open(pad(window)), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  EXPECT_EQ(streams->TGetIndexed(0)->SetDestMedia(nullptr), kSourceFailed);
  EXPECT_EQ(streams->TGetIndexed(0)->SetDestMediaType(TypeOf(0).get()), 0);
  EXPECT_EQ(streams->TGetIndexed(0)->SetDestMediaType(TypeOf(1).get()), kSourceFailed);
  EXPECT_EQ(streams->TGetIndexed(0)->GetDestSupportedMediaTypes()->Count(), 1);
  EXPECT_LT(PlayToEnd(100), 100);
  EXPECT_TRUE(dests[0]->Samples().empty());
}

// A fragmented movie (ffmpeg's empty 'moov' with 'mvex', the samples in 'moof' fragments)
// is refused at opening with its own code (the user is told why, and no other splitter
// is tried), rather than opened with no stream (which played nothing and finished as if
// played); so is the same movie with the 'mvex' of an otherwise whole movie.
TEST_F(Mp4SplitterTest, AFragmentedMovieIsRefused) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac_fragmented.mp4"}));
  const std::string fragmented = Fixture("mp4_avc_aac_fragmented.mp4");
  ASSERT_NE(fragmented.find("mvex"), std::string::npos);
  ASSERT_NE(fragmented.find("moof"), std::string::npos);
  EXPECT_EQ(Open(fragmented), kSourceKindNotPlayed);
  EXPECT_EQ(splitter->GetStreams()->Count(), 0);
  EXPECT_EQ(splitter->GetTimeDuration(), -1);
  // The same bytes with the atom renamed open (with whatever the empty tables give).
  std::string plain = fragmented;
  plain.replace(plain.find("mvex"), 4, "free");
  EXPECT_EQ(Open(plain), kSourceOK);
}

// Cut and bit-flipped files (the movie header at the end and at the start): opening
// answers 0 or -1, and an opened file plays to -4 within a bounded number of calls, every
// sample no larger than the file.
TEST_F(Mp4SplitterTest, DamagedFilesEndCleanly) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4", "mp4_avc_aac_faststart.mp4"}));
  std::mt19937 rng(7);
  for (const char* name : {"mp4_avc_aac.mp4", "mp4_avc_aac_faststart.mp4"}) {
    const std::string whole = Fixture(name);
    std::vector<std::string> damaged;
    for (int k = 1; k < 16; ++k) damaged.push_back(whole.substr(0, whole.size() * size_t(k) / 16));
    for (int k = 0; k < 24; ++k) {
      std::string b = whole;
      const size_t moov = b.find("moov");
      for (int f = 0; f < 1 + k % 4; ++f) {
        // Mostly inside the movie header, where a flip changes sizes, counts and offsets.
        const size_t at = f % 2 == 0 && moov != std::string::npos ? moov + rng() % (b.size() - moov) : rng() % b.size();
        b[at] = char(b[at] ^ (1 << (rng() % 8)));
      }
      damaged.push_back(b);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(std::string(name) + " #" + std::to_string(i));
      const int r = Open(damaged[i]);
      EXPECT_TRUE(r == 0 || r == kSourceFailed) << r;
      EXPECT_LT(PlayToEnd(20000), 20000);
      for (auto& d : dests)
        for (const RecordedSample& s : d->Samples()) EXPECT_LE(size_t(s.size), damaged[i].size() + 4096);
    }
  }
}

}  // namespace
}  // namespace velmora::test
