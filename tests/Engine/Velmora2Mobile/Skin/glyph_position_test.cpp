// The glyph base: geometry read from skin elements and laid out in a parent (one table),
// the bound and enabled state, SetPosition's Resize and Move, property subscriptions,
// ComparePropertyName, MoveRect2's scrolling and its fallback, and the hollow control.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/FakeStyleServer.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

class GlyphPositionTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    log = NewLog();
    server = Var<FakeStyleServer>(VelmoraNew<FakeStyleServer>());
  }
  void TearDown() override {
    server = nullptr;
    ServicesTest::TearDown();
  }
  TCallLog log;
  Var<FakeStyleServer> server;
};

struct GeometryCase {
  const char* element;  // attributes of a <g .../> element
  SRect parent;
  SRect expected;
  const char* error;  // "" when the load succeeds
};

TEST_F(GlyphPositionTest, GeometryFromTheElementAndTheLayoutRule) {
  const SRect p100{0, 0, 100, 100};
  const GeometryCase cases[] = {
      // A default prototype fills its parent.
      {"", SRect{10, 20, 110, 70}, SRect{10, 20, 110, 70}, "Can't determine geometry"},
      {"position='parent'", SRect{10, 20, 110, 70}, SRect{10, 20, 110, 70}, ""},
      {"topleft='5,5,0,0' prefSize='40,20'", p100, SRect{5, 5, 45, 25}, ""},
      // bottomright alone ends at the anchor and starts the preferred size before it.
      {"bottomright='-5,-5,256,256' prefSize='40,20'", p100, SRect{55, 75, 95, 95}, ""},
      // A fraction of 128 over an odd width takes the floor, also below 0.
      {"topleft='0,0,128,0' bottomright='0,0,256,256'", SRect{0, 0, 101, 10}, SRect{50, 0, 101, 10}, ""},
      {"topleft='0,0,128,0' bottomright='0,0,256,256'", SRect{0, 0, -3, 10}, SRect{-2, 0, -3, 10}, ""},
      {"topleft='1,2,0,0' topright='-1,2,256,0' prefSize='0,30'", p100, SRect{1, 2, 99, 32}, ""},
      {"topleft='1,2,0,0' bottomleft='1,-2,0,256' prefSize='40,0'", p100, SRect{1, 2, 41, 98}, ""},
      {"topleft='1,2,0,0' bottomright='-3,-4,256,256' prefSize='7,7'", p100, SRect{1, 2, 97, 96}, ""},
      {"topright='-1,2,256,0' bottomright='-3,-4,256,256' prefSize='40,7'", p100, SRect{59, 2, 97, 96}, ""},
      {"bottomleft='1,-2,0,256' bottomright='-3,-4,256,256' prefSize='7,30'", p100, SRect{1, 68, 97, 96}, ""},
      {"topright='-1,2,256,0' prefSize='40,30'", p100, SRect{59, 2, 99, 32}, ""},
      // bottomleft without topleft and bottomright: topright is ignored.
      {"bottomleft='1,-2,0,256' topright='0,0,0,0' prefSize='40,30'", p100, SRect{1, 68, 41, 98}, ""},
      {"position='middle' prefSize='40,30'", p100, SRect{0, 0, 100, 100}, "Can't determine geometry"},
      // A value error stops the walk before the geometry and keeps the anchors.
      {"topleft='5,5' bottomright='0,0,256,256'", p100, SRect{0, 0, 100, 100}, "Bad anchor"},
      {"prefSize='4' topleft='5,5,0,0'", p100, SRect{0, 0, 100, 100}, "Bad size"},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.element);
    server->error.clear();
    VVelmoraXMLTag element = FirstElement(std::string("<g ") + c.element + " property='named'/>");
    ASSERT_TRUE(element);
    Var<CControlHollow> glyph(VelmoraNew<CControlHollow>());
    const int r = glyph->LoadGlyphPosition(element, server);
    EXPECT_EQ(u8(server->error), c.error);
    EXPECT_EQ(r < 0, *c.error != 0);
    EXPECT_EQ(Rect(glyph->GetPrefPosition(c.parent)), Rect(c.expected));
    // The placed element's property is read only after a successful geometry.
    EXPECT_EQ(GlyphName(glyph), *c.error ? "?" : "named");
  }
}

TEST_F(GlyphPositionTest, ScaleModeAndStyleAttributes) {
  Var<CControlHollow> glyph(VelmoraNew<CControlHollow>());
  glyph->LoadGlyphPosition(FirstElement("<g scale2='2' topleft='0,0,0,0' bottomright='1,1,0,0'/>"), server);
  EXPECT_EQ(server->scales, (std::vector<int>{2, 2}));

  // The style's property name is what a placed element without a property keeps.
  EXPECT_EQ(glyph->LoadGlyphStyle(FirstElement("<g prefSize='12,34' property='style'/>"), server), 0);
  EXPECT_EQ(glyph->GetPrefSize(), (SSize{12, 34}));
  EXPECT_EQ(GlyphName(glyph), "style");
  EXPECT_EQ(glyph->LoadGlyphPosition(FirstElement("<g position='parent' property='placed'/>"), server), 0);
  EXPECT_EQ(GlyphName(glyph), "placed");
  EXPECT_EQ(glyph->LoadGlyphPosition(FirstElement("<g position='parent'/>"), server), 0);
  EXPECT_EQ(GlyphName(glyph), "style");
}

// A glyph that counts PropertyNameUpdated and bound computations.
class CountingGlyph : public CControlHollow {
 public:
  void PropertyNameUpdated() override { ++nameUpdates; }
  SRect CalcBoundRectInt() override {
    ++boundComputations;
    return CControlHollow::CalcBoundRectInt();
  }
  void Resize(const SRect& n, const SRect& o) override { calls.push_back("resize " + Rect(n) + " from " + Rect(o)); }
  void Move(const SRect& n, const SRect& o) override { calls.push_back("move " + Rect(n) + " from " + Rect(o)); }
  int nameUpdates = 0;
  int boundComputations = 0;
  std::vector<std::string> calls;
};

TEST_F(GlyphPositionTest, StyleLoadTellsOfTheNameEvenAfterAFailure) {
  Var<CountingGlyph> glyph(VelmoraNew<CountingGlyph>());
  EXPECT_LT(glyph->LoadGlyphStyle(FirstElement("<g prefSize='x' property='p'/>"), server), 0);
  EXPECT_EQ(glyph->nameUpdates, 1);
  EXPECT_EQ(GlyphName(glyph), "?");
  // Without a property a position load does not call it.
  EXPECT_EQ(glyph->LoadGlyphPosition(FirstElement("<g position='parent'/>"), server), 0);
  EXPECT_EQ(glyph->nameUpdates, 1);
}

TEST_F(GlyphPositionTest, SetPositionResizesOrMovesAndAlwaysRecomputesTheBound) {
  Var<CountingGlyph> glyph(VelmoraNew<CountingGlyph>());
  glyph->SetPosition(SRect{0, 0, 10, 10}, false);
  glyph->SetPosition(SRect{5, 5, 15, 15}, false);
  const int before = glyph->boundComputations;
  glyph->SetPosition(SRect{5, 5, 15, 15}, true);
  EXPECT_EQ(glyph->boundComputations, before + 1);
  EXPECT_EQ(glyph->calls, (std::vector<std::string>{"resize 0,0,10,10 from 0,0,0,0", "move 5,5,15,15 from 0,0,10,10"}));
  EXPECT_EQ(Rect(glyph->GetBound()), "5,5,15,15");
  EXPECT_EQ(glyph->UpdatePosition(SRect{0, 0, 3, 3}), 0);
  EXPECT_EQ(Rect(glyph->GetPosition()), "0,0,3,3");
}

TEST_F(GlyphPositionTest, DisabledGlyphHasAnEmptyBound) {
  Var<CControlHollow> glyph(VelmoraNew<CControlHollow>());
  glyph->SetPosition(SRect{10, 10, 20, 20}, false);
  EXPECT_TRUE(glyph->HitTest(SPoint{10, 10}));
  EXPECT_FALSE(glyph->HitTest(SPoint{20, 10}));
  EXPECT_EQ(glyph->OnActionNormal(SPoint{15, 15}, SInterAction(3, 0)), kGlyphActionTaken);
  const SRect dirty{0, 0, 100, 100}, away{50, 50, 60, 60};
  EXPECT_EQ(glyph->OnPaint(nullptr, SPoint{}, &dirty), 0);
  EXPECT_EQ(glyph->OnPaint(nullptr, SPoint{}, &away), 1);
  EXPECT_EQ(glyph->OnPaint(nullptr, SPoint{}, nullptr), 0);
  EXPECT_EQ(glyph->CheckPaint(&dirty), 1);

  EXPECT_EQ(glyph->Enable(false), 0);
  EXPECT_EQ(glyph->Enable(false), 1);
  EXPECT_FALSE(glyph->IsEnabled());
  EXPECT_EQ(Rect(glyph->GetBound()), "0,0,0,0");
  EXPECT_FALSE(glyph->HitTest(SPoint{15, 15}));
  EXPECT_EQ(glyph->OnActionNormal(SPoint{15, 15}, SInterAction(3, 0)), 0);
  EXPECT_EQ(glyph->OnPaint(nullptr, SPoint{}, &dirty), 1);
  EXPECT_EQ(glyph->Enable(true), 0);
  EXPECT_EQ(Rect(glyph->GetBound()), "10,10,20,20");
}

TEST_F(GlyphPositionTest, ComparePropertyName) {
  Var<CControlHollow> glyph(VelmoraNew<CControlHollow>());
  EXPECT_FALSE(glyph->ComparePropertyName(UStr(u"menu.text"), u".text"));  // no name yet
  glyph->ForcePropertyName(UStr(u"menu"));
  EXPECT_TRUE(glyph->ComparePropertyName(UStr(u"menu.text"), u".text"));
  EXPECT_FALSE(glyph->ComparePropertyName(UStr(u"menu.tex"), u".text"));
  EXPECT_FALSE(glyph->ComparePropertyName(UStr(u"menu.text"), u".txt"));
  EXPECT_FALSE(glyph->ComparePropertyName(nullptr, u".text"));
  EXPECT_FALSE(glyph->ComparePropertyName(UStr(u"menu.text"), nullptr));
  glyph->ForcePropertyName(UStr(u"men"));
  EXPECT_FALSE(glyph->ComparePropertyName(UStr(u"menu.text"), u".text"));
  EXPECT_TRUE(glyph->ComparePropertyName(UStr(u"men"), u""));
}

TEST_F(GlyphPositionTest, SubscriptionsFollowTheCallbackAndTheName) {
  Var<RecordingRoot> root(VelmoraNew<RecordingRoot>());
  Var<TestLeaf> leaf = Make<TestLeaf>(u"volume", log);
  leaf->listens = {u"volume.text", u"volume.position"};
  leaf->SetCallback(root);
  EXPECT_EQ(root->bank->ListenerCount(UStr(u"volume.text")), 1);
  root->bank->SetProperty(nullptr, UStr(u"volume.position"), IntValue(3));
  EXPECT_EQ(*log, (std::vector<std::string>{"volume:volume.position=i:3"}));
  leaf->listens = {u"other"};
  leaf->ForcePropertyName(UStr(u"renamed"));  // the stored names leave, the new list joins
  EXPECT_EQ(root->bank->ListenerCount(UStr(u"volume.text")), 0);
  EXPECT_EQ(root->bank->ListenerCount(UStr(u"other")), 1);
  EXPECT_EQ(leaf->SetCallback(nullptr), 0);
  EXPECT_EQ(root->bank->ListenerCount(UStr(u"other")), 0);
  EXPECT_EQ(leaf->GetCallback(), nullptr);
  // UpdateCallback replaces the callback only.
  EXPECT_TRUE(leaf->UpdateCallback(root));
  EXPECT_FALSE(leaf->UpdateCallback(root));
  EXPECT_EQ(root->bank->ListenerCount(UStr(u"other")), 0);
  leaf->UpdateCallback(nullptr);
}

TEST_F(GlyphPositionTest, UpdateBoundAllInvalidatesTheUnion) {
  Var<RecordingRoot> root(VelmoraNew<RecordingRoot>());
  Var<TestLeaf> leaf = Make<TestLeaf>(u"g", log);
  leaf->UpdateBoundAll(true);  // no callback: only the bound
  leaf->SetCallback(root);
  leaf->SetPosition(SRect{0, 0, 10, 10}, false);
  leaf->Enable(false);
  leaf->UpdateBoundAll(true);
  leaf->SetPosition(SRect{20, 20, 30, 30}, false);
  leaf->Enable(true);
  leaf->UpdateBoundAll(true);  // old bound empty: the new one alone
  leaf->SetPosition(SRect{25, 5, 35, 15}, false);
  // The bound already follows the position; the old one is remembered from UpdateBoundAll.
  leaf->Enable(false);
  leaf->Enable(true);
  leaf->UpdateBoundAll(false);
  EXPECT_EQ(root->Take(),
            (std::vector<std::string>{"bound g", "inv g 0,0,0,0", "bound g", "inv g 20,20,30,30", "bound g"}));
  leaf->InvalidateAll();
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv g all"}));
  leaf->SetCallback(nullptr);
}

struct ScrollCase {
  SRect rect;
  SPoint to;
  SRect clip;
  int moveAnswer;
  std::vector<std::string> calls;
};

TEST_F(GlyphPositionTest, MoveRect2ScrollsWhereItCanAndInvalidatesTheRest) {
  const SRect clip{0, 0, 100, 50};
  const ScrollCase cases[] = {
      // Down by 10: the visible 40 rows move, the top strip is uncovered.
      {SRect{0, 0, 100, 100}, SPoint{0, 10}, clip, 0, {"move g 0,0,100,40 -> 0,10", "inv g 0,0,100,10"}},
      {SRect{0, 0, 100, 100}, SPoint{0, -10}, clip, 0, {"move g 0,10,100,50 -> 0,0", "inv g 0,40,100,50"}},
      {SRect{0, 0, 100, 40}, SPoint{20, 0}, clip, 0, {"move g 0,0,80,40 -> 20,0", "inv g 0,0,20,40"}},
      {SRect{0, 0, 100, 40}, SPoint{-20, 0}, clip, 0, {"move g 20,0,100,40 -> 0,0", "inv g 80,0,100,40"}},
      // A diagonal move over itself never scrolls.
      {SRect{0, 0, 40, 40}, SPoint{5, 5}, clip, 0, {"inv g 0,0,40,40", "inv g 5,5,45,45"}},
      // A diagonal move away from itself tries, and the uncovered area is the old place.
      {SRect{0, 0, 10, 10}, SPoint{20, 20}, clip, 0, {"move g 0,0,10,10 -> 20,20", "inv g 0,0,10,10"}},
      // The callback could not move the pixels: both places are repainted.
      {SRect{0, 0, 100, 100}, SPoint{0, 10}, clip, 1,
       {"move g 0,0,100,40 -> 0,10", "inv g 0,0,100,50", "inv g 0,10,100,50"}},
      {SRect{0, 0, 100, 100}, SPoint{0, 0}, clip, 0, {}},
  };
  Var<RecordingRoot> root(VelmoraNew<RecordingRoot>());
  Var<TestLeaf> leaf = Make<TestLeaf>(u"g", log);
  leaf->MoveRect2(SRect{0, 0, 10, 10}, SPoint{0, 5}, clip);  // no callback: nothing
  leaf->SetCallback(root);
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(Rect(c.rect) + " to " + std::to_string(c.to.x) + "," + std::to_string(c.to.y));
    root->moveAnswer = c.moveAnswer;
    leaf->MoveRect2(c.rect, c.to, c.clip);
    EXPECT_EQ(root->Take(), c.calls);
  }
  leaf->SetCallback(nullptr);
}

TEST_F(GlyphPositionTest, HollowGlyphFacetsAndClone) {
  Var<CControlHollow> hollow(VelmoraNew<CControlHollow>());
  IVelmoraObject* root = hollow->QueryInterfaceID(GID_IVelmoraObject);
  for (unsigned id : {GID_IVelmoraObject, GID_IVelmoraMediaInteractivity, GID_IVelmoraMobileGlyph,
                      GID_IVelmoraMobileStyle, GID_IVelmoraMobilePropertyListener,
                      GID_IVelmoraMobileGlyphServicesCallback, GID_IVelmoraModule})
    EXPECT_NE(root->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraMobileGlyphParent), nullptr);
  EXPECT_EQ(std::u16string(hollow->GetTagName()), u"hollow");
  EXPECT_TRUE(hollow->IsDIBForced());

  hollow->ForcePropertyName(UStr(u"h"));
  hollow->SetAnchors(SAnchorPoint{1, 2, 3, 4}, SAnchorPoint{5, 6, 7, 8});
  hollow->SetPrefSize(SSize{9, 10});
  hollow->SetPosition(SRect{1, 1, 5, 5}, false);
  hollow->HideGlyph(nullptr, true, false);
  hollow->Enable(false);
  VVelmoraMobileStyle clone = hollow->CloneStyle();
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->OnAction(SPoint{2, 2}, SInterAction(3, 0)), 0);
  EXPECT_EQ(GlyphName(clone), "h");
  EXPECT_EQ(clone->GetPrefSize(), (SSize{9, 10}));
  EXPECT_EQ(Rect(clone->GetPrefPosition(SRect{0, 0, 256, 256})), "4,6,12,14");
  EXPECT_EQ(Rect(clone->GetPosition()), "0,0,0,0");  // placed afresh by its parent
  EXPECT_FALSE(clone->IsEnabled());
  EXPECT_FALSE(static_cast<CControlHollow*>(clone.get())->IsHidden());
  EXPECT_NE(clone->GetRC(), hollow->GetRC());
  EXPECT_EQ(hollow->FindGlyph(UStr(u"h"), true).get(), static_cast<IVelmoraMobileGlyph*>(hollow.get()));
  EXPECT_FALSE(hollow->FindGlyph(UStr(u"x"), true));
  EXPECT_FALSE(hollow->FindGlyph(nullptr, true));
}

}  // namespace
}  // namespace velmora::test
