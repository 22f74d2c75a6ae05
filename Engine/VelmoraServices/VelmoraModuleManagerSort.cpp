/*
 * Translates the index of a module request through a map before passing it to the wrapped manager.
 * SetSortManager builds the map in three steps: it registers the build under the lock, fills a
 * private bank without it, and installs the bank under the lock if it is complete and still
 * current. GetModuleID searches the installed bank with one reused key, so that search must stay
 * under the lock.
 */
#include "Engine/VelmoraServices/VelmoraModuleManagerSort.h"

CMMSKey* CMMSKey::From(PVelmoraObject o) { return o ? dynamic_cast<CMMSKey*>(o) : nullptr; }

int CVelmoraModuleManagerSortCmp::Compare(PVelmoraObject a, PVelmoraObject b) {
  CMMSKey* x = CMMSKey::From(a);
  CMMSKey* y = CMMSKey::From(b);
  if (!x || !y) {
    if (x) return -1;
    if (y) return 1;
    const uintptr_t p = reinterpret_cast<uintptr_t>(a), q = reinterpret_cast<uintptr_t>(b);
    return p < q ? -1 : (p > q ? 1 : 0);
  }
  // Compared rather than subtracted, so id 0x80000001 sorts after 1.
  if (x->m_id != y->m_id) return x->m_id < y->m_id ? -1 : 1;
  if (x->m_index != y->m_index) return x->m_index < y->m_index ? -1 : 1;
  return 0;
}

int CVelmoraModuleManagerSort::SetSortManager(IVelmoraModuleManager* m) {
  // Keeps m alive while the map is built without the lock.
  VManager hold(m);
  uint64_t generation;
  {
    CAutoLock lock(m_mutex);
    m_manager = m;
    m_map.Release();
    // If a second call raises the generation from 1 to 2 during the first build, that build finds
    // 1 != 2 and drops its map. A null manager raises it too, so it cancels a running build the
    // same way.
    generation = ++m_generation;
    if (!m) return 0;
    if (!m_searchKey) m_searchKey = VelmoraNew<CMMSKey>(0u, 0, 0);
    ++m_rebuilding;
  }
  // Built with the lock released: the wrapped manager may call back into this one.
  VSmartBank map(VelmoraCreate);
  Var<CVelmoraModuleManagerSortCmp> order(VelmoraNew<CVelmoraModuleManagerSortCmp>());
  bool complete = map && order && m_searchKey;
  if (complete) {
    map->SetKeyComparator(order.get());
    const int ids = m->GetNIDs();
    for (int i = 0; i < ids && complete; ++i) {
      const uint32_t id = m->GetID(i);
      const int n = m->GetNModules(id);
      for (int index = 0; index < n; ++index) {
        Var<CMMSKey> key(VelmoraNew<CMMSKey>(id, index, index));
        // The record is both key and body, so FindBody hands back the object that carries the
        // mapped index. One failed insertion discards the whole map.
        if (!key || map->AddRecord(key.Object(), key.Object()) < 0) {
          complete = false;
          break;
        }
      }
    }
  }
  CAutoLock lock(m_mutex);
  --m_rebuilding;
  if (complete && generation == m_generation) m_map = map;
  return 0;
}

VarBaseShort CVelmoraModuleManagerSort::GetModuleID(unsigned int id, int index) {
  VManager m;
  int mapped = index;
  {
    CAutoLock lock(m_mutex);
    m = m_manager;
    // An installed map implies that m_searchKey exists, because a build without it is not
    // complete.
    if (m_map && m_rebuilding == 0) {
      m_searchKey->m_id = id;
      m_searchKey->m_index = index;
      CMMSKey* record = CMMSKey::From(m_map->FindBody(m_searchKey.Object()).get());
      if (record) mapped = record->m_mappedIndex;
    }
  }
  return m ? m->GetModuleID(id, mapped) : VarBaseShort();
}

int CVelmoraModuleManagerSort::GetNIDs() {
  CAutoLock lock(m_mutex);
  return m_manager ? m_manager->GetNIDs() : 0;
}

unsigned int CVelmoraModuleManagerSort::GetID(int i) {
  CAutoLock lock(m_mutex);
  return m_manager ? m_manager->GetID(i) : 0;
}

int CVelmoraModuleManagerSort::GetNModules(unsigned int id) {
  CAutoLock lock(m_mutex);
  return m_manager ? m_manager->GetNModules(id) : 0;
}

int CVelmoraModuleManagerSort::Update() {
  CAutoLock lock(m_mutex);
  return m_manager ? m_manager->Update() : 0;
}

std::vector<std::tuple<uint32_t, int, int>> CVelmoraModuleManagerSort::GetMap() {
  std::vector<std::tuple<uint32_t, int, int>> out;
  VSmartBank map;
  {
    CAutoLock lock(m_mutex);
    // An installed map is replaced, not edited, so it can be enumerated through this reference
    // without the lock.
    map = m_map;
  }
  if (!map) return out;
  VVelmoraEnumerator e = map->EnumerateKeys(false);
  while (e && e->Next()) {
    CMMSKey* k = CMMSKey::From(e->GetCurrent());
    if (k) out.emplace_back(k->m_id, k->m_index, k->m_mappedIndex);
  }
  return out;
}
