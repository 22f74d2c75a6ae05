// The 32-bit pixel, the image (anything with a size that can be drawn as a picture) and
// the bitmap: a rectangle of pixels in memory that the bitmap owns or borrows. The bitmap
// does no drawing itself; the canvas and the row primitives do.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// One pixel: bytes blue, green, red, alpha in memory order (alpha 255 is opaque). Read as
// a little-endian 32-bit word it is 0xAARRGGBB.
struct SRGBColor {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;

  friend bool operator==(const SRGBColor&, const SRGBColor&) = default;
};
static_assert(sizeof(SRGBColor) == 4 && offsetof(SRGBColor, a) == 3);

// A colour for arithmetic beyond one byte (tints, skin colours): four signed 16-bit
// components in the order blue, green, red, alpha; 256 reproduces what it multiplies.
struct SRGB16Color {
  int16_t b = 0;
  int16_t g = 0;
  int16_t r = 0;
  int16_t a = 0;

  friend bool operator==(const SRGB16Color&, const SRGB16Color&) = default;
};
static_assert(sizeof(SRGB16Color) == 8);

// Anything that can be drawn as a picture; it only tells its size.
class IVelmoraImage : public CInherits0 {
 public:
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
};
typedef Var<IVelmoraImage, CVIDTemplate<GID_IVelmoraImage>> VVelmoraImage;

// A bitmap of SRGBColor pixels.
//
// Rows: with a positive pitch row y starts at surface + y * pitch (top-down, reported as
// inverted); with a negative pitch at surface + (height - 1 - y) * |pitch| (bottom-up, as
// in a BMP file).
//
// Init(width, height, orientation, buffer, pitch): the pitch is `pitch` when above 0,
// else 4 * width; orientation < 0 stores it negative (bottom-up). With a buffer the
// caller's memory is used as it is and never freed; without one the bitmap owns its
// memory, zero-filled whenever it is (re)allocated; the same size and no new buffer keep
// memory and pixels. 0, or -5 for a negative size, a size beyond 16,384 a side or 2^26
// pixels, or no memory; a failed Init leaves the bitmap as it was.
//
// ScanLine(line): the first pixel of a row, null outside 0 .. height - 1 or without
// memory; it takes no lock, so a bitmap is never re-sized while another thread draws.
class IVelmoraDIB : public CInherits1<IVelmoraImage, CVIDTemplate<GID_IVelmoraImage>> {
 public:
  virtual SRGBColor* ScanLine(int line) = 0;
  // The lowest address of the pixel memory (not necessarily row 0).
  virtual SRGBColor* GetSurface() = 0;
  // Bytes from row to row, never negative.
  virtual int GetPitch() = 0;
  // 1 for top-down rows (positive pitch), else 0.
  virtual int IsInverted() = 0;
  virtual int Init(int width, int height, int orientation, SRGBColor* buffer, int pitch) = 0;
};
typedef Var<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>> VVelmoraDIB;
