/*
 * Keeps cookies in a map of maps, from part key to cookie name to the full "name=value" text. Read
 * carries cookies from a response into the jar and Insert carries them from the jar into a
 * request, while GetCookieParameter and SetCookieParameter give access to single cookies by name.
 * The methods ending in Locked rely on the caller holding the lock, and a pointer from FindLocked
 * may be used only while it is held.
 */
#include "Engine/Networking/Http/HttpClientCookiesManager.h"

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

constexpr std::u16string_view kSecurePrefix = u"https://";

std::u16string SecureKey(std::u16string_view domain) { return std::u16string(kSecurePrefix) + std::u16string(domain); }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// Whether the attributes after the first ";" of a Set-Cookie value hold "Secure".
bool HasSecureAttribute(std::u16string_view attributes) {
  // For " Path=/; secure" the items are "Path=/" and then "secure", which matches. Whole items are
  // compared, so "Secure=1" does not match.
  while (!attributes.empty()) {
    const size_t semicolon = attributes.find(u';');
    std::u16string_view item = Trim(attributes.substr(0, semicolon));
    if (EqualsNoCase(item, u"Secure")) return true;
    if (semicolon == std::u16string_view::npos) break;
    attributes.remove_prefix(semicolon + 1);
  }
  return false;
}

}  // namespace

const CHttpClientCookiesManager::TCookies* CHttpClientCookiesManager::FindLocked(const std::u16string& key) const {
  auto d = m_jar.find(key);
  return d == m_jar.end() ? nullptr : &d->second;
}

bool CHttpClientCookiesManager::StoreLocked(const std::u16string& key, const std::u16string& name,
                                            const std::u16string& text) {
  // The bound covers the name, the "=" and the value together: 4096 units are stored, 4097 are
  // refused.
  if (text.size() > kMaxCookieText) return false;
  auto d = m_jar.find(key);
  if (d == m_jar.end()) {
    if (m_jar.size() >= kMaxDomains) return false;
    // A new part is empty and so has room for the cookie, which means no empty part is left
    // behind.
    d = m_jar.emplace(key, TCookies()).first;
  }
  TCookies& cookies = d->second;
  auto c = cookies.find(name);
  if (c == cookies.end()) {
    if (cookies.size() >= kMaxCookies) return false;
    cookies.emplace(name, text);
  } else {
    c->second = text;
  }
  return true;
}

void CHttpClientCookiesManager::EraseLocked(const std::u16string& key, const std::u16string& name) {
  auto d = m_jar.find(key);
  if (d == m_jar.end()) return;
  d->second.erase(name);
  // Removing an emptied part frees its place under kMaxDomains.
  if (d->second.empty()) m_jar.erase(d);
}

int CHttpClientCookiesManager::Read(IHttpClientQuery* query) {
  if (!query) return kHttpOK;
  VHttpResponse response = query->GetResponse();
  VHttpHeader header = response ? response->GetHeader() : VHttpHeader();
  if (!header) return kHttpOK;
  VSmartTArray<VUString> tags(header->GetTags()), values(header->GetValues());
  // The two arrays are parallel, with tag i belonging to value i, so differing counts make the
  // pairing meaningless and nothing is read.
  if (!tags || !values || tags->Count() != values->Count()) return kHttpOK;
  const std::u16string domain(UView(query->GetDomain()));
  const bool overTls = query->IsSecure();
  const int n = tags->Count();
  for (int i = 0; i < n; ++i) {
    if (UView(tags->TGetIndexed(i)) != u"Set-Cookie") continue;
    // Holds the string that text and attributes point into.
    const VUString value = values->TGetIndexed(i);
    std::u16string_view text = UView(value);
    std::u16string_view attributes;
    const size_t semicolon = text.find(u';');
    // "id=7; Path=/; Secure" splits into the text "id=7" and the attributes " Path=/; Secure".
    if (semicolon != std::u16string_view::npos && semicolon > 0) {
      attributes = text.substr(semicolon + 1);
      text = text.substr(0, semicolon);
    }
    const size_t eq = text.find(u'=');
    // A cookie without "=" or with an empty name is skipped; "id=" is kept with an empty value.
    if (eq == std::u16string_view::npos || eq == 0) continue;
    const std::u16string name(text.substr(0, eq));
    const bool secure = HasSecureAttribute(attributes);
    // A cookie marked for https only that came over plain http is not believed: a
    // network attacker could have set it.
    if (secure && !overTls) continue;
    // One lock spans the erase and the store below, so no request is built between them.
    CAutoLock lock(m_mutex);
    if (secure) {
      // A plain cookie of the same name stays in the plain part and still goes out over http.
      StoreLocked(SecureKey(domain), name, std::u16string(text));
    } else {
      // Over https a plain cookie is the newer word on that name.
      if (overTls) EraseLocked(SecureKey(domain), name);
      StoreLocked(domain, name, std::u16string(text));
    }
  }
  return kHttpOK;
}

int CHttpClientCookiesManager::Insert(IHttpClientQuery* query) {
  if (!query) return kHttpOK;
  const std::u16string domain(UView(query->GetDomain()));
  std::u16string field;
  {
    CAutoLock lock(m_mutex);
    const TCookies* plain = FindLocked(domain);
    const TCookies* secure = query->IsSecure() ? FindLocked(SecureKey(domain)) : nullptr;
    if (!plain && !secure) return kHttpOK;
    // Secure cookies overwrite plain ones by name in a copy: plain a=1 and b=2 with secure b=9
    // give the field "a=1; b=9; ".
    TCookies all;
    if (plain) all = *plain;
    if (secure)
      for (const auto& c : *secure) all[c.first] = c.second;
    if (all.empty()) return kHttpOK;
    for (const auto& c : all) field += c.second + u"; ";
  }
  // The field is a local copy by now, so the request is changed without holding the jar's lock.
  VHttpRequest request = query->GetRequest();
  VHttpHeader header = request ? request->GetHeader() : VHttpHeader();
  return header ? header->Set(UFromView(u"Cookie"), UFromView(field)) : kHttpFailed;
}

VUString CHttpClientCookiesManager::GetCookieParameter(IUString* domain, IUString* name) {
  if (!domain || !name) return VUString();
  const std::u16string_view d = UView(domain);
  const bool secureOnly = d.substr(0, kSecurePrefix.size()) == kSecurePrefix;
  const std::u16string n(UView(name));
  CAutoLock lock(m_mutex);
  for (const std::u16string& key : {secureOnly ? std::u16string(d) : SecureKey(d), std::u16string(d)}) {
    const TCookies* cookies = FindLocked(key);
    if (cookies) {
      auto c = cookies->find(n);
      // Stored text starts with the name and "=", so for the name "id" skipping 3 units of "id=7"
      // leaves "7".
      if (c != cookies->end()) return UFromView(std::u16string_view(c->second).substr(n.size() + 1));
    }
    if (secureOnly) break;
  }
  return VUString();
}

int CHttpClientCookiesManager::SetCookieParameter(IUString* domain, IUString* name, IUString* value) {
  if (!domain || !name) return kHttpOK;
  const std::u16string_view n = UView(name), v = UView(value);
  // A ";" would split the pair within the Cookie field, a "=" in the name would move the point
  // where name and value part, and a line break would end the header field.
  if (n.empty() || n.find_first_of(u";=") != std::u16string_view::npos || v.find(u';') != std::u16string_view::npos ||
      HasLineBreakOrNul(n) || HasLineBreakOrNul(v))
    return kHttpBadArgument;
  const std::u16string_view d = UView(domain);
  const bool secureOnly = d.substr(0, kSecurePrefix.size()) == kSecurePrefix;
  // Both keys are derived from the bare domain, whichever form the caller gave.
  const std::u16string plainKey(secureOnly ? d.substr(kSecurePrefix.size()) : d);
  const std::u16string secureKey = SecureKey(plainKey);
  const std::u16string nameText(n);
  CAutoLock lock(m_mutex);
  if (!value) {
    EraseLocked(secureKey, nameText);
    if (!secureOnly) EraseLocked(plainKey, nameText);
    return kHttpOK;
  }
  const TCookies* secure = FindLocked(secureKey);
  // A cookie already in the secure part is replaced there, because GetCookieParameter looks there
  // first and would otherwise return the old value.
  const bool inSecure = secureOnly || (secure && secure->count(nameText) > 0);
  StoreLocked(inSecure ? secureKey : plainKey, nameText, nameText + u"=" + std::u16string(v));
  return kHttpOK;
}
