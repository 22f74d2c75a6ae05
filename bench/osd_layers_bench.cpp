// An on-screen panel of six layers over 1080p video, per frame, two of the layers fading:
//   ours       the window's GL pass (SDL's offscreen driver, Mesa): the video picture,
//              then the accelerator's six items, finished (glFinish)
//   plain      the same pass with no layer (what the layers add is ours - plain)
//   reference  pixman compositing the same six layers (premultiplied, the scaled one
//              bilinear) over a 1080p BGRA frame in software
// and, as a second pair, ours against the software OSD filter blending the same six
// pictures into each planar 1080p frame. Real time throughout: Mesa renders on threads
// of its own.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <SDL.h>
#include <dlfcn.h>
#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"

namespace {

// Draws one table of layers through three renderers, so that their times per frame can be
// compared. The GL runs build a complete window scene first and then time its Frame calls; the
// pixman and software-filter runs prepare the same generated pictures before their loops. A frame
// counter drives the same fade in each renderer that draws layers. Creating windows, images and
// controls stays outside the timed loops.
constexpr int kW = 1920, kH = 1080;

// One layer of the panel, in frame pixels. The picture has the size of placement; display, when
// set, is the size it is shown at from the same top left corner. An alpha of 256 is full strength,
// and a fading layer's alpha is replaced in every frame.
struct SLayer {
  SRect placement;
  SSize display;  // width 0: none
  int alpha;
  bool fading;
};
// A panel: the ground, a picture-in-picture shown 1.5x, a title, two buttons, a seek bar.
const SLayer kLayers[6] = {
    {{320, 640, 1600, 1040}, {0, 0}, 200, true},   {{1080, 680, 1400, 860}, {480, 270}, 256, false},
    {{360, 660, 1160, 720}, {0, 0}, 256, true},    {{360, 900, 480, 1020}, {0, 0}, 256, false},
    {{500, 900, 620, 1020}, {0, 0}, 256, false},   {{640, 950, 1560, 990}, {0, 0}, 230, false},
};

// The seed makes the layers' pictures differ. Callers count it up from 1 in table order, so each
// renderer gets the same six pictures. The fourth component runs from 128 to 255, so blending
// cannot be skipped for whole pictures.
std::vector<SRGBColor> Art(int w, int h, int seed) {
  std::vector<SRGBColor> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p[size_t(y) * w + x] = SRGBColor{uint8_t(x + seed), uint8_t(y * 3), uint8_t(seed * 40), uint8_t(128 + (x & 127))};
  return p;
}

// Returns an empty reference if the bitmap can't be created or initialised. Rows are copied one at
// a time through ScanLine, so nothing here depends on how the bitmap arranges them; art must hold
// w * h pixels.
VVelmoraDIB Dib(const std::vector<SRGBColor>& art, int w, int h) {
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || dib->Init(w, h, 1, nullptr, 0) != 0) return VVelmoraDIB();
  for (int y = 0; y < h; ++y) std::memcpy(dib->ScanLine(y), &art[size_t(y) * w], size_t(w) * 4);
  return dib;
}

// Alpha of a fading layer at frame i: a ramp over 25 frames.
int FadeAlpha(int64_t i) { return int(10 + (i % 25) * 10); }

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

// The window, its video and the accelerator's items, for one benchmark run.
struct SWindowScene {
  std::unique_ptr<CDesktopMainLoop> loop;
  VWindow window;
  TNativeRef<CNativeVideoView> view;
  Var<CMobileAccelerator> accelerator;
  std::vector<VVelmoraMobileAcceleratorItem> items;
  bool ok = false;

  // Builds from the outside in: loop, window, video view with one picture, accelerator, items. An
  // early return leaves ok false, which WindowPass checks before it draws a frame.
  explicit SWindowScene(bool withLayers) {
    // The last argument 0 keeps a driver already chosen in the environment. This has to come
    // before the loop and window are created, or SDL could start with another driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Mesa's process-long allocations would read as nameless leaks once SDL unloads it.
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    loop = std::make_unique<CDesktopMainLoop>();
    window = VWindow(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(0);
    window->SetPosition(SRect{0, 0, kW, kH});
    if (window->Create() != 0) return;
    // Adopt takes over the reference that new returns, so view owns the object and the window is
    // given a plain pointer.
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {float(kW), float(kH)}}));
    window->AddVideoView(view.get());
    const int stride = velmora::UYVYStride(kW);
    if (!view->reallocFramebuffer(size_t(stride) * kH)) return;
    // The test picture is written while the frame buffer is locked, and pitch and size are set
    // before the unlock, so they change together with the pixels.
    view->lockFramebuffer();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < stride; ++x) view->frameBuffer()[size_t(y) * stride + x] = uint8_t(x * 7 + y);
    // UYVY takes two bytes per pixel, so half the byte stride is the pitch in pixels.
    view->setPitch(stride / 2);
    view->setSize({float(kW), float(kH)});
    view->unlockFramebuffer();
    view->setClippingRect({{0, 0}, {float(kW), float(kH)}});
    view->setDestinationRect({{0, 0}, {float(kW), float(kH)}});
    view->updateViewport();
    view->render();
    view->flush();
    accelerator = VelmoraNew<CMobileAccelerator>();
    accelerator->Init(window->GetOverlay(), SRect{0, 0, kW, kH});
    if (withLayers) {
      VVelmoraMobileAcceleratorViewPort main = accelerator->GetMainViewPort();
      int seed = 0;
      for (const SLayer& l : kLayers) {
        const int w = l.placement.Width(), h = l.placement.Height();
        // A null display size stands for a layer shown at its own size; in the table only the
        // second layer passes one.
        VVelmoraMobileAcceleratorItem item = main->CreateItem(l.placement, l.display.width ? &l.display : nullptr);
        VVelmoraDIB dib = Dib(Art(w, h, ++seed), w, h);
        item->UpdateImage(dib.get(), SRect{0, 0, w, h});
        item->SetAlpha(l.alpha);
        items.push_back(item);
      }
    }
    // Lets the loop work off what the setup queued, so that this does not fall into the first
    // timed frames.
    for (int i = 0; i < 20; ++i) loop->RunOnce(0);
    ok = true;
  }
  // Also runs after a failed setup, hence the test of window. The order goes from the inside out:
  // items before their accelerator, the view before the window, and the loop last, since the
  // others were created while it existed.
  ~SWindowScene() {
    items.clear();
    accelerator.Release();
    view.reset();
    if (window) window->Destroy();
    window.Release();
    loop.reset();
  }
  void Frame(int64_t i) {
    // Layers 0 and 2 fade. Adding k keeps their values apart, 10 and 12 at frame 0, and the
    // highest value reached is 250 + 2 = 252.
    for (size_t k = 0; k < items.size(); ++k)
      if (kLayers[k].fading) items[k]->SetAlpha(FadeAlpha(i) + int(k));
    // The cast is valid because the constructor created the window as this very class.
    auto* native = static_cast<CVelmoraMobileWindow*>(window.get());
    native->ViewNeedsDisplay();  // the pass runs even without layers
    native->AfterEvents();
    // GL commands may still be pending when AfterEvents returns; waiting here charges their
    // rendering to this frame.
    glFinish();
  }
};

void WindowPass(benchmark::State& state, bool withLayers) {
  // Services come before the scene, whose objects are created with VelmoraNew.
  EnsureBenchServices();
  SWindowScene scene(withLayers);
  if (!scene.ok) {
    state.SkipWithError("no offscreen GL window");
    return;
  }
  int64_t i = 0;
  for (auto _ : state) scene.Frame(i++);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void Ours(benchmark::State& state) { WindowPass(state, true); }
void Plain(benchmark::State& state) { WindowPass(state, false); }

// pixman: the frame restored, then the six layers over it.
void Pixman(benchmark::State& state) {
  std::vector<uint32_t> background(size_t(kW) * kH), frame(size_t(kW) * kH);
  // The top byte is forced to 255, whatever the product leaves there, so the background is opaque.
  for (size_t p = 0; p < background.size(); ++p) background[p] = 0xFF000000u | uint32_t(p * 2654435761u >> 8);
  pixman_image_t* bg = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, background.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, frame.data(), kW * 4);
  // pixman images point into these buffers without copying them, so they must outlive the images.
  // Growing the outer vector moves the inner ones but leaves their storage in place.
  std::vector<std::vector<uint32_t>> pixels;
  std::vector<pixman_image_t*> layers;
  int seed = 0;
  for (const SLayer& l : kLayers) {
    const int w = l.placement.Width(), h = l.placement.Height();
    std::vector<SRGBColor> art = Art(w, h, ++seed);
    std::vector<uint32_t> pre(art.size());
    for (size_t k = 0; k < art.size(); ++k) {  // premultiplied, as pixman takes it
      const SRGBColor c = art[k];
      // A channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      pre[k] = uint32_t(c.a) << 24 | uint32_t(c.r * c.a / 255) << 16 | uint32_t(c.g * c.a / 255) << 8 |
               uint32_t(c.b * c.a / 255);
    }
    pixels.push_back(std::move(pre));
    pixman_image_t* img = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.back().data(), w * 4);
    if (l.display.width) {
      pixman_transform_t t;
      // pixman transforms map destination to source, so enlarging needs a factor below 1: 320 /
      // 480 is about 0.67 for the second layer.
      pixman_transform_init_scale(&t, pixman_double_to_fixed(double(w) / l.display.width),
                                  pixman_double_to_fixed(double(h) / l.display.height));
      pixman_image_set_transform(img, &t);
      pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    layers.push_back(img);
  }
  int64_t i = 0;
  for (auto _ : state) {
    // Restoring the whole frame first keeps one iteration's blending from piling up on the last.
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    for (size_t k = 0; k < layers.size(); ++k) {
      const SLayer& l = kLayers[k];
      const int alpha = l.fading ? FadeAlpha(i) + int(k) : l.alpha;
      // Scales 0..256 to pixman's 16-bit range: 256 gives 65535, 200 gives 51199. As the mask of
      // an OVER it multiplies the layer's own alpha.
      pixman_color_t c = {0, 0, 0, uint16_t(std::min(alpha, 256) * 65535 / 256)};
      pixman_image_t* mask = pixman_image_create_solid_fill(&c);
      // A scaled layer covers its display size, not the size of its picture.
      const int w = l.display.width ? l.display.width : l.placement.Width();
      const int h = l.display.width ? l.display.height : l.placement.Height();
      pixman_image_composite32(PIXMAN_OP_OVER, layers[k], mask, dst, 0, 0, 0, 0, l.placement.left, l.placement.top, w,
                               h);
      pixman_image_unref(mask);
    }
    benchmark::DoNotOptimize(frame.data());
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  for (pixman_image_t* img : layers) pixman_image_unref(img);
  pixman_image_unref(dst);
  pixman_image_unref(bg);
}

// Ends the filter's chain: it accepts everything with 0 and keeps the optimiser from dropping the
// output.
class NullDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int, int64_t, uint32_t) override {
    benchmark::DoNotOptimize(data);
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
};

// The software OSD filter: the six pictures blended into every planar frame.
void SoftwareFilter(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraOSDFilter filter(VelmoraCreate);
  // stage is the same filter seen through its transform interface; it is null if the filter or
  // that interface is absent.
  auto* stage = filter ? VelmoraFromObject<IVelmoraTransformFilter>(
                             filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter))
                       : nullptr;
  if (!stage) {
    state.SkipWithError("no software OSD filter");
    return;
  }
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{kW, kH}, SSize{}, 0, false);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  Var<NullDest> dest = VelmoraNew<NullDest>();
  // The destination is connected before the media type is set and before any sample is sent.
  stage->SetDestMedia(dest);
  stage->SetMediaType(VVelmoraMediaType(types->VideoType(&v).get()));
  std::vector<uint8_t> frame(size_t(v.bufferSize), 100);
  std::vector<VVelmoraOSDImage> images;
  int seed = 0;
  for (const SLayer& l : kLayers) {
    const int w = l.placement.Width(), h = l.placement.Height();
    VVelmoraDIB dib = Dib(Art(w, h, ++seed), w, h);
    VVelmoraOSDImage image = filter->CreateImage(dib.get(), nullptr, true);
    VVelmoraOSDControl control = filter->CreateControl(image.get(), l.placement.TopLeft());
    if (l.display.width) control->SetDestSize(l.display);
    filter->AddControl(control.get());
    // Table values reach 256, so they are capped at 255 here; the fading values below stay at 252
    // or less.
    image->SetAlpha(std::min(l.alpha, 255));
    images.push_back(image);
  }
  int64_t i = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < images.size(); ++k)
      if (kLayers[k].fading) images[k]->SetAlpha(FadeAlpha(i) + int(k));
    stage->SendSample(frame.data(), int(frame.size()), 0, 0);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  // Detaches the controls while the filter and the images are still alive.
  filter->RemoveAllControls();
}

// Ours is registered twice, so that each of the two comparisons has its own ours and reference
// pair.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("SixLayersOver1080p/ours", Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SixLayersOver1080p/plain", Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SixLayersOver1080p/reference", Pixman)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SixLayersVsSoftwareOSD/ours", Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("SixLayersVsSoftwareOSD/reference", SoftwareFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
  return true;
}();

}  // namespace
