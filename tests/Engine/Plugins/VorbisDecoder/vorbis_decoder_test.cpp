// The Vorbis codec over a scripted library (every call recorded; each audio byte makes
// two frames of numbered values): the three kinds of format block and their errors,
// headers read while the type is set, the silent first packet, fixed-size packets and
// their times, PCM blocks and their times, flush, new segment, a new stream after the
// end, and library errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Plugins/VorbisDecoder/VelmoraVorbisDecoder.h"
#include "tests/support/AudioCodecKit.h"
#include "tests/support/VorbisKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class FakeVorbisDecoder : public CVelmoraVorbisDecoder {
 public:
  struct Packet {
    std::vector<uint8_t> bytes;
    int64_t number = 0;
    int bos = 0;
    int64_t time = 0;
  };
  std::vector<std::string> calls;
  std::vector<Packet> headers, synthesized;  // what HeaderIn and Synthesis were given
  int framesPerByte = 2;
  int synthesisInitResult = 0;
  int channels = 0, rate = 0;  // the library's view of the stream
  int pending = 0, made = 0;
  int16_t next = 0;

  std::string Calls() const {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : " ") + c;
    return s;
  }

 protected:
  int GetChannels() override { return channels; }
  int GetSampleRate() override { return rate; }
  int PrepareToSend(int maxFrames, int c, int16_t* out, int* frames) override {
    *frames = std::min(pending, maxFrames);
    for (int i = 0; i < *frames * c; ++i) out[i] = next++;
    return *frames > 0 ? 1 : 0;
  }
  int VorbisSynthesisRestart() override { return Call("Restart"); }
  int VorbisInfoInit() override { return Call("InfoInit"); }
  int VorbisCommentInit() override { return Call("CommentInit"); }
  int VorbisSynthesisHeaderin(ogg_packet* p) override {
    Record(&headers, p);
    calls.push_back("HeaderIn" + std::to_string(p->packet[0]));
    if (p->packet[0] == 1 && p->bytes >= 6) {
      channels = p->packet[1];
      rate = int(uint32_t(p->packet[2]) | uint32_t(p->packet[3]) << 8 | uint32_t(p->packet[4]) << 16 |
                 uint32_t(p->packet[5]) << 24);
    }
    return p->packet[0] & 1 ? 0 : -1;
  }
  int VorbisSynthesisInit() override {
    Call("SynthesisInit");
    return synthesisInitResult;
  }
  int VorbisBlockInit() override { return Call("BlockInit"); }
  int VorbisSynthesis(ogg_packet* p, int) override {
    Record(&synthesized, p);
    calls.push_back("Synthesis" + std::to_string(p->bytes));
    if ((p->packet[0] & 1) || p->packet[0] == 0xEE) return -1;  // a header, or a damaged packet
    made = p->bytes == 1 ? 0 : int(p->bytes) * framesPerByte;
    return 0;
  }
  int VorbisSynthesisBlockin() override {
    pending += made;
    made = 0;
    return Call("Blockin");
  }
  int VorbisSynthesisRead(int frames) override {
    pending -= frames;
    return 0;
  }
  int VorbisBlockClear() override { return Call("BlockClear"); }
  int VorbisDspClear() override { return Call("DspClear"); }
  int VorbisCommentClear() override { return Call("CommentClear"); }
  int VorbisInfoClear() override {
    channels = rate = 0;
    return Call("InfoClear");
  }

 private:
  int Call(const char* what) {
    calls.push_back(what);
    return 0;
  }
  static void Record(std::vector<Packet>* list, const ogg_packet* p) {
    Packet k;
    k.bytes.assign(p->packet, p->packet + p->bytes);
    k.number = p->packetno;
    k.bos = int(p->b_o_s);
    k.time = p->granulepos;
    list->push_back(std::move(k));
  }
};

// The scripted library's headers: identification (channels, rate), comment, setup.
VorbisHeaders Headers(int channels, int rate) {
  std::vector<uint8_t> id = {1, uint8_t(channels), uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16),
                             uint8_t(rate >> 24)};
  return {id, {3, 'c', 'c'}, {5, 's', 's', 's'}};
}

std::vector<uint8_t> Audio(size_t bytes, uint8_t first = 0x00) {
  std::vector<uint8_t> a(bytes, 0x42);
  a[0] = first;
  return a;
}

class VorbisDecoderTest : public ServicesTest {};

TEST_F(VorbisDecoderTest, FormatKindsAndTheirErrors) {
  const VorbisHeaders h = Headers(2, 44100);
  std::vector<uint8_t> kind3Short = VorbisFormatBlock(3, 2, 44100, 0, h);
  kind3Short.resize(kind3Short.size() - 1);  // the last header one byte short
  std::vector<uint8_t> kind1Short = VorbisFormatBlock(1, 2, 44100, 1, h);
  kind1Short.resize(kind1Short.size() - 1);
  struct Case {
    const char* what;
    VVelmoraMediaType type;
    int result;
    const char16_t* comments;
  } cases[] = {
      {"kind 1", VorbisType(1, VorbisFormatBlock(1, 1, 8000, 1, h)), 0, u"44100x2"},
      {"kind 2 (headers to come: the block's layout)", VorbisType(2, VorbisFormatBlock(2, 1, 48000, 0, {})), 0,
       u"48000x1"},
      {"kind 3", VorbisType(3, VorbisFormatBlock(3, 2, 44100, 0, h)), 0, u"44100x2"},
      {"kind 3 headers beyond the block", VorbisType(3, kind3Short), kMediaFailed, nullptr},
      {"kind 1 headers beyond the block", VorbisType(1, kind1Short), kMediaFailed, nullptr},
      {"kind 1 block of 23 bytes", VorbisType(1, std::vector<uint8_t>(23, 0)), -24, nullptr},
      {"kind 2 block of 21 bytes", VorbisType(2, std::vector<uint8_t>(21, 0)), -24, nullptr},
      {"kind 3 without a block", VorbisType(3, {}), kMediaFailed, nullptr},
      {"kind 3 with 0 channels", VorbisType(3, VorbisFormatBlock(3, 0, 44100, 0, {})), kMediaFailed, nullptr},
      {"kind 3 with 33 channels", VorbisType(3, VorbisFormatBlock(3, 33, 44100, 0, {})), kMediaFailed, nullptr},
      {"kind 2 at 0 Hz", VorbisType(2, VorbisFormatBlock(2, 2, 0, 0, {})), kMediaFailed, nullptr},
      {"Vorbis 2 subtype, first format type",
       RecordType(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis2, SGUID_FORMAT_VorbisFormat,
                  VorbisFormatBlock(3, 2, 44100, 0, h)),
       -24, nullptr},
      {"video", RecordType(SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_Vorbis2, SGUID_FORMAT_VorbisFormat2,
                           VorbisFormatBlock(3, 2, 44100, 0, h)),
       -24, nullptr},
      {"a wave format of another tag",
       RecordType(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_MP3, SGUID_FORMAT_WaveFormatEx,
                  VorbisFormatBlock(1, 2, 44100, 1, h)),
       -24, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.type) << c.what;
    DecodeRun<FakeVorbisDecoder> run;
    EXPECT_EQ(run.codec->SetMediaType(c.type), c.result) << c.what;
    if (c.comments) {
      EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), c.comments) << c.what;
      EXPECT_TRUE(run.codec->GetDestMediaType()) << c.what;
    } else {
      EXPECT_FALSE(run.codec->GetDestMediaType()) << c.what;
    }
  }
  DecodeRun<FakeVorbisDecoder> run;
  EXPECT_EQ(run.codec->SetMediaType(nullptr), kMediaNullArgument);
}

TEST_F(VorbisDecoderTest, HeadersAreReadWithTheTypeAndTheFirstAudioSampleGivesPcm) {
  for (int kind : {1, 3}) {
    DecodeRun<FakeVorbisDecoder> run;
    // The block says 2 channels at 44.1 kHz, the identification header 1 at 22.05 kHz.
    ASSERT_EQ(run.Open(VorbisType(kind, VorbisFormatBlock(kind, 2, 44100, 1, Headers(1, 22050)))), 0);
    EXPECT_EQ(run.codec->Calls(),
              "BlockClear DspClear InfoClear CommentClear InfoInit CommentInit HeaderIn1 HeaderIn3 HeaderIn5");
    ASSERT_EQ(run.codec->headers.size(), 3u);
    EXPECT_EQ(run.codec->headers[0].bos, 1);
    EXPECT_EQ(run.codec->headers[0].number, 0);
    EXPECT_EQ(run.codec->headers[2].number, 2);
    EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), u"22050x1");

    run.codec->calls.clear();
    ASSERT_EQ(run.Send(Audio(100), 5'000'000), 0);
    // The silent one-byte packet goes first, with the real packet's time and number.
    EXPECT_EQ(run.codec->Calls(), "BlockClear DspClear SynthesisInit BlockInit Synthesis1 Blockin Synthesis100 Blockin");
    ASSERT_EQ(run.codec->synthesized.size(), 2u);
    EXPECT_EQ(run.codec->synthesized[0].number, 3);
    EXPECT_EQ(run.codec->synthesized[0].time, 5'000'000);
    EXPECT_EQ(run.codec->synthesized[1].number, 4);
    ASSERT_EQ(run.End(), 0);
    const auto blocks = run.Blocks();
    ASSERT_EQ(blocks.size(), 1u);  // the 200 frames, held until the end
    EXPECT_EQ(blocks[0].size, 400);
    EXPECT_EQ(blocks[0].time, 5'000'000);
  }
}

TEST_F(VorbisDecoderTest, KindTwoReadsItsHeadersFromTheStreamInOrder) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(2, VorbisFormatBlock(2, 2, 44100, 0, {}))), 0);
  const VorbisHeaders h = Headers(2, 44100);
  ASSERT_EQ(run.Send(h[0]), 0);
  EXPECT_EQ(run.Send(h[2]), kMediaFailed);  // the setup header before the comment header
  ASSERT_EQ(run.Send(h[1]), 0);
  ASSERT_EQ(run.Send(h[2]), 0);
  EXPECT_EQ(run.codec->headers.size(), 3u);  // the early setup header never reached the library
  ASSERT_EQ(run.Send(Audio(10)), 0);
  ASSERT_EQ(run.End(), 0);
  EXPECT_EQ(run.Pcm().size(), 2u * 20);
}

// A wave format's block alignment of 400 cuts a sample into packets of 400 bytes (the
// last one shorter); each packet's time is the one before plus the frames it made.
TEST_F(VorbisDecoderTest, FixedSizePacketsAndTheirTimes) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(1, VorbisFormatBlock(1, 1, 44100, 400, Headers(1, 44100)))), 0);
  run.codec->synthesized.clear();
  ASSERT_EQ(run.Send(Audio(1200), 1'000'000), 0);
  ASSERT_EQ(run.Send(Audio(1100), 2'000'000), 0);
  const auto& p = run.codec->synthesized;
  ASSERT_EQ(p.size(), 1u + 3 + 3);  // the silent packet, then 400 400 400 and 400 400 300
  const int sizes[] = {1, 400, 400, 400, 400, 400, 300};
  const int64_t step = 800 * 10'000'000LL / 44100;  // 800 frames
  const int64_t times[] = {1'000'000, 1'000'000, 1'000'000 + step, 1'000'000 + 2 * step,
                           2'000'000, 2'000'000 + step, 2'000'000 + 2 * step};
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(int(p[i].bytes.size()), sizes[i]) << i;
    EXPECT_EQ(p[i].time, times[i]) << i;
  }
  // A block alignment of 1: one packet per sample.
  DecodeRun<FakeVorbisDecoder> one;
  ASSERT_EQ(one.Open(VorbisType(1, VorbisFormatBlock(1, 1, 44100, 1, Headers(1, 44100)))), 0);
  one.codec->synthesized.clear();
  ASSERT_EQ(one.Send(Audio(1200)), 0);
  EXPECT_EQ(one.codec->synthesized.size(), 2u);
}

TEST_F(VorbisDecoderTest, PcmLeavesInBlocksWithTheTimesOfTheirFirstFramesAndTheRestAtAFlush) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(3, VorbisFormatBlock(3, 1, 44100, 0, Headers(1, 44100)))), 0);
  // 1,000 frames a sample; blocks of at least 3,675 frames (7,350 bytes).
  const int64_t t0 = 3'000'000;
  for (int k = 0; k < 13; ++k) ASSERT_EQ(run.Send(Audio(500), t0 + k * 1000 * 10'000'000LL / 44100, 0x8), 0);
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  const auto blocks = run.Blocks();
  ASSERT_GE(blocks.size(), 4u);
  int64_t frames = 0;
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    const bool last = i + 2 == blocks.size();
    if (!last) {
      EXPECT_GE(blocks[i].size, 7350) << i;
    }
    EXPECT_EQ(blocks[i].flags, last ? 0x8u : 0x8u | kSampleKeyFrame) << i;
    // Frame durations are whole 100-ns units here: within one unit per frame held.
    EXPECT_NEAR(double(blocks[i].time), double(t0 + frames * 10'000'000 / 44100), 3700.0) << i;
    frames += blocks[i].size / 2;
  }
  EXPECT_EQ(frames, 13 * 1000);
  EXPECT_EQ(blocks.back().size, 0);
  EXPECT_EQ(blocks.back().flags, kSampleFlush);
  const auto v = run.Pcm();
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != int16_t(i)) FAIL() << "value " << i;
  }
}

TEST_F(VorbisDecoderTest, NewSegmentDropsHeldPcmAndRestartsSynthesis) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(3, VorbisFormatBlock(3, 1, 44100, 0, Headers(1, 44100)))), 0);
  ASSERT_EQ(run.Send(Audio(500)), 0);
  run.codec->calls.clear();
  ASSERT_EQ(run.codec->NewSegment(), 0);
  EXPECT_EQ(run.codec->Calls(), "Restart");
  ASSERT_EQ(run.Send(Audio(100), 9'000'000), 0);
  ASSERT_EQ(run.End(), 0);
  const auto blocks = run.Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size, 400);
  EXPECT_EQ(blocks[0].time, 9'000'000);
  EXPECT_EQ(run.dest->newSegments, 1);
}

// After a flush headers are expected again: audio goes on decoding, and a new
// identification header starts a new stream (a chained one), here with one channel
// instead of two: its PCM leaves under a new output type.
TEST_F(VorbisDecoderTest, ANewStreamAfterAFlushStartsTheLibraryAfresh) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(3, VorbisFormatBlock(3, 2, 44100, 0, Headers(2, 44100)))), 0);
  ASSERT_EQ(run.Send(Audio(100)), 0);
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(run.Send(Audio(50)), 0);  // still the first stream
  const VorbisHeaders h = Headers(1, 22050);
  for (const auto& header : h) ASSERT_EQ(run.Send(header), 0);
  EXPECT_EQ(run.codec->headers.back().bytes, h[2]);
  ASSERT_EQ(run.Send(Audio(100)), 0);
  ASSERT_EQ(run.End(), 0);
  ASSERT_EQ(run.dest->types.size(), 1u);  // the second stream's type
  EXPECT_EQ(DescriptionOf(run.dest->types[0]).channels, 1);
  EXPECT_EQ(DescriptionOf(run.dest->types[0]).sampleRate, 22050);
  EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), u"22050x1");
  EXPECT_EQ(run.dest->Order(), "SSSTSE");  // the new type after the old stream's PCM
  const auto blocks = run.Blocks();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].size, 200 * 4);  // the first stream, pushed by the flush
  EXPECT_EQ(blocks[1].size, 0);        // the flush
  EXPECT_EQ(blocks[2].size, 100 * 4);  // its last sample, before the new type
  EXPECT_EQ(blocks[3].size, 200 * 2);  // the second stream, in one channel
}

TEST_F(VorbisDecoderTest, ALibraryErrorEndsOnlyItsSample) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(1, VorbisFormatBlock(1, 1, 44100, 100, Headers(1, 44100)))), 0);
  ASSERT_EQ(run.Send(Audio(100)), 0);
  run.codec->calls.clear();
  std::vector<uint8_t> sample = Audio(300);
  sample[100] = 0xEE;  // the second packet is damaged
  EXPECT_EQ(run.Send(sample), kMediaFailed);
  // The damaged packet's block is not taken in, and the third packet is not decoded.
  EXPECT_EQ(run.codec->Calls(), "Synthesis100 Blockin Synthesis100");
  EXPECT_EQ(run.Send(Audio(100)), 0);
  // A header while none is expected goes to synthesis and fails.
  EXPECT_EQ(run.Send(Headers(1, 44100)[1]), kMediaFailed);
  ASSERT_EQ(run.End(), 0);
  EXPECT_EQ(run.Pcm().size(), size_t(2 * (100 + 100 + 100)));
}

// Headers the library cannot start synthesis with are dropped: the library would take its
// half-built tables as good at a second start. Audio fails until new headers come.
TEST_F(VorbisDecoderTest, HeadersThatCannotStartSynthesisAreDropped) {
  DecodeRun<FakeVorbisDecoder> run;
  ASSERT_EQ(run.Open(VorbisType(2, VorbisFormatBlock(2, 1, 44100, 0, {}))), 0);
  for (const auto& h : Headers(1, 44100)) ASSERT_EQ(run.Send(h), 0);
  run.codec->synthesisInitResult = -1;
  EXPECT_EQ(run.Send(Audio(100)), kMediaFailed);
  run.codec->calls.clear();
  run.codec->synthesisInitResult = 0;
  EXPECT_EQ(run.Send(Audio(100)), kMediaFailed);
  EXPECT_EQ(run.codec->Calls(), "BlockClear DspClear");  // no second start on the old headers
  for (const auto& h : Headers(1, 44100)) ASSERT_EQ(run.Send(h), 0);
  ASSERT_EQ(run.Send(Audio(100)), 0);
  ASSERT_EQ(run.End(), 0);
  EXPECT_EQ(run.Pcm().size(), 200u);
}

}  // namespace
