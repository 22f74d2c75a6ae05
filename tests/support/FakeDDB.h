// A deterministic platform bitmap and font for exact text-layout tests: every character
// of a fake font is a cell `size / 2` pixels wide (the advance) and `size` high whose
// coverage follows a fixed pattern of the character and the cell position. The bitmap
// keeps raw pixels in any of the three native formats and counts what it is asked.
//
//   Var<FakeDDB> ddb(VelmoraNew<FakeDDB>());
//   ddb->format = eDDBFormat565;
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

// Coverage of a fake glyph's cell pixel (x, y): 0, 63, 126, 189 or 252.
inline int FakeGlyphCoverage(char16_t c, int x, int y) { return ((x * 7 + y * 3 + int(c)) % 5) * 63; }

class FakeFont : public CImplements1<IVelmoraFont, CVIDTemplate<GID_IVelmoraFont>, CVelmoraObject> {
 public:
  VUString name;
  int size = 12, bold = 0, italic = 0, underline = 0, quality = 1;
  int height = -1;  // -1: the size

  VUString GetName() override { return name; }
  int GetHeight() override { return height >= 0 ? height : size; }
  int GetBold() override { return bold; }
  int GetItalic() override { return italic; }
  int GetUnderline() override { return underline; }
  int GetFontSize() override { return size; }
  int GetFontQuality() override { return quality; }
  int Advance() const { return size / 2; }
};

class FakeDDB : public CImplements1<IVelmoraDDB, CVIDTemplate<GID_IVelmoraDDB>, CVelmoraObject> {
 public:
  EDDBFormat format = eDDBFormat32;
  bool failLock = false;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  int inits = 0, clears = 0, prints = 0, widths = 0;

  int BytesPerPixel() const { return format == eDDBFormat32 ? 4 : (format == eDDBFormat565 ? 2 : 1); }
  int Pitch() const { return width * BytesPerPixel(); }
  // Writes coverage c at (x, y) in the native format (white ink).
  void PutCoverage(int x, int y, int c) {
    uint8_t* p = pixels.data() + size_t(y) * Pitch() + size_t(x) * BytesPerPixel();
    if (format == eDDBFormat32) {
      p[0] = p[1] = p[2] = uint8_t(c);
      p[3] = 255;
    } else if (format == eDDBFormat565) {
      const unsigned v = unsigned(c & 0xFC) << 3;  // green bits only
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
    } else {
      p[0] = uint8_t(c);
    }
  }

  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  int Init(int w, int h) override {
    ++inits;
    width = w;
    height = h;
    pixels.assign(size_t(w) * h * BytesPerPixel(), 0x5A);  // not black until cleared
    return 0;
  }
  int Clear(SSize) override {
    ++clears;
    std::fill(pixels.begin(), pixels.end(), 0);
    return 0;
  }
  EDDBFormat GetNativeFormat() override { return format; }
  int Lock(const SRect& r, void** memory, int* pitch) override {
    if (failLock || r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) return -1;
    if (memory) *memory = pixels.data() + size_t(r.top) * Pitch() + size_t(r.left) * BytesPerPixel();
    if (pitch) *pitch = Pitch();
    return 0;
  }
  int Unlock() override { return 0; }

  VVelmoraFont CreateNewFont(IUString* name, int size, int, int bold, int italic, int underline,
                             EFontQuality) override {
    Var<FakeFont> f(VelmoraNew<FakeFont>());
    f->name = name;
    f->size = size;
    f->bold = bold;
    f->italic = italic;
    f->underline = underline;
    return VVelmoraFont(f.get());
  }
  int GetTextWidth(IVelmoraFont* font, IUString* text) override {
    ++widths;
    if (!font || !text) return 0;
    return static_cast<FakeFont*>(font)->Advance() * text->GetLength();
  }
  int PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect* clip) override {
    return PrintTextGround(at, font, text, fore, SRGBColor{}, clip);
  }
  int PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor, SRGBColor, SRect*) override {
    ++prints;
    if (!font || !text) return 0;
    auto* f = static_cast<FakeFont*>(font);
    int pen = at.x;
    for (int i = 0; i < text->GetLength(); ++i, pen += f->Advance())
      for (int y = 0; y < f->GetHeight(); ++y)
        for (int x = 0; x < f->Advance(); ++x)
          if (pen + x >= 0 && pen + x < width && at.y + y >= 0 && at.y + y < height)
            PutCoverage(pen + x, at.y + y, FakeGlyphCoverage(text->GetText()[i], x, y));
    return 0;
  }
};

}  // namespace velmora::test
