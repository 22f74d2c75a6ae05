/*
 * Keeps lists of listeners by notification id and passes each broadcast to the list of its id.
 * OnID works on a copy of the list, so table changes made during a broadcast take effect from the
 * next one.
 */
#include "Engine/Core/VelmoraMobileNotificator.h"

int CVelmoraMobileNotificator::AddListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) {
  CAutoLock lock(m_mutex);
  // Duplicates are not filtered: a listener added twice is called twice, and one RemoveListener
  // drops both entries.
  m_listeners[id].emplace_back(listener);
  return 0;
}

int CVelmoraMobileNotificator::RemoveListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) {
  std::vector<VListener> removed;  // released after the lock
  CAutoLock lock(m_mutex);
  auto it = m_listeners.find(id);
  if (it == m_listeners.end()) return 0;
  std::vector<VListener>& v = it->second;
  for (size_t i = 0; i < v.size();) {
    if (v[i].get() == listener) {
      removed.push_back(std::move(v[i]));
      v.erase(v.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
  // Empty lists are dropped so that GetIDCount counts only ids in use.
  if (v.empty()) m_listeners.erase(it);
  return 0;
}

int CVelmoraMobileNotificator::OnID(unsigned int id, IVelmoraObject* object) {
  std::vector<VListener> snapshot;
  {
    CAutoLock lock(m_mutex);
    auto it = m_listeners.find(id);
    if (it == m_listeners.end()) return 0;
    snapshot = it->second;
  }
  for (VListener& l : snapshot)
    if (l) l->OnID(id, object);
  return 0;
}

int CVelmoraMobileNotificator::GetIDCount() {
  CAutoLock lock(m_mutex);
  return int(m_listeners.size());
}
