// The engine's object model: one root interface, interface ids and the interface
// templates.
//
// Every interface that derives from IVelmoraObject is, inside an object, a table pointer
// plus a pointer to the object's one shared reference counter (TRefCounter). An object
// answers QueryInterfaceID with the sub-object for a numeric id, without adding a
// reference. References are added and dropped atomically from any thread; the thread that
// drops the last one runs Suicide, which destroys the object and returns its memory to
// the services object.
//
// An interface with no further parent derives from CInherits0; one built on other
// interfaces derives from CInheritsN<P1, CVIDTemplate<GID_P1>, P2, ...> and answers the
// ids of all of them (see Engine/Common/VelmoraImplements.h for the class side).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Engine/API/VelmoraGID.h"

// The one reference counter of an object; every interface sub-object points at it.
struct TRefCounter {
  std::atomic<int32_t> m_iRC{0};
};

// Binds an interface type to its id wherever a template needs both.
template <const uint32_t& G>
struct CVIDTemplate {
  static constexpr uint32_t value = G;
};

// The root interface. Exactly two virtual operations: Suicide (destroys the object;
// called only when the count falls from 1 to 0) and QueryInterfaceID (the sub-object for
// an id, or null; adds no reference).
class IVelmoraObject {
 public:
  // Interfaces name the parent whose sub-object starts them; the chain ends here.
  typedef IVelmoraObject TVelmoraFirstParent;

  virtual void Suicide() = 0;
  virtual IVelmoraObject* QueryInterfaceID(unsigned int id) = 0;

  // Plumbing for the templates; not part of any interface contract.
  void VelmoraBindCounter(TRefCounter* rc) { m_pRC = rc; }
  IVelmoraObject* VelmoraQueryParents(unsigned int) { return nullptr; }
  TRefCounter* VelmoraCounter() const { return m_pRC; }

 protected:
  IVelmoraObject() = default;
  IVelmoraObject(const IVelmoraObject&) = delete;
  IVelmoraObject& operator=(const IVelmoraObject&) = delete;
  ~IVelmoraObject() = default;

  TRefCounter* m_pRC = nullptr;
};

typedef IVelmoraObject* PVelmoraObject;

// The root sub-object at the start of an interface sub-object (follows the first parent
// of each CInheritsN level).
template <class T>
inline IVelmoraObject* VelmoraToObject(T* p) {
  if constexpr (std::is_same_v<std::remove_cv_t<T>, IVelmoraObject>)
    return p;
  else
    return VelmoraToObject(static_cast<typename T::TVelmoraFirstParent*>(p));
}

// The inverse: the interface of type T whose root sub-object is o. o must be the answer
// of QueryInterfaceID for T's id (or null).
template <class T>
inline T* VelmoraFromObject(IVelmoraObject* o) {
  if constexpr (std::is_same_v<std::remove_cv_t<T>, IVelmoraObject>)
    return o;
  else
    return static_cast<T*>(VelmoraFromObject<typename T::TVelmoraFirstParent>(o));
}

// Reference operations on a raw root pointer; neither accepts null.
inline void VelmoraAddRefInline(IVelmoraObject* p) {
  p->VelmoraCounter()->m_iRC.fetch_add(1, std::memory_order_relaxed);
}
inline void VelmoraReleaseInline(IVelmoraObject* p) {
  if (p->VelmoraCounter()->m_iRC.fetch_sub(1, std::memory_order_acq_rel) == 1) p->Suicide();
}
// Out-of-line forms (one copy shared by all callers).
void VelmoraAddRef(IVelmoraObject* p);
void VelmoraRelease(IVelmoraObject* p);

// Interface ids are checked for collisions when they are compiled (VelmoraGID.h): the
// run-time check finds none (0) and the listing prints nothing.
inline int VelmoraIDsCheckCollision() { return 0; }
inline void VelmoraPrintAllIDs() {}

// For template code that counts references on raw pointers; neither accepts null.
class CAddRefRelease {
 public:
  static void AddRef(IVelmoraObject* p) { VelmoraAddRef(p); }
  static void Release(IVelmoraObject* p) { VelmoraRelease(p); }
};

// An interface with no parent but the root.
class CInherits0 : public IVelmoraObject {
 protected:
  ~CInherits0() = default;
};

// The pair (interface, id) that the variadic templates take.
template <class I, class G>
struct TVelmoraIPair {
  typedef I TInterface;
  static constexpr uint32_t kID = G::value;
};

namespace velmora_detail {

template <class First, class... Rest>
struct TFirstOf {
  typedef First type;
};

// Sub-object lookup over the pairs, later pairs first (so a later match wins, which is
// the rule when two sub-objects claim one id).
template <class Self, class... P>
struct TQueryPairs;
template <class Self>
struct TQueryPairs<Self> {
  static IVelmoraObject* Query(Self*, unsigned int) { return nullptr; }
};
template <class Self, class P, class... Rest>
struct TQueryPairs<Self, P, Rest...> {
  static IVelmoraObject* Query(Self* self, unsigned int id) {
    if (IVelmoraObject* r = TQueryPairs<Self, Rest...>::Query(self, id)) return r;
    typedef typename P::TInterface I;
    I* i = static_cast<I*>(self);
    if (id == P::kID) return VelmoraToObject(i);
    return i->VelmoraQueryParents(id);
  }
};

template <class Self, class... P>
inline void BindPairs(Self* self, TRefCounter* rc) {
  (static_cast<typename P::TInterface*>(self)->VelmoraBindCounter(rc), ...);
}

}  // namespace velmora_detail

// An interface built on N parent interfaces, in order; answers all their ids.
template <class... P>
class CInheritsCore : public P::TInterface... {
 public:
  typedef typename velmora_detail::TFirstOf<P...>::type::TInterface TVelmoraFirstParent;
  // One unambiguous entry for the root operations (the object's final overriders answer).
  void Suicide() override { static_cast<TVelmoraFirstParent*>(this)->Suicide(); }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    return static_cast<TVelmoraFirstParent*>(this)->QueryInterfaceID(id);
  }
  TRefCounter* VelmoraCounter() const { return static_cast<const TVelmoraFirstParent*>(this)->VelmoraCounter(); }

  void VelmoraBindCounter(TRefCounter* rc) { velmora_detail::BindPairs<CInheritsCore, P...>(this, rc); }
  IVelmoraObject* VelmoraQueryParents(unsigned int id) {
    return velmora_detail::TQueryPairs<CInheritsCore, P...>::Query(this, id);
  }

 protected:
  ~CInheritsCore() = default;
};

#define VELMORA_IP(n) class I##n, class G##n
#define VELMORA_PP(n) TVelmoraIPair<I##n, G##n>
template <VELMORA_IP(1)>
using CInherits1 = CInheritsCore<VELMORA_PP(1)>;
template <VELMORA_IP(1), VELMORA_IP(2)>
using CInherits2 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3)>
using CInherits3 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4)>
using CInherits4 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5)>
using CInherits5 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6)>
using CInherits6 =
    CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7)>
using CInherits7 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5),
                                 VELMORA_PP(6), VELMORA_PP(7)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8)>
using CInherits8 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5),
                                 VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9)>
using CInherits9 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5),
                                 VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10)>
using CInherits10 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5),
                                  VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IP(11)>
using CInherits11 =
    CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6),
                  VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10), VELMORA_PP(11)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IP(11), VELMORA_IP(12)>
using CInherits12 =
    CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6),
                  VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10), VELMORA_PP(11), VELMORA_PP(12)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IP(11), VELMORA_IP(12),
          VELMORA_IP(13)>
using CInherits13 = CInheritsCore<VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5),
                                  VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10),
                                  VELMORA_PP(11), VELMORA_PP(12), VELMORA_PP(13)>;

// Interfaces of the model itself.

// Adds no operation: records that only need counting and a place in a collection.
class IEmptyInterface : public CInherits0 {};

// Identity of every class the module registry can create. The module name is the class
// name without its leading C ("GarbageCollector" for CGarbageCollector).
class IVelmoraModule : public CInherits0 {
 public:
  virtual const char* GetModuleName() = 0;
  virtual unsigned int GetMainInterfaceID() = 0;
};

// A module that answers this is shared by the module-manager chain: one instance per
// (id, index). 2 marks its cache record deletable, 1 not deletable.
class IVelmoraModuleHeaping : public CInherits1<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> {
 public:
  virtual int GetModuleHeaping() = 0;
};

// A fixed merit by which callers rank the implementations of one id.
class IVelmoraModuleMerit : public CInherits0 {
 public:
  virtual int GetModuleMerit() = 0;
};
