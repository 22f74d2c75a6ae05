// The two banks (key -> one body).
// CVelmoraSmartBank (ISmartBank, 692): over a sorted list; logarithmic lookups, key
// order; keys match by identity until SetKeyComparator. Null keys give -13. Locks itself.
// CVelmoraSmartSimpleBank (ISmartSimpleBank, 693): two parallel arrays in insertion order
// with roll-back marks; linear lookups; null keys and bodies allowed; no lock of its own
// (each array step locks its array), so callers sharing one serialise their use.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraSmartBank : public CImplements2<ISmartBank, CVIDTemplate<GID_ISmartBank>, IVelmoraModule,
                                              CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartBank();
  explicit CVelmoraSmartBank(ISmartSortedList* records) : m_records(records) {}

  VVelmoraObject Clone(bool deep) override;
  int AddRecord(PVelmoraObject key, PVelmoraObject body) override;
  int DeleteRecord(PVelmoraObject key) override;
  VVelmoraObject FindBody(PVelmoraObject key) override;
  VVelmoraEnumerator EnumerateKeys(bool deep) override;
  VVelmoraEnumerator EnumerateBodies(bool deep) override;
  int SetKeyComparator(IVelmoraComparator* comparator) override;
  int Count() override;
  int Clean() override;
  const char* GetModuleName() override { return "VelmoraSmartBank"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartBank; }

 private:
  VSmartSortedList m_records;
};

class CVelmoraSmartSimpleBank
    : public CImplements2<ISmartSimpleBank, CVIDTemplate<GID_ISmartSimpleBank>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartSimpleBank();
  CVelmoraSmartSimpleBank(IVelmoraComparator* comparator, ISmartArray* keys, ISmartArray* bodies, bool modified)
      : m_comparator(comparator), m_keys(keys), m_bodies(bodies), m_modified(modified) {}

  VVelmoraObject Clone(bool deep) override;
  int AddRecord(PVelmoraObject key, PVelmoraObject body) override;
  int DeleteRecord(PVelmoraObject key) override;
  VVelmoraObject FindBody(PVelmoraObject key) override;
  VVelmoraEnumerator EnumerateKeys(bool deep) override;
  VVelmoraEnumerator EnumerateBodies(bool deep) override;
  int SetKeyComparator(IVelmoraComparator* comparator) override;
  int CreateMark() override;
  int BackToMark(int mark) override;
  int Count() override;
  int Clean() override;
  const char* GetModuleName() override { return "VelmoraSmartSimpleBank"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartSimpleBank; }

 private:
  int Find(PVelmoraObject key) { return m_keys->FindIndex(key, m_comparator.get(), 0, -1); }

  VVelmoraComparator m_comparator;
  VSmartArray m_keys;
  VSmartArray m_bodies;
  std::atomic<bool> m_modified{false};
};

}  // namespace velmora::coll
