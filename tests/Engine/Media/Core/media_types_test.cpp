// The media-type objects and their two constructors: what each constructor builds, raw
// forms recognised inside records, the round trip raw description -> record ->
// description, and the saved form of every constructor's output.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/Media/Core/MediaTypeConstructor.h"
#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraDSTypeConstructor.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

// Builds audio, picture, text and subtitle descriptions through the fixture's `records` and
// `types` objects and checks them field by field, while `ops` converts, compares, saves and loads
// them. A record carries GUIDs plus a format block, and a raw form carries plain PCM or picture
// fields; the tests turn one into the other and back and expect nothing to be lost. Comparisons
// through `ops` return 0 for equal. Bad input is expected to give an empty pointer, not a partly
// filled object. The module test at the end uses its own fixture and creates the same kinds of
// object by id.
class MediaTypesTest : public test::MediaToolboxTest {
 protected:
  // Clears biSizeImage whatever the helper put there, so the constructors under test get a header
  // that states no image size.
  static SBitmapInfoHeader Header(int width, int height, uint32_t compression, int bits) {
    SBitmapInfoHeader h = test::BitmapHeader(width, height, compression, bits);
    h.biSizeImage = 0;
    return h;
  }
};

// The picture's own shape decides the format: 640x480 is already 4:3 (4 * 480 = 3 * 640), so 4:3
// needs no aspect fields and the 88-byte VideoInfo block is enough. 16:9 differs from that shape,
// and only the 112-byte VideoInfo2 block has room to store it.
TEST_F(MediaTypesTest, VideoRecordsTakeTheFormatTheirAspectNeeds) {
  const SBitmapInfoHeader h = Header(640, 480, VelmoraFourCC("YV12"), 12);
  VVelmoraDShowType plain = records->CreateDShowVideoType(0, &h, 4, 3);
  VVelmoraDShowType wide = records->CreateDShowVideoType(0, &h, 16, 9);
  ASSERT_TRUE(plain && wide);
  EXPECT_EQ(plain->GetFormatType(), SGUID_FORMAT_VideoInfo);
  EXPECT_EQ(plain->GetDShowType()->cbFormat, 88u);
  EXPECT_EQ(wide->GetFormatType(), SGUID_FORMAT_VideoInfo2);
  EXPECT_EQ(wide->GetDShowType()->cbFormat, 112u);
  const auto* v2 = reinterpret_cast<const SVideoInfoHeader2*>(wide->GetDShowType()->pbFormat);
  EXPECT_EQ(v2->dwPictAspectRatioX, 16u);
  EXPECT_EQ(v2->dwPictAspectRatioY, 9u);
  EXPECT_EQ(v2->bmiHeader.biWidth, 640);
  EXPECT_EQ(v2->rcTarget.right, 640);
  EXPECT_EQ(wide->GetSubType(), SGUID_MEDIASUBTYPE_YV12);
  EXPECT_TRUE(wide->IsVideoType());
  EXPECT_EQ(wide->GetDShowType()->bFixedSizeSamples, 0);
  EXPECT_EQ(wide->GetDShowType()->bTemporalCompression, 1);

  // Compression and bit count choose the subtype; 13 bits is 5-6-5 RGB stored as 16.
  struct Row {
    uint32_t compression;
    int bits;
    SGUID subtype;
  };
  // With compression 0 the bit count alone decides, so 16 bits means 5-5-5 here, while the same 16
  // bits under bit fields means 5-6-5. A count with no match, such as 12, still gives a record,
  // but with a null subtype. The lower-case "xvid" code is expected to come out as the upper-case
  // GUID.
  const Row rows[] = {
      {0, 13, SGUID_MEDIASUBTYPE_RGB565},
      {0, 16, SGUID_MEDIASUBTYPE_RGB555},
      {0, 24, SGUID_MEDIASUBTYPE_RGB24},
      {0, 8, SGUID_MEDIASUBTYPE_RGB8},
      {0, 12, SGUID_NULL},
      {kBitmapCompressionBitFields, 16, SGUID_MEDIASUBTYPE_RGB565},
      {0x3231D659, 12, SGUID_MEDIASUBTYPE_HTC_IYUV},
      {VelmoraFourCC("xvid"), 12, VelmoraFourCCGUID("XVID")},
  };
  for (const Row& r : rows) {
    const SBitmapInfoHeader rh = Header(32, 32, r.compression, r.bits);
    // Aspect 0, 0 asks for no aspect, which is why the format block can be read below as the plain
    // SVideoInfoHeader.
    VVelmoraDShowType t = records->CreateDShowVideoType(0, &rh, 0, 0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetSubType(), r.subtype) << r.compression << "/" << r.bits;
    const auto* vi = reinterpret_cast<const SVideoInfoHeader*>(t->GetDShowType()->pbFormat);
    EXPECT_EQ(vi->bmiHeader.biBitCount, r.bits == 13 ? 16 : r.bits);
  }
  EXPECT_FALSE(records->CreateDShowVideoType(0, nullptr, 0, 0));
}

TEST_F(MediaTypesTest, PlainRecordsAndRecordForms) {
  VVelmoraDShowType text = records->CreateDShowTextType(VelmoraFourCCGUID("utf8"), 0);
  EXPECT_EQ(text->GetMajorType(), SGUID_MEDIATYPE_Text);
  EXPECT_EQ(text->GetDShowType()->bFixedSizeSamples, 0);
  EXPECT_EQ(text->GetFormatType(), SGUID_FORMAT_None);
  // A second argument of 12 marks the samples as fixed in size, where the 0 passed for the text
  // record above left the flag at 0.
  EXPECT_EQ(records->CreateDShowSubtitlesType(SGUID_NULL, 12)->GetDShowType()->bFixedSizeSamples, 1);
  EXPECT_EQ(records->CreateOSDVideoFilterType()->GetSubType(), SGUID_MEDIASUBTYPE_None);
  EXPECT_EQ(records->CreateVirtualVideoType()->GetSubType(), SGUID_MEDIASUBTYPE_VirtualVideo);

  // A record object is its own record form; the raw forms make a new one each time.
  EXPECT_EQ(records->CreateDShowTypeFromMedia(text).get(), text.get());
  EXPECT_EQ(text->CreateDShowType().get(), text.get());
  // Only rate, bits and channels are given. The block size asserted below has to be derived from
  // them: 2 channels of 16 bits make 4 bytes, and the record made from this audio reports the same
  // 4 as its sample size.
  SVelmoraPCMAudio pcm{44100, 16, 2, 0, 0};
  VVelmoraAudioType audio = types->AudioType(&pcm);
  EXPECT_EQ(audio->GetAudioType()->blockAlign, 4);  // prepared
  VVelmoraDShowType r1 = audio->CreateDShowType(), r2 = records->CreateDShowTypeFromMedia(audio);
  ASSERT_TRUE(r1 && r2);
  // Two separate objects with equal content: the addresses differ, yet the comparison by value
  // gives 0.
  EXPECT_NE(r1.get(), r2.get());
  EXPECT_EQ(ops->CompareDSTypes(r1->GetDShowType(), r2->GetDShowType()), 0);
  EXPECT_EQ(r1->GetSubType(), SGUID_MEDIASUBTYPE_PCM);
  EXPECT_EQ(r1->GetDShowType()->lSampleSize, 4u);
  EXPECT_FALSE(types->AudioType(nullptr));
  EXPECT_FALSE(types->VideoType(nullptr));
  EXPECT_FALSE(records->CreateDShowTypeFromMedia(nullptr));
}

TEST_F(MediaTypesTest, RawFormsAreFoundInsideRecords) {
  // PCM: tag 1 and 0xFFFE are raw audio; float (3) is not.
  alignas(8) SWaveFormatExtensible w;
  SVelmoraPCMAudio six{48000, 16, 6, 0, 0};
  // Preparation comes before the conversion, because the wave format is filled from this
  // description and its last two fields are still zero here.
  ops->PrepareSVelmoraPCMAudio(&six);
  ops->ConvertPCMAudioToWaveFormatEx(&w, &six);
  // With no subtype passed, the constructor has to find one in the wave format itself, here in the
  // extensible part that follows the basic header.
  VVelmoraDShowType ext = records->CreateDShowAudioType(12, &w.Format, nullptr);
  EXPECT_EQ(ext->GetSubType(), SGUID_MEDIASUBTYPE_PCM);  // from the sub-format
  VVelmoraAudioType a = types->QueryAudioType(ext);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetAudioType()->channels, 6);
  // 0x3F has its six lowest bits set, one for each of the six channels.
  EXPECT_EQ(a->GetAudioType()->channelMask, 0x3Fu);

  // Copies just the basic header and leaves the extension behind, so cbSize must drop to 0 below;
  // otherwise the header would announce extra bytes that `f` does not have.
  alignas(8) SWaveFormatEx f = w.Format;
  f.wFormatTag = kWaveFormatTagFloat;
  f.cbSize = 0;
  const SGUID pcmSub = SGUID_MEDIASUBTYPE_PCM;
  // The record is given the PCM subtype on purpose: the subtype alone would pass, so the refusal
  // shows that the format tag is examined as well.
  EXPECT_FALSE(types->QueryAudioType(records->CreateDShowAudioType(0, &f, &pcmSub)));
  EXPECT_FALSE(types->QueryVideoType(ext));

  // A YV12 record with empty rectangles takes its size from the bitmap header.
  alignas(8) SVideoInfoHeader vi;
  vi.bmiHeader = Header(320, 240, VelmoraFourCC("YV12"), 12);
  vi.AvgTimePerFrame = 400000;
  SAMMediaType t;
  t.majortype = SGUID_MEDIATYPE_Video;
  t.subtype = SGUID_MEDIASUBTYPE_YV12;
  t.formattype = SGUID_FORMAT_VideoInfo;
  t.cbFormat = sizeof(vi);
  // The block is borrowed from the local `vi`, so `vi` has to stay alive while `t` is in use.
  t.pbFormat = reinterpret_cast<uint8_t*>(&vi);
  VVelmoraVideoType v = types->QueryVideoType(records->CreateDShowType(&t));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetVideoType()->width, 320);
  EXPECT_EQ(v->GetVideoType()->height, 240);
  EXPECT_EQ(v->GetVideoType()->pitchY, 320);
  EXPECT_EQ(v->GetVideoType()->frameDuration, 400000);
  EXPECT_LT(v->GetVideoType()->offsetV, v->GetVideoType()->offsetU);  // Y, V, U

  // The same record with a block too short for its bitmap header is not read.
  t.cbFormat = sizeof(vi) - 1;
  EXPECT_FALSE(types->QueryVideoType(records->CreateDShowType(&t)));
  t.cbFormat = sizeof(vi);
  // The block has its full length again and its bitmap header still says YV12, so the subtype is
  // the only thing left that can cause the refusal.
  t.subtype = VelmoraFourCCGUID("H264");
  EXPECT_FALSE(types->QueryVideoType(records->CreateDShowType(&t)));
}

// Raw picture descriptions of the kinds the engine makes survive the trip through the
// record form. An aspect equal to the picture's own shape is the same as none.
TEST_F(MediaTypesTest, RandomPictureDescriptionsSurviveTheRecordForm) {
  // The fixed seed makes a failing index reproducible with the same build.
  std::mt19937 random(20240611);
  int checked = 0;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int i = 0; i < 300; ++i) {
    const int width = pick(1, 2000), height = pick(1, 1200) * (pick(0, 1) ? 1 : -1);
    // About half the cases pass 0 for the pitch width; the others are 4 to 80 wider than the
    // picture, in steps of 4. The row count below works the same way, with 2 to 32 rows added to
    // the height without its sign.
    const int pitchWidth = pick(0, 1) ? 0 : width + 4 * pick(1, 20);
    const int rows = pick(0, 1) ? 0 : (height < 0 ? -height : height) + 2 * pick(1, 16);
    const SSize aspect = pick(0, 2) == 0 ? SSize{0, 0} : SSize{pick(1, 40), pick(1, 40)};
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideoEx(&d, SSize{width, height}, aspect, pick(-1, 2), pitchWidth, rows, nullptr,
                                       pick(0, 1) == 1);
    d.frameDuration = int64_t(pick(0, 1000000));
    // The conversion can leave a width or height of 0, and such a description has no picture to
    // carry through a record. These cases are skipped, and the count after the loop fails the test
    // if 50 or more of the 300 are lost this way.
    if (d.width == 0 || d.height == 0) continue;

    VVelmoraVideoType video = types->VideoType(&d);
    VVelmoraDShowType record = video->CreateDShowType();
    ASSERT_TRUE(record) << i;
    VVelmoraVideoType back = types->QueryVideoType(record);
    ASSERT_TRUE(back) << i;
    SVelmoraYUVVideo expected = d;
    const int64_t absHeight = d.height < 0 ? -int64_t(d.height) : d.height;
    // Compares the two ratios by cross-multiplying in 64 bits, which avoids rounding and overflow.
    // For 640x480 at 4:3, 3 * 640 and 4 * 480 are both 1920, so the aspect is expected back as 0,
    // 0. The height loses its sign first, since a negative one would never match.
    if (int64_t(d.aspectY) * d.width == int64_t(d.aspectX) * absHeight) expected.aspectX = expected.aspectY = 0;
    EXPECT_EQ(*back->GetVideoType(), expected)
        << i << ": " << width << "x" << height << " pitch width " << pitchWidth << " rows " << rows;
    EXPECT_EQ(ops->CompareMediaTypes(back, types->VideoType(&expected)), 0);
    ++checked;
  }
  EXPECT_GT(checked, 250);
}

TEST_F(MediaTypesTest, EveryConstructorsOutputSurvivesSaveAndLoad) {
  alignas(8) SWaveFormatEx mp3;
  mp3.wFormatTag = kWaveFormatTagMP3;
  mp3.nChannels = 2;
  mp3.nSamplesPerSec = 44100;
  mp3.nBlockAlign = 1;
  const SBitmapInfoHeader h = Header(720, 576, VelmoraFourCC("MP4V"), 24);
  SVelmoraBIH picture;
  ops->ConvertResolutionToRGBVideoEx(&picture, 0, 32, SSize{640, -360}, 0, SSize{16, 9}, 1, 400);
  SVelmoraPCMAudio pcm{22050, 8, 1, 0, 0};
  SVelmoraYUVVideo yuv;
  ops->ConvertResolutionToYUVVideo(&yuv, SSize{176, 144}, SSize{12, 11}, 0, true);
  const SGUID sub = VelmoraFourCCGUID("ssa ");

  // Records and raw forms share one list through their common base type, so the loop below also
  // saves raw audio and raw video directly, without a record being made first.
  std::vector<VVelmoraMediaType> made = {
      records->CreateDShowAudioType(1, &mp3, nullptr),
      records->CreateDShowVideoType(100000, &h, 4, 3),
      records->CreateDShowVideoType(0, &h, 0, 0),
      records->CreateDShowVideoTypeEx(0, nullptr, &picture),
      records->CreateDShowVideoTypeEx(5, &h, &picture),
      records->CreateDShowTextType(sub, 0),
      records->CreateDShowSubtitlesType(sub, 3),
      records->CreateOSDVideoFilterType(),
      records->CreateVirtualVideoType(),
      records->CreateDShowTypeFromAudio(types->AudioType(&pcm)),
      records->CreateDShowTypeFromVideo(types->VideoType(&yuv)),
      types->AudioType(&pcm),
      types->VideoType(&yuv),
  };
  for (size_t i = 0; i < made.size(); ++i) {
    ASSERT_TRUE(made[i]) << i;
    auto saved = ops->SaveMediaType(made[i]);
    ASSERT_TRUE(saved) << i;
    // `original` must stay in scope for the whole pass, because `t` points into it. For a raw
    // entry this record is newly made and nothing else in the loop holds it.
    VVelmoraDShowType original = made[i]->CreateDShowType();
    const SAMMediaType* t = original->GetDShowType();
    // The format block follows 64 fixed bytes, so a record with an 88-byte block saves as 152
    // bytes. Within the fixed part the subtype starts at 16, the sample size at 56 and the format
    // size at 60.
    ASSERT_EQ(saved->GetSize(), 64 + int(t->cbFormat)) << i;
    // The saved form, read back by hand: GUIDs, flags, sizes, little-endian.
    const auto* bytes = static_cast<const uint8_t*>(saved->GetPointer());
    uint32_t n, sampleSize;
    // Copying the bytes out avoids any alignment demand on the buffer. The values are compared as
    // read, which matches the little-endian form only on a little-endian host.
    std::memcpy(&n, bytes + 60, 4);
    std::memcpy(&sampleSize, bytes + 56, 4);
    EXPECT_EQ(n, t->cbFormat) << i;
    EXPECT_EQ(sampleSize, t->lSampleSize) << i;
    EXPECT_EQ(std::memcmp(bytes + 16, &t->subtype, 16), 0) << i;

    VVelmoraMediaType loaded = ops->LoadMediaType(saved);
    ASSERT_TRUE(loaded) << i;
    EXPECT_EQ(ops->CompareMediaTypes(loaded, original), 0) << i;
  }
}

TEST_F(MediaTypesTest, LoadRefusesShortOrInconsistentSavedForms) {
  const SBitmapInfoHeader h = Header(64, 64, VelmoraFourCC("YV12"), 12);
  auto saved = ops->SaveMediaType(records->CreateDShowVideoType(0, &h, 0, 0));
  ASSERT_TRUE(saved);
  const int size = saved->GetSize();
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(saved->GetPointer()),
                             static_cast<uint8_t*>(saved->GetPointer()) + size);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraCreate);
  // The three lengths are an empty buffer, one byte less than the fixed part, and a whole fixed
  // part whose format block lacks its last byte.
  for (int cut : {0, 63, size - 1}) {
    b->InitFromBuffer(bytes.data(), cut);
    EXPECT_FALSE(ops->LoadMediaType(b)) << cut;
  }
  // Byte 63 is the top byte of the little-endian format size at 60. A size of 88 would become
  // 0x80000058, which is negative when taken as a signed int, so a length check has to cope with
  // that too. The change comes after the cuts so that those ran on unaltered bytes.
  bytes[63] = 0x80;  // a format size far beyond the buffer
  b->InitFromBuffer(bytes.data(), size);
  EXPECT_FALSE(ops->LoadMediaType(b));
  EXPECT_FALSE(ops->LoadMediaType(nullptr));
  EXPECT_FALSE(ops->SaveMediaType(nullptr));
}

// The registered modules: the shared instances and what they answer.
class MediaCoreModulesTest : public test::ServicesTest {};

TEST_F(MediaCoreModulesTest, SharedModulesAreCreatedByIdAndWorkTogether) {
  VVelmoraMediaOps ops1(VelmoraCreate), ops2(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  ASSERT_TRUE(ops1 && types && records);
  // Creating the module twice gives the same object, so state kept in it would be seen by all its
  // users.
  EXPECT_EQ(ops1.get(), ops2.get());
  struct Row {
    IVelmoraObject* object;
    const char* name;
    unsigned int id;
  };
  // The rows hold plain pointers; the variables above own the modules and outlive the loop.
  const Row rows[] = {{ops1.Object(), "VelmoraMediaOps", GID_IVelmoraMediaOps},
                      {types.Object(), "MediaTypeConstructor", GID_IVelmoraMediaTypeConstructor},
                      {records.Object(), "VelmoraDSTypeConstructor", GID_IVelmoraDSTypeConstructor}};
  for (const Row& r : rows) {
    auto heaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(r.object);
    ASSERT_TRUE(heaping) << r.name;
    EXPECT_STREQ(heaping->GetModuleName(), r.name);
    EXPECT_EQ(heaping->GetMainInterfaceID(), r.id);
    EXPECT_EQ(heaping->GetModuleHeaping(), 1);
  }
  SVelmoraYUVVideo d;
  ops1->ConvertResolutionToYUVVideo(&d, SSize{640, 480}, SSize{}, 0, false);
  // Durations are in units of 100 ns, so 400000 is 40 ms a frame, printed below as 25.0 FPS.
  d.frameDuration = 400000;
  VVelmoraVideoType v = types->VideoType(&d);
  EXPECT_EQ(ops1->PrintMediaType(v)->GetText(),
            std::u16string(u"BIH <YV12> 640x480 pitch: 640 <0, 0, 640, 480> (25.0 FPS)"));

  VVelmoraMediaBufferPull pull(VelmoraCreate);
  VVelmoraDestMediaAllocator allocator(VelmoraCreate);
  EXPECT_TRUE(pull && allocator);
  // The temporary exists while `pull` is still held, so two different addresses prove two objects
  // and not one address used again.
  EXPECT_NE(pull.get(), VVelmoraMediaBufferPull(VelmoraCreate).get());  // not shared
}

}  // namespace
