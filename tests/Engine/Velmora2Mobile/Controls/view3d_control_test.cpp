// The 3-D view: corners from the grids on a resize, shifted by a move, children at the
// preferred size from the view's own corner, the bound as the corners' hull, a plane
// without corners collapsed to the bottom-right corner, and the recorded plane calls
// (vertical and horizontal) at the origin and at an offset.
#include <gtest/gtest.h>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Controls/Control3D.h"
#include "tests/Engine/Velmora2Mobile/Controls/WindowRootKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

// A canvas that records its plane calls instead of drawing them.
class PlaneCanvas : public CVelmoraCanvas {
 public:
  int Draw3DPlaneV(SPoint p1, int h1, SPoint p2, int h2, IVelmoraDIB* texture, SRect part) override {
    calls.push_back("V " + PointText(p1) + " " + std::to_string(h1) + " " + PointText(p2) + " " +
                    std::to_string(h2) + " " + Rect(part) + (texture ? "" : " none"));
    return 0;
  }
  int Draw3DPlaneH(SPoint p1, int w1, SPoint p2, int w2, IVelmoraDIB* texture, SRect part) override {
    calls.push_back("H " + PointText(p1) + " " + std::to_string(w1) + " " + PointText(p2) + " " +
                    std::to_string(w2) + " " + Rect(part) + (texture ? "" : " none"));
    return 0;
  }
  V calls;
};

class View3DTest : public WindowRootTest {
 protected:
  void ReleaseAll() override {
    if (view) view->SetCallback(nullptr);
    view = nullptr;
    WindowRootTest::ReleaseAll();
  }
  Var<CControl3D> Make(const std::string& attributes, const SRect& rect) {
    if (view) view->SetCallback(nullptr);
    EXPECT_GE(skin.Load("<control3d name='v' store='true' prefSize='64,32' " + attributes +
                        "><gradient tl='#FF00FF00' topleft='TL(8,8)' bottomright='TL(24,16)'/></control3d>"),
              0)
        << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"v");
    view = live ? dynamic_cast<CControl3D*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_TRUE(view);
    if (view) {
      view->SetCallback(top.get());
      view->SetPosition(rect, false);
    }
    return view;
  }
  std::string Corners() {
    std::string s;
    for (int i = 0; i < 4; ++i) s += (i ? " " : "") + PointText(view->Corner(i));
    return s;
  }
  V Paint(SPoint origin) {
    Var<PlaneCanvas> canvas = VelmoraNew<PlaneCanvas>();
    EXPECT_EQ(canvas->Init(400, 300, 1, nullptr, 0), 0);
    view->OnPaint(canvas.get(), origin, nullptr);
    return canvas->calls;
  }

  Var<CControl3D> view;
};

// Corners at 25 % and 75 % of the height on the left, the full height on the right.
const char* kTurned = "tl='XX(0,0)(0,25)' tr='XX(0,0)(100,0)' bl='XX(0,0)(0,75)' br='XX(0,0)(100,100)'";

TEST_F(View3DTest, CornersFollowTheGridsOnResizeAndShiftOnMove) {
  Make(std::string(kTurned) + " orientation='vertical'", SRect{0, 0, 200, 100});
  EXPECT_TRUE(view->IsVertical());
  EXPECT_EQ(Corners(), "0,25 200,0 0,75 200,100");
  EXPECT_EQ(Rect(view->GetBound()), "0,0,200,100");
  // The left edge is shorter than the right one.
  EXPECT_EQ(Paint(SPoint{}), V({"V 0,25 50 200,0 100 0,0,64,32"}));
  // A move shifts the plane; a resize computes it again.
  view->SetPosition(SRect{50, 20, 250, 120}, false);
  EXPECT_EQ(Corners(), "50,45 250,20 50,95 250,120");
  EXPECT_EQ(Paint(SPoint{50, 20}), V({"V 0,25 50 200,0 100 0,0,64,32"})) << "the view's own coordinates";
  view->SetPosition(SRect{50, 20, 150, 220}, false);
  EXPECT_EQ(Corners(), "50,70 150,20 50,170 150,220");
  EXPECT_EQ(Rect(view->GetBound()), "50,20,150,220");
}

TEST_F(View3DTest, HorizontalPlanesAndChildrenAtThePreferredSize) {
  Make("tl='XX(10,0)(0,0)' tr='XX(-10,0)(100,0)' bl='XX(0,0)(0,100)' br='XX(0,0)(100,100)'", SRect{0, 0, 300, 60});
  EXPECT_EQ(Paint(SPoint{}), V({"H 10,0 280 0,60 300 0,0,64,32"}));
  // The children keep the preferred size (64 x 32) from the view's corner.
  VSmartTArray<VVelmoraMobileGlyph> children = view->GetChilds();
  ASSERT_EQ(children->Count(), 1);
  EXPECT_EQ(Rect(children->TGetIndexed(0)->GetPosition()), "8,8,24,16");
  // The buffer holds them with the view's corner as its origin: the gradient's pixels.
  ASSERT_TRUE(view->BackBuffer());
  EXPECT_EQ(view->BackBuffer()->GetWidth(), 64);
  const SRGBColor c = view->BackBuffer()->ScanLine(10)[10];
  EXPECT_EQ(c.g, 255);
  // Placed elsewhere, the children and the buffer are the same relative to the view.
  Make("tl='XX(10,0)(0,0)' tr='XX(-10,0)(100,0)' bl='XX(0,0)(0,100)' br='XX(0,0)(100,100)'",
       SRect{40, 30, 340, 90});
  children = view->GetChilds();
  EXPECT_EQ(Rect(children->TGetIndexed(0)->GetPosition()), "48,38,64,46");
  EXPECT_EQ(view->BackBuffer()->ScanLine(10)[10].g, 255);
  EXPECT_EQ(Paint(SPoint{40, 30}), V({"H 10,0 280 0,60 300 0,0,64,32"}));
}

TEST_F(View3DTest, WithoutCornersThePlaneCollapsesToTheBottomRight) {
  Make("", SRect{10, 10, 110, 60});
  EXPECT_EQ(Corners(), "110,60 110,60 110,60 110,60");
  EXPECT_EQ(Rect(view->GetBound()), "110,60,110,60");
  EXPECT_EQ(Paint(SPoint{}), V({"H 110,60 0 110,60 0 0,0,64,32"}));
}

}  // namespace
}  // namespace velmora::test
