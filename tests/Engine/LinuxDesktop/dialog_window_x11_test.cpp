// A skin dialog in a window of its own on a real X server (Xvfb): the window opens at the
// place and size ShowDialog asked for, its pixels on the screen are the dialog's own
// painting, a repaint reaches the screen after "postProperties", and HideDialog closes it.
#include <gtest/gtest.h>
// After gtest: the X11 headers define macros gtest's names would meet.
#include <SDL.h>
#include <SDL_syswm.h>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Controls/ControlDialog.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/ControlKit.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindowMac;

constexpr int kW = 160, kH = 120;

// Each test gets an X server of its own and runs SDL against it. SetUp sets the environment before
// it calls the base class, because SDL reads DISPLAY and SDL_VIDEODRIVER when its video part
// starts.
class DialogWindowX11Test : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    // A failed ASSERT here leaves SetUp at once; gtest then skips the test body but still runs
    // TearDown, so TearDown must cope with a dialog that was never made.
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test::KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
    owner = VelmoraNew<test::RecordingRoot>();
  }
  void TearDown() override {
    if (dialog) dialog->HideDialog();
    dialog = nullptr;
    owner = nullptr;
    // Assigning an empty skin lets go of the loaded one here, before the base class tears down,
    // rather than later when the fixture's members are destroyed.
    skin = test::TestSkin();
    DesktopLoopTest::TearDown();
    // setenv lasts for the whole process, so tests that run after this one would otherwise still
    // ask SDL for the x11 driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  // What the dialog paints over its whole client area, as RGB rows.
  std::vector<uint8_t> Expected() {
    Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>();
    std::vector<uint8_t> rgb;
    // An empty result makes the caller's size check fail, so a canvas that could not be set up
    // does not pass as a picture.
    if (canvas->Init(kW, kH, 1, nullptr, 0) != 0) return rgb;
    SRect out;
    dialog->Paint(canvas.get(), SRect{0, 0, kW, kH}, &out);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const SRGBColor c = canvas->ScanLine(y)[x];
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
      }
    return rgb;
  }
  std::vector<uint8_t> Screen(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL compares this version with its own and refuses the query if the field is not filled in.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return {};
    return xvfb.Screenshot(info.info.x11.window, 0, 0, kW, kH);
  }
  // Counts pixels, not bytes: a pixel with two wrong channels adds 1. Buffers of unequal size give
  // -1, which fails both the "equals 0" and the "greater than 0" checks, so a missing screenshot
  // cannot pass.
  static int Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
  }

  test::XvfbServer xvfb;
  test::TestSkin skin;
  Var<test::RecordingRoot> owner;
  Var<CControlDialog> dialog;
};

TEST_F(DialogWindowX11Test, TheWindowShowsTheDialogsPainting) {
  ASSERT_GE(skin.Load("<dialog name='d' store='true' shadowSize='8'>"
                      "<gradient position='parent' tl='#FF204080' tr='#FFF0C010' bl='#FF10F060' br='#FF802040'/>"
                      "<gradient tl='#FFFF0000' topleft='TL(20,10)' bottomright='TL(60,40)'/>"
                      "<gradient tl='#FF0000FF' topleft='TL(100,60)' "
                      "bottomright='TL(140,100)'/></dialog>"),
            0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"d");
  dialog = live ? dynamic_cast<CControlDialog*>(VelmoraToObject(live.get())) : nullptr;
  ASSERT_TRUE(dialog);
  // The rectangle holds edges, not a size: {50, 40, 210, 160} must give a window at 50, 40 of 160
  // x 120.
  dialog->ShowDialog(nullptr, SRect{50, 40, 50 + kW, 40 + kH}, nullptr, owner.get(), nullptr, nullptr);
  auto window = VWindowMac::Query(dialog->GetWindow().Object());
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->GetMainWindow());
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window->GetMainWindow(), &x, &y);
  SDL_GetWindowSize(window->GetMainWindow(), &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({50, 40, kW, kH}));
  Pump();

  const std::vector<uint8_t> expected = Expected();
  ASSERT_EQ(expected.size(), size_t(kW) * kH * 3);
  std::vector<uint8_t> shown = Screen(window->GetMainWindow());
  EXPECT_EQ(Differences(shown, expected), 0);

  // A child changes; the window shows it after the flush.
  VSmartTArray<VVelmoraMobileGlyph> children = dialog->GetChilds();
  ASSERT_TRUE(children && children->Count() == 3);
  VVelmoraMobileGlyph late = children->TGetIndexed(2);
  ASSERT_TRUE(late);
  const SRect area = late->GetPosition();
  late->Enable(false);
  // Only the child's own area is reported as damaged. The next check expects the old picture even
  // after a pump, as the repaint is held back until the owner gets "postProperties".
  dialog->Invalidate(late.get(), &area);
  Pump();
  EXPECT_EQ(Differences(Screen(window->GetMainWindow()), expected), 0) << "damage waits for the flush";
  owner->SetProperty(nullptr, UStr(u"postProperties"), nullptr);
  Pump();
  const std::vector<uint8_t> after = Expected();
  // Without this check the last comparison would prove nothing: had disabling the child changed no
  // pixel, an unrefreshed window would match too.
  EXPECT_GT(Differences(after, expected), 0) << "the change shows in the dialog's painting";
  shown = Screen(window->GetMainWindow());
  EXPECT_EQ(Differences(shown, after), 0);

  dialog->HideDialog();
  EXPECT_FALSE(window->GetMainWindow());
}

}  // namespace
}  // namespace velmora
