// CVelmoraSmartCache: a bank (ISmartCache, 694) that stays under a weight limit by
// evicting its prey: by default the least recently used record, or the least often used
// (SetPolicy(0)), or an order of bodies set by the caller. A record weighs 1 unless its
// body answers IVelmoraSmartCacheRecordBody. Evicted bodies are told (DeleteFromCache)
// and may be collected in a recycle array. Records: a key index (sorted list, key order)
// and a prey heap over the same record nodes. The body is tracked copy-on-write; a copy
// duplicates the record nodes, so snapshots never see later changes. Every operation
// locks the cache; evicted bodies and the recycle array are called with it held.
// Access times are the cache clock's readings made strictly increasing per cache, and
// are compared at full width.
#pragma once

#include <atomic>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraSmartSortedList;
struct SSSLSlot;

// One record. Also built on the stack around a key as a search probe.
class CCacheNode : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  void Init(PVelmoraObject key, PVelmoraObject body, int64_t time);
  // Weight and deletability from the body.
  void Weigh();
  static CCacheNode* From(IVelmoraObject* o) {
    return static_cast<CCacheNode*>(VelmoraFromObject<IEmptyInterface>(o));
  }
  IVelmoraObject* Root() { return VelmoraToObject(static_cast<IEmptyInterface*>(this)); }

  // Notes whether the key is exactly a boxed integer (as its main facet) and its value,
  // for comparing keys without touching them; a key must not change while stored.
  void NoteKey();

  VVelmoraObject m_key;
  VVelmoraObject m_body;
  bool m_keyIsInt = false;
  int32_t m_keyValue = 0;
  std::atomic<int64_t> m_accessTime{0};
  std::atomic<int32_t> m_accessCount{0};
  int32_t m_weight = 1;
  bool m_notDeletable = true;
};

class CCacheBody : public CBaseCollectionBody {
 public:
  CCacheBody();
  ~CCacheBody() override;
  Var<CCacheBody> CloneBody();

  // A record node for key and body (the spare one when there is one).
  Var<CCacheNode> CreateNode(PVelmoraObject key, PVelmoraObject body, int64_t time);
  // Evicts prey while the total weight, less the pending weight of a record being
  // added, is above the limit.
  void Hunt(IVelmoraStorage* recycle, int64_t pending = 0);
  // The next access time: the clock's reading, at least one more than the last one.
  int64_t Now();
  // Tells every record body that it leaves the cache.
  void NotifyAll();
  // The key index's and the prey heap's orders (kept for copies).
  int SetKeyOrder(IVelmoraComparator* order);
  int SetPreyOrder(IVelmoraComparator* order);

  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_clock;
  int32_t m_limit = 128;
  int64_t m_totalWeight = 0;
  int64_t m_lastTime = 0;
  CCacheNode* m_pendingNode = nullptr;
  Var<CCacheNode> m_spare;
  VSmartSortedList m_keys;
  CVelmoraSmartSortedList* m_keysList = nullptr;  // m_keys when it is the engine's own list
  VSmartHeap m_prey;
  VVelmoraComparator m_keyOrder;
  VVelmoraComparator m_preyOrder;
  std::atomic<int32_t> m_caches{0};  // cache objects using this body
};

class CCacheEnum : public TEnumeratorBase {
 public:
  CCacheEnum(CCacheBody* body, bool keys) : m_tracker(body), m_inner(body->m_keys->Enumerate(false)), m_keys(keys) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;

 private:
  CBaseEnumeratorTracker<CCacheBody> m_tracker;
  VVelmoraEnumerator m_inner;
  bool m_keys;
};

class CVelmoraSmartCache : public CImplements2<ISmartCache, CVIDTemplate<GID_ISmartCache>, IVelmoraModule,
                                               CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartCache();
  CVelmoraSmartCache(CCacheBody* body, IVelmoraComparator* heapRemoval, ISmartArray* recycle);
  ~CVelmoraSmartCache() override;

  VVelmoraObject Clone(bool deep) override;
  int AddRecord(PVelmoraObject key, PVelmoraObject body) override;
  int DeleteRecord(PVelmoraObject key) override;
  VVelmoraObject FindBody(PVelmoraObject key) override;
  VVelmoraEnumerator EnumerateKeys(bool deep) override;
  VVelmoraEnumerator EnumerateBodies(bool deep) override;
  int SetKeyComparator(IVelmoraComparator* comparator) override;
  int SetRecycle(ISmartArray* recycle) override;
  int SetPolicy(unsigned int policy) override;
  int SetLimit(int limit) override;
  int SetPreyComparator(IVelmoraComparator* comparator) override;
  int Count() override;
  int Clean() override;
  const char* GetModuleName() override { return "VelmoraSmartCache"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartCache; }

  // Diagnostics: the total weight, and the sum of the record weights (always equal).
  int64_t TotalWeight();
  int64_t SumOfWeights();
  // The clock the access times are read from (null without a timer); tests move it.
  IVelmoraTimer* Clock() { return m_body ? m_body->m_clock.get() : nullptr; }

 private:
  void Changing();
  // The record of key; with a slot (own key list only), also where a new one would go.
  CCacheNode* Find(PVelmoraObject key, SSSLSlot* slot = nullptr);

  Var<CCacheBody> m_body;
  CBaseCollectionTracker<CCacheBody> m_tracker;
  VVelmoraComparator m_heapRemoval;
  VSmartArray m_recycle;
};

}  // namespace velmora::coll
