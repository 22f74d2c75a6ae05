// The byte-exact format blocks and the media GUID vocabulary: a block written field by
// field at the layouts' offsets reads back through the records, and every GUID constant
// has the bytes of its text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/ByteReader.h"

namespace {

// The 16 bytes of a GUID in memory, from its text form (first three groups little-endian).
std::vector<uint8_t> BytesOfText(const std::string& text) {
  std::string hex;
  for (char c : text)
    if (c != '-') hex += c;
  std::vector<uint8_t> b(16);
  for (int i = 0; i < 16; ++i) b[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  std::swap(b[4], b[5]);
  std::swap(b[6], b[7]);
  return b;
}

std::vector<uint8_t> BytesOf(const SGUID& g) {
  CByteWriter w;
  w.LE32(g.Data1);
  w.LE16(g.Data2);
  w.LE16(g.Data3);
  for (uint8_t b : g.Data4) w.U8(b);
  return w.Bytes();
}

TEST(MediaGUIDs, ConstantsHaveTheBytesOfTheirTextForm) {
  struct Row {
    const SGUID* guid;
    const char* text;
  };
  const Row rows[] = {
      {&SGUID_MEDIATYPE_Video, "73646976-0000-0010-8000-00AA00389B71"},
      {&SGUID_MEDIATYPE_Audio, "73647561-0000-0010-8000-00AA00389B71"},
      {&SGUID_MEDIATYPE_Text, "73747874-0000-0010-8000-00AA00389B71"},
      {&SGUID_MEDIASUBTYPE_PCM, "00000001-0000-0010-8000-00AA00389B71"},
      {&SGUID_MEDIASUBTYPE_YV12, "32315659-0000-0010-8000-00AA00389B71"},
      {&SGUID_MEDIASUBTYPE_RGB1, "E436EB78-524F-11CE-9F53-0020AF0BA770"},
      {&SGUID_MEDIASUBTYPE_RGB32, "E436EB7E-524F-11CE-9F53-0020AF0BA770"},
      {&SGUID_MEDIASUBTYPE_MPEG2Video, "E06D8026-DB46-11CF-B4D1-00805F6CBBEA"},
      {&SGUID_MEDIASUBTYPE_HTC_IYUV, "FF61F76A-AA6E-4D9D-8841-FDE6650FF1E3"},
      {&SGUID_MEDIASUBTYPE_Vorbis2, "8D2FD10B-5841-4A6B-8905-588FEC1ADED9"},
      {&SGUID_MEDIATYPE_OSDVideoFilter, "6F424E63-544F-4DC0-B753-B2BDE3088F6D"},
      {&SGUID_FORMAT_VideoInfo, "05589F80-C356-11CE-BF01-00AA0055595A"},
      {&SGUID_FORMAT_VideoInfo2, "F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA"},
      {&SGUID_FORMAT_MPEG2Video, "E06D80E3-DB46-11CF-B4D1-00805F6CBBEA"},
      {&SGUID_FORMAT_VorbisFormat2, "B36E107F-A938-4387-93C7-55E966757473"},
  };
  for (const Row& r : rows) EXPECT_EQ(BytesOf(*r.guid), BytesOfText(r.text)) << r.text;
}

TEST(MediaGUIDs, FourCCHelpers) {
  EXPECT_EQ(VelmoraGetFourCC(SGUID_MEDIASUBTYPE_RGB24), 0u);
  EXPECT_EQ(VelmoraGetFourCC(SGUID_MEDIATYPE_Video), VelmoraFourCC("vids"));
  EXPECT_EQ(VelmoraGetFourCC(SGUID_NULL), 0u);
  EXPECT_EQ(VelmoraUpcaseFourCC(VelmoraFourCC("yv12")), VelmoraFourCC("YV12"));
  EXPECT_EQ(VelmoraUpcaseFourCC(0xE1FF7A60u), 0xE1FF5A60u);  // only 'a'..'z' change ('z' at byte 1)
  SGUID almost = VelmoraFourCCGUID("H264");
  almost.Data4[7] ^= 1;
  EXPECT_FALSE(VelmoraIsFourCCGUID(almost));
}

// A second-version MPEG video block as a muxer writes it, field by field, read through
// the records; then a Vorbis description at an odd address (fields copied out first).
TEST(MediaFormats, BlocksWrittenByteByByteReadThroughTheRecords) {
  CByteWriter w;
  for (int32_t v : {1, 2, 641, 482, 0, 0, 640, 480}) w.LE32(uint32_t(v));  // source, target
  w.LE32(1500000);                                                          // bit rate
  w.LE32(7);                                                                // bit error rate
  w.LE64(400000);                                                           // frame duration
  w.LE32(0x11);                                                             // interlace flags
  w.LE32(0);                                                                // copy protection
  w.LE32(16);                                                               // aspect x at 56
  w.LE32(9);                                                                // aspect y at 60
  w.LE32(0);
  w.LE32(0);
  w.LE32(40);                             // bitmap header at 72
  w.LE32(640);
  w.LE32(uint32_t(-480));
  w.LE16(1);
  w.LE16(24);
  w.LE32(VelmoraFourCC("avc1"));
  w.LE32(640 * 480 * 3);
  w.LE32(uint32_t(-2));
  w.LE32(uint32_t(-3));
  w.LE32(0);
  w.LE32(0);
  w.LE32(0);                              // start time code at 112
  w.LE32(4);                              // sequence-header size at 116
  w.LE32(100);                            // profile
  w.LE32(40);                             // level
  w.LE32(4);                              // NAL length size at 128
  for (uint8_t b : {0x00, 0x02, 0x67, 0x42}) w.U8(b);  // sequence header at 132
  std::vector<uint8_t> bytes = w.Bytes();
  ASSERT_EQ(bytes.size(), 136u);

  const auto* m = reinterpret_cast<const SMpeg2VideoInfo*>(bytes.data());
  EXPECT_EQ(m->hdr.rcSource.left, 1);
  EXPECT_EQ(m->hdr.rcSource.bottom, 482);
  EXPECT_EQ(m->hdr.rcTarget.right, 640);
  EXPECT_EQ(m->hdr.dwBitRate, 1500000u);
  EXPECT_EQ(m->hdr.AvgTimePerFrame, 400000);
  EXPECT_EQ(m->hdr.dwPictAspectRatioX, 16u);
  EXPECT_EQ(m->hdr.dwPictAspectRatioY, 9u);
  EXPECT_EQ(m->hdr.bmiHeader.biSize, 40u);
  EXPECT_EQ(m->hdr.bmiHeader.biHeight, -480);
  EXPECT_EQ(m->hdr.bmiHeader.biBitCount, 24);
  EXPECT_EQ(m->hdr.bmiHeader.biCompression, VelmoraFourCC("avc1"));
  EXPECT_EQ(m->hdr.bmiHeader.biYPelsPerMeter, -3);
  EXPECT_EQ(m->cbSequenceHeader, 4u);
  EXPECT_EQ(m->dwProfile, 100u);
  EXPECT_EQ(m->dwFlags, 4u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(m->dwSequenceHeader)[2], 0x67);

  // The Vorbis descriptions with fields that straddle 4-byte boundaries.
  CByteWriter v;
  v.U8(0);
  v.LE16(uint16_t(-2 & 0xFFFF));
  v.LE32(44100);
  for (int32_t b : {-1, 128000, -1}) v.LE32(uint32_t(b));
  float q = 0.5f;
  uint32_t qb;
  std::memcpy(&qb, &q, 4);
  v.LE32(qb);
  std::vector<uint8_t> vb = v.Bytes();
  const auto* vf = reinterpret_cast<const SVorbisFormat*>(vb.data() + 1);
  int16_t channels = vf->nChannels;
  uint32_t rate = vf->nSamplesPerSec;
  int32_t average = vf->nAvgBitsPerSec, maximum = vf->nMaxBitsPerSec;
  float quality = vf->fQuality;
  EXPECT_EQ(channels, -2);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(average, 128000);
  EXPECT_EQ(maximum, -1);
  EXPECT_EQ(quality, 0.5f);
}

TEST(MediaRecords, InMemoryRecordsStartZeroed) {
  SAMMediaType t;
  EXPECT_EQ(t.majortype, SGUID_NULL);
  EXPECT_EQ(t.pbFormat, nullptr);
  EXPECT_EQ(t.cbFormat, 0u);
  SVelmoraYUVVideo a, b;
  EXPECT_EQ(a, b);
  b.visible.right = 1;
  EXPECT_NE(a, b);
  EXPECT_TRUE(VelmoraIsPlaying(ePlayStateFadeIn));
  EXPECT_FALSE(VelmoraIsPlaying(ePlayStateBuffering));
  EXPECT_STREQ(VelmoraPlayStateName(ePlayStateHeld), "Holded");
}

}  // namespace
