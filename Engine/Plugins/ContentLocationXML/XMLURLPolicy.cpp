/*
 * Decides which catalog URLs may be fetched or played, and shortens URLs for the log. Scheme and
 * character checks work on the text alone, while the host checks sort addresses into kinds and may
 * wait for a name lookup. A public host passes, a local or private one only when the service's own
 * host is of the same kind, and an unresolved one fails. DocumentRedirectCheck applies the host
 * rule to redirect targets as well. The functions share no state.
 */
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "Engine/API/IAXLogger.h"

namespace velmora::locations {

namespace {

// Folds ASCII letters only, independent of the locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Scheme prefixes compare without letter case ("HTTP://" is http).
bool HasScheme(std::u16string_view url, std::u16string_view scheme) {
  // The scheme must be given in lower case, since only the URL is folded. The three extra units
  // are for "://", which also keeps "http" from matching an https URL.
  if (url.size() < scheme.size() + 3) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (Lower(url[i]) != scheme[i]) return false;
  return url.substr(scheme.size(), 3) == u"://";
}

bool HasAnyScheme(std::u16string_view url, std::initializer_list<std::u16string_view> schemes) {
  for (std::u16string_view s : schemes)
    if (HasScheme(url, s)) return true;
  return false;
}

bool HasControl(std::u16string_view url) {
  for (char16_t c : url)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

EHostKind KindOfV4(uint32_t a) {  // host order
  const uint32_t first = a >> 24;
  if (first == 127 || first == 0) return EHostKind::kLoopback;  // 0.0.0.0/8 reaches this host too
  if ((a & 0xFFFF0000u) == 0xA9FE0000u) return EHostKind::kLinkLocal;  // 169.254/16
  if (first == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u ||
      (a & 0xFFC00000u) == 0x64400000u)  // 10/8, 172.16/12, 192.168/16, 100.64/10
    return EHostKind::kPrivate;
  return EHostKind::kPublic;
}

EHostKind KindOfV6(const uint8_t* b) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(b, kMapped, 12) == 0) return KindOfV4(uint32_t(b[12]) << 24 | uint32_t(b[13]) << 16 | uint32_t(b[14]) << 8 | b[15]);
  bool zeroes = true;
  for (int i = 0; i < 15; ++i) zeroes = zeroes && b[i] == 0;
  if (zeroes && (b[15] == 0 || b[15] == 1)) return EHostKind::kLoopback;  // :: and ::1
  // The prefix is ten bits long, so only the top two bits of the second byte count: 0xBF matches,
  // 0xC0 does not.
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return EHostKind::kLinkLocal;  // fe80::/10
  if ((b[0] & 0xFE) == 0xFC) return EHostKind::kPrivate;                   // fc00::/7
  return EHostKind::kPublic;
}

std::string Ascii(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    // One space, control or non-ASCII unit empties the whole result, which the callers treat as an
    // unknown host.
    if (c <= 0x20 || c >= 0x7F) return {};
    out += char(c);
  }
  return out;
}

// The host of "scheme://[user@]host[:port]/...": an IPv6 literal keeps its brackets.
std::u16string HostOfURL(std::u16string_view url) {
  const size_t scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos) return {};
  std::u16string_view authority = url.substr(scheme + 3);
  // A backslash ends the authority too, like a slash.
  authority = authority.substr(0, authority.find_first_of(u"/?#\\"));
  const size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == u'[') {
    const size_t close = authority.find(u']');
    // An unclosed bracket gives an empty host, which IsPermittedHost refuses as unknown.
    return close == std::u16string_view::npos ? std::u16string() : std::u16string(authority.substr(0, close + 1));
  }
  return std::u16string(authority.substr(0, authority.find(u':')));
}

}  // namespace

// Reads literal addresses only, with or without brackets, and makes no lookup; a name gives
// kUnknown.
EHostKind KindOfAddress(std::u16string_view address) {
  std::string text = Ascii(address);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  in_addr v4{};
  in6_addr v6{};
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &v4) == 1) return KindOfV4(ntohl(v4.s_addr));
  if (!text.empty() && inet_pton(AF_INET6, text.c_str(), &v6) == 1) return KindOfV6(v6.s6_addr);
  return EHostKind::kUnknown;
}

EHostKind KindOfHost(std::u16string_view host) {
  const EHostKind literal = KindOfAddress(host);
  if (literal != EHostKind::kUnknown) return literal;
  const std::string name = Ascii(host);
  if (name.empty()) return EHostKind::kUnknown;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return EHostKind::kUnknown;
  EHostKind kind = EHostKind::kPublic;
  // Stops at the first address that is not public, so a name with one public and one private
  // address counts as private.
  for (addrinfo* a = found; a && kind == EHostKind::kPublic; a = a->ai_next) {
    if (a->ai_family == AF_INET)
      kind = KindOfV4(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
    else if (a->ai_family == AF_INET6)
      kind = KindOfV6(reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr.s6_addr);
  }
  freeaddrinfo(found);
  return kind;
}

bool IsPermittedHost(std::u16string_view url, std::u16string_view service) {
  // The host as read here and as the URL module (which the connection uses) reads it:
  // both must pass, so that no odd authority reads as one host here and another there.
  std::u16string hosts[2] = {HostOfURL(url), {}};
  VInetURL inet = NewInetURL();
  if (inet && inet->LoadFromString(UFromView(url)) >= 0 && inet->GetHost()) hosts[1] = UView(inet->GetHost());
  EHostKind serviceKind = EHostKind::kUnknown;
  bool serviceKnown = false;
  for (const std::u16string& host : hosts) {
    // Only a missing URL module skips the second reading. If the module exists but cannot read the
    // URL, the empty host is unknown and the URL is refused.
    if (&host == &hosts[1] && host.empty() && !inet) continue;  // no URL module here
    const EHostKind kind = KindOfHost(host);
    if (kind == EHostKind::kPublic) continue;
    if (kind == EHostKind::kUnknown) return false;
    // The service's host is looked up at most once, and only when a host that is not public makes
    // it necessary.
    if (!serviceKnown) {
      serviceKind = KindOfHost(HostOfURL(service));
      serviceKnown = true;
    }
    if (serviceKind != kind) return false;
  }
  return true;
}

velmora::THttpRedirectCheck DocumentRedirectCheck(std::u16string_view service) {
  // The service URL is copied into the closure, because the view may no longer be valid when a
  // redirect is checked.
  return [service = std::u16string(service)](std::u16string_view from, std::u16string_view to) {
    // A redirect may go from http to https but not back.
    if ((!IsSecureURL(from) || IsSecureURL(to)) && IsPermittedHost(to, service)) return true;
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled())
      log->AddLogString((UStr(u"HTTP-Download: redirect refused: ") + UFromView(RedactURL(to))).get());
    return false;
  };
}

bool IsSecureURL(std::u16string_view url) { return HasScheme(url, u"https"); }

bool IsFetchableDocumentURL(std::u16string_view url, bool secureOnly) {
  // The double colon separates an archive from its member, so such a URL is not a plain document.
  // The test also turns away abbreviated IPv6 literals.
  if (HasControl(url) || url.find(u"::") != std::u16string_view::npos) return false;
  if (HasScheme(url, u"https")) return true;
  return !secureOnly && HasScheme(url, u"http");
}

bool IsStreamURL(std::u16string_view url) {
  if (HasControl(url) || url.find(u"::") != std::u16string_view::npos) return false;
  return HasAnyScheme(url, {u"xttpt", u"xttpo", u"xttpu", u"xttp", u"iphone", u"iphoneo", u"iphonet", u"iphonevod",
                            u"http", u"https"});
}

std::u16string RedactURL(std::u16string_view url) {
  std::u16string member;
  std::u16string archive;
  if (SplitArchiveMember(url, &archive, &member)) {
    // The member's own query (if any) is left out as well.
    const size_t q = member.find_first_of(u"?#");
    return RedactURL(archive) + u"::" + member.substr(0, q);
  }
  const size_t scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos) return std::u16string(url.substr(0, url.find_first_of(u"?#")));
  const size_t hostStart = scheme + 3;
  size_t hostEnd = url.find_first_of(u"/?#", hostStart);
  if (hostEnd == std::u16string_view::npos) hostEnd = url.size();
  std::u16string_view authority = url.substr(hostStart, hostEnd - hostStart);
  const size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority = authority.substr(at + 1);
  size_t pathEnd = url.find_first_of(u"?#", hostEnd);
  if (pathEnd == std::u16string_view::npos) pathEnd = url.size();
  std::u16string out(url.substr(0, hostStart));
  out += authority;
  out += url.substr(hostEnd, pathEnd - hostEnd);
  return out;
}

bool SplitArchiveMember(std::u16string_view url, std::u16string* archive, std::u16string* member) {
  if (url.size() < 2) return false;
  // The search starts at index 1 so that the archive part is never empty.
  const size_t at = url.find(u"::", 1);
  if (at == std::u16string_view::npos) return false;
  *archive = std::u16string(url.substr(0, at));
  *member = std::u16string(url.substr(at + 2));
  return true;
}

// Tries the URL implementations by index, up to eight, until one offers the VInetURL interface.
// The first index that creates nothing ends the search, and callers must expect null.
VInetURL NewInetURL() {
  for (int i = 0; i < 8; ++i) {
    VVelmoraURL url(VelmoraCreate, i);
    if (!url) break;
    VInetURL inet = VInetURL::Query(url.Object());
    if (inet) return inet;
  }
  return VInetURL();
}

}  // namespace velmora::locations
