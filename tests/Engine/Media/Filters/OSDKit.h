// Helpers for the OSD tests: 32-bit bitmaps filled by a function, planar frames, PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMediaOps.h"

namespace velmora::test {

// A top-down bitmap of w x h whose pixel (x, y) is colour(x, y).
inline VVelmoraDIB MakeBitmap(int w, int h, const std::function<SRGBColor(int, int)>& colour) {
  VVelmoraDIB b(VelmoraCreate);
  if (!b || b->Init(w, h, 0, nullptr, 0) < 0) return nullptr;
  for (int y = 0; y < h; ++y) {
    SRGBColor* row = b->ScanLine(y);
    for (int x = 0; x < w; ++x) row[x] = colour(x, y);
  }
  return b;
}

// The engine's planar 4:2:0 layout of a w x h frame (Y, V, U).
inline SVelmoraYUVVideo PlanarLayout(int w, int h, SSize aspect = SSize{}) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{w, h}, aspect, 0, false);
  return v;
}

inline VVelmoraMediaType PlanarMediaType(const SVelmoraYUVVideo& v) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType t = types->VideoType(&v);
  return VVelmoraMediaType(t.get());
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

}  // namespace velmora::test
