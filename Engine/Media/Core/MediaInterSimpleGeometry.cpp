/*
 * Keeps a source and a destination rectangle with their rotations, and gives them out once both
 * have an area. Each media-type setter fills its own half through GetCoordInfo, which asks the
 * type for its record form and reads the picture header from that; SetGeometry replaces both
 * halves together.
 */
#include "Engine/Media/Core/MediaInterSimpleGeometry.h"

using namespace velmora;

namespace {

// The differences are taken in 64 bits so that extreme edges cannot overflow. An inverted
// rectangle, such as left 10 and right 5, counts as empty too.
bool IsEmpty(const SRect& r) { return int64_t(r.right) - r.left < 1 || int64_t(r.bottom) - r.top < 1; }

}  // namespace

void CMediaInterSimpleGeometry::GetCoordInfo(IVelmoraMediaType* type, SRect* frame, int32_t* rotation) {
  *frame = SRect{};
  *rotation = 0;
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  VVelmoraMediaOps ops(VelmoraCreate);
  if (!record || !ops) return;
  SVelmoraBIH picture;
  // A failure leaves the empty frame and zero rotation set at the top, which GetGeometry then
  // reports as not supported.
  if (ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &picture) < 0) return;
  *rotation = picture.rotation;
  const int32_t height = picture.height < 0 ? -picture.height : picture.height;
  const SRect whole{0, 0, picture.width, height};
  *frame = IsEmpty(picture.source) ? whole : picture.source.ProjectRect(whole, whole);
}

int CMediaInterSimpleGeometry::GetGeometry(SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  if (!geometry) return kMediaFailed;
  if (IsEmpty(m_geometry.source) || IsEmpty(m_geometry.destination)) return kMediaNotSupported;
  *geometry = m_geometry;
  return kMediaOK;
}

int CMediaInterSimpleGeometry::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) {
    // The old rotation may stay: GetGeometry refuses while this rectangle is empty, and the next
    // type rewrites both.
    m_geometry.source = SRect{};
    return kMediaOK;
  }
  GetCoordInfo(type, &m_geometry.source, &m_geometry.sourceRotation);
  return kMediaOK;
}

int CMediaInterSimpleGeometry::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) {
    m_geometry.destination = SRect{};
    return kMediaOK;
  }
  GetCoordInfo(type, &m_geometry.destination, &m_geometry.destinationRotation);
  return kMediaOK;
}

int CMediaInterSimpleGeometry::SetGeometry(const SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  if (geometry) {
    m_geometry = *geometry;
  } else {
    m_geometry.source = SRect{};
    m_geometry.destination = SRect{};
  }
  return kMediaOK;
}

void CMediaInterSimpleGeometry::Clear() { SetGeometry(nullptr); }
