// The video view's hand-over between a renderer thread and the main thread: the frame
// buffer, the presentation posted to the main loop, placement and hiding.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace velmora {
namespace {

SFloatRect R(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

void ExpectRect(const SFloatRect& got, const SFloatRect& want) {
  EXPECT_EQ(got.origin.x, want.origin.x);
  EXPECT_EQ(got.origin.y, want.origin.y);
  EXPECT_EQ(got.size.width, want.size.width);
  EXPECT_EQ(got.size.height, want.size.height);
}

TNativeRef<CNativeVideoView> NewView() {
  return TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView(R(0, 0, 640, 480)));
}

class VideoViewHandOverTest : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    DesktopLoopTest::SetUp();
    content = TNativeRef<CNativeView>::Adopt(new CNativeView(R(0, 0, 640, 480)));
    view = NewView();
    content->addSubview(view.get());
    view->setHidden(true);
    view->setClippingRect(R(10, 20, 320, 240));
  }
  void TearDown() override {
    view.reset();
    content.reset();
    DesktopLoopTest::TearDown();
  }
  // What the renderer does for one picture, on its own thread.
  void PresentFromAnotherThread() {
    std::thread([this] {
      ASSERT_TRUE(view->reallocFramebuffer(4 * 16 * 2));
      view->lockFramebuffer();
      FillUYVYBlack(view->frameBuffer(), 16, 8, 2);
      view->setPitch(8);
      view->setSize({8, 2});
      view->unlockFramebuffer();
      view->render();
      view->flush();
    }).join();
  }

  TNativeRef<CNativeView> content;
  TNativeRef<CNativeVideoView> view;
};

TEST_F(VideoViewHandOverTest, HiddenViewIsShownByTheMainThreadOnlyAfterTheFirstFlush) {
  std::thread([this] {
    ASSERT_TRUE(view->reallocFramebuffer(64));
    view->render();
  }).join();
  Pump();
  EXPECT_TRUE(view->isHidden()) << "render alone shows nothing";

  PresentFromAnotherThread();
  EXPECT_TRUE(view->isHidden()) << "the flush only posts";
  EXPECT_EQ(view->presentations(), 0);
  Pump();
  EXPECT_EQ(view->presentations(), 1);
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(view->isFrameValid());
  // The clipping rectangle (origin top left) flipped into the 480-high content view.
  ExpectRect(view->frame(), R(10, 220, 320, 240));

  // With a valid frame a later flush places nothing: the frame set meanwhile stays.
  view->setFrame(R(0, 0, 100, 100));
  PresentFromAnotherThread();
  Pump();
  ExpectRect(view->frame(), R(0, 0, 100, 100));
  EXPECT_FALSE(view->isHidden());
}

// A new rectangle (the window grew) moves the viewport at once; a picture drawn before the
// next one arrives is clipped to the new place, not to the old frame's corner of it.
TEST_F(VideoViewHandOverTest, APictureDrawnBeforeTheNextOneIsClippedToTheNewRectangle) {
  view->setDestinationRect(R(10, 20, 320, 240));
  view->updateViewport();
  PresentFromAnotherThread();
  Pump();
  ExpectRect(view->frame(), R(10, 220, 320, 240));

  // What the renderer does when the owner places the video again.
  view->setClippingRect(R(0, 0, 640, 480));
  view->setDestinationRect(R(0, 0, 640, 480));
  view->updateViewport();
  view->setIsFrameValid(false);
  SGLRect clip{}, place{};
  EXPECT_EQ(view->drawPicture([&](const SVideoPicture& p) {
              clip = p.clip;
              place = p.place;
              return 0;
            }),
            0);
  EXPECT_EQ(clip.x, 0);
  EXPECT_EQ(clip.y, 0);
  EXPECT_EQ(clip.width, 640);
  EXPECT_EQ(clip.height, 480);
  EXPECT_EQ(place.width, 640);
  EXPECT_EQ(place.height, 480);
  ExpectRect(view->frame(), R(0, 0, 640, 480));
}

TEST_F(VideoViewHandOverTest, FlushesWaitingForTheMainThreadBecomeOnePresentation) {
  PresentFromAnotherThread();
  PresentFromAnotherThread();
  PresentFromAnotherThread();
  EXPECT_EQ(loop->PendingCalls(), 1u);
  Pump();
  EXPECT_EQ(view->presentations(), 1);
  PresentFromAnotherThread();
  Pump();
  EXPECT_EQ(view->presentations(), 2);
}

TEST_F(VideoViewHandOverTest, HidingAfterTheFlushWithAValidFrameIsNotUndone) {
  view->setHidden(false);
  view->setFrame(R(10, 220, 320, 240));
  PresentFromAnotherThread();
  // Playback ends on the main thread before the presentation runs.
  view->setHidden(true);
  Pump();
  EXPECT_TRUE(view->isHidden());
}

TEST_F(VideoViewHandOverTest, RendererAndMainThreadShareTheBufferUnderItsLock) {
  // The renderer writes pictures of two sizes, each row a fill of one value, hides the
  // view now and then; the main thread presents and reads every picture it is handed.
  std::atomic<bool> done{false};
  std::atomic<int> drawn{0};
  view->setClippingRect(R(0, 0, 64, 16));
  view->setDestinationRect(R(0, 0, 64, 16));
  view->updateViewport();
  std::thread renderer([&] {
    // Until the main thread has read enough pictures (relaxed: the count orders nothing).
    for (int i = 0; i < 400 || (drawn.load(std::memory_order_relaxed) < 100 && i < 200000); ++i) {
      const int w = (i % 2) ? 64 : 32, h = (i % 2) ? 16 : 8, stride = UYVYStride(w);
      ASSERT_TRUE(view->reallocFramebuffer(size_t(stride) * h));
      view->lockFramebuffer();
      std::memset(view->frameBuffer(), i & 0xFF, size_t(stride) * h);
      view->setPitch(stride / 2);
      view->setSize({float(w), float(h)});
      view->unlockFramebuffer();
      view->render();
      view->flush();
      if (i % 50 == 25) view->setHidden(true);
    }
    done = true;
  });
  int torn = 0;
  auto draw = [&](const SVideoPicture& p) {
    const uint8_t first = p.data[0];
    for (int r = 0; r < p.height; ++r)
      for (int b = 0; b < p.texelsPerRow * 4; ++b) torn += p.data[size_t(r) * p.texelsPerRow * 4 + b] != first;
    drawn.fetch_add(1, std::memory_order_relaxed);
    return 0;
  };
  while (!done.load()) {
    loop->RunOnce(1);
    view->drawPicture(draw);
  }
  renderer.join();
  Pump();
  view->drawPicture(draw);
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_GT(view->presentations(), 0);
}

}  // namespace
}  // namespace velmora
