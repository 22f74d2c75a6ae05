// Smart pointers of the object model.
//
// VarBaseShort holds one reference to an object through its root sub-object; its
// reference operations are out of line. VarBaseFast is the same contract with inline
// reference operations, for hot paths (media buffers, cache elements). VarBaseCommon adds
// creation by interface id. Var<T, CVIDTemplate<GID_T>, B> is the typed pointer: T*
// access, and creation and query by the id G.
//
// A Var itself is not synchronised: one Var variable is read and written by one thread at
// a time, or under the lock of the object that contains it. Assignment adds the new
// reference before dropping the old one, so assigning the object a pointer already holds
// is safe.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "Engine/API/VelmoraObject.h"

// Creates an object by id through the global services object: index 0 through
// CreateInstanceID, any other index through the module managers. Returns the sub-object
// answering the id carrying one reference for the caller, or null.
IVelmoraObject* VelmoraCreateByID(unsigned int id, int index);

// Tag for the creating constructor of Var: Var<T, G> v(VelmoraCreate) or
// Var<T, G> v(VelmoraCreate, index).
struct VelmoraCreateTag {};
inline constexpr VelmoraCreateTag VelmoraCreate{};

// The untyped holder; also the reference policy with out-of-line operations.
class VarBaseShort {
 public:
  static void AddRefP(IVelmoraObject* p) { VelmoraAddRef(p); }
  static void ReleaseP(IVelmoraObject* p) { VelmoraRelease(p); }

  VarBaseShort() = default;
  VarBaseShort(std::nullptr_t) {}
  VarBaseShort(IVelmoraObject* p) : m_p(p) {
    if (p) VelmoraAddRef(p);
  }
  VarBaseShort(const VarBaseShort& o) : m_p(o.m_p) {
    if (m_p) VelmoraAddRef(m_p);
  }
  VarBaseShort(VarBaseShort&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  ~VarBaseShort() {
    if (m_p) VelmoraRelease(m_p);
  }
  VarBaseShort& operator=(IVelmoraObject* p) {
    if (p) VelmoraAddRef(p);
    IVelmoraObject* old = m_p;
    m_p = p;
    if (old) VelmoraRelease(old);
    return *this;
  }
  VarBaseShort& operator=(const VarBaseShort& o) { return *this = o.m_p; }
  VarBaseShort& operator=(VarBaseShort&& o) noexcept {
    if (this != &o) {
      IVelmoraObject* old = m_p;
      m_p = o.m_p;
      o.m_p = nullptr;
      if (old) VelmoraRelease(old);
    }
    return *this;
  }
  // Releases the held object, if any, and sets the pointer to null.
  void Release() {
    IVelmoraObject* old = m_p;
    m_p = nullptr;
    if (old) VelmoraRelease(old);
  }
  // Takes over a reference the caller already owns (no reference is added).
  void Attach(IVelmoraObject* p) {
    IVelmoraObject* old = m_p;
    m_p = p;
    if (old) VelmoraRelease(old);
  }
  // Gives the held reference to the caller and leaves null.
  IVelmoraObject* Detach() {
    IVelmoraObject* p = m_p;
    m_p = nullptr;
    return p;
  }
  IVelmoraObject* get() const { return m_p; }
  IVelmoraObject* operator->() const { return m_p; }
  operator IVelmoraObject*() const { return m_p; }

 protected:
  IVelmoraObject* m_p = nullptr;
};

// Reference policy with inline operations.
class VarBaseFast : public VarBaseShort {
 public:
  using VarBaseShort::VarBaseShort;
  using VarBaseShort::operator=;
  static void AddRefP(IVelmoraObject* p) { VelmoraAddRefInline(p); }
  static void ReleaseP(IVelmoraObject* p) { VelmoraReleaseInline(p); }
};

// The untyped holder with creation by id.
class VarBaseCommon : public VarBaseShort {
 public:
  using VarBaseShort::VarBaseShort;
  using VarBaseShort::operator=;
  VarBaseCommon(unsigned int id, int index) { m_p = VelmoraCreateByID(id, index); }
  // Creates by id only while the pointer is null; 1 if it is non-null afterwards, else 0.
  int Create(unsigned int id) {
    if (!m_p) m_p = VelmoraCreateByID(id, 0);
    return m_p ? 1 : 0;
  }
};

// The typed smart pointer. G is the id used when it creates or queries
// (CVIDTemplate<GID_IVelmoraNULL> for plain classes that are never queried); B picks the
// reference operations (VarBaseShort out of line, VarBaseFast inline).
template <class T, class G = CVIDTemplate<GID_IVelmoraNULL>, class B = VarBaseShort>
class Var {
 public:
  typedef T TType;
  static constexpr uint32_t kID = G::value;

  Var() = default;
  Var(std::nullptr_t) {}
  Var(T* p) : m_p(p) {
    if (p) B::AddRefP(VelmoraToObject(p));
  }
  Var(const Var& o) : m_p(o.m_p) {
    if (m_p) B::AddRefP(VelmoraToObject(m_p));
  }
  Var(Var&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  template <class U, class G2, class B2, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Var(const Var<U, G2, B2>& o) : Var(static_cast<T*>(o.get())) {}
  // Creates by the id G: index 0 through the services object's CreateInstanceID, any
  // other index through the module managers; null when nothing implements it.
  explicit Var(VelmoraCreateTag, int index = 0) {
    m_p = VelmoraFromObject<T>(VelmoraCreateByID(kID, index));
  }
  ~Var() {
    if (m_p) B::ReleaseP(VelmoraToObject(m_p));
  }

  Var& operator=(T* p) {
    if (p) B::AddRefP(VelmoraToObject(p));
    T* old = m_p;
    m_p = p;
    if (old) B::ReleaseP(VelmoraToObject(old));
    return *this;
  }
  Var& operator=(std::nullptr_t) {
    Release();
    return *this;
  }
  Var& operator=(const Var& o) { return *this = o.m_p; }
  // From a Var of a derived interface (VVelmoraMediaType t = recordType).
  template <class U, class G2, class B2,
            class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
  Var& operator=(const Var<U, G2, B2>& o) {
    return *this = static_cast<T*>(o.get());
  }
  Var& operator=(Var&& o) noexcept {
    if (this != &o) {
      T* old = m_p;
      m_p = o.m_p;
      o.m_p = nullptr;
      if (old) B::ReleaseP(VelmoraToObject(old));
    }
    return *this;
  }

  // Creates by the id G only while the pointer is null; 1 if non-null afterwards, else 0.
  int Create() {
    if (!m_p) m_p = VelmoraFromObject<T>(VelmoraCreateByID(kID, 0));
    return m_p ? 1 : 0;
  }
  // Holds o's answer to the id G (adding a reference), or null.
  Var& QueryFrom(IVelmoraObject* o) {
    return *this = (o ? VelmoraFromObject<T>(o->QueryInterfaceID(kID)) : nullptr);
  }
  static Var Query(IVelmoraObject* o) {
    Var v;
    v.QueryFrom(o);
    return v;
  }

  void Release() {
    T* old = m_p;
    m_p = nullptr;
    if (old) B::ReleaseP(VelmoraToObject(old));
  }
  // Takes over a reference the caller already owns.
  void Attach(T* p) {
    T* old = m_p;
    m_p = p;
    if (old) B::ReleaseP(VelmoraToObject(old));
  }
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  operator T*() const { return m_p; }
  // The root sub-object (for QueryInterfaceID and untyped holders).
  IVelmoraObject* Object() const { return m_p ? VelmoraToObject(m_p) : nullptr; }

 private:
  T* m_p = nullptr;
};

typedef Var<IVelmoraObject> VVelmoraObject;
