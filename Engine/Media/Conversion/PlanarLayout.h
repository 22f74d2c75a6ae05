// Checks of a planar 4:2:0 picture record before a converter walks a frame by it.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"

// Larger sides are refused by every converter, so every offset stays far inside 64 bits
// and every position inside the 16.16 fixed-point range.
constexpr int kPlanarMaxSide = 16384;

// True for a kind-1 record of even, positive size whose pitches hold a row and whose
// three planes all lie inside its frame size.
inline bool PlanarRecordFits(const SVelmoraYUVVideo& v) {
  const int h = v.height < 0 ? -v.height : v.height;
  if (v.valid != 1 || v.width <= 0 || h <= 0 || v.width > kPlanarMaxSide || h > kPlanarMaxSide || (v.width & 1) ||
      (h & 1))
    return false;
  if (v.pitchY < v.width || v.pitchUV < v.width / 2 || v.offsetU < 0 || v.offsetV < 0 || v.bufferSize <= 0)
    return false;
  const int64_t size = v.bufferSize;
  const int64_t luma = int64_t(v.pitchY) * (h - 1) + v.width;
  const int64_t chroma = int64_t(v.pitchUV) * (h / 2 - 1) + v.width / 2;
  return luma <= size && v.offsetU + chroma <= size && v.offsetV + chroma <= size;
}
