// The audio decoder base with a fake decoder that turns every input byte into numbered
// 16-bit values: block sizes, block times, the clock's resynchronisation, held PCM at a
// flush and at the end, opening rules and the output type.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Engine/Common/VelmoraAudioDecoder.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using velmora::test::FakeDest;
using velmora::test::RecordedSample;

namespace {

// Each input byte decodes into valuesPerByte values of a running counter.
class FakeAudioDecoder : public CVelmoraAudioDecoder {
 public:
  int valuesPerByte = 4;
  int maxConsume = INT_MAX;  // bytes one decode call takes at most
  int failAtCall = -1;       // this decode call (0-based) fails
  int initResult = 0, formatChangeResult = kMediaNotSupported;
  int growAtCall = -1;  // from this decode call on, the block size doubles
  std::vector<std::string> calls;
  std::vector<int> resets;
  int16_t next = 0;

  const char* GetModuleName() override { return "FakeAudioDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }
  using CVelmoraAudioDecoder::OutputFormat;

 protected:
  int CodecGetDestBufferSize() override {
    const int base = CVelmoraAudioDecoder::CodecGetDestBufferSize();
    return growAtCall >= 0 && int(resets.size()) >= growAtCall ? 2 * base : base;
  }
  int AudioDecoderInit(const SVelmoraPCMAudio*, unsigned int code) override {
    calls.push_back("Init " + std::to_string(code));
    return initResult;
  }
  int AudioDecoderClose() override {
    calls.push_back("Close");
    return 0;
  }
  int AudioDecoderFormatChange(const SVelmoraPCMAudio*) override {
    calls.push_back("FormatChange");
    return formatChangeResult;
  }
  int AudioDecoderDecodeFrame(unsigned char*, int* inputLength, short* output, int* outputLength,
                              int reset) override {
    resets.push_back(reset);
    if (int(resets.size()) - 1 == failAtCall) return -1;
    const int consumed = std::min({*inputLength, *outputLength / valuesPerByte, maxConsume});
    for (int i = 0; i < consumed * valuesPerByte; ++i) output[i] = next++;
    *inputLength = consumed;
    *outputLength = consumed * valuesPerByte;
    return 0;
  }
};

SWaveFormatEx Wave(uint16_t tag, int rate, int channels) {
  SWaveFormatEx w;
  w.wFormatTag = tag;
  w.nChannels = uint16_t(channels);
  w.nSamplesPerSec = uint32_t(rate);
  w.nBlockAlign = uint16_t(channels * 2);
  w.wBitsPerSample = 16;
  w.nAvgBytesPerSec = uint32_t(rate * channels * 2);
  return w;
}

// All values of the recorded samples, in order.
std::vector<int16_t> Values(const std::vector<RecordedSample>& samples) {
  std::vector<int16_t> v;
  for (const auto& s : samples) {
    const auto* p = reinterpret_cast<const int16_t*>(s.bytes.data());
    v.insert(v.end(), p, p + s.bytes.size() / 2);
  }
  return v;
}

class AudioDecoderTest : public test::CodecFixture<FakeAudioDecoder> {
 protected:
  VVelmoraMediaType AudioType(uint16_t tag, int rate, int channels, const SGUID* subtype = nullptr) {
    SWaveFormatEx w = Wave(tag, rate, channels);
    return records->CreateDShowAudioType(0, &w, subtype);
  }
  void Open(int rate = 44100, int channels = 2) {
    ASSERT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMP3, rate, channels)), 0);
    codec->SetDestMedia(dest);
  }
  // Sends n bytes of input.
  int Send(int n, int64_t time, uint32_t flags = 0) {
    std::vector<uint8_t> input(size_t(n), 0xAB);
    return codec->SendSample(input.data(), n, time, flags);
  }
};

TEST_F(AudioDecoderTest, StereoAt44100GivesBlocksOf14700BytesWithExactTimesAndLosesNothing) {
  Open();
  // 1152-frame packets: each input byte makes 4 values, two stereo frames.
  const int64_t t0 = 10'000'000;
  int64_t frames = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(Send(576, t0 + frames * 10'000'000 / 44100), 0);
    frames += 1152;
  }
  ASSERT_EQ(codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(codec->EndOfStream(), 0);

  const auto samples = dest->Samples();
  ASSERT_GE(samples.size(), 3u);
  const size_t blocks = samples.size() - 2;  // then the short block and the flush
  int64_t values = 0;
  for (size_t j = 0; j < samples.size() - 1; ++j) {
    const auto& s = samples[j];
    if (j < blocks) {
      EXPECT_EQ(s.size, 14700) << j;
    }
    // 44,100 Hz stereo: 16 times the time of one byte is 160,000,000 / 176,400 = 907.
    EXPECT_EQ(s.time, t0 + ((2 * values * 907) >> 4)) << j;
    EXPECT_EQ(s.flags, kSampleKeyFrame) << j;
    values += s.size / 2;
  }
  EXPECT_EQ(samples[blocks].size, 40 * 1152 * 4 - int(blocks) * 14700);
  EXPECT_EQ(samples.back().size, 0);
  EXPECT_EQ(samples.back().flags, kSampleFlush);
  EXPECT_EQ(dest->ends, 1);
  // Every value once, in order.
  const auto v = Values(samples);
  ASSERT_EQ(v.size(), size_t(40 * 1152 * 2));
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != int16_t(i)) FAIL() << "value " << i;
  }
}

TEST_F(AudioDecoderTest, TheClockMovesOnlyForDifferencesAbove100ms) {
  struct Case {
    int64_t offset;  // of the second packet's time from the counted time
    bool moves;
  } cases[] = {{0, false}, {1'000'000, false}, {-1'000'000, false}, {1'000'001, true}, {-1'000'001, true},
               {50'000'000, true}};
  // One byte makes two stereo frames; a block is 3675 frames (7350 values).
  const int64_t blockTime = (2 * int64_t(7350) * 907) >> 4;     // counted time of the held PCM
  const int64_t heldDuration = (2 * int64_t(3674) * 907) >> 4;  // of the 3674 values held
  for (const Case& c : cases) {
    Reset();
    Open();
    ASSERT_EQ(Send(2756, 0), 0);  // 11024 values: one block out, 3674 held
    // The second packet starts where the held PCM ends, by the counted clock, plus offset.
    ASSERT_EQ(Send(2756, blockTime + heldDuration + c.offset), 0);
    const auto s = dest->Samples();
    ASSERT_GE(s.size(), 2u) << c.offset;
    EXPECT_EQ(s[0].time, 0);
    // When the clock moves, the held PCM takes the new sample's time less its own length.
    EXPECT_EQ(s[1].time, c.moves ? blockTime + c.offset : blockTime) << c.offset;
  }
}

TEST_F(AudioDecoderTest, NewSegmentDropsHeldPcmAndInputAndRestartsTheClock) {
  Open();
  codec->maxConsume = 100;             // ten calls of 400 values each
  ASSERT_EQ(Send(1000, 5'000'000), 0);
  codec->maxConsume = INT_MAX;
  ASSERT_TRUE(dest->Samples().empty());  // 4000 values held, less than a block
  ASSERT_EQ(codec->NewSegment(), 0);
  EXPECT_EQ(dest->newSegments, 1);
  const size_t callsBefore = codec->resets.size();
  ASSERT_EQ(Send(2000, 90'000'000), 0);      // 8000 values: one block
  ASSERT_EQ(dest->Samples().size(), 1u);
  EXPECT_EQ(dest->Samples()[0].time, 90'000'000);
  EXPECT_EQ(codec->resets[callsBefore], 1) << "the first decode after a new segment resets";
  // The block starts with the first value decoded after the new segment.
  const auto v = Values(dest->Samples());
  EXPECT_EQ(v.front(), int16_t(4000));
}

TEST_F(AudioDecoderTest, ADecodeErrorEndsTheSampleButKeepsWhatWasMade) {
  Open();
  codec->maxConsume = 1000;
  codec->failAtCall = 1;
  EXPECT_EQ(Send(3000, 0), 0);  // 4000 values, then the failure stops this sample
  EXPECT_TRUE(dest->Samples().empty());
  codec->failAtCall = -1;
  codec->maxConsume = INT_MAX;
  // The 2000 bytes left over come first, then these: 16000 values, two blocks out.
  EXPECT_EQ(Send(1000, 0), 0);
  const auto v = Values(dest->Samples());
  ASSERT_EQ(v.size(), 14700u);
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], int16_t(i));
}

TEST_F(AudioDecoderTest, AnEmptySampleIsPassedOnWhileTheDecoderIsClosed) {
  Open();
  ASSERT_EQ(codec->EndOfStream(), 0);  // closes the decoder and disconnects
  codec->SetDestMedia(dest);           // connected again, still closed
  EXPECT_EQ(codec->SendSample(nullptr, 0, 77, kSampleFlush), 0);
  EXPECT_EQ(Send(10, 0), kMediaNotConnected);
  const auto s = dest->Samples();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].time, 77);
  EXPECT_EQ(s[0].flags, kSampleFlush);
}

TEST_F(AudioDecoderTest, OpeningRules) {
  const SGUID mpeg2 = SGUID_MEDIASUBTYPE_MPEG2_AUDIO;
  EXPECT_EQ(codec->SetMediaType(nullptr), kMediaNullArgument);
  // MPEG audio by its own GUID opens with 0x50, a format tag with the tag.
  ASSERT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMPEG, 48000, 2, &mpeg2)), 0);
  EXPECT_EQ(codec->calls, (std::vector<std::string>{"Init 80"}));
  // The same code again: the decoder is asked to take the new format; it refuses, so it
  // is opened anew; when it accepts, it stays.
  ASSERT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMPEG, 44100, 2, &mpeg2)), 0);
  codec->formatChangeResult = 0;
  ASSERT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMPEG, 32000, 1, &mpeg2)), 0);
  EXPECT_EQ(codec->calls,
            (std::vector<std::string>{"Init 80", "FormatChange", "Close", "Init 80", "FormatChange"}));
  EXPECT_EQ(codec->OutputFormat().sampleRate, 32000);
  EXPECT_EQ(codec->OutputFormat().blockAlign, 2);
  // Another codec while one is open: the open decoder stays as it is.
  ASSERT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagAAC, 44100, 2)), 0);
  EXPECT_EQ(codec->calls.size(), 5u);
  // A video type, or formats no block can be made for, close it.
  VVelmoraDSTypeConstructor recs(VelmoraCreate);
  SBitmapInfoHeader h = test::BitmapHeader(16, 16, 0, 24);
  EXPECT_EQ(codec->SetMediaType(recs->CreateDShowVideoType(0, &h, 0, 0)), kMediaWrongType);
  EXPECT_EQ(codec->calls.back(), "Close");
  for (auto [rate, channels] : {std::pair{0, 2}, {1'000'000, 2}, {44100, 0}, {44100, 40}})
    EXPECT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMP3, rate, channels)), kMediaFailed) << rate;
  codec->initResult = -5;
  EXPECT_EQ(codec->SetMediaType(AudioType(kWaveFormatTagMP3, 44100, 2)), -5);
  EXPECT_FALSE(codec->GetDestMediaType());
}

TEST_F(AudioDecoderTest, OutputTypeAndItsNegotiation) {
  EXPECT_EQ(codec->GetComments().Length(), 0);
  Open(44100, 2);
  std::u16string comments(codec->GetComments().Text());
  EXPECT_EQ(comments, u"44100x2");
  VVelmoraMediaType out = codec->GetDestMediaType();
  ASSERT_TRUE(out);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType audio = types->QueryAudioType(out);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->GetAudioType()->bitsPerSample, 16);
  EXPECT_EQ(audio->GetAudioType()->blockAlign, 4);
  EXPECT_EQ(codec->GetDestSupportedMediaTypes()->Count(), 1);
  // Its own type is accepted; another rate or channel count is not; nor non-PCM.
  EXPECT_EQ(codec->SetDestMediaType(out), 0);
  EXPECT_EQ(codec->SetDestMediaType(AudioType(kWaveFormatTagPCM, 48000, 2)), kMediaWrongType);
  EXPECT_EQ(codec->SetDestMediaType(AudioType(kWaveFormatTagPCM, 44100, 1)), kMediaWrongType);
  EXPECT_EQ(codec->SetDestMediaType(AudioType(kWaveFormatTagMP3, 44100, 2)), kMediaFailed);
  EXPECT_EQ(codec->SetDestMediaType(nullptr), kMediaNullArgument);
  ASSERT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(codec->SetDestMediaType(out), kMediaNotConnected);
}

TEST_F(AudioDecoderTest, ABlockSizeRaisedWhileDecodingGrowsTheOutputBufferAndLosesNothing) {
  Open();
  codec->growAtCall = 20;  // after the first blocks
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Send(576, 0), 0);
  ASSERT_EQ(codec->EndOfStream(), 0);
  const auto samples = dest->Samples();
  ASSERT_GE(samples.size(), 4u);
  // Blocks of the announced size until the decoder raises it, then of the new size.
  EXPECT_EQ(samples.front().size, 14700);
  EXPECT_EQ(samples[samples.size() - 2].size, 29400);
  const auto v = Values(samples);
  ASSERT_EQ(v.size(), size_t(40 * 576 * 4));
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != int16_t(i)) FAIL() << "value " << i;
  }
}

TEST_F(AudioDecoderTest, BlocksMadeFromSamplesWithoutTimeAreStampedFromTheCount) {
  Open();
  ASSERT_EQ(Send(576, 5'000'000), 0);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Send(576, 0, kSampleNoTime), 0);
  const auto samples = dest->Samples();
  ASSERT_GE(samples.size(), 2u);
  int64_t values = 0;
  for (const auto& s : samples) {
    EXPECT_EQ(s.flags, kSampleKeyFrame);
    EXPECT_EQ(s.time, 5'000'000 + ((2 * values * 907) >> 4));
    values += s.size / 2;
  }
}

}  // namespace
