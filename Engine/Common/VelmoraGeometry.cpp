/*
 * Does the integer arithmetic behind points, sizes, rectangles and intervals, reducing larger
 * operations to a few small ones. Rectangle hit tests, subtraction and blit clipping go through
 * the intersection, projection runs axis by axis through one rounding helper, and turns are first
 * reduced to 0 to 3. Coordinate sums wrap through the unsigned helpers, while areas and projection
 * products use 64 bits. Rectangles or intervals that only touch do not count as overlapping.
 */
#include "Engine/Common/VelmoraGeometry.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Engine/Common/VelmoraNumeric.h"

namespace {

// 32-bit two's complement arithmetic without signed overflow.
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t Neg32(int32_t a) { return int32_t(uint32_t(0) - uint32_t(a)); }

// The % operator keeps the dividend's sign, so the remainder is lifted and reduced again: -1
// becomes 3, one turn back being three forward.
int Quarter(int r) { return ((r % 4) + 4) % 4; }

// Widening before the subtraction keeps sides beyond INT32_MAX exact, where Width and Height would
// wrap.
int64_t Area(const SRect& r) { return (int64_t(r.right) - r.left) * (int64_t(r.bottom) - r.top); }

// One coordinate of SRect::Project: t0 + round((t1 - t0) * (v - s0) / (s1 - s0)).
int32_t ProjectAxis(int32_t v, int32_t s0, int32_t s1, int32_t t0, int32_t t1) {
  const int64_t n = (int64_t(t1) - t0) * (int64_t(v) - s0);
  const int64_t w = int64_t(s1) - s0;
  const int64_t h = w / 2;
  // Half of w is added on n's side of zero before the truncating division: for w = 10, n = 5 gives
  // 1 and n = -5 gives -1. Callers must rule out w = 0.
  const int64_t q = (n >= 0 ? n + h : n - h) / w;
  return Add32(t0, int32_t(uint32_t(uint64_t(q))));
}

uint32_t Word(const SGUID& g, int i) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(&g) + 4 * i, 4);
  return w;
}

}  // namespace

SPoint SPoint::Rotate(int r) const {
  switch (Quarter(r)) {
    case 1:
      return SPoint{Neg32(y), x};
    case 2:
      return SPoint{Neg32(x), Neg32(y)};
    case 3:
      return SPoint{y, Neg32(x)};
    default:
      return *this;
  }
}

SSize SSize::Rotate(int r) const { return (Quarter(r) & 1) ? SSize{height, width} : *this; }

SSize SSize::Normalize(int max) const {
  SSize s = *this;
  const int g = BaseNod(s.width, s.height);
  if (g > 0) {
    s.width /= g;
    s.height /= g;
  }
  if (max > 0) {
    bool halved = false;
    // Halving truncates: (16, 9) with max 10 becomes (8, 4), whose new common factor the second
    // reduction removes. A thin side can reach 0, as (100, 1) ends at (6, 0).
    while (s.width > max || s.height > max) {
      s.width /= 2;
      s.height /= 2;
      halved = true;
    }
    if (halved) {
      const int g2 = BaseNod(s.width, s.height);
      if (g2 > 0) {
        s.width /= g2;
        s.height /= g2;
      }
    }
  }
  return s;
}

SSize PictureAspectOf(int64_t width, int64_t height, int64_t pixelX, int64_t pixelY) {
  constexpr int64_t kSide = 0xFFFFFFFF;  // every factor fits 32 bits, so no product overflows
  if (width <= 0 || height <= 0 || pixelX <= 0 || pixelY <= 0 || width > kSide || height > kSide ||
      pixelX > kSide || pixelY > kSide)
    return SSize{};
  const int64_t g = std::gcd(pixelX, pixelY);
  uint64_t x = uint64_t(width) * uint64_t(pixelX / g), y = uint64_t(height) * uint64_t(pixelY / g);
  const uint64_t common = std::gcd(x, y);
  x /= common;
  y /= common;
  // Both sides shift together to keep the ratio nearly the same; a very thin aspect can lose its
  // short side, which then returns (0, 0).
  while (x > 0x7FFFFFFF || y > 0x7FFFFFFF) {
    x >>= 1;
    y >>= 1;
  }
  if (x == 0 || y == 0) return SSize{};
  return SSize{int32_t(x), int32_t(y)};
}

int32_t SRect::Width() const { return Sub32(right, left); }
int32_t SRect::Height() const { return Sub32(bottom, top); }

SRect SRect::operator+(const SRect& b) const {
  return SRect{std::min(left, b.left), std::min(top, b.top), std::max(right, b.right),
               std::max(bottom, b.bottom)};
}

SRect SRect::operator*(const SRect& b) const {
  const SRect r{std::max(left, b.left), std::max(top, b.top), std::min(right, b.right),
                std::min(bottom, b.bottom)};
  // The empty result sits at the left operand's corner, so operand order matters; ComplexCrop
  // relies on it.
  if (r.right < r.left || r.bottom < r.top) return SRect{left, top, left, top};
  return r;
}

bool SRect::HitTest(const SRect& b) const {
  const SRect i = *this * b;
  return i.right > i.left && i.bottom > i.top;
}

SRect SRect::Expand(SPoint p) const {
  return SRect{std::min(left, p.x), std::min(top, p.y), std::max(right, p.x), std::max(bottom, p.y)};
}

void SRect::Disjunction(const SRect& b, SRect& a1, SRect& a2, SRect& a3, SRect& a4) const {
  const SRect i = b * *this;
  // The side bands span only the overlap's height, so no two bands overlap: {0, 0, 10, 10} minus
  // {2, 3, 5, 6} gives a2 = {0, 3, 2, 6}. This rectangle is read between the writes, so it must
  // not double as a1, a2 or a3.
  if (i.right > i.left && i.bottom > i.top) {
    a1 = SRect{left, top, right, i.top};
    a2 = SRect{left, i.top, i.left, i.bottom};
    a3 = SRect{i.right, i.top, right, i.bottom};
    a4 = SRect{left, i.bottom, right, bottom};
  } else {
    a1 = *this;
    a2 = a3 = a4 = SRect{};
  }
}

SPoint SRect::Project(SPoint p, const SRect& t) const {
  if (right == left || bottom == top) return SPoint{t.left, t.top};
  return SPoint{ProjectAxis(p.x, left, right, t.left, t.right), ProjectAxis(p.y, top, bottom, t.top, t.bottom)};
}

SRect SRect::ProjectRect(const SRect& s, const SRect& t) const {
  const SPoint a = Project(SPoint{s.left, s.top}, t);
  const SPoint b = Project(SPoint{s.right, s.bottom}, t);
  return SRect{a.x, a.y, b.x, b.y};
}

SRect SRect::Superposition(const SRect& a, const SRect& b, const SRect& c) const {
  // When this rectangle has positive width and height, the inner call returns a itself, since its
  // corners land on a's; b then maps that to c.
  return b.ProjectRect(ProjectRect(*this, a), c);
}

SRect SRect::Rotate(int r) const {
  const int32_t w = Width();
  const int32_t h = Height();
  switch (Quarter(r)) {
    case 1:
      // The old left edge becomes the right edge: {10, 20, 14, 26} turns into {4, 20, 10, 24}.
      return SRect{Sub32(left, h), top, left, Add32(top, w)};
    case 2:
      return SRect{Sub32(left, w), Sub32(top, h), left, top};
    case 3:
      return SRect{left, Sub32(top, w), Add32(left, h), top};
    default:
      return *this;
  }
}

SRect SRect::Rotate(int r, SPoint p) const {
  // Both corners turned about p; the result spans them.
  const SPoint a = SPoint{Sub32(left, p.x), Sub32(top, p.y)}.Rotate(r);
  const SPoint b = SPoint{Sub32(right, p.x), Sub32(bottom, p.y)}.Rotate(r);
  // A turn can reverse the corners' order on either axis, so the edges are sorted again.
  return SRect{Add32(std::min(a.x, b.x), p.x), Add32(std::min(a.y, b.y), p.y), Add32(std::max(a.x, b.x), p.x),
               Add32(std::max(a.y, b.y), p.y)};
}

SRect SRect::Rotate(int r, const SRect& frame) const {
  // The frame is turned about the same pivot as the sub-rectangle, so that a frame
  // anywhere keeps the sub-rectangle's place inside it.
  const SRect turned = Rotate(r, SPoint{});
  const SRect f = frame.Rotate(r, SPoint{});
  return SRect{Sub32(turned.left, f.left), Sub32(turned.top, f.top), Sub32(turned.right, f.left),
               Sub32(turned.bottom, f.top)};
}

void SRect::ComplexCrop(SRect& src, SPoint& dst) const {
  const SRect d{dst.x, dst.y, Add32(dst.x, src.Width()), Add32(dst.y, src.Height())};
  // The destination is the left operand so that an empty overlap collapses onto dst. With clip {0,
  // 0, 100, 100}, src {10, 10, 30, 30} and dst (-5, 0), dst becomes (0, 0) and src {15, 10, 30,
  // 30}.
  const SRect i = d * *this;
  const int32_t dx = Sub32(src.left, dst.x);
  const int32_t dy = Sub32(src.top, dst.y);
  dst = SPoint{i.left, i.top};
  src = SRect{Add32(i.left, dx), Add32(i.top, dy), Add32(i.right, dx), Add32(i.bottom, dy)};
}

SInterval SInterval::operator*(const SInterval& b) const {
  return SInterval{std::max(begin, b.begin), std::min(end, b.end)};
}

bool SInterval::HitTest(const SInterval& b) const {
  return int64_t(std::min(end, b.end)) - std::max(begin, b.begin) > 0;
}

void SInterval::Disjunction(const SInterval& b, SInterval& a1, SInterval& a2) const {
  if (HitTest(b)) {
    a1 = SInterval{begin, b.begin};
    a2 = SInterval{b.end, end};
  } else {
    a1 = a2 = SInterval{};
  }
}

int32_t SInterval::GetPosition(int num, int den) const {
  return Add32(begin, BaseMulFraction(Sub32(end, begin), num, den));
}

SMoveInterval::SMoveInterval(int from, int to, int count_)
    : position(from),
      step(to > from ? 1 : (to < from ? -1 : 0)),
      error(0),
      distance(int32_t(uint32_t(to > from ? uint32_t(to) - uint32_t(from) : uint32_t(from) - uint32_t(to)))),
      count(count_) {
  // Halved as unsigned, so error stays non-negative even when a span beyond INT32_MAX makes
  // distance read as negative.
  error = int32_t(uint32_t(distance) / 2);
}

bool operator==(const SGUID& a, const SGUID& b) {
  for (int i = 0; i < 4; ++i)
    if (Word(a, i) != Word(b, i)) return false;
  return true;
}

bool operator!=(const SGUID& a, const SGUID& b) { return !(a == b); }

int BaseCompareGUIDs(const SGUID& a, const SGUID& b) { return a == b ? 1 : 0; }

SPoint InterpolatePoint(SPoint a, SPoint b, int num, int den) {
  if (den <= 0) return a;
  return SPoint{Add32(a.x, BaseMulFraction(Sub32(b.x, a.x), num, den)),
                Add32(a.y, BaseMulFraction(Sub32(b.y, a.y), num, den))};
}

int OptimizeInvalidates(SRect* rects, int count, int slack) {
  int i = 0;
  while (i < count) {
    const SRect a = rects[i];
    const int64_t areaPlusSlack = Area(a) + slack;
    bool taken = false;
    for (int j = 0; j < count && !taken; ++j) {
      if (j == i) continue;
      SRect& b = rects[j];
      if (a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom) {
        taken = true;
      } else {
        const SRect u = a + b;
        // Squares {0, 0, 10, 10} and {10, 0, 20, 10} merge without slack (200 <= 100 + 100); a gap
        // of 2 between them needs a slack of 20.
        if (Area(u) <= Area(b) + areaPlusSlack) {
          b = u;
          taken = true;
        }
      }
    }
    if (taken) {
      // Closing the gap keeps the order and puts the next rectangle at i, so i advances only when
      // nothing was removed.
      for (int k = i; k + 1 < count; ++k) rects[k] = rects[k + 1];
      --count;
    } else {
      ++i;
    }
  }
  return count;
}
