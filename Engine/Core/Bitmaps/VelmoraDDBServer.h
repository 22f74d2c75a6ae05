// The shared glyph cache (module "VelmoraDDBServer", 241; contract in
// Engine/API/IVelmoraDDB.h). Each (character, font) is rendered once, white on black,
// through a platform bitmap and kept as 8-bit coverage; printing paints the kept coverage
// with the row primitives. Glyphs are never evicted.
//
// Cells: width = s + advance, height = the font's line height, where s = height / 2 for an
// italic font (the glyph is drawn s / 2 in), else 0; both at most 255 pixels (larger
// glyphs are clipped). A glyph whose coverage cannot be read is drawn blank and rendered
// again next time.
//
// Every operation holds the cache's mutex; callers that hold their own (the canvas) take
// theirs first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraLineUtils.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraDDBServer : public CImplements2<IVelmoraDDBServer, CVIDTemplate<GID_IVelmoraDDBServer>,
                                              IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>,
                                              CVelmoraObject> {
 public:
  // The platform bitmap and the row primitives created by id.
  CVelmoraDDBServer();
  // Given ones (tests, other platforms).
  CVelmoraDDBServer(IVelmoraDDB* ddb, IVelmoraLineUtils* utils);

  int PrintText(IVelmoraDIB* bitmap, SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore,
                SRGBColor ground, SRect* clip) override;
  VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                             EFontQuality quality) override;
  int GetTextWidth(IVelmoraFont* font, const char16_t* text) override;
  VUString GetStatistics() override;

  const char* GetModuleName() override { return "VelmoraDDBServer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDDBServer; }
  int GetModuleHeaping() override { return 1; }

  static constexpr int kBuckets = 4096;
  static constexpr int kMaxCell = 255;

 private:
  struct Glyph {
    VVelmoraFont font;
    uint16_t code = 0;
    uint16_t advance = 0;
    uint8_t top = 0;
    uint8_t left = 0;
    uint8_t width = 0;   // cell
    uint8_t height = 0;
    std::vector<uint8_t> coverage;  // width x height, row by row
  };

  static int Bucket(IVelmoraFont* font);
  static bool SameFont(IVelmoraFont* a, IVelmoraFont* b);
  // The first font seen with the same attributes as `font`: glyphs are kept under it, so
  // a text's glyphs are found by comparing pointers once the font is resolved.
  IVelmoraFont* Canonical(IVelmoraFont* font);
  void PrepareDDB(int width, int height);
  // The glyph of (code, font), rendered when new; `font` is Canonical and `bucket` its
  // Bucket, both worked out once per text (they ask the font for its name and attributes).
  const Glyph* Prepare(char16_t code, IVelmoraFont* font, int bucket);

  VVelmoraDDB m_ddb;
  VVelmoraLineUtils m_utils;
  std::vector<std::vector<std::unique_ptr<Glyph>>> m_table;
  std::vector<VVelmoraFont> m_fonts;  // the canonical fonts, one per set of attributes
  Glyph m_uncached;  // a glyph whose coverage could not be read
  uint64_t m_hits = 0;
  uint64_t m_misses = 0;
  uint64_t m_pixels = 0;
};
