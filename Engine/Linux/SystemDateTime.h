// The calendar record and the date-and-time functions under the engine's date service:
// now in UTC or local time, record <-> milliseconds since 1970, UTC <-> local time,
// the HTTP date text of RFC 1123 in both directions and a short clock text.
//
// Everything here is reentrant: the C library is used only through its _r functions,
// timegm reads a record as UTC, and nothing touches the environment ("TZ"), so a
// conversion on one thread never changes what another thread's local time reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/API/ISystemDateTime.h"

namespace velmora {

using ::SSystemDateTime;

namespace datetime {

inline constexpr int64_t kFarFuture = INT64_MAX;  // any record after 2037
inline constexpr int64_t kNoTime = -1;             // a time that cannot be had

// The current time split in local time or UTC; false when the clock cannot be read.
bool Now(SSystemDateTime* out, bool local);
// Milliseconds since 1970 UTC of now (gettimeofday), -1 on failure.
int64_t NowMilliseconds();
// A record read as local time (weekday ignored, daylight saving decided by the zone
// rules), in milliseconds plus the record's last field; kFarFuture after 2037; kNoTime
// for a record whose time (or milliseconds) no 64-bit count can hold.
int64_t LocalRecordToMilliseconds(const SSystemDateTime& record);
// Splits ms in UTC; the last field receives (ms mod 1000) x 1000.
void MillisecondsToRecord(int64_t ms, SSystemDateTime* out);
// Rewrites record from UTC to local time (toLocal) or from local time to UTC; the last
// field becomes 0. False (the record unchanged) when it does not name a representable
// time or the result's year does not fit the record.
bool ConvertTime(SSystemDateTime& record, bool toLocal);
// "Sun, 07 Mar 2010 08:05:09 GMT" from the fields as they are (no conversion).
std::u16string FormatRfc1123(const SSystemDateTime& record);
// Parses exactly that form; false (record partly filled) when the text does not match.
bool ParseRfc1123(std::u16string_view text, SSystemDateTime& out);
// Hours and minutes of the record: the locale's clock ("%X") for no style, "24" or
// "HH:MM:SS", else the 12-hour clock; the seconds are cut off.
std::u16string ClockText(const SSystemDateTime& record, std::u16string_view style, bool hasStyle);

}  // namespace datetime
}  // namespace velmora

#include "Engine/Common/VelmoraImplements.h"

// CSystemDateTime: the date-and-time service (module "SystemDateTime", id 35) over the
// functions above. No fields, no lock; any thread may call it.
class CSystemDateTime
    : public CImplements2<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) override;
  int SystemTimeMillisecondsToSTime(int64_t ms, SSystemDateTime* out) override;
  int GetTime(SSystemDateTime* out, int local) override;
  int SetTime(SSystemDateTime* record, int local) override;
  VUString GetTimeFormat(const SSystemDateTime* record, IUString* style) override;
  VUString SaveToString(const SSystemDateTime& record, bool unused) override;
  int LoadFromString(IUString* text, SSystemDateTime& out) override;
  int ConvertTime(SSystemDateTime& record, bool toLocal) override;

  const char* GetModuleName() override { return "SystemDateTime"; }
  unsigned int GetMainInterfaceID() override { return GID_ISystemDateTime; }
};
