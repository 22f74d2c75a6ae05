// The picture filters next to their libavfilter peers on ffmpeg frames: the same kind of
// operation should give a similar picture (PSNR), not the same bytes. Colour adjustment
// (brightness and saturation) against eq, deblocking of a blocky picture against deblock,
// super-sampling against scale to twice the size (bicubic), sharpness against unsharp
// (other kernels: reported only).
#include <gtest/gtest.h>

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

TEST_F(FilterPeerTest, SuperSamplingLooksLikeScalingToTwiceTheSize) {
  const std::string input = "-f lavfi -i " + kSource;
  const SVelmoraYUVVideo v = PlanarLayout(kW, kH), o = PlanarLayout(2 * kW, 2 * kH);
  const std::vector<uint8_t> in = ToEngine(Ffmpeg(input, ""), v);
  const std::string theirs = Ffmpeg(input, "scale=w=640:h=480:flags=bicubic");
  std::vector<uint8_t> scratch(SSamplingScratchSize(v));
  for (auto routine : {ESSamplingRoutine::kFourWide, ESSamplingRoutine::kPlain}) {
    std::vector<uint8_t> out(size_t(o.bufferSize));
    SSamplingFrame(routine, v, o, in.data(), out.data(), scratch.data());
    const double y = PlanePsnr(out, o, theirs, 0), u = PlanePsnr(out, o, theirs, 1), c = PlanePsnr(out, o, theirs, 2);
    Report(routine == ESSamplingRoutine::kFourWide ? "supersampling" : "supersampling_transposing", y, u, c);
    EXPECT_GE(y, 30.0);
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
