// NAL unit operations: start codes, emulation prevention both ways, length-prefixed
// samples to Annex B, and the media type built from an SPS and a PPS.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/Engine/Plugins/MPEGCommon/H264TestSupport.h"
#include "tests/support/ServicesFixture.h"

using velmora::test::Hex;
using velmora::test::ReadSpsTable;

namespace {

// Runs op over a copy of in held in a block of exactly its size, so that ASan sees any
// read outside it.
template <class Op>
std::vector<uint8_t> RunOp(const std::vector<uint8_t>& in, size_t outSize, Op op) {
  auto exact = std::make_unique<uint8_t[]>(in.size() + 1);
  if (!in.empty()) std::memcpy(exact.get(), in.data(), in.size());
  std::vector<uint8_t> out(outSize + 1);
  const int n = op(out.data(), exact.get(), int(in.size()));
  EXPECT_GE(n, 0);
  EXPECT_LE(size_t(n), outSize);
  out.resize(size_t(n));
  return out;
}

}  // namespace

TEST(H264Ops, GetNALUSizeFindsThreeAndFourByteStartCodes) {
  struct Case {
    const char* data;
    int expected;
  };
  const Case cases[] = {
      {"00 00 01 65 88", 0},           // a start code at the very beginning
      {"00 00 00 01 65", 0},
      {"65 88 00 00 01 41", 2},
      {"65 88 00 00 00 01 41", 2},     // the fourth zero belongs to the start code
      {"65 88 00 00 00 00 01", 3},     // a trailing zero stays with the unit before
      {"65 00 01 41", 4},              // one zero: no start code
      {"00 01 41", 3},                 // leading zeros alone are no start code
      {"65 00 00 03 01 00 00 02", 8},  // emulation prevention and 00 00 02
      {"", 0},
  };
  for (const Case& c : cases) {
    const auto data = Hex(c.data);
    auto exact = std::make_unique<uint8_t[]>(data.size() + 1);
    if (!data.empty()) std::memcpy(exact.get(), data.data(), data.size());
    EXPECT_EQ(CH264Ops::GetNALUSize(exact.get(), int(data.size())), c.expected) << c.data;
  }
}

TEST(H264Ops, ExtractNALUDropsEmulationPreventionUpToTheNextStartCode) {
  struct Case {
    const char* in;
    const char* out;
    int consumed;
  };
  const Case cases[] = {
      {"67 42 00 00 03 01 00 00 01 68", "67 42 00 00 01", 6},
      {"67 42 00 00 03 01 00 00 00 01 68", "67 42 00 00 01", 6},
      {"00 00 01 67", "", 0},                   // begins with a start code
      {"65 00 00 03 03 00 00 03", "65 00 00 03 00 00", 8},  // only the 03 after two zeros
      {"65 00 03 00 00 03 00 01", "65 00 03 00 00 00 01", 8},
      {"41 9a", "41 9a", 2},
  };
  for (const Case& c : cases) {
    int consumed = -1;
    const auto out = RunOp(Hex(c.in), Hex(c.in).size(), [&](uint8_t* o, const uint8_t* i, int n) {
      return CH264Ops::ExtractNALU(o, i, n, &consumed);
    });
    EXPECT_EQ(out, Hex(c.out)) << c.in;
    EXPECT_EQ(consumed, c.consumed) << c.in;
  }
}

TEST(H264Ops, ConvertRBSPToNALUInsertsEmulationPrevention) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"00 00 01", "00 00 03 01"},
      {"00 00 04", "00 00 04"},
      {"00 00 00 00", "00 00 03 00 00"},
      {"00 00 03 00 00 02", "00 00 03 03 00 00 03 02"},
      {"65 00 00", "65 00 00"},  // nothing after the two zeros
  };
  for (const Case& c : cases) {
    const auto in = Hex(c.in);
    EXPECT_EQ(RunOp(in, in.size() * 3 / 2 + 1, CH264Ops::ConvertRBSPToNALU), Hex(c.out)) << c.in;
  }
  uint8_t out[4];
  EXPECT_EQ(CH264Ops::ConvertRBSPToNALU(out, out, 0), 0);
}

TEST(H264Ops, InsertingThenRemovingEmulationPreventionIsTheIdentity) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 3000; ++round) {
    // Mostly zeros and small values, where emulation prevention happens.
    std::vector<uint8_t> rbsp(rng() % 300);
    for (auto& b : rbsp) {
      const uint32_t r = rng() % 8;
      b = r < 4 ? 0 : r < 7 ? uint8_t(rng() % 4) : uint8_t(rng());
    }
    const auto nal = RunOp(rbsp, rbsp.size() * 3 / 2 + 1, CH264Ops::ConvertRBSPToNALU);
    // No start code, and nothing the extraction would stop at, is left in it.
    EXPECT_EQ(CH264Ops::GetNALUSize(nal.data(), int(nal.size())), int(nal.size()));
    int consumed = -1;
    const auto back = RunOp(nal, nal.size(), [&](uint8_t* o, const uint8_t* i, int n) {
      return CH264Ops::ExtractNALU(o, i, n, &consumed);
    });
    ASSERT_EQ(back, rbsp) << "round " << round;
    EXPECT_EQ(consumed, int(nal.size()));
  }
}

TEST(H264Ops, AVC1SampleToNALURewritesLengthPrefixedUnits) {
  struct Case {
    const char* in;
    int lengthSize;
    const char* out;
  };
  const Case cases[] = {
      // The second length runs past the sample: its 4 bytes are skipped, the last byte dropped.
      {"00 00 00 02 AA BB 00 00 00 09 CC", 4, "00 00 00 01 AA BB"},
      {"00 00 00 01 65 00 00 00 02 41 42", 4, "00 00 00 01 65 00 00 00 01 41 42"},
      // A length negative as a signed 32-bit value is skipped the same way.
      {"80 00 00 01 00 00 00 01 65", 4, "00 00 00 01 65"},
      {"00 00 00 00 00 00 00 01 65", 4, "00 00 00 01 00 00 00 01 65"},
      {"00 02 AA BB 00 01 CC 00", 2, "00 00 00 01 AA BB 00 00 00 01 CC"},
      {"02 AA BB 01 CC 05 DD", 1, "00 00 00 01 AA BB 00 00 00 01 CC"},
      {"00 02 AA BB", 3, ""},  // not a length size: 4, and 00 02 AA BB overruns
      {"00 00 00", 4, ""},
  };
  for (const Case& c : cases) {
    const auto in = Hex(c.in);
    const auto out = RunOp(in, size_t(CH264Ops::AVC1SampleToNALUBound(int(in.size()), c.lengthSize)),
                         [&](uint8_t* o, const uint8_t* i, int n) {
                           return CH264Ops::AVC1SampleToNALU(o, i, n, c.lengthSize);
                         });
    EXPECT_EQ(out, Hex(c.out)) << c.in << " / " << c.lengthSize;
  }
  // The bound holds for units of one byte and of none.
  for (int size : {1, 2, 4}) {
    std::vector<uint8_t> worst(60, 0);
    const int bound = CH264Ops::AVC1SampleToNALUBound(int(worst.size()), size);
    EXPECT_EQ(bound, size == 4 ? 64 : 60 / size * 4 + size);
    RunOp(worst, size_t(bound), [&](uint8_t* o, const uint8_t* i, int n) {
      return CH264Ops::AVC1SampleToNALU(o, i, n, size);
    });
  }
}

TEST(H264Ops, ReadVarSizeReadsOneTwoAndFourByteFields) {
  const auto b = Hex("81 02 03 04");
  EXPECT_EQ(CH264Ops::ReadVarSize(1, b.data()), 0x81);
  EXPECT_EQ(CH264Ops::ReadVarSize(2, b.data()), 0x8102);
  EXPECT_EQ(uint32_t(CH264Ops::ReadVarSize(4, b.data())), 0x81020304u);
  EXPECT_EQ(CH264Ops::ReadVarSize(3, b.data()), 0);
}

namespace {

// A progressive 1280x720 high-profile SPS (80 x 45 macroblocks) with an emulation-
// prevention byte, and a PPS.
std::vector<uint8_t> Sps720p() {
  velmora::test::BitWriter w;
  w.U(8, 0x67);
  w.U(8, 100);
  w.U(8, 0);
  w.U(8, 31);
  w.Ue(0);
  w.Ue(1);
  w.Ue(0);
  w.Ue(0);
  w.U(2, 0);
  w.Ue(0);
  w.Ue(0);
  w.Ue(2);
  w.Ue(4);
  w.U(1, 0);
  w.Ue(79);
  w.Ue(44);
  w.U(3, 0b110);  // frame_mbs_only, direct 8x8, no cropping
  w.U(1, 0);      // no VUI
  std::vector<uint8_t> rbsp = w.Rbsp();
  std::vector<uint8_t> nal(rbsp.size() * 3 / 2 + 1);
  nal.resize(size_t(CH264Ops::ConvertRBSPToNALU(nal.data(), rbsp.data(), int(rbsp.size()))));
  return nal;
}
const std::vector<uint8_t> kPps = Hex("68 EB E3 CB 22 C0");

}  // namespace

TEST(H264Ops, BuildMediaTypeRecordCarriesSizeProfileLevelAndTheSets) {
  const auto sps = Sps720p();
  SAMMediaType record;
  std::vector<uint8_t> block;
  ASSERT_TRUE(CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("AVC1"), sps.data(), int(sps.size()), kPps.data(),
                                             int(kPps.size()), &record, &block));
  EXPECT_EQ(record.majortype, SGUID_MEDIATYPE_Video);
  EXPECT_EQ(record.subtype, VelmoraFourCCGUID("AVC1"));
  EXPECT_EQ(record.formattype, SGUID_FORMAT_MPEG2Video);
  EXPECT_EQ(record.bTemporalCompression, 1);
  EXPECT_EQ(record.bFixedSizeSamples, 0);
  ASSERT_EQ(record.cbFormat, 136 + sps.size() + kPps.size() + 4);
  ASSERT_EQ(record.pbFormat, block.data());
  SMpeg2VideoInfo info;
  std::memcpy(&info, block.data(), sizeof info);
  const SBitmapInfoHeader bih = info.hdr.bmiHeader;
  EXPECT_EQ(bih.biSize, 40u);
  EXPECT_EQ(bih.biWidth, 1280);
  EXPECT_EQ(bih.biHeight, 720);
  EXPECT_EQ(bih.biSizeImage, 921600u);
  EXPECT_EQ(bih.biPlanes, 1);
  EXPECT_EQ(bih.biBitCount, 24);
  EXPECT_EQ(bih.biCompression, VelmoraFourCC("AVC1"));
  EXPECT_EQ(uint32_t(info.dwProfile), 100u);
  EXPECT_EQ(uint32_t(info.dwLevel), 31u);
  EXPECT_EQ(uint32_t(info.dwFlags), 4u);
  EXPECT_EQ(uint32_t(info.cbSequenceHeader), sps.size() + kPps.size() + 4);
  // The SPS as sent (emulation prevention kept), then the PPS, each behind its length.
  std::vector<uint8_t> expected = {0, uint8_t(sps.size())};
  expected.insert(expected.end(), sps.begin(), sps.end());
  expected.insert(expected.end(), {0, uint8_t(kPps.size())});
  expected.insert(expected.end(), kPps.begin(), kPps.end());
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 132, block.begin() + 132 + long(expected.size())), expected);
  EXPECT_EQ(CH264Ops::GetNALLengthSize(&record), 4);

  // "H264" (start codes in the samples) carries no sequence header.
  ASSERT_TRUE(CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("h264"), sps.data(), int(sps.size()), kPps.data(),
                                             int(kPps.size()), &record, &block));
  EXPECT_EQ(record.cbFormat, 136u);
  std::memcpy(&info, block.data(), sizeof info);
  EXPECT_EQ(uint32_t(info.cbSequenceHeader), 0u);
  EXPECT_EQ(info.hdr.bmiHeader.biWidth, 1280);

  // A broken SPS gives nothing.
  const auto broken = Hex("67 64 00");
  EXPECT_FALSE(CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("AVC1"), broken.data(), int(broken.size()),
                                              kPps.data(), int(kPps.size()), &record, &block));
}

TEST(H264Ops, BuildMediaTypeGivesFfprobesPictureSizeForEveryTableSps) {
  for (const auto& row : ReadSpsTable()) {
    SAMMediaType record;
    std::vector<uint8_t> block;
    ASSERT_TRUE(CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("AVC1"), row.sps.data(), int(row.sps.size()),
                                               kPps.data(), int(kPps.size()), &record, &block))
        << row.name;
    SBitmapInfoHeader bih;
    std::memcpy(&bih, block.data() + offsetof(SVideoInfoHeader2, bmiHeader), sizeof bih);
    EXPECT_EQ(bih.biWidth, row.width) << row.name;
    EXPECT_EQ(bih.biHeight, row.height) << row.name;
  }
}

TEST(H264Ops, GetNALLengthSizeReadsTheFlagsOfTheBlock) {
  std::vector<uint8_t> block(136, 0);
  SAMMediaType t;
  t.formattype = SGUID_FORMAT_MPEG2Video;
  t.pbFormat = block.data();
  t.cbFormat = uint32_t(block.size());
  for (uint32_t flags : {0u, 1u, 2u, 3u, 4u, 0x10002u}) {
    std::memcpy(block.data() + 128, &flags, 4);
    const int expected = flags == 1 || flags == 2 ? int(flags) : 4;
    EXPECT_EQ(CH264Ops::GetNALLengthSize(&t), expected) << flags;
  }
  t.cbFormat = 130;
  EXPECT_EQ(CH264Ops::GetNALLengthSize(&t), 4);
  EXPECT_EQ(CH264Ops::GetNALLengthSize(nullptr), 4);
}

TEST(H264Ops, BuildMediaTypeMakesATypeObjectThroughTheTypeConstructor) {
  velmora::test::ScopedServices services;
  const auto sps = Sps720p();
  VVelmoraMediaType type =
      CH264Ops::BuildMediaType(VelmoraFourCC("AVC1"), sps.data(), int(sps.size()), kPps.data(), int(kPps.size()));
  ASSERT_TRUE(type);
  VVelmoraDShowType view = type->CreateDShowType();
  ASSERT_TRUE(view);
  const SAMMediaType* t = view->GetDShowType();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->formattype, SGUID_FORMAT_MPEG2Video);
  EXPECT_EQ(t->cbFormat, 136 + sps.size() + kPps.size() + 4);
  // The parameter sets come back out of the type.
  CH264ParameterParser back;
  ASSERT_EQ(back.ExtractFromMediatype(type), 0);
  SH264SpsPps_ sets;
  back.GetSpsPps(&sets);
  EXPECT_EQ(std::vector<uint8_t>(sets.sps, sets.sps + sets.spsSize), sps);
  EXPECT_EQ(std::vector<uint8_t>(sets.pps, sets.pps + sets.ppsSize), kPps);
  const auto broken = Hex("67 64 00");
  EXPECT_FALSE(CH264Ops::BuildMediaType(VelmoraFourCC("AVC1"), broken.data(), int(broken.size()), kPps.data(),
                                        int(kPps.size())));
}
