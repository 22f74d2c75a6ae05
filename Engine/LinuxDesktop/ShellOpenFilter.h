// The rule for what the desktop's opener may be handed: absolute http and https
// addresses only, as the engine's URL manager reads and writes them.
//
//   ShellOpenableURL: the address as it is to be passed to the opener (one argv element),
//     or empty when it must not be opened. Accepted: at most kMaxShellOpenURL characters,
//     made only of letters, digits and - . _ ~ : / ? # [ ] @ & = + % , ; beginning with
//     "http://" or "https://"; parsed by the URL manager with scheme http or https, a
//     host and no user information; written back by the manager to the same text, which
//     reads back to itself once more. Everything else (files, paths, other schemes,
//     spaces, quotes, "$", ";", parentheses, control characters, non-ASCII) is refused.
//     Needs the module manager (the URL manager is created by id).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::desktop {

inline constexpr size_t kMaxShellOpenURL = 2048;

std::string ShellOpenableURL(std::u16string_view text);

}  // namespace velmora::desktop
