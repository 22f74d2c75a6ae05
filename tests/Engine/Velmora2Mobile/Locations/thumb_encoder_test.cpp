// The thumbnail encoder: the cover-and-centre geometry (against Pillow's ImageOps.fit),
// what lands in the thumbnail's pixels, quarter turns, refusals, and JPEG output that
// djpeg reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

struct SCoverRow {
  SSize box, aspect;
  bool ok;
  SRect rect;
};

TEST(ThumbCover, Table) {
  const SCoverRow rows[] = {
      {{256, 192}, {4, 3}, true, {0, 0, 256, 192}},        // exact fit
      {{256, 192}, {640, 480}, true, {0, 0, 256, 192}},    // the same as a pixel size
      {{256, 192}, {16, 9}, true, {-42, 0, 299, 192}},     // wide: both sides cut
      {{256, 192}, {3, 4}, true, {0, -74, 256, 267}},      // tall: top and bottom cut
      {{256, 192}, {1, 1}, true, {0, -32, 256, 224}},
      {{100, 100}, {2, 1}, true, {-50, 0, 150, 100}},
      {{256, 192}, {0, 3}, false, {}},
      {{256, 192}, {4, -3}, false, {}},
      {{0, 192}, {4, 3}, false, {}},
      {{256, 192}, {2147483647, 1}, false, {}},  // a cover no canvas should be asked for
  };
  for (const SCoverRow& row : rows) {
    SRect r{};
    EXPECT_EQ(VelmoraThumbCoverRect(row.box, row.aspect, &r), row.ok) << row.aspect.width << ":" << row.aspect.height;
    if (row.ok) {
      EXPECT_EQ(r, row.rect) << row.aspect.width << ":" << row.aspect.height;
    }
  }
}

// The crop box ImageOps.fit uses for a picture of each size into 256 x 192, as fractions
// of the picture: Pillow computes it in floating point, so it is an independent oracle of
// the cover rule once mapped back from the thumbnail to the picture.
TEST(ThumbCover, MatchesPillowFit) {
  std::mt19937 random(128);
  std::vector<SSize> sizes;
  for (int i = 0; i < 50; ++i)
    sizes.push_back(SSize{int(random() % 1900) + 16, int(random() % 1900) + 16});
  std::ostringstream script;
  script << "from PIL import Image, ImageOps\n"
            "boxes = []\n"
            "orig = Image.Image.resize\n"
            "def spy(self, size, resample=None, box=None, reducing_gap=None):\n"
            "    boxes.append(box)\n"
            "    return self\n"
            "Image.Image.resize = spy\n"
            "for w, h in [";
  for (const SSize& s : sizes) script << "(" << s.width << "," << s.height << "),";
  script << "]:\n"
            "    ImageOps.fit(Image.new('L', (w, h)), (256, 192))\n"
            "    b = boxes[-1]\n"
            "    print('%.9f %.9f %.9f %.9f' % (b[0] / w, b[1] / h, b[2] / w, b[3] / h))\n";
  const std::string path = GeneratedDataPath("thumb_fit.py");
  ASSERT_TRUE(WriteFileBytes(path, script.str()));
  std::istringstream out(RunCommand("/usr/bin/python3 " + path + " 2>&1"));
  for (const SSize& s : sizes) {
    double pl, pt, pr, pb;
    ASSERT_TRUE(out >> pl >> pt >> pr >> pb) << "Pillow gave no box for " << s.width << "x" << s.height;
    SRect r{};
    ASSERT_TRUE(VelmoraThumbCoverRect(SSize{256, 192}, s, &r));
    // The part of the picture the thumbnail shows, as fractions of the picture.
    const double sw = r.Width(), sh = r.Height();
    const double left = -r.left / sw, right = (256 - r.left) / sw, top = -r.top / sh, bottom = (192 - r.top) / sh;
    // Truncation moves an edge by at most a pixel or two of the cover.
    const double tolerance = 2.0;
    EXPECT_NEAR(left * sw, pl * sw, tolerance) << s.width << "x" << s.height;
    EXPECT_NEAR(right * sw, pr * sw, tolerance) << s.width << "x" << s.height;
    EXPECT_NEAR(top * sh, pt * sh, tolerance) << s.width << "x" << s.height;
    EXPECT_NEAR(bottom * sh, pb * sh, tolerance) << s.width << "x" << s.height;
  }
}

SRGBColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return SRGBColor{b, g, r, 255}; }

// A bitmap painted by a function of the pixel position.
template <class F>
VVelmoraDIB Painted(int w, int h, F colour) {
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || dib->Init(w, h, 0, nullptr, 0) != 0) return VVelmoraDIB();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = colour(x, y);
  return dib;
}

bool Near(SRGBColor a, SRGBColor b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class ThumbEncoderTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    encoder = Var<CVelmoraThumbEncoder>(VelmoraNew<CVelmoraThumbEncoder>());
    bmp = g_pGlobal->GetModuleByName<VVelmoraPictureEncoder>("BMPPictureEncoder");
    ASSERT_TRUE(encoder && bmp);
  }
  void TearDown() override {
    encoder.Release();
    bmp.Release();
    ServicesTest::TearDown();
  }
  // The thumbnail through the lossless BMP encoder, decoded.
  VVelmoraDIB Lossless(IVelmoraImage* image, SSize aspect) {
    encoder->SetEncoder(bmp);
    VVelmoraPicture p = encoder->EncodeThumb(image, aspect);
    return p ? p->Decode() : VVelmoraDIB();
  }
  Var<CVelmoraThumbEncoder> encoder;
  VVelmoraPictureEncoder bmp;
};

TEST_F(ThumbEncoderTest, ModuleAndDefaults) {
  VVelmoraThumbEncoder made(VelmoraCreate);
  ASSERT_TRUE(made);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(made.Object())->GetModuleName(), "VelmoraThumbEncoder");
  EXPECT_EQ(encoder->GetResolution(), (SSize{256, 192}));
  EXPECT_EQ(encoder->GetRotation(), 0);
}

TEST_F(ThumbEncoderTest, ResolutionAndRotationSettings) {
  EXPECT_EQ(encoder->SetResolution(SSize{160, 120}, 5), 0);
  EXPECT_EQ(encoder->GetResolution(), (SSize{160, 120}));
  EXPECT_EQ(encoder->GetRotation(), 1);  // flags & 3
  EXPECT_EQ(encoder->SetResolution(SSize{0, 120}, 2), -1);
  EXPECT_EQ(encoder->SetResolution(SSize{160, -1}, 2), -1);
  EXPECT_EQ(encoder->GetResolution(), (SSize{160, 120}));
  EXPECT_EQ(encoder->GetRotation(), 1);
}

TEST_F(ThumbEncoderTest, RefusesWhatItCannotEncode) {
  VVelmoraDIB image = Painted(64, 48, [](int, int) { return Rgb(1, 2, 3); });
  EXPECT_FALSE(encoder->EncodeThumb(nullptr, SSize{4, 3}));
  EXPECT_FALSE(encoder->EncodeThumb(image, SSize{-4, 3}));
  VVelmoraDIB empty(VelmoraCreate);
  empty->Init(0, 0, 0, nullptr, 0);
  EXPECT_FALSE(encoder->EncodeThumb(empty, SSize{}));  // no size to fall back on
  encoder->SetEncoder(nullptr);
  EXPECT_FALSE(encoder->EncodeThumb(image, SSize{4, 3}));
}

// 640 x 480 at 4:3 fills the thumbnail exactly: each quadrant keeps its colour.
TEST_F(ThumbEncoderTest, ExactFitKeepsTheWholePicture) {
  const SRGBColor q[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 0)};
  VVelmoraDIB image = Painted(640, 480, [&](int x, int y) { return q[(y >= 240) * 2 + (x >= 320)]; });
  VVelmoraDIB thumb = Lossless(image, SSize{4, 3});
  ASSERT_TRUE(thumb);
  ASSERT_EQ(thumb->GetWidth(), 256);
  ASSERT_EQ(thumb->GetHeight(), 192);
  for (auto [x, y, k] : std::vector<std::tuple<int, int, int>>{{2, 2, 0}, {253, 2, 1}, {2, 189, 2}, {253, 189, 3}})
    EXPECT_TRUE(Near(thumb->ScanLine(y)[x], q[k])) << x << "," << y;
}

// 720 x 576 at 16:9 is cut left and right: borders 80 pixels wide (11% of the width, less
// than the 16% cut off each side) are not seen; the centre stripe is centred.
TEST_F(ThumbEncoderTest, WidePictureIsCutOnBothSides) {
  VVelmoraDIB image = Painted(720, 576, [](int x, int) {
    if (x < 80 || x >= 640) return Rgb(255, 0, 0);
    if (x >= 350 && x < 370) return Rgb(0, 255, 0);
    return Rgb(0, 0, 0);
  });
  VVelmoraDIB thumb = Lossless(image, SSize{16, 9});
  ASSERT_TRUE(thumb);
  for (int y : {0, 96, 191})
    for (int x = 0; x < 256; ++x) ASSERT_LT(thumb->ScanLine(y)[x].r, 40) << "a cut border shows at " << x;
  EXPECT_TRUE(Near(thumb->ScanLine(96)[128], Rgb(0, 255, 0)));
  EXPECT_TRUE(Near(thumb->ScanLine(96)[127], Rgb(0, 255, 0)));
  EXPECT_TRUE(Near(thumb->ScanLine(96)[120], Rgb(0, 0, 0)));
}

// A quarter turn: 480 x 640 at 3:4 with rotation 1 is turned a quarter to the left first
// and then covers like 640 x 480 at 4:3 (the same thumbnail as the turned picture).
TEST_F(ThumbEncoderTest, QuarterTurnComesFirst) {
  auto colour = [](int x, int y) {
    return x >= 240 && y < 320 ? Rgb(255, 0, 0) : (x < 240 && y >= 320 ? Rgb(0, 0, 255) : Rgb(0, 0, 0));
  };
  VVelmoraDIB upright = Painted(480, 640, colour);
  // Turned a quarter to the left by hand: new (x, y) = old (479 - y, x).
  VVelmoraDIB turned = Painted(640, 480, [&](int x, int y) { return colour(479 - y, x); });
  encoder->SetResolution(SSize{256, 192}, 1);
  VVelmoraDIB a = Lossless(upright, SSize{3, 4});
  encoder->SetResolution(SSize{256, 192}, 0);
  VVelmoraDIB b = Lossless(turned, SSize{4, 3});
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->GetWidth(), 256);
  ASSERT_EQ(a->GetHeight(), 192);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(a->ScanLine(y)[x], b->ScanLine(y)[x]) << x << "," << y;
  // The red top-right quadrant of the upright picture is top-left after the turn.
  EXPECT_TRUE(Near(a->ScanLine(10)[10], Rgb(255, 0, 0)));
  EXPECT_TRUE(Near(a->ScanLine(180)[245], Rgb(0, 0, 255)));
}

// The default encoder writes JPEG files that djpeg reads at the thumbnail's size, for
// pictures of every shape.
TEST_F(ThumbEncoderTest, DefaultOutputIsJPEGThatDjpegReads) {
  struct SCase {
    int w, h, aw, ah, flags;
  } cases[] = {{640, 480, 4, 3, 0}, {720, 576, 16, 9, 0}, {33, 777, 0, 0, 0}, {1, 1, 0, 0, 0}, {480, 640, 3, 4, 1},
               {320, 240, 4, 3, 3}};
  VVelmoraThumbEncoder fresh(VelmoraCreate);
  ASSERT_TRUE(fresh);
  int n = 0;
  for (const SCase& c : cases) {
    fresh->SetResolution(SSize{256, 192}, c.flags);
    VVelmoraDIB image = Painted(c.w, c.h, [](int x, int y) { return Rgb(uint8_t(x), uint8_t(y), 128); });
    VVelmoraPicture p = fresh->EncodeThumb(image, SSize{c.aw, c.ah});
    ASSERT_TRUE(p) << c.w << "x" << c.h;
    VVelmoraPictureBuffer bytes = p->GetBuffer();
    ASSERT_TRUE(bytes);
    const std::string file(static_cast<const char*>(bytes->GetPointer()), size_t(bytes->GetSize()));
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(uint8_t(file[0]), 0xFF);
    EXPECT_EQ(uint8_t(file[1]), 0xD8);
    const std::string path = GeneratedDataPath("thumb_encoder_" + std::to_string(n++) + ".jpg");
    ASSERT_TRUE(WriteFileBytes(path, file));
    const std::string header = RunCommand("djpeg -pnm " + path + " 2>&1 | head -c 15");
    EXPECT_EQ(header.substr(0, 11), "P6\n256 192\n") << c.w << "x" << c.h << ": " << header;
  }
}

}  // namespace
}  // namespace velmora::test
