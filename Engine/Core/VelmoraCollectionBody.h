// Shared machinery of the collection modules: element reference helpers and the two
// copy-on-write body families.
//
// Tracked bodies (list, cache) count their sharers: one per collection using the body and
// one per live enumerator over it. A collection calls its tracker's Changing before every
// mutation; a body with two or more sharers is copied first, so enumerators and clones
// keep seeing the old contents. Transient references never cause copies.
// Shared bodies (array, sorted list) decide by the body's own reference count instead.
// Lock order: collection, then body. Sharer counts change atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::coll {

inline void AddRefElement(IVelmoraObject* p) {
  if (p) VelmoraAddRef(p);
}
inline void ReleaseElement(IVelmoraObject* p) {
  if (p) VelmoraRelease(p);
}

// Full-width identity order: addresses compared as unsigned machine words.
inline int ComparePointers(const void* a, const void* b) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Fast paths: the object behind any sub-object o when its class is exactly T (not a class
// built on T), else null. Type records are compared by address: a miss only sends the
// caller down its plain path.
template <class T>
inline T* ExactClass(IVelmoraObject* o) {
  if (!o || &typeid(*o) != &typeid(T)) return nullptr;
  return static_cast<T*>(dynamic_cast<void*>(o));
}

// Number of body copies made so far in the process (diagnostics: tests check that
// nothing is copied when nothing changes).
inline std::atomic<int64_t> g_bodyCopies{0};

// Reference count of a body (2 or more: shared).
template <class B>
inline int32_t RefCountOf(B* body) {
  return VelmoraToObject(body)->VelmoraCounter()->m_iRC.load(std::memory_order_acquire);
}

// Base of every collection body: an object of its own (IEmptyInterface) with a lock.
typedef CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> TBodyBase;

class CBaseCollectionBody : public TBodyBase {
 public:
  std::atomic<int32_t> m_sharers{0};
  CCriticalSection& Mutex() { return m_mutex; }
};

// Shared bodies need nothing more than the base; the name marks the family.
class CBaseCollectionSharing : public TBodyBase {
 public:
  CCriticalSection& Mutex() { return m_mutex; }
};

// One per collection object over a tracked body B (B has Var<B> CloneBody()).
template <class B>
class CBaseCollectionTracker {
 public:
  explicit CBaseCollectionTracker(B* body) : m_body(body) { body->m_sharers.fetch_add(1); }
  ~CBaseCollectionTracker() {
    if (m_body) m_body->m_sharers.fetch_sub(1);
  }
  CBaseCollectionTracker(const CBaseCollectionTracker&) = delete;
  CBaseCollectionTracker& operator=(const CBaseCollectionTracker&) = delete;

  // Before a mutation: copy the collection's body when someone else shares it.
  void Changing(Var<B>& collectionBody) {
    B* old = collectionBody.get();
    if (old->m_sharers.load() < 2) return;
    Var<B> copy = old->CloneBody();
    copy->m_sharers.fetch_add(1);
    old->m_sharers.fetch_sub(1);
    m_body = copy;
    collectionBody = copy;
  }

 private:
  Var<B> m_body;
};

// One per enumerator over a tracked body.
template <class B>
class CBaseEnumeratorTracker {
 public:
  explicit CBaseEnumeratorTracker(B* body) : m_body(body) { body->m_sharers.fetch_add(1); }
  ~CBaseEnumeratorTracker() { Release(); }
  CBaseEnumeratorTracker(const CBaseEnumeratorTracker&) = delete;
  CBaseEnumeratorTracker& operator=(const CBaseEnumeratorTracker&) = delete;
  void Release() {
    if (m_body) {
      m_body->m_sharers.fetch_sub(1);
      m_body = nullptr;
    }
  }
  B* get() const { return m_body.get(); }

 private:
  Var<B> m_body;
};

// Base of every collection enumerator.
typedef CImplements1<IVelmoraEnumerator, CVIDTemplate<GID_IVelmoraEnumerator>, CVelmoraObject> TEnumeratorBase;

// Creates an engine object by id, held as V (whose interface is a first-line parent of
// the id's interface), or null when nothing implements the id.
template <class V>
inline V CreateAs(uint32_t id) {
  V v;
  v.Attach(VelmoraFromObject<typename V::TType>(VelmoraCreateByID(id, 0)));
  return v;
}

// AddList on any storage: steps source and adds each current element through add.
template <class F>
inline int AddListWith(IVelmoraSimpleEnumerator* source, F add) {
  if (!source) return kCollOK;
  while (source->Next()) add(source->GetCurrent());
  return kCollOK;
}

}  // namespace velmora::coll
