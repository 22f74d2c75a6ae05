#include "Engine/Folders/GenericURL.h"

#include <string>

#include "Engine/API/VelmoraSmartT.h"

using namespace velmora;

namespace {

constexpr std::u16string_view kArchive = u"::";

inline bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

}  // namespace

int CGenericURL::LoadFromString(IUString* text) {
  // The old state is cleared before any check, so a failed load does not leave an earlier path
  // behind.
  m_protocol.Release();
  m_path.Release();
  m_folder = false;
  m_rooted = false;
  if (!text || text->m_iLength <= 0) return kUrlBadArgument;
  const std::u16string_view t = UView(text);
  const size_t scheme = t.find(u"://");
  if (scheme == std::u16string_view::npos) return kUrlNotThisKind;
  const std::u16string_view protocol = t.substr(0, scheme);
  m_protocol = UFromView(protocol);
  if (protocol.empty() || protocol == u"http" || protocol == u"https" || protocol == u"ftp" || protocol == u"ftps")
    return kUrlNotThisKind;
  m_path = VSmartArray(VelmoraCreate);
  if (!m_path) return kUrlFailed;
  const std::u16string_view rest = t.substr(scheme + 3);
  // This early return also protects rest[0] and rest.back() below, which need at least one
  // character.
  if (rest.empty()) {
    m_folder = true;
    return kUrlOK;
  }
  size_t c = 0;
  if (IsSeparator(rest[0])) {
    m_rooted = true;
    c = 1;
  }
  auto append = [this](std::u16string_view segment) {
    // Doubled separators leave no segment, so "a//b" gives "a" and "b".
    if (segment.empty()) return;
    VUString s = UFromView(segment);
    m_path->Add(s.Object());
  };
  for (;;) {
    const size_t d = rest.find_first_of(u"/\\", c);
    const size_t e = rest.find(kArchive, c);
    if (d == std::u16string_view::npos && e == std::u16string_view::npos) break;
    if (d != std::u16string_view::npos && (e == std::u16string_view::npos || d < e)) {
      append(rest.substr(c, d - c));
      c = d + 1;
    } else {
      // The "::" stays at the end of its segment, as GetPath relies on it: "/a/b.zip::c/d.txt"
      // becomes "a", "b.zip::", "c", "d.txt".
      append(rest.substr(c, e + kArchive.size() - c));
      c = e + kArchive.size();
    }
  }
  append(rest.substr(c));
  const char16_t last = rest.back();
  m_folder = IsSeparator(last) || last == u':';
  return kUrlOK;
}

VUString CGenericURL::GetName() {
  if (!m_path) return VUString();
  return VSmartTArray<VUString>(m_path.get())->TGetTail();
}

VUString CGenericURL::GetPath() {
  std::u16string out;
  bool separator = m_rooted;
  if (m_path) {
    auto view = VSmartTArray<VUString>(m_path.get());
    const int n = m_path->Count();
    for (int i = 0; i < n; ++i) {
      VUString seg = view->TGetIndexed(i);
      if (separator) out.push_back(u'/');
      // The mark in one segment suppresses the slash before the next, so "b.zip::" and "c" join as
      // "b.zip::c". Backslashes from the loaded text come out as "/".
      separator = UView(seg).find(kArchive) == std::u16string_view::npos;
      out += UView(seg);
    }
  }
  if (m_folder) out.push_back(u'/');
  return out.empty() ? VUString() : UFromView(out);
}

VUString CGenericURL::SaveToString() {
  std::u16string out(UView(m_protocol));
  out += u"://";
  VUString path = GetPath();
  out += UView(path);
  return UFromView(out);
}

int CGenericURL::AddPath(IUString* text) {
  if (!text || text->m_iLength <= 0) return kUrlBadArgument;
  if (!m_folder) return kUrlFailed;
  if (!m_path) {
    m_path = VSmartArray(VelmoraCreate);
    if (!m_path) return kUrlFailed;
  }
  // The text is added as one segment without being split, and m_folder stays set so that further
  // calls can follow.
  m_path->Add(VelmoraToObject(text));
  return kUrlOK;
}

int CGenericURL::AddName(IUString* text) {
  if (!text || text->m_iLength <= 0) return kUrlBadArgument;
  if (!m_path) return kUrlNoPath;
  if (!m_folder) return kUrlFailed;
  m_path->Add(VelmoraToObject(text));
  // The URL now ends in a name, so another AddName or AddPath fails until RemoveName.
  m_folder = false;
  return kUrlOK;
}

int CGenericURL::RemoveName() {
  if (m_folder) return kUrlFailed;
  if (!m_path) return kUrlNoPath;
  if (m_path->Count() > 0) m_path->DeleteIndexed(m_path->Count() - 1);
  m_folder = true;
  return kUrlOK;
}

int CGenericURL::RemoveLastPath() {
  if (!m_folder) return kUrlFailed;
  // With no segments left this still answers kUrlOK, and m_rooted is untouched.
  if (m_path && m_path->Count() > 0) m_path->DeleteIndexed(m_path->Count() - 1);
  return kUrlOK;
}
