// The calendar record and the date-and-time service (module "SystemDateTime", id 35).
// The service is stateless and reentrant; any thread may call it.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"

class IUString;
class VUString;

// Eight signed 32-bit fields; weekday 0 = Sunday. The last field is below the second:
// 0 from every operation except SystemTimeMillisecondsToSTime, which stores
// microseconds there.
struct SSystemDateTime {
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  int32_t day = 0;    // 1..31
  int32_t weekday = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;  // 0..60
  int32_t subSecond = 0;
};
static_assert(sizeof(SSystemDateTime) == 32);

class ISystemDateTime : public CInherits0 {
 public:
  // Milliseconds since 1970 UTC: of now for null (-1 when the clock fails), else of the
  // record read as local time plus its last field; 0x7FFFFFFFFFFFFFFF after 2037.
  virtual int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) = 0;
  // Splits ms in UTC; the last field receives (ms mod 1000) x 1000. 0.
  virtual int SystemTimeMillisecondsToSTime(int64_t ms, SSystemDateTime* out) = 0;
  // Now, in local time (local != 0) or UTC; -13 for null. 0.
  virtual int GetTime(SSystemDateTime* out, int local) = 0;
  // -2: the system clock is not set from here.
  virtual int SetTime(SSystemDateTime* record, int local) = 0;
  // Hours and minutes of the record's time of day; see CSystemDateTime.
  virtual VUString GetTimeFormat(const SSystemDateTime* record, IUString* style) = 0;
  // "Sun, 07 Mar 2010 08:05:09 GMT" from the fields as they are.
  virtual VUString SaveToString(const SSystemDateTime& record, bool unused) = 0;
  // Parses that form: 0, or -9 when the text does not match.
  virtual int LoadFromString(IUString* text, SSystemDateTime& out) = 0;
  // UTC -> local time (toLocal) or local time -> UTC, in place. 0.
  virtual int ConvertTime(SSystemDateTime& record, bool toLocal) = 0;
};
