#include "Engine/Networking/Http/HttpClientCookiesManager.h"

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/InetURL.h"

using namespace velmora;

bool CHttpClientCookiesManager::StoreLocked(const std::u16string& domain, const std::u16string& name,
                                            const std::u16string& text) {
  if (text.size() > kMaxCookieText) return false;
  auto d = m_jar.find(domain);
  if (d == m_jar.end()) {
    if (m_jar.size() >= kMaxDomains) return false;
    d = m_jar.emplace(domain, TCookies()).first;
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

int CHttpClientCookiesManager::Read(IHttpClientQuery* query) {
  if (!query) return kHttpOK;
  VHttpResponse response = query->GetResponse();
  VHttpHeader header = response ? response->GetHeader() : VHttpHeader();
  if (!header) return kHttpOK;
  VSmartTArray<VUString> tags(header->GetTags()), values(header->GetValues());
  if (!tags || !values || tags->Count() != values->Count()) return kHttpOK;
  const std::u16string domain(UView(query->GetDomain()));
  const int n = tags->Count();
  for (int i = 0; i < n; ++i) {
    if (UView(tags->TGetIndexed(i)) != u"Set-Cookie") continue;
    const VUString value = values->TGetIndexed(i);
    std::u16string_view text = UView(value);
    const size_t semicolon = text.find(u';');
    if (semicolon != std::u16string_view::npos && semicolon > 0) text = text.substr(0, semicolon);
    const size_t eq = text.find(u'=');
    if (eq == std::u16string_view::npos || eq == 0) continue;
    CAutoLock lock(m_mutex);
    StoreLocked(domain, std::u16string(text.substr(0, eq)), std::u16string(text));
  }
  return kHttpOK;
}

int CHttpClientCookiesManager::Insert(IHttpClientQuery* query) {
  if (!query) return kHttpOK;
  std::u16string field;
  {
    CAutoLock lock(m_mutex);
    auto d = m_jar.find(std::u16string(UView(query->GetDomain())));
    if (d == m_jar.end() || d->second.empty()) return kHttpOK;
    for (const auto& c : d->second) field += c.second + u"; ";
  }
  VHttpRequest request = query->GetRequest();
  VHttpHeader header = request ? request->GetHeader() : VHttpHeader();
  return header ? header->Set(UFromView(u"Cookie"), UFromView(field)) : kHttpFailed;
}

VUString CHttpClientCookiesManager::GetCookieParameter(IUString* domain, IUString* name) {
  if (!domain || !name) return VUString();
  CAutoLock lock(m_mutex);
  auto d = m_jar.find(std::u16string(UView(domain)));
  if (d == m_jar.end()) return VUString();
  auto c = d->second.find(std::u16string(UView(name)));
  if (c == d->second.end()) return VUString();
  return UFromView(std::u16string_view(c->second).substr(size_t(name->m_iLength) + 1));
}

int CHttpClientCookiesManager::SetCookieParameter(IUString* domain, IUString* name, IUString* value) {
  if (!domain || !name) return kHttpOK;
  const std::u16string_view n = UView(name), v = UView(value);
  if (n.empty() || n.find_first_of(u";=") != std::u16string_view::npos || v.find(u';') != std::u16string_view::npos ||
      HasLineBreakOrNul(n) || HasLineBreakOrNul(v))
    return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  const std::u16string d(UView(domain));
  if (!value) {
    auto it = m_jar.find(d);
    if (it != m_jar.end()) it->second.erase(std::u16string(n));
    return kHttpOK;
  }
  StoreLocked(d, std::u16string(n), std::u16string(n) + u"=" + std::u16string(v));
  return kHttpOK;
}
