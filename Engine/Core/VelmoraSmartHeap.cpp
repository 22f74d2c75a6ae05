/*
 * Keeps a binary min-heap in a storage array and does its ordering through shared sift routines
 * that work on the array's raw slots. Insertions append and sift up; removals fill the hole from
 * the last slot and then repair the order. The sifts call the comparator without a null check, so
 * the methods that lead to them test it first. The lock must be re-entrant, since
 * SetHeapComparator calls AddList and AddList calls Add with it held.
 */
#include "Engine/Core/VelmoraSmartHeap.h"

#include "Engine/Core/VelmoraHeapOrder.h"

namespace velmora::coll {

CVelmoraSmartHeap::CVelmoraSmartHeap() : m_storage(VelmoraCreate) {}

namespace {
// Move callback for the sift routines; it does nothing because the elements here keep no record of
// their index.
inline void Unmoved(int) {}
}  // namespace

// Swaps exchange the two slots in place: the storage keeps one reference per slot.
void CVelmoraSmartHeap::SiftUp(int i) { HeapSiftUp(m_storage->GetPtr(), i, Order(), Unmoved); }

void CVelmoraSmartHeap::SiftDown(int i) {
  HeapSiftDown(m_storage->GetPtr(), m_storage->Count(), i, Order(), Unmoved);
}

// Delete needs this because a replacement taken from another branch may order before its new
// parent. In [1,5,2,6,7,3], deleting 6 puts 3 under 5, so it has to rise.
void CVelmoraSmartHeap::Restore(int i) {
  HeapRestore(m_storage->GetPtr(), m_storage->Count(), i, Order(), Unmoved);
}

VVelmoraObject CVelmoraSmartHeap::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return VVelmoraObject();
  VSmartArray storage = deep ? VSmartArray::Query(m_storage->Clone(true).get()) : m_storage;
  CVelmoraSmartHeap* copy = VelmoraNew<CVelmoraSmartHeap>(storage.get(), m_comparator.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartHeap*>(copy)) : nullptr);
}

VVelmoraObject CVelmoraSmartHeap::GetMin() {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return VVelmoraObject();
  return m_storage->GetIndexed(0);
}

VVelmoraObject CVelmoraSmartHeap::RemoveMin() {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return VVelmoraObject();
  const int n = m_storage->Count();
  if (n == 0) return VVelmoraObject();
  VVelmoraObject root = m_storage->GetIndexed(0);
  if (n == 1) {
    m_storage->Clean();
  } else {
    // With [1,3,2,5], 5 overwrites the root and the array shrinks to [5,3,2]; sifting down gives
    // [2,3,5].
    m_storage->SetIndexed(0, m_storage->GetIndexed(n - 1));
    m_storage->DeleteIndexed(n - 1);
    SiftDown(0);
  }
  return root;
}

int CVelmoraSmartHeap::SetHeapComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  const bool reorder = m_comparator && comparator != m_comparator.get();
  VSmartArray copy;
  if (reorder && m_storage->Count() > 0) {
    copy = VSmartArray::Query(m_storage->Clone(true).get());
    m_storage->Clean();
  }
  m_comparator = comparator;
  if (!reorder) return kCollFailed;
  if (!copy) return comparator ? kCollOK : kCollNoCurrent;  // what re-adding nothing gives
  VVelmoraEnumerator e = copy->Enumerate(false);
  return AddList(e);
}

int CVelmoraSmartHeap::Count() {
  CAutoLock lock(m_mutex);
  return m_storage->Count();
}

VVelmoraEnumerator CVelmoraSmartHeap::Enumerate(bool deep) {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return VVelmoraEnumerator();
  return m_storage->Enumerate(deep);
}

int CVelmoraSmartHeap::Add(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return kCollNoCurrent;
  const int r = m_storage->Add(e);
  if (r < 0) return r;
  SiftUp(m_storage->Count() - 1);
  return r;
}

int CVelmoraSmartHeap::AddList(IVelmoraSimpleEnumerator* source) {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return kCollNoCurrent;
  int r = 0;
  // Stops at the first failure, and elements added before it stay. A null or empty source returns
  // 0.
  while (source && source->Next()) {
    r = Add(source->GetCurrent());
    if (r < 0) break;
  }
  return r;
}

int CVelmoraSmartHeap::Clean() {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return kCollNoCurrent;
  return m_storage->Clean();
}

int CVelmoraSmartHeap::Delete(PVelmoraObject e, IVelmoraComparator* match) {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return kCollNoCurrent;
  bool any = false;
  // Searches from index 0 each time, since the previous repair may have moved elements across the
  // array.
  for (int k; (k = m_storage->FindIndex(e, match, 0, -1)) >= 0;) {
    any = true;
    const int last = m_storage->Count() - 1;
    if (k == last) {
      m_storage->DeleteIndexed(last);
      continue;
    }
    m_storage->SetIndexed(k, m_storage->GetIndexed(last));
    m_storage->DeleteIndexed(last);
    Restore(k);
  }
  return any ? kCollOK : kCollNotFound;
}

bool CVelmoraSmartHeap::CheckHeapOrder() {
  CAutoLock lock(m_mutex);
  if (!m_comparator) return true;
  return HeapOrderHolds(m_storage->GetPtr(), m_storage->Count(), Order());
}

}  // namespace velmora::coll
