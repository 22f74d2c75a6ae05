/*
 * Turns network URL text into separately stored parts, lets callers edit them, and composes them
 * back into text. LoadFromString cuts the text into authority, path and query, and passes the
 * pieces through UrlDecodeText. The saving methods go the other way through PathText, ParamsText
 * and Compose, which escape path segments and parameters again. Public methods take m_mutex
 * themselves, while the helpers that build text and those ending in Locked rely on the caller
 * holding it. Parameters live in an ordered list plus a name index of iterators into that list,
 * and the two must change together.
 */
#include "Engine/Core/InetURL.h"

#include <string>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"

namespace velmora {

namespace {

// '%' and '+' have to stay out of this set because UrlDecodeText gives both a meaning: a literal
// '+' must leave as "%2B" or it would come back as a blank.
inline bool IsUnreserved(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) return true;
  switch (c) {
    case u'!': case u'\'': case u'(': case u')': case u'*': case u',':
    case u'-': case u'.': case u'_': case u'|': case u'~':
      return true;
    default:
      return false;
  }
}

inline bool IsUtf8CodePage(unsigned codePage) { return codePage == 0 || codePage == 65001; }

constexpr char16_t kHex[] = u"0123456789ABCDEF";
constexpr char16_t kReplacement = 0xFFFD;

void AppendEscapedByte(std::u16string& out, unsigned char b) {
  out.push_back(u'%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

// Expects a code point up to 0x10FFFF that is not a surrogate; UrlEncodeText replaces lone
// surrogates before calling. For example 0x20AC takes the three-byte branch, gives E2 82 AC and is
// written as "%E2%82%AC".
void AppendUtf8Escaped(std::u16string& out, uint32_t cp) {
  unsigned char b[4];
  int n;
  if (cp < 0x80) {
    b[0] = static_cast<unsigned char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    b[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    b[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    b[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  for (int i = 0; i < n; ++i) AppendEscapedByte(out, b[i]);
}

// The value of one hex digit as the escaping has always read it: no check, so that any
// character gives some byte ('0'-'9', 'A'-'F' and 'a'-'f' give their values).
inline unsigned HexDigit(char16_t c) {
  if (c <= u'9') return unsigned(c) - 0x30u;
  if (c <= u'F') return unsigned(c) - 0x37u;
  if (c < u'g') return unsigned(c) - 0x57u;
  return unsigned(c);
}
// The mask drops the high bits left when a character below its range wraps around: 'G' gives 0x47
// - 0x57, a huge unsigned value, yet "G0" still yields the byte 0. A regular pair such as "4a"
// gives 0x4A.
inline unsigned HexByte(char16_t a, char16_t b) { return ((HexDigit(a) << 4) | HexDigit(b)) & 0xFFu; }

// UTF-8 to UTF-16 with one U+FFFD for each maximal invalid subsequence (the practice of
// the Unicode standard, chapter 3, and of Python's "replace").
void DecodeUtf8Lenient(const std::vector<unsigned char>& bytes, std::u16string& out) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b0 = bytes[i];
    if (b0 < 0x80) {
      out.push_back(char16_t(b0));
      ++i;
      continue;
    }
    int need;
    uint32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    // C0 and C1 could only start overlong forms and F5 to FF would pass U+10FFFF, so they fall to
    // the last branch as single invalid bytes, as do stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      // A smaller second byte would encode a value below 0x800, which belongs in two bytes.
      if (b0 == 0xE0) lo = 0xA0;
      // A larger second byte would encode a surrogate, D800 to DFFF.
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      // Below 0x90 the value would fit in three bytes.
      if (b0 == 0xF0) lo = 0x90;
      // Above 0x8F the value would exceed U+10FFFF.
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    // On failure j stays on the offending byte, which is not consumed. E2 82 41 therefore gives
    // one U+FFFD for the first two bytes and then a plain 'A'.
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const unsigned b = bytes[j];
      const unsigned l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
      if (b < l || b > h) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      out.push_back(kReplacement);
      i = j;  // restart at the byte that broke the sequence
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give
      // D83D and whose lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i = j;
  }
}

// Converts the collected run as a whole, since one character may be spread over several "%XX"
// escapes, and leaves the buffer empty for the next run.
void FlushBytes(std::vector<unsigned char>& bytes, unsigned codePage, std::u16string& out) {
  if (bytes.empty()) return;
  if (!IsUtf8CodePage(codePage)) {
    VUString s = CStringOperator::ConvertBuffer(reinterpret_cast<const char*>(bytes.data()), codePage,
                                                int(bytes.size()));
    if (s) {
      out.append(s->m_pText, size_t(s->m_iLength));
      bytes.clear();
      return;
    }
  }
  // Also reached when the converter returns null for another code page, so the bytes are then read
  // as UTF-8 rather than dropped.
  DecodeUtf8Lenient(bytes, out);
  bytes.clear();
}

}  // namespace

bool IsInetScheme(std::u16string_view scheme) {
  for (const char16_t* s : kInetSchemes)
    if (scheme == s) return true;
  return false;
}

bool HasLineBreakOrNul(std::u16string_view text) {
  for (char16_t c : text)
    if (c == u'\r' || c == u'\n' || c == 0) return true;
  return false;
}

std::u16string UrlEncodeText(std::u16string_view text, unsigned codePage, bool* changed) {
  // Text made only of unreserved characters is returned as it is; otherwise the clean prefix is
  // copied and the loop starts at the first character to rewrite.
  size_t first = 0;
  while (first < text.size() && IsUnreserved(text[first])) ++first;
  if (changed) *changed = first < text.size();
  if (first == text.size()) return std::u16string(text);
  std::u16string out(text.substr(0, first));
  // Three units per character cover "%XX"; a non-ASCII character may need more (U+20AC takes
  // nine), and the string then grows by itself.
  out.reserve(text.size() * 3);
  for (size_t i = first; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsUnreserved(c)) {
      out.push_back(c);
    } else if (c == u' ') {
      out.push_back(u'+');
    } else if (c < 0x80 && IsUtf8CodePage(codePage)) {
      AppendEscapedByte(out, static_cast<unsigned char>(c));
    } else if (IsUtf8CodePage(codePage)) {
      uint32_t cp = c;
      // Both halves must be joined before encoding, and the extra step of i skips the second one.
      // D83D DE00 becomes 0x1F600 and is written as "%F0%9F%98%80".
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        cp = kReplacement;
      }
      AppendUtf8Escaped(out, cp);
    } else {
      // Another code page: the converter's bytes for this one unit.
      VString bytes = CStringOperator::UConvertBuffer(&text[i], codePage, 1);
      for (int k = 0; bytes && k < bytes->m_iLength; ++k)
        AppendEscapedByte(out, static_cast<unsigned char>(bytes->m_pText[k]));
    }
  }
  return out;
}

std::u16string UrlDecodeText(std::u16string_view text, unsigned codePage, bool* changed) {
  // Surrogates end this scan too, because an unpaired one must be replaced further down. The flag
  // thus tells that decoding ran: a lone '%' or a valid surrogate pair sets it even though the
  // result equals the text.
  size_t first = 0;
  while (first < text.size() && text[first] != u'%' && text[first] != u'+' &&
         (text[first] < 0xD800 || text[first] > 0xDFFF))
    ++first;
  if (changed) *changed = first < text.size();
  if (first == text.size()) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  // Holds bytes not yet converted. Whatever goes straight to out as a 16-bit unit must flush this
  // first, or the characters would change order.
  std::vector<unsigned char> bytes;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char16_t c = text[i];
    if (c == u'+') {
      bytes.push_back(0x20);
      ++i;
    } else if (c == u'%' && i + 1 < n && text[i + 1] == u'u' && n - i > 5) {
      FlushBytes(bytes, codePage, out);
      // The length test above ensures that all four digits exist. "%u20AC" joins 0x20 and 0xAC
      // into the unit 0x20AC.
      out.push_back(char16_t((HexByte(text[i + 2], text[i + 3]) << 8) | HexByte(text[i + 4], text[i + 5])));
      i += 6;
    } else if (c == u'%' && n - i > 2) {
      // Needs two characters after the '%'. In "100%" or "5%a" the test fails and the '%' is kept
      // by the last branch.
      bytes.push_back(static_cast<unsigned char>(HexByte(text[i + 1], text[i + 2])));
      i += 3;
    } else if (c > 0x7F) {
      // Text that is already 16-bit passes as it is.
      FlushBytes(bytes, codePage, out);
      out.push_back(c);
      ++i;
    } else {
      // Plain ASCII joins the byte run instead of going straight to out, because in some
      // multi-byte code pages, such as Shift-JIS, the second byte of a character may lie in the
      // ASCII range.
      bytes.push_back(static_cast<unsigned char>(c));
      ++i;
    }
  }
  FlushBytes(bytes, codePage, out);
  // Decoded text is well-formed: a surrogate without its partner (from "%uD800" or
  // passed through) becomes U+FFFD, as the encoder would write it.
  for (size_t i = 0; i < out.size(); ++i) {
    // Runs over the finished text, so a pair written as two escapes, "%uD83D%uDE00", is recognised
    // and kept.
    const char16_t c = out[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out[i] = kReplacement;
    }
  }
  return out;
}

}  // namespace velmora

using namespace velmora;

namespace {

inline bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Strict decimal port: 1 to 5 digits, 0..65535.
bool ParsePort(std::u16string_view text, int* port) {
  // At most five digits keep v at 99999 or less, so it cannot overflow. An empty text is refused,
  // so "host:" is no valid authority, while leading zeros pass: "00080" is 80. On failure *port is
  // not written.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  if (v > 65535) return false;
  *port = v;
  return true;
}

}  // namespace

void CInetURL::ClearParsed() {
  m_protocol.Release();
  m_user.Release();
  m_password.Release();
  m_host.Release();
  m_path.Release();
  // The index holds iterators into the list, so both are emptied together.
  m_parameters.clear();
  m_parameterIndex.clear();
  m_hasParameters = false;
  m_rawQuery.Release();
}

int CInetURL::LoadFromString(IUString* text) {
  CAutoLock lock(m_mutex);
  // A refusal here leaves the previous URL untouched. After ClearParsed the old parts are gone,
  // and a later refusal leaves the parts read up to that point.
  if (!text || text->m_iLength <= 0) return kUrlBadArgument;
  std::u16string_view t = UView(text);
  while (!t.empty() && (t.front() == u' ' || t.front() == u'\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == u' ' || t.back() == u'\t')) t.remove_suffix(1);
  ClearParsed();
  m_folder = true;
  if (t.empty()) return kUrlNotThisKind;
  const size_t scheme = t.find(u"://");
  if (scheme == std::u16string_view::npos || scheme == 0) return kUrlNotThisKind;
  const std::u16string_view protocol = t.substr(0, scheme);
  if (!IsInetScheme(protocol)) return kUrlNotThisKind;
  m_protocol = UFromView(protocol);
  // A network URL's parts end up in request lines and header fields.
  if (HasLineBreakOrNul(t)) return kUrlBadArgument;

  const size_t len = t.size();
  size_t pos = scheme + 3;
  if (pos >= len) return kUrlNotThisKind;
  size_t end = t.find_first_of(u"\\/?", pos);
  if (end == std::u16string_view::npos) end = len;
  if (end == pos) return kUrlNotThisKind;

  const size_t at = t.find(u'@', pos);
  if (at != std::u16string_view::npos && at < end) {
    const size_t colon = t.find(u':', pos);
    // The first ':' splits the two: "u:p:q@h" gives the user "u" and the password "p:q". A colon
    // after the '@' introduces the port instead.
    if (colon != std::u16string_view::npos && colon < at) {
      if (colon == pos) return kUrlNotThisKind;
      m_user = UFromView(t.substr(pos, colon - pos));
      m_password = UFromView(t.substr(colon + 1, at - colon - 1));
    } else {
      if (at == pos) return kUrlNotThisKind;
      m_user = UFromView(t.substr(pos, at - pos));
    }
    pos = at + 1;
  }
  // A URL without a host would save as a different URL (the path taking the host's
  // place): refused like an empty authority.
  if (pos >= end) return kUrlNotThisKind;
  std::u16string_view host = t.substr(pos, end - pos);
  const size_t portColon = host.find(u':');
  if (portColon != std::u16string_view::npos) {
    int port = 0;
    if (!ParsePort(host.substr(portColon + 1), &port)) return kUrlNotThisKind;
    m_port = port;
    host = host.substr(0, portColon);
  }
  if (host.empty()) return kUrlNotThisKind;
  m_host = UFromView(host);

  size_t m = end;
  if (m < len && IsSeparator(t[m])) ++m;
  if (m < len) {
    size_t q = t.find(u'?', m);
    if (q == std::u16string_view::npos) q = len;
    // The path is unescaped before it is split, so "a%2Fb" gives two segments.
    const std::u16string path = UrlDecodeText(t.substr(m, q - m), m_codePage, nullptr);
    AddPathLocked(path);
    m = q + 1;
  }
  // Covers both a URL without '?', where m is now len + 1, and one that ends in '?', where m
  // equals len.
  if (m >= len) return kUrlOK;
  m_rawQuery = UFromView(t.substr(m));
  int result = kUrlOK;
  while (result >= 0 && m < len) {
    size_t u = t.find(u'&', m);
    if (u == std::u16string_view::npos) u = len;
    size_t w = t.find(u'=', m);
    // The '=' found may belong to a later parameter. In "a&b=1" the first search hits the '='
    // after "b", so w is pulled back to the '&' and "a" gets an empty value.
    if (w == std::u16string_view::npos || w > u) w = u;
    const std::u16string name = UrlDecodeText(t.substr(m, w - m), m_codePage, nullptr);
    const std::u16string value =
        w < u ? UrlDecodeText(t.substr(w + 1, u - w - 1), m_codePage, nullptr) : std::u16string();
    VUString vn = UFromView(name), vv = UFromView(value);
    // A repeated name keeps its last value at its last place: "x=1&y=2&x=3" leaves y=2, then x=3.
    // A skipped piece does not stop the loop, but its code is returned if it comes last.
    result = name.empty() ? kUrlSkipped : SetParameterLocked(vn, vv, false);
    m = u + 1;
  }
  return result;
}

std::u16string CInetURL::PathText() {
  std::u16string out;
  if (m_path) {
    const bool hasHost = bool(m_host);
    const int n = m_path->Count();
    auto view = VSmartTArray<VUString>(m_path.get());
    for (int i = 0; i < n; ++i) {
      VUString seg = view->TGetIndexed(i);
      // Without a host the first segment gets no leading '/', so a bare path stays relative.
      if (hasHost || i > 0) out.push_back(u'/');
      out += UrlEncodeText(UView(seg), m_codePage, nullptr);
    }
  }
  if (m_folder) out.push_back(u'/');
  return out;
}

std::u16string CInetURL::ParamsText() {
  std::u16string out;
  // The flag stays set after the last parameter is removed; the loop then finds nothing and no '?'
  // is written.
  if (!m_hasParameters) return out;
  bool firstParameter = true;
  for (const SParameter& p : m_parameters) {
    out.push_back(firstParameter ? u'?' : u'&');
    firstParameter = false;
    out += UrlEncodeText(UView(p.name), m_codePage, nullptr);
    // Written for an empty value too, so a query loaded as "?b" is saved as "?b=".
    out.push_back(u'=');
    out += UrlEncodeText(UView(p.value), m_codePage, nullptr);
  }
  return out;
}

std::u16string CInetURL::Compose(bool withUserInfo) {
  std::u16string out;
  if (m_protocol) {
    out += UView(m_protocol);
    out += u"://";
  }
  if (m_host) {
    // User information and port are written only along with a host, and a password only along with
    // a user name.
    if (withUserInfo && m_user) {
      out += UView(m_user);
      if (m_password) {
        out.push_back(u':');
        out += UView(m_password);
      }
      out.push_back(u'@');
    }
    out += UView(m_host);
    // Port 0 is left out just like the unset value -1.
    if (m_port > 0) {
      out.push_back(u':');
      for (char c : std::to_string(m_port)) out.push_back(char16_t(c));
    }
  }
  out += PathText();
  out += ParamsText();
  return out;
}

VUString CInetURL::SaveToString() {
  CAutoLock lock(m_mutex);
  return UFromView(Compose(true));
}

VUString CInetURL::SaveToStringRedacted() {
  CAutoLock lock(m_mutex);
  return UFromView(Compose(false));
}

VUString CInetURL::GetProtocol() {
  CAutoLock lock(m_mutex);
  return m_protocol;
}

VUString CInetURL::GetName() {
  CAutoLock lock(m_mutex);
  if (!m_path) return VUString();
  return VSmartTArray<VUString>(m_path.get())->TGetTail();
}

VUString CInetURL::GetPath() {
  CAutoLock lock(m_mutex);
  return UFromView(PathText());
}

VarBaseShort CInetURL::GetPathList() {
  CAutoLock lock(m_mutex);
  return VarBaseShort(m_path.Object());
}

bool CInetURL::IsFolder() {
  CAutoLock lock(m_mutex);
  return m_folder;
}

int CInetURL::AddPathLocked(std::u16string_view text) {
  if (text.empty()) return kUrlBadArgument;
  m_folder = IsSeparator(text.back());
  if (!m_path) {
    m_path = VSmartArray(VelmoraCreate);
    if (!m_path) return kUrlFailed;
  }
  int result = kUrlOK;
  size_t start = 0;
  // Runs one step past the last character so that a final segment without a separator is added as
  // well: "a/b" adds "a" at the '/' and "b" at the end.
  for (size_t i = 0; i <= text.size(); ++i) {
    // The text without a final separator ends as if it had one.
    if (i < text.size() && !IsSeparator(text[i])) continue;
    // For "a/b/" both segments are already stored, and going on would add an empty third one.
    if (i == text.size() && m_folder) break;
    VUString seg = UFromView(text.substr(start, i - start));
    result = m_path->Add(seg.Object());
    // Segments added before the failure stay in the list.
    if (result < 0) break;
    start = i + 1;
  }
  return result;
}

int CInetURL::AddPath(IUString* text) {
  CAutoLock lock(m_mutex);
  if (!text || text->m_iLength <= 0) return kUrlBadArgument;
  // The text is taken as already decoded, unlike a path read by LoadFromString: adding "a%20b"
  // stores the percent sign itself, and it is saved as "a%2520b".
  return AddPathLocked(UView(text));
}

int CInetURL::RemoveName() {
  CAutoLock lock(m_mutex);
  if (m_folder) return kUrlFailed;
  // "/a/b" becomes the folder "/a/". With no segment left the call still succeeds.
  if (m_path && m_path->Count() > 0) m_path->DeleteIndexed(m_path->Count() - 1);
  m_folder = true;
  return kUrlOK;
}

int CInetURL::RemoveLastPath() {
  CAutoLock lock(m_mutex);
  if (!m_folder) return kUrlFailed;
  // The URL remains a folder: "/a/b/" becomes "/a/".
  if (m_path && m_path->Count() > 0) m_path->DeleteIndexed(m_path->Count() - 1);
  return kUrlOK;
}

VUString CInetURL::GetHost() {
  CAutoLock lock(m_mutex);
  return m_host;
}

int CInetURL::GetPort() {
  CAutoLock lock(m_mutex);
  return m_port;
}

VUString CInetURL::GetUsername() {
  CAutoLock lock(m_mutex);
  return m_user;
}

VUString CInetURL::GetPassword() {
  CAutoLock lock(m_mutex);
  return m_password;
}

VUString CInetURL::GetParameter(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name || name->m_iLength <= 0 || !m_hasParameters) return VUString();
  // Matches the decoded name exactly, including case.
  auto it = m_parameterIndex.find(std::u16string(UView(name)));
  return it == m_parameterIndex.end() ? VUString() : it->second->value;
}

VVelmoraEnumerator CInetURL::GetParameterNames() {
  CAutoLock lock(m_mutex);
  if (!m_hasParameters) return VVelmoraEnumerator();
  // The names go into a list of their own, so the enumerator does not walk m_parameters, which may
  // change once the lock is released.
  VSmartArray names(VelmoraCreate);
  if (!names) return VVelmoraEnumerator();
  for (const SParameter& p : m_parameters) names->Add(p.name.Object());
  return names->Enumerate(true);
}

VUString CInetURL::GetParameters() {
  CAutoLock lock(m_mutex);
  // The query as it stood in the loaded text, still escaped. Setting or removing parameters does
  // not update it; GetInetParams composes the current ones.
  return m_rawQuery;
}

unsigned CInetURL::CodePage() {
  CAutoLock lock(m_mutex);
  return m_codePage;
}

unsigned CInetURL::GetParametersCodepage() { return CodePage(); }

int CInetURL::SetParametersCodepage(unsigned codePage) {
  CAutoLock lock(m_mutex);
  // Affects later escaping and unescaping only; segments and parameters already stored are not
  // decoded again.
  m_codePage = codePage;
  return kUrlOK;
}

VUString CInetURL::GetInetPath() {
  CAutoLock lock(m_mutex);
  return UFromView(PathText() + ParamsText());
}

VUString CInetURL::GetInetParams() {
  CAutoLock lock(m_mutex);
  return UFromView(ParamsText());
}

int CInetURL::SetProtocol(IUString* protocol) {
  CAutoLock lock(m_mutex);
  if (!protocol) {
    m_protocol.Release();
    return kUrlOK;
  }
  std::u16string_view p = UView(protocol);
  // A ':' would move the place where a reload finds "://". The scheme is not compared with
  // kInetSchemes here.
  if (p.empty() || p.find(u':') != std::u16string_view::npos || HasLineBreakOrNul(p)) return kUrlBadArgument;
  m_protocol = protocol;
  return kUrlOK;
}

int CInetURL::SetHost(IUString* host) {
  CAutoLock lock(m_mutex);
  if (host && HasLineBreakOrNul(UView(host))) return kUrlBadArgument;
  m_host = host;
  return kUrlOK;
}

int CInetURL::SetPort(int port) {
  CAutoLock lock(m_mutex);
  if (port >= 65536) return kUrlBadArgument;
  m_port = port < -1 ? -1 : port;
  return kUrlOK;
}

int CInetURL::SetUsername(IUString* user) {
  CAutoLock lock(m_mutex);
  if (!user) {
    m_user.Release();
    return kUrlOK;
  }
  std::u16string_view u = UView(user);
  // Compose writes the name unescaped, so these characters would shift the boundaries: "a@b"
  // before the host "h" would load as user "a" and host "b@h".
  if (u.empty() || u.find_first_of(u":@") != std::u16string_view::npos || HasLineBreakOrNul(u))
    return kUrlBadArgument;
  m_user = user;
  return kUrlOK;
}

int CInetURL::SetPassword(IUString* password) {
  CAutoLock lock(m_mutex);
  if (!password) {
    m_password.Release();
    return kUrlOK;
  }
  std::u16string_view p = UView(password);
  // An empty password is accepted, unlike an empty user name.
  if (p.find_first_of(u":@") != std::u16string_view::npos || HasLineBreakOrNul(p)) return kUrlBadArgument;
  m_password = password;
  return kUrlOK;
}

void CInetURL::RemoveParameterLocked(std::u16string_view name) {
  auto it = m_parameterIndex.find(std::u16string(name));
  if (it == m_parameterIndex.end()) return;
  // The list node goes first because its iterator is stored in the index entry erased next.
  // Erasing from a std::list leaves the iterators of the other entries valid.
  m_parameters.erase(it->second);
  m_parameterIndex.erase(it);
}

int CInetURL::SetParameterLocked(IUString* name, IUString* value, bool atStart) {
  // Removing an older entry first keeps names unique, with one index entry for each list node.
  RemoveParameterLocked(UView(name));
  m_hasParameters = true;
  SParameter p{VUString(name), value ? VUString(value) : CStringOperator::UEmpty()};
  auto it = atStart ? m_parameters.insert(m_parameters.begin(), std::move(p))
                    : m_parameters.insert(m_parameters.end(), std::move(p));
  // The key is built from the argument because p has been moved from by now.
  m_parameterIndex[std::u16string(UView(name))] = it;
  return kUrlOK;
}

int CInetURL::SetParameter(IUString* name, IUString* value) {
  CAutoLock lock(m_mutex);
  if (!name) return kUrlBadArgument;
  if (name->m_iLength <= 0) return kUrlSkipped;
  return SetParameterLocked(name, value, false);
}

int CInetURL::SetParameterAtStart(IUString* name, IUString* value) {
  CAutoLock lock(m_mutex);
  if (!name || !value) return kUrlFailed;
  return SetParameterLocked(name, value, true);
}

int CInetURL::RemoveParameter(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name || !m_hasParameters) return kUrlFailed;
  // A name that is not present is no error.
  RemoveParameterLocked(UView(name));
  return kUrlOK;
}

VUString CInetURL::UrlEncode(IUString* text) {
  if (!text || text->m_iLength <= 0) return CStringOperator::UEmpty();
  bool changed = false;
  // The lock is taken only inside CodePage, so converting a long text does not block other users
  // of the object.
  std::u16string out = UrlEncodeText(UView(text), CodePage(), &changed);
  // Unchanged text is handed back as the caller's own string object instead of a new one.
  return changed ? UFromView(out) : VUString(text);
}

VUString CInetURL::UrlDecode(IUString* text) {
  if (!text || text->m_iLength <= 0) return CStringOperator::UEmpty();
  bool changed = false;
  std::u16string out = UrlDecodeText(UView(text), CodePage(), &changed);
  return changed ? UFromView(out) : VUString(text);
}

VVelmoraObject CInetURL::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  Var<CInetURL> copy(VelmoraNew<CInetURL>());
  if (!copy) return VVelmoraObject();
  copy->m_protocol = m_protocol;
  copy->m_user = m_user;
  copy->m_password = m_password;
  copy->m_host = m_host;
  copy->m_port = m_port;
  // The deep flag matters only for the path list; the parameter list is copied entry by entry
  // either way.
  if (m_path) copy->m_path = VSmartArray::Query(m_path->Clone(deep).get());
  copy->m_hasParameters = m_hasParameters;
  for (const SParameter& p : m_parameters) {
    auto it = copy->m_parameters.insert(copy->m_parameters.end(), p);
    // The index is rebuilt instead of copied, since copied iterators would still point into this
    // object's list.
    copy->m_parameterIndex[std::u16string(UView(p.name))] = it;
  }
  copy->m_rawQuery = m_rawQuery;
  copy->m_folder = m_folder;
  copy->m_codePage = m_codePage;
  return VVelmoraObject(copy->QueryInterfaceID(GID_IVelmoraObject));
}
