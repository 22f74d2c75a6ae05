// The file bookmark and the user's stream choice: created by id, fields kept, a clone
// equal to its source with the icon and element shared.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/FileSettings/UserStreamInfo.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {
namespace {

class FileBookmarkTest : public ServicesTest {};

TEST_F(FileBookmarkTest, FieldsAndCloneByID) {
  VVelmoraFileBookmark b(VelmoraCreate);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(b->GetStart(), 0);
  EXPECT_EQ(b->GetTotal(), 0);
  EXPECT_FALSE(b->GetComments());
  EXPECT_FALSE(b->GetIcon());
  EXPECT_FALSE(b->GetData());

  VVelmoraInt icon(VelmoraCreate);  // any object stands for the picture here
  Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> data(VelmoraCreate);
  ASSERT_TRUE(icon && data);
  EXPECT_EQ(b->SetStart(123456789), 0);
  EXPECT_EQ(b->SetTotal(-5), 0);
  EXPECT_EQ(b->SetComments(UText("scene")), 0);
  EXPECT_EQ(b->SetIcon(icon.Object()), 0);
  EXPECT_EQ(b->SetData(data), 0);
  EXPECT_EQ(b->SetPlayState(ePlayStatePaused), 0);

  for (bool deep : {false, true}) {
    VVelmoraObject o = b->Clone(deep);
    VVelmoraFileBookmark c = VVelmoraFileBookmark::Query(o.get());
    ASSERT_TRUE(c);
    EXPECT_NE(c.get(), b.get());
    EXPECT_EQ(c->GetStart(), 123456789);
    EXPECT_EQ(c->GetTotal(), -5);
    EXPECT_EQ(Utf8(c->GetComments()), "scene");
    EXPECT_EQ(c->GetIcon().get(), icon.Object());
    EXPECT_EQ(c->GetData().get(), data.get());
    EXPECT_EQ(c->GetPlayState(), ePlayStatePaused);
    // The copy is its own: changing it leaves the source as it was.
    c->SetStart(1);
    EXPECT_EQ(b->GetStart(), 123456789);
  }
  // The play state is also reached through the play-state facet.
  Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> control =
      Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>::Query(b.Object());
  ASSERT_TRUE(control);
  EXPECT_EQ(control->GetPlayState(), ePlayStatePaused);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(b.Object())->GetModuleName(), "FileBookmark");
}

TEST_F(FileBookmarkTest, UserStreamInfoKeepsWhatItWasGiven) {
  VVelmoraUserStreamInfo info(VelmoraCreate);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->GetInfo());
  EXPECT_FALSE(info->GetFileName());
  EXPECT_EQ(info->GetStreamName(), 0);
  EXPECT_EQ(info->Init(UText("English 5.1"), UText("/films/a.mkv"), 2), 0);
  EXPECT_EQ(Utf8(info->GetInfo()), "English 5.1");
  EXPECT_EQ(Utf8(info->GetFileName()), "/films/a.mkv");
  EXPECT_EQ(info->GetStreamName(), 2);
  EXPECT_EQ(info->Init(nullptr, nullptr, -1), 0);
  EXPECT_FALSE(info->GetInfo());
  EXPECT_EQ(info->GetStreamName(), -1);
  Var<CUserStreamInfo> direct(VelmoraNew<CUserStreamInfo>(UText("x"), UText("f"), 7));
  EXPECT_EQ(direct->GetStreamName(), 7);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(info.Object())->GetModuleName(), "UserStreamInfo");
}

}  // namespace
}  // namespace velmora::test
