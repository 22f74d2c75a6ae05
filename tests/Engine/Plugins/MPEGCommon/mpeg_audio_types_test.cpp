// MPEG audio, AC-3, LPCM, DTS and ADTS values and types: the standard tables against
// ffprobe (a sweep of every bitrate and rate index of MPEG-1, 2 and 2.5, layers I to
// III, and ffmpeg-made files), the resync search, and the format blocks byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef std::vector<uint8_t> Bytes;

// Takes the raw header codes, not the human numbers. Version 3 is MPEG-1, 2 is MPEG-2, 0 is
// MPEG-2.5 and 1 is reserved; layer 3 is Layer I, 2 is Layer II, 1 is Layer III and 0 is reserved.
// Mode 3 is a single channel. The protection bit is 1, which in this standard means that no CRC
// follows the header.
SMPEGAudioHeader Header(int version, int layer, int bitrate, int rate, int padding = 0, int mode = 0) {
  SMPEGAudioHeader h{};
  h.syncword = 0x7FF;
  h.versionID = uint8_t(version);
  h.layer = uint8_t(layer);
  h.protectionBit = 1;
  h.bitrateIndex = uint8_t(bitrate);
  h.samplingFrequency = uint8_t(rate);
  h.paddingBit = uint8_t(padding);
  h.mode = uint8_t(mode);
  return h;
}

// Packs the fields into the 32-bit header, high byte first. Header(3, 1, 9, 0) becomes FF FB 90
// 00: the sync bits with version 3, layer 1 and protection 1 make FFFB, and bit-rate index 9 makes
// the 9. Fields are not masked, so a value wider than its field would spill into its neighbour.
Bytes HeaderBytes(const SMPEGAudioHeader& h) {
  uint32_t v = 0x7FFu << 21 | uint32_t(h.versionID) << 19 | uint32_t(h.layer) << 17 | uint32_t(h.protectionBit) << 16 |
               uint32_t(h.bitrateIndex) << 12 | uint32_t(h.samplingFrequency) << 10 | uint32_t(h.paddingBit) << 9 |
               uint32_t(h.privateBit) << 8 | uint32_t(h.mode) << 6 | uint32_t(h.modeExtension) << 4 |
               uint32_t(h.copyright) << 3 | uint32_t(h.original) << 2 | h.emphasis;
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Asks ffprobe for one packet size per line, in stream order. The path goes between single quotes
// in the command, so it must not contain one. Blank lines are skipped because stoi throws on them.
std::vector<int> ProbeSizes(const std::string& path) {
  std::vector<int> sizes;
  std::istringstream in(
      CachedCommandOutput("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + path + "'", {path}));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) sizes.push_back(std::stoi(line));
  return sizes;
}

}  // namespace

TEST(MPEGAudioValues, ArithmeticTable) {
  struct Row {
    int version, layer, bitrate, rate, padding;
    int bytesPerSecond, frequency, length;
  } rows[] = {
      {3, 1, 9, 0, 0, 16000, 44100, 417},  // MPEG-1 Layer III 128 kbit/s 44.1 kHz
      {3, 1, 9, 0, 1, 16000, 44100, 418},
      {2, 1, 8, 0, 0, 8000, 22050, 208},   // MPEG-2 Layer III 64 kbit/s
      {3, 3, 12, 1, 0, 48000, 48000, 384},  // MPEG-1 Layer I 384 kbit/s 48 kHz
      {3, 3, 12, 1, 1, 48000, 48000, 388},  // Layer I pads a 4-byte slot
      {0, 1, 1, 2, 0, 1000, 8000, 72},     // MPEG-2.5 Layer III 8 kbit/s 8 kHz
      {2, 2, 14, 1, 0, 20000, 24000, 960},  // MPEG-2 Layer II: 1152 samples
      {3, 1, 15, 0, 0, -1, 44100, -1},     // bit-rate index 15
      {3, 1, 0, 0, 0, 0, 44100, -1},       // free format: no length
      {3, 1, 9, 3, 0, 16000, -1, -1},      // sampling index 3
      {1, 1, 9, 0, 0, -1, -1, -1},         // reserved version
      {3, 0, 9, 0, 0, -1, 44100, -1},      // reserved layer
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + "/" + std::to_string(r.layer) + "/" + std::to_string(r.bitrate));
    SMPEGAudioHeader h = Header(r.version, r.layer, r.bitrate, r.rate, r.padding);
    EXPECT_EQ(CMPEGCommon::GetAudioBitrate(&h), r.bytesPerSecond);
    EXPECT_EQ(CMPEGCommon::GetAudioFrequency(&h), r.frequency);
    EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h), r.length);
    SAMMediaType record;
    Bytes format;
    // A record can be made exactly when a frame length can. Free format shows the difference from
    // a bad bit rate: its rate reads as 0 rather than -1, yet it has no length and so no type.
    EXPECT_EQ(CMPEGCommon::CreateAudioMediaTypeRecord(&h, &record, &format), r.length > 0);
  }
}

// The frame length with data: the next header where the arithmetic says, one byte early,
// or later; the computed length when none reads.
TEST(MPEGAudioValues, FrameLengthResyncInsideTheData) {
  SMPEGAudioHeader h = Header(3, 1, 9, 0);  // 417 bytes
  Bytes next = HeaderBytes(h);
  // The value -1 places no second header. At 416 and 420 the header found in the data must win
  // over the computed 417.
  for (int at : {417, 416, 420, -1}) {
    // Zeros between the headers contain no sync bits, so the search can stop only at the planted
    // header.
    Bytes data(900, 0);
    std::copy(next.begin(), next.end(), data.begin());
    if (at > 0) std::copy(next.begin(), next.end(), data.begin() + at);
    EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h, data.data(), int(data.size())), at > 0 ? at : 417) << at;
  }
  Bytes data(900, 0);
  std::copy(next.begin(), next.end(), data.begin() + 600);  // too far for the 417 bytes given
  EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h, data.data(), 417), 417);
  // The planted header occupies bytes 600 to 603. With 603 bytes its last byte is outside and the
  // computed length stands; with 604 all four bytes are inside and the search reaches it.
  EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h, data.data(), 603), 417);  // a header cut by the end
  EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h, data.data(), 604), 600);
}

// Every bitrate and rate index of every version and layer: a stream of frames of our
// computed lengths (header, zeros) read back by ffprobe, whose packet sizes come from
// its own header arithmetic.
TEST(MPEGAudioValues, LengthTableEqualsFfprobeForEveryIndex) {
  // A writable array, because mkdtemp replaces the X characters in place; the final name is then
  // used for every file and for the removal at the end.
  char dir[] = "/tmp/velmora-mpa-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::map<std::string, std::vector<int>> expected;
  std::string names;
  // Three versions, three layers and three rates make 27 files. Rate index 3, bit-rate indexes 0
  // and 15, version 1 and layer 0 are left out because they give no length.
  for (int version : {3, 2, 0})
    for (int layer : {3, 2, 1})
      for (int rate = 0; rate < 3; ++rate) {
        Bytes file;
        std::vector<int> lengths;
        // 14 bit rates, each with and without padding, put 28 frames in every file. All frames of
        // a file share version, layer and rate, so only the bit rate and the padding change along
        // the stream.
        for (int bitrate = 1; bitrate <= 14; ++bitrate)
          for (int padding = 0; padding < 2; ++padding) {
            SMPEGAudioHeader h = Header(version, layer, bitrate, rate, padding, 3);
            int length = CMPEGCommon::GetAudioFrameLength(&h);
            // The frame must be longer than its 4-byte header; otherwise the resize below would
            // cut the header or go wrong on a negative length.
            ASSERT_GT(length, 4);
            Bytes frame = HeaderBytes(h);
            frame.resize(size_t(length), 0);
            file.insert(file.end(), frame.begin(), frame.end());
            lengths.push_back(length);
          }
        std::string name = std::string(dir) + "/v" + std::to_string(version) + "l" + std::to_string(layer) + "r" +
                           std::to_string(rate) + ".mpa";
        FILE* f = fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        expected[name] = lengths;
        names += " '" + name + "'";
      }
  // ffprobe on all 27 files at once, each into NAME.txt.
  RunCommand("for f in" + names + "; do ffprobe -v error -f mp3 -show_entries packet=size -of csv=p=0 \"$f\" "
             "> \"$f.txt\" 2>&1 & done; wait");
  // The text files also receive ffprobe's error output. A message there does not start with a
  // number, so stoi throws and the test fails instead of passing over it.
  for (auto& [name, lengths] : expected) {
    std::vector<int> got;
    std::istringstream in(ReadFileBytes(name + ".txt"));
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) got.push_back(std::stoi(line));
    EXPECT_EQ(got, lengths) << name;
  }
  RunCommand(std::string("rm -rf '") + dir + "'");
}

// Walking ffmpeg-made MPEG audio by GetAudioFrameLength with the data lands on every one
// of ffprobe's frames (sync words emulated inside the frames are stepped over).
TEST(MPEGAudioValues, FrameWalkOfEncodedFilesEqualsFfprobe) {
  for (const char* name : {"sine_mp3.mp3", "sine_mp2_22k.mp2"}) {
    SCOPED_TRACE(name);
    std::string path = CodecFixturePath(name);
    std::string bytes = ReadFileBytes(path);
    std::vector<int> sizes = ProbeSizes(path);
    // A lower bound on the packet count, so that an empty or failed probe cannot make the loop
    // below pass without checking anything.
    ASSERT_GT(sizes.size(), 30u);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
    int at = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
      SMPEGAudioHeader h;
      ASSERT_EQ(CMPEGOps::ReadAudioHeader(d + at, int(bytes.size()) - at, &h), kMPEGOK) << k;
      // Passing the bytes that remain lets the search confirm the next header while keeping it
      // inside the file. For the last frame there is no next header, and the computed length is
      // used.
      int length = CMPEGCommon::GetAudioFrameLength(&h, d + at, int(bytes.size()) - at);
      EXPECT_EQ(length, sizes[k]) << k;
      EXPECT_EQ(CMPEGCommon::GetAudioFrameLength(&h), sizes[k]) << k;  // CBR: the arithmetic alone
      // The walk advances by our own length, not by ffprobe's, so one wrong length also puts the
      // next header read in the wrong place. The check after the loop then requires the frames to
      // fill the file exactly, with no byte left over.
      at += length;
    }
    EXPECT_EQ(at, int(bytes.size()));
  }
}

TEST(MPEGAudioTypes, LayerThreeAndLayerTwoFormatBlocks) {
  SAMMediaType r;
  Bytes f;
  // Mode 1 is joint stereo, which the Layer III block reports simply as 2 channels.
  SMPEGAudioHeader h = Header(3, 1, 9, 0, 0, 1);
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(&h, &r, &f));
  EXPECT_EQ(r.majortype, SGUID_MEDIATYPE_Audio);
  EXPECT_EQ(r.subtype, VelmoraFourCCGUID(0x55u));
  EXPECT_EQ(r.formattype, SGUID_FORMAT_WaveFormatEx);
  EXPECT_EQ(r.bFixedSizeSamples, 0);
  EXPECT_EQ(r.bTemporalCompression, 0);
  EXPECT_EQ(r.lSampleSize, 1u);
  EXPECT_EQ(r.pUnk, nullptr);
  ASSERT_EQ(r.cbFormat, 40u);
  // The record only points into the caller's vector. The vector must outlive the record and stay
  // unchanged while it is used, and the next call with the same f replaces the block.
  EXPECT_EQ(r.pbFormat, f.data());
  // Little-endian fields: tag 0x55, 2 channels, 0xAC44 = 44100 Hz, 0x3E80 = 16000 bytes per
  // second, alignment 1, 0 bits per sample and 12 extra bytes. The 18 bytes and these 12 make 30;
  // the block is 40 long, and its last 10 bytes must be zero.
  const Bytes mp3 = {0x55, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0, 0, 1, 0, 0, 0, 12, 0,
                     1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0};
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 30), mp3);
  EXPECT_EQ(Bytes(f.begin() + 30, f.end()), Bytes(10, 0));

  // Layer II, single channel, private, copyright and original bits, emphasis 1.
  h = Header(3, 2, 12, 1, 0, 3);
  h.privateBit = h.copyright = h.original = 1;
  h.emphasis = 1;
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(&h, &r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG1AudioPayload);
  CByteReader b(f.data(), f.size());
  EXPECT_EQ(b.LE16(), 0x50);
  EXPECT_EQ(b.LE16(), 1);          // channels
  EXPECT_EQ(b.LE32(), 48000u);
  EXPECT_EQ(b.LE32(), 32000u);     // 256 kbit/s
  // For Layer II the alignment is the frame length: 144 x 256000 / 48000 = 768.
  EXPECT_EQ(b.LE16(), 768);        // block alignment
  EXPECT_EQ(b.LE16(), 0);
  // The extra fields are 2 + 4 + 2 + 2 + 2 + 2 + 8 = 22 bytes, which after the first 18 fill the
  // 40-byte block, so the reader must end exactly at its end.
  EXPECT_EQ(b.LE16(), 22);
  EXPECT_EQ(b.LE16(), 2);          // layer
  EXPECT_EQ(b.LE32(), 256000u);    // bits per second
  // Modes are stored as one bit each, so header mode 3 becomes 1 << 3 = 8.
  EXPECT_EQ(b.LE16(), 8);          // single channel
  EXPECT_EQ(b.LE16(), 0);          // mode extension
  EXPECT_EQ(b.LE16(), 2);          // emphasis + 1
  EXPECT_EQ(b.LE16(), 0x17);       // flags
  EXPECT_EQ(b.LE64(), 0u);
  EXPECT_TRUE(b.AtEnd());
  // Joint stereo: the mode extension as a bit.
  h = Header(3, 3, 5, 0, 0, 1);
  h.modeExtension = 2;
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(&h, &r, &f));
  // Mode and mode extension are neighbouring 16-bit fields read here as one word: mode 1 gives 1
  // << 1 = 2 in the low half and extension 2 gives 1 << 2 = 4 in the high half.
  EXPECT_EQ(CByteReader(f.data() + 24, 4).LE32(), 0x00040002u);  // mode 2, extension 4
  EXPECT_EQ(CByteReader(f.data() + 18, 2).LE16(), 1);            // Layer I
}

// The type object of a record, through the registered type constructor.
TEST(MPEGAudioTypes, TypeObjectCarriesTheRecord) {
  ScopedServices services;
  SMPEGAudioHeader h = Header(3, 1, 9, 0, 0, 3);
  VVelmoraMediaType t = CMPEGCommon::CreateAudioMediaType(&h);
  ASSERT_TRUE(t);
  VVelmoraDShowType ds = t->CreateDShowType();
  ASSERT_TRUE(ds);
  SAMMediaType r;
  Bytes f;
  // Builds the same record directly as the reference. The sizes are asserted equal before the
  // memcmp, so that it cannot read past the shorter block.
  CMPEGCommon::CreateAudioMediaTypeRecord(&h, &r, &f);
  const SAMMediaType* got = ds->GetDShowType();
  EXPECT_EQ(got->subtype, r.subtype);
  ASSERT_EQ(got->cbFormat, r.cbFormat);
  EXPECT_EQ(0, std::memcmp(got->pbFormat, f.data(), f.size()));
  // Bit-rate index 15 has no rate, so the object form fails in the same case as the record form.
  SMPEGAudioHeader bad = Header(3, 1, 15, 0);
  EXPECT_FALSE(CMPEGCommon::CreateAudioMediaType(&bad));
}

TEST(AC3Values, FrameSizesBitratesAndChannels) {
  // A frame holds 1536 samples, so 20000 bytes per second at 48 kHz gives 640 bytes. At 44.1 kHz
  // sizes are whole 16-bit words: 4000 x 1536 / 44100 is 139.3, rounded down to 138, and an odd
  // size code adds one word, giving 140. An unknown rate or size code gives frame size 0, not the
  // -1 of MPEG audio.
  struct Row {
    int fscod, code, bytesPerSecond, frequency, frameSize;
  } rows[] = {
      {0, 18, 20000, 48000, 640}, {0, 37, 80000, 48000, 2560}, {0, 0, 4000, 48000, 128},
      {1, 0, 4000, 44100, 138},   {1, 1, 4000, 44100, 140},    {1, 37, 80000, 44100, 2788},
      {2, 36, 80000, 32000, 3840}, {3, 18, 20000, -1, 0},      {0, 38, -1, 48000, 0},
  };
  for (const Row& row : rows) {
    SMPEGAC3Header h{};
    h.fscod = uint8_t(row.fscod);
    h.frmsizecod = uint8_t(row.code);
    EXPECT_EQ(CMPEGCommon::GetAC3Bitrate(&h), row.bytesPerSecond) << row.code;
    EXPECT_EQ(CMPEGCommon::GetAC3Frequency(&h), row.frequency) << row.code;
    EXPECT_EQ(CMPEGCommon::GetAC3FrameSize(&h), row.frameSize) << row.fscod << "/" << row.code;
    SAMMediaType r;
    Bytes f;
    EXPECT_EQ(CMPEGCommon::CreateAC3MediaTypeRecord(&h, &r, &f), row.frameSize > 0);
  }
  // Indexed by acmod; mode 0 is two independent channels. The low-frequency channel is counted on
  // top, so acmod 7 with lfeon set gives 6.
  const int channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  for (int acmod = 0; acmod < 8; ++acmod)
    for (int lfe = 0; lfe < 2; ++lfe) {
      SMPEGAC3Header h{};
      h.acmod = uint8_t(acmod);
      h.lfeon = uint8_t(lfe);
      EXPECT_EQ(CMPEGCommon::GetAC3Channels(&h), channels[acmod] + lfe);
    }
}

// ffmpeg-made AC-3 at 192 and 640 kbit/s (frame-size code 37) and at 44.1 kHz: every
// frame's size is ffprobe's packet size; the type gives ffprobe's rate, channels and
// bitrate.
TEST(AC3Values, EncodedFilesEqualFfprobe) {
  for (const char* name : {"sine_ac3.ac3", "sine_ac3_640k.ac3", "sine_ac3_44k.ac3"}) {
    SCOPED_TRACE(name);
    std::string path = CodecFixturePath(name);
    std::string bytes = ReadFileBytes(path);
    std::vector<int> sizes = ProbeSizes(path);
    ASSERT_GT(sizes.size(), 20u);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
    int at = 0;
    // Kept outside the loop because the header of the last frame is what the media type below is
    // built from.
    SMPEGAC3Header h{};
    for (size_t k = 0; k < sizes.size(); ++k) {
      ASSERT_EQ(CMPEGOps::ReadAC3Header(d + at, int(bytes.size()) - at, &h), kMPEGOK) << k;
      EXPECT_EQ(CMPEGCommon::GetAC3FrameSize(&h), sizes[k]) << k;
      // This walk steps by ffprobe's size, so a wrong computed size is reported for its own frame
      // and the following headers are still read in the right place.
      at += sizes[k];
    }
    std::string facts = CachedCommandOutput("ffprobe -v error -show_entries stream=sample_rate,channels,bit_rate -of "
                                            "default=nw=1 '" + path + "'", {path});
    SAMMediaType r;
    Bytes f;
    ASSERT_TRUE(CMPEGCommon::CreateAC3MediaTypeRecord(&h, &r, &f));
    EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DOLBY_AC3);
    ASSERT_EQ(f.size(), 23u);
    CByteReader b(f.data(), f.size());
    EXPECT_EQ(b.LE16(), 0);
    std::string want = "sample_rate=";
    // The reader moves through the block in field order, so each field has to be read even when it
    // is not checked, as with the bits per sample further down. The 18 bytes and 5 extra ones make
    // the 23 asserted above.
    int channels = b.LE16();
    int rate = int(b.LE32());
    int avg = int(b.LE32());
    EXPECT_EQ(b.LE16(), 1);  // alignment
    b.LE16();
    EXPECT_EQ(b.LE16(), 5);
    // The line end belongs to the search text; without it channels=1 would also match a longer
    // number that begins with 1. The block stores bytes per second, hence the factor 8 for the bit
    // rate.
    EXPECT_NE(facts.find("sample_rate=" + std::to_string(rate) + "\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("channels=" + std::to_string(channels) + "\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("bit_rate=" + std::to_string(avg * 8) + "\n"), std::string::npos) << facts;
  }
}

TEST(OtherAudioTypes, DtsLpcmAndAdtsRecords) {
  SAMMediaType r;
  Bytes f;
  ASSERT_TRUE(CMPEGCommon::CreateDTSMediaTypeRecord(&r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DTS);
  EXPECT_EQ(r.formattype, SGUID_FORMAT_WaveFormatEx);
  // The DTS type names a wave format but carries no format block at all.
  EXPECT_EQ(r.cbFormat, 0u);
  EXPECT_EQ(r.lSampleSize, 1u);

  // The channel field of the frame information is one less than the count. Alignment is channels x
  // bits / 8: 6 x 20 / 8 = 15, and 96000 x 15 = 1440000 bytes per second.
  struct Row {
    int quantisation, sampling, channelsMinus1;
    int channels, rate, bits, align;
  } rows[] = {{0, 0, 1, 2, 48000, 16, 4}, {1, 1, 5, 6, 96000, 20, 15}, {2, 0, 0, 1, 48000, 24, 3}};
  for (const Row& row : rows) {
    SMPEGLPCMAudioFrameInfo info{};
    info.quantisationWordLength = uint8_t(row.quantisation);
    info.samplingFrequency = uint8_t(row.sampling);
    info.numberOfChannels = uint8_t(row.channelsMinus1);
    ASSERT_TRUE(CMPEGCommon::CreateLPCMMediaTypeRecord(&info, &r, &f));
    EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO);
    ASSERT_EQ(f.size(), 30u);  // 18 bytes and the 12 extra bytes its size field announces
    CByteReader b(f.data(), f.size());
    EXPECT_EQ(b.LE16(), 0);
    EXPECT_EQ(b.LE16(), row.channels);
    EXPECT_EQ(b.LE32(), uint32_t(row.rate));
    EXPECT_EQ(b.LE32(), uint32_t(row.rate * row.align));
    EXPECT_EQ(b.LE16(), row.align);
    EXPECT_EQ(b.LE16(), row.bits);
    EXPECT_EQ(b.LE16(), 12);
  }

  SMPEGADTSHeader a{};
  a.profile = 1;
  a.samplingFrequencyIndex = 4;
  a.channelConfiguration = 2;
  ASSERT_TRUE(CMPEGCommon::CreateADTSMediaTypeRecord(&a, &r, &f));
  EXPECT_EQ(r.subtype, VelmoraFourCCGUID("AAC0"));
  // The average rate is 0x0002B110 = 176400, which is 44100 x 4. The last four bytes are the extra
  // data: 12 10 packs object type 2 (profile + 1) in 5 bits, rate index 4 in 4 bits and 2 channels
  // in 4 bits, then two zero bytes follow.
  const Bytes adts = {0xC0, 0xAA, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 4, 0, 0x12, 0x10, 0, 0};
  EXPECT_EQ(f, adts);
  a.samplingFrequencyIndex = 12;
  EXPECT_FALSE(CMPEGCommon::CreateADTSMediaTypeRecord(&a, &r, &f));
}

// The ADTS and LPCM types of ffmpeg-made streams give ffprobe's rate and channels.
TEST(OtherAudioTypes, AdtsAndLpcmStreamsEqualFfprobe) {
  std::string path = CodecFixturePath("sine_adts.aac");
  std::string bytes = ReadFileBytes(path);
  SMPEGADTSHeader a;
  ASSERT_EQ(CMPEGOps::ReadADTSHeader(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), &a), kMPEGOK);
  SAMMediaType r;
  Bytes f;
  ASSERT_TRUE(CMPEGCommon::CreateADTSMediaTypeRecord(&a, &r, &f));
  std::string facts = CachedCommandOutput(
      "ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 '" + path + "'", {path});
  // The whole text is compared, so it depends on ffprobe printing the rate before the channels.
  // Offsets 4 and 2 are the rate and channel fields of the wave format.
  EXPECT_EQ(facts, "sample_rate=" + std::to_string(CByteReader(f.data() + 4, 4).LE32()) + "\nchannels=" +
                       std::to_string(CByteReader(f.data() + 2, 2).LE16()) + "\n");

  // LPCM in a VOB: the frame information behind the sub-stream's 4 bytes.
  path = CodecFixturePath("av_lpcm.vob");
  bytes = ReadFileBytes(path);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  bool found = false;
  // Searches for the private stream 1 start code 00 00 01 BD at every byte offset, since the pack
  // layout is not parsed. The bound keeps d[at + 3] inside the file.
  for (size_t at = 0; at + 4 < bytes.size() && !found; ++at) {
    if (d[at] || d[at + 1] || d[at + 2] != 1 || d[at + 3] != 0xBD) continue;
    SMPEGPESPacket p;
    // The packet has to read correctly before its data pointer is used. A first payload byte of
    // 0xA0 marks the first LPCM sub-stream; other private streams, such as AC-3, share the same
    // stream id and are passed over.
    if (CMPEGOps::ReadPESPacket(d + at, &p, int(bytes.size() - at), false) != kMPEGOK || p.data[0] != 0xA0) continue;
    ASSERT_TRUE(CMPEGCommon::CreateCommonMediaTypeRecord(&p, &r, &f));
    found = true;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO);
  facts = CachedCommandOutput("ffprobe -v error -select_streams a -show_entries "
                              "stream=sample_rate,channels,bits_per_raw_sample -of default=nw=1 '" + path + "'", {path});
  EXPECT_EQ(facts, "sample_rate=" + std::to_string(CByteReader(f.data() + 4, 4).LE32()) + "\nchannels=" +
                       std::to_string(CByteReader(f.data() + 2, 2).LE16()) + "\nbits_per_raw_sample=" +
                       std::to_string(CByteReader(f.data() + 14, 2).LE16()) + "\n");
}
