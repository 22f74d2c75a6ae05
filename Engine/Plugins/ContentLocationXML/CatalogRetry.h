// CCatalogRetry: how long a catalog whose load failed waits before it is asked for again
// in the background. 2 s after the first failure, twice as long after each failure that
// follows, at most 5 minutes; a load that succeeds starts again from nothing. Times are
// the caller's milliseconds (the locations use the system clock, ISystemDateTime); a
// clock set back before the last failure makes the attempt due at once.
//
// A plain value: its owner guards it (the location's mutex) and hands out copies.
#pragma once

#include <cstdint>

class CCatalogRetry {
 public:
  static constexpr int64_t kFirstDelayMs = 2000;
  static constexpr int64_t kLongestDelayMs = 5 * 60 * 1000;

  // The wait after `failures` failures in a row: 0 for none.
  static int64_t DelayMs(int failures);

  // A load failed at nowMs.
  void Failed(int64_t nowMs);
  // A load succeeded: no wait any more.
  void Succeeded() { *this = CCatalogRetry(); }

  // Failures in a row (counted up to the longest wait).
  int Failures() const { return m_failures; }
  // Whether the next attempt may be made at nowMs (always after a success).
  bool Due(int64_t nowMs) const;
  int64_t RetryAtMs() const { return m_failedAt + DelayMs(m_failures); }

 private:
  int m_failures = 0;
  int64_t m_failedAt = 0;
};
