/*
 * Decides whether an address from outside may be opened or matches the configured service, and
 * shortens addresses for log lines. The opening, login and host functions go through Parse, which
 * filters the raw text before the engine's URL object sees it and then checks the parts that
 * object reports. TextForLog scans plain text instead, so it also handles other schemes inside
 * longer text. Nothing is kept between calls.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

#include <algorithm>

#include "Engine/API/IVelmoraURL.h"

namespace velmora::tv {
namespace {

bool Allowed(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"-._~:/?#[]@&=+%,").find(c) != std::u16string_view::npos;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Parse sets url last, after its checks, so callers test it alone; when it is null, the other
// fields may be partly filled.
struct Parsed {
  VInetURL url;
  std::u16string scheme;
  std::u16string host;
  int port = -1;
};

// The address through the engine's network URL; an empty result when it is not an
// absolute http(s) address with a host and without user information.
Parsed Parse(std::u16string_view text) {
  Parsed p;
  if (text.empty() || text.size() > kMaxWebAddress) return p;
  for (char16_t c : text)
    if (!Allowed(c)) return p;
  // The match is case-sensitive, so a scheme written in capitals is refused.
  if (!StartsWith(text, u"http://") && !StartsWith(text, u"https://")) return p;
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(UStr(text.data(), int(text.size()))) != kUrlOK) return p;
  VVelmoraURL parsed = manager->GetURL();
  VInetURL url = parsed ? VInetURL::Query(parsed.Object()) : VInetURL();
  if (!url) return p;
  VUString scheme = url->GetProtocol(), host = url->GetHost(), user = url->GetUsername(),
           password = url->GetPassword();
  if (!scheme || !host || UView(host).empty()) return p;
  if ((user && !UView(user).empty()) || (password && !UView(password).empty())) return p;
  p.scheme = UView(scheme);
  if (p.scheme != u"http" && p.scheme != u"https") return p;
  p.host = UView(host);
  for (char16_t c : p.host)
    if (!Allowed(c) || c == u'@' || c == u'/' || c == u'?' || c == u'#') return Parsed{};
  p.port = url->GetPort();
  p.url = std::move(url);
  return p;
}

int DefaultPort(const std::u16string& scheme) { return scheme == u"https" ? 443 : 80; }

}  // namespace

std::u16string OpenableWebAddress(std::u16string_view text) {
  Parsed p = Parse(text);
  if (!p.url) return {};
  VUString written = p.url->SaveToString();
  if (!written) return {};
  std::u16string out(UView(written));
  // What the opener receives must read back as itself: nothing was added or dropped.
  Parsed again = Parse(out);
  if (!again.url) return {};
  VUString rewritten = again.url->SaveToString();
  if (!rewritten || UView(rewritten) != out) return {};
  return out;
}

bool SameServiceLogin(std::u16string_view login, std::u16string_view serviceBase) {
  Parsed l = Parse(login), s = Parse(serviceBase);
  if (!l.url || !s.url || l.scheme != u"https") return false;
  // Lowering ASCII letters is enough here, because Parse refuses a host with characters outside
  // ASCII.
  auto lower = [](std::u16string h) {
    for (char16_t& c : h)
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return h;
  };
  // A login without a port counts as 443 and so matches a service base with 443 written, while an
  // http base without a port counts as 80 and does not.
  const int lp = l.port < 0 ? DefaultPort(l.scheme) : l.port;
  const int sp = s.port < 0 ? DefaultPort(s.scheme) : s.port;
  return lower(l.host) == lower(s.host) && lp == sp;
}

std::u16string AddressHostForLog(std::u16string_view text) {
  Parsed p = Parse(text);
  return p.url ? p.host : std::u16string(u"?");
}

std::u16string TextForLog(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  std::u16string out;
  size_t pos = 0;
  for (size_t at = text.find(u"://"); at != std::u16string_view::npos; at = text.find(u"://", pos)) {
    size_t end = at + 3;
    while (end < text.size() && !blank(text[end])) ++end;
    std::u16string_view rest = text.substr(at + 3, end - at - 3);
    const size_t authorityEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
    // Only an @ before the first slash, question mark or hash ends user information; searching
    // from the right drops everything up to the last one when there are several.
    const size_t user = rest.substr(0, authorityEnd).rfind(u'@');
    if (user != std::u16string_view::npos) rest.remove_prefix(user + 1);
    rest = rest.substr(0, std::min(rest.find_first_of(u"?#"), rest.size()));
    out.append(text.substr(pos, at + 3 - pos));
    out.append(rest);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace velmora::tv
