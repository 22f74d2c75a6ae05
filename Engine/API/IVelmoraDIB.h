// The 32-bit pixel and the bitmap made of them, as far as the media chain uses them (a
// video manager's thumbnail, a fill colour). The bitmap's drawing side belongs to the
// bitmap subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// One pixel: bytes blue, green, red, alpha in memory order (alpha 255 is opaque).
struct SRGBColor {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;

  friend bool operator==(const SRGBColor&, const SRGBColor&) = default;
};
static_assert(sizeof(SRGBColor) == 4 && offsetof(SRGBColor, a) == 3);

// A bitmap of SRGBColor pixels. Init: without bits it allocates its own pixels (pitch 4 x
// width when the pitch given is below 1); with bits it describes memory the caller owns,
// without copying (orientation 1 or -1 chooses the row order). 0 on success, -5 for a
// negative size or when memory is short. GetSurface: the first pixel.
class IVelmoraDIB : public CInherits0 {
 public:
  virtual int Init(int width, int height, int orientation, SRGBColor* bits, int pitch) = 0;
  virtual SRGBColor* GetSurface() = 0;
};
typedef Var<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>> VVelmoraDIB;
