// Pointer actions carried back through a chain of video stages: the geometry conversion,
// the walk from the screen towards the source and where it stops, and the geometry
// object made from media types.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Media/Core/MediaInterManager.h"
#include "Engine/Media/Core/MediaInterSimpleGeometry.h"
#include "tests/support/MediaKit.h"

using namespace velmora;

namespace {

// Builds a geometry in one expression so that table rows stay short. Source is the stage's input
// picture and destination its output picture; a rotation of 1 is a quarter turn.
SInterSimplePipeGeometry Geometry(SRect source, int sourceRotation, SRect destination, int destinationRotation) {
  SInterSimplePipeGeometry g;
  g.source = source;
  g.sourceRotation = sourceRotation;
  g.destination = destination;
  g.destinationRotation = destinationRotation;
  return g;
}

// MapBack scales each axis by source size over destination size: 320 * 1280 / 640 = 640 and 180 *
// 720 / 360 = 360. An empty rectangle on either side gives the origin, as there is no usable
// scale.
TEST(InterGeometry, APointGoesFromTheOutputPictureToTheInputPicture) {
  const SRect hd{0, 0, 1280, 720}, half{0, 0, 640, 360}, portrait{0, 0, 720, 1280};
  struct Case {
    SInterSimplePipeGeometry g;
    // The point given lies in the destination picture and the expected one in the source picture,
    // against the direction in which the video flows.
    SPoint in, out;
  } cases[] = {
      {Geometry(hd, 0, half, 0), {320, 180}, {640, 360}},
      {Geometry(hd, 0, half, 0), {1, 1}, {2, 2}},
      {Geometry(half, 0, hd, 0), {3, 3}, {2, 2}},        // 1.5 rounds half away from zero
      {Geometry(half, 0, hd, 0), {-3, -3}, {-2, -2}},
      {Geometry(portrait, 1, hd, 0), {1280, 0}, {720, 1280}},  // a quarter turn between them
      {Geometry(portrait, 1, hd, 0), {0, 720}, {0, 0}},
      {Geometry(hd, 0, SRect{}, 0), {5, 5}, {0, 0}},            // an empty frame
      {Geometry(SRect{0, 0, 0, 10}, 0, hd, 0), {5, 5}, {0, 0}},
  };
  for (const Case& c : cases) {
    // In the two turned rows the axes swap: source x is 720 - y and source y is x. So (1280, 0)
    // gives (720, 1280), and (0, 720) gives (0, 0).
    const SPoint p = CMediaInterManager::MapBack(c.g, c.in);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
}

// A chain element: optional geometry, optional own conversion (adds shift), optional
// interactivity (answers `answer`, records the points it was offered).
using StageBase = CImplements3<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                               IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>,
                               IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>, CVelmoraObject>;
// One class plays every role in the chain. It implements all three interfaces, and the flags
// decide which of them it admits to.
class Stage : public StageBase {
 public:
  // The tests set these before SetChain, so the answers are the same whenever the manager queries
  // the stage.
  bool interactive = false, hasGeometry = false, converts = false;
  int answer = 0;
  SInterSimplePipeGeometry geometry;
  SPoint shift;
  // One entry for each offer, in order. An empty list shows that the walk never offered this stage
  // an action.
  std::vector<SPoint> offered;
  // An answer of 0 lets the walk go on; any other value tested here ends it and becomes the
  // manager's result.
  int OnAction(SPoint p, SInterAction) override {
    offered.push_back(p);
    return answer;
  }
  int GetGeometry(SInterSimplePipeGeometry* g) override {
    *g = geometry;
    return 0;
  }
  // The new point is built whole before it is stored, so out and in may be the same point.
  int TransformBackward(SPoint* out, const SPoint* in) override {
    *out = SPoint{in->x + shift.x, in->y + shift.y};
    return 0;
  }
  // Without this filter the base would answer for all three interfaces and every stage would look
  // interactive and converting. Other ids pass straight to the base.
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if ((id == GID_IVelmoraMediaInteractivity && !interactive) ||
        (id == GID_IVelmoraMediaInterSimplePipe && !hasGeometry) || (id == GID_IVelmoraMediaInterPipe && !converts))
      return nullptr;
    return StageBase::QueryInterfaceID(id);
  }
};

class InterManagerTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    mapper = VelmoraNew<CMediaInterManager>();
    for (int i = 0; i < 3; ++i) stages.push_back(VelmoraNew<Stage>());
  }
  // Stages and manager are released before the base fixture goes down.
  void TearDown() override {
    stages.clear();
    mapper.Release();
    ServicesTest::TearDown();
  }
  // Keeps the vector's order, so stages[0] is next to the source and stages[2] next to the screen.
  // Called once the stages are configured.
  void SetChain() {
    VSmartArray chain(VelmoraCreate);
    for (auto& s : stages) chain->Add(s->QueryInterfaceID(GID_IVelmoraObject));
    mapper->SetChain(chain->Enumerate(false));
  }
  Var<CMediaInterManager> mapper;
  std::vector<Var<Stage>> stages;  // source side first
};

TEST_F(InterManagerTest, TheWalkGoesFromTheScreenToTheSourceConvertingAtEachStage) {
  // source <- [0: scales by 2] <- [1: interactive] <- [2: shifts by +10 itself] <- screen
  stages[0]->hasGeometry = true;
  stages[0]->geometry = Geometry(SRect{0, 0, 1280, 720}, 0, SRect{0, 0, 640, 360}, 0);
  stages[1]->interactive = true;
  stages[2]->converts = true;
  stages[2]->shift = SPoint{10, 10};
  SetChain();
  SPoint out;
  const SPoint in{100, 50};
  EXPECT_EQ(mapper->TransformBackward(&out, &in), 0);
  // Stage 2 shifts (100, 50) to (110, 60), stage 1 has no conversion and passes it on, and stage 0
  // doubles it to (220, 120).
  EXPECT_EQ(out, (SPoint{220, 120}));
  EXPECT_TRUE(stages[1]->offered.empty()) << "no action, no offer";
  // An action is offered in the stage's output coordinates; nobody takes it.
  EXPECT_EQ(mapper->OnAction(in, SInterAction(3, 1)), 0);
  ASSERT_EQ(stages[1]->offered.size(), 1u);
  // Stage 2 has already converted the point and stage 0 has not, which shows that the offer is
  // made in the middle of the walk.
  EXPECT_EQ(stages[1]->offered[0], (SPoint{110, 60}));
  EXPECT_EQ(mapper->TransformBackward(nullptr, &in), kMediaFailed);
  EXPECT_EQ(mapper->TransformBackward(&out, nullptr), kMediaFailed);
}

// Stage 2 is asked first and answers 0, so stage 1 is asked too. Its answer comes back unchanged,
// and stage 0 is never offered the action.
TEST_F(InterManagerTest, TheFirstStageThatTakesTheActionEndsTheWalk) {
  for (auto& s : stages) s->interactive = true;
  stages[2]->answer = 0;
  stages[1]->answer = 0x7F00;
  SetChain();
  EXPECT_EQ(mapper->OnAction(SPoint{1, 2}, SInterAction(3, 1)), 0x7F00);
  EXPECT_EQ(stages[2]->offered.size(), 1u);
  EXPECT_EQ(stages[1]->offered.size(), 1u);
  EXPECT_TRUE(stages[0]->offered.empty());
}

// An empty geometry does not break off the walk: stage 1 is still offered the action, at (0, 0) in
// place of (50, 60).
TEST_F(InterManagerTest, AnEmptyFrameSendsThePointToTheOriginForTheRestOfTheWalk) {
  stages[2]->hasGeometry = true;  // all zero: empty
  stages[1]->interactive = true;
  SetChain();
  EXPECT_EQ(mapper->OnAction(SPoint{50, 60}, SInterAction(1, 0)), 0);
  ASSERT_EQ(stages[1]->offered.size(), 1u);
  EXPECT_EQ(stages[1]->offered[0], (SPoint{0, 0}));
}

// GetGeometry succeeds only once both frames are filled, so the test sets one side at a time and
// then empties them again.
TEST_F(InterManagerTest, GeometryFromMediaTypes) {
  Var<CMediaInterSimpleGeometry> g(VelmoraNew<CMediaInterSimpleGeometry>());
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaOps ops(VelmoraCreate);
  // The height is negative here, yet the frame read back below is 720 high: the sign does not
  // reach the geometry.
  SBitmapInfoHeader big = test::BitmapHeader(1280, -720, VelmoraFourCC("YV12"), 12);
  SBitmapInfoHeader small = test::BitmapHeader(640, 360, VelmoraFourCC("YV12"), 12);
  // The rotation is written into the header before a media type is made from it, and comes back as
  // the destination's rotation.
  ops->SetRotationToBitmapInfoHeader(&small, 1);
  SInterSimplePipeGeometry out;
  EXPECT_EQ(g->GetGeometry(&out), kMediaNotSupported);
  g->SetMediaType(records->CreateDShowVideoType(0, &big, 0, 0));
  EXPECT_EQ(g->GetGeometry(&out), kMediaNotSupported) << "the output frame is still empty";
  g->SetDestMediaType(records->CreateDShowVideoType(0, &small, 0, 0));
  ASSERT_EQ(g->GetGeometry(&out), 0);
  EXPECT_EQ(out.source, (SRect{0, 0, 1280, 720}));
  EXPECT_EQ(out.destination, (SRect{0, 0, 640, 360}));
  EXPECT_EQ(out.sourceRotation, 0);
  EXPECT_EQ(out.destinationRotation, 1);
  EXPECT_EQ(g->GetGeometry(nullptr), kMediaFailed);
  // A null type empties its frame and keeps its rotation.
  g->SetDestMediaType(nullptr);
  SInterSimplePipeGeometry back;
  EXPECT_EQ(g->GetGeometry(&back), kMediaNotSupported);
  // The failed read above went into back, so out still holds the full geometry from the earlier
  // success.
  g->SetGeometry(&out);  // set whole
  ASSERT_EQ(g->GetGeometry(&back), 0);
  EXPECT_EQ(back, out);
  g->SetGeometry(nullptr);
  EXPECT_EQ(g->GetGeometry(&back), kMediaNotSupported);
  // A picture whose source rectangle is its left half: the frame spans twice its width.
  SVelmoraBIH picture;
  picture.width = 640;
  picture.height = 360;
  // 320 of 640 columns are used, a factor of 2, so the frame is 640 * 2 = 1280 wide. All 360 rows
  // are used, so the height stays 360.
  picture.source = SRect{0, 0, 320, 360};
  SRect frame;
  int32_t rotation = 5;
  CMediaInterSimpleGeometry::GetCoordInfo(records->CreateDShowVideoTypeEx(0, &small, &picture), &frame, &rotation);
  EXPECT_EQ(frame, (SRect{0, 0, 1280, 360}));
  // The frame still holds the last result, so an empty one afterwards proves that a null type
  // overwrites it.
  CMediaInterSimpleGeometry::GetCoordInfo(nullptr, &frame, &rotation);
  EXPECT_EQ(frame, SRect{});
}

}  // namespace
