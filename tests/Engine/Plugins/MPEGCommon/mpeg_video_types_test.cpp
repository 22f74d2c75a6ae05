// MPEG-1 and MPEG-2 video, sub-picture, DVD-attribute and transport-stream types: the
// video-info blocks of ffmpeg-made streams against ffprobe, the frame time taken from
// the frame-rate code, and H.264 types fetched from the analyser module by name.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef std::vector<uint8_t> Bytes;

// The first PES packet of a stream id in a program stream (0xBD: of that sub-stream).
bool FirstPes(const std::string& bytes, int id, SMPEGPESPacket* p) {
  const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = 0; at + 4 < bytes.size(); ++at) {
    // Ids above 0xFF join the private stream id and a sub-stream: 0xBD80 looks for start code byte
    // 0xBD and then for 0x80 as the first payload byte.
    if (d[at] || d[at + 1] || d[at + 2] != 1 || d[at + 3] != (id > 0xFF ? 0xBD : id)) continue;
    // Bytes that merely look like a start code may fail to parse, so the scan goes on instead of
    // giving up. On success p->data points into the caller's string, which must stay alive and
    // unchanged while the packet is used.
    if (CMPEGOps::ReadPESPacket(d + at, p, int(bytes.size() - at), false) != kMPEGOK) continue;
    // The length is tested first, because a packet without payload has no first byte to compare.
    if (id > 0xFF && (p->dataLength < 1 || p->data[0] != (id & 0xFF))) continue;
    return true;
  }
  return false;
}

SMPEGSequenceHeaderAndExt Sequence(int width, int height, int aspect, int rateCode, uint32_t bitRate, bool extension) {
  SMPEGSequenceHeaderAndExt h;
  // Everything not set below is zero, including the rate extension and the extension flag.
  std::memset(&h, 0, sizeof h);
  h.horizontalSize = uint16_t(width);
  h.verticalSize = uint16_t(height);
  h.aspectRatioInformation = uint8_t(aspect);
  h.frameRateCode = uint8_t(rateCode);
  h.bitRateValue = bitRate;
  h.headerLength = 12;
  // Called after the fields and headerLength are set, as the copied header has to agree with them.
  // The 12 bytes are a sequence header without quantiser matrices.
  CMPEGOps::WriteSequenceHeaderCopy(&h);
  if (extension) {
    h.extensionStartCodeIdentifier = 1;
    h.hasExtension = 1;
    // Profile 4 (main) in the upper bits and level 8 (main) in the lower four.
    h.profileAndLevelIndication = 0x48;
  }
  return h;
}

}  // namespace

// The frame time comes from the frame-rate code (a bit-rate value of 0 divides nothing);
// the rate extension scales it.
TEST(MPEGVideoValues, FrameRatesAspectsProfilesLevels) {
  // Times are in 100 ns units, rounded down: code 4 is 30000/1001 frames per second, so 333666.
  // The extension multiplies the rate by (n + 1) / (d + 1): n = 1 doubles it to give 166833, and n
  // = d = 1 leaves 25 as it is. Codes 0 and 9 have no rate and report -1, but the frame time falls
  // back to 333666.
  struct Row {
    int code, n, d;
    int fps;
    int64_t frameTime;
  } rows[] = {{1, 0, 0, 24, 417083}, {3, 0, 0, 25, 400000}, {4, 0, 0, 30, 333666}, {4, 1, 0, 60, 166833},
              {5, 0, 0, 30, 333333}, {8, 0, 0, 60, 166666}, {3, 1, 1, 25, 400000}, {0, 0, 0, -1, 333666},
              {9, 0, 0, -1, 333666}};
  for (const Row& r : rows) {
    SMPEGSequenceHeaderAndExt h = Sequence(720, 576, 2, r.code, 0, true);
    h.frameRateExtensionN = uint8_t(r.n);
    h.frameRateExtensionD = uint8_t(r.d);
    EXPECT_EQ(CMPEGCommon::GetVideoFramerate(&h), r.fps) << r.code;
    int64_t num, den;
    CMPEGCommon::GetFrameTime(&h, &num, &den);
    EXPECT_EQ(num / den, r.frameTime) << r.code;
    SAMMediaType record;
    Bytes f;
    ASSERT_TRUE(CMPEGCommon::CreateVideoMediaTypeRecord(&h, 0, 0, &record, &f));
    SMpeg2VideoInfo info;
    // Copied out instead of cast, since a byte vector is not an object of the structure's type.
    std::memcpy(&info, f.data(), sizeof info);
    EXPECT_EQ(info.hdr.AvgTimePerFrame, r.frameTime);
    EXPECT_EQ(info.hdr.dwBitRate, 0u);
  }
  int x, y;
  // An unknown code must both return false and write 0 to the two outputs. The outputs are shared
  // between rows, so the zeros cannot be left over from the row before, which was 221:100.
  struct AspectRow {
    int code, x, y;
    bool ok;
  } aspects[] = {{1, 1, 1, true}, {2, 4, 3, true}, {3, 16, 9, true}, {4, 221, 100, true}, {5, 0, 0, false}};
  for (const AspectRow& a : aspects) {
    SMPEGSequenceHeaderAndExt h = Sequence(16, 16, a.code, 3, 1, true);
    EXPECT_EQ(CMPEGCommon::GetVideoAspect(&h, &x, &y), a.ok);
    EXPECT_EQ(x, a.x);
    EXPECT_EQ(y, a.y);
  }
  SMPEGSequenceHeaderAndExt h = Sequence(16, 16, 1, 3, 1, true);
  // Indexed by the three profile bits. The result 6 covers the values with no profile, 0, 6 and 7,
  // and a type is refused for such a stream further down.
  const int profiles[8] = {6, 5, 3, 3, 2, 1, 6, 6};
  for (int p = 0; p < 8; ++p) {
    h.profileAndLevelIndication = uint8_t(p << 4 | 8);
    EXPECT_EQ(CMPEGCommon::GetProfile(&h), profiles[p]);
  }
  // The level is the low nibble and the 0x40 added below keeps the profile at main. Level 5 is the
  // answer for any nibble outside the four known ones, as 5 and 0 show.
  struct LevelRow {
    int bits, level;
  } levels[] = {{4, 4}, {6, 3}, {8, 2}, {10, 1}, {5, 5}, {0, 5}};
  for (const LevelRow& l : levels) {
    h.profileAndLevelIndication = uint8_t(0x40 | l.bits);
    EXPECT_EQ(CMPEGCommon::GetLevel(&h), l.level);
  }
  // Unknown profile, level or aspect: no MPEG-2 type.
  SAMMediaType record;
  Bytes f;
  // The level is still valid here; only the profile bits are 0, so the refusal comes from the
  // profile.
  h.profileAndLevelIndication = 0x08;
  EXPECT_FALSE(CMPEGCommon::CreateVideoMediaTypeRecord(&h, 0, 0, &record, &f));
  // The whole header is rebuilt first, which restores a valid profile, so the next refusal is due
  // to aspect code 7 alone. Passing 4 and 3 in place of 0, 0 then makes the same header
  // acceptable.
  h = Sequence(16, 16, 7, 3, 1, true);
  EXPECT_FALSE(CMPEGCommon::CreateVideoMediaTypeRecord(&h, 0, 0, &record, &f));
  EXPECT_TRUE(CMPEGCommon::CreateVideoMediaTypeRecord(&h, 4, 3, &record, &f));  // a given aspect replaces it
}

// The first video packet of ffmpeg-made program streams: MPEG-1 and MPEG-2 video types
// with ffprobe's size and frame rate, the header copied behind the video info.
TEST(MPEGVideoTypes, ProgramStreamVideoEqualsFfprobe) {
  struct Case {
    const char* name;
    bool mpeg2;
  } cases[] = {{"av_mpeg1.mpg", false}, {"av_dvd.vob", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = CodecFixturePath(c.name);
    std::string bytes = ReadFileBytes(path);
    SMPEGPESPacket p;
    ASSERT_TRUE(FirstPes(bytes, 0xE0, &p));
    SAMMediaType r;
    Bytes f;
    ASSERT_TRUE(CMPEGCommon::CreateCommonMediaTypeRecord(&p, &r, &f));
    std::string facts = CachedCommandOutput("ffprobe -v error -select_streams v -show_entries "
                                            "stream=width,height,r_frame_rate -of default=nw=1 '" + path + "'", {path});
    EXPECT_EQ(r.majortype, SGUID_MEDIATYPE_Video);
    SVideoInfoHeader hdr1;
    SBitmapInfoHeader bih;
    int64_t frameTime;
    SMPEGSequenceHeaderAndExt seq;
    // Reads the sequence header from the same packet independently of the media type, as the
    // reference for the copied bytes, their length and the bit rate.
    std::memset(&seq, 0, sizeof seq);
    ASSERT_EQ(CMPEGOps::FindSequenceHeaderAndExt(&p, &seq), kMPEGOK);
    if (c.mpeg2) {
      EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG2Video);
      EXPECT_EQ(r.formattype, SGUID_FORMAT_MPEG2Video);
      EXPECT_EQ(r.bFixedSizeSamples, 1);
      SMpeg2VideoInfo info;
      ASSERT_GE(f.size(), sizeof info);
      std::memcpy(&info, f.data(), sizeof info);
      bih = info.hdr.bmiHeader;
      frameTime = info.hdr.AvgTimePerFrame;
      EXPECT_EQ(info.dwProfile, 2u);  // main
      EXPECT_EQ(info.dwLevel, 2u);
      // Compared by cross-multiplying, so an equivalent ratio in larger numbers would pass as
      // well.
      EXPECT_EQ(info.hdr.dwPictAspectRatioX * 3, info.hdr.dwPictAspectRatioY * 4);  // ffprobe's 4:3
      // The block ends right after the copied sequence header, with nothing behind it.
      ASSERT_EQ(f.size(), size_t(kMpeg2SequenceHeaderOffset) + info.cbSequenceHeader);
      EXPECT_EQ(int(info.cbSequenceHeader), seq.headerLength);
      EXPECT_EQ(0, std::memcmp(f.data() + kMpeg2SequenceHeaderOffset, seq.header, size_t(seq.headerLength)));
    } else {
      EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG1Payload);
      EXPECT_EQ(r.formattype, SGUID_FORMAT_MPEGVideo);
      EXPECT_EQ(r.bTemporalCompression, 1);
      std::memcpy(&hdr1, f.data(), sizeof hdr1);
      bih = hdr1.bmiHeader;
      frameTime = hdr1.AvgTimePerFrame;
      // The header counts the bit rate in units of 400 bits per second.
      EXPECT_EQ(hdr1.dwBitRate, seq.bitRateValue * 400);
      ASSERT_EQ(f.size(), size_t(kMpeg1SequenceHeaderOffset + seq.headerLength));
      EXPECT_EQ(0, std::memcmp(f.data() + kMpeg1SequenceHeaderOffset, seq.header, size_t(seq.headerLength)));
    }
    EXPECT_EQ(bih.biXPelsPerMeter, 2000);
    // The rate is printed as a whole number over 1: 10000000 / 400000 gives 25/1. This works only
    // for fixtures with a whole frame rate, since ffprobe writes 29.97 as 30000/1001.
    EXPECT_EQ(facts, "width=" + std::to_string(bih.biWidth) + "\nheight=" + std::to_string(bih.biHeight) +
                         "\nr_frame_rate=" + std::to_string(10000000 / frameTime) + "/1\n");
    // The stream discovery of the same packet agrees.
    SVINFO v;
    // Goes back from the payload to the start code. An MPEG-2 packet has 6 bytes of start code, id
    // and length, 3 more of flags and header length, then the header data. The length field does
    // not count the first 6 bytes, hence the + 6 in the next call.
    const uint8_t* packet = p.data - (p.mpeg2 ? 9 + p.headerDataLength : 6);
    ASSERT_TRUE(CMPEGCommon::NewVideoStream(0xE0, packet, p.packetLength + 6, 0, &v));
    EXPECT_EQ(v.frameTimeNumerator / v.frameTimeDenominator, frameTime);
    EXPECT_EQ(v.sequenceHeaderLength, seq.headerLength);
    SAMMediaType r2;
    Bytes f2;
    ASSERT_TRUE(CMPEGCommon::CreateVideoMediaTypeRecord(&v, &r2, &f2));
    // The route through the stream record must give the same block, byte for byte, as the route
    // straight from the packet.
    EXPECT_EQ(f2, f);
  }
}

// The audio streams of program streams: discovery and the stream-record types.
TEST(MPEGVideoTypes, ProgramStreamAudioRecords) {
  std::string bytes = ReadFileBytes(CodecFixturePath("av_dvd.vob"));
  SMPEGPESPacket p;
  ASSERT_TRUE(FirstPes(bytes, 0xBD80, &p));
  const uint8_t* packet = p.data - 9 - p.headerDataLength;
  SAINFO a;
  ASSERT_TRUE(CMPEGCommon::NewAC3AudioStream(0xBD80, packet, p.packetLength + 6, 0, &a));
  EXPECT_EQ(a.samplingRate, 48000);
  // The stream record holds bits per second while the format block holds bytes per second, so
  // 192000 here is 24000 at offset 8.
  EXPECT_EQ(a.bitrate, 192000);
  SAMMediaType r;
  Bytes f;
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(&a, &r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DOLBY_AC3);
  EXPECT_EQ(CByteReader(f.data(), 2).LE16(), 0x2000);
  EXPECT_EQ(CByteReader(f.data() + 8, 4).LE32(), 24000u);
  ASSERT_TRUE(CMPEGCommon::CreateCommonMediaTypeRecord(&p, &r, &f));
  EXPECT_EQ(CByteReader(f.data() + 2, 2).LE16(), 1);  // ffprobe: 1 channel

  // Reassigning the string invalidates the pointers in p, so the packet is looked up again before
  // anything uses it.
  bytes = ReadFileBytes(CodecFixturePath("av_mpeg1.mpg"));
  ASSERT_TRUE(FirstPes(bytes, 0xC0, &p));
  // The difference of the two lengths is the size of the packet's own header, whatever it
  // contains; with the 6 bytes before it this leads back to the start code.
  packet = p.data - (p.packetLength - p.dataLength) - 6;
  ASSERT_TRUE(CMPEGCommon::NewMpegAudioStream(0xC0, packet, p.packetLength + 6, 0, &a));
  EXPECT_EQ(a.samplingRate, 44100);
  EXPECT_EQ(a.bitrate, 128000);
  // The stored word keeps the header with its first byte on top, so the 11 sync bits are the
  // highest ones.
  EXPECT_EQ(a.headerWord >> 21, 0x7FFu);
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(&a, &r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG1AudioPayload);
  CByteReader b(f.data(), f.size());
  b.Skip(18);
  EXPECT_EQ(b.LE16(), 2);  // Layer II
  EXPECT_EQ(b.LE32(), 128000u);
  EXPECT_EQ(b.LE16(), 8);  // single channel
  // The mode extension. A stream record writes 15 for a single channel, where a type built from
  // the parsed header writes 0.
  EXPECT_EQ(b.LE16(), 15);
}

TEST(MPEGVideoTypes, SubpictureAndDvdAttributes) {
  SAMMediaType r;
  Bytes f;
  ASSERT_TRUE(CMPEGCommon::CreateSubpictureMediaTypeRecord(false, nullptr, &r, &f));
  EXPECT_EQ(r.majortype, SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK);
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DVD_SUBPICTURE);
  EXPECT_EQ(r.formattype, SGUID_FORMAT_MPEG2Video);
  EXPECT_EQ(r.bFixedSizeSamples, 1);
  EXPECT_EQ(r.cbFormat, 0u);
  // With the flag set and no attributes given, the block describes a default 720 x 480 picture at
  // 4:3, main profile and main level. Without the flag there is no block.
  ASSERT_TRUE(CMPEGCommon::CreateSubpictureMediaTypeRecord(true, nullptr, &r, &f));
  SMpeg2VideoInfo info;
  ASSERT_GE(f.size(), sizeof info);
  std::memcpy(&info, f.data(), sizeof info);
  EXPECT_EQ(info.hdr.bmiHeader.biWidth, 720);
  EXPECT_EQ(info.hdr.bmiHeader.biHeight, 480);
  EXPECT_EQ(info.hdr.dwPictAspectRatioX, 4u);
  EXPECT_EQ(info.dwProfile, 2u);
  EXPECT_EQ(info.dwLevel, 2u);

  // Bits 11 to 13 select the size and bits 4 and 5 the line standard. 0x1010 is size 2 with
  // standard 1, so 352 x 576; 0x1800 is size 3 with standard 0, so 352 x 240. Sizes above 3 give 0
  // x 0.
  struct SizeRow {
    uint16_t word;
    int width, height;
  } sizes[] = {{0x0000, 720, 480}, {0x0010, 720, 576}, {0x0800, 704, 480}, {0x1010, 352, 576},
               {0x1800, 352, 240}, {0x1820, 352, 288}, {0x2000, 0, 0},     {0x3810, 0, 0}};
  for (const SizeRow& s : sizes) {
    // Starting at -1 distinguishes a written 0 from an output that was never touched.
    int w = -1, h = -1;
    CMPEGCommon::GetSizeFromVideoAttr(SDVDVideoAttr{s.word}, &w, &h);
    EXPECT_EQ(w, s.width) << s.word;
    EXPECT_EQ(h, s.height) << s.word;
  }
  // The coding mode sits in bits 5 to 7, and the stream number, 2 here, is added to the base id of
  // the coding: 0xBD80 + 2 for mode 0, 0xC0 + 2 for mode 2, 0xBD88 + 2 for mode 6. Mode 3 has no
  // id and gives 0.
  struct IdRow {
    int mode, id;
  } ids[] = {{0, 0xBD82}, {2, 0xC2}, {4, 0xBDA2}, {6, 0xBD8A}, {7, 0xBD92}, {3, 0}};
  for (const IdRow& i : ids) EXPECT_EQ(CMPEGCommon::GetMPEGIdByAudioAttr(SDVDAudioAttr{uint16_t(i.mode << 5)}, 2), i.id);

  // MPEG-2 video of a 625-line 16:9 attribute; MPEG-1 of a 525-line one.
  ASSERT_TRUE(CMPEGCommon::CreateVideoMediaTypeRecord(true, SDVDVideoAttr{0x0040 | 0x0010 | 0x000C}, &r, &f));
  EXPECT_EQ(r.majortype, SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK);
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG2Video);
  std::memcpy(&info, f.data(), sizeof info);
  // Attribute 0x0010 selects 625 lines, which sets both the 576-line height and the 25 Hz frame
  // time of 400000. The 0x000C bits give 16:9.
  EXPECT_EQ(info.hdr.bmiHeader.biHeight, 576);
  EXPECT_EQ(info.hdr.dwPictAspectRatioX, 16u);
  EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
  ASSERT_TRUE(CMPEGCommon::CreateVideoMediaTypeRecord(false, SDVDVideoAttr{0x0000}, &r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_MPEG1Payload);
  // Bits 6 and 7 hold the video coding: 0 is MPEG-1, 1 is MPEG-2, and the value 2 given here is
  // refused.
  EXPECT_FALSE(CMPEGCommon::CreateVideoMediaTypeRecord(false, SDVDVideoAttr{0x0080}, &r, &f));

  // Audio attributes: LPCM 24 bits 96 kHz 6 channels; AC-3; an unknown mode.
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(false, SDVDAudioAttr{uint16_t(4 << 5 | 2 << 14 | 1 << 12 | 5 << 8)},
                                                      &r, &f));
  // The word combines mode 4 in bits 5 to 7, 2 in bits 14 and 15 for 24 bits, 1 in bits 12 and 13
  // for 96 kHz, and 5 in bits 8 to 10 for 6 channels. The alignment is therefore 6 x 24 / 8 = 18.
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO);
  CByteReader b(f.data(), f.size());
  EXPECT_EQ(b.LE16(), 0);
  EXPECT_EQ(b.LE16(), 6);
  EXPECT_EQ(b.LE32(), 96000u);
  b.LE32();
  EXPECT_EQ(b.LE16(), 18);
  EXPECT_EQ(b.LE16(), 24);
  ASSERT_TRUE(CMPEGCommon::CreateAudioMediaTypeRecord(true, SDVDAudioAttr{uint16_t(1 << 8)}, &r, &f));
  EXPECT_EQ(r.subtype, SGUID_MEDIASUBTYPE_DOLBY_AC3);
  EXPECT_EQ(r.majortype, SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK);
  EXPECT_FALSE(CMPEGCommon::CreateAudioMediaTypeRecord(false, SDVDAudioAttr{uint16_t(3 << 5)}, &r, &f));
}

namespace {

// A stand-in for the H.264 analyser module: remembers its call, answers a fixed type.
class CFakeType : public CImplements1<IVelmoraMediaType, CVIDTemplate<GID_IVelmoraMediaType>, CVelmoraObject> {
 public:
  // The tests need only a media type that is not null, so there is no DirectShow form behind it.
  VVelmoraDShowType CreateDShowType() override { return nullptr; }
};

// Keeps the data pointer itself, not a copy, so that the test can check that the payload was
// handed over in place. It may be dereferenced only while that payload exists.
struct AnalyserCall {
  SGUID major, sub;
  const uint8_t* data = nullptr;
  int size = 0, parameter = 0;
  int count = 0;
};
// Global because the analysers are created inside the module manager and the test never holds one.
// It must be reset before a test that counts calls.
AnalyserCall g_call;

class CFakeAnalyser : public CImplements2<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>,
                                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  explicit CFakeAnalyser(const char* name) : m_name(name) {}
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t*) override {
    // The right side is built from the old count before the assignment, so the count goes up while
    // every other field describes the latest call.
    g_call = AnalyserCall{major, sub, data, size, parameter, g_call.count + 1};
    return VVelmoraMediaType(VelmoraNew<CFakeType>());
  }
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GenerateHollow(IVelmoraMediaType*) override {
    return nullptr;
  }
  int ExtractRTPInfo(IVelmoraMediaType*, VUString*, int*, int*, int*, EMediaStreamType*) override { return -2; }
  const char* GetModuleName() override { return m_name; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTypeAnalizer; }

 private:
  // The pointer is stored as given; the names passed in are string literals, which last for the
  // whole program.
  const char* m_name;
};

// Serves two analysers under id 272: another one first, then the H.264 one.
class CAnalyserManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  int GetNIDs() override { return 1; }
  unsigned int GetID(int i) override { return i == 0 ? GID_IVelmoraMediaTypeAnalizer : 0; }
  int GetNModules(unsigned int id) override { return id == GID_IVelmoraMediaTypeAnalizer ? 2 : 0; }
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    if (id != GID_IVelmoraMediaTypeAnalizer || index < 0 || index > 1) return VarBaseShort();
    // Every request creates a new analyser, so nothing is kept between calls except g_call. An
    // unknown id or index has already returned an empty reference.
    auto* a = VelmoraNew<CFakeAnalyser>(index ? "MediaTypeAnalizerH264" : "MediaTypeAnalizerMPEG4");
    return VarBaseShort(a->QueryInterfaceID(GID_IVelmoraMediaTypeAnalizer));
  }
  int Update() override { return 0; }
};

}  // namespace

// Transport streams: MPEG video and audio from their headers; H.264 (stream types 0x1B
// and 0xFE) from the analyser found by its module name, asked about the packet's payload.
TEST(MPEGVideoTypes, TransportStreamTypes) {
  // Held by pointer so that the services can be destroyed at a chosen point, before the earlier
  // global is put back.
  auto services = std::make_unique<CVelmoraServices>();
  // The global is shared by the whole test program, so later tests depend on its being restored.
  IVelmoraServices* previous = g_pGlobal;
  SetGlobalPointer(static_cast<IVelmoraServices*>(services.get()));
  {
    // The inner scope releases the manager before the services are destroyed, and the services
    // stop using it before the scope ends.
    Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> manager(VelmoraNew<CAnalyserManager>());
    services->StartModuleManagerWith(nullptr, manager.get());
    // A start code with an SPS (0x67) and a second one with a PPS (0x68), 13 bytes in all. No
    // MPEG-2 sequence header is present, so stream type 0x02 must fail, and the zero count shows
    // that the analyser was not asked.
    const uint8_t payload[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 0, 1, 0x68};
    SMPEGPESPacket p{};
    p.streamId = 0xE0;
    p.data = payload;
    p.dataLength = int(sizeof payload);
    g_call = AnalyserCall();
    EXPECT_FALSE(CMPEGCommon::CreateTSMediaType(&p, nullptr, 0, 0x02));  // MPEG-2 video without a header
    EXPECT_EQ(g_call.count, 0);
    for (int type : {0x1B, 0xFE}) {
      VVelmoraMediaType t = CMPEGCommon::CreateTSMediaType(&p, nullptr, 0, type);
      EXPECT_TRUE(t);
    }
    EXPECT_EQ(g_call.count, 2);
    EXPECT_EQ(g_call.major, SGUID_MEDIATYPE_Video);
    EXPECT_EQ(g_call.sub, VelmoraFourCCGUID("H264"));
    // Compares addresses, so the payload has to be passed on without copying.
    EXPECT_EQ(g_call.data, payload);
    EXPECT_EQ(g_call.size, int(sizeof payload));
    EXPECT_EQ(g_call.parameter, -1);
    services->StopModuleManager(nullptr);
  }
  services.reset();
  SetGlobalPointer(previous);

  // Without any analyser registered: no type, no crash.
  SMPEGPESPacket p{};
  const uint8_t none[] = {0, 0, 0, 1, 0x67};
  p.streamId = 0xE0;
  p.data = none;
  p.dataLength = 5;
  EXPECT_FALSE(CMPEGCommon::CreateTSMediaType(&p, nullptr, 0, 0x1B));
}
