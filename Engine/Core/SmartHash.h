// CSmartHash: the engine's hash map from key objects to body objects (ISmartHash, 699).
// Separate chaining over a bucket table that doubles when count exceeds size x load
// factor (75 % by default); chains are kept sorted by hash code. A key object must not
// change while it is in the map (its hash is the one it had when stored). Keys hash through
// IVelmoraHashable (else by address); they match by the key comparator when one is set,
// else by the stored key's IsEqual, else by identity. No lock and no copy-on-write: the
// owner guards the map, and only the iterator's own DeleteCurrent may change it while an
// iterator walks it.
#pragma once

#include "Engine/API/IVelmoraHashable.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraInt;

struct CSmartHashCons {
  IVelmoraObject* key = nullptr;   // one reference (may be null)
  uint32_t hash = 0;
  IVelmoraObject* body = nullptr;  // one reference (may be null)
  CSmartHashCons* next = nullptr;
  IVelmoraHashable* hashable = nullptr;  // the key's hashable facet, queried once
  CVelmoraInt* boxedInt = nullptr;       // the key when it is exactly a boxed integer
  int32_t boxedValue = 0;                // its value when stored: lookups skip others by it
};

// A key being looked for, resolved once per operation: its hash, and the boxed integer
// behind it when it is exactly one (the probe steps then compare values directly).
struct CSmartHashProbe {
  PVelmoraObject key;
  uint32_t hash;
  CVelmoraInt* boxedInt;
};

// An index from the values of the boxed-integer keys to their records (open addressing),
// made for a map whose keys are all plain boxed integers once it holds a few: the engine's
// integer hash gives equal codes to many values, so the chains of equal codes are long.
struct SIntKeyIndex;

struct CBucketArray {
  CSmartHashCons** heads = nullptr;
  int32_t requestedSize = 8;
  int32_t size = 0;
};

class CSmartHash : public CImplements2<ISmartHash, CVIDTemplate<GID_ISmartHash>, IVelmoraModule,
                                       CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CSmartHash() = default;
  ~CSmartHash() override;

  VVelmoraObject Clone(bool deep) override;
  int SetInitialCapacity(int n) override;
  int SetLoadFactor(int percent) override;
  PVelmoraObject AddRecord(PVelmoraObject key, PVelmoraObject body) override;
  int DeleteRecord(PVelmoraObject key) override;
  int HasKey(PVelmoraObject key) override;
  int HasValue(PVelmoraObject body) override;
  PVelmoraObject FindBody(PVelmoraObject key) override;
  VSmartHashIterator Iterate() override;
  VSmartHashIterator IterateKeys() override;
  VSmartHashIterator IterateBodies() override;
  void SetKeyComparator(IVelmoraComparator* comparator) override;
  int Count() override { return m_count; }
  int Clean() override;
  const char* GetModuleName() override { return "SmartHash"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartHash; }

  // For the iterator.
  const CBucketArray& Buckets() const { return m_buckets; }
  void Unlink(int bucket, CSmartHashCons* prev, CSmartHashCons* cons);
  int BucketSize() const { return m_buckets.size; }

 private:
  static uint32_t HashOf(PVelmoraObject key);
  static IVelmoraHashable* HashableOf(PVelmoraObject key);
  CSmartHashProbe Probe(PVelmoraObject key) const;
  // Plain equality of a stored object and a probe (bodies in HasValue).
  bool Equal(IVelmoraObject* stored, PVelmoraObject probe);
  // The same for a record's key, with the facets resolved beforehand.
  bool KeyEqual(const CSmartHashCons* c, const CSmartHashProbe& p);
  // Bucket of a hash in a table of n: a mask when n is a power of two (the same result).
  static uint32_t BucketIn(uint32_t h, uint32_t n) { return (n & (n - 1)) == 0 ? (h & (n - 1)) : h % n; }
  uint32_t BucketOf(uint32_t h) const { return BucketIn(h, uint32_t(m_buckets.size)); }
  void Allocate();
  void Rehash(int n);
  CSmartHashCons* Lookup(const CSmartHashProbe& p);
  // The record of a key for HasKey and FindBody: straight to the value index when it is
  // in use and the key is a plain boxed integer, else Lookup.
  CSmartHashCons* Find(PVelmoraObject key);
  void FreeAll();

  // The value index: kept while it exists (null until a lookup wants it); used while
  // every key is a plain boxed integer (m_otherKeys == 0).
  void IndexAdd(CSmartHashCons* c);
  void IndexRemove(CSmartHashCons* c);

  CBucketArray m_buckets;
  int32_t m_count = 0;
  int32_t m_otherKeys = 0;  // records whose key is not a plain boxed integer
  SIntKeyIndex* m_intIndex = nullptr;
  VVelmoraComparator m_comparator;
  int32_t m_loadFactor = 75;
};

class CSHIterator : public CImplements1<ISmartHashIterator, CVIDTemplate<GID_ISmartHashIterator>, CSimpleVelmoraObject> {
 public:
  CSHIterator(CSmartHash* map, bool keys) : m_map(map), m_table(map), m_keys(keys) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int DeleteCurrent() override;
  PVelmoraObject GetCurrentKey() override { return m_cur ? m_cur->key : nullptr; }
  PVelmoraObject GetCurrentBody() override { return m_cur ? m_cur->body : nullptr; }

 private:
  int FromBucket(int b);

  VSmartHash m_map;      // keeps the map alive
  CSmartHash* m_table;
  bool m_keys;
  int m_bucket = -1;
  CSmartHashCons* m_prev = nullptr;
  CSmartHashCons* m_cur = nullptr;
  bool m_afterDelete = false;
};

}  // namespace velmora::coll
