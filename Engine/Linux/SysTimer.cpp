/*
 * Reads the real-time clock, cutting nanoseconds to microseconds, and gives spinning waits their
 * short sleep and thread identity.
 */
#include "Engine/Linux/SysTimer.h"

#include <pthread.h>
#include <time.h>

int64_t CSysTimer::GetGlobalTime() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return FromSecondsMicros(int64_t(t.tv_sec), int64_t(t.tv_nsec / 1000));
}

int VelmoraAtomicWait() {
  timespec t{0, 1000000};
  return nanosleep(&t, nullptr);
}

uintptr_t VelmoraAtomicThreadID() { return uintptr_t(pthread_self()); }
