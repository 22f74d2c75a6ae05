/*
 * Presents several managers as one by numbering their implementations of an id in the order the
 * managers were added. AddManager and Update rebuild the id table through UpdateLocal; the
 * counting calls read that table, while GetModuleID walks the managers themselves.
 */
#include "Engine/VelmoraServices/VelmoraModuleManagerJoin.h"

int CVelmoraModuleManagerJoin::AddManager(IVelmoraModuleManager* m) {
  CAutoLock lock(m_mutex);
  if (m) m_managers.emplace_back(m);
  UpdateLocal();
  return 0;
}

void CVelmoraModuleManagerJoin::UpdateLocal() {
  // Needs the lock held by the caller. Managers with 2 and 3 modules of one id give one entry of
  // 5.
  m_ids.clear();
  m_counts.clear();
  for (auto& m : m_managers) {
    const int n = m->GetNIDs();
    for (int i = 0; i < n; ++i) {
      const uint32_t id = m->GetID(i);
      const int count = m->GetNModules(id);
      size_t k = 0;
      while (k < m_ids.size() && m_ids[k] != id) ++k;
      if (k < m_ids.size()) {
        m_counts[k] += count;
      } else {
        m_ids.push_back(id);
        m_counts.push_back(count);
      }
    }
  }
}

int CVelmoraModuleManagerJoin::GetNIDs() {
  CAutoLock lock(m_mutex);
  return int(m_ids.size());
}

unsigned int CVelmoraModuleManagerJoin::GetID(int i) {
  CAutoLock lock(m_mutex);
  return (i >= 0 && size_t(i) < m_ids.size()) ? m_ids[size_t(i)] : 0;
}

int CVelmoraModuleManagerJoin::GetNModules(unsigned int id) {
  CAutoLock lock(m_mutex);
  for (size_t k = 0; k < m_ids.size(); ++k)
    if (m_ids[k] == id) return m_counts[k];
  return 0;
}

VarBaseShort CVelmoraModuleManagerJoin::GetModuleID(unsigned int id, int index) {
  VarBaseShort result;
  for (auto& m : m_managers) {
    if (index < 0) break;
    result = m->GetModuleID(id, index);
    if (result) break;
    // With counts 2 and 3, index 3 becomes 1 for the second manager. An empty slot inside the
    // first manager turns the index negative and ends the search.
    index -= m->GetNModules(id);
  }
  return result;
}

int CVelmoraModuleManagerJoin::Update() {
  CAutoLock lock(m_mutex);
  int result = 0;
  bool negative = false;
  for (auto& m : m_managers) {
    const int r = m->Update();
    // Results 0, -5, 3 give -5, and the third manager is still updated.
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  UpdateLocal();
  return result;
}
