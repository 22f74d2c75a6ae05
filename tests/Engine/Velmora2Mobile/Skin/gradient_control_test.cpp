// The gradient control: its colours from the skin (the required top-left, the chain of
// defaults, clamped components), rounding scaled by the skin, what it covers, hits, and
// its pixels against a Pillow-made four-corner gradient.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

class GradientControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    colours->AddColor(US("red").get(), RGBA16(255, 0, 0, 255));
    colours->AddColor(US("green").get(), RGBA16(0, 255, 0, 255));
    colours->AddColor(US("blue").get(), RGBA16(0, 0, 255, 255));
    colours->AddColor(US("white").get(), RGBA16(255, 255, 255, 255));
    colours->AddColor(US("wild").get(), RGBA16(300, -5, 256, 128));
  }
  static std::string Hex(SRGBColor c) {
    char b[16];
    snprintf(b, sizeof b, "%08X", Pixel(c));
    return b;
  }
  std::string Corners(CControlGradient* g) {
    return Hex(g->TopLeft()) + " " + Hex(g->TopRight()) + " " + Hex(g->BottomLeft()) + " " + Hex(g->BottomRight());
  }
};

TEST_F(GradientControl, TopLeftIsRequiredAndTheOthersDefaultAlongAChain) {
  Load<CControlGradient>("<gradient tr='red'/>");
  EXPECT_LT(loaded, 0);
  EXPECT_EQ(u8(Error()), "Undefined parameter: tl");

  struct Row {
    const char* attributes;
    const char* corners;  // tl tr bl br
  } rows[] = {
      {"tl='red'", "FFFF0000 FFFF0000 FFFF0000 FFFF0000"},                      // flat
      {"tl='red' tr='green'", "FFFF0000 FF00FF00 FFFF0000 FF00FF00"},           // horizontal
      {"tl='red' bl='blue'", "FFFF0000 FFFF0000 FF0000FF FFFF0000"},            // br follows tr, not bl
      {"tl='red' bl='blue' br='blue'", "FFFF0000 FFFF0000 FF0000FF FF0000FF"},  // vertical
      {"tl='red' tr='green' bl='blue' br='white'", "FFFF0000 FF00FF00 FF0000FF FFFFFFFF"},
      {"tl='wild'", "80FF00FF 80FF00FF 80FF00FF 80FF00FF"},  // 300 -> 255, -5 -> 0, 256 -> 255
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attributes);
    Var<CControlGradient> g = Load<CControlGradient>(std::string("<gradient ") + r.attributes + "/>");
    ASSERT_EQ(loaded, 0) << u8(Error());
    EXPECT_EQ(Corners(g.get()), r.corners);
    // Clones copy every setting.
    Var<CControlGradient> live = Live(g.get(), SRect{0, 0, 10, 10});
    EXPECT_EQ(Corners(live.get()), r.corners);
  }
}

TEST_F(GradientControl, RoundingFollowsTheSkinScaleAndCoveringNeedsAPlainGradient) {
  server->SetScale(fixpoint<8>(384));
  Var<CControlGradient> g = Load<CControlGradient>("<gradient tl='red' round='4'/>");
  EXPECT_EQ(g->Radius(), 6);
  server->SetScale(fixpoint<8>(256));

  struct Row {
    const char* attributes;
    int inside;  // CheckPaint of a rectangle inside
  } rows[] = {
      {"tl='red'", 0},
      {"tl='#00000000'", 0},  // colours' own alpha does not count without the flag
      {"tl='red' alpha='true'", 1},
      {"tl='red' antialiasing='true'", 1},
      {"tl='red' round='2'", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attributes);
    Var<CControlGradient> live =
        Live(Load<CControlGradient>(std::string("<gradient ") + r.attributes + "/>").get(), SRect{10, 10, 50, 30});
    const SRect inside{12, 12, 40, 20}, across{0, 12, 40, 20};
    EXPECT_EQ(live->CheckPaint(&inside), r.inside);
    EXPECT_EQ(live->CheckPaint(&across), 1);
    EXPECT_EQ(live->CheckPaint(nullptr), 1);
  }
}

TEST_F(GradientControl, FourTransparentBlackCornersLetHitsThrough) {
  Var<CControlGradient> clear = Live(Load<CControlGradient>("<gradient tl='#00000000'/>").get(), SRect{0, 0, 10, 10});
  EXPECT_FALSE(clear->GetGlyphAt(SPoint{5, 5}));
  EXPECT_EQ(clear->OnAction(SPoint{5, 5}, SInterAction{kGlyphActionPress, 1}), kGlyphActionTaken);
  Var<CControlGradient> one =
      Live(Load<CControlGradient>("<gradient tl='#00000000' br='#01000000'/>").get(), SRect{0, 0, 10, 10});
  EXPECT_TRUE(one->GetGlyphAt(SPoint{5, 5}));
  EXPECT_FALSE(one->GetGlyphAt(SPoint{10, 5})) << "right edge excluded";
}

// The canvas's pixels of a gradient glyph painted at an offset, against Pillow's.
TEST_F(GradientControl, PixelsMatchAFourCornerReference) {
  struct Row {
    const char *tl, *tr, *bl, *br;
  } rows[] = {
      {"#FF000000", "#FFFF0000", "#FF0000FF", "#00FFFFFF"},
      {"#FF102030", "#80F0E0D0", "#FF00FF00", "#FFFF00FF"},
      {"#FFFFFFFF", "#FF000000", "#FFFFFFFF", "#FF000000"},
  };
  const int w = 37, h = 23;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.tl) + r.tr + r.bl + r.br);
    Var<CControlGradient> live = Live(Load<CControlGradient>(std::string("<gradient tl='") + r.tl + "' tr='" + r.tr +
                                                             "' bl='" + r.bl + "' br='" + r.br + "'/>")
                                          .get(),
                                      SRect{100, 50, 100 + w, 50 + h});
    Var<CVelmoraCanvas> canvas = Canvas(w + 4, h + 4, 0xFF808080);
    ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{98, 48}, nullptr), 0);
    auto hex = [](const char* c) { return std::string("0x") + (c + 1); };
    const std::string out =
        RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/gradient_reference.py") + " " +
                   std::to_string(w) + " " + std::to_string(h) + " " + hex(r.tl) + " " + hex(r.tr) + " " +
                   hex(r.bl) + " " + hex(r.br));
    std::istringstream in(out);
    int worst = 0, count = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::string word;
        ASSERT_TRUE(in >> word) << "reference ended at " << x << "," << y;
        const uint32_t want = uint32_t(std::stoul(word, nullptr, 16)), got = At(canvas.get(), 2 + x, 2 + y);
        for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((want >> s) & 0xFF) - int((got >> s) & 0xFF)));
        ++count;
      }
    EXPECT_EQ(count, w * h);
    EXPECT_LE(worst, 3) << "integer steps against exact mixing";
    // The border stays untouched.
    EXPECT_EQ(At(canvas.get(), 1, 2), 0xFF808080u);
    EXPECT_EQ(At(canvas.get(), 2 + w, 2), 0xFF808080u);
  }
}

TEST_F(GradientControl, PaintsWithinTheDirtyRectangleAndBlendsWithAlpha) {
  Var<CControlGradient> live =
      Live(Load<CControlGradient>("<gradient tl='#80FF0000' alpha='true'/>").get(), SRect{0, 0, 10, 10});
  Var<CVelmoraCanvas> canvas = Canvas(10, 10, 0xFF0000FF);
  const SRect dirty{2, 2, 4, 4};
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, &dirty), 0);
  EXPECT_EQ(At(canvas.get(), 0, 0), 0xFF0000FFu);
  EXPECT_EQ(At(canvas.get(), 2, 2), BaseMix32(0xFF0000FFu, 0x80FF0000u, 0x80));
  const SRect away{20, 20, 30, 30};
  EXPECT_NE(live->OnPaint(canvas.get(), SPoint{}, &away), 0);
}

}  // namespace
}  // namespace velmora::test
