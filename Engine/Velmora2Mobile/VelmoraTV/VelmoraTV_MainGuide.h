// The texts of the main page's programme guide: the translation keys of the day tabs and
// months, and the day caption built from its translated pattern.
#pragma once

#include <string>
#include <string_view>

namespace velmora::tv {

// By day of week, 0 = Sunday.
inline constexpr const char* kWeekdayKeys[7] = {"W_Sun", "W_Mon", "W_Tue", "W_Wed", "W_Thu", "W_Fri", "W_Sat"};
// By month 1 to 12 at index month - 1. The February key is spelt as the translation
// tables have it.
inline constexpr const char* kMonthKeys[12] = {"January", "Febrary", "March",     "April",   "May",      "June",
                                               "July",    "August",  "September", "October", "November", "December"};
inline constexpr const char* kDayCaptionKey = "I_CurrentDay";

// pattern with every "%month%" replaced by month, then every "%day%" by the decimal day.
std::u16string DayCaption(std::u16string_view pattern, std::u16string_view month, int day);

}  // namespace velmora::tv
