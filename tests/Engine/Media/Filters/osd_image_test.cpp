// The OSD picture: the premultiplied blend and its edge cases, padding and aspect of the
// planes, hit tests, global alpha and the shared cache's counters, partial updates; the
// whole blend against a numpy model of the arithmetic on random panels and frames, and a
// panel blended into an ffmpeg frame next to libavfilter's overlay.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Media/Filters/VelmoraOSDImage.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

class OSDImageTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    cache = VelmoraNew<CCachedOSDConverter>();
  }
  void TearDown() override {
    cache = nullptr;
    ServicesTest::TearDown();
  }
  Var<CVelmoraOSDImage> NewImage() { return VelmoraNew<CVelmoraOSDImage>(cache.get()); }
  // An image set from a w x h bitmap of one colour at 1:1.
  Var<CVelmoraOSDImage> Solid(int w, int h, SRGBColor c) {
    Var<CVelmoraOSDImage> i = NewImage();
    VVelmoraDIB b = MakeBitmap(w, h, [&](int, int) { return c; });
    EXPECT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 1), 0);
    return i;
  }
  VCachedOSDConverter cache;
};

// ---- The arithmetic ----

TEST(OSDBlendArithmetic, PremultiplicationTruncatesAndTheBlendNeverClamps) {
  // Premultiplied sample, alpha: 255 x 255 >> 8 = 254 (a division by 255 would give 255).
  struct P {
    uint8_t sample, alpha, premultiplied;
  } pre[] = {{255, 255, 254}, {255, 0, 0}, {200, 128, 100}, {1, 255, 0}, {128, 2, 1}, {7, 1, 0}};
  for (const P& p : pre) {
    // Five bytes: a whole word and one byte on its own take the same rule.
    uint8_t s[5], a[5], d[5];
    for (int i = 0; i < 5; ++i) s[i] = p.sample, a[i] = p.alpha;
    OSDPremultiply(d, s, a, SRect{0, 0, 5, 1}, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[i], p.premultiplied) << int(p.sample) << " x " << int(p.alpha);
  }
  // Blend: frame byte, alpha, premultiplied byte -> result.
  struct B {
    uint8_t frame, alpha, premultiplied, result;
  } blends[] = {
      {200, 0, 0, 200},      // alpha 0 leaves the frame byte
      {17, 255, 254, 254},   // opaque white
      {200, 128, 30, 129},   // p + (200 x 127 >> 8) = p + 99
      {255, 1, 0, 253},      // 255 x 254 >> 8
      {255, 254, 253, 253},  // never past 254 + 1
  };
  for (const B& b : blends) {
    uint8_t d[2] = {b.frame, b.frame}, p[2] = {b.premultiplied, b.premultiplied}, a[2] = {b.alpha, b.alpha};
    OSDBlendByteArray(d, p, a, SPoint{}, SPoint{}, SSize{2, 1}, 2, 2);
    EXPECT_EQ(d[0], b.result) << int(b.frame) << " " << int(b.alpha);
    EXPECT_EQ(d[1], b.result);
  }
  // Fewer than two columns or no rows: nothing.
  uint8_t d[2] = {9, 9}, p[2] = {1, 1}, a[2] = {255, 255};
  OSDBlendByteArray(d, p, a, SPoint{}, SPoint{}, SSize{1, 1}, 2, 2);
  OSDBlendByteArray(d, p, a, SPoint{}, SPoint{}, SSize{2, 0}, 2, 2);
  EXPECT_EQ(d[0], 9);
}

TEST(OSDBlendArithmetic, FastBlendEqualsThePlainOne) {
  std::mt19937 rng(5);
  const int w = 77, h = 9, pitch = 80;
  std::vector<uint8_t> frame(pitch * h), pre(w * h), alpha(w * h);
  for (auto& v : frame) v = uint8_t(rng());
  for (int i = 0; i < w * h; ++i) {
    const int pick = int(rng() % 4);
    alpha[i] = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(rng());
    pre[i] = uint8_t((unsigned(rng() & 255) * alpha[i]) >> 8);
  }
  std::vector<uint8_t> a = frame, b = frame;
  OSDBlendByteArray(a.data(), pre.data(), alpha.data(), SPoint{1, 0}, SPoint{2, 1}, SSize{75, 8}, pitch, w);
  OSDBlendByteArrayPlain(b.data(), pre.data(), alpha.data(), SPoint{1, 0}, SPoint{2, 1}, SSize{75, 8}, pitch, w);
  EXPECT_EQ(a, b);
}

// ---- Sizes, padding, aspect, hits ----

TEST_F(OSDImageTest, PlanesArePaddedAndThePaddingIsTransparent) {
  Var<CVelmoraOSDImage> i = Solid(30, 17, SRGBColor{10, 20, 30, 255});
  EXPECT_EQ(i->GetPlaneSize(), (SSize{32, 18}));
  EXPECT_EQ(i->GetVirtualSize(), (SSize{30, 17}));
  const uint8_t* a = i->EffectiveAlpha(false);
  ASSERT_NE(a, nullptr);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(a[y * 32 + x], (x < 30 && y < 17) ? 255 : 0) << x << "," << y;
  // Chroma alpha: the block average, truncated ((255 + 0) >> 1 at the bottom row's blocks).
  const uint8_t* half = i->EffectiveAlpha(true);
  EXPECT_EQ(half[0], 255);
  EXPECT_EQ(half[8 * 16 + 0], (255 + 255 + 0 + 0) >> 2);
  EXPECT_EQ(half[15], 0);
  // No bitmap: -1 and nothing changes.
  EXPECT_EQ(i->SetImage(nullptr, SRect{}, SSize{}, SSize{}, SSize{}, 0), -1);
  EXPECT_EQ(i->GetPlaneSize(), (SSize{32, 18}));
}

TEST_F(OSDImageTest, AspectStretchesTheCanvasAndHitTestsFollowIt) {
  // Only the last bitmap row is visible: after the 3:2 stretch it covers plane rows ~148.
  Var<CVelmoraOSDImage> i = NewImage();
  VVelmoraDIB b = MakeBitmap(100, 100, [](int, int y) { return SRGBColor{0, 0, 0, uint8_t(y == 99 ? 255 : 0)}; });
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{3, 2}, SSize{}, SSize{}, 1), 0);
  EXPECT_EQ(i->GetPlaneSize(), (SSize{104, 150}));
  const uint8_t* a = i->EffectiveAlpha(false);
  EXPECT_GT(a[148 * 104 + 10], 0);
  EXPECT_EQ(a[99 * 104 + 10], 0);
  EXPECT_EQ(i->HitTest(SPoint{10, 99}), 1);  // virtual row 99 is plane row 99 x 150 / 100 = 148
  EXPECT_EQ(i->HitTest(SPoint{10, 60}), 0);
  EXPECT_EQ(i->HitTest(SPoint{-1, 99}), 0);
  EXPECT_EQ(i->HitTest(SPoint{104, 99}), 0);
  // The pair stays for the next picture given without one.
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{0, 0}, SSize{}, SSize{}, 1), 0);
  EXPECT_EQ(i->GetPlaneSize(), (SSize{104, 150}));
}

TEST_F(OSDImageTest, HitNeedsAnAlphaThatSurvivesTheGlobalAlpha) {
  Var<CVelmoraOSDImage> i = NewImage();
  VVelmoraDIB b = MakeBitmap(8, 2, [](int x, int) { return SRGBColor{0, 0, 0, uint8_t(x == 0 ? 1 : x == 1 ? 2 : 0)}; });
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 0), 0);
  EXPECT_EQ(i->HitTest(SPoint{0, 0}), 0);  // 1 x 255 >> 8 = 0
  EXPECT_EQ(i->HitTest(SPoint{1, 0}), 1);  // 2 x 255 >> 8 = 1
  i->SetAlpha(0);
  EXPECT_EQ(i->HitTest(SPoint{1, 0}), 0);
}

TEST_F(OSDImageTest, CropAndScaleMakeThePicture) {
  // A red left half and a blue right half; the crop takes 10 x 6 of the blue half.
  VVelmoraDIB b = MakeBitmap(40, 20, [](int x, int) {
    return x < 20 ? SRGBColor{0, 0, 255, 255} : SRGBColor{255, 0, 0, 255};
  });
  Var<CVelmoraOSDImage> i = NewImage();
  ASSERT_EQ(i->SetImage(b, SRect{22, 4, 32, 10}, SSize{1, 1}, SSize{}, SSize{}, 0), 0);
  EXPECT_EQ(i->GetVirtualSize(), (SSize{10, 6}));
  EXPECT_EQ(i->GetPlaneSize(), (SSize{16, 6}));
  const uint8_t* u = i->PicturePlane(1);
  const uint8_t* v = i->PicturePlane(2);
  EXPECT_GT(u[0], 200);  // blue: high Cb
  EXPECT_LT(v[0], 128);
  // Scaled by 2 / 1 each way.
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{1, 1}, SSize{2, 2}, 0), 0);
  EXPECT_EQ(i->GetVirtualSize(), (SSize{40, 20}));
  EXPECT_EQ(i->GetPlaneSize(), (SSize{80, 40}));
}

TEST_F(OSDImageTest, ClearTransparentChangesTheCallersBitmapWhenScaling) {
  VVelmoraDIB b = MakeBitmap(8, 4, [](int x, int) { return SRGBColor{9, 9, 9, uint8_t(x < 4 ? 0 : 255)}; });
  Var<CVelmoraOSDImage> i = NewImage();
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{1, 1}, SSize{2, 1}, 1), 0);
  EXPECT_EQ(b->ScanLine(0)[0], (SRGBColor{0, 0, 0, 0}));
  EXPECT_EQ(b->ScanLine(0)[5], (SRGBColor{9, 9, 9, 255}));
}

// ---- Global alpha and the cache ----

TEST_F(OSDImageTest, GlobalAlphaClampsAndCountsInTheCache) {
  EXPECT_EQ(cache->IsActive(), 1);  // nothing yet
  {
    Var<CVelmoraOSDImage> i = Solid(8, 2, SRGBColor{255, 255, 255, 255});
    EXPECT_EQ(cache->IsActive(), 0);
    int a = -9, a2 = -9;
    struct C {
      int set, stored;
    } cases[] = {{300, 255}, {-5, 0}, {128, 128}};
    for (const C& c : cases) {
      i->SetAlpha(c.set);
      EXPECT_EQ(i->IsVisible(&a, &a2), c.stored > 0 ? 1 : 0);
      EXPECT_EQ(a, c.stored);
      EXPECT_EQ(a2, c.stored);
    }
    // The same value again changes nothing, not even the update flag.
    cache->UpdateIsNeeded(false);
    i->SetAlpha(128);
    EXPECT_EQ(cache->IsUpdateNeeded(), 1);
    i->SetAlpha(0);
    EXPECT_EQ(cache->IsUpdateNeeded(), 0);
    EXPECT_EQ(cache->IsActive(), 1);  // the only image is hidden
    i->SetAlpha(255);
  }
  EXPECT_EQ(cache->IsActive(), 1);  // destroyed
}

TEST_F(OSDImageTest, GlobalAlphaScalesTheBlend) {
  Var<CVelmoraOSDImage> i = Solid(8, 2, SRGBColor{0, 0, 0, 255});
  i->SetAlpha(128);
  const uint8_t* a = i->EffectiveAlpha(false);
  EXPECT_EQ(a[0], (255 * 128) >> 8);
  const uint8_t yOSD = i->PicturePlane(0)[0];
  EXPECT_EQ(i->PremultipliedPlane(0)[0], (yOSD * 127) >> 8);
}

// ---- Putting the picture into a frame ----

struct Frame {
  explicit Frame(int w, int h, uint8_t fill = 200)
      : v(PlanarLayout(w, h)), bytes(size_t(v.bufferSize), fill) {}
  uint8_t* Y() { return bytes.data(); }
  uint8_t* U() { return bytes.data() + v.offsetU; }
  uint8_t* V() { return bytes.data() + v.offsetV; }
  int Put(CVelmoraOSDImage* i, SPoint at) {
    return i->PutImage(SRect{0, 0, v.width, v.height}, Y(), U(), V(), at, unsigned(v.pitchY), unsigned(v.pitchUV));
  }
  SVelmoraYUVVideo v;
  std::vector<uint8_t> bytes;
};

TEST_F(OSDImageTest, PutImageRoundsThePositionAndClipsAtTheEdges) {
  // An opaque picture whose premultiplied luma differs from the frame everywhere.
  Var<CVelmoraOSDImage> i = Solid(8, 4, SRGBColor{255, 255, 255, 255});
  const uint8_t p = i->PremultipliedPlane(0)[0];
  ASSERT_NE(p, 200);
  // (5, 7) is used as (4, 6).
  Frame a(32, 16), b(32, 16);
  a.Put(i, SPoint{5, 7});
  b.Put(i, SPoint{4, 6});
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.Y()[6 * 32 + 4], p);
  EXPECT_EQ(a.Y()[6 * 32 + 3], 200);
  // The frame's right edge 1, 2, 3 and 4 columns past the picture's left edge at x = 32.
  struct C {
    int visible;
    bool luma, chroma;
  } cases[] = {{1, false, false}, {2, true, false}, {3, true, false}, {4, true, true}};
  for (const C& c : cases) {
    Frame f(36, 16);
    i->PutImage(SRect{0, 0, 32 + c.visible, 16}, f.Y(), f.U(), f.V(), SPoint{32, 0}, unsigned(f.v.pitchY),
                unsigned(f.v.pitchUV));
    EXPECT_EQ(f.Y()[32] != 200, c.luma) << c.visible;
    EXPECT_EQ(f.U()[16] != 200, c.chroma) << c.visible;
    EXPECT_EQ(f.Y()[32 + c.visible], 200) << c.visible;
  }
  // Fully outside, or hidden: nothing.
  Frame g(32, 16);
  g.Put(i, SPoint{-8, 0});
  g.Put(i, SPoint{0, 16});
  i->SetAlpha(0);
  g.Put(i, SPoint{0, 0});
  EXPECT_EQ(g.bytes, std::vector<uint8_t>(g.bytes.size(), 200));
}

TEST_F(OSDImageTest, HalfTransparentPixelAddsNinetyNineOverTwoHundred) {
  Var<CVelmoraOSDImage> i = Solid(8, 2, SRGBColor{40, 80, 120, 128});
  const uint8_t p = i->PremultipliedPlane(0)[0];
  Frame f(16, 4);
  f.Put(i, SPoint{0, 0});
  EXPECT_EQ(f.Y()[0], p + 99);
}

TEST_F(OSDImageTest, UpdateImageRetakesOnlyTheChangedPart) {
  VVelmoraDIB b = MakeBitmap(16, 8, [](int, int) { return SRGBColor{0, 0, 0, 255}; });
  Var<CVelmoraOSDImage> i = NewImage();
  EXPECT_EQ(i->UpdateImage(b, SRect{0, 0, 4, 4}), -1);  // no picture yet
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 0), 0);
  const uint8_t black = i->PicturePlane(0)[0];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) b->ScanLine(y)[x] = SRGBColor{255, 255, 255, uint8_t(x < 8 ? 255 : 0)};
  cache->UpdateIsNeeded(false);
  // A rectangle reaching outside the picture is clipped.
  EXPECT_GE(i->UpdateImage(b, SRect{-4, -4, 4, 4}), 0);
  EXPECT_EQ(cache->IsUpdateNeeded(), 0);
  EXPECT_GT(i->PicturePlane(0)[0], black);
  EXPECT_EQ(i->EffectiveAlpha(false)[0], 255);
  // Outside the changed rectangle the alpha is the old one.
  EXPECT_EQ(i->EffectiveAlpha(false)[12], 255);
  EXPECT_GT(i->PremultipliedPlane(0)[0], (black * 255) >> 8);
}

TEST_F(OSDImageTest, UpdatePICRefusesWhatItCannotDraw) {
  Var<CVelmoraOSDImage> i = NewImage();
  std::vector<uint8_t> frame(size_t(PlanarLayout(16, 16).bufferSize), 90);
  VVelmoraMediaType type = PlanarMediaType(PlanarLayout(16, 16));
  EXPECT_EQ(i->UpdatePIC(frame.data(), int(frame.size()), type, SRect{0, 0, 8, 8}), -1);  // no picture yet
  i = Solid(16, 8, SRGBColor{0, 0, 0, 255});
  EXPECT_EQ(i->UpdatePIC(nullptr, int(frame.size()), type, SRect{0, 0, 8, 8}), -1);
  EXPECT_EQ(i->UpdatePIC(frame.data(), 0, type, SRect{0, 0, 8, 8}), -1);
  EXPECT_EQ(i->UpdatePIC(frame.data(), int(frame.size()), nullptr, SRect{0, 0, 8, 8}), -1);
  EXPECT_EQ(i->UpdatePIC(frame.data(), 100, type, SRect{0, 0, 8, 8}), -1);  // shorter than its type
  EXPECT_EQ(i->UpdatePIC(frame.data(), int(frame.size()), type, SRect{20, 20, 30, 30}), -1);  // outside
}

TEST_F(OSDImageTest, TheCacheResizesOnlyWithAResizer) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> frame(size_t(PlanarLayout(16, 16).bufferSize), 90);
  const int r = cache->Resize(PlanarMediaType(PlanarLayout(16, 16)), PlanarMediaType(PlanarLayout(32, 32)),
                              frame.data(), out, 1);
  VVelmoraSimpleVideoConverter linear =
      g_pGlobal->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Linear");
  if (linear) {
    EXPECT_GE(r, 0);
    EXPECT_GE(out.size(), size_t(PlanarLayout(32, 32).sizeY));
  } else {
    EXPECT_LT(r, 0);
  }
}

// ---- Against the numpy model ----

TEST_F(OSDImageTest, BlendEqualsTheNumpyModelOnRandomPanelsAndFrames) {
  ScratchDir dir;
  std::mt19937 rng(11);
  struct C {
    int w, h, alpha, x, y;
  } cases[] = {{64, 32, 255, 10, 6}, {40, 30, 128, -12, 9}, {100, 50, 255, 130, 100}, {24, 16, 77, 157, 3}};
  for (const C& c : cases) {
    SCOPED_TRACE(c.w);
    VVelmoraDIB b = MakeBitmap(c.w, c.h, [&](int, int) {
      const int pick = int(rng() % 4);
      const uint8_t a = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(rng());
      return SRGBColor{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), a};
    });
    Var<CVelmoraOSDImage> i = NewImage();
    ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 0), 0);
    i->SetAlpha(c.alpha);
    const SSize ps = i->GetPlaneSize();
    const size_t full = size_t(ps.width) * ps.height, quarter = full / 4;
    std::string panel;
    panel.append(reinterpret_cast<const char*>(i->PicturePlane(0)), full);
    panel.append(reinterpret_cast<const char*>(i->PicturePlane(1)), quarter);
    panel.append(reinterpret_cast<const char*>(i->PicturePlane(2)), quarter);
    panel.append(reinterpret_cast<const char*>(i->PicturePlane(3)), full);
    Frame f(176, 144);
    for (auto& v : f.bytes) v = uint8_t(rng());
    // The model reads Y, then U, then V; the engine's frame is Y, V, U.
    std::string frame(reinterpret_cast<const char*>(f.Y()), size_t(f.v.sizeY));
    frame.append(reinterpret_cast<const char*>(f.U()), size_t(f.v.sizeUV));
    frame.append(reinterpret_cast<const char*>(f.V()), size_t(f.v.sizeUV));
    ASSERT_TRUE(WriteFileBytes(dir.file("panel"), panel));
    ASSERT_TRUE(WriteFileBytes(dir.file("frame"), frame));
    const std::string cmd = "/usr/bin/python3 " + SourceTreePath("tools/osd_blend_model.py") + " " +
                            dir.file("panel") + " " + dir.file("frame") + " " + dir.file("out") + " " +
                            std::to_string(ps.width) + " " + std::to_string(ps.height) + " " +
                            std::to_string(c.alpha) + " " + std::to_string(c.x) + " " + std::to_string(c.y) +
                            " 176 144 " + std::to_string(f.v.pitchY) + " " + std::to_string(f.v.pitchUV) + " 2>&1";
    const std::string err = RunCommand(cmd);
    ASSERT_EQ(err, "");
    const std::string expected = ReadFileBytes(dir.file("out"));
    ASSERT_EQ(expected.size(), frame.size());
    f.Put(i, SPoint{c.x, c.y});
    std::string got(reinterpret_cast<const char*>(f.Y()), size_t(f.v.sizeY));
    got.append(reinterpret_cast<const char*>(f.U()), size_t(f.v.sizeUV));
    got.append(reinterpret_cast<const char*>(f.V()), size_t(f.v.sizeUV));
    EXPECT_TRUE(got == expected);
  }
}

// ---- Next to libavfilter's overlay ----

TEST_F(OSDImageTest, PanelOverAnFfmpegFrameLooksLikeTheOverlayFilters) {
  const std::string panelSource =
      "color=c=black:size=320x96,format=rgba,geq=r='X*255/W':g='Y*255/H':b='128':"
      "a='if(lt(X,40),0,min(255,(X-40)*2))'";
  const std::string frameSource = "testsrc2=size=720x576:rate=25";
  const std::string bgra = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i \"" + panelSource + "\" -frames:v 1 -f rawvideo -pix_fmt bgra -", {});
  const std::string yuv = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i " + frameSource + " -frames:v 1 -f rawvideo -pix_fmt yuv420p -", {});
  const std::string overlay = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i " + frameSource + " -f lavfi -i \"" + panelSource +
          "\" -filter_complex \"[0][1]overlay=x=100:y=200:format=yuv420\" -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
      {});
  const size_t ySize = 720 * 576, cSize = ySize / 4;
  ASSERT_EQ(bgra.size(), size_t(320 * 96 * 4));
  ASSERT_EQ(yuv.size(), ySize + 2 * cSize);
  ASSERT_EQ(overlay.size(), yuv.size());

  VVelmoraDIB b = MakeBitmap(320, 96, [&](int x, int y) {
    const auto* p = reinterpret_cast<const uint8_t*>(bgra.data()) + (size_t(y) * 320 + x) * 4;
    return SRGBColor{p[0], p[1], p[2], p[3]};
  });
  Var<CVelmoraOSDImage> i = NewImage();
  ASSERT_EQ(i->SetImage(b, SRect{}, SSize{1, 1}, SSize{}, SSize{}, 1), 0);
  // The ffmpeg frame is Y, U, V; blend into it with the U and V planes where they lie.
  std::vector<uint8_t> frame(yuv.begin(), yuv.end());
  i->PutImage(SRect{0, 0, 720, 576}, frame.data(), frame.data() + ySize, frame.data() + ySize + cSize, SPoint{100, 200},
              720, 360);
  const auto* want = reinterpret_cast<const uint8_t*>(overlay.data());
  // Only the panel's area differs from the frame; compare there.
  std::vector<uint8_t> gotArea, wantArea;
  for (int y = 200; y < 296; ++y)
    for (int x = 100; x < 420; ++x) {
      gotArea.push_back(frame[size_t(y) * 720 + x]);
      wantArea.push_back(want[size_t(y) * 720 + x]);
    }
  const double lumaPsnr = Psnr(gotArea.data(), wantArea.data(), gotArea.size());
  const double chromaPsnr =
      Psnr(frame.data() + ySize, want + ySize, 2 * cSize);  // whole chroma planes
  RecordProperty("luma_psnr", std::to_string(lumaPsnr));
  RecordProperty("chroma_psnr", std::to_string(chromaPsnr));
  EXPECT_GE(lumaPsnr, 40.0);
  EXPECT_GE(chromaPsnr, 40.0);
}

}  // namespace
}  // namespace velmora::test
