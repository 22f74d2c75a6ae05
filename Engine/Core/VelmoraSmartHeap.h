// CVelmoraSmartHeap: a binary min-heap of objects (ISmartHeap, 689) kept in an array
// (root at 0, children of i at 2i+1 and 2i+2) and ordered by a comparator. Inert (-11,
// empty results) until SetHeapComparator gives it one; replacing the comparator re-orders
// the elements, and replacing it by null drops them. Every operation locks the heap,
// comparator calls included. Clone(false) shares the very storage array with the new heap
// (not its lock): callers using both from several threads lock them themselves.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraSmartHeap : public CImplements2<ISmartHeap, CVIDTemplate<GID_ISmartHeap>, IVelmoraModule,
                                              CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartHeap();
  CVelmoraSmartHeap(ISmartArray* storage, IVelmoraComparator* comparator)
      : m_storage(storage), m_comparator(comparator) {}

  VVelmoraObject Clone(bool deep) override;
  VVelmoraObject GetMin() override;
  VVelmoraObject RemoveMin() override;
  int SetHeapComparator(IVelmoraComparator* comparator) override;
  int Count() override;
  VVelmoraEnumerator Enumerate(bool deep) override;
  int Add(PVelmoraObject e) override;
  int AddList(IVelmoraSimpleEnumerator* source) override;
  int Clean() override;
  int Delete(PVelmoraObject e, IVelmoraComparator* match) override;
  const char* GetModuleName() override { return "VelmoraSmartHeap"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartHeap; }

  // Diagnostics: true when no element orders before its parent.
  bool CheckHeapOrder();

 private:
  void SiftUp(int i);
  void SiftDown(int i);
  void Restore(int i);
  // The comparator as the sift steps call it.
  auto Order() {
    return [c = m_comparator.get()](IVelmoraObject* a, IVelmoraObject* b) { return c->Compare(a, b); };
  }

  VSmartArray m_storage;
  VVelmoraComparator m_comparator;
};

}  // namespace velmora::coll
