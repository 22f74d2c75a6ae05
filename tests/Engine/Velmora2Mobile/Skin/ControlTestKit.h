// Fixture of the picture and text control tests: a started services object without an
// OSD accelerator (the shared line utilities blend plainly, as the pixel expectations
// assume; tests/support/TestRegistry.h); a style server over real colour and bitmap
// banks whose fonts and font server are the fake platform text (every character
// `size / 2` wide unless `advances` says otherwise, lines of the font's height); a
// recording window object to attach glyphs to; bitmaps and canvases with readable pixels.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/FakeDDB.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// The fake platform text with some characters of their own width.
class AdvanceDDB : public FakeDDB {
 public:
  std::map<char16_t, int> advances;
  int GetTextWidth(IVelmoraFont* font, IUString* text) override {
    ++widths;
    if (!font || !text) return 0;
    int w = 0;
    for (int i = 0; i < text->GetLength(); ++i) {
      auto it = advances.find(text->GetText()[i]);
      w += it != advances.end() ? it->second : static_cast<FakeFont*>(font)->Advance();
    }
    return w;
  }
};

// The loader's style server with the fake platform text as its font server.
class TextStyleServer : public CMobileStyleServer {
 public:
  IVelmoraDDBCanvas* GetFontServer() override { return fontCanvas.get(); }
  Var<CVelmoraCanvas> fontCanvas;
};

inline uint32_t Pixel(SRGBColor c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24; }
inline SRGBColor Color(uint32_t v) { return SRGBColor{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class ControlTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ddb = VelmoraNew<AdvanceDDB>();
    glyphs = VelmoraNew<CVelmoraDDBServer>(ddb.get(), VelmoraNew<CVelmoraLineUtils>(false));
    server = VelmoraNew<TextStyleServer>();
    server->fontCanvas = VelmoraNew<CVelmoraCanvas>(glyphs.get());
    colours = VVelmoraMobileSkinColorBank(VelmoraCreate);
    bitmaps = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
    bitmaps->SetColorBank(colours.get());
    Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
    fonts = VSmartBank(VelmoraCreate);
    fonts->SetKeyComparator(cmp.get());
    defines = VSmartBank(VelmoraCreate);
    defines->SetKeyComparator(cmp.get());
    server->SetBanks(colours.get(), bitmaps.get(), nullptr, fonts.get(), defines.get());
    root = VelmoraNew<RecordingRoot>();
    font = AddFont("normal", 12);
  }
  void TearDown() override {
    element = nullptr;
    root = nullptr;
    font = nullptr;
    server = nullptr;
    glyphs = nullptr;
    ddb = nullptr;
    colours = nullptr;
    bitmaps = nullptr;
    fonts = defines = nullptr;
    RegistryTest::TearDown();
  }

  Var<FakeFont> AddFont(const char* name, int size, int height = -1) {
    Var<FakeFont> f(VelmoraNew<FakeFont>());
    f->size = size;
    f->height = height;
    f->name = US(name);
    fonts->AddRecord(VelmoraToObject(US(name).get()), VelmoraToObject(static_cast<IVelmoraFont*>(f.get())));
    return f;
  }
  void Define(const char* name, const char* value) {
    defines->AddRecord(VelmoraToObject(US(name).get()), VelmoraToObject(US(value).get()));
  }

  // A width x height bitmap, pixel (x, y) from the function (0xAARRGGBB).
  static VVelmoraDIB Bitmap(int width, int height, const std::function<uint32_t(int, int)>& pixel) {
    VVelmoraDIB dib(VelmoraCreate);
    EXPECT_EQ(dib->Init(width, height, 0, nullptr, 0), 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) dib->ScanLine(y)[x] = Color(pixel(x, y));
    return dib;
  }
  static VVelmoraDIB Solid(int width, int height, uint32_t c) {
    return Bitmap(width, height, [c](int, int) { return c; });
  }
  // A canvas of its own bitmap filled with the colour.
  static Var<CVelmoraCanvas> Canvas(int width, int height, uint32_t fill) {
    Var<CVelmoraCanvas> c(VelmoraNew<CVelmoraCanvas>());
    EXPECT_EQ(c->Init(width, height, 0, nullptr, 0), 0);
    c->FillColor(SRect{0, 0, width, height}, Color(fill));
    return c;
  }
  static uint32_t At(IVelmoraDIB* d, int x, int y) { return Pixel(d->ScanLine(y)[x]); }

  // Loads a prototype of T from the element's text; the code in `loaded`.
  template <class T>
  Var<T> Load(const std::string& xml) {
    Var<T> glyph(VelmoraNew<T>());
    server->ClearErrorText();
    element = FirstElement(xml);
    EXPECT_TRUE(element) << xml;
    loaded = glyph->LoadGlyphStyle(element.get(), server.get());
    return glyph;
  }
  // A live clone of the prototype attached to the recording root at rect.
  template <class T>
  Var<T> Live(T* prototype, const SRect& rect) {
    VVelmoraMobileStyle s = prototype->CloneStyle();
    Var<T> live(static_cast<T*>(static_cast<CMobileGlyphPosition*>(s.get())));
    live->SetCallback(root.get());
    live->SetPosition(rect, false);
    root->Take();
    return live;
  }
  std::u16string Error() { return Text(server->GetErrorText()); }
  // Tells the root's bank a property (the glyphs attached to the root hear it).
  void Set(const char16_t* name, IVelmoraObject* value) { root->bank->SetProperty(nullptr, UStr(name), value); }

  Var<AdvanceDDB> ddb;
  Var<CVelmoraDDBServer> glyphs;
  Var<TextStyleServer> server;
  VVelmoraMobileSkinColorBank colours;
  VVelmoraMobileSkinBitmapBank bitmaps;
  VSmartBank fonts, defines;
  Var<RecordingRoot> root;
  Var<FakeFont> font;
  VVelmoraXMLTag element;
  int loaded = 0;
};

}  // namespace velmora::test
