/*
 * Keeps key and body records in hash-sorted bucket chains, with an optional side table that finds
 * boxed-integer keys by value. A key is first resolved by Probe into its hash and, where possible,
 * its integer; AddRecord and DeleteRecord then walk one chain, while HasKey and FindBody go
 * through Find and Lookup. The side table is built by a lookup, after which IndexAdd and
 * IndexRemove must see each record that comes or goes. Removal by key and by iterator meet in
 * Unlink, which keeps chain, counts and index in step.
 */
#include "Engine/Core/SmartHash.h"

#include <vector>

#include "Engine/API/IVelmoraHashable.h"
#include "Engine/Core/VelmoraBoxedValues.h"

namespace velmora::coll {

// Linear probing over a power-of-two table at most half full; removal shifts the
// following entries back, so no slot is ever marked deleted. A slot keeps its record's
// stored value beside it, so that probing compares values without reaching the records.
struct SIntKeyIndex {
  struct SSlot {
    CSmartHashCons* c = nullptr;
    int32_t value = 0;
  };
  std::vector<SSlot> slots;
  size_t count = 0;

  // The mask works because the slot count is a power of two: with 32 slots, value 1 goes to slot
  // 17 and value 2 to slot 2. An empty table has no valid home, so Find and Remove need an earlier
  // Insert; Lookup sees to that by filling a new index at once.
  size_t Home(int32_t v) const { return (uint32_t(v) * 2654435761u) & (slots.size() - 1); }
  CSmartHashCons* Find(int32_t v) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = Home(v);; i = (i + 1) & mask) {
      const SSlot& s = slots[i];
      if (!s.c || s.value == v) return s.c;
    }
  }
  void Insert(CSmartHashCons* c) {
    // Growing before the search keeps half the slots free, so a probe always meets an empty slot
    // and ends. 32 slots take 16 records; the 17th gives 34 > 32 and doubles the table.
    if (2 * (count + 1) > slots.size()) Grow();
    size_t i = Home(c->boxedValue);
    while (slots[i].c) i = (i + 1) & (slots.size() - 1);
    slots[i] = SSlot{c, c->boxedValue};
    ++count;
  }
  void Remove(CSmartHashCons* c) {
    const size_t mask = slots.size() - 1;
    size_t i = Home(c->boxedValue);
    while (slots[i].c && slots[i].c != c) i = (i + 1) & mask;
    if (!slots[i].c) return;
    slots[i] = SSlot{};
    --count;
    // Move back every following entry that its home allows into the hole.
    for (size_t j = (i + 1) & mask; slots[j].c; j = (j + 1) & mask) {
      const size_t home = Home(slots[j].value);
      // Compares, round the ring, the entry's distance from its home with its distance from the
      // hole. With the hole at 5, an entry at 7 with home 4 moves (3 >= 2), but one with home 6
      // stays (1 < 2), because a search starting at 6 would never look at 5.
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots[i] = slots[j];
        slots[j] = SSlot{};
        i = j;
      }
    }
  }
  void Grow() {
    std::vector<SSlot> old(slots.empty() ? 32 : 2 * slots.size());
    old.swap(slots);
    // Insert counts the records again as it places them by the new mask. It cannot grow again
    // here, as the doubled table starts at most a quarter full.
    count = 0;
    for (const SSlot& s : old)
      if (s.c) Insert(s.c);
  }
};

// Below this many records the chains are short enough.
constexpr int32_t kIndexFrom = 16;

CSmartHash::~CSmartHash() {
  FreeAll();
  // FreeAll keeps the head array, because Clean goes on using it, so it is freed here.
  delete[] m_buckets.heads;
  delete m_intIndex;
}

// A key of another kind is counted but does not discard the index. Integer keys are still entered
// meanwhile, so the index is complete when the last other key leaves and m_otherKeys returns to 0.
void CSmartHash::IndexAdd(CSmartHashCons* c) {
  if (!c->boxedInt)
    ++m_otherKeys;
  else if (m_intIndex)
    m_intIndex->Insert(c);
}

void CSmartHash::IndexRemove(CSmartHashCons* c) {
  if (!c->boxedInt)
    --m_otherKeys;
  else if (m_intIndex)
    m_intIndex->Remove(c);
}

IVelmoraHashable* CSmartHash::HashableOf(PVelmoraObject key) {
  IVelmoraObject* h = key ? key->QueryInterfaceID(GID_IVelmoraHashable) : nullptr;
  return h ? VelmoraFromObject<IVelmoraHashable>(h) : nullptr;
}

// An address is cut to 32 bits, so different keys can share a hash; an equal hash therefore never
// decides a match without KeyEqual.
uint32_t CSmartHash::HashOf(PVelmoraObject key) {
  if (!key) return 0;
  if (IVelmoraHashable* h = HashableOf(key)) return uint32_t(h->GetHashCode());
  return uint32_t(reinterpret_cast<uintptr_t>(key));
}

CSmartHashProbe CSmartHash::Probe(PVelmoraObject key) const {
  CVelmoraInt* i = ExactClass<CVelmoraInt>(key);
  // A plain boxed integer hashes as its own GetHashCode does (no interface query).
  const uint32_t h = i ? uint32_t(i->CVelmoraInt::GetHashCode()) : HashOf(key);
  // With a comparator set the integer is withheld, which turns off the value shortcuts in Lookup
  // and KeyEqual and leaves the decision to the comparator.
  return CSmartHashProbe{key, h, m_comparator ? nullptr : i};
}

bool CSmartHash::Equal(IVelmoraObject* stored, PVelmoraObject probe) {
  if (m_comparator) return m_comparator->Compare(stored, probe) == 0;
  if (!stored) return !probe;
  if (IVelmoraHashable* h = HashableOf(stored)) return (h->IsEqual(probe) & 0xFF) != 0;
  return stored == probe;
}

bool CSmartHash::KeyEqual(const CSmartHashCons* c, const CSmartHashProbe& p) {
  if (m_comparator) return m_comparator->Compare(c->key, p.key) == 0;
  if (!c->key) return !p.key;
  // Two plain boxed integers: what the stored key's IsEqual answers, without the calls.
  if (p.boxedInt && c->boxedInt) return c->boxedInt->Value() == p.boxedInt->Value();
  if (c->hashable) return (c->hashable->IsEqual(p.key) & 0xFF) != 0;
  return c->key == p.key;
}

// Runs at first use, so that SetInitialCapacity can still act before it. Until then size is 0 and
// loops over the buckets do nothing.
void CSmartHash::Allocate() {
  if (m_buckets.heads) return;
  const int n = m_buckets.requestedSize;
  m_buckets.heads = new CSmartHashCons*[size_t(n)]();
  m_buckets.size = n;
}

// Relinks the existing records without touching references, so record pointers, including those in
// the index, stay valid. Hashes 3 and 11 share bucket 3 of 8 but part into buckets 3 and 11 of 16.
void CSmartHash::Rehash(int n) {
  CSmartHashCons** heads = new CSmartHashCons*[size_t(n)]();
  for (int b = 0; b < m_buckets.size; ++b) {
    CSmartHashCons* c = m_buckets.heads[b];
    while (c) {
      CSmartHashCons* next = c->next;
      // Stopping at the first hash that is not smaller keeps the chain sorted. Records of equal
      // hash go in front of those already moved, so their order among themselves is reversed.
      CSmartHashCons** at = &heads[BucketIn(c->hash, uint32_t(n))];
      while (*at && (*at)->hash < c->hash) at = &(*at)->next;
      c->next = *at;
      *at = c;
      c = next;
    }
  }
  delete[] m_buckets.heads;
  m_buckets.heads = heads;
  m_buckets.size = m_buckets.requestedSize = n;
}

CSmartHashCons* CSmartHash::Lookup(const CSmartHashProbe& p) {
  const uint32_t h = p.hash;
  // A lookup may build the index here, so even HasKey and FindBody can write to the map.
  if (p.boxedInt && m_otherKeys == 0 && m_count >= kIndexFrom) {
    // Every key is a plain boxed integer, and values are unique among them: the record
    // the chain would give is the one stored with this value.
    if (!m_intIndex) {
      m_intIndex = new SIntKeyIndex;
      for (int b = 0; b < m_buckets.size; ++b)
        for (CSmartHashCons* c = m_buckets.heads[b]; c; c = c->next) m_intIndex->Insert(c);
    }
    CSmartHashCons* c = m_intIndex->Find(p.boxedInt->Value());
    // If a key object's value has changed since it was stored, the record counts as absent, as it
    // would in the chain walk below.
    return c && c->hash == h && c->boxedInt->Value() == c->boxedValue ? c : nullptr;
  }
  // The table must be allocated by now: with size 0 the mask in BucketIn would let the whole hash
  // through as an index.
  CSmartHashCons* c = m_buckets.heads[BucketOf(h)];
  if (p.boxedInt) {
    // A plain boxed integer (so no comparator): KeyEqual's answer without a call for the
    // stored keys that are plain boxed integers too, skipping by their stored values.
    const int v = p.boxedInt->Value();
    // Sorted chains let a miss end early: in a chain with hashes 2, 10 and 18, a search for 10
    // stops on reaching 18.
    for (; c && c->hash <= h; c = c->next) {
      if (c->hash != h) continue;
      if (c->boxedInt ? c->boxedValue == v && c->boxedInt->Value() == v : KeyEqual(c, p)) return c;
    }
    return nullptr;
  }
  for (; c && c->hash <= h; c = c->next)
    if (c->hash == h && KeyEqual(c, p)) return c;
  return nullptr;
}

// Copies the records but shares the key and body objects, adding a reference to each.
VVelmoraObject CSmartHash::Clone(bool) {
  CSmartHash* copy = VelmoraNew<CSmartHash>();
  if (!copy) return VVelmoraObject();
  VVelmoraObject held(VelmoraToObject(static_cast<ISmartHash*>(copy)));
  copy->m_loadFactor = m_loadFactor;
  copy->m_comparator = m_comparator;
  if (!m_buckets.heads) {
    copy->m_buckets.requestedSize = m_buckets.requestedSize;
    return held;
  }
  // With the same bucket count each chain can be copied link by link, in order and without hashing
  // a key again.
  copy->m_buckets.requestedSize = m_buckets.size;
  copy->Allocate();
  for (int b = 0; b < m_buckets.size; ++b) {
    CSmartHashCons** to = &copy->m_buckets.heads[b];
    for (CSmartHashCons* c = m_buckets.heads[b]; c; c = c->next) {
      CSmartHashCons* n =
          new CSmartHashCons{c->key, c->hash, c->body, nullptr, c->hashable, c->boxedInt, c->boxedValue};
      AddRefElement(n->key);
      AddRefElement(n->body);
      *to = n;
      to = &n->next;
    }
  }
  copy->m_count = m_count;
  copy->m_otherKeys = m_otherKeys;  // its value index is made when a lookup wants it
  return held;
}

// Refused once the table exists, which a mere HasKey brings about and Clean does not undo. The
// size need not be a power of two, since BucketIn falls back to a remainder.
int CSmartHash::SetInitialCapacity(int n) {
  // The bucket table is allocated at once: its size is bounded (16 M buckets).
  if (n <= 0 || n > (1 << 24) || m_buckets.heads) return kCollInvalidArg;
  m_buckets.requestedSize = n;
  return kCollOK;
}

// Takes effect at the next AddRecord; the table is not resized here.
int CSmartHash::SetLoadFactor(int percent) {
  if (percent <= 0) return kCollInvalidArg;
  m_loadFactor = percent;
  return kCollOK;
}

// The comparator is asked only about keys of equal hash, so keys it calls equal must also have
// equal hash codes to be found as one.
void CSmartHash::SetKeyComparator(IVelmoraComparator* comparator) { m_comparator = comparator; }

PVelmoraObject CSmartHash::AddRecord(PVelmoraObject key, PVelmoraObject body) {
  Allocate();
  const CSmartHashProbe p = Probe(key);
  const uint32_t h = p.hash;
  CSmartHashCons** at = &m_buckets.heads[BucketOf(h)];
  while (*at && (*at)->hash < h) at = &(*at)->next;
  // Among the records of equal hash: replace the body of an equal key, else append.
  for (; *at && (*at)->hash == h; at = &(*at)->next) {
    CSmartHashCons* c = *at;
    if (KeyEqual(c, p)) {
      // The new body gains its reference before the old one loses its own, so storing the same
      // body again cannot destroy it. The key object first stored stays in the record.
      AddRefElement(body);
      IVelmoraObject* old = c->body;
      c->body = body;
      ReleaseElement(old);
      if (int64_t(m_buckets.size) * m_loadFactor / 100 < m_count) Rehash(m_buckets.size * 2);
      return body;
    }
  }
  CVelmoraInt* boxed = ExactClass<CVelmoraInt>(key);
  CSmartHashCons* n = new CSmartHashCons{key, h, body, *at, HashableOf(key), boxed, boxed ? boxed->Value() : 0};
  AddRefElement(key);
  AddRefElement(body);
  *at = n;
  ++m_count;
  IndexAdd(n);
  // With 8 buckets and 75 percent the limit is 6, so the 7th record doubles the table to 16. The
  // product is taken in 64 bits to avoid overflow.
  if (int64_t(m_buckets.size) * m_loadFactor / 100 < m_count) Rehash(m_buckets.size * 2);
  return body;
}

// prev must be the record just before cons in this bucket, or null when cons is the head.
void CSmartHash::Unlink(int bucket, CSmartHashCons* prev, CSmartHashCons* cons) {
  if (prev)
    prev->next = cons->next;
  else
    m_buckets.heads[bucket] = cons->next;
  --m_count;
  // Must come before the delete, as the index finds its slot through the record's stored value.
  IndexRemove(cons);
  IVelmoraObject* key = cons->key;
  IVelmoraObject* body = cons->body;
  delete cons;
  // Released last, when the record is already out of the chain and the index, because a release
  // can run an object's destructor.
  ReleaseElement(key);
  ReleaseElement(body);
}

int CSmartHash::DeleteRecord(PVelmoraObject key) {
  Allocate();
  const CSmartHashProbe p = Probe(key);
  const uint32_t h = p.hash;
  const int b = int(BucketOf(h));
  CSmartHashCons* prev = nullptr;
  for (CSmartHashCons* c = m_buckets.heads[b]; c && c->hash <= h; prev = c, c = c->next) {
    if (c->hash == h && KeyEqual(c, p)) {
      Unlink(b, prev, c);
      return 1;
    }
  }
  return 0;
}

// Inline: called only here, and so not through the shared library's symbol table.
inline CSmartHashCons* CSmartHash::Find(PVelmoraObject key) {
  // The comparator is tested here because one may be set after the index was built. Unlike Lookup,
  // this path uses an existing index even when the count has dropped below kIndexFrom.
  if (m_intIndex && m_otherKeys == 0 && !m_comparator) {
    if (CVelmoraInt* i = ExactClass<CVelmoraInt>(key)) {
      // What Lookup answers through the index, without the hash: equal stored values
      // have equal codes.
      CSmartHashCons* c = m_intIndex->Find(i->Value());
      return c && c->boxedInt->Value() == c->boxedValue ? c : nullptr;
    }
  }
  if (!m_buckets.heads) Allocate();
  return Lookup(Probe(key));
}

int CSmartHash::HasKey(PVelmoraObject key) { return Find(key) ? 1 : 0; }

PVelmoraObject CSmartHash::FindBody(PVelmoraObject key) {
  CSmartHashCons* c = Find(key);
  return c ? c->body : nullptr;
}

int CSmartHash::HasValue(PVelmoraObject body) {
  Allocate();
  for (int b = 0; b < m_buckets.size; ++b)
    for (CSmartHashCons* c = m_buckets.heads[b]; c; c = c->next)
      if (Equal(c->body, body)) return 1;
  return 0;
}

void CSmartHash::FreeAll() {
  for (int b = 0; b < m_buckets.size; ++b) {
    CSmartHashCons* c = m_buckets.heads[b];
    m_buckets.heads[b] = nullptr;
    while (c) {
      CSmartHashCons* next = c->next;
      IVelmoraObject* key = c->key;
      IVelmoraObject* body = c->body;
      delete c;
      ReleaseElement(key);
      ReleaseElement(body);
      c = next;
    }
  }
  m_count = 0;
  m_otherKeys = 0;
  // The index points at the freed records, so it goes with them; a later lookup builds a new one
  // when the map is large enough again.
  delete m_intIndex;
  m_intIndex = nullptr;
}

int CSmartHash::Clean() {
  FreeAll();
  return kCollOK;
}

VSmartHashIterator CSmartHash::Iterate() { return IterateKeys(); }

VSmartHashIterator CSmartHash::IterateKeys() { return VSmartHashIterator(VelmoraNew<CSHIterator>(this, true)); }

VSmartHashIterator CSmartHash::IterateBodies() { return VSmartHashIterator(VelmoraNew<CSHIterator>(this, false)); }

// ---- iterator ----

PVelmoraObject CSHIterator::GetCurrent() {
  if (!m_cur) return nullptr;
  return m_keys ? m_cur->key : m_cur->body;
}

// Moves to the head of the first non-empty bucket from b on. When none is left it sets the end
// state, a null m_cur with m_bucket at the table size, from which Next keeps returning 0.
int CSHIterator::FromBucket(int b) {
  const CBucketArray& t = m_table->Buckets();
  for (; b < t.size; ++b) {
    if (t.heads[b]) {
      m_bucket = b;
      m_prev = nullptr;
      m_cur = t.heads[b];
      return 1;
    }
  }
  m_bucket = t.size;
  m_prev = m_cur = nullptr;
  return 0;
}

int CSHIterator::Next() {
  const CBucketArray& t = m_table->Buckets();
  if (m_afterDelete) {
    m_afterDelete = false;
    // The successor has already taken the deleted record's place. After deleting B from A, B, C,
    // m_prev is still A and A's next is C; with no predecessor the bucket head is the successor.
    CSmartHashCons* next = m_prev ? m_prev->next : (m_bucket < t.size ? t.heads[m_bucket] : nullptr);
    if (next) {
      m_cur = next;
      return 1;
    }
    return FromBucket(m_bucket + 1);
  }
  if (m_bucket < 0) return FromBucket(0);
  if (!m_cur) return 0;
  if (m_cur->next) {
    m_prev = m_cur;
    m_cur = m_cur->next;
    return 1;
  }
  return FromBucket(m_bucket + 1);
}

int CSHIterator::DeleteCurrent() {
  if (!m_cur) return kCollNoCurrent;
  m_table->Unlink(m_bucket, m_prev, m_cur);
  // Until Next is called there is no current record, so a second delete returns kCollNoCurrent.
  // m_prev is kept because Next needs it to go on.
  m_cur = nullptr;
  m_afterDelete = true;
  return kCollOK;
}

}  // namespace velmora::coll
