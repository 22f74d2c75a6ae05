// The AAC module against the faad command-line tool (the same FAAD2 library): ADTS and
// MP4 fixtures from ffmpeg decode to the tool's PCM bit for bit, also when the samples
// are cut anywhere, after a discontinuity and when a transport stream's ADTS frames
// arrive under an AudioSpecificConfig; the accepted formats and the frame sizes that
// the configurations give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Plugins/FAADDecoder/FAADDecoder.h"
#include "tests/support/AudioCodecKit.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

const std::vector<uint8_t> kAdtsMarker = {'A', 'd', 'T', 's'};

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// "AdTs" followed by the ADTS header of the first frame.
std::vector<uint8_t> AdtsConfig(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> c = kAdtsMarker;
  c.insert(c.end(), frame.begin(), frame.begin() + 7);
  return c;
}

// The faad tool's raw 16-bit output for a file.
std::vector<int16_t> FaadReference(const std::string& path) {
  return Pcm16(RunCommand("faad -q -w -f 2 '" + path + "' 2>/dev/null"));
}

struct Fixture {
  std::string path;
  AvAudioTrack track;
};

Fixture Load(const std::string& name) {
  Fixture f;
  f.path = CodecFixturePath(name);
  EXPECT_FALSE(f.path.empty()) << name;
  if (!f.path.empty()) {
    EXPECT_TRUE(AvReadAudioTrack(f.path, &f.track)) << name;
  }
  return f;
}

class FAADDecoderTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    PrepareCodecFixtures({"sine_adts.aac", "duet_aac.m4a", "aac_mono_22k.aac"});
  }
  VVelmoraMediaType AdtsType(const Fixture& f) {
    return AudioTypeWithExtra(kWaveFormatTagAAC, f.track.channels, f.track.sampleRate, 16,
                              AdtsConfig(f.track.packets.at(0).data));
  }
};

TEST_F(FAADDecoderTest, AcceptsAacTagsWithSixteenBitsAndAConfiguration) {
  const std::vector<uint8_t> asc44 = Bytes({0x12, 0x10});  // AAC LC, 44.1 kHz, stereo
  const std::vector<uint8_t> adts = {'A', 'd', 'T', 's', 0xFF, 0xF1, 0x4C, 0x40, 0x20, 0x1F, 0xFC};
  const SGUID mp4a = VelmoraFourCCGUID("MP4A"), mp4aLower = VelmoraFourCCGUID("mp4a"),
              aac0 = VelmoraFourCCGUID("AAC0"), mp3 = SGUID_MEDIASUBTYPE_MP3;
  struct Case {
    const char* what;
    const SGUID* subtype;
    int bits;
    std::vector<uint8_t> extra;
    int result;
    const char16_t* comments;  // the output format when accepted
  } cases[] = {
      {"tag 0xFF", nullptr, 16, asc44, 0, u"44100x2"},
      {"MP4A", &mp4a, 16, asc44, 0, u"44100x2"},
      {"mp4a is upper-cased", &mp4aLower, 16, asc44, 0, u"44100x2"},
      {"AAC0", &aac0, 16, asc44, 0, u"44100x2"},
      {"AdTs and an ADTS header (48 kHz mono: stereo out)", nullptr, 16, adts, 0, u"48000x2"},
      {"0 bits per sample", nullptr, 0, asc44, kMediaFailed, nullptr},
      {"24 bits per sample", nullptr, 24, asc44, kMediaFailed, nullptr},
      {"no configuration", nullptr, 16, {}, kMediaFailed, nullptr},
      {"AdT is no AudioSpecificConfig", nullptr, 16, Bytes({'A', 'd', 'T'}), kMediaFailed, nullptr},
      {"AdTs without a header", nullptr, 16, kAdtsMarker, kMediaFailed, nullptr},
      {"object type 0", nullptr, 16, Bytes({0x00, 0x10}), kMediaFailed, nullptr},
      {"the MP3 tag", &mp3, 16, asc44, kMediaFailed, nullptr},
  };
  for (const Case& c : cases) {
    // The wave format says 8 kHz mono: the output follows FAAD2, not the wave format.
    DecodeRun<CFAADDecoder> run;
    EXPECT_EQ(run.Open(AudioTypeWithExtra(kWaveFormatTagAAC, 1, 8000, c.bits, c.extra, c.subtype)), c.result)
        << c.what;
    if (c.comments) {
      EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), c.comments) << c.what;
    }
    if (c.result < 0) {
      EXPECT_FALSE(run.codec->GetDestMediaType()) << c.what;
    }
  }
}

TEST_F(FAADDecoderTest, FrameBytesFollowTheConfiguration) {
  struct Case {
    const char* what;
    std::vector<uint8_t> config;
    int frameBytes;
  } cases[] = {
      {"LC 48 kHz stereo", Bytes({0x11, 0x90}), 1024 * 2 * 2},
      {"LC 48 kHz stereo, 960-sample frames", Bytes({0x11, 0x94}), 960 * 2 * 2},
      {"LC 22.05 kHz mono: upsampled, and stereo", Bytes({0x13, 0x88}), 1024 * 2 * 2 * 2},
      // Object type 5 (SBR), 24 kHz core, stereo, 48 kHz extension, then AAC LC.
      {"HE-AAC 24 to 48 kHz stereo", Bytes({0x2B, 0x11, 0x88, 0x00}), 1024 * 2 * 2 * 2},
      {"ADTS 44.1 kHz stereo", {'A', 'd', 'T', 's', 0xFF, 0xF1, 0x50, 0x80, 0x20, 0x1F, 0xFC}, 1024 * 2 * 2},
      {"ADTS 22.05 kHz mono: upsampled", {'A', 'd', 'T', 's', 0xFF, 0xF1, 0x5C, 0x40, 0x20, 0x1F, 0xFC},
       1024 * 2 * 2 * 2},
  };
  for (const Case& c : cases) {
    DecodeRun<CFAADDecoder> run;
    ASSERT_EQ(run.Open(AudioTypeWithExtra(kWaveFormatTagAAC, 2, 48000, 16, c.config)), 0) << c.what;
    EXPECT_EQ(run.codec->FrameBytes(), c.frameBytes) << c.what;
  }
}

TEST_F(FAADDecoderTest, AdtsAndMp4FixturesEqualTheFaadTool) {
  for (const char* name : {"sine_adts.aac", "aac_mono_22k.aac", "duet_aac.m4a"}) {
    const Fixture f = Load(name);
    ASSERT_FALSE(f.track.packets.empty()) << name;
    const bool mp4 = !f.track.extradata.empty();
    DecodeRun<CFAADDecoder> run;
    ASSERT_EQ(run.Open(mp4 ? AudioTypeWithExtra(kWaveFormatTagAAC, f.track.channels, f.track.sampleRate, 16,
                                                 f.track.extradata)
                           : AdtsType(f)),
              0)
        << name;
    int64_t time = 0;
    for (const auto& p : f.track.packets) {
      ASSERT_EQ(run.Send(p.data, time), 0);
      time += 10'000'000LL * 1024 / f.track.sampleRate;
    }
    ASSERT_EQ(run.End(), 0);
    const std::vector<int16_t> reference = FaadReference(f.path);
    ASSERT_GT(reference.size(), 80000u) << name;
    const std::vector<int16_t> pcm = run.Pcm();
    EXPECT_EQ(pcm.size(), reference.size()) << name;
    EXPECT_EQ(FirstDifference(pcm, reference), -1) << name;
  }
}

TEST_F(FAADDecoderTest, AdtsCutAnywhereGivesTheSamePcm) {
  const Fixture f = Load("sine_adts.aac");
  const std::string file = ReadFileBytes(f.path);
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  const std::vector<int16_t> reference = FaadReference(f.path);
  for (unsigned seed : {1u, 2u, 3u}) {
    DecodeRun<CFAADDecoder> run;
    ASSERT_EQ(run.Open(AdtsType(f)), 0);
    for (const auto& chunk : SplitRandomly(bytes, seed, seed == 1 ? 9 : 700)) ASSERT_EQ(run.Send(chunk), 0);
    ASSERT_EQ(run.End(), 0);
    EXPECT_EQ(FirstDifference(run.Pcm(), reference), -1) << "seed " << seed;
  }
}

TEST_F(FAADDecoderTest, ADiscontinuityOpensTheDecoderAgain) {
  const Fixture f = Load("sine_adts.aac");
  DecodeRun<CFAADDecoder> run;
  ASSERT_EQ(run.Open(AdtsType(f)), 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < f.track.packets.size(); ++i)
      ASSERT_EQ(run.Send(f.track.packets[i].data, 0, pass == 1 && i == 0 ? kSampleDiscontinuity : 0), 0);
  }
  ASSERT_EQ(run.End(), 0);
  // A fresh decoder gives no PCM for its first frame and starts its overlap from silence:
  // the second pass is the first one again.
  const std::vector<int16_t> reference = FaadReference(f.path);
  std::vector<int16_t> twice = reference;
  twice.insert(twice.end(), reference.begin(), reference.end());
  EXPECT_EQ(FirstDifference(run.Pcm(), twice), -1);
}

// A transport stream's splitter describes AAC by an AudioSpecificConfig (here 48 kHz
// stereo, not what the frames carry) but hands over ADTS frames of 22.05 kHz mono: the
// decoder is set up from the first frame's header, and FAAD2's PCM (twice the frames
// the configuration announced) comes out whole.
TEST_F(FAADDecoderTest, AdtsFramesUnderAnAudioSpecificConfigDecode) {
  const Fixture f = Load("aac_mono_22k.aac");
  DecodeRun<CFAADDecoder> run;
  ASSERT_EQ(run.Open(AudioTypeWithExtra(kWaveFormatTagAAC, 2, 48000, 16, Bytes({0x11, 0x90}))), 0);
  for (const auto& p : f.track.packets) ASSERT_EQ(run.Send(p.data), 0);
  ASSERT_EQ(run.End(), 0);
  const std::vector<int16_t> reference = FaadReference(f.path);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(FirstDifference(run.Pcm(), reference), -1);
}

class ExposedFAADDecoder : public CFAADDecoder {
 public:
  using CFAADDecoder::AudioDecoderDecodeFrame;
};

// The decoding hook itself, with rooms of exactly the size asked for (so that a write
// past the room is an overrun under AddressSanitizer): a frame larger than the room is
// held and the frame size grows to it; a room smaller than that frame is refused (-1,
// nothing consumed); the next large room gets the held frame first, then the next one.
TEST_F(FAADDecoderTest, AFrameLargerThanTheRoomIsHeldAndTheRoomGrows) {
  const Fixture f = Load("aac_mono_22k.aac");
  DecodeRun<ExposedFAADDecoder> run;
  // 22.05 kHz mono with 960-sample frames: 960 x 2 values, upsampled; the ADTS frames
  // that come (and set the decoder up again) have 1024-sample frames.
  ASSERT_EQ(run.Open(AudioTypeWithExtra(kWaveFormatTagAAC, 1, 22050, 16, Bytes({0x13, 0x8C}))), 0);
  ASSERT_EQ(run.codec->FrameBytes(), 7680);
  auto decode = [&](size_t packet, int room, int* consumed, std::vector<int16_t>* out) {
    std::vector<uint8_t> in = f.track.packets.at(packet).data;
    std::vector<short> buffer(static_cast<size_t>(room));
    int inLength = int(in.size()), outLength = room;
    const int r = run.codec->AudioDecoderDecodeFrame(in.data(), &inLength, buffer.data(), &outLength, 0);
    *consumed = inLength;
    out->assign(buffer.begin(), buffer.begin() + std::max(outLength, 0));
    return r;
  };
  int consumed = 0;
  std::vector<int16_t> out, all;
  ASSERT_EQ(decode(0, 3840, &consumed, &out), 0);  // FAAD2's first frame: no PCM
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(consumed, int(f.track.packets[0].data.size()));
  ASSERT_EQ(decode(1, 3840, &consumed, &out), 0);  // 4096 values: held
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(consumed, int(f.track.packets[1].data.size()));
  EXPECT_EQ(run.codec->FrameBytes(), 8192);
  EXPECT_EQ(decode(2, 4095, &consumed, &out), kMediaFailed);  // too small now
  EXPECT_EQ(consumed, 0);
  ASSERT_EQ(decode(2, 8192, &consumed, &out), 0);  // the held frame, then frame 2
  EXPECT_EQ(out.size(), 8192u);
  all = out;
  ASSERT_EQ(decode(3, 4096, &consumed, &out), 0);
  EXPECT_EQ(out.size(), 4096u);
  all.insert(all.end(), out.begin(), out.end());
  const std::vector<int16_t> reference = FaadReference(f.path);
  ASSERT_GE(reference.size(), all.size());
  EXPECT_EQ(FirstDifference(all, std::vector<int16_t>(reference.begin(), reference.begin() + long(all.size()))), -1);
}

TEST_F(FAADDecoderTest, FramesOfAnotherLayoutThanAnnouncedAreDropped) {
  // A 5.1 configuration, stereo ADTS frames: nothing is written in the wrong layout.
  const Fixture f = Load("sine_adts.aac");
  DecodeRun<CFAADDecoder> run;
  ASSERT_EQ(run.Open(AudioTypeWithExtra(kWaveFormatTagAAC, 6, 48000, 16, Bytes({0x11, 0xB0}))), 0);
  EXPECT_EQ(std::u16string(run.codec->GetComments().Text()), u"48000x6");
  for (const auto& p : f.track.packets) ASSERT_EQ(run.Send(p.data), 0);
  ASSERT_EQ(run.End(), 0);
  EXPECT_TRUE(run.Pcm().empty());
}

}  // namespace
