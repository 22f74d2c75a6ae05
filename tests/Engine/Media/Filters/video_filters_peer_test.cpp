// The picture filters next to their libavfilter peers on ffmpeg frames: the same kind of
// operation should give a similar picture (PSNR), not the same bytes. Colour adjustment
// (brightness and saturation) against eq, deblocking of a blocky picture against deblock,
// super-sampling against scale to twice the size (bicubic), sharpness against unsharp
// (other kernels: reported only).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Media/Filters/MediaDeblocking.h"
#include "Engine/Media/Filters/VelmoraBCSHFilter.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSSampling.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSharpness.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

constexpr int kW = 320, kH = 240;
const std::string kSource = "testsrc2=size=320x240:rate=25";

// One yuv420p frame of the source through an optional ffmpeg filter chain.
std::string Ffmpeg(const std::string& input, const std::string& chain) {
  return CachedCommandOutput("ffmpeg -v error " + input + (chain.empty() ? "" : " -vf \"" + chain + "\"") +
                                 " -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
                             {});
}

// The ffmpeg frame (Y, U, V, tightly packed) in the engine's layout (Y, V, U) and back.
std::vector<uint8_t> ToEngine(const std::string& f, const SVelmoraYUVVideo& v) {
  std::vector<uint8_t> out(size_t(v.bufferSize), 0);
  const size_t y = size_t(v.width) * v.height, c = y / 4;
  std::copy_n(f.begin(), y, out.begin());
  std::copy_n(f.begin() + y, c, out.begin() + v.offsetU);
  std::copy_n(f.begin() + y + c, c, out.begin() + v.offsetV);
  return out;
}

double PlanePsnr(const std::vector<uint8_t>& ours, const SVelmoraYUVVideo& v, const std::string& theirs, int plane) {
  const size_t y = size_t(v.width) * v.height, c = y / 4;
  const uint8_t* o = ours.data() + (plane == 0 ? 0 : plane == 1 ? v.offsetU : v.offsetV);
  const uint8_t* t = reinterpret_cast<const uint8_t*>(theirs.data()) + (plane == 0 ? 0 : plane == 1 ? y : y + c);
  return Psnr(o, t, plane == 0 ? y : c);
}

class FilterPeerTest : public ServicesTest {
 protected:
  void Report(const char* name, double y, double u, double v) {
    RecordProperty(std::string(name) + "_psnr_y", std::to_string(y));
    RecordProperty(std::string(name) + "_psnr_u", std::to_string(u));
    RecordProperty(std::string(name) + "_psnr_v", std::to_string(v));
  }
};

TEST_F(FilterPeerTest, ColourAdjustmentLooksLikeEq) {
  const std::string input = "-f lavfi -i " + kSource;
  const SVelmoraYUVVideo v = PlanarLayout(kW, kH);
  const std::vector<uint8_t> in = ToEngine(Ffmpeg(input, ""), v);
  // Brightness 60 adds 25 levels; saturation 75 scales chroma by 1.5.
  std::vector<uint8_t> out(in.size());
  BCSHProcess(BCSHPrepare(60, 50, 75, 50), in.data(), out.data(), v.sizeY, in.data() + v.offsetU,
              in.data() + v.offsetV, out.data() + v.offsetU, out.data() + v.offsetV, v.sizeUV);
  const std::string eq = Ffmpeg(input, "eq=brightness=0.1:saturation=1.5");
  const double y = PlanePsnr(out, v, eq, 0), u = PlanePsnr(out, v, eq, 1), c = PlanePsnr(out, v, eq, 2);
  Report("colour", y, u, c);
  EXPECT_GE(y, 30.0);
  EXPECT_GE(u, 30.0);
  EXPECT_GE(c, 30.0);
}

TEST_F(FilterPeerTest, DeblockingLooksLikeDeblock) {
  // A blocky picture: the source through MPEG-4 at the coarsest quantiser.
  const std::string blocky = "-f lavfi -i " + kSource + " -frames:v 1 -c:v mpeg4 -qscale:v 31 -f avi - | ffmpeg -v error -i -";
  const SVelmoraYUVVideo v = PlanarLayout(kW, kH);
  const std::string decoded = Ffmpeg(blocky, "");
  ASSERT_EQ(decoded.size(), size_t(kW) * kH * 3 / 2);
  const std::vector<uint8_t> in = ToEngine(decoded, v);
  std::vector<uint8_t> out(in.size());
  std::vector<int32_t> columns;
  DeblockPlane(in.data(), out.data(), v.width, v.height, v.pitchY, columns);
  DeblockPlane(in.data() + v.offsetU, out.data() + v.offsetU, v.width / 2, v.height / 2, v.pitchUV, columns);
  DeblockPlane(in.data() + v.offsetV, out.data() + v.offsetV, v.width / 2, v.height / 2, v.pitchUV, columns);
  const std::string theirs = Ffmpeg(blocky, "deblock=filter=weak:block=8");
  const double y = PlanePsnr(out, v, theirs, 0), u = PlanePsnr(out, v, theirs, 1), c = PlanePsnr(out, v, theirs, 2);
  Report("deblocking", y, u, c);
  EXPECT_GE(y, 30.0);
}

// PSNR of one of our planes (w x h at `pitch`) against theirs (w x h, packed) averaged over
// 2 x 2 with the neighbour at +`shift` in both directions: theirs moved half a sample.
// The outermost samples are left out.
double HalfShiftedPsnr(const uint8_t* ours, int pitch, const uint8_t* theirs, int w, int h, int shift) {
  double se = 0;
  size_t n = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int y2 = y + shift, x2 = x + shift;
      const double t = (theirs[y * w + x] + theirs[y * w + x2] + theirs[y2 * w + x] + theirs[y2 * w + x2]) / 4.0;
      const double d = ours[int64_t(y) * pitch + x] - t;
      se += d * d;
      ++n;
    }
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Neither routine samples where scale does. Scale puts output sample j of a doubled line
// at input position j/2 - 1/4 (centred grid); the four-wide routine puts input sample x at
// output 2x + 1 (output j at j/2 - 1/2) and the transposing one at output 2x (j at j/2):
// each is a quarter input sample (half an output sample) off, in opposite directions, and
// its taps are (-1, 5, 5, -1) / 8 rather than scale's bicubic. The phase is most of the
// difference: moving scale's picture half a sample towards ours (a 2 x 2 average) lifts
// every plane by 5 to 9 dB. Measured on testsrc2 (Y / U / V):
//   four-wide      34.5 / 33.0 / 29.5 dB, half-sample moved 42.4 / 42.0 / 37.9 dB
//   transposing    31.5 / 29.0 / 28.0 dB, half-sample moved 40.4 / 39.2 / 36.7 dB
// (V has the sharpest edges of the picture). The routines keep the placement they are
// built with, so chroma is held to the measured figures and the moved comparison pins
// that the remaining difference is the phase.
TEST_F(FilterPeerTest, SuperSamplingLooksLikeScalingToTwiceTheSize) {
  const std::string input = "-f lavfi -i " + kSource;
  const SVelmoraYUVVideo v = PlanarLayout(kW, kH), o = PlanarLayout(2 * kW, 2 * kH);
  const std::vector<uint8_t> in = ToEngine(Ffmpeg(input, ""), v);
  const std::string theirs = Ffmpeg(input, "scale=w=640:h=480:flags=bicubic");
  ASSERT_EQ(theirs.size(), size_t(o.width) * o.height * 3 / 2);
  const auto* t = reinterpret_cast<const uint8_t*>(theirs.data());
  const size_t lumaSize = size_t(o.width) * o.height, chromaSize = lumaSize / 4;
  std::vector<uint8_t> scratch(SSamplingScratchSize(v));
  struct Row {
    ESSamplingRoutine routine;
    const char* name;
    int shift;              // towards the routine's placement
    double floorU, floorV;  // the measured chroma, less a margin
  } rows[] = {{ESSamplingRoutine::kFourWide, "supersampling", -1, 32.0, 28.5},
              {ESSamplingRoutine::kPlain, "supersampling_transposing", 1, 28.0, 27.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> out(size_t(o.bufferSize));
    SSamplingFrame(r.routine, v, o, in.data(), out.data(), scratch.data());
    const double y = PlanePsnr(out, o, theirs, 0), u = PlanePsnr(out, o, theirs, 1), c = PlanePsnr(out, o, theirs, 2);
    Report(r.name, y, u, c);
    EXPECT_GE(y, 30.0);
    EXPECT_GE(u, r.floorU);
    EXPECT_GE(c, r.floorV);
    const double my = HalfShiftedPsnr(out.data(), o.pitchY, t, o.width, o.height, r.shift);
    const double mu = HalfShiftedPsnr(out.data() + o.offsetU, o.pitchUV, t + lumaSize, o.width / 2, o.height / 2, r.shift);
    const double mv = HalfShiftedPsnr(out.data() + o.offsetV, o.pitchUV, t + lumaSize + chromaSize, o.width / 2,
                                      o.height / 2, r.shift);
    EXPECT_GE(my, 38.0);
    EXPECT_GE(mu, 37.0);
    EXPECT_GE(mv, 35.0);
    EXPECT_GE(my - y, 5.0);
  }
}

TEST_F(FilterPeerTest, SharpnessNextToUnsharp) {
  const std::string input = "-f lavfi -i " + kSource;
  const SVelmoraYUVVideo v = PlanarLayout(kW, kH);
  const std::vector<uint8_t> in = ToEngine(Ffmpeg(input, ""), v);
  std::vector<uint8_t> out = in, transpose(size_t(kW) * kH);
  int16_t k[8];
  SharpnessKernel(75, k);
  SharpnessPlane(k, in.data(), out.data(), kW, kH, v.pitchY, v.pitchY, transpose.data());
  const std::string theirs = Ffmpeg(input, "unsharp=7:7:1.0:3:3:0");
  const double y = PlanePsnr(out, v, theirs, 0);
  Report("sharpness", y, PlanePsnr(out, v, theirs, 1), PlanePsnr(out, v, theirs, 2));
  EXPECT_GE(y, 20.0);  // different kernels: only a picture of the same kind
}

}  // namespace
}  // namespace velmora::test
