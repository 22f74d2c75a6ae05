// The XML document model: an element (IVelmoraXMLTag, 182) is a named list of its
// children (ISmartList, 690) with ordered attributes; text lives in child text nodes
// (IVelmoraXMLText, 180). Load reads a document into an element, Save writes one.
//
// Ownership: names, values and texts are shared references to immutable strings; a
// parent holds one reference per child; a child does not know its parent. Getters return
// new references (null when absent). No locking: an element and its subtree are used by
// one thread at a time.
//
// Results: SetParameter 5 (appended) or 4 (replaced); -13 for null arguments
// (SetParameter, DeleteParameter, Load, SaveA) and an absent name (DeleteParameter);
// -1 from the numeric getters when the attribute is absent. Load: 0 on success, -1 with
// "Unknown XML parse error" (also for sources beyond the size limit or nesting beyond the
// depth limit of Engine/Core/VelmoraXMLStringRead.h), -13 with "Source is NULL".
#pragma once

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraXMLFormat.h"

class IVelmoraNode : public CInherits1<ISmartList, CVIDTemplate<GID_ISmartList>> {};

class IVelmoraXMLText : public CInherits0 {
 public:
  virtual int SetText(IUString* text) = 0;  // null allowed; 0
  virtual VUString GetText() = 0;
};
typedef Var<IVelmoraXMLText, CVIDTemplate<GID_IVelmoraXMLText>> VVelmoraXMLText;

class IVelmoraXMLTag;
typedef Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> VVelmoraXMLTag;

class IVelmoraXMLTag : public CInherits1<IVelmoraNode, CVIDTemplate<GID_IVelmoraNode>> {
 public:
  virtual int SetName(IUString* name) = 0;
  virtual VUString GetName() = 0;
  // The first text child's text; null text removes the first text child.
  virtual int SetText(IUString* text) = 0;
  virtual VUString GetText() = 0;
  virtual int SetParameter(IUString* name, IUString* value) = 0;
  virtual int SetParameter(const char16_t* name, IUString* value) = 0;
  virtual int SetParameterI32(IUString* name, int value) = 0;
  virtual int SetParameterI32(const char16_t* name, int value) = 0;
  virtual int SetParameterI64(IUString* name, long long value) = 0;
  virtual int SetParameterI64(const char16_t* name, long long value) = 0;
  virtual VUString GetParameter(IUString* name) = 0;
  // length < 0: up to the 0 unit.
  virtual VUString GetParameter(const char16_t* name, int length) = 0;
  virtual int GetParameterI32(const char16_t* name) = 0;
  virtual int GetParameterI32(IUString* name) = 0;
  virtual long long GetParameterI64(const char16_t* name) = 0;
  virtual long long GetParameterI64(IUString* name) = 0;
  virtual int DeleteParameter(IUString* name) = 0;
  // The attribute names in order (values through GetParameter).
  virtual VSmartTArray<VUString> TGetParameterList() = 0;
  // The first child element with this name.
  virtual VVelmoraXMLTag GetSubtag(IUString* name) = 0;
  // The child elements only.
  virtual VVelmoraEnumerator EnumerateTags() = 0;
  virtual int Load(IVelmoraSourceStream* source, VUString* error) = 0;
  // codePage -1: 1200 (UTF-16LE with its mark). Save and SaveA give the writer's first
  // failure (say -1 for a lone surrogate in UTF-8) and write nothing after it.
  virtual int Save(IVelmoraDestStream* destination, int codePage, EVelmoraXMLFormat format) = 0;
  virtual int SaveA(IVelmoraStringToStream* writer, int indent, EVelmoraXMLFormat format) = 0;
  // Names of attributes and children compared code unit for code unit (true) or with
  // ASCII letters folded (false); for later lookups.
  virtual int SetCaseSensitive(bool caseSensitive) = 0;

  VVelmoraTypedEnumerator<VVelmoraXMLTag> TEnumerateTags() { return EnumerateTags(); }
  VUString GetParameter(const char16_t* name) { return GetParameter(name, -1); }
  int GetInt(const char16_t* name, int defaultValue) {
    VUString v = GetParameter(name, -1);
    return v ? CStringOperator::ToI32(v->m_pText) : defaultValue;
  }
  bool GetBool(const char16_t* name, bool defaultValue) {
    VUString v = GetParameter(name, -1);
    if (!v) return defaultValue;
    return v->m_iLength == 4 && v->m_pText[0] == u't' && v->m_pText[1] == u'r' && v->m_pText[2] == u'u' &&
           v->m_pText[3] == u'e';
  }
};
