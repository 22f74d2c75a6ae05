/*
 * Packs planar 4:2:0 pictures, or plain black, row by row into UYVY output.
 */
#include "Engine/LinuxDesktop/UYVYFrame.h"

namespace velmora {

int UYVYStride(int width) {
  if (width < 1) return 0;
  // Widening first keeps 2 * width from overflowing. Width 9 needs 18 bytes and gets (18 + 15) /
  // 16 * 16 = 32.
  return static_cast<int>((2 * int64_t(width) + 15) / 16 * 16);
}

void PackI420ToUYVY(const SPlanarPicture& p, int width, int height, uint8_t* out, int stride) {
  const int pairs = width / 2;
  for (int r = 0; r < height; ++r) {
    const uint8_t* y = p.y + ptrdiff_t(r) * p.yPitch;
    // Picture rows 2 and 3 both read chroma row 1, which doubles the chroma vertically.
    const uint8_t* u = p.u + ptrdiff_t(r / 2) * p.uvPitch;
    const uint8_t* v = p.v + ptrdiff_t(r / 2) * p.uvPitch;
    uint8_t* o = out + ptrdiff_t(r) * stride;
    for (int k = 0; k < pairs; ++k) {
      o[4 * k + 0] = u[k];
      o[4 * k + 1] = y[2 * k];
      o[4 * k + 2] = v[k];
      o[4 * k + 3] = y[2 * k + 1];
    }
  }
}

void FillUYVYBlack(uint8_t* out, int stride, int width, int height) {
  const int pairs = width / 2;
  for (int r = 0; r < height; ++r) {
    uint8_t* o = out + ptrdiff_t(r) * stride;
    for (int k = 0; k < pairs; ++k) {
      o[4 * k + 0] = 0x80;
      o[4 * k + 1] = 0x00;
      o[4 * k + 2] = 0x80;
      o[4 * k + 3] = 0x00;
    }
  }
}

}  // namespace velmora
