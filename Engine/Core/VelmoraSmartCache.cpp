#include "Engine/Core/VelmoraSmartCache.h"

#include <algorithm>

#include "Engine/Core/VelmoraAvlLinks.h"
#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraComparators.h"
#include "Engine/Core/VelmoraHeapOrder.h"

namespace velmora::coll {

namespace {

typedef TAvlLinks<SCacheSlot> TLinks;

template <class T>
inline int Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

IVelmoraSmartCacheRecordBody* RecordBody(IVelmoraObject* body) {
  IVelmoraObject* r = body ? body->QueryInterfaceID(GID_IVelmoraSmartCacheRecordBody) : nullptr;
  return r ? VelmoraFromObject<IVelmoraSmartCacheRecordBody>(r) : nullptr;
}

// Weight and deletability from the body.
void Weigh(SCacheRecord* r) {
  if (IVelmoraSmartCacheRecordBody* rb = RecordBody(r->body)) {
    r->notDeletable = !rb->IsDeletable();
    r->weight = rb->GetWeight();
  } else {
    r->notDeletable = true;
    r->weight = 1;
  }
}

CVelmoraIntComparator* ExactIntOrder(IVelmoraComparator* c) {
  return c ? ExactClass<CVelmoraIntComparator>(VelmoraToObject(c)) : nullptr;
}

}  // namespace

SCacheKey::SCacheKey(IVelmoraObject* k) : object(k) {
  CVelmoraInt* i = ExactClass<CVelmoraInt>(k);
  isInt = i && i->MainRoot() == k;
  value = isInt ? i->Value() : 0;
}

// ---- body ----

CCacheBody::CCacheBody() : m_clock(VelmoraCreate) {
  if (m_clock) m_clock->SetTime(0);
}

CCacheBody::~CCacheBody() { Clean(); }

inline int CCacheBody::CompareKeys(const SCacheKey& a, const SCacheKey& b) const {
  // Two noted boxed-integer keys under the integer order: what it answers for them; the
  // engine's integer comparator is otherwise called directly (same function, no table call).
  if (m_keyInt) {
    if (a.isInt && b.isInt) return Sign(a.value, b.value);
    return m_keyInt->CVelmoraIntComparator::Compare(a.object, b.object);
  }
  return m_keyUser ? m_keyUser->Compare(a.object, b.object) : ComparePointers(a.object, b.object);
}

template <class F>
void CCacheBody::WithPreyOrder(F f) const {
  switch (m_prey) {
    case kPreyTime:
      return f([](const SCacheRecord* a, const SCacheRecord* b) {
        return Sign(a->accessTime.load(std::memory_order_relaxed), b->accessTime.load(std::memory_order_relaxed));
      });
    case kPreyCount:
      return f([](const SCacheRecord* a, const SCacheRecord* b) {
        return Sign(a->accessCount.load(std::memory_order_relaxed), b->accessCount.load(std::memory_order_relaxed));
      });
    case kPreyBodies:
      break;
  }
  if (CVelmoraIntComparator* c = m_preyInt)
    return f([c](const SCacheRecord* a, const SCacheRecord* b) { return c->CVelmoraIntComparator::Compare(a->body, b->body); });
  if (IVelmoraComparator* c = m_preyUser.get())
    return f([c](const SCacheRecord* a, const SCacheRecord* b) { return c->Compare(a->body, b->body); });
  return f([](const SCacheRecord* a, const SCacheRecord* b) { return ComparePointers(a->body, b->body); });
}

int CCacheBody::ComparePrey(const SCacheRecord* a, const SCacheRecord* b) const {
  int r = 0;
  WithPreyOrder([&](auto order) { r = order(a, b); });
  return r;
}

int CCacheBody::SetKeyOrder(IVelmoraComparator* user) {
  // A filled index is re-sorted: its records go back in their old key order, each after
  // the keys the new order finds equal to it. A hash serves while the new order is total
  // on the keys and finds no two of them equal.
  const std::vector<SCacheRecord*> records = TakeIndex(true);
  m_keyUser = user;
  m_keyInt = ExactIntOrder(user);
  m_hashed = !m_keyUser || m_keyInt;
  std::vector<uint64_t> hashes;
  hashes.reserve(records.size());
  for (size_t i = 0; i < records.size() && m_hashed; ++i) {
    m_hashed = Hashable(records[i]->key);
    hashes.push_back(HashOf(records[i]->key));
  }
  std::sort(hashes.begin(), hashes.end());
  if (std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end()) m_hashed = false;
  if (!m_hashed) std::vector<SCacheHashEntry>().swap(m_hash);
  for (SCacheRecord* r : records) IndexAdd(r);
  return kCollOK;
}

int CCacheBody::SetPreyOrder(EPrey kind, IVelmoraComparator* user) {
  m_prey = kind;
  m_preyUser = user;
  m_preyInt = kind == kPreyBodies ? ExactIntOrder(user) : nullptr;
  HeapRebuild();
  return kCollOK;
}

int64_t CCacheBody::Now(bool shared) {
  // Only the order of the access times counts (the prey order compares them and nothing
  // else reads them), and the clock's readings made strictly increasing would order them
  // as the accesses came: a count in access order orders them alike without a reading.
  if (!shared) {
    const int64_t next = m_lastTime.load(std::memory_order_relaxed) + 1;
    m_lastTime.store(next, std::memory_order_relaxed);
    return next;
  }
  // Lookups through clones sharing this body count at the same time.
  return m_lastTime.fetch_add(1, std::memory_order_relaxed) + 1;
}

// ---- key index ----

namespace {
inline size_t HomeOf(uint64_t key, size_t mask) { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask; }
}  // namespace

uint64_t CCacheBody::HashOf(const SCacheKey& k) const {
  return m_keyUser ? uint64_t(int64_t(k.value)) : uint64_t(reinterpret_cast<uintptr_t>(k.object));
}

bool CCacheBody::ProbeHash(const SCacheKey& k, uint64_t* h) const {
  if (Hashable(k)) {
    *h = HashOf(k);
    return true;
  }
  // The integer order compares another boxed integer (answering as itself) by its value,
  // and anything else by address, which no stored key shares.
  IVelmoraObject* i = k.object ? k.object->QueryInterfaceID(GID_IVelmoraInt) : nullptr;
  if (!m_keyInt || i != k.object || !i) return false;
  *h = uint64_t(int64_t(VelmoraFromObject<IVelmoraInt>(i)->GetValue()));
  return true;
}

SCacheRecord* CCacheBody::HashFind(uint64_t h) const {
  if (m_hash.empty()) return nullptr;
  const size_t mask = m_hash.size() - 1;
  for (size_t i = HomeOf(h, mask);; i = (i + 1) & mask) {
    const SCacheHashEntry& e = m_hash[i];
    if (!e.record) return nullptr;
    if (e.key == h) return e.record;
  }
}

void CCacheBody::HashPut(SCacheRecord* r, uint64_t h) {
  // At most half full: grow (and place every entry again) before that.
  if (size_t(m_count + 1) * 2 > m_hash.size()) {
    std::vector<SCacheHashEntry> old(std::max<size_t>(16, m_hash.size() * 2));
    old.swap(m_hash);
    const size_t mask = m_hash.size() - 1;
    for (const SCacheHashEntry& e : old)
      if (e.record) {
        size_t i = HomeOf(e.key, mask);
        while (m_hash[i].record) i = (i + 1) & mask;
        m_hash[i] = e;
      }
  }
  const size_t mask = m_hash.size() - 1;
  size_t i = HomeOf(h, mask);
  while (m_hash[i].record) i = (i + 1) & mask;
  m_hash[i] = SCacheHashEntry{h, r};
}

void CCacheBody::HashErase(SCacheRecord* r) {
  const size_t mask = m_hash.size() - 1;
  size_t i = HomeOf(HashOf(r->key), mask);
  while (m_hash[i].record != r) i = (i + 1) & mask;
  // Backward shift: a later entry of the run moves into the hole unless its home lies
  // cyclically after the hole (up to the entry itself).
  for (size_t j = i;;) {
    j = (j + 1) & mask;
    if (!m_hash[j].record) break;
    const size_t home = HomeOf(m_hash[j].key, mask);
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      m_hash[i] = m_hash[j];
      i = j;
    }
  }
  m_hash[i] = SCacheHashEntry();
}

void CCacheBody::DropOrderedView() {
  if (m_hashed && m_root) {
    FreeSlots(m_root);
    m_root = nullptr;
  }
}

SCacheSlot* CCacheBody::OrderedRoot() {
  if (!m_hashed) return m_root;
  // Clones sharing this body may ask at the same time; nothing else changes it then.
  CAutoLock lock(m_mutex);
  if (!m_root && m_count > 0) {
    std::vector<SCacheRecord*> records;
    records.reserve(size_t(m_count));
    for (const SCacheHashEntry& e : m_hash)
      if (e.record) records.push_back(e.record);
    std::sort(records.begin(), records.end(),
              [this](const SCacheRecord* a, const SCacheRecord* b) { return CompareKeys(a->key, b->key) < 0; });
    m_root = BuildSlots(records.data(), 0, int(records.size()), nullptr);
  }
  return m_root;
}

SCacheSlot* CCacheBody::BuildSlots(SCacheRecord* const* records, int lo, int hi, SCacheSlot* parent) {
  if (lo >= hi) return nullptr;
  const int mid = lo + (hi - lo) / 2;
  SCacheSlot* n = m_slots.New();
  n->record = records[mid];
  n->key = records[mid]->key;
  n->parent = parent;
  n->left = BuildSlots(records, lo, mid, n);
  n->right = BuildSlots(records, mid + 1, hi, n);
  TLinks::Fix(n);
  return n;
}

void CCacheBody::ToTree() {
  OrderedRoot();
  std::vector<SCacheHashEntry>().swap(m_hash);
  m_hashed = false;
}

SCacheRecord* CCacheBody::Find(const SCacheKey& key, SCacheSlot** parent, bool* left) {
  if (m_hashed) {
    uint64_t h;
    return ProbeHash(key, &h) ? HashFind(h) : nullptr;
  }
  SCacheSlot* n = m_root;
  SCacheSlot* at = nullptr;
  bool toLeft = false;
  while (n) {
    const int c = CompareKeys(n->key, key);
    if (c == 0) return n->record;
    // Where a key that compares unequal goes: left when the node is greater.
    at = n;
    toLeft = c > 0;
    n = c < 0 ? n->right : n->left;
  }
  if (parent) *parent = at;
  if (left) *left = toLeft;
  return nullptr;
}

bool CCacheBody::IndexLink(SCacheRecord* r, SCacheSlot* parent, bool left) {
  if (m_hashed) {
    DropOrderedView();
    HashPut(r, HashOf(r->key));
    ++m_count;
    return true;
  }
  SCacheSlot* slot = m_slots.New();
  if (!slot) return false;
  slot->record = r;
  slot->key = r->key;
  TLinks::Link(m_root, slot, parent, left);
  ++m_count;
  return true;
}

void CCacheBody::IndexAdd(SCacheRecord* r) {
  SCacheSlot* at = m_root;
  bool left = false;
  while (at) {
    left = CompareKeys(at->key, r->key) > 0;
    SCacheSlot* next = left ? at->left : at->right;
    if (!next) break;
    at = next;
  }
  IndexLink(r, at, left);
}

void CCacheBody::IndexDeleteEqual(const SCacheKey& key) {
  for (;;) {
    SCacheSlot* n = m_root;
    while (n) {
      const int c = CompareKeys(n->key, key);
      if (c == 0) break;
      n = c < 0 ? n->right : n->left;
    }
    if (!n) return;
    SCacheRecord* r = n->record;
    m_slots.Delete(TLinks::Unlink(m_root, n, [](SCacheSlot* to, const SCacheSlot* from) {
      to->record = from->record;
      to->key = from->key;
    }));
    --m_count;
    Drop(r);
  }
}

void CCacheBody::IndexDeleteKeyOf(SCacheRecord* r) {
  if (!m_hashed) return IndexDeleteEqual(r->key);
  // Hashed keys are unique: the search for r's key would find r alone.
  DropOrderedView();
  HashErase(r);
  --m_count;
  Drop(r);
}

std::vector<SCacheRecord*> CCacheBody::TakeIndex(bool ordered) {
  std::vector<SCacheRecord*> records;
  records.reserve(size_t(m_count));
  if (ordered || !m_hashed) {
    for (SCacheSlot* n = TLinks::First(OrderedRoot()); n; n = TLinks::Successor(n)) records.push_back(n->record);
  } else {
    for (const SCacheHashEntry& e : m_hash)
      if (e.record) records.push_back(e.record);
  }
  FreeSlots(m_root);
  m_root = nullptr;
  std::fill(m_hash.begin(), m_hash.end(), SCacheHashEntry());
  m_count = 0;
  return records;
}

void CCacheBody::FreeSlots(SCacheSlot* n) {
  if (!n) return;
  FreeSlots(n->left);
  FreeSlots(n->right);
  m_slots.Delete(n);
}

template <class Map>
SCacheSlot* CCacheBody::CloneSlots(const SCacheSlot* n, SCacheSlot* parent, const Map& copyOf) {
  if (!n) return nullptr;
  SCacheSlot* c = m_slots.New();
  c->record = copyOf(n->record);
  c->key = n->key;
  ++c->record->holders;
  c->height = n->height;
  c->parent = parent;
  c->left = CloneSlots(n->left, c, copyOf);
  c->right = CloneSlots(n->right, c, copyOf);
  return c;
}

// ---- prey heap ----

int64_t CCacheBody::PreyKey(const SCacheRecord* r) const {
  switch (m_prey) {
    case kPreyTime: return r->accessTime.load(std::memory_order_relaxed);
    case kPreyCount: return r->accessCount.load(std::memory_order_relaxed);
    case kPreyBodies: break;
  }
  return 0;
}

void CCacheBody::Touch(SCacheRecord* r, bool shared) {
  r->accessCount.fetch_add(1, std::memory_order_relaxed);
  r->accessTime.store(Now(shared), std::memory_order_relaxed);
  // The entry stays where it is (the heap is not re-sorted); only its copy follows.
  if (r->heapAt >= 0 && m_prey != kPreyBodies)
    std::atomic_ref<int64_t>(m_heap[size_t(r->heapAt)].key).store(PreyKey(r), std::memory_order_relaxed);
}

void CCacheBody::HeapAdd(SCacheRecord* r) {
  r->heapAt = int32_t(m_heap.size());
  m_heap.push_back(SCacheHeapEntry{PreyKey(r), r});
  SiftUp(r->heapAt);
}

void CCacheBody::SiftUp(int i) {
  SCacheHeapEntry* s = m_heap.data();
  auto placed = [s](int k) { s[k].record->heapAt = k; };
  if (m_prey != kPreyBodies)
    return HeapSiftUp(s, i, [](const SCacheHeapEntry& a, const SCacheHeapEntry& b) { return Sign(a.key, b.key); },
                      placed);
  WithPreyOrder([&](auto order) {
    HeapSiftUp(s, i, [order](const SCacheHeapEntry& a, const SCacheHeapEntry& b) { return order(a.record, b.record); },
               placed);
  });
}

void CCacheBody::SiftDown(int i) {
  SCacheHeapEntry* s = m_heap.data();
  const int n = int(m_heap.size());
  auto placed = [s](int k) { s[k].record->heapAt = k; };
  // The access data are integers in a total order, copied into the entries: the quicker
  // sift of such keys, reading the array alone.
  if (m_prey != kPreyBodies) {
    // HeapSiftDownByKey's steps, each moved record told its place from the entry in hand
    // (reading it back from the array just written would wait on that store).
    const SCacheHeapEntry x = s[i];
    for (;;) {
      int c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n) c += s[c + 1].key < s[c].key;
      const SCacheHeapEntry e = s[c];
      if (!(e.key < x.key)) break;
      s[i] = e;
      e.record->heapAt = i;
      i = c;
    }
    s[i] = x;
    x.record->heapAt = i;
    return;
  }
  WithPreyOrder([&](auto order) {
    HeapSiftDown(s, n, i,
                 [order](const SCacheHeapEntry& a, const SCacheHeapEntry& b) { return order(a.record, b.record); },
                 placed);
  });
}

SCacheRecord* CCacheBody::HeapRemoveMin() {
  if (m_heap.empty()) return nullptr;
  SCacheRecord* root = m_heap.front().record;
  root->heapAt = -1;
  const SCacheHeapEntry last = m_heap.back();
  m_heap.pop_back();
  if (!m_heap.empty()) {
    m_heap.front() = last;
    last.record->heapAt = 0;
    SiftDown(0);
  }
  return root;
}

void CCacheBody::HeapDelete(SCacheRecord* r) {
  const int k = r->heapAt;
  if (k < 0) return;
  r->heapAt = -1;
  const SCacheHeapEntry last = m_heap.back();
  m_heap.pop_back();
  if (last.record != r) {
    SCacheHeapEntry* s = m_heap.data();
    s[k] = last;
    last.record->heapAt = k;
    if (k > 0 && ComparePrey(s[k].record, s[(k - 1) / 2].record) < 0)
      SiftUp(k);
    else
      SiftDown(k);
  }
  Drop(r);
}

void CCacheBody::HeapRebuild() {
  std::vector<SCacheHeapEntry> entries;
  entries.swap(m_heap);
  m_heap.reserve(entries.size());
  for (const SCacheHeapEntry& e : entries) HeapAdd(e.record);
}

// ---- records ----

SCacheRecord* CCacheBody::NewRecord(const SCacheKey& key, PVelmoraObject body, int64_t time) {
  SCacheRecord* r = m_records.New();
  if (!r) return nullptr;
  r->key = key;
  AddRefElement(key.object);
  r->body = body;
  AddRefElement(body);
  r->accessTime.store(time, std::memory_order_relaxed);
  Weigh(r);
  return r;
}

void CCacheBody::Drop(SCacheRecord* r) {
  if (--r->holders > 0) return;
  IVelmoraObject* key = r->key.object;
  IVelmoraObject* body = r->body;
  m_records.Delete(r);
  ReleaseElement(key);
  ReleaseElement(body);
}

void CCacheBody::Hunt(IVelmoraStorage* recycle, SCacheRecord* pending) {
  while (m_totalWeight - (pending ? pending->weight : 0) > m_limit) {
    // The heap's hold passes to this loop, which keeps the prey (and its key, which the
    // index deletion compares with) until its turn is over.
    SCacheRecord* prey = HeapRemoveMin();
    if (!prey) break;
    if (IVelmoraObject* body = prey->body) {
      if (IVelmoraSmartCacheRecordBody* rb = RecordBody(body)) rb->DeleteFromCache();
      if (recycle) recycle->Add(body);
    }
    IndexDeleteKeyOf(prey);
    m_totalWeight -= prey->weight;
    // The record being added may be the prey itself; its weight then goes with it.
    if (prey == pending) pending = nullptr;
    Drop(prey);
  }
}

void CCacheBody::NotifyAll() {
  for (SCacheSlot* n = TLinks::First(OrderedRoot()); n; n = TLinks::Successor(n))
    if (IVelmoraSmartCacheRecordBody* rb = RecordBody(n->record->body)) rb->DeleteFromCache();
}

void CCacheBody::Clean() {
  // The index lets go first, then the heap: records go in heap order.
  for (SCacheRecord* r : TakeIndex(false)) Drop(r);
  m_hashed = !m_keyUser || m_keyInt;
  std::vector<SCacheHeapEntry> heap;
  heap.swap(m_heap);
  for (const SCacheHeapEntry& e : heap) {
    e.record->heapAt = -1;
    Drop(e.record);
  }
}

Var<CCacheBody> CCacheBody::CloneBody() {
  g_bodyCopies.fetch_add(1, std::memory_order_relaxed);
  Var<CCacheBody> copy(VelmoraNew<CCacheBody>());
  if (copy->m_clock && m_clock) copy->m_clock->SetTime(m_clock->GetTime());
  copy->m_limit = m_limit;
  copy->m_totalWeight = m_totalWeight;
  copy->m_lastTime.store(m_lastTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
  copy->m_keyUser = m_keyUser;
  copy->m_keyInt = m_keyInt;
  copy->m_hashed = m_hashed;
  copy->m_prey = m_prey;
  copy->m_preyUser = m_preyUser;
  copy->m_preyInt = m_preyInt;
  // The copy gets records of its own (so that later changes here stay invisible there),
  // added to its heap in this heap's order, and an index of the same kind and shape. A
  // record is found by its place in this heap; one held by the tree alone (possible only
  // after a key order that calls distinct stored keys equal) is looked up among those.
  auto duplicate = [&](const SCacheRecord* from) {
    SCacheRecord* r = copy->NewRecord(from->key, from->body, from->accessTime.load(std::memory_order_relaxed));
    r->accessCount.store(from->accessCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    r->weight = from->weight;
    r->notDeletable = from->notDeletable;
    return r;
  };
  std::vector<SCacheRecord*> copies;
  copies.reserve(m_heap.size());
  copy->m_heap.reserve(m_heap.size());
  for (const SCacheHeapEntry& e : m_heap) {
    copies.push_back(duplicate(e.record));
    ++copies.back()->holders;
    copy->HeapAdd(copies.back());
  }
  if (m_hashed) {
    // Every hashed record is in the heap; the table is copied slot for slot.
    copy->m_hash.resize(m_hash.size());
    for (size_t i = 0; i < m_hash.size(); ++i)
      if (const SCacheRecord* from = m_hash[i].record) {
        SCacheRecord* r = copies[size_t(from->heapAt)];
        ++r->holders;
        copy->m_hash[i] = SCacheHashEntry{m_hash[i].key, r};
      }
    copy->m_count = m_count;
    return copy;
  }
  std::vector<std::pair<const SCacheRecord*, SCacheRecord*>> unheaped;
  for (SCacheSlot* n = TLinks::First(m_root); n; n = TLinks::Successor(n))
    if (n->record->heapAt < 0) unheaped.emplace_back(n->record, duplicate(n->record));
  copy->m_root = copy->CloneSlots(m_root, nullptr, [&](const SCacheRecord* from) {
    if (from->heapAt >= 0) return copies[size_t(from->heapAt)];
    for (auto& u : unheaped)
      if (u.first == from) return u.second;
    return static_cast<SCacheRecord*>(nullptr);  // unreachable: every index record is mapped
  });
  copy->m_count = m_count;
  return copy;
}

// ---- enumerator ----

PVelmoraObject CCacheEnum::GetCurrent() {
  CAutoLock lock(m_mutex);
  if (!m_current) return nullptr;
  return m_keys ? m_current->record->key.object : m_current->record->body;
}

int CCacheEnum::Next() {
  CAutoLock lock(m_mutex);
  m_current = m_current ? TLinks::Successor(m_current) : TLinks::First(m_root);
  return m_current ? 1 : 0;
}

int CCacheEnum::Prev() {
  CAutoLock lock(m_mutex);
  m_current = m_current ? TLinks::Predecessor(m_current) : TLinks::Last(m_root);
  return m_current ? 0 : kCollFailed;
}

int CCacheEnum::Reset() {
  CAutoLock lock(m_mutex);
  m_current = nullptr;
  return 0;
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
  // One search of the key index serves the search and, on a miss, the insertion; a new
  // key that a hash cannot hold turns the index into the tree first.
  const SCacheKey k(key);
  if (b->m_hashed && !b->Hashable(k) && !b->Find(k)) b->ToTree();
  SCacheSlot* parent = nullptr;
  bool left = false;
  if (SCacheRecord* r = b->Find(k, &parent, &left)) {
    b->Touch(r, false);
    // The new body brings its own weight: the total follows.
    AddRefElement(body);
    IVelmoraObject* old = r->body;
    r->body = body;
    ReleaseElement(old);
    const int32_t before = r->weight;
    Weigh(r);
    b->m_totalWeight += int64_t(r->weight) - before;
    return kCollOK;
  }
  SCacheRecord* r = b->NewRecord(k, body, b->Now(false));
  if (!r) return kCollFailed;
  r->holders = 1;
  if (!b->IndexLink(r, parent, left)) {
    b->Drop(r);
    return kCollFailed;
  }
  ++r->holders;
  b->HeapAdd(r);
  // The new weight counts once the older records made room for it.
  b->m_totalWeight += r->weight;
  b->Hunt(m_recycle.get(), r);
  return kCollOK;
}

VVelmoraObject CVelmoraSmartCache::FindBody(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  SCacheRecord* r = m_body->Find(SCacheKey(key));
  if (!r) return VVelmoraObject();
  m_body->Touch(r, true);
  return VVelmoraObject(r->body);
}

int CVelmoraSmartCache::DeleteRecord(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  const SCacheKey k(key);
  if (!m_body->Find(k)) return kCollNotFound;
  Changing();
  CCacheBody* b = m_body.get();
  SCacheRecord* r = b->Find(k);
  ++r->holders;  // kept while the index and the heap let it go
  b->IndexDeleteKeyOf(r);
  b->HeapDelete(r);
  b->m_totalWeight -= r->weight;
  b->Drop(r);
  return kCollOK;
}

VVelmoraEnumerator CVelmoraSmartCache::EnumerateKeys(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CCacheBody> body = deep ? m_body->CloneBody() : m_body;
  return VVelmoraEnumerator(VelmoraNew<CCacheEnum>(body.get(), body->OrderedRoot(), true));
}

VVelmoraEnumerator CVelmoraSmartCache::EnumerateBodies(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CCacheBody> body = deep ? m_body->CloneBody() : m_body;
  return VVelmoraEnumerator(VelmoraNew<CCacheEnum>(body.get(), body->OrderedRoot(), false));
}

int CVelmoraSmartCache::SetKeyComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Changing();
  return m_body->SetKeyOrder(comparator);
}

int CVelmoraSmartCache::SetPreyComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Changing();
  return m_body->SetPreyOrder(CCacheBody::kPreyBodies, comparator);
}

int CVelmoraSmartCache::SetPolicy(unsigned int policy) {
  CAutoLock lock(m_mutex);
  if (policy > 1) return kCollInvalidArg;
  Changing();
  return m_body->SetPreyOrder(policy == 1 ? CCacheBody::kPreyTime : CCacheBody::kPreyCount, nullptr);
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
  return m_body->m_count;
}

int CVelmoraSmartCache::Clean() {
  CAutoLock lock(m_mutex);
  Changing();
  CCacheBody* b = m_body.get();
  b->Clean();
  if (b->m_clock) b->m_clock->SetTime(0);
  b->m_lastTime.store(0, std::memory_order_relaxed);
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
  for (SCacheSlot* n = TLinks::First(m_body->OrderedRoot()); n; n = TLinks::Successor(n)) sum += n->record->weight;
  return sum;
}

bool CVelmoraSmartCache::CheckStructure() {
  CAutoLock lock(m_mutex);
  CCacheBody* b = m_body.get();
  SCacheSlot* root = b->OrderedRoot();
  int slots = 0;
  bool ok = true;
  struct Walk {
    int& slots;
    bool& ok;
    int operator()(const SCacheSlot* n, const SCacheSlot* parent) {
      if (!n) return 0;
      ++slots;
      if (n->parent != parent || !n->record || n->record->holders < 1) ok = false;
      const int hl = (*this)(n->left, n);
      const int hr = (*this)(n->right, n);
      if (n->height != std::max(hl, hr) + 1 || hl - hr > 1 || hr - hl > 1) ok = false;
      return n->height;
    }
  };
  Walk{slots, ok}(root, nullptr);
  if (slots != b->m_count) ok = false;
  for (SCacheSlot* n = TLinks::First(root); n && ok; n = TLinks::Successor(n)) {
    SCacheSlot* next = TLinks::Successor(n);
    if (next && b->CompareKeys(n->record->key, next->record->key) > 0) ok = false;
  }
  for (size_t i = 0; i < b->m_heap.size() && ok; ++i)
    if (b->m_heap[i].record->heapAt != int32_t(i) || b->m_heap[i].key != b->PreyKey(b->m_heap[i].record)) ok = false;
  // A hash holds exactly the records of the heap, each found by its key.
  if (b->m_hashed) {
    int entries = 0;
    for (const SCacheHashEntry& e : b->m_hash) entries += e.record != nullptr;
    if (entries != b->m_count || size_t(b->m_count) != b->m_heap.size()) ok = false;
    for (size_t i = 0; i < b->m_heap.size() && ok; ++i)
      if (b->Find(b->m_heap[i].record->key) != b->m_heap[i].record) ok = false;
  }
  return ok;
}

}  // namespace velmora::coll
