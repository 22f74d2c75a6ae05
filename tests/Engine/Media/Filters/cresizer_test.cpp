// The minimum-size resizer: output sizes for the size and the aspect rule (chosen by the
// device class's default speed, a fake here), the first size kept until end of stream
// (a later type's picture placed in it with its own display aspect), the centred picture
// rectangle, bypass of large and empty pictures, frames scaled by the
// planar resizer; and the OSD picture drawing a foreign frame through that resizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Media/Filters/CachedOSDConverter.h"
#include "Engine/Media/Filters/MediaCResizer.h"
#include "Engine/Media/Filters/VelmoraOSDImage.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

int g_speed = 0;

class FakeDeviceClass
    : public CImplements1<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>, CVelmoraObject> {
 public:
  int GetInfo(SVelmoraMobileTVDeviceInfo*) override { return 0; }
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo*) override { return 21; }
  int GetDeviceClassCaps(int) override { return 0; }
  VUString GetVideoSlogan(int) override { return VUString(); }
  int GetPlatformClass() override { return 0; }
  int GetDefaultSpeed(int deviceClass) override { return deviceClass == 21 ? g_speed : -1; }
  int SetDefaultSpeed(int) override { return 0; }
  int SetSign(IVelmoraObject*) override { return 0; }
  VarBaseShort GetSign() override { return VarBaseShort(); }
};

class CResizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.Start([](TestRegistry& r) { r.AddFake<FakeDeviceClass>(GID_IVelmoraMobileTVDeviceClass); });
    filter = VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, 3).get());
    ASSERT_TRUE(filter);
    dest = VelmoraNew<FakeDest>();
    filter->SetDestMedia(dest);
  }
  void TearDown() override {
    filter = nullptr;
    dest = nullptr;
    run.Stop();
  }
  SVelmoraYUVVideo Out() {
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraVideoType t = types->QueryVideoType(filter->GetDestMediaType());
    return t ? *t->GetVideoType() : SVelmoraYUVVideo{};
  }
  CMediaCResizer* Concrete() {
    return static_cast<CMediaCResizer*>(
        VelmoraFromObject<IVelmoraMediaCResizer>(filter.Object()->QueryInterfaceID(GID_IVelmoraMediaCResizer)));
  }
  int Used() {
    return Var<IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>>::Query(filter.Object())
        ->IsMediaUnitUsed();
  }
  RegistryServices run;
  VVelmoraTransformFilter filter;
  Var<FakeDest> dest;
};

TEST_F(CResizerTest, OutputSizes) {
  struct C {
    int w, h, ax, ay, speed, ow, oh;
  } cases[] = {
      {640, 480, 0, 0, 0, 640, 480},   // large enough: bypassed
      {320, 240, 0, 0, 0, 640, 480},   // 320 x 480 / 240
      {176, 144, 0, 0, 0, 592, 480},   // 586 rounded up to 8
      {400, 600, 0, 0, 0, 480, 720},   // wide enough only after the width step
      {320, 240, 16, 9, 0, 640, 480},  // the size rule ignores the aspect pair
      {320, 240, 16, 9, 1, 856, 480},  // the aspect rule: 480 x 16 / 9 = 853 -> 856
      {176, 144, 4, 3, 2, 640, 480},
      {320, 720, 9, 16, 1, 480, 856},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " speed " + std::to_string(c.speed));
    g_speed = c.speed;
    filter->EndOfStream();
    filter->SetDestMedia(dest);
    ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(c.w, c.h, SSize{c.ax, c.ay}))), 0);
    const SVelmoraYUVVideo o = Out();
    EXPECT_EQ(o.width, c.ow);
    EXPECT_EQ(o.height, c.oh);
    const bool scaled = c.ow != c.w || c.oh != c.h;
    EXPECT_EQ(Used(), scaled ? 0 : 1);
    if (scaled && c.speed > 0 && o.visible == SRect{}) {
      EXPECT_EQ(o.aspectX, 0);  // the aspect rule clears the aspect fields of a frame the picture fills
    }
  }
}

TEST_F(CResizerTest, ThePictureIsCentredKeepingItsProportions) {
  g_speed = 1;
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(320, 240, SSize{16, 9}))), 0);
  // 853 x 480 centred in 856 x 480, made even: 852 wide from column 2. The output record
  // says where the picture is.
  EXPECT_EQ(Concrete()->GetPictureRect(), (SRect{2, 0, 854, 480}));
  EXPECT_EQ(Out().visible, (SRect{2, 0, 854, 480}));
  filter->EndOfStream();
  filter->SetDestMedia(dest);
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(176, 144, SSize{4, 3}))), 0);
  EXPECT_EQ(Concrete()->GetPictureRect(), (SRect{0, 0, 640, 480}));
  EXPECT_EQ(Out().visible, SRect{});  // the picture fills the frame
}

// The display aspect the visible part of a frame shows, in lowest terms.
std::pair<int, int> ShownAspect(const SVelmoraYUVVideo& v) {
  const SRect part = v.visible.Width() > 0 ? v.visible : SRect{0, 0, v.width, std::abs(v.height)};
  const bool pair = v.aspectX > 0 && v.aspectY > 0;
  int x = 0, y = 0;
  BaseScalePair(pair ? v.aspectX : v.width, pair ? v.aspectY : std::abs(v.height),
                int64_t(part.Width()) * std::abs(v.height), int64_t(part.Height()) * v.width, &x, &y);
  return {x, y};
}

// A picture whose scaled size is rounded (640 x 360 to 852 x 480, not 853.3) sits in
// bands in a frame whose aspect makes the visible part show the input's display aspect
// exactly, under either size rule; the picture is scaled into that part.
TEST_F(CResizerTest, TheVisiblePartShowsTheInputsDisplayAspect) {
  struct C {
    int w, h, ax, ay, speed;
    SRect visible;
  } cases[] = {
      {640, 360, 0, 0, 0, {2, 0, 854, 480}},    {640, 360, 0, 0, 1, {2, 0, 854, 480}},
      {320, 240, 16, 9, 1, {2, 0, 854, 480}},   {176, 144, 0, 0, 0, {2, 0, 588, 480}},
      {320, 720, 9, 16, 1, {0, 2, 480, 854}},   {352, 288, 12, 11, 1, {2, 0, 524, 480}},
      {320, 240, 0, 0, 0, SRect{}},             {320, 240, 8, 3, 0, SRect{}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " aspect " + std::to_string(c.ax) + ":" +
                 std::to_string(c.ay) + " speed " + std::to_string(c.speed));
    g_speed = c.speed;
    filter->EndOfStream();
    filter->SetDestMedia(dest);
    const SVelmoraYUVVideo in = PlanarLayout(c.w, c.h, SSize{c.ax, c.ay});
    ASSERT_GE(filter->SetMediaType(PlanarMediaType(in)), 0);
    const SVelmoraYUVVideo o = Out();
    EXPECT_EQ(o.visible, c.visible);
    const SRect whole{0, 0, o.width, o.height};
    EXPECT_EQ(Concrete()->GetPictureRect(), c.visible == SRect{} ? whole : c.visible);
    EXPECT_EQ(ShownAspect(o), ShownAspect(in));
  }
}

TEST_F(CResizerTest, TheFirstSizeIsKeptUntilEndOfStream) {
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(320, 240))), 0);
  ASSERT_EQ(Out().width, 640);
  // A later picture that fills the frame as the first did: nothing new downstream.
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(480, 360))), 0);
  EXPECT_EQ(Out().width, 640);
  EXPECT_EQ(Out().height, 480);
  EXPECT_EQ(dest->types.size(), 1u);
  // One of another shape keeps the size; the downstream is told where it lies.
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(176, 144))), 0);
  EXPECT_EQ(Out().width, 640);
  EXPECT_EQ(Out().height, 480);
  EXPECT_EQ(dest->types.size(), 2u);
  filter->EndOfStream();
  filter->SetDestMedia(dest);
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(PlanarLayout(176, 144))), 0);
  EXPECT_EQ(Out().width, 592);
}

// A later type keeps the first one's frame, but its own picture goes into it with its own
// display aspect, and the output names that part and its aspect: an H.264 stream tells
// its pixels' aspect only after its first picture (480 x 360 shown 16:9), a stream may
// change its shape. Samples are scaled into that part, black around it.
TEST_F(CResizerTest, ALaterTypesPictureShowsWithItsOwnDisplayAspect) {
  g_speed = 1;
  struct C {
    const char* what;
    SVelmoraYUVVideo first, later;
    int ow, oh;
    SRect visible;
  } cases[] = {
      {"480 x 360, then its 4:3 pixels told", PlanarLayout(480, 360), PlanarLayout(480, 360, SSize{16, 9}), 640, 480,
       {0, 60, 640, 420}},
      {"16:9 after 4:3", PlanarLayout(320, 240), PlanarLayout(640, 360), 640, 480, {0, 60, 640, 420}},
      {"4:3 after 16:9", PlanarLayout(320, 240, SSize{16, 9}), PlanarLayout(320, 240), 856, 480, {108, 0, 748, 480}},
      {"11:9 after 4:3", PlanarLayout(320, 240), PlanarLayout(176, 144), 640, 480, {26, 0, 612, 480}},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.what);
    filter->EndOfStream();
    filter->SetDestMedia(dest);
    ASSERT_GE(filter->SetMediaType(PlanarMediaType(c.first)), 0);
    ASSERT_GE(filter->SetMediaType(PlanarMediaType(c.later)), 0);
    const SVelmoraYUVVideo o = Out();
    EXPECT_EQ(o.width, c.ow);
    EXPECT_EQ(o.height, c.oh);
    EXPECT_EQ(o.visible, c.visible);
    EXPECT_EQ(Concrete()->GetPictureRect(), c.visible);
    EXPECT_EQ(ShownAspect(o), ShownAspect(c.later));
    // A grey picture lands in the visible part, the bands stay black.
    std::vector<uint8_t> f(size_t(c.later.bufferSize), 128);
    std::fill_n(f.begin(), c.later.sizeY, uint8_t(90));
    const size_t sent = dest->Samples().size();
    ASSERT_EQ(filter->SendSample(f.data(), int(f.size()), 0, kSampleKeyFrame), 0);
    const auto samples = dest->Samples();
    ASSERT_EQ(samples.size(), sent + 1);
    const std::vector<uint8_t>& bytes = samples.back().bytes;
    const SRect& v = c.visible;
    EXPECT_NEAR(bytes[size_t((v.top + v.bottom) / 2) * o.pitchY + size_t(v.left + v.right) / 2], 90, 2);
    const size_t band = v.top > 0 ? size_t(v.top / 2) * o.pitchY + size_t(o.width / 2)
                                   : size_t(o.height / 2) * o.pitchY + size_t(v.left / 2);
    EXPECT_LE(bytes[band], 16);
  }
}

TEST_F(CResizerTest, FramesAreScaledIntoTheNewSize) {
  const SVelmoraYUVVideo in = PlanarLayout(320, 240);
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(in)), 0);
  std::vector<uint8_t> f(size_t(in.bufferSize), 128);
  std::fill_n(f.begin(), in.sizeY, uint8_t(90));
  ASSERT_EQ(filter->SendSample(f.data(), int(f.size()), 7, kSampleKeyFrame), 0);
  const auto s = dest->Samples();
  ASSERT_EQ(s.size(), 1u);
  const SVelmoraYUVVideo o = Out();
  EXPECT_EQ(s[0].size, o.bufferSize);
  EXPECT_EQ(s[0].time, 7);
  EXPECT_NEAR(s[0].bytes[size_t(240) * o.pitchY + 320], 90, 2);
  EXPECT_NEAR(s[0].bytes[size_t(o.offsetU) + 100], 128, 2);
}

TEST_F(CResizerTest, EmptyPicturesPassAsTheyAre) {
  SVelmoraYUVVideo none = PlanarLayout(320, 240);
  none.width = 0;
  ASSERT_GE(filter->SetMediaType(PlanarMediaType(none)), 0);
  EXPECT_EQ(Out().width, 0);
  EXPECT_EQ(Used(), 1);
  EXPECT_NE(VVelmoraTransformFilter::Query(g_pGlobal->GetModuleByName<VVelmoraTransformVideoFilter>("MediaCResizer").Object()),
            nullptr);
}

TEST_F(CResizerTest, OSDPictureTakesAForeignFrameThroughTheResizer) {
  Var<CCachedOSDConverter> cache = VelmoraNew<CCachedOSDConverter>();
  Var<CVelmoraOSDImage> image = VelmoraNew<CVelmoraOSDImage>(cache.get());
  VVelmoraDIB b = MakeBitmap(64, 32, [](int, int) { return SRGBColor{0, 0, 0, 255}; });
  ASSERT_EQ(image->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 0), 0);
  const SVelmoraYUVVideo v = PlanarLayout(32, 16);
  std::vector<uint8_t> f(size_t(v.bufferSize), 128);
  std::fill_n(f.begin(), v.sizeY, uint8_t(200));
  VVelmoraMediaType type = PlanarMediaType(v);
  const uint8_t black = image->PicturePlane(0)[0];
  ASSERT_EQ(image->UpdatePIC(f.data(), int(f.size()), type, SRect{0, 0, 16, 8}), 0);
  EXPECT_NEAR(image->PicturePlane(0)[0], 200, 2);
  EXPECT_NEAR(image->PicturePlane(0)[7 * 64 + 15], 200, 2);
  EXPECT_EQ(image->PicturePlane(0)[20], black);  // outside the rectangle
  EXPECT_EQ(image->PremultipliedPlane(0)[0], (image->PicturePlane(0)[0] * 255) >> 8);
  // The same type and rectangle again use the same resizer; another rectangle a new one.
  ASSERT_EQ(image->UpdatePIC(f.data(), int(f.size()), type, SRect{0, 0, 32, 16}), 0);
  EXPECT_NEAR(image->PicturePlane(0)[15 * 64 + 31], 200, 2);
}

}  // namespace
}  // namespace velmora::test
