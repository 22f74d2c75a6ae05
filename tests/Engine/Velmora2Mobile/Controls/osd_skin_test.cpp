// The project's test skin end to end: its "showOSD" button posts "showOSD.click"; the
// application's answer (here a listener on the property bank, as the TV application will
// have one) asks the skinned OSD host to show the panel of "fullscreen_osd"; the panel
// fades in and the software OSD filter blends it into the video frames.
#include <gtest/gtest.h>


#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ControlKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSkin.h"

namespace velmora::test {
namespace {

std::string OSDSkinFolder() { return TestSkinFolder(); }

// The application's side: shows the panel named by the button's click.
class ShowOSDOnClick
    : public CImplements1<IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                          CSimpleVelmoraObject> {
 public:
  explicit ShowOSDOnClick(IVelmoraMobileOSDFilter* host) : m_host(host) {}
  int UpdateProperty(IUString* name, IVelmoraObject*) override {
    if (name && UView(name) == std::u16string_view(u"showOSD.click")) answers.push_back(m_host->ShowPanel(u"osdpanel"));
    return 0;
  }
  std::vector<int> answers;

 private:
  IVelmoraMobileOSDFilter* m_host;
};

// Records the names set on the property bank that it listens to.
class NameRecorder
    : public CImplements1<IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>,
                          CSimpleVelmoraObject> {
 public:
  int UpdateProperty(IUString* name, IVelmoraObject*) override {
    if (name) names.push_back(u8(UView(name)));
    return 0;
  }
  std::vector<std::string> names;
};

class OSDSkinTest : public ClockedRegistryTest {
 protected:
  void ReleaseAll() override {
    if (buttons) buttons->SetCallback(nullptr);
    buttons = nullptr;
    if (host) host->Cleanup();
    host = nullptr;
    osd = nullptr;
    listener = nullptr;
    skin = nullptr;
    root = nullptr;
    filter = nullptr;
    dest = nullptr;
  }
  // Sends a frame of grey 200 through the filter and returns the Y plane that arrived.
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> f(size_t(layout.bufferSize), 200);
    auto* stage =
        VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
    EXPECT_EQ(stage->SendSample(f.data(), int(f.size()), 0, 0), 0);
    auto s = dest->Samples();
    return s.empty() ? std::vector<uint8_t>() : s.back().bytes;
  }
  // The test skin, and the root its styles report to.
  void LoadSkin() {
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobilePlayerSettings player(VelmoraCreate);
    VUString message;
    const std::string path = OSDSkinFolder() + "/skin.zip::skin.xml";
    skin = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_TRUE(skin) << (message ? u8(UView(message)) : std::string());
    root = VelmoraNew<RecordingRoot>();
  }
  int Luma(const std::vector<uint8_t>& f, int x, int y) { return f[size_t(y) * size_t(layout.pitchY) + size_t(x)]; }

  Var<RecordingRoot> root;
  VVelmoraMobileSkin skin;
  VVelmoraMobileStyle buttons, osd;
  Var<CMobileOSDFilter> host;
  Var<ShowOSDOnClick> listener;
  VVelmoraOSDFilter filter;
  Var<FakeDest> dest;
  SVelmoraYUVVideo layout;
};

TEST_F(OSDSkinTest, TheShowOSDButtonShowsThePanelOverTheVideo) {
  LoadSkin();
  if (HasFatalFailure()) return;

  // The video: 320 x 240 frames through the software OSD filter.
  filter = VVelmoraOSDFilter(VelmoraCreate);
  dest = VelmoraNew<FakeDest>();
  layout = PlanarLayout(320, 240);
  auto* stage =
      VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
  ASSERT_EQ(stage->SetDestMedia(dest), 0);
  ASSERT_GE(stage->SetMediaType(PlanarMediaType(layout)), 0);

  // The OSD: the skin's "fullscreen_osd" laid out over the frame, its panels given the
  // filter and enabled by the host.
  VVelmoraMobileStyle prototype = skin->GetStyle(u"fullscreen_osd");
  ASSERT_TRUE(prototype);
  osd = prototype->CloneStyle();
  host = VelmoraNew<CMobileOSDFilter>();
  host->SetOSDStyle(osd);
  ASSERT_EQ(host->SetPropertyBank(root->bank), 0);
  osd->SetPosition(SRect{0, 0, 320, 240}, false);
  VSmartArray panels = osd->GetOSDPanels();
  ASSERT_TRUE(panels);
  ASSERT_EQ(panels->Count(), 1);
  auto* panel = dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get());
  ASSERT_NE(panel, nullptr);
  panel->RenderPanel(filter);
  host->EnablePanels(true, false);
  EXPECT_EQ(panel->GetPosition(), (SRect{0, 144, 320, 240}));
  EXPECT_EQ(host->IsAnyPanelActive(), 1);  // nothing on screen

  const std::vector<uint8_t> before = Frame();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(Luma(before, 20, 200), 200);

  // The button row, and the application listening to the click.
  listener = VelmoraNew<ShowOSDOnClick>(host.get());
  root->bank->ListenProperty(listener, UStr(u"showOSD.click"));
  buttons = skin->GetStyle(u"buttons")->CloneStyle();
  buttons->SetCallback(root.get());
  buttons->SetPosition(SRect{0, 0, 200, 40}, false);
  EXPECT_EQ(buttons->OnAction(SPoint{90, 20}, SInterAction{kGlyphActionPress, 1}), kGlyphActionTaken);
  buttons->OnAction(SPoint{90, 20}, SInterAction{kGlyphActionRelease, 1});
  root->bank->UpdatePosts(root->bank.get());  // the application's cycle delivers posts
  ASSERT_EQ(listener->answers, std::vector<int>{0});
  EXPECT_EQ(host->IsAnyPanelActive(), 0);

  // Half-way into the fade the panel is half blended and half-way up from below.
  Now() += 2500000;
  panel->UpdateRects();
  EXPECT_GT(panel->HiddenLevel(), 100);
  EXPECT_LT(panel->HiddenLevel(), 156);
  Now() += 2500000;
  panel->UpdateRects();
  EXPECT_EQ(panel->HiddenLevel(), 0);
  const std::vector<uint8_t> shown = Frame();
  EXPECT_EQ(Luma(shown, 20, 20), 200) << "above the panel";
  EXPECT_LT(Luma(shown, 200, 150), 100) << "the panel's dark ground";
  EXPECT_NE(Luma(shown, 10, 210), 200) << "a button";

  // It hides by itself after its 4 s; the frames are the video's again.
  Now() += 40000000;
  panel->UpdateRects();
  EXPECT_EQ(host->IsAnyPanelActive(), 1);
  EXPECT_EQ(Frame(), before);
  root->bank->UnlistenProperty(listener, UStr(u"showOSD.click"));
}

// The logo strip's row: its button lies over the logo, so the pointer resting on a logo
// activates the row (which starts the channel's preview) and a press chooses it. A logo
// drawn over the button would take the pointer where it is drawn and nothing would happen.
// The button's looks blend over the logo: the row shows its ground and its logo, lighter
// while the pointer rests on it (a look that replaced what lies behind would leave a
// clear hole, through which the OSD shows the video).
TEST_F(OSDSkinTest, ALogoRowTakesThePointerOverItsLogo) {
  LoadSkin();
  if (HasFatalFailure()) return;
  Var<NameRecorder> recorder = VelmoraNew<NameRecorder>();
  for (const char16_t* name : {u"listItem.activated", u"listItem.down", u"listItem.up"})
    root->bank->ListenProperty(recorder, UStr(name));

  VVelmoraMobileStyle prototype = skin->GetStyle(u"logoRow");
  ASSERT_TRUE(prototype);
  buttons = prototype->CloneStyle();
  buttons->SetCallback(root.get());
  buttons->SetPosition(SRect{0, 0, 72, 56}, false);
  // An opaque 64 x 48 logo.
  VVelmoraDIB logo(VelmoraCreate);
  ASSERT_EQ(logo->Init(64, 48, 0, nullptr, 0), 0);
  std::fill(logo->GetSurface(), logo->GetSurface() + 64 * 48, SRGBColor{40, 160, 80, 255});
  root->bank->SetProperty(nullptr, UStr(u"thumbnail.image"), VelmoraToObject(logo.get()));
  root->bank->UpdatePosts(root->bank.get());

  // The row painted on a cleared bitmap: (pixel at x, y).
  auto paint = [&] {
    VVelmoraDIB row(VelmoraCreate);
    VVelmoraCanvas canvas(VelmoraCreate);
    EXPECT_EQ(row->Init(72, 56, 0, nullptr, 0), 0);
    std::fill(row->GetSurface(), row->GetSurface() + 72 * 56, SRGBColor{0, 0, 0, 0});
    EXPECT_EQ(canvas->InitDIB(row), 0);
    buttons->OnPaint(canvas, SPoint{0, 0}, nullptr);
    canvas->InitDIB(nullptr);
    return row;
  };
  auto same = [](SRGBColor a, SRGBColor b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  const SRGBColor ground{0x60, 0x40, 0x20, 0xFF}, green{40, 160, 80, 255};
  {
    VVelmoraDIB row = paint();
    EXPECT_TRUE(same(row->GetSurface()[1 * 72 + 1], ground)) << "the row's ground";
    EXPECT_TRUE(same(row->GetSurface()[28 * 72 + 36], green)) << "the logo";
  }

  const SPoint middle{36, 28};
  EXPECT_EQ(buttons->OnAction(middle, SInterAction{kGlyphActionMove, 0}), kGlyphActionTaken);
  root->bank->UpdatePosts(root->bank.get());
  EXPECT_EQ(recorder->names, std::vector<std::string>{"listItem.activated"}) << "resting on the logo";
  {
    VVelmoraDIB row = paint();
    const SRGBColor veiled = row->GetSurface()[28 * 72 + 36];
    // The logo under a lighter veil.
    EXPECT_GT(veiled.r, green.r);
    EXPECT_GT(veiled.g, green.g);
    EXPECT_LT(veiled.g, 255);
  }
  EXPECT_EQ(buttons->OnAction(middle, SInterAction{kGlyphActionPress, 1}), kGlyphActionTaken);
  buttons->OnAction(middle, SInterAction{kGlyphActionRelease, 1});
  root->bank->UpdatePosts(root->bank.get());
  EXPECT_EQ(recorder->names, (std::vector<std::string>{"listItem.activated", "listItem.down", "listItem.up"}));
  for (const char16_t* name : {u"listItem.activated", u"listItem.down", u"listItem.up"})
    root->bank->UnlistenProperty(recorder, UStr(name));
}

}  // namespace
}  // namespace velmora::test
