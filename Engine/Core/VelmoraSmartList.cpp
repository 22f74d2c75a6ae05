/*
 * Keeps reference-counted objects in a doubly linked chain of nodes, held in a body that shallow
 * clones and enumerators can share. Each list method that changes the contents calls
 * m_tracker.Changing on m_body first, so a shared body is copied before it is altered, and only
 * then reads or looks up nodes, because a node belongs to one body. The body methods do the
 * linking and the reference counting, and the list methods add the result codes. Methods call one
 * another while they hold m_mutex, so the lock must be re-entrant.
 */
#include "Engine/Core/VelmoraSmartList.h"

namespace velmora::coll {

// ---- body ----

CListBody::~CListBody() { Clean(); }

// Makes new nodes for the same elements: copy->Add takes one more reference to each object, and
// the objects themselves are not duplicated.
Var<CListBody> CListBody::CloneBody() {
  g_bodyCopies.fetch_add(1, std::memory_order_relaxed);
  CAutoLock lock(m_mutex);
  Var<CListBody> copy(VelmoraNew<CListBody>());
  for (SSLNode* n = m_head; n; n = n->next) copy->Add(n->element);
  return copy;
}

void CListBody::Add(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  SSLNode* node = new SSLNode;
  AddRefElement(e);
  node->element = e;
  node->prev = m_tail;
  if (m_tail)
    m_tail->next = node;
  else
    m_head = node;
  m_tail = node;
  ++m_count;
}

void CListBody::InsertAfter(SSLNode* found, PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  SSLNode* node = new SSLNode;
  AddRefElement(e);
  node->element = e;
  node->prev = found;
  // The old successor is read here, before found->next is overwritten below; swapping the two
  // steps would lose the rest of the chain.
  node->next = found->next;
  if (found->next)
    found->next->prev = node;
  else
    m_tail = node;
  found->next = node;
  ++m_count;
}

SSLNode* CListBody::FindNode(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  for (SSLNode* n = m_head; n; n = n->next)
    if (n->element == e) return n;
  return nullptr;
}

// Unlinks the node by bridging its neighbours, or by moving m_head or m_tail when it is at an end;
// for a sole node both become null. The element is released last, so if that destroys the object,
// its destructor meets a list that is already consistent.
void CListBody::DeleteNode(SSLNode* node) {
  CAutoLock lock(m_mutex);
  if (node->prev)
    node->prev->next = node->next;
  else
    m_head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    m_tail = node->prev;
  --m_count;
  IVelmoraObject* e = node->element;
  delete node;
  ReleaseElement(e);
}

int CListBody::Delete(PVelmoraObject e, IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  bool any = false;
  for (SSLNode* n = m_head; n;) {
    // The successor is saved before the comparison, because DeleteNode frees n. The walk goes on
    // after a match, so every equal element is removed.
    SSLNode* next = n->next;
    if (comparator->Compare(n->element, e) == 0) {
      DeleteNode(n);
      any = true;
    }
    n = next;
  }
  return any ? kCollOK : kCollNotFound;
}

void CListBody::Clean() {
  CAutoLock lock(m_mutex);
  // The chain is detached and the count zeroed before any element is released; code that runs
  // during a release and comes back to this body finds it empty and cannot reach nodes being
  // freed.
  SSLNode* n = m_head;
  m_head = m_tail = nullptr;
  m_count = 0;
  while (n) {
    SSLNode* next = n->next;
    IVelmoraObject* e = n->element;
    delete n;
    ReleaseElement(e);
    n = next;
  }
}

// ---- enumerator ----

PVelmoraObject CListEnumerator::GetCurrent() {
  CAutoLock lock(m_mutex);
  return m_current ? m_current->element : nullptr;
}

int CListEnumerator::Next() {
  CAutoLock lock(m_mutex);
  // A null m_current stands for both ends, before the first node and past the last. A call of Next
  // after it has returned 0 therefore starts again at the head.
  m_current = m_current ? m_current->next : m_head;
  return m_current ? 1 : 0;
}

int CListEnumerator::Prev() {
  CAutoLock lock(m_mutex);
  m_current = m_current ? m_current->prev : m_tail;
  return m_current ? 0 : kCollFailed;
}

int CListEnumerator::Reset() {
  CAutoLock lock(m_mutex);
  m_current = nullptr;
  return 0;
}

// ---- list ----

CVelmoraSmartList::CVelmoraSmartList() : CVelmoraSmartList(VelmoraNew<CListBody>()) {}

CVelmoraSmartList::CVelmoraSmartList(CListBody* body)
    : m_body(body), m_tracker(body) {
  m_defaultComparator = CreateAs<VVelmoraComparator>(GID_IVelmoraPointerComparator);
}

VVelmoraObject CVelmoraSmartList::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  // A shallow clone shares this body until one side changes; a deep one gets its own nodes at
  // once.
  Var<CListBody> body = deep ? m_body->CloneBody() : m_body;
  CVelmoraSmartList* copy = VelmoraNew<CVelmoraSmartList>(body.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartList*>(copy)) : nullptr);
}

int CVelmoraSmartList::Count() {
  CAutoLock lock(m_mutex);
  return m_body->m_count;
}

VVelmoraEnumerator CVelmoraSmartList::Enumerate(bool deep) {
  CAutoLock lock(m_mutex);
  if (deep) {
    VVelmoraObject clone = Clone(true);
    VSmartList list = VSmartList::Query(clone.get());
    return list ? list->Enumerate(false) : VVelmoraEnumerator();
  }
  return VVelmoraEnumerator(VelmoraNew<CListEnumerator>(m_body.get()));
}

int CVelmoraSmartList::Add(PVelmoraObject e) {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  m_body->Add(e);
  return kCollOK;
}

int CVelmoraSmartList::AddList(IVelmoraSimpleEnumerator* source) {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  return AddListWith(source, [this](PVelmoraObject e) { Add(e); });
}

int CVelmoraSmartList::Clean() {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  m_body->Clean();
  return kCollOK;
}

// Places e after the first node that holds the very pointer given as reference: with a, b, a in
// the list, inserting x after a gives a, x, b, a.
int CVelmoraSmartList::Insert(PVelmoraObject e, PVelmoraObject reference) {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  SSLNode* found = m_body->FindNode(reference);
  if (!found) return kCollNotFound;
  m_body->InsertAfter(found, e);
  return kCollOK;
}

int CVelmoraSmartList::Delete(PVelmoraObject e, IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  if (!comparator) comparator = m_defaultComparator.get();
  if (!comparator) {
    // No comparator module available: identity.
    bool any = false;
    // Each round searches again from the head, so no node pointer is used after its node is freed.
    while (SSLNode* n = m_body->FindNode(e)) {
      m_body->DeleteNode(n);
      any = true;
    }
    return any ? kCollOK : kCollNotFound;
  }
  return m_body->Delete(e, comparator);
}

VVelmoraObject CVelmoraSmartList::GetHead() {
  CAutoLock lock(m_mutex);
  return m_body->m_head ? VVelmoraObject(m_body->m_head->element) : VVelmoraObject();
}

VVelmoraObject CVelmoraSmartList::GetTail() {
  CAutoLock lock(m_mutex);
  return m_body->m_tail ? VVelmoraObject(m_body->m_tail->element) : VVelmoraObject();
}

VVelmoraObject CVelmoraSmartList::RemoveHead() {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  if (!m_body->m_head) return VVelmoraObject();
  // The element is taken out before DeleteNode, which frees the node and drops the list's
  // reference.
  VVelmoraObject e(m_body->m_head->element);
  m_body->DeleteNode(m_body->m_head);
  return e;
}

VVelmoraObject CVelmoraSmartList::RemoveTail() {
  CAutoLock lock(m_mutex);
  m_tracker.Changing(m_body);
  if (!m_body->m_tail) return VVelmoraObject();
  VVelmoraObject e(m_body->m_tail->element);
  m_body->DeleteNode(m_body->m_tail);
  return e;
}

}  // namespace velmora::coll
