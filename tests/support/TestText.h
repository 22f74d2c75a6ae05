// Text helpers for tests. GoogleTest already prints std::u16string values readably.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/VelmoraText.h"

namespace velmora::test {
// u16("abc") == u"abc"; handy where a table of cases is written in ASCII.
inline std::u16string u16(std::string_view ascii) { return AsciiToU16(ascii); }
// UTF-8 form of UTF-16 text, for messages.
inline std::string u8(std::u16string_view s) { return U16ToUtf8ForPrint(s); }
}  // namespace velmora::test
