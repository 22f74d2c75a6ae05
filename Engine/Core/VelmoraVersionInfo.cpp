/*
 * Turns the compiler's date and time stamps into a fixed-width text, and cuts such a text back
 * into numeric fields by position, which works because day and month are zero padded.
 */
#include "Engine/Core/VelmoraVersionInfo.h"

#include <cstdio>
#include <cstring>

namespace velmora::version {

std::string BuildDateText() {
  // __DATE__ is "Mmm dd yyyy" (day padded with a blank), __TIME__ "hh:mm:ss".
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  int month = 1;
  for (int i = 0; i < 12; ++i)
    if (std::strncmp(date, kMonths + 3 * i, 3) == 0) month = i + 1;
  // A day below 10 has a blank as its first character: " 5" gives 0 * 10 + 5 = 5, "17" gives 1 *
  // 10 + 7 = 17.
  const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02d.%02d.%.4s %.8s", day, month, date + 7, __TIME__);
  return buf;
}

int DecimalValue(std::string_view digits) {
  int v = 0;
  for (char c : digits) {
    // Stops at the first other character, so "07" gives 7 and "4x" gives 4.
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool ParseBuildDate(std::string_view text, SSystemDateTime* out) {
  if (text.size() != 19 || !out) return false;
  *out = SSystemDateTime{};
  out->day = DecimalValue(text.substr(0, 2));
  out->month = DecimalValue(text.substr(3, 2));
  out->year = DecimalValue(text.substr(6, 4));
  out->hour = DecimalValue(text.substr(11, 2));
  out->minute = DecimalValue(text.substr(14, 2));
  out->second = DecimalValue(text.substr(17, 2));
  return true;
}

}  // namespace velmora::version
