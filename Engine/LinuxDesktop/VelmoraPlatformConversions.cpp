/*
 * Converts rectangles, points, sizes, colours and times between the engine's values and
 * floating-point or calendar forms, and prints engine strings. SRectFromFloatRect is built on the
 * point and size helpers, which both go through Truncate, so out-of-range floats are handled in
 * one place.
 */
#include "Engine/LinuxDesktop/VelmoraPlatformConversions.h"

#include <cstdio>

#include "Engine/API/VelmoraString.h"

namespace velmora {

SFloatRect FloatRectFromSRect(const SRect& r) {
  SFloatRect f;
  f.origin = {static_cast<float>(r.left), static_cast<float>(r.top)};
  // Widened to 64 bits before subtracting, since the difference can exceed 32 bits: left
  // -2000000000 and right 2000000000 give 4000000000.
  f.size = {static_cast<float>(static_cast<int64_t>(r.right) - r.left),
            static_cast<float>(static_cast<int64_t>(r.bottom) - r.top)};
  return f;
}

SRect SRectFromFloatRect(const SFloatRect& f) {
  const SPoint o = SPointFromFloatPoint(f.origin);
  const SSize s = SSizeFromFloatSize(f.size);
  SRect r;
  r.left = o.x;
  r.top = o.y;
  // Unsigned addition wraps where a signed sum would be undefined on overflow. As each part is
  // truncated first, x 1.6 and width 2.6 give right 3, not 4.
  r.right = static_cast<int32_t>(static_cast<uint32_t>(s.width) + static_cast<uint32_t>(o.x));
  r.bottom = static_cast<int32_t>(static_cast<uint32_t>(s.height) + static_cast<uint32_t>(o.y));
  return r;
}

SFloatRect SRectToInvertedFloatRect(const SRect& r, int height) {
  SFloatRect f = FloatRectFromSRect(r);
  f.origin.y = static_cast<float>(static_cast<int64_t>(height) - r.bottom);
  return f;
}

SFloatPoint FloatPointFromSPoint(const SPoint& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
SFloatSize FloatSizeFromSSize(const SSize& s) { return {static_cast<float>(s.width), static_cast<float>(s.height)}; }

namespace {
// Truncation toward zero that saturates instead of overflowing on huge or NaN values.
int32_t Truncate(float v) {
  // NaN is the only value unequal to itself; converting it to an integer would be undefined, so it
  // becomes 0.
  if (!(v == v)) return 0;
  // The literal rounds to 2147483648.0f, so >= catches every float too large for the cast below.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}
}  // namespace

SPoint SPointFromFloatPoint(const SFloatPoint& p) { return SPoint{Truncate(p.x), Truncate(p.y)}; }
SSize SSizeFromFloatSize(const SFloatSize& s) { return SSize{Truncate(s.width), Truncate(s.height)}; }

SFloatColor FloatColorFromRGBColor(uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, ((c >> 24) & 0xFF) / 255.0f};
}

SSystemDateTime SSystemDateTimeFromTimeSpec(const timespec& t) {
  SSystemDateTime r;
  tm split{};
  // When the time has no calendar form, the caller gets the record as default-constructed.
  if (!gmtime_r(&t.tv_sec, &split)) return r;
  // tm counts years from 1900 and months from 0, hence both offsets; the weekday keeps tm's 0 for
  // Sunday.
  r.year = split.tm_year + 1900;
  r.month = split.tm_mon + 1;
  r.day = split.tm_mday;
  r.weekday = split.tm_wday;
  r.hour = split.tm_hour;
  r.minute = split.tm_min;
  r.second = split.tm_sec;
  r.subSecond = static_cast<int32_t>(t.tv_nsec / 1000);
  return r;
}

void PrintString(IString* s) { std::fputs(s ? s->m_pText : "NULL", stderr); }

void PrintUString(IUString* s) {
  if (!s) {
    std::fputs("NULL", stderr);
    return;
  }
  VString text = CStringOperator::UConvertBuffer(s->m_pText, 0, s->m_iLength);
  std::fputs(text.get() ? text.Text() : "", stderr);
}

}  // namespace velmora
