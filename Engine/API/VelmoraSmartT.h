// Typed views and holders over the collections, for collections whose elements (keys,
// bodies) are all of one smart-reference type: VUString, VString, VVelmoraObject,
// Var<I, CVIDTemplate<GID_I>> or a VSmartT holder itself.
//
//   VSmartTArray<VUString> names;            // creates a new array by id (696)
//   VSmartTArray<VUString> none(nullptr);    // empty holder
//   names->Add(text);                        // untyped operations through ->
//   VUString first = names->TGetIndexed(0);  // typed results: one new reference
//   VVelmoraTypedEnumerator<VUString> e = names->TEnumerate(false);
//   while (e->Next()) use(e->GetCurrent());  // borrowed IUString*
//
// A view (ISmartTArray<T> ...) adds no state: a pointer to it is the collection's main
// facet. Typed results are converted without an interface query, so a collection used
// through a view stores only elements of the view's types, each as the interface pointer
// its smart reference holds. A null element reads back as an empty reference.
#pragma once

#include <cstddef>

#include "Engine/API/VelmoraCollections.h"

// How an element type T is made from a stored root pointer: T::TType is its interface.
template <class T>
struct TVelmoraElement {
  typedef typename T::TType I;
  static T FromObject(IVelmoraObject* o) { return T(o ? VelmoraFromObject<I>(o) : nullptr); }
};

template <class T>
class VVelmoraTypedEnumerator;

// ---- typed enumerators ----

template <class T>
class IVelmoraTypedSimpleEnumerator {
 public:
  typedef typename TVelmoraElement<T>::I I;
  // The view is the same address under another type; no object of this class is constructed. A
  // data member or virtual function added here would have no storage or table entry behind it.
  IVelmoraSimpleEnumerator* Untyped() { return reinterpret_cast<IVelmoraSimpleEnumerator*>(this); }
  int Next() { return Untyped()->Next(); }
  // Borrowed.
  I* GetCurrent() {
    // No reference is taken, so the pointer is good only while something else holds the element.
    // TGetCurrent gives a counted T for keeping it longer.
    IVelmoraObject* o = Untyped()->GetCurrent();
    return o ? VelmoraFromObject<I>(o) : nullptr;
  }
  // A new reference.
  T TGetCurrent() { return TVelmoraElement<T>::FromObject(Untyped()->GetCurrent()); }
};

template <class T>
class IVelmoraTypedEnumerator : public IVelmoraTypedSimpleEnumerator<T> {
 public:
  // The cast starts from the simple-enumerator address that VVelmoraTypedEnumerator::View
  // produced, so it depends on that part lying at the start of IVelmoraEnumerator.
  IVelmoraEnumerator* UntypedEnumerator() { return reinterpret_cast<IVelmoraEnumerator*>(this); }
  int Prev() { return UntypedEnumerator()->Prev(); }
  int Reset() { return UntypedEnumerator()->Reset(); }
};

// Owns the enumerator through its untyped base and adds only the typed operator->. An untyped
// enumerator from any collection can be wrapped, and its elements are not checked against T.
template <class T>
class VVelmoraTypedEnumerator : public VVelmoraEnumerator {
 public:
  VVelmoraTypedEnumerator() = default;
  VVelmoraTypedEnumerator(std::nullptr_t) {}
  // Implicit on purpose of use: TEnumerate and its relatives return an untyped enumerator, and
  // this constructor turns it into the typed one in the return statement.
  VVelmoraTypedEnumerator(VVelmoraEnumerator e) : VVelmoraEnumerator(std::move(e)) {}
  IVelmoraTypedEnumerator<T>* operator->() const { return View(); }
  IVelmoraTypedEnumerator<T>* View() const {
    // IVelmoraEnumerator's simple-enumerator part is at its start (first-line parent).
    return reinterpret_cast<IVelmoraTypedEnumerator<T>*>(static_cast<IVelmoraSimpleEnumerator*>(get()));
  }
};

// ---- array ----

template <class T>
class VSmartTArray;

// Methods with a leading T convert elements to T; the others forward unchanged. The forwarders are
// needed because the holder's operator-> returns this view, through which the methods of
// ISmartArray would otherwise be out of reach.
template <class T>
class ISmartTArray {
 public:
  ISmartArray* Untyped() { return reinterpret_cast<ISmartArray*>(this); }
  // The inverse of Untyped. A null array gives a null view, so an empty holder must be tested
  // before -> is used on it.
  static ISmartTArray* View(ISmartArray* a) { return reinterpret_cast<ISmartTArray*>(a); }

  VVelmoraTypedEnumerator<T> TEnumerate(bool deep) { return Untyped()->Enumerate(deep); }
  // The temporary VVelmoraObject lives to the end of the full expression, so the element is still
  // held while T is built from the borrowed get() pointer. Splitting this into a stored raw
  // pointer and a later conversion would lose that hold.
  T TGetIndexed(int index) { return TVelmoraElement<T>::FromObject(Untyped()->GetIndexed(index).get()); }
  T TGetHead() { return TVelmoraElement<T>::FromObject(Untyped()->GetHead().get()); }
  // The order matters most here: once the array has dropped the element, the temporary may hold
  // its last reference until T has taken its own.
  T TRemoveHead() { return TVelmoraElement<T>::FromObject(Untyped()->RemoveHead().get()); }
  T TGetTail() { return TVelmoraElement<T>::FromObject(Untyped()->GetTail().get()); }
  T TRemoveTail() { return TVelmoraElement<T>::FromObject(Untyped()->RemoveTail().get()); }
  VSmartTArray<T> TClone(bool deep);

  int Count() { return Untyped()->Count(); }
  VVelmoraEnumerator Enumerate(bool deep) { return Untyped()->Enumerate(deep); }
  VVelmoraObject GetIndexed(int index) { return Untyped()->GetIndexed(index); }
  // Takes a root pointer, so the compiler does not check that e matches T. An element of another
  // type is stored without complaint and misread later by TGetIndexed or a typed enumerator.
  int Add(PVelmoraObject e) { return Untyped()->Add(e); }
  int AddList(IVelmoraSimpleEnumerator* source) { return Untyped()->AddList(source); }
  int SetIndexed(int index, PVelmoraObject e) { return Untyped()->SetIndexed(index, e); }
  int Delete(PVelmoraObject e, IVelmoraComparator* c = nullptr) { return Untyped()->Delete(e, c); }
  int Clean() { return Untyped()->Clean(); }
  int Insert(PVelmoraObject e, PVelmoraObject reference) { return Untyped()->Insert(e, reference); }
  int InsertIndexed(PVelmoraObject e, int index) { return Untyped()->InsertIndexed(e, index); }
  int DeleteIndexed(int index) { return Untyped()->DeleteIndexed(index); }
  // The defaults are passed on as they are: FindIndex(e) calls the array with (e, nullptr, 0, -1).
  int FindIndex(PVelmoraObject e, IVelmoraComparator* c = nullptr, int first = 0, int last = -1) {
    return Untyped()->FindIndex(e, c, first, last);
  }
  int DeleteSegment(int first, int n) { return Untyped()->DeleteSegment(first, n); }
  int Resize(int n) { return Untyped()->Resize(n); }
  int Sort(IVelmoraComparator* c) { return Untyped()->Sort(c); }
  VVelmoraObject GetHead() { return Untyped()->GetHead(); }
  VVelmoraObject GetTail() { return Untyped()->GetTail(); }
  VVelmoraObject RemoveHead() { return Untyped()->RemoveHead(); }
  VVelmoraObject RemoveTail() { return Untyped()->RemoveTail(); }
  VVelmoraObject Clone(bool deep) { return Untyped()->Clone(deep); }
};

template <class T>
class VSmartTArray : public VSmartArray {
 public:
  // Default construction makes a real array. For a holder that is filled later, pass nullptr and
  // avoid creating an array just to replace it.
  VSmartTArray() : VSmartArray(VelmoraCreate) {}
  VSmartTArray(std::nullptr_t) {}
  VSmartTArray(ISmartArray* p) : VSmartArray(p) {}
  // Lets an untyped holder be used as a typed one. It is the same array, not a copy, so changes
  // through either holder are seen by both.
  VSmartTArray(const VSmartArray& p) : VSmartArray(p) {}
  // Hides the operator-> of VSmartArray, so names->Add(text) goes to ISmartTArray::Add, which
  // calls Untyped() to return to the same address and forwards.
  ISmartTArray<T>* operator->() const { return ISmartTArray<T>::View(get()); }
  ISmartTArray<T>* View() const { return ISmartTArray<T>::View(get()); }
};

template <class T>
VSmartTArray<T> ISmartTArray<T>::TClone(bool deep) {
  // Clone answers a root pointer, so the array interface has to be asked for by Query; a
  // reinterpret_cast as in View would start from the wrong type. The temporary holds the clone
  // until the new holder is built.
  return VSmartTArray<T>(VSmartArray::Query(Untyped()->Clone(deep).get()));
}

// ---- sorted list ----

template <class T>
class ISmartTSortedList {
 public:
  ISmartSortedList* Untyped() { return reinterpret_cast<ISmartSortedList*>(this); }
  static ISmartTSortedList* View(ISmartSortedList* a) { return reinterpret_cast<ISmartTSortedList*>(a); }

  VVelmoraTypedEnumerator<T> TEnumerate(bool deep) { return Untyped()->Enumerate(deep); }
  // Same lifetime rule as in the array view: the temporary holds the found element until T is
  // built. No match that comes back as null gives an empty T.
  T TFindEqual(PVelmoraObject key) { return TVelmoraElement<T>::FromObject(Untyped()->FindEqual(key).get()); }

  int Count() { return Untyped()->Count(); }
  int Add(PVelmoraObject e) { return Untyped()->Add(e); }
  int AddRecord(PVelmoraObject key, PVelmoraObject body) { return Untyped()->AddRecord(key, body); }
  int Delete(PVelmoraObject e, IVelmoraComparator* c = nullptr) { return Untyped()->Delete(e, c); }
  int Clean() { return Untyped()->Clean(); }
  int SetOrder(IVelmoraComparator* c) { return Untyped()->SetOrder(c); }
  VVelmoraEnumerator Enumerate(bool deep) { return Untyped()->Enumerate(deep); }
  // Untyped, but the result can be given to a VVelmoraTypedEnumerator<T> to read the elements as
  // T.
  VVelmoraEnumerator EnumerateEquals(PVelmoraObject key) { return Untyped()->EnumerateEquals(key); }
  // Bodies stay root pointers because this view has one type parameter, T, which describes the
  // listed elements and says nothing of the bodies added by AddRecord.
  VVelmoraObject FindBody(PVelmoraObject key) { return Untyped()->FindBody(key); }
};

template <class T>
class VSmartTSortedList : public VSmartSortedList {
 public:
  VSmartTSortedList() : VSmartSortedList(VelmoraCreate) {}
  VSmartTSortedList(std::nullptr_t) {}
  VSmartTSortedList(ISmartSortedList* p) : VSmartSortedList(p) {}
  ISmartTSortedList<T>* operator->() const { return ISmartTSortedList<T>::View(get()); }
};

// ---- banks ----

template <class K, class V>
class VSmartTBank;

template <class K, class V>
class ISmartTBank {
 public:
  typedef typename TVelmoraElement<K>::I KI;
  ISmartBank* Untyped() { return reinterpret_cast<ISmartBank*>(this); }
  static ISmartTBank* View(ISmartBank* b) { return reinterpret_cast<ISmartTBank*>(b); }

  // Takes the key as its own interface and climbs to the root pointer with VelmoraToObject, so
  // callers need no cast. A null key is forwarded as null for the bank to answer.
  V TFindBody(KI* key) {
    return TVelmoraElement<V>::FromObject(Untyped()->FindBody(key ? VelmoraToObject(key) : nullptr).get());
  }
  VVelmoraTypedEnumerator<K> TEnumerateKeys(bool deep) { return Untyped()->EnumerateKeys(deep); }
  VVelmoraTypedEnumerator<V> TEnumerateBodies(bool deep) { return Untyped()->EnumerateBodies(deep); }
  VSmartTBank<K, V> TClone(bool deep);

  int Count() { return Untyped()->Count(); }
  int Clean() { return Untyped()->Clean(); }
  // Both arguments have the same root type, so a swapped key and body still compile; the typed
  // reads would then convert them to the wrong interfaces.
  int AddRecord(PVelmoraObject key, PVelmoraObject body) { return Untyped()->AddRecord(key, body); }
  int DeleteRecord(PVelmoraObject key) { return Untyped()->DeleteRecord(key); }
  VVelmoraObject FindBody(PVelmoraObject key) { return Untyped()->FindBody(key); }
  VVelmoraEnumerator EnumerateKeys(bool deep) { return Untyped()->EnumerateKeys(deep); }
  VVelmoraEnumerator EnumerateBodies(bool deep) { return Untyped()->EnumerateBodies(deep); }
  int SetKeyComparator(IVelmoraComparator* c) { return Untyped()->SetKeyComparator(c); }
  VVelmoraObject Clone(bool deep) { return Untyped()->Clone(deep); }
};

// A bank holder: created (by default) as an ordered bank (692); a simple bank or a cache
// can be held too, since both are banks.
template <class K, class V>
class VSmartTBank : public VSmartBank {
 public:
  VSmartTBank() : VSmartBank(VelmoraCreate) {}
  VSmartTBank(std::nullptr_t) {}
  // Accepts a plain bank pointer, which is how a bank of another kind than the default one gets
  // into this holder.
  VSmartTBank(ISmartBank* p) : VSmartBank(p) {}
  VSmartTBank(const VSmartBank& p) : VSmartBank(p) {}
  ISmartTBank<K, V>* operator->() const { return ISmartTBank<K, V>::View(get()); }
  ISmartTBank<K, V>* View() const { return ISmartTBank<K, V>::View(get()); }
};

template <class K, class V>
VSmartTBank<K, V> ISmartTBank<K, V>::TClone(bool deep) {
  // As with the array, the clone comes back as a root pointer and is queried for its bank
  // interface while the temporary still holds it.
  return VSmartTBank<K, V>(VSmartBank::Query(Untyped()->Clone(deep).get()));
}

// ---- cache ----

template <class K, class V>
class ISmartTCache : public ISmartTBank<K, V> {
 public:
  // Methods inherited from ISmartTBank cast this same address to ISmartBank instead, so they
  // depend on the bank part lying at the start of ISmartCache.
  ISmartCache* UntypedCache() { return reinterpret_cast<ISmartCache*>(this); }
  static ISmartTCache* View(ISmartCache* c) { return reinterpret_cast<ISmartTCache*>(c); }

  // Hides the inherited TFindBody that takes a KI pointer: through a cache view the key is given
  // as a K, whose Object() supplies the pointer for the lookup.
  V TFindBody(const K& key) {
    return TVelmoraElement<V>::FromObject(UntypedCache()->FindBody(key.Object()).get());
  }
  // These two hide the bank versions with a deep argument and pass false, so a cache view offers
  // no deep typed enumeration by these names.
  VVelmoraTypedEnumerator<K> TEnumerateKeys() { return UntypedCache()->EnumerateKeys(false); }
  VVelmoraTypedEnumerator<V> TEnumerateBodies() { return UntypedCache()->EnumerateBodies(false); }

  int SetRecycle(ISmartArray* recycle) { return UntypedCache()->SetRecycle(recycle); }
  int SetPolicy(unsigned int policy) { return UntypedCache()->SetPolicy(policy); }
  int SetLimit(int limit) { return UntypedCache()->SetLimit(limit); }
  int SetPreyComparator(IVelmoraComparator* c) { return UntypedCache()->SetPreyComparator(c); }
};

template <class K, class V>
class VSmartTCache : public VSmartCache {
 public:
  VSmartTCache() : VSmartCache(VelmoraCreate) {}
  VSmartTCache(std::nullptr_t) {}
  VSmartTCache(ISmartCache* p) : VSmartCache(p) {}
  ISmartTCache<K, V>* operator->() const { return ISmartTCache<K, V>::View(get()); }
};

// ---- hash map ----

template <class K, class V>
class ISmartTHash {
 public:
  ISmartHash* Untyped() { return reinterpret_cast<ISmartHash*>(this); }
  static ISmartTHash* View(ISmartHash* h) { return reinterpret_cast<ISmartTHash*>(h); }

  // A new reference to the body, or empty.
  V TFindBody(PVelmoraObject key) { return TVelmoraElement<V>::FromObject(Untyped()->FindBody(key)); }

  int Count() { return Untyped()->Count(); }
  int Clean() { return Untyped()->Clean(); }
  // Returns a pointer where the bank's AddRecord returns an int, so result checks written for a
  // bank cannot be carried over unchanged.
  PVelmoraObject AddRecord(PVelmoraObject key, PVelmoraObject body) { return Untyped()->AddRecord(key, body); }
  int DeleteRecord(PVelmoraObject key) { return Untyped()->DeleteRecord(key); }
  int HasKey(PVelmoraObject key) { return Untyped()->HasKey(key); }
  int HasValue(PVelmoraObject body) { return Untyped()->HasValue(body); }
  // Gives a plain pointer with no holder around it, unlike the bank's FindBody. Use TFindBody when
  // the body must stay alive after the record may have gone.
  PVelmoraObject FindBody(PVelmoraObject key) { return Untyped()->FindBody(key); }
  // The iterators have no typed form here; K and V are not applied to what they yield, so the
  // caller does the conversion.
  VSmartHashIterator IterateKeys() { return Untyped()->IterateKeys(); }
  VSmartHashIterator IterateBodies() { return Untyped()->IterateBodies(); }
  void SetKeyComparator(IVelmoraComparator* c) { Untyped()->SetKeyComparator(c); }
};

template <class K, class V>
class VSmartTHash : public VSmartHash {
 public:
  // Creates a new hash, as the other default constructors here create their collections; the
  // nullptr form below leaves the holder empty.
  VSmartTHash() : VSmartHash(VelmoraCreate) {}
  VSmartTHash(std::nullptr_t) {}
  VSmartTHash(ISmartHash* p) : VSmartHash(p) {}
  ISmartTHash<K, V>* operator->() const { return ISmartTHash<K, V>::View(get()); }
};
