// The browser item record: a new item's values, 64-bit fields, and what Clone shares,
// copies and leaves out.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserItem.h"
#include "tests/support/ModuleFixture.h"

namespace {

// Both tests work on `module`, the item the base fixture supplies; the first reads it before any
// setter has run.
class BrowserItemTest : public velmora::test::ModuleTest<VVelmoraMobileBrowserItem> {};

TEST_F(BrowserItemTest, NewItemDefaults) {
  EXPECT_EQ(module->GetType(), 1);
  EXPECT_EQ(module->GetGroup(), -1);
  // With 16 fraction bits, raw -65536 is -1.0 (-1 * 65536), so a new item's progress lies below
  // zero rather than at it.
  EXPECT_EQ(module->GetProgress().raw, -65536);
  EXPECT_EQ(module->GetCAPS(), 0u);
  EXPECT_EQ(module->GetSize(), 0);
  SRGBColor c[3];
  module->GetColors(&c[0], &c[1], &c[2]);
  for (const SRGBColor& x : c) EXPECT_EQ(x, (SRGBColor{255, 255, 255, 0}));
  EXPECT_FALSE(module->GetImage() || module->GetMainText() || module->GetLocation() || module->GetUserDefined());
  module->GetColors(nullptr, nullptr, nullptr);  // out pointers may be null
}

TEST_F(BrowserItemTest, CloneSharesObjectsAndLeavesTheLocationOut) {
  VVelmoraDIB image(VelmoraCreate);
  VVelmoraDIB image2(VelmoraCreate);
  ASSERT_TRUE(image && image2);
  VUString text = UStr(u"One");
  VVelmoraMobileBrowserItem other(VelmoraCreate);
  Var<CVelmoraMobileBrowserItem> asLocation;  // any counted object stands in for nothing here
  module->SetType(4);
  module->SetImage(image);
  // The second and third image slots are filled here so that finding them null in the clone proves
  // Clone skipped them.
  module->SetImage2(image2);
  module->SetImage3(image2);
  module->SetMainText(text);
  module->SetText1(text);
  module->SetGroup(7);
  module->SetCAPS(0xD3);
  module->SetProgress(fixpoint<16>(32768));
  // 5 << 32 is 21474836480, whose low 32 bits are all zero, so a field cut to 32 bits would read
  // back 0.
  module->SetSize(int64_t(5) << 32);
  module->SetDuration(int64_t(1) << 40);
  module->SetTime(-3);
  module->SetColors(SRGBColor{1, 2, 3, 4}, SRGBColor{5, 6, 7, 8}, SRGBColor{9, 10, 11, 12});
  // Reading the source back before cloning tells a size lost in the setter or getter from one lost
  // in Clone.
  EXPECT_EQ(module->GetSize(), int64_t(5) << 32);

  VVelmoraMobileBrowserItem copy = module->Clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), module.get());
  EXPECT_EQ(copy->GetType(), 4);
  // Comparing addresses, not contents, shows that the clone refers to the same image object; a
  // deep copy would fail here.
  EXPECT_EQ(copy->GetImage().get(), image.get());
  EXPECT_EQ(copy->GetMainText().get(), text.get());
  EXPECT_EQ(copy->GetText1().get(), text.get());
  EXPECT_EQ(copy->GetGroup(), 7);
  EXPECT_EQ(copy->GetCAPS(), 0xD3u);
  EXPECT_EQ(copy->GetProgress().raw, 32768);
  EXPECT_EQ(copy->GetSize(), int64_t(5) << 32);
  EXPECT_EQ(copy->GetDuration(), int64_t(1) << 40);
  EXPECT_EQ(copy->GetTime(), -3);
  SRGBColor c1, c2, c3;
  copy->GetColors(&c1, &c2, &c3);
  EXPECT_EQ(c3, (SRGBColor{9, 10, 11, 12}));
  EXPECT_FALSE(copy->GetImage2());
  EXPECT_FALSE(copy->GetImage3());
  EXPECT_FALSE(copy->GetLocation());
  EXPECT_FALSE(copy->GetUserDefined());
  // Setting an empty object clears the field.
  module->SetImage(nullptr);
  EXPECT_FALSE(module->GetImage());
  // The clone holds its own pointer, so clearing the source's field must not reach it.
  EXPECT_EQ(copy->GetImage().get(), image.get());
}

}  // namespace
