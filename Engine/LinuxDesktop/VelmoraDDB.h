// The platform bitmap that renders text, and its fonts, on FreeType with fontconfig.
//
// CVelmoraDDB (module "VelmoraDDB", 249): an off-screen buffer of 32-bit pixels, rows from
// the top, bytes blue, green, red and an unused fourth byte, pitch 4 x width. Init only
// records the size; the buffer is (re)made at the next operation that needs it. Text is
// drawn with grayscale antialiasing: after Clear and white text on ground 0, byte 0 of
// each pixel is the glyph coverage FreeType rendered there.
//
// CVelmoraDDBFont (242): a face found through fontconfig. A family fontconfig does not
// have keeps the fallback name "Verdana" (drawn with fontconfig's substitute for it);
// line height = lround(ascent + descent + leading) of the unhinted face at the size in
// pixels; the baseline lies h - h / 6 below the text position; a text's width is the
// rounded sum of its advances.
//
// Each bitmap holds its mutex in every operation but GetNativeFormat, Unlock and
// CreateNewFont; FreeType calls on faces are serialised by one process-wide lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/Common/VelmoraImplements.h"

typedef struct FT_FaceRec_* FT_Face;

class CVelmoraDDBFont : public CImplements1<IVelmoraFont, CVIDTemplate<GID_IVelmoraFont>, CVelmoraObject> {
 public:
  ~CVelmoraDDBFont() override;

  // 0 when a face was opened, else -1.
  int Init(IUString* name, int size, int bold, int italic, int underline);

  VUString GetName() override;
  int GetHeight() override;
  int GetBold() override;
  int GetItalic() override;
  int GetUnderline() override;
  int GetFontSize() override;
  int GetFontQuality() override { return 1; }

  // The base name with "-Bold", "-BoldItalic" or "-Italic" as bold and italic ask.
  std::string GetStyleName();
  // The font file fontconfig chose.
  std::string GetFilePath();
  // Under the FreeType lock: the face at the font's pixel size.
  FT_Face Face() { return m_face; }

 private:
  FT_Face m_face = nullptr;
  VUString m_name;
  std::string m_styleName;
  std::string m_file;
  int m_size = 0;
  int m_height = 0;
  int m_bold = 0;
  int m_italic = 0;
  int m_underline = 0;
};

class CVelmoraDDB : public CImplements2<IVelmoraDDB, CVIDTemplate<GID_IVelmoraDDB>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int GetWidth() override;
  int GetHeight() override;
  int Init(int width, int height) override;
  int Clear(SSize size) override;
  EDDBFormat GetNativeFormat() override { return eDDBFormat32; }
  int Lock(const SRect& rect, void** memory, int* pitch) override;
  int Unlock() override { return 0; }

  VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                             EFontQuality quality) override;
  int GetTextWidth(IVelmoraFont* font, IUString* text) override;
  int PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect* clip) override;
  int PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRGBColor ground,
                      SRect* clip) override;

  const char* GetModuleName() override { return "VelmoraDDB"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDDB; }

  // The load flags every glyph is measured and rendered with.
  static int GlyphLoadFlags();

 private:
  // Makes the buffer for a pending size; false when there is none.
  bool Create();
  void Draw(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, const SRGBColor* ground);

  std::vector<uint8_t> m_pixels;
  int m_width = -1;
  int m_height = -1;
  bool m_pending = true;
  bool m_context = false;
};
