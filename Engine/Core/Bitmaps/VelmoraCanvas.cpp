/*
 * Draws images, text, gradients, lines and textured shapes into one bitmap of 32-bit pixels and
 * applies colour and alpha effects to it. A typical image call takes the mutex, decodes the source
 * to a bitmap, intersects the target with the crop rectangle, holds the bitmap locks and passes
 * rows to the line utilities. Init or InitDIB comes first: they set the bitmap, its lock facet and
 * a crop covering all of it. Public methods call one another with the mutex held, so it must admit
 * repeated locking by one thread. Helpers that narrow the crop put it back before returning.
 */
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraPixels.h"

namespace {

constexpr int kSizesDiffer = -2;  // TryNoScale: the sizes differ, scale instead

// The pixel as one 32-bit word; the code below finds alpha in bits 24 to 31 and the colour
// channels under it.
inline uint32_t U(SRGBColor c) { return std::bit_cast<uint32_t>(c); }
inline SRGBColor C(uint32_t v) { return std::bit_cast<SRGBColor>(v); }
// Intersections of rectangles that do not meet may have negative sizes, so those count as empty
// too.
inline bool Empty(const SRect& r) { return r.Width() <= 0 || r.Height() <= 0; }
inline SRect Bounds(IVelmoraDIB* d) { return d ? SRect{0, 0, d->GetWidth(), d->GetHeight()} : SRect{}; }
inline SRect At(SPoint p, int w, int h) { return SRect{p.x, p.y, p.x + w, p.y + h}; }
inline uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

IVelmoraDIBLock* LockOf(IVelmoraDIB* d) {
  return d ? VelmoraFromObject<IVelmoraDIBLock>(VelmoraToObject(d)->QueryInterfaceID(GID_IVelmoraDIBLock)) : nullptr;
}

// Holds a bitmap's lock facet (when it has one) for a scope.
class CDIBGuard {
 public:
  // The facet pointer is held without a reference, so the bitmap has to outlive the guard. Callers
  // keep it in a member, a parameter or a local declared before the guard.
  explicit CDIBGuard(IVelmoraDIBLock* lock) : m_lock(lock) {
    if (m_lock) m_lock->LockDIB();
  }
  ~CDIBGuard() {
    if (m_lock) m_lock->UnlockDIB();
  }
  CDIBGuard(const CDIBGuard&) = delete;
  CDIBGuard& operator=(const CDIBGuard&) = delete;

 private:
  IVelmoraDIBLock* m_lock;
};

// True when the two pixel runs share memory.
bool Overlap(const SRGBColor* a, const SRGBColor* b, int n) {
  // The addresses are compared as integers because ordering pointers into unrelated arrays has no
  // defined result.
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = uintptr_t(n) * sizeof(SRGBColor);
  return pa < pb + bytes && pb < pa + bytes;
}

// An integer stepper from `from` to `to` over `steps` steps.
struct SStepper {
  int value, dir, delta, error, steps;
  // Starting the error at half of delta centres the jumps. From 10 to 14 over 8 steps the error
  // runs 2, 6, 10, and the value moves on every second step, reaching 14 exactly at the end.
  SStepper(int from, int to, int n)
      : value(from), dir(to > from ? 1 : (to < from ? -1 : 0)), delta(std::abs(to - from)), error(delta / 2), steps(n) {}
  void Step() {
    if (steps <= 0) return;
    error += delta;
    // A loop rather than a single test, because the value may have to move several units per step
    // when delta exceeds steps.
    while (error >= steps) {
      error -= steps;
      value += dir;
    }
  }
};

// A texel with the position clamped to the texture.
inline SRGBColor Texel(IVelmoraDIB* t, int w, int h, int64_t x, int64_t y) {
  // Rounding at the triangle edges can map a pixel just outside the texture; it then repeats the
  // border texel.
  x = std::clamp<int64_t>(x, 0, w - 1);
  y = std::clamp<int64_t>(y, 0, h - 1);
  return t->ScanLine(int(y))[x];
}

}  // namespace

CVelmoraCanvas::CVelmoraCanvas() : m_glyphs(VelmoraCreate), m_pictures(VelmoraCreate), m_utils(VelmoraCreate) {}

CVelmoraCanvas::CVelmoraCanvas(IVelmoraDDBServer* glyphs)
    : m_glyphs(glyphs), m_pictures(VelmoraCreate), m_utils(VelmoraCreate) {}

CVelmoraCanvas::~CVelmoraCanvas() {
  m_utils.Release();
  m_pictures.Release();
  m_glyphs.Release();
  m_bitmap.Release();
}

// ---- bitmap ----

int CVelmoraCanvas::GetWidth() {
  CAutoLock lock(m_mutex);
  return m_bitmap ? m_bitmap->GetWidth() : 0;
}
int CVelmoraCanvas::GetHeight() {
  CAutoLock lock(m_mutex);
  return m_bitmap ? m_bitmap->GetHeight() : 0;
}
SRGBColor* CVelmoraCanvas::ScanLine(int line) { return m_bitmap ? m_bitmap->ScanLine(line) : nullptr; }
SRGBColor* CVelmoraCanvas::GetSurface() {
  CAutoLock lock(m_mutex);
  return m_bitmap ? m_bitmap->GetSurface() : nullptr;
}
int CVelmoraCanvas::GetPitch() {
  CAutoLock lock(m_mutex);
  return m_bitmap ? m_bitmap->GetPitch() : 0;
}
int CVelmoraCanvas::IsInverted() {
  CAutoLock lock(m_mutex);
  return m_bitmap ? m_bitmap->IsInverted() : 0;
}

int CVelmoraCanvas::Init(int width, int height, int orientation, SRGBColor* buffer, int pitch) {
  CAutoLock lock(m_mutex);
  int result = -1;
  if (m_bitmap) {
    result = m_bitmap->Init(width, height, orientation, buffer, pitch);
    // A bitmap that refuses the new size is dropped together with its lock facet, which belongs to
    // that object, and a new bitmap gets one attempt below. When the existing bitmap accepts, the
    // object stays the same and so does the facet.
    if (result < 0) {
      m_bitmap = nullptr;
      m_lock = nullptr;
    }
  }
  if (!m_bitmap) {
    m_bitmap.Create();
    m_lock = LockOf(m_bitmap.get());
    result = m_bitmap ? m_bitmap->Init(width, height, orientation, buffer, pitch) : -1;
  }
  // The crop is reset after a failure as well, so no rectangle of the former size survives.
  SetDefaultCropRect();
  return result;
}

int CVelmoraCanvas::InitDIB(IVelmoraDIB* bitmap) {
  CAutoLock lock(m_mutex);
  m_bitmap = bitmap;
  // The facet has to be fetched again with each change of bitmap, or the guards would lock the
  // previous one.
  m_lock = LockOf(bitmap);
  SetDefaultCropRect();
  return 0;
}

int CVelmoraCanvas::LockDIB() { return m_lock ? m_lock->LockDIB() : 1; }
int CVelmoraCanvas::UnlockDIB() { return m_lock ? m_lock->UnlockDIB() : 1; }

int CVelmoraCanvas::SetCropRect(SRect r) {
  // The operator * on rectangles is their intersection throughout this file.
  m_crop = m_bitmap ? r * GetRect() : SRect{};
  // An empty result is collapsed to zero size at its corner, so later intersections with it stay
  // empty and no negative width is kept.
  if (Empty(m_crop)) m_crop = SRect{m_crop.left, m_crop.top, m_crop.left, m_crop.top};
  return 0;
}
SRect CVelmoraCanvas::GetCropRect() { return m_crop; }
void CVelmoraCanvas::SetDefaultCropRect() { SetCropRect(GetRect()); }
bool CVelmoraCanvas::IsCropped() { return !(m_crop == GetRect()); }
SRect CVelmoraCanvas::GetRect() { return Bounds(m_bitmap.get()); }

ptrdiff_t CVelmoraCanvas::RowStep(IVelmoraDIB* dib) {
  if (!dib || dib->GetHeight() < 2) return 0;
  // The signed distance in bytes from one row to the next. It is negative when row 1 lies before
  // row 0 in memory, which the vertical loops need to know.
  return reinterpret_cast<uint8_t*>(dib->ScanLine(1)) - reinterpret_cast<uint8_t*>(dib->ScanLine(0));
}

VVelmoraDIB CVelmoraCanvas::DecodeImage(IVelmoraImage* image) {
  if (!image) return VVelmoraDIB();
  // The decoder manager handles pictures as well as bitmaps. Without it only an image that is
  // itself a bitmap can be used.
  if (m_pictures) return m_pictures->Decode(image);
  auto* dib = VelmoraFromObject<IVelmoraDIB>(VelmoraToObject(image)->QueryInterfaceID(GID_IVelmoraDIB));
  return VVelmoraDIB(dib);
}

// ---- text ----

VVelmoraFont CVelmoraCanvas::CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                                           EFontQuality quality) {
  CAutoLock lock(m_mutex);
  return m_glyphs ? m_glyphs->CreateNewFont(name, size, unused, bold, italic, underline, quality) : VVelmoraFont();
}

int CVelmoraCanvas::GetTextWidth(IVelmoraFont* font, IUString* text) {
  CAutoLock lock(m_mutex);
  return text && m_glyphs ? m_glyphs->GetTextWidth(font, text->GetText()) : 0;
}

int CVelmoraCanvas::PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect* clip) {
  return PrintTextGround(at, font, text, fore, SRGBColor{}, clip);
}

int CVelmoraCanvas::PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRGBColor ground,
                                    SRect* clip) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_glyphs || !font || !text) return -1;
  // The caller's clip can only narrow the crop rectangle, never widen it.
  SRect window = clip ? m_crop * *clip : m_crop;
  if (Empty(window)) return 0;
  return m_glyphs->PrintText(m_bitmap.get(), at, font, text, fore, ground, &window);
}

// ---- image transfer ----

namespace {

// Copies or blends rows of src (from column sx, row sy) into dst's rectangle d; rows in
// the order that keeps a copy within one bitmap correct, runs that share memory through a
// temporary row.
void TransferRows(IVelmoraLineUtils* u, IVelmoraDIB* dst, SRect d, IVelmoraDIB* src, int sx, int sy, int alpha) {
  const int n = d.Width();
  std::vector<SRGBColor> temp;
  // When the target lies below the source in the same bitmap, the rows go from last to first.
  // Copying rows 0 to 4 onto rows 2 to 6 writes row 6 first, so row 2 is read before it is
  // overwritten.
  const bool upwards = sy < d.top;
  for (int k = 0; k < d.Height(); ++k) {
    const int r = upwards ? d.Height() - 1 - k : k;
    SRGBColor* to = dst->ScanLine(d.top + r);
    const SRGBColor* from = src->ScanLine(sy + r);
    if (!to || !from) continue;
    to += d.left;
    from += sx;
    // Overlap within a row cannot be cured by the row order, so the source run is saved first.
    if (Overlap(to, from, n)) {
      temp.assign(from, from + n);
      from = temp.data();
    }
    if (alpha)
      u->CopyLine32Alpha(to, from, n);
    else
      u->CopyLine32(to, from, n);
  }
}

}  // namespace

int CVelmoraCanvas::BlitImagePart(SPoint pt, SRect part, IVelmoraImage* image, int alpha) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src || !m_utils) return -1;
  const SRect p = part * Bounds(src.get());
  if (Empty(p)) return 0;
  // Cutting the part at the image border moves the target by the same amount. A part starting at
  // column -5 begins at image column 0 and is placed 5 pixels further right.
  const SRect placed = At(SPoint{pt.x + p.left - part.left, pt.y + p.top - part.top}, p.Width(), p.Height());
  const SRect d = placed * m_crop;
  if (Empty(d)) return 0;
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  // Whatever the crop removes on the left or top is added to the source position, so the visible
  // pixels stay where they belong.
  TransferRows(m_utils.get(), m_bitmap.get(), d, src.get(), p.left + d.left - placed.left,
               p.top + d.top - placed.top, alpha);
  return 0;
}

int CVelmoraCanvas::BlitImage(SPoint pt, IVelmoraImage* image) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!src) return -1;
  // The decoded bitmap itself is passed on as the image, so the nested call finds a bitmap and
  // does not decode again.
  return BlitImagePart(pt, Bounds(src.get()), src.get(), 0);
}

int CVelmoraCanvas::BlitAlphaImage(SPoint pt, IVelmoraImage* image) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!src) return -1;
  return BlitImagePart(pt, Bounds(src.get()), src.get(), 1);
}

int CVelmoraCanvas::BlitImagePartOSD(SPoint pt, SRect part, IVelmoraImage* image, int turn, int level) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src || !m_utils) return -1;
  turn &= 3;
  // Only the upright and the quarter-turn positions are drawn; turns 2 and 3 return 0 without
  // touching the bitmap.
  if (turn >= 2) return 0;
  const SRect p = part * Bounds(src.get());
  if (Empty(p)) return 0;
  const SPoint o{p.left - part.left, p.top - part.top};
  const int w = p.Width(), h = p.Height();
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  IVelmoraLineUtils* u = m_utils.get();
  if (turn == 0) {
    const SRect placed = At(SPoint{pt.x + o.x, pt.y + o.y}, w, h);
    const SRect d = placed * m_crop;
    if (Empty(d)) return 0;
    const int sx = p.left + d.left - placed.left, sy = p.top + d.top - placed.top;
    for (int r = 0; r < d.Height(); ++r) {
      SRGBColor* to = m_bitmap->ScanLine(d.top + r);
      const SRGBColor* from = src->ScanLine(sy + r);
      if (!to || !from) continue;
      // The end levels bypass blending: 0 writes zero pixels and 255 copies the source unchanged.
      // Levels in between are left to the blending routine.
      if (level == 0)
        u->FillLine32(to + d.left, SRGBColor{}, d.Width());
      else if (level == 255)
        u->CopyLine32(to + d.left, from + sx, d.Width());
      else
        u->CopyLine32AlphaSimple(to + d.left, from + sx, d.Width(), level);
    }
    return 0;
  }
  // A quarter clockwise: source row P.top + h - 1 - u becomes destination column u.
  const SPoint shift = o.Rotate(1);
  // The turned image is h wide and w high, so the two sizes change places.
  const SRect box = At(SPoint{pt.x + shift.x, pt.y + shift.y}, h, w);
  const SRect d = box * m_crop;
  if (Empty(d)) return 0;
  if (level == 0) {
    for (int y = d.top; y < d.bottom; ++y)
      if (SRGBColor* to = m_bitmap->ScanLine(y)) u->FillLine32(to + d.left, SRGBColor{}, d.Width());
    return 0;
  }
  // The pitch copies count their step in pixels, so the byte distance is divided. The sign is kept
  // for bitmaps whose rows run backwards in memory.
  const int step = int(RowStep(m_bitmap.get()) / ptrdiff_t(sizeof(SRGBColor)));
  SRGBColor* top = m_bitmap->ScanLine(d.top);
  const int v0 = d.top - box.top;
  for (int x = d.left; x < d.right; ++x) {
    // One source row fills one target column from top to bottom. With h = 3 the leftmost column
    // takes the part's third row, and v0 skips the source pixels that would land above the crop.
    const SRGBColor* from = src->ScanLine(p.top + h - 1 - (x - box.left));
    if (!from || !top) continue;
    if (level == 255)
      u->CopyLine32Pitch(top + x, from + p.left + v0, d.Height(), step);
    else
      u->CopyLine32AlphaSimplePitch(top + x, from + p.left + v0, d.Height(), level, step);
  }
  return 0;
}

int CVelmoraCanvas::DrawImageTexture(SRect rect, IVelmoraImage* image, int alpha, int alignBottom, int alignRight) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src) return -1;
  const SRect r = rect * m_crop;
  const int w = src->GetWidth(), h = src->GetHeight();
  if (Empty(r) || w <= 0 || h <= 0) return 0;
  const SRect saved = m_crop;
  // Tiles at the edges reach beyond the rectangle, so the crop is narrowed to it while they are
  // drawn and restored afterwards.
  m_crop = r;
  // Tile counts are rounded up so that a partial tile still covers the remainder.
  const int nx = (rect.Width() + w - 1) / w, ny = (rect.Height() + h - 1) / h;
  // Bottom alignment moves the partial tile to the top. For height 25 and tile height 10 the
  // offset is 5 - 10 = -5, and three tiles cover -5 to 25. An exact multiple gives offset 0.
  const int yOffset = alignBottom > 0 ? (rect.Height() % h ? rect.Height() % h : h) - h : 0;
  const int xOffset = alignRight > 0 ? (rect.Width() % w ? rect.Width() % w : w) - w : 0;
  const SRect whole = Bounds(src.get());
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      BlitImagePart(SPoint{rect.left + xOffset + i * w, rect.top + yOffset + j * h}, whole, src.get(), alpha ? 1 : 0);
  m_crop = saved;
  return 0;
}

int CVelmoraCanvas::TryNoScale(SRect dst, IVelmoraDIB* source, SRect part, int alpha) {
  if (!source || !m_bitmap) return -1;
  // This code is distinct from success and from the error -1, so the scaling callers know that
  // they have to go on themselves.
  if (dst.Width() != part.Width() || dst.Height() != part.Height()) return kSizesDiffer;
  const SRect saved = m_crop;
  // The whole source is blitted with an origin that puts the part on dst, and the crop hides the
  // rest. A part starting at 30 with dst at 100 gives origin 70.
  m_crop = m_crop * dst;
  if (Empty(m_crop)) m_crop = SRect{m_crop.left, m_crop.top, m_crop.left, m_crop.top};
  const int r = BlitImagePart(SPoint{dst.left - part.left, dst.top - part.top}, Bounds(source), source, alpha ? 1 : 0);
  m_crop = saved;
  return r;
}

int CVelmoraCanvas::ScaleImage(SRect dst, IVelmoraImage* image, int alpha, SRect* part) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  const SRect whole = Bounds(src.get());
  const SRect p = part ? *part * whole : whole;
  // A missing source or target bitmap leaves here with -1, so the code below can use both.
  const int t = TryNoScale(dst, src.get(), p, alpha);
  if (t != kSizesDiffer) return t;
  const SRect clip = dst * m_crop;
  if (Empty(clip) || Empty(p) || !m_utils) return 0;
  const SRect box{0, 0, p.Width(), p.Height()};
  // Only the visible section is scaled: its corners are projected from the target into the part,
  // which gives the matching source window.
  const SPoint tl = dst.Project(clip.TopLeft(), box), br = dst.Project(SPoint{clip.right, clip.bottom}, box);
  SRect win = SRect{tl.x, tl.y, br.x, br.y} * box;
  if (Empty(win)) return 0;
  // The projection ran in coordinates relative to the part; this moves the window back into the
  // image.
  win = SRect{win.left + p.left, win.top + p.top, win.right + p.left, win.bottom + p.top};
  const int W = clip.Width(), H = clip.Height();
  // The 16.16 step makes the last target pixel meet the last source column. A window of 5 columns
  // over 9 pixels gives 4 * 65536 / 8 = 32768, half a column per pixel. A single pixel needs no
  // step and avoids the division by zero.
  const int step = W > 1 ? int((int64_t(win.Width()) * 65536 - 65536) / (W - 1)) : 0;
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  IVelmoraLineUtils* u = m_utils.get();
  for (int y = clip.top; y < clip.bottom; ++y) {
    // The row offset carries 8 fraction bits. With 5 window rows over 9 target rows, the second
    // target row gives 4 * 256 / 8 = 128, so row is the first source row and frac is 32768,
    // halfway to the next.
    const int64_t g = H > 1 ? int64_t(win.Height() - 1) * (y - clip.top) * 256 / (H - 1) : 0;
    const int row = int((g + int64_t(win.top) * 256) >> 8);
    const int frac = int((g * 256) & 0xFFFF);
    const int col = std::clamp(clip.Project(SPoint{clip.left, y}, win).x, win.left, win.right - 1);
    SRGBColor* to = m_bitmap->ScanLine(y);
    const SRGBColor* a = src->ScanLine(row);
    if (!to || !a) continue;
    // The last image row has no row beneath it to blend with, so it is resized in the horizontal
    // direction only.
    const SRGBColor* b = row + 1 < src->GetHeight() ? src->ScanLine(row + 1) : nullptr;
    if (b) {
      if (alpha)
        u->ResizeLine32BilinearAlpha(to + clip.left, a + col, b + col, W, step, frac);
      else
        u->ResizeLine32Bilinear(to + clip.left, a + col, b + col, W, step, frac);
    } else if (alpha) {
      u->ResizeLine32LinearAlpha(to + clip.left, a + col, W, step);
    } else {
      u->ResizeLine32Linear(to + clip.left, a + col, W, step);
    }
  }
  return 0;
}

int CVelmoraCanvas::ScaleImageFast(SRect dst, IVelmoraImage* image, int alpha) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  const SRect whole = Bounds(src.get());
  const int t = TryNoScale(dst, src.get(), whole, alpha);
  if (t != kSizesDiffer) return t;
  const SRect clip = dst * m_crop;
  if (Empty(clip) || Empty(whole) || !m_utils) return 0;
  const SPoint tl = dst.Project(clip.TopLeft(), whole), br = dst.Project(SPoint{clip.right, clip.bottom}, whole);
  const SRect win = SRect{tl.x, tl.y, br.x, br.y} * whole;
  if (Empty(win)) return 0;
  // The window is spread over the full pixel count, not over one less as in ScaleImage. Ten
  // columns over 5 pixels give a step of 131072, which picks offsets 0, 2, 4, 6 and 8.
  const int step = int(int64_t(win.Width()) * 65536 / clip.Width());
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  for (int y = clip.top; y < clip.bottom; ++y) {
    const SPoint s = clip.Project(SPoint{clip.left, y}, win);
    const int row = std::clamp(s.y, win.top, win.bottom - 1);
    const int col = std::clamp(s.x, win.left, win.right - 1);
    SRGBColor* to = m_bitmap->ScanLine(y);
    const SRGBColor* from = src->ScanLine(row);
    if (!to || !from) continue;
    // The last position stays inside the window even where the first column was rounded.
    const int n = clip.Width();
    const int64_t last = col + ((int64_t(n - 1) * step) >> 16);
    // A run that would pass the window's right edge is shortened. With right edge 10, col 2, 5
    // pixels and step 131072 the last position would be 10, so 8 * 65536 / 131072 = 4 pixels are
    // written.
    const int usable = last < win.right ? n : std::max(1, int(int64_t(win.right - col) * 65536 / std::max(step, 1)));
    if (alpha)
      m_utils->ResizeLine32NearestAlpha(to + clip.left, from + col, std::min(n, usable), step);
    else
      m_utils->ResizeLine32Nearest(to + clip.left, from + col, std::min(n, usable), step);
  }
  return 0;
}

int CVelmoraCanvas::DownScale(SPoint pt, IVelmoraImage* image) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src || !m_utils) return 0;
  // Halving rounds down, so an odd last row or column is left out and the second row of each pair
  // exists.
  const SRect d = At(pt, src->GetWidth() / 2, src->GetHeight() / 2) * m_crop;
  if (Empty(d)) return 0;
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  for (int y = d.top; y < d.bottom; ++y) {
    // Each target pixel stands for a 2 by 2 source block, so source positions are twice the
    // distance from pt, also when the crop has cut the left or top.
    const int sy = 2 * (y - pt.y);
    SRGBColor* to = m_bitmap->ScanLine(y);
    const SRGBColor* a = src->ScanLine(sy);
    const SRGBColor* b = src->ScanLine(sy + 1);
    if (!to || !a || !b) continue;
    const int sx = 2 * (d.left - pt.x);
    m_utils->DownScale(to + d.left, a + sx, b + sx, d.Width());
  }
  return 0;
}

int CVelmoraCanvas::RotateImage(SPoint pt, IVelmoraImage* image, SRect* clip, int turns) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src || !m_utils) return -1;
  // Masking also accepts negative turns: -1 becomes 3.
  const int t = turns & 3;
  const int sw = src->GetWidth(), sh = src->GetHeight();
  const int W = t % 2 ? sh : sw, H = t % 2 ? sw : sh;
  SRect d = At(pt, W, H);
  // The clip is given relative to pt, in the coordinates of the turned image.
  if (clip) d = d * SRect{clip->left + pt.x, clip->top + pt.y, clip->right + pt.x, clip->bottom + pt.y};
  d = d * m_crop;
  if (Empty(d)) return 0;
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  IVelmoraLineUtils* u = m_utils.get();
  const int u0 = d.left - pt.x, v0 = d.top - pt.y, n = d.Width();
  if (t == 0 || t == 2) {
    for (int y = d.top; y < d.bottom; ++y) {
      const int v = y - pt.y;
      SRGBColor* to = m_bitmap->ScanLine(y);
      // A half turn reverses the rows here and the pixels in the pitch copy below. With W = 10, u0
      // = 2 and n = 5, source columns 3 to 7 are written to target offsets 6 down to 2.
      const SRGBColor* from = src->ScanLine(t == 0 ? v : H - 1 - v);
      if (!to || !from) continue;
      if (t == 0)
        u->CopyLine32(to + d.left, from + u0, n);
      else
        u->CopyLine32Pitch(to + d.left + n - 1, from + (W - u0 - n), n, -1);
    }
    return 0;
  }
  const int step = int(RowStep(m_bitmap.get()) / ptrdiff_t(sizeof(SRGBColor)));
  for (int x = d.left; x < d.right; ++x) {
    const int uu = x - pt.x;
    if (t == 1) {
      // (u, v) <- column v, row sh - 1 - u.
      const SRGBColor* from = src->ScanLine(sh - 1 - uu);
      SRGBColor* to = m_bitmap->ScanLine(d.top);
      if (from && to) u->CopyLine32Pitch(to + x, from + v0, d.Height(), step);
    } else {
      // (u, v) <- column sw - 1 - v, row u: written from the bottom row upwards.
      const SRGBColor* from = src->ScanLine(uu);
      SRGBColor* to = m_bitmap->ScanLine(d.bottom - 1);
      // The copy starts at the lowest visible row and goes up, while the source column increases.
      // With sw = 10 and visible rows 0 to 6 it reads columns 3 to 9.
      const int vLast = d.bottom - 1 - pt.y;
      if (from && to) u->CopyLine32Pitch(to + x, from + (sw - 1 - vLast), d.Height(), -step);
    }
  }
  return 0;
}

int CVelmoraCanvas::RotateAngleImage(SPoint centre, IVelmoraImage* image, fixpoint<16> angle, fixpoint<16> scaleX,
                                     fixpoint<16> scaleY, int alpha, int smooth) {
  CAutoLock lock(m_mutex);
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src) return 0;
  const int w = src->GetWidth(), h = src->GetHeight();
  if (w <= 0 || h <= 0) return 0;
  const int64_t s = BaseSin(angle).raw, c = BaseCos(angle).raw;
  // The projected length of one image side in whole pixels, from 16.16 sine or cosine and scale.
  // Size 100 with a sine of 32768 and scale 65536 gives 50. The absolute value makes the quadrant
  // of the angle irrelevant.
  const auto extent = [](int64_t size, int64_t trig, int64_t scale) {
    const int64_t v = ((size * trig) * scale) >> 16;
    return std::abs(v / 65536);
  };
  const int64_t D = extent(w, c, scaleX.raw) + extent(h, s, scaleX.raw);
  const int64_t M = extent(w, s, scaleY.raw) + extent(h, c, scaleY.raw);
  // Degenerate and very large results are refused before the sizes are narrowed to int.
  if (D <= 0 || M <= 0 || D > (1 << 20) || M > (1 << 20)) return 0;
  const SRect box = At(SPoint{int(centre.x - D / 2), int(centre.y - M / 2)}, int(D), int(M)) * m_crop;
  if (Empty(box)) return 0;
  // Only three corners of the visible box are mapped back to the source. The map is affine, so
  // their differences supply constant increments and no trigonometry is needed per pixel.
  const SPoint p0 = BaseTranslatePointAngleBack(box.TopLeft(), centre, angle, scaleX, scaleY);
  const SPoint p1 = BaseTranslatePointAngleBack(SPoint{box.right, box.top}, centre, angle, scaleX, scaleY);
  const SPoint p2 = BaseTranslatePointAngleBack(SPoint{box.left, box.bottom}, centre, angle, scaleX, scaleY);
  const int64_t bw = box.Width(), bh = box.Height();
  // Source movement per target pixel along a row, in 16.16; the next pair is the movement from one
  // row to the next.
  const int64_t dxX = (int64_t(p1.x - p0.x) * 65536) / bw, dxY = (int64_t(p1.y - p0.y) * 65536) / bw;
  const int64_t dyX = (int64_t(p2.x - p0.x) * 65536) / bh, dyY = (int64_t(p2.y - p0.y) * 65536) / bh;
  // The mapped corner is relative to the image centre, so half the image size turns it into a
  // pixel position.
  int64_t rowX = (int64_t(w / 2) + p0.x) * 65536, rowY = (int64_t(h / 2) + p0.y) * 65536;
  // Smoothing also reads the pixel to the right and the row below, so the last column and row
  // cannot be starting points.
  const int wl = smooth ? w - 1 : w, hl = smooth ? h - 1 : h;
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  for (int y = box.top; y < box.bottom; ++y, rowX += dyX, rowY += dyY) {
    SRGBColor* to = m_bitmap->ScanLine(y);
    if (!to) continue;
    int64_t sx = rowX, sy = rowY;
    for (int x = box.left; x < box.right; ++x, sx += dxX, sy += dxY) {
      // Division truncates towards zero, so positions down to -65535 still give index 0. From
      // -65536 on the index would be negative, and the pixel is skipped.
      if (sx < -65535 || sy < -65535 || sx / 65536 >= wl || sy / 65536 >= hl) continue;
      const int ix = int(sx / 65536), iy = int(sy / 65536);
      uint32_t sample;
      if (!smooth) {
        sample = U(src->ScanLine(iy)[ix]);
      } else {
        const uint32_t fx = uint32_t(sx >> 1) & 0x7FFF, fy = uint32_t(sy >> 1) & 0x7FFF;
        const uint32_t gx = 32768 - fx, gy = 32768 - fy;
        // The 15-bit fractions give products of up to 30 bits, reduced to weights that total about
        // 65536. A point midway between four pixels gives each 16384, and the final shift by 16
        // removes that scale.
        const uint32_t w00 = (gx * gy) >> 14, w10 = (fx * gy) >> 14, w01 = (gx * fy) >> 14, w11 = (fx * fy) >> 14;
        const SRGBColor* r0 = src->ScanLine(iy);
        const SRGBColor* r1 = src->ScanLine(iy + 1);
        const uint32_t a = U(r0[ix]), b = U(r0[ix + 1]), cc = U(r1[ix]), d = U(r1[ix + 1]);
        sample = 0;
        for (int k = 0; k < 4; ++k) {
          const auto ch = [k](uint32_t v) { return (v >> (8 * k)) & 0xFF; };
          sample |= ((ch(a) * w00 + ch(b) * w10 + ch(cc) * w01 + ch(d) * w11) >> 16) << (8 * k);
        }
      }
      // With alpha the sample's own alpha is the mixing weight; otherwise the sample replaces the
      // target pixel, alpha included.
      to[x] = C(alpha ? BaseMix32(U(to[x]), sample, int(sample >> 24)) : sample);
    }
  }
  return 0;
}

// ---- pixel effects ----

namespace {

// Runs f over the rows of an area the caller has already clipped, with the row pointer moved to
// the area's left edge. The bitmap must not be null. An empty area returns 0 before the lock is
// taken, and rows that cannot be had are skipped.
template <class F>
int ForRows(IVelmoraDIB* bitmap, IVelmoraDIBLock* lock, SRect area, F f) {
  if (Empty(area)) return 0;
  CDIBGuard guard(lock);
  for (int y = area.top; y < area.bottom; ++y)
    if (SRGBColor* row = bitmap->ScanLine(y)) f(row + area.left, area.Width());
  return 0;
}

}  // namespace

int CVelmoraCanvas::FillColor(SRect area, SRGBColor c) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop, [&](SRGBColor* r, int n) { m_utils->FillLine32(r, c, n); });
}

int CVelmoraCanvas::FillColorAlpha(SRect area, SRGBColor c) {
  CAutoLock lock(m_mutex);
  // An opaque colour hides what is beneath, so the plain fill is used instead of blending.
  if (c.a == 255) return FillColor(area, c);
  if (!m_bitmap || !m_utils) return -1;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->FillLine32Alpha(r, c, n); });
}

int CVelmoraCanvas::ReplaceColor(SRect area, SRGBColor from, SRGBColor to) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  if (from == to) return 0;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->ReplaceColor(r, from, to, n); });
}

int CVelmoraCanvas::AlphaBrightness(SRect area, int base, int factor) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->AlphaBrightness(r, base, factor, n); });
}

int CVelmoraCanvas::AlphaMask(SRect area, SRGBColor key) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop, [&](SRGBColor* r, int n) { m_utils->AlphaMask(r, key, n); });
}

int CVelmoraCanvas::AlphaSolid(SRect area, int value) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->AlphaSolid(r, value, n); });
}

int CVelmoraCanvas::AlphaMul(SRect area, int factor) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return 0;
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->AlphaMul(r, factor, n); });
}

int CVelmoraCanvas::ChangeHue(SRect area, const SRGB16Color& dark, const SRGB16Color& light, int lo, int hi) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  // Scales the range lo to hi onto 0 to 256. For 64 to 192 the factor is 512 and the base -128, so
  // base + v * factor / 256 is 0 at 64 and 256 at 192. The minimum of 1 prevents a division by
  // zero when hi does not exceed lo.
  const int factor = 65536 / std::max(hi - lo, 1);
  const int base = int(int64_t(-lo) * factor / 256);
  return ForRows(m_bitmap.get(), m_lock, area * m_crop,
                 [&](SRGBColor* r, int n) { m_utils->ChangeHue32(r, dark, light, n, base, factor); });
}

int CVelmoraCanvas::MakeGray(SRect area) {
  if (!m_bitmap) return 0;
  // The area is limited by the whole bitmap here, not by the crop rectangle.
  return ForRows(m_bitmap.get(), m_lock, area * GetRect(), [](SRGBColor* r, int n) {
    for (int i = 0; i < n; ++i) {
      // Green counts twice: b = 40, g = 80, r = 120 gives 320 / 4 = 80. Alpha stays as it was.
      const uint8_t l = uint8_t((r[i].b + 2 * r[i].g + r[i].r) >> 2);
      r[i].b = r[i].g = r[i].r = l;
    }
  });
}

int CVelmoraCanvas::ChangeBC(SRect area, int brightness, int contrast) {
  if (!m_bitmap) return 0;
  return ForRows(m_bitmap.get(), m_lock, area * GetRect(), [&](SRGBColor* r, int n) {
    for (int i = 0; i < n; ++i) {
      // A contrast of 256 is neutral. With contrast 384 and brightness -20, a channel of 100
      // becomes 150 - 20 = 130; results outside 0 to 255 are clamped.
      r[i].b = Clamp8(brightness + ((contrast * r[i].b) >> 8));
      r[i].g = Clamp8(brightness + ((contrast * r[i].g) >> 8));
      r[i].r = Clamp8(brightness + ((contrast * r[i].r) >> 8));
    }
  });
}

int CVelmoraCanvas::AlphaBlur(SRect area, int radius) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  const SRect a = area * m_crop;
  if (radius <= 0 || radius > 14 || Empty(a)) return 0;
  // The radius is an exponent: 3 asks for a ring of 16 entries. An area smaller than the ring in
  // either direction is left unchanged and still returns 0.
  const int need = 1 << (radius + 1);
  if (a.Width() < need || a.Height() < need) return 0;
  std::vector<int> ring(static_cast<size_t>(need));
  CDIBGuard guard(m_lock);
  // Rows are blurred first and columns second, each pass in place, so the vertical pass works on
  // the horizontal result. One ring buffer serves both.
  for (int y = a.top; y < a.bottom; ++y) m_utils->AlphaBlurH(m_bitmap->ScanLine(y) + a.left, radius, ring.data(), a.Width());
  // The vertical routines for blur and outline are given the row step in bytes, unlike the pitch
  // copies, which count pixels.
  const int step = int(RowStep(m_bitmap.get()));
  for (int x = a.left; x < a.right; ++x)
    m_utils->AlphaBlurV(m_bitmap->ScanLine(a.top) + x, step, radius, ring.data(), a.Height());
  return 0;
}

int CVelmoraCanvas::AlphaOutline(SRect area, int radius) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  const SRect a = area * m_crop;
  if (radius <= 0 || Empty(a)) return 0;
  // Here the radius is a pixel distance; the cap also bounds the ring of 2 * radius + 1 entries
  // and the smallest area accepted.
  radius = std::min(radius, 60);
  if (a.Width() < 2 * radius || a.Height() < 2 * radius) return 0;
  std::vector<int> ring(static_cast<size_t>(2 * radius + 1));
  CDIBGuard guard(m_lock);
  for (int y = a.top; y < a.bottom; ++y)
    m_utils->AlphaOutlineH(m_bitmap->ScanLine(y) + a.left, radius, ring.data(), a.Width());
  const int step = int(RowStep(m_bitmap.get()));
  for (int x = a.left; x < a.right; ++x)
    m_utils->AlphaOutlineV(m_bitmap->ScanLine(a.top) + x, step, radius, ring.data(), a.Height());
  return 0;
}

// Returns 1 when the alpha values are uniformly 0 or uniformly 255, and 0 as soon as an
// intermediate value or a mixture of both is met. An empty area gives 1, a missing bitmap -1.
// Callers must therefore read 1 as "alpha carries no information".
int CVelmoraCanvas::IsAlphaUsed(SRect* area) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap) return -1;
  const SRect a = (area ? *area : m_crop) * m_crop;
  if (Empty(a)) return 1;
  CDIBGuard guard(m_lock);
  bool zero = false, full = false;
  for (int y = a.top; y < a.bottom; ++y) {
    const SRGBColor* row = m_bitmap->ScanLine(y);
    for (int x = a.right - 1; x >= a.left; --x) {
      const uint8_t v = row[x].a;
      if (v != 0 && v != 255) return 0;
      zero |= v == 0;
      full |= v == 255;
      if (zero && full) return 0;
    }
  }
  return 1;
}

int CVelmoraCanvas::Shadow(SRect area, int dx, int dy, SRGBColor colour, unsigned char alpha) {
  if (!m_bitmap) return -1;
  if (dx == 0 && dy == 0) return 0;
  // The alpha argument replaces the alpha of the colour.
  const uint32_t shadow = (U(colour) & 0x00FFFFFF) | uint32_t(alpha) << 24;
  SRect c = m_crop;
  // The crop is shrunk on the side the shadow moves towards, so the shifted pixel stays inside it.
  // With dx = 5 the right edge drops by 5; with dx = -5 the left edge rises by 5.
  if (dx <= 0) c.left -= dx; else c.right -= dx;
  if (dy <= 0) c.top -= dy; else c.bottom -= dy;
  const SRect a = area * c;
  if (Empty(a)) return 0;
  CDIBGuard guard(m_lock);
  // The shadow is written into the bitmap it is taken from, so the original pixels are saved
  // first. Otherwise fresh shadow pixels would cast shadows themselves.
  std::vector<SRGBColor> copy(size_t(a.Width()) * size_t(a.Height()));
  for (int y = a.top; y < a.bottom; ++y)
    std::memcpy(&copy[size_t(y - a.top) * size_t(a.Width())], m_bitmap->ScanLine(y) + a.left,
                size_t(a.Width()) * sizeof(SRGBColor));
  for (int y = a.top; y < a.bottom; ++y) {
    SRGBColor* to = m_bitmap->ScanLine(y + dy) + dx;
    const SRGBColor* from = &copy[size_t(y - a.top) * size_t(a.Width())];
    for (int x = a.left; x < a.right; ++x) {
      SRGBColor& d = to[x];
      // The shadow shows only as far as the target is transparent. Source alpha 255 over target
      // alpha 0 gives weight 254, while a target alpha of 255 gives 0 and keeps the pixel.
      const int weight = (from[x - a.left].a * (255 - d.a)) >> 8;
      d = C(BaseMix32(U(d), shadow, weight));
    }
  }
  return 0;
}

int CVelmoraCanvas::Outline(SRect area, int radius, SRGBColor colour) {
  if (!m_bitmap) return -1;
  if (radius == 0) return 0;
  colour.a = 255;
  const SRect a = area * m_crop;
  if (Empty(a)) return 0;
  VVelmoraDIB mask(VelmoraCreate);
  // The mask has the size of the bitmap, so positions in the area apply to both without
  // conversion.
  if (!mask || mask->Init(m_bitmap->GetWidth(), m_bitmap->GetHeight(), 1, nullptr, 0) < 0) return -1;
  // The weights add up to 256, so a pixel is light once its weighted brightness reaches 1. Pure
  // blue of 8 gives 232 and counts as dark, 9 gives 261 and counts as light.
  const auto light = [](SRGBColor p) { return 29 * p.b + 150 * p.g + 77 * p.r >= 256; };
  CDIBGuard guard(m_lock);
  for (int y = a.top; y < a.bottom; ++y) {
    const SRGBColor* row = m_bitmap->ScanLine(y);
    SRGBColor* m = mask->ScanLine(y);
    for (int x = a.left; x < a.right; ++x) m[x] = light(row[x]) ? C(0xFFFFFFFF) : SRGBColor{};
  }
  // A second canvas over the mask lets AlphaOutline do the widening; InitDIB sets its crop to the
  // whole mask.
  Var<CVelmoraCanvas> temp(VelmoraNew<CVelmoraCanvas>());
  if (!temp) return -1;
  temp->InitDIB(mask.get());
  temp->AlphaOutline(a, radius);
  // Only dark pixels that the widened mask has reached are coloured, so light shapes keep their
  // own pixels. If AlphaOutline declines the radius or area, the mask still covers just light
  // pixels and nothing is drawn.
  for (int y = a.top; y < a.bottom; ++y) {
    SRGBColor* row = m_bitmap->ScanLine(y);
    const SRGBColor* m = mask->ScanLine(y);
    for (int x = a.left; x < a.right; ++x)
      if (U(m[x]) != 0 && !light(row[x])) row[x] = colour;
  }
  return 0;
}

VVelmoraDIB CVelmoraCanvas::CreateShadow(int radius, int right, int down, SRect exclude) {
  CAutoLock lock(m_mutex);
  if (radius <= 0 || !m_bitmap) return VVelmoraDIB();
  const int w = m_bitmap->GetWidth(), h = m_bitmap->GetHeight();
  // Both sizes are rounded up to a multiple of 8, so 13 becomes 16. The added cells lie outside
  // the bitmap and start at 0 unless the excluded rectangle covers them.
  const int W8 = (w + 7) / 8 * 8, H8 = (h + 7) / 8 * 8;
  if (W8 <= 0 || H8 <= 0) return VVelmoraDIB();
  radius = std::min(radius, 20);
  const int64_t n = int64_t(1) << radius;
  std::vector<int> mask(size_t(W8) * size_t(H8), 0), pass(mask.size()), blurred(mask.size());
  const bool excluding = !Empty(exclude);
  {
    // The bitmap is locked only while its alpha is copied; the blur works on the copies.
    CDIBGuard guard(m_lock);
    for (int y = 0; y < H8; ++y)
      for (int x = 0; x < W8; ++x) {
        int v = 0;
        // The excluded rectangle is treated as fully opaque whatever the bitmap holds there.
        if (excluding && x >= exclude.left && x < exclude.right && y >= exclude.top && y < exclude.bottom)
          v = 255;
        else if (x < w && y < h)
          v = m_bitmap->ScanLine(y)[x].a;
        mask[size_t(y) * W8 + x] = v;
      }
  }
  // Box sums over [k - n + 1, k + n], cut at the ends, through prefix sums.
  const auto blur = [&](const std::vector<int>& in, std::vector<int>& out, bool rows) {
    const int lines = rows ? H8 : W8, len = rows ? W8 : H8;
    std::vector<int64_t> prefix(size_t(len) + 1);
    for (int l = 0; l < lines; ++l) {
      const auto at = [&](int k) { return rows ? size_t(l) * W8 + k : size_t(k) * W8 + l; };
      for (int k = 0; k < len; ++k) prefix[size_t(k) + 1] = prefix[size_t(k)] + in[at(k)];
      for (int k = 0; k < len; ++k) {
        const int64_t lo = std::max<int64_t>(0, k - n + 1), hi = std::min<int64_t>(len - 1, k + n);
        // The divisor is the full window of 2 * n cells even where the window is cut at an edge,
        // so the shadow fades there. Radius 2 sums cells k - 3 to k + 4 and shifts by 3.
        out[at(k)] = int((prefix[size_t(hi) + 1] - prefix[size_t(lo)]) >> (radius + 1));
      }
    }
  };
  // The row pass feeds the column pass, which together blur over a square window. The separate
  // buffers keep the original mask for the final sum.
  blur(mask, pass, true);
  blur(pass, blurred, false);
  const int sx = std::max(right, 0), sy = std::max(down, 0);
  VVelmoraDIB result(VelmoraCreate);
  // The result stores one byte per shadow pixel, four to each 32-bit pixel, hence a quarter of the
  // width. PutShadow relies on this layout.
  if (!result || result->Init(W8 / 4, H8, 1, nullptr, 0) < 0) return VVelmoraDIB();
  for (int y = 0; y < H8; ++y) {
    uint8_t* out = reinterpret_cast<uint8_t*>(result->ScanLine(y));
    for (int x = 0; x < W8; ++x) {
      // The blurred copy is moved right and down and added to the unmoved mask, with the sum
      // capped at 255. Opaque parts therefore stay at 255, the value PutShadow skips. Cells the
      // moved copy does not reach add 0.
      const int from = (y - sy >= 0 && x - sx >= 0) ? blurred[size_t(y - sy) * W8 + (x - sx)] : 0;
      out[x] = uint8_t(std::min(255, from + mask[size_t(y) * W8 + x]));
    }
  }
  return result;
}

int CVelmoraCanvas::PutShadow(IVelmoraDIB* mask, SRect area) {
  if (!mask || !m_bitmap) return 0;
  // The mask packs four shadow bytes into a pixel, so it covers four times its nominal width.
  const SRect a = area * m_crop * SRect{0, 0, 4 * mask->GetWidth(), mask->GetHeight()};
  if (Empty(a)) return 0;
  CDIBGuard guard(m_lock);
  for (int y = a.top; y < a.bottom; ++y) {
    const uint8_t* m = reinterpret_cast<const uint8_t*>(mask->ScanLine(y));
    SRGBColor* row = m_bitmap->ScanLine(y);
    if (!m || !row) continue;
    // A mask value of 255 leaves the pixel alone. Any other value replaces it with black of that
    // alpha, including 0, which clears it.
    for (int x = a.left; x < a.right; ++x)
      if (m[x] != 255) row[x] = C(uint32_t(m[x]) << 24);
  }
  return 0;
}

int CVelmoraCanvas::MergeAlpha(SRect dst, IVelmoraDIB* back, SRect backRect, SPoint backAt, IVelmoraDIB* src,
                               SRect srcRect, SPoint srcAt, IVelmoraDIB* copy, SRect copyRect, SPoint copyAt) {
  CAutoLock lock(m_mutex);
  if (!src || !m_bitmap || !m_utils) return 0;
  // Each entry points at the caller's origin variable, so one shift moves all three origins
  // together.
  struct SPlace {
    IVelmoraDIB* dib;
    SRect rect;
    SPoint* at;
  } places[3] = {{src, srcRect, &srcAt}, {back, backRect, &backAt}, {copy, copyRect, &copyAt}};
  SRect d = dst;
  const auto shiftAll = [&](int dl, int dt) {
    for (SPlace& p : places) {
      p.at->x += dl;
      p.at->y += dt;
    }
  };
  // Every bitmap present trims the common target in turn. If back loses 3 columns on the left, the
  // target and all three origins move by 3, so pixels that belong together still line up.
  for (SPlace& p : places) {
    if (!p.dib) continue;
    const SRect placed = At(*p.at, d.Width(), d.Height());
    const SRect inter = placed * (p.rect * Bounds(p.dib));
    if (Empty(inter)) return 0;
    const int dl = inter.left - placed.left, dt = inter.top - placed.top;
    d = SRect{d.left + dl, d.top + dt, d.right + (inter.right - placed.right), d.bottom + (inter.bottom - placed.bottom)};
    shiftAll(dl, dt);
  }
  const SRect inter = d * m_crop;
  if (Empty(inter)) return 0;
  // The crop trims the target last, and the origins follow it once more.
  shiftAll(inter.left - d.left, inter.top - d.top);
  d = inter;
  CDIBGuard g1(m_lock), g2(LockOf(src));
  // When copy lies below src the rows go from last to first, so if both are one bitmap a source
  // row is read before copy's rows reach it.
  const bool upwards = copy && srcAt.y < copyAt.y;
  const int n = d.Width();
  for (int k = 0; k < d.Height(); ++k) {
    const int i = upwards ? d.Height() - 1 - k : k;
    SRGBColor* to = m_bitmap->ScanLine(d.top + i);
    const SRGBColor* s = src->ScanLine(srcAt.y + i);
    if (!to || !s) continue;
    to += d.left;
    s += srcAt.x;
    SRGBColor* c = copy ? copy->ScanLine(copyAt.y + i) : nullptr;
    const SRGBColor* b = back ? back->ScanLine(backAt.y + i) : nullptr;
    if (c) c += copyAt.x;
    if (b) b += backAt.x;
    // A back bitmap without the needed row leaves the target row unchanged; the plain copy is for
    // calls without any back bitmap.
    if (back && b) {
      if (c)
        m_utils->DoubleMergeLine32(to, c, s, b, n);
      else
        m_utils->MergeLine32(to, s, b, n);
    } else if (!back) {
      if (c)
        m_utils->DoubleCopyLine32(to, c, s, n);
      else
        m_utils->CopyLine32(to, s, n);
    }
  }
  return 0;
}

int CVelmoraCanvas::MergeAlphaPlain(SPoint at, IVelmoraDIB* a, IVelmoraDIB* b, int level) {
  CAutoLock lock(m_mutex);
  if (!a || !b || !m_bitmap || !m_utils) return 0;
  // Both images are placed at the same point, so only the rectangle they share with the crop is
  // drawn.
  const SRect area = m_crop * At(at, a->GetWidth(), a->GetHeight()) * At(at, b->GetWidth(), b->GetHeight());
  if (Empty(area)) return 0;
  // The level runs to 256, not 255, so both ends of the scale are exact in 8-bit fixed point.
  level = std::clamp(level, 0, 256);
  CDIBGuard guard(m_lock);
  for (int y = area.top; y < area.bottom; ++y) {
    SRGBColor* to = m_bitmap->ScanLine(y);
    const SRGBColor* ra = a->ScanLine(y - at.y);
    const SRGBColor* rb = b->ScanLine(y - at.y);
    if (!to || !ra || !rb) continue;
    const int x0 = area.left - at.x;
    m_utils->MergeAlphaPlain(to + area.left, ra + x0, rb + x0, area.Width(), level);
  }
  return 0;
}

int CVelmoraCanvas::DrawSun(SPoint at, IVelmoraImage* image, SRGBColor, int radius) {
  VVelmoraDIB src = DecodeImage(image);
  if (!m_bitmap || !src) return -1;
  const SRect c = m_crop;
  if (Empty(c)) return 0;
  // The radius is an exponent, so the limit of 14 bounds the half window at 16384 pixels.
  radius = std::clamp(radius, 0, 14);
  const int n = 1 << radius;
  const int w = src->GetWidth(), h = src->GetHeight();
  const int cw = c.Width(), ch = c.Height();
  CDIBGuard g1(m_lock), g2(LockOf(src.get()));
  const auto alphaAt = [&](int x, int y) {
    const int iy = y - at.y;
    return x >= 0 && x < w && iy >= 0 && iy < h ? int(src->ScanLine(iy)[x].a) : 0;
  };
  std::vector<int64_t> hsum(size_t(cw) * size_t(ch));
  std::vector<int64_t> prefix(size_t(std::max(cw, ch)) + 1);
  for (int y = c.top; y < c.bottom; ++y) {
    for (int x = c.left; x < c.right; ++x) prefix[size_t(x - c.left) + 1] = prefix[size_t(x - c.left)] + alphaAt(x, y);
    for (int x = c.left; x < c.right; ++x) {
      const int lo = std::max(c.left, x - n + 1) - c.left, hi = std::min(c.right - 1, x + n) - c.left;
      // The window holds up to 2 * n cells but the sum is divided by n only, so each pass can
      // double the value. A fully opaque surrounding gives 510 here and 1020 after the columns,
      // which is then cut to 255. The glow is thus stronger than a plain average.
      hsum[size_t(y - c.top) * cw + (x - c.left)] = (prefix[size_t(hi) + 1] - prefix[size_t(lo)]) >> radius;
    }
  }
  for (int x = 0; x < cw; ++x) {
    for (int y = 0; y < ch; ++y) prefix[size_t(y) + 1] = prefix[size_t(y)] + hsum[size_t(y) * cw + x];
    for (int y = 0; y < ch; ++y) {
      const int lo = std::max(0, y - n + 1), hi = std::min(ch - 1, y + n);
      const int64_t v = (prefix[size_t(hi) + 1] - prefix[size_t(lo)]) >> radius;
      // The crop area is overwritten, not blended: each pixel becomes white with the computed
      // alpha.
      m_bitmap->ScanLine(c.top + y)[c.left + x] = SRGBColor{255, 255, 255, uint8_t(std::min<int64_t>(255, v))};
    }
  }
  return 0;
}

// ---- vector drawing ----

int CVelmoraCanvas::SetPoint(SPoint p, SRGBColor c) {
  CAutoLock lock(m_mutex);
  // Points outside the crop are ignored and still return 0.
  if (m_bitmap && p.x >= m_crop.left && p.x < m_crop.right && p.y >= m_crop.top && p.y < m_crop.bottom)
    if (SRGBColor* row = m_bitmap->ScanLine(p.y)) row[p.x] = c;
  return 0;
}
int CVelmoraCanvas::SetPoint(int x, int y, SRGBColor c) { return SetPoint(SPoint{x, y}, c); }

SRGBColor CVelmoraCanvas::GetPoint(SPoint p) {
  CAutoLock lock(m_mutex);
  if (m_bitmap && p.x >= m_crop.left && p.x < m_crop.right && p.y >= m_crop.top && p.y < m_crop.bottom)
    if (SRGBColor* row = m_bitmap->ScanLine(p.y)) return row[p.x];
  return SRGBColor{};
}
SRGBColor CVelmoraCanvas::GetPoint(int x, int y) { return GetPoint(SPoint{x, y}); }

bool CVelmoraCanvas::CropLine(SPoint& a, SPoint& b) {
  if (Empty(m_crop)) return false;
  // The right and bottom limits are made inclusive because they serve as end points of the line.
  const int L = m_crop.left, R = m_crop.right - 1, T = m_crop.top, B = m_crop.bottom - 1;
  const auto inside = [&](SPoint p) { return p.x >= L && p.x <= R && p.y >= T && p.y <= B; };
  if (inside(a) && inside(b)) return true;
  if (a == b) return false;
  if ((a.x < L && b.x < L) || (a.x > R && b.x > R)) return false;
  // x (y1 - y2) + y (x2 - x1) + (x1 y2 - x2 y1) = 0
  const int64_t A = int64_t(a.y) - b.y, Bc = int64_t(b.x) - a.x, Cc = int64_t(a.x) * b.y - int64_t(b.x) * a.y;
  const bool vertical = a.x == b.x;
  for (SPoint* p : {&a, &b}) {
    if (p->x < L || p->x > R) {
      p->x = p->x < L ? L : R;
      // A horizontal line keeps its y and a vertical one has no single y for an x, so neither is
      // recomputed.
      if (A != 0 && Bc != 0) p->y = int(-(p->x * A + Cc) / Bc);
    }
  }
  // This test has to follow the horizontal cut, because moving the ends to the side borders can
  // put both above or below the crop.
  if ((a.y < T && b.y < T) || (a.y > B && b.y > B)) return false;
  for (SPoint* p : {&a, &b}) {
    if (p->y < T || p->y > B) {
      p->y = p->y < T ? T : B;
      if (!vertical && A != 0) p->x = int(-(p->y * Bc + Cc) / A);
    }
  }
  return true;
}

int CVelmoraCanvas::Line(SPoint a, SPoint b, SRGBColor c) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !CropLine(a, b)) return 0;
  CDIBGuard guard(m_lock);
  // Every pixel is checked against the crop rectangle: clipping works on whole pixels.
  const auto put = [&](int x, int y) {
    if (x >= m_crop.left && x < m_crop.right && y >= m_crop.top && y < m_crop.bottom)
      if (SRGBColor* row = m_bitmap->ScanLine(y)) row[x] = c;
  };
  const int dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) {
    put(a.x, a.y);
    return 0;
  }
  // With at most one pixel between the ends, they are the whole line.
  if (std::abs(dx) <= 1 && std::abs(dy) <= 1) {
    put(a.x, a.y);
    put(b.x, b.y);
    return 0;
  }
  // Drawing starts at the upper end, so y only ever increases and swapping the arguments of a
  // sloping line gives the same pixels.
  SPoint p = a.y <= b.y ? a : b;
  const SPoint q = a.y <= b.y ? b : a;
  const int X = std::abs(dx) + 1, Y = std::abs(dy) + 1;
  const int xStep = q.x < p.x ? -1 : 1;
  const bool yMajor = X < Y;
  const int major = yMajor ? Y : X, minor = yMajor ? X : Y;
  // The error starts at half the minor length, which centres the steps. From (0,0) to (5,1) the
  // counts are 6 and 2, and the row changes after three pixels: x 0 to 2 on row 0, x 3 to 5 on row
  // 1.
  int error = minor / 2;
  for (int i = 0; i < major; ++i) {
    put(p.x, p.y);
    if (yMajor) ++p.y; else p.x += xStep;
    if (minor + error >= major) {
      if (yMajor) p.x += xStep; else ++p.y;
      error = error + minor - major;
    } else {
      error += minor;
    }
  }
  return 0;
}

int CVelmoraCanvas::Line(int x1, int y1, int x2, int y2, SRGBColor c) { return Line(SPoint{x1, y1}, SPoint{x2, y2}, c); }

// Draws a line against a horizon that holds, for each bitmap column, the smallest y drawn so far.
// Lines are to be passed from front to back, since a later line shows only above earlier ones. The
// horizon needs exactly one entry per column, or nothing is drawn; an entry of the bitmap height
// or more leaves its column fully open.
int CVelmoraCanvas::LineBBuffer(SPoint a, SPoint b, SRGBColor c, velmora::CLiteArray<int>& horizon, SRGBColor hidden) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap) return 0;
  const int width = m_bitmap->GetWidth();
  if (horizon.Count() != width || !CropLine(a, b)) return 0;
  CDIBGuard guard(m_lock);
  int* hz = horizon.GetPtr();
  // The walk starts at the lower end and goes up, so a steep line keeps lowering its column's
  // horizon value and its further pixels stay visible.
  SPoint p = a.y >= b.y ? a : b;
  const SPoint q = a.y >= b.y ? b : a;
  const int X = std::abs(q.x - p.x) + 1, Y = std::abs(q.y - p.y) + 1;
  const int xStep = q.x < p.x ? -1 : 1;
  const bool yMajor = X < Y;
  const int major = yMajor ? Y : X, minor = yMajor ? X : Y;
  int error = minor / 2;
  for (int k = major; k >= 1; --k) {
    const int x = p.x, y = p.y;
    if (x >= m_crop.left && x < m_crop.right && y >= m_crop.top && y < m_crop.bottom) {
      SRGBColor& px = m_bitmap->ScanLine(y)[x];
      // Above the horizon the pixel is visible and becomes the new limit of its column. A pixel
      // that only clears a neighbouring column is drawn too, but leaves the horizon as it is.
      if (y < hz[x]) {
        hz[x] = y;
        px = c;
      } else if ((x > 0 && y < hz[x - 1]) || (x < width - 1 && y < hz[x + 1])) {
        px = c;
      } else if (hidden.a != 0 && ((k / 4) & 1) == 0 && !(px == c)) {
        px = hidden;
      }
    }
    if (yMajor) --p.y; else p.x += xStep;
    if (minor + error >= major) {
      if (yMajor) p.x += xStep; else --p.y;
      error = error + minor - major;
    } else {
      error += minor;
    }
  }
  return 0;
}

void CVelmoraCanvas::FillTriangle(SPoint apex, SPoint baseA, SPoint baseB, SPoint tApex, SPoint tA, SPoint tB,
                                  IVelmoraDIB* texture) {
  // The affine map from the canvas onto the texture, from the three vertex pairs.
  const double x1 = baseA.x - apex.x, y1 = baseA.y - apex.y, x2 = baseB.x - apex.x, y2 = baseB.y - apex.y;
  const double det = x1 * y2 - x2 * y1;
  // A triangle without area has no inverse map and draws nothing.
  if (det == 0) return;
  const double u1 = tA.x - tApex.x, v1 = tA.y - tApex.y, u2 = tB.x - tApex.x, v2 = tB.y - tApex.y;
  // (u, v) = tApex + M (x - apex.x, y - apex.y)
  const double mux = (u1 * y2 - u2 * y1) / det, muy = (u2 * x1 - u1 * x2) / det;
  const double mvx = (v1 * y2 - v2 * y1) / det, mvy = (v2 * x1 - v1 * x2) / det;
  const int tw = texture->GetWidth(), th = texture->GetHeight();
  // The row count uses baseA alone, so baseA and baseB must lie on the same row; DrawPolygon
  // ensures this by splitting at the middle vertex.
  const int rows = std::abs(baseA.y - apex.y);
  const int dir = baseA.y >= apex.y ? 1 : -1;
  SStepper left(apex.x, baseA.x, rows), right(apex.x, baseB.x, rows);
  for (int r = 0; r <= rows; ++r, left.Step(), right.Step()) {
    const int y = apex.y + r * dir;
    if (y < m_crop.top || y >= m_crop.bottom) continue;
    // The base points may come in either order, so the edges are sorted on each row.
    int x0 = std::min(left.value, right.value), x1e = std::max(left.value, right.value);
    x0 = std::max(x0, m_crop.left);
    x1e = std::min(x1e, m_crop.right - 1);
    SRGBColor* row = m_bitmap->ScanLine(y);
    if (!row) continue;
    for (int x = x0; x <= x1e; ++x) {
      const double dxp = x - apex.x, dyp = y - apex.y;
      const double u = tApex.x + mux * dxp + muy * dyp, v = tApex.y + mvx * dxp + mvy * dyp;
      // The small addend keeps a coordinate that is whole in theory, but was computed a trace too
      // low, from dropping to the previous texel.
      row[x] = Texel(texture, tw, th, int64_t(std::floor(u + 1e-9)), int64_t(std::floor(v + 1e-9)));
    }
  }
}

int CVelmoraCanvas::DrawPolygon(SPoint p0, SPoint p1, SPoint p2, SPoint t0, SPoint t1, SPoint t2,
                                IVelmoraDIB* texture) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !texture || texture->GetWidth() <= 0 || texture->GetHeight() <= 0) return 0;
  CDIBGuard g1(m_lock), g2(LockOf(texture));
  SPoint v[3] = {p0, p1, p2}, t[3] = {t0, t1, t2};
  // The vertices are sorted from top to bottom, and the texture points swap along with them so
  // each keeps its vertex.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2 - i; ++j)
      if (v[j + 1].y < v[j].y) {
        std::swap(v[j], v[j + 1]);
        std::swap(t[j], t[j + 1]);
      }
  const int k = v[1].y - v[0].y, n = v[2].y - v[0].y;
  // The point on the long edge at the height of the middle vertex. With heights 0, 4 and 10 it
  // lies 4/10 of the way. It cuts the triangle into two with a horizontal base each.
  const SPoint split = InterpolatePoint(v[0], v[2], k, n);
  const SPoint tSplit = InterpolatePoint(t[0], t[2], k, n);
  // The split point's own texture position keeps the map of the whole triangle.
  FillTriangle(v[0], v[1], split, t[0], t[1], tSplit, texture);
  // The lower half is filled from its bottom vertex upwards to the same base row.
  FillTriangle(v[2], v[1], split, t[2], t[1], tSplit, texture);
  return 0;
}

int CVelmoraCanvas::VectorDrawRect(SPoint a, SPoint b, SPoint c, SPoint d, IVelmoraDIB* texture, SRect part) {
  CAutoLock lock(m_mutex);
  // The corners run a top left, b top right, c bottom left, d bottom right, so d is opposite a.
  // The two triangles share the diagonal from b to c.
  DrawPolygon(a, b, c, SPoint{part.left, part.top}, SPoint{part.right, part.top}, SPoint{part.left, part.bottom},
              texture);
  DrawPolygon(d, c, b, SPoint{part.right, part.bottom}, SPoint{part.left, part.bottom}, SPoint{part.right, part.top},
              texture);
  return 0;
}

int CVelmoraCanvas::Draw3DPlaneV(SPoint p1, int h1, SPoint p2, int h2, IVelmoraDIB* texture, SRect part) {
  CAutoLock lock(m_mutex);
  part = part * Bounds(texture);
  if (!m_bitmap || !texture || h1 <= 0 || h2 <= 0 || p1.x == p2.x || Empty(part)) return 0;
  const int n = std::abs(p2.x - p1.x), dir = p2.x > p1.x ? 1 : -1;
  std::vector<int> table(size_t(n) + 1, 0);
  // Assigns a texture column to each step away from p1, using the ratio of the side heights so
  // that the columns can be spaced unevenly for perspective. Equal heights give the middle value
  // 32768.
  FillIntervalExp(table.data(), 0, fixpoint<16>::FromInt(n), 0, fixpoint<16>::FromInt(part.Width()),
                  fixpoint<16>(int32_t(int64_t(h2) * 65536 / (h1 + h2))));
  CDIBGuard g1(m_lock), g2(LockOf(texture));
  SStepper top(p1.y, p2.y, n), bottom(p1.y + h1, p2.y + h2, n);
  for (int i = 0; i < n; ++i, top.Step(), bottom.Step()) {
    const int x = p1.x + i * dir;
    if (x < m_crop.left || x >= m_crop.right || bottom.value <= top.value) continue;
    const int column = std::clamp(part.left + table[size_t(i)], part.left, part.right - 1);
    // The texture height is spread over this column's own height, in 16.16, because the height
    // changes from column to column.
    const int64_t step = BaseMulFraction(part.Height(), 65536, bottom.value - top.value);
    int64_t pos = int64_t(part.top) * 65536;
    int y = top.value;
    if (y < m_crop.top) {
      // Rows above the crop are skipped in one jump, and the texture position advances by the same
      // number of rows.
      pos += step * (m_crop.top - y);
      y = m_crop.top;
    }
    for (; y < bottom.value && y < m_crop.bottom; ++y, pos += step) {
      const int row = std::clamp(int(pos >> 16), part.top, part.bottom - 1);
      m_bitmap->ScanLine(y)[x] = texture->ScanLine(row)[column];
    }
  }
  return 0;
}

int CVelmoraCanvas::Draw3DPlaneH(SPoint p1, int w1, SPoint p2, int w2, IVelmoraDIB* texture, SRect part) {
  CAutoLock lock(m_mutex);
  part = part * Bounds(texture);
  // Unlike the vertical plane, the first edge has to lie above the second one.
  if (!m_bitmap || !texture || w1 <= 0 || w2 <= 0 || p1.y >= p2.y || Empty(part)) return 0;
  const int n = p2.y - p1.y;
  std::vector<int> table(size_t(n) + 1, 0);
  FillIntervalExp(table.data(), 0, fixpoint<16>::FromInt(n), 0, fixpoint<16>::FromInt(part.Height()),
                  fixpoint<16>(int32_t(int64_t(w2) * 65536 / (w1 + w2))));
  CDIBGuard g1(m_lock), g2(LockOf(texture));
  SStepper left(p1.x, p2.x, n), right(p1.x + w1, p2.x + w2, n);
  for (int i = 0; i < n; ++i, left.Step(), right.Step()) {
    const int y = p1.y + i;
    if (y < m_crop.top || y >= m_crop.bottom || right.value <= left.value) continue;
    const int row = std::clamp(part.top + table[size_t(i)], part.top, part.bottom - 1);
    // Twenty fraction bits keep the error small across wide rows. A part 64 wide over 128 pixels
    // gives 524288, half a texel per pixel.
    const int64_t step = (int64_t(part.Width()) << 20) / (right.value - left.value);
    int64_t pos = int64_t(part.left) << 20;
    int x = left.value;
    if (x < m_crop.left) {
      pos += step * (m_crop.left - x);
      x = m_crop.left;
    }
    SRGBColor* to = m_bitmap->ScanLine(y);
    const SRGBColor* from = texture->ScanLine(row);
    for (; x < right.value && x < m_crop.right; ++x, pos += step)
      to[x] = from[std::clamp(int(pos >> 20), part.left, part.right - 1)];
  }
  return 0;
}

int CVelmoraCanvas::DrawGradient(SRect r, SRGBColor topLeft, SRGBColor topRight, SRGBColor bottomLeft,
                                 SRGBColor bottomRight, SRect* clip, int radius, bool alpha, bool border) {
  CAutoLock lock(m_mutex);
  if (!m_bitmap || !m_utils) return -1;
  const SRect window = clip ? *clip * m_crop : m_crop;
  if (Empty(window) || Empty(r)) return 0;
  IVelmoraLineUtils* u = m_utils.get();
  const int height = r.Height(), width = r.Width();
  const int hstep = width > 0 ? 65536 / width : 0;
  // Dividing by one less than the height lets the last row reach the bottom colours. For height 5
  // the step is 16384, so row offset 2 gives weight 128 and offset 4 gives 256.
  const int vstep = 65536 / std::max(height - 1, 1);
  const auto sides = [&](int y, SRGBColor& left, SRGBColor& right) {
    const int v = std::clamp(int((int64_t(y - r.top) * vstep) >> 8), 0, 256);
    left = C(BaseMix32(U(topLeft), U(bottomLeft), v));
    right = C(BaseMix32(U(topRight), U(bottomRight), v));
  };
  const auto ramp = [&](SRGBColor* row, int lo, int hi, SRGBColor left, SRGBColor right) {
    // The rectangle's own edges are passed along with the clipped run, so clipping does not shift
    // or squeeze the colour ramp.
    const int cs = std::max(lo, window.left), ce = std::min(hi, window.right);
    if (alpha)
      u->DrawGradientAlpha(row, r.left, cs, r.right, ce, left, right, hstep);
    else
      u->DrawGradient(row, r.left, cs, r.right, ce, left, right, hstep);
  };
  CDIBGuard guard(m_lock);
  if (radius <= 0) {
    // Four equal corners need no interpolation, so the rows are filled with a single colour.
    if (topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight) {
      const SRect a = r * window;
      if (!Empty(a))
        for (int y = a.top; y < a.bottom; ++y) {
          SRGBColor* row = m_bitmap->ScanLine(y) + a.left;
          if (alpha) u->FillLine32Alpha(row, topLeft, a.Width()); else u->FillLine32(row, topLeft, a.Width());
        }
      return 0;
    }
    for (int y = std::max(r.top, window.top); y < std::min(r.bottom, window.bottom); ++y) {
      SRGBColor left, right;
      sides(y, left, right);
      ramp(m_bitmap->ScanLine(y), r.left, r.right, left, right);
    }
    return 0;
  }
  const int a = radius;
  const int middle = (r.top + r.bottom) / 2;
  // How far a row is drawn in from the sides at the rounded corners, from the circle equation.
  // With radius 10 and the row 4 below the top, d is 6 and the inset 10 - sqrt(64) = 2. Rows
  // between the corner zones return 0.
  const auto inset = [&](int y) {
    int d = 0;
    if (y < r.top + a) d = r.top + a - y;
    else if (y >= r.bottom - a) d = r.bottom - a - y;
    if (d == 0 && y >= r.top + a && y < r.bottom - a) return 0;
    const int64_t sq = int64_t(a) * a - int64_t(d) * d;
    return a - BaseSqrt(int(std::clamp<int64_t>(sq, 0, int64_t(INT32_MAX))));
  };
  // The first pass goes down from the top and the second up from the bottom, so previous is always
  // the inset of the row nearer the outer edge. For rows 0 to 9 they cover 0 to 5 and 9 to 6; no
  // row is blended twice.
  for (int pass = 0; pass < 2; ++pass) {
    int previous = -1;
    const int first = pass == 0 ? r.top : r.bottom - 1;
    const int last = pass == 0 ? middle : middle + 1;
    const int step = pass == 0 ? 1 : -1;
    for (int y = first; pass == 0 ? y <= last : y >= last; y += step) {
      const int e = std::clamp(inset(y), 0, std::max(0, width / 2 + 1));
      const int lo = r.left + e, hi = r.right - e;
      if (y < window.top || y >= window.bottom || y < r.top || y >= r.bottom || lo >= hi) {
        // Skipped rows still record their inset, so the soft edge of the first visible row does
        // not depend on the clip.
        previous = e;
        continue;
      }
      SRGBColor left, right;
      sides(y, left, right);
      SRGBColor* row = m_bitmap->ScanLine(y);
      if (!border) {
        ramp(row, lo, hi, left, right);
      } else {
        // The soft run is as long as the change of inset since the previous row, plus one, which
        // follows the slope of the arc. The outermost row has no predecessor and is softened over
        // its whole length, half from each side.
        const int s = previous < 0 ? (hi - lo + 1) / 2 : std::abs(e - previous) + 1;
        SRGBColor softLeft = left, softRight = right;
        // Edge pixels are blended at half strength: half the colour's alpha in alpha mode,
        // otherwise 128.
        softLeft.a = alpha ? uint8_t(left.a / 2) : 128;
        softRight.a = alpha ? uint8_t(right.a / 2) : 128;
        const int leftEnd = std::min(hi, lo + s), rightStart = std::max(lo, hi - s);
        ramp(row, leftEnd, rightStart, left, right);
        const int cs1 = std::max(lo, window.left), ce1 = std::min(leftEnd, window.right);
        if (cs1 < ce1) u->FillLine32Alpha(row + cs1, softLeft, ce1 - cs1);
        const int cs2 = std::max(rightStart, window.left), ce2 = std::min(hi, window.right);
        if (cs2 < ce2) u->FillLine32Alpha(row + cs2, softRight, ce2 - cs2);
      }
      previous = e;
    }
  }
  return 0;
}
