// The glider: a held press handed from child to child (the first gets a leave), fast
// moves filled in with steps of at most 8 px, no transfer without the primary button,
// and a release that ends the drag.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlGlider.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

// A leaf that logs the x of every move reaching it.
class PointLeaf : public CMobileGlyphPosition {
 public:
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(); }
  const char16_t* GetTagName() override { return u"pointleaf"; }
  int OnAction(SPoint p, SInterAction a) override {
    if (a.kind == kGlyphActionMove) xs.push_back(p.x);
    return HitTest(p) ? kGlyphActionTaken : 0;
  }
  std::vector<int> xs;
};

class GliderTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    log = NewLog();
    glider = VelmoraNew<CControlGlider>();
  }
  // Five keys of 40 x 20 side by side, each logging what reaches it.
  void Keys() {
    for (int i = 0; i < 5; ++i) {
      const std::u16string name = u"k" + std::u16string(1, char16_t(u'0' + i));
      Var<TestLeaf> key = Make<TestLeaf>(name.c_str(), log);
      key->SetAnchors(SAnchorPoint{40 * i, 0, 0, 0}, SAnchorPoint{40 * i + 40, 20, 0, 0});
      glider->AddChild(key.get(), false, false, true, nullptr);
    }
    glider->SetPosition(SRect{0, 0, 200, 20}, false);
  }
  int Act(int kind, int x, int button = 1) { return glider->OnAction(SPoint{x, 10}, SInterAction(kind, button)); }
  void TearDown() override {
    glider = nullptr;
    ServicesTest::TearDown();
  }
  V Take() {
    V out;
    out.swap(*log);
    return out;
  }

  TCallLog log;
  Var<CControlGlider> glider;
};

TEST_F(GliderTest, AHeldPressPassesFromKeyToKey) {
  Keys();
  EXPECT_NE(Act(kGlyphActionPress, 10), 0);
  EXPECT_TRUE(glider->IsDragging());
  EXPECT_EQ(Take(), V({"k0:act 3"}));
  // 6 px: one move, still on the first key.
  Act(kGlyphActionMove, 16);
  EXPECT_EQ(Take(), V({"k0:act 1"}));
  // 30 px: steps at 20 and 30, then the move reaches the second key: the first gets a
  // leave, the second a press, which answers for the move.
  EXPECT_NE(Act(kGlyphActionMove, 46), 0);
  EXPECT_EQ(Take(), V({"k0:act 1", "k0:act 1", "k0:leave", "k1:act 3"}));
  // Without the primary button nothing is pressed: steps and the move as they are.
  Act(kGlyphActionMove, 86, 0);
  EXPECT_EQ(Take(), V({"k1:act 1", "k1:act 1", "k1:act 1", "k1:act 1", "k1:leave", "k2:act 1"}));
  // A release ends the drag: the next move starts where it is, without steps through the
  // keys between.
  Act(kGlyphActionRelease, 86);
  EXPECT_FALSE(glider->IsDragging());
  EXPECT_EQ(Take(), V({"k2:act 4"}));
  Act(kGlyphActionMove, 190, 0);
  EXPECT_EQ(Take(), V({"k2:leave", "k4:act 1"}));
  Act(kGlyphActionLeave, 190);
  EXPECT_FALSE(glider->IsDragging());
}

TEST_F(GliderTest, FastMovesAreFilledInWithStepsOfAtMostEightPixels) {
  struct Row {
    int from, to;
    std::vector<int> xs;  // the moves delivered, the final one included
  } rows[] = {
      {10, 50, {18, 26, 34, 42, 50}},  // 40 px: four steps of 8 and the move
      {10, 20, {20}},                  // 10 px: one move
      {10, 25, {25}},                  // 15 px: f = 1
      {10, 26, {18, 26}},              // 16 px: f = 2, one step
      {50, 10, {42, 34, 26, 18, 10}},  // backwards
      {0, 800, {800}},                 // f = 100: no steps
      {0, 1000, {1000}},               // 1,000 px: no steps
  };
  Var<PointLeaf> leaf = VelmoraNew<PointLeaf>();
  leaf->SetAnchors(SAnchorPoint{0, 0, 0, 0}, SAnchorPoint{0, 0, 256, 256});
  glider->AddChild(leaf.get(), false, false, true, nullptr);
  glider->SetPosition(SRect{0, 0, 1200, 20}, false);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
    Act(kGlyphActionPress, r.from);
    leaf->xs.clear();
    Act(kGlyphActionMove, r.to);
    EXPECT_EQ(leaf->xs, r.xs);
    Act(kGlyphActionRelease, r.to);
  }
  // f = 99: 98 steps, none longer than 8 px.
  Act(kGlyphActionPress, 0);
  leaf->xs.clear();
  Act(kGlyphActionMove, 799);
  ASSERT_EQ(leaf->xs.size(), 99u);
  for (size_t i = 1; i < leaf->xs.size(); ++i) EXPECT_LE(leaf->xs[i] - leaf->xs[i - 1], 9) << i;
  EXPECT_EQ(leaf->xs.back(), 799);
}

}  // namespace
}  // namespace velmora::test
