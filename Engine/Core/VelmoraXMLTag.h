// The classes of the XML document model (Engine/API/IVelmoraXML.h):
//   CVelmoraNode     "VelmoraNode"    a list of children (an ISmartArray, document order)
//   CVelmoraXMLTag   "VelmoraXMLTag"  an element: name, ordered attributes, children
//   CVelmoraXMLText  "VelmoraXMLText" a text node (not clonable)
//   CEnumeratorThinedOut              shows only the children that are elements
// No locking: one thread at a time uses an element and its subtree.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Core/VelmoraXMLAttributes.h"
#include "Engine/Core/VelmoraXMLRecord.h"
#include "Engine/Common/VelmoraImplements.h"

// The element object made from a record (which it takes over, see VelmoraXMLRecord.h),
// with one reference; null (the record untouched) when the memory is refused.
PVelmoraObject XMLElementFromRecord(SXMLRecord* record);

// The list operations of a node, forwarded unchanged to its children array. The array is
// made when a list operation first needs it: until then (and so for every element the
// reader builds) the children are a plain list of entries (VelmoraXMLRecord.h), which
// costs a leaf element one small block instead of an array object, its body and its
// storage. Making the array makes the text nodes and element objects its entries stand for.
template <class Base>
class TVelmoraNodeList : public Base {
 public:
  TVelmoraNodeList() = default;
  // With a children array made elsewhere (null: one is made when first needed).
  explicit TVelmoraNodeList(const VSmartArray& children) : m_children(children) {}
  ~TVelmoraNodeList() override { DropLoaded(); }

  int Count() override { return m_children ? m_children->Count() : m_loadedCount; }
  VVelmoraEnumerator Enumerate(bool deep) override { return Array() ? m_children->Enumerate(deep) : nullptr; }
  int Add(PVelmoraObject e) override { return Array() ? m_children->Add(e) : -1; }
  int AddList(IVelmoraSimpleEnumerator* source) override { return Array() ? m_children->AddList(source) : -1; }
  int Delete(PVelmoraObject e, IVelmoraComparator* c) override { return Array() ? m_children->Delete(e, c) : -1; }
  int Clean() override { return Array() ? m_children->Clean() : -1; }
  int Insert(PVelmoraObject e, PVelmoraObject reference) override {
    return Array() ? m_children->Insert(e, reference) : -1;
  }
  VVelmoraObject GetHead() override { return Array() ? m_children->GetHead() : nullptr; }
  VVelmoraObject RemoveHead() override { return Array() ? m_children->RemoveHead() : nullptr; }
  VVelmoraObject GetTail() override { return Array() ? m_children->GetTail() : nullptr; }
  VVelmoraObject RemoveTail() override { return Array() ? m_children->RemoveTail() : nullptr; }

  // Appends a child with a reference of its own, without making the array: as Add.
  int AppendChild(PVelmoraObject e) {
    if (m_children) return m_children->Add(e);
    if (PushLoaded(e) < 0) return -1;
    if (e) VelmoraAddRef(e);
    return 0;
  }
  // Appends an entry to the plain list (no reference taken).
  int PushLoaded(PVelmoraObject e) {
    if (m_loadedCount == 0 && !m_loaded) {
      m_one = e;  // a single child (a leaf's text) needs no block
    } else {
      // The block holds 4, 8, 16... entries: it is full at each power of two from 4. A
      // block cut to its entries (ShrinkLoaded) is always full.
      if (!m_loaded || m_loadedExact || (m_loadedCount >= 4 && (m_loadedCount & (m_loadedCount - 1)) == 0)) {
        int capacity = 4;
        while (capacity <= m_loadedCount) capacity *= 2;
        void* grown = this->m_p->ReallocMemN(m_loaded, capacity * int(sizeof(PVelmoraObject)), true);
        if (!grown) return -1;
        if (!m_loaded) *static_cast<PVelmoraObject*>(grown) = m_one;
        m_loaded = static_cast<PVelmoraObject*>(grown);
        m_loadedExact = false;
      }
      m_loaded[m_loadedCount] = e;
    }
    ++m_loadedCount;
    return 0;
  }
  // Cuts the plain list's block to its entries (a finished element of a large document
  // keeps no spare room); a new block, as the heap may keep a shrunk one whole. Nothing
  // changes when the memory is refused.
  void ShrinkLoaded() {
    if (!m_loaded || m_loadedExact || m_loadedCount < 2) return;
    int capacity = 4;
    while (capacity < m_loadedCount) capacity *= 2;
    if (capacity == m_loadedCount) return;
    const int bytes = m_loadedCount * int(sizeof(PVelmoraObject));
    void* exact = this->m_p->AllocMemN(bytes);
    if (!exact) return;
    std::memcpy(exact, m_loaded, size_t(bytes));
    this->m_p->FreeMemN(m_loaded);
    m_loaded = static_cast<PVelmoraObject*>(exact);
    m_loadedExact = true;
  }
  // Appends a text child while there is no array: the text itself stands in the list
  // (marked, see LoadedText) and its text node is made with the array, if ever.
  int AppendLoadedText(IUString* text);
  // A list entry that is a text without its node yet: the text (borrowed), else null.
  static IUString* LoadedText(PVelmoraObject e) { return velmora::XMLSlotText(e); }
  // A list entry that is an element without its object yet: its record, else null.
  static SXMLRecord* LoadedRecord(PVelmoraObject e) { return velmora::XMLSlotRecord(e); }
  // The children in order (borrowed), for the reader and the writer; an entry may be a
  // marked text (LoadedText) or record (LoadedRecord) until the array is made.
  int ChildCount() const { return m_children ? m_children->Count() : m_loadedCount; }
  PVelmoraObject* ChildSlots() {
    if (m_children) return m_children->GetPtr();
    return m_loaded ? m_loaded : &m_one;
  }
  // Child i (0 <= i < ChildCount()) as an object, borrowed: a record is made into its
  // element object, which takes the record's place; a text entry and a refusal give null.
  PVelmoraObject ChildObject(int i) {
    PVelmoraObject* slot = ChildSlots() + i;
    if (LoadedText(*slot)) return nullptr;
    if (SXMLRecord* record = LoadedRecord(*slot)) {
      PVelmoraObject made = XMLElementFromRecord(record);
      if (made) *slot = made;
      return made;
    }
    return *slot;
  }
  // Appends an element record (ownership passes, also on failure, when it is freed):
  // as an entry of the plain list, or as its object when the array exists.
  int AppendLoadedRecord(SXMLRecord* record) {
    if (m_children) {
      PVelmoraObject made = XMLElementFromRecord(record);
      if (!made) {
        velmora::XMLFreeRecord(record);
        return -1;
      }
      const int r = m_children->Add(made);
      VelmoraRelease(made);
      return r;
    }
    if (PushLoaded(velmora::XMLMarkRecord(record)) < 0) {
      velmora::XMLFreeRecord(record);
      return -1;
    }
    return 0;
  }

 protected:
  static PVelmoraObject MarkText(IUString* text) { return velmora::XMLMarkText(text); }
  // A text node for a marked text, with one reference; null when refused.
  static PVelmoraObject NewTextNode(IUString* text);
  // The children array, made from the plain list on first use; null when refused.
  ISmartArray* Array() {
    if (!m_children) {
      VSmartArray a(VelmoraCreate);
      if (!a) return nullptr;
      PVelmoraObject* slots = ChildSlots();
      for (int i = 0; i < m_loadedCount; ++i) {
        PVelmoraObject e = slots[i];
        if (IUString* text = LoadedText(e)) {
          PVelmoraObject node = NewTextNode(text);
          const int r = node ? a->Add(node) : -1;
          if (node) VelmoraRelease(node);
          if (r < 0) return nullptr;
          continue;
        }
        if (LoadedRecord(e) && !(e = ChildObject(i))) return nullptr;
        if (a->Add(e) < 0) return nullptr;
      }
      m_children = a;
      DropLoaded();
    }
    return m_children.get();
  }
  void DropLoaded() {
    PVelmoraObject* slots = m_loaded ? m_loaded : &m_one;
    for (int i = 0; i < m_loadedCount; ++i) velmora::XMLReleaseSlot(slots[i]);
    if (m_loaded) this->m_p->FreeMemN(m_loaded);
    m_loaded = nullptr;
    m_one = nullptr;
    m_loadedCount = 0;
    m_loadedExact = false;
  }

  VSmartArray m_children;
  // The plain list while there is no array: one child entry in m_one, more in m_loaded.
  PVelmoraObject* m_loaded = nullptr;
  PVelmoraObject m_one = nullptr;
  int m_loadedCount = 0;
  bool m_loadedExact = false;  // m_loaded holds exactly m_loadedCount entries
};

class CVelmoraNode
    : public TVelmoraNodeList<CImplements2<IVelmoraNode, CVIDTemplate<GID_IVelmoraNode>, IVelmoraModule,
                                           CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject>> {
 public:
  VVelmoraObject Clone(bool deep) override { return Array() ? m_children->Clone(deep) : nullptr; }
  const char* GetModuleName() override { return "VelmoraNode"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraNode; }
};

class CVelmoraXMLText : public CImplements2<IVelmoraXMLText, CVIDTemplate<GID_IVelmoraXMLText>, IVelmoraModule,
                                            CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  int SetText(IUString* text) override {
    m_text = text;
    return 0;
  }
  VUString GetText() override { return m_text; }
  const char* GetModuleName() override { return "VelmoraXMLText"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraXMLText; }

  IUString* Text() const { return m_text.get(); }  // borrowed

 private:
  VUString m_text;
};

template <class Base>
int TVelmoraNodeList<Base>::AppendLoadedText(IUString* text) {
  if (m_children) {
    PVelmoraObject node = NewTextNode(text);
    const int r = node ? m_children->Add(node) : -1;
    if (node) VelmoraRelease(node);
    return r;
  }
  if (!text || PushLoaded(MarkText(text)) < 0) return -1;
  VelmoraAddRef(VelmoraToObject(text));
  return 0;
}

template <class Base>
PVelmoraObject TVelmoraNodeList<Base>::NewTextNode(IUString* text) {
  CVelmoraXMLText* node = VelmoraNew<CVelmoraXMLText>();
  if (!node) return nullptr;
  node->SetText(text);
  IVelmoraXMLText* i = node;
  PVelmoraObject o = VelmoraToObject(i);
  VelmoraAddRef(o);
  return o;
}

class CVelmoraXMLTag
    : public TVelmoraNodeList<CImplements2<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>, IVelmoraModule,
                                           CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject>> {
 public:
  CVelmoraXMLTag() = default;

  VVelmoraObject Clone(bool deep) override;

  int SetName(IUString* name) override {
    m_name = name;
    return 0;
  }
  VUString GetName() override { return m_name; }
  int SetText(IUString* text) override;
  VUString GetText() override;
  int SetParameter(IUString* name, IUString* value) override;
  int SetParameter(const char16_t* name, IUString* value) override;
  int SetParameterI32(IUString* name, int value) override;
  int SetParameterI32(const char16_t* name, int value) override;
  int SetParameterI64(IUString* name, long long value) override;
  int SetParameterI64(const char16_t* name, long long value) override;
  VUString GetParameter(IUString* name) override;
  VUString GetParameter(const char16_t* name, int length) override;
  using IVelmoraXMLTag::GetParameter;
  int GetParameterI32(const char16_t* name) override;
  int GetParameterI32(IUString* name) override;
  long long GetParameterI64(const char16_t* name) override;
  long long GetParameterI64(IUString* name) override;
  int DeleteParameter(IUString* name) override;
  VSmartTArray<VUString> TGetParameterList() override;
  VVelmoraXMLTag GetSubtag(IUString* name) override;
  VVelmoraEnumerator EnumerateTags() override;
  int Load(IVelmoraSourceStream* source, VUString* error) override;
  int Save(IVelmoraDestStream* destination, int codePage, EVelmoraXMLFormat format) override;
  int SaveA(IVelmoraStringToStream* writer, int indent, EVelmoraXMLFormat format) override;
  int SetCaseSensitive(bool caseSensitive) override {
    m_ignoreCase = !caseSensitive;
    m_attributes.DropIndex();  // its keys follow the case rule
    return 0;
  }

  const char* GetModuleName() override { return "VelmoraXMLTag"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraXMLTag; }

  // Borrowed views for the reader and the writer.
  IUString* Name() const { return m_name.get(); }
  const CXMLAttributes& Attributes() const { return m_attributes; }
  // For the reader, once the element is complete: its attributes and children keep no
  // spare room.
  void ShrinkLoaded() {
    m_attributes.ShrinkToFit();
    TVelmoraNodeList::ShrinkLoaded();
  }

 private:
  friend PVelmoraObject XMLElementFromRecord(SXMLRecord* record);
  int FindAttribute(const char16_t* name, int length) const;
  bool SameName(const char16_t* a, int la, const char16_t* b, int lb) const;
  std::u16string IndexKey(const char16_t* name, int length) const;

  // First, so that it fits in the space the list base leaves after its last member.
  bool m_ignoreCase = false;
  VUString m_name;
  // Names and values in insertion order (the order of writing), and the lookup index:
  // name (folded under the case rule) -> first position, made once an element holds
  // many attributes so that a document with thousands of them loads in linear time;
  // dropped when positions or the case rule change and made again on the next lookup.
  mutable CXMLAttributes m_attributes;
};

class CEnumeratorThinedOut
    : public CImplements1<IVelmoraEnumerator, CVIDTemplate<GID_IVelmoraEnumerator>, CVelmoraObject> {
 public:
  explicit CEnumeratorThinedOut(VVelmoraEnumerator inner) : m_inner(std::move(inner)) {}
  PVelmoraObject GetCurrent() override { return m_inner ? m_inner->GetCurrent() : nullptr; }
  int Next() override;
  int Prev() override;
  int Reset() override { return m_inner ? m_inner->Reset() : 0; }

 private:
  VVelmoraEnumerator m_inner;
};

// Registers the element, the text node, the module settings manager and the
// value-to-text converter.
class CVelmoraModuleRegistrar;
void RegisterXMLModules(CVelmoraModuleRegistrar& r);
