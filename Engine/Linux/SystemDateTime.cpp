/*
 * Converts between calendar records, seconds or milliseconds since 1970, and text. The helpers at
 * the top translate a record to and from the C library's tm and check its answers; the datetime
 * functions build on them, and the CSystemDateTime methods at the end add null checks and turn the
 * outcomes into result codes or engine strings. No state is kept between calls, so each result
 * depends on the arguments, the clock, the time zone and the locale.
 */
#include "Engine/Linux/SystemDateTime.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "Engine/Common/Utf8Codec.h"

namespace velmora::datetime {

namespace {
// Both tables serve formatting and parsing, which keeps the date text English in any locale.
// Weekdays count from 0 for Sunday like tm_wday; a record's month is its index plus 1.
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// False when the split year does not fit the record (a year near INT32_MAX).
bool FromTm(const tm& t, SSystemDateTime* out) {
  const int64_t year = int64_t(t.tm_year) + 1900;
  if (year > INT32_MAX || year < INT32_MIN) return false;
  out->year = int32_t(year);
  out->month = t.tm_mon + 1;
  out->day = t.tm_mday;
  out->weekday = t.tm_wday;
  out->hour = t.tm_hour;
  out->minute = t.tm_min;
  out->second = t.tm_sec;
  out->subSecond = 0;
  return true;
}

// False when year - 1900 or month - 1 does not fit an int (records far outside the
// calendar); the C library then never sees them.
bool ToTm(const SSystemDateTime& r, tm* out) {
  // Widened first, because subtracting from a year near INT32_MIN would overflow an int.
  // Subtraction only lowers the value, so only the lower bound needs a test.
  const int64_t year = int64_t(r.year) - 1900;
  const int64_t month = int64_t(r.month) - 1;
  if (year < INT32_MIN || month < INT32_MIN) return false;
  tm t{};
  t.tm_year = int(year);
  t.tm_mon = int(month);
  t.tm_mday = r.day;
  t.tm_wday = r.weekday;
  t.tm_hour = r.hour;
  t.tm_min = r.minute;
  t.tm_sec = r.second;
  // A negative flag makes mktime work out daylight saving itself.
  t.tm_isdst = -1;
  *out = t;
  return true;
}

// mktime or timegm answer -1 both for one second before 1970 and for a time they cannot
// represent; on success they normalise the record to the time they return.
bool Representable(time_t seconds, const tm& normalised, bool local) {
  if (seconds != time_t(-1)) return true;
  // In UTC, -1 splits into 1969-12-31 23:59:59. If the normalised record holds those same fields,
  // -1 was a real answer; otherwise the conversion failed.
  tm check{};
  if (!(local ? localtime_r(&seconds, &check) : gmtime_r(&seconds, &check))) return false;
  return check.tm_year == normalised.tm_year && check.tm_mon == normalised.tm_mon &&
         check.tm_mday == normalised.tm_mday && check.tm_hour == normalised.tm_hour &&
         check.tm_min == normalised.tm_min && check.tm_sec == normalised.tm_sec;
}

// ASCII name comparison over three units.
bool NameIs(std::u16string_view text, size_t at, const char* name) {
  // The caller guarantees three units from at; ParseRfc1123 does so by checking the length first.
  for (size_t i = 0; i < 3; ++i)
    if (text[at + i] != static_cast<char16_t>(name[i])) return false;
  return true;
}

// A run of decimal digits; false at anything else.
bool Digits(std::u16string_view text, size_t at, size_t count, int32_t* value) {
  // Callers ask for at most four digits, so v cannot overflow. On failure *value keeps its old
  // content.
  int32_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = text[at + i];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  *value = v;
  return true;
}
}  // namespace

bool Now(SSystemDateTime* out, bool local) {
  time_t now = time(nullptr);
  tm t{};
  if (now == static_cast<time_t>(-1)) return false;
  if (!(local ? localtime_r(&now, &t) : gmtime_r(&now, &t))) return false;
  return FromTm(t, out);
}

int64_t NowMilliseconds() {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0) return -1;
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t LocalRecordToMilliseconds(const SSystemDateTime& record) {
  if (record.year > 2037) return kFarFuture;
  tm t{};
  if (!ToTm(record, &t)) return kNoTime;
  // mktime normalises t in place, and Representable needs that normalised form; the caller's
  // record stays as it was.
  const time_t seconds = mktime(&t);
  if (!Representable(seconds, t, true)) return kNoTime;
  int64_t ms = 0;
  if (__builtin_mul_overflow(int64_t(seconds), int64_t(1000), &ms) ||
      __builtin_add_overflow(ms, int64_t(record.subSecond), &ms))
    return kNoTime;
  return ms;
}

void MillisecondsToRecord(int64_t ms, SSystemDateTime* out) {
  // Floor division, so that times before 1970 keep a sub-second part in 0..999.
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  // For ms = -1 the division gives 0 and the remainder -1; this turns them into second -1 and 999,
  // that is 23:59:59 on 1969-12-31 with 999000 in the last field.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const time_t s = static_cast<time_t>(seconds);
  tm t{};
  // There is no return value to report a failure, so the caller then gets a default record instead
  // of a half-filled one.
  if (!gmtime_r(&s, &t) || !FromTm(t, out)) {
    *out = SSystemDateTime{};
    return;
  }
  // Must follow FromTm, which sets this field to 0.
  out->subSecond = static_cast<int32_t>(rest * 1000);
}

bool ConvertTime(SSystemDateTime& record, bool toLocal) {
  tm t{};
  if (!ToTm(record, &t)) return false;
  tm split{};
  // Built apart from record, so that a failure at any step leaves the caller's fields alone. The
  // weekday comes from the split time, not from the input: at UTC+2, Friday 23:30 becomes Saturday
  // 01:30.
  SSystemDateTime result;
  if (toLocal) {
    // The input is UTC, which has no daylight saving, so the -1 from ToTm is replaced.
    t.tm_isdst = 0;
    const time_t seconds = timegm(&t);
    if (!Representable(seconds, t, false) || !localtime_r(&seconds, &split)) return false;
  } else {
    const time_t seconds = mktime(&t);
    if (!Representable(seconds, t, true) || !gmtime_r(&seconds, &split)) return false;
  }
  if (!FromTm(split, &result)) return false;
  record = result;
  return true;
}

std::u16string FormatRfc1123(const SSystemDateTime& r) {
  // Weekday and month outside their ranges are outside the contract; they give "???"
  // rather than a read past the name tables.
  const char* day = (r.weekday >= 0 && r.weekday < 7) ? kWeekdays[r.weekday] : "???";
  const char* month = (r.month >= 1 && r.month <= 12) ? kMonths[r.month - 1] : "???";
  // Five numbers of at most 11 characters plus 17 fixed ones make 72, so any field values fit.
  char buf[96];
  int n = std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d GMT", day,
                        static_cast<int>(r.day), month, static_cast<int>(r.year),
                        static_cast<int>(r.hour), static_cast<int>(r.minute),
                        static_cast<int>(r.second));
  if (n < 0) return std::u16string();
  if (n >= static_cast<int>(sizeof(buf))) n = sizeof(buf) - 1;
  return std::u16string(buf, buf + n);
}

bool ParseRfc1123(std::u16string_view text, SSystemDateTime& out) {
  // Every read below uses a fixed offset, and this check keeps them all in bounds. In "Sun, 07 Mar
  // 2010 08:05:09 GMT" the day starts at 5, the month at 8, the year at 12, the hour at 17 and GMT
  // at 26.
  if (text.size() != 29) return false;
  if (!NameIs(text, 26, "GMT")) return false;
  int weekday = -1;
  for (int i = 0; i < 7 && weekday < 0; ++i)
    if (NameIs(text, 0, kWeekdays[i])) weekday = i;
  if (weekday < 0) return false;
  out.weekday = weekday;
  if (!Digits(text, 5, 2, &out.day)) return false;
  int month = -1;
  for (int i = 0; i < 12 && month < 0; ++i)
    if (NameIs(text, 8, kMonths[i])) month = i;
  if (month < 0) return false;
  out.month = month + 1;
  if (!Digits(text, 12, 4, &out.year)) return false;
  if (!Digits(text, 17, 2, &out.hour) || text[19] != u':' || !Digits(text, 20, 2, &out.minute) ||
      text[22] != u':' || !Digits(text, 23, 2, &out.second))
    return false;
  out.subSecond = 0;
  return true;
}

std::u16string ClockText(const SSystemDateTime& record, std::u16string_view style, bool hasStyle) {
  // 14:05:09 gives "02:05" in the 12-hour form, and "14:05" where the locale's clock is HH:MM:SS.
  const bool localeClock = !hasStyle || style == u"24" || style == u"HH:MM:SS";
  tm t{};
  if (!ToTm(record, &t)) return std::u16string();
  char buf[101];
  size_t n = strftime(buf, sizeof(buf), localeClock ? "%X" : "%I:%M:%S", &t);
  if (n == 0) return std::u16string();
  // UTF-8 never decodes to more UTF-16 units than it has bytes, so n units are enough room; the
  // resize then trims to what was written.
  std::u16string out(n, u'\0');
  bool complete = false;
  int units = Utf8ToUtf16(buf, static_cast<int>(n), out.data(), &complete);
  out.resize(static_cast<size_t>(units));
  if (out.size() > 3) out.resize(out.size() - 3);
  return out;
}

}  // namespace velmora::datetime

// ---- CSystemDateTime ----

#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/PlatformResults.h"

using namespace velmora;
using namespace velmora::platform;

// A null record asks for the current time; otherwise the record is read as local time.
int64_t CSystemDateTime::GetSystemTimeMilliseconds(const SSystemDateTime* record) {
  return record ? datetime::LocalRecordToMilliseconds(*record) : datetime::NowMilliseconds();
}

int CSystemDateTime::SystemTimeMillisecondsToSTime(int64_t ms, SSystemDateTime* out) {
  if (!out) return kInvalidArgument;
  datetime::MillisecondsToRecord(ms, out);
  return kOK;
}

int CSystemDateTime::GetTime(SSystemDateTime* out, int local) {
  if (!out) return kInvalidArgument;
  return datetime::Now(out, local != 0) ? kOK : kSystemError;
}

int CSystemDateTime::SetTime(SSystemDateTime*, int) { return kNotSupported; }

VUString CSystemDateTime::GetTimeFormat(const SSystemDateTime* record, IUString* style) {
  if (!record) return VUString();
  // A null style and an empty one differ: null selects the locale's clock, while an empty string
  // matches neither known style and gives the 12-hour clock.
  const std::u16string text =
      style ? datetime::ClockText(*record, std::u16string_view(style->m_pText, static_cast<size_t>(style->m_iLength)), true)
            : datetime::ClockText(*record, std::u16string_view(), false);
  return CStringOperator::UFromBuffer(text.data(), static_cast<int>(text.size()));
}

// The text says GMT whatever the record holds, so a local record has to go through ConvertTime
// first.
VUString CSystemDateTime::SaveToString(const SSystemDateTime& record, bool) {
  const std::u16string text = datetime::FormatRfc1123(record);
  return CStringOperator::UFromBuffer(text.data(), static_cast<int>(text.size()));
}

// Null and malformed text give the same code. After a parse error out may hold some new fields,
// since they are stored as they are matched.
int CSystemDateTime::LoadFromString(IUString* text, SSystemDateTime& out) {
  if (!text) return kParseError;
  return datetime::ParseRfc1123(std::u16string_view(text->m_pText, static_cast<size_t>(text->m_iLength)), out)
             ? kOK
             : kParseError;
}

int CSystemDateTime::ConvertTime(SSystemDateTime& record, bool toLocal) {
  return datetime::ConvertTime(record, toLocal) ? kOK : kSystemError;
}
