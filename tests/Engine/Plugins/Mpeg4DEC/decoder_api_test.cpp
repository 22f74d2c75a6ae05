// The decoder core's API (VelmoraMpeg4DEC): the compression-code table, initialisation
// from the first sample and its refusals, the guards of GetFrame, the type query that
// changes nothing, the bytes a VOP of a multi-VOP sample used, and the two hazards of
// the per-picture layer: not-coded VOPs and headers that change the picture size.
// Picture buffers are vectors of exactly FrameBufferSize() bytes, so ASan sees any
// write outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"
#include "Mp4cApiDriver.h"
#include "Mp4cTestBits.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using mp4ctest::BitWriter;
using Bytes = std::vector<uint8_t>;

const velmora::test::AvVideoTrack& Track(const std::string& name) {
  static std::map<std::string, velmora::test::AvVideoTrack> tracks;
  auto it = tracks.find(name);
  if (it == tracks.end()) {
    velmora::test::AvVideoTrack t;
    const std::string path = velmora::test::CodecFixturePath(name);
    EXPECT_FALSE(path.empty()) << name;
    EXPECT_TRUE(!path.empty() && velmora::test::AvReadVideoTrack(path, &t)) << name;
    it = tracks.emplace(name, std::move(t)).first;
  }
  return it->second;
}

const Bytes& Packet(const std::string& name, size_t index) {
  static const Bytes kNone;
  const auto& packets = Track(name).packets;
  return index < packets.size() ? packets[index].data : kNone;
}

uint32_t Code(const std::string& s) { return mp4ctest::CodeOf(s.c_str()); }

int Init(VelmoraMpeg4DEC& core, const Bytes& sample, const std::string& code) {
  return core.Init(sample.data(), int(sample.size()), Code(code));
}

// The API driven as the video decoder base does, keeping a copy of every picture.
class Driver {
 public:
  Driver(VelmoraMpeg4DEC& core, const std::string& code) : m_driver(core, Code(code)) {}

  // The type the query gave (or its refusal); GetFrame's result in *result, the bytes
  // it reported used in lastUsed.
  int Decode(const Bytes& sample, int* result) {
    const int type = m_driver.Decode(sample.data(), int(sample.size()), result, &lastUsed);
    if (*result != kMp4cFail) pictures.push_back(m_driver.Buffer(m_driver.lastSlot));
    return type;
  }
  std::vector<Bytes> pictures;  // every decoded buffer, in decoding order
  int lastUsed = 0;

 private:
  mp4ctest::ApiDriver m_driver;
};

TEST(DecoderApi, InitTakesTheCodesOfTheTableWithTheirSyntax) {
  const Bytes mpeg4 = mp4ctest::FlatIntraPicture(kMp4cKindMpeg4, 48, 32);
  const Bytes h263 = mp4ctest::FlatIntraPicture(kMp4cKindH263, 0, 0);
  const Bytes flv1 = mp4ctest::FlatIntraPicture(kMp4cKindFlv1, 0, 0);
  const Bytes ms = mp4ctest::FlatIntraPicture(kMp4cKindMsmpeg4, 48, 32);
  struct Case {
    const char* code;
    const Bytes* first;
    int kind, width, height;
  } cases[] = {
      {"DX50", &mpeg4, kMp4cKindMpeg4, 48, 32},  {"DIVX", &mpeg4, kMp4cKindMpeg4, 48, 32},
      {"XVID", &mpeg4, kMp4cKindMpeg4, 48, 32},  {"3IVX", &mpeg4, kMp4cKindMpeg4, 48, 32},
      {"MP4V", &mpeg4, kMp4cKindMpeg4, 48, 32},  {"H263", &h263, kMp4cKindH263, 128, 96},
      {"FLV1", &flv1, kMp4cKindFlv1, 32, 32},    {"MP43", &ms, kMp4cKindMsmpeg4, 48, 32},
      {"DIV3", &ms, kMp4cKindMsmpeg4, 48, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The media type's size counts only for MS-MPEG4; the others read theirs.
    VelmoraMpeg4DEC core(c.kind == kMp4cKindMsmpeg4 ? 48 : 640, c.kind == kMp4cKindMsmpeg4 ? 32 : 480);
    ASSERT_EQ(Init(core, *c.first, c.code), kMp4cOk);
    EXPECT_EQ(core.Context().codecKind, c.kind);
    EXPECT_EQ(core.Width(), c.width);
    EXPECT_EQ(core.Height(), c.height);
    EXPECT_EQ(core.FrameBufferSize(), mp4c_FrameBufferSize((c.width + 15) / 16, (c.height + 15) / 16));
    Bytes picture(core.FrameBufferSize());
    core.SetupBuffers(picture.data(), picture.data(), picture.data());
    int size = int(c.first->size());
    EXPECT_EQ(core.GetFrame(c.first->data(), &size, true), kMp4cOk);
  }
  for (const char* code : {"xvid", "H264", "WMV3", "dx50"}) {
    VelmoraMpeg4DEC core(48, 32);
    EXPECT_EQ(core.Init(mpeg4.data(), int(mpeg4.size()), Code(code)),
              kMp4cUnsupported)
        << code;
    EXPECT_EQ(core.GetNextFrameType(Code(code), mpeg4.data(),
                                    int(mpeg4.size())),
              kMp4cUnsupported)
        << code;
  }
  VelmoraMpeg4DEC core(48, 32);
  EXPECT_EQ(core.Init(nullptr, 10, Mp4cFourCC("XVID")), kMp4cNoData);
}

// Without a picture size nothing is allocated and nothing decodes.
TEST(DecoderApi, InitWithoutAPictureSizeIsRefused) {
  BitWriter vopFirst;
  mp4ctest::VopSpec{}.Write(vopFirst);
  mp4ctest::VolSpec{}.Write(vopFirst);  // a VOL after the first VOP is too late
  BitWriter huge;
  mp4ctest::VolSpec big;
  big.width = 4100;
  big.Write(huge);
  const Bytes junk(64, 0x55);
  struct Case {
    const char* name;
    const char* code;
    Bytes first;
    int width, height;
  } cases[] = {
      {"MPEG-4: a VOP before any VOL", "XVID", vopFirst.Data(), 176, 144},
      {"MPEG-4: no start code", "MP4V", junk, 176, 144},
      {"MPEG-4: a VOL wider than the bound", "XVID", huge.Data(), 176, 144},
      {"H.263: no picture header", "H263", junk, 176, 144},
      {"FLV1: no picture header", "FLV1", junk, 176, 144},
      {"MS-MPEG4: no size in the media type", "DIV3", mp4ctest::FlatIntraPicture(kMp4cKindMsmpeg4, 48, 32), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelmoraMpeg4DEC core(c.width, c.height);
    EXPECT_EQ(core.Init(c.first.data(), int(c.first.size()),
                        Code(c.code)),
              kMp4cBadHeader);
    EXPECT_FALSE(core.IsInitialised());
    EXPECT_EQ(core.FrameBufferSize(), 0u);
    int size = int(c.first.size());
    EXPECT_EQ(core.GetFrame(c.first.data(), &size, true), kMp4cNotInitialised);
    EXPECT_EQ(core.Close(), kMp4cNotInitialised);
  }
}

TEST(DecoderApi, GetFrameGuardsAndClose) {
  const Bytes first = mp4ctest::FlatIntraPicture(kMp4cKindMpeg4, 48, 32);
  VelmoraMpeg4DEC core(48, 32);
  int size = int(first.size());
  EXPECT_EQ(core.GetFrame(first.data(), &size, true), kMp4cNotInitialised);
  ASSERT_EQ(Init(core, first, "XVID"), kMp4cOk);
  EXPECT_EQ(core.GetFrame(nullptr, &size, true), kMp4cBadPicture);
  EXPECT_EQ(core.GetFrame(first.data(), nullptr, true), kMp4cBadPicture);
  // Three bytes never reach the header parser; four do (and this VOP header is cut).
  const uint8_t vop[4] = {0, 0, 1, kMp4cVop};
  size = 3;
  EXPECT_EQ(core.GetFrame(vop, &size, true), kMp4cBadPicture);
  size = 4;
  EXPECT_EQ(core.GetFrame(vop, &size, true), kMp4cBadHeader);
  // Only the header: nothing is written, no buffers are needed.
  size = int(first.size());
  EXPECT_EQ(core.GetFrame(first.data(), &size, false), kMp4cOk);
  EXPECT_EQ(core.Close(), kMp4cOk);
  EXPECT_EQ(core.Close(), kMp4cNotInitialised);
  EXPECT_EQ(core.GetFrame(first.data(), &size, true), kMp4cNotInitialised);
}

// The type query parses a copy: queries of foreign samples (another stream's headers,
// another size) between the pictures change no decoded byte.
TEST(DecoderApi, TheTypeQueryLeavesTheDecodingStateAlone) {
  const std::string name = "mpeg4_xvid_bf.avi";
  const auto& packets = Track(name).packets;
  ASSERT_GE(packets.size(), 8u);
  const Bytes& foreign = Packet("mpeg4_resync_fcode.m4v", 0);  // VOL of 352 x 288 and an I-VOP
  ASSERT_FALSE(foreign.empty());

  std::vector<Bytes> runs[2];
  for (int queries = 0; queries < 2; ++queries) {
    VelmoraMpeg4DEC core(176, 144);
    ASSERT_EQ(Init(core, packets[0].data, "XVID"), kMp4cOk);
    Driver driver(core, "XVID");
    for (const auto& p : packets) {
      if (queries) {
        EXPECT_EQ(core.GetNextFrameType(Mp4cFourCC("XVID"), foreign.data(), int(foreign.size())), kMp4cPictureI);
        EXPECT_EQ(core.ParsedWidth(), 352);
        EXPECT_EQ(core.ParsedHeight(), 288);
      }
      int result = 0;
      ASSERT_GE(driver.Decode(p.data, &result), 0);
      EXPECT_EQ(result, kMp4cOk);
      EXPECT_EQ(core.ParsedWidth(), 176);  // the live context's size
    }
    runs[queries] = driver.pictures;
  }
  ASSERT_EQ(runs[0].size(), packets.size());
  EXPECT_TRUE(runs[0] == runs[1]) << "a type query changed what was decoded";

  // Before Init the query starts from a cleared context: the headers of the sample give
  // the size, else the media type does. H.263 carries its size after the type bit.
  struct Case {
    const char* code;
    Bytes sample;
    int type, width, height;
  } cases[] = {
      {"XVID", packets[0].data, kMp4cPictureI, 176, 144},
      {"XVID", Packet("mpeg4_dx50_bf.avi", 1), kMp4cPictureP, 64, 48},
      {"H263", Packet("h263_qcif.h263", 0), kMp4cPictureI, 176, 144},
      {"FLV1", Packet("flv_200x150.flv", 1), kMp4cPictureP, 200, 150},
      {"DIV3", Packet("msmpeg4v3.avi", 1), kMp4cPictureP, 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    VelmoraMpeg4DEC core(64, 48);
    EXPECT_EQ(core.GetNextFrameType(Code(c.code), c.sample.data(),
                                    int(c.sample.size())),
              c.type);
    EXPECT_EQ(core.ParsedWidth(), c.width);
    EXPECT_EQ(core.ParsedHeight(), c.height);
    EXPECT_EQ(core.GetNextFrameType(Mp4cFourCC("XVID"), c.sample.data(), 3), kMp4cFail);
    EXPECT_EQ(core.GetNextFrameType(Mp4cFourCC("XVID"), nullptr, 100), kMp4cFail);
  }
}

// A sample with a P-VOP and a B-VOP back to back: the P-VOP reports the bytes it used,
// and the B-VOP decodes from there on exactly as from its own sample.
TEST(DecoderApi, EachVopOfASampleReportsTheBytesItUsed) {
  const std::string name = "mpeg4_dx50_bf.avi";  // I0 P2 B1 P4 B3 ... in decoding order
  const Bytes& i0 = Packet(name, 0);
  const Bytes &p2 = Packet(name, 1), &b1 = Packet(name, 2);
  ASSERT_FALSE(b1.empty());
  Bytes packed = p2;
  packed.insert(packed.end(), b1.begin(), b1.end());

  std::vector<Bytes> runs[2];
  for (int pack = 0; pack < 2; ++pack) {
    VelmoraMpeg4DEC core(176, 144);
    ASSERT_EQ(Init(core, i0, "DX50"), kMp4cOk);
    Driver driver(core, "DX50");
    int result = 0;
    driver.Decode(i0, &result);
    if (pack) {
      ASSERT_EQ(driver.Decode(packed, &result), kMp4cPictureP);
      EXPECT_EQ(result, kMp4cOk);
      // Up to the byte that holds the first unread bit: the P-VOP's last byte (its
      // stuffing) or the end of it.
      EXPECT_GE(driver.lastUsed, int(p2.size()) - 1);
      EXPECT_LE(driver.lastUsed, int(p2.size()));
      ASSERT_EQ(driver.Decode(Bytes(packed.begin() + driver.lastUsed, packed.end()), &result), kMp4cPictureB);
      EXPECT_EQ(result, kMp4cOk);
    } else {
      driver.Decode(p2, &result);
      driver.Decode(b1, &result);
    }
    runs[pack] = driver.pictures;
  }
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_TRUE(runs[0] == runs[1]) << "the packed sample decoded differently";
}

// A not-coded VOP is a copy of the forward reference, edges included, also when its
// time repeats the last picture's (the buffer would otherwise keep whatever it held).
TEST(DecoderApi, ANotCodedVopIsACopyOfTheForwardReference) {
  const Bytes& i0 = Packet("mpeg4_xvid.avi", 0);
  for (int increment : {0, 1, 7}) {
    SCOPED_TRACE(increment);
    VelmoraMpeg4DEC core(176, 144);
    ASSERT_EQ(Init(core, i0, "XVID"), kMp4cOk);
    Bytes reference(core.FrameBufferSize()), picture(core.FrameBufferSize(), 0xA5);
    core.SetupBuffers(reference.data(), reference.data(), reference.data());
    int size = int(i0.size());
    ASSERT_EQ(core.GetFrame(i0.data(), &size, true), kMp4cOk);
    BitWriter w;
    mp4ctest::VopSpec vop;
    vop.type = kMp4cPictureP;
    vop.increment = increment;  // the I-VOP's increment is 0
    vop.bits = core.Context().timeIncrementBits;
    vop.coded = false;
    vop.Write(w);
    w.Stuffing();
    const Bytes notCoded = w.Data();
    EXPECT_EQ(core.GetNextFrameType(Mp4cFourCC("XVID"), notCoded.data(), int(notCoded.size())), kMp4cPictureP);
    core.SetupBuffers(picture.data(), reference.data(), nullptr);
    size = int(notCoded.size());
    ASSERT_EQ(core.GetFrame(notCoded.data(), &size, true), kMp4cOk);
    EXPECT_TRUE(picture == reference);
  }
}

// A header that announces another size after Init is refused, picture after picture,
// and the buffers (made for the first size) are not touched; a new Init takes the new
// size.
TEST(DecoderApi, AHeaderThatChangesTheSizeIsRefusedUntilTheNextInit) {
  struct Case {
    const char* code;
    const char* first;   // the stream decoded first
    const char* second;  // its first sample then arrives with another size
  } cases[] = {
      {"XVID", "mpeg4_xvid.avi", "mpeg4_resync_fcode.m4v"},
      {"H263", "h263_qcif.h263", "h263_cif.h263"},
      {"FLV1", "flv_200x150.flv", "flv_400x300.flv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const uint32_t code = Code(c.code);
    const Bytes& first = Packet(c.first, 0);
    const Bytes& other = Packet(c.second, 0);
    VelmoraMpeg4DEC core(176, 144);
    ASSERT_EQ(core.Init(first.data(), int(first.size()), code), kMp4cOk);
    Bytes reference(core.FrameBufferSize()), picture(core.FrameBufferSize(), 0x3C);
    core.SetupBuffers(reference.data(), reference.data(), reference.data());
    int size = int(first.size());
    ASSERT_EQ(core.GetFrame(first.data(), &size, true), kMp4cOk);
    const Bytes untouched = picture;
    for (const Bytes* sample : {&other, &Packet(c.first, 1)}) {
      core.SetupBuffers(picture.data(), reference.data(), nullptr);
      size = int(sample->size());
      EXPECT_EQ(core.GetFrame(sample->data(), &size, true), kMp4cUnsupported);
      EXPECT_TRUE(core.SizeChanged());
      EXPECT_TRUE(picture == untouched);
    }
    core.ClearContext();
    ASSERT_EQ(core.Init(other.data(), int(other.size()), code), kMp4cOk);
    EXPECT_FALSE(core.SizeChanged());
    Bytes larger(core.FrameBufferSize());
    core.SetupBuffers(larger.data(), larger.data(), larger.data());
    size = int(other.size());
    EXPECT_EQ(core.GetFrame(other.data(), &size, true), kMp4cOk);
  }
}

// User data naming the DivX encoder pads references from the macroblock-rounded size:
// a 164-pixel-wide picture keeps its decoded columns 164 to 175.
TEST(DecoderApi, DivXUserDataPadsFromTheMacroblockRoundedSize) {
  const int width = 164, height = 32, mbw = 11;
  for (bool divx : {false, true}) {
    SCOPED_TRACE(divx);
    BitWriter w;
    mp4ctest::VolSpec vol;
    vol.width = width;
    vol.height = height;
    vol.resyncDisable = 1;
    vol.Write(w);
    if (divx) w.StartCode(kMp4cUserData).Bytes({'D', 'i', 'v', 'X', '5', '0', '3'});
    mp4ctest::VopSpec{}.Write(w);
    // The right-hand blocks of each macroblock a step darker than the left-hand ones.
    for (int mb = 0; mb < mbw * 2; ++mb) {
      mp4ctest::IntraHeader(w, 0);
      for (int b = 0; b < 6; ++b) mp4ctest::PutIntraDc(w, b < 4, b == 1 || b == 3 ? -4 : 0);
    }
    w.Stuffing();
    const Bytes sample = w.Data();
    VelmoraMpeg4DEC core(width, height);
    ASSERT_EQ(Init(core, sample, "XVID"), kMp4cOk);
    Bytes picture(core.FrameBufferSize());
    core.SetupBuffers(picture.data(), picture.data(), picture.data());
    int size = int(sample.size());
    ASSERT_EQ(core.GetFrame(sample.data(), &size, true), kMp4cOk);
    EXPECT_EQ(core.Context().fourcc, divx ? kMp4cFourCCDivXUserData : Mp4cFourCC("XVID"));
    _mp4c_Frame f;
    mp4c_SetupFrame(&f, picture.data(), mbw, 2);
    const uint8_t* row = f.lumaOrigin + 3 * f.lumaStride;
    if (divx) {
      EXPECT_NE(row[170], row[163]) << "decoded columns kept";
      EXPECT_EQ(row[170], row[175]);
      EXPECT_EQ(row[176], row[175]);
    } else {
      for (int x = width; x < 16 * mbw + 16; ++x) EXPECT_EQ(row[x], row[width - 1]) << x;
    }
  }
}

}  // namespace
