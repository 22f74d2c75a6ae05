#include "Engine/Plugins/ContentLocationXML/XMLMacros.h"

#include <algorithm>
#include <map>
#include <set>

namespace velmora::locations {

namespace {

bool IsDelimiter(char16_t c, bool dollar) { return c == u'%' || (dollar && c == u'$'); }

// One expansion: the expanded values of the names met so far (a value always expands the
// same way, with `$` active), each with the longest chain of references inside it, and
// the names being expanded (a name met again inside its own value is a cycle).
class CExpansion {
 public:
  CExpansion(CMacroSource& macros, IUString* id) : m_macros(macros), m_id(id) {}

  // text met at `depth` substitutions down a chain: false when absent; *height is the
  // longest chain of substitutions inside text.
  bool Expand(std::u16string_view text, bool dollar, int depth, std::u16string& out, int* height) {
    out.clear();
    *height = 0;
    size_t i = 0;
    while (i < text.size()) {
      size_t open = i;
      while (open < text.size() && !IsDelimiter(text[open], dollar)) ++open;
      if (open == text.size()) break;
      size_t close = open + 1;
      while (close < text.size() && !IsDelimiter(text[close], dollar)) ++close;
      if (close == text.size()) {
        // An opener without a closer stays as text; scanning goes on after it.
        out.append(text.substr(i, open + 1 - i));
        i = open + 1;
        continue;
      }
      const SValue* value = Value(text.substr(open + 1, close - open - 1), depth);
      if (!value) return false;
      *height = std::max(*height, 1 + value->height);
      out.append(text.substr(i, open - i));
      out.append(value->text);
      if (out.size() > kMacroOutputLimit) return false;
      i = close + 1;
      dollar = true;
    }
    if (i < text.size()) out.append(text.substr(i));
    return out.size() <= kMacroOutputLimit;
  }

 private:
  struct SValue {
    std::u16string text;
    int height = 0;
  };

  // The expanded value of a name referenced at `depth`, or null (undefined, a cycle, a
  // chain beyond the limit or a value beyond the size bound).
  const SValue* Value(std::u16string_view name, int depth) {
    if (depth + 1 > kMacroChainLimit) return nullptr;
    if (name == u"id") {
      if (!m_id) return nullptr;
      m_idValue.text.assign(UView(m_id));
      return &m_idValue;
    }
    const std::u16string key(name);
    auto found = m_done.find(key);
    if (found != m_done.end()) return depth + 1 + found->second.height <= kMacroChainLimit ? &found->second : nullptr;
    if (m_open.count(key)) return nullptr;
    VUString raw = m_macros.Find(name);
    if (!raw) return nullptr;
    m_open.insert(key);
    SValue v;
    const bool ok = Expand(UView(raw.get()), true, depth + 1, v.text, &v.height);
    m_open.erase(key);
    if (!ok) return nullptr;
    return &m_done.emplace(key, std::move(v)).first->second;
  }

  CMacroSource& m_macros;
  IUString* m_id;
  SValue m_idValue;
  std::map<std::u16string, SValue> m_done;
  std::set<std::u16string> m_open;
};

}  // namespace

VUString CMacroBank::Find(std::u16string_view name) {
  if (!m_bank) return VUString();
  VUString key = UFromView(name);
  if (!key) return VUString();
  VVelmoraObject body = m_bank->FindBody(key.Object());
  return body ? VUString(VUString::TBase::Query(body.get())) : VUString();
}

std::optional<std::u16string> ExpandMacros(CMacroSource& macros, std::u16string_view text, IUString* id,
                                           bool dollar) {
  CExpansion expansion(macros, id);
  std::u16string out;
  int height = 0;
  if (!expansion.Expand(text, dollar, 0, out, &height)) return std::nullopt;
  return out;
}

VUString ExpandMacros(ISmartBank* macros, IUString* text, IUString* id, bool dollar) {
  if (!text) return VUString();
  const std::u16string_view view = UView(text);
  bool any = false;
  for (char16_t c : view) any = any || IsDelimiter(c, dollar);
  if (!any) return VUString(text);
  CMacroBank bank(macros);
  std::optional<std::u16string> r = ExpandMacros(bank, view, id, dollar);
  if (!r) return VUString();
  return UFromView(*r);
}

}  // namespace velmora::locations
