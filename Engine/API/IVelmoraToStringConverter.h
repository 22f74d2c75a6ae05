// Short display texts of values (IVelmoraToStringConverter, id 122, one shared
// instance): sizes and bit rates with 1024-based units, times, intervals, dates, speed
// ratios, rectangles, fixed-point values and the start of a data buffer. The unit words
// are translated once, when the module is made. No operation fails; any thread.
#pragma once

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraToStringConverter : public CInherits0 {
 public:
  virtual VUString ConvertSizeToString(long long size) = 0;        // 1.5 KB, 1023 Bytes
  virtual VUString ConvertBitrateToString(long long rate) = 0;     // 5.0 MBPS
  virtual VUString ConvertRectangle(SRect rect) = 0;               // {0, 0, 320, 240}
  virtual VUString ConvertPoint1(fixpoint<8> value) = 0;           // 1.5
  virtual VUString ConvertTime(long long t, bool unused) = 0;      // [H:]MM:SS, "-" below 0
  virtual VUString ConvertFileSize(unsigned long long size) = 0;   // "-" for 0
  virtual VUString ConvertSpeed(long long base, long long value) = 0;  // value / base, 1.5
  // The record's time of day plus offset (100-ns units) in the locale's 24-hour form,
  // or with " AM"/" PM" in twelve-hour mode; "-" for no record or a negative offset.
  virtual VUString ConvertDateTime(const SSystemDateTime* record, long long offset, bool twelveHours) = 0;
  // Appends [H:]MM[:SS][ hours|min] of t (100-ns units).
  virtual void TimeToString(CStrBufBase& out, long long t, bool unit, bool seconds) = 0;
  virtual VUString TimeIntervalToString(long long t, VUString daySuffix) = 0;  // 1d 02:03:04
  virtual VUString DateToStr(long long ms) = 0;                    // 2010.03.07 (UTC); now for ms <= 0
  // The first limit bytes as text, controls as spaces, "[...]" when cut.
  virtual VUString DataToUStringTrunc(IVelmoraDataBuffer* data, int limit) = 0;
  virtual VUString NormalizeMistakes(IUString* text) = 0;          // lower case
};
typedef Var<IVelmoraToStringConverter, CVIDTemplate<GID_IVelmoraToStringConverter>> VVelmoraToStringConverter;
