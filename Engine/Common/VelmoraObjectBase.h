// Object bases, the recursive lock and creation in services memory.
//
// CSimpleVelmoraObject: the reference counter (0 after construction) and the services
// object it was made with (m_p). For objects that are immutable or used from one thread.
// CVelmoraObject adds m_mutex, a recursive lock that public operations of objects used
// from several threads hold for their whole body (CAutoLock lock(m_mutex)).
//
// Engine objects live in services memory: VelmoraNew<T>(args...) takes sizeof(T) bytes
// from AllocMemN and constructs T in them (count 0; the creator takes the first
// reference, normally by storing it in a Var). Suicide destroys the object and returns
// the memory with FreeMemN. Plain `new T` of an engine class does not compile.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// One recursive mutex (a thread may enter it again while it holds it). It counts how
// deep its owner has entered, so that an object can let go of it completely around a
// call out (LeaveAll) and take it back to the same depth afterwards (EnterAgain); the
// count is touched only by the owning thread while it holds the mutex.
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  void Enter() {
    m_mutex.lock();
    ++m_depth;
  }
  void Leave() {
    --m_depth;
    m_mutex.unlock();
  }
  bool TryEnter() {
    if (!m_mutex.try_lock()) return false;
    ++m_depth;
    return true;
  }
  // For std::lock_guard and std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }

  // Only by the thread that holds the mutex: leaves every level it entered and returns
  // how many; EnterAgain(n) takes the mutex back to that depth.
  int LeaveAll() {
    const int depth = m_depth;
    m_depth = 0;
    for (int i = 0; i < depth; ++i) m_mutex.unlock();
    return depth;
  }
  void EnterAgain(int depth) {
    for (int i = 0; i < depth; ++i) m_mutex.lock();
    m_depth = depth;
  }

 private:
  std::recursive_mutex m_mutex;
  int m_depth = 0;
};

// Lets go of a CCriticalSection the calling thread holds (at any depth) for the life of
// a scope, and takes it back to the same depth at the end: for calls out of an object
// (pushing a sample downstream, waiting) that must not run under its lock.
class CAutoUnlockAll {
 public:
  explicit CAutoUnlockAll(CCriticalSection& cs) : m_cs(cs), m_depth(cs.LeaveAll()) {}
  ~CAutoUnlockAll() { m_cs.EnterAgain(m_depth); }
  CAutoUnlockAll(const CAutoUnlockAll&) = delete;
  CAutoUnlockAll& operator=(const CAutoUnlockAll&) = delete;

 private:
  CCriticalSection& m_cs;
  int m_depth;
};

// Holds a CCriticalSection for the life of a scope.
class CAutoLock {
 public:
  explicit CAutoLock(CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
  ~CAutoLock() { m_cs.Leave(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCriticalSection& m_cs;
};

// Memory already obtained from the services allocator, for the placement form of new.
struct CNewParameter {
  explicit CNewParameter(void* p) : m_p(p) {}
  void* m_p;
};

// Frees services memory through g_pGlobal (null is ignored).
inline void VelmoraFreeMem(void* p) {
  if (p) g_pGlobal->FreeMemN(p);
}

// The services object an engine object works with: g_pGlobal when the object was made.
// It is not counted: the services object outlives every engine object by contract (its
// owner destroys it after stopping it, and its Suicide does nothing), so its count
// decides nothing, and one counter bumped by every creation in every thread would only
// make the threads queue on one cache line.
class CServicesPointer {
 public:
  CServicesPointer() : m_services(g_pGlobal) {}
  IVelmoraServices* operator->() const { return m_services; }
  operator IVelmoraServices*() const { return m_services; }
  IVelmoraServices* get() const { return m_services; }

 private:
  IVelmoraServices* m_services;
};

class CSimpleVelmoraObject : public TRefCounter {
 public:
  CSimpleVelmoraObject() = default;
  virtual ~CSimpleVelmoraObject();
  CSimpleVelmoraObject(const CSimpleVelmoraObject&) = delete;
  CSimpleVelmoraObject& operator=(const CSimpleVelmoraObject&) = delete;

  // Engine objects are placed in services memory only.
  static void* operator new(size_t, const CNewParameter& p) noexcept { return p.m_p; }
  // Called when a constructor throws: the storage goes back to the services memory.
  static void operator delete(void* p, const CNewParameter&) noexcept { VelmoraFreeMem(p); }
  // The deleting destructor returns the whole object's memory.
  static void operator delete(void* p) noexcept { VelmoraFreeMem(p); }

  // Engine objects may also live by value inside plain classes or on the stack, where
  // they are never counted down to 0.
  static void* operator new(size_t) = delete;

 protected:
  // The services object (see CServicesPointer).
  CServicesPointer m_p;
};

class CVelmoraObject : public CSimpleVelmoraObject {
 protected:
  CCriticalSection m_mutex;
};

// Allocates sizeof(T) bytes of services memory and constructs T there with args. Returns
// the object with count 0, or null when the memory was refused (after the allocator's
// out-of-memory report). Types aligned above 8 bytes are kept out of the 8-aligned pool.
template <class T, class... A>
T* VelmoraNew(A&&... args) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned engine object");
  int size = int(sizeof(T));
  if (alignof(T) > 8 && size <= 64) size = 65;
  void* mem = g_pGlobal->AllocMemN(size);
  if (!mem) return nullptr;
  return new (CNewParameter(mem)) T(std::forward<A>(args)...);
}
