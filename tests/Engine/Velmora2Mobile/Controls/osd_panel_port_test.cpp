// The panel's view port and its accelerated items over a recording OSD filter: no item
// before a filter, an item's image alpha from its own and the panel's alpha, a size
// change that rebuilds the image and control, halving at scale 128 with the odd row and
// column cleared, positions and display sizes at the scale, unsupported operations.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlOSDPanelPort.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/Engine/Velmora2Mobile/Controls/OSDPanelKit.h"

namespace velmora::test {
namespace {

class OSDPanelPortTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    filter = VelmoraNew<RecOSDFilter>(NewOSDLog());
    port = VelmoraNew<CControlOSDPanelPort>();
  }
  void ReleaseAll() override {
    port = nullptr;
    filter = nullptr;
  }
  CControlOSDPanelItem* Item(const VVelmoraMobileAcceleratorItem& i) {
    return static_cast<CControlOSDPanelItem*>(i.get());
  }

  Var<RecOSDFilter> filter;
  Var<CControlOSDPanelPort> port;
};

TEST_F(OSDPanelPortTest, ItemsNeedAFilterAndFollowTheirRectangle) {
  const SRect placement{10, 20, 50, 40};
  EXPECT_FALSE(port->CreateItem(placement, nullptr));
  port->SetFilter(filter);
  port->SetGlobalAlpha(255);
  VVelmoraMobileAcceleratorItem item = port->CreateItem(placement, nullptr);
  ASSERT_TRUE(item);
  EXPECT_EQ(port->ItemCount(), 1);
  EXPECT_EQ(Item(item)->Rect(), placement);
  EXPECT_TRUE(filter->Take().empty());  // nothing reaches the filter before a picture

  VVelmoraDIB picture = MakeBitmap(40, 20, [](int, int) { return SRGBColor{0, 0, 255, 255}; });
  EXPECT_EQ(item->UpdateImage(picture, SRect{0, 0, 3, 3}), 0);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 1 new 40x20", "image 1 alpha 254",
                                                      "control 2 new image 1 at 10,20", "add 2"}));
  // Later updates use the kept picture and the (evened) area; the image stays.
  EXPECT_EQ(item->UpdateImage(nullptr, SRect{3, 3, 5, 7}), 0);
  EXPECT_TRUE(filter->Take().empty());
  EXPECT_EQ(item->UpdateImage(picture, SRect{3, 3, 5, 7}), 0);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 1 update 2,2,6,8", "control 2 at 10,20"}));

  item->SetPosition(SPoint{12, 22}, true);
  item->SetDestSize(SSize{80, 40});
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"control 2 at 12,22", "control 2 dest 80,40"}));
  // A new size drops image and control; the next picture makes both again.
  item->SetSize(SSize{20, 10});
  EXPECT_EQ(filter->Take(), std::vector<std::string>{"remove 2"});
  EXPECT_EQ(item->UpdateImage(MakeBitmap(20, 10, [](int, int) { return SRGBColor{}; }), SRect{}), 0);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 3 new 20x10", "image 3 alpha 254",
                                                      "control 4 new image 3 at 12,22", "control 4 dest 80,40",
                                                      "add 4"}));
  // An empty item draws nothing.
  item->SetSize(SSize{0, 10});
  filter->Take();
  EXPECT_EQ(item->UpdateImage(picture, SRect{0, 0, 4, 4}), 0);
  EXPECT_TRUE(filter->Take().empty());

  for (int (IVelmoraMobileAcceleratorItem::*op)(int) : {&IVelmoraMobileAcceleratorItem::SetZOrder})
    EXPECT_EQ((item.get()->*op)(3), -2);
  EXPECT_EQ(item->SetRotation(fixpoint<16>(100)), -2);
  EXPECT_EQ(item->SetPixelFormat(velmora::kAcceleratorFormatBGR3), -2);
  EXPECT_EQ(port->DeleteItem(item), 0);
  EXPECT_EQ(port->ItemCount(), 0);
}

TEST_F(OSDPanelPortTest, ImageAlphaIsTheItemsTimesThePanels) {
  struct Row {
    int item, global, expected;
  };
  const Row rows[] = {{255, 128, 127}, {255, 255, 254}, {128, 255, 127}, {0, 255, 0}, {255, 0, 0}, {256, 256, 256}};
  port->SetFilter(filter);
  for (const Row& r : rows) {
    VVelmoraMobileAcceleratorItem item = port->CreateItem(SRect{0, 0, 4, 4}, nullptr);
    ASSERT_TRUE(item);
    item->UpdateImage(MakeBitmap(4, 4, [](int, int) { return SRGBColor{}; }), SRect{});
    item->SetAlpha(r.item);
    port->SetGlobalAlpha(r.global);
    EXPECT_EQ(filter->LastImage()->alpha, r.expected) << r.item << " x " << r.global;
    port->DeleteItem(item);
  }
  // The port passes a new global alpha to every item it holds.
  VVelmoraMobileAcceleratorItem a = port->CreateItem(SRect{0, 0, 4, 4}, nullptr);
  VVelmoraMobileAcceleratorItem b = port->CreateItem(SRect{4, 0, 8, 4}, nullptr);
  a->UpdateImage(MakeBitmap(4, 4, [](int, int) { return SRGBColor{}; }), SRect{});
  b->UpdateImage(MakeBitmap(4, 4, [](int, int) { return SRGBColor{}; }), SRect{});
  port->SetGlobalAlpha(64);
  EXPECT_EQ(filter->Image(filter->images.size() - 2)->alpha, 63);
  EXPECT_EQ(filter->LastImage()->alpha, 63);
}

TEST_F(OSDPanelPortTest, ScaleHalvesWithTheOddRowAndColumnClearedAndScalesPlaces) {
  port->SetFilter(filter);
  port->SetGlobalAlpha(255);
  port->SetScale(fixpoint<8>(128));
  // 5 x 3 at half scale: a 3 x 2 picture whose last column and row stay transparent.
  VVelmoraMobileAcceleratorItem item = port->CreateItem(SRect{10, 6, 15, 9}, nullptr);
  VVelmoraDIB picture = MakeBitmap(5, 3, [](int x, int) {
    SRGBColor c{};
    c.r = uint8_t(x * 40);
    c.b = 200;
    c.a = 255;
    return c;
  });
  item->UpdateImage(picture, SRect{0, 0, 1, 1});
  RecOSDImage* image = filter->LastImage();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size, (SSize{3, 2}));
  EXPECT_EQ(image->At(0, 0).r, 20);  // (0 + 40 + 0 + 40) / 4
  EXPECT_EQ(image->At(1, 0).r, 100);
  EXPECT_EQ(image->At(0, 0).a, 255);
  for (SPoint p : {SPoint{2, 0}, SPoint{2, 1}, SPoint{0, 1}, SPoint{1, 1}}) EXPECT_EQ(image->At(p.x, p.y).a, 0);
  auto* control = static_cast<RecOSDControl*>(filter->added.back().get());
  EXPECT_EQ(control->position, (SPoint{5, 3}));
  item->SetDestSize(SSize{9, 5});
  EXPECT_EQ(control->dest, (SSize{5, 3}));  // 4.5 and 2.5 rounded away from zero
  item->SetPosition(SPoint{-3, 7}, false);
  EXPECT_EQ(control->position, (SPoint{-2, 4}));
  // Any other scale stretches the picture to the scaled size.
  port->SetScale(fixpoint<8>(512));
  VVelmoraMobileAcceleratorItem big = port->CreateItem(SRect{0, 0, 5, 3}, nullptr);
  big->UpdateImage(picture, SRect{});
  EXPECT_EQ(filter->LastImage()->size, (SSize{10, 6}));
}

}  // namespace
}  // namespace velmora::test
