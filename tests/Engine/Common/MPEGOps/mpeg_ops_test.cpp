// The MPEG header readers on hand-made headers: fields, the -12 / -1 / -9 rules, and no
// read past the given length (every reader over every truncation, in buffers of exactly
// that size, under ASan).
#include "Engine/Common/MPEGOps/MPEGOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Common/ByteReader.h"

using namespace velmora;

namespace {

typedef std::vector<uint8_t> Bytes;

// A 5-byte PES time field with the given prefix nibble.
void PutTime(CByteWriter& w, unsigned prefix, int64_t t) {
  // The 33-bit time is split 3 + 15 + 15, and a marker bit of 1 closes each piece. With prefix 2
  // and t = 90000 the bytes are 21 00 05 BF 21: 90000 >> 15 is 2, giving 0x0005, and the low 15
  // bits are 24464, giving 0xBF21.
  w.U8(uint8_t(prefix << 4 | ((t >> 30) & 7) << 1 | 1));
  w.BE16(uint16_t(((t >> 15) & 0x7FFF) << 1 | 1));
  w.BE16(uint16_t((t & 0x7FFF) << 1 | 1));
}

// Builds a whole MPEG-2 PES packet. A negative dts means PTS only: flags 0x80, 5 bytes of times
// and prefix 2. Otherwise the flags are 0xC0 with 10 bytes and prefixes 3 and 1. The payload
// therefore starts at offset 14 or 19, which the tests below rely on when they patch bytes.
Bytes Mpeg2Pes(uint8_t id, int64_t pts, int64_t dts, const Bytes& payload) {
  CByteWriter h;
  h.U8(0x84);  // '10', data alignment
  h.U8(dts >= 0 ? 0xC0 : 0x80);
  h.U8(dts >= 0 ? 10 : 5);
  PutTime(h, dts >= 0 ? 3 : 2, pts);
  if (dts >= 0) PutTime(h, 1, dts);
  CByteWriter w;
  w.BE24(1);
  w.U8(id);
  // The length counts what follows the 6-byte start, so the optional header is built first to know
  // its size. With both times and 5 payload bytes it is 13 + 5 = 18, and the packet is 24 bytes
  // long.
  w.BE16(uint16_t(h.Size() + payload.size()));
  w.Bytes(h.Data(), h.Size());
  w.Bytes(payload.data(), payload.size());
  return w.Take();
}

// A PAT or PMT section with a dummy CRC.
Bytes Section(uint8_t table, uint16_t idField, const Bytes& body) {
  CByteWriter w;
  w.U8(table);
  // The section length counts what follows it: 5 header bytes, the body and the 4 CRC bytes. A
  // body of 8 gives 17, so the bytes are B0 11 and the section is 20 bytes in all. The 0xB in
  // front carries the section syntax indicator.
  w.BE16(uint16_t(0xB000 | (5 + body.size() + 4)));
  w.BE16(idField);
  w.U8(0xC1);  // version 0, current
  w.U8(0);
  w.U8(0);
  w.Bytes(body.data(), body.size());
  // This constant is not computed from the body, yet the tests expect such sections to read, so a
  // reader that compared the CRC would fail them.
  w.BE32(0xDEADBEEF);
  return w.Take();
}

// Inside Section() this body starts at offset 8, so the low byte of the program info length is
// byte 11. With no program info, the first stream entry starts at 12 and the low byte of its ES
// info length is byte 16. The bounds test patches those two bytes.
Bytes PmtBody(uint16_t pcrPid, const Bytes& programInfo, int streams, int esInfo) {
  CByteWriter w;
  w.BE16(uint16_t(0xE000 | pcrPid));
  w.BE16(uint16_t(0xF000 | programInfo.size()));
  w.Bytes(programInfo.data(), programInfo.size());
  // Entries take 5 + esInfo bytes, with PIDs counting up from 0x100. The descriptors are zeros
  // because the tests look at their length and not at their content.
  for (int i = 0; i < streams; ++i) {
    w.U8(i ? 0x03 : 0x02);
    w.BE16(uint16_t(0xE000 | (0x100 + i)));
    w.BE16(uint16_t(0xF000 | esInfo));
    w.Zeros(size_t(esInfo));
  }
  return w.Take();
}

}  // namespace

TEST(MPEGAudioHeader, FieldsAndRefusals) {
  SMPEGAudioHeader h;
  const uint8_t ok[] = {0xFF, 0xFB, 0x90, 0x64};
  ASSERT_EQ(CMPEGOps::ReadAudioHeader(ok, 4, &h), kMPEGOK);
  EXPECT_EQ(h.versionID, 3);
  EXPECT_EQ(h.layer, 1);
  EXPECT_EQ(h.protectionBit, 1);
  EXPECT_EQ(h.bitrateIndex, 9);
  EXPECT_EQ(h.samplingFrequency, 0);
  EXPECT_EQ(h.mode, 1);
  EXPECT_EQ(h.modeExtension, 2);
  EXPECT_EQ(h.original, 1);
  // Each row departs from the good header in one byte or in the length, so a refusal has a single
  // cause. In 0x7B the top bit of the sync is clear, which is a lost sync and not a malformed
  // field.
  struct Case {
    uint8_t b[4];
    int length;
    int result;
  } cases[] = {
      {{0xFF, 0xFB, 0xF0, 0x64}, 4, kMPEGMalformed},  // bit-rate index 15
      {{0xFF, 0xFB, 0x00, 0x64}, 4, kMPEGMalformed},  // free format (index 0)
      {{0xFF, 0xEB, 0x90, 0x64}, 4, kMPEGMalformed},  // version ID 1
      {{0xFF, 0xF9, 0x90, 0x64}, 4, kMPEGMalformed},  // layer 0
      {{0xFF, 0xFB, 0x9C, 0x64}, 4, kMPEGMalformed},  // sampling index 3
      {{0xFF, 0x7B, 0x90, 0x64}, 4, kMPEGNoSync},
      {{0xFF, 0xFB, 0x90, 0x64}, 3, kMPEGNeedMore},
      {{0xFF, 0xE3, 0x90, 0x64}, 4, kMPEGOK},  // MPEG-2.5
  };
  for (const Case& c : cases) EXPECT_EQ(CMPEGOps::ReadAudioHeader(c.b, c.length, &h), c.result) << int(c.b[1]);

  // The search skips false syncs and answers the first header that reads.
  const uint8_t data[] = {0x00, 0xFF, 0xFB, 0xF0, 0x64, 0xFF, 0xFB, 0x90, 0x64, 0x00};
  int at = -1;
  EXPECT_EQ(CMPEGOps::FindAudioHeaderRaw(data, &h, int(sizeof data), &at), kMPEGOK);
  // The sync at offset 1 carries bit-rate index 15 and does not read, so the search goes on to
  // offset 5.
  EXPECT_EQ(at, 5);
  // The header at 5 needs bytes 5 to 8, and 8 given bytes end at 7. The search reports a cut
  // header as kMPEGNoSync, where ReadAudioHeader answers kMPEGNeedMore.
  EXPECT_EQ(CMPEGOps::FindAudioHeaderRaw(data, &h, 8), kMPEGNoSync);  // the header is cut
  EXPECT_EQ(CMPEGOps::FindAudioHeaderRaw(data, &h, 3), kMPEGNoSync);
  SMPEGPESPacket pes{};
  pes.data = data;
  pes.dataLength = int(sizeof data);
  pes.streamId = 0xBD;
  // The data holds a readable header, but the stream ID is private stream 1, so the packet is
  // refused. With the audio stream ID 0xC1 the same data is searched.
  EXPECT_EQ(CMPEGOps::FindAudioHeader(&pes, &h), kMPEGNoSync);
  pes.streamId = 0xC1;
  EXPECT_EQ(CMPEGOps::FindAudioHeader(&pes, &h), kMPEGOK);
}

TEST(MPEGADTSHeader, ProtectionAndSamplingIndex) {
  // 44.1 kHz (index 4), AAC LC, stereo, frame length 371, no CRC.
  auto header = [](bool crc, int sfIndex, int frameLength) {
    Bytes b(9, 0);
    b[0] = 0xFF;
    b[1] = crc ? 0xF0 : 0xF1;
    b[2] = uint8_t(1 << 6 | sfIndex << 2);
    // The 13-bit frame length is spread 2 + 8 + 3 over bytes 3 to 5. For 371 that is 0, 0x2E and
    // 3, so byte 5 becomes 0x7F. Its low five ones and the top six of byte 6 form the buffer
    // fullness 0x7FF.
    b[3] = uint8_t(2 << 6 | (frameLength >> 11));
    b[4] = uint8_t(frameLength >> 3);
    b[5] = uint8_t((frameLength & 7) << 5 | 0x1F);
    b[6] = 0xFC;
    b[7] = 0x12;
    b[8] = 0x34;
    return b;
  };
  SMPEGADTSHeader h;
  Bytes b = header(false, 4, 371);
  ASSERT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 7, &h), kMPEGOK);
  EXPECT_EQ(h.profile, 1);
  EXPECT_EQ(h.samplingFrequencyIndex, 4);
  EXPECT_EQ(h.channelConfiguration, 2);
  EXPECT_EQ(h.frameLength, 371);
  EXPECT_EQ(h.bufferFullness, 0x7FF);
  EXPECT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 6, &h), kMPEGNeedMore);
  b = header(true, 4, 371);
  // With a CRC the header grows from 7 to 9 bytes. Once the first 7 are there, a missing CRC is
  // answered as kMPEGMalformed, while fewer than 7 bytes give kMPEGNeedMore.
  EXPECT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 8, &h), kMPEGMalformed);
  ASSERT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 9, &h), kMPEGOK);
  EXPECT_EQ(h.crc, 0x1234);
  b = header(false, 12, 371);
  EXPECT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 7, &h), kMPEGMalformed);
  // Clearing one bit of the 12-bit sync word must win over the sampling index 12 that is still in
  // the header: the answer changes from kMPEGMalformed to kMPEGNoSync.
  b[1] = 0xE1;
  EXPECT_EQ(CMPEGOps::ReadADTSHeader(b.data(), 7, &h), kMPEGNoSync);
}

TEST(MPEGAC3Header, FrameSizeCodesAndLfePosition) {
  // acmod decides which mixing fields stand before lfeon.
  struct Case {
    uint8_t acmod;
    int mixBits;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 4}, {6, 2}, {7, 4}};
  for (const Case& c : cases) {
    for (int lfe = 0; lfe < 2; ++lfe) {
      uint8_t b[8] = {0x0B, 0x77, 0x12, 0x34, 37, 8 << 3 | 1, 0, 0};
      // v holds bytes 6 and 7. acmod fills the top three bits, so lfeon is bit 12 when nothing
      // stands between them and moves down by the mixing bits. For acmod 7 with lfe set, 0xE000 |
      // 1 << 8 gives 0xE1 in byte 6.
      uint32_t v = uint32_t(c.acmod) << 13 | uint32_t(lfe) << (12 - c.mixBits);
      b[6] = uint8_t(v >> 8);
      b[7] = uint8_t(v);
      SMPEGAC3Header h;
      ASSERT_EQ(CMPEGOps::ReadAC3Header(b, 8, &h), kMPEGOK);
      EXPECT_EQ(h.acmod, c.acmod);
      EXPECT_EQ(h.lfeon, lfe) << int(c.acmod);
      EXPECT_EQ(h.frmsizecod, 37);
      EXPECT_EQ(h.bsid, 8);
      EXPECT_EQ(h.bsmod, 1);
    }
  }
  // 37 in the loop above is the highest frame size code that reads, and 38 is the first one
  // refused.
  uint8_t b[8] = {0x0B, 0x77, 0, 0, 38, 0x40, 0, 0};
  SMPEGAC3Header h;
  EXPECT_EQ(CMPEGOps::ReadAC3Header(b, 8, &h), kMPEGNoSync);  // frmsizecod 38
  b[4] = 0xC0 | 18;
  EXPECT_EQ(CMPEGOps::ReadAC3Header(b, 8, &h), kMPEGNoSync);  // fscod 3
  b[4] = 18;
  // A cut AC-3 header answers kMPEGNoSync, unlike the audio and ADTS readers, which ask for more
  // data.
  EXPECT_EQ(CMPEGOps::ReadAC3Header(b, 7, &h), kMPEGNoSync);
  EXPECT_EQ(CMPEGOps::ReadAC3Header(b, 8, &h), kMPEGOK);

  uint8_t stream[40] = {};
  std::memcpy(stream + 3, b, 8);
  std::memcpy(stream + 20, b, 8);
  stream[36] = 0x0B;  // a sync word whose header is cut off
  stream[37] = 0x77;
  // The start values differ from the expected results. first begins at -2 because -1 is itself an
  // answer, meaning that no header was found.
  int at = -1, count = -1, first = -2;
  EXPECT_EQ(CMPEGOps::FindAC3Header(stream, 40, &h, &at), kMPEGOK);
  EXPECT_EQ(at, 3);
  EXPECT_EQ(CMPEGOps::CountAC3Headers(stream, 40, &count, &first), kMPEGOK);
  // The headers stand 17 bytes apart, far less than an AC-3 frame, so the count comes from
  // searching for headers and not from stepping by frame size. The sync word at 36 has 4 of its 8
  // bytes and is not counted.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, 3);
  // Finding nothing is still kMPEGOK here, so a caller has to look at the count.
  EXPECT_EQ(CMPEGOps::CountAC3Headers(stream, 3, &count, &first), kMPEGOK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(first, -1);
}

TEST(MPEGVideoHeaders, SequenceHeaderMatricesExtensionAndCopy) {
  CByteWriter w;
  w.BE32(0x1B3);
  w.BE24(720 << 12 | 576);
  w.U8(0x23);  // aspect 2, frame rate code 3
  // bit rate 0x3FFFF... use 15000 (x400 bit/s), marker, vbv 112, constrained 0, intra 1
  uint32_t rate = 15000;
  // The 18-bit rate is split 16 + 2: the top bits, 3750, go here and the low two go into the top
  // of tail. Below them tail holds the marker at bit 13, the buffer size from bit 3, the
  // constrained flag at bit 2 and the intra flag at bit 1.
  w.BE16(uint16_t(rate >> 2));
  uint16_t tail = uint16_t((rate & 3) << 14 | 1 << 13 | 112 << 3 | 0 << 2 | 1 << 1);
  std::vector<uint8_t> matrix(64);
  for (int i = 0; i < 64; ++i) matrix[size_t(i)] = uint8_t(8 + i);
  // Bit 0 of tail already belongs to the matrix, so every matrix byte straddles two stream bytes.
  // A reader that takes whole bytes from offset 12 would get shifted values.
  tail |= matrix[0] >> 7;
  w.BE16(tail);
  // The 64 matrix bytes shifted by one bit, then load_non_intra = 0 as the last bit.
  for (int i = 0; i < 64; ++i) w.U8(uint8_t(matrix[size_t(i)] << 1 | (i < 63 ? matrix[size_t(i) + 1] >> 7 : 0)));
  // Sequence extension: id 1, profile/level 0x48, progressive, 4:2:0, rate ext 0, marker.
  w.BE32(0x1B5);
  // The profile and level byte 0x48 also straddles two bytes. 0x14 is extension ID 1 and the high
  // nibble 4; 0x8A is the low nibble 8, progressive 1, chroma format 01 and a zero bit of the size
  // extension.
  w.U8(0x14);
  w.U8(0x8A);
  w.U8(0x00);
  w.U8(0x01);
  w.U8(0x00);
  w.U8(0x80 | 0x20 | 3);  // low delay, n 1, d 3
  Bytes b = w.Take();
  // 12 bytes up to the first matrix bit, 64 for the shifted matrix with the closing flag, and 10
  // for the extension with its start code.
  ASSERT_EQ(b.size(), 86u);
  SMPEGSequenceHeaderAndExt h;
  std::memset(&h, 0, sizeof h);
  ASSERT_EQ(CMPEGOps::ReadSequenceHeaderAndExt(b.data(), int(b.size()), &h), kMPEGOK);
  EXPECT_EQ(h.horizontalSize, 720);
  EXPECT_EQ(h.verticalSize, 576);
  EXPECT_EQ(h.aspectRatioInformation, 2);
  EXPECT_EQ(h.frameRateCode, 3);
  EXPECT_EQ(h.bitRateValue, rate);
  EXPECT_EQ(h.vbvBufferSize, 112);
  EXPECT_EQ(h.loadIntraQuantiserMatrix, 1);
  EXPECT_EQ(h.loadNonIntraQuantiserMatrix, 0);
  EXPECT_EQ(h.extensionStartCodeIdentifier, 1);
  EXPECT_EQ(h.hasExtension, 1);
  EXPECT_EQ(h.profileAndLevelIndication, 0x48);
  EXPECT_EQ(h.progressiveSequence, 1);
  EXPECT_EQ(h.chromaFormat, 1);
  EXPECT_EQ(h.lowDelay, 1);
  EXPECT_EQ(h.frameRateExtensionN, 1);
  EXPECT_EQ(h.frameRateExtensionD, 3);
  EXPECT_EQ(h.headerLength, 86);
  EXPECT_EQ(0, std::memcmp(h.header, b.data(), b.size()));

  // Rebuilding the first 12 bytes from the fields gives them back, matrix bit kept.
  SMPEGSequenceHeaderAndExt copy = h;
  // The filler makes any byte that WriteSequenceHeaderCopy leaves out show up in the compare. Byte
  // 11 keeps just its lowest bit, the first bit of the matrix, which the function has to preserve.
  std::memset(copy.header, 0xAA, 11);
  copy.header[11] = uint8_t(b[11] & 1);
  EXPECT_EQ(CMPEGOps::WriteSequenceHeaderCopy(&copy), kMPEGOK);
  EXPECT_EQ(0, std::memcmp(copy.header, b.data(), 12));

  EXPECT_EQ(CMPEGOps::ReadSequenceHeaderAndExt(b.data(), 75, &h), kMPEGNeedMore);  // matrix cut
  EXPECT_EQ(CMPEGOps::ReadSequenceHeaderAndExt(b.data(), 76, &h), kMPEGOK);        // no extension
  // h still holds the result of the full read, where the flag was 1, so the reader has to clear it
  // when no extension follows.
  EXPECT_EQ(h.hasExtension, 0);
  EXPECT_EQ(h.headerLength, 76);
  b[10] &= 0xDF;  // marker bit
  EXPECT_EQ(CMPEGOps::ReadSequenceHeaderAndExt(b.data(), int(b.size()), &h), kMPEGMalformed);

  // Picture headers: coding types 1-3 only; the search stops 9 bytes before the end.
  const uint8_t pic[20] = {0xAA, 0xAA, 0, 0, 1, 0, 0x00, 0x20, 0xFF, 0xFF,   // type 4
                           0, 0, 1, 0, 0x00, 0x10, 0xFF, 0xFF, 0xAA, 0xAA};  // type 2
  SMPEGPictureHeader p;
  // The coding type is bits 5 to 3 of the sixth header byte: 0x20 gives 4 and is refused, 0x10
  // gives 2.
  EXPECT_EQ(CMPEGOps::ReadPictureHeader(pic + 2, 8, &p), kMPEGMalformed);
  EXPECT_EQ(CMPEGOps::ReadPictureHeader(pic + 10, 7, &p), kMPEGNeedMore);
  ASSERT_EQ(CMPEGOps::ReadPictureHeader(pic + 10, 8, &p), kMPEGOK);
  EXPECT_EQ(p.pictureCodingType, 2);
  int at = -1;
  unsigned char type = 0;
  // The second header fills bytes 10 to 17, so 18 bytes hold all of it and ReadPictureHeader would
  // accept it. The search wants one byte more and finds it with 19, after stepping over the type 4
  // header at 2.
  EXPECT_EQ(CMPEGOps::FindPictureHeader(pic, 18, &at, &type), kMPEGNoSync);
  ASSERT_EQ(CMPEGOps::FindPictureHeader(pic, 19, &at, &type), kMPEGOK);
  EXPECT_EQ(at, 10);
  EXPECT_EQ(type, 2);
}

TEST(MPEGTimes, MarkerBitsDecideValidity) {
  // Bit 32 is set so that the three bits in the first byte take part. Both functions get the same
  // five bytes, cut as 8 + 16 + 16 for MPEG-2 and as 8 + 32 for MPEG-1.
  const int64_t t = (int64_t(1) << 32) + 0x12345;
  CByteWriter w;
  PutTime(w, 2, t);
  const uint8_t* p = w.Data();
  EXPECT_EQ(GetMPEG2PTS(p[0], uint16_t(p[1] << 8 | p[2]), uint16_t(p[3] << 8 | p[4])), t);
  EXPECT_EQ(GetMPEG1PTS(p[0], uint32_t(p[1]) << 24 | p[2] << 16 | p[3] << 8 | p[4]), t);
  // The first call lacks the marker in the leading byte, the next one the marker in the middle
  // word. Either loss turns the time into -1.
  EXPECT_EQ(GetMPEG2PTS(uint8_t(p[0] & 0xFE), 1, 1), -1);
  EXPECT_EQ(GetMPEG2PTS(p[0], 0, 1), -1);
  // SCR: '01', base 33 bits with markers, extension 9 bits, marker.
  const int64_t base = 0x1ABCDEF01LL;
  const uint16_t ext = 0x155;
  uint64_t v = uint64_t(1) << 46 | uint64_t(base >> 30) << 43 | uint64_t(1) << 42 |
               uint64_t((base >> 15) & 0x7FFF) << 27 | uint64_t(1) << 26 | uint64_t(base & 0x7FFF) << 11 |
               uint64_t(1) << 10 | uint64_t(ext) << 1 | 1;
  uint16_t got = 0;
  // The two arguments overlap: the first is bits 47 to 16 of the 48-bit field, the second bits 31
  // to 0.
  EXPECT_EQ(GetMPEG2SCR(uint32_t(v >> 16), uint32_t(v), &got), base);
  EXPECT_EQ(got, ext);
  // Bit 26, the middle marker, lies in the overlap, so it is cleared in both arguments to keep
  // them consistent.
  EXPECT_EQ(GetMPEG2SCR(uint32_t((v & ~(uint64_t(1) << 26)) >> 16), uint32_t(v & ~(uint64_t(1) << 26)), &got), -1);
}

TEST(MPEGPESPacket, Mpeg2Mpeg1AndDirectDataForms) {
  SMPEGPESPacket r;
  Bytes payload = {1, 2, 3, 4, 5};
  Bytes pes = Mpeg2Pes(0xE0, 900000, 896400, payload);
  ASSERT_EQ(CMPEGOps::ReadPESPacket(pes.data(), &r, int(pes.size()), false), kMPEGOK);
  EXPECT_TRUE(r.mpeg2);
  EXPECT_EQ(r.ptsDtsFlags, 3);
  EXPECT_EQ(r.pts, 900000);
  EXPECT_EQ(r.dts, 896400);
  EXPECT_EQ(r.dataAlignmentIndicator, 1);
  EXPECT_EQ(r.dataLength, 5);
  EXPECT_EQ(r.data, pes.data() + 19);
  EXPECT_EQ(r.stuffingLength, 0);
  // The last argument decides what a short buffer means. With false the whole packet must be
  // there; with true the data is clipped to what was given, here 23 - 19 = 4 bytes.
  EXPECT_EQ(CMPEGOps::ReadPESPacket(pes.data(), &r, int(pes.size()) - 1, false), kMPEGNeedMore);
  ASSERT_EQ(CMPEGOps::ReadPESPacket(pes.data(), &r, int(pes.size()) - 1, true), kMPEGOK);  // clipped
  EXPECT_EQ(r.dataLength, 4);

  Bytes bad = pes;
  // The PTS takes bytes 9 to 13 and the DTS bytes 14 to 18. The packet is refused, but the result
  // is still filled in, with the flags lowered from 3 to 2 so that they name the one valid time.
  bad[18] &= 0xFE;  // the DTS marker: PTS is kept
  EXPECT_EQ(CMPEGOps::ReadPESPacket(bad.data(), &r, int(bad.size()), false), kMPEGMalformed);
  EXPECT_EQ(r.ptsDtsFlags, 2);
  EXPECT_EQ(r.pts, 900000);
  bad = Mpeg2Pes(0xC0, 4500, -1, payload);
  bad[13] &= 0xFE;  // a PTS-only packet with a bad marker only loses its PTS
  EXPECT_EQ(CMPEGOps::ReadPESPacket(bad.data(), &r, int(bad.size()), false), kMPEGOK);
  // The packet itself stays readable, so a caller must look at the flags, and not at the return
  // value, to learn whether there is a PTS.
  EXPECT_EQ(r.ptsDtsFlags, 0);

  // Unbounded (length 0): the data runs to the end of what was given.
  Bytes open = Mpeg2Pes(0xE0, 9000, -1, payload);
  open[4] = open[5] = 0;
  ASSERT_EQ(CMPEGOps::ReadPESPacket(open.data(), &r, int(open.size()), false), kMPEGOK);
  EXPECT_EQ(r.dataLength, 5);

  // MPEG-1: two stuffing bytes, an STD buffer field, a PTS.
  CByteWriter w;
  w.BE24(1);
  w.U8(0xC0);
  // Stuffing, STD field, PTS and payload, in that order. They put the first time byte at offset
  // 10, which is the byte overwritten below.
  w.BE16(2 + 2 + 5 + 3);
  w.U8(0xFF);
  w.U8(0xFF);
  w.BE16(0x4000 | 1 << 13 | 32);
  PutTime(w, 2, 12345);
  w.Bytes("abc", 3);
  Bytes m1 = w.Take();
  ASSERT_EQ(CMPEGOps::ReadPESPacket(m1.data(), &r, int(m1.size()), false), kMPEGOK);
  EXPECT_FALSE(r.mpeg2);
  EXPECT_EQ(r.stuffingCount, 2);
  EXPECT_EQ(r.stdBufferScale, 1);
  EXPECT_EQ(r.stdBufferSize, 32);
  EXPECT_EQ(r.pts, 12345);
  EXPECT_EQ(r.dataLength, 3);
  m1[10] = 0x1F;  // neither a time field nor 0x0F
  EXPECT_EQ(CMPEGOps::ReadPESPacket(m1.data(), &r, int(m1.size()), false), kMPEGMalformed);

  // Padding and private stream 2: data right after the 6-byte header.
  const uint8_t padding[] = {0, 0, 1, 0xBE, 0, 3, 0x0F, 0xFF, 0xFF};
  ASSERT_EQ(CMPEGOps::ReadPESPacket(padding, &r, 9, false), kMPEGOK);
  // The 0x0F here is data. Read as an MPEG-1 header it would be taken for the byte that says no
  // times follow.
  EXPECT_EQ(r.data, padding + 6);
  EXPECT_EQ(r.dataLength, 3);
  SMPEGPaddingPacket pad;
  ASSERT_EQ(CMPEGOps::ReadPadding(padding, 9, &pad), kMPEGOK);
  EXPECT_TRUE(pad.firstByte0F);
  EXPECT_EQ(CMPEGOps::ReadPadding(padding, 8, &pad), kMPEGNeedMore);
  SMPEGPrivate2Packet priv;
  // The packet is complete, but its stream ID is 0xBE and not 0xBF, so this is a wrong packet type
  // and not a lack of data.
  EXPECT_EQ(CMPEGOps::ReadPrivate2(padding, 9, &priv), kMPEGNoSync);
}

TEST(MPEGTransportPacket, AdaptationFieldRules) {
  // control 1 means payload only, 2 adaptation field only, 3 both. adaptationLength matters only
  // when bit 1 of control is set, and it counts the bytes after the length byte itself.
  auto packet = [](int control, int adaptationLength) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = 0x41;  // unit start, PID 0x100
    p[2] = 0x00;
    p[3] = uint8_t(control << 4 | 7);
    if (control & 2) {
      p[4] = uint8_t(adaptationLength);
      if (adaptationLength) p[5] = 0x10;  // PCR
      // PCR base 0x123456789 (33 bits), extension 0x12.
      uint64_t base = 0x123456789ULL;
      p[6] = uint8_t(base >> 25);
      p[7] = uint8_t(base >> 17);
      p[8] = uint8_t(base >> 9);
      p[9] = uint8_t(base >> 1);
      // The 33rd bit of the base takes the top of this byte, then come six reserved ones and the
      // high bit of the 9-bit extension, which is 0 for 0x12.
      p[10] = uint8_t((base & 1) << 7 | 0x7E);
      p[11] = 0x12;
    }
    return p;
  };
  SMPEGTransportPacket t;
  // 4 header bytes, the length byte and 183 fill all 188, leaving nothing for the payload that
  // control 3 announces. Without a payload, 183 is the length that fits, and 100 is refused.
  Bytes p = packet(3, 183);
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGMalformed);
  p = packet(2, 183);
  ASSERT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGOK);
  EXPECT_EQ(t.payloadLength, 0);
  // The clock is base * 300 + extension: 4886718345 * 300 + 18 = 1466015503518.
  EXPECT_EQ(t.programClockReference, int64_t(0x123456789ULL) * 300 + 0x12);
  p = packet(2, 100);
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGMalformed);
  p = packet(3, 7);
  ASSERT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGOK);
  EXPECT_EQ(t.pid, 0x100);
  EXPECT_EQ(t.payloadUnitStartIndicator, 1);
  EXPECT_EQ(t.continuityCounter, 7);
  // The field holds one flags byte and the 6-byte PCR, so 188 - 4 - 1 - 7 = 176 bytes remain.
  EXPECT_EQ(t.payloadLength, 176);
  EXPECT_EQ(t.originalProgramClockReference, -1);
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 187, &t), kMPEGMalformed);  // payload not all given
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 11, &t), kMPEGNeedMore);    // adaptation field cut
  // Both clocks need 1 + 6 + 6 = 13 bytes, so the flags contradict the length.
  p[5] = 0x18;  // PCR and OPCR, but only 7 bytes of field
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGMalformed);
  p = packet(1, 0);
  ASSERT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGOK);
  EXPECT_EQ(t.payloadLength, 184);
  p[0] = 0x46;
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 188, &t), kMPEGMalformed);
  EXPECT_EQ(CMPEGOps::ReadTSPacket(p.data(), 3, &t), kMPEGNeedMore);
}

TEST(MPEGProgramSections, AssociationAndMapBounds) {
  auto pat = std::make_unique<SMPEGTSProgramAssociationSection>();
  Bytes body = {0x00, 0x00, 0xE0, 0x10, 0x00, 0x01, 0xF0, 0x00};  // network PID 0x10, program 1 at 0x1000
  Bytes s = Section(0, 1, body);
  ASSERT_EQ(CMPEGOps::ReadTSProgramAssociationSection(s.data(), int(s.size()), pat.get()), kMPEGOK);
  ASSERT_EQ(pat->count, 2);
  EXPECT_EQ(pat->transportStreamId, 1);
  // The network entry, program number 0, stays in the list as entry 0, so the real program is at
  // index 1. Its PID 0x1000 uses the top bit of the 13-bit field.
  EXPECT_EQ(pat->programs[1].programNumber, 1);
  EXPECT_EQ(pat->programs[1].pid, 0x1000);
  EXPECT_EQ(CMPEGOps::ReadTSProgramAssociationSection(s.data(), int(s.size()) - 1, pat.get()), kMPEGNeedMore);
  Bytes odd = Section(0, 1, Bytes(6, 0));  // a loop that does not end on the CRC
  EXPECT_EQ(CMPEGOps::ReadTSProgramAssociationSection(odd.data(), int(odd.size()), pat.get()), kMPEGMalformed);
  // Entries are 4 bytes, so 1028 bytes make 257 programs, one over the limit, and 1024 make the
  // 256 that still fit.
  Bytes huge = Section(0, 1, Bytes(1028, 0));
  EXPECT_EQ(CMPEGOps::ReadTSProgramAssociationSection(huge.data(), int(huge.size()), pat.get()), kMPEGMalformed);
  Bytes full = Section(0, 1, Bytes(1024, 0));
  ASSERT_EQ(CMPEGOps::ReadTSProgramAssociationSection(full.data(), int(full.size()), pat.get()), kMPEGOK);
  EXPECT_EQ(pat->count, 256);
  s[1] &= 0x7F;  // section syntax indicator
  EXPECT_EQ(CMPEGOps::ReadTSProgramAssociationSection(s.data(), int(s.size()), pat.get()), kMPEGMalformed);

  auto pmt = std::make_unique<SMPEGTSProgramMapSection>();
  Bytes m = Section(2, 1, PmtBody(0x100, {0x0E, 0x03, 1, 2, 3}, 2, 6));
  ASSERT_EQ(CMPEGOps::ReadTSProgramMapSection(m.data(), int(m.size()), pmt.get()), kMPEGOK);
  EXPECT_EQ(pmt->pcrPid, 0x100);
  EXPECT_EQ(pmt->programInfoLength, 5);
  ASSERT_EQ(pmt->count, 2);
  EXPECT_EQ(pmt->streams[0].streamType, 2);
  EXPECT_EQ(pmt->streams[1].elementaryPid, 0x101);
  EXPECT_EQ(pmt->streams[1].esInfoLength, 6);
  // Every section here is given in full, so kMPEGMalformed must come from the contents and not
  // from a short buffer.
  struct Case {
    const char* what;
    Bytes section;
  } bad[] = {
      {"table 3", Section(3, 1, PmtBody(0x100, {}, 1, 0))},
      {"65 streams", Section(2, 1, PmtBody(0x100, {}, 65, 0))},
      {"descriptors of 129 bytes", Section(2, 1, PmtBody(0x100, {}, 1, 129))},
      {"program info past the section", [] {
         Bytes b = Section(2, 1, PmtBody(0x100, {}, 0, 0));
         // The section is 16 bytes long and has no program info, so a claimed 40 bytes runs past
         // its end.
         b[11] = 40;
         return b;
       }()},
      {"ES info past the section", [] {
         Bytes b = Section(2, 1, PmtBody(0x100, {}, 1, 2));
         b[16] = 50;
         return b;
       }()},
  };
  for (const Case& c : bad)
    EXPECT_EQ(CMPEGOps::ReadTSProgramMapSection(c.section.data(), int(c.section.size()), pmt.get()), kMPEGMalformed)
        << c.what;
  Bytes most = Section(2, 1, PmtBody(0x100, {}, 64, 0));
  EXPECT_EQ(CMPEGOps::ReadTSProgramMapSection(most.data(), int(most.size()), pmt.get()), kMPEGOK);
  EXPECT_EQ(pmt->count, 64);
}

TEST(MPEGSystemHeaders, PackSystemAndLpcm) {
  // MPEG-1 pack: SCR 90000, mux rate 1000.
  CByteWriter w;
  w.BE32(0x1BA);
  PutTime(w, 2, 90000);
  // The 22-bit mux rate stands between two marker bits, and the lowest one is cleared below to
  // force the refusal.
  w.BE24(0x800000 | 1000 << 1 | 1);
  Bytes pack = w.Take();
  SMPEGPackHeader ph;
  ASSERT_EQ(CMPEGOps::ReadPackHeader(pack.data(), 12, &ph), kMPEGOK);
  EXPECT_FALSE(ph.mpeg2);
  EXPECT_EQ(ph.systemClockReferenceBase, 90000);
  EXPECT_EQ(ph.programMuxRate, 1000u);
  pack[11] &= 0xFE;
  EXPECT_EQ(CMPEGOps::ReadPackHeader(pack.data(), 12, &ph), kMPEGMalformed);
  EXPECT_EQ(CMPEGOps::ReadPackHeader(pack.data(), 11, &ph), kMPEGNeedMore);

  // System header with two streams; a stream entry without '11' is malformed.
  const uint8_t sys[] = {0, 0, 1, 0xBB, 0, 12, 0x80, 0x01, 0xF5, 0x04, 0xE1, 0xFF,
                         0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
  SMPEGSystemHeader sh;
  ASSERT_EQ(CMPEGOps::ReadSystemHeader(sys, int(sizeof sys), &sh), kMPEGOK);
  // The rate lies between markers too: 0x8001F5 without its top bit, shifted right by one, is 250.
  // In the stream entries 0xE0E8 is the bits 11, scale 1 and size 232.
  EXPECT_EQ(sh.rateBound, 250u);
  EXPECT_EQ(sh.audioBound, 1);
  EXPECT_EQ(sh.videoBound, 1);
  ASSERT_EQ(sh.streamCount, 2);
  EXPECT_EQ(sh.streams[0].streamId, 0xE0);
  EXPECT_EQ(sh.streams[0].bufferBoundScale, 1);
  EXPECT_EQ(sh.streams[0].bufferSizeBound, 232);
  EXPECT_EQ(sh.streams[1].bufferSizeBound, 32);
  EXPECT_EQ(CMPEGOps::ReadSystemHeader(sys, int(sizeof sys) - 1, &sh), kMPEGNeedMore);
  uint8_t broken[sizeof sys];
  std::memcpy(broken, sys, sizeof sys);
  // This is the first byte after the second stream's ID. 0x80 leaves 10 where the leading bits
  // have to be 11.
  broken[16] = 0x80;
  EXPECT_EQ(CMPEGOps::ReadSystemHeader(broken, int(sizeof broken), &sh), kMPEGMalformed);

  SMPEGLPCMAudioFrameInfo f;
  const uint8_t lpcm[] = {0x05, 0x01, 0x80};  // frame 5; 16 bits, 48 kHz, 2 channels
  ASSERT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(lpcm, 3, &f), kMPEGOK);
  EXPECT_EQ(f.frameNumber, 5);
  // The field holds the channel count minus one, so 1 stands for two channels.
  EXPECT_EQ(f.numberOfChannels, 1);
  EXPECT_EQ(f.dynamicRange, 0x80);
  // 0xC1 sets the two quantisation bits to 3 and 0x21 sets the two sampling bits to 2. Both values
  // are refused.
  const uint8_t q3[] = {0, 0xC1, 0}, sf2[] = {0, 0x21, 0};
  EXPECT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(q3, 3, &f), kMPEGMalformed);
  EXPECT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(sf2, 3, &f), kMPEGMalformed);
  EXPECT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(lpcm, 2, &f), kMPEGNeedMore);
}

// Every reader over every prefix of a valid header, in a heap block of exactly that size:
// ASan reports any read past it.
TEST(MPEGReaders, NeverReadPastTheGivenLength) {
  std::vector<std::pair<const char*, Bytes>> samples = {
      {"pes2", Mpeg2Pes(0xE0, 9000, 8000, Bytes(20, 7))},
      {"pat", Section(0, 1, {0, 1, 0xF0, 0})},
      {"pmt", Section(2, 1, PmtBody(0x100, {1, 2}, 2, 3))},
      {"audio", {0xFF, 0xFB, 0x90, 0x64}},
      {"ac3", {0x0B, 0x77, 0, 0, 18, 0x40, 0xE0, 0}},
      {"adts", {0xFF, 0xF0, 0x50, 0x80, 0x2E, 0x7F, 0xFC, 1, 2}},
      {"seq", {0, 0, 1, 0xB3, 0x02, 0xD0, 0x24, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB5, 0x14, 0x8A, 0, 1, 0, 0}},
      {"pack2", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8}},
  };
  // The wrappers give all readers one signature and drop their results, because this test is about
  // memory access alone. Each sample goes through every reader, so the readers also meet headers
  // of other kinds.
  std::function<void(const uint8_t*, int)> readers[] = {
      [](const uint8_t* d, int n) { SMPEGAudioHeader h; CMPEGOps::ReadAudioHeader(d, n, &h); CMPEGOps::FindAudioHeaderRaw(d, &h, n); },
      [](const uint8_t* d, int n) { SMPEGADTSHeader h; CMPEGOps::ReadADTSHeader(d, n, &h); CMPEGOps::FindADTSHeader(d, n, &h); },
      [](const uint8_t* d, int n) { SMPEGAC3Header h; int a, b; CMPEGOps::ReadAC3Header(d, n, &h); CMPEGOps::CountAC3Headers(d, n, &a, &b); },
      [](const uint8_t* d, int n) { SMPEGPictureHeader h; int a; unsigned char t; CMPEGOps::ReadPictureHeader(d, n, &h); CMPEGOps::FindPictureHeader(d, n, &a, &t); },
      [](const uint8_t* d, int n) { SMPEGSequenceHeaderAndExt h; CMPEGOps::ReadSequenceHeaderAndExt(d, n, &h); },
      [](const uint8_t* d, int n) { SMPEGLPCMAudioFrameInfo h; CMPEGOps::ReadLPCMAudioFrameInfo(d, n, &h); },
      [](const uint8_t* d, int n) { SMPEGPackHeader h; CMPEGOps::ReadPackHeader(d, n, &h); },
      [](const uint8_t* d, int n) { SMPEGSystemHeader h; CMPEGOps::ReadSystemHeader(d, n, &h); },
      [](const uint8_t* d, int n) { SMPEGPESPacket h; CMPEGOps::ReadPESPacket(d, &h, n, false); CMPEGOps::ReadPESPacket(d, &h, n, true); },
      [](const uint8_t* d, int n) { SMPEGPaddingPacket a; SMPEGPrivate2Packet b; CMPEGOps::ReadPadding(d, n, &a); CMPEGOps::ReadPrivate2(d, n, &b); },
      [](const uint8_t* d, int n) { auto t = std::make_unique<SMPEGTransportPacket>(); CMPEGOps::ReadTSPacket(d, n, t.get()); },
      [](const uint8_t* d, int n) { auto t = std::make_unique<SMPEGTSProgramAssociationSection>(); CMPEGOps::ReadTSProgramAssociationSection(d, n, t.get()); },
      [](const uint8_t* d, int n) { auto t = std::make_unique<SMPEGTSProgramMapSection>(); CMPEGOps::ReadTSProgramMapSection(d, n, t.get()); },
  };
  for (auto& [name, bytes] : samples) {
    // The bound is inclusive, so the empty prefix and the whole sample are both tried.
    for (size_t n = 0; n <= bytes.size(); ++n) {
      std::unique_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
      if (n) std::memcpy(block.get(), bytes.data(), n);
      for (auto& read : readers) read(block.get(), int(n));
    }
  }
}
