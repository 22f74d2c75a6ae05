// What the TV application tells the user about its service when something stands in the
// way: why the channel list did not come, why a login could not be sent, why there is no
// service at all. Pure texts here; the application shows them (VelmoraTVService.cpp).
//
//   ReasonKey: the translation key of the sentence that says why a download failed, from
//     the failure text the network layers give (a refused certificate's texts are the
//     TLS layer's, velmora::tls::kText...); kReasonUnknown for anything else.
//   ReasonIsSecurity: the reason is one of the certificate or TLS refusals, which no
//     waiting mends: the user is told in a message box as well.
//   Filled: the text with every "%name%" placeholder replaced by value.
//
// Any thread (no state).
#pragma once

#include <string>
#include <string_view>

namespace velmora::tv {

// The skin's message area for the service (any page may show it): its text, and its
// state "service-message-on" while there is something to say beside a channel list,
// "service-message-page" while there is no list (the message has the page to itself),
// else "service-message-off".
inline constexpr char16_t kServiceMessageText[] = u"service-message.text";
inline constexpr char16_t kServiceMessageState[] = u"service-message.state";
inline constexpr char16_t kServiceMessageOn[] = u"service-message-on";
inline constexpr char16_t kServiceMessagePage[] = u"service-message-page";
inline constexpr char16_t kServiceMessageOff[] = u"service-message-off";

inline constexpr char kReasonUnknown[] = "ServiceWhy_Failed";

const char* ReasonKey(std::u16string_view why);
bool ReasonIsSecurity(std::string_view key);
std::u16string Filled(std::u16string_view text, std::u16string_view name, std::u16string_view value);

}  // namespace velmora::tv
