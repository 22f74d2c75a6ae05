/*
 * Answers module requests from records kept under the lock and passes the rest to the manager
 * below. A request looks in the new records, then in the ordered cache; on a miss the module is
 * created with the lock released, and CacheModule records it if it is shareable. UpdateKernel then
 * moves new records into the cache, evicts where needed and drops a retired cache.
 */
#include "Engine/VelmoraServices/VelmoraModuleManagerHeap.h"

CVelmoraModuleManagerHeap::~CVelmoraModuleManagerHeap() = default;

int CVelmoraModuleManagerHeap::CompareKeys(uint32_t idA, int indexA, uint32_t idB, int indexB) {
  // For ids 3 and 5 the result is -2; the subtraction is unsigned so that a wrap stays defined.
  if (idA != idB) return int32_t(idA - idB);
  return int32_t(uint32_t(indexA) - uint32_t(indexB));
}

int CVelmoraModuleManagerHeap::SetHeapManager(IVelmoraModuleManager* m) {
  std::map<TKey, SRecord> released;
  {
    CAutoLock lock(m_mutex);
    // Only a call that finds no manager and neither cache turns caching on.
    if (!m_underlying && !m_hasCache && !m_hasPreviousCache) {
      m_hasCache = true;
    } else if (!m) {
      // A second null before UpdateKernel pushes the older retired cache into released, which is
      // destroyed after the lock is gone.
      released.swap(m_previousCache);
      m_previousCache.swap(m_cache);
      m_hasPreviousCache = m_hasCache;
      m_hasCache = false;
    }
    m_underlying = m;
  }
  return 0;
}

int CVelmoraModuleManagerHeap::GetNIDs() {
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> m;
  {
    CAutoLock lock(m_mutex);
    m = m_underlying;
  }
  return m ? m->GetNIDs() : 0;
}

unsigned int CVelmoraModuleManagerHeap::GetID(int i) {
  CAutoLock lock(m_mutex);
  return m_underlying ? m_underlying->GetID(i) : 0;
}

int CVelmoraModuleManagerHeap::GetNModules(unsigned int id) {
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> m;
  {
    CAutoLock lock(m_mutex);
    m = m_underlying;
  }
  return m ? m->GetNModules(id) : 0;
}

VarBaseShort CVelmoraModuleManagerHeap::GetModuleID(unsigned int id, int index) {
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> below;
  {
    CAutoLock lock(m_mutex);
    if (!m_underlying) return VarBaseShort();
    below = m_underlying;
    if (m_hasCache) {
      for (const SRecord& r : m_newRecords)
        if (r.id == id && r.index == index) return VarBaseShort(r.module.Object());
      auto it = m_cache.find(TKey(id, index));
      if (it != m_cache.end()) return VarBaseShort(it->second.module.Object());
    }
  }
  VarBaseShort module = below->GetModuleID(id, index);
  CAutoLock lock(m_mutex);
  // m_hasCache is read again after the unlocked call, since SetHeapManager may have retired the
  // cache meanwhile.
  if (m_hasCache) CacheModule(module, id, index);
  return module;
}

void CVelmoraModuleManagerHeap::CacheModule(const VarBaseShort& module, uint32_t id, int index) {
  // Null results and modules without IVelmoraModuleHeaping leave no record, so the next request
  // asks below again.
  if (!module) return;
  Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>> heaping;
  heaping.QueryFrom(module.get());
  if (!heaping) return;
  SRecord r;
  r.id = id;
  r.index = index;
  const char* name = heaping->GetModuleName();
  r.name = name ? name : "";
  r.module.QueryFrom(module.get());
  r.deletable = heaping->GetModuleHeaping() == 2;
  r.age = m_nextAge++;
  m_newRecords.push_back(std::move(r));
  // The caller already holds m_mutex and UpdateKernel takes it again, so the lock must allow
  // re-entry by its owner.
  UpdateKernel();
}

int CVelmoraModuleManagerHeap::UpdateKernel() {
  std::vector<SRecord> released;
  std::map<TKey, SRecord> retired;
  {
    CAutoLock lock(m_mutex);
    if (!m_hasPreviousCache && m_hasCache) {
      for (SRecord& r : m_newRecords) {
        const TKey key(r.id, r.index);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
          // Another thread cached this pair meanwhile; the earlier record stays.
          released.push_back(std::move(r));
          continue;
        }
        // With 128 records, of two deletable ones aged 5 and 9 the one aged 5 leaves. If none is
        // deletable, nothing leaves and the cache grows to 129.
        if (int(m_cache.size()) >= kCacheLimit) {
          auto victim = m_cache.end();
          for (auto c = m_cache.begin(); c != m_cache.end(); ++c)
            if (c->second.deletable && (victim == m_cache.end() || c->second.age < victim->second.age))
              victim = c;
          if (victim != m_cache.end()) {
            released.push_back(std::move(victim->second));
            m_cache.erase(victim);
          }
        }
        m_cache.emplace(key, std::move(r));
      }
    }
    // With no cache to take them, or a retired one still pending, the new records are released
    // instead of kept.
    for (SRecord& r : m_newRecords) released.push_back(std::move(r));
    m_newRecords.clear();
    retired.swap(m_previousCache);
    m_hasPreviousCache = false;
  }
  return 0;  // modules of dropped records are released here, outside the lock
}

int CVelmoraModuleManagerHeap::Update() {
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> below;
  {
    CAutoLock lock(m_mutex);
    below = m_underlying;
  }
  if (below) below->Update();
  return 0;
}

int CVelmoraModuleManagerHeap::GetCachedCount() {
  CAutoLock lock(m_mutex);
  return int(m_cache.size() + m_newRecords.size());
}
