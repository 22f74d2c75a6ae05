// CVelmoraSmartCache: a bank (ISmartCache, 694) that stays under a weight limit by
// evicting its prey: by default the least recently used record, or the least often used
// (SetPolicy(0)), or an order of bodies set by the caller. A record weighs 1 unless its
// body answers IVelmoraSmartCacheRecordBody. Evicted bodies are told (DeleteFromCache)
// and may be collected in a recycle array. The body is tracked copy-on-write; a copy
// duplicates the records, so snapshots never see later changes. Every operation locks the
// cache; evicted bodies and the recycle array are called with it held.
//
// The body keeps the records in two plain structures of its own, guarded by the lock of
// the cache that is the body's only sharer: a key index and a prey heap (an array of
// records in binary-heap order, each record knowing its place). The index is a hash of
// the keys' addresses or values while the order is identity, or the integer order over
// plain boxed integers, and no two keys are equal: a total order, under which a hash
// finds what a search tree would; an ordered view (a balanced tree) is built from it when
// enumerators, notices or copies ask. Otherwise the index is an AVL tree of slots, each
// pointing at a record, in key order, equal keys after the existing ones. Tree and heap
// take the same steps, comparisons included, as the engine's sorted list and heap
// collections holding the same records, so records are found and evicted in the same
// order. Access times are a count of the body's accesses (only their order counts: the
// cache clock's readings made strictly increasing ordered them the same way, at the cost
// of a reading per access), compared at full width; lookups through a cache whose body is shared update
// them in place (atomically), which, with the ordered view, is all that ever changes in
// a shared body.
#pragma once

#include <atomic>
#include <vector>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/LitePool.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraIntComparator;

// A key as the key order sees it: whether it is exactly a boxed integer (as its main
// facet) and its value, noted once so that such keys compare without being touched.
struct SCacheKey {
  explicit SCacheKey(IVelmoraObject* k = nullptr);
  IVelmoraObject* object;
  bool isInt;
  int32_t value;
};

// One record: the key and body references, the access data and the weight.
struct SCacheRecord {
  SCacheKey key;
  IVelmoraObject* body = nullptr;  // one reference, may be null (the key holds one too)
  std::atomic<int64_t> accessTime{0};
  std::atomic<int32_t> accessCount{0};
  int32_t weight = 1;
  bool notDeletable = true;
  int8_t holders = 0;   // the key index and the prey heap, each while it holds the record
  int32_t heapAt = -1;  // place in the prey heap, -1 outside it
};

// A key tree node (what the sorted list calls a node; its record is what it carries,
// with a copy of the record's key so that a search reads the slots alone).
struct SCacheSlot {
  SCacheRecord* record = nullptr;
  SCacheKey key;
  SCacheSlot* parent = nullptr;
  SCacheSlot* left = nullptr;
  SCacheSlot* right = nullptr;
  int16_t height = 0;
};

// A prey heap entry: the record and, under the least recent or least often order, its
// access time or count (a copy, so that a sift reads the array alone; 0 otherwise).
struct SCacheHeapEntry {
  int64_t key = 0;
  SCacheRecord* record = nullptr;
};

// A key hash entry: the key's value or address, and its record (null: a free entry).
struct SCacheHashEntry {
  uint64_t key = 0;
  SCacheRecord* record = nullptr;
};

class CCacheBody : public CBaseCollectionBody {
 public:
  // The prey orders: least recently accessed, least often accessed, or the caller's
  // comparator on bodies.
  enum EPrey { kPreyTime, kPreyCount, kPreyBodies };

  CCacheBody();
  ~CCacheBody() override;
  Var<CCacheBody> CloneBody();

  // Key index. Find: the record of key, or null; on a miss in the tree, also where a new
  // key would be linked (parent slot, left side), when asked.
  SCacheRecord* Find(const SCacheKey& key, SCacheSlot** parent = nullptr, bool* left = nullptr);
  // Adds r at a place Find gave (false: no memory for the slot). Holders are the caller's.
  bool IndexLink(SCacheRecord* r, SCacheSlot* parent, bool left);
  // Adds r at its place under the key order, after the equal keys.
  void IndexAdd(SCacheRecord* r);
  // Tree: removes every record whose key the order finds equal to key, one by one.
  void IndexDeleteEqual(const SCacheKey& key);
  // IndexDeleteEqual of r's own key; r must stay alive meanwhile.
  void IndexDeleteKeyOf(SCacheRecord* r);
  // Whether a key keeps the index a hash: the order is identity, or the integer order
  // and the key a plain boxed integer.
  bool Hashable(const SCacheKey& k) const { return !m_keyUser || (m_keyInt && k.isInt); }
  // From a hash to the tree (a key that is not hashable is coming).
  void ToTree();
  // The root of the key tree: a hash builds it (balanced, from its sorted records) on
  // the first call after a change. Enumerators, notices and copies walk it.
  SCacheSlot* OrderedRoot();
  // Prey heap.
  void HeapAdd(SCacheRecord* r);
  SCacheRecord* HeapRemoveMin();
  void HeapDelete(SCacheRecord* r);
  // Re-adds every record to the heap, in its current array order, under the prey order.
  void HeapRebuild();
  // An access to r: its count and time go up, and its heap entry's copy with them (in
  // place: lookups through caches sharing the body may do this at the same time).
  void Touch(SCacheRecord* r, bool shared);
  // What a heap entry copies of r's access data under the prey order.
  int64_t PreyKey(const SCacheRecord* r) const;

  // A new record (one reference to key and body) held by neither structure yet.
  SCacheRecord* NewRecord(const SCacheKey& key, PVelmoraObject body, int64_t time);
  // One holder less; the last lets the record go (its key and body released).
  void Drop(SCacheRecord* r);
  // Evicts prey while the total weight, less the pending weight of a record being
  // added, is above the limit.
  void Hunt(IVelmoraStorage* recycle, SCacheRecord* pending = nullptr);
  // The next access time: one more than the last one.
  // Unshared: the caller's cache is the body's only sharer (after Changing).
  int64_t Now(bool shared = true);
  // Tells every record body that it leaves the cache.
  void NotifyAll();
  void Clean();
  int SetKeyOrder(IVelmoraComparator* user);
  int SetPreyOrder(EPrey kind, IVelmoraComparator* user);

  // The key order (inline: only this body's own file calls it, on its hot paths).
  inline int CompareKeys(const SCacheKey& a, const SCacheKey& b) const;

  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_clock;
  int32_t m_limit = 128;
  int64_t m_totalWeight = 0;
  std::atomic<int64_t> m_lastTime{0};
  // The key index is a hash (m_hashed) while every key is hashable and no two are equal:
  // the order is then a total order of the keys' addresses or values, under which a hash
  // finds exactly what a search of the tree would. Otherwise it is the tree itself.
  bool m_hashed = true;
  std::vector<SCacheHashEntry> m_hash;  // power-of-two size, at most half full
  SCacheSlot* m_root = nullptr;         // hashed: the ordered view, null until asked for
  int m_count = 0;                      // records in the key index
  std::vector<SCacheHeapEntry> m_heap;
  VVelmoraComparator m_keyUser;              // null: keys by identity
  CVelmoraIntComparator* m_keyInt = nullptr;  // m_keyUser when exactly the integer order
  EPrey m_prey = kPreyTime;
  VVelmoraComparator m_preyUser;  // kPreyBodies: null orders bodies by identity
  CVelmoraIntComparator* m_preyInt = nullptr;
  std::atomic<int32_t> m_caches{0};  // cache objects using this body

 private:
  // Empties the key index; returns its records, in key order when asked (their index
  // holds pass to the caller).
  std::vector<SCacheRecord*> TakeIndex(bool ordered);
  void FreeSlots(SCacheSlot* n);
  SCacheSlot* BuildSlots(SCacheRecord* const* records, int lo, int hi, SCacheSlot* parent);
  // Hash: what a stored key is hashed by; what a probe is (false: no stored key equals it).
  uint64_t HashOf(const SCacheKey& k) const;
  bool ProbeHash(const SCacheKey& k, uint64_t* h) const;
  SCacheRecord* HashFind(uint64_t h) const;
  void HashPut(SCacheRecord* r, uint64_t h);
  void HashErase(SCacheRecord* r);
  // A change of a hash makes its ordered view stale: it goes.
  void DropOrderedView();
  // The copy's slots for another body's subtree n; copyOf maps that body's records to this one's.
  template <class Map>
  SCacheSlot* CloneSlots(const SCacheSlot* n, SCacheSlot* parent, const Map& copyOf);
  // Calls f with the prey order as a function of two records, resolved once per call.
  template <class F>
  void WithPreyOrder(F f) const;
  int ComparePrey(const SCacheRecord* a, const SCacheRecord* b) const;  // the prey order, once

  void SiftUp(int i);
  void SiftDown(int i);

  CLitePool<SCacheRecord> m_records;
  CLitePool<SCacheSlot> m_slots;
};

class CCacheEnum : public TEnumeratorBase {
 public:
  CCacheEnum(CCacheBody* body, SCacheSlot* root, bool keys) : m_tracker(body), m_root(root), m_keys(keys) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;

 private:
  CBaseEnumeratorTracker<CCacheBody> m_tracker;
  SCacheSlot* m_root;
  SCacheSlot* m_current = nullptr;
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
  // Diagnostics: true when the key index is a valid AVL tree in key order and the prey
  // heap knows every record's place.
  bool CheckStructure();
  // The cache's clock (null without a timer), copied with the body and reset by Clean;
  // the access times no longer read it, so moving it changes no order.
  IVelmoraTimer* Clock() { return m_body ? m_body->m_clock.get() : nullptr; }

 private:
  void Changing();

  Var<CCacheBody> m_body;
  CBaseCollectionTracker<CCacheBody> m_tracker;
  VVelmoraComparator m_heapRemoval;
  VSmartArray m_recycle;
};

}  // namespace velmora::coll
