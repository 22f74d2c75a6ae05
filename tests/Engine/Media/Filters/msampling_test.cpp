// The frame-doubling filter: which frames get an interpolated partner (first frame, cuts,
// the frame-rate factor, the high-quality repeats), the extra frame's time, identical
// frames, the search rules (radius, cost thresholds, vectors with a zero part never
// tried), smoothing and vector spreading, the uncovered strips, the SAD twins, and picture
// sizes from 8 x 8 to 1920 x 1080.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Media/Filters/VelmoraVideoFilterMSampling.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Checks the frame-doubling filter at two levels. The MSampling fixture connects the whole filter
// to a recording destination, sends it generated textures and looks at the samples each one
// caused; the other tests call the search, smoothing, spreading and SAD functions directly on
// small arrays. Connect has to come before Texture and Send, because the layout it stores sizes
// the pictures. This counter is shared by the tests that install CountingSad, and they zero it
// just before the call they measure.
std::atomic<int> g_sadCalls{0};
// Returns exactly what Sad16Plain returns, so installing it counts the cost evaluations without
// changing which vectors win.
int CountingSad(const uint8_t* a, const uint8_t* b, int pitch) {
  ++g_sadCalls;
  return Sad16Plain(a, b, pitch);
}

// Pixel (x, y) of an endless smooth pattern, or (seed != 0) of white noise.
uint8_t Pattern(int x, int y, uint32_t seed) {
  // The hash is done in unsigned arithmetic, so negative coordinates wrap in a defined way and a
  // shifted picture repeats the same values at the shifted place.
  if (seed) {
    uint32_t k = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ seed * 83492791u;
    k ^= k >> 13;
    k *= 0x5bd1e995u;
    k ^= k >> 15;
    return uint8_t(k);
  }
  // The three waves add up to at most 110 either side of 128, so values stay within 18 to 238 and
  // the cast never wraps.
  return uint8_t(128 + 50 * std::sin(x * 0.21) + 40 * std::cos(y * 0.17) + 20 * std::sin((x + y) * 0.05));
}

// A w x h picture of the pattern seen from (ox, oy): moving (ox, oy) moves the content.
std::vector<uint8_t> Texture(const SVelmoraYUVVideo& v, int ox, int oy, uint32_t seed = 0) {
  // Starting from 128 leaves row padding, and whatever the loops below don't reach, at one fixed
  // value, so two pictures differ only where their pattern does.
  std::vector<uint8_t> f(size_t(v.bufferSize), 128);
  const int h = std::abs(v.height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < v.width; ++x) f[size_t(y) * v.pitchY + x] = Pattern(x + ox, y + oy, seed);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < v.width / 2; ++x) {
      // Chroma is half size, so its content moves by half the offset, truncated: an offset of 5
      // moves it by 2 and an offset of 1 not at all. The added 500 and 900 give the two planes
      // different content.
      f[size_t(v.offsetU) + size_t(y) * v.pitchUV + x] = Pattern(x + ox / 2 + 500, y + oy / 2, seed);
      f[size_t(v.offsetV) + size_t(y) * v.pitchUV + x] = Pattern(x + ox / 2 + 900, y + oy / 2, seed);
    }
  return f;
}

class MSampling : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Var<CVelmoraVideoFilterMSampling> made = VelmoraNew<CVelmoraVideoFilterMSampling>();
    concrete = made.get();
    filter = VVelmoraTransformFilter(static_cast<IVelmoraTransformFilter*>(static_cast<IVelmoraVideoTransAllocFilter*>(made.get())));
    dest = VelmoraNew<FakeDest>();
    filter->SetDestMedia(dest);
  }
  void TearDown() override {
    // This is a plain pointer into the object that filter holds, so it is cleared along with it.
    // Everything is let go before the base fixture tears its services down.
    concrete = nullptr;
    filter = nullptr;
    dest = nullptr;
    ServicesTest::TearDown();
  }
  void Connect(int w, int h) {
    layout = PlanarLayout(w, h);
    ASSERT_GE(filter->SetMediaType(PlanarMediaType(layout)), 0);
  }
  // Sends a frame; what reached the destination because of it.
  std::vector<RecordedSample> Send(std::vector<uint8_t> frame, int64_t time, uint32_t flags = 0) {
    // The count taken before the send is where the returned slice starts, so earlier samples are
    // left out. This relies on the output having been delivered by the time SendSample returns.
    const size_t before = dest->Samples().size();
    last = filter->SendSample(frame.data(), int(frame.size()), time, flags);
    auto s = dest->Samples();
    return std::vector<RecordedSample>(s.begin() + ptrdiff_t(before), s.end());
  }
  IVelmoraMediaMSampling* Settings() {
    return VelmoraFromObject<IVelmoraMediaMSampling>(filter.Object()->QueryInterfaceID(GID_IVelmoraMediaMSampling));
  }

  CVelmoraVideoFilterMSampling* concrete = nullptr;
  VVelmoraTransformFilter filter;
  Var<FakeDest> dest;
  SVelmoraYUVVideo layout;
  int last = 0;
};

TEST_F(MSampling, FirstFrameOfASegmentGoesOutAloneOrRepeated) {
  Connect(64, 48);
  auto out = Send(Texture(layout, 0, 0), 1000);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time, 1000);
  EXPECT_EQ(out[0].flags, 0u);

  Settings()->SetHQ(true);
  // A new segment makes the next frame a first frame again, now with the high-quality switch on.
  // It then goes out twice with the same bytes: the added copy comes first and carries 0x4000100
  // on top of the caller's 0x2, the second carries the caller's flags alone.
  filter->NewSegment();
  out = Send(Texture(layout, 0, 0), 5000, 0x2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].time, 5000);
  EXPECT_EQ(out[0].flags, 0x2u | 0x4000100u);
  EXPECT_EQ(out[1].flags, 0x2u);
  EXPECT_EQ(out[0].bytes, out[1].bytes);
}

TEST_F(MSampling, EveryLaterFrameIsPrecededByOneStampedHalfway) {
  Connect(64, 48);
  Send(Texture(layout, 0, 0), -3);
  auto out = Send(Texture(layout, 1, 1), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].time, -1) << "(-3 + 0) / 2 truncated toward zero";
  EXPECT_EQ(out[1].time, 0);
  EXPECT_EQ(out[0].flags, 0u) << "high-quality flag only with the switch";
  out = Send(Texture(layout, 2, 2), 400001);
  ASSERT_EQ(out.size(), 2u);
  // (0 + 400001) / 2 is 200000, with the odd unit dropped.
  EXPECT_EQ(out[0].time, 200000);
  Settings()->SetHQ(true);
  out = Send(Texture(layout, 3, 3), 800001);
  ASSERT_EQ(out.size(), 2u);
  // An interpolated frame is marked 0x4000000, unlike a repeated one, which is marked 0x4000100.
  EXPECT_EQ(out[0].flags, 0x4000000u);
}

TEST_F(MSampling, TheFactorDoublesOnlyPairsAPeriodApart) {
  Connect(64, 48);
  Settings()->SetFPSFactor(30);  // period 333,333
  struct Row {
    int64_t gap;
    uint32_t flags;
    // 10,000,000 / 30 rounds down to 333,333, and a gap of exactly that doubles while 333,332 does
    // not. kSampleNoTime doubles whatever the gap, as 200,000 shows, and a backward jump of
    // 400,000 is doubled too.
    size_t frames;
  } rows[] = {{333333, 0, 2}, {200000, 0, 1}, {333332, 0, 1}, {200000, kSampleNoTime, 2}, {-400000, 0, 2}};
  int64_t t = 10000000;
  int k = 0;
  for (const Row& r : rows) {
    // Restarting the segment makes the next frame a lone first frame, so the gap is measured from
    // t and not from the previous row's last time.
    filter->NewSegment();
    Send(Texture(layout, k, 0), t);
    auto out = Send(Texture(layout, k + 1, 1), t + r.gap, r.flags);
    EXPECT_EQ(out.size(), r.frames) << r.gap << " " << r.flags;
    k += 2;
  }
  Settings()->SetFPSFactor(0);
  Send(Texture(layout, 0, 0), t);
  EXPECT_EQ(Send(Texture(layout, 1, 0), t + 10000000).size(), 1u) << "factor 0: never";
}

TEST_F(MSampling, IdenticalFramesRunNoSearchAndCopy) {
  Connect(96, 64);
  concrete->SetSad(CountingSad);
  const std::vector<uint8_t> f = Texture(layout, 0, 0);
  Send(f, 0);
  // Zeroed after the first frame, so only the pair counts: 12 x 8 cells give 96 calls. A cost of 0
  // settles each cell at (0, 0), hence no further calls.
  g_sadCalls = 0;
  auto out = Send(f, 400000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(g_sadCalls.load(), (96 / 8) * (64 / 8)) << "one zero-displacement cost per cell";
  EXPECT_EQ(out[0].bytes.size(), f.size());
  EXPECT_EQ(std::vector<uint8_t>(out[0].bytes.begin(), out[0].bytes.begin() + layout.bufferSize), f);
}

TEST_F(MSampling, ACutAddsNoFrame) {
  Connect(64, 48);
  Send(Texture(layout, 0, 0), 0);
  // Seed 2 replaces the smooth pattern with noise, so no cell finds a match in the previous
  // picture. Seed 3 below makes a second, unrelated noise picture and so another cut.
  auto out = Send(Texture(layout, 0, 0, 2), 400000);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_TRUE(concrete->LastWasCut());
  Settings()->SetHQ(true);
  out = Send(Texture(layout, 0, 0, 3), 800000);
  ASSERT_EQ(out.size(), 2u) << "repeated instead";
  EXPECT_EQ(out[0].flags, 0x4000100u);
  // The repeat still takes the halfway time, (400000 + 800000) / 2, although nothing was
  // interpolated.
  EXPECT_EQ(out[0].time, 600000);
}

TEST_F(MSampling, UncoveredStripsAreBlackLumaAndNeutralChroma) {
  for (SSize s : {SSize{100, 70}, SSize{72, 40}, SSize{88, 56}}) {  // odd cell counts included
    filter->NewSegment();
    Connect(s.width, s.height);
    Send(Texture(layout, 0, 0), 0);
    auto out = Send(Texture(layout, 1, 0), 400000);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<uint8_t>& f = out[0].bytes;
    // Only whole 8 x 8 cells are covered. For 100 x 70 that is 96 x 64, so the last 4 columns and
    // the last 6 rows must be black.
    const int W = s.width / 8 * 8, H = s.height / 8 * 8;
    for (int y = 0; y < s.height; ++y)
      for (int x = (y < H ? W : 0); x < s.width; ++x)
        ASSERT_EQ(f[size_t(y) * layout.pitchY + x], 0) << s.width << " " << x << "," << y;
    // A chroma block of 8 x 8 needs a pair of luma cells each way. At 72 x 40 the nine cells
    // across cover all 72 luma columns but only 32 of the 36 chroma columns, so the odd cell
    // leaves a strip in chroma alone.
    const int bandW = 8 * (s.width / 16), bandH = 8 * (s.height / 16);
    for (int offset : {layout.offsetU, layout.offsetV})
      for (int y = 0; y < s.height / 2; ++y)
        for (int x = (y < bandH ? bandW : 0); x < s.width / 2; ++x)
          ASSERT_EQ(f[size_t(offset) + size_t(y) * layout.pitchUV + x], 128) << s.width << " " << x << "," << y;
  }
}

TEST(MSamplingSearch, RadiusGrowsWithTheHeight) {
  struct Row {
    int h, radius;
  } rows[] = {{32, 8}, {480, 8}, {647, 8}, {648, 9}, {720, 10}, {1080, 15}, {1151, 15}, {1152, 16}, {4000, 16}};
  for (const Row& r : rows) EXPECT_EQ(MSamplingRadius(r.h), r.radius) << r.h;
}

// Calls the row scanner without a filter, on tightly packed pictures whose pitch equals their
// width. Make must run first: it sets the picture size that Plane uses and points f into the field
// vector.
class Search : public ::testing::Test {
 protected:
  void Make(int w, int h) {
    p = SMSamplingPicture{w, h, w, w / 2, w * h, w * h + w * h / 4};
    // One block holds five values per cell, and the view takes vx, vy and cost from its first
    // three parts. Resizing the vector would leave f dangling, so tests that scan again only
    // refill it.
    field.assign(size_t(5 * (w / 8) * (h / 8)), 0);
    const int n = (w / 8) * (h / 8);
    f = SMSamplingField{field.data(), field.data() + n, field.data() + 2 * n, w / 8, h / 8};
  }
  std::vector<uint8_t> Plane(int ox, int oy, uint32_t seed = 7) {
    std::vector<uint8_t> v(size_t(p.w) * size_t(p.h) * 3 / 2, 128);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        uint32_t k = uint32_t(x + ox) * 73856093u ^ uint32_t(y + oy) * 19349663u ^ seed * 83492791u;
        k ^= k >> 13;
        k *= 0x5bd1e995u;
        k ^= k >> 15;
        v[size_t(y) * p.w + x] = uint8_t(k);
      }
    return v;
  }
  SMSamplingPicture p;
  std::vector<int32_t> field;
  SMSamplingField f;
};

TEST_F(Search, FindsTheShiftWhereBothPartsAreNonZero) {
  Make(96, 96);
  std::vector<uint8_t> prev = Plane(0, 0);
  std::vector<uint8_t> cur = Plane(3, -2);  // cur(x) = prev(x + (3, -2))
  MSamplingScanRows(p, cur.data(), prev.data(), f, 0, f.bh, Sad16Plain);
  // Cell (5, 5) starts at pixel (40, 40) of 96 x 96, far enough from every edge for the search to
  // reach the true match.
  const int k = 5 * f.bw + 5;  // an inner cell
  EXPECT_EQ(f.vx[k], 3);
  EXPECT_EQ(f.vy[k], -2);
  EXPECT_EQ(f.cost[k], 0);

  // A purely horizontal move cannot be found: its vertical part would be 0.
  std::fill(field.begin(), field.end(), 0);
  cur = Plane(3, 0);
  MSamplingScanRows(p, cur.data(), prev.data(), f, 0, f.bh, Sad16Plain);
  // In noise only the exact shift costs 0, so a cost above 0 proves that the true displacement was
  // passed over.
  EXPECT_GT(f.cost[k], 0);
  EXPECT_FALSE(f.vx[k] == 3 && f.vy[k] == 0);
}

TEST_F(Search, CostThresholds) {
  Make(64, 64);
  std::vector<uint8_t> a = Plane(0, 0, 1), b = Plane(0, 0, 2);
  MSamplingScanRows(p, a.data(), b.data(), f, 0, f.bh, Sad16Plain);
  for (int k = 0; k < f.bw * f.bh; ++k) {
    EXPECT_GT(f.cost[k], kMSCostVector) << "unrelated noise: nothing matches";
    EXPECT_EQ(f.vx[k], 0);
    EXPECT_EQ(f.vy[k], 0);
  }
  // A zero-displacement cost at most 511 keeps (0, 0) without searching.
  std::vector<uint8_t> c = a;
  // Flipping the lowest bit along one row adds at most 16 to any 16 x 16 block, well under 511.
  // Each of the 64 cells therefore needs only its first cost.
  for (int x = 0; x < 64; ++x) c[size_t(20) * 64 + x] = uint8_t(c[size_t(20) * 64 + x] ^ 1);
  g_sadCalls = 0;
  MSamplingScanRows(p, c.data(), a.data(), f, 0, f.bh, CountingSad);
  EXPECT_EQ(g_sadCalls.load(), f.bw * f.bh);
}

TEST(MSamplingVectors, SmoothingPullsOutliersTowardsTheirNeighbours) {
  // The first row fits a mix of three quarters own value and one quarter neighbour: (30 + 0) / 4
  // is 7, then (21 + 0) / 4 is 5. Its leading 0 is not pulled up towards the 10.
  struct Row {
    std::vector<int32_t> in, out;
  } rows[] = {
      {{0, 10, 0}, {0, 5, 0}},    // 10 -> 7 -> 5 (two passes)
      {{0, -10, 0}, {-3, -7, 0}},  // a positive part looks right, a negative one left
      {{0, 4, 0}, {0, 4, 0}},     // within 4: kept
      {{3, 3, 3}, {3, 3, 3}},
      {{0, 0, 20}, {0, 0, 20}},   // the last column compares with itself
  };
  for (const Row& r : rows) {
    std::vector<int32_t> vx = r.in, vy(3, 0), cost(3, 0), scratch(6);
    SMSamplingField f{vx.data(), vy.data(), cost.data(), 3, 1};
    MSamplingSmooth(f, scratch.data());
    EXPECT_EQ(vx, r.out);
  }
}

TEST(MSamplingVectors, SpreadingKeepsAZeroFrameAndInterpolatesBetweenCentres) {
  std::vector<int32_t> vx(16, 4), vy(16, -2), cost(16, 0);
  // Index 5 is cell (1, 1) of the 4 x 4 grid. Cells are 8 pixels wide with centres at 4, 12, 20
  // and 28, so this vector belongs to pixel (12, 12).
  vx[5] = 8;  // one centre larger
  SMSamplingField f{vx.data(), vy.data(), cost.data(), 4, 4};
  std::vector<SMSVector> px(32 * 32);
  MSamplingFillVectors(f, px.data());
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(px[size_t(i)].x, 0);                   // top frame row
    EXPECT_EQ(px[size_t(31 * 32 + i)].x, 0);         // bottom
    EXPECT_EQ(px[size_t(i * 32 + 3)].y, 0);          // left
    // Column 28 is the last cell's centre, yet it already lies in the zero frame, so that cell's
    // own vector doesn't show there.
    EXPECT_EQ(px[size_t(i * 32 + 28)].y, 0);         // right
  }
  EXPECT_EQ(px[size_t(4 * 32 + 4)].x, 4) << "at a centre: its vector";
  EXPECT_EQ(px[size_t(4 * 32 + 4)].y, -2);
  EXPECT_EQ(px[size_t(12 * 32 + 12)].x, 8);
  EXPECT_EQ(px[size_t(12 * 32 + 8)].x, 6) << "half way between 4 and 8";
  std::vector<SMSVector> chroma(16 * 16);
  MSamplingDownVectors(f, px.data(), chroma.data());
  // Chroma (10, 10) covers luma pixels 20 and 21 each way, all with x = 4. The sum of 16 over 8
  // both averages the four and halves the length for the half-size plane; for y, -8 / 8 is -1.
  EXPECT_EQ(chroma[size_t(10 * 16 + 10)].x, 2) << "4 x 4 / 8";
  EXPECT_EQ(chroma[size_t(10 * 16 + 10)].y, -1);
}

TEST(MSamplingSad, TheSSE2RoutineMatchesThePlainOne) {
  std::mt19937 rng(11);
  std::vector<uint8_t> a(40 * 20), b(40 * 20);
  for (int round = 0; round < 200; ++round) {
    for (auto& v : a) v = uint8_t(rng());
    for (auto& v : b) v = uint8_t(rng());
    // The offsets keep a 16 x 16 block inside the 40 x 20 buffers: 23 + 16 is 39 and 3 + 16 is 19.
    // They also make most start addresses unaligned. The fixed seed repeats the same cases on each
    // run.
    const int ox = int(rng() % 24), oy = int(rng() % 4);
    EXPECT_EQ(Sad16SSE2(a.data() + oy * 40 + ox, b.data() + ox, 40), Sad16Plain(a.data() + oy * 40 + ox, b.data() + ox, 40));
  }
  std::vector<uint8_t> zero(16 * 16, 0), full(16 * 16, 255);
  // The largest sum a block can have, 65,280, checks that no partial sum overflows.
  EXPECT_EQ(Sad16SSE2(zero.data(), full.data(), 16), 255 * 256);
}

TEST_F(MSampling, BothSadRoutinesGiveTheSameFrames) {
  Connect(176, 144);
  std::vector<std::vector<uint8_t>> frames;
  for (TSad16 sad : {Sad16Plain, Sad16SSE2}) {
    filter->NewSegment();
    // Both rounds see the same two pictures in a fresh segment, so the routine is the only
    // difference. A single cost that differed could pick another vector and change the output
    // bytes.
    concrete->SetSad(sad);
    Send(Texture(layout, 0, 0), 0);
    auto out = Send(Texture(layout, 5, 3), 400000);
    ASSERT_EQ(out.size(), 2u);
    frames.push_back(out[0].bytes);
  }
  EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(MSampling, PicturesOfEverySizeRunClean) {
  const SSize sizes[] = {{8, 8},   {16, 16},  {31, 31},  {32, 32},   {34, 36},   {33, 35},
                         {100, 70}, {176, 144}, {353, 289}, {640, 480}, {1920, 1080}};
  for (SSize s : sizes) {
    filter->NewSegment();
    Connect(s.width, s.height);
    Send(Texture(layout, 0, 0), 0);
    auto out = Send(Texture(layout, 2, 1), 400000);
    // Below 32 in either direction the filter adds no frame, so 31 x 31 gives one sample and 32 x
    // 32 gives two.
    const bool small = s.width < 32 || s.height < 32;
    EXPECT_EQ(out.size(), small ? 1u : 2u) << s.width << "x" << s.height;
    for (const RecordedSample& r : out) EXPECT_EQ(r.size, layout.bufferSize);
  }
}

}  // namespace
}  // namespace velmora::test
