// The platform wall clock and the spin-wait helpers.
#pragma once

#include <cstdint>

class CSysTimer {
 public:
  // Wall-clock time in 100-ns units since 1970-01-01 00:00:00 UTC, at microsecond
  // resolution. It jumps when the system clock is set.
  static int64_t GetGlobalTime();
  // seconds x 10,000,000 + microseconds x 10.
  static int64_t FromSecondsMicros(int64_t seconds, int64_t micros) { return seconds * 10000000 + micros * 10; }
};

// Sleeps 1 ms: the back-off step of a spinning wait. Returns nanosleep's result.
int VelmoraAtomicWait();
// The identity of the calling thread.
uintptr_t VelmoraAtomicThreadID();
