// CVelmoraVideoFilterSharpness (module "VelmoraVideoFilterSharpness",
// IVelmoraMediaSharpnessFilter 535): softens or sharpens the luma of planar 4:2:0 frames
// with a separable 7-tap kernel blended from a blur, the identity and a sharpening row by
// one level 0 to 100 (50 neutral, bypassed), written into a buffer taken from downstream.
//
// The kernel sums to 8192 (up to truncation). Each pass (rows, then columns through a
// transposition buffer) divides by 8192, truncating, and clamps to 0 .. 255; line ends
// repeat their first and last samples. The passes cover the picture rounded down to
// multiples of 8 each way; the luma outside that area, the whole luma of pictures of 16
// or fewer such columns or rows, and the chroma planes are copied from the source.
//
// Locking: the base's; SetSharp takes the filter's lock. The transposition buffer is made
// once per type, never per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Common/VideoTransAllocFilter.h"

// The kernel of a level (0 to 100): eight coefficients, the first always 0.
void SharpnessKernel(int level, int16_t kernel[8]);
// Luma of width x height filtered from source into destination with kernel; transpose
// holds at least width x height bytes.
void SharpnessPlane(const int16_t kernel[8], const uint8_t* source, uint8_t* destination, int width, int height,
                    int sourcePitch, int destinationPitch, uint8_t* transpose);

class CVelmoraVideoFilterSharpness
    : public CExtends1<CVideoTransAllocFilter, IVelmoraMediaSharpnessFilter,
                       CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>> {
 public:
  int SetSharp(int level) override;
  int GetSharp() override;

  const char* GetModuleName() override { return "VelmoraVideoFilterSharpness"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaSharpnessFilter; }

 protected:
  int IsFilterNeeded() override { return m_active ? 0 : 1; }
  int IsFilterUpdateNeeded() override { return m_dirty ? 0 : 1; }
  int FilterSetMediaType() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;

 private:
  void Prepare();

  int16_t m_kernel[8] = {};
  int m_level = 50;
  bool m_active = false;
  bool m_dirty = false;
  std::vector<uint8_t> m_transpose;
};
