// The control test kit's doubles behave as the real parts they stand for: the window keeps
// the smallest position the real one keeps, and the test skin loads through the real
// loader and reports the loader's first message.
#include <gtest/gtest.h>

#include "tests/support/ControlKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

class ControlKit : public ServicesTest {};

TEST_F(ControlKit, TheWindowRecordsAndKeepsItsSettings) {
  Var<RecordingWindow> w = VelmoraNew<RecordingWindow>();
  w->SetPosition(SRect{0, 0, 99, 300});
  EXPECT_EQ(w->GetPosition(), (SRect{0, 0, 100, 100}));
  w->SetPosition(SRect{5, 5, 405, 305});
  EXPECT_EQ(w->Create(), 0);
  EXPECT_EQ(w->Create(), -1);
  w->UpdateRect(SRect{1, 2, 3, 4}, true);
  EXPECT_EQ(w->Take(), (std::vector<std::string>{"position 0,0,99,300", "position 5,5,405,305", "create", "create",
                                                 "update 1,2,3,4 1"}));
  Var<RecordingWindowCallback> c = VelmoraNew<RecordingWindowCallback>();
  SRect painted;
  c->Paint(nullptr, SRect{0, 0, 8, 8}, &painted);
  EXPECT_EQ(painted, (SRect{0, 0, 8, 8}));
  EXPECT_EQ(c->Take(), (std::vector<std::string>{"paint 0,0,8,8 nocanvas"}));
}

class TestSkinKit : public ServicesTest {
 protected:
  void TearDown() override {
    skin = TestSkin();
    ServicesTest::TearDown();
  }
  TestSkin skin;
};

TEST_F(TestSkinKit, LoadsThroughTheLoaderAndReportsItsMessage) {
  ASSERT_EQ(skin.Load("<body name='b' store='true' position='parent'><body position='parent'/></body>"), 0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"b");
  ASSERT_TRUE(live);
  EXPECT_NE(live.get(), skin.Style(u"b").get());
  EXPECT_FALSE(skin.Style(u"absent"));
  EXPECT_EQ(skin.Load("<body name='b'><body style='none'/></body>"), -1);
  EXPECT_EQ(skin.Error(), "Style isn't defined< none>");
  EXPECT_EQ(skin.Load("<skin platform='other'/>"), -1);
  EXPECT_EQ(skin.Error(), "Skin is incompatible with current platform");
}

}  // namespace
}  // namespace velmora::test
