/*
 * Holds the process-wide service settings behind one lock and judges whether a text is an
 * acceptable service address. SetServiceSettings replaces the whole record and GetServiceSettings
 * copies it out, so a reader gets one complete set, not a mix of two. ApplyServiceSettings fills a
 * helper from such a copy, while IsServiceURL touches no shared state.
 */
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"

#include <mutex>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::tv {

namespace {

std::mutex g_lock;
SServiceSettings g_settings;

// Only a is lowered, so b must be given in lower case.
bool AsciiIEquals(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(b[i])) return false;
  }
  return true;
}

bool IsHostChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'.';
}

bool IsIPv6Char(char16_t c) {
  return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || (c >= u'0' && c <= u'9') || c == u':' ||
         c == u'.';
}

bool ValidPort(std::u16string_view p) {
  // At most five digits keep value below 100000, so it cannot overflow; 65536 passes here and
  // fails the range check at the end. Leading zeros are accepted.
  if (p.empty() || p.size() > 5) return false;
  int value = 0;
  for (char16_t c : p) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + int(c - u'0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

void SetServiceSettings(const SServiceSettings& settings) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_settings = settings;
}

SServiceSettings GetServiceSettings() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_settings;
}

int ApplyServiceSettings(IVelmoraContentLocationHelper* helper) {
  if (!helper) return -1;
  // With a local copy the lock is free again before the helper is called, and the pointers in
  // values stay good until the function returns.
  const SServiceSettings s = GetServiceSettings();
  const std::pair<const char16_t*, const std::u16string*> values[] = {
      {kSettingServiceBase, &s.base},          {kSettingCatalog1, &s.catalogs[0]},
      {kSettingCatalog2, &s.catalogs[1]},      {kSettingCatalog3, &s.catalogs[2]},
      {kSettingCatalog4, &s.catalogs[3]},      {kSettingOperatorName, &s.operatorName},
      {kSettingOperatorIcon, &s.operatorIcon}, {kSettingPartnerUser, &s.partnerUser},
      {kSettingPartnerPassword, &s.partnerPassword}};
  int handed = 0;
  for (const auto& [name, value] : values) {
    if (value->empty()) continue;
    VUString text = UStr(value->data(), int(value->size()));
    // A value the helper refuses is left out of the count but does not stop the rest.
    if (text && helper->SetDataSetting(UStr(name), text.Object()) >= 0) ++handed;
  }
  return handed;
}

bool IsServiceURL(std::u16string_view url) {
  size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos) return false;
  const std::u16string_view scheme = url.substr(0, schemeEnd);
  if (!AsciiIEquals(scheme, "http") && !AsciiIEquals(scheme, "https")) return false;
  for (char16_t c : url)
    if (c <= u' ' || c == 0x7F) return false;
  const std::u16string_view rest = url.substr(schemeEnd + 3);
  const size_t authorityEnd = rest.find_first_of(u"/?#");
  // With no path, query or fragment authorityEnd is npos, and substr takes all that remains.
  const std::u16string_view authority = rest.substr(0, authorityEnd);
  if (authority.empty() || authority.find(u'@') != std::u16string_view::npos) return false;
  std::u16string_view host = authority;
  std::u16string_view port;
  if (authority.front() == u'[') {
    const size_t close = authority.find(u']');
    // At least two characters must stand between the brackets; the shortest form, [::], has close
    // at 3.
    if (close == std::u16string_view::npos || close < 3) return false;
    for (char16_t c : authority.substr(1, close - 1))
      if (!IsIPv6Char(c)) return false;
    const std::u16string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != u':') return false;
      port = after.substr(1);
      if (!ValidPort(port)) return false;
    }
    return true;
  }
  // The last colon starts the port, so a bare trailing colon fails as an empty port. An IPv6
  // address without brackets fails too: ::1 splits into host ":" and port "1", and a colon is no
  // host character.
  const size_t colon = authority.rfind(u':');
  if (colon != std::u16string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!ValidPort(port)) return false;
  }
  if (host.empty() || host.front() == u'.' || host.front() == u'-') return false;
  for (char16_t c : host)
    if (!IsHostChar(c)) return false;
  return true;
}

}  // namespace velmora::tv
