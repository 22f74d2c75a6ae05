#include "Engine/Core/Bitmaps/VelmoraDIB.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {
constexpr int kBadSize = -5;

// Zero-filled services memory: the engine's services take it from the heap's zeroed
// allocation, which leaves pages fresh from the system as they are (any other services
// object fills it).
void* AllocZeroed(IVelmoraServices* services, int size) {
  if (auto* own = dynamic_cast<CVelmoraServices*>(services)) return own->AllocZeroedMemN(size);
  void* p = services->AllocMemN(size);
  if (p) std::memset(p, 0, size_t(size));
  return p;
}
}  // namespace

CVelmoraDIB::~CVelmoraDIB() { m_p->FreeMemN(m_owned); }

int CVelmoraDIB::GetWidth() {
  CAutoLock lock(m_mutex);
  return m_width;
}

int CVelmoraDIB::GetHeight() {
  CAutoLock lock(m_mutex);
  return m_height;
}

SRGBColor* CVelmoraDIB::ScanLine(int line) {
  if (line < 0 || line >= m_height || !m_surface) return nullptr;
  return reinterpret_cast<SRGBColor*>(reinterpret_cast<uint8_t*>(m_surface) + BaseScanLine(m_pitch, line, m_height));
}

SRGBColor* CVelmoraDIB::GetSurface() {
  CAutoLock lock(m_mutex);
  return m_surface;
}

int CVelmoraDIB::GetPitch() {
  CAutoLock lock(m_mutex);
  return m_pitch < 0 ? -m_pitch : m_pitch;
}

int CVelmoraDIB::IsInverted() {
  CAutoLock lock(m_mutex);
  return m_pitch > 0 ? 1 : 0;
}

int CVelmoraDIB::Init(int width, int height, int orientation, SRGBColor* buffer, int pitch) {
  CAutoLock lock(m_mutex);
  if (width < 0 || height < 0) return kBadSize;
  if (width > kVelmoraDIBMaxSide || height > kVelmoraDIBMaxSide || int64_t(width) * height > kVelmoraDIBMaxPixels)
    return kBadSize;
  const int64_t p = pitch > 0 ? int64_t(pitch) : int64_t(width) * 4;
  // Rows narrower than their pixels would overlap the next row: own memory for whole rows.
  const int64_t need = std::max(p, int64_t(width) * 4) * height;
  if (need > INT_MAX) return kBadSize;

  const bool resized = width != m_width || height != m_height;
  if (buffer) {
    if (resized || buffer != m_surface) {
      m_p->FreeMemN(m_owned);
      m_owned = nullptr;
      m_capacity = 0;
      m_surface = buffer;
      m_width = width;
      m_height = height;
    }
  } else if (resized || (m_owned && need > m_capacity)) {
    if (need == 0) {
      m_p->FreeMemN(m_owned);
      m_owned = nullptr;
      m_capacity = 0;
      m_surface = nullptr;
    } else {
      // Zeroed by the heap: a large block's pages cost nothing until a decoder or a
      // drawing writes them, so a picture that says more than its data holds stays cheap.
      void* block = AllocZeroed(m_p, int(need));
      if (!block) return kBadSize;  // the old block, size and pixels stay
      m_p->FreeMemN(m_owned);
      m_owned = block;
      m_capacity = need;
      m_surface = static_cast<SRGBColor*>(block);
    }
    m_width = width;
    m_height = height;
  }
  m_pitch = orientation < 0 ? -int(p) : int(p);
  return 0;
}
