// Command-line text: splitting one text into arguments and joining arguments back.
//
// Splitting knows the separators blank, tab and line feed and the double quote: a quoted
// argument runs to the next quote (an unclosed quote takes the rest), an unquoted one to
// the next separator, and empty arguments are dropped. There is no escape character, so
// GetCommandLine's quoting round-trips only arguments without a double quote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cmdline {

std::vector<std::u16string> Split(std::u16string_view text);
// Each argument in double quotes, separated by single blanks; "" for none.
std::u16string Join(const std::vector<std::u16string>& arguments);

}  // namespace velmora::cmdline
