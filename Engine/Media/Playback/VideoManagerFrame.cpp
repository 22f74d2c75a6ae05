/*
 * Converts a fill colour to YUV and creates the reference-counted picture buffers, each carrying
 * its own time, flags and media type.
 */
#include "Engine/Media/Playback/VideoManagerFrame.h"

#include <algorithm>

namespace {

uint8_t Clamp8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

SYUVColor SYUVColor::FromRGB(SRGBColor c) {
  const int32_t b = c.b, g = c.g, r = c.r;
  SYUVColor out;
  // White shows the rounding: the Y weights add up to 256, giving 255. U gives (255 + 32768) >> 8
  // = 128, and V, whose weights cancel out, also 128.
  out.y = Clamp8((29 * b + 150 * g + 77 * r) >> 8);
  out.u = Clamp8((111 * b - 73 * g - 37 * r + 32768) >> 8);
  out.v = Clamp8((158 * r - 26 * b - 132 * g + 32768) >> 8);
  out.a = c.a;
  return out;
}

CManagerVideoFrame::CManagerVideoFrame(int size, IVelmoraMediaType* type) : CDestMediaBuffer(size, 1), m_type(type) {}

void CManagerVideoFrame::SetTimeFlagsType(int64_t time, uint32_t flags, IVelmoraMediaType* type) {
  m_time = time;
  m_flags = flags;
  VVelmoraMediaType held(type);  // the new type is held before the old one goes
  m_type = held;
}

int32_t CManagerVideoFrame::ExtraReferences() const { return m_iRC.load(std::memory_order_acquire) - 1; }

VManagerVideoFrame VelmoraNewManagerVideoFrame(int size, IVelmoraMediaType* type) {
  VManagerVideoFrame f(VelmoraNew<CManagerVideoFrame>(size, type));
  // A frame of size 0 needs no memory, so a missing allocation counts as failure only for a
  // positive size.
  if (f && size > 0 && !f->IsAllocated()) f = nullptr;
  return f;
}
