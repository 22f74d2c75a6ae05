// The packed 4:2:2 converters, the planar to RGB32 converter with its three arithmetics,
// the planar to RGB resizers and the two-byte RGB resizer: the worked examples, each
// arithmetic against a plain reference of its formulas and the SSE2 routine against its
// twin, libswscale on natural pictures, refusals, and odd sizes and null buffers.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"
#include "Engine/Media/Conversion/VideoResizerRGB2b.h"
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

// Packs four characters with the first in the lowest byte, as they lie in memory on a
// little-endian machine: "YUY2" becomes 0x32595559. The casts through uint8_t keep a character
// above 127 from spreading its sign into the higher bytes.
constexpr uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Gives the tests the plane offsets, pitches and buffer size that the media operations compute for
// a size, so that none of them has to assume a layout.
SVelmoraYUVVideo Record(int width, int height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, false);
  return v;
}
VVelmoraMediaType Planar(const SVelmoraYUVVideo& v) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}
VVelmoraMediaType Planar(int width, int height, int rotation = 0) {
  SVelmoraYUVVideo v = Record(width, height);
  // The rotation is only noted in the record; width and height stay those of the unturned frame.
  v.rotation = rotation;
  return Planar(v);
}
// A bitmap-header type: compression 0 or a FourCC, the bit count as the header says it.
VVelmoraMediaType Bitmap(int bits, int width, int height, uint32_t compression = 0, int rotation = 0) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaOps ops(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biCompression = compression;
  // A bit count of 13 marks RGB565 in these tests and stays so in the header, but its pixels take
  // 16 bits, so the pitch is computed with 16. The height may be negative for a top-down picture,
  // hence the absolute value.
  h.biSizeImage = uint32_t(ops->CalculatePitch(width, bits == 13 ? 16 : bits, compression) * std::abs(height));
  ops->SetRotationToBitmapInfoHeader(&h, rotation);
  VVelmoraDShowType t = records->CreateDShowVideoType(int(h.biSizeImage), &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}
// Copies the record out, because it belongs to an object that is released on return. A destination
// that is not planar yields a zeroed record, which a caller can detect by its width.
SVelmoraYUVVideo DestRecord(IVelmoraSimpleVideoConverter* c) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType v = types->QueryVideoType(c->GetDestMediaType());
  return v ? *v->GetVideoType() : SVelmoraYUVVideo{};
}
// Peak signal-to-noise ratio over bytes, higher meaning closer. A mean squared error of 1 gives
// about 48.1 dB. Equal inputs return 99, since the formula would otherwise divide by zero.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(a[i] - b[i]) * (a[i] - b[i]);
  return e == 0 ? 99 : 10 * std::log10(255.0 * 255 * n / e);
}

// A natural planar picture from ffmpeg (testsrc2), as a frame of Record(w, h).
std::vector<uint8_t> NaturalPlanar(int w, int h) {
  // The tool writes its planes without padding, while the frame has its own offsets and pitches,
  // so the planes are copied row by row.
  const std::string raw = CachedCommandOutput("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
                                                  std::to_string(h) +
                                                  ":rate=25 -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
                                              {});
  const SVelmoraYUVVideo v = Record(w, h);
  std::vector<uint8_t> f(size_t(v.bufferSize));
  // Checked before any copy, so a missing tool or short output leads to an empty result instead of
  // a read past the end. For 320 × 240 the expected size is 115200 bytes.
  if (raw.size() != size_t(w) * h * 3 / 2) return {};
  for (int y = 0; y < h; ++y) std::memcpy(&f[size_t(y) * v.pitchY], &raw[size_t(y) * w], size_t(w));
  for (int y = 0; y < h / 2; ++y) {
    // In the raw picture U follows the luma and V follows U. For 320 × 240 they start at 76800 and
    // 96000, each 160 × 120 bytes.
    std::memcpy(&f[size_t(v.offsetU) + size_t(y) * v.pitchUV], &raw[size_t(w) * h + size_t(y) * (w / 2)], size_t(w / 2));
    std::memcpy(&f[size_t(v.offsetV) + size_t(y) * v.pitchUV], &raw[size_t(w) * h * 5 / 4 + size_t(y) * (w / 2)],
                size_t(w / 2));
  }
  return f;
}

// libswscale's conversion of the same planar frame into a packed format, top-down.
std::vector<uint8_t> Swscale(const std::vector<uint8_t>& frame, int w, int h, AVPixelFormat to, int bytes) {
  const SVelmoraYUVVideo v = Record(w, h);
  std::vector<uint8_t> out(size_t(w) * h * bytes);
  // Source and destination have the same size. Point sampling keeps the library from blending
  // neighbouring chroma samples, which would show up as a difference from converters that repeat
  // them.
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, to, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr);
  if (!sws) return {};
  const uint8_t* in[3] = {frame.data(), frame.data() + v.offsetU, frame.data() + v.offsetV};
  const int inStride[3] = {v.pitchY, v.pitchUV, v.pitchUV};
  uint8_t* o[1] = {out.data()};
  const int oStride[1] = {w * bytes};
  sws_scale(sws, in, inStride, 0, h, o, oStride);
  sws_freeContext(sws);
  return out;
}

// ---- Packed 4:2:2 ----

TEST_F(ServicesTest, PackedRowsToPlanarAndBack) {
  // The three arrays hold the same 4 × 2 picture in three byte orders: luma 10 to 17, U 20 and 21
  // above 40 and 41, V 30 and 31 above 50 and 51. One set of expected planes therefore serves all
  // three converters.
  const uint8_t yuy2[16] = {10, 20, 11, 30, 12, 21, 13, 31, 14, 40, 15, 50, 16, 41, 17, 51};
  const uint8_t uyvy[16] = {20, 10, 30, 11, 21, 12, 31, 13, 40, 14, 50, 15, 41, 16, 51, 17};
  const uint8_t yvyu[16] = {10, 30, 11, 20, 12, 31, 13, 21, 14, 50, 15, 40, 16, 51, 17, 41};
  struct Row {
    Var<CVelmoraPackedToYV12> converter;
    uint32_t fourcc;
    const uint8_t* bytes;
  };
  Row rows[] = {{VelmoraNew<CVelmoraVideoConverterYUY2_YV12>(), FourCC("YUY2"), yuy2},
                {VelmoraNew<CVelmoraVideoConverterUYVY_YV12>(), FourCC("UYVY"), uyvy},
                {VelmoraNew<CVelmoraVideoConverterYVYU_YV12>(), FourCC("YVYU"), yvyu}};
  for (Row& r : rows) {
    SCOPED_TRACE(r.fourcc);
    ASSERT_EQ(r.converter->SetMediaType(Bitmap(16, 4, 2, r.fourcc)), 0);
    const SVelmoraYUVVideo d = DestRecord(r.converter.get());
    // Setting the source type alone must already give a planar destination; a zeroed record would
    // make the offsets below meaningless.
    ASSERT_EQ(d.width, 4);
    std::vector<uint8_t> out(size_t(r.converter->GetDestBufferSize()), 0xEE);
    ASSERT_EQ(r.converter->ConvertFrame(r.bytes, out.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + d.pitchY, out.begin() + d.pitchY + 4),
              (std::vector<uint8_t>{14, 15, 16, 17}));
    // The chroma comes from the upper row of each pair. An average with the lower row would give
    // 30 here, (20 + 40) / 2, instead of 20.
    EXPECT_EQ(out[size_t(d.offsetU)], 20);
    EXPECT_EQ(out[size_t(d.offsetU) + 1], 21);
    EXPECT_EQ(out[size_t(d.offsetV)], 30);
    EXPECT_EQ(out[size_t(d.offsetV) + 1], 31);
    // Refusals.
    EXPECT_EQ(r.converter->ConvertFrame(nullptr, out.data()), -13);
    // The height differs from the 4 × 2 source. The refusal also discards the destination that
    // worked before, so the next conversion fails with -11 although its buffers are valid.
    EXPECT_EQ(r.converter->SetDestMediaType(Planar(4, 4)), -1);
    EXPECT_EQ(r.converter->ConvertFrame(r.bytes, out.data()), -11);
    EXPECT_EQ(r.converter->SetMediaType(Bitmap(32, 4, 2)), -8);
    EXPECT_LT(r.converter->SetMediaType(Planar(4, 2)), 0);
    // Null clears the source and counts as success, unlike the wrong types above.
    EXPECT_EQ(r.converter->SetMediaType(nullptr), 0);
  }
  // 352 × 288 with a destination of 352 × 240: refused.
  Var<CVelmoraVideoConverterYUY2_YV12> c(VelmoraNew<CVelmoraVideoConverterYUY2_YV12>());
  ASSERT_EQ(c->SetMediaType(Bitmap(16, 352, 288, FourCC("YUY2"))), 0);
  // Width and depth would fit; the height alone is enough for the refusal.
  EXPECT_EQ(c->SetDestMediaType(Planar(352, 240)), -1);

  // Planar to YUY2 repeats the chroma on both rows.
  Var<CVelmoraVideoConverterYUV_YUY2> back(VelmoraNew<CVelmoraVideoConverterYUV_YUY2>());
  const SVelmoraYUVVideo v = Record(4, 2);
  ASSERT_EQ(back->SetMediaType(Planar(v)), 0);
  // The planes are filled through the record's pitches and offsets, as a row may be longer than
  // its four pixels.
  std::vector<uint8_t> planar(size_t(v.bufferSize));
  const uint8_t luma[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  std::memcpy(&planar[0], luma, 4);
  std::memcpy(&planar[size_t(v.pitchY)], luma + 4, 4);
  planar[size_t(v.offsetU)] = 20, planar[size_t(v.offsetU) + 1] = 21;
  planar[size_t(v.offsetV)] = 30, planar[size_t(v.offsetV) + 1] = 31;
  std::vector<uint8_t> packed(size_t(back->GetDestBufferSize()), 0xEE);
  // Four pixels of two bytes on two rows, with no padding. The comparison below covers the whole
  // buffer, so this size has to hold first.
  ASSERT_EQ(packed.size(), 16u);
  ASSERT_EQ(back->ConvertFrame(planar.data(), packed.data()), 0);
  // The second row carries 20, 30, 21, 31 again, where the packed original had 40, 50, 41, 51: the
  // trip through planar loses the chroma of the lower row.
  EXPECT_EQ(packed, (std::vector<uint8_t>{10, 20, 11, 30, 12, 21, 13, 31, 14, 20, 15, 30, 16, 21, 17, 31}));
  EXPECT_EQ(back->SetDestMediaType(Bitmap(16, 4, 2, FourCC("UYVY"))), -1);
  EXPECT_EQ(back->ConvertFrame(planar.data(), packed.data()), -11);
  Var<CVelmoraVideoConverterYUV_YUY2> none(VelmoraNew<CVelmoraVideoConverterYUV_YUY2>());
  // Without a source type there is nothing to compare a destination with, so even a fitting one is
  // refused.
  EXPECT_EQ(none->SetDestMediaType(Bitmap(16, 4, 2, FourCC("YUY2"))), -11);
  EXPECT_EQ(none->ConvertFrame(planar.data(), packed.data()), -11);
}

TEST_F(ServicesTest, PackedShufflesOnNaturalFramesAndOddSizes) {
  // ffmpeg's packed frames of the same picture against a plain reshuffle of its bytes.
  const int w = 320, h = 240;
  struct Row {
    const char* pixfmt;
    uint32_t fourcc;
    int y0, u, y1, v;
  };
  // The numbers are the positions of both luma bytes and of U and V within a four-byte group,
  // which stands for two pixels. In UYVY, for example, the first luma byte is at 1 and U at 0.
  const Row rows[] = {{"yuyv422", FourCC("YUY2"), 0, 1, 2, 3}, {"uyvy422", FourCC("UYVY"), 1, 0, 3, 2},
                      {"yvyu422", FourCC("YVYU"), 0, 3, 2, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pixfmt);
    const std::string raw = CachedCommandOutput(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 "
                                                            "-frames:v 1 -f rawvideo -pix_fmt ") +
                                                    r.pixfmt + " -",
                                                {});
    // Guards the byte-by-byte reading below, which assumes two bytes per pixel and no row padding.
    ASSERT_EQ(raw.size(), size_t(w) * h * 2);
    Var<IVelmoraSimpleVideoConverter> c;
    if (r.fourcc == FourCC("YUY2")) c = VelmoraNew<CVelmoraVideoConverterYUY2_YV12>();
    if (r.fourcc == FourCC("UYVY")) c = VelmoraNew<CVelmoraVideoConverterUYVY_YV12>();
    if (r.fourcc == FourCC("YVYU")) c = VelmoraNew<CVelmoraVideoConverterYVYU_YV12>();
    ASSERT_EQ(c->SetMediaType(Bitmap(16, w, h, r.fourcc)), 0);
    const SVelmoraYUVVideo d = DestRecord(c.get());
    std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
    ASSERT_EQ(c->ConvertFrame(raw.data(), out.data()), 0);
    // Mismatches are summed up and checked once, which avoids an assertion for each byte of the
    // frame.
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int p = 0; p < w / 2; ++p) {
        // Points at the group of pixel pair p. Pair 1 starts at byte 4 and supplies luma columns 2
        // and 3 and chroma column 1.
        const uint8_t* s = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(y) * w * 2 + 4 * p;
        bad += out[size_t(y) * d.pitchY + 2 * p] != s[r.y0];
        bad += out[size_t(y) * d.pitchY + 2 * p + 1] != s[r.y1];
        // Chroma is compared on even rows only, because the converter drops that of the odd rows.
        if (y % 2 == 0) {
          bad += out[size_t(d.offsetU) + size_t(y / 2) * d.pitchUV + p] != s[r.u];
          bad += out[size_t(d.offsetV) + size_t(y / 2) * d.pitchUV + p] != s[r.v];
        }
      }
    EXPECT_EQ(bad, 0);
  }
  // Odd sizes: the even part is converted, nothing outside either frame is touched.
  for (int w2 : {1, 5, 7}) {
    for (int h2 : {1, 3}) {
      SCOPED_TRACE(std::to_string(w2) + "x" + std::to_string(h2));
      Var<CVelmoraVideoConverterYUY2_YV12> c(VelmoraNew<CVelmoraVideoConverterYUY2_YV12>());
      ASSERT_EQ(c->SetMediaType(Bitmap(16, w2, h2, FourCC("YUY2"))), 0);
      // Packed rows are rounded up to four bytes: a width of 5 needs 10 bytes and takes 12. The
      // buffer is exactly that large, so that a memory checker can notice a read beyond it.
      std::vector<uint8_t> src(size_t((2 * w2 + 3) / 4 * 4) * h2, 9);
      // At least one byte, so that the pointer is not null when the converter reports a size of
      // zero.
      std::vector<uint8_t> out(size_t(std::max(c->GetDestBufferSize(), 1)));
      const int r = c->ConvertFrame(src.data(), out.data());
      // Both results are accepted, as a width or height of 1 leaves no even part to convert.
      EXPECT_TRUE(r == 0 || r == -11) << r;
    }
  }
}

// The SSE2 shuffles against the plain ones on random bytes: widths around the
// sixteen-pixel step, pitches wider than the rows (their padding must stay as it was),
// each packed order; then the converters with either rows on a frame whose width leaves
// a tail for the plain routine.
TEST_F(ServicesTest, PackedSSE2RowsEqualThePlainOnes) {
  if (!HavePackedYUVSSE2()) GTEST_SKIP() << "built without SSE2";
  // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
  std::mt19937 rng(11);
  auto randomBytes = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  // 2 and 14 stay below one step, 16 and 64 are whole steps, and 18, 46 and 98 leave tails of 2,
  // 14 and 2 pixels.
  for (int width : {2, 14, 16, 18, 46, 64, 98}) {
    // The luma pitch is odd for these even widths, so successive rows start at differently aligned
    // addresses and aligned loads or stores would not do.
    const int height = 6, packedPitch = 2 * width + 12, pitchY = width + 5, pitchUV = width / 2 + 3;
    SCOPED_TRACE("width " + std::to_string(width));
    const std::vector<uint8_t> packed = randomBytes(size_t(packedPitch) * height);
    for (EPackedOrder order : {EPackedOrder::kYUY2, EPackedOrder::kYVYU, EPackedOrder::kUYVY}) {
      std::vector<uint8_t> plain(size_t(pitchY + pitchUV) * height, 0xEE), fast = plain;
      // Both chroma planes have half the height, so together they take one chroma pitch per luma
      // row. At width 18 the pitches are 23 and 12: U starts at 138, V at 174, and the buffer ends
      // at 210.
      const size_t u = size_t(pitchY) * height, v = u + size_t(pitchUV) * height / 2;
      PackedToPlanar(order, packed.data(), packedPitch, plain.data(), plain.data() + u, plain.data() + v, pitchY,
                     pitchUV, width, height);
      PackedToPlanarSSE2(order, packed.data(), packedPitch, fast.data(), fast.data() + u, fast.data() + v, pitchY,
                         pitchUV, width, height);
      // Compares the buffers whole, padding included. Both began filled with 0xEE, so a write past
      // the end of a row shows up even if all pixels are right.
      EXPECT_EQ(fast, plain) << "order " << int(order);
    }
    const std::vector<uint8_t> planes = randomBytes(size_t(pitchY + pitchUV) * height);
    const uint8_t* y = planes.data();
    const uint8_t* u = y + size_t(pitchY) * height;
    const uint8_t* v = u + size_t(pitchUV) * height / 2;
    std::vector<uint8_t> plain(size_t(packedPitch) * height, 0xEE), fast = plain;
    PlanarToYUY2(y, u, v, pitchY, pitchUV, plain.data(), packedPitch, width, height);
    PlanarToYUY2SSE2(y, u, v, pitchY, pitchUV, fast.data(), packedPitch, width, height);
    EXPECT_EQ(fast, plain);
  }

  const int w = 1926, h = 6;  // 120 steps and a tail of six pixels
  const SVelmoraYUVVideo p = Record(w, h);
  const std::vector<uint8_t> frame = randomBytes(size_t(p.bufferSize));
  const std::vector<uint8_t> yuy2 = randomBytes(size_t(w) * 2 * h);
  Var<CVelmoraVideoConverterYUY2_YV12> toPlanar(VelmoraNew<CVelmoraVideoConverterYUY2_YV12>());
  Var<CVelmoraVideoConverterYUV_YUY2> toPacked(VelmoraNew<CVelmoraVideoConverterYUV_YUY2>());
  ASSERT_EQ(toPlanar->SetMediaType(Bitmap(16, w, h, FourCC("YUY2"))), 0);
  ASSERT_EQ(toPacked->SetMediaType(Planar(p)), 0);
  std::vector<uint8_t> outs[2][2];
  for (int sse2 : {0, 1}) {
    // Bit 0x08 selects the SSE2 rows and 0 the plain ones. The same converter objects run both
    // ways, so nothing but the routine differs between the two outputs.
    toPlanar->SetCPUFeatures(sse2 ? 0x08 : 0);
    toPacked->SetCPUFeatures(sse2 ? 0x08 : 0);
    outs[sse2][0].assign(size_t(toPlanar->GetDestBufferSize()), 0xEE);
    outs[sse2][1].assign(size_t(toPacked->GetDestBufferSize()), 0xEE);
    ASSERT_EQ(toPlanar->ConvertFrame(yuy2.data(), outs[sse2][0].data()), 0);
    ASSERT_EQ(toPacked->ConvertFrame(frame.data(), outs[sse2][1].data()), 0);
  }
  EXPECT_EQ(outs[1][0], outs[0][0]);
  EXPECT_EQ(outs[1][1], outs[0][1]);
}

// ---- Planar to RGB32 ----

uint32_t PixelAt(const std::vector<uint8_t>& rgb, int pitch, int x, int y) {
  uint32_t p;
  std::memcpy(&p, &rgb[size_t(y) * pitch + size_t(x) * 4], 4);
  return p;
}

TEST_F(ServicesTest, PlanarToRGB32Arithmetics) {
  // Width 24 with SSE2: columns 0-15 from the SSE2 arithmetic, 16-23 from the plain one.
  Var<CVelmoraVideoConverterYUV_RGB32> c(VelmoraNew<CVelmoraVideoConverterYUV_RGB32>());
  const SVelmoraYUVVideo v = Record(24, 4);
  ASSERT_EQ(c->SetMediaType(Planar(v)), 0);
  ASSERT_EQ(c->SetDestMediaType(Bitmap(32, 24, -4)), 0);  // top-down
  std::vector<uint8_t> frame(size_t(v.bufferSize), 128);
  std::vector<uint8_t> rgb(size_t(c->GetDestBufferSize()), 0xEE);
  c->SetCPUFeatures(0x08 | 0x01);
  ASSERT_EQ(c->ConvertFrame(frame.data(), rgb.data()), 0);
  // Y 128: SSE2 (75 × 128 >> 6) - 19 = 131; plain 128 - 16 = 112.
  for (int x : {0, 15}) EXPECT_EQ(PixelAt(rgb, 96, x, 0), 0x838383u) << x;
  for (int x : {16, 23}) EXPECT_EQ(PixelAt(rgb, 96, x, 3), 0x707070u) << x;

  struct Row {
    unsigned features;
    int y;
    uint32_t pixel;
  };
  // SSE2 at Y 255 gives (75 × 255 >> 6) - 19 = 279, clamped to 255; at Y 16 it gives 18 - 19 = -1,
  // clamped to 0. The plain arithmetic has no gain and stops at 255 - 16 = 239, which is 0xEF.
  const Row rows[] = {{0x08, 16, 0}, {0x08, 255, 0xFFFFFF}, {0x00, 16, 0}, {0x00, 255, 0xEFEFEF},
                      {0x01, 16, 0}, {0x01, 255, 0xFFFFFF}, {0x00, 0, 0}};
  const SVelmoraYUVVideo w = Record(32, 2);  // height 2: part 0 has no chroma row
  ASSERT_EQ(c->SetMediaType(Planar(w)), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.features) + " Y " + std::to_string(r.y));
    c->SetCPUFeatures(r.features);
    std::vector<uint8_t> f(size_t(w.bufferSize), 128);
    // Only the luma plane is overwritten. The chroma stays at 128, its neutral value, so all three
    // channels must come out equal.
    std::memset(f.data(), r.y, size_t(w.sizeY));
    std::vector<uint8_t> out(size_t(c->GetDestBufferSize()), 0xEE);
    ASSERT_EQ(c->ConvertFrame(f.data(), out.data()), 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 32; x += 7) ASSERT_EQ(PixelAt(out, 128, x, y), r.pixel) << x << "," << y;
  }
  // Refusals.
  EXPECT_EQ(c->SetDestMediaType(Bitmap(32, 30, 2)), -8);
  EXPECT_EQ(c->SetDestMediaType(Bitmap(24, 32, 2)), -8);
  // The refused types above have also dropped the accepted destination, so the converter needs a
  // valid one again before it gets as far as checking its buffers.
  EXPECT_EQ(c->ConvertFrame(frame.data(), rgb.data()), -11);
  ASSERT_EQ(c->SetDestMediaType(Bitmap(32, 32, 2)), 0);
  EXPECT_EQ(c->ConvertFrame(nullptr, rgb.data()), -13);
  // A refused source type likewise leaves nothing to convert with, even though a good destination
  // was set just before.
  EXPECT_LT(c->SetMediaType(Bitmap(32, 32, 2)), 0);
  EXPECT_EQ(c->ConvertFrame(frame.data(), rgb.data()), -11);
}

TEST(YUVToRGB32Kernels, SSE2BlocksEqualTheirTwin) {
  std::mt19937 rng(4);
  // Four blocks of sixteen pixels on two rows: 64 luma samples for each row, and 32 of each chroma
  // kind shared by both.
  std::vector<uint8_t> y0(64), y1(64), u(32), v(32);
  for (auto* p : {&y0, &y1, &u, &v})
    for (auto& b : *p) b = uint8_t(rng());
  // Plants the extremes that random data might miss: full negative and full positive chroma, in
  // both combinations, beside black and white luma, so that the clamps are exercised at both ends.
  y0[0] = 0, y0[1] = 255, u[0] = 0, v[0] = 255, u[1] = 255, v[1] = 0;
  std::vector<uint32_t> a0(64), a1(64), b0(64), b1(64);
  YUVToRGB32Blocks({a0.data(), a1.data(), y0.data(), y1.data(), u.data(), v.data()}, 4);
  YUVToRGB32BlocksSSE2({b0.data(), b1.data(), y0.data(), y1.data(), u.data(), v.data()}, 4);
  EXPECT_EQ(a0, b0);
  EXPECT_EQ(a1, b1);
  for (uint32_t p : a0) EXPECT_EQ(p >> 24, 0u);  // the fourth byte
  // The formulas, pixel 5 of row 0.
  const int uu = u[2] - 128, vv = v[2] - 128, yy = (75 * y0[5]) >> 6;
  const int b = std::clamp(yy + ((129 * uu) >> 6) - 19, 0, 255);
  const int r = std::clamp(yy + ((102 * vv) >> 6) - 19, 0, 255);
  EXPECT_EQ(a0[5] & 0xFF, uint32_t(b));
  EXPECT_EQ((a0[5] >> 16) & 0xFF, uint32_t(r));
}

TEST_F(ServicesTest, PlanarToRGB32AgainstSwscale) {
  const int w = 320, h = 240;
  const std::vector<uint8_t> frame = NaturalPlanar(w, h);
  ASSERT_FALSE(frame.empty());
  // BGRA names the bytes in memory order, which matches the converter's words with blue lowest.
  const std::vector<uint8_t> want = Swscale(frame, w, h, AV_PIX_FMT_BGRA, 4);
  Var<CVelmoraVideoConverterYUV_RGB32> c(VelmoraNew<CVelmoraVideoConverterYUV_RGB32>());
  ASSERT_EQ(c->SetMediaType(Planar(w, h)), 0);
  // The negative height asks for a top-down picture, the row order in which the reference is
  // written.
  ASSERT_EQ(c->SetDestMediaType(Bitmap(32, w, -h)), 0);
  // Measured: SSE2 49.9 dB, MMX form 51.1 dB, plain 20.4 dB. The plain arithmetic is the
  // same BT.601 limited-range conversion without its 1.164 gain (Y - 16 unscaled, every
  // chroma factor divided by 1.164), so its channels span 0..219: against swscale's output
  // divided by 1.164 it reaches 48.9 dB, which is what pins it.
  for (auto [features, floor] : {std::pair{0x08u, 40.0}, std::pair{0x01u, 40.0}, std::pair{0x00u, 20.0}}) {
    SCOPED_TRACE(features);
    c->SetCPUFeatures(features);
    std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
    ASSERT_EQ(c->ConvertFrame(frame.data(), out.data()), 0);
    std::vector<uint8_t> a, b;
    // Leaves out each fourth byte: it holds no colour, and a difference there would lower the
    // ratio without saying anything about the conversion.
    for (size_t i = 0; i < out.size(); ++i)
      if (i % 4 != 3) a.push_back(out[i]), b.push_back(want[i]);
    EXPECT_GE(Psnr(b.data(), a.data(), a.size()), floor);
    if (features == 0) {
      // Divides the reference by about 1.164 in integers; 255 becomes 219, the top of the range of
      // the plain arithmetic.
      for (uint8_t& x : b) x = uint8_t(x * 16384 / 19077);
      EXPECT_GE(Psnr(b.data(), a.data(), a.size()), 45.0);
    }
  }
}

// ---- Planar to RGB resizers ----

TEST_F(ServicesTest, ResizerRowTablesStepsAndCrops) {
  // The row table and the step are read after a conversion. The row table lists the source row for
  // each destination row, and the step is the horizontal advance in units of 1/65536 pixel.
  Var<CFResizerYUV_RGB> r(VelmoraNew<CVelmoraVideoFResizerYUV_RGB32>());
  ASSERT_EQ(r->SetMediaType(Planar(320, 240)), 0);
  ASSERT_EQ(r->SetDestMediaType(Bitmap(32, 640, 480)), 0);
  std::vector<uint8_t> frame(size_t(Record(320, 240).bufferSize), 128);
  std::vector<uint8_t> out(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(frame.data(), out.data()), 0);
  EXPECT_EQ(std::vector<int>(r->RowTable().begin(), r->RowTable().begin() + 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));
  // 320 source columns over 640 destination columns is half a pixel per column, 0.5 × 65536 =
  // 32768.
  EXPECT_EQ(r->Step(), 32768);

  ASSERT_EQ(r->SetMediaType(Planar(640, 480)), 0);
  ASSERT_EQ(r->SetDestMediaType(Bitmap(32, 320, 240)), 0);
  std::vector<uint8_t> big(size_t(Record(640, 480).bufferSize), 128);
  for (int x = 0; x < 640; ++x) big[size_t(x)] = uint8_t(x & 1 ? 200 : 50);  // luma row 0
  std::vector<uint8_t> small(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
  // When halving, the second row of each pair is taken, not the first: 1, 3, 5.
  EXPECT_EQ(std::vector<int>(r->RowTable().begin(), r->RowTable().begin() + 3), (std::vector<int>{1, 3, 5}));
  // Two source columns per destination column: 2 × 65536 = 131072.
  EXPECT_EQ(r->Step(), 131072);

  // The first luma index of 640 → 320 is 1 (position 65536): on row 1 of a picture whose
  // odd columns are bright the whole row is bright.
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 640; ++x) big[size_t(row) * 640 + x] = uint8_t(x & 1 ? 200 : 50);
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
  // The destination is bottom-up: picture row 0 is the last memory row.
  EXPECT_EQ(PixelAt(small, 1280, 0, 239), PixelAt(small, 1280, 100, 239));
  // The chroma is neutral, so blue equals the scaled luma: ((200 - 16) × 298 + 128) >> 8 = 214.
  // Had an even column been picked, it would come from luma 50.
  EXPECT_EQ(PixelAt(small, 1280, 0, 239) & 0xFF, uint32_t(StudioChannel(200)));

  // The first crop is 3 × 3 and accepted; the second is 2 wide and 10 high and refused, so one
  // short side is enough.
  SRect three{10, 10, 13, 13}, thin{10, 10, 12, 20};
  EXPECT_EQ(r->SetSourceRect(&three), 0);
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
  EXPECT_EQ(r->SetSourceRect(&thin), -1);
  EXPECT_EQ(r->SetSourceRect(nullptr), -1);
  // A crop reaching outside the frame is cut to it.
  SRect outside{600, 400, 900, 900};
  // Cut to the 640 × 480 frame, this leaves 40 × 80 pixels. The conversion below then has to stay
  // inside the source buffer.
  ASSERT_EQ(r->SetSourceRect(&outside), 0);
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
}

TEST_F(ServicesTest, ResizerTurnsAndRefusesHalfTurns) {
  Var<CFResizerYUV_RGB> r(VelmoraNew<CVelmoraVideoFResizerYUV_RGB32>());
  ASSERT_EQ(r->SetMediaType(Planar(64, 48, 1)), 0);
  // The refusal depends on how the two rotation values relate: the source says 1 and the
  // destination 3. The size is already swapped to 48 × 64, as a quarter turn needs it.
  EXPECT_EQ(r->SetDestMediaType(Bitmap(32, 48, 64, 0, 3)), -8);  // a half turn
  // One quarter turn below the source: counter-clockwise, top-left lands bottom-left.
  ASSERT_EQ(r->SetDestMediaType(Bitmap(32, 48, 64, 0, 0)), 0);
  EXPECT_EQ(r->RotationMode(), 1);
  std::vector<uint8_t> frame(size_t(Record(64, 48).bufferSize), 128);
  std::memset(frame.data(), 16, size_t(Record(64, 48).sizeY));
  // The pitch is 64, so indices 64 and 65 are the first two pixels of the second row. A 2 × 2
  // patch shares one chroma sample, and on a black picture it shows where the corner goes.
  frame[0] = frame[1] = frame[64] = frame[65] = 235;  // the top-left 2 × 2 white
  std::vector<uint8_t> out(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(frame.data(), out.data()), 0);
  // Bottom-up destination: memory row 0 is the bottom of the picture.
  EXPECT_EQ(PixelAt(out, 48 * 4, 0, 0), 0xFFFFFFu);
  // The last memory row is the top of the picture, so this is the top-left corner, and the next
  // check reads the bottom-right one. Both must be black, which rules out the other turn and an
  // unturned copy.
  EXPECT_EQ(PixelAt(out, 48 * 4, 0, 63), 0u);
  EXPECT_EQ(PixelAt(out, 48 * 4, 47, 0), 0u);
  // Clockwise: the top-left lands top-right.
  ASSERT_EQ(r->SetDestMediaType(Bitmap(32, 48, 64, 0, 2)), 0);
  EXPECT_EQ(r->RotationMode(), -1);
  ASSERT_EQ(r->ConvertFrame(frame.data(), out.data()), 0);
  // Column 47 of the last memory row is the top-right corner of the picture.
  EXPECT_EQ(PixelAt(out, 48 * 4, 47, 63), 0xFFFFFFu);
}

// Every luma and chroma triple through the SSE2 rows against the table path's pixel, in
// both 16-bit layouts; then the RGB565 resizer with either rows on a frame whose width
// leaves a tail, unscaled (the SSE2 rows) and scaled (the table path alone).
TEST_F(ServicesTest, SixteenBitSSE2RowsEqualTheTable) {
  if (!HaveYUVToRGB16SSE2()) GTEST_SKIP() << "built without SSE2";
  // A single row of 256 pixels holds each luma value once, so only the two chroma values need
  // loops. The two loops and the row cover all 2^24 combinations for a layout.
  std::vector<uint8_t> y(256), cb(128), cr(128), out(512);
  for (int i = 0; i < 256; ++i) y[size_t(i)] = uint8_t(i);
  for (ERGBOut layout : {ERGBOut::kRGB565, ERGBOut::kRGB555}) {
    int bad = 0;
    std::string first;
    for (int u = 0; u < 256; ++u) {
      std::fill(cb.begin(), cb.end(), uint8_t(u));
      for (int v = 0; v < 256; ++v) {
        std::fill(cr.begin(), cr.end(), uint8_t(v));
        // The routine returns how many pixels it has done, which must be the full row here;
        // otherwise the comparison would read stale output.
        ASSERT_EQ(YUVToRGB16RowSSE2(y.data(), cb.data(), cr.data(), out.data(), 256, layout == ERGBOut::kRGB555), 256);
        for (int j = 0; j < 256; ++j) {
          const uint32_t got = uint32_t(out[2 * size_t(j)] | out[2 * size_t(j) + 1] << 8);
          const uint32_t want = YUVPixel(layout, j, u, v);
          // Counts all mismatches but describes just the first, which keeps a broken routine from
          // flooding the log.
          if (got != want && bad++ == 0)
            first = "Y " + std::to_string(j) + " Cb " + std::to_string(u) + " Cr " + std::to_string(v);
        }
      }
    }
    EXPECT_EQ(bad, 0) << "layout " << int(layout) << ", first at " << first;
  }

  std::mt19937 rng(12);
  const int w = 1926, h = 6;
  const SVelmoraYUVVideo p = Record(w, h);
  std::vector<uint8_t> frame(size_t(p.bufferSize));
  for (auto& b : frame) b = uint8_t(rng());
  Var<CFResizerYUV_RGB> r(VelmoraNew<CVelmoraVideoFResizerYUV_RGB16>());
  ASSERT_EQ(r->SetMediaType(Planar(w, h)), 0);
  // 1926 equals the source width and takes the unscaled path: 120 steps of 16 pixels and a tail of
  // 6. At 1000 the picture is scaled, so the CPU setting must make no difference at all.
  for (int destW : {w, 1000}) {
    SCOPED_TRACE("destination width " + std::to_string(destW));
    ASSERT_EQ(r->SetDestMediaType(Bitmap(13, destW, -h)), 0);
    std::vector<uint8_t> outs[2];
    for (int sse2 : {0, 1}) {
      r->SetCPUFeatures(sse2 ? 0x08 : 0);
      outs[sse2].assign(size_t(r->GetDestBufferSize()), 0xEE);
      ASSERT_EQ(r->ConvertFrame(frame.data(), outs[sse2].data()), 0);
    }
    EXPECT_EQ(outs[1], outs[0]);
  }
}

// Every luma and chroma triple through the AVX2 rows against the table path's pixel, in
// both 16-bit layouts, with chroma that differs from one pair of pixels to the next (the
// rows reorder chroma across their lanes); then the RGB565 resizer with the plain, the
// SSE2 and the AVX2 rows on a frame whose width leaves work for each.
TEST_F(ServicesTest, SixteenBitAVX2RowsEqualTheTable) {
  if (!HaveYUVToRGB16AVX2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<uint8_t> y(256), cb(128), cr(128), out(512);
  for (int i = 0; i < 256; ++i) y[size_t(i)] = uint8_t(i);
  for (ERGBOut layout : {ERGBOut::kRGB565, ERGBOut::kRGB555}) {
    int bad = 0;
    std::string first;
    // Over all (u, v) each pixel meets every chroma pair once: its own offsets are fixed.
    for (int u = 0; u < 256; ++u) {
      // The cast wraps the sum to a byte. As 37 is odd, the 128 samples all differ, so chroma that
      // lands in the wrong lane gives wrong pixels. For k = 3 the sample is u + 111, which still
      // runs through all 256 values as u does.
      for (int k = 0; k < 128; ++k) cb[size_t(k)] = uint8_t(u + 37 * k);
      for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 128; ++k) cr[size_t(k)] = uint8_t(v + 101 * k);
        ASSERT_EQ(YUVToRGB16RowAVX2(y.data(), cb.data(), cr.data(), out.data(), 256, layout == ERGBOut::kRGB555), 256);
        for (int j = 0; j < 256; ++j) {
          const uint32_t got = uint32_t(out[2 * size_t(j)] | out[2 * size_t(j) + 1] << 8);
          // Pixels 2n and 2n + 1 share chroma sample n, hence the halved index.
          const uint32_t want = YUVPixel(layout, j, cb[size_t(j / 2)], cr[size_t(j / 2)]);
          if (got != want && bad++ == 0)
            first = "Y " + std::to_string(j) + " Cb " + std::to_string(cb[size_t(j / 2)]) + " Cr " +
                    std::to_string(cr[size_t(j / 2)]);
        }
      }
    }
    EXPECT_EQ(bad, 0) << "layout " << int(layout) << ", first at " << first;
  }
  // A count that is not a multiple of 32 leaves the rest untouched.
  std::fill(out.begin(), out.end(), 0xEE);
  // Of 63 pixels one step of 32 is done and 31 are left to the caller. Byte 64 is the first of
  // pixel 32 and byte 125 the last of pixel 62, so both ends of the remainder are checked.
  EXPECT_EQ(YUVToRGB16RowAVX2(y.data(), cb.data(), cr.data(), out.data(), 63, false), 32);
  EXPECT_EQ(out[64], 0xEE);
  EXPECT_EQ(out[125], 0xEE);

  std::mt19937 rng(13);
  const int w = 1974, h = 6;  // 61 AVX2 steps, one SSE2 step, 6 plain pixels
  const SVelmoraYUVVideo p = Record(w, h);
  std::vector<uint8_t> frame(size_t(p.bufferSize));
  for (auto& b : frame) b = uint8_t(rng());
  Var<CFResizerYUV_RGB> r(VelmoraNew<CVelmoraVideoFResizerYUV_RGB16>());
  ASSERT_EQ(r->SetMediaType(Planar(w, h)), 0);
  for (int bits : {13, 16}) {
    SCOPED_TRACE("bits " + std::to_string(bits));
    ASSERT_EQ(r->SetDestMediaType(Bitmap(bits, w, -h)), 0);
    std::vector<uint8_t> outs[3];
    for (int set = 0; set < 3; ++set) {
      // Three settings: plain rows, SSE2 rows, and SSE2 with the second argument also allowing
      // AVX2. The last still needs the other two for what its steps of 32 leave over.
      r->SetCPUFeatures(set > 0 ? 0x08 : 0, set == 2);
      outs[set].assign(size_t(r->GetDestBufferSize()), 0xEE);
      ASSERT_EQ(r->ConvertFrame(frame.data(), outs[set].data()), 0);
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_EQ(outs[2], outs[0]);
  }
}

TEST_F(ServicesTest, ResizerSixteenBitLayoutsAgainstSwscale) {
  const int w = 320, h = 240;
  const std::vector<uint8_t> frame = NaturalPlanar(w, h);
  ASSERT_FALSE(frame.empty());
  Var<CFResizerYUV_RGB> r(VelmoraNew<CVelmoraVideoFResizerYUV_RGB16>());
  ASSERT_EQ(r->SetMediaType(Planar(w, h)), 0);
  // The offered type is RGB565.
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraDShowType offered = records->CreateDShowTypeFromMedia(r->GetDestMediaType());
  ASSERT_TRUE(offered);
  EXPECT_TRUE(offered->GetDShowType()->subtype == SGUID_MEDIASUBTYPE_RGB565);
  struct Row {
    int bits;
    AVPixelFormat format;
    bool is565;
  };
  // Ties each bit count to its layout: 13 is compared with 5-6-5 words and 16 with 5-5-5 words.
  for (const Row& row : {Row{13, AV_PIX_FMT_RGB565LE, true}, Row{16, AV_PIX_FMT_RGB555LE, false}}) {
    SCOPED_TRACE(row.bits);
    ASSERT_EQ(r->SetDestMediaType(Bitmap(row.bits, w, -h)), 0);
    std::vector<uint8_t> out(size_t(r->GetDestBufferSize()));
    ASSERT_EQ(r->ConvertFrame(frame.data(), out.data()), 0);
    const std::vector<uint8_t> want = Swscale(frame, w, h, row.format, 2);
    // Ensures that the loop below can index both buffers with one counter.
    ASSERT_EQ(want.size(), out.size());
    // Both expanded to 8 bits per channel.
    std::vector<uint8_t> a, b;
    for (size_t i = 0; i < out.size(); i += 2) {
      const std::vector<uint8_t>* sides[2] = {&out, &want};
      for (const std::vector<uint8_t>* src : sides) {
        // Joins two bytes, low one first, into a word and spreads its fields over three bytes. The
        // low bits are left at zero on both sides, so white in 5-6-5 becomes 248, 252, 248 in
        // either.
        const int p = (*src)[i] | (*src)[i + 1] << 8;
        auto& dst = src == &out ? a : b;
        if (row.is565) dst.insert(dst.end(), {uint8_t((p >> 11) << 3), uint8_t(((p >> 5) & 63) << 2), uint8_t((p & 31) << 3)});
        else dst.insert(dst.end(), {uint8_t(((p >> 10) & 31) << 3), uint8_t(((p >> 5) & 31) << 3), uint8_t((p & 31) << 3)});
      }
    }
    EXPECT_GE(Psnr(b.data(), a.data(), a.size()), 40.0);
  }
  // White in each layout.
  EXPECT_EQ(YUVPixel(ERGBOut::kRGB565, 235, 128, 128), 0xFFFFu);
  EXPECT_EQ(YUVPixel(ERGBOut::kRGB555, 235, 128, 128), 0x7FFFu);
  // The blue index is (0 + 0 - 64) >> 7 = -1, one below the first table entry, so the lookup has
  // to clamp instead of reading in front of the table.
  EXPECT_EQ(YUVPixel(ERGBOut::kRGB32, 0, 0, 128) & 0xFF, 0u);  // blue below the table
  // Buffer caps: a turned output refuses buffers flagged 0x08 in byte 2.
  SVelmoraBufferCaps caps;
  caps.flags[2] = 0x08;
  // This output is not turned, so the flag does no harm and the capabilities are accepted.
  EXPECT_EQ(r->AcceptBufferCaps(&caps), 0);
  Var<CFResizerYUV_RGB> r32(VelmoraNew<CVelmoraVideoFResizerYUV_RGB32>());
  // The RGB32 resizer does not offer this interface, unlike the 16-bit one used above.
  EXPECT_FALSE(r32->QueryInterfaceID(GID_IVelmoraBufferCapsRequirements));
  EXPECT_EQ(r->SetDestMediaType(Bitmap(32, w, h)), -8);
}

// The resizers' pixel arithmetic, written out with a clamp per channel, against the
// table-driven one over every luma and a third of the chroma pairs (both ends included).
TEST(ResizerPixels, TablesEqualTheChannelFormulas) {
  // Stretches the limited range 16 to 235 to 0 to 255 with a gain of 298 / 256. 16 gives 0, and
  // 235 gives (219 × 298 + 128) >> 8 = 255.
  auto channel = [](int v) { return std::clamp(((v - 16) * 298 + 128) >> 8, 0, 255); };
  auto rgb16 = [&](bool is565, int y, int cb, int cr) {
    // The constants cancel neutral chroma: 176 × 128 + 10240 = 32768, which is 256 after the
    // shift, so a chroma of 128 leaves exactly y. Green does the same with 1024 and blue with 256.
    const int r = channel(((128 * y + 176 * cr + 10240) >> 7) - 256);
    const int g = channel(((128 * y - 44 * cb - 88 * cr + 147968) >> 7) - 1024);
    const int b = channel(((128 * y + 220 * cb + 4608) >> 7) - 256);
    return is565 ? uint32_t((b >> 3) | (g >> 2) << 5 | (r >> 3) << 11) : uint32_t((b >> 3) | (g >> 3) << 5 | (r >> 3) << 10);
  };
  auto rgb32 = [&](int y, int cb, int cr) {
    // The 32-bit path goes through a table index limited to 0 to 692, in which entry 219 stands
    // for luma 0. Neutral chroma adds 28096, and 28096 >> 7 = 219, so the index is y + 219.
    auto at = [&](int i) { return channel(std::clamp(i, 0, 692) - 219); };
    const int r = at((128 * y + 176 * cr + 5568) >> 7), g = at((128 * y - 44 * cb - 88 * cr + 44992) >> 7);
    const int b = at((128 * y + 220 * cb - 64) >> 7);
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
  };
  int bad = 0;
  // Steps of 3 from 0 end exactly at 255, giving 86 values for each chroma axis and about 1.9
  // million triples.
  for (int y = 0; y < 256; ++y)
    for (int cb = 0; cb < 256; cb += 3)
      for (int cr = 0; cr < 256; cr += 3) {
        bad += YUVPixel(ERGBOut::kRGB565, y, cb, cr) != rgb16(true, y, cb, cr);
        bad += YUVPixel(ERGBOut::kRGB555, y, cb, cr) != rgb16(false, y, cb, cr);
        bad += YUVPixel(ERGBOut::kRGB32, y, cb, cr) != rgb32(y, cb, cr);
      }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(StudioChannel(16), 0);
  EXPECT_EQ(StudioChannel(235), 255);
}

TEST_F(ServicesTest, ManagerPicksTheCroppingResizerForAPlanarCrop) {
  Var<CSVC_Manager> manager(VelmoraNew<CSVC_Manager>());
  ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
  SRect crop{8, 8, 40, 32};
  ASSERT_EQ(manager->SetSourceRect(&crop), 0);
  // No destination type has been set, so the choice follows from the source type and the crop
  // alone; the module name shows which one it was.
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager->GetCurrentConverter().Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraVideoFResizerYUV_RGB16");
  EXPECT_EQ(manager->IsUpdateSupported(), -1);
}

// ---- Two-byte RGB resizer ----

TEST_F(ServicesTest, TwoByteResizerStepsFormatsAndCrops) {
  Var<CVelmoraVideoResizerRGB2b_RGB2b> r(VelmoraNew<CVelmoraVideoResizerRGB2b_RGB2b>());
  ASSERT_EQ(r->SetMediaType(Bitmap(13, 320, 240)), 0);  // RGB565
  ASSERT_EQ(r->SetDestMediaType(Bitmap(13, 640, 480)), 0);
  std::vector<uint8_t> src(size_t(640) * 240);
  // Each word holds its own pixel number modulo 65536, so a copied word tells where it came from.
  // Column 2 of row 239 is pixel 76482 and reads 10946.
  for (size_t i = 0; i < src.size(); i += 2) src[i] = uint8_t(i / 2), src[i + 1] = uint8_t(i / 2 >> 8);
  std::vector<uint8_t> out(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(src.data(), out.data()), 0);
  auto word = [](const std::vector<uint8_t>& b, int pitch, int x, int y) {
    return b[size_t(y) * pitch + 2 * x] | b[size_t(y) * pitch + 2 * x + 1] << 8;
  };
  // At double size, destination columns 0 and 1 both take source column 0, and column 5 takes
  // column 2. The checks go on to the last row, where an error in the step would have added up.
  EXPECT_EQ(word(out, 1280, 0, 0), word(src, 640, 0, 0));
  EXPECT_EQ(word(out, 1280, 1, 0), word(src, 640, 0, 0));
  EXPECT_EQ(word(out, 1280, 2, 1), word(src, 640, 1, 0));  // each source row used twice
  EXPECT_EQ(word(out, 1280, 5, 479), word(src, 640, 2, 239));

  ASSERT_EQ(r->SetMediaType(Bitmap(13, 640, 480)), 0);
  ASSERT_EQ(r->SetDestMediaType(Bitmap(13, 320, 240)), 0);
  std::vector<uint8_t> big(size_t(1280) * 480);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  std::vector<uint8_t> half(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(big.data(), half.data()), 0);
  // Column 7 and row 3 come from column 14 and row 6, exactly twice as far. This resizer starts
  // from position 0 and has no offset of one, unlike the planar one with its rows 1, 3, 5.
  EXPECT_EQ(word(half, 640, 7, 3), word(big, 1280, 14, 6));

  // Formats: "R444" must say 12 bits; an RGB555 destination for RGB565 words is refused.
  EXPECT_EQ(r->SetMediaType(Bitmap(16, 64, 48, FourCC("R444"))), -8);
  ASSERT_EQ(r->SetMediaType(Bitmap(12, 64, 48, FourCC("R444"))), 0);
  ASSERT_EQ(r->SetMediaType(Bitmap(13, 64, 48)), 0);
  EXPECT_EQ(r->SetDestMediaType(Bitmap(16, 64, 48)), -8);
  EXPECT_EQ(r->SetDestMediaType(Bitmap(32, 64, 48)), -8);
  // The refused destinations have replaced the valid one, so conversion stops until a fitting type
  // is set again.
  EXPECT_EQ(r->ConvertFrame(big.data(), half.data()), -11);
  ASSERT_EQ(r->SetDestMediaType(Bitmap(13, 32, 24)), 0);
  // 2 × 2 pixels are enough here, while the planar resizer turns down a width of 2; a single
  // column is refused. The last rectangle leaves 14 × 8 pixels of the 64 × 48 frame.
  SRect two{0, 0, 2, 2}, one{0, 0, 1, 10}, far{50, 40, 500, 500};
  EXPECT_EQ(r->SetSourceRect(&two), 0);
  std::vector<uint8_t> small(size_t(r->GetDestBufferSize()));
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
  EXPECT_EQ(r->SetSourceRect(&one), -1);
  ASSERT_EQ(r->SetSourceRect(&far), 0);  // cut to the frame
  ASSERT_EQ(r->ConvertFrame(big.data(), small.data()), 0);
  // A null source gives -11 here, where the packed and RGB32 converters above answer -13.
  EXPECT_EQ(r->ConvertFrame(nullptr, small.data()), -11);
}

}  // namespace
}  // namespace velmora::test
