#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"

#include <initializer_list>

namespace velmora::locations {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Scheme prefixes compare without letter case ("HTTP://" is http).
bool HasScheme(std::u16string_view url, std::u16string_view scheme) {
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

}  // namespace

bool IsSecureURL(std::u16string_view url) { return HasScheme(url, u"https"); }

bool IsFetchableDocumentURL(std::u16string_view url, bool secureOnly) {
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
  const size_t at = url.find(u"::", 1);
  if (at == std::u16string_view::npos) return false;
  *archive = std::u16string(url.substr(0, at));
  *member = std::u16string(url.substr(at + 2));
  return true;
}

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
