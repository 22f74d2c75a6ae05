// The TV service the application talks to: configuration, never code. The process entry
// reads the user's service file (and its --service option) once at start and publishes
// the result here; locations and the login read it, or receive it through their helper's
// settings (ApplyServiceSettings). With no base set there is no service: the locations
// list nothing and contact nobody.
//
// The values are plain text: the base and catalog addresses are http or https URLs
// without user-info (IsServiceURL), the partner credentials are kept apart from every
// URL and must never be logged or shown.
//
// Any thread: the store is guarded by its own lock and hands out copies.
#pragma once

#include <string>
#include <string_view>

class IVelmoraContentLocationHelper;

namespace velmora::tv {

inline constexpr int kServiceCatalogCount = 4;

struct SServiceSettings {
  std::u16string base;  // empty: no service
  std::u16string catalogs[kServiceCatalogCount];
  std::u16string operatorName;
  std::u16string operatorIcon;
  std::u16string partnerUser;
  std::u16string partnerPassword;
  // Where the user's service file is, and why it was not used (empty when it was read
  // or is absent): what the application tells a user who has no service.
  std::u16string file;
  std::u16string fileProblem;
  // A warning about the file that was used (one that others may read while it holds a
  // password), for the log; empty when there is none.
  std::u16string fileWarning;

  bool HasService() const { return !base.empty(); }
  bool operator==(const SServiceSettings&) const = default;
};

// Names of the helper settings that carry the values (data settings holding text).
inline constexpr char16_t kSettingServiceBase[] = u"service.base";
inline constexpr char16_t kSettingCatalog1[] = u"service.catalog1";
inline constexpr char16_t kSettingCatalog2[] = u"service.catalog2";
inline constexpr char16_t kSettingCatalog3[] = u"service.catalog3";
inline constexpr char16_t kSettingCatalog4[] = u"service.catalog4";
inline constexpr char16_t kSettingOperatorName[] = u"service.operator.name";
inline constexpr char16_t kSettingOperatorIcon[] = u"service.operator.icon";
inline constexpr char16_t kSettingPartnerUser[] = u"service.partner.user";
inline constexpr char16_t kSettingPartnerPassword[] = u"service.partner.password";

void SetServiceSettings(const SServiceSettings& settings);
SServiceSettings GetServiceSettings();

// Hands every non-empty value to the helper (SetDataSetting with a text object). The
// number of values handed over; -1 without a helper.
int ApplyServiceSettings(IVelmoraContentLocationHelper* helper);

// An absolute http or https URL with a host (name, IPv4 or bracketed IPv6), an optional
// port 1..65535, no user-info, no spaces or control characters.
bool IsServiceURL(std::u16string_view url);

}  // namespace velmora::tv
