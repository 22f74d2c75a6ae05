/*
 * Keeps key and body records in a balanced binary tree, sorted by a comparator that can be
 * replaced. Lookups and insertions descend from the root through SOrderProbe, which compares plain
 * integers without a comparator call where it can. List methods that change the tree call Unshare
 * first, so clones and enumerators go on seeing the body they hold. Nodes come from the pool of
 * their own body and cannot move to another, so a node found before Unshare must be looked up
 * again if the body was copied. m_changes counts changes, and a remembered insertion slot is used
 * only while that count is the same.
 */
#include "Engine/Core/VelmoraSmartSortedList.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Engine/Core/VelmoraAvlLinks.h"
#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraComparators.h"

namespace velmora::coll {

namespace {
typedef TAvlLinks<SSSLNode> TLinks;
// Without a comparator the order falls back to that of the pointers themselves, so the tree still
// has an order to follow.
inline int Cmp(IVelmoraComparator* c, PVelmoraObject a, PVelmoraObject b) {
  return c ? c->Compare(a, b) : ComparePointers(a, b);
}

// Notes whether a node's key is exactly a boxed integer given as its main facet.
inline void NoteKey(SSSLNode* n) {
  CVelmoraInt* i = ExactClass<CVelmoraInt>(n->key);
  n->keyIsInt = i && i->MainRoot() == n->key;
  n->keyValue = n->keyIsInt ? i->Value() : 0;
}

// A key being placed or looked for under the tree's order, resolved once: when both the
// order is exactly the integer comparator and the key exactly a boxed integer, nodes
// noted as such compare by value (what that comparator answers for them).
struct SOrderProbe {
  SOrderProbe(IVelmoraComparator* order, PVelmoraObject key) : order(order), key(key) {
    CVelmoraInt* i = ExactClass<CVelmoraInt>(key);
    // An exact class match is required on both sides, since a derived comparator or key could
    // answer differently from a plain comparison of values.
    byValue = i && i->MainRoot() == key && order && ExactClass<CVelmoraIntComparator>(VelmoraToObject(order));
    value = byValue ? i->Value() : 0;
  }
  // Cmp(order, node->key, key).
  int Compare(const SSSLNode* n) const {
    // Compares instead of subtracting, as a difference could overflow: -2147483648 minus 1 does
    // not fit in 32 bits.
    if (byValue && n->keyIsInt) return n->keyValue < value ? -1 : (n->keyValue > value ? 1 : 0);
    return Cmp(order, n->key, key);
  }
  IVelmoraComparator* order;
  PVelmoraObject key;
  bool byValue;
  int32_t value;
};
}  // namespace

// ---- body ----

CSortedListBody::CSortedListBody(IVelmoraComparator* order) : m_order(order), m_pool(16) {}

CSortedListBody::~CSortedListBody() {
  DeleteTree(m_root);
  m_root = nullptr;
  // The spare node is outside the tree, so DeleteTree does not reach it. It holds no references,
  // because FreeNode has reset it.
  if (m_spare) m_pool.Delete(m_spare);
}

// Takes the one node kept back by FreeNode before asking the pool, so a deletion followed by an
// insertion reuses the same node.
SSSLNode* CSortedListBody::NewNode() {
  if (SSSLNode* n = m_spare) {
    m_spare = nullptr;
    *n = SSSLNode();
    return n;
  }
  return m_pool.New();
}

void CSortedListBody::FreeNode(SSSLNode* n) {
  if (!m_spare) {
    *n = SSSLNode();
    m_spare = n;
  } else {
    m_pool.Delete(n);
  }
}

// Frees children before their parent, since the links are read from the node. The recursion goes
// no deeper than the height of the tree, which balancing keeps logarithmic in the number of
// records.
void CSortedListBody::DeleteTree(SSSLNode* n) {
  if (!n) return;
  DeleteTree(n->left);
  DeleteTree(n->right);
  ReleaseElement(n->key);
  ReleaseElement(n->body);
  m_pool.Delete(n);
}

SSSLNode* CSortedListBody::CloneTree(SSSLNode* n, SSSLNode* parent) {
  if (!n) return nullptr;
  SSSLNode* c = m_pool.New();
  c->key = n->key;
  c->body = n->body;
  AddRefElement(c->key);
  AddRefElement(c->body);
  // The shape is copied exactly, so the stored heights stay valid and nothing has to be rebalanced
  // or compared.
  c->height = n->height;
  c->keyIsInt = n->keyIsInt;
  c->keyValue = n->keyValue;
  c->parent = parent;
  c->left = CloneTree(n->left, c);
  c->right = CloneTree(n->right, c);
  return c;
}

Var<CSortedListBody> CSortedListBody::CloneBody() {
  g_bodyCopies.fetch_add(1, std::memory_order_relaxed);
  CAutoLock lock(m_mutex);
  Var<CSortedListBody> copy(VelmoraNew<CSortedListBody>(m_order.get()));
  // Called on the copy, so that the nodes come from the copy's pool; nodes from this body's pool
  // could not be freed by the copy.
  copy->m_root = copy->CloneTree(m_root, nullptr);
  copy->m_count = m_count;
  return copy;
}

void CSortedListBody::Clean() {
  CAutoLock lock(m_mutex);
  // The tree is detached before its records are released, so code run by a release finds an empty
  // body and not half-freed nodes.
  SSSLNode* root = m_root;
  m_root = nullptr;
  m_count = 0;
  ++m_changes;
  DeleteTree(root);
}

void CSortedListBody::AddNode(PVelmoraObject key, PVelmoraObject body) {
  CAutoLock lock(m_mutex);
  SSSLNode* at = m_root;
  bool left = false;
  const SOrderProbe probe(m_order.get(), key);
  while (at) {
    // Goes left only when the node is greater than the key, so an equal key goes right and lands
    // after those already there. Adding 5 to a tree of 3, 5, 8 with 5 at the root goes right to 8,
    // then left of it, giving 3, 5, 5, 8.
    left = probe.Compare(at) > 0;
    SSSLNode* next = left ? at->left : at->right;
    if (!next) break;
    at = next;
  }
  SSSLNode* node = NewNode();
  node->key = key;
  node->body = body;
  NoteKey(node);
  Link(node, at, left);
}

// The common end of AddNode and AddNodeAt: it takes the record's two references and counts the
// change, which makes all earlier slots stale. The parent is null only for an empty tree.
void CSortedListBody::Link(SSSLNode* node, SSSLNode* parent, bool left) {
  AddRefElement(node->key);
  AddRefElement(node->body);
  TLinks::Link(m_root, node, parent, left);
  ++m_count;
  ++m_changes;
}

// Descends like FindEqual and notes each node passed, so on a miss the slot names the last one.
// With 5 at the root above 3 and 8, key 7 goes right at 5 and left at 8, and the slot is the left
// side of 8. The slot is meant for use only when the result is null.
SSSLNode* CSortedListBody::FindEqualOrSlot(PVelmoraObject key, SSSLSlot* slot) {
  CAutoLock lock(m_mutex);
  *slot = SSSLSlot{this, m_changes, nullptr, false};
  SSSLNode* n = m_root;
  const SOrderProbe probe(m_order.get(), key);
  while (n) {
    const int c = probe.Compare(n);
    if (c == 0) return n;
    // Where AddNode goes for a key that compares unequal: left when the node is greater.
    slot->parent = n;
    slot->left = c > 0;
    n = c < 0 ? n->right : n->left;
  }
  return nullptr;
}

bool CSortedListBody::AddNodeAt(PVelmoraObject key, PVelmoraObject body, const SSSLSlot& slot) {
  CAutoLock lock(m_mutex);
  // Checked before slot.parent is used, since after a change that node may be freed or its side
  // taken.
  if (slot.body != this || slot.changes != m_changes) return false;
  SSSLNode* node = NewNode();
  node->key = key;
  node->body = body;
  NoteKey(node);
  Link(node, slot.parent, slot.left);
  return true;
}

// A comparator other than the tree's order may disagree with it in direction, so the
// whole tree is scanned in order: every match is found (the first in order).
SSSLNode* CSortedListBody::LookWholeTree(SSSLNode* n, PVelmoraObject key, IVelmoraComparator* comparator) {
  for (n = First(n); n; n = Successor(n))
    if (Cmp(comparator, n->key, key) == 0) return n;
  return nullptr;
}

// Returns the first match met on the way down, which need not be the first in order. Three equal
// keys added in turn are balanced with the second at the root, and that one is returned. A
// comparator other than the tree's own costs a scan of the whole tree.
SSSLNode* CSortedListBody::FindEqual(PVelmoraObject key, IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  if (comparator && comparator != m_order.get()) return LookWholeTree(m_root, key, comparator);
  SSSLNode* n = m_root;
  const SOrderProbe probe(m_order.get(), key);
  while (n) {
    const int c = probe.Compare(n);
    if (c == 0) return n;
    n = c < 0 ? n->right : n->left;
  }
  return nullptr;
}

void CSortedListBody::DeleteNode(SSSLNode* n) {
  CAutoLock lock(m_mutex);
  // Saved first, because Unlink may move another node's record into n and hand back that other
  // node to be freed. After this call a pointer to any node of the tree may therefore be stale,
  // not just n.
  IVelmoraObject* key = n->key;
  IVelmoraObject* body = n->body;
  SSSLNode* gone = TLinks::Unlink(m_root, n, [](SSSLNode* to, const SSSLNode* from) {
    to->key = from->key;
    to->body = from->body;
    to->keyIsInt = from->keyIsInt;
    to->keyValue = from->keyValue;
  });
  --m_count;
  ++m_changes;
  FreeNode(gone);
  // Released last, when links, count and change number are all up to date, as a release may
  // destroy the object and run its code.
  ReleaseElement(key);
  ReleaseElement(body);
}

SSSLNode* CSortedListBody::First(SSSLNode* n) { return TLinks::First(n); }
SSSLNode* CSortedListBody::Last(SSSLNode* n) { return TLinks::Last(n); }
SSSLNode* CSortedListBody::Successor(SSSLNode* n) { return TLinks::Successor(n); }
SSSLNode* CSortedListBody::Predecessor(SSSLNode* n) { return TLinks::Predecessor(n); }

int CSortedListBody::CheckInvariants() {
  CAutoLock lock(m_mutex);
  int nodes = 0;
  bool ok = true;
  struct Walk {
    CSortedListBody* self;
    int& nodes;
    bool& ok;
    int operator()(SSSLNode* n, SSSLNode* parent) {
      if (!n) return 0;
      ++nodes;
      if (n->parent != parent || !n->key) ok = false;
      const int hl = (*this)(n->left, n);
      const int hr = (*this)(n->right, n);
      // An empty side counts as 0 and a leaf as 1. A node with sides of height 2 and 1 must store
      // 3; sides of 2 and 0 break the balance rule.
      if (n->height != std::max(hl, hr) + 1 || hl - hr > 1 || hr - hl > 1) ok = false;
      return n->height;
    }
  };
  const int height = Walk{this, nodes, ok}(m_root, nullptr);
  if (nodes != m_count) ok = false;
  // Successor follows the parent and child links, so the walk goes on only while the checks have
  // held. Equal neighbours are allowed, and only a descending pair fails.
  for (SSSLNode* n = First(m_root); n && ok; n = Successor(n)) {
    SSSLNode* next = Successor(n);
    if (next && Cmp(m_order.get(), n->key, next->key) > 0) ok = false;
  }
  return ok ? height : -1;
}

// ---- enumerators ----

PVelmoraObject CSortedListEnumerator::GetCurrent() {
  CAutoLock lock(m_mutex);
  if (!m_current) return nullptr;
  return m_bodies ? m_current->body : m_current->key;
}

int CSortedListEnumerator::Next() {
  CAutoLock lock(m_mutex);
  // m_root was read at construction and stays the root, because this enumerator's reference to the
  // body makes Unshare copy it before the list changes anything. After the end, Next starts again
  // at the first record.
  m_current = m_current ? CSortedListBody::Successor(m_current) : CSortedListBody::First(m_root);
  return m_current ? 1 : 0;
}

int CSortedListEnumerator::Prev() {
  CAutoLock lock(m_mutex);
  m_current = m_current ? CSortedListBody::Predecessor(m_current) : CSortedListBody::Last(m_root);
  return m_current ? 0 : kCollFailed;
}

int CSortedListEnumerator::Reset() {
  CAutoLock lock(m_mutex);
  m_current = nullptr;
  return 0;
}

PVelmoraObject CSortedListEqualEnumerator::GetCurrent() {
  CAutoLock lock(m_mutex);
  return m_state == 0 ? m_inner->GetCurrent() : nullptr;
}

// One step along the run of equal keys: scans past the keys before the run, and ends
// at the first key after it. Returns whether the enumerator is now inside the run.
bool CSortedListEqualEnumerator::Step(bool forward) {
  for (;;) {
    // The two directions report success differently: Next gives nonzero on an element, while Prev
    // gives 0 on one and a negative code at the end.
    const bool on = forward ? m_inner->Next() != 0 : m_inner->Prev() >= 0;
    if (!on) {
      m_state = kCollBadIndex;
      return false;
    }
    if (Cmp(m_comparator.get(), m_inner->GetCurrent(), m_key.get()) == 0) {
      m_state = 0;
      return true;
    }
    // Leaving the run ends the walk, but a key met before the run is skipped. For key 5 in 3, 5,
    // 5, 7, the first Next passes 3 and stops on a 5, the second gives the other 5, and the third
    // meets 7 and fails. Prev then steps back onto the last 5.
    if (m_state == 0) {
      m_state = kCollBadIndex;
      return false;
    }
  }
}

int CSortedListEqualEnumerator::Next() {
  CAutoLock lock(m_mutex);
  return Step(true) ? 1 : 0;
}

int CSortedListEqualEnumerator::Prev() {
  CAutoLock lock(m_mutex);
  return Step(false) ? 0 : kCollBadIndex;
}

int CSortedListEqualEnumerator::Reset() {
  CAutoLock lock(m_mutex);
  // The state and the inner position must be reset together, or Step would misjudge whether it is
  // before the run or leaving it.
  m_state = -1;
  return m_inner->Reset();
}

// ---- list ----

CVelmoraSmartSortedList::CVelmoraSmartSortedList()
    : m_identity(CreateAs<VVelmoraComparator>(GID_IVelmoraPointerComparator)) {
  m_body = VelmoraNew<CSortedListBody>(m_identity.get());
}

CVelmoraSmartSortedList::CVelmoraSmartSortedList(IVelmoraComparator* identity, CSortedListBody* body)
    : m_identity(identity), m_body(body) {}

// Gives this list a body of its own when anyone else holds the current one. With one live
// enumerator the count is 2, so the first change copies; the list then holds the copy alone, and
// the next change is made in place.
void CVelmoraSmartSortedList::Unshare() {
  if (RefCountOf(m_body.get()) >= 2) m_body = m_body->CloneBody();
}

VVelmoraObject CVelmoraSmartSortedList::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CSortedListBody> body = deep ? m_body->CloneBody() : m_body;
  CVelmoraSmartSortedList* copy = VelmoraNew<CVelmoraSmartSortedList>(m_identity.get(), body.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartSortedList*>(copy)) : nullptr);
}

VVelmoraEnumerator CVelmoraSmartSortedList::EnumerateBodies(bool deep) {
  CAutoLock lock(m_mutex);
  // A deep copy is held by this local until the enumerator has taken its own reference. Deep
  // applies to the tree only: keys and bodies are shared objects.
  Var<CSortedListBody> body = deep ? m_body->CloneBody() : m_body;
  return VVelmoraEnumerator(VelmoraNew<CSortedListEnumerator>(body.get(), true));
}

int CVelmoraSmartSortedList::AddRecord(PVelmoraObject key, PVelmoraObject body) {
  CAutoLock lock(m_mutex);
  if (!key) return kCollInvalidArg;
  Unshare();
  m_body->AddNode(key, body);
  return kCollOK;
}

// The result is empty both when no key matches and when the matching record has no body, as for
// elements put in by Add.
VVelmoraObject CVelmoraSmartSortedList::FindBody(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  if (!key) return VVelmoraObject();
  SSSLNode* n = m_body->FindEqual(key, m_body->m_order.get());
  return n ? VVelmoraObject(n->body) : VVelmoraObject();
}

int CVelmoraSmartSortedList::Count() {
  CAutoLock lock(m_mutex);
  return m_body->m_count;
}

VVelmoraEnumerator CVelmoraSmartSortedList::Enumerate(bool deep) {
  CAutoLock lock(m_mutex);
  if (deep) {
    VVelmoraObject clone = Clone(true);
    VSmartSortedList list = VSmartSortedList::Query(clone.get());
    return list ? list->Enumerate(false) : VVelmoraEnumerator();
  }
  return VVelmoraEnumerator(VelmoraNew<CSortedListEnumerator>(m_body.get(), false));
}

int CVelmoraSmartSortedList::Add(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  if (!e) return kCollInvalidArg;
  Unshare();
  m_body->AddNode(e, nullptr);
  return kCollOK;
}

int CVelmoraSmartSortedList::AddList(IVelmoraSimpleEnumerator* source) {
  CAutoLock lock(m_mutex);
  // If the source enumerates this same list, it holds the old body, so the first Add moves the
  // list to a copy and the source does not run into the elements being added.
  return AddListWith(source, [this](PVelmoraObject e) { Add(e); });
}

int CVelmoraSmartSortedList::Clean() {
  CAutoLock lock(m_mutex);
  Unshare();
  m_body->Clean();
  return kCollOK;
}

int CVelmoraSmartSortedList::Delete(PVelmoraObject key, IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  if (!key) return kCollInvalidArg;
  if (!comparator) comparator = m_body->m_order.get();
  // Search first, so that deleting an absent key never copies a shared body.
  SSSLNode* n = m_body->FindEqual(key, comparator);
  if (!n) return kCollNotFound;
  const CSortedListBody* searched = m_body.get();
  Unshare();
  if (!comparator) comparator = m_body->m_order.get();
  // A copy has its own nodes: search it again; else the node found is the first match.
  if (m_body.get() != searched) n = m_body->FindEqual(key, comparator);
  // Searches anew after each removal, because DeleteNode may have freed a node other than the one
  // it was given. Three matches in an unshared body take four searches, the last of which finds
  // nothing.
  for (; n; n = m_body->FindEqual(key, comparator)) m_body->DeleteNode(n);
  return kCollOK;
}

int CVelmoraSmartSortedList::SetOrder(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  Unshare();
  // A null comparator brings back the order by pointer.
  IVelmoraComparator* order = comparator ? comparator : m_identity.get();
  if (m_body->m_count == 0 || order == m_body->m_order.get()) {
    // The nodes stay as they are, yet the count is raised so that a slot found before this call is
    // not used after it.
    ++m_body->m_changes;
    m_body->m_order = order;
    return kCollOK;
  }
  // Re-sort: take every record (key and body) out, then add them back under the new order.
  std::vector<std::pair<VVelmoraObject, VVelmoraObject>> records;
  records.reserve(size_t(m_body->m_count));
  // The vector's references keep the objects alive while Clean releases those of the tree. Records
  // are read in the old order and equal keys are added after existing ones, so records equal under
  // the new order keep their relative positions.
  for (SSSLNode* n = CSortedListBody::First(m_body->m_root); n; n = CSortedListBody::Successor(n))
    records.emplace_back(VVelmoraObject(n->key), VVelmoraObject(n->body));
  m_body->Clean();
  m_body->m_order = order;
  for (auto& r : records) m_body->AddNode(r.first.get(), r.second.get());
  return kCollOK;
}

VVelmoraEnumerator CVelmoraSmartSortedList::EnumerateEquals(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  VVelmoraEnumerator inner = Enumerate(false);
  if (!inner) return VVelmoraEnumerator();
  // The run is delimited with the order in force now. A later SetOrder on the list works on
  // another body, so this enumerator keeps a matching tree and comparator.
  return VVelmoraEnumerator(VelmoraNew<CSortedListEqualEnumerator>(inner.get(), key, m_body->m_order.get()));
}

VVelmoraObject CVelmoraSmartSortedList::FindEqual(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  if (!key) return VVelmoraObject();
  SSSLNode* n = m_body->FindEqual(key, m_body->m_order.get());
  return n ? VVelmoraObject(n->key) : VVelmoraObject();
}

int CVelmoraSmartSortedList::DeletePointer(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  if (!key) return kCollInvalidArg;
  // Removes every record that holds this very object, even if it was added more than once. Unless
  // the tree is itself ordered by m_identity, each search is a full scan.
  return Delete(key, m_identity.get());
}

VVelmoraObject CVelmoraSmartSortedList::FindEqualOrSlot(PVelmoraObject key, SSSLSlot* slot) {
  CAutoLock lock(m_mutex);
  *slot = SSSLSlot();
  if (!key) return VVelmoraObject();
  SSSLNode* n = m_body->FindEqualOrSlot(key, slot);
  return n ? VVelmoraObject(n->key) : VVelmoraObject();
}

int CVelmoraSmartSortedList::AddAtSlot(PVelmoraObject e, const SSSLSlot& slot) {
  CAutoLock lock(m_mutex);
  if (!e) return kCollInvalidArg;
  Unshare();  // a copy has another address: the slot is then stale
  // A stale slot costs only a second descent: AddNodeAt has then done nothing, and AddNode finds
  // the place itself.
  if (!m_body->AddNodeAt(e, nullptr, slot)) m_body->AddNode(e, nullptr);
  return kCollOK;
}

int CVelmoraSmartSortedList::CheckInvariants() {
  CAutoLock lock(m_mutex);
  return m_body->CheckInvariants();
}

}  // namespace velmora::coll
