// The preview renderer (type negotiation, drawing, Flip) and the repaint queue
// (coalescing of update events) of the channel previews.
#include <gtest/gtest.h>

#include <memory>

#include "Engine/Media/Playback/MobilePreviewInvalids.h"
#include "Engine/Media/Playback/MobilePreviewItem.h"
#include "Engine/Media/Playback/MobilePreviewRenderer.h"
#include "tests/Engine/Media/Playback/PreviewKit.h"
#include "tests/Engine/Media/Rendering/VideoConverterFakes.h"

namespace velmora::test {
namespace {

class PreviewRenderer : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    dispatcher = VelmoraNew<Dispatcher>();
    queue = VelmoraNew<CMobilePreviewInvalids>();
    queue->SetEventDispatcher(dispatcher);
    item = VelmoraNew<CMobilePreviewItem>(queue.get());
    info = VelmoraNew<FakeItemInfo>();
  }
  void MakeRenderer() { renderer = VelmoraNew<CMobilePreviewRenderer>(queue.get(), item.get(), info.get()); }
  void ReleaseAll() override {
    if (renderer) renderer->Clear();
    renderer = nullptr;
    if (queue) queue->DownloadInvalids(nullptr);
    item = nullptr;
    queue = nullptr;
    dispatcher = nullptr;
    info = nullptr;
    PreviewTest::ReleaseAll();
  }
  int Send(std::vector<uint8_t> picture, uint32_t flags = 0) {
    return renderer->SendSample(picture.data(), int(picture.size()), 0, flags);
  }
  std::vector<VMobilePreviewItem> Queued() {
    std::vector<VMobilePreviewItem> out;
    queue->DownloadInvalids(&out);
    return out;
  }
  static FakeBitmap* AsFake(const VVelmoraDIB& b) { return static_cast<FakeBitmap*>(b.get()); }
  // Every pixel of the bitmap equals p.
  static bool Filled(FakeBitmap* b, SRGBColor p) {
    if (!b || b->pixels.size() != size_t(kWidth * kHeight)) return false;
    for (const SRGBColor& c : b->pixels)
      if (!(c == p)) return false;
    return true;
  }

  Var<Dispatcher> dispatcher;
  VMobilePreviewInvalids queue;
  VMobilePreviewItem item;
  Var<FakeItemInfo> info;
  VMobilePreviewRenderer renderer;
};

TEST_F(PreviewRenderer, TypeNegotiation) {
  struct Case {
    const char* name;
    bool video;        // the 4:2:0 type, else a 32-bit RGB record type
    bool nullType;
    int inputAnswer;   // the converter's answers
    int outputAnswer;
    int result;
    bool converts;     // a later sample is drawn
  };
  const Case cases[] = {
      {"null type", true, true, 0, 0, kMediaFailed, false},
      {"not planar 4:2:0 video", false, false, 0, 0, kMediaFailed, false},
      {"converter refuses the input", true, false, kMediaWrongType, 0, kMediaWrongType, false},
      {"converter refuses the output", true, false, 0, kMediaFailed, kMediaFailed, false},
      {"4:2:0 video", true, false, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configureConverter = [&c](PreviewConverter& conv) {
      conv.inputAnswer = [&c](IVelmoraMediaType*) { return c.inputAnswer; };
      conv.outputAnswer = [&c](IVelmoraMediaType*) { return c.outputAnswer; };
    };
    const size_t convertersBefore = converters->Count(), bitmapsBefore = bitmaps->Count();
    MakeRenderer();
    VVelmoraMediaType type = c.nullType ? nullptr : c.video ? yv12 : RGBType(kWidth, kHeight);
    EXPECT_EQ(renderer->SetMediaType(type), c.result);
    EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
    EXPECT_EQ(renderer->Flip() != nullptr, c.converts);
    const bool tried = !c.nullType && c.video;
    EXPECT_EQ(converters->Count() - convertersBefore, tried ? 1u : 0u);
    EXPECT_EQ(bitmaps->Count() - bitmapsBefore, c.converts ? 2u : 0u);
    if (c.converts) {
      Var<PreviewConverter> conv = converters->Last();
      ASSERT_EQ(conv->Inputs().size(), 1u);
      EXPECT_EQ(conv->Inputs()[0].get(), yv12.get());
      // The output is a top-down 32-bit RGB picture of the input's size.
      ASSERT_EQ(conv->Outputs().size(), 1u);
      VVelmoraMediaOps ops(VelmoraCreate);
      SVelmoraBIH out;
      ASSERT_GE(ops->ExtractBIHFromMediaType(conv->Outputs()[0], &out), 0);
      EXPECT_EQ(out.width, kWidth);
      EXPECT_EQ(out.height, -kHeight);
      EXPECT_EQ(out.bitCount, 32);
      EXPECT_EQ(out.compression, 0u);
      for (auto& b : bitmaps->All()) EXPECT_EQ(b->width * 1000 + b->height, kWidth * 1000 + kHeight);
      EXPECT_EQ(conv->conversions.load(), 1);
    }
    renderer->Clear();
    renderer = nullptr;
    queue->DownloadInvalids(nullptr);
  }
}

TEST_F(PreviewRenderer, AnotherTypeGoesToTheConverterInPlace) {
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  VVelmoraMediaType second = yv12;
  EXPECT_GE(renderer->SetMediaType(second), 0);
  EXPECT_EQ(converters->Count(), 1u);
  EXPECT_EQ(converters->Last()->Inputs().size(), 2u);
  EXPECT_EQ(bitmaps->Count(), 2u);
  // A refusal of the converter in place drops everything.
  converters->Last()->inputAnswer = [](IVelmoraMediaType*) { return kMediaWrongType; };
  EXPECT_EQ(renderer->SetMediaType(yv12), kMediaWrongType);
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_EQ(converters->Last()->conversions.load(), 0);
  EXPECT_EQ(renderer->Flip(), nullptr);
}

TEST_F(PreviewRenderer, FlipHandsOutEachPictureOnceAndDrawsIntoTheOtherBitmap) {
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  EXPECT_EQ(renderer->Flip(), nullptr);  // nothing drawn yet

  // Two frames between two flips: the second overwrites the first in the same bitmap.
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_EQ(Send(Picture(4, 5, 6)), kMediaOK);
  VVelmoraDIB first = renderer->Flip();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Filled(AsFake(first), SRGBColor{4, 5, 6, 255}));  // converted and opaque
  EXPECT_EQ(renderer->Flip(), nullptr);

  EXPECT_EQ(Send(Picture(7, 8, 9)), kMediaOK);
  VVelmoraDIB second = renderer->Flip();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second.get(), first.get());
  EXPECT_TRUE(Filled(AsFake(second), SRGBColor{7, 8, 9, 255}));
  EXPECT_TRUE(Filled(AsFake(first), SRGBColor{4, 5, 6, 255}));  // not drawn into meanwhile

  // Three frames, one update event, the item queued once.
  EXPECT_EQ(dispatcher->updates.load(), 1);
  auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].get(), item.get());
}

TEST_F(PreviewRenderer, SkippedSamplesChangeNothing) {
  struct Case {
    const char* name;
    bool animating;
    int size;  // bytes handed over (the picture takes pictureBytes)
    uint32_t flags;
    int result;
  };
  const Case cases[] = {
      {"skin animating", true, -1, 0, kMediaOK},
      {"empty sample", false, 0, 0, kMediaOK},
      {"decode only", false, -1, kSampleDecodeOnly, kMediaOK},
      {"shorter than one picture", false, -2, 0, kMediaFailed},
  };
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  Var<PreviewConverter> conv = converters->Last();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info->animating = c.animating;
    const int size = c.size == -1 ? pictureBytes : c.size == -2 ? pictureBytes - 1 : c.size;
    // Exactly `size` bytes of their own, so that a read past them shows under ASan.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size > 0 ? size : 1)]());
    EXPECT_EQ(renderer->SendSample(bytes.get(), size, 0, c.flags), c.result);
    EXPECT_EQ(conv->conversions.load(), 0);
    EXPECT_EQ(renderer->Flip(), nullptr);
    EXPECT_EQ(dispatcher->updates.load(), 0);
    EXPECT_TRUE(Queued().empty());
  }
  EXPECT_EQ(info->lastArgs, std::make_pair(-1, -1));
  info->animating = false;
  EXPECT_EQ(Send(Picture(1, 1, 1)), kMediaOK);
  EXPECT_NE(renderer->Flip(), nullptr);
}

TEST_F(PreviewRenderer, PicturesAreMadeOpaqueThroughTheCanvas) {
  auto canvases = registry->AddFake<FakeCanvas>(GID_IVelmoraCanvas);
  MakeRenderer();
  ASSERT_EQ(canvases->Count(), 1u);
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  VVelmoraDIB picture = renderer->Flip();
  ASSERT_NE(picture, nullptr);
  auto calls = canvases->Last()->calls;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bitmap, picture.get());
  EXPECT_EQ(calls[0].rect.right * 1000 + calls[0].rect.bottom, kWidth * 1000 + kHeight);
  EXPECT_EQ(calls[0].alpha, 255);
  EXPECT_TRUE(Filled(AsFake(picture), SRGBColor{1, 2, 3, 255}));
}

TEST_F(PreviewRenderer, ALockableBitmapIsLockedWhileItIsDrawn) {
  registry->SetRow(GID_IVelmoraCanvas, {});  // no canvas: the renderer sets the alpha itself
  registry->SetRow(GID_IVelmoraDIB, {});
  auto locking = registry->AddFake<LockingBitmap>(GID_IVelmoraDIB);
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  ASSERT_EQ(locking->Count(), 2u);
  Var<LockingBitmap> front = locking->All()[0];
  int depthWhileConverting = -1;
  converters->Last()->onConvert = [&] { depthWhileConverting = front->depth.load(); };
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_EQ(depthWhileConverting, 1);
  EXPECT_EQ(front->depth.load(), 0);
  EXPECT_EQ(front->locks.load(), 1);
  // Without a canvas the renderer sets the alpha itself.
  EXPECT_TRUE(Filled(&front->bitmap, SRGBColor{1, 2, 3, 255}));
}

TEST_F(PreviewRenderer, EndOfStreamDropsConverterAndBitmaps) {
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  EXPECT_EQ(renderer->NewSegment(), kMediaOK);
  EXPECT_EQ(renderer->EndOfStream(), kMediaOK);
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_EQ(converters->Last()->conversions.load(), 0);
  EXPECT_EQ(renderer->Flip(), nullptr);
  // The next type starts afresh.
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  EXPECT_EQ(converters->Count(), 2u);
  EXPECT_EQ(bitmaps->Count(), 4u);
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_NE(renderer->Flip(), nullptr);
}

TEST_F(PreviewRenderer, ClearedRendererRequestsNoRepaint) {
  MakeRenderer();
  ASSERT_GE(renderer->SetMediaType(yv12), 0);
  renderer->Clear();
  EXPECT_EQ(Send(Picture(1, 2, 3)), kMediaOK);
  EXPECT_NE(renderer->Flip(), nullptr);
  EXPECT_EQ(dispatcher->updates.load(), 0);
  EXPECT_TRUE(Queued().empty());
}

// ---- The repaint queue ----

class RepaintQueue : public PreviewRenderer {
 protected:
  void SetUp() override {
    PreviewRenderer::SetUp();
    for (auto& i : items) i = VelmoraNew<CMobilePreviewItem>(queue.get());
  }
  void ReleaseAll() override {
    for (auto& i : items) i = nullptr;
    PreviewRenderer::ReleaseAll();
  }
  void At(int64_t ms) { Now() = kStart + ms * kMs; }
  std::vector<CMobilePreviewItem*> QueuedItems() {
    std::vector<CMobilePreviewItem*> out;
    for (auto& i : Queued()) out.push_back(i.get());
    return out;
  }

  VMobilePreviewItem items[3];
};

TEST_F(RepaintQueue, OneUpdateEventPerIntervalEachItemOnce) {
  queue->SetUpdateInterval(1000);
  At(2000);
  queue->AddInvalid(items[0]);
  At(2100);
  queue->AddInvalid(items[1]);
  queue->AddInvalid(items[0]);
  At(2900);
  queue->AddInvalid(items[2]);
  EXPECT_EQ(dispatcher->updates.load(), 1);
  EXPECT_EQ(QueuedItems(), (std::vector<CMobilePreviewItem*>{items[0], items[1], items[2]}));

  // Collected, but the interval since the last event has not passed.
  At(2950);
  queue->AddInvalid(items[1]);
  EXPECT_EQ(dispatcher->updates.load(), 1);
  At(3001);
  queue->AddInvalid(items[1]);
  EXPECT_EQ(dispatcher->updates.load(), 2);
  EXPECT_EQ(QueuedItems(), (std::vector<CMobilePreviewItem*>{items[1]}));
  EXPECT_EQ(dispatcher->others.load(), 0);
}

TEST_F(RepaintQueue, WithoutIntervalEachCollectionIsFollowedByTheNextEvent) {
  queue->AddInvalid(items[0]);
  queue->AddInvalid(items[1]);
  EXPECT_EQ(dispatcher->updates.load(), 1);  // one is out
  EXPECT_EQ(QueuedItems().size(), 2u);
  queue->AddInvalid(items[2]);  // the same instant
  EXPECT_EQ(dispatcher->updates.load(), 2);
}

TEST_F(RepaintQueue, NoEventIsOutWithoutDispatcher) {
  queue->SetEventDispatcher(nullptr);
  queue->AddInvalid(items[0]);
  EXPECT_EQ(dispatcher->updates.load(), 0);
  // A new dispatcher starts with an empty queue and gets the next event at once.
  queue->SetEventDispatcher(dispatcher);
  EXPECT_TRUE(QueuedItems().empty());
  queue->AddInvalid(items[1]);
  EXPECT_EQ(dispatcher->updates.load(), 1);
  EXPECT_EQ(QueuedItems(), (std::vector<CMobilePreviewItem*>{items[1]}));
}

}  // namespace
}  // namespace velmora::test
