/*
 * Keeps an alpha sum, an update flag and an activity mark under one mutex, and scales YV12
 * pictures through two converter modules that are fetched on first use and then kept. Resize calls
 * CreateResizer with the lock held, so the mutex must be recursive.
 */
#include "Engine/Media/Filters/CachedOSDConverter.h"

using namespace velmora;

CCachedOSDConverter::CCachedOSDConverter() { m_activity.Reset(); }

void CCachedOSDConverter::AddAlpha(int delta) {
  CAutoLock lock(m_mutex);
  m_alphaSum += delta;
  if (delta != 0) m_update = true;
}

// Answers 1 while the deltas given to AddAlpha cancel out: after +5 and -5 the sum is 0 again.
int CCachedOSDConverter::IsActive() {
  CAutoLock lock(m_mutex);
  return m_alphaSum == 0 ? 1 : 0;
}

void CCachedOSDConverter::UpdateIsNeeded(bool needed) {
  CAutoLock lock(m_mutex);
  m_update = needed;
}

int CCachedOSDConverter::IsUpdateNeeded() {
  CAutoLock lock(m_mutex);
  return m_update ? 0 : 1;
}

void CCachedOSDConverter::UpdateActivity() {
  CAutoLock lock(m_mutex);
  m_activity.Reset();
}

void CCachedOSDConverter::CreateResizer() {
  CAutoLock lock(m_mutex);
  if (!m_linear) m_linear = m_p->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Linear");
  if (!m_nearest)
    m_nearest = m_p->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Nearest");
}

int CCachedOSDConverter::Resize(IVelmoraMediaType* from, IVelmoraMediaType* to, const void* data,
                                std::vector<uint8_t>& out, int linear) {
  CAutoLock lock(m_mutex);
  CreateResizer();
  IVelmoraSimpleVideoConverter* c = linear ? m_linear.get() : m_nearest.get();
  if (!c || !data) return kMediaFailed;
  // The converter still holds the types of the last call, so the old destination is cleared before
  // the new source type is set.
  c->SetDestMediaType(nullptr);
  int r = c->SetMediaType(from);
  if (r < 0) return r;
  r = c->SetDestMediaType(to);
  if (r < 0) return r;
  // The size is asked for once both types are set, since it depends on them; a failure before the
  // resize leaves out untouched.
  const int size = c->GetDestBufferSize();
  if (size <= 0) return kMediaFailed;
  out.resize(size_t(size));
  return c->ConvertFrame(data, out.data());
}
