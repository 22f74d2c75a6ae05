/*
 * Measures and paints text from cached glyph coverage, rendering a glyph only when the lookup
 * finds none. Measuring and printing take the same path: the font gives a bucket and is swapped
 * for the stored equal one, then each character is sought in that bucket's chain. New glyphs go
 * through one scratch bitmap. The table, font list, counters and scratch bitmap are shared, so the
 * public calls hold the mutex throughout, and the private helpers take no lock themselves.
 */
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"

#include <algorithm>

#include "Engine/API/IVelmoraCanvas.h"

namespace {
constexpr SRGBColor kWhite{255, 255, 255, 255};
}

CVelmoraDDBServer::CVelmoraDDBServer() : m_ddb(VelmoraCreate), m_utils(VelmoraCreate), m_table(kBuckets) {
  PrepareDDB(0, 0);
}

CVelmoraDDBServer::CVelmoraDDBServer(IVelmoraDDB* ddb, IVelmoraLineUtils* utils)
    : m_ddb(ddb), m_utils(utils), m_table(kBuckets) {
  PrepareDDB(0, 0);
}

// The character is not hashed, so one bucket serves a whole text. The mask gives 0 to 4095 and
// must stay in step with kBuckets. Collisions are harmless because Prepare compares font and
// character.
int CVelmoraDDBServer::Bucket(IVelmoraFont* f) {
  VUString name = f->GetName();
  const int nameHash = name ? name->GetHashCode() : 0;
  const unsigned h = unsigned(f->GetBold()) ^ unsigned(nameHash) ^ (unsigned(f->GetItalic()) << 1) ^
                     (unsigned(f->GetUnderline()) << 2) ^ (unsigned(f->GetFontSize()) << 3) ^
                     (unsigned(f->GetHeight()) << 7) ^ (unsigned(f->GetFontQuality()) << 11);
  return int(h & 0xFFF);
}

bool CVelmoraDDBServer::SameFont(IVelmoraFont* a, IVelmoraFont* b) {
  if (a == b) return true;
  VUString na = a->GetName(), nb = b->GetName();
  if (bool(na) != bool(nb) || (na && na.Compare(nb.get()) != 0)) return false;
  return a->GetHeight() == b->GetHeight() && a->GetBold() == b->GetBold() && a->GetItalic() == b->GetItalic() &&
         a->GetUnderline() == b->GetUnderline() && a->GetFontSize() == b->GetFontSize() &&
         a->GetFontQuality() == b->GetFontQuality();
}

// The pointer pass comes first because it asks the fonts nothing; only an unknown pointer pays for
// comparing attributes.
IVelmoraFont* CVelmoraDDBServer::Canonical(IVelmoraFont* font) {
  for (const VVelmoraFont& f : m_fonts)
    if (f.get() == font) return font;
  for (const VVelmoraFont& f : m_fonts)
    if (SameFont(f.get(), font)) return f.get();
  m_fonts.emplace_back(font);
  return font;
}

// Sides round up to multiples of 32, at least 32: a 40 x 20 request gives 64 x 32. A bitmap that
// already covers both sides is kept.
void CVelmoraDDBServer::PrepareDDB(int width, int height) {
  if (!m_ddb) return;
  const int w = (std::max(32, width) + 31) / 32 * 32;
  const int h = (std::max(32, height) + 31) / 32 * 32;
  if (m_ddb->GetWidth() >= w && m_ddb->GetHeight() >= h) return;
  m_ddb->Init(w, h);
}

// Use the result before the next call: it may point to m_uncached, which the next failed glyph
// overwrites.
const CVelmoraDDBServer::Glyph* CVelmoraDDBServer::Prepare(char16_t code, IVelmoraFont* font, int bucket) {
  auto& chain = m_table[size_t(bucket)];
  for (const auto& g : chain)
    if (g->code == code && g->font.get() == font) {
      ++m_hits;
      return g.get();
    }
  auto glyph = std::make_unique<Glyph>();
  glyph->font = font;
  glyph->code = code;
  ++m_misses;
  VUString one;
  one.Construct(&code, 1);
  const int advance = m_ddb ? m_ddb->GetTextWidth(font, one.get()) : 0;
  glyph->advance = uint16_t(std::clamp(advance, 0, 0xFFFF));
  const int height = std::max(0, font->GetHeight());
  // Italic, height 20, advance 12: s is 10, left 5 and width 22, leaving room for the slant on
  // both sides.
  const int s = font->GetItalic() ? height / 2 : 0;
  glyph->left = uint8_t(std::min(kMaxCell, s / 2));
  glyph->top = 0;
  glyph->width = uint8_t(std::min(kMaxCell, s + glyph->advance));
  glyph->height = uint8_t(std::min(kMaxCell, height));
  glyph->coverage.assign(size_t(glyph->width) * glyph->height, 0);
  // With no bitmap or an empty cell there is nothing to read, so the blank glyph counts as read
  // and is cached.
  bool read = !m_ddb || glyph->coverage.empty();
  if (m_ddb && !glyph->coverage.empty()) {
    PrepareDDB(glyph->width, glyph->height);
    const SSize cell{glyph->width, glyph->height};
    // The scratch bitmap still holds earlier glyphs, so the cell is cleared before drawing.
    m_ddb->Clear(cell);
    m_ddb->PrintTextGround(SPoint{glyph->left, 0}, font, one.get(), kWhite, SRGBColor{}, nullptr);
    read = m_utils && m_utils->ImportRect(glyph->coverage.data(), glyph->width, cell, m_ddb.get()) >= 0;
  }
  if (!read) {
    // Blank this time, rendered again on the next request.
    std::fill(glyph->coverage.begin(), glyph->coverage.end(), 0);
    m_uncached = std::move(*glyph);
    return &m_uncached;
  }
  m_pixels += glyph->coverage.size();
  chain.push_back(std::move(glyph));
  return chain.back().get();
}

int CVelmoraDDBServer::PrintText(IVelmoraDIB* bitmap, SPoint at, IVelmoraFont* font, IUString* text,
                                 SRGBColor fore, SRGBColor ground, SRect* clip) {
  CAutoLock lock(m_mutex);
  if (!bitmap || !font || !text) return -1;
  auto* dibLock =
      VelmoraFromObject<IVelmoraDIBLock>(VelmoraToObject(bitmap)->QueryInterfaceID(GID_IVelmoraDIBLock));
  // No early return may be added before the matching UnlockDIB.
  if (dibLock) dibLock->LockDIB();
  const SRect bounds{0, 0, bitmap->GetWidth(), bitmap->GetHeight()};
  int64_t pen = at.x;
  const char16_t* t = text->GetText();
  const int bucket = Bucket(font);
  font = Canonical(font);
  for (int i = 0; i < text->GetLength() && t[i] != 0; ++i) {
    const Glyph* g = Prepare(t[i], font, bucket);
    const SRect cell{int(pen) - g->left, at.y - g->top, int(pen) - g->left + g->width, at.y - g->top + g->height};
    SRect rest = cell * bounds;
    if (clip) rest = rest * *clip;
    if (m_utils && rest.Width() > 0 && rest.Height() > 0) {
      // Skips the clipped part but keeps the full cell width as stride: 3 columns and 2 rows cut
      // from a cell 22 wide start at byte 47.
      const uint8_t* src = g->coverage.data() + (rest.left - cell.left) + size_t(g->width) * (rest.top - cell.top);
      m_utils->ExportRect(src, g->width, SSize{rest.Width(), rest.Height()}, bitmap, rest.TopLeft(), fore, ground,
                          eDDBFormat8);
    }
    // Clipped glyphs advance the pen too, so later ones keep their places.
    pen += g->advance;
  }
  if (dibLock) dibLock->UnlockDIB();
  return 0;
}

VVelmoraFont CVelmoraDDBServer::CreateNewFont(IUString* name, int size, int unused, int bold, int italic,
                                              int underline, EFontQuality quality) {
  CAutoLock lock(m_mutex);
  if (!m_ddb) return VVelmoraFont();
  return m_ddb->CreateNewFont(name, size, unused, bold, italic, underline, quality);
}

// Sums the same clamped advances that move the pen in PrintText. Measuring also renders new
// glyphs, so printing the text afterwards finds them cached.
int CVelmoraDDBServer::GetTextWidth(IVelmoraFont* font, const char16_t* text) {
  CAutoLock lock(m_mutex);
  if (!font || !text) return 0;
  int width = 0;
  const int bucket = Bucket(font);
  font = Canonical(font);
  for (; *text; ++text) width += Prepare(*text, font, bucket)->advance;
  return width;
}

// Misses include failed renderings; pixels count only cached coverage.
VUString CVelmoraDDBServer::GetStatistics() {
  CAutoLock lock(m_mutex);
  VUString s;
  s.Construct(u"Hit: ");
  return s + (long long)m_hits + u", Miss: " + (long long)m_misses + u", Pixels: " + (long long)m_pixels;
}
