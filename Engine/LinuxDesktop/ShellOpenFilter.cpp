/*
 * Decides whether an address may go to the desktop's opener and in what spelling. Rewrite checks
 * the raw characters, has the URL manager parse the text, checks the parsed parts and returns the
 * manager's own spelling; ShellOpenableURL runs it twice and narrows the result to bytes.
 */
#include "Engine/LinuxDesktop/ShellOpenFilter.h"

#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::desktop {
namespace {

bool Allowed(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u"-._~:/?#[]@&=+%,").find(c) != std::u16string_view::npos;
}

bool HasPrefix(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

bool Empty(const VUString& s) { return !s || UView(s.get()).empty(); }

// The text as the URL manager writes it back, or empty when it is not an absolute
// http(s) address with a host and without user information.
std::u16string Rewrite(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxShellOpenURL) return {};
  // Checked before parsing, so the manager only sees characters from the list.
  for (char16_t c : text)
    if (!Allowed(c)) return {};
  if (!HasPrefix(text, u"http://") && !HasPrefix(text, u"https://")) return {};
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(UStr(text.data(), int(text.size()))) != kUrlOK) return {};
  VVelmoraURL parsed = manager->GetURL();
  VInetURL url = parsed ? VInetURL::Query(parsed.Object()) : VInetURL();
  if (!url) return {};
  VUString scheme = url->GetProtocol(), host = url->GetHost();
  if (Empty(scheme) || Empty(host) || !Empty(url->GetUsername()) || !Empty(url->GetPassword())) return {};
  const std::u16string_view s = UView(scheme.get());
  if (s != u"http" && s != u"https") return {};
  // Allowed() admits these four separators, but inside a host they would mean the address was
  // split differently than it reads.
  for (char16_t c : UView(host.get()))
    if (!Allowed(c) || c == u'@' || c == u'/' || c == u'?' || c == u'#') return {};
  VUString written = url->SaveToString();
  if (Empty(written)) return {};
  return std::u16string(UView(written.get()));
}

}  // namespace

std::string ShellOpenableURL(std::u16string_view text) {
  const std::u16string once = Rewrite(text);
  // The input may be respelled once, but the result must come back unchanged, so the text handed
  // out is one that passed every check itself.
  if (once.empty() || Rewrite(once) != once) return {};
  // Only ASCII got through Allowed(), so narrowing is exact.
  std::string out;
  out.reserve(once.size());
  for (char16_t c : once) {
    if (!Allowed(c)) return {};
    out.push_back(char(c));
  }
  return out;
}

}  // namespace velmora::desktop
