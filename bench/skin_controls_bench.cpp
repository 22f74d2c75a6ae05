// The picture and text controls' hot paths against what a user would otherwise run:
//   Wrap_<mode>   1,000 programme descriptions (200 to 4,096 units) broken into lines of
//       300 pixels by the text control's wrapping with a table font, against a plain wrap
//       of our own that finds the ellipsis cut by trying every prefix; items are descriptions
//   WrapDejaVu_<mode>   the same with DejaVu Sans 13 px measured through our FreeType font
//       server, against Pango (FreeType back end, same font and size) laying the text out
//       in the mode's nearest form: one ellipsized line, one ellipsized line per paragraph,
//       word wrap, word wrap ellipsized at 200 pixels of height
//   BrowserRows   the content browser measuring 1,000 rows of programme descriptions (100
//       to 999 units of words) wrapped into 300 pixels of DejaVu Sans 13 px, the heights
//       its list lays out with, against Pango breaking the same texts at word ends; items
//       are rows; counters: text widths measured per cut line, lines per row
//   PosterScale_<filter>   a 1920 x 1080 poster scaled to 300 x 169 by the canvas (what
//       the texture control and its worker run) against libswscale on BGRA with
//       SWS_BILINEAR and SWS_AREA; items are output pixels
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}
#include <pango/pangoft2.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "Engine/Velmora2Mobile/Skin/TextWrap.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "bench/support/BenchSkin.h"
#include "bench/support/NullGlyphWindow.h"

namespace {

// Character widths of a proportional font: 4 to 11 pixels by character.
int Measure(std::u16string_view s) {
  int w = 0;
  for (char16_t c : s) w += 4 + (c * 7) % 8;
  return w;
}

const std::vector<std::u16string>& Descriptions() {
  static const std::vector<std::u16string> texts = [] {
    std::mt19937 rng(11);
    std::vector<std::u16string> out;
    for (int i = 0, n = BenchSize(1000, 40); i < n; ++i) {
      const size_t length = 200 + rng() % 3897;
      std::u16string t;
      while (t.size() < length) {
        const int word = 1 + int(rng() % 11);
        for (int k = 0; k < word; ++k) t += char16_t(u'a' + rng() % 26);
        const unsigned sep = rng() % 20;
        t += sep == 0 ? u'\n' : (sep == 1 ? u'-' : u' ');
      }
      t.resize(length);
      out.push_back(std::move(t));
    }
    return out;
  }();
  return texts;
}

// The straightforward wrap: words while they fit, and a line too wide cut at the longest
// prefix that fits with "...", found by trying every prefix.
std::vector<std::u16string> PlainWrap(std::u16string_view text, ETextWrapMode mode, int width) {
  std::vector<std::u16string> lines;
  auto add = [&](std::u16string_view line) {
    while (!line.empty() && IsTextBreak(line.back())) line.remove_suffix(1);
    if (Measure(line) > width) {
      const int room = width - Measure(u"...");
      size_t keep = 1;
      for (size_t n = 1; n <= line.size(); ++n)
        if (Measure(line.substr(0, n)) <= room) keep = n;
      lines.push_back(std::u16string(line.substr(0, keep)) + u"...");
    } else {
      lines.emplace_back(line);
    }
  };
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = mode == eTextWrapNone ? std::u16string_view::npos : text.find(u'\n', start);
    const std::u16string_view p = text.substr(start, lf == std::u16string_view::npos ? text.npos : lf - start);
    if (mode == eTextWrapForce || mode == eTextWrapForceHeight) {
      size_t s = 0;
      while (s < p.size()) {
        size_t end = s;
        while (end < p.size() && !IsTextBreak(p[end])) ++end;
        size_t best = end;
        while (best < p.size()) {
          size_t next = best + 1;
          while (next < p.size() && !IsTextBreak(p[next])) ++next;
          if (Measure(p.substr(s, next - s)) > width) break;
          best = next;
        }
        add(p.substr(s, best - s));
        s = best;
        while (s < p.size() && IsTextBreak(p[s])) ++s;
      }
    } else {
      add(p);
    }
    if (lf == std::u16string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

void OursWrap(benchmark::State& state, ETextWrapMode mode) {
  const auto& texts = Descriptions();
  for (auto _ : state)
    for (const std::u16string& t : texts) benchmark::DoNotOptimize(WrapText(t, mode, STextWrapBox{300, 200, 14}, Measure));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void PlainWrapBench(benchmark::State& state, ETextWrapMode mode) {
  const auto& texts = Descriptions();
  for (auto _ : state)
    for (const std::u16string& t : texts) benchmark::DoNotOptimize(PlainWrap(t, mode, 300));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

// Our wrapping measuring with the real font, as the text control does.
void OursDejaVu(benchmark::State& state, ETextWrapMode mode) {
  EnsureBenchServices();
  Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
  IVelmoraDDBCanvas* fonts = server ? server->GetFontServer() : nullptr;
  VVelmoraFont font = fonts ? fonts->CreateNewFont(UFromView(u"DejaVu Sans"), 13, 1, 0, 0, 0, eFontQualityNormal) : VVelmoraFont();
  if (!font) {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  IVelmoraFont* f = font.get();
  const TTextMeasure measure = [fonts, f](std::u16string_view s) {
    VUString text = UFromView(s);
    return fonts->GetTextWidth(f, text.get());
  };
  const auto& texts = Descriptions();
  for (auto _ : state)
    for (const std::u16string& t : texts)
      benchmark::DoNotOptimize(WrapText(t, mode, STextWrapBox{300, 200, f->GetHeight()}, measure));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void PangoWrap(benchmark::State& state, ETextWrapMode mode) {
  std::vector<std::string> utf8;
  for (const std::u16string& t : Descriptions()) {
    std::string s;
    for (char16_t c : t) s += char(c);  // the descriptions are ASCII
    utf8.push_back(std::move(s));
  }
  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(desc, 13 * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_width(layout, 300 * PANGO_SCALE);
  switch (mode) {
    case eTextWrapNone:
      pango_layout_set_single_paragraph_mode(layout, TRUE);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      break;
    case eTextWrapParagraph:
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      pango_layout_set_height(layout, -1);  // one line per paragraph
      break;
    case eTextWrapForce:
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      break;
    case eTextWrapForceHeight:
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
      pango_layout_set_height(layout, 200 * PANGO_SCALE);
      break;
  }
  for (auto _ : state)
    for (const std::string& t : utf8) {
      pango_layout_set_text(layout, t.data(), int(t.size()));
      benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(utf8.size()));
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(context);
  g_object_unref(map);
}

// ---- browser rows ----

// Programme descriptions for browser rows: 100 to 999 units of ASCII words between
// single spaces (the row's own wrap; a line feed would go through the wrapper template).
const std::vector<std::u16string>& RowTexts() {
  static const std::vector<std::u16string> texts = [] {
    std::mt19937 rng(23);
    std::vector<std::u16string> out;
    for (int i = 0, n = BenchSize(1000, 40); i < n; ++i) {
      const size_t length = 100 + rng() % 900;
      std::u16string t;
      while (t.size() < length) {
        const int word = 1 + int(rng() % 11);
        for (int k = 0; k < word; ++k) t += char16_t(u'a' + rng() % 26);
        t += u' ';
      }
      t.resize(length);
      if (t.back() == u' ') t.back() = u'x';
      out.push_back(std::move(t));
    }
    return out;
  }();
  return texts;
}

// The font server's widths, counted.
class CountingWidths
    : public CImplements1<IVelmoraDDBServer, CVIDTemplate<GID_IVelmoraDDBServer>, CSimpleVelmoraObject> {
 public:
  explicit CountingWidths(IVelmoraDDBServer* real) : m_real(real) {}
  int PrintText(IVelmoraDIB* b, SPoint at, IVelmoraFont* f, IUString* t, SRGBColor fore, SRGBColor ground,
                SRect* clip) override {
    return m_real->PrintText(b, at, f, t, fore, ground, clip);
  }
  VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                             EFontQuality quality) override {
    return m_real->CreateNewFont(name, size, unused, bold, italic, underline, quality);
  }
  int GetTextWidth(IVelmoraFont* font, const char16_t* text) override {
    ++calls;
    return m_real->GetTextWidth(font, text);
  }
  VUString GetStatistics() override { return m_real->GetStatistics(); }
  int64_t calls = 0;

 private:
  VVelmoraDDBServer m_real;
};

using RowsWindow = NullGlyphWindow;

constexpr int kRowWidth = 300;

// The content browser measuring its 1,000 wrapped rows (the heights the list lays out
// with), in DejaVu Sans 13 px through our FreeType font server. Counters: widths measured
// per cut line, and lines per row.
void OursBrowserRows(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraMobileStyle live = BenchSkinStyle(
      "browser-rows.xml",
      "<skin name='rows' version='1.0'><font name='f' font='DejaVu Sans' fontHeight='13'/>"
      "<body name='row' store='true' prefSize='0,30'/>"
      "<text name='wrap' store='true' font='f' color='#FFFFFFFF' property='template' prefSize='0,16'/>"
      "<browser name='b' store='true' item='row' wrapper='wrap' position='parent'/></skin>",
      u"b");
  Var<CControlBrowser> browser(live ? dynamic_cast<CControlBrowser*>(VelmoraToObject(live.get())) : nullptr);
  VVelmoraDDBServer fonts(VelmoraCreate);
  if (!browser || !fonts) return state.SkipWithError("no browser skin or font server");
  Var<CountingWidths> counting(VelmoraNew<CountingWidths>(fonts.get()));
  browser->SetMeasurer(counting.get());
  Var<RowsWindow> window(VelmoraNew<RowsWindow>());
  browser->SetCallback(window.get());
  browser->SetPosition(SRect{0, 0, kRowWidth, 400}, false);
  VSmartTArray<VVelmoraMobileBrowserItem> items;
  for (const std::u16string& t : RowTexts()) {
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetMainText(UFromView(t));
    item->SetCAPS(kBrowserItemWraps);
    items->Add(item.Object());
  }
  browser->SetState(items.get());
  const int n = int(RowTexts().size());
  int64_t height = 0;
  for (auto _ : state)
    for (int i = 0; i < n; ++i) {
      bool endRow = false;
      height += browser->ListGetItemHeight(i, endRow);
    }
  // One pass counted alone: its measurements against the lines it cut.
  VVelmoraFont font = fonts->CreateNewFont(UFromView(u"DejaVu Sans"), 13, 1, 0, 0, 0, eFontQualityNormal);
  const int lineHeight = font ? std::max(1, font->GetHeight()) : 1;
  counting->calls = 0;
  int64_t lines = 0;
  for (int i = 0; i < n; ++i) {
    bool endRow = false;
    lines += browser->ListGetItemHeight(i, endRow) / lineHeight;
  }
  state.counters["widths_per_cut_line"] = double(counting->calls) / double(std::max<int64_t>(1, lines - n));
  state.counters["lines_per_row"] = double(lines) / n;
  benchmark::DoNotOptimize(height);
  browser->SetCallback(nullptr);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// Pango (FreeType back end, the same font and size) breaking the same texts into lines of
// the same width at word ends.
void PangoBrowserRows(benchmark::State& state) {
  std::vector<std::string> utf8;
  for (const std::u16string& t : RowTexts()) utf8.emplace_back(t.begin(), t.end());  // ASCII
  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(desc, 13 * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_width(layout, kRowWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  int64_t lines = 0;
  for (auto _ : state)
    for (const std::string& t : utf8) {
      pango_layout_set_text(layout, t.data(), int(t.size()));
      lines += pango_layout_get_line_count(layout);
    }
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(utf8.size()));
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(context);
  g_object_unref(map);
}

constexpr int kSW = 1920, kSH = 1080, kDW = 300, kDH = 169;

std::vector<uint8_t> Poster() {
  std::vector<uint8_t> p(size_t(kSW) * kSH * 4);
  std::mt19937 rng(5);
  for (size_t i = 0; i < p.size(); ++i) p[i] = (i & 3) == 3 ? 255 : uint8_t((i / 4 % kSW) / 8 + (rng() & 15));
  return p;
}

void OursScale(benchmark::State& state) {
  EnsureBenchServices();
  std::vector<uint8_t> pixels = Poster();
  VVelmoraDIB source(VelmoraCreate), dest(VelmoraCreate);
  VVelmoraCanvas canvas(VelmoraCreate);
  if (!source || !dest || !canvas || source->Init(kSW, kSH, 0, nullptr, 0) < 0 || dest->Init(kDW, kDH, 0, nullptr, 0) < 0) {
    state.SkipWithError("no bitmaps");
    return;
  }
  for (int y = 0; y < kSH; ++y) memcpy(source->ScanLine(y), pixels.data() + size_t(y) * kSW * 4, size_t(kSW) * 4);
  canvas->InitDIB(dest.get());
  for (auto _ : state) {
    canvas->ScaleImage(SRect{0, 0, kDW, kDH}, source.get(), 0, nullptr);
    benchmark::DoNotOptimize(dest->ScanLine(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kDW * kDH);
}

void SwsScale(benchmark::State& state, int flags) {
  SwsContext* sws = sws_getContext(kSW, kSH, AV_PIX_FMT_BGRA, kDW, kDH, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("libswscale refused the sizes");
    return;
  }
  std::vector<uint8_t> pixels = Poster(), out(size_t(kDW) * kDH * 4);
  const uint8_t* in[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int inStride[4] = {kSW * 4, 0, 0, 0};
  uint8_t* o[4] = {out.data(), nullptr, nullptr, nullptr};
  const int oStride[4] = {kDW * 4, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws, in, inStride, 0, kSH, o, oStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(int64_t(state.iterations()) * kDW * kDH);
}

}  // namespace

BENCHMARK_CAPTURE(OursWrap, none, eTextWrapNone)->Name("Wrap_none/ours");
BENCHMARK_CAPTURE(PlainWrapBench, none, eTextWrapNone)->Name("Wrap_none/plain");
BENCHMARK_CAPTURE(OursWrap, paragraph, eTextWrapParagraph)->Name("Wrap_paragraph/ours");
BENCHMARK_CAPTURE(PlainWrapBench, paragraph, eTextWrapParagraph)->Name("Wrap_paragraph/plain");
BENCHMARK_CAPTURE(OursWrap, force, eTextWrapForce)->Name("Wrap_force/ours");
BENCHMARK_CAPTURE(PlainWrapBench, force, eTextWrapForce)->Name("Wrap_force/plain");
BENCHMARK_CAPTURE(OursWrap, forceHeight, eTextWrapForceHeight)->Name("Wrap_forceHeight/ours");
BENCHMARK_CAPTURE(PlainWrapBench, forceHeight, eTextWrapForceHeight)->Name("Wrap_forceHeight/plain");
BENCHMARK_CAPTURE(OursDejaVu, none, eTextWrapNone)->Name("WrapDejaVu_none/ours");
BENCHMARK_CAPTURE(PangoWrap, none, eTextWrapNone)->Name("WrapDejaVu_none/reference");
BENCHMARK_CAPTURE(OursDejaVu, paragraph, eTextWrapParagraph)->Name("WrapDejaVu_paragraph/ours");
BENCHMARK_CAPTURE(PangoWrap, paragraph, eTextWrapParagraph)->Name("WrapDejaVu_paragraph/reference");
BENCHMARK_CAPTURE(OursDejaVu, force, eTextWrapForce)->Name("WrapDejaVu_force/ours");
BENCHMARK_CAPTURE(PangoWrap, force, eTextWrapForce)->Name("WrapDejaVu_force/reference");
BENCHMARK_CAPTURE(OursDejaVu, forceHeight, eTextWrapForceHeight)->Name("WrapDejaVu_forceHeight/ours");
BENCHMARK_CAPTURE(PangoWrap, forceHeight, eTextWrapForceHeight)->Name("WrapDejaVu_forceHeight/reference");
BENCHMARK(OursBrowserRows)->Name("BrowserRows/ours");
BENCHMARK(PangoBrowserRows)->Name("BrowserRows/reference");
BENCHMARK(OursScale)->Name("PosterScale_bilinear/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsScale, bilinear, SWS_BILINEAR)->Name("PosterScale_bilinear/reference")->UseRealTime();
BENCHMARK(OursScale)->Name("PosterScale_area/ours")->UseRealTime();
BENCHMARK_CAPTURE(SwsScale, area, SWS_AREA)->Name("PosterScale_area/reference")->UseRealTime();
