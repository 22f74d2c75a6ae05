// The media operations toolbox: layout arithmetic, rotation in a bitmap header, audio
// formats, the record copy and free rules (against a counting allocator), comparing,
// measuring, printing and fitting types.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraDSTypeConstructor.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

// Compares the results of the toolbox with values worked out by hand, through the ops, records and
// com that the fixture provides. com counts the live allocations and can be told to refuse one,
// which lets the copy and free test check for leaks. VideoRecord supplies the pictures for
// comparing, measuring and fitting. Some tests go on with the state a former step left, so the
// order of their lines matters.
class MediaOpsTest : public test::MediaToolboxTest {
 protected:
  VVelmoraDShowType VideoRecord(int width, int height, const char* fourcc, int bits, int ax = 0, int ay = 0) {
    // A null fourcc means compression 0. The cast is there because VelmoraFourCC is given an array
    // of five characters, so the string must be exactly four letters and its terminator.
    const SBitmapInfoHeader h = test::BitmapHeader(
        width, height, fourcc ? VelmoraFourCC(*reinterpret_cast<const char(*)[5]>(fourcc)) : 0, bits);
    return records->CreateDShowVideoType(0, &h, ax, ay);
  }
};

TEST_F(MediaOpsTest, PictureLayoutArithmetic) {
  struct Row {
    int width, bits;
    const char* fourcc;
    int pitch, widthBack;
  };
  // Rows are padded to a multiple of 4 bytes: 101 pixels of 3 bytes are 303, stored as 304. 13
  // bits count as two whole bytes, so 202 becomes 204. The width read back includes the padding
  // where another pixel fits into it: 204 / 2 gives 102, while 304 / 3 still gives 101.
  const Row rows[] = {
      {101, 24, nullptr, 304, 101}, {101, 12, "YV12", 104, 104}, {101, 16, "YUY2", 204, 102},
      {101, 13, nullptr, 204, 102}, {7, 32, "A888", 28, 7},      {5, 24, "R888", 16, 5},
      {3, 8, nullptr, 4, 4},
  };
  for (const Row& r : rows) {
    const uint32_t code = r.fourcc ? VelmoraFourCC(*reinterpret_cast<const char(*)[5]>(r.fourcc)) : 0;
    EXPECT_EQ(ops->CalculatePitch(r.width, r.bits, code), r.pitch) << r.width << " " << r.bits;
    EXPECT_EQ(ops->CalculateWidth(r.pitch, r.bits, code), r.widthBack) << r.width << " " << r.bits;
  }

  SVelmoraYUVVideo d;
  // The chroma pitch is half of 100, padded from 50 to 52, with 25 rows: 1300 bytes a plane. V
  // starts behind the 5000 bytes of Y and U at 6300, for 7600 in all; the flag set to true below
  // puts U first.
  ASSERT_EQ(ops->FillYUVOffsets(&d, SSize{100, 50}, false), 0);
  EXPECT_EQ(d.pitchY, 100);
  EXPECT_EQ(d.pitchUV, 52);
  EXPECT_EQ(d.sizeY, 5000);
  EXPECT_EQ(d.sizeUV, 1300);
  EXPECT_EQ(d.bufferSize, 7600);
  EXPECT_EQ(d.offsetV, 5000);
  EXPECT_EQ(d.offsetU, 6300);
  ops->FillYUVOffsets(&d, SSize{100, 50}, true);
  EXPECT_EQ(d.offsetU, 5000);

  // Width and height are cut to even numbers, 101 to 100 and -75 to -74 with the sign kept, but
  // the layout follows the size as given. Chroma has 75 / 2 = 37 rows.
  ASSERT_EQ(ops->ConvertResolutionToYUVVideo(&d, SSize{101, -75}, SSize{4, 3}, 1, false), 0);
  EXPECT_EQ(d.valid, 1);
  EXPECT_EQ(d.width, 100);
  EXPECT_EQ(d.height, -74);
  EXPECT_EQ(d.pitchY, 104);                 // from 101
  EXPECT_EQ(d.sizeY, 104 * 75);             // 75 rows
  EXPECT_EQ(d.sizeUV, 52 * 37);
  EXPECT_EQ(d.aspectX, 4);
  EXPECT_EQ(d.rotation, 1);

  // Sizes from outside never overflow: they are clamped.
  ops->FillYUVOffsets(&d, SSize{INT32_MAX, INT32_MAX}, false);
  EXPECT_EQ(d.bufferSize, INT32_MAX);
  EXPECT_EQ(ops->FillYUVOffsets(nullptr, SSize{1, 1}, false), -1);
}

TEST_F(MediaOpsTest, RotationTravelsInThePixelsPerMetreFields) {
  for (int r : {-1, 0, 1, 2, 3, 5}) {
    SBitmapInfoHeader h;
    h.biXPelsPerMeter = 2835;
    h.biYPelsPerMeter = 2835;
    ops->SetRotationToBitmapInfoHeader(&h, r);
    const int back = ops->GetRotationFromBitmapInfoHeader(&h);
    // Rotations are equal modulo 4, and % keeps the sign in C++, hence the second step: -1 read
    // back as 3 would give 4, 5 read back as 1 would give -4, and both end at 0.
    EXPECT_EQ(((back - r) % 4 + 4) % 4, 0) << r << " read back as " << back;
    if (r == 0) {
      EXPECT_EQ(h.biXPelsPerMeter, 2835);  // a real density is left alone
    }
  }
  SBitmapInfoHeader h;
  EXPECT_EQ(ops->GetRotationFromBitmapInfoHeader(&h), 0);  // both densities 0
  h.biXPelsPerMeter = -4;
  h.biYPelsPerMeter = -4;  // not one less: no rotation
  EXPECT_EQ(ops->GetRotationFromBitmapInfoHeader(&h), 0);
  // A rotation of 0 has to clear an earlier mark, unlike the density above, which it leaves;
  // otherwise the old rotation of 2 would still be read.
  ops->SetRotationToBitmapInfoHeader(&h, 2);
  ops->SetRotationToBitmapInfoHeader(&h, 0);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(h.biYPelsPerMeter, 0);
}

TEST_F(MediaOpsTest, AudioDescriptionsAndWaveFormats) {
  SVelmoraPCMAudio d{96000, 24, 6, 0, 0};
  // The mask is (1 << 6) - 1 = 0x3F for six channels, and the block is 6 * 3 bytes = 18.
  ASSERT_EQ(ops->PrepareSVelmoraPCMAudio(&d), 0);
  EXPECT_EQ(d.channelMask, 0x3Fu);
  EXPECT_EQ(d.blockAlign, 18);
  alignas(8) SWaveFormatExtensible w;  // packed records: aligned here so the checks may bind to fields
  ASSERT_EQ(ops->ConvertPCMAudioToWaveFormatEx(&w, &d), 0);
  EXPECT_EQ(w.Format.wFormatTag, kWaveFormatTagExtensible);
  EXPECT_EQ(w.Format.cbSize, 22);
  EXPECT_EQ(w.Format.nSamplesPerSec, 96000u);
  EXPECT_EQ(w.Format.nAvgBytesPerSec, 18u * 96000u);
  EXPECT_TRUE(w.SubFormat == SGUID_MEDIASUBTYPE_PCM);

  SVelmoraPCMAudio back;
  uint16_t tag = 0;
  ASSERT_EQ(ops->ConstructPCMAudioFromFormatEx(&back, &w.Format, &tag), 0);
  EXPECT_EQ(tag, kWaveFormatTagExtensible);
  EXPECT_EQ(back.channelMask, 0x3Fu);
  EXPECT_EQ(back.sampleRate, 96000);

  alignas(8) SWaveFormatExtensible notPCM = w;
  notPCM.SubFormat = SGUID_MEDIASUBTYPE_MP3;
  EXPECT_EQ(ops->ConstructPCMAudioFromFormatEx(&back, &notPCM.Format, nullptr), -1);
  // Only the plain format exists in this object, so cbSize has to be checked before SubFormat is
  // read; otherwise the read would run past its end.
  alignas(8) SWaveFormatEx shortExtensible = w.Format;
  shortExtensible.cbSize = 0;  // claims 0xFFFE without the extensible part
  EXPECT_EQ(ops->ConstructPCMAudioFromFormatEx(&back, &shortExtensible, nullptr), -1);
  EXPECT_EQ(ops->ConstructPCMAudioFromFormatEx(nullptr, &w.Format, nullptr), -13);

  // 0x60F has bits 0 to 3, 9 and 10 set: six channels.
  EXPECT_EQ(ops->GetNChannelsFromDMask(0x60F), 6);
  SVelmoraPCMAudio wide{48000, 16, 32, 0, 0};
  ops->PrepareSVelmoraPCMAudio(&wide);
  EXPECT_EQ(wide.channelMask, 0u);  // only the low five bits of the count: 1 << 0, minus 1
}

// Counts references without deleting itself, since the test keeps it on the stack. The count
// starts at 1 for the test's own reference.
struct FakeUnknown : IVelmoraUnknown {
  int refs = 1;
  int32_t QueryInterface(const SGUID*, void**) override { return -1; }
  uint32_t AddRef() override { return uint32_t(++refs); }
  uint32_t Release() override { return uint32_t(--refs); }
};

TEST_F(MediaOpsTest, RecordCopyAndFreeRules) {
  SAMMediaType* a = ops->CreateCleanMediaType();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->majortype, SGUID_NULL);
  EXPECT_EQ(a->pbFormat, nullptr);
  FakeUnknown unk;
  uint8_t block[5] = {1, 2, 3, 4, 5};
  SAMMediaType src;
  src.majortype = SGUID_MEDIATYPE_Audio;
  src.lSampleSize = 9;
  src.cbFormat = 5;
  src.pbFormat = block;
  src.pUnk = &unk;

  // Onto itself, or with a null side: -1 and nothing changes.
  EXPECT_EQ(ops->CopyMediaType(&src, &src), -1);
  EXPECT_EQ(ops->CopyMediaType(nullptr, &src), -1);
  EXPECT_EQ(ops->CopyMediaType(a, nullptr), -1);
  // A copy that freed its target before reading would have lost the block here, and handed a stack
  // address to the allocator.
  EXPECT_EQ(src.pbFormat, block);
  EXPECT_EQ(a->majortype, SGUID_NULL);

  ASSERT_EQ(ops->CopyMediaType(a, &src), 0);
  // The copy owns a block of its own but shares the object behind pUnk, which therefore gains a
  // reference: 1 becomes 2.
  EXPECT_NE(a->pbFormat, block);
  EXPECT_EQ(std::memcmp(a->pbFormat, block, 5), 0);
  EXPECT_EQ(a->lSampleSize, 9u);
  EXPECT_EQ(unk.refs, 2);
  EXPECT_EQ(com->Live(), 2u);  // the record and its block

  // Freeing leaves a zero-filled record; freeing again is harmless.
  EXPECT_EQ(ops->FreeMediaType(a), 0);
  EXPECT_EQ(unk.refs, 1);
  EXPECT_EQ(a->cbFormat, 0u);
  EXPECT_EQ(a->pbFormat, nullptr);
  EXPECT_EQ(a->majortype, SGUID_NULL);
  // The first call emptied the pointers, so the second finds nothing to give back and the
  // reference count does not fall to 0.
  EXPECT_EQ(ops->FreeMediaType(a), 0);
  EXPECT_EQ(unk.refs, 1);

  // No block (size 0, or a size without a pointer): nothing is allocated or shared.
  src.pUnk = nullptr;
  src.cbFormat = 0;
  ASSERT_EQ(ops->CopyMediaType(a, &src), 0);
  EXPECT_EQ(a->pbFormat, nullptr);
  src.cbFormat = 5;
  src.pbFormat = nullptr;
  ASSERT_EQ(ops->CopyMediaType(a, &src), 0);
  // The size is copied as it stands although no block comes with it, so cbFormat alone does not
  // prove that pbFormat can be read.
  EXPECT_EQ(a->cbFormat, 5u);
  EXPECT_EQ(a->pbFormat, nullptr);
  EXPECT_EQ(com->Live(), 1u);

  // A refused block: -1, no block and no size, nothing leaked.
  src.pbFormat = block;
  com->refuseAfter = 0;
  EXPECT_EQ(ops->CopyMediaType(a, &src), -1);
  // Unlike the case above, the size goes to 0 too, so a does not claim 5 bytes it failed to get.
  EXPECT_EQ(a->cbFormat, 0u);
  EXPECT_EQ(a->pbFormat, nullptr);
  EXPECT_EQ(ops->CreateCleanMediaType(), nullptr);
  com->refuseAfter = -1;

  // A block beyond the bound is refused the same way.
  src.cbFormat = CVelmoraMediaOps::kMaxFormatBlock + 1;
  // block holds just 5 bytes, so the size has to be refused before anything is copied from it.
  EXPECT_EQ(ops->CopyMediaType(a, &src), -1);
  EXPECT_EQ(a->pbFormat, nullptr);

  EXPECT_EQ(ops->DeleteMediaType(a), 0);
  EXPECT_EQ(ops->DeleteMediaType(nullptr), -1);
  EXPECT_EQ(com->Live(), 0u);
}

TEST_F(MediaOpsTest, RecordsCompareFieldByFieldWithTheirSpecialCases) {
  VVelmoraDShowType x = VideoRecord(640, 480, "YV12", 12), y = VideoRecord(640, 480, "YV12", 12);
  // Padding of a record never takes part: fill one record's bytes with garbage first.
  alignas(SAMMediaType) unsigned char raw[sizeof(SAMMediaType)];
  std::memset(raw, 0xAB, sizeof(raw));
  auto* dirty = reinterpret_cast<SAMMediaType*>(raw);
  const SAMMediaType* clean = x->GetDShowType();
  dirty->majortype = clean->majortype;
  dirty->subtype = clean->subtype;
  dirty->bFixedSizeSamples = clean->bFixedSizeSamples;
  dirty->bTemporalCompression = clean->bTemporalCompression;
  dirty->lSampleSize = clean->lSampleSize;
  dirty->formattype = clean->formattype;
  dirty->pUnk = nullptr;
  dirty->cbFormat = clean->cbFormat;
  dirty->pbFormat = clean->pbFormat;
  // The fields were set one by one, so what is left of 0xAB is padding, which a memcmp over the
  // two records would trip over. dirty borrows the block of clean and must not be freed.
  EXPECT_EQ(ops->CompareDSTypes(dirty, clean), 0);
  EXPECT_EQ(ops->CompareMediaTypes(x, y), 0);
  EXPECT_EQ(ops->CompareMediaTypes(x, VideoRecord(640, 482, "YV12", 12)), -1);
  EXPECT_EQ(ops->CompareDSTypes(clean, nullptr), -1);

  // Vorbis in a wave format: only the 18 bytes of the wave format count.
  alignas(8) uint8_t wa[30] = {};
  alignas(8) uint8_t wb[30] = {};
  for (uint8_t* w : {wa, wb}) {
    auto* f = reinterpret_cast<SWaveFormatEx*>(w);
    f->wFormatTag = kWaveFormatTagVorbis;
    f->nChannels = 2;
    // 18 + 12 = 30, the whole array. Byte 25, changed below, falls into the 12 that follow the
    // format, while nChannels, changed later, lies within the first 18.
    f->cbSize = 12;
  }
  wb[25] = 0x77;  // a different header packet
  VVelmoraDShowType va = records->CreateDShowAudioType(0, reinterpret_cast<SWaveFormatEx*>(wa), nullptr);
  VVelmoraDShowType vb = records->CreateDShowAudioType(0, reinterpret_cast<SWaveFormatEx*>(wb), nullptr);
  EXPECT_EQ(ops->CompareMediaTypes(va, vb), 0);
  reinterpret_cast<SWaveFormatEx*>(wb)->nChannels = 1;
  EXPECT_EQ(ops->CompareMediaTypes(va, records->CreateDShowAudioType(0, reinterpret_cast<SWaveFormatEx*>(wb), nullptr)),
            -1);

  // H.264: the pictures compare, with their aspects reduced; the parameter sets do not.
  VVelmoraDShowType h1 = VideoRecord(1280, 720, "AVC1", 24, 8, 6);
  VVelmoraDShowType h2 = VideoRecord(1280, 720, "AVC1", 24, 4, 3);
  // Shows first that the blocks do differ. The match that follows must then come from reducing 8:6
  // to 4:3; 16:10 reduces to 8:5 and stays different.
  EXPECT_NE(std::memcmp(h1->GetDShowType()->pbFormat, h2->GetDShowType()->pbFormat, 72), 0);
  EXPECT_EQ(ops->CompareMediaTypes(h1, h2), 0);
  EXPECT_EQ(ops->CompareMediaTypes(h1, VideoRecord(1280, 720, "AVC1", 24, 16, 10)), -1);
}

TEST_F(MediaOpsTest, MeasuresOfTypes) {
  VVelmoraDShowType v = VideoRecord(640, 480, "YV12", 12);
  EXPECT_EQ(ops->GetBufferSize(v), 640 * 480 * 12 / 8);
  // A picture too large for any buffer saturates instead of wrapping.
  EXPECT_EQ(ops->GetBufferSize(VideoRecord(0x7fffffff, -0x7fffffff, "YV12", 0xffff)), INT32_MAX);
  EXPECT_EQ(ops->GetStreamType(v), 1);
  // SetRates returns a new type. The raw rate has 8 fractional bits: 25 * 256 = 6400.
  VVelmoraMediaType rated = ops->SetRates(v, 1500000, fixpoint<8>(6400));
  ASSERT_TRUE(rated);
  EXPECT_EQ(ops->GetBitrate(rated), 1500000);
  EXPECT_EQ(ops->GetFramerate(rated).raw, 6400);  // 400,000 units a frame: 25.0 per second
  EXPECT_EQ(ops->GetBitrate(v), 0);               // the original is unchanged
  EXPECT_EQ(ops->PrintMediaType(ops->SetRates(VideoRecord(640, 480, "YV12", 12), -1, fixpoint<8>(6400)))->GetText(),
            std::u16string(u"BIH <YV12> 640x480 pitch: 640 <0, 0, 640, 480> (25.0 FPS)"));

  // A record built by hand with no rectangles, as a splitter may make one.
  alignas(8) SVideoInfoHeader vi;
  vi.AvgTimePerFrame = 400000;
  vi.bmiHeader.biSize = 40;
  vi.bmiHeader.biWidth = 640;
  vi.bmiHeader.biHeight = 480;
  vi.bmiHeader.biBitCount = 12;
  vi.bmiHeader.biCompression = VelmoraFourCC("YV12");
  SAMMediaType hand;
  hand.majortype = SGUID_MEDIATYPE_Video;
  hand.subtype = SGUID_MEDIASUBTYPE_YV12;
  hand.formattype = SGUID_FORMAT_VideoInfo;
  hand.cbFormat = sizeof(vi);
  hand.pbFormat = reinterpret_cast<uint8_t*>(&vi);
  EXPECT_EQ(ops->PrintMediaType(records->CreateDShowType(&hand))->GetText(),
            std::u16string(u"BIH <YV12> 640x480 pitch: 640 (25.0 FPS)"));

  alignas(8) SWaveFormatEx pcm;
  pcm.wFormatTag = kWaveFormatTagPCM;
  pcm.nChannels = 2;
  pcm.nSamplesPerSec = 44100;
  pcm.nBlockAlign = 4;
  pcm.wBitsPerSample = 16;
  // 44100 * 4 = 176400 bytes a second; times 8 that is 1,411,200 bits, and divided by 1024 the
  // 1378.1 KBPS of the text.
  pcm.nAvgBytesPerSec = 176400;
  VVelmoraDShowType a = records->CreateDShowAudioType(4, &pcm, nullptr);
  EXPECT_EQ(ops->GetBufferSize(a), 4 * 44100 * 2);  // two seconds
  EXPECT_EQ(ops->GetBitrate(a), 1411200);
  EXPECT_EQ(ops->GetStreamType(a), 2);
  EXPECT_EQ(ops->PrintMediaType(a)->GetText(), std::u16string(u"WAVE <0x1> 2x44100x16 (1378.1 KBPS)"));
  alignas(8) SWaveFormatEx mp3 = pcm;
  mp3.wFormatTag = kWaveFormatTagMP3;
  mp3.nBlockAlign = 1;
  VVelmoraDShowType m = records->CreateDShowAudioType(0, &mp3, nullptr);
  // The whole division comes first: 88200 / 344 is 256, times 192 makes 49152. Multiplying first
  // would give 49227.
  EXPECT_EQ(ops->GetBufferSize(m), 2 * 44100 / 344 * 192);

  EXPECT_EQ(ops->GetStreamType(records->CreateDShowTextType(VelmoraFourCCGUID("utf8"), 0)), 3);
  EXPECT_EQ(ops->GetStreamType(records->CreateDShowSubtitlesType(VelmoraFourCCGUID("utf8"), 0)), 0);
  EXPECT_EQ(ops->PrintMediaType(records->CreateVirtualVideoType())->GetText(), std::u16string(u"Unknown type"));
  EXPECT_EQ(ops->GetBufferSize(nullptr), 0);
}

TEST_F(MediaOpsTest, PictureIsFittedIntoTheTargetKeepingItsAspect) {
  VVelmoraDShowType v = VideoRecord(640, 480, "YV12", 12);
  struct Row {
    int rotation;
    int zoomX;
    SRect expected;
    int factor;
  };
  // At full height a 4:3 picture is 1440 wide, which leaves 240 on each side. Turned, it is 810
  // wide, and the edges 555 and 1365 come out as 556 and 1364. Doubled in width it would need
  // 2880, so the zoom stops at 1920 / 1440, which is 87381 / 65536.
  const Row rows[] = {
      {0, 65536, {240, 0, 1680, 1080}, 65536},   // 4:3 in 16:9, centred
      {1, 65536, {556, 0, 1364, 1080}, 65536},   // turned a quarter: 3:4
      {0, 131072, {0, 0, 1920, 1080}, 87381},    // zoomed wider, up to the target's width
  };
  for (const Row& r : rows) {
    // The rectangle is both input and result, so each row starts from the full target again.
    SRect target{0, 0, 1920, 1080};
    fixpoint<16> factor;
    ASSERT_EQ(ops->CorrectTargetRectAspect(v, &target, r.rotation, fixpoint<16>(r.zoomX), fixpoint<16>(65536),
                                           fixpoint<16>(), false, &factor),
              0);
    EXPECT_EQ(target, r.expected) << r.rotation << " " << r.zoomX;
    EXPECT_EQ(factor.raw, r.factor);
  }
  SRect target{0, 0, 10, 10};
  // Starts at a value other than 1.0, so the 65536 read afterwards shows that the call sets the
  // factor even when it fails.
  fixpoint<16> factor(5);
  EXPECT_EQ(ops->CorrectTargetRectAspect(nullptr, &target, 0, fixpoint<16>(65536), fixpoint<16>(65536),
                                         fixpoint<16>(), false, &factor),
            -13);
  EXPECT_EQ(factor.raw, 65536);
}

}  // namespace
