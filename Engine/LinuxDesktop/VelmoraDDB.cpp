/*
 * Draws text into an in-memory bitmap of four-byte pixels, using fontconfig to pick a font file
 * and FreeType to rasterise it. A font's Init resolves the family, opens the face and works out
 * the line height; the bitmap's measuring and drawing then load glyphs from that face. The
 * bitmap's Init only records a size, and Create, called at the start of the other operations,
 * allocates the pixels when they are first needed. Objects guard their fields with their own
 * mutex, and one process-wide lock, taken after it, covers the FreeType calls.
 */
#include "Engine/LinuxDesktop/VelmoraDDB.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"

namespace {

constexpr char kFallbackName[] = "Verdana";
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// FreeType's library object and faces are not safe to use from two threads at once.
std::mutex& FreeTypeLock() {
  static std::mutex lock;
  return lock;
}

FT_Library Library() {
  // Initialised once, on first use. A failure is remembered as null, which makes each later font
  // Init return -1.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    return FT_Init_FreeType(&l) == 0 ? l : nullptr;
  }();
  return library;
}

std::string Utf8(IUString* s) { return velmora::U16ToUtf8ForPrint(UView(s)); }

// The code points of UTF-16 text (a lone surrogate stands for itself).
template <class F>
void ForEachCodePoint(IUString* s, F f) {
  const char16_t* t = s->GetText();
  const int n = s->GetLength();
  for (int i = 0; i < n; ++i) {
    uint32_t c = t[i];
    // A high surrogate followed by a low one is joined and the index moves past both: D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
    f(c);
  }
}

// fontconfig's configuration is loaded on first use and released when the process ends
// (some of it is not reachable otherwise).
void UseFontconfig() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    std::atexit([] { FcFini(); });
  });
}

// True when fontconfig has a family of this name (not only a substitute for it).
bool FamilyKnown(const std::string& family) {
  if (family.empty()) return false;
  UseFontconfig();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // FcFontMatch expects both substitution steps to have been applied to the pattern first.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool known = false;
  if (match) {
    FcChar8* name = nullptr;
    // fontconfig answers with its nearest font even for an unknown family, so a match proves
    // nothing until a name is compared. A font can carry several family names, hence the loop;
    // letter case is ignored.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) known = true;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return known;
}

// The file and face index fontconfig picks for the family and style.
bool MatchFile(const std::string& family, bool bold, bool italic, std::string& file, int& index) {
  UseFontconfig();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Asks for an outline font, since the face is later set to an arbitrary pixel size.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      file = reinterpret_cast<const char*>(path);
      // One file can hold several faces; the index says which. A pattern without an index means
      // the first.
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// c * a / 255, rounded.
inline uint8_t Scale255(int c, int a) { return uint8_t((c * a + 127) / 255); }

}  // namespace

// ---- font ----

CVelmoraDDBFont::~CVelmoraDDBFont() {
  if (m_face) {
    // FT_Done_Face also changes the library object the faces share, so the process-wide lock is
    // needed here too.
    std::lock_guard<std::mutex> lock(FreeTypeLock());
    FT_Done_Face(m_face);
  }
}

int CVelmoraDDBFont::Init(IUString* name, int size, int bold, int italic, int underline) {
  CAutoLock lock(m_mutex);
  std::lock_guard<std::mutex> ft(FreeTypeLock());
  const std::string requested = Utf8(name);
  // An unknown family is replaced by the fallback name instead of fontconfig's substitute, and
  // GetName then reports the fallback.
  const bool known = FamilyKnown(requested);
  std::string base = known ? requested : std::string(kFallbackName);
  m_name = nullptr;
  if (known && name)
    m_name = name;
  else
    m_name.Construct(u"Verdana");
  // These fields and the style name are set before the face is opened, so they show the latest
  // request even when Init returns -1.
  m_size = size;
  m_bold = bold;
  m_italic = italic;
  m_underline = underline;
  m_styleName = base;
  // Bold and italic together give "Verdana-BoldItalic", italic alone "Verdana-Italic", and neither
  // leaves the bare family name.
  if (bold) m_styleName += "-Bold";
  if (bold && italic)
    m_styleName += "Italic";
  else if (italic)
    m_styleName += "-Italic";

  // Init can run again on the same object. The old face is released before the new file is looked
  // up, so a failed call leaves no face and drawing with the font does nothing.
  if (m_face) {
    FT_Done_Face(m_face);
    m_face = nullptr;
  }
  int index = 0;
  if (!Library() || size <= 0 || size > 4096 || !MatchFile(base, bold != 0, italic != 0, m_file, index)) return -1;
  if (FT_New_Face(Library(), m_file.c_str(), index, &m_face) != 0) {
    m_face = nullptr;
    return -1;
  }
  if (FT_Set_Pixel_Sizes(m_face, 0, FT_UInt(size)) != 0) {
    FT_Done_Face(m_face);
    m_face = nullptr;
    return -1;
  }
  // Ascent + descent + leading is the face's line spacing, unhinted, at this size.
  const double units = m_face->units_per_EM > 0 ? m_face->units_per_EM : 2048;
  // Font units are scaled by size over units per em: a face height of 2489 at size 16 with 2048
  // units gives 19.4, stored as 19.
  m_height = int(std::lround(double(m_face->height) * size / units));
  return 0;
}

VUString CVelmoraDDBFont::GetName() {
  CAutoLock lock(m_mutex);
  return m_name;
}
int CVelmoraDDBFont::GetHeight() {
  CAutoLock lock(m_mutex);
  return m_height;
}
int CVelmoraDDBFont::GetBold() {
  CAutoLock lock(m_mutex);
  return m_bold;
}
int CVelmoraDDBFont::GetItalic() {
  CAutoLock lock(m_mutex);
  return m_italic;
}
int CVelmoraDDBFont::GetUnderline() {
  CAutoLock lock(m_mutex);
  return m_underline;
}
int CVelmoraDDBFont::GetFontSize() {
  CAutoLock lock(m_mutex);
  return m_size;
}
std::string CVelmoraDDBFont::GetStyleName() {
  CAutoLock lock(m_mutex);
  return m_styleName;
}
std::string CVelmoraDDBFont::GetFilePath() {
  CAutoLock lock(m_mutex);
  return m_file;
}

// ---- bitmap ----

int CVelmoraDDB::GlyphLoadFlags() { return FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL; }

bool CVelmoraDDB::Create() {
  // Runs once after each Init and is a plain check afterwards. The caller must hold m_mutex, as it
  // changes the pixel buffer and both flags.
  if (m_pending && m_width >= 0 && m_height >= 0) {
    m_pending = false;
    m_context = false;
    m_pixels.clear();
    // Both limits are needed: 16384 x 16384 passes the side limit but is four times the pixel
    // limit. A zero side is accepted and gives a usable context with an empty buffer.
    if (m_width <= kMaxSide && m_height <= kMaxSide && int64_t(m_width) * m_height <= kMaxPixels) {
      m_pixels.assign(size_t(m_width) * size_t(m_height) * 4, 0);
      m_context = true;
    }
  }
  return m_context;
}

int CVelmoraDDB::GetWidth() {
  CAutoLock lock(m_mutex);
  return Create() ? m_width : -1;
}

int CVelmoraDDB::GetHeight() {
  CAutoLock lock(m_mutex);
  return Create() ? m_height : -1;
}

int CVelmoraDDB::Init(int width, int height) {
  CAutoLock lock(m_mutex);
  // Nothing is allocated here, so 0 is returned even for a size that Create will refuse; that
  // shows as -1 from GetWidth and the other calls.
  m_width = width;
  m_height = height;
  m_pending = true;
  return 0;
}

int CVelmoraDDB::Clear(SSize) {
  CAutoLock lock(m_mutex);
  if (!Create()) return -1;
  // Pixels are stored as blue, green, red, alpha. Clearing makes them opaque black, whereas a
  // freshly created buffer is zero in alpha as well.
  for (size_t i = 0; i < m_pixels.size(); i += 4) {
    m_pixels[i] = m_pixels[i + 1] = m_pixels[i + 2] = 0;
    m_pixels[i + 3] = 255;
  }
  return 0;
}

int CVelmoraDDB::Lock(const SRect& rect, void** memory, int* pitch) {
  CAutoLock lock(m_mutex);
  if (!Create() || rect.left < 0 || rect.top < 0 || rect.right > m_width || rect.bottom > m_height) return -1;
  // The address points into m_pixels and is good only until Create rebuilds the buffer after
  // another Init. In a bitmap 100 wide, left 5 and top 2 give an offset of (2 * 100 + 5) * 4 = 820
  // bytes, with a pitch of 400.
  if (memory) *memory = m_pixels.data() + (size_t(rect.top) * size_t(m_width) + size_t(rect.left)) * 4;
  if (pitch) *pitch = m_width * 4;
  return 0;
}

VVelmoraFont CVelmoraDDB::CreateNewFont(IUString* name, int size, int, int bold, int italic, int underline,
                                        EFontQuality) {
  Var<CVelmoraDDBFont> font(VelmoraNew<CVelmoraDDBFont>());
  // A font whose face cannot be opened is not handed out; the caller gets a null font.
  if (!font || font->Init(name, size, bold, italic, underline) != 0) return VVelmoraFont();
  return VVelmoraFont(font.get());
}

int CVelmoraDDB::GetTextWidth(IVelmoraFont* font, IUString* text) {
  CAutoLock lock(m_mutex);
  if (!Create()) return -1;
  // A font of another class, or null, fails the cast and measures as 0; -1 is kept for a bitmap
  // without pixels.
  auto* f = dynamic_cast<CVelmoraDDBFont*>(font);
  if (!f || !text || text->GetLength() == 0) return 0;
  std::lock_guard<std::mutex> ft(FreeTypeLock());
  FT_Face face = f->Face();
  if (!face) return 0;
  int64_t advance = 0;  // 26.6
  ForEachCodePoint(text, [&](uint32_t c) {
    // The load flags are the ones Draw uses, so the measured advances match the drawn ones. A
    // character that fails to load adds nothing in either place.
    if (FT_Load_Char(face, c, GlyphLoadFlags()) == 0) advance += face->glyph->advance.x;
  });
  // Advances are in 1/64 pixel and are rounded once, after summing: 1632 units are 25.5 pixels and
  // give 26.
  return int(std::lround(double(advance) / 64.0));
}

int CVelmoraDDB::PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect*) {
  CAutoLock lock(m_mutex);
  // Success is reported even when nothing could be drawn, for example without a context or with an
  // empty text.
  Draw(at, font, text, fore, nullptr);
  return 0;
}

int CVelmoraDDB::PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRGBColor ground,
                                 SRect*) {
  CAutoLock lock(m_mutex);
  Draw(at, font, text, fore, &ground);
  return 0;
}

void CVelmoraDDB::Draw(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, const SRGBColor* ground) {
  if (!Create()) return;
  auto* f = dynamic_cast<CVelmoraDDBFont*>(font);
  if (!f || !text || text->GetLength() == 0) return;
  // Read before the FreeType lock is taken: GetHeight takes the font's mutex, and Init holds that
  // mutex while waiting for the FreeType lock, so the opposite order could deadlock.
  const int h = f->GetHeight();
  // The baseline is placed a sixth of the line height above the bottom: a height of 19 puts it 19
  // - 3 = 16 rows below at.y.
  const int baseline = at.y + h - h / 6;
  std::lock_guard<std::mutex> ft(FreeTypeLock());
  FT_Face face = f->Face();
  if (!face) return;
  // The ground fills the text line's box, as a background colour attribute does; a
  // transparent ground leaves the pixels.
  if (ground && ground->a != 0) {
    // The text is measured in a pass of its own, because the whole box must be filled before any
    // glyph is drawn over it.
    int64_t advance = 0;
    ForEachCodePoint(text, [&](uint32_t c) {
      if (FT_Load_Char(face, c, GlyphLoadFlags()) == 0) advance += face->glyph->advance.x;
    });
    const int right = std::min<int64_t>(m_width, at.x + std::lround(double(advance) / 64.0));
    // The box is clipped to the bitmap on all four sides, so the position may be negative or the
    // text may run past the edge.
    for (int y = std::max(0, at.y); y < std::min(m_height, at.y + h); ++y)
      for (int x = std::max(0, at.x); x < right; ++x) {
        uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
        // The two weights add up to 255, so the sum of the rounded parts cannot exceed 255 and
        // wrap. The alpha byte is left as it was.
        p[0] = Scale255(ground->b, ground->a) + Scale255(p[0], 255 - ground->a);
        p[1] = Scale255(ground->g, ground->a) + Scale255(p[1], 255 - ground->a);
        p[2] = Scale255(ground->r, ground->a) + Scale255(p[2], 255 - ground->a);
      }
  }
  // The pen keeps its 1/64 pixel fraction across the line, so rounding errors do not add up from
  // glyph to glyph.
  int64_t pen = int64_t(at.x) * 64;
  ForEachCodePoint(text, [&](uint32_t c) {
    if (FT_Load_Char(face, c, GlyphLoadFlags() | FT_LOAD_RENDER) != 0) return;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // Only 8-bit coverage bitmaps are blended. A glyph in another pixel mode is not drawn, but the
    // pen still moves past it.
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int left = int(pen >> 6) + g->bitmap_left;
      // bitmap_top counts upward from the baseline while rows count downward, hence the
      // subtraction.
      const int top = baseline - g->bitmap_top;
      for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + int(row);
        if (y < 0 || y >= m_height) continue;
        const uint8_t* src = bm.buffer + int64_t(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col) {
          const int x = left + int(col);
          if (x < 0 || x >= m_width) continue;
          // Coverage is scaled by the text colour's alpha: coverage 128 at alpha 128 gives 64, so
          // about a quarter of the text colour goes into the pixel.
          const int a = Scale255(src[col], fore.a);
          if (a == 0) continue;
          uint8_t* p = &m_pixels[(size_t(y) * size_t(m_width) + size_t(x)) * 4];
          p[0] = Scale255(fore.b, a) + Scale255(p[0], 255 - a);
          p[1] = Scale255(fore.g, a) + Scale255(p[1], 255 - a);
          p[2] = Scale255(fore.r, a) + Scale255(p[2], 255 - a);
        }
      }
    }
    pen += g->advance.x;
  });
}
