// The list base flung through its items: a list of 10,000 rows against the same list of
// 100 rows, scrolled 7 pixels a frame from end to end and back (item glyphs made near the
// viewport, recycled through the pool as they leave it). The ratio stays near 1.0 while
// the cost of a frame does not grow with the item count. Counters: item glyphs made and
// wrappers reused per scrolled row.
#include <benchmark/benchmark.h>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Velmora2Mobile/Controls/ControlList.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "bench/support/BenchServices.h"
#include "bench/support/NullGlyphWindow.h"

namespace {

class Row : public CMobileGlyphPosition {
 public:
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(); }
  const char16_t* GetTagName() override { return u"row"; }
};

class BenchList : public CControlList {
 public:
  explicit BenchList(int n) : count(n) {}
  int ListGetNumItems() override { return count; }
  int ListGetItemHeight(int, bool&) override { return 20; }
  VVelmoraMobileGlyph ListCreateItem(int) override {
    ++created;
    Var<Row> row(VelmoraNew<Row>());
    return VVelmoraMobileGlyph(row->GlyphFacet());
  }
  void ListPrepareProperties(int, IVelmoraMobileGlyph*, bool fresh) override { reused += fresh ? 0 : 1; }
  int count;
  int64_t created = 0, reused = 0;
};

using Window = NullGlyphWindow;

void Fling(benchmark::State& state, int count) {
  EnsureBenchServices();
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  Var<Window> window(VelmoraNew<Window>());
  Var<BenchList> list(VelmoraNew<BenchList>(count));
  VVelmoraXMLTag element(VelmoraCreate);
  element->SetName(UStr(u"frame"));
  Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
  if (list->LoadGlyphStyle(element.get(), server.get()) < 0) {
    state.SkipWithError("the list did not load");
    return;
  }
  list->SetServices(hub.get(), false);
  list->SetCallback(window.get());
  list->SetPosition(SRect{0, 0, 300, 400}, false);
  hub->Call(kGlyphServiceAfterUpdate);
  const int end = list->ListGetTotalHeight() - 400;
  int y = 0, step = 7;
  int64_t rows = 0;
  for (auto _ : state) {
    y += step;
    if (y < 0 || y > end) {
      step = -step;
      y += 2 * step;
    }
    list->SetScrollOffset(SPoint{0, y});
    list->ChangePosition(true);
    rows += 7;
  }
  const double scrolled = double(rows) / 20;
  state.counters["made_per_row"] = scrolled > 0 ? double(list->created) / scrolled : 0;
  state.counters["reused_per_row"] = scrolled > 0 ? double(list->reused) / scrolled : 0;
  state.SetItemsProcessed(rows / 20);
  list->SetCallback(nullptr);
}

void BM_FlingLong(benchmark::State& state) { Fling(state, 10000); }
void BM_FlingShort(benchmark::State& state) { Fling(state, 100); }

}  // namespace

BENCHMARK(BM_FlingLong)->Name("ListFling10000Rows/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlingShort)->Name("ListFling10000Rows/reference")->Unit(benchmark::kMicrosecond);
