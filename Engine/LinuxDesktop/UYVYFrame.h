// The packed 4:2:2 frame the video view shows: per pixel pair one 32-bit word whose
// bytes in memory are U, Y0, V, Y1; rows are a stride apart that is 2 × width rounded up
// to 16 bytes. Packing planar 4:2:0 takes chroma row r / 2 for picture row r; an odd last
// column is not written. Black is the word 0x00800080 (mid chroma, zero luma).
//
// Pure functions; any thread. Callers check that the planes and the output hold what the
// sizes say.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// ((2 × width + 15) / 16) × 16 bytes; 0 for a width below 1.
int UYVYStride(int width);

struct SPlanarPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int yPitch = 0;   // bytes between luma rows
  int uvPitch = 0;  // bytes between chroma rows (both chroma planes)
};

// Writes the width / 2 pairs of each of height rows of picture into out (rows stride
// bytes apart, from the top).
void PackI420ToUYVY(const SPlanarPicture& picture, int width, int height, uint8_t* out, int stride);
// Fills the width / 2 pairs of each of height rows with black.
void FillUYVYBlack(uint8_t* out, int stride, int width, int height);

}  // namespace velmora
