// Checks on addresses that outside data hands the TV application: a link a skin button
// names ("goweb:" + address + ".click", also from skin views the service sends), the
// player address of an update notice and the login address a channel list asks for.
//
//   OpenableWebAddress: the text as it may be given to the desktop's opener, or empty
//     when it must not be opened. Accepted: absolute http and https addresses of at most
//     2,048 characters, made only of letters, digits and - . _ ~ : / ? # [ ] @ & = + % ,
//     with a host, without user information, that the engine's network URL parses and
//     writes back unchanged. Everything else (files, other schemes, relative paths,
//     spaces, quotes, "$", ";", parentheses, control characters) is refused.
//   SameServiceLogin: whether a login address is an https address on the host and port
//     of the configured service (its default port when none is written); false when no
//     service is configured.
//   AddressHostForLog: the host of an address for a log line (never its path, query or
//     user information); "?" when it has none.
//   TextForLog: a text (the playback statistics) as it may go to the log: every address
//     in it ("scheme://" up to the next blank) without its user information, query and
//     fragment; a stream's query names the device and the account's choices.
#pragma once

#include <string>
#include <string_view>

namespace velmora::tv {

inline constexpr size_t kMaxWebAddress = 2048;

std::u16string OpenableWebAddress(std::u16string_view text);
bool SameServiceLogin(std::u16string_view login, std::u16string_view serviceBase);
std::u16string AddressHostForLog(std::u16string_view text);
std::u16string TextForLog(std::u16string_view text);

}  // namespace velmora::tv
