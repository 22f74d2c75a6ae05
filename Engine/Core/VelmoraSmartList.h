// CVelmoraSmartList: the doubly linked collection (ISmartList, 690). Contents live in a
// tracked body shared copy-on-write with shallow clones and live enumerators. Every
// operation locks the list; Insert and Delete are linear, the rest constant time.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraCollectionBody.h"

namespace velmora::coll {

// One link of the chain, with prev null at the head and next null at the tail. Add and InsertAfter
// take the element's reference; DeleteNode and Clean give it back.
struct SSLNode {
  IVelmoraObject* element = nullptr;  // one reference (may be null)
  SSLNode* prev = nullptr;
  SSLNode* next = nullptr;
};

// Holds the chain and its count: m_head and m_tail are both null exactly when m_count is 0.
// InsertAfter and DeleteNode do not check that the node they are given belongs to this body.
class CListBody : public CBaseCollectionBody {
 public:
  ~CListBody() override;
  Var<CListBody> CloneBody();
  void Add(PVelmoraObject e);
  void InsertAfter(SSLNode* node, PVelmoraObject e);
  SSLNode* FindNode(PVelmoraObject e);
  void DeleteNode(SSLNode* node);
  int Delete(PVelmoraObject e, IVelmoraComparator* comparator);
  void Clean();

  SSLNode* m_head = nullptr;
  SSLNode* m_tail = nullptr;
  int m_count = 0;
};

// Walks from the ends as they were at construction. These stay right only while the body is not
// altered in place, which is why the list announces each change to its tracker first.
class CListEnumerator : public TEnumeratorBase {
 public:
  explicit CListEnumerator(CListBody* body) : m_tracker(body), m_head(body->m_head), m_tail(body->m_tail) {}
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override;
  int Reset() override;

 private:
  CBaseEnumeratorTracker<CListBody> m_tracker;
  SSLNode* m_head;
  SSLNode* m_tail;
  SSLNode* m_current = nullptr;
};

class CVelmoraSmartList : public CImplements2<ISmartList, CVIDTemplate<GID_ISmartList>, IVelmoraModule,
                                              CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraSmartList();
  explicit CVelmoraSmartList(CListBody* body);

  VVelmoraObject Clone(bool deep) override;
  int Count() override;
  VVelmoraEnumerator Enumerate(bool deep) override;
  int Add(PVelmoraObject e) override;
  int AddList(IVelmoraSimpleEnumerator* source) override;
  int Clean() override;
  int Insert(PVelmoraObject e, PVelmoraObject reference) override;
  int Delete(PVelmoraObject e, IVelmoraComparator* comparator) override;
  VVelmoraObject GetHead() override;
  VVelmoraObject RemoveHead() override;
  VVelmoraObject GetTail() override;
  VVelmoraObject RemoveTail() override;
  const char* GetModuleName() override { return "VelmoraSmartList"; }
  unsigned int GetMainInterfaceID() override { return GID_ISmartList; }

 private:
  // May be null when no comparator could be created; Delete then matches by pointer.
  VVelmoraComparator m_defaultComparator;
  Var<CListBody> m_body;
  // Declared after m_body, so it is destroyed first, while m_body still holds its reference.
  CBaseCollectionTracker<CListBody> m_tracker;
};

}  // namespace velmora::coll
