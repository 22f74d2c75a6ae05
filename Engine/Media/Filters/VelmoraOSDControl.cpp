/*
 * Keeps an image together with its place and size for the filter to read back while drawing, and
 * tells the cache when the image or the place really changes.
 */
#include "Engine/Media/Filters/VelmoraOSDControl.h"

CVelmoraOSDControl::CVelmoraOSDControl(CCachedOSDConverter* cache) : m_cache(cache) {}

int CVelmoraOSDControl::SetImage(IVelmoraOSDImage* image) {
  CAutoLock lock(m_mutex);
  if (image != m_image.get() && m_cache) m_cache->UpdateIsNeeded(true);
  m_image = image;
  // The size is read once, here: GetPosition keeps reporting it until SetImage is called again,
  // even if the image has since been given another bitmap.
  const SSize size = image ? image->GetVirtualSize() : SSize{};
  m_width = size.width;
  m_height = size.height;
  return 0;
}

int CVelmoraOSDControl::SetPosition(SPoint position) {
  CAutoLock lock(m_mutex);
  if ((position.x != m_x || position.y != m_y) && m_cache) {
    m_cache->UpdateIsNeeded(true);
    m_cache->UpdateActivity();
  }
  m_x = position.x;
  m_y = position.y;
  return 0;
}

VVelmoraOSDImage CVelmoraOSDControl::GetImage() {
  CAutoLock lock(m_mutex);
  return m_image;
}

SRect CVelmoraOSDControl::GetPosition() {
  CAutoLock lock(m_mutex);
  return SRect{m_x, m_y, m_x + m_width, m_y + m_height};
}

int CVelmoraOSDControl::HitTest(SPoint point) {
  CAutoLock lock(m_mutex);
  return m_image ? m_image->HitTest(SPoint{point.x - m_x, point.y - m_y}) : 0;
}
