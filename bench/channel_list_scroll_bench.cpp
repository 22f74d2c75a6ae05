// The channel list while Down is held: the content browser of a 300-channel list (name
// and a 60 x 45 logo per row, from a skin) moves its cursor one row a frame from the top
// to the bottom and back, scrolling to keep it visible, each frame followed by the
// glyph services' after-update pass; against the bare list base scrolling the same 300
// rows of the same height the same way (the floor: what any list must do). Counters:
// budget_share, the frame's time as a share of a 60 Hz frame (1.0 uses it all); the
// floor's rows made per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "Engine/Velmora2Mobile/Controls/ControlList.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "bench/support/BenchServices.h"
#include "bench/support/BenchSkin.h"
#include "bench/support/NullGlyphWindow.h"

namespace {

constexpr int kChannels = 300;
constexpr int kRowHeight = 40;
constexpr SRect kPlace{0, 0, 240, 400};

// One frame of a held Down key: the next row (turning at either end), scrolled into view.
struct Stepper {
  int cursor = 0, step = 1;
  int Next() {
    if (cursor + step < 0 || cursor + step >= kChannels) step = -step;
    cursor += step;
    return cursor;
  }
};

void Budget(benchmark::State& state) {
  // Time per frame divided by 1/60 s: a rate of iterations / 60 per second, inverted.
  state.counters["budget_share"] =
      benchmark::Counter(double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void OursBrowser(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraMobileStyle live = BenchSkinStyle(
      "channel-list.xml",
      "<skin name='channels' version='1.0'><font name='f' font='DejaVu Sans' fontHeight='13'/>"
      "<body name='row' store='true' prefSize='0,40'>"
      "  <bitmap property='image' topleft='TL(2,0)'/>"
      "  <text property='mainText' font='f' color='#FFFFFFFF' topleft='TL(70,0)' bottomright='BR(0,0)'/>"
      "</body>"
      "<browser name='b' store='true' item='row' keepVisible='true' position='parent'/></skin>",
      u"b");
  Var<CControlBrowser> browser(live ? dynamic_cast<CControlBrowser*>(VelmoraToObject(live.get())) : nullptr);
  if (!browser) return state.SkipWithError("no browser skin");
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  Var<NullGlyphWindow> window(VelmoraNew<NullGlyphWindow>());
  browser->SetServices(hub.get(), false);
  browser->SetCallback(window.get());
  browser->SetPosition(kPlace, false);
  VSmartTArray<VVelmoraMobileBrowserItem> items;
  for (int i = 0; i < kChannels; ++i) {
    VVelmoraDIB logo(VelmoraCreate);
    if (!logo || logo->Init(60, 45, 0, nullptr, 0) < 0) return state.SkipWithError("no bitmap");
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 60; ++x)
        logo->ScanLine(y)[x] = SRGBColor{uint8_t(i), uint8_t(x * 4), uint8_t(y * 5), 0xFF};
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetType(EBrowserItemType(0));
    item->SetMainText(UStrFromUtf8(("Channel " + std::to_string(i + 1)).c_str()));
    item->SetImage(logo);
    items->Add(item.Object());
  }
  browser->SetState(items.get());
  browser->UpdateContent(0);
  hub->Call(kGlyphServiceAfterUpdate);
  Stepper down;
  for (auto _ : state) {
    browser->ListSetCursorPosition(down.Next(), false, true, true);
    hub->Call(kGlyphServiceAfterUpdate);
  }
  Budget(state);
  browser->SetCallback(nullptr);
}

// The list base with rows that are bare glyphs of the same height.
class Row : public CMobileGlyphPosition {
 public:
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(); }
  const char16_t* GetTagName() override { return u"row"; }
};

class BareList : public CControlList {
 public:
  int ListGetNumItems() override { return kChannels; }
  int ListGetItemHeight(int, bool&) override { return kRowHeight; }
  VVelmoraMobileGlyph ListCreateItem(int) override {
    ++made;
    Var<Row> row(VelmoraNew<Row>());
    return VVelmoraMobileGlyph(row->GlyphFacet());
  }
  int64_t made = 0;
};

void ReferenceList(benchmark::State& state) {
  EnsureBenchServices();
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  Var<NullGlyphWindow> window(VelmoraNew<NullGlyphWindow>());
  Var<BareList> list(VelmoraNew<BareList>());
  VVelmoraXMLTag element(VelmoraCreate);
  element->SetName(UStr(u"frame"));
  element->SetParameter(UStr(u"keepVisible"), UStr(u"true"));
  Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
  if (list->LoadGlyphStyle(element.get(), server.get()) < 0) return state.SkipWithError("the list did not load");
  list->SetServices(hub.get(), false);
  list->SetCallback(window.get());
  list->SetPosition(kPlace, false);
  hub->Call(kGlyphServiceAfterUpdate);
  Stepper down;
  list->made = 0;
  for (auto _ : state) {
    list->ListSetCursorPosition(down.Next(), false, true, true);
    hub->Call(kGlyphServiceAfterUpdate);
  }
  Budget(state);
  state.counters["made_per_frame"] = state.iterations() ? double(list->made) / double(state.iterations()) : 0;
  list->SetCallback(nullptr);
}

}  // namespace

BENCHMARK(OursBrowser)->Name("ChannelListDownHeld300/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ReferenceList)->Name("ChannelListDownHeld300/reference")->Unit(benchmark::kMicrosecond);
