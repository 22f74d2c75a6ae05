// The engine's reference-counted collections: comparators, enumerators, the id-less
// operation pieces and the main collection interfaces, created by id:
//   ISmartList (690)  doubly linked list        ISmartArray (696)      indexed array
//   ISmartSortedList (691) balanced tree        ISmartBank (692)       ordered key -> body
//   ISmartSimpleBank (693) insertion-ordered    ISmartCache (694)      bank with eviction
//   ISmartHash (699)  hash map, no lock         ISmartHeap (689)       min-heap
//
// Ownership: a collection holds one reference per stored element (key, body); elements
// are passed in borrowed (PVelmoraObject) and handed out as new references (Var) unless
// an operation says "borrowed". Every public operation of a collection locks the
// collection (recursive); the hash map and the simple bank take no lock of their own.
// Enumerators show the contents of the moment they were made (copy-on-write bodies) and
// stay valid after the collection is released. Result codes: VelmoraCollectionResults.h.
// Typed views and holders (VSmartTArray<T> ...): Engine/API/VelmoraSmartT.h.
#pragma once

#include "Engine/API/IVelmoraClonable.h"
#include "Engine/API/VelmoraCollectionResults.h"
#include "Engine/API/VelmoraVar.h"

// Orders two objects: negative when a is before b, 0 when equal in this order, positive
// when after. Only the sign carries meaning. Compare takes no reference.
class IVelmoraComparator : public CInherits0 {
 public:
  virtual int Compare(PVelmoraObject a, PVelmoraObject b) = 0;
};
typedef Var<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> VVelmoraComparator;

// Comparators of the engine's boxed values and of object identity (shared modules).
class IVelmoraIntComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};
class IVelmoraInt64Comparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};
class IVelmoraPointerComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};
class IVelmoraGUIDComparator : public CInherits1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>> {};

// Enumerator protocol. Next: non-zero when now on an element, 0 when it stepped past the
// end (then on no element; the next Next starts at the first again). Prev: 0 on an
// element, negative when it stepped before the first. GetCurrent is borrowed (valid while
// the enumerator lives), null on no element. Reset: back to no element, 0.
class IVelmoraSimpleEnumerator : public CInherits0 {
 public:
  virtual PVelmoraObject GetCurrent() = 0;
  virtual int Next() = 0;
};
class IVelmoraEnumerator
    : public CInherits1<IVelmoraSimpleEnumerator, CVIDTemplate<GID_IVelmoraSimpleEnumerator>> {
 public:
  virtual int Prev() = 0;
  virtual int Reset() = 0;
};
typedef Var<IVelmoraEnumerator, CVIDTemplate<GID_IVelmoraEnumerator>> VVelmoraEnumerator;

// Id-less operation pieces (never answered by QueryInterfaceID).
class IVelmoraCountable {
 public:
  virtual int Count() = 0;

 protected:
  ~IVelmoraCountable() = default;
};
class IVelmoraList : public IVelmoraCountable {
 public:
  // deep: copy the contents now; otherwise the enumerator shares them copy-on-write.
  virtual VVelmoraEnumerator Enumerate(bool deep) = 0;
};
class IVelmoraArray : public IVelmoraList {
 public:
  virtual VVelmoraObject GetIndexed(int index) = 0;
};
class IVelmoraStorage {
 public:
  virtual int Add(PVelmoraObject e) = 0;
  // Adds every element after source's current position; returns 0.
  virtual int AddList(IVelmoraSimpleEnumerator* source) = 0;

 protected:
  ~IVelmoraStorage() = default;
};
class IVelmoraIndexedStorage : public IVelmoraStorage {
 public:
  virtual int SetIndexed(int index, PVelmoraObject e) = 0;
};
class IVelmoraRemovable {
 public:
  // Removes the elements the comparator finds equal to e (null: the default order).
  virtual int Delete(PVelmoraObject e, IVelmoraComparator* comparator) = 0;

 protected:
  ~IVelmoraRemovable() = default;
};
class IVelmoraCleanable {
 public:
  virtual int Clean() = 0;

 protected:
  ~IVelmoraCleanable() = default;
};
class IVelmoraInsertable {
 public:
  virtual int Insert(PVelmoraObject e, PVelmoraObject reference) = 0;

 protected:
  ~IVelmoraInsertable() = default;
};
class IVelmoraHeadHaving {
 public:
  virtual VVelmoraObject GetHead() = 0;
  virtual VVelmoraObject RemoveHead() = 0;

 protected:
  ~IVelmoraHeadHaving() = default;
};
class IVelmoraTailHaving {
 public:
  virtual VVelmoraObject GetTail() = 0;
  virtual VVelmoraObject RemoveTail() = 0;

 protected:
  ~IVelmoraTailHaving() = default;
};
class IVelmoraSortable {
 public:
  virtual int Sort(IVelmoraComparator* comparator) = 0;

 protected:
  ~IVelmoraSortable() = default;
};
class IVelmoraOrdered {
 public:
  virtual int SetOrder(IVelmoraComparator* comparator) = 0;
  virtual VVelmoraEnumerator EnumerateEquals(PVelmoraObject key) = 0;
  virtual VVelmoraObject FindEqual(PVelmoraObject key) = 0;
  virtual int DeletePointer(PVelmoraObject key) = 0;

 protected:
  ~IVelmoraOrdered() = default;
};

typedef CInherits1<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> TVelmoraClonableBase;

// Doubly linked list; null elements allowed. Insert(e, reference) puts e after the first
// element that is the very pointer reference (-15 when absent).
class ISmartList : public TVelmoraClonableBase,
                   public IVelmoraList,
                   public IVelmoraStorage,
                   public IVelmoraRemovable,
                   public IVelmoraCleanable,
                   public IVelmoraInsertable,
                   public IVelmoraHeadHaving,
                   public IVelmoraTailHaving {};
typedef Var<ISmartList, CVIDTemplate<GID_ISmartList>> VSmartList;

// Indexed array; null elements allowed. Bad index: -5.
class ISmartArray : public TVelmoraClonableBase,
                    public IVelmoraArray,
                    public IVelmoraIndexedStorage,
                    public IVelmoraRemovable,
                    public IVelmoraInsertable,
                    public IVelmoraSortable,
                    public IVelmoraCleanable,
                    public IVelmoraHeadHaving,
                    public IVelmoraTailHaving {
 public:
  // Releases elements at n and above; new slots are null.
  virtual int Resize(int n) = 0;
  // Puts e at index + 1 (-1 <= index < Count()).
  virtual int InsertIndexed(PVelmoraObject e, int index) = 0;
  virtual int DeleteIndexed(int index) = 0;
  // First index whose element compares 0 with e (element first), or -1. null comparator:
  // identity. first and last are accepted and not used (the whole array is searched).
  virtual int FindIndex(PVelmoraObject e, IVelmoraComparator* comparator, int first, int last) = 0;
  virtual int DeleteSegment(int first, int n) = 0;
  // The element slots, valid until the next change; writers keep one reference per slot.
  virtual IVelmoraObject** GetPtr() = 0;
};
typedef Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> VSmartArray;

// Records (key, optional body) in comparator order; keys repeat; null keys give -13.
class ISmartSortedList : public TVelmoraClonableBase,
                         public IVelmoraList,
                         public IVelmoraStorage,
                         public IVelmoraRemovable,
                         public IVelmoraCleanable,
                         public IVelmoraOrdered {
 public:
  virtual VVelmoraEnumerator EnumerateBodies(bool deep) = 0;
  virtual int AddRecord(PVelmoraObject key, PVelmoraObject body) = 0;
  virtual VVelmoraObject FindBody(PVelmoraObject key) = 0;
};
typedef Var<ISmartSortedList, CVIDTemplate<GID_ISmartSortedList>> VSmartSortedList;

// Key -> body, one body per key.
class ISmartBank : public TVelmoraClonableBase, public IVelmoraCountable, public IVelmoraCleanable {
 public:
  virtual int AddRecord(PVelmoraObject key, PVelmoraObject body) = 0;
  virtual int DeleteRecord(PVelmoraObject key) = 0;
  virtual VVelmoraObject FindBody(PVelmoraObject key) = 0;
  virtual VVelmoraEnumerator EnumerateKeys(bool deep) = 0;
  virtual VVelmoraEnumerator EnumerateBodies(bool deep) = 0;
  virtual int SetKeyComparator(IVelmoraComparator* comparator) = 0;
};
typedef Var<ISmartBank, CVIDTemplate<GID_ISmartBank>> VSmartBank;

// Insertion-ordered bank over two arrays, with roll-back marks.
class ISmartSimpleBank : public CInherits1<ISmartBank, CVIDTemplate<GID_ISmartBank>> {
 public:
  // The record count to roll back to, or -1 once a record was deleted or replaced.
  virtual int CreateMark() = 0;
  virtual int BackToMark(int mark) = 0;
};
typedef Var<ISmartSimpleBank, CVIDTemplate<GID_ISmartSimpleBank>> VSmartSimpleBank;

// A bank under a weight limit that evicts its prey (least recently used by default).
class ISmartCache : public CInherits1<ISmartBank, CVIDTemplate<GID_ISmartBank>> {
 public:
  // Evicted bodies are added to this array (null: only released).
  virtual int SetRecycle(ISmartArray* recycle) = 0;
  // 1: least recently accessed first; 0: least often accessed first; else -13.
  virtual int SetPolicy(unsigned int policy) = 0;
  virtual int SetLimit(int limit) = 0;
  // Orders prey by their bodies.
  virtual int SetPreyComparator(IVelmoraComparator* comparator) = 0;
};
typedef Var<ISmartCache, CVIDTemplate<GID_ISmartCache>> VSmartCache;

// What a cached body may say about itself.
class IVelmoraSmartCacheRecordBody : public CInherits0 {
 public:
  virtual int IsDeletable() = 0;
  virtual int GetWeight() = 0;
  // Told when the record leaves the cache by eviction or when the cache goes.
  virtual int DeleteFromCache() = 0;
};

// Binary min-heap; inert (-11) until a comparator is set.
class ISmartHeap : public TVelmoraClonableBase,
                   public IVelmoraStorage,
                   public IVelmoraList,
                   public IVelmoraCleanable,
                   public IVelmoraRemovable {
 public:
  virtual VVelmoraObject GetMin() = 0;
  virtual VVelmoraObject RemoveMin() = 0;
  virtual int SetHeapComparator(IVelmoraComparator* comparator) = 0;
};
typedef Var<ISmartHeap, CVIDTemplate<GID_ISmartHeap>> VSmartHeap;

// Hash map iterator. Next: 1 on a record, 0 at the end. Current values are borrowed.
class IVelmoraIterator : public CInherits1<IVelmoraSimpleEnumerator, CVIDTemplate<GID_IVelmoraSimpleEnumerator>> {};
class ISmartHashIterator : public CInherits1<IVelmoraIterator, CVIDTemplate<GID_IVelmoraIterator>> {
 public:
  // Removes the current record (-11 without one); iteration continues after it.
  virtual int DeleteCurrent() = 0;
  virtual PVelmoraObject GetCurrentKey() = 0;
  virtual PVelmoraObject GetCurrentBody() = 0;
};
typedef Var<ISmartHashIterator, CVIDTemplate<GID_ISmartHashIterator>> VSmartHashIterator;

// Hash map from keys to bodies; no lock, guarded by its owner; no copy-on-write. Keys
// hash through IVelmoraHashable (else by address) and match by the key comparator when
// one is set, else by IsEqual, else by identity. Null is a valid key.
class ISmartHash : public TVelmoraClonableBase, public IVelmoraCountable, public IVelmoraCleanable {
 public:
  virtual int SetInitialCapacity(int n) = 0;
  virtual int SetLoadFactor(int percent) = 0;
  // Inserts or replaces the body; returns body.
  virtual PVelmoraObject AddRecord(PVelmoraObject key, PVelmoraObject body) = 0;
  virtual int DeleteRecord(PVelmoraObject key) = 0;
  virtual int HasKey(PVelmoraObject key) = 0;
  virtual int HasValue(PVelmoraObject body) = 0;
  // Borrowed.
  virtual PVelmoraObject FindBody(PVelmoraObject key) = 0;
  virtual VSmartHashIterator Iterate() = 0;
  virtual VSmartHashIterator IterateKeys() = 0;
  virtual VSmartHashIterator IterateBodies() = 0;
  virtual void SetKeyComparator(IVelmoraComparator* comparator) = 0;
};
typedef Var<ISmartHash, CVIDTemplate<GID_ISmartHash>> VSmartHash;
