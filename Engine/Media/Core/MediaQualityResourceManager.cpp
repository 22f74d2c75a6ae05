/*
 * Turns a skip rate or a fixed level into a count of resources at full quality and passes that
 * count on through Apply. CheckResources has to be called repeatedly, since the average and the
 * holding times advance only there. The wanted count and the applied count are kept apart, so that
 * a wanted change can wait without disturbing the resources.
 */
#include "Engine/Media/Core/MediaQualityResourceManager.h"

#include <algorithm>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

int CMediaQualityResourceManager::AddResources(ISmartArray* array, IVelmoraEnumerator* objects) {
  if (!array || !objects) return kMediaOK;
  while (objects->Next()) {
    IVelmoraObject* o = objects->GetCurrent();
    if (IVelmoraObject* resource = o ? o->QueryInterfaceID(GID_IVelmoraQualityResource) : nullptr)
      array->Add(resource);
  }
  return kMediaOK;
}

int CMediaQualityResourceManager::SetResouces(ISmartArray* resources) {
  CAutoLock lock(m_mutex);
  m_resources = VSmartTArray<VVelmoraQualityResource>(resources);
  m_target = -1;
  m_targetTime = kMediaNoTime;
  m_applied = -1;  // the new resources learn the next decision
  return kMediaOK;
}

int CMediaQualityResourceManager::SetSkipManager(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  // The average restarts at zero headroom, so the automatic count climbs from the bottom.
  // m_applied stays, because the resources still hold the status they were last given.
  m_sum = 0;
  m_target = -1;
  m_targetTime = kMediaNoTime;
  return kMediaOK;
}

int CMediaQualityResourceManager::SetQualityLevel(int level) {
  CAutoLock lock(m_mutex);
  m_level = level;
  return kMediaOK;
}

void CMediaQualityResourceManager::Apply(int k) {
  if (k == m_applied) return;
  m_applied = k;
  const int n = m_resources->Count();
  for (int i = 0; i < n; ++i)
    if (VVelmoraQualityResource r = m_resources->TGetIndexed(i)) r->SetQualityStatus(i >= k);
}

int CMediaQualityResourceManager::CheckResources() {
  CAutoLock lock(m_mutex);
  if (!m_resources || !m_skipManager) return kMediaOK;
  const int n = m_resources->Count();
  if (n == 0) return kMediaOK;
  if (m_level >= 0) {
    // Adding 128 rounds to the nearest count: level 128 with 3 resources gives (384 + 128) / 256 =
    // 2. Levels above 256 turn negative and are clamped to 0.
    const int64_t k = ((256 - int64_t(m_level)) * n + 128) / 256;
    Apply(int(std::clamp<int64_t>(k, 0, n)));
    return kMediaOK;
  }
  // The average takes 1/32 of the new measure; the sum keeps the remainders, so that a
  // steady measure is reached (truncating every step would stall at about half of it).
  const int64_t skipRate = int32_t(uint64_t(m_skipManager->GetSkipPosition()) >> 32);
  const int64_t measure = kFullHeadroom - skipRate;
  // At a steady 64 the sum settles at 2048, because 2048 - 64 + 64 leaves it unchanged and 2048 >>
  // 5 is 64.
  m_sum = m_sum - (m_sum >> 5) + measure;
  const int64_t average = m_sum >> 5;
  const int k = int(std::clamp<int64_t>((average * n + 32) / 64, 0, n));
  const int64_t now = VelmoraGlobalTime();
  // Any move of the wanted count restarts its holding time, even a further move in the same
  // direction.
  if (k != m_target) {
    m_targetTime = now;
    m_target = k;
  }
  if (k != m_applied) {
    // The distance is taken either way, so a clock that stepped back does not give a negative
    // time.
    const int64_t held = now >= m_targetTime ? now - m_targetTime : m_targetTime - now;
    if ((k > m_applied && held > kRaiseAfter) || (k < m_applied && held > kLowerAfter)) Apply(k);
  }
  return kMediaOK;
}
