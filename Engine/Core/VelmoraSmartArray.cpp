/*
 * Implements an object array whose slots live in a reference-counted body that clones and
 * enumerators can share. Methods that change the array call Unshare first, which copies the body
 * if anyone else holds it, so an enumerator goes on walking the content it started with. The body
 * owns one reference per stored element, and its helpers leave locking and range checks to the
 * array. The array also remembers its latest enumerator and reuses it once its holder has let go;
 * m_use tracks whether it is idle, handed out or discarded.
 */
#include "Engine/Core/VelmoraSmartArray.h"

#include <cstring>
#include <utility>

namespace velmora::coll {

namespace {
constexpr int kSlot = int(sizeof(IVelmoraObject*));
// Limits the storage to 2^30 bytes, so n * kSlot fits in an int: with 8-byte pointers that is
// 134217728 slots.
constexpr int kMaxSlots = (1 << 30) / kSlot;  // the light array's largest size
}

// ---- body ----

CVelmoraSmartArrayBody::~CVelmoraSmartArrayBody() {
  IVelmoraObject** s = Slots();
  for (int i = 0, n = Count(); i < n; ++i) ReleaseElement(s[i]);
}

Var<CVelmoraSmartArrayBody> CVelmoraSmartArrayBody::CloneBody() {
  g_bodyCopies.fetch_add(1, std::memory_order_relaxed);
  CAutoLock lock(m_mutex);
  Var<CVelmoraSmartArrayBody> copy(VelmoraNew<CVelmoraSmartArrayBody>());
  const int n = Count();
  copy->m_items.ResizeReal(n * kSlot);
  IVelmoraObject** from = Slots();
  IVelmoraObject** to = copy->Slots();
  for (int i = 0; i < n; ++i) {
    to[i] = from[i];
    // Copying the pointer does not count as a reference, and both bodies will release their slots,
    // so the copy needs one of its own.
    AddRefElement(to[i]);
  }
  return copy;
}

bool CVelmoraSmartArrayBody::ResizeKernel(int n) {
  const int old = Count();
  // Growing: the storage first, so that a refusal changes nothing.
  if (n > old && (n > kMaxSlots || !m_items.ResizeReal(n * kSlot))) return false;
  IVelmoraObject** s = Slots();
  // Cut-off elements are released while their slots still exist; once the storage has shrunk they
  // could no longer be reached.
  for (int i = n; i < old; ++i) {
    ReleaseElement(s[i]);
    s[i] = nullptr;
  }
  if (n < old) m_items.ResizeReal(n * kSlot);
  // Fetched again because resizing may have moved the storage. New slots are then set to null.
  s = Slots();
  for (int i = old; i < n; ++i) s[i] = nullptr;
  return true;
}

bool CVelmoraSmartArrayBody::Append(IVelmoraObject* e) {
  if (!m_items.Append(reinterpret_cast<const unsigned char*>(&e), kSlot)) return false;
  // The reference is added only after the append succeeded, so a failure leaves the element's
  // count as it was.
  AddRefElement(e);
  return true;
}

bool CVelmoraSmartArrayBody::InsertAt(int pos, IVelmoraObject* e) {
  // Offsets are in bytes: with 8-byte pointers, position 3 is offset 24.
  if (!m_items.Insert(pos * kSlot, kSlot, reinterpret_cast<const unsigned char*>(&e))) return false;
  AddRefElement(e);
  return true;
}

// The caller must have unshared the body and checked pos; neither is tested here.
void CVelmoraSmartArrayBody::RemoveAt(int pos) {
  ReleaseElement(Slots()[pos]);
  m_items.Delete(pos * kSlot, kSlot);
}

// ---- enumerator ----

// The walking operations take no lock: while the enumerator is handed out its body is
// fixed (set before it was handed out, dropped only after the last reference went), and
// the position is an atomic.
PVelmoraObject CArrayEnumerator::GetCurrent() {
  const int i = m_index.load(std::memory_order_relaxed);
  if (i < 0 || i >= m_count) return nullptr;
  return m_slots[i];
}

// Returns 1 while there is a current element. Index -1 stands both before the first and after the
// last, so two elements give 1, 1, 0, and a further call starts again at the first.
int CArrayEnumerator::Next() {
  const int n = m_count;
  int i = m_index.load(std::memory_order_relaxed);
  if (i < 0) {
    if (n == 0) return 0;
    m_index.store(0, std::memory_order_relaxed);
    return 1;
  }
  if (++i >= n) {
    m_index.store(-1, std::memory_order_relaxed);
    return 0;
  }
  m_index.store(i, std::memory_order_relaxed);
  return 1;
}

// Signals success with 0, the reverse of Next. From -1 it goes to the last element, so a fresh or
// reset enumerator can be walked backwards at once.
int CArrayEnumerator::Prev() {
  const int n = m_count;
  int i = m_index.load(std::memory_order_relaxed);
  if (i < 0) {
    if (n == 0) return kCollBadIndex;
    m_index.store(n - 1, std::memory_order_relaxed);
    return 0;
  }
  if (--i < 0) {
    m_index.store(-1, std::memory_order_relaxed);
    return kCollBadIndex;
  }
  m_index.store(i, std::memory_order_relaxed);
  return 0;
}

int CArrayEnumerator::Reset() {
  m_index.store(-1, std::memory_order_relaxed);
  return 0;
}

// Ends one use of the enumerator. A handed-out one drops its body and turns idle, ready for the
// array's next Init; in any other state it is deleted. Dropping the body may release elements,
// which is why that waits until the lock is gone.
void CArrayEnumerator::Suicide() {
  Var<CVelmoraSmartArrayBody> drop;
  {
    CAutoLock lock(m_mutex);
    if (m_use == kHandedOut) {
      drop = std::move(m_body);  // released below, outside the lock
      Fix();
      m_index.store(-1, std::memory_order_relaxed);
      m_use = kIdle;
      return;
    }
  }
  delete this;
}

// Re-arms an idle enumerator for a new walk. On false the array must forget this object, which
// from then on deletes itself through Suicide.
bool CArrayEnumerator::Init(CVelmoraSmartArrayBody* body) {
  CAutoLock lock(m_mutex);
  if (m_use != kIdle) {
    m_use = kDiscarded;  // goes on serving its holder and is deleted on its release
    return false;
  }
  m_body = body;
  Fix();
  m_index.store(-1, std::memory_order_relaxed);
  m_use = kHandedOut;
  return true;
}

// Called when the array goes away. An enumerator still in use is only marked, and lives until its
// holder releases it.
void CArrayEnumerator::KillEnumerator() {
  bool idle;
  {
    CAutoLock lock(m_mutex);
    idle = m_use == kIdle;
    m_use = kDiscarded;
  }
  // Idle means nobody holds a reference: the array was the last to know of it.
  if (idle) delete this;
}

// ---- array ----

CVelmoraSmartArray::CVelmoraSmartArray() : m_body(VelmoraNew<CVelmoraSmartArrayBody>()) {}

CVelmoraSmartArray::CVelmoraSmartArray(CVelmoraSmartArrayBody* body) : m_body(body) {}

CVelmoraSmartArray::~CVelmoraSmartArray() {
  if (m_cachedEnumerator) m_cachedEnumerator->KillEnumerator();
}

void CVelmoraSmartArray::Unshare() {
  // One reference is the array's own; a second means a clone or an enumerator shares the body.
  // Callers hold m_mutex and must fetch Slots() after this call, since m_body may be a new object.
  if (RefCountOf(m_body.get()) >= 2) m_body = m_body->CloneBody();
}

VVelmoraObject CVelmoraSmartArray::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  // A shallow clone shares the body, and the slots are copied only when one side changes. A deep
  // clone copies the slots at once, but both arrays still point to the same elements.
  Var<CVelmoraSmartArrayBody> body = deep ? m_body->CloneBody() : m_body;
  CVelmoraSmartArray* copy = VelmoraNew<CVelmoraSmartArray>(body.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartArray*>(copy)) : nullptr);
}

int CVelmoraSmartArray::Resize(int n) {
  CAutoLock lock(m_mutex);
  if (n < 0) return kCollBadIndex;
  Unshare();
  return m_body->ResizeKernel(n) ? kCollOK : kCollFailed;
}

int CVelmoraSmartArray::InsertIndexed(PVelmoraObject e, int index) {
  CAutoLock lock(m_mutex);
  Unshare();
  // The new element goes after index, so -1 inserts at the front. With 3 elements, 2 appends and 3
  // is refused.
  if (index < -1 || index >= m_body->Count()) return kCollBadIndex;
  return m_body->InsertAt(index + 1, e) ? kCollOK : kCollFailed;
}

int CVelmoraSmartArray::DeleteIndexed(int index) {
  CAutoLock lock(m_mutex);
  Unshare();
  if (index < 0 || index >= m_body->Count()) return kCollBadIndex;
  m_body->RemoveAt(index);
  return kCollOK;
}

int CVelmoraSmartArray::FindIndexKernel(PVelmoraObject e, IVelmoraComparator* comparator) {
  IVelmoraObject** s = m_body->Slots();
  const int n = m_body->Count();
  // Without a comparator, elements match by pointer identity. Either way the search is linear and
  // gives the first match.
  if (!comparator) {
    for (int i = 0; i < n; ++i)
      if (s[i] == e) return i;
    return -1;
  }
  for (int i = 0; i < n; ++i)
    if (comparator->Compare(s[i], e) == 0) return i;
  return -1;
}

int CVelmoraSmartArray::FindIndex(PVelmoraObject e, IVelmoraComparator* comparator, int, int) {
  CAutoLock lock(m_mutex);
  return FindIndexKernel(e, comparator);
}

int CVelmoraSmartArray::DeleteSegment(int first, int n) {
  CAutoLock lock(m_mutex);
  Unshare();
  const int count = m_body->Count();
  // The sum is taken in 64 bits, so a huge n cannot wrap around and pass the check.
  if (first < 0 || n < 0 || int64_t(first) + n > count) return kCollBadIndex;
  if (n == 0) return kCollOK;
  IVelmoraObject** s = m_body->Slots();
  for (int i = first; i < first + n; ++i) ReleaseElement(s[i]);
  std::memmove(s + first, s + first + n, size_t(count - first - n) * sizeof(IVelmoraObject*));
  // ResizeKernel releases the slots it cuts off, so the stale copies left by the move are cleared
  // first. With 5 elements, first 1 and n 2, slots 3 and 4 move to 1 and 2 and are then nulled;
  // otherwise those elements would be released twice.
  for (int i = count - n; i < count; ++i) s[i] = nullptr;
  m_body->ResizeKernel(count - n);
  return kCollOK;
}

int CVelmoraSmartArray::Compare(PVelmoraObject a, PVelmoraObject b) { return ComparePointers(a, b); }

int CVelmoraSmartArray::Count() {
  CAutoLock lock(m_mutex);
  return m_body->Count();
}

VVelmoraEnumerator CVelmoraSmartArray::Enumerate(bool deep) {
  CAutoLock lock(m_mutex);
  if (deep) {
    // Clone takes m_mutex again on this thread, so the lock must be re-entrant. The temporary
    // array may go afterwards: the enumerator keeps the body alive.
    VVelmoraObject clone = Clone(true);
    VSmartArray array = VSmartArray::Query(clone.get());
    return array ? array->Enumerate(false) : VVelmoraEnumerator();
  }
  // A failed Init has marked the old enumerator as discarded, so its pointer can be overwritten
  // below without losing track of it.
  if (m_cachedEnumerator && m_cachedEnumerator->Init(m_body.get()))
    return VVelmoraEnumerator(m_cachedEnumerator);
  m_cachedEnumerator = VelmoraNew<CArrayEnumerator>(m_body.get());
  return VVelmoraEnumerator(m_cachedEnumerator);
}

VVelmoraObject CVelmoraSmartArray::GetIndexed(int index) {
  CAutoLock lock(m_mutex);
  if (index < 0 || index >= m_body->Count()) return VVelmoraObject();
  return VVelmoraObject(m_body->Slots()[index]);
}

int CVelmoraSmartArray::Add(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  Unshare();
  return m_body->Append(e) ? kCollOK : kCollFailed;
}

int CVelmoraSmartArray::AddList(IVelmoraSimpleEnumerator* source) {
  CAutoLock lock(m_mutex);
  Unshare();
  return AddListWith(source, [this](PVelmoraObject e) { m_body->Append(e); });
}

int CVelmoraSmartArray::SetIndexed(int index, PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  Unshare();
  if (index < 0 || index >= m_body->Count()) return kCollBadIndex;
  IVelmoraObject*& slot = m_body->Slots()[index];
  // Added before the old element is released, so storing the element that is already there cannot
  // drop its last reference.
  AddRefElement(e);
  IVelmoraObject* old = slot;
  slot = e;
  ReleaseElement(old);
  return kCollOK;
}

int CVelmoraSmartArray::Delete(PVelmoraObject e, IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Unshare();
  IVelmoraObject** s = m_body->Slots();
  const int n = m_body->Count();
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    // Every match is removed, not just the first. The comparator gets e as its first argument
    // here, while FindIndexKernel passes it second.
    const bool match = comparator ? comparator->Compare(e, s[i]) == 0 : s[i] == e;
    if (match) {
      ReleaseElement(s[i]);
      s[i] = nullptr;
    } else {
      s[kept++] = s[i];
    }
  }
  if (kept == n) return kCollNotFound;
  // Kept elements have moved forward, so the tail holds stale copies that ResizeKernel must not
  // release. Deleting A from A, B, A, C leaves B, C and two nulled slots.
  for (int i = kept; i < n; ++i) s[i] = nullptr;
  m_body->ResizeKernel(kept);
  return kCollOK;
}

int CVelmoraSmartArray::Clean() {
  CAutoLock lock(m_mutex);
  Unshare();
  m_body->ResizeKernel(0);
  return kCollOK;
}

int CVelmoraSmartArray::Insert(PVelmoraObject e, PVelmoraObject reference) {
  CAutoLock lock(m_mutex);
  Unshare();
  // No reference means the front; otherwise e goes right after the first slot that holds the
  // reference.
  if (!reference) return m_body->InsertAt(0, e) ? kCollOK : kCollFailed;
  const int i = FindIndexKernel(reference, nullptr);
  if (i < 0) return kCollNotFound;
  return m_body->InsertAt(i + 1, e) ? kCollOK : kCollFailed;
}

namespace {
// Partitions around the middle element, then sorts both parts. The i <= j tests keep both indexes
// within lo..hi even if the comparator is inconsistent. Elements equal to the pivot are swapped
// too, so their order is not preserved.
void QuickSort(IVelmoraObject** s, int lo, int hi, IVelmoraComparator* c) {
  while (lo < hi) {
    IVelmoraObject* p = s[(lo + hi) >> 1];
    int i = lo, j = hi;
    while (i <= j) {
      while (i <= j && c->Compare(s[i], p) < 0) ++i;
      while (i <= j && c->Compare(s[j], p) > 0) --j;
      if (i <= j) {
        std::swap(s[i], s[j]);
        ++i;
        --j;
      }
    }
    // The two parts are independent: recurse into the smaller one to bound the depth.
    if (j - lo < hi - i) {
      // The loop itself carries on with the larger part, so the recursion depth stays within about
      // log2 of the count.
      if (j > lo) QuickSort(s, lo, j, c);
      lo = i;
    } else {
      if (i < hi) QuickSort(s, i, hi, c);
      hi = j;
    }
  }
}
}  // namespace

void SortSlots(IVelmoraObject** slots, int count, IVelmoraComparator* comparator) {
  if (count >= 2 && comparator) QuickSort(slots, 0, count - 1, comparator);
}

int CVelmoraSmartArray::Sort(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Unshare();
  // Without a comparator the array serves as its own, and its Compare orders by pointer.
  SortSlots(m_body->Slots(), m_body->Count(), comparator ? comparator : static_cast<IVelmoraComparator*>(this));
  return kCollOK;
}

IVelmoraObject** CVelmoraSmartArray::GetPtr() {
  CAutoLock lock(m_mutex);
  // Unsharing first keeps writes through the pointer out of existing clones and enumerators. The
  // pointer is good only until a later call moves or replaces the storage.
  Unshare();
  return m_body->Slots();
}

VVelmoraObject CVelmoraSmartArray::GetHead() {
  CAutoLock lock(m_mutex);
  return GetIndexed(0);
}

VVelmoraObject CVelmoraSmartArray::RemoveHead() {
  CAutoLock lock(m_mutex);
  // Tested before Unshare, so an empty array does not copy a shared body for nothing.
  if (m_body->Count() == 0) return VVelmoraObject();
  Unshare();
  // e takes its own reference before RemoveAt gives up the array's, so the element survives to be
  // returned.
  VVelmoraObject e(m_body->Slots()[0]);
  m_body->RemoveAt(0);
  return e;
}

VVelmoraObject CVelmoraSmartArray::GetTail() {
  CAutoLock lock(m_mutex);
  const int n = m_body->Count();
  return n ? VVelmoraObject(m_body->Slots()[n - 1]) : VVelmoraObject();
}

VVelmoraObject CVelmoraSmartArray::RemoveTail() {
  CAutoLock lock(m_mutex);
  const int n = m_body->Count();
  if (n == 0) return VVelmoraObject();
  Unshare();
  VVelmoraObject e(m_body->Slots()[n - 1]);
  m_body->RemoveAt(n - 1);
  return e;
}

}  // namespace velmora::coll
