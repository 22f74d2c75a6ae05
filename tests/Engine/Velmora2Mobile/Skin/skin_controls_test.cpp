// The project's test skin through the real module table: its panel of picture and text
// controls loads, lays out and paints (the logo, the gradient band, the framed texture
// without its centre, the labels), a property reaches a control of the panel, and the
// slide show shows its states.
#include <gtest/gtest.h>


#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "Engine/Velmora2Mobile/Skin/ControlText.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestSkin.h"

namespace velmora::test {
namespace {

std::string ControlsSkinFolder() { return TestSkinFolder(); }

uint32_t At(IVelmoraCanvas* c, int x, int y) {
  const SRGBColor p = c->ScanLine(y)[x];
  return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16 | uint32_t(p.a) << 24;
}

class SkinControls : public ServicesTest {};

TEST_F(SkinControls, TheTestSkinsPanelPaints) {
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VUString message;
  const std::string path = ControlsSkinFolder() + "/skin.zip::skin.xml";
  VVelmoraMobileSkin skin = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(skin) << u8(Text(message));
  VVelmoraMobileStyle style = skin->GetStyle(u"controls");
  ASSERT_TRUE(style);
  VVelmoraMobileStyle panel = style->CloneStyle();
  ASSERT_TRUE(panel);
  Var<RecordingRoot> root(VelmoraNew<RecordingRoot>());
  panel->SetCallback(root.get());
  panel->SetPosition(SRect{0, 0, 320, 240}, false);

  VVelmoraCanvas canvas(VelmoraCreate);
  ASSERT_EQ(canvas->Init(320, 240, 0, nullptr, 0), 0);
  canvas->FillColor(SRect{0, 0, 320, 240}, SRGBColor{0, 0, 0, 255});
  ASSERT_EQ(panel->OnPaint(canvas.get(), SPoint{}, nullptr), 0);

  // The logo (32 x 16, alpha x * 8, red 200, blue 40) blended at (4, 4) over black.
  EXPECT_EQ(At(canvas.get(), 4, 4), 0xFF000000u) << "alpha 0 at its left column";
  const uint32_t logo = At(canvas.get(), 4 + 31, 4);
  EXPECT_NEAR(int((logo >> 16) & 0xFF), 200 * 248 / 256, 2);
  // The band: top-left colour at its first row's left end, the bottom right blended.
  EXPECT_EQ(At(canvas.get(), 0, 40), 0xFF102030u);
  EXPECT_NE(At(canvas.get(), 160, 50), 0xFF000000u);
  EXPECT_EQ(At(canvas.get(), 0, 39), 0xFF000000u);
  // The frame at (100, 4)-(316, 36): red corners, green edges, the centre left undrawn.
  EXPECT_EQ(At(canvas.get(), 100, 4), 0xFFFF0000u);
  EXPECT_EQ(At(canvas.get(), 315, 35), 0xFFFF0000u);
  EXPECT_EQ((At(canvas.get(), 200, 5) >> 8) & 0xFF, 0xFFu) << "top edge green";
  EXPECT_EQ(At(canvas.get(), 200, 20), 0xFF000000u) << "no centre";
  // The labels drew something white-ish between their rows, nothing past the panel's text.
  int lit = 0;
  for (int y = 64; y < 240; ++y)
    for (int x = 0; x < 320; ++x) lit += (At(canvas.get(), x, y) & 0xFF) > 128;
  EXPECT_GT(lit, 100);

  // A title set through the tree reaches its text control.
  VVelmoraMobileGlyph title = panel->FindGlyph(UStr(u"title"), true);
  ASSERT_TRUE(title);
  root->bank->SetProperty(nullptr, UStr(u"title.text"), UStr(u"Changed").Object());
  auto* text = static_cast<CControlText*>(static_cast<CMobileGlyphPosition*>(
      VelmoraFromObject<IVelmoraMobileStyle>(title->QueryInterfaceID(GID_IVelmoraMobileStyle))));
  EXPECT_EQ(u8(UView(text->GetText())), "Changed");
  EXPECT_EQ(text->Lines().size(), 1u);

  panel->SetCallback(nullptr);
  panel = nullptr;

  // The slide show: its first state shown once attached, the second by name.
  style = skin->GetStyle(u"slides");
  ASSERT_TRUE(style);
  VVelmoraMobileStyle slides = style->CloneStyle();
  slides->SetCallback(root.get());
  slides->SetPosition(SRect{0, 0, 8, 8}, false);
  canvas->FillColor(SRect{0, 0, 320, 240}, SRGBColor{0, 0, 0, 255});
  slides->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 4, 4), 0xFFFF0000u);
  root->bank->SetProperty(nullptr, UStr(u"slides.state"), UStr(u"green").Object());
  slides->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 4, 4), 0xFF00FF00u);
  slides->SetCallback(nullptr);
  slides = nullptr;

  // The buttons: the first one's click selects state "b" of the switch beside it once the
  // posted properties are delivered; the seal button latches.
  style = skin->GetStyle(u"buttons");
  ASSERT_TRUE(style);
  VVelmoraMobileStyle buttons = style->CloneStyle();
  buttons->SetCallback(root.get());
  buttons->SetPosition(SRect{0, 0, 200, 40}, false);
  canvas->FillColor(SRect{0, 0, 320, 240}, SRGBColor{0, 0, 0, 255});
  buttons->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 5, 5), 0xFF101010u) << "state a";
  EXPECT_EQ(At(canvas.get(), 20, 20), 0xFF204060u) << "a button's normal look";
  EXPECT_EQ(buttons->OnAction(SPoint{20, 20}, SInterAction{kGlyphActionPress, 1}), 0x7F00);
  buttons->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 20, 20), 0xFF6080A0u) << "pressed";
  buttons->OnAction(SPoint{20, 20}, SInterAction{kGlyphActionRelease, 1});
  // The application's cycle: pending posts set on the bank itself.
  root->bank->UpdatePosts(root->bank.get());
  buttons->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 5, 5), 0xFFF0F0F0u) << "the linked switch shows state b";
  buttons->OnAction(SPoint{150, 20}, SInterAction{kGlyphActionPress, 1});
  buttons->OnAction(SPoint{150, 20}, SInterAction{kGlyphActionRelease, 1});
  buttons->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 150, 20), 0xFF6080A0u) << "the seal button stays down";
  buttons->SetCallback(nullptr);
  buttons = nullptr;
  style = nullptr;
  skin = nullptr;
}

}  // namespace
}  // namespace velmora::test
