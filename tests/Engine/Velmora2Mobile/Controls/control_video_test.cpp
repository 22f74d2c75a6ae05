// The video area: frames drawn into the panel's image at the rectangle minus the delta,
// counted for activity before the delta is known, the delta lost when the area moves
// elsewhere, activity ending 2 s after the last frame and at a new segment.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"
#include "tests/Engine/Velmora2Mobile/Controls/OSDPanelKit.h"
#include "tests/support/ControlKit.h"

namespace velmora::test {
namespace {

class ControlVideoTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    log = NewOSDLog();
    image = VelmoraNew<RecOSDImage>(1, log);
    video = VelmoraNew<CControlVideo>();
    video->SetPosition(SRect{50, 40, 150, 100}, false);
  }
  void ReleaseAll() override {
    video = nullptr;
    image = nullptr;
    skin = TestSkin();
  }
  void Frame() {
    uint8_t data[16] = {};
    EXPECT_EQ(video->SendSample(data, sizeof data, 0, 0), 0);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(*log);
    return out;
  }

  TOSDLog log;
  Var<RecOSDImage> image;
  Var<CControlVideo> video;
  TestSkin skin;
};

TEST_F(ControlVideoTest, FramesGoToTheImageAtTheRectangleMinusTheDelta) {
  video->SetOSDImage(image);
  Frame();  // no delta yet: counted, not drawn
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(video->IsPICActive());

  video->SetDelta(SPoint{10, 20});
  Frame();
  EXPECT_EQ(Take(), std::vector<std::string>{"image 1 pic 40,20,140,80"});

  // The same rectangle again keeps the delta; another one drops it until painted.
  video->SetPosition(SRect{50, 40, 150, 100}, false);
  Frame();
  EXPECT_EQ(Take(), std::vector<std::string>{"image 1 pic 40,20,140,80"});
  video->SetPosition(SRect{60, 40, 160, 100}, false);
  EXPECT_FALSE(video->IsDeltaValid());
  Frame();
  EXPECT_TRUE(Take().empty());

  // Painting with a dirty rectangle that misses the area does not set the delta; one
  // that meets it makes the paint origin the delta.
  const SRect away{0, 0, 10, 10}, over{55, 45, 70, 60};
  EXPECT_EQ(video->OnPaint(nullptr, SPoint{30, 30}, &away), 1);
  EXPECT_FALSE(video->IsDeltaValid());
  EXPECT_EQ(video->OnPaint(nullptr, SPoint{30, 30}, &over), 0);
  EXPECT_EQ(video->Delta(), (SPoint{30, 30}));
  Frame();
  EXPECT_EQ(Take(), std::vector<std::string>{"image 1 pic 30,10,130,70"});

  // Without an image nothing is drawn.
  video->SetOSDImage(nullptr);
  Frame();
  EXPECT_TRUE(Take().empty());
}

TEST_F(ControlVideoTest, ActivityEndsTwoSecondsAfterTheLastFrameAndAtANewSegment) {
  EXPECT_FALSE(video->IsPICActive());
  Frame();
  EXPECT_TRUE(video->IsPICActive());
  Now() += CControlVideo::kActiveWindow - 1;
  EXPECT_TRUE(video->IsPICActive());
  Now() += 1;
  EXPECT_FALSE(video->IsPICActive());
  Frame();
  EXPECT_TRUE(video->IsPICActive());
  video->NewSegment();
  EXPECT_FALSE(video->IsPICActive());
  video->EndOfStream();
  Frame();
  EXPECT_TRUE(video->IsPICActive());
  // A clock that went back counts by its distance too.
  Now() -= CControlVideo::kActiveWindow;
  EXPECT_FALSE(video->IsPICActive());
}

TEST_F(ControlVideoTest, IsASinkAndALoadableGlyph) {
  IVelmoraObject* o = VelmoraToObject(static_cast<IVelmoraMobileControlVideo*>(video.get()));
  for (unsigned id : {GID_IVelmoraMobileControlVideo, GID_IVelmoraMobilePIP, GID_IVelmoraDestMedia,
                      GID_IVelmoraDestMediaKernel, GID_IVelmoraMobileGlyph, GID_IVelmoraMobileStyle})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  VSmartArray list = video->GetVideoControls();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 1);

  ASSERT_GE(skin.Load("<body name='b' store='true' position='parent'>"
                      "<controlvideo property='pip' topleft='TL(10,10)' bottomright='TL(58,37)'/></body>"),
            0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"b");
  ASSERT_TRUE(live);
  VSmartArray found = live->GetVideoControls();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->Count(), 1);
  auto pip = VVelmoraMobileControlVideo::Query(found->GetIndexed(0).get());
  ASSERT_TRUE(pip);
  EXPECT_FALSE(pip->IsPICActive());
  EXPECT_TRUE(live->FindGlyph(UStr(u"pip"), true));
}

}  // namespace
}  // namespace velmora::test
