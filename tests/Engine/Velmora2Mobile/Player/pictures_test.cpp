// The controller's screenshots and bookmarks on the fake chain, which plays no video: with
// nothing to picture (stopped, opening, no video stream) there is no screenshot and no
// bookmark, the screenshot encoder is never made and the caller's is never used.
#include <atomic>

#include "Engine/API/IVelmoraThumbnails.h"
#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora::test {
namespace {

class FakeThumbEncoder
    : public CImplements1<IVelmoraThumbEncoder, CVIDTemplate<GID_IVelmoraThumbEncoder>, CVelmoraObject> {
 public:
  std::atomic<int> encoded{0}, sized{0};
  VVelmoraPicture EncodeThumb(IVelmoraImage*, SSize) override {
    ++encoded;
    return VVelmoraPicture();
  }
  int SetEncoder(IVelmoraPictureEncoder*) override { return 0; }
  int SetResolution(SSize, int) override {
    ++sized;
    return 0;
  }
};

using Pictures = ControllerTest;

TEST_F(Pictures, NothingToPictureGivesNoScreenshotNoBookmarkAndNoEncoder) {
  auto made = registry->AddFake<FakeThumbEncoder>(GID_IVelmoraThumbEncoder);
  Make();
  Var<FakeThumbEncoder> thumbs = VelmoraNew<FakeThumbEncoder>();
  EXPECT_EQ(play->SetThumbEncoder(thumbs.get()), 0);
  auto nothing = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(play->GetScreenshot(SSize{0, 0}, 0));
    EXPECT_FALSE(play->GetScreenshot(SSize{320, 240}, 0));
    EXPECT_FALSE(play->CreateBookmark(nullptr, true));
    EXPECT_EQ(play->LoadBookmark(nullptr), 0);
  };
  nothing("stopped");

  chain.script.blockOpen = true;
  VSmartArray list = UrlList({"a"});
  ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return chain.Source().InOpen(); }));
  nothing("opening");
  chain.Source().Release();
  ASSERT_TRUE(WaitFor([&] { return !Impl()->IsOpening(); }));
  ASSERT_EQ(play->GetPlayState(), ePlayStatePlaying);
  nothing("playing without a video stream");

  EXPECT_EQ(made->Count(), 0u);
  EXPECT_EQ(thumbs->encoded, 0);
  EXPECT_EQ(thumbs->sized, 0);
}

}  // namespace
}  // namespace velmora::test
