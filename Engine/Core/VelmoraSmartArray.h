// CVelmoraSmartArray: the indexed collection (ISmartArray, 696). Element pointers lie back
// to back in a shared body that is copied only when a shared body is about to change.
// Enumerating an array that nobody else enumerates reuses one cached enumerator. The
// array is also a comparator (identity by address), its default order. Every operation
// locks the array; enumerators lock only themselves.
#pragma once

#include <atomic>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

class CVelmoraSmartArrayBody : public CBaseCollectionSharing {
 public:
  CVelmoraSmartArrayBody() : m_items(0, kLitePowerOfTwo | kLiteKeepBelow2MiB) {}
  ~CVelmoraSmartArrayBody() override;
  int Count() const { return m_items.GetSize() / int(sizeof(IVelmoraObject*)); }
  IVelmoraObject** Slots() { return reinterpret_cast<IVelmoraObject**>(m_items.GetPtr()); }
  // A copy holding the same elements, each referenced once more.
  Var<CVelmoraSmartArrayBody> CloneBody();
  // Sets the count, releasing dropped slots and clearing new ones; false (nothing
  // changed) when growing is refused.
  bool ResizeKernel(int n);
  // Store e with a reference of their own; false (nothing stored) when storage is refused.
  bool Append(IVelmoraObject* e);
  bool InsertAt(int pos, IVelmoraObject* e);
  void RemoveAt(int pos);  // releases

 private:
  CLiteArrayBase m_items;
};

class CArrayEnumerator : public TEnumeratorBase {
 public:
  enum : int { kIdle = 0, kHandedOut = 2, kDiscarded = 0x7FFFFFFF };
  explicit CArrayEnumerator(CVelmoraSmartArrayBody* body) : m_body(body), m_use(kHandedOut) { Fix(); }

  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;
  // The last reference went: go idle for reuse, or delete when discarded.
  void Suicide() override;

  // Under the array's lock: hand out again over body (true), or false when in use.
  bool Init(CVelmoraSmartArrayBody* body);
  // Under the array's lock: no longer cached. Deletes at once when idle.
  void KillEnumerator();

 private:
  // The body's slots and count, read once when the body is set (it does not change
  // while the enumerator is handed out).
  void Fix() {
    m_slots = m_body ? m_body->Slots() : nullptr;
    m_count = m_body ? m_body->Count() : 0;
  }

  Var<CVelmoraSmartArrayBody> m_body;
  IVelmoraObject** m_slots = nullptr;
  int m_count = 0;
  std::atomic<int> m_index{-1};
  int m_use;
};

class CVelmoraSmartArray : public CImplements3<ISmartArray, CVIDTemplate<GID_ISmartArray>, IVelmoraModule,
                                               CVIDTemplate<GID_IVelmoraModule>, IVelmoraComparator,
                                               CVIDTemplate<GID_IVelmoraComparator>, CVelmoraObject> {
 public:
  CVelmoraSmartArray();
  explicit CVelmoraSmartArray(CVelmoraSmartArrayBody* body);
  ~CVelmoraSmartArray() override;

  VVelmoraObject Clone(bool deep) override;
  int Resize(int n) override;
  int InsertIndexed(PVelmoraObject e, int index) override;
  int DeleteIndexed(int index) override;
  int FindIndex(PVelmoraObject e, IVelmoraComparator* comparator, int first, int last) override;
  int DeleteSegment(int first, int n) override;
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  int Count() override;
  VVelmoraEnumerator Enumerate(bool deep) override;
  VVelmoraObject GetIndexed(int index) override;
  int Add(PVelmoraObject e) override;
  int AddList(IVelmoraSimpleEnumerator* source) override;
  int SetIndexed(int index, PVelmoraObject e) override;
  int Delete(PVelmoraObject e, IVelmoraComparator* comparator) override;
  int Clean() override;
  int Insert(PVelmoraObject e, PVelmoraObject reference) override;
  int Sort(IVelmoraComparator* comparator) override;
  IVelmoraObject** GetPtr() override;
  VVelmoraObject GetHead() override;
  VVelmoraObject RemoveHead() override;
  VVelmoraObject GetTail() override;
  VVelmoraObject RemoveTail() override;
  const char* GetModuleName() override { return "VelmoraSmartArray"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartArray; }

 private:
  void Unshare();
  int FindIndexKernel(PVelmoraObject e, IVelmoraComparator* comparator);

  Var<CVelmoraSmartArrayBody> m_body;
  CArrayEnumerator* m_cachedEnumerator = nullptr;
};

// The quicksort the array uses (element first, pivot second); exposed for tests.
void SortSlots(IVelmoraObject** slots, int count, IVelmoraComparator* comparator);

}  // namespace velmora::coll
