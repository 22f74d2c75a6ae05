// The five stream analysers on their own: crafted headers for the rules and the edges,
// ffmpeg's AAC configurations and MPEG-4 part 2 files (libavformat's rate, channels,
// width and height) and x264's parameter sets as oracles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"
#include "Engine/Plugins/MediaTypeAnalizers/Mpeg4VolReader.h"
#include "tests/Engine/Plugins/MPEGCommon/H264TestSupport.h"
#include "tests/Engine/Plugins/MediaTypeAnalizers/AnalizerTestKit.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Feeds stream headers to five analysers and checks the media type that comes back, or that none
// does. Each analyser test makes its own object and turns the returned type into a TypeRecord
// through RecordOf, so assertions work on plain GUIDs and format bytes. Expected values come from
// tables written by hand, from libavformat's reading of files, or from the H.264 builder.
// GenerateHollow and ExtractRTPInfo are checked beside the parsing, and the last test leaves
// parsing aside to look at how the global registry orders, names and shares the analysers.
const SGUID kAudio = SGUID_MEDIATYPE_Audio;
const SGUID kVideo = SGUID_MEDIATYPE_Video;
// These two are numeric wave format tags passed through the FourCC-to-GUID helper, not character
// codes. The tag 0x55 comes back as wFormatTag in the types that MpegAudioHeaders checks.
const SGUID kMP3 = VelmoraFourCCGUID(0x55u);
const SGUID kPCM = VelmoraFourCCGUID(1u);

class Analizers : public ServicesTest {
 protected:
  // Creates the analyser directly, without the registry, so the object is separate from the shared
  // MPEG-4 instance that the registry test looks at.
  template <class T>
  VVelmoraMediaTypeAnalizer Make() {
    return VVelmoraMediaTypeAnalizer(VelmoraNew<T>());
  }
  // The rate is fixed at 8000 Hz and the other fields follow from the arguments: 6 channels of 24
  // bits give a block of 6 * 24 / 8 = 18 bytes and 144000 bytes a second. Callers that pass 0 bits
  // get a block size and byte rate of 0, which is enough where just the format tag matters.
  VVelmoraMediaType AudioType(uint16_t tag, int channels, int bits) {
    SWaveFormatEx w{};
    w.wFormatTag = tag;
    w.nChannels = uint16_t(channels);
    w.nSamplesPerSec = 8000;
    w.wBitsPerSample = uint16_t(bits);
    w.nBlockAlign = uint16_t(channels * bits / 8);
    w.nAvgBytesPerSec = 8000u * w.nBlockAlign;
    VVelmoraDSTypeConstructor c(VelmoraCreate);
    return VVelmoraMediaType(c->CreateDShowAudioType(0, &w, nullptr));
  }
  // The FourCC goes into biCompression with its case unchanged. No codec bytes are attached, so an
  // analyser given this type can judge by the header alone.
  VVelmoraMediaType VideoType(const char* fourcc) {
    SBitmapInfoHeader h{};
    h.biSize = sizeof h;
    h.biWidth = 64;
    h.biHeight = 48;
    h.biCompression = Code(fourcc);
    VVelmoraDSTypeConstructor c(VelmoraCreate);
    return VVelmoraMediaType(c->CreateDShowVideoType(0, &h, 0, 0));
  }
};

// ---- PCM ----

TEST_F(Analizers, PCMGivesOnlyASilentPlaceholder) {
  VVelmoraMediaTypeAnalizer pcm = Make<CMediaTypeAnalizerPCM>();
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(pcm->AnalizeType(kAudio, kPCM, bytes, 8, -1, nullptr));
  // The placeholder is 320 bytes whatever the format. For 2 channels of 16 bits that is 80 frames,
  // or 10 ms at 8000 Hz; for 6 channels of 24 bits a frame has 18 bytes and 320 is not a whole
  // number of them. Code that uses the placeholder cannot count on whole frames.
  for (auto [channels, bits] : {std::pair{1, 8}, std::pair{2, 16}, std::pair{6, 24}}) {
    auto hollow = pcm->GenerateHollow(AudioType(kWaveFormatTagPCM, channels, bits));
    ASSERT_TRUE(hollow) << channels << "x" << bits;
    ASSERT_EQ(hollow->GetSize(), 320);
    const auto* p = static_cast<const uint8_t*>(hollow->GetPointer());
    EXPECT_EQ(std::vector<uint8_t>(p, p + 320), std::vector<uint8_t>(320, 0));
  }
  EXPECT_FALSE(pcm->GenerateHollow(AudioType(kWaveFormatTagMP3, 2, 16)));
  EXPECT_FALSE(pcm->GenerateHollow(VideoType("MP4V")));
  EXPECT_FALSE(pcm->GenerateHollow(nullptr));
  VUString name;
  // The refusal here is -2, as for MPEG audio, while the two video analysers answer -1 for a type
  // they do not describe. The name is passed in to show that it stays empty on refusal.
  EXPECT_EQ(pcm->ExtractRTPInfo(AudioType(kWaveFormatTagPCM, 1, 16), &name, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_FALSE(name);
}

// ---- MPEG audio ----

TEST_F(Analizers, MpegAudioHeaders) {
  // Rows differ from one another by few bits, so a failure points at one header field. With the
  // third byte kept at 0x90, changing the second from 0xFB to 0xF3 to 0xE3 halves the rate each
  // time: 44100, 22050, 11025.
  const struct {
    std::vector<uint8_t> bytes;
    int channels;  // 0: no type
    int rate;
  } rows[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 2, 44100},        // MPEG-1 layer 3, joint stereo
      {{0xFF, 0xFB, 0x94, 0xC4}, 1, 48000},        // single channel
      {{0xFF, 0xFB, 0x98, 0x00}, 2, 32000},
      {{0xFF, 0xF3, 0x90, 0x64}, 2, 22050},        // MPEG-2
      {{0xFF, 0xE3, 0x90, 0x64}, 2, 11025},        // MPEG-2.5
      {{0xFF, 0xE3, 0x98, 0xC0}, 1, 8000},
      {{0xFF, 0xFD, 0x90, 0x44}, 2, 44100},        // layer 2: the same kind of type
      {{0xFF, 0xFF, 0x90, 0x44, 0x00}, 2, 44100},  // layer 1, longer data
      {{0x00, 0x1B, 0x90, 0x64}, 2, 44100},        // sync bits are not looked at
      {{0xFF, 0xEB, 0x90, 0x64}, 0, 0},            // reserved version
      {{0xFF, 0xF9, 0x90, 0x64}, 0, 0},            // reserved layer
      {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0},            // bitrate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0},            // rate index 3
      {{0xFF, 0xFB, 0x90}, 0, 0},                  // 3 bytes
  };
  VVelmoraMediaTypeAnalizer mp3 = Make<CMediaTypeAnalizerMP3>();
  for (const auto& row : rows) {
    // The bytes are copied to a heap block of their exact size, so that in the 3-byte row a read
    // of a fourth header byte lands outside the block, where AddressSanitizer reports it.
    ExactBytes data(row.bytes);
    SCOPED_TRACE(::testing::PrintToString(row.bytes));
    TypeRecord r = RecordOf(mp3->AnalizeType(kAudio, kMP3, data.data(), data.size(), -1, nullptr));
    ASSERT_EQ(r.present, row.channels != 0);
    // A refused row has an empty format block, so the field checks below apply to accepted rows
    // alone.
    if (!r.present) continue;
    EXPECT_EQ(r.major, kAudio);
    EXPECT_EQ(r.sub, kMP3);
    EXPECT_EQ(r.format, SGUID_FORMAT_WaveFormatEx);
    ASSERT_EQ(r.block.size(), sizeof(SWaveFormatEx));
    SWaveFormatEx w = WaveOf(r);
    EXPECT_EQ(w.wFormatTag, 0x55);
    EXPECT_EQ(w.nChannels, row.channels);
    EXPECT_EQ(int(w.nSamplesPerSec), row.rate);
    // The byte rate, block size and sample depth stay 0 even though the header names a bitrate.
    // Code that divides by these fields has to allow for zero.
    EXPECT_EQ(w.nAvgBytesPerSec, 0u);
    EXPECT_EQ(w.nBlockAlign, 0);
    EXPECT_EQ(w.wBitsPerSample, 0);
  }
  // This is the first accepted row again. Each of the three AnalizeType calls below changes one
  // argument (major type, subtype, pointer), so the refusal can be put down to that argument.
  const uint8_t good[] = {0xFF, 0xFB, 0x90, 0x64};
  EXPECT_FALSE(mp3->AnalizeType(kVideo, kMP3, good, 4, -1, nullptr));
  EXPECT_FALSE(mp3->AnalizeType(kAudio, kPCM, good, 4, -1, nullptr));
  EXPECT_FALSE(mp3->AnalizeType(kAudio, kMP3, nullptr, 4, -1, nullptr));
  EXPECT_FALSE(mp3->GenerateHollow(AudioType(0x55, 2, 0)));
  EXPECT_EQ(mp3->ExtractRTPInfo(AudioType(0x55, 2, 0), nullptr, nullptr, nullptr, nullptr, nullptr), -2);
}

// ---- LATM / AAC ----

TEST_F(Analizers, AudioSpecificConfigReaders) {
  // A config starts with 5 bits of object type, 4 of rate index and 4 of channel configuration.
  // For 0x12 0x10 the rate index is (2 << 1) | 0 = 4, which is 44100 Hz, and the channel field is
  // 2. Index 15 puts a 24-bit rate before the channels, 37 bits in all, so five bytes suffice and
  // four cut it short. The two readers fail separately: a reserved index gives rate 0 but still 1
  // channel.
  const struct {
    std::vector<uint8_t> config;
    int rate;
    int channels;
  } rows[] = {
      {{0x12, 0x10}, 44100, 2},
      {{0x13, 0x88}, 22050, 1},
      {{0x11, 0x90}, 48000, 2},
      {{0x11, 0xB0}, 48000, 6},
      {{0x16, 0x08}, 7350, 1},
      {{0x16, 0x88}, 0, 1},                          // index 13: reserved
      {{0x13, 0x08, 0x56, 0xE5, 0x00}, 24000, 1},     // with ffmpeg's sync extension
      {{0x17, 0x80, 0x5D, 0xC0, 0x10}, 48000, 2},     // index 15, 24-bit rate 48000
      {{0x17, 0x80, 0x5D, 0xC0}, 0, 0},               // index 15 cut short
      {{0x12, 0x10, 0, 0, 0, 0, 0}, 0, 2},            // longer than 5 bytes: no rate
      {{0x12}, 0, 0},
  };
  for (const auto& row : rows) {
    ExactBytes c(row.config);
    SCOPED_TRACE(::testing::PrintToString(row.config));
    EXPECT_EQ(CMediaTypeAnalizerLATM::samplingFrequencyFromAudioHeader(c.data(), c.size()), row.rate);
    EXPECT_EQ(CMediaTypeAnalizerLATM::channelConfigurationFromAudioHeader(c.data(), c.size()), row.channels);
  }
  EXPECT_EQ(CMediaTypeAnalizerLATM::samplingFrequencyFromAudioHeader(nullptr, 2), 0);
  EXPECT_EQ(CMediaTypeAnalizerLATM::channelConfigurationFromAudioHeader(nullptr, 2), 0);
}

TEST_F(Analizers, LatmTypeCarriesTheConfig) {
  VVelmoraMediaTypeAnalizer latm = Make<CMediaTypeAnalizerLATM>();
  const std::vector<uint8_t> config = {0x12, 0x10};
  // The subtype is matched without regard to case, and the resulting type carries the upper-case
  // code for all three spellings.
  for (const char* code : {"MP4A", "mp4a", "Mp4A"}) {
    SCOPED_TRACE(code);
    ExactBytes c(config);
    TypeRecord r = RecordOf(latm->AnalizeType(kAudio, VelmoraFourCCGUID(Code(code)), c.data(), 2, -1,
                                              nullptr));
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.sub, VelmoraFourCCGUID("MP4A"));
    ASSERT_EQ(r.block.size(), sizeof(SWaveFormatEx) + 2);
    SWaveFormatEx w = WaveOf(r);
    EXPECT_EQ(w.wFormatTag, 0xAAC0);
    EXPECT_EQ(w.nChannels, 2);
    EXPECT_EQ(w.nSamplesPerSec, 44100u);
    // The byte rate follows from the other fields: 2 channels of 16 bits make a block of 4 bytes,
    // and 44100 * 4 = 176400.
    EXPECT_EQ(w.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(w.nBlockAlign, 4);
    EXPECT_EQ(w.wBitsPerSample, 16);
    EXPECT_EQ(w.cbSize, 2);
    EXPECT_EQ(std::vector<uint8_t>(r.block.end() - 2, r.block.end()), config);
  }
  // A 7-byte config is still carried, with rate 0.
  std::vector<uint8_t> seven = {0x12, 0x10, 1, 2, 3, 4, 5};
  // An unreadable rate does not make the analyser refuse: the config still travels behind the wave
  // header, so a receiver can parse it itself. A rate of 0 in such a type therefore means unknown.
  TypeRecord r = RecordOf(latm->AnalizeType(kAudio, VelmoraFourCCGUID("MP4A"), seven.data(), 7, -1, nullptr));
  ASSERT_TRUE(r.present);
  EXPECT_EQ(WaveOf(r).nSamplesPerSec, 0u);
  EXPECT_EQ(std::vector<uint8_t>(r.block.end() - 7, r.block.end()), seven);

  // The refusals cover the major type, another subtype, missing data and a negative size. The
  // third call also passes a text as last argument, which does not make up for the missing config.
  EXPECT_FALSE(latm->AnalizeType(kVideo, VelmoraFourCCGUID("MP4A"), config.data(), 2, -1, nullptr));
  EXPECT_FALSE(latm->AnalizeType(kAudio, VelmoraFourCCGUID("AAC0"), config.data(), 2, -1, nullptr));
  EXPECT_FALSE(latm->AnalizeType(kAudio, VelmoraFourCCGUID("MP4A"), nullptr, 0, -1, u"mpeg4-generic"));
  EXPECT_FALSE(latm->AnalizeType(kAudio, VelmoraFourCCGUID("MP4A"), config.data(), -3, -1, nullptr));
}

// ffmpeg's AAC LC configurations from 7.35 to 96 kHz, mono to 5.1: the type's rate and
// channels are libavformat's and its extra bytes are the extradata.
TEST_F(Analizers, LatmMatchesFfmpegConfigurations) {
  // For channel configurations 1 to 6 the number equals the channel count, so libavformat's count
  // can be compared directly. Configuration 7 stands for eight channels and no file here has it.
  const std::vector<std::string> names = {
      "asc_aac_7350_stereo.m4a", "asc_aac_8000_mono.m4a",   "asc_aac_11025_stereo.m4a", "asc_aac_12000_30.m4a",
      "asc_aac_16000_40.m4a",    "asc_aac_22050_50.m4a",    "asc_aac_24000_51.m4a",     "asc_aac_32000_mono.m4a",
      "asc_aac_44100_stereo.m4a", "asc_aac_48000_51.m4a",   "asc_aac_64000_30.m4a",     "asc_aac_88200_40.m4a",
      "asc_aac_96000_50.m4a"};
  ASSERT_TRUE(PrepareCodecFixtures(names));
  VVelmoraMediaTypeAnalizer latm = Make<CMediaTypeAnalizerLATM>();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    AvAudioTrack track;
    ASSERT_TRUE(AvReadAudioTrack(CodecFixturePath(name), &track));
    ASSERT_FALSE(track.extradata.empty());
    ExactBytes c(track.extradata);
    TypeRecord r = RecordOf(latm->AnalizeType(kAudio, VelmoraFourCCGUID("mp4a"), c.data(), c.size(), -1, nullptr));
    ASSERT_TRUE(r.present);
    SWaveFormatEx w = WaveOf(r);
    EXPECT_EQ(int(w.nSamplesPerSec), track.sampleRate);
    EXPECT_EQ(int(w.nChannels), track.channels);
    EXPECT_EQ(w.cbSize, track.extradata.size());
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + sizeof(SWaveFormatEx), r.block.end()), track.extradata);
  }
}

// ---- H.264 ----

std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    // Units are copied as they are, without inserting emulation prevention bytes, so callers must
    // pass units that are already escaped.
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Puts a 4-byte big-endian length before each unit: kPps becomes 00 00 00 04 68 CE 38 80. A unit
// of 1 byte, or of 256 to 511 bytes, would get a prefix that also reads as an Annex B start code,
// so keep test units clear of those sizes when the two framings must be told apart.
std::vector<uint8_t> Length4(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    const uint32_t n = uint32_t(u.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// The builder call in the next test passes this length as a literal 4, so a longer or shorter set
// has to be changed there too.
const std::vector<uint8_t> kPps = {0x68, 0xCE, 0x38, 0x80};

// x264's SPSs: the type is the one the H.264 builder makes from the same sets under the
// upper-cased FourCC, with the SPS's picture size.
TEST_F(Analizers, H264TypesEqualTheBuilders) {
  VVelmoraMediaTypeAnalizer h264 = Make<CMediaTypeAnalizerH264>();
  const std::vector<SpsRow> rows = ReadSpsTable();
  ASSERT_FALSE(rows.empty());
  for (const SpsRow& row : rows) {
    for (const char* code : {"avc1", "AVC1", "h264", "X264"}) {
      SCOPED_TRACE(row.name + " " + code);
      const uint32_t upper = VelmoraUpcaseFourCC(Code(code));
      TypeRecord expected =
          RecordOf(CH264Ops::BuildMediaType(upper, row.sps.data(), int(row.sps.size()), kPps.data(), 4));
      ASSERT_TRUE(expected.present);
      // Both framings must give the same format block as the builder, so the way the input was
      // framed must not show in the type.
      for (const auto& bytes : {AnnexB({row.sps, kPps}), Length4({row.sps, kPps})}) {
        ExactBytes data(bytes);
        TypeRecord r =
            RecordOf(h264->AnalizeType(kVideo, VelmoraFourCCGUID(Code(code)), data.data(), data.size(),
                                       -1, nullptr));
        ASSERT_TRUE(r.present);
        EXPECT_EQ(r.sub, VelmoraFourCCGUID(upper));
        EXPECT_EQ(r.format, expected.format);
        EXPECT_EQ(r.block, expected.block);
        // The size is compared with the table as well as with the builder's block, so a mistake
        // that analyser and builder share would still be seen.
        EXPECT_EQ(BitmapOf(r).biWidth, row.width);
        EXPECT_EQ(BitmapOf(r).biHeight, row.height);
      }
    }
  }
}

TEST_F(Analizers, H264Refusals) {
  VVelmoraMediaTypeAnalizer h264 = Make<CMediaTypeAnalizerH264>();
  const std::vector<uint8_t> sps = ReadSpsTable().at(0).sps;
  // Most rows spoil one condition of an input that would otherwise be accepted. The rows with two
  // equal sets show that finding two units is not enough: one SPS and one PPS are both needed.
  const struct {
    const char* what;
    SGUID major;
    const char* code;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"only an SPS", kVideo, "AVC1", AnnexB({sps})},
      {"only a PPS", kVideo, "AVC1", AnnexB({kPps, kPps})},
      {"two SPSs", kVideo, "AVC1", AnnexB({sps, sps})},
      {"4 bytes", kVideo, "H264", {0x67, 0x68, 0, 1}},
      {"audio", kAudio, "AVC1", AnnexB({sps, kPps})},
      {"MPEG-4 part 2", kVideo, "MP4V", AnnexB({sps, kPps})},
      {"an SPS that does not parse", kVideo, "H264", AnnexB({{0x67, 0x42}, kPps})},
      {"no sets", kVideo, "H264", {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}},
  };
  for (const auto& row : rows) {
    ExactBytes data(row.bytes);
    EXPECT_FALSE(h264->AnalizeType(row.major, VelmoraFourCCGUID(Code(row.code)), data.data(), data.size(), -1,
                                   nullptr))
        << row.what;
  }
  // The size of 100 rules out a refusal for being too short, so the null pointer itself has to be
  // noticed.
  EXPECT_FALSE(h264->AnalizeType(kVideo, VelmoraFourCCGUID("H264"), nullptr, 100, -1, nullptr));
  EXPECT_FALSE(h264->GenerateHollow(VideoType("H264")));
}

// ---- MPEG-4 part 2 ----

VVelmoraMediaType Mpeg4(IVelmoraMediaTypeAnalizer* a, const char* code, const std::vector<uint8_t>& bytes) {
  // The copy is freed on return and callers read the type afterwards, so a type that kept a
  // pointer into the input would be caught by AddressSanitizer.
  ExactBytes data(bytes);
  return a->AnalizeType(SGUID_MEDIATYPE_Video, VelmoraFourCCGUID(Code(code)), data.data(), data.size(), -1,
                        nullptr);
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(Analizers, Mpeg4LayerHeaders) {
  VVelmoraMediaTypeAnalizer mpeg4 = Make<CMediaTypeAnalizerMPEG4>();
  const std::vector<uint8_t> sequence = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5, 0x09};
  const std::vector<uint8_t> object = {0, 0, 1, 0x00};
  VolFields plain;
  // Turns on all the optional parts of the layer, which shifts the width and height far along the
  // bit stream. The fixed-rate increment is as wide as resolution - 1 needs: 29999 takes 15 bits.
  VolFields rich;
  rich.verid = 2;
  rich.aspect = 15;
  rich.control = true;
  rich.vbv = true;
  rich.fixedRate = true;
  rich.resolution = 30000;
  rich.width = 1920;
  rich.height = 1080;
  // The lower edge of the increment width: resolution - 1 is 0, yet the field still takes one bit.
  // The width 8191 fills all 13 bits of its field.
  VolFields one;
  one.resolution = 1;
  one.fixedRate = true;
  one.width = 8191;
  one.height = 1;
  // Takes the fields by value, so a row's change never reaches plain or another row.
  auto with = [](VolFields f, auto change) {
    change(f);
    return f;
  };
  // FourCC case matters here: mp4v and MP4V are both accepted, but xvid is not. The order of start
  // codes matters as well: a layer may follow a sequence directly, but once an object code is met,
  // a sequence in between means refusal even though a layer comes later.
  const struct {
    const char* what;
    const char* code;
    std::vector<uint8_t> bytes;
    int width;  // 0: no type
    int height;
  } rows[] = {
      {"sequence, object, layer", "XVID", Join({sequence, object, MakeVol(plain)}), 320, 240},
      {"layer alone", "DIVX", MakeVol(plain), 320, 240},
      {"every optional field", "DX50", Join({object, MakeVol(rich)}), 1920, 1080},
      {"one tick a second", "3IVX", MakeVol(one), 8191, 1},
      {"mp4v", "mp4v", Join({{0x12, 0x00}, sequence, MakeVol(plain)}), 320, 240},
      {"MP4V", "MP4V", MakeVol(plain), 320, 240},
      {"lower-case xvid", "xvid", MakeVol(plain), 0, 0},
      {"H.264 FourCC", "H264", MakeVol(plain), 0, 0},
      {"object without a layer behind it", "XVID", Join({object, sequence, MakeVol(plain)}), 0, 0},
      {"not rectangular", "XVID", MakeVol(with(plain, [](VolFields& f) { f.shape = 1; })), 0, 0},
      {"chroma 4:2:2", "XVID",
       MakeVol(with(plain, [](VolFields& f) {
         // MakeVol writes the chroma bits only when control is set; changing chroma alone would
         // leave the layer valid.
         f.control = true;
         f.chroma = 2;
       })),
       0, 0},
      {"layer version 3", "XVID", MakeVol(with(plain, [](VolFields& f) { f.verid = 3; })), 0, 0},
      {"resolution 0", "XVID", MakeVol(with(plain, [](VolFields& f) { f.resolution = 0; })), 0, 0},
      {"H.263 short header", "XVID", {0x00, 0x00, 0x80, 0x02, 0x0A, 0x04, 0x00, 0x00, 0x00, 0x00}, 0, 0},
      {"no start code", "XVID", {0x20, 0x00, 0x00, 0x02, 0x01, 0x00}, 0, 0},
      {"start code at the very end", "XVID", {0x55, 0x00, 0x00, 0x01}, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TypeRecord r = RecordOf(Mpeg4(mpeg4.get(), row.code, row.bytes));
    ASSERT_EQ(r.present, row.width != 0);
    if (!r.present) continue;
    EXPECT_EQ(r.major, kVideo);
    // The type constructor names the subtype by the upper-cased FourCC.
    EXPECT_EQ(r.sub, VelmoraFourCCGUID(VelmoraUpcaseFourCC(Code(row.code))));
    EXPECT_EQ(r.format, SGUID_FORMAT_VideoInfo);
    SBitmapInfoHeader h = BitmapOf(r);
    EXPECT_EQ(h.biWidth, row.width);
    EXPECT_EQ(h.biHeight, row.height);
    // The bitmap header keeps the case of the code passed in, while the subtype is upper-cased, so
    // for mp4v the two differ.
    EXPECT_EQ(h.biCompression, Code(row.code));
  }
}

// A layer cut anywhere inside its header gives no type and reads nothing past the data.
TEST_F(Analizers, Mpeg4CutLayersStayInsideTheData) {
  VVelmoraMediaTypeAnalizer mpeg4 = Make<CMediaTypeAnalizerMPEG4>();
  VolFields rich;
  rich.verid = 1;
  rich.aspect = 15;
  rich.control = true;
  rich.vbv = true;
  rich.fixedRate = true;
  int needed = 0;
  const std::vector<uint8_t> vol = MakeVol(rich, &needed);
  // These fields add up to 208 bits, so needed is 26 and the last bit of byte 26 is the marker
  // after the height. Lengths 0 to 25 must be refused and 26 accepted, which shows that the limit
  // is exact and not merely cautious.
  for (int n = 0; n < needed; ++n)
    EXPECT_FALSE(Mpeg4(mpeg4.get(), "XVID", std::vector<uint8_t>(vol.begin(), vol.begin() + n))) << n << " bytes";
  EXPECT_TRUE(Mpeg4(mpeg4.get(), "XVID", std::vector<uint8_t>(vol.begin(), vol.begin() + needed)));
}

TEST_F(Analizers, Mpeg4StartCodeSearch) {
  const std::vector<uint8_t> bytes = {0x11, 0x00, 0x00, 0x01, 0xB6, 0x00, 0x00, 0x00, 0x01, 0x22};
  mp4pl_Info info;
  mp4pl_Init(&info, Code("XVID"), bytes.data(), int(bytes.size()));
  // With bit at 3 the search starts at index 1. It finds 00 00 01 at 1 to 3 and stops behind it at
  // 4; the next call passes the extra zero at 5, matches 6 to 8 and stops at 9.
  info.bit = 3;  // a partly read byte is passed over first
  ASSERT_EQ(mp4pl_SeekStartCodePtr(&info), 1);
  EXPECT_EQ(info.ptr, bytes.data() + 4);
  ASSERT_EQ(mp4pl_SeekStartCodePtr(&info), 1);
  EXPECT_EQ(info.ptr, bytes.data() + 9);
  EXPECT_EQ(mp4pl_SeekStartCodePtr(&info), 0);
  // A search that finds nothing leaves ptr three bytes before the end, here index 7, which lies
  // before index 9 where that call began. Callers must go by the return value, not by ptr having
  // moved on. With fewer than three bytes ptr stays at the start, as the last check shows.
  EXPECT_EQ(info.ptr, bytes.data() + bytes.size() - 3);
  const uint8_t two[2] = {0, 0};
  mp4pl_Init(&info, 0, two, 2);
  EXPECT_EQ(mp4pl_SeekStartCodePtr(&info), 0);
  EXPECT_EQ(info.ptr, two);
}

// Files ffmpeg made under the XVID, DX50, DIVX and mp4v tags: the size libavformat reports.
TEST_F(Analizers, Mpeg4MatchesFfmpegFiles) {
  const std::vector<std::string> names = {"mpeg4_xvid.avi", "mpeg4_xvid_odd.avi", "mpeg4_dx50_bf.avi",
                                          "mpeg4_divx_odd.avi", "mpeg4_mp4v_bf.m4v"};
  ASSERT_TRUE(PrepareCodecFixtures(names));
  VVelmoraMediaTypeAnalizer mpeg4 = Make<CMediaTypeAnalizerMPEG4>();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    AvVideoTrack track;
    ASSERT_TRUE(AvReadVideoTrack(CodecFixturePath(name), &track));
    ASSERT_FALSE(track.packets.empty());
    // A track without a tag is treated as mp4v. The tag is then unpacked lowest byte first, the
    // order Code() reads, so the same number comes out again inside Mpeg4().
    const uint32_t tag = track.codecTag ? track.codecTag : Code("mp4v");
    char code[5] = {char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24), 0};
    // The headers are expected in the first packet and, where the container has extradata, there
    // too; both must give the same size.
    std::vector<std::vector<uint8_t>> inputs = {track.packets[0].data};
    if (!track.extradata.empty()) inputs.push_back(track.extradata);
    for (const auto& input : inputs) {
      TypeRecord r = RecordOf(Mpeg4(mpeg4.get(), code, input));
      ASSERT_TRUE(r.present) << code;
      EXPECT_EQ(BitmapOf(r).biWidth, track.width);
      EXPECT_EQ(BitmapOf(r).biHeight, track.height);
    }
  }
}

// ---- Hollow samples and RTP descriptions ----

TEST_F(Analizers, VideoHollowAndRTPInfo) {
  VVelmoraMediaTypeAnalizer mpeg4 = Make<CMediaTypeAnalizerMPEG4>();
  VVelmoraMediaTypeAnalizer h264 = Make<CMediaTypeAnalizerH264>();
  auto hollow = mpeg4->GenerateHollow(VideoType("MP4V"));
  ASSERT_TRUE(hollow);
  // An empty sample is still a sample: the analyser answers with an object of size 0, which
  // differs from the null it returns for a refused type.
  EXPECT_EQ(hollow->GetSize(), 0);
  EXPECT_FALSE(mpeg4->GenerateHollow(VideoType("XVID")));
  EXPECT_FALSE(mpeg4->GenerateHollow(nullptr));

  // MPEG-4 describes MP4V but not XVID, although AnalizeType accepts both. The rows hold plain
  // pointers, so the two analysers above must outlive them.
  const struct {
    IVelmoraMediaTypeAnalizer* analizer;
    VVelmoraMediaType type;
    int result;
    const char16_t* name;
  } rows[] = {
      {mpeg4.get(), VideoType("MP4V"), 0, u"MP4V-ES"},
      {mpeg4.get(), VideoType("XVID"), -1, nullptr},
      {mpeg4.get(), AudioType(1, 2, 16), -1, nullptr},
      {h264.get(), VideoType("H264"), 0, u"H264"},
      {h264.get(), VideoType("MP4V"), 0, u"H264"},  // any video type
      {h264.get(), AudioType(1, 2, 16), -1, nullptr},
      {h264.get(), nullptr, -1, nullptr},
  };
  for (const auto& row : rows) {
    VUString name;
    // The value -7 is one the analysers do not return, so a refusal that still wrote the payload
    // would show. On success the values are 96, the first dynamic RTP payload type, and the 90000
    // Hz video clock.
    int payload = -7, clock = -7, channels = -7;
    EMediaStreamType kind = eMediaStreamTypeUnknown;
    EXPECT_EQ(row.analizer->ExtractRTPInfo(row.type, &name, &payload, &clock, &channels, &kind), row.result);
    if (row.result != 0) {
      EXPECT_EQ(payload, -7);
      continue;
    }
    ASSERT_TRUE(name);
    EXPECT_EQ(std::u16string(name.Text()), std::u16string(row.name));
    EXPECT_EQ(payload, 96);
    EXPECT_EQ(clock, 90000);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(kind, eMediaStreamTypeVideo);
    // All outputs are optional: with none of them given the call still reports that the type can
    // be described.
    EXPECT_EQ(row.analizer->ExtractRTPInfo(row.type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// ---- Registry ----

TEST_F(Analizers, RegistryOrderNamesAndSharing) {
  const char* names[] = {"MediaTypeAnalizerPCM", "MediaTypeAnalizerMP3", "MediaTypeAnalizerLATM",
                         "MediaTypeAnalizerMPEG4", "MediaTypeAnalizerH264"};
  // The position in this list is the registry index, and the numbers 3 and 4 further down rely on
  // it. Index 5 must be empty, so adding or reordering an analyser means updating this test.
  for (int i = 0; i < 5; ++i) {
    VarBaseShort m = g_pGlobal->GetModuleID(GID_IVelmoraMediaTypeAnalizer, i);
    ASSERT_TRUE(m) << i;
    auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(m.get());
    ASSERT_TRUE(module);
    EXPECT_STREQ(module->GetModuleName(), names[i]);
    EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMediaTypeAnalizer));
  }
  EXPECT_FALSE(g_pGlobal->GetModuleID(GID_IVelmoraMediaTypeAnalizer, 5));
  // The MPEG-4 analyser is one shared object; the others are made anew.
  auto a = g_pGlobal->GetModule<VVelmoraMediaTypeAnalizer>(3);
  auto b = g_pGlobal->GetModule<VVelmoraMediaTypeAnalizer>(3);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a.get(), b.get());
  auto c = g_pGlobal->GetModule<VVelmoraMediaTypeAnalizer>(4);
  auto d = g_pGlobal->GetModule<VVelmoraMediaTypeAnalizer>(4);
  // Both objects are still held here, so different addresses prove two objects; had the first been
  // released, its address could have been used again.
  EXPECT_NE(c.get(), d.get());
  EXPECT_TRUE(g_pGlobal->GetModuleByName<VVelmoraMediaTypeAnalizer>("MediaTypeAnalizerH264"));
}

}  // namespace
}  // namespace velmora::test
