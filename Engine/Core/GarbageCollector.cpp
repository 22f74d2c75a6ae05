#include "Engine/Core/GarbageCollector.h"

#include <utility>

namespace {

// Moves every entry holding p from v into out (the references are released by out's
// owner, after the lock).
void TakeAll(std::vector<VVelmoraObject>& v, IVelmoraObject* p, std::vector<VVelmoraObject>& out) {
  for (size_t i = 0; i < v.size();) {
    if (v[i].get() == p) {
      out.push_back(std::move(v[i]));
      v.erase(v.begin() + std::ptrdiff_t(i));
    } else {
      ++i;
    }
  }
}

}  // namespace

int CGarbageCollector::SetGarbageCollectorState(bool on) {
  std::vector<VVelmoraObject> released;
  {
    CAutoLock lock(m_mutex);
    m_enabled = on;
    if (!on) {
      released = std::move(m_registered);
      for (auto& p : m_pending) released.push_back(std::move(p));
      m_registered.clear();
      m_pending.clear();
    }
  }
  return 0;  // `released` drops the parked objects here, outside the lock
}

int CGarbageCollector::RegisterObject(IVelmoraObject* p) {
  CAutoLock lock(m_mutex);
  if (!m_enabled) return 1;
  m_registered.emplace_back(p);
  return 0;
}

int CGarbageCollector::UnregisterObject(IVelmoraObject* p) {
  {
    CAutoLock lock(m_mutex);
    if (m_enabled) m_pending.emplace_back(p);
  }
  if (m_p) m_p->AsyncPingGarbageCollector();
  return 1;
}

int CGarbageCollector::UpdateKernel() {
  std::vector<VVelmoraObject> snapshot;
  {
    CAutoLock lock(m_mutex);
    snapshot = m_pending;
  }
  for (const VVelmoraObject& p : snapshot) {
    std::vector<VVelmoraObject> released;
    {
      CAutoLock lock(m_mutex);
      TakeAll(m_registered, p.get(), released);
      TakeAll(m_pending, p.get(), released);
    }
    // released goes first, then the snapshot's own reference at the end of the call.
  }
  return 0;
}

int CGarbageCollector::GetRegisteredCount() {
  CAutoLock lock(m_mutex);
  return int(m_registered.size());
}

int CGarbageCollector::GetPendingCount() {
  CAutoLock lock(m_mutex);
  return int(m_pending.size());
}
