#include "Engine/Velmora2Mobile/Skin/SkinAttributeCheck.h"

#include <cstring>
#include <map>
#include <set>

#include "Engine/Core/VelmoraXMLTag.h"

namespace velmora::skin {

namespace {

// An element that keeps the names asked of it. The loader reads through the
// IVelmoraXMLTag facet only, so the getters here see every read.
class CReadTrackingTag : public CVelmoraXMLTag {
 public:
  VUString GetParameter(IUString* name) override {
    if (name) Note(UView(name));
    return CVelmoraXMLTag::GetParameter(name);
  }
  VUString GetParameter(const char16_t* name, int length) override {
    if (name) Note(length < 0 ? std::u16string_view(name) : std::u16string_view(name, size_t(length)));
    return CVelmoraXMLTag::GetParameter(name, length);
  }
  using IVelmoraXMLTag::GetParameter;
  int GetParameterI32(const char16_t* name) override {
    if (name) Note(name);
    return CVelmoraXMLTag::GetParameterI32(name);
  }
  int GetParameterI32(IUString* name) override {
    if (name) Note(UView(name));
    return CVelmoraXMLTag::GetParameterI32(name);
  }
  long long GetParameterI64(const char16_t* name) override {
    if (name) Note(name);
    return CVelmoraXMLTag::GetParameterI64(name);
  }
  long long GetParameterI64(IUString* name) override {
    if (name) Note(UView(name));
    return CVelmoraXMLTag::GetParameterI64(name);
  }
  // A reader that takes the whole list knows what it does with each name.
  VSmartTArray<VUString> TGetParameterList() override {
    m_readAll = true;
    return CVelmoraXMLTag::TGetParameterList();
  }

  // Copying reads nothing: the list and the values come from the base.
  void CopyFrom(IVelmoraXMLTag* source) {
    SetName(source->GetName());
    CVelmoraXMLTag::SetCaseSensitive(true);
    VSmartTArray<VUString> names = source->TGetParameterList();
    const int n = names ? names->Count() : 0;
    for (int i = 0; i < n; ++i) {
      VUString name = names->TGetIndexed(i);
      m_names.push_back(name);
      CVelmoraXMLTag::SetParameter(name, source->GetParameter(name));
    }
    m_reads.clear();
    m_readAll = false;
    if (VUString text = source->GetText()) CVelmoraXMLTag::SetText(text);
  }

  int line = 0;
  bool Visited() const { return m_readAll || !m_reads.empty(); }
  bool ReadAll() const { return m_readAll; }
  bool Read(std::u16string_view name) const {
    if (m_readAll) return true;
    for (const std::u16string& r : m_reads)
      if (r == name) return true;
    return false;
  }
  const std::vector<VUString>& Attributes() const { return m_names; }

 private:
  void Note(std::u16string_view name) {
    if (!Read(name)) m_reads.emplace_back(name);
  }
  std::vector<VUString> m_names;
  std::vector<std::u16string> m_reads;
  bool m_readAll = false;
};

CReadTrackingTag* TrackedTag(IVelmoraXMLTag* tag) { return tag ? dynamic_cast<CReadTrackingTag*>(tag) : nullptr; }

VVelmoraXMLTag CopyTracked(IVelmoraXMLTag* source, const std::vector<int>& lines, size_t& next) {
  CReadTrackingTag* copy = VelmoraNew<CReadTrackingTag>();
  if (!copy) return nullptr;
  VVelmoraXMLTag hold(static_cast<IVelmoraXMLTag*>(copy));
  copy->CopyFrom(source);
  copy->line = next < lines.size() ? lines[next] : 0;
  ++next;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = source->TEnumerateTags();
  while (children && children->Next()) {
    VVelmoraXMLTag child = CopyTracked(children->TGetCurrent().get(), lines, next);
    if (!child) return nullptr;
    copy->Add(child.Object());
  }
  return hold;
}

size_t CountTagElements(IVelmoraXMLTag* tag) {
  size_t n = 1;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = tag->TEnumerateTags();
  while (children && children->Next()) n += CountTagElements(children->TGetCurrent().get());
  return n;
}

// What the elements of each tag read, together: a tag knows an attribute when one of its
// elements asked for it ("" when one took the whole list).
using TagKnowledge = std::map<std::u16string, std::set<std::u16string>>;

void GatherKnowledge(IVelmoraXMLTag* tag, TagKnowledge& known) {
  CReadTrackingTag* tracked = TrackedTag(tag);
  if (!tracked) return;
  if (tracked->Visited()) {
    std::set<std::u16string>& names = known[std::u16string(UView(tracked->GetName()))];
    for (const VUString& name : tracked->Attributes())
      if (tracked->Read(UView(name))) names.insert(std::u16string(UView(name)));
    if (tracked->ReadAll()) names.insert(std::u16string());
  }
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = tag->TEnumerateTags();
  while (children && children->Next()) GatherKnowledge(children->TGetCurrent().get(), known);
}

// A named element is a style: where it is placed is read where a control places it.
bool PlacedElsewhere(CReadTrackingTag* tracked, std::u16string_view attribute) {
  if (!tracked->CVelmoraXMLTag::GetParameter(u"name", -1)) return false;
  for (std::u16string_view placing : {u"position", u"topleft", u"topright", u"bottomleft", u"bottomright"})
    if (attribute == placing) return true;
  return false;
}

void CollectUnread(IVelmoraXMLTag* tag, const TagKnowledge& known, std::vector<UnreadAttribute>& out) {
  CReadTrackingTag* tracked = TrackedTag(tag);
  if (!tracked) return;
  if (tracked->Visited()) {
    const std::u16string element(UView(tracked->GetName()));
    auto of = known.find(element);
    for (const VUString& name : tracked->Attributes()) {
      const std::u16string attribute(UView(name));
      if (tracked->Read(attribute) || PlacedElsewhere(tracked, attribute)) continue;
      if (of != known.end() && (of->second.count(attribute) || of->second.count(std::u16string()))) continue;
      out.push_back({element, attribute, tracked->line});
    }
  }
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = tag->TEnumerateTags();
  while (children && children->Next()) CollectUnread(children->TGetCurrent().get(), known, out);
}

// Past the end of the construct that starts at text[i] with opening, ending in closing.
size_t SkipConstruct(const char* text, size_t size, size_t i, const char* closing) {
  const char* end = static_cast<const char*>(memmem(text + i, size - i, closing, std::strlen(closing)));
  return end ? size_t(end - text) + std::strlen(closing) : size;
}

}  // namespace

std::vector<int> StartTagLines(const char* text, size_t size) {
  std::vector<int> lines;
  if (!text) return lines;
  // Text with NUL bytes is UTF-16 or UTF-32: its bytes are not its characters.
  if (std::memchr(text, 0, size)) return lines;
  int line = 1;
  for (size_t i = 0; i < size;) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c != '<' || i + 1 >= size) {
      ++i;
      continue;
    }
    const char* closing = nullptr;
    if (size - i >= 4 && std::memcmp(text + i, "<!--", 4) == 0)
      closing = "-->";
    else if (size - i >= 9 && std::memcmp(text + i, "<![CDATA[", 9) == 0)
      closing = "]]>";
    else if (text[i + 1] == '?')
      closing = "?>";
    else if (text[i + 1] == '!' || text[i + 1] == '/')
      closing = ">";
    if (closing) {
      const size_t end = SkipConstruct(text, size, i + 1, closing);
      for (size_t k = i; k < end; ++k) line += text[k] == '\n';
      i = end;
      continue;
    }
    lines.push_back(line);
    ++i;
  }
  return lines;
}

VVelmoraXMLTag TrackAttributeReads(IVelmoraXMLTag* root, const std::vector<int>& lines) {
  if (!root) return nullptr;
  static const std::vector<int> none;
  size_t next = 0;
  return CopyTracked(root, CountTagElements(root) == lines.size() ? lines : none, next);
}

std::vector<UnreadAttribute> UnreadAttributes(IVelmoraXMLTag* trackedRoot) {
  std::vector<UnreadAttribute> out;
  TagKnowledge known;
  GatherKnowledge(trackedRoot, known);
  CollectUnread(trackedRoot, known, out);
  return out;
}

std::u16string UnreadAttributeMessage(const UnreadAttribute& unread, std::u16string_view file) {
  std::u16string m = u"Skin: <" + unread.element + u"> does not know the attribute \"" + unread.attribute + u"\"";
  std::u16string where(file);
  if (unread.line > 0) {
    if (!where.empty()) where += u" ";
    where += u"line ";
    for (char c : std::to_string(unread.line)) where += char16_t(c);
  }
  if (!where.empty()) m += u" (" + where + u")";
  return m;
}

}  // namespace velmora::skin
