/*
 * Turns the text of a failed connection into the key of a message and tells whether the cause
 * concerns security. One ordered table of prefixes serves both: ReasonKey searches it by failure
 * text and ReasonIsSecurity by the key. Filled then puts values into a message's %name% marks.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"

#include "Engine/Networking/Tls/TlsTexts.h"

namespace velmora::tv {

namespace {

struct SReason {
  const char* begins;  // how the failure text begins
  const char* key;
  bool security;
};

// Ordered: the first whose text begins the failure text wins.
constexpr SReason kReasons[] = {
    {tls::kTextCertificateExpired, "ServiceWhy_Expired", true},
    {tls::kTextCertificateNotYetValid, "ServiceWhy_NotYetValid", true},
    {tls::kTextCertificateOtherHost, "ServiceWhy_OtherHost", true},
    {tls::kTextCertificateUntrusted, "ServiceWhy_Untrusted", true},
    {tls::kTextCertificateRefused, "ServiceWhy_Refused", true},
    {tls::kTextNotTls, "ServiceWhy_NoTls", true},
    {tls::kTextNoTlsVersion, "ServiceWhy_TlsVersion", true},
    {"Cannot connect", "ServiceWhy_CannotConnect", false},
};

// Case matters, and a text shorter than the prefix does not match.
bool BeginsWith(std::u16string_view text, const char* ascii) {
  size_t i = 0;
  for (; ascii[i]; ++i)
    if (i >= text.size() || text[i] != char16_t(static_cast<unsigned char>(ascii[i]))) return false;
  return true;
}

}  // namespace

const char* ReasonKey(std::u16string_view why) {
  for (const SReason& r : kReasons)
    if (BeginsWith(why, r.begins)) return r.key;
  return kReasonUnknown;
}

// A key outside the table, kReasonUnknown among them unless listed, answers false.
bool ReasonIsSecurity(std::string_view key) {
  for (const SReason& r : kReasons)
    if (key == r.key) return r.security;
  return false;
}

// The search resumes after the inserted value, so a value that contains the mark itself is not
// filled again and the loop ends.
std::u16string Filled(std::u16string_view text, std::u16string_view name, std::u16string_view value) {
  std::u16string out(text);
  std::u16string token = u"%";
  token += name;
  token += u"%";
  for (size_t at = out.find(token); at != std::u16string::npos; at = out.find(token, at + value.size()))
    out.replace(at, token.size(), value);
  return out;
}

}  // namespace velmora::tv
