// The video manager's picture buffer and its fill colour.
//
// CManagerVideoFrame: one pooled or queued picture. A CDestMediaBuffer made with one owner
// reference (the pool's, or the creator's for a frame no list owns), so that it counts
// as used while anybody else holds it (the queue, the decoder it was lent to, the held
// still). It carries the time, the flags and the media type of the picture in it.
//
// SYUVColor: an SRGBColor (B, G, R, A) in Y, U, V and alpha, integer arithmetic with an
// arithmetic right shift, each value clamped to 0..255:
//   Y = (29 B + 150 G + 77 R) >> 8,  U = (111 B - 73 G - 37 R + 32768) >> 8,
//   V = (158 R - 26 B - 132 G + 32768) >> 8;  alpha is kept.
// Opaque black gives Y 0, U 128, V 128.
//
// No lock: the video manager serialises every use under its own mutex.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/DestMediaBuffer.h"

struct SYUVColor {
  uint8_t y = 0;
  uint8_t u = 0;
  uint8_t v = 0;
  uint8_t a = 0;

  static SYUVColor FromRGB(SRGBColor c);
  // Y in the lowest byte, then U, V, alpha.
  uint32_t Packed() const { return uint32_t(y) | uint32_t(u) << 8 | uint32_t(v) << 16 | uint32_t(a) << 24; }
};

class CManagerVideoFrame : public CDestMediaBuffer {
 public:
  // size bytes of data; time none, flags kSampleNoTime, the given type.
  CManagerVideoFrame(int size, IVelmoraMediaType* type);

  void SetTimeFlagsType(int64_t time, uint32_t flags, IVelmoraMediaType* type);

  int64_t Time() const { return m_time; }
  uint32_t Flags() const { return m_flags; }
  IVelmoraMediaType* Type() const { return m_type.get(); }
  // References besides the owner's (the pool's).
  int32_t ExtraReferences() const;

 private:
  int64_t m_time = velmora::kMediaNoTime;
  uint32_t m_flags = velmora::kSampleNoTime;
  VVelmoraMediaType m_type;
};

typedef Var<CManagerVideoFrame, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> VManagerVideoFrame;

// |a - b| of two times without overflow, also when either is "no time".
inline uint64_t VideoTimeDistance(int64_t a, int64_t b) {
  return a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
}

// A new frame in services memory (the Var holds the owner reference), or null when the
// memory is refused.
VManagerVideoFrame VelmoraNewManagerVideoFrame(int size, IVelmoraMediaType* type);
