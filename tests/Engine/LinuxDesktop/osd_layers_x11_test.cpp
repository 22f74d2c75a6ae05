// OSD layers in the window's GL pass, on a private X server (Xvfb, SDL's x11 driver,
// Mesa): the accelerator the window binds at Create, items over a colour-bar video
// picture, read back from the server and compared with the numpy reference compositor
// (tools/osd/layer_compositor_reference.py).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/OverlayRecorder.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ControlKit.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

// The leak checker's suppression for SDL's x11 driver is in opengl_renderer_x11_test.cpp
// (one per program).

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;
typedef Var<CMobileAcceleratorItem> VItem;

// The client size the tests assume. The bar picture, the full-window reads and the reference scene
// all use it, and the width must stay even because a UYVY group holds two pixels.
constexpr int kW = 640, kH = 480;

// Seven 75 % colour bars in limited-range 4:2:2 (Y, U, V).
const uint8_t kBars[7][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                             {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};

// A picture whose colours and alpha change smoothly, as OSD art does between its edges.
VVelmoraDIB Gradient(int w, int h, int seed, bool varyAlpha) {
  VVelmoraDIB dib(VelmoraCreate);
  // A failed create or Init gives an empty reference instead of a half-made picture.
  if (!dib || dib->Init(w, h, 1, nullptr, 0) != 0) return VVelmoraDIB();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      SRGBColor& p = dib->ScanLine(y)[x];
      // Red runs over the full range from left to right: at width 160, x = 0 gives 0 and x = 159
      // gives 255. The max keeps a picture one pixel wide or high from dividing by zero.
      p.r = uint8_t((x * 255) / std::max(1, w - 1));
      p.g = uint8_t((y * 255) / std::max(1, h - 1));
      // The seed shifts blue so that pictures of one size still differ. The mask wraps the sum:
      // with seed 1, x + y = 97 gives 254 and 98 gives 0.
      p.b = uint8_t((seed * 60 + (x + y) * 2) & 255);
      // Varying alpha goes from 96 at the left edge to 96 + 159 = 255 at the right, so every
      // column stays at least partly visible.
      p.a = varyAlpha ? uint8_t(96 + (x * 159) / std::max(1, w - 1)) : 255;
    }
  return dib;
}

VVelmoraDIB Solid(int w, int h, SRGBColor c) {
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || dib->Init(w, h, 1, nullptr, 0) != 0) return VVelmoraDIB();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = c;
  return dib;
}

// Runs the real window on its own X server. SetUp opens the window with a video view and binds an
// accelerator, ShowBars puts a known picture underneath, and Screen reads back what the server
// shows.
class OSDLayersX11Test : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    // The display and driver have to be in the environment before SDL's video starts, because SDL
    // picks its driver at that point.
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test::KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
    owner = VelmoraNew<test::RecordingWindowCallback>();
    OpenWindowWithVideoView(window, view);
    // A fatal assertion inside a helper only returns from that helper, so the caller has to check
    // for it before it uses the window.
    ASSERT_FALSE(HasFatalFailure());
    window->SetCallback(owner.get());
    Pump();
    native = static_cast<CVelmoraMobileWindow*>(window.get());
    native->SetAccelerator(VelmoraNew<CMobileAccelerator>());
    // The accelerator is asked back from the window rather than kept from the line above, so the
    // tests work with the one the window really holds.
    accelerator = VVelmoraMobileAcceleratorHWOSD::Query(native->GetAccelerator());
    ASSERT_TRUE(accelerator) << "the window bound no accelerator";
    main = accelerator->GetMainViewPort();
    ASSERT_TRUE(main);
  }
  // Lets go of the viewport, accelerator and view before the window is destroyed, and of the
  // callback object only after the window, which was given a plain pointer to it.
  void TearDown() override {
    main.Release();
    accelerator.Release();
    view.reset();
    if (window) window->Destroy();
    window.Release();
    owner.Release();
    DesktopLoopTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");  // the server goes with the test
  }

  // Colour bars over the whole client area, through the view's hand-over.
  void ShowBars() {
    const int stride = UYVYStride(kW);
    ASSERT_TRUE(view->reallocFramebuffer(size_t(stride) * kH));
    view->lockFramebuffer();
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = view->frameBuffer() + size_t(y) * stride;
      for (int x = 0; x < kW; x += 2) {
        // Maps a column to one of seven bars: x = 90 gives 630 / 640 = 0 and x = 92 gives 644 /
        // 640 = 1. The last pair, x = 638, gives 6, so the index stays inside the table.
        const uint8_t* b = kBars[(x * 7) / kW];
        uint8_t* p = row + x * 2;
        // Bytes go out as U, Y, V, Y for two pixels, while the table holds Y, U, V. Both pixels of
        // a pair therefore share one colour.
        p[0] = b[1];
        p[1] = b[0];
        p[2] = b[2];
        p[3] = b[0];
      }
    }
    // The stride is in bytes and a pixel takes two, so half of it is the pitch in pixels.
    view->setPitch(stride / 2);
    view->setSize({float(kW), float(kH)});
    view->unlockFramebuffer();
    view->setClippingRect({{0, 0}, {float(kW), float(kH)}});
    view->setDestinationRect({{0, 0}, {float(kW), float(kH)}});
    view->updateViewport();
    // The count is taken before render, so the wait below ends only on a presentation that came
    // after this picture was handed over.
    const int before = view->presentations();
    view->render();
    view->flush();
    ASSERT_TRUE(PumpUntil([&] { return view->presentations() > before; }));
    Pump();
  }

  // Pumps the loop first so that pending changes reach the screen, then reads the given part of
  // the window from the server as RGB, three bytes a pixel, row by row.
  std::vector<uint8_t> Screen(int x = 0, int y = 0, int w = kW, int h = kH) {
    Pump();
    SDL_SysWMinfo info;
    // SDL fills the window info only when the caller has set the version it was built with.
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
    return xvfb.Screenshot(info.info.x11.window, x, y, w, h);
  }

  // Declared first, so it is destroyed last: the server outlives the other members that refer to
  // the window.
  test::XvfbServer xvfb{"1024x768x24"};
  VWindow window;
  CVelmoraMobileWindow* native = nullptr;
  TNativeRef<CNativeVideoView> view;
  Var<test::RecordingWindowCallback> owner;
  VVelmoraMobileAcceleratorHWOSD accelerator;
  VVelmoraMobileAcceleratorViewPort main;
};

struct SLayerSpec {
  VItem item;
  VVelmoraDIB picture;
};

// The reference compositor's picture of a scene (its JSON without the background, which
// is written beside it) and its border mask (one byte a pixel); false when it failed.
bool ReferenceOf(test::ScratchDir& dir, std::string scene, const std::vector<uint8_t>& background,
                 std::vector<uint8_t>* reference, std::string* mask) {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // script reads it.
  std::ofstream(dir.file("bg.rgb"), std::ios::binary)
      .write(reinterpret_cast<const char*>(background.data()), std::streamsize(background.size()));
  // Goes in right after the first brace with a trailing comma, so the scene must be a JSON object
  // with at least one member of its own.
  scene.insert(scene.find('{') + 1, "\"background\": \"" + dir.file("bg.rgb") + "\", ");
  if (!test::WriteFileBytes(dir.file("scene.json"), scene)) return false;
  // The command's output is not looked at; a failed run shows in the size check below. For 640x480
  // that expects 921,600 reference bytes and 307,200 mask bytes.
  test::RunCommand("/usr/bin/python3 " + test::SourceTreePath("tools/osd/layer_compositor_reference.py") + " " +
                   dir.file("scene.json") + " " + dir.file("ref.rgb") + " " + dir.file("mask.bin") + " 2>&1");
  const std::string ref = test::ReadFileBytes(dir.file("ref.rgb"));
  *mask = test::ReadFileBytes(dir.file("mask.bin"));
  reference->assign(ref.begin(), ref.end());
  return reference->size() == background.size() && mask->size() * 3 == background.size();
}

// The largest channel difference of two RGB pictures outside the mask's pixels, and where.
int WorstOutsideMask(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::string& mask, int* at) {
  // The position is a pixel index (y * width + x) and is written only when a difference is found,
  // so callers set it to -1 beforehand.
  int worst = 0;
  for (size_t p = 0; p < mask.size() && p * 3 + 2 < a.size() && p * 3 + 2 < b.size(); ++p)
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(a[p * 3 + c]) - int(b[p * 3 + c]));
      if (!mask[p] && d > worst) worst = d, *at = int(p);
    }
  return worst;
}

// Peak signal-to-noise ratio in decibels over all channels, with no mask, so edge pixels count
// too. A mean squared error of about 6.5 gives 40 dB, and equal pictures give 99 in place of
// infinity. The first picture must not be empty, nor the second shorter than it.
double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / double(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(OSDLayersX11Test, LayersOverVideoMatchTheReferenceCompositor) {
  ShowBars();
  ASSERT_FALSE(HasFatalFailure());
  // Read before any item exists: it is both the reference's backdrop and the base for counting
  // changed pixels.
  const std::vector<uint8_t> background = Screen();
  ASSERT_EQ(background.size(), size_t(kW) * kH * 3);
  // Titled: the overlay leaves the bottom strip out.
  const SRect overlay = native->OverlayRect();
  EXPECT_EQ(overlay, (SRect{0, 0, kW, kH - 28}));

  // A display size of {0, 0} means none is passed and the item keeps its placement size. Alpha
  // counts to 256, so 64 is a quarter.
  struct {
    SRect placement;
    SSize display;
    int alpha;
    int rotation;
    bool varyAlpha;
  } specs[] = {
      {{40, 40, 200, 160}, {0, 0}, 64, 0, true},         // faint, its own alpha varying
      {{250, 60, 450, 160}, {300, 150}, 128, 0, true},   // half, scaled 1.5x
      {{380, 230, 500, 350}, {0, 0}, 256, 8192, false},  // opaque, turned 45 degrees
  };
  std::vector<SLayerSpec> layers;
  int seed = 0;
  for (const auto& s : specs) {
    const SSize* display = s.display.width > 0 ? &s.display : nullptr;
    VItem item(static_cast<CMobileAcceleratorItem*>(main->CreateItem(s.placement, display).get()));
    ASSERT_TRUE(item);
    // Made at the placement size, not the display size, so the second layer's 200x100 picture has
    // to be scaled to 300x150 when drawn.
    VVelmoraDIB picture = Gradient(s.placement.Width(), s.placement.Height(), ++seed, s.varyAlpha);
    ASSERT_EQ(item->UpdateImage(picture.get(), SRect{0, 0, picture->GetWidth(), picture->GetHeight()}), 0);
    item->SetAlpha(s.alpha);
    // The raw value has 16 fraction bits and counts whole turns: 8192 / 65536 = 1/8 turn, which is
    // 45 degrees.
    if (s.rotation) item->SetRotation(fixpoint<16>(s.rotation));
    layers.push_back({item, picture});
  }
  const std::vector<uint8_t> shown = Screen();
  ASSERT_EQ(native->TakeGLError(), 0);

  // The scene for the reference, as the layers describe themselves.
  test::ScratchDir dir;
  std::string json = "{\"width\": " + std::to_string(kW) + ", \"height\": " + std::to_string(kH) +
                     ", \"overlay\": [" + std::to_string(overlay.left) + ", " + std::to_string(overlay.top) + ", " +
                     std::to_string(overlay.right) + ", " + std::to_string(overlay.bottom) + "], \"layers\": [";
  std::vector<SOverlayLayer> described;
  native->GetOverlay();
  static_cast<CNativeOverlayView*>(native->GetOverlay())->visitLayers([&](const SOverlayLayer& l) {
    described.push_back(l);
  });
  ASSERT_EQ(described.size(), layers.size());
  // Pairs each described layer with the item of the same index, so the overlay has to visit the
  // items in the order they were created.
  for (size_t i = 0; i < described.size(); ++i) {
    const SOverlayLayer& l = described[i];
    const std::string file = dir.file("layer" + std::to_string(i) + ".bgra");
    int w = 0, h = 0;
    std::vector<uint8_t> canvas = layers[i].item->Canvas(&w, &h);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(canvas.data()), std::streamsize(canvas.size()));
    // The line, including the scratch path, must fit this buffer; snprintf would cut a longer one
    // and leave broken JSON.
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s{\"file\": \"%s\", \"w\": %d, \"h\": %d, \"frame\": [%d, %d, %d, %d], \"drawW\": %d, \"drawH\": %d, "
                  "\"degrees\": %.9f, \"alpha\": %.9f, \"opaque\": %s, \"smooth\": %s}",
                  i ? ", " : "", file.c_str(), w, h, l.frame.left, l.frame.top, l.frame.right, l.frame.bottom,
                  l.drawWidth, l.drawHeight, l.degrees, double(l.alpha), l.opaque ? "true" : "false",
                  l.smooth ? "true" : "false");
    json += line;
  }
  json += "]}";
  std::vector<uint8_t> reference;
  std::string mask;
  ASSERT_TRUE(ReferenceOf(dir, json, background, &reference, &mask)) << "the reference compositor failed";
  int worstAt = -1;
  const int worst = WorstOutsideMask(shown, reference, mask, &worstAt);
  size_t changed = 0;
  // Compares red and green only. The placements cover 19,200, 45,000 and 14,400 pixels, so the
  // largest layer alone cannot reach the limit below.
  for (size_t p = 0; p < mask.size(); ++p)
    if (shown[p * 3] != background[p * 3] || shown[p * 3 + 1] != background[p * 3 + 1]) ++changed;
  const double psnr = PSNR(shown, reference);
  RecordProperty("worst", worst);
  RecordProperty("psnr", std::to_string(psnr));
  EXPECT_LE(worst, 3) << "at " << worstAt % kW << "," << worstAt / kW;
  EXPECT_GE(psnr, 40.0);
  // The layers really showed (about 16,000 + 45,000 + 29,000 pixels).
  EXPECT_GT(changed, 60000u);
}

// The window's record of its compositions (OverlayRecorder.h): the scene it wrote for
// what the screen shows composes, through the reference, to the screen; a composition that
// changes nothing writes nothing; a new opacity writes a scene but no picture, a new
// picture writes its content once.
TEST_F(OSDLayersX11Test, RecordedScenesComposeToWhatTheScreenShows) {
  test::ScratchDir dir;
  const std::string folder = dir.file("record");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Recording starts before the bars and items appear, so earlier scenes may be written too; the
  // test reads the latest one.
  native->RecordOverlay(folder);
  ShowBars();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<uint8_t> background = Screen();
  ASSERT_EQ(background.size(), size_t(kW) * kH * 3);
  const SSize display{300, 150};
  VItem faint(static_cast<CMobileAcceleratorItem*>(main->CreateItem(SRect{40, 40, 200, 160}, nullptr).get()));
  VItem scaled(static_cast<CMobileAcceleratorItem*>(main->CreateItem(SRect{250, 60, 450, 160}, &display).get()));
  ASSERT_TRUE(faint && scaled);
  VVelmoraDIB first = Gradient(160, 120, 1, true), second = Gradient(200, 100, 2, true);
  ASSERT_EQ(faint->UpdateImage(first.get(), SRect{0, 0, 160, 120}), 0);
  ASSERT_EQ(scaled->UpdateImage(second.get(), SRect{0, 0, 200, 100}), 0);
  faint->SetAlpha(96);
  scaled->SetAlpha(200);
  const std::vector<uint8_t> shown = Screen();
  // Counts the picture files in the folder. The result is the command's text, compared as it is
  // for equality and through atoi for a difference of one.
  auto pictures = [&] {
    return test::RunCommand("ls '" + folder + "' | grep -c '^layer-.*\\.bgra$'");
  };
  // The running count is also the number in the newest scene's file name.
  const int scenes = COverlayRecorder::ScenesWritten();
  ASSERT_GT(scenes, 0);
  const std::string scene = test::ReadFileBytes(folder + "/scene-" + std::to_string(scenes) + ".json");
  ASSERT_NE(scene.find("\"layers\": [{"), std::string::npos) << scene;
  std::vector<uint8_t> reference;
  std::string mask;
  ASSERT_TRUE(ReferenceOf(dir, scene, background, &reference, &mask)) << scene;
  int worstAt = -1;
  EXPECT_LE(WorstOutsideMask(shown, reference, mask, &worstAt), 3) << "at " << worstAt % kW << "," << worstAt / kW;
  EXPECT_GE(PSNR(shown, reference), 40.0);

  // Nothing changed: no scene.
  Screen();
  EXPECT_EQ(COverlayRecorder::ScenesWritten(), scenes);
  // Another opacity: a scene, the same pictures.
  const std::string before = pictures();
  faint->SetAlpha(160);
  Screen();
  EXPECT_GT(COverlayRecorder::ScenesWritten(), scenes);
  EXPECT_EQ(pictures(), before);
  // Another picture: written once more.
  VVelmoraDIB third = Gradient(160, 120, 3, false);
  ASSERT_EQ(faint->UpdateImage(third.get(), SRect{0, 0, 160, 120}), 0);
  Screen();
  EXPECT_EQ(std::atoi(pictures().c_str()), std::atoi(before.c_str()) + 1);
  EXPECT_EQ(native->TakeGLError(), 0);
}

TEST_F(OSDLayersX11Test, ItemShowsAtItsViewportsCornerAndLeavesWhenDeleted) {
  ShowBars();
  ASSERT_FALSE(HasFatalFailure());
  const SRect r{100, 50, 500, 350};
  VVelmoraMobileAcceleratorViewPort port = accelerator->CreateViewPort(&r);
  ASSERT_TRUE(port);
  // The item's rectangle is in window coordinates: it must show at (100, 50), not at (200, 100) as
  // it would if the viewport's corner were added.
  VVelmoraMobileAcceleratorItem item = port->CreateItem(SRect{100, 50, 140, 80}, nullptr);
  ASSERT_TRUE(item);
  VVelmoraDIB magenta = Solid(40, 30, SRGBColor{255, 0, 255, 255});
  ASSERT_EQ(item->UpdateImage(magenta.get(), SRect{0, 0, 40, 30}), 0);
  // Four pixels in twelve bytes, row by row: byte 0 starts (99, 49) and byte 9 starts (100, 50),
  // one just outside the corner and one just inside.
  std::vector<uint8_t> corner = Screen(99, 49, 2, 2);
  ASSERT_EQ(corner.size(), 12u);
  auto isMagenta = [](const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; };
  EXPECT_FALSE(isMagenta(&corner[0]));    // (99, 49)
  EXPECT_TRUE(isMagenta(&corner[9]));     // (100, 50)
  // Right and bottom edges are exclusive, so (139, 79) is the item's last pixel and (140, 80) is
  // already outside.
  std::vector<uint8_t> far = Screen(139, 79, 2, 2);
  EXPECT_TRUE(isMagenta(&far[0]));        // (139, 79)
  EXPECT_FALSE(isMagenta(&far[9]));       // (140, 80)

  // The test still holds its reference to the item, so it must vanish through the deletion itself
  // and not because the object died.
  EXPECT_EQ(port->DeleteItem(item.get()), 0);
  corner = Screen(100, 50, 1, 1);
  EXPECT_FALSE(isMagenta(&corner[0]));
  EXPECT_EQ(native->TakeGLError(), 0);
}

}  // namespace
}  // namespace velmora
