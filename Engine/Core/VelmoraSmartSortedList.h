// CVelmoraSmartSortedList: records (key, optional body) kept in comparator order in a
// height-balanced (AVL) tree (ISmartSortedList, 691). Keys repeat: an equal key goes
// after the existing ones. The body is shared copy-on-write with clones and enumerators.
// A new list orders by address until SetOrder sets a comparator; SetOrder on a filled
// list re-sorts it, keeping every record's body. Every operation locks the list.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/LitePool.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

struct SSSLNode {
  IVelmoraObject* key = nullptr;   // one reference, never null
  IVelmoraObject* body = nullptr;  // one reference, may be null
  SSSLNode* parent = nullptr;
  SSSLNode* left = nullptr;
  SSSLNode* right = nullptr;
  int16_t height = 0;
  // The key is exactly a boxed integer (as its main facet), with its value when stored:
  // under the integer order such keys compare by these without touching the key objects.
  // A key must not change while it is in the list (its place follows its value then).
  bool keyIsInt = false;
  int32_t keyValue = 0;
};

class CSortedListBody;

// Where a search under the order ended without a match: the node whose empty side the
// key would go to (null for an empty tree). Valid while the body has not changed.
struct SSSLSlot {
  const CSortedListBody* body = nullptr;
  uint64_t changes = 0;
  SSSLNode* parent = nullptr;
  bool left = false;
};

class CSortedListBody : public CBaseCollectionSharing {
 public:
  explicit CSortedListBody(IVelmoraComparator* order);
  ~CSortedListBody() override;

  Var<CSortedListBody> CloneBody();
  void AddNode(PVelmoraObject key, PVelmoraObject body);
  SSSLNode* FindEqual(PVelmoraObject key, IVelmoraComparator* comparator);
  // FindEqual under the order that also records, on a miss, where AddNode would link key.
  SSSLNode* FindEqualOrSlot(PVelmoraObject key, SSSLSlot* slot);
  // AddNode at a slot found for an element the order compares exactly as that key;
  // false (nothing done) when the slot is stale.
  bool AddNodeAt(PVelmoraObject key, PVelmoraObject body, const SSSLSlot& slot);
  void DeleteNode(SSSLNode* node);
  void Clean();

  static SSSLNode* First(SSSLNode* root);
  static SSSLNode* Last(SSSLNode* root);
  static SSSLNode* Successor(SSSLNode* n);
  static SSSLNode* Predecessor(SSSLNode* n);

  // Height of the tree, or -1 when an order, height, balance, link or count rule fails.
  int CheckInvariants();

  VVelmoraComparator m_order;
  SSSLNode* m_root = nullptr;
  int m_count = 0;
  uint64_t m_changes = 0;  // bumped by every change of the tree (slots check it)

 private:
  SSSLNode* NewNode();
  void FreeNode(SSSLNode* n);
  void DeleteTree(SSSLNode* n);
  SSSLNode* CloneTree(SSSLNode* n, SSSLNode* parent);
  void Link(SSSLNode* node, SSSLNode* parent, bool left);
  SSSLNode* LookWholeTree(SSSLNode* n, PVelmoraObject key, IVelmoraComparator* comparator);

  CLitePool<SSSLNode> m_pool;
  SSSLNode* m_spare = nullptr;
};

class CSortedListEnumerator : public TEnumeratorBase {
 public:
  CSortedListEnumerator(CSortedListBody* body, bool bodies)
      : m_bodies(bodies), m_body(body), m_root(body->m_root) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;

 private:
  bool m_bodies;
  Var<CSortedListBody> m_body;
  SSSLNode* m_root;
  SSSLNode* m_current = nullptr;
};

class CSortedListEqualEnumerator : public TEnumeratorBase {
 public:
  CSortedListEqualEnumerator(IVelmoraEnumerator* inner, PVelmoraObject key, IVelmoraComparator* comparator)
      : m_inner(inner), m_key(key), m_comparator(comparator) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;

 private:
  bool Step(bool forward);

  VVelmoraEnumerator m_inner;
  VVelmoraObject m_key;
  VVelmoraComparator m_comparator;
  int m_state = -1;  // -1 before the run, 0 inside it, -5 after it
};

class CVelmoraSmartSortedList
    : public CImplements2<ISmartSortedList, CVIDTemplate<GID_ISmartSortedList>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartSortedList();
  CVelmoraSmartSortedList(IVelmoraComparator* identity, CSortedListBody* body);

  VVelmoraObject Clone(bool deep) override;
  VVelmoraEnumerator EnumerateBodies(bool deep) override;
  int AddRecord(PVelmoraObject key, PVelmoraObject body) override;
  VVelmoraObject FindBody(PVelmoraObject key) override;
  int Count() override;
  VVelmoraEnumerator Enumerate(bool deep) override;
  int Add(PVelmoraObject e) override;
  int AddList(IVelmoraSimpleEnumerator* source) override;
  int Clean() override;
  int Delete(PVelmoraObject key, IVelmoraComparator* comparator) override;
  int SetOrder(IVelmoraComparator* comparator) override;
  VVelmoraEnumerator EnumerateEquals(PVelmoraObject key) override;
  VVelmoraObject FindEqual(PVelmoraObject key) override;
  int DeletePointer(PVelmoraObject key) override;
  const char* GetModuleName() override { return "VelmoraSmartSortedList"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartSortedList; }

  // Diagnostics: tree height, or -1 when an invariant fails.
  int CheckInvariants();

  // For the cache (its key index): one descent for "find, else add". FindEqualOrSlot is
  // FindEqual that remembers where a missing key goes; AddAtSlot is Add of an element
  // the order compares exactly as that key, linked at the slot when nothing changed in
  // between (else added as Add does).
  VVelmoraObject FindEqualOrSlot(PVelmoraObject key, SSSLSlot* slot);
  int AddAtSlot(PVelmoraObject e, const SSSLSlot& slot);

 private:
  void Unshare();

  VVelmoraComparator m_identity;
  Var<CSortedListBody> m_body;
};

}  // namespace velmora::coll
