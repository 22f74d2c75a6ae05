// The video view without GL: viewport and placement arithmetic, the frame buffer, and the
// packed 4:2:2 frame it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"

namespace velmora {
namespace {

SFloatRect R(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

void ExpectRect(const SFloatRect& got, const SFloatRect& want) {
  EXPECT_EQ(got.origin.x, want.origin.x);
  EXPECT_EQ(got.origin.y, want.origin.y);
  EXPECT_EQ(got.size.width, want.size.width);
  EXPECT_EQ(got.size.height, want.size.height);
}

// A view made the way the host makes it, released at the end of the scope.
TNativeRef<CNativeVideoView> NewView() {
  return TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView(R(0, 0, 640, 480)));
}

TEST(VideoViewportTest, DestinationInsideClippingFromTheBottomLeft) {
  struct Row {
    const char* what;
    SFloatRect destination, clipping, viewport;
  };
  const Row rows[] = {
      {"whole view", R(0, 0, 640, 480), R(0, 0, 640, 480), R(0, 0, 640, 480)},
      {"letterbox 100 shorter, centred", R(0, 50, 640, 380), R(0, 0, 640, 480), R(0, 50, 640, 380)},
      {"letterbox in a video area off the origin", R(100, 150, 400, 200), R(100, 100, 400, 300),
       R(0, 50, 400, 200)},
      {"pillarbox", R(90, 20, 480, 480), R(10, 20, 640, 480), R(80, 0, 480, 480)},
      {"picture at the top of the area", R(0, 0, 640, 360), R(0, 0, 640, 480), R(0, 120, 640, 360)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectRect(VideoViewportFor(row.destination, row.clipping), row.viewport);
  }
}

TEST(VideoViewportTest, EngineRectanglesFlipIntoAView) {
  ExpectRect(SRectToInvertedFloatRect(SRect{10, 20, 330, 260}, 480), R(10, 220, 320, 240));
  ExpectRect(SRectToInvertedFloatRect(SRect{0, 0, 640, 480}, 480), R(0, 0, 640, 480));
  // Without a view height (no content view yet) the rectangle lands below the origin.
  ExpectRect(SRectToInvertedFloatRect(SRect{0, 10, 100, 60}, 0), R(0, -60, 100, 50));
}

TEST(NativeVideoViewTest, UpdateViewportStoresTheViewportAndAsksForIt) {
  auto view = NewView();
  view->setNeedSetViewport(false);
  view->setClippingRect(R(0, 0, 640, 480));
  view->setDestinationRect(R(0, 50, 640, 380));
  view->updateViewport();
  ExpectRect(view->viewport(), R(0, 50, 640, 380));
  EXPECT_TRUE(view->needSetViewport());
}

TEST(NativeVideoViewTest, RenderWithoutBufferDrawsNothingAndKeepsTheViewportRequest) {
  auto view = NewView();
  EXPECT_FALSE(view->isFrameValid());
  EXPECT_TRUE(view->needSetViewport());
  view->render();
  EXPECT_FALSE(view->hasPicture());
  EXPECT_TRUE(view->needSetViewport());

  ASSERT_TRUE(view->reallocFramebuffer(64));
  EXPECT_FALSE(view->hasPicture());
  view->render();
  EXPECT_TRUE(view->hasPicture());
  EXPECT_FALSE(view->needSetViewport());
  // The next picture's buffer of the same size keeps the last picture drawable while it
  // is filled (realloc keeps the bytes); a new size drops it until the next render.
  ASSERT_TRUE(view->reallocFramebuffer(64));
  EXPECT_TRUE(view->hasPicture());
  ASSERT_TRUE(view->reallocFramebuffer(128));
  EXPECT_FALSE(view->hasPicture());
}

TEST(NativeVideoViewTest, FrameBufferResizesWithinItsBoundAndHidingFreesIt) {
  auto view = NewView();
  EXPECT_FALSE(view->reallocFramebuffer(0));
  EXPECT_FALSE(view->reallocFramebuffer(CNativeVideoView::kMaxFramebufferBytes + 1));
  EXPECT_EQ(view->frameBuffer(), nullptr);

  ASSERT_TRUE(view->reallocFramebuffer(16));
  view->lockFramebuffer();
  std::memcpy(view->frameBuffer(), "0123456789abcdef", 16);
  view->unlockFramebuffer();
  ASSERT_TRUE(view->reallocFramebuffer(4096));
  EXPECT_EQ(view->frameBufferSize(), 4096u);
  EXPECT_EQ(std::memcmp(view->frameBuffer(), "0123456789abcdef", 16), 0);
  // A refused size leaves the buffer as it was.
  EXPECT_FALSE(view->reallocFramebuffer(CNativeVideoView::kMaxFramebufferBytes + 1));
  EXPECT_EQ(view->frameBufferSize(), 4096u);

  view->setFrame(R(0, 0, 320, 240));
  EXPECT_TRUE(view->isFrameValid());
  view->render();
  view->setHidden(true);
  EXPECT_EQ(view->frameBuffer(), nullptr);
  EXPECT_EQ(view->frameBufferSize(), 0u);
  EXPECT_FALSE(view->hasPicture());
  EXPECT_FALSE(view->isFrameValid());
  // Hiding a hidden view frees a buffer made meanwhile too.
  ASSERT_TRUE(view->reallocFramebuffer(64));
  view->setHidden(true);
  EXPECT_EQ(view->frameBuffer(), nullptr);
}

TEST(UYVYFrameTest, StrideIsTwiceTheWidthRoundedUpToSixteenBytes) {
  const std::pair<int, int> rows[] = {{0, 0}, {1, 16}, {8, 16}, {9, 32}, {640, 1280}, {1366, 2736}, {1367, 2736}};
  for (auto [width, stride] : rows) EXPECT_EQ(UYVYStride(width), stride) << "width " << width;
}

TEST(UYVYFrameTest, PacksPairsWithChromaOfHalfTheRowAndLeavesAnOddColumn) {
  // 5 x 3 picture: luma 10 * row + column, chroma rows 0 and 1 (row 2 uses chroma row 1).
  const int w = 5, h = 3, stride = UYVYStride(w);
  std::vector<uint8_t> y(size_t(6) * h), u(size_t(4) * 2), v(size_t(4) * 2);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[size_t(r) * 6 + c] = uint8_t(10 * r + c);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k) {
      u[size_t(r) * 4 + k] = uint8_t(100 + 10 * r + k);
      v[size_t(r) * 4 + k] = uint8_t(200 + 10 * r + k);
    }
  std::vector<uint8_t> out(size_t(stride) * h, 0xEE);
  SPlanarPicture p;
  p.y = y.data();
  p.u = u.data();
  p.v = v.data();
  p.yPitch = 6;
  p.uvPitch = 4;
  PackI420ToUYVY(p, w, h, out.data(), stride);
  const uint8_t row0[] = {100, 0, 200, 1, 101, 2, 201, 3, 0xEE};
  const uint8_t row2[] = {110, 20, 210, 21, 111, 22, 211, 23, 0xEE};
  EXPECT_EQ(std::memcmp(out.data(), row0, sizeof row0), 0);
  EXPECT_EQ(std::memcmp(out.data() + 2 * stride, row2, sizeof row2), 0);
  EXPECT_EQ(out[size_t(stride) + 0], 100) << "row 1 takes chroma row 0";
  EXPECT_EQ(out[size_t(stride) + 1], 10);
}

TEST(UYVYFrameTest, BlackIsMidChromaAndZeroLuma) {
  std::vector<uint8_t> out(32 * 2, 0xEE);
  FillUYVYBlack(out.data(), 32, 7, 2);
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 3; ++k) {
      uint32_t word;
      std::memcpy(&word, out.data() + r * 32 + 4 * k, 4);
      EXPECT_EQ(word, 0x00800080u);
    }
    EXPECT_EQ(out[size_t(r) * 32 + 12], 0xEE);
  }
}

}  // namespace
}  // namespace velmora
