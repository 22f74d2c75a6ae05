// The preview renderer (type negotiation, drawing, Flip) and the repaint queue
// (coalescing of update events) of the channel previews.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Engine/Media/Playback/MobilePreviewInvalids.h"
#include "Engine/Media/Playback/MobilePreviewItem.h"
#include "Engine/Media/Playback/MobilePreviewRenderer.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "tests/Engine/Media/Playback/PreviewKit.h"
#include "tests/Engine/Media/Rendering/VideoConverterFakes.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ToolOutputCache.h"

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

// ---- Pictures of every size in the preview boxes ----

// The engine's own converters and bitmaps behind the renderer, and the skin's bitmap
// control that shows the published picture in a page's box.
class PreviewPictures : public ControlTest {
 protected:
  void ReleaseAll() override {
    if (renderer) renderer->Clear();
    renderer = nullptr;
    ControlTest::ReleaseAll();
  }
  // A planar 4:2:0 type as a decoder announces it: the picture's size and the picture
  // aspect it states (0:0 none).
  static VVelmoraMediaType Announced(int width, int height, SSize aspect, SVelmoraYUVVideo* layout) {
    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    if (!ops || !types || ops->ConvertResolutionToYUVVideo(layout, SSize{width, height}, aspect, 0, false) < 0)
      return nullptr;
    return VVelmoraMediaType(types->VideoType(layout));
  }

  VMobilePreviewRenderer renderer;
};

// Every preview (the main page's, the playback page's logo strip's, the list's, the
// grid's) shows the channel's picture fitted in its box with its shape, for any picture
// size: the renderer is given the types a decoder announces (the stream's, and, where
// the picture's aspect becomes known only with the first picture, as with the H.264
// decoder's non-square samples, a second one of the same size stating it) and one picture
// ffmpeg made; the bitmap it publishes, shown by the skin's bitmap control in each box of
// the program's skin, is ffmpeg's frame scaled to the same place (the places centred, of
// the picture's shape; at least 24 dB: the scalers differ at the pattern's sharp edges).
TEST_F(PreviewPictures, EveryPictureSizeFillsEachPreviewBoxAsFFmpegScalesIt) {
  struct Size {
    int width, height;
    int sampleX, sampleY;  // the samples' aspect
    bool restated;         // a second type states the picture's aspect
  };
  const Size sizes[] = {
      {320, 240, 1, 1, false},  // the demo's channels
      {640, 360, 1, 1, true},
      {1280, 720, 1, 1, true},
      {852, 480, 1, 1, false},  // a width that is no multiple of 16
      {720, 576, 16, 15, true},  // shown 768 x 576
  };
  // The program skin's preview boxes in its 1280 x 720 window.
  struct Box {
    const char* path;
    int width, height;
  };
  const Box boxes[] = {{"main page", 320, 180}, {"logo strip", 224, 126}, {"list", 480, 270}, {"grid", 396, 217}};
  const std::string source = "ffmpeg -v error -f lavfi -i testsrc=size=";
  for (const Size& size : sizes) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    const std::string frame = source + name + ":rate=25 -frames:v 1 -vf setsar=" + std::to_string(size.sampleX) +
                              "/" + std::to_string(size.sampleY) + ",format=yuv420p";
    const std::string planes = CachedCommandOutput(frame + " -f rawvideo -", {});
    ASSERT_EQ(planes.size(), size_t(size.width) * size.height * 3 / 2) << "ffmpeg made no picture";

    renderer = VelmoraNew<CMobilePreviewRenderer>(nullptr, nullptr, nullptr);
    SVelmoraYUVVideo layout;
    ASSERT_GE(renderer->SetMediaType(Announced(size.width, size.height, SSize{}, &layout)), 0);
    if (size.restated) {
      const SSize aspect = PictureAspectOf(size.width, size.height, size.sampleX, size.sampleY);
      ASSERT_GE(renderer->SetMediaType(Announced(size.width, size.height, aspect, &layout)), 0);
    }
    // The picture in the announced layout (its rows at their pitches).
    std::vector<uint8_t> sample(size_t(layout.bufferSize), 0);
    const int w = size.width, h = size.height;
    const uint8_t* y = reinterpret_cast<const uint8_t*>(planes.data());
    const uint8_t* u = y + size_t(w) * h;
    const uint8_t* v = u + size_t(w / 2) * (h / 2);
    for (int row = 0; row < h; ++row) std::memcpy(&sample[size_t(row) * layout.pitchY], y + size_t(row) * w, size_t(w));
    for (int row = 0; row < h / 2; ++row) {
      std::memcpy(&sample[size_t(layout.offsetU) + size_t(row) * layout.pitchUV], u + size_t(row) * (w / 2), size_t(w / 2));
      std::memcpy(&sample[size_t(layout.offsetV) + size_t(row) * layout.pitchUV], v + size_t(row) * (w / 2), size_t(w / 2));
    }
    ASSERT_EQ(renderer->SendSample(sample.data(), int(sample.size()), 0, 0), kMediaOK);
    const VVelmoraDIB picture = renderer->Flip();
    ASSERT_NE(picture, nullptr);

    for (const Box& box : boxes) {
      SCOPED_TRACE(box.path);
      Var<CControlBitmap> proto = Load<CControlBitmap>("<bitmap property='thumbnail-main' topleft='TL(0,0)' "
                                                       "bottomright='TL(" + std::to_string(box.width) + "," +
                                                       std::to_string(box.height) + ")'/>");
      ASSERT_GE(proto->LoadGlyphPosition(element.get(), server.get()), 0);
      Var<CControlBitmap> live = Live(proto.get(), SRect{0, 0, box.width, box.height});
      Set(u"thumbnail-main.image", VelmoraToObject(picture.get()));
      // Fitted: the box's width or height, the other side from the picture's shape.
      const int64_t shownW = int64_t(w) * size.sampleX, shownH = int64_t(h) * size.sampleY;
      const bool wide = shownW * box.height >= shownH * box.width;
      const int fitW = wide ? box.width : int((shownW * box.height + shownH / 2) / shownH);
      const int fitH = wide ? int((shownH * box.width + shownW / 2) / shownW) : box.height;
      const SRect at = live->GetBound();
      EXPECT_NEAR(at.Width(), fitW, 1);
      EXPECT_NEAR(at.Height(), fitH, 1);
      EXPECT_NEAR(at.left + at.right, box.width, 1) << "centred";
      EXPECT_NEAR(at.top + at.bottom, box.height, 1) << "centred";
      Var<CVelmoraCanvas> canvas = Canvas(box.width, box.height, 0xFF000000);
      ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
      live->SetCallback(nullptr);
      if (at.Width() < 8 || at.Height() < 8) continue;
      std::vector<uint8_t> shown(size_t(at.Width()) * at.Height() * 3);
      for (int row = 0; row < at.Height(); ++row)
        for (int col = 0; col < at.Width(); ++col) {
          const uint32_t p = At(canvas.get(), at.left + col, at.top + row);
          uint8_t* o = &shown[(size_t(row) * at.Width() + col) * 3];
          o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p);
        }
      const std::string reference =
          CachedCommandOutput(frame + ",scale=" + std::to_string(at.Width()) + ":" + std::to_string(at.Height()) +
                                  ":flags=bilinear -f rawvideo -pix_fmt rgb24 -",
                              {});
      ASSERT_EQ(reference.size(), shown.size());
      const double psnr = RgbPsnr(shown.data(), reinterpret_cast<const uint8_t*>(reference.data()), at.Width(),
                                  at.Height());
      std::printf("%s in the %s's box: %dx%d at %d,%d, %.1f dB\n", name.c_str(), box.path, at.Width(), at.Height(),
                  at.left, at.top, psnr);
      EXPECT_GE(psnr, 24.0);
    }
    renderer->Clear();
    renderer = nullptr;
  }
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
