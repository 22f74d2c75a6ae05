// The cube page animation: its geometry against an independent Python computation over
// many generated cases, the end places covered exactly, the turn on a clock of the
// test's own (both ways, two seconds at any skin scale), the painting behind the box,
// the border, the repaint area and the skin values that would divide by zero.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>

#include "Engine/Velmora2Mobile/Skin/ControlCubeAnimation.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Time stands still until a test moves it, so the progress of a turn is exact and does not depend
// on the machine's speed.
class StepClock : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  void SetTime(int64_t t) override { now = t; }
  int SetSpeed(int32_t) override { return 0; }
  int64_t GetTime() override { return now; }
  int64_t now = 0;
};

// The arguments of one Draw3DPlaneH call. The texture is compared by address to tell which picture
// was drawn.
struct SPlaneCall {
  SPoint p1;
  int w1;
  SPoint p2;
  int w2;
  IVelmoraDIB* texture;
  SRect part;
};

class RecordingCanvas : public CVelmoraCanvas {
 public:
  int Draw3DPlaneH(SPoint p1, int w1, SPoint p2, int w2, IVelmoraDIB* texture, SRect part) override {
    planes.push_back(SPlaneCall{p1, w1, p2, w2, texture, part});
    // Still draws the plane, so a test can check the arguments and the resulting pixels on the
    // same canvas.
    return CVelmoraCanvas::Draw3DPlaneH(p1, w1, p2, w2, texture, part);
  }
  std::vector<SPlaneCall> planes;
};

// The undistorted face: the upper and lower edges start at the rectangle's left side and have its
// full width. For {20, 10, 120, 60} that is (20, 10) and (20, 60), both 100 wide.
SCubePlane Covering(const SRect& r) { return SCubePlane{r.TopLeft(), r.Width(), SPoint{r.left, r.bottom}, r.Width(), true}; }

class CubeControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    hub = VelmoraNew<CControlServices>();
    clock = VelmoraNew<StepClock>();
  }
  void TearDown() override {
    // The cube is detached while the hub and the clock it uses still exist.
    if (cube) cube->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
    cube = nullptr;
    hub = nullptr;
    clock = nullptr;
    ControlTest::TearDown();
  }
  // May be called several times in a test; the previous cube is detached first so that it does not
  // stay connected next to the new one.
  void Make(const std::string& xml, const SRect& at = SRect{0, 0, 200, 200}) {
    if (cube) cube->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
    Var<CControlCubeAnimation> proto = Load<CControlCubeAnimation>(xml);
    ASSERT_EQ(loaded, 0) << u8(Error());
    // The hub is set on the prototype before Live makes the working cube from it. The clock is set
    // on the working cube itself.
    proto->SetServices(hub.get(), false);
    cube = Live(proto.get(), at);
    cube->SetDynamicClock(clock.get());
  }
  void Tick(int64_t ms) {
    // The clock counts in units of 100 nanoseconds, 10000 to the millisecond. It has to move
    // before the hub's call, because the cube works out its progress from the time during that
    // call.
    clock->now += ms * 10000;
    hub->Call(kGlyphServiceAnimation);
  }

  Var<CControlServices> hub;
  Var<StepClock> clock;
  Var<CControlCubeAnimation> cube;
};

TEST(CubeGeometry, MatchesTheReferenceOverGeneratedCases) {
  // The fixed seed repeats the same cases on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 rng(1160);
  auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::ostringstream input;
  std::vector<std::array<int, 15>> cases;
  for (int i = 0; i < 400; ++i) {
    std::array<int, 15> c{};
    // Every fifth case sits exactly on an end of the turn, alternating 0 and 256: i = 0 gives 0, i
    // = 5 gives 256, i = 10 gives 0 again.
    c[0] = i % 5 == 0 ? (i / 5 % 2) * 256 : r(0, 256);
    const int l1 = r(-50, 300), t1 = r(-50, 300), l2 = r(-50, 300), t2 = r(-50, 300);
    // The far edges are the near ones plus a size of zero or more, so a rectangle may be empty but
    // is never inverted.
    c[1] = l1, c[2] = t1, c[3] = l1 + r(0, 400), c[4] = t1 + r(0, 300);
    // Every third case lets both places share their left edge.
    c[5] = i % 3 == 0 ? l1 : l2, c[6] = t2, c[7] = c[5] + r(0, 400), c[8] = t2 + r(0, 300);
    c[9] = i % 17 == 0 ? r(1, 8) : r(20, 2000);  // small eye distances put faces behind the eye
    c[10] = r(-300, 600);
    c[11] = r(0, 800), c[12] = r(0, 600);
    c[13] = r(-20, 20), c[14] = r(-20, 20);
    cases.push_back(c);
    for (int v : c) input << v << ' ';
    input << '\n';
  }
  // A file of this run's own, so that parallel runs of the suite do not share it.
  char in[] = "/tmp/velmora-cube-XXXXXX";
  const int fd = mkstemp(in);
  ASSERT_GE(fd, 0);
  const std::string text = input.str();
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  close(fd);
  // The script gets one line of 15 numbers per case and must answer with 18 numbers for each, in
  // the same order.
  std::istringstream out(RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/cube_reference.py") + " < " + in));
  unlink(in);
  int differ = 0, hidden = 0;
  for (const auto& c : cases) {
    const SCubeGeometry g = CubeGeometry(c[0], SRect{c[1], c[2], c[3], c[4]}, SRect{c[5], c[6], c[7], c[8]}, c[9],
                                         c[10], SSize{c[11], c[12]}, SPoint{c[13], c[14]});
    // Four numbers for the background rectangle, then seven for each face: a visible flag and six
    // for its two edges.
    int v[18];
    // Stops the test when the output ends early or is not a number, for example because the script
    // failed to run.
    for (int& x : v) ASSERT_TRUE(out >> x);
    std::vector<int> mine{g.ground.left, g.ground.top, g.ground.right, g.ground.bottom};
    // The second face comes before the first, as in the reference's output; swapping them would
    // compare the wrong faces.
    for (const SCubePlane* p : {&g.second, &g.first}) {
      mine.push_back(p->visible);
      // Only drawn faces carry meaning; the reference reports zeros for faces behind the eye.
      if (!p->visible) {
        hidden++;
        mine.insert(mine.end(), 6, 0);
        continue;
      }
      mine.insert(mine.end(), {p->top.x, p->top.y, p->topWidth, p->bottom.x, p->bottom.y, p->bottomWidth});
    }
    std::vector<int> ref(v, v + 18);
    // The positions of the visible flags: 4 follows the background rectangle, and 11 is one face
    // of seven numbers further on. The six numbers after a cleared flag are zeroed on this side
    // too.
    for (int k : {4, 11})
      if (!ref[size_t(k)]) std::fill(ref.begin() + k + 1, ref.begin() + k + 7, 0);
    if (mine != ref) {
      ++differ;
      ADD_FAILURE() << "case p=" << c[0] << " eye=" << c[9];
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(hidden, 0) << "the cases include faces that are not drawn";
}

TEST(CubeGeometry, CoversTheFirstPlaceAtTheStartAndTheSecondAtTheEnd) {
  // First place above the second, both of even sizes, sharing their left edge.
  const SRect a1{20, 10, 120, 60}, a2{20, 80, 180, 160};
  // Two different eye distances, since at both ends the face must fit its place whatever the
  // perspective.
  for (int eye : {200, 37}) {
    SCOPED_TRACE(eye);
    const SCubeGeometry start = CubeGeometry(0, a1, a2, eye, 200, SSize{}, SPoint{});
    EXPECT_EQ(start.first, Covering(a1));
    EXPECT_FALSE(start.second.visible) << "edge-on or seen from behind";
    const SCubeGeometry end = CubeGeometry(256, a1, a2, eye, 200, SSize{}, SPoint{});
    EXPECT_EQ(end.second, Covering(a2));
    EXPECT_FALSE(end.first.visible);
  }
  // Below instead of above: the bottom face turns up; the origin moves every point.
  const SCubeGeometry up = CubeGeometry(256, a2, a1, 200, 0, SSize{}, SPoint{5, 7});
  // The origin is subtracted from the points: a1 is {20, 10, 120, 60}, and less (5, 7) it becomes
  // {15, 3, 115, 53}.
  EXPECT_EQ(up.second, Covering(SRect{15, 3, 115, 53}));
  // The background shrinks by D / (D + G) at the end, centred on the second place.
  EXPECT_EQ(CubeGeometry(256, a1, a2, 200, 200, SSize{200, 100}, SPoint{}).ground, (SRect{50, 95, 150, 145}));
}

TEST_F(CubeControl, TurnsOverItsDurationBothWaysAtAnySkinScale) {
  // 512 with 8 fraction bits is a scale of 2, so pixel values double: eyeDeep 100 becomes 200 and
  // borderSize 2 becomes 4.
  server->SetScale(fixpoint<8>(512));
  Make("<cube eyeDeep='100' borderSize='2'/>");
  EXPECT_EQ(cube->Duration(), 2000) << "milliseconds are not scaled";
  EXPECT_EQ(cube->EyeDeep(), 200);
  EXPECT_EQ(cube->BorderSize(), 4);
  VVelmoraDIB a = Solid(50, 40, 0xFFFF0000), b = Solid(60, 30, 0xFF0000FF);
  const SRect p1{0, 0, 50, 40}, p2{100, 100, 160, 130};
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    ASSERT_EQ(cube->CubeIn(nullptr, SRect{}, a.get(), SRect{0, 0, 50, 40}, b.get(), SRect{0, 0, 60, 30}, p1, p2, forward), 0);
    EXPECT_TRUE(cube->IsAnimation());
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
      Tick(500);
      seen.push_back(cube->Progress());
      // The fourth tick reaches the full 2000 ms and ends the turn, so the cube is expected to be
      // running after the first three only.
      if (i < 3) {
        EXPECT_TRUE(cube->IsAnimation());
      }
    }
    // 500 of 2000 ms is a quarter of 256, so progress moves by 64 per tick. Backwards it counts
    // down from 256.
    EXPECT_EQ(seen, forward ? (std::vector<int>{64, 128, 192, 256}) : (std::vector<int>{192, 128, 64, 0}));
    EXPECT_FALSE(cube->IsAnimation());
    EXPECT_FALSE(cube->HasPictures()) << "the end releases the pictures";
    EXPECT_FALSE(cube->GetCubeDIB());
    Var<CVelmoraCanvas> canvas = Canvas(200, 200, 0xFF123456);
    EXPECT_EQ(cube->OnPaint(canvas.get(), SPoint{}, nullptr), 1) << "idle: nothing painted";
  }
  // SetState and ForceState have no effect on a cube.
  VVelmoraMobileAnimator animator = VVelmoraMobileAnimator::Query(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(cube.get())));
  ASSERT_TRUE(animator);
  EXPECT_EQ(animator->SetState(true), 0);
  EXPECT_FALSE(cube->IsAnimation());
  EXPECT_TRUE(VVelmoraMobileCubeAnimation::Query(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(cube.get()))));
}

TEST_F(CubeControl, PaintsTheFacesOverTheBackgroundColourOrTheRecedingPicture) {
  Make("<cube backgroundColor='#00FF00' duration='1000'/>", SRect{10, 10, 210, 210});
  VVelmoraDIB a = Solid(100, 50, 0xFFFF0000), b = Solid(160, 80, 0xFF0000FF);
  // Places use the same coordinates as the cube's own rectangle. Painting subtracts the origin
  // (10, 10), so p1 starts at (20, 10) on the canvas.
  const SRect p1{30, 20, 130, 70}, p2{30, 90, 190, 170};
  cube->CubeIn(nullptr, SRect{}, a.get(), SRect{0, 0, 100, 50}, b.get(), SRect{0, 0, 160, 80}, p1, p2, true);
  EXPECT_EQ(cube->FirstPlace(), p1);
  // During a forward turn the cube's picture is the one it turns towards.
  EXPECT_EQ(cube->GetCubeDIB().get(), b.get());
  EXPECT_EQ(cube->CubeMoveRect(SRect{}, SPoint{}), 1);
  Var<RecordingCanvas> canvas(VelmoraNew<RecordingCanvas>());
  ASSERT_EQ(canvas->Init(200, 200, 0, nullptr, 0), 0);
  // Black is used by neither the faces nor the background colour, so a green pixel must have been
  // painted by the cube.
  canvas->FillColor(SRect{0, 0, 200, 200}, Color(0xFF000000));
  const SPoint origin{10, 10};
  ASSERT_EQ(cube->OnPaint(canvas.get(), origin, nullptr), 0);
  // At p = 0 only the first face is drawn, exactly over the first place.
  ASSERT_EQ(canvas->planes.size(), 1u);
  EXPECT_EQ(canvas->planes[0].texture, a.get());
  EXPECT_EQ(canvas->planes[0].p1, (SPoint{20, 10}));
  EXPECT_EQ(canvas->planes[0].w1, 100);
  EXPECT_EQ(canvas->planes[0].p2, (SPoint{20, 60}));
  EXPECT_EQ(At(canvas.get(), 20, 10), 0xFFFF0000u);
  // The last pixel of the face: right and bottom edges are exclusive, so x 120 already belongs to
  // the background.
  EXPECT_EQ(At(canvas.get(), 119, 59), 0xFFFF0000u);
  EXPECT_EQ(At(canvas.get(), 120, 59), 0xFF00FF00u) << "no background picture: the colour";
  EXPECT_EQ(At(canvas.get(), 0, 199), 0xFF00FF00u);

  // Half-way both faces are drawn, with the arguments of the pure geometry.
  Tick(500);
  canvas->planes.clear();
  cube->OnPaint(canvas.get(), origin, nullptr);
  // Progress after 500 of 1000 ms is 128. The size is empty because this turn has no background
  // picture, and the distances of 200 are those the cube uses when its element sets none.
  const SCubeGeometry g = CubeGeometry(128, p1, p2, 200, 200, SSize{}, origin);
  // The second face is drawn first, so the first one lies on top where they meet.
  ASSERT_EQ(canvas->planes.size(), 2u);
  EXPECT_EQ(canvas->planes[0].texture, b.get());
  EXPECT_EQ((SCubePlane{canvas->planes[0].p1, canvas->planes[0].w1, canvas->planes[0].p2, canvas->planes[0].w2, true}),
            g.second);
  EXPECT_EQ((SCubePlane{canvas->planes[1].p1, canvas->planes[1].w1, canvas->planes[1].p2, canvas->planes[1].w2, true}),
            g.first);

  // A background picture fills its shrunk rectangle; outside it the colour.
  VVelmoraDIB ground = Solid(200, 200, 0xFF808080);
  cube->CubeIn(ground.get(), SRect{0, 0, 200, 200}, a.get(), SRect{0, 0, 100, 50}, b.get(), SRect{0, 0, 160, 80}, p1, p2,
               true);
  // Runs the full duration, so this turn is over before the next one starts.
  Tick(1000);
  cube->CubeIn(ground.get(), SRect{0, 0, 200, 200}, a.get(), SRect{0, 0, 10, 10}, b.get(), SRect{0, 0, 160, 80}, p1, p2,
               true);
  Tick(999);  // p = 255: the ground is about 100 x 100 around the second place's centre
  Var<CVelmoraCanvas> plain = Canvas(200, 200, 0xFF000000);
  cube->OnPaint(plain.get(), origin, nullptr);
  // Worked out with a zero origin, so the pixel checks below subtract 10 themselves. The bottom is
  // exclusive, hence 11: the first check hits the lowest row at the left edge, the second one
  // pixel further left.
  const SRect s = CubeGeometry(cube->Progress(), p1, p2, 200, 200, SSize{200, 200}, SPoint{}).ground;
  EXPECT_EQ(At(plain.get(), s.left - 10, s.bottom - 11), 0xFF808080u);
  EXPECT_EQ(At(plain.get(), s.left - 11, s.bottom - 11), 0xFF00FF00u);
  EXPECT_EQ(At(plain.get(), 0, 0), 0xFF00FF00u);
}

TEST_F(CubeControl, BorderRepaintAreaAndValuesThatWouldDivideByZero) {
  // Zero and negative values are raised to 1 on loading, since both the duration and the eye
  // distance are divisors.
  Make("<cube borderSize='3' borderColor='#FFFFFF' duration='0' eyeDeep='-5'/>");
  EXPECT_EQ(cube->Duration(), 1);
  EXPECT_EQ(cube->EyeDeep(), 1);
  Var<CVelmoraCanvas> canvas = Canvas(100, 100, 0xFF000000);
  SRect clip{0, 0, 100, 100};
  // Less the origin, the rectangle is {10, 10, 50, 40}. The frame is 3 pixels wide and lies inside
  // it, so it covers 10 to 12, and 49 and 39 are its last column and row.
  EXPECT_EQ(cube->OnPaintBorder(canvas.get(), SPoint{10, 10}, &clip, SRect{20, 20, 60, 50}), 0);
  EXPECT_EQ(At(canvas.get(), 10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(At(canvas.get(), 12, 12), 0xFFFFFFFFu);
  EXPECT_EQ(At(canvas.get(), 13, 13), 0xFF000000u) << "inside the frame";
  EXPECT_EQ(At(canvas.get(), 49, 39), 0xFFFFFFFFu);
  EXPECT_EQ(At(canvas.get(), 50, 40), 0xFF000000u) << "outside the rectangle";
  // The clip uses the same coordinates as the rectangle: its right edge 11 less the origin 10 is x
  // 1 on the canvas, so the frame starting at x 10 stays unpainted.
  SRect narrow{0, 0, 11, 100};
  canvas->FillColor(SRect{0, 0, 100, 100}, Color(0xFF000000));
  cube->OnPaintBorder(canvas.get(), SPoint{10, 10}, &narrow, SRect{20, 20, 60, 50});
  EXPECT_EQ(At(canvas.get(), 10, 10), 0xFF000000u) << "the clip is honoured";
  EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 0, 100, 100})) << "and given back";

  Make("<cube/>");
  EXPECT_EQ(cube->OnPaintBorder(canvas.get(), SPoint{}, nullptr, SRect{0, 0, 10, 10}), 1) << "no border";
  // A null rectangle is accepted and adds nothing to the area read below.
  EXPECT_EQ(cube->InvalidateRectangle(nullptr), 0);
  SRect r1{10, 10, 20, 20}, r2{50, 0, 60, 5};
  cube->InvalidateRectangle(&r1);
  cube->InvalidateRectangle(&r2);
  // The smallest rectangle around both: left 10 and bottom 20 come from r1, top 0 and right 60
  // from r2. Reading it also clears it, so the next read is empty.
  EXPECT_EQ(cube->GetInvalidRectAndClear(), (SRect{10, 0, 60, 20}));
  EXPECT_EQ(cube->GetInvalidRectAndClear(), SRect{});
  EXPECT_EQ(cube->CubeMoveRect(SRect{}, SPoint{}), -1) << "no picture outside a turn";

  // A one-millisecond turn with the eye at 1 pixel paints without dividing by zero.
  Make("<cube duration='0' eyeDeep='0'/>");
  VVelmoraDIB a = Solid(10, 10, 0xFFFF0000);
  // One picture serves for the background and both faces, as this check is about the arithmetic
  // and not about the pixels.
  cube->CubeIn(a.get(), SRect{0, 0, 10, 10}, a.get(), SRect{0, 0, 10, 10}, a.get(), SRect{0, 0, 10, 10},
               SRect{0, 0, 10, 10}, SRect{0, 50, 10, 60}, true);
  EXPECT_EQ(cube->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  // Ends the turn without a tick. The clock has not moved, so it is the cancelling that stops the
  // animation and releases the pictures.
  cube->CancelAnimation();
  EXPECT_FALSE(cube->IsAnimation());
  EXPECT_FALSE(cube->HasPictures());
}

}  // namespace
}  // namespace velmora::test
