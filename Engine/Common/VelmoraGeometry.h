// Small value records the engine's interfaces pass positions, sizes, rectangles and
// ranges in, and the rectangle algebra on them: union, intersection, subtraction,
// projection between rectangles, quarter-turn rotation, blit clipping and merging of
// invalidated areas.
//
// Every operation is a pure function of its arguments: no state, no lock, any thread.
// Coordinates are signed 32-bit and wrap in 32-bit two's complement like the machine
// word they stand for; products and quotients that could leave 32 bits (projection,
// areas) are taken in 64 bits.
#pragma once

#include <cstdint>

struct SPoint {
  int32_t x = 0;
  int32_t y = 0;

  // r quarter turns (taken modulo 4) about the origin; one turn maps (x, y) to (-y, x).
  SPoint Rotate(int r) const;
  friend bool operator==(const SPoint&, const SPoint&) = default;
};

struct SSize {
  int32_t width = 0;
  int32_t height = 0;

  // Width and height swapped for an odd number of quarter turns.
  SSize Rotate(int r) const;
  // Reduced to lowest terms; then, with max > 0, halved while either side exceeds max
  // and reduced once more when any halving happened: (1920, 1080) gives (16, 9), and
  // (2, 1) with max 10.
  SSize Normalize(int max) const;
  friend bool operator==(const SSize&, const SSize&) = default;
};

// The picture aspect of a width x height picture whose pixels are pixelX : pixelY wide,
// in lowest terms (halved while a side exceeds 32 bits); (0, 0) when any of the four is
// not positive. 720 x 576 with pixels of 16:15 gives (4, 3).
SSize PictureAspectOf(int64_t width, int64_t height, int64_t pixelX, int64_t pixelY);

struct SRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const;
  int32_t Height() const;
  SPoint TopLeft() const { return SPoint{left, top}; }

  // Bounding box; empty rectangles take part like any other.
  SRect operator+(const SRect& b) const;
  // Intersection. A negative width or height gives the empty rectangle at this
  // rectangle's top-left corner; a width or height of exactly 0 stays.
  SRect operator*(const SRect& b) const;
  // The intersection has a width and a height above 0.
  bool HitTest(const SRect& b) const;
  // The smallest rectangle holding this one and p.
  SRect Expand(SPoint p) const;
  // This rectangle minus b as four bands: above, left of, right of and below the
  // intersection (bands may be empty). Without an overlap a1 is this rectangle and the
  // other three are {0, 0, 0, 0}.
  void Disjunction(const SRect& b, SRect& a1, SRect& a2, SRect& a3, SRect& a4) const;
  // Maps p from this rectangle to t, rounding half away from zero; a rectangle of
  // zero width or height maps everything to t's top-left corner.
  SPoint Project(SPoint p, const SRect& t) const;
  SRect ProjectRect(const SRect& s, const SRect& t) const;
  // Rectangle a mapped from b's space to c's space (through this rectangle).
  SRect Superposition(const SRect& a, const SRect& b, const SRect& c) const;
  // r quarter turns about the rectangle's own top-left corner.
  SRect Rotate(int r) const;
  // r quarter turns about the point p (the origin for every caller).
  SRect Rotate(int r, SPoint p) const;
  // The position of this sub-rectangle after the frame that holds it is turned by r
  // quarter turns and moved back to the frame's top-left corner at (0, 0) based
  // coordinates: for r = 1 a point (x, y) of a frame at the origin goes to
  // (frame height - y, x).
  SRect Rotate(int r, const SRect& frame) const;
  // Clips a blit of src to the destination point dst against this rectangle (the
  // clip); both are updated in place. An empty result leaves dst and collapses src.
  void ComplexCrop(SRect& src, SPoint& dst) const;

  friend bool operator==(const SRect&, const SRect&) = default;
};

struct SInterval {
  int32_t begin = 0;
  int32_t end = 0;

  // {max of the begins, min of the ends}; no emptiness test.
  SInterval operator*(const SInterval& b) const;
  bool HitTest(const SInterval& b) const;
  // When the intervals overlap: a1 = {begin, b.begin}, a2 = {b.end, end}; else both 0.
  void Disjunction(const SInterval& b, SInterval& a1, SInterval& a2) const;
  // begin + (end - begin) * num / den.
  int32_t GetPosition(int num, int den) const;

  friend bool operator==(const SInterval&, const SInterval&) = default;
};

// One integer stepping (an error-term line walk); the line and plane drawers advance
// it, this record only fixes its start.
struct SMoveInterval {
  int32_t position = 0;
  int32_t step = 0;  // +1, 0 or -1
  int32_t error = 0;
  int32_t distance = 0;
  int32_t count = 0;

  SMoveInterval() = default;
  SMoveInterval(int from, int to, int count);
};

// A 16-byte identifier: a 32-bit field, two 16-bit fields and eight bytes.
struct SGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
static_assert(sizeof(SGUID) == 16);

// Compared as four 32-bit words.
bool operator==(const SGUID& a, const SGUID& b);
bool operator!=(const SGUID& a, const SGUID& b);
// 1 when equal, else 0.
int BaseCompareGUIDs(const SGUID& a, const SGUID& b);

// a + (b - a) * num / den per coordinate; a when den <= 0.
SPoint InterpolatePoint(SPoint a, SPoint b, int num, int den);

// Merges invalidated rectangles in place: a rectangle inside another goes, and two
// whose bounding box is at most their two areas plus slack become that box. Returns
// the new count.
int OptimizeInvalidates(SRect* rects, int count, int slack);
