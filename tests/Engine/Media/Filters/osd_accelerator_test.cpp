// The accelerated OSD filter on the simulated accelerator: a layer exists exactly while an
// image's alpha is above 0 and starts with the whole picture, moves do not re-send the
// picture, changes flush once, window points map through the renderer's rotation, and
// the filter without an accelerator.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Media/Filters/MediaOSDFilterAccelerator.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Puts a simulated accelerator in the registry, makes the filter on top of it and reads back which
// layers exist and what they hold. Tests usually go the same way: create an image, wrap it in a
// control, add the control, then raise the image's alpha, which is what makes the layer. Layer
// state is read through Items(), and flushes are counted on the accelerator itself. The
// accelerator must be registered before the filter is made.
class OSDAccelerator : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    accelerator = SimAccelerator::Register(*registry);
    filter = Make();
    ASSERT_TRUE(filter);
  }
  void ReleaseAll() override {
    // The filter goes first, so it never outlives the accelerator it draws on.
    filter = nullptr;
    accelerator = nullptr;
  }
  // A w x h bitmap whose pixel (x, y) is (x, y, 7) with alpha 255 on even columns, 0 on odd.
  static VVelmoraDIB Picture(int w, int h, uint8_t blue = 7) {
    // The colour is given as blue, green, red, alpha. The hit tests depend on the alpha pattern,
    // where even columns are opaque and odd ones transparent.
    return MakeBitmap(w, h, [=](int x, int y) { return SRGBColor{blue, uint8_t(y), uint8_t(x), uint8_t(x % 2 ? 0 : 255)}; });
  }
  static VVelmoraOSDFilter Make() {
    Var<CMediaOSDFilterAccelerator> made = VelmoraNew<CMediaOSDFilterAccelerator>();
    return VVelmoraOSDFilter(static_cast<IVelmoraOSDFilterHW*>(made.get()));
  }
  std::vector<Var<SimItem>> Items() { return accelerator->Main()->Items(); }
  IVelmoraMediaInterPipe* Pipe() {
    // The result is used without a null check, which holds as long as the filter answers this id;
    // the first test below covers that.
    return VelmoraFromObject<IVelmoraMediaInterPipe>(filter.Object()->QueryInterfaceID(GID_IVelmoraMediaInterPipe));
  }
  int IsUpdateNeeded() {
    return VelmoraFromObject<IVelmoraMediaDestUpdateInfo>(
               filter.Object()->QueryInterfaceID(GID_IVelmoraMediaDestUpdateInfo))
        ->IsUpdateNeeded();
  }

  Var<SimAccelerator> accelerator;
  VVelmoraOSDFilter filter;
};

TEST_F(OSDAccelerator, AnswersTheOSDFacetsAndNotAStage) {
  IVelmoraObject* o = filter.Object();
  for (unsigned id : {GID_IVelmoraOSDFilterHW, GID_IVelmoraOSDFilter, GID_IVelmoraVideoRendererHWNDInit,
                      GID_IVelmoraMediaInterPipe, GID_IVelmoraVideoRendererCAPSAcceptor, GID_IVelmoraModule,
                      GID_IVelmoraComments, GID_IVelmoraMediaDestUpdateInfo})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraTransformVideoFilter), nullptr);
  // Creates the filter through its registration instead of through Make, so it fails if the id is
  // not registered.
  VVelmoraOSDFilterHW made(VelmoraCreate);
  EXPECT_TRUE(made) << "registered by id 653";
}

TEST_F(OSDAccelerator, LayerExistsExactlyWhileAlphaIsAboveZero) {
  VVelmoraDIB bitmap = Picture(8, 6);
  VVelmoraOSDImage image = filter->CreateImage(bitmap, nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{10, 20});
  ASSERT_EQ(filter->AddControl(control), 0);
  EXPECT_EQ(accelerator->Main()->Created(), 0) << "an image never given an alpha makes no layer";
  // IsOSD answers 1 while nothing shows and 0 once a layer is up, the reverse of IsVisible on the
  // next line.
  EXPECT_EQ(filter->IsOSD(), 1);
  EXPECT_EQ(image->IsVisible(nullptr, nullptr), 0);

  ASSERT_EQ(image->SetAlpha(200), 0);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  SimItem::State s = items[0]->Get();
  EXPECT_EQ(s.position, (SPoint{10, 20}));
  EXPECT_EQ(s.size, (SSize{8, 6}));
  EXPECT_EQ(s.alpha, 200);
  // Making the layer sends the picture exactly once. The byte comparison below covers all 8 x 6
  // pixels at 4 bytes each.
  EXPECT_EQ(s.updates, 1);
  ASSERT_EQ(s.image.size(), size_t(8 * 6 * 4));
  EXPECT_EQ(std::memcmp(s.image.data(), bitmap->GetSurface(), s.image.size()), 0) << "the whole picture";
  EXPECT_EQ(filter->IsOSD(), 0);
  int a = 0, b = 0;
  EXPECT_EQ(image->IsVisible(&a, &b), 1);
  EXPECT_EQ(a, 200);
  EXPECT_EQ(b, 200);

  EXPECT_EQ(image->SetAlpha(0), 0);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(filter->IsOSD(), 1);
  EXPECT_EQ(image->SetAlpha(0), 0);
  EXPECT_EQ(accelerator->Main()->Created(), 1) << "alpha 0 again does nothing";

  image->SetAlpha(90);
  ASSERT_EQ(Items().size(), 1u);
  // Created counts layers over the whole run, while Items lists those present now. Coming back
  // from alpha 0 makes a new layer and doesn't revive the old one.
  EXPECT_EQ(accelerator->Main()->Created(), 2);
  EXPECT_EQ(Items()[0]->Get().alpha, 90);
}

TEST_F(OSDAccelerator, MovesAndDisplaySizesReachTheLayerWithoutResendingThePicture) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{10, 20});
  filter->AddControl(control);
  image->SetAlpha(255);
  ASSERT_EQ(control->SetPosition(SPoint{30, 40}), 0);
  SimItem::State s = Items()[0]->Get();
  EXPECT_EQ(s.position, (SPoint{30, 40}));
  EXPECT_EQ(s.updates, 1);
  // Right and bottom are exclusive: 30 + 8 is 38 and 40 + 6 is 46. With the 16 x 12 display size
  // below they become 46 and 52, so the rectangle follows the size shown and not the bitmap's.
  EXPECT_EQ(control->GetPosition(), (SRect{30, 40, 38, 46}));

  control->SetDestSize(SSize{16, 12});
  EXPECT_EQ(Items()[0]->Get().displaySize, (SSize{16, 12}));
  EXPECT_EQ(control->GetPosition(), (SRect{30, 40, 46, 52}));
  // Asked twice on purpose: reading the position must not change it.
  EXPECT_EQ(control->GetPosition(), (SRect{30, 40, 46, 52}));

  // A layer made later takes the display size it was given before.
  image->SetAlpha(0);
  // Alpha 0 dropped the layer, so this makes a new one. Position and display size must therefore
  // be kept outside the layer and applied again.
  image->SetAlpha(10);
  EXPECT_EQ(Items()[0]->Get().displaySize, (SSize{16, 12}));
  EXPECT_EQ(Items()[0]->Get().position, (SPoint{30, 40}));
}

TEST_F(OSDAccelerator, ChangesFlushOnce) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{0, 0});
  filter->AddControl(control);
  image->SetAlpha(255);
  // UpdateNeeded answers 0 while a change waits for a flush and 1 when nothing does.
  EXPECT_EQ(filter->UpdateNeeded(), 0);
  filter->FlushOSD();
  EXPECT_EQ(filter->UpdateNeeded(), 1);
  const int before = accelerator->flushes;

  control->SetPosition(SPoint{4, 4});
  VVelmoraDIB other = Picture(8, 6, 99);
  image->UpdateImage(other, SRect{0, 0, 8, 6});
  // One update came from making the layer and one from UpdateImage; the move in between added
  // none. Both changes then go out in a single flush.
  EXPECT_EQ(Items()[0]->Get().updates, 2);
  EXPECT_EQ(filter->UpdateNeeded(), 0);
  filter->FlushOSD();
  EXPECT_EQ(accelerator->flushes, before + 1);
  filter->FlushOSD();
  EXPECT_EQ(accelerator->flushes, before + 1) << "nothing changed since";

  filter->OnHolded(true);
  EXPECT_EQ(accelerator->flushes, before + 2) << "a hold change flushes at once";
  // Holding again with the same value is no change, so it must not flush.
  filter->OnHolded(true);
  EXPECT_EQ(accelerator->flushes, before + 2);
}

TEST_F(OSDAccelerator, WindowPointsMapThroughTheRenderersRotation) {
  SPoint out;
  const SPoint in{600, 70};
  EXPECT_EQ(Pipe()->TransformBackward(&out, &in), -1) << "no video rectangle yet";
  struct Row {
    int rotation;
    // Taking off the corner (100, 50) gives (500, 20) in a 640 x 480 picture. One quarter turn
    // gives (20, 640 - 500), two give (640 - 500, 480 - 20) and three give (480 - 20, 500). Values
    // outside 0 to 3 wrap by fours, so 5 acts as 1 and -1 as 3.
    SPoint expected;
  } rows[] = {{0, {500, 20}}, {1, {20, 140}}, {2, {140, 460}}, {3, {460, 500}}, {5, {20, 140}}, {-1, {460, 500}}};
  for (const Row& r : rows) {
    SVideoRendererHWNDInit record;
    record.video = SRect{100, 50, 740, 530};
    record.osd = r.rotation;
    ASSERT_EQ(filter->Init(&record), 0);
    ASSERT_EQ(Pipe()->TransformBackward(&out, &in), 0);
    EXPECT_EQ(out, r.expected) << r.rotation;
  }
  // The last row left a three-quarter turn in place, and the size is still 640 x 480: rotation
  // doesn't swap the sides reported here.
  EXPECT_EQ(filter->GetVirtualSize(), (SSize{640, 480}));
  EXPECT_EQ(filter->GetVisibleRect(), (SRect{0, 0, 640, 480}));
  EXPECT_EQ(filter->GetVirtualPoint(SPoint{3, 4}), (SPoint{3, 4}));
}

// OSD coordinates start at the video rectangle's corner, as in the software filter (whose
// pictures show there): a layer lies at its control's position plus that corner, so a
// window point over the layer maps back onto the control, and layers follow the video
// rectangle when it moves.
TEST_F(OSDAccelerator, LayersLieWhereWindowPointsMapBackTo) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{20, 30});
  filter->AddControl(control);
  SVideoRendererHWNDInit record;
  record.video = SRect{100, 50, 740, 530};
  ASSERT_EQ(filter->Init(&record), 0);
  image->SetAlpha(255);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_EQ(Items()[0]->Get().position, (SPoint{120, 80})) << "made at the corner's offset";

  // Less the corner this is (24, 33), and less the control's position it is pixel (4, 3) of the
  // picture. Column 4 is even and so opaque; an odd column would miss.
  const SPoint window{124, 83};  // an opaque column of the layer
  SPoint osd;
  ASSERT_EQ(Pipe()->TransformBackward(&osd, &window), 0);
  EXPECT_EQ(osd, (SPoint{24, 33}));
  EXPECT_EQ(control->HitTest(osd), 1) << "the point over the layer reaches its control";

  control->SetPosition(SPoint{0, 0});
  EXPECT_EQ(Items()[0]->Get().position, (SPoint{100, 50}));
  record.video = SRect{10, 20, 650, 500};
  ASSERT_EQ(filter->Init(&record), 0);
  EXPECT_EQ(Items()[0]->Get().position, (SPoint{10, 20})) << "the layer follows the video rectangle";
  EXPECT_EQ(control->GetPosition(), (SRect{0, 0, 8, 6})) << "the control keeps its OSD position";
  EXPECT_EQ(filter->UpdateNeeded(), 0) << "the move waits for a flush";
  // Clears the pending move first, so the 1 expected after the repeated Init can only mean that
  // Init itself marked nothing as changed.
  filter->FlushOSD();
  ASSERT_EQ(filter->Init(&record), 0);
  EXPECT_EQ(filter->UpdateNeeded(), 1) << "the same rectangle again changes nothing";

  // A layer made while the video rectangle is elsewhere starts there.
  image->SetAlpha(0);
  image->SetAlpha(64);
  EXPECT_EQ(Items()[0]->Get().position, (SPoint{10, 20}));
}

TEST_F(OSDAccelerator, InitWithoutAVideoRectangleHidesEveryLayer) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  filter->AddControl(filter->CreateControl(image, SPoint{}));
  image->SetAlpha(255);
  SVideoRendererHWNDInit empty;
  // Left equals right, so the width is 0. Init then fails and takes the layers down, whereas a
  // null record further down is accepted.
  empty.video = SRect{10, 10, 10, 50};
  EXPECT_EQ(filter->Init(&empty), -1);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(filter->IsOSD(), 1);
  EXPECT_EQ(filter->Init(nullptr), 0);
}

TEST_F(OSDAccelerator, InvalidRectanglesAreClippedNotRounded) {
  VVelmoraDIB b = Picture(100, 100);
  SRect r{3, 5, 9, 10};
  EXPECT_EQ(filter->CorrectInvalidRect(b, &r), (SRect{3, 5, 9, 10}));
  // Only the sides beyond the 100 x 100 bitmap move: -2 becomes 0 and 120 becomes 100. The odd
  // edges 5 and 11 stay as they are.
  SRect outside{-2, 5, 120, 11};
  EXPECT_EQ(filter->CorrectInvalidRect(b, &outside), (SRect{0, 5, 100, 11}));
}

TEST_F(OSDAccelerator, RemovingControlsTakesTheirLayersAway) {
  VVelmoraOSDImage a = filter->CreateImage(Picture(4, 4), nullptr, true);
  VVelmoraOSDImage b = filter->CreateImage(Picture(4, 4), nullptr, true);
  VVelmoraOSDControl ca = filter->CreateControl(a, SPoint{}), cb = filter->CreateControl(b, SPoint{8, 0});
  filter->AddControl(ca);
  filter->AddControl(cb);
  a->SetAlpha(255);
  b->SetAlpha(128);
  ASSERT_EQ(Items().size(), 2u);
  EXPECT_EQ(filter->RemoveControl(ca), 0);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(filter->GetControls()->Count(), 1);
  EXPECT_EQ(filter->RemoveAllControls(), 0);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(filter->GetControls()->Count(), 0);
  EXPECT_EQ(filter->IsOSD(), 1);

  // An image that goes while visible takes its layer and its alpha along.
  b->SetAlpha(50);
  ASSERT_EQ(Items().size(), 1u);
  // Both handles are dropped, so that nothing in this test still holds the image while the layer
  // is checked.
  cb = nullptr;
  b = nullptr;
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(filter->IsOSD(), 1);
}

TEST_F(OSDAccelerator, HitTestReadsThePicturesAlphaTimesTheImages) {
  VVelmoraDIB bitmap = Picture(8, 6);
  VVelmoraOSDImage image = filter->CreateImage(bitmap, nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{10, 20});
  EXPECT_EQ(image->HitTest(SPoint{0, 0}), 0) << "alpha 0";
  image->SetAlpha(1);
  EXPECT_EQ(image->HitTest(SPoint{0, 0}), 0) << "(255 x 1) >> 8 is 0";
  // (255 x 2) >> 8 is 1, so 2 is the lowest alpha at which an opaque pixel can be hit.
  image->SetAlpha(2);
  EXPECT_EQ(image->HitTest(SPoint{0, 0}), 1);
  EXPECT_EQ(image->HitTest(SPoint{1, 0}), 0) << "a transparent pixel";
  EXPECT_EQ(image->HitTest(SPoint{8, 0}), 0);
  EXPECT_EQ(image->HitTest(SPoint{-1, 0}), 0);
  // The control's position (10, 20) is taken off first. (12, 25) is pixel (2, 5), an opaque column
  // in the last row; (13, 25) is pixel (3, 5), which is transparent.
  EXPECT_EQ(control->HitTest(SPoint{12, 25}), 1);
  EXPECT_EQ(control->HitTest(SPoint{13, 25}), 0);

  // A cropped picture reads from the crop's corner.
  SRect crop{1, 0, 5, 6};
  VVelmoraOSDImage cropped = filter->CreateImage(bitmap, &crop, true);
  cropped->SetAlpha(255);
  EXPECT_EQ(cropped->GetVirtualSize(), (SSize{4, 6}));
  EXPECT_EQ(cropped->HitTest(SPoint{0, 0}), 0);
  EXPECT_EQ(cropped->HitTest(SPoint{1, 0}), 1);
  EXPECT_EQ(cropped->HitTest(SPoint{4, 0}), 0) << "outside the crop";
}

TEST_F(OSDAccelerator, UnsupportedImageOperations) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(4, 4), nullptr, true);
  uint8_t plane[16] = {};
  // -2 marks an operation this kind of image doesn't offer, while the SetImage call with no data
  // gets -1. The image keeps its bitmap through all three refusals.
  EXPECT_EQ(image->UpdatePIC(plane, 16, nullptr, SRect{0, 0, 4, 4}), -2);
  EXPECT_EQ(image->PutImage(SRect{0, 0, 4, 4}, plane, plane, plane, SPoint{}, 4, 2), -2);
  EXPECT_EQ(image->SetImage(nullptr, SRect{}, SSize{}, SSize{}, SSize{}, 0), -1);
  EXPECT_TRUE(image->GetDIB());
}

TEST_F(OSDAccelerator, CapsComeFromTheAccelerator) {
  EXPECT_EQ(filter->GetCAPs(), 0x781);
  EXPECT_EQ(IsUpdateNeeded(), 0) << "0x400: deliver the picture again";
  // 0x381 is 0x781 without the 0x400 bit. The filter is already made, so the answer must come from
  // the accelerator's present caps and not from a copy taken earlier.
  accelerator->caps = 0x381;
  EXPECT_EQ(IsUpdateNeeded(), 1);
}

TEST_F(OSDAccelerator, WithoutAnAcceleratorNothingIsShownUntilTheRendererHandsOneIn) {
  // Emptying the row affects only filters made from here on. The fixture's own filter has no
  // images, so any layer found below belongs to this one.
  registry->SetRow(GID_IVelmoraMobileAccelerator, {});
  VVelmoraOSDFilter bare = Make();
  EXPECT_EQ(bare->GetCAPs(), 0);
  VVelmoraOSDImage image = bare->CreateImage(Picture(4, 4), nullptr, true);
  image->SetAlpha(255);
  EXPECT_TRUE(Items().empty());

  auto* acceptor = VelmoraFromObject<IVelmoraVideoRendererCAPSAcceptor>(
      bare.Object()->QueryInterfaceID(GID_IVelmoraVideoRendererCAPSAcceptor));
  SVideoRendererCAPS caps;
  EXPECT_EQ(acceptor->SetVideoRendererCAPS(caps), 0);
  EXPECT_EQ(bare->GetCAPs(), 0) << "a record without accelerator changes nothing";
  caps.accelerator = accelerator.get();
  acceptor->SetVideoRendererCAPS(caps);
  EXPECT_EQ(bare->GetCAPs(), 0x781);
  // The alpha was already 255 when the accelerator arrived. Taking it to 0 and back gives the
  // image a fresh rise from 0, which is the step that makes a layer.
  image->SetAlpha(0);
  image->SetAlpha(255);
  EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
}  // namespace velmora::test
