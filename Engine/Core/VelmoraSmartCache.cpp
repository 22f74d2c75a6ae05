#include "Engine/Core/VelmoraSmartCache.h"

#include <algorithm>
#include <vector>

#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraComparators.h"
#include "Engine/Core/VelmoraSmartSortedList.h"

namespace velmora::coll {

namespace {

template <class T>
inline int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

typedef CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CSimpleVelmoraObject> TCmpBase;

// Orders record nodes by their keys (or bodies) under the user's comparator (identity
// without one).
template <VVelmoraObject CCacheNode::*kField>
class CNodeFieldCmp : public TCmpBase {
 public:
  explicit CNodeFieldCmp(IVelmoraComparator* user)
      : m_user(user), m_intUser(ExactClass<CVelmoraIntComparator>(VelmoraToObject(user))) {}
  int Compare(PVelmoraObject a, PVelmoraObject b) override {
    const CCacheNode* na = CCacheNode::From(a);
    const CCacheNode* nb = CCacheNode::From(b);
    // Two noted boxed-integer keys under the integer comparator: what it answers for them.
    if (kField == &CCacheNode::m_key && m_intUser && na->m_keyIsInt && nb->m_keyIsInt)
      return Sign(na->m_keyValue, nb->m_keyValue);
    IVelmoraObject* x = (na->*kField).get();
    IVelmoraObject* y = (nb->*kField).get();
    // The engine's integer comparator is called directly (same function, no table call).
    if (m_intUser) return m_intUser->CVelmoraIntComparator::Compare(x, y);
    return m_user ? m_user->Compare(x, y) : ComparePointers(x, y);
  }

 private:
  VVelmoraComparator m_user;
  CVelmoraIntComparator* m_intUser;  // m_user when it is exactly the integer comparator
};
typedef CNodeFieldCmp<&CCacheNode::m_key> CKeyCmpWrapper;
typedef CNodeFieldCmp<&CCacheNode::m_body> CPreyCmpWrapper;

// Least recently accessed first, by the whole 64-bit access time.
class CPreyCmpAccessTime : public TCmpBase {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override {
    return Sign(CCacheNode::From(a)->m_accessTime.load(std::memory_order_relaxed),
                CCacheNode::From(b)->m_accessTime.load(std::memory_order_relaxed));
  }
};

// Least often accessed first.
class CPreyCmpAccessCount : public TCmpBase {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override {
    return Sign(CCacheNode::From(a)->m_accessCount.load(std::memory_order_relaxed),
                CCacheNode::From(b)->m_accessCount.load(std::memory_order_relaxed));
  }
};

IVelmoraSmartCacheRecordBody* RecordBody(IVelmoraObject* body) {
  IVelmoraObject* r = body ? body->QueryInterfaceID(GID_IVelmoraSmartCacheRecordBody) : nullptr;
  return r ? VelmoraFromObject<IVelmoraSmartCacheRecordBody>(r) : nullptr;
}

template <class T, class... A>
VVelmoraComparator NewComparator(A&&... args) {
  return VVelmoraComparator(VelmoraNew<T>(std::forward<A>(args)...));
}

}  // namespace

// ---- record node ----

void CCacheNode::NoteKey() {
  CVelmoraInt* i = ExactClass<CVelmoraInt>(m_key.get());
  m_keyIsInt = i && i->MainRoot() == m_key.get();
  m_keyValue = m_keyIsInt ? i->Value() : 0;
}

void CCacheNode::Init(PVelmoraObject key, PVelmoraObject body, int64_t time) {
  m_key = key;
  NoteKey();
  m_body = body;
  m_accessTime.store(time, std::memory_order_relaxed);
  m_accessCount.store(0, std::memory_order_relaxed);
  Weigh();
}

void CCacheNode::Weigh() {
  if (IVelmoraSmartCacheRecordBody* rb = RecordBody(m_body.get())) {
    m_notDeletable = !rb->IsDeletable();
    m_weight = rb->GetWeight();
  } else {
    m_notDeletable = true;
    m_weight = 1;
  }
}

// ---- body ----

CCacheBody::CCacheBody() : m_clock(VelmoraCreate), m_keys(VelmoraCreate), m_prey(VelmoraCreate) {
  if (m_clock) m_clock->SetTime(0);
  m_keysList = ExactClass<CVelmoraSmartSortedList>(m_keys.Object());
  SetKeyOrder(NewComparator<CKeyCmpWrapper>(nullptr));
  SetPreyOrder(NewComparator<CPreyCmpAccessTime>());
}

CCacheBody::~CCacheBody() = default;

int CCacheBody::SetKeyOrder(IVelmoraComparator* order) {
  m_keyOrder = order;
  return m_keys ? m_keys->SetOrder(order) : kCollFailed;
}

int CCacheBody::SetPreyOrder(IVelmoraComparator* order) {
  m_preyOrder = order;
  return m_prey ? m_prey->SetHeapComparator(order) : kCollFailed;
}

int64_t CCacheBody::Now() {
  // Lookups update a body that clones may share: under the body's lock.
  CAutoLock lock(m_mutex);
  int64_t t = m_clock ? m_clock->GetTime() : 0;
  if (t <= m_lastTime) t = m_lastTime + 1;
  m_lastTime = t;
  return t;
}

Var<CCacheNode> CCacheBody::CreateNode(PVelmoraObject key, PVelmoraObject body, int64_t time) {
  CAutoLock lock(m_mutex);
  Var<CCacheNode> node = std::move(m_spare);
  if (!node) node = VelmoraNew<CCacheNode>();
  if (node) node->Init(key, body, time);
  return node;
}

void CCacheBody::Hunt(IVelmoraStorage* recycle, int64_t pending) {
  CAutoLock lock(m_mutex);
  while (m_totalWeight - pending > m_limit) {
    VVelmoraObject prey = m_prey->RemoveMin();
    if (!prey) break;
    CCacheNode* node = CCacheNode::From(prey.get());
    if (IVelmoraObject* body = node->m_body.get()) {
      if (IVelmoraSmartCacheRecordBody* rb = RecordBody(body)) rb->DeleteFromCache();
      if (recycle) recycle->Add(body);
    }
    m_keys->Delete(prey.get(), nullptr);
    m_totalWeight -= node->m_weight;
    // The record being added may be the prey itself; its weight then goes with it.
    if (pending && node == m_pendingNode) pending = 0;
    node->Init(nullptr, nullptr, 0);
    m_spare = node;
  }
}

void CCacheBody::NotifyAll() {
  CAutoLock lock(m_mutex);
  VVelmoraEnumerator e = m_keys->Enumerate(false);
  while (e && e->Next())
    if (IVelmoraSmartCacheRecordBody* rb = RecordBody(CCacheNode::From(e->GetCurrent())->m_body.get()))
      rb->DeleteFromCache();
}

Var<CCacheBody> CCacheBody::CloneBody() {
  g_bodyCopies.fetch_add(1, std::memory_order_relaxed);
  CAutoLock lock(m_mutex);
  Var<CCacheBody> copy(VelmoraNew<CCacheBody>());
  if (copy->m_clock && m_clock) copy->m_clock->SetTime(m_clock->GetTime());
  copy->m_limit = m_limit;
  copy->m_totalWeight = m_totalWeight;
  copy->m_lastTime = m_lastTime;
  // The copy gets its own record nodes (so that later changes here stay invisible there),
  // in the same key order and the same heap positions, under the same orders.
  VVelmoraEnumerator heapOrder = m_prey->Enumerate(false);
  std::vector<std::pair<IVelmoraObject*, Var<CCacheNode>>> map;
  map.reserve(size_t(m_keys->Count()));
  VSmartArray nodesInHeapOrder(VelmoraCreate);
  while (heapOrder && heapOrder->Next()) {
    CCacheNode* from = CCacheNode::From(heapOrder->GetCurrent());
    Var<CCacheNode> n(VelmoraNew<CCacheNode>());
    n->m_key = from->m_key;
    n->m_keyIsInt = from->m_keyIsInt;
    n->m_keyValue = from->m_keyValue;
    n->m_body = from->m_body;
    n->m_accessTime.store(from->m_accessTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    n->m_accessCount.store(from->m_accessCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    n->m_weight = from->m_weight;
    n->m_notDeletable = from->m_notDeletable;
    nodesInHeapOrder->Add(n->Root());
    map.emplace_back(heapOrder->GetCurrent(), n);
  }
  // Orders: the same comparator objects (they keep no state).
  copy->SetKeyOrder(m_keyOrder);
  copy->SetPreyOrder(m_preyOrder);
  ISmartSortedList* keys = copy->m_keys.get();
  // Key order of the source, mapped to the new nodes.
  std::sort(map.begin(), map.end(), [](auto& a, auto& b) { return ComparePointers(a.first, b.first) < 0; });
  VVelmoraEnumerator keyOrder = m_keys->Enumerate(false);
  while (keyOrder && keyOrder->Next()) {
    IVelmoraObject* old = keyOrder->GetCurrent();
    auto it = std::lower_bound(map.begin(), map.end(), old,
                               [](auto& a, IVelmoraObject* o) { return ComparePointers(a.first, o) < 0; });
    keys->Add(it->second->Root());
  }
  VVelmoraEnumerator inHeap = nodesInHeapOrder->Enumerate(false);
  copy->m_prey->AddList(inHeap);
  return copy;
}

// ---- enumerator ----

PVelmoraObject CCacheEnum::GetCurrent() {
  CAutoLock lock(m_mutex);
  IVelmoraObject* o = m_inner ? m_inner->GetCurrent() : nullptr;
  if (!o) return nullptr;
  CCacheNode* n = CCacheNode::From(o);
  return m_keys ? n->m_key.get() : n->m_body.get();
}

int CCacheEnum::Next() {
  CAutoLock lock(m_mutex);
  return m_inner ? m_inner->Next() : 0;
}

int CCacheEnum::Prev() {
  CAutoLock lock(m_mutex);
  return m_inner ? m_inner->Prev() : kCollFailed;
}

int CCacheEnum::Reset() {
  CAutoLock lock(m_mutex);
  return m_inner ? m_inner->Reset() : 0;
}

// ---- cache ----

CVelmoraSmartCache::CVelmoraSmartCache() : CVelmoraSmartCache(VelmoraNew<CCacheBody>(), nullptr, nullptr) {}

CVelmoraSmartCache::CVelmoraSmartCache(CCacheBody* body, IVelmoraComparator* heapRemoval, ISmartArray* recycle)
    : m_body(body), m_tracker(body), m_heapRemoval(heapRemoval), m_recycle(recycle) {
  body->m_caches.fetch_add(1);
}

CVelmoraSmartCache::~CVelmoraSmartCache() {
  // The last cache using a body lets its records go: their bodies are told.
  if (m_body->m_caches.fetch_sub(1) == 1) m_body->NotifyAll();
}

void CVelmoraSmartCache::Changing() {
  Var<CCacheBody> before = m_body;  // alive until its cache count is settled
  m_tracker.Changing(m_body);
  if (m_body.get() != before.get()) {
    m_body->m_caches.fetch_add(1);
    before->m_caches.fetch_sub(1);
  }
}

CCacheNode* CVelmoraSmartCache::Find(PVelmoraObject key, SSSLSlot* slot) {
  CCacheNode probe;
  probe.m_key = key;
  probe.NoteKey();
  CVelmoraSmartSortedList* own = slot ? m_body->m_keysList : nullptr;
  VVelmoraObject found = own ? own->FindEqualOrSlot(probe.Root(), slot) : m_body->m_keys->FindEqual(probe.Root());
  probe.m_key = nullptr;
  // The key index keeps the node alive while the cache is locked.
  return found ? CCacheNode::From(found.get()) : nullptr;
}

VVelmoraObject CVelmoraSmartCache::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CCacheBody> body = deep ? m_body->CloneBody() : m_body;
  VSmartArray recycle = m_recycle;
  if (deep && m_recycle) recycle = VSmartArray::Query(m_recycle->Clone(true).get());
  CVelmoraSmartCache* copy = VelmoraNew<CVelmoraSmartCache>(body.get(), m_heapRemoval.get(), recycle.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartCache*>(copy)) : nullptr);
}

int CVelmoraSmartCache::AddRecord(PVelmoraObject key, PVelmoraObject body) {
  CAutoLock lock(m_mutex);
  Changing();
  CCacheBody* b = m_body.get();
  // One descent of the key index serves the search and, on a miss, the insertion.
  SSSLSlot slot;
  if (CCacheNode* node = Find(key, &slot)) {
    node->m_accessCount.fetch_add(1, std::memory_order_relaxed);
    node->m_accessTime.store(b->Now(), std::memory_order_relaxed);
    // The new body brings its own weight: the total follows.
    const int32_t before = node->m_weight;
    node->m_body = body;
    node->Weigh();
    b->m_totalWeight += int64_t(node->m_weight) - before;
    return kCollOK;
  }
  Var<CCacheNode> node = b->CreateNode(key, body, b->Now());
  if (!node) return kCollFailed;
  int r = b->m_keysList ? b->m_keysList->AddAtSlot(node->Root(), slot) : b->m_keys->Add(node->Root());
  if (r >= 0) r = b->m_prey->Add(node->Root());
  if (r < 0) {
    b->m_keys->DeletePointer(node->Root());
    return r;
  }
  // The new weight counts once the older records made room for it.
  b->m_totalWeight += node->m_weight;
  b->m_pendingNode = node.get();
  b->Hunt(m_recycle.get(), node->m_weight);
  b->m_pendingNode = nullptr;
  return kCollOK;
}

VVelmoraObject CVelmoraSmartCache::FindBody(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  CCacheNode* node = Find(key);
  if (!node) return VVelmoraObject();
  node->m_accessCount.fetch_add(1, std::memory_order_relaxed);
  node->m_accessTime.store(m_body->Now(), std::memory_order_relaxed);
  return node->m_body;
}

int CVelmoraSmartCache::DeleteRecord(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  if (!Find(key)) return kCollNotFound;
  Changing();
  CCacheBody* b = m_body.get();
  VVelmoraObject node(Find(key)->Root());
  b->m_keys->Delete(node.get(), nullptr);
  b->m_prey->Delete(node.get(), nullptr);
  b->m_totalWeight -= CCacheNode::From(node.get())->m_weight;
  return kCollOK;
}

VVelmoraEnumerator CVelmoraSmartCache::EnumerateKeys(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CCacheBody> body = deep ? m_body->CloneBody() : m_body;
  return VVelmoraEnumerator(VelmoraNew<CCacheEnum>(body.get(), true));
}

VVelmoraEnumerator CVelmoraSmartCache::EnumerateBodies(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CCacheBody> body = deep ? m_body->CloneBody() : m_body;
  return VVelmoraEnumerator(VelmoraNew<CCacheEnum>(body.get(), false));
}

int CVelmoraSmartCache::SetKeyComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Changing();
  return m_body->SetKeyOrder(NewComparator<CKeyCmpWrapper>(comparator));
}

int CVelmoraSmartCache::SetPreyComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Changing();
  return m_body->SetPreyOrder(NewComparator<CPreyCmpWrapper>(comparator));
}

int CVelmoraSmartCache::SetPolicy(unsigned int policy) {
  CAutoLock lock(m_mutex);
  if (policy > 1) return kCollInvalidArg;
  Changing();
  if (policy == 1) return m_body->SetPreyOrder(NewComparator<CPreyCmpAccessTime>());
  return m_body->SetPreyOrder(NewComparator<CPreyCmpAccessCount>());
}

int CVelmoraSmartCache::SetLimit(int limit) {
  CAutoLock lock(m_mutex);
  if (limit < 0) return kCollInvalidArg;
  // The limit lives in the body: a shared body is copied first in every case.
  Changing();
  m_body->m_limit = limit;
  m_body->Hunt(m_recycle.get());
  return kCollOK;
}

int CVelmoraSmartCache::SetRecycle(ISmartArray* recycle) {
  CAutoLock lock(m_mutex);
  m_recycle = recycle;
  return kCollOK;
}

int CVelmoraSmartCache::Count() {
  CAutoLock lock(m_mutex);
  return m_body->m_keys->Count();
}

int CVelmoraSmartCache::Clean() {
  CAutoLock lock(m_mutex);
  Changing();
  CCacheBody* b = m_body.get();
  b->m_keys->Clean();
  b->m_prey->Clean();
  if (b->m_clock) b->m_clock->SetTime(0);
  b->m_lastTime = 0;
  b->m_totalWeight = 0;
  return kCollOK;
}

int64_t CVelmoraSmartCache::TotalWeight() {
  CAutoLock lock(m_mutex);
  return m_body->m_totalWeight;
}

int64_t CVelmoraSmartCache::SumOfWeights() {
  CAutoLock lock(m_mutex);
  int64_t sum = 0;
  VVelmoraEnumerator e = m_body->m_keys->Enumerate(false);
  while (e->Next()) sum += CCacheNode::From(e->GetCurrent())->m_weight;
  return sum;
}

}  // namespace velmora::coll
