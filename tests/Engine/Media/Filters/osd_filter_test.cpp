// The software OSD filter: frames untouched while nothing is visible, controls drawn in
// order, the aspect pair with distortion, virtual and real coordinates, image stretch,
// rectangle correction, the update request after a change, and its controls.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Media/Filters/VelmoraOSDFilter.h"
#include "Engine/Media/Filters/VelmoraOSDImage.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

// Drives the software OSD filter as one stage of a pipeline and checks the bytes that leave it.
// Connect has to come first: it gives the filter its destination and media type and keeps the
// layout, from which Send sizes its frame. Images and controls changed between two Send calls show
// up in the bytes the second one returns.
class OSDFilterTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    filter = VVelmoraOSDFilter(VelmoraCreate);
    ASSERT_TRUE(filter);
    // Borrowed pointer to the object that filter holds; it has to be set again whenever filter is
    // replaced, as the distortion test does.
    concrete = static_cast<CVelmoraOSDFilter*>(filter.get());
    dest = VelmoraNew<FakeDest>();
  }
  void TearDown() override {
    concrete = nullptr;
    filter = nullptr;
    dest = nullptr;
    ServicesTest::TearDown();
  }
  IVelmoraTransformFilter* Stage() {
    return VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
  }
  void Connect(const SVelmoraYUVVideo& v) {
    layout = v;
    ASSERT_EQ(Stage()->SetDestMedia(dest), 0);
    ASSERT_GE(Stage()->SetMediaType(PlanarMediaType(v)), 0);
  }
  // Sends a frame of grey 200 and returns what reached the destination.
  std::vector<uint8_t> Send() {
    std::vector<uint8_t> f(size_t(layout.bufferSize), 200);
    EXPECT_EQ(Stage()->SendSample(f.data(), int(f.size()), 0, 0), 0);
    auto s = dest->Samples();
    return s.empty() ? std::vector<uint8_t>() : s.back().bytes;
  }
  // The filter applies its current aspect to a picture it creates, so plane sizes depend on
  // whether Connect or SetIgnoreAspect ran before this call.
  VVelmoraOSDImage Solid(int w, int h, SRGBColor c) {
    VVelmoraDIB b = MakeBitmap(w, h, [&](int, int) { return c; });
    return filter->CreateImage(b, nullptr, true);
  }
  // Answers 0 when the frame should be sent again and 1 when nothing is pending.
  int UpdateNeeded() {
    return Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>>::Query(filter.Object())
        ->IsUpdateNeeded();
  }

  VVelmoraOSDFilter filter;
  CVelmoraOSDFilter* concrete = nullptr;
  Var<FakeDest> dest;
  SVelmoraYUVVideo layout;
};

TEST_F(OSDFilterTest, NothingVisibleLeavesFramesUntouched) {
  Connect(PlanarLayout(64, 32));
  const std::vector<uint8_t> grey(size_t(layout.bufferSize), 200);
  EXPECT_EQ(filter->IsOSD(), 1);
  EXPECT_EQ(Send(), grey);
  // Only an image of alpha 0: still nothing visible.
  VVelmoraOSDImage hidden = Solid(16, 8, SRGBColor{255, 255, 255, 255});
  hidden->SetAlpha(0);
  filter->AddControl(filter->CreateControl(hidden, SPoint{0, 0}));
  EXPECT_EQ(filter->IsOSD(), 1);
  EXPECT_EQ(Send(), grey);
  // A visible image that belongs to no added control: processed, but nothing to draw.
  VVelmoraOSDImage loose = Solid(16, 8, SRGBColor{255, 255, 255, 255});
  // The filter counts visible images rather than controls, so an unattached one already changes
  // the answer from 1 to 0.
  EXPECT_EQ(filter->IsOSD(), 0);
  EXPECT_EQ(Send(), grey);
  // Frames before a type pass the base's way: not connected.
  VVelmoraOSDFilter fresh(VelmoraCreate);
  std::vector<uint8_t> f(64);
  EXPECT_EQ(VelmoraFromObject<IVelmoraTransformFilter>(fresh.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter))
                ->SendSample(f.data(), 64, 0, 0),
            kMediaNotConnected);
}

TEST_F(OSDFilterTest, LaterControlsAreDrawnOnTop) {
  Connect(PlanarLayout(64, 32));
  VVelmoraOSDImage r = Solid(16, 8, SRGBColor{0, 0, 255, 255});
  VVelmoraOSDImage b = Solid(16, 8, SRGBColor{255, 0, 0, 255});
  auto* red = static_cast<CVelmoraOSDImage*>(r.get());
  auto* blue = static_cast<CVelmoraOSDImage*>(b.get());
  // Red covers x 4 to 19 and blue x 8 to 23, so they overlap from 8 to 19.
  VVelmoraOSDControl first = filter->CreateControl(r, SPoint{4, 2});
  VVelmoraOSDControl second = filter->CreateControl(b, SPoint{8, 2});
  EXPECT_EQ(Send(), std::vector<uint8_t>(size_t(layout.bufferSize), 200));  // created, not added
  ASSERT_EQ(filter->AddControl(first), 0);
  ASSERT_EQ(filter->AddControl(second), 0);
  std::vector<uint8_t> out = Send();
  const uint8_t* redU = red->PremultipliedPlane(1);
  const uint8_t* blueU = blue->PremultipliedPlane(1);
  ASSERT_NE(redU[0], blueU[0]);
  const uint8_t* u = out.data() + layout.offsetU;
  // Chroma is halved both ways: row 1 covers luma rows 2 and 3, column 2 covers x 4 and 5. At
  // alpha 255 the frame adds (200 x 0) >> 8 = 0, so the premultiplied byte arrives unchanged.
  EXPECT_EQ(u[1 * layout.pitchUV + 2], redU[0]);   // x 4: only the first
  EXPECT_EQ(u[1 * layout.pitchUV + 5], blueU[0]);  // x 10: both, the second on top
  // Removing the second shows the first there again.
  EXPECT_EQ(filter->RemoveControl(second), 0);
  out = Send();
  EXPECT_EQ(out[layout.offsetU + 1 * layout.pitchUV + 5], redU[0]);
  EXPECT_EQ(filter->GetControls()->Count(), 1);
  filter->RemoveAllControls();
  EXPECT_EQ(Send(), std::vector<uint8_t>(size_t(layout.bufferSize), 200));
  EXPECT_EQ(filter->AddControl(nullptr), -1);
}

TEST_F(OSDFilterTest, SixteenByNineAtPALSize) {
  Connect(PlanarLayout(720, 576, SSize{16, 9}));
  EXPECT_EQ(concrete->GetAspectPair(), (SSize{16, 9}));
  EXPECT_EQ(filter->GetVirtualSize(), (SSize{720, 405}));
  EXPECT_EQ(filter->GetRealPoint(SPoint{10, 100}), (SPoint{10, 142}));  // 100 x 9216 / 6480 = 142.2
  // Rounded to the nearest: 142 x 405 / 576 = 99.8 gives 100, where truncation would give 99 and
  // break the round trip.
  EXPECT_EQ(filter->GetVirtualPoint(SPoint{10, 142}), (SPoint{10, 100}));
  EXPECT_EQ(filter->GetVisibleRect(), (SRect{0, 0, 720, 405}));
  // Images are stretched vertically by 64:45.
  VVelmoraOSDImage i = Solid(100, 90, SRGBColor{1, 2, 3, 255});
  // 90 x 64 / 45 = 128 rows. The width is not stretched, just padded from 100 to the next multiple
  // of 8.
  EXPECT_EQ(static_cast<CVelmoraOSDImage*>(i.get())->GetPlaneSize(), (SSize{104, 128}));
  EXPECT_EQ(i->GetVirtualSize(), (SSize{100, 90}));
  // Ignoring the aspect, the two coordinate systems coincide.
  filter->SetIgnoreAspect(1);
  EXPECT_EQ(filter->GetVirtualSize(), (SSize{720, 576}));
  EXPECT_EQ(filter->GetRealPoint(SPoint{10, 100}), (SPoint{10, 100}));
  VVelmoraOSDImage j = Solid(100, 90, SRGBColor{1, 2, 3, 255});
  EXPECT_EQ(static_cast<CVelmoraOSDImage*>(j.get())->GetPlaneSize(), (SSize{104, 90}));
}

TEST_F(OSDFilterTest, DistortionMultipliesTheAspectInSixtyFourBits) {
  // The distortion is 16.16 fixed point, so 0x10000 is 1.0. An aspect of 0:0 falls back to the
  // picture size, 640 x 480 giving 4:3. Times 1.5, 16:9 becomes 24:9, reduced to 8:3. In the last
  // row 2050:1001 halves to 1025:500, then to 512:250, and reduces to 256:125.
  struct C {
    SSize size, aspect;
    int distortion;
    SSize pair;
  } cases[] = {
      {{640, 480}, {0, 0}, 0x10000, {4, 3}},
      {{640, 480}, {0, 0}, 0x20000, {8, 3}},
      {{720, 576}, {16, 9}, 0x18000, {8, 3}},
      {{640, 480}, {40000, 30000}, 0x30000, {4, 1}},  // 40000 x 0x30000 leaves 32 bits
      {{640, 480}, {1021, 1}, 0x10000, {1021, 1}},
      {{640, 480}, {2050, 1001}, 0x10000, {256, 125}},  // halved under 1024, reduced again
  };
  for (const C& c : cases) {
    // A new filter for each row, so no type or distortion carries over from the one before.
    filter = VVelmoraOSDFilter(VelmoraCreate);
    concrete = static_cast<CVelmoraOSDFilter*>(filter.get());
    dest = VelmoraNew<FakeDest>();
    Connect(PlanarLayout(c.size.width, c.size.height, c.aspect));
    EXPECT_EQ(filter->SetDistortion(fixpoint<16>(c.distortion)), 0);
    EXPECT_EQ(concrete->GetAspectPair(), c.pair) << c.aspect.width << " " << c.distortion;
  }
}

// Left and top go down to an even number, right and bottom go up, and the result stays within the
// bitmap: 3 becomes 2 and 9 becomes 10, while 101 is cut back to 100. Even edges cover whole 2 x 2
// chroma blocks.
TEST_F(OSDFilterTest, CorrectInvalidRectRoundsOutwardToEvenNumbersInsideTheImage) {
  VVelmoraDIB b = MakeBitmap(100, 100, [](int, int) { return SRGBColor{}; });
  struct C {
    SRect in, out;
  } cases[] = {
      {{3, 5, 9, 10}, {2, 4, 10, 10}},
      {{-3, -5, 99, 101}, {0, 0, 100, 100}},
      {{0, 0, 1, 1}, {0, 0, 2, 2}},
  };
  for (const C& c : cases) {
    SRect r = c.in;
    EXPECT_EQ(filter->CorrectInvalidRect(b, &r), c.out);
  }
}

TEST_F(OSDFilterTest, ChangesAskForTheFrameAgainUntilTheNextOnePasses) {
  Connect(PlanarLayout(64, 32));
  VVelmoraOSDImage i = Solid(16, 8, SRGBColor{255, 255, 255, 255});
  VVelmoraOSDControl c = filter->CreateControl(i, SPoint{0, 0});
  filter->AddControl(c);
  EXPECT_EQ(UpdateNeeded(), 0);  // a new image
  // A passing frame clears the pending request, so the next change is tested from a clean 1.
  Send();
  EXPECT_EQ(UpdateNeeded(), 1);
  c->SetPosition(SPoint{0, 0});  // not a move
  EXPECT_EQ(UpdateNeeded(), 1);
  c->SetPosition(SPoint{8, 4});
  EXPECT_EQ(UpdateNeeded(), 0);
  // Asking does not clear the request; a frame has to pass first.
  EXPECT_EQ(UpdateNeeded(), 0);
  Send();
  EXPECT_EQ(UpdateNeeded(), 1);
  filter->UpdateNeeded();
  EXPECT_EQ(UpdateNeeded(), 0);
  Send();
  i->SetAlpha(100);
  EXPECT_EQ(UpdateNeeded(), 0);
  Send();
  // A mute change is the base's update.
  Stage()->SetMuteMode(true);
  EXPECT_EQ(UpdateNeeded(), 0);
}

TEST_F(OSDFilterTest, ControlsKeepImageAndPlace) {
  VVelmoraOSDImage i = Solid(30, 10, SRGBColor{0, 0, 0, 255});
  VVelmoraOSDControl c = filter->CreateControl(i, SPoint{5, 6});
  EXPECT_EQ(c->GetPosition(), (SRect{5, 6, 35, 16}));
  EXPECT_EQ(c->GetImage().get(), i.get());
  // The size comes from the image, so setting a separate one is refused.
  EXPECT_EQ(c->SetDestSize(SSize{10, 10}), kMediaNotSupported);
  EXPECT_EQ(c->HitTest(SPoint{5, 6}), 1);
  EXPECT_EQ(c->HitTest(SPoint{4, 6}), 0);
  c->SetImage(nullptr);
  // Without an image the place remains but the rectangle is empty, so even its own corner is no
  // longer hit.
  EXPECT_EQ(c->GetPosition(), (SRect{5, 6, 5, 6}));
  EXPECT_EQ(c->HitTest(SPoint{5, 6}), 0);
  EXPECT_EQ(filter->GetCAPs(), 2);
  EXPECT_EQ(filter->GetActivitySilenceState(), 0);
  EXPECT_EQ(filter->GetVirtualSize(), (SSize{0, 0}));  // no type
  EXPECT_NE(filter.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit), nullptr);
  EXPECT_NE(filter.Object()->QueryInterfaceID(GID_IVelmoraVideoTransInPlaceFilter), nullptr);
}

TEST_F(OSDFilterTest, DrawsIntoReadOnlyFramesThroughACopy) {
  Connect(PlanarLayout(64, 32));
  VVelmoraOSDImage i = Solid(16, 8, SRGBColor{255, 255, 255, 255});
  filter->AddControl(filter->CreateControl(i, SPoint{0, 0}));
  std::vector<uint8_t> f(size_t(layout.bufferSize), 200);
  // With the read-only flag the caller's bytes have to stay 200, while the first luma byte
  // delivered, which lies under the white image, has to differ.
  ASSERT_EQ(Stage()->SendSample(f.data(), int(f.size()), 0, kSampleReadOnly), 0);
  EXPECT_EQ(f, std::vector<uint8_t>(f.size(), 200));
  EXPECT_NE(dest->Samples().back().bytes[0], 200);
  // A frame shorter than its type says is passed on without drawing.
  ASSERT_EQ(Stage()->SendSample(f.data(), 100, 0, 0), 0);
  EXPECT_EQ(f, std::vector<uint8_t>(f.size(), 200));
}

}  // namespace
}  // namespace velmora::test
