// The classes of the XML document model (Engine/API/IVelmoraXML.h):
//   CVelmoraNode     "VelmoraNode"    a list of children (an ISmartArray, document order)
//   CVelmoraXMLTag   "VelmoraXMLTag"  an element: name, ordered attributes, children
//   CVelmoraXMLText  "VelmoraXMLText" a text node (not clonable)
//   CEnumeratorThinedOut              shows only the children that are elements
// No locking: one thread at a time uses an element and its subtree.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/VelmoraImplements.h"

// The list operations of a node, forwarded unchanged to its children array.
template <class Base>
class TVelmoraNodeList : public Base {
 public:
  TVelmoraNodeList() : m_children(VelmoraCreate) {}
  // With a children array made elsewhere (null: one is created by id as above).
  explicit TVelmoraNodeList(const VSmartArray& children) : m_children(children) {
    if (!m_children) m_children = VSmartArray(VelmoraCreate);
  }

  int Count() override { return m_children ? m_children->Count() : 0; }
  VVelmoraEnumerator Enumerate(bool deep) override { return m_children ? m_children->Enumerate(deep) : nullptr; }
  int Add(PVelmoraObject e) override { return m_children ? m_children->Add(e) : -1; }
  int AddList(IVelmoraSimpleEnumerator* source) override { return m_children ? m_children->AddList(source) : -1; }
  int Delete(PVelmoraObject e, IVelmoraComparator* c) override { return m_children ? m_children->Delete(e, c) : -1; }
  int Clean() override { return m_children ? m_children->Clean() : -1; }
  int Insert(PVelmoraObject e, PVelmoraObject reference) override {
    return m_children ? m_children->Insert(e, reference) : -1;
  }
  VVelmoraObject GetHead() override { return m_children ? m_children->GetHead() : nullptr; }
  VVelmoraObject RemoveHead() override { return m_children ? m_children->RemoveHead() : nullptr; }
  VVelmoraObject GetTail() override { return m_children ? m_children->GetTail() : nullptr; }
  VVelmoraObject RemoveTail() override { return m_children ? m_children->RemoveTail() : nullptr; }

  // The children array (borrowed), for the reader and the writer.
  ISmartArray* Children() const { return m_children.get(); }

 protected:
  VSmartArray m_children;
};

class CVelmoraNode
    : public TVelmoraNodeList<CImplements2<IVelmoraNode, CVIDTemplate<GID_IVelmoraNode>, IVelmoraModule,
                                           CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject>> {
 public:
  VVelmoraObject Clone(bool deep) override { return m_children ? m_children->Clone(deep) : nullptr; }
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

class CVelmoraXMLTag
    : public TVelmoraNodeList<CImplements2<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>, IVelmoraModule,
                                           CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject>> {
 public:
  CVelmoraXMLTag() = default;
  // Takes the given empty children array (null: one is created by id).
  explicit CVelmoraXMLTag(const VSmartArray& children) : TVelmoraNodeList(children) {}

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
    m_index.reset();  // its keys follow the case rule
    return 0;
  }

  const char* GetModuleName() override { return "VelmoraXMLTag"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraXMLTag; }

  // Borrowed views for the reader and the writer.
  IUString* Name() const { return m_name.get(); }
  const std::vector<std::pair<VUString, VUString>>& Attributes() const { return m_attributes; }

 private:
  int FindAttribute(const char16_t* name, int length) const;
  bool SameName(const char16_t* a, int la, const char16_t* b, int lb) const;
  std::u16string IndexKey(const char16_t* name, int length) const;

  VUString m_name;
  bool m_ignoreCase = false;
  // Names and values, index-parallel, in insertion order (the order of writing).
  std::vector<std::pair<VUString, VUString>> m_attributes;
  // Name (folded under the case rule) -> first position, made once an element holds
  // many attributes so that a document with thousands of them loads in linear time;
  // dropped when positions or the case rule change and made again on the next lookup.
  mutable std::unique_ptr<std::unordered_map<std::u16string, int>> m_index;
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
