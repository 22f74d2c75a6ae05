// The MP3 module against libmad decoding each whole file in one buffer (the reference
// harness below) and against madplay: the same PCM whatever the sample boundaries, with
// junk in the stream, after a discontinuity (no frame lost), behind the MP3 splitter
// (an encoder's tag frame not played), and in the
// announced layout when a file's channel count differs from it; the 16-bit cut and the
// room rule of the plain functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"
#include "Engine/Plugins/MadMP3Decoder/MadMP3Decoder.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"
#include "tests/support/AudioCodecKit.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/LibmadReference.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string s = ReadFileBytes(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

class MadMP3DecoderTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() { PrepareCodecFixtures({"sine_mp3.mp3", "duet_mp3_48k.mp3", "duet_mp3_vbr.mp3"}); }

  static VVelmoraMediaType Mp3Type(int channels, int rate, uint16_t tag = kWaveFormatTagMP3,
                                   const SGUID* subtype = nullptr) {
    return AudioTypeWithExtra(tag, channels, rate, 0, {}, subtype);
  }
  // The module's PCM for a stream sent in the given pieces, flushed at the end.
  static std::vector<int16_t> Decode(IVelmoraMediaType* type, const std::vector<std::vector<uint8_t>>& pieces,
                                     size_t discontinuityAt = size_t(-1)) {
    DecodeRun<CMadMP3Decoder> run;
    EXPECT_EQ(run.Open(type), 0);
    for (size_t i = 0; i < pieces.size(); ++i)
      EXPECT_EQ(run.Send(pieces[i], 0, i == discontinuityAt ? kSampleDiscontinuity : 0), 0);
    EXPECT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
    EXPECT_EQ(run.End(), 0);
    return run.Pcm();
  }
};

TEST_F(MadMP3DecoderTest, AcceptsTheMpegAudioTagsOnly) {
  const SGUID mpeg = SGUID_MEDIASUBTYPE_MPEG2_AUDIO, mp4a = VelmoraFourCCGUID("MP4A");
  struct Case {
    uint16_t tag;
    const SGUID* subtype;
    int result;
  } cases[] = {
      {kWaveFormatTagMP3, nullptr, 0},   {kWaveFormatTagMPEG, nullptr, 0},     {0x1234, &mpeg, 0},
      {kWaveFormatTagAAC, nullptr, -1},  {kWaveFormatTagPCM, nullptr, -1},     {kWaveFormatTagMP3, &mp4a, -1},
  };
  for (const Case& c : cases) {
    DecodeRun<CMadMP3Decoder> run;
    EXPECT_EQ(run.Open(Mp3Type(2, 44100, c.tag, c.subtype)), c.result) << c.tag;
    EXPECT_EQ(bool(run.codec->GetDestMediaType()), c.result == 0) << c.tag;
  }
}

TEST_F(MadMP3DecoderTest, FixturesEqualLibmadWhereverTheSamplesAreCut) {
  struct Case {
    const char* name;
    int channels, rate;
  } cases[] = {{"sine_mp3.mp3", 1, 44100}, {"duet_mp3_48k.mp3", 2, 48000}, {"duet_mp3_vbr.mp3", 2, 44100}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = FileBytes(CodecFixturePath(c.name));
    ASSERT_GT(bytes.size(), 10000u) << c.name;
    const std::vector<int16_t> reference = LibmadReference(bytes);
    ASSERT_GT(reference.size(), size_t(c.rate) * c.channels) << c.name;  // more than a second
    // Random pieces: tiny ones, about a frame, several frames.
    for (unsigned seed : {1u, 2u, 3u}) {
      const size_t most = seed == 1 ? 7 : seed == 2 ? 600 : 5000;
      const auto pcm = Decode(Mp3Type(c.channels, c.rate), SplitRandomly(bytes, seed, most));
      EXPECT_EQ(FirstDifference(pcm, reference), -1) << c.name << " pieces up to " << most;
    }
  }
  // The demultiplexer's samples (one frame each; no Xing frame).
  AvAudioTrack track;
  ASSERT_TRUE(AvReadAudioTrack(CodecFixturePath("duet_mp3_48k.mp3"), &track));
  std::vector<std::vector<uint8_t>> frames;
  for (const auto& p : track.packets) frames.push_back(p.data);
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(2, 48000), frames),
                            LibmadReference(FileBytes(CodecFixturePath("duet_mp3_48k.mp3")))),
            -1);
}

TEST_F(MadMP3DecoderTest, WithinOneStepOfMadplayWithoutDither) {
  // madplay rounds where the engine cuts: every value is the same or one step away.
  const std::string path = CodecFixturePath("duet_mp3_48k.mp3");
  const std::vector<int16_t> madplay =
      Pcm16(RunCommand("madplay -Q --no-dither -b 16 -o raw:- '" + path + "' 2>/dev/null"));
  const std::vector<int16_t> pcm = Decode(Mp3Type(2, 48000), {FileBytes(path)});
  ASSERT_EQ(pcm.size(), madplay.size());
  int off = 0;
  for (size_t i = 0; i < pcm.size(); ++i) off += std::abs(pcm[i] - madplay[i]) > 1;
  EXPECT_EQ(off, 0);
}

TEST_F(MadMP3DecoderTest, JunkBetweenFramesIsSkippedAsLibmadSkipsIt) {
  // 20,000 bytes without a sync word in front, and 9,000 between two frames: more than
  // the carry buffer holds, in one piece and in random pieces.
  const std::string path = CodecFixturePath("sine_mp3.mp3");
  AvAudioTrack track;
  ASSERT_TRUE(AvReadAudioTrack(path, &track));
  std::vector<uint8_t> bytes(20000, 'J');
  for (size_t i = 0; i < track.packets.size(); ++i) {
    if (i == track.packets.size() / 2) bytes.insert(bytes.end(), 9000, 0x00);
    bytes.insert(bytes.end(), track.packets[i].data.begin(), track.packets[i].data.end());
  }
  const std::vector<int16_t> reference = LibmadReference(bytes);
  ASSERT_GT(reference.size(), 80000u);
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(1, 44100), {bytes}), reference), -1);
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(1, 44100), SplitRandomly(bytes, 7, 3000)), reference), -1);
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(1, 44100), SplitRandomly(bytes, 8, 9000)), reference), -1);
}

// Free-format layer II frames of 7,000 bytes (silent ones: a header, then zeros) are
// larger than the carry buffer. The first two arrive in one piece (libmad measures their
// size and decodes them), the third and the file behind them in pieces of up to 3,000
// bytes: the third cannot be put together and is lost, but the stream behind it decodes
// as in one piece.
TEST_F(MadMP3DecoderTest, AFrameLargerThanTheCarryBufferDoesNotStopTheStream) {
  std::vector<uint8_t> bytes;
  const int kFreeFrames = 3, kFreeSize = 7000;
  for (int i = 0; i < kFreeFrames; ++i) {
    const uint8_t header[4] = {0xFF, 0xFD, 0x00, 0xC0};  // MPEG-1 layer II, free bit rate, 44.1 kHz, mono
    bytes.insert(bytes.end(), header, header + 4);
    bytes.insert(bytes.end(), kFreeSize - 4, 0);
  }
  const std::vector<uint8_t> mp3 = FileBytes(CodecFixturePath("sine_mp3.mp3"));
  bytes.insert(bytes.end(), mp3.begin(), mp3.end());
  const std::vector<int16_t> reference = LibmadReference(bytes);
  ASSERT_EQ(reference.size(), kFreeFrames * 1152 + LibmadReference(mp3).size());  // silence, then the file

  const size_t first = 2 * kFreeSize + MAD_BUFFER_GUARD;
  std::vector<std::vector<uint8_t>> pieces = {std::vector<uint8_t>(bytes.begin(), bytes.begin() + first)};
  for (auto& p : SplitRandomly(std::vector<uint8_t>(bytes.begin() + first, bytes.end()), 5, 3000))
    pieces.push_back(std::move(p));
  std::vector<int16_t> expected(reference.begin(), reference.begin() + 2 * 1152);
  expected.insert(expected.end(), reference.begin() + kFreeFrames * 1152, reference.end());
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(1, 44100), pieces), expected), -1);

  // A first piece that ends 6,500 bytes into the third frame (libmad knows the frame
  // size, the frame is not all there, and its start is more than the carry buffer
  // holds), or pieces of up to 9,000 bytes: only the newest bytes of such a tail are
  // kept. Whatever became of the large frames, the file behind them comes out whole.
  const std::vector<int16_t> file = LibmadReference(mp3);
  for (size_t head : {size_t(2 * kFreeSize + 6500), first}) {
    pieces = {std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head))};
    for (auto& p : SplitRandomly(std::vector<uint8_t>(bytes.begin() + long(head), bytes.end()), 6, 9000))
      pieces.push_back(std::move(p));
    const std::vector<int16_t> pcm = Decode(Mp3Type(1, 44100), pieces);
    ASSERT_GE(pcm.size(), file.size());
    EXPECT_EQ(FirstDifference(std::vector<int16_t>(pcm.end() - long(file.size()), pcm.end()), file), -1) << head;
  }
}

// A discontinuity clears the synthesis filter as at the start and loses no frame: at the
// start every frame of the file plays (the first one too), in the middle the rest plays
// as a fresh decoder makes it, its first frames silent where their main data lay before
// the cut (so the frames after them keep their places).
TEST_F(MadMP3DecoderTest, EveryFrameAfterADiscontinuityPlays) {
  AvAudioTrack track;
  ASSERT_TRUE(AvReadAudioTrack(CodecFixturePath("duet_mp3_48k.mp3"), &track));
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> head, tail;
  const size_t k = 20;
  for (size_t i = 0; i < track.packets.size(); ++i) {
    frames.push_back(track.packets[i].data);
    (i < k ? head : tail).insert((i < k ? head : tail).end(), track.packets[i].data.begin(),
                                 track.packets[i].data.end());
  }
  const std::vector<int16_t> whole = LibmadReference(FileBytes(CodecFixturePath("duet_mp3_48k.mp3")));
  EXPECT_EQ(whole.size(), track.packets.size() * 1152 * 2);
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(2, 48000), frames, 0), whole), -1);
  // The head's last frame still waited for the 8 bytes after it when the discontinuity
  // started the stream afresh: it is not decoded.
  std::vector<int16_t> expected = LibmadReference(head);
  expected.resize(expected.size() - 1152 * 2);
  const std::vector<int16_t> rest = LibmadReference(tail);
  EXPECT_EQ(rest.size(), (track.packets.size() - k) * 1152 * 2) << "a frame of the rest is missing";
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(FirstDifference(Decode(Mp3Type(2, 48000), frames, k), expected), -1);
}

// lame's MPEG-2.5 mono 8 kHz file with CRC (and lame's Info frame first): every frame
// the stream holds becomes 576 samples, from the first sample's time on, as madplay
// decodes the file.
TEST_F(MadMP3DecoderTest, EveryFrameOfAnMpeg25FileWithCrcPlaysInTime) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp3_lame_mpeg25_crc.mp3"}));
  const std::string path = CodecFixturePath("mp3_lame_mpeg25_crc.mp3");
  const std::vector<uint8_t> bytes = FileBytes(path);
  const size_t frames = bytes.size() / 144;  // 16 kbit/s at 8 kHz: 144-byte frames, no padding
  ASSERT_EQ(bytes.size(), frames * 144);
  const std::vector<int16_t> madplay = Pcm16(RunCommand("madplay -Q --no-dither -b 16 -o raw:- '" + path + "' 2>/dev/null"));
  ASSERT_EQ(madplay.size(), frames * 576);
  DecodeRun<CMadMP3Decoder> run;
  ASSERT_EQ(run.Open(Mp3Type(1, 8000)), 0);
  for (size_t i = 0; i < frames; ++i) {
    const std::vector<uint8_t> frame(bytes.begin() + long(i * 144), bytes.begin() + long((i + 1) * 144));
    ASSERT_EQ(run.Send(frame, 5'000'000 + int64_t(i) * 720'000, i == 0 ? kSampleDiscontinuity : 0), 0);
  }
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(run.End(), 0);
  const std::vector<int16_t> pcm = run.Pcm();
  ASSERT_EQ(pcm.size(), madplay.size());
  int off = 0;
  for (size_t i = 0; i < pcm.size(); ++i) off += std::abs(pcm[i] - madplay[i]) > 1;
  EXPECT_EQ(off, 0);
  const auto blocks = run.Blocks();
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().time, 5'000'000);
}

// The MP3 track of a Matroska file, as the engine's splitter hands it on (a frame a
// sample, each with its time): every frame is decoded, from the first sample's time on.
TEST_F(MadMP3DecoderTest, EveryFrameOfAMatroskaTrackPlaysInTime) {
  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  ASSERT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(mkvtest::Fixture("mpeg4.mkv"))), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 2);
  Var<FakeDest> recorded(VelmoraNew<FakeDest>());
  streams->TGetIndexed(1)->SetDestMedia(recorded);
  while (splitter->ProcessSample(nullptr) == 0) {
  }
  std::vector<RecordedSample> frames;
  std::vector<uint8_t> joined;
  for (const RecordedSample& r : recorded->Samples())
    if (r.size > 0) {
      frames.push_back(r);
      joined.insert(joined.end(), r.bytes.begin(), r.bytes.end());
    }
  ASSERT_GT(frames.size(), 50u);
  DecodeRun<CMadMP3Decoder> run;
  ASSERT_EQ(run.Open(streams->TGetIndexed(1)->GetDestMediaType()), 0);
  for (size_t i = 0; i < frames.size(); ++i)
    ASSERT_EQ(run.Send(frames[i].bytes, frames[i].time, frames[i].flags | (i == 0 ? kSampleDiscontinuity : 0)), 0);
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(run.End(), 0);
  const std::vector<int16_t> reference = LibmadReference(joined);
  const std::vector<int16_t> pcm = run.Pcm();
  ASSERT_EQ(reference.size() % (frames.size() * 1152), 0u) << "1,152 samples a frame, in the file's channels";
  EXPECT_EQ(pcm.size(), reference.size());
  EXPECT_EQ(FirstDifference(pcm, reference), -1);
  ASSERT_FALSE(run.Blocks().empty());
  EXPECT_EQ(run.Blocks().front().time, frames.front().time);
  splitter.Release();
}

// lame's -V 2 file through the MP3 splitter: its Xing tag frame, which libmad decodes as
// a frame of silence, is not played; the sound starts at time 0 with the first frame
// that holds some.
TEST_F(MadMP3DecoderTest, ALameFileSoundsFromItsFirstSoundFrame) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp3_lame_v2.mp3"}));
  const std::vector<uint8_t> bytes = FileBytes(CodecFixturePath("mp3_lame_v2.mp3"));
  Var<CMP3Splitter> splitter(VelmoraNew<CMP3Splitter>());
  // The splitter reads in place: through the engine's document cache over the bytes.
  Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> cache(VelmoraCreate);
  ASSERT_TRUE(cache);
  cache->SetCacheParams(64, 131072, false, 1);
  cache->SetSourceStream(MakeKitObject<MemorySource>(std::string(bytes.begin(), bytes.end())));
  ASSERT_EQ(splitter->SetSourceStream(cache), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 1);
  Var<FakeDest> recorded(VelmoraNew<FakeDest>());
  streams->TGetIndexed(0)->SetDestMedia(recorded);
  while (splitter->ProcessSample(nullptr) == 0) {
  }
  DecodeRun<CMadMP3Decoder> run;
  ASSERT_EQ(run.Open(streams->TGetIndexed(0)->GetDestMediaType()), 0);
  for (const RecordedSample& r : recorded->Samples()) {
    if (r.size == 0) continue;
    ASSERT_EQ(run.Send(r.bytes, r.time, r.flags), 0);
  }
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(run.End(), 0);
  const std::vector<int16_t> whole = LibmadReference(bytes);
  ASSERT_GT(whole.size(), 2u * 1152);
  for (size_t i = 0; i < 2 * 1152; ++i) ASSERT_EQ(whole[i], 0) << "libmad's first frame is the silent tag frame";
  const std::vector<int16_t> expected(whole.begin() + 2 * 1152, whole.end());
  const std::vector<int16_t> pcm = run.Pcm();
  EXPECT_EQ(pcm.size(), expected.size());
  EXPECT_EQ(FirstDifference(pcm, expected), -1);
  ASSERT_FALSE(run.Blocks().empty());
  EXPECT_EQ(run.Blocks().front().time, 0);
  splitter.Release();
}

TEST_F(MadMP3DecoderTest, FramesAreWrittenInTheAnnouncedLayout) {
  const std::vector<uint8_t> mono = FileBytes(CodecFixturePath("sine_mp3.mp3"));
  const std::vector<int16_t> monoReference = LibmadReference(mono);
  {
    // A mono file announced as stereo: both channels, so a second is 44,100 frames.
    DecodeRun<CMadMP3Decoder> run;
    ASSERT_EQ(run.Open(Mp3Type(2, 44100)), 0);
    EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), u"44100x2");
    ASSERT_EQ(run.Send(mono, 1'000'000), 0);
    ASSERT_EQ(run.End(), 0);
    const std::vector<int16_t> pcm = run.Pcm();
    ASSERT_EQ(pcm.size(), 2 * monoReference.size());
    for (size_t i = 0; i < monoReference.size(); ++i) {
      if (pcm[2 * i] != monoReference[i] || pcm[2 * i + 1] != monoReference[i]) FAIL() << "frame " << i;
    }
    // The blocks' times run at the file's speed.
    const auto blocks = run.Blocks();
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_NEAR(double(blocks.back().time - blocks.front().time),
                (pcm.size() / 2 - blocks.back().size / 4) * 1e7 / 44100, 1000.0);
  }
  {
    // A stereo file announced as mono: the average of the two channels.
    const std::vector<uint8_t> stereo = FileBytes(CodecFixturePath("duet_mp3_48k.mp3"));
    const std::vector<int16_t> reference = LibmadReference(stereo);
    const std::vector<int16_t> pcm = Decode(Mp3Type(1, 48000), {stereo});
    ASSERT_EQ(pcm.size() * 2, reference.size());
    int off = 0;
    for (size_t i = 0; i < pcm.size(); ++i)
      off += std::abs(pcm[i] - (reference[2 * i] + reference[2 * i + 1]) / 2) > 1;
    EXPECT_EQ(off, 0);
  }
}

TEST(MadLibTest, SixteenBitCut) {
  struct Case {
    mad_fixed_t v;
    short expected;
  } cases[] = {
      {0, 0},
      {8191, 0},
      {8192, 1},
      {-1, -1},
      {MAD_F_ONE - 1, 32767},
      {MAD_F_ONE, 32767},
      {MAD_F_ONE + 12345, 32767},
      {-MAD_F_ONE + 1, -32768},
      {-MAD_F_ONE, -32767},
      {-MAD_F_ONE - 1, -32767},
      {MAD_F_MIN, -32767},
  };
  for (const Case& c : cases) EXPECT_EQ(MadFixedTo16(c.v), c.expected) << c.v;
}

// The plain functions: a room of exactly one frame is short; one value more takes it.
// A frame that waits for room is counted consumed and comes out at the next call.
TEST(MadLibTest, AFrameNeedsOneValueMoreThanItsSize) {
  const std::string path = CodecFixturePath("sine_mp3.mp3");
  ASSERT_FALSE(path.empty());
  std::vector<uint8_t> bytes = FileBytes(path);
  STMADDataStruct* d = InitCodecA(0x55, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(InitCodecA(0xFF, 1), nullptr);
  std::vector<short> out(1153);
  int in = int(bytes.size()), room = 1152;
  EXPECT_EQ(DecodeFrameA(d, bytes.data(), &in, out.data(), &room, 0), (1 << 16) + 1);
  EXPECT_EQ(room, 0);
  ASSERT_GT(in, 0);  // the first frame: consumed, waiting
  const int first = in;
  int in2 = int(bytes.size()) - first;
  room = 1153;
  EXPECT_EQ(DecodeFrameA(d, bytes.data() + first, &in2, out.data(), &room, 0), (1 << 16) + 1);
  EXPECT_EQ(room, 1152);  // the waiting frame; the next one is short again
  EXPECT_GT(in2, 0);
  int none = 0;
  room = 5;
  EXPECT_EQ(DecodeFrameA(d, nullptr, &none, out.data(), &room, 0), -1);
  CloseCodecA(d);
}

}  // namespace
