/*
 * Passes frames from the media chain to the OSD image once painting has shown where the panel
 * picture lies. OnPaint stores its origin through SetDelta, SetPosition makes it invalid when the
 * rectangle changes, and SendSample combines both to place a frame. After such a change the area
 * must therefore be painted again, or given a delta, before frames appear. OnPaint calls SetDelta
 * with m_lock held, so the lock has to be re-entrant.
 */
#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"

#include "Engine/Common/VelmoraClock.h"

CControlVideo::CControlVideo(CControlVideo* prototype) : TControlVideoBase(prototype) {}

VVelmoraMobileStyle CControlVideo::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlVideo>(this)); }

int CControlVideo::SetPosition(const SRect& rect, bool hidden) {
  CAutoLock lock(m_lock);
  // An unchanged rectangle keeps the delta, so a mere change of hidden does not interrupt the
  // picture.
  if (!(rect == m_position)) m_deltaValid = false;
  return TControlVideoBase::SetPosition(rect, hidden);
}

int CControlVideo::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  CAutoLock lock(m_lock);
  const int r = TControlVideoBase::OnPaint(canvas, origin, dirty);
  if (r == 0) SetDelta(origin);
  return r;
}

VSmartArray CControlVideo::GetVideoControls() {
  VSmartArray out(VelmoraCreate);
  if (out) out->Add(static_cast<IVelmoraMobileControlVideo*>(this));
  return out;
}

int CControlVideo::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_lock);
  m_type = type;
  return 0;
}

int CControlVideo::SendSample(void* data, int size, int64_t, uint32_t) {
  CAutoLock lock(m_lock);
  m_lastSample = VelmoraGlobalTime();
  if (m_image && m_deltaValid) {
    // With left 300 and delta 100 the frame starts at 200 in the panel picture.
    const SRect at{m_position.left - m_delta.x, m_position.top - m_delta.y, m_position.right - m_delta.x,
                   m_position.bottom - m_delta.y};
    m_image->UpdatePIC(data, size, m_type.get(), at);
  }
  return 0;
}

int CControlVideo::NewSegment() {
  CAutoLock lock(m_lock);
  m_lastSample = kNoSample;
  return 0;
}

int CControlVideo::EndOfStream() { return 0; }

int CControlVideo::SetSync(IVelmoraMediaTransPlaybackSync* sync) {
  CAutoLock lock(m_lock);
  m_sync = sync;
  return 0;
}

bool CControlVideo::IsPICActive() {
  CAutoLock lock(m_lock);
  // Tested first because subtracting kNoSample, the smallest int64_t, could overflow.
  if (m_lastSample == kNoSample) return false;
  const int64_t d = VelmoraGlobalTime() - m_lastSample;
  return (d < 0 ? -d : d) < kActiveWindow;
}

int CControlVideo::SetOSDImage(IVelmoraOSDImage* image) {
  CAutoLock lock(m_lock);
  m_image = image;
  return 0;
}

int CControlVideo::SetDelta(SPoint delta) {
  CAutoLock lock(m_lock);
  m_delta = delta;
  m_deltaValid = true;
  return 0;
}

bool CControlVideo::IsDeltaValid() {
  CAutoLock lock(m_lock);
  return m_deltaValid;
}

SPoint CControlVideo::Delta() {
  CAutoLock lock(m_lock);
  return m_delta;
}
