// The class side of the object model: templates that turn a concrete class into a set of
// interfaces.
//
//   class CFoo : public CImplements2<IFoo, CVIDTemplate<GID_IFoo>,
//                                    IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
//                                    CVelmoraObject> { ... };
//
// CImplementsN derives from the N interfaces in order and then from the base
// (CVelmoraObject or CSimpleVelmoraObject), points every interface sub-object at the
// base's counter and supplies the final Suicide and QueryInterfaceID: id 1 answers the
// first interface; each interface answers its own id and, recursively, the ids of the
// parents in its CInheritsN chain; anything else answers null; no reference is added.
//
// CExtendsN<T, I1, G1, ...> adds interfaces to an existing class T. CImplementsAbstract1
// is a mix-in implementing one interface for several classes; CExtendsAbstract1/2
// complete a class T together with such a mix-in. CExtends<T> completes T (kept for
// symmetry: a class built on CImplementsN is already complete here).
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/Common/VelmoraObjectBase.h"

template <class B, class... P>
class CImplementsCore : public P::TInterface..., public B {
 public:
  typedef typename velmora_detail::TFirstOf<P...>::type::TInterface TVelmoraFirstParent;

  CImplementsCore() { VelmoraBindAll(static_cast<TRefCounter*>(static_cast<B*>(this))); }

  void Suicide() override { delete this; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraObject) return VelmoraToObject(static_cast<TVelmoraFirstParent*>(this));
    return velmora_detail::TQueryPairs<CImplementsCore, P...>::Query(this, id);
  }
  // The reference counter every interface sub-object points at.
  TRefCounter* VelmoraCounter() { return static_cast<TRefCounter*>(static_cast<B*>(this)); }

 protected:
  void VelmoraBindAll(TRefCounter* rc) { velmora_detail::BindPairs<CImplementsCore, P...>(this, rc); }
};

#define VELMORA_IPB class B
template <VELMORA_IP(1), VELMORA_IPB>
using CImplements1 = CImplementsCore<B, VELMORA_PP(1)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IPB>
using CImplements2 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IPB>
using CImplements3 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IPB>
using CImplements4 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IPB>
using CImplements5 =
    CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IPB>
using CImplements6 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4),
                                     VELMORA_PP(5), VELMORA_PP(6)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IPB>
using CImplements7 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4),
                                     VELMORA_PP(5), VELMORA_PP(6), VELMORA_PP(7)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IPB>
using CImplements8 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4),
                                     VELMORA_PP(5), VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IPB>
using CImplements9 = CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4),
                                     VELMORA_PP(5), VELMORA_PP(6), VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IPB>
using CImplementsA =
    CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6),
                    VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IP(11), VELMORA_IPB>
using CImplementsB =
    CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6),
                    VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10), VELMORA_PP(11)>;
template <VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4), VELMORA_IP(5), VELMORA_IP(6),
          VELMORA_IP(7), VELMORA_IP(8), VELMORA_IP(9), VELMORA_IP(10), VELMORA_IP(11), VELMORA_IP(12),
          VELMORA_IPB>
using CImplementsC =
    CImplementsCore<B, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4), VELMORA_PP(5), VELMORA_PP(6),
                    VELMORA_PP(7), VELMORA_PP(8), VELMORA_PP(9), VELMORA_PP(10), VELMORA_PP(11), VELMORA_PP(12)>;
#undef VELMORA_IPB

// Completes T. Objects built on CImplementsN are complete already; CExtends<T> is T with
// T's constructors.
template <class T>
class CExtends : public T {
 public:
  using T::T;
};

// T plus N further interfaces, whose counter pointers are pointed at T's counter. Answers
// T's ids and the new ones (the new ones win a clash).
template <class T, class... P>
class CExtendsCore : public T, public P::TInterface... {
 public:
  template <class... A>
  explicit CExtendsCore(A&&... args) : T(std::forward<A>(args)...) {
    velmora_detail::BindPairs<CExtendsCore, P...>(this, T::VelmoraCounter());
  }
  void Suicide() override { delete this; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id != GID_IVelmoraObject)
      if (IVelmoraObject* r = velmora_detail::TQueryPairs<CExtendsCore, P...>::Query(this, id)) return r;
    return T::QueryInterfaceID(id);
  }
  using T::VelmoraCounter;
  typedef typename T::TVelmoraFirstParent TVelmoraFirstParent;
};

template <class T, VELMORA_IP(1)>
using CExtends1 = CExtendsCore<T, VELMORA_PP(1)>;
template <class T, VELMORA_IP(1), VELMORA_IP(2)>
using CExtends2 = CExtendsCore<T, VELMORA_PP(1), VELMORA_PP(2)>;
template <class T, VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3)>
using CExtends3 = CExtendsCore<T, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3)>;
template <class T, VELMORA_IP(1), VELMORA_IP(2), VELMORA_IP(3), VELMORA_IP(4)>
using CExtends4 = CExtendsCore<T, VELMORA_PP(1), VELMORA_PP(2), VELMORA_PP(3), VELMORA_PP(4)>;

// A mix-in implementing interface I (id G) for several concrete classes; not creatable by
// itself. Complete it with CExtendsAbstract1<T, Mixin>.
template <class I, class G>
class CImplementsAbstract1 : public I {
 public:
  typedef TVelmoraIPair<I, G> TVelmoraMixinPair;
};

// T together with a mix-in M (built on CImplementsAbstract1): answers T's ids and M's.
template <class T, class M>
class CExtendsAbstract1 : public T, public M {
 public:
  template <class... A>
  explicit CExtendsAbstract1(A&&... args) : T(std::forward<A>(args)...) {
    velmora_detail::BindPairs<CExtendsAbstract1, typename M::TVelmoraMixinPair>(this, T::VelmoraCounter());
  }
  void Suicide() override { delete this; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id != GID_IVelmoraObject)
      if (IVelmoraObject* r =
              velmora_detail::TQueryPairs<CExtendsAbstract1, typename M::TVelmoraMixinPair>::Query(this, id))
        return r;
    return T::QueryInterfaceID(id);
  }
  using T::VelmoraCounter;
  typedef typename T::TVelmoraFirstParent TVelmoraFirstParent;
};

// T, a mix-in M and one more interface I (id G): answers all three sets.
template <class T, class M, class I, class G>
class CExtendsAbstract2 : public T, public M, public I {
 public:
  template <class... A>
  explicit CExtendsAbstract2(A&&... args) : T(std::forward<A>(args)...) {
    velmora_detail::BindPairs<CExtendsAbstract2, typename M::TVelmoraMixinPair, TVelmoraIPair<I, G>>(
        this, T::VelmoraCounter());
  }
  void Suicide() override { delete this; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id != GID_IVelmoraObject)
      if (IVelmoraObject* r = velmora_detail::TQueryPairs<CExtendsAbstract2, typename M::TVelmoraMixinPair,
                                                          TVelmoraIPair<I, G>>::Query(this, id))
        return r;
    return T::QueryInterfaceID(id);
  }
  using T::VelmoraCounter;
  typedef typename T::TVelmoraFirstParent TVelmoraFirstParent;
};
