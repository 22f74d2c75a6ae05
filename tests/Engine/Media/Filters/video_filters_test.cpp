// The picture filters on the allocating base: deblocking (ramp values, coverage, small
// planes, the quality switch), super-sampling (sizes, both routines' edge rules, narrow and
// portrait pictures), colour adjustment (clamping, bypass, the worked values) and
// sharpness (flat grey, edges, rings, margins).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Media/Filters/MediaDeblocking.h"
#include "Engine/Media/Filters/VelmoraBCSHFilter.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSSampling.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSharpness.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

// A filter connected to a recording destination.
class FilterBench {
 public:
  explicit FilterBench(VVelmoraTransformFilter f) : filter(std::move(f)), dest(VelmoraNew<FakeDest>()) {
    EXPECT_TRUE(filter);
    filter->SetDestMedia(dest);
  }
  int Connect(const SVelmoraYUVVideo& v) {
    in = v;
    return filter->SetMediaType(PlanarMediaType(v));
  }
  SVelmoraYUVVideo Out() {
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraVideoType t = types->QueryVideoType(filter->GetDestMediaType());
    return t ? *t->GetVideoType() : SVelmoraYUVVideo{};
  }
  // Sends the frame; the bytes that reached the destination.
  std::vector<uint8_t> Send(std::vector<uint8_t>& frame, uint32_t flags = 0, int* result = nullptr) {
    const size_t before = dest->Samples().size();
    const int r = filter->SendSample(frame.data(), int(frame.size()), 0, flags);
    if (result) *result = r;
    auto s = dest->Samples();
    return s.size() > before ? s.back().bytes : std::vector<uint8_t>();
  }
  int Used() {
    return Var<IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>>::Query(filter.Object())
        ->IsMediaUnitUsed();
  }
  int Update() {
    return Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>>::Query(filter.Object())
        ->IsUpdateNeeded();
  }
  VVelmoraTransformFilter filter;
  Var<FakeDest> dest;
  SVelmoraYUVVideo in;
};

std::vector<uint8_t> FrameOf(const SVelmoraYUVVideo& v, uint8_t y, uint8_t c) {
  std::vector<uint8_t> f(size_t(v.bufferSize), c);
  std::fill(f.begin(), f.begin() + v.sizeY, y);
  return f;
}

VVelmoraTransformFilter VideoFilter(int index) { return VVelmoraTransformFilter(VVelmoraTransformVideoFilter(VelmoraCreate, index).get()); }

class VideoFiltersTest : public ServicesTest {};

// ---- Deblocking ----

TEST_F(VideoFiltersTest, DeblockingRampsTheStepBetweenTwoFlatBlocks) {
  // Two flat blocks of 100 and 110 side by side, flat down the columns, in a 32 x 16 plane.
  const int w = 32, h = 24;
  std::vector<uint8_t> src(w * h), dst(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = x < 8 ? 100 : 110;
  std::vector<int32_t> columns;
  DeblockPlane(src.data(), dst.data(), w, h, w, columns);
  const int rise[8] = {0, 0, 1, 1, 2, 2, 2, 3};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst[y * w + x], 100 + rise[x]) << x << "," << y;
    // The right block starts 3 levels down: its first two samples fall by 2.
    EXPECT_EQ(dst[y * w + 8], 108);
    EXPECT_EQ(dst[y * w + 9], 108);
  }
  // A flat plane is left as it is.
  std::vector<uint8_t> flat(w * h, 77), out(w * h, 0);
  DeblockPlane(flat.data(), out.data(), w, h, w, columns);
  EXPECT_EQ(out, flat);
}

TEST_F(VideoFiltersTest, DeblockingCoversWholeBlocksAndCopiesTheMargins) {
  struct C {
    int w, h, coveredW, coveredH;
  } cases[] = {{1920, 1080, 1912, 1072}, {960, 540, 952, 528}, {20, 12, 8, 0}, {12, 40, 0, 32}, {6, 3, 0, 0}, {16, 7, 0, 0}};
  std::mt19937 rng(3);
  for (const C& c : cases) {
    SCOPED_TRACE(c.w);
    const int pitch = (c.w + 3) & ~3;
    std::vector<uint8_t> src(size_t(pitch) * c.h), dst(src.size(), 0);
    for (auto& v : src) v = uint8_t(rng() % 16 + 120);
    std::vector<int32_t> columns;
    DeblockPlane(src.data(), dst.data(), c.w, c.h, pitch, columns);
    bool changedInside = false;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < pitch; ++x) {
        const size_t i = size_t(y) * pitch + x;
        if (x >= c.coveredW || y >= c.coveredH)
          ASSERT_EQ(dst[i], src[i]) << x << "," << y;
        else
          changedInside |= dst[i] != src[i];
      }
    EXPECT_EQ(changedInside, c.coveredW > 0 && c.coveredH > 0);
  }
}

TEST_F(VideoFiltersTest, DeblockingFollowsTheQualitySwitchAndTheQualityFlag) {
  FilterBench b(VideoFilter(0));
  ASSERT_GE(b.Connect(PlanarLayout(32, 32)), 0);
  std::vector<uint8_t> f = FrameOf(b.in, 0, 128);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) f[y * b.in.pitchY + x] = x < 16 ? 60 : 90;
  // Off at start: untouched, not used.
  EXPECT_EQ(b.Send(f), f);
  EXPECT_NE(b.Used(), 0);
  EXPECT_EQ(b.Update(), 1);
  auto quality = Var<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>>::Query(b.filter.Object());
  ASSERT_TRUE(quality);
  // Full quality granted: deblocked, and the change asks for the frame again once.
  quality->SetQualityStatus(false);
  EXPECT_EQ(b.Used(), 0);
  EXPECT_EQ(b.Update(), 0);
  EXPECT_NE(b.Send(f), f);
  EXPECT_EQ(b.Update(), 1);
  // Saving again: passed through, after one more request.
  quality->SetQualityStatus(true);
  EXPECT_EQ(b.Update(), 0);
  EXPECT_EQ(b.Send(f), f);
  // A quality sample is deblocked whatever the switch says.
  EXPECT_NE(b.Send(f, kSampleQuality), f);
  EXPECT_EQ(b.Send(f), f);
}

TEST_F(VideoFiltersTest, DeblockingCopiesFramesWithTinyChromaPlanes) {
  FilterBench b(VideoFilter(0));
  Var<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>>::Query(b.filter.Object())
      ->SetQualityStatus(false);
  for (SSize s : {SSize{12, 6}, SSize{14, 40}, SSize{40, 14}, SSize{2, 2}}) {
    ASSERT_GE(b.Connect(PlanarLayout(s.width, s.height)), 0);
    std::vector<uint8_t> f(size_t(b.in.bufferSize));
    std::mt19937 rng(s.width);
    for (auto& v : f) v = uint8_t(rng());
    const std::vector<uint8_t> out = b.Send(f);
    ASSERT_EQ(out.size(), f.size());
    // The chroma planes (under 8 samples one way) come through unchanged.
    EXPECT_TRUE(std::equal(f.begin() + b.in.sizeY, f.begin() + b.in.sizeY + 2 * b.in.sizeUV, out.begin() + b.in.sizeY));
  }
}

// ---- Super-sampling ----

TEST_F(VideoFiltersTest, SuperSamplingDoublesPicturesUnderFourHundredEightyRows) {
  struct C {
    int w, h;
    bool smartVGA, doubled;
  } cases[] = {{320, 240, false, true},  {640, 480, false, false}, {720, 400, false, true},
               {720, 400, true, false},  {320, 240, true, true},   {1920, 464, false, true}};
  for (const C& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    FilterBench b(VideoFilter(2));
    auto vga = Var<IVelmoraMediaSSampling, CVIDTemplate<GID_IVelmoraMediaSSampling>>::Query(b.filter.Object());
    ASSERT_TRUE(vga);
    vga->SetSmartVGAMode(c.smartVGA);
    ASSERT_GE(b.Connect(PlanarLayout(c.w, c.h)), 0);
    const SVelmoraYUVVideo out = b.Out();
    EXPECT_EQ(out.width, c.doubled ? 2 * c.w : c.w);
    EXPECT_EQ(out.height, c.doubled ? 2 * c.h : c.h);
    EXPECT_EQ(b.Used(), c.doubled ? 0 : 1);
    std::vector<uint8_t> f = FrameOf(b.in, 90, 128);
    const std::vector<uint8_t> sent = b.Send(f);
    EXPECT_EQ(sent.size(), size_t(out.bufferSize));
    if (!c.doubled) {
      EXPECT_EQ(b.dest->Samples().back().data, f.data());
    }
  }
}

// Output of the four-wide routine at (x, y) of a plane, written from the edge rules.
int FourWideModel(const std::vector<uint8_t>& s, int w, int h, int x, int y) {
  auto I = [](int a, int b, int c, int d) { return std::clamp((5 * (b + c) - a - d) >> 3, 0, 255); };
  auto col = [&](int cx, int k) {  // the vertically doubled plane at (cx, k)
    auto row = [&](int r) { return r == -1 ? 0 : r == -2 ? 1 : r == h ? h - 2 : r; };
    const int kk = k / 2;
    if (k % 2) return int(s[size_t(std::clamp(kk, 0, h - 1)) * w + cx]);
    auto at = [&](int r) { return int(s[size_t(std::clamp(row(r), 0, h - 1)) * w + cx]); };
    return I(at(kk - 2), at(kk - 1), at(kk), at(kk + 1));
  };
  const int xx = x / 2;
  if (x % 2) return col(xx, y);
  auto at = [&](int c) { return col(std::clamp(c, 0, w - 1), y); };
  return I(at(xx - 2), at(xx - 1), at(xx), at(xx + 1));
}

TEST_F(VideoFiltersTest, SuperSamplingRoutinesKeepTheirEdgeRules) {
  const SVelmoraYUVVideo in = PlanarLayout(320, 240);
  FilterBench b(VideoFilter(2));
  ASSERT_GE(b.Connect(in), 0);
  const SVelmoraYUVVideo out = b.Out();
  auto* concrete = static_cast<CVelmoraVideoFilterSSampling*>(
      VelmoraFromObject<IVelmoraMediaSSampling>(b.filter.Object()->QueryInterfaceID(GID_IVelmoraMediaSSampling)));
  // Constant grey 100.
  std::vector<uint8_t> grey = FrameOf(in, 100, 100);
  concrete->SetRoutine(ESSamplingRoutine::kFourWide);
  std::vector<uint8_t> four = b.Send(grey);
  for (int i = 0; i < out.sizeY; ++i) ASSERT_EQ(four[i], 100) << i;
  concrete->SetRoutine(ESSamplingRoutine::kPlain);
  std::vector<uint8_t> plain = b.Send(grey);
  // An original row of the middle: s, 9g/8 (first), g ..., 9g/8 (second to last), g, g/2.
  const uint8_t* row = plain.data() + size_t(10) * out.pitchY;
  EXPECT_EQ(row[0], 100);
  EXPECT_EQ(row[1], 112);
  EXPECT_EQ(row[3], 100);
  EXPECT_EQ(row[2 * 320 - 3], 112);
  EXPECT_EQ(row[2 * 320 - 1], 50);
  // Rows of different levels: the four-wide routine's first row is (10 r0 - 2 r1) >> 3.
  std::vector<uint8_t> ramp = FrameOf(in, 0, 128);
  for (int y = 0; y < 240; ++y) std::fill_n(ramp.begin() + y * in.pitchY, 320, uint8_t(40 + y % 60 * 3));
  ramp[0] = 200;  // one odd sample to follow through the model
  concrete->SetRoutine(ESSamplingRoutine::kFourWide);
  four = b.Send(ramp);
  EXPECT_EQ(four[size_t(0) * out.pitchY + 101], (10 * 40 - 2 * 43) >> 3);
  std::vector<uint8_t> luma(320 * 240);
  for (int y = 0; y < 240; ++y) std::copy_n(ramp.begin() + y * in.pitchY, 320, luma.begin() + y * 320);
  for (int y : {0, 1, 2, 3, 240, 477, 478, 479})
    for (int x : {0, 1, 2, 3, 4, 5, 320, 636, 637, 638, 639})
      ASSERT_EQ(four[size_t(y) * out.pitchY + x], FourWideModel(luma, 320, 240, x, y)) << x << "," << y;
}

TEST_F(VideoFiltersTest, SuperSamplingHandlesNarrowAndPortraitPictures) {
  for (ESSamplingRoutine routine :
       {ESSamplingRoutine::kFourWide, ESSamplingRoutine::kFourWideSSE2, ESSamplingRoutine::kPlain})
    for (SSize s : {SSize{1, 8}, SSize{2, 2}, SSize{3, 4}, SSize{4, 6}, SSize{5, 6}, SSize{6, 6}, SSize{7, 2}, SSize{8, 478},
                    SSize{9, 10}, SSize{10, 4}, SSize{11, 12}, SSize{12, 8}, SSize{13, 6}, SSize{14, 30}, SSize{15, 2},
                    SSize{16, 400}, SSize{17, 20}, SSize{18, 20}}) {
      SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
      FilterBench b(VideoFilter(2));
      static_cast<CVelmoraVideoFilterSSampling*>(
          VelmoraFromObject<IVelmoraMediaSSampling>(b.filter.Object()->QueryInterfaceID(GID_IVelmoraMediaSSampling)))
          ->SetRoutine(routine);
      ASSERT_GE(b.Connect(PlanarLayout(s.width, s.height)), 0);
      std::vector<uint8_t> f(size_t(std::max(b.in.bufferSize, 16)));
      std::mt19937 rng(s.height);
      for (auto& v : f) v = uint8_t(rng());
      const std::vector<uint8_t> out = b.Send(f);
      const SVelmoraYUVVideo o = b.Out();
      if (b.in.width == 0) continue;
      ASSERT_EQ(out.size(), size_t(o.bufferSize));
      if (routine != ESSamplingRoutine::kPlain) {
        std::vector<uint8_t> luma(size_t(b.in.width) * b.in.height);
        for (int y = 0; y < b.in.height; ++y)
          std::copy_n(f.begin() + y * b.in.pitchY, b.in.width, luma.begin() + y * b.in.width);
        for (int y = 0; y < o.height; ++y)
          for (int x = 0; x < o.width; ++x)
            ASSERT_EQ(out[size_t(y) * o.pitchY + x], FourWideModel(luma, b.in.width, b.in.height, x, y)) << x << "," << y;
      }
    }
}

// The SSE2 form of the four-wide routine gives its bytes exactly, the whole output frame
// compared (pitch tails and padding too), over widths around its 16- and 8-sample steps.
TEST_F(VideoFiltersTest, SuperSamplingVectorPassesEqualTheFourWideOnes) {
  std::mt19937 rng(41);
  for (int w : {16, 18, 20, 22, 24, 26, 32, 34, 38, 48, 50, 64, 66, 100, 158, 320, 354}) {
    const int h = 2 * (1 + int(rng() % 40));
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const SVelmoraYUVVideo in = PlanarLayout(w, h), out = PlanarLayout(2 * w, 2 * h);
    std::vector<uint8_t> frame(size_t(in.bufferSize));
    for (auto& v : frame) v = rng() % 4 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : uint8_t(rng());
    std::vector<uint8_t> scratch(SSamplingScratchSize(in));
    std::vector<uint8_t> a(size_t(out.bufferSize), 0xEE), b(a);
    SSamplingFrame(ESSamplingRoutine::kFourWide, in, out, frame.data(), a.data(), scratch.data());
    SSamplingFrame(ESSamplingRoutine::kFourWideSSE2, in, out, frame.data(), b.data(), scratch.data());
    ASSERT_EQ(a, b);
  }
}

TEST_F(VideoFiltersTest, SuperSamplingKeepsTheDecodeOnlyFlag) {
  FilterBench b(VideoFilter(2));
  ASSERT_GE(b.Connect(PlanarLayout(64, 48)), 0);
  std::vector<uint8_t> f = FrameOf(b.in, 50, 128);
  b.Send(f, kSampleDecodeOnly);
  EXPECT_EQ(b.dest->Samples().back().flags & kSampleDecodeOnly, kSampleDecodeOnly);
  EXPECT_EQ(b.dest->Samples().back().bytes[0], 50);
  // An empty sample goes on as it is.
  std::vector<uint8_t> none;
  int r = -99;
  b.Send(none, 0, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b.dest->Samples().back().size, 0);
}

// ---- Colour adjustment ----

TEST_F(VideoFiltersTest, ColourSettersClampAndAskForTheFrameAgain) {
  VVelmoraMediaBCSFilter bcs(VelmoraCreate);
  ASSERT_TRUE(bcs);
  FilterBench b(VVelmoraTransformFilter::Query(bcs.Object()));
  ASSERT_GE(b.Connect(PlanarLayout(32, 16)), 0);
  std::vector<uint8_t> f = FrameOf(b.in, 60, 100);
  // The first frame after a type goes through; all 50: bypassed from then on.
  EXPECT_EQ(b.Update(), 0);
  EXPECT_EQ(b.Send(f), f);
  EXPECT_NE(b.Used(), 0);
  EXPECT_EQ(b.dest->Samples().back().data, f.data());
  EXPECT_EQ(b.Update(), 1);
  struct C {
    int (IVelmoraMediaBCSFilter::*set)(int);
    int (IVelmoraMediaBCSFilter::*get)();
  } fields[] = {{&IVelmoraMediaBCSFilter::SetBrightness, &IVelmoraMediaBCSFilter::GetBrightness},
                {&IVelmoraMediaBCSFilter::SetContrast, &IVelmoraMediaBCSFilter::GetContrast},
                {&IVelmoraMediaBCSFilter::SetSaturation, &IVelmoraMediaBCSFilter::GetSaturation},
                {&IVelmoraMediaBCSFilter::SetHue, &IVelmoraMediaBCSFilter::GetHue}};
  for (const C& c : fields) {
    (bcs.get()->*c.set)(150);
    EXPECT_EQ((bcs.get()->*c.get)(), 100);
    EXPECT_EQ(b.Update(), 0);
    b.Send(f);
    EXPECT_EQ(b.Update(), 1);
    (bcs.get()->*c.set)(100);  // the same again: nothing to do
    EXPECT_EQ(b.Update(), 1);
    (bcs.get()->*c.set)(-5);
    EXPECT_EQ((bcs.get()->*c.get)(), 0);
    (bcs.get()->*c.set)(50);
  }
  bcs->SetSettings(50, 50, 50, 50);
  b.Send(f);
  EXPECT_NE(b.Used(), 0);
}

TEST_F(VideoFiltersTest, ColourWorkedValues) {
  // Coefficients: H = 100 gives a cosine term of -63 (the angle is 3.14159, not pi).
  SBCSHCoefficients k = BCSHPrepare(50, 50, 50, 100);
  EXPECT_FALSE(k.luma);
  EXPECT_EQ(k.cosine, -63);
  EXPECT_EQ(k.sine, 0);
  k = BCSHPrepare(100, 50, 50, 50);
  EXPECT_EQ(k.offset, 128);
  EXPECT_EQ(k.gain, 128);
  EXPECT_FALSE(k.chroma);
  k = BCSHPrepare(0, 0, 50, 50);
  EXPECT_EQ(k.offset, -128);
  EXPECT_EQ(k.gain, 0);

  VVelmoraMediaBCSFilter bcs(VelmoraCreate);
  FilterBench b(VVelmoraTransformFilter::Query(bcs.Object()));
  // 18 wide: two bytes between width and pitch in the luma rows, transformed too.
  ASSERT_GE(b.Connect(PlanarLayout(18, 16)), 0);
  ASSERT_EQ(b.in.pitchY, 20);
  std::vector<uint8_t> f = FrameOf(b.in, 100, 128);
  for (int i = 0; i < b.in.sizeY; ++i) f[i] = uint8_t(i % 2 ? 100 : 200);
  f[b.in.offsetU] = 138;  // u = +10
  f[b.in.offsetV] = 118;  // v = -10
  struct C {
    int b, c, s, h;
    uint8_t y100, y200, u, v;
  } cases[] = {
      {100, 50, 50, 50, 228, 255, 138, 118},  // +128, clamped at 255; chroma unchanged
      {50, 0, 50, 50, 0, 0, 128, 128},        // contrast 0: luma the offset alone, chroma 128
      {50, 50, 50, 100, 100, 200, 118, 137},  // 128 + (-63 x 10 >> 6) = 118, 128 + (630 >> 6) = 137
  };
  for (const C& c : cases) {
    bcs->SetSettings(c.b, c.c, c.s, c.h);
    const std::vector<uint8_t> out = b.Send(f);
    ASSERT_EQ(out.size(), f.size());
    EXPECT_EQ(out[1], c.y100) << c.b << c.c << c.h;
    EXPECT_EQ(out[0], c.y200);
    EXPECT_EQ(out[19], c.y100);  // past the width of the first row
    EXPECT_EQ(out[b.in.offsetU], c.u);
    EXPECT_EQ(out[b.in.offsetV], c.v);
  }
}

// ---- Sharpness ----

class SharpnessTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    sharp = VVelmoraMediaSharpnessFilter(VelmoraCreate);
    ASSERT_TRUE(sharp);
    b.emplace(VVelmoraTransformFilter::Query(sharp.Object()));
  }
  void TearDown() override {
    b.reset();
    sharp = nullptr;
    ServicesTest::TearDown();
  }
  VVelmoraMediaSharpnessFilter sharp;
  std::optional<FilterBench> b;
};

TEST_F(SharpnessTest, LevelClampsAndFiftyIsABypass) {
  ASSERT_GE(b->Connect(PlanarLayout(64, 48)), 0);
  std::vector<uint8_t> f = FrameOf(b->in, 70, 128);
  EXPECT_EQ(b->Send(f), f);  // the first frame after a type prepares and decides
  EXPECT_NE(b->Used(), 0);
  sharp->SetSharp(101);
  EXPECT_EQ(sharp->GetSharp(), 100);
  EXPECT_EQ(b->Update(), 0);
  EXPECT_EQ(b->Used(), 0);
  sharp->SetSharp(-1);
  EXPECT_EQ(sharp->GetSharp(), 0);
  int16_t k[8];
  for (int level : {0, 25, 49, 50, 51, 75, 100}) {
    SharpnessKernel(level, k);
    int sum = 0;
    for (int v : k) sum += v;
    EXPECT_NEAR(sum, 8192, 2) << level;
    EXPECT_EQ(k[0], 0);
  }
  SharpnessKernel(0, k);
  EXPECT_EQ(k[4], 28 * 64);
  SharpnessKernel(75, k);
  EXPECT_EQ(k[4], (128 + 228) * 32);
}

TEST(SharpnessPasses, EqualTheSeparableModelOnRandomPictures) {
  // Two passes, each clamped at the line ends, divided by 8192 (truncating) and clamped.
  auto model = [](const int16_t k[8], const std::vector<uint8_t>& src, int w, int h, int pitch) {
    const int cw = w & ~7, ch = h & ~7;
    std::vector<int> mid(size_t(cw) * ch);
    std::vector<uint8_t> out(src);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        int acc = 0;
        for (int j = 1; j < 8; ++j) acc += k[j] * src[size_t(y) * pitch + std::clamp(x + j - 4, 0, cw - 1)];
        mid[size_t(y) * cw + x] = std::clamp(acc / 8192, 0, 255);
      }
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        int acc = 0;
        for (int j = 1; j < 8; ++j) acc += k[j] * mid[size_t(std::clamp(y + j - 4, 0, ch - 1)) * cw + x];
        out[size_t(y) * pitch + x] = uint8_t(std::clamp(acc / 8192, 0, 255));
      }
    return out;
  };
  std::mt19937 rng(9);
  for (int level : {0, 30, 75, 100})
    for (SSize s : {SSize{24, 24}, SSize{44, 30}, SSize{100, 41}}) {
      const int pitch = (s.width + 3) & ~3;
      std::vector<uint8_t> src(size_t(pitch) * s.height), dst(src.size(), 0), transpose(size_t(s.width) * s.height);
      for (auto& v : src) v = uint8_t(rng());
      int16_t k[8];
      SharpnessKernel(level, k);
      SharpnessPlane(k, src.data(), dst.data(), s.width, s.height, pitch, pitch, transpose.data());
      EXPECT_EQ(dst, model(k, src, s.width, s.height, pitch)) << level << " " << s.width;
    }
}

TEST_F(SharpnessTest, FlatGreyEdgesRingsAndMargins) {
  // 44 x 40: the passes cover 40 x 40; columns 40 to 43 are margin.
  ASSERT_GE(b->Connect(PlanarLayout(44, 40)), 0);
  const int pitch = b->in.pitchY;
  std::vector<uint8_t> grey = FrameOf(b->in, 90, 128);
  sharp->SetSharp(0);
  EXPECT_EQ(b->Send(grey), grey);
  // A bright column 0 at level 100: its edge is repeated, not taken as 0 (239, not 255).
  sharp->SetSharp(100);
  std::vector<uint8_t> edge = FrameOf(b->in, 100, 128);
  for (int y = 0; y < 40; ++y) edge[size_t(y) * pitch] = 200;
  std::vector<uint8_t> out = b->Send(edge);
  EXPECT_EQ(out[size_t(20) * pitch], 239);
  // One bright pixel: a ring clamped at 0 around it, and the margin column copied.
  std::vector<uint8_t> dot = FrameOf(b->in, 20, 128);
  dot[size_t(20) * pitch + 20] = 255;
  dot[size_t(20) * pitch + 42] = 255;
  out = b->Send(dot);
  EXPECT_EQ(out[size_t(20) * pitch + 20], 255);
  EXPECT_EQ(out[size_t(20) * pitch + 21], 0);
  EXPECT_EQ(out[size_t(19) * pitch + 20], 0);
  EXPECT_EQ(out[size_t(20) * pitch + 42], 255);
  EXPECT_EQ(out[size_t(20) * pitch + 41], 20);
  EXPECT_TRUE(std::equal(dot.begin() + b->in.sizeY, dot.end(), out.begin() + b->in.sizeY));  // chroma copied
  // Pictures of 16 or fewer filtered rows: the luma is copied.
  ASSERT_GE(b->Connect(PlanarLayout(64, 20)), 0);
  std::vector<uint8_t> low = FrameOf(b->in, 20, 128);
  low[5] = 250;
  EXPECT_EQ(b->Send(low), low);
}

}  // namespace
}  // namespace velmora::test
