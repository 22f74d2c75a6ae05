// A running median of the last few values put in (jitter and rate smoothing).
//
// Plain class, no locking: its owner serialises the calls.
#pragma once

#include <cstdint>

#include "Engine/Common/LiteArray.h"

class CVelmoraMedian {
 public:
  static constexpr int kNoValue = INT32_MIN;

  // Window length; the window is trimmed at the next call that checks it.
  void SetDuration(int n) { m_duration = n; }
  // Appends v as the newest value, then trims the window.
  void PutValue(int v);
  // The median of the window (the upper middle value for an even count), cached until
  // the window changes; kNoValue when the window is empty.
  int GetFilteredValue();

 private:
  // Drops the oldest values beyond the window length.
  void CheckExt();

  velmora::CLiteArray<int32_t> m_work{0, velmora::kLiteScratch | velmora::kLiteKeepBelow2MiB};  // sort scratch
  velmora::CLiteArray<int32_t> m_window{0, velmora::kLiteKeepBelow2MiB};  // oldest first
  int32_t m_duration = 3;
  int32_t m_median = kNoValue;
};
