// No allocation per frame: once a converter or filter has its types and has converted one
// frame, further frames allocate nothing (counted over the whole process, worker threads
// included, by this program's counting allocator).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"
#include "Engine/Media/Conversion/VideoResizerRGB2b.h"
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"
#include "Engine/Media/Conversion/VideoResizerYV12.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/Engine/Media/FrameAllocations/CountingAllocator.h"
#include "tests/support/NullDest.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Packs the first character into the lowest byte, so "YUY2" (0x59, 0x55, 0x59, 0x32) gives
// 0x32595559. Each char goes through uint8_t first, because a negative char widened directly would
// set the bits above its own byte. The string needs at least four characters.
constexpr uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

VVelmoraMediaType Planar(int width, int height) { return PlanarMediaType(PlanarLayout(width, height)); }

// A bitmap type; 13 bits name the 5-6-5 layout.
VVelmoraMediaType Bitmap(int bits, int width, int height, uint32_t compression = 0) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaOps ops(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  // The 13 is stored here as it stands, while the size below is worked out at 16 bits, since a
  // 5-6-5 pixel takes two bytes.
  h.biBitCount = uint16_t(bits);
  h.biCompression = compression;
  // The height may be negative, as in the "RGB32 to planar" row that passes -h. The absolute value
  // keeps the image size positive, while biHeight keeps the sign.
  h.biSizeImage = uint32_t(ops->CalculatePitch(width, bits == 13 ? 16 : bits, compression) * std::abs(height));
  VVelmoraDShowType t = records->CreateDShowVideoType(int(h.biSizeImage), &h, 0, 0);
  // A type that could not be made comes back as null, which the test stops on when it is a row's
  // source.
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

class FrameAllocationsTest : public ServicesTest {};

// Each row builds a fresh converter, fixes its types, makes both buffers and then counts over
// ConvertFrame alone. Set-up allocations therefore happen while the counter is not armed.
TEST_F(FrameAllocationsTest, ConvertersAllocateNothingPerFrame) {
  using Make = std::function<Var<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>>()>;
  struct Row {
    const char* name;
    Make make;
    VVelmoraMediaType source, dest;  // dest null: the offered type
    // Size of one source frame, written out by hand for the bitmaps. At 320 wide even a 24-bit row
    // is 960 bytes, a multiple of four, so the rows need no padding; another width might need
    // some.
    size_t sourceBytes;
  };
  const int w = 320, h = 240;
  const size_t planar = size_t(PlanarLayout(w, h).bufferSize);
  // The argument is a typed null pointer that carries the class and is never dereferenced. The
  // returned factory makes a new object at each call, so a converter lives for one pass of the
  // loop and no state carries over between rows.
  auto make = [](auto* tag) -> Make {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [] { return Var<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>>(VelmoraNew<T>()); };
  };
  const Row rows[] = {
      {"RGB555 to planar", make((CVelmoraVideoConverterRGB15_YUV*)nullptr), Bitmap(16, w, h), nullptr, size_t(w) * 2 * h},
      {"RGB565 to planar", make((CVelmoraVideoConverterRGB16_YUV*)nullptr), Bitmap(13, w, h), nullptr, size_t(w) * 2 * h},
      {"RGB24 to planar", make((CVelmoraVideoConverterRGB24_YUV*)nullptr), Bitmap(24, w, h), nullptr, size_t(w) * 3 * h},
      {"RGB32 to planar", make((CVelmoraVideoConverterRGB32_YUV*)nullptr), Bitmap(32, w, -h), nullptr, size_t(w) * 4 * h},
      {"RGB32 to planar, shift and add", make((CVelmoraVideoFConverterRGB32_YUV*)nullptr), Bitmap(32, w, h), nullptr,
       size_t(w) * 4 * h},
      {"YUY2 to planar", make((CVelmoraVideoConverterYUY2_YV12*)nullptr), Bitmap(16, w, h, FourCC("YUY2")), nullptr,
       size_t(w) * 2 * h},
      {"UYVY to planar", make((CVelmoraVideoConverterUYVY_YV12*)nullptr), Bitmap(16, w, h, FourCC("UYVY")), nullptr,
       size_t(w) * 2 * h},
      {"planar to YUY2", make((CVelmoraVideoConverterYUV_YUY2*)nullptr), Planar(w, h), nullptr, planar},
      {"planar to RGB32", make((CVelmoraVideoConverterYUV_RGB32*)nullptr), Planar(w, h), nullptr, planar},
      {"planar to RGB16, scaled", make((CVelmoraVideoFResizerYUV_RGB16*)nullptr), Planar(w, h), Bitmap(13, 2 * w, 2 * h),
       planar},
      {"planar to RGB32, scaled", make((CVelmoraVideoFResizerYUV_RGB32*)nullptr), Planar(w, h), Bitmap(32, w / 2, h / 2),
       planar},
      {"RGB565 scaled", make((CVelmoraVideoResizerRGB2b_RGB2b*)nullptr), Bitmap(13, w, h), Bitmap(13, 2 * w, h),
       size_t(w) * 2 * h},
      {"planar point", make((CVelmoraVideoResizerYV12_YV12_Nearest*)nullptr), Planar(w, h), Planar(480, 272), planar},
      {"planar bilinear", make((CVelmoraVideoResizerYV12_YV12_Linear*)nullptr), Planar(w, h), Planar(480, 272), planar},
      {"planar high quality", make((CVelmoraVideoResizerYV12_YV12_Cubic*)nullptr), Planar(w, h), Planar(128, 96),
       planar},
      {"planar resizer module", make((CVelmoraVideoResizerYV12_YV12_Resizer*)nullptr), Planar(w, h), Planar(640, 480),
       planar},
      {"manager, RGB32 to planar", make((CSVC_Manager*)nullptr), Bitmap(32, w, h), Planar(w, h), size_t(w) * 4 * h},
      {"manager, planar to RGB32", make((CSVC_Manager*)nullptr), Planar(w, h), Bitmap(32, w, h), planar},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto c = row.make();
    ASSERT_TRUE(c);
    ASSERT_TRUE(row.source);
    ASSERT_GE(c->SetMediaType(row.source), 0);
    // With no destination given, the converter keeps the type it offers for the source, so the
    // buffer size asked for below belongs to that type.
    if (row.dest) {
      ASSERT_GE(c->SetDestMediaType(row.dest), 0);
    }
    std::vector<uint8_t> source(row.sourceBytes);
    // Varied content, so the converters do not work on a flat picture: the bytes step by 13 modulo
    // 256 and the pattern shifts by one every 512 bytes. Byte 20 is 260 - 256 = 4, and byte 512 is
    // 1 where byte 0 is 0.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 13 + (i >> 9));
    std::vector<uint8_t> out(size_t(c->GetDestBufferSize()));
    ASSERT_FALSE(out.empty());
    int result = 0;
    // The work runs once uncounted and then four times per round, stopping after the first round
    // that counts zero. A passing row thus converts five frames, a failing one up to thirteen. The
    // result checked afterwards is that of the last call.
    EXPECT_EQ(AllocationsOver([&] { result = c->ConvertFrame(source.data(), out.data()); }), 0);
    EXPECT_GE(result, 0);
  }
}

// A filter between a planar source and a destination that keeps nothing.
struct Chain {
  explicit Chain(VVelmoraTransformFilter f, int w = 320, int h = 240)
      : filter(std::move(f)), layout(PlanarLayout(w, h)), dest(VelmoraNew<NullDest>()) {}
  // The destination is attached before the type is set, so it is already in place when the type
  // arrives. A null filter gives false here instead of being called.
  bool Connect() { return filter && filter->SetDestMedia(dest) >= 0 && filter->SetMediaType(PlanarMediaType(layout)) >= 0; }
  // Sends one and the same frame repeatedly and returns the count. The frame is made before
  // counting starts, and the check on the destination's samples keeps a filter that delivers
  // nothing from passing with a count of zero.
  long Allocations() {
    std::vector<uint8_t> frame(size_t(layout.bufferSize));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7 + (i >> 8));
    int result = 0;
    const long n = AllocationsOver([&] { result = filter->SendSample(frame.data(), int(frame.size()), 0, 0); });
    EXPECT_GE(result, 0);
    EXPECT_GT(dest->samples, 0u);
    return n;
  }
  VVelmoraTransformFilter filter;
  SVelmoraYUVVideo layout;
  Var<NullDest> dest;
};

TEST_F(FrameAllocationsTest, PictureFiltersAllocateNothingPerFrame) {
  VVelmoraMediaBCSFilter colour(VelmoraCreate);
  ASSERT_TRUE(colour);
  // Values away from 50, because with all four settings at 50 the filter passes frames through
  // untouched and the count would say nothing about its arithmetic. The sharpness level of 80
  // below is chosen by the same rule.
  colour->SetSettings(70, 60, 40, 55);
  VVelmoraMediaSharpnessFilter sharp(VelmoraCreate);
  ASSERT_TRUE(sharp);
  sharp->SetSharp(80);
  struct Row {
    const char* name;
    VVelmoraTransformFilter filter;
  } rows[] = {
      {"deblocking", VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, 0).get())},
      {"super-sampling", VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, 2).get())},
      {"colour", VVelmoraTransformFilter::Query(colour.Object())},
      {"sharpness", VVelmoraTransformFilter::Query(sharp.Object())},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The default 320 x 240 picture is under 480 rows, so the super-sampling filter really doubles
    // it to 640 x 480.
    Chain chain(row.filter);
    ASSERT_TRUE(chain.Connect());
    EXPECT_EQ(chain.Allocations(), 0);
  }
}

TEST_F(FrameAllocationsTest, FrameDoublingInterpolatesWithoutAllocating) {
  Chain chain(VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, 1).get()));
  ASSERT_TRUE(chain.Connect());
  // The filter keeps two frames and the allocator a buffer for the extra one: all three
  // are made by the first pairs, then reused.
  chain.Allocations();
  // A second full call is needed because the single settling run inside AllocationsOver sends one
  // frame, which cannot make a pair.
  EXPECT_EQ(chain.Allocations(), 0);
  EXPECT_GT(chain.dest->samples, 2u) << "interpolated frames went out";
}

TEST_F(FrameAllocationsTest, OSDFilterDrawsWithoutAllocating) {
  VVelmoraOSDFilter osd(VelmoraCreate);
  ASSERT_TRUE(osd);
  Chain chain(VVelmoraTransformFilter::Query(osd.Object()), 1280, 720);
  ASSERT_TRUE(chain.Connect());
  // A full-width panel and a small one, half transparent.
  VVelmoraDIB wide = MakeBitmap(1280, 200, [](int x, int y) { return SRGBColor{uint8_t(x), uint8_t(y), 90, 160}; });
  // The factors keep the gradients within a byte: x * 4 reaches 252 at column 63 and y * 8 reaches
  // 248 at row 31.
  VVelmoraDIB small = MakeBitmap(64, 32, [](int x, int y) { return SRGBColor{200, uint8_t(x * 4), uint8_t(y * 8), 255}; });
  ASSERT_TRUE(wide && small);
  VVelmoraOSDImage panel = osd->CreateImage(wide, nullptr, true), badge = osd->CreateImage(small, nullptr, true);
  ASSERT_TRUE(panel && badge);
  // Rows 500 to 699 fit the 720-row picture and stay clear of the badge at rows 40 to 71. Images
  // and controls are all made before counting begins.
  ASSERT_EQ(osd->AddControl(osd->CreateControl(panel, SPoint{0, 500})), 0);
  ASSERT_EQ(osd->AddControl(osd->CreateControl(badge, SPoint{40, 40})), 0);
  ASSERT_EQ(osd->IsOSD(), 0);
  EXPECT_EQ(chain.Allocations(), 0);
}

// The device class the minimum-size resizer asks for its rule: speed 0, the size rule.
class SizeRuleDeviceClass
    : public CImplements1<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>, CVelmoraObject> {
 public:
  // Reports 0 without writing to the structure, so the caller's fields stay as they were.
  int GetInfo(SVelmoraMobileTVDeviceInfo*) override { return 0; }
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo*) override { return 21; }
  int GetDeviceClassCaps(int) override { return 0; }
  VUString GetVideoSlogan(int) override { return VUString(); }
  int GetPlatformClass() override { return 0; }
  int GetDefaultSpeed(int) override { return 0; }
  int SetDefaultSpeed(int) override { return 0; }
  int SetSign(IVelmoraObject*) override { return 0; }
  VarBaseShort GetSign() override { return VarBaseShort(); }
};

TEST(FrameAllocations, MinimumSizeResizerScalesWithoutAllocating) {
  RegistryServices run;
  // The fake is registered as the services start, before the filter that asks for it is created.
  run.Start([](TestRegistry& r) { r.AddFake<SizeRuleDeviceClass>(GID_IVelmoraMobileTVDeviceClass); });
  {
    Chain chain(VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, 3).get()), 320, 240);
    ASSERT_TRUE(chain.Connect());
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraVideoType out = types->QueryVideoType(chain.filter->GetDestMediaType());
    ASSERT_TRUE(out);
    // Without this check a resizer that forwarded the 320-wide frame unchanged would also count
    // zero.
    EXPECT_EQ(out->GetVideoType()->width, 640);  // scaled, not passed through
    EXPECT_EQ(chain.Allocations(), 0);
  }
  // The inner block has ended by now, so the filter, its destination and the type objects are
  // released before the services stop.
  run.Stop();
}

}  // namespace
}  // namespace velmora::test
