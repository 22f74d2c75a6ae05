#include "Engine/Core/VelmoraXMLTag.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/API/IStringModules.h"
#include "Engine/Common/BaseStr.h"
#include "Engine/Common/CodePagesTable.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraModuleSettingsManager.h"
#include "Engine/Core/VelmoraStringConstructor.h"
#include "Engine/Core/VelmoraToStringConverter.h"
#include "Engine/Core/VelmoraXMLStreamSaver.h"
#include "Engine/Core/VelmoraXMLStringRead.h"

namespace {

constexpr int kNullArgument = -13;
constexpr int kReplaced = 4;
constexpr int kAppended = 5;
// From this many attributes on, names are found through a hash index (kept in blocks of
// that size and more).
constexpr size_t kIndexedAttributes = CXMLAttributes::kIndexFrom;

inline bool IsTag(IVelmoraObject* o) { return o && o->QueryInterfaceID(GID_IVelmoraXMLTag); }

// A large document holds hundreds of thousands of elements: one stays within the heap's
// 160-byte size class.
static_assert(sizeof(CVelmoraXMLTag) <= 160, "an element outgrows its size class");

}  // namespace

// ---- records ---------------------------------------------------------------------------

void velmora::XMLReleaseSlot(PVelmoraObject e) {
  if (IUString* text = XMLSlotText(e))
    VelmoraRelease(VelmoraToObject(text));
  else if (SXMLRecord* record = XMLSlotRecord(e))
    XMLFreeRecord(record);
  else if (e)
    VelmoraRelease(e);
}

void velmora::XMLFreeRecord(SXMLRecord* record) {
  if (record->name) VelmoraRelease(VelmoraToObject(record->name));
  IUString** attributes = record->Attributes();
  for (size_t i = 0; i < 2 * size_t(record->attributeCount); ++i) VelmoraRelease(VelmoraToObject(attributes[i]));
  PVelmoraObject* children = record->Children();
  for (uint32_t i = 0; i < record->childCount; ++i) XMLReleaseSlot(children[i]);
  g_pGlobal->FreeMemN(record);
}

PVelmoraObject XMLElementFromRecord(SXMLRecord* record) {
  CVelmoraXMLTag* t = VelmoraNew<CVelmoraXMLTag>();
  if (!t) return nullptr;
  IVelmoraXMLTag* i = t;
  PVelmoraObject o = VelmoraToObject(i);
  VelmoraAddRef(o);
  // Everything that may be refused first, so that a refusal leaves the record whole.
  const uint32_t children = record->childCount;
  PVelmoraObject* block = nullptr;
  if (children > 1) block = static_cast<PVelmoraObject*>(g_pGlobal->AllocMemN(int(children * sizeof(PVelmoraObject))));
  if ((children > 1 && !block) || !t->m_attributes.Reserve(record->attributeCount)) {
    if (block) g_pGlobal->FreeMemN(block);
    VelmoraRelease(o);
    return nullptr;
  }
  t->m_name.Attach(record->name);
  IUString** attributes = record->Attributes();
  for (uint32_t k = 0; k < record->attributeCount; ++k) t->m_attributes.AdoptBack(attributes[2 * k], attributes[2 * k + 1]);
  if (children == 1) {
    t->m_one = record->Children()[0];
  } else if (children > 1) {
    std::memcpy(block, record->Children(), children * sizeof(PVelmoraObject));
    t->m_loaded = block;
    t->m_loadedExact = true;
  }
  t->m_loadedCount = int(children);
  g_pGlobal->FreeMemN(record);
  return o;
}

// ---- element -------------------------------------------------------------------------

bool CVelmoraXMLTag::SameName(const char16_t* a, int la, const char16_t* b, int lb) const {
  if (la != lb) return false;
  if (!m_ignoreCase) return std::memcmp(a, b, size_t(la) * sizeof(char16_t)) == 0;
  for (int i = 0; i < la; ++i)
    if (velmora::BaseLowerU(a[i]) != velmora::BaseLowerU(b[i])) return false;
  return true;
}

std::u16string CVelmoraXMLTag::IndexKey(const char16_t* name, int length) const {
  std::u16string key(name, size_t(length));
  if (m_ignoreCase)
    for (char16_t& c : key) c = velmora::BaseLowerU(c);
  return key;
}

int CVelmoraXMLTag::FindAttribute(const char16_t* name, int length) const {
  if (m_attributes.size() < kIndexedAttributes) {
    for (size_t i = 0; i < m_attributes.size(); ++i) {
      IUString* n = m_attributes[i].first.get();
      if (SameName(n->m_pText, n->m_iLength, name, length)) return int(i);
    }
    return -1;
  }
  CXMLAttributes::TIndex* index = m_attributes.Index();
  if (!index) {
    index = new CXMLAttributes::TIndex;
    index->reserve(m_attributes.size() * 2);
    for (size_t i = 0; i < m_attributes.size(); ++i) {
      IUString* n = m_attributes[i].first.get();
      index->emplace(IndexKey(n->m_pText, n->m_iLength), int(i));  // the first of equal names wins
    }
    m_attributes.SetIndex(index);
  }
  auto it = index->find(IndexKey(name, length));
  return it == index->end() ? -1 : it->second;
}

int CVelmoraXMLTag::SetParameter(IUString* name, IUString* value) {
  if (!name || !value) return kNullArgument;
  int i = FindAttribute(name->m_pText, name->m_iLength);
  if (i >= 0) {
    m_attributes[size_t(i)].second = value;
    return kReplaced;
  }
  if (!m_attributes.push_back(VUString(name), VUString(value))) return -1;
  if (CXMLAttributes::TIndex* index = m_attributes.Index())
    index->emplace(IndexKey(name->m_pText, name->m_iLength), int(m_attributes.size() - 1));
  return kAppended;
}

int CVelmoraXMLTag::SetParameter(const char16_t* name, IUString* value) {
  if (!name) return kNullArgument;
  return SetParameter(CStringOperator::UFromBufferConst(name).get(), value);
}

int CVelmoraXMLTag::SetParameterI32(IUString* name, int value) {
  return SetParameter(name, CStringOperator::FromI32(value).get());
}
int CVelmoraXMLTag::SetParameterI32(const char16_t* name, int value) {
  return SetParameter(name, CStringOperator::FromI32(value).get());
}
int CVelmoraXMLTag::SetParameterI64(IUString* name, long long value) {
  return SetParameter(name, CStringOperator::FromI64(value).get());
}
int CVelmoraXMLTag::SetParameterI64(const char16_t* name, long long value) {
  return SetParameter(name, CStringOperator::FromI64(value).get());
}

VUString CVelmoraXMLTag::GetParameter(IUString* name) {
  if (!name) return nullptr;
  int i = FindAttribute(name->m_pText, name->m_iLength);
  return i >= 0 ? m_attributes[size_t(i)].second : VUString();
}

VUString CVelmoraXMLTag::GetParameter(const char16_t* name, int length) {
  if (!name) return nullptr;
  if (length < 0) length = velmora::BaseStrLenU(name);
  int i = FindAttribute(name, length);
  return i >= 0 ? m_attributes[size_t(i)].second : VUString();
}

int CVelmoraXMLTag::GetParameterI32(const char16_t* name) {
  VUString v = GetParameter(name, -1);
  return v ? CStringOperator::ToI32(v->m_pText) : -1;
}
int CVelmoraXMLTag::GetParameterI32(IUString* name) {
  VUString v = GetParameter(name);
  return v ? CStringOperator::ToI32(v->m_pText) : -1;
}
long long CVelmoraXMLTag::GetParameterI64(const char16_t* name) {
  VUString v = GetParameter(name, -1);
  return v ? CStringOperator::ToI64(v->m_pText) : -1;
}
long long CVelmoraXMLTag::GetParameterI64(IUString* name) {
  VUString v = GetParameter(name);
  return v ? CStringOperator::ToI64(v->m_pText) : -1;
}

int CVelmoraXMLTag::DeleteParameter(IUString* name) {
  if (!name) return kNullArgument;
  int i = FindAttribute(name->m_pText, name->m_iLength);
  if (i < 0) return kNullArgument;
  m_attributes.erase(size_t(i));
  m_attributes.DropIndex();  // later positions moved
  return 0;
}

VSmartTArray<VUString> CVelmoraXMLTag::TGetParameterList() {
  VSmartTArray<VUString> names;
  if (names)
    for (const auto& a : m_attributes) names->Add(a.first.Object());
  return names;
}

VVelmoraXMLTag CVelmoraXMLTag::GetSubtag(IUString* name) {
  if (!name || name->m_iLength == 0) return nullptr;
  int n = ChildCount();
  IVelmoraObject** slots = ChildSlots();
  for (int i = 0; i < n; ++i) {
    IVelmoraObject* o = slots[i];
    if (!o || LoadedText(o)) continue;
    if (SXMLRecord* record = LoadedRecord(o)) {
      IUString* childName = record->name;
      if (!childName || !SameName(childName->m_pText, childName->m_iLength, name->m_pText, name->m_iLength))
        continue;
      o = ChildObject(i);  // the element asked for: its object from now on
      if (!o) return nullptr;
    }
    IVelmoraObject* t = o->QueryInterfaceID(GID_IVelmoraXMLTag);
    if (!t) continue;
    IVelmoraXMLTag* tag = VelmoraFromObject<IVelmoraXMLTag>(t);
    VUString childName = tag->GetName();
    if (childName && SameName(childName->m_pText, childName->m_iLength, name->m_pText, name->m_iLength))
      return VVelmoraXMLTag(tag);
  }
  return nullptr;
}

VVelmoraEnumerator CVelmoraXMLTag::EnumerateTags() {
  CEnumeratorThinedOut* e = VelmoraNew<CEnumeratorThinedOut>(Enumerate(false));
  return VVelmoraEnumerator(e);
}

int CVelmoraXMLTag::SetText(IUString* text) {
  int n = ChildCount();
  IVelmoraObject** slots = ChildSlots();
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i)
    if (LoadedText(slots[i]) ||
        (slots[i] && !LoadedRecord(slots[i]) && slots[i]->QueryInterfaceID(GID_IVelmoraXMLText)))
      at = i;
  if (at >= 0) {
    if (IUString* loaded = LoadedText(slots[at])) {
      if (text) {  // what the text node would do: it now holds the new text
        VelmoraAddRef(VelmoraToObject(text));
        slots[at] = MarkText(text);
        VelmoraRelease(VelmoraToObject(loaded));
        return 0;
      }
      if (!Array()) return -1;  // the node is made, in the same place
      slots = ChildSlots();
    }
  }
  IVelmoraObject* first = at >= 0 ? slots[at] : nullptr;
  if (!text) return first ? (Array() ? m_children->Delete(first, nullptr) : -1) : 0;
  if (first) return VelmoraFromObject<IVelmoraXMLText>(first->QueryInterfaceID(GID_IVelmoraXMLText))->SetText(text);
  VVelmoraXMLText node(VelmoraCreate);
  if (!node || node->SetText(text) < 0) return -1;
  return Add(node.Object());
}

VUString CVelmoraXMLTag::GetText() {
  int n = ChildCount();
  IVelmoraObject** slots = ChildSlots();
  for (int i = 0; i < n; ++i) {
    if (IUString* loaded = LoadedText(slots[i])) return VUString(loaded);
    if (LoadedRecord(slots[i])) continue;  // an element
    IVelmoraObject* t = slots[i] ? slots[i]->QueryInterfaceID(GID_IVelmoraXMLText) : nullptr;
    if (t) return VelmoraFromObject<IVelmoraXMLText>(t)->GetText();
  }
  return nullptr;
}

VVelmoraObject CVelmoraXMLTag::Clone(bool deep) {
  CVelmoraXMLTag* copy = VelmoraNew<CVelmoraXMLTag>();
  if (!copy) return nullptr;
  VVelmoraXMLTag hold(copy);
  copy->m_name = m_name;
  copy->m_ignoreCase = m_ignoreCase;
  copy->m_attributes = m_attributes;
  {
    int n = ChildCount();
    for (int i = 0; i < n; ++i) {
      if (LoadedText(ChildSlots()[i])) continue;  // text nodes are not clonable
      VVelmoraObject child(ChildObject(i));
      IVelmoraObject* c = child ? child->QueryInterfaceID(GID_IVelmoraClonable) : nullptr;
      if (!c) continue;  // text nodes are not clonable
      VVelmoraObject cloned = VelmoraFromObject<IVelmoraClonable>(c)->Clone(deep);
      if (cloned) copy->AppendChild(cloned.get());
    }
  }
  return VVelmoraObject(hold.Object());
}

// ---- enumerator over child elements ---------------------------------------------------

int CEnumeratorThinedOut::Next() {
  if (!m_inner) return 0;
  for (;;) {
    int r = m_inner->Next();
    if (!r) return 0;
    if (IsTag(m_inner->GetCurrent())) return r;
  }
}

int CEnumeratorThinedOut::Prev() {
  if (!m_inner) return -1;
  for (;;) {
    int r = m_inner->Prev();
    if (r < 0) return r;
    if (IsTag(m_inner->GetCurrent())) return r;
  }
}

// ---- reading ---------------------------------------------------------------------------

namespace {

// Between the reader and the stream-to-text converter: settles the code page the way
// the reader needs it (see Engine/Core/VelmoraXMLStringRead.h) and copies blocks out.
class CVelmoraXMLStreamToString : public velmora::IXMLUnitSource {
 public:
  // declarationFirst: the bytes start with "<?xml" after any white space.
  CVelmoraXMLStreamToString(ISourceText* inner, bool declarationFirst)
      : m_inner(inner), m_declarationFirst(declarationFirst) {}

  char16_t GetUChar() override {
    Detect();
    if (m_surplus < m_extra.size()) return m_extra[m_surplus++];
    return m_inner->GetUChar();
  }
  int GetUStringRange(char16_t* dst, int minUnits, int maxUnits) override {
    Detect();
    if (maxUnits <= 0) return -1;
    if (m_surplus < m_extra.size()) {  // units a longer block brought first
      int n = int(m_extra.size() - m_surplus) < maxUnits ? int(m_extra.size() - m_surplus) : maxUnits;
      std::memcpy(dst, m_extra.data() + m_surplus, size_t(n) * sizeof(char16_t));
      m_surplus += size_t(n);
      return n;
    }
    VUString s = m_inner->GetUStringRange(minUnits, maxUnits);
    if (!s || s->m_iLength <= 0) return -1;
    int n = s->m_iLength < maxUnits ? s->m_iLength : maxUnits;
    std::memcpy(dst, s->m_pText, size_t(n) * sizeof(char16_t));
    if (n < s->m_iLength) {  // kept for the next call, never dropped
      m_extra.assign(s->m_pText + n, size_t(s->m_iLength - n));
      m_surplus = 0;
    }
    return n;
  }
  int GetCodePage() override {
    Detect();
    return m_inner->GetCodePage();
  }
  int SetDefaultCodePage(int codePage) override {
    Detect();
    return m_inner->SetDefaultCodePage(codePage);
  }
  // The table's names and the IANA names of its code pages, as XML declares them.
  int CodePageFromName(const char16_t* name, int length) override {
    std::u16string n(name, size_t(length));
    return velmora::CodePageFromDeclaredName(n.c_str());
  }

 private:
  // Once: without a byte-order mark and without a declaration at the start the text is
  // UTF-8 from its first unit (the "<?xml" look-ahead must not decode it byte by byte).
  void Detect() {
    if (m_detected) return;
    m_detected = true;
    if (m_inner->GetCodePage() >= 0) return;
    if (!m_declarationFirst) m_inner->SetDefaultCodePage(65001);
  }

  ISourceText* m_inner;
  bool m_declarationFirst;
  std::u16string m_extra;  // units of a block beyond what the reader asked for
  size_t m_surplus = 0;    // the next of them
  bool m_detected = false;
};

// A new string object holding a copy of the units, made straight by the string
// object's allocator (no module lookup per string); null when memory runs out.
VUString MakeUString(const char16_t* units, int length) {
  char16_t* p = nullptr;
  VUString s = VelmoraCreateUString(length, &p);
  if (p && length > 0) std::memcpy(p, units, size_t(length) * sizeof(char16_t));
  return s;
}

inline uint32_t HashUnits(const char16_t* s, int length) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < length; ++i) h = (h ^ uint32_t(s[i])) * 16777619u;
  return h;
}

// Builds the tree: the root (the element Load runs on) through its element interface, and
// every element below it as a record (VelmoraXMLRecord.h) made once the element is
// complete, from an open element that collects its name, attributes and child entries.
// Names are shared within one parse, and so are short values and texts, which recur
// (languages, identifiers, times, categories): strings never change, so one object serves
// every equal one.
class CXMLTreeSink : public velmora::IXMLBuildSink {
 public:
  explicit CXMLTreeSink(CVelmoraXMLTag* root) : m_root(root), m_names(kNameSlots), m_shared(kSharedSlots) {}
  ~CXMLTreeSink() override {
    for (auto& e : m_open) e->Clear();
  }

  Handle CreateElement() override {
    if (m_free.empty()) {
      m_open.push_back(std::make_unique<SOpenElement>());
      return m_open.back().get();
    }
    SOpenElement* e = m_free.back();
    m_free.pop_back();
    return e;
  }
  void ReleaseElement(Handle h) override {
    if (h == Root()) return;
    Open(h)->Clear();
    m_free.push_back(Open(h));
  }
  int SetName(Handle h, const char16_t* name, int length) override {
    IUString* n = Intern(name, length);
    if (!n) return -1;
    if (h == Root()) return m_root->SetName(n);
    Open(h)->name = n;
    return 0;
  }
  int SetParameter(Handle h, const char16_t* n, int nl, const char16_t* v, int vl) override {
    VUString value = Shared(v, vl);
    IUString* name = Intern(n, nl);
    if (!value || !name) return -1;
    if (h == Root()) return m_root->SetParameter(name, value.get());
    return Open(h)->SetParameter(name, value);
  }
  int AppendElement(Handle parent, Handle child) override {
    SXMLRecord* record = Open(child)->MakeRecord();
    if (!record) return -1;
    if (parent == Root()) return m_root->AppendLoadedRecord(record);
    Open(parent)->children.push_back(velmora::XMLMarkRecord(record));
    return 0;
  }
  int AppendText(Handle parent, const char16_t* text, int length) override {
    VUString s = Shared(text, length);
    if (!s) return -1;
    if (parent == Root()) return m_root->AppendLoadedText(s.get());
    Open(parent)->children.push_back(velmora::XMLMarkText(s.Detach()));
    return 0;
  }

 private:
  // An element being read: what its record will hold, with a reference each.
  struct SOpenElement {
    VUString name;
    std::vector<std::pair<IUString*, IUString*>> attributes;
    std::vector<PVelmoraObject> children;  // child entries
    // Name -> position, once the element holds many attributes (a document with
    // thousands of them on one element still reads in linear time).
    std::unordered_map<std::u16string, uint32_t> index;

    // As an element's SetParameter: a name already present (code unit for code unit)
    // has its value replaced (4), else the pair is appended (5).
    int SetParameter(IUString* n, VUString& value) {
      int at = -1;
      if (attributes.size() < CXMLAttributes::kIndexFrom) {
        for (size_t i = 0; i < attributes.size() && at < 0; ++i) {
          IUString* a = attributes[i].first;
          if (a == n || (a->m_iLength == n->m_iLength &&
                         std::memcmp(a->m_pText, n->m_pText, size_t(n->m_iLength) * sizeof(char16_t)) == 0))
            at = int(i);
        }
      } else {
        if (index.empty())
          for (size_t i = 0; i < attributes.size(); ++i)
            index.emplace(std::u16string(attributes[i].first->m_pText, size_t(attributes[i].first->m_iLength)),
                          uint32_t(i));
        auto it = index.find(std::u16string(n->m_pText, size_t(n->m_iLength)));
        if (it != index.end()) at = int(it->second);
      }
      if (at >= 0) {
        VelmoraRelease(VelmoraToObject(attributes[size_t(at)].second));
        attributes[size_t(at)].second = value.Detach();
        return kReplaced;
      }
      if (attributes.size() >= kMaxAttributes) return -1;
      VelmoraAddRef(VelmoraToObject(n));
      attributes.emplace_back(n, value.Detach());
      if (!index.empty()) index.emplace(std::u16string(n->m_pText, size_t(n->m_iLength)), uint32_t(attributes.size() - 1));
      return kAppended;
    }
    // The record of the complete element, taking over everything held (left empty);
    // null (nothing changed) when the memory is refused.
    SXMLRecord* MakeRecord() {
      const size_t bytes = SXMLRecord::Bytes(attributes.size(), children.size());
      if (bytes > size_t(INT32_MAX)) return nullptr;
      SXMLRecord* r = static_cast<SXMLRecord*>(g_pGlobal->AllocMemN(int(bytes)));
      if (!r) return nullptr;
      r->name = name.Detach();
      r->attributeCount = uint32_t(attributes.size());
      r->childCount = uint32_t(children.size());
      IUString** a = r->Attributes();
      for (const auto& p : attributes) {
        *a++ = p.first;
        *a++ = p.second;
      }
      if (!children.empty()) std::memcpy(r->Children(), children.data(), children.size() * sizeof(PVelmoraObject));
      attributes.clear();
      children.clear();
      index.clear();
      return r;
    }
    // Gives up what it holds (an element dropped or left open).
    void Clear() {
      name = nullptr;
      for (const auto& p : attributes) {
        VelmoraRelease(VelmoraToObject(p.first));
        VelmoraRelease(VelmoraToObject(p.second));
      }
      attributes.clear();
      for (PVelmoraObject e : children) velmora::XMLReleaseSlot(e);
      children.clear();
      index.clear();
    }
  };
  // As many as an element's attribute block takes.
  static constexpr size_t kMaxAttributes = size_t(1) << 24;

  Handle Root() const { return static_cast<Handle>(m_root); }
  static SOpenElement* Open(Handle h) { return static_cast<SOpenElement*>(h); }

  // Up to kNameLimit distinct names are kept (open addressing, linear probing, at most
  // half full); later new names are made afresh each time.
  static constexpr size_t kNameSlots = 8192;
  static constexpr size_t kNameLimit = 4096;

  // Short strings: one per slot of a direct-mapped table; a different string in the slot
  // is replaced.
  static constexpr size_t kSharedSlots = 16384;
  static constexpr int kSharedMaxUnits = 32;

  VUString Shared(const char16_t* s, int length) {
    if (length > kSharedMaxUnits) return MakeUString(s, length);
    VUString& slot = m_shared[HashUnits(s, length) & (kSharedSlots - 1)];
    IUString* c = slot.get();
    if (c && c->m_iLength == length && std::memcmp(c->m_pText, s, size_t(length) * sizeof(char16_t)) == 0)
      return slot;
    VUString v = MakeUString(s, length);
    if (v) slot = v;
    return v;
  }

  IUString* Intern(const char16_t* s, int length) {
    size_t slot = HashUnits(s, length) & (kNameSlots - 1);
    for (;;) {
      IUString* n = m_names[slot].get();
      if (!n) break;
      if (n->m_iLength == length && std::memcmp(n->m_pText, s, size_t(length) * sizeof(char16_t)) == 0) return n;
      slot = (slot + 1) & (kNameSlots - 1);
    }
    VUString v = MakeUString(s, length);
    if (!v) return nullptr;
    if (m_count < kNameLimit) {
      ++m_count;
      m_names[slot] = v;
      return m_names[slot].get();
    }
    m_spare = v;
    return m_spare.get();
  }
  CVelmoraXMLTag* m_root;
  std::vector<std::unique_ptr<SOpenElement>> m_open;  // every open element made
  std::vector<SOpenElement*> m_free;                   // those not in use
  std::vector<VUString> m_names;
  size_t m_count = 0;
  VUString m_spare;
  std::vector<VUString> m_shared;
};

// The bytes start with "<?xml" after any white space.
bool DeclarationFirst(const char* bytes, size_t size) {
  size_t i = 0;
  while (i < size && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return size - i >= 5 && std::memcmp(bytes + i, "<?xml", 5) == 0;
}

// Everything the source still delivers, up to the document limit. False on a read
// error, a source that stays without data, or a document beyond the limit.
bool ReadWholeSource(IVelmoraSourceStream* source, std::string& bytes) {
  constexpr int kBlock = 64 * 1024;
  constexpr int kNoDataRetries = 2000;  // 1 ms apart
  constexpr int kEndOfData = -4;
  constexpr int kNoDataNow = -16;
  int idle = 0;
  for (;;) {
    size_t at = bytes.size();
    if (int64_t(at) > velmora::kXMLMaxDocumentBytes) return false;
    bytes.resize(at + kBlock);
    int got = 0;
    int r = source->ReadData(bytes.data() + at, kBlock, &got);
    if (got < 0 || got > kBlock) got = 0;
    bytes.resize(at + size_t(got));
    if (r == kEndOfData) break;
    if (r == kNoDataNow) {
      if (++idle > kNoDataRetries) return false;
      usleep(1000);
      continue;
    }
    if (r < 0) return false;
    if (got == 0) break;  // a read that delivers nothing ends the data
    idle = 0;
  }
  return int64_t(bytes.size()) <= velmora::kXMLMaxDocumentBytes;
}

}  // namespace

int CVelmoraXMLTag::Load(IVelmoraSourceStream* source, VUString* error) {
  if (!source) {
    if (error) *error = CStringOperator::UFromBufferConst(velmora::kXMLNullSourceText);
    return kNullArgument;
  }
  auto fail = [&] {
    if (error) *error = CStringOperator::UFromBufferConst(velmora::kXMLParseErrorText);
    return velmora::kXMLFailed;
  };
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
  VDataBuffer buffer(VelmoraCreate);
  Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> converter(VelmoraCreate);
  if (!buffer || !converter) return fail();
  bool declarationFirst = false;
  if (VDataBuffer bytes = VDataBuffer::Query(VelmoraToObject(source))) {
    // A document already in memory is read where it lies (a mirror), not copied.
    const int64_t size = bytes->GetSize(), at = bytes->GetBinPosition();
    if (at < 0 || at > size || size - at > velmora::kXMLMaxDocumentBytes) return fail();
    if (buffer->InitMirror(bytes.get()) < 0 || buffer->SetBinPosition(at) < 0) return fail();
    const char* p = static_cast<const char*>(bytes->GetPointer());
    declarationFirst = p && DeclarationFirst(p + at, size_t(size - at));
    bytes->SetBinPosition(size);  // read to its end, as from any other source
  } else {
    std::string copy;
    if (!ReadWholeSource(source, copy)) return fail();
    if (buffer->InitFromBuffer(copy.data(), int(copy.size())) < 0) return fail();
    declarationFirst = DeclarationFirst(copy.data(), copy.size());
  }
  auto user = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(converter.Object());
  if (!user || user->SetSourceStream(VelmoraFromObject<IVelmoraSourceStream>(
                   buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream))) < 0)
    return fail();
  CVelmoraXMLStreamToString units(converter.get(), declarationFirst);
  CXMLTreeSink sink(this);
  velmora::CVelmoraXMLStringRead reader(units, sink);
  if (reader.Parse(static_cast<CVelmoraXMLTag*>(this)) < 0) return fail();
  return 0;
}

// ---- writing ---------------------------------------------------------------------------

namespace {

// Keeps the writer's first failure (a unit the code page cannot encode, a full disk) and
// writes nothing after it, so that a broken document is reported instead of saved.
class CWriterUnits : public velmora::IXMLUnitWriter {
 public:
  explicit CWriterUnits(IVelmoraStringToStream* writer) : m_writer(writer) {}
  void AddUBuffer(const char16_t* units, int count) override {
    if (m_result < 0) return;
    const int r = m_writer->AddUBuffer(units, count);
    if (r < 0) m_result = r;
  }
  int Result() const { return m_result; }

 private:
  IVelmoraStringToStream* m_writer;
  int m_result = 0;
};

// The writer's view of a tree of CVelmoraXMLTag and CVelmoraXMLText objects (the only
// element and text classes of the system) and of the entries of loaded lists (texts and
// element records, read where they are); other objects are skipped.
struct CXMLTreeView {
  using Node = IVelmoraObject*;
  static SXMLRecord* Record(Node n) { return CVelmoraXMLTag::LoadedRecord(n); }
  static CVelmoraXMLTag* Tag(Node n) {
    if (!n || CVelmoraXMLTag::LoadedText(n) || Record(n)) return nullptr;
    IVelmoraObject* t = n->QueryInterfaceID(GID_IVelmoraXMLTag);
    return t ? dynamic_cast<CVelmoraXMLTag*>(VelmoraFromObject<IVelmoraXMLTag>(t)) : nullptr;
  }
  bool Name(Node n, const char16_t*& s, int& l) const {
    IUString* name = nullptr;
    if (SXMLRecord* r = Record(n))
      name = r->name;
    else if (CVelmoraXMLTag* t = Tag(n))
      name = t->Name();
    if (!name) return false;
    s = name->m_pText;
    l = name->m_iLength;
    return true;
  }
  int AttributeCount(Node n) const {
    if (SXMLRecord* r = Record(n)) return int(r->attributeCount);
    CVelmoraXMLTag* t = Tag(n);
    return t ? int(t->Attributes().size()) : 0;
  }
  bool Attribute(Node n, int i, const char16_t*& an, int& anl, const char16_t*& av, int& avl) const {
    IUString* name;
    IUString* value;
    if (SXMLRecord* r = Record(n)) {
      name = r->Attributes()[2 * i];
      value = r->Attributes()[2 * i + 1];
    } else {
      const auto& a = Tag(n)->Attributes()[size_t(i)];
      name = a.first.get();
      value = a.second.get();
    }
    an = name->m_pText;
    anl = name->m_iLength;
    if (!value) return false;
    av = value->m_pText;
    avl = value->m_iLength;
    return true;
  }
  int ChildCount(Node n) const {
    if (SXMLRecord* r = Record(n)) return int(r->childCount);
    CVelmoraXMLTag* t = Tag(n);
    return t ? t->ChildCount() : 0;
  }
  Node Child(Node n, int i) const {
    if (SXMLRecord* r = Record(n)) return r->Children()[i];
    return Tag(n)->ChildSlots()[i];
  }
  bool IsElement(Node n) const { return Record(n) || (!CVelmoraXMLTag::LoadedText(n) && IsTag(n)); }
  bool Text(Node n, const char16_t*& s, int& l) const {
    if (IUString* loaded = CVelmoraXMLTag::LoadedText(n)) {
      s = loaded->m_pText;
      l = loaded->m_iLength;
      return true;
    }
    IVelmoraObject* t = n && !Record(n) ? n->QueryInterfaceID(GID_IVelmoraXMLText) : nullptr;
    if (!t) return false;
    CVelmoraXMLText* text = dynamic_cast<CVelmoraXMLText*>(VelmoraFromObject<IVelmoraXMLText>(t));
    if (!text || !text->Text()) return false;
    s = text->Text()->m_pText;
    l = text->Text()->m_iLength;
    return true;
  }
};

}  // namespace

int CVelmoraXMLTag::SaveA(IVelmoraStringToStream* writer, int indent, EVelmoraXMLFormat format) {
  if (!writer) return kNullArgument;
  CWriterUnits units(writer);
  {
    velmora::CVelmoraXMLStreamSaver saver(units);  // flushes when it goes
    IVelmoraXMLTag* self = this;
    velmora::XMLSaveTree(saver, CXMLTreeView{}, VelmoraToObject(self), indent, int(format));
  }
  return units.Result();
}

int CVelmoraXMLTag::Save(IVelmoraDestStream* destination, int codePage, EVelmoraXMLFormat format) {
  Var<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>> writer(VelmoraCreate);
  if (!writer) return -1;
  if (codePage == -1) codePage = 1200;
  auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(writer.Object());
  if (!user) return -1;
  user->SetDestStream(destination);
  int r = writer->Init(codePage);
  if (r < 0) return r;
  Var<IVelmoraCodePageInfo, CVIDTemplate<GID_IVelmoraCodePageInfo>> pages(VelmoraCreate);
  Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> constructor(VelmoraCreate);
  if (!pages || !constructor) return -1;
  VUString name = pages->GetCodePageUName(codePage);
  if (!name) return -1;
  VUString head = CStringOperator::UFromBufferConst(u"<?xml version=\"1.0\" encoding=\"") + name + u"\"?>\r\n";
  r = writer->AddUString(head.get());
  if (r < 0) return r;
  return SaveA(writer.get(), 0, format);
}

void RegisterXMLModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraXMLTag, CVelmoraXMLTag);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraXMLText, CVelmoraXMLText);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraModuleSettingsManager, CVelmoraModuleSettingsManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraToStringConverter, CVelmoraToStringConverter);
}
