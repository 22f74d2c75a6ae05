// The window root's repaint of a 1280 x 720 window of about 100 glyphs (a background, a
// side panel of 40 tiles and a scrolling list of 60 rows): 200 scattered invalidations
// merged and repainted incrementally, against painting the whole window each time; and
// the merge of those 200 rectangles against pixman's region union.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "bench/support/BenchServices.h"
#include "tests/support/ColorLeaf.h"

namespace {

// Builds a window of coloured tiles under a CControlTranslator, with a canvas above it, and times
// repainting and rectangle merging on it. The Window is set up before the timed loop. The
// incremental run hands its 200 damage rectangles to the root and then calls UpdateRects, and what
// the root passes up is painted through Screen::Invalidate. The full run calls the root's OnPaint
// itself. The merge runs need just the rectangles, copied from a short-lived Window. A fixed
// random seed gives all four runs the same damage.
constexpr int kW = 1280, kH = 720;

using Tile = velmora::test::ColorLeaf;

// The window above the root: repaints what the root passes up onto its canvas.
class Screen : public CImplements1<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                                   CSimpleVelmoraObject> {
 public:
  Screen() : canvas(VelmoraCreate) { canvas->Init(kW, kH, 1, nullptr, 0); }
  int Invalidate(IVelmoraMobileGlyph*, const SRect* area) override {
    // Does nothing while root is unset or when no area is given. Otherwise it paints at once,
    // inside the call, with no offset, since window and canvas share one origin.
    if (area && root) root->OnPaint(canvas.get(), SPoint{0, 0}, area);
    return 0;
  }
  int InvalidateNoPaint(IVelmoraMobileGlyph*, const SRect&) override { return 0; }
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph*) override { return 0; }
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return 1; }
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return VVelmoraObject(); }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }

  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> canvas;
  // Not owned: Window holds the translator and clears its callback before letting it go.
  IVelmoraMobileGlyph* root = nullptr;
};

struct Window {
  Var<Screen> screen;
  Var<CControlTranslator> root;
  std::vector<SRect> damage;

  Window() : screen(VelmoraNew<Screen>()), root(VelmoraNew<CControlTranslator>()) {
    std::mt19937 rng(7);
    auto add = [&](SRect r, SRGBColor c) {
      Var<Tile> t = VelmoraNew<Tile>(c);
      t->SetAnchors(SAnchorPoint{r.left, r.top, 0, 0}, SAnchorPoint{r.right, r.bottom, 0, 0});
      root->AddChild(t.get(), false, false, false, nullptr);
    };
    add(SRect{0, 0, kW, kH}, SRGBColor{30, 30, 30, 255});
    // Columns are 80 apart and rows 70: tile 5 sits in column 1, row 1 and covers 90, 80 to 160,
    // 140. Every third tile has alpha 128, so the background shows through it.
    for (int i = 0; i < 40; ++i)
      add(SRect{10 + (i % 4) * 80, 10 + (i / 4) * 70, 80 + (i % 4) * 80, 70 + (i / 4) * 70},
          SRGBColor{uint8_t(i * 5), 90, 160, uint8_t(i % 3 ? 255 : 128)});
    for (int i = 0; i < 60; ++i)
      add(SRect{360, i * 12, kW - 20, i * 12 + 11}, SRGBColor{200, uint8_t(i * 4), 40, 255});
    // The screen learns its root before the root gets its callback, so an invalidation passed up
    // from here on finds something to paint.
    screen->root = root.get();
    root->SetCallback(screen.get());
    root->SetPosition(SRect{0, 0, kW, kH}, false);
    root->SetUpdateMode(true, nullptr, nullptr, nullptr);
    std::uniform_int_distribution<int> x(0, kW - 40), y(0, kH - 30), s(4, 40);
    // The limits keep the damage inside the window: left is at most 1240 and width at most 40, top
    // at most 690 and height at most 22.
    for (int i = 0; i < 200; ++i) {
      const int l = x(rng), t = y(rng);
      damage.push_back(SRect{l, t, l + s(rng), t + s(rng) / 2 + 2});
    }
  }
  ~Window() {
    // Detached first, so that freeing the children cannot call back into the screen.
    root->SetCallback(nullptr);
    root->FreeChilds(false);
  }
};

void BM_RepaintIncremental(benchmark::State& state) {
  EnsureBenchServices();
  Window w;
  for (auto _ : state) {
    for (const SRect& d : w.damage) w.root->Invalidate(w.root.get(), &d);
    w.root->UpdateRects();
    benchmark::DoNotOptimize(w.screen->canvas->GetSurface());
  }
}
BENCHMARK(BM_RepaintIncremental)->Name("Repaint200Damages/ours")->Unit(benchmark::kMicrosecond);

void BM_RepaintFull(benchmark::State& state) {
  EnsureBenchServices();
  Window w;
  for (auto _ : state) {
    w.root->OnPaint(w.screen->canvas.get(), SPoint{0, 0}, nullptr);
    benchmark::DoNotOptimize(w.screen->canvas->GetSurface());
  }
}
BENCHMARK(BM_RepaintFull)->Name("Repaint200Damages/reference")->Unit(benchmark::kMicrosecond);

std::vector<SRect> Damage() {
  EnsureBenchServices();
  Window w;
  return w.damage;
}

void BM_MergeOurs(benchmark::State& state) {
  const std::vector<SRect> damage = Damage();
  std::vector<SRect> work;
  for (auto _ : state) {
    // OptimizeInvalidates gets a writable pointer, so each pass starts from a new copy. The copy
    // is timed, but after the first pass it reuses the vector's memory.
    work = damage;
    benchmark::DoNotOptimize(OptimizeInvalidates(work.data(), int(work.size()), kW * kH / 16));
  }
}
BENCHMARK(BM_MergeOurs)->Name("Merge200Rectangles/ours")->Unit(benchmark::kMicrosecond);

void BM_MergePixman(benchmark::State& state) {
  const std::vector<SRect> damage = Damage();
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const SRect& d : damage)
      pixman_region32_union_rect(&region, &region, d.left, d.top, unsigned(d.Width()), unsigned(d.Height()));
    int n = 0;
    benchmark::DoNotOptimize(pixman_region32_rectangles(&region, &n));
    benchmark::DoNotOptimize(n);
    // The rectangle pointer belongs to the region, so the region is freed after its last use.
    pixman_region32_fini(&region);
  }
}
BENCHMARK(BM_MergePixman)->Name("Merge200Rectangles/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
