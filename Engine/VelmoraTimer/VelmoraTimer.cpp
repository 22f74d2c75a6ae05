/*
 * Derives the timer's time from a clock reading and one stored base, with no ticking of its own.
 * GetTime scales the distance from the base by the speed, SetTime solves the same relation
 * backwards for the base, and SetSpeed chains the two so the reading carries over. At speed 0 the
 * base is the time itself.
 */
#include "Engine/VelmoraTimer/VelmoraTimer.h"

#include <sys/time.h>

#include <atomic>

#include "Engine/Common/VelmoraNumeric.h"

namespace {

std::atomic<CVelmoraTimer::TClock> g_defaultClock{nullptr};

}  // namespace

void CVelmoraTimer::SetDefaultClock(TClock clock) { g_defaultClock.store(clock); }

int64_t CVelmoraTimer::WallClock() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 10000000 + int64_t(tv.tv_usec) * 10;
}

CVelmoraTimer::CVelmoraTimer(TClock clock) : m_clock(clock ? clock : g_defaultClock.load()) {
  if (!m_clock) m_clock = &CVelmoraTimer::WallClock;
  SetTime(0);
}

int64_t CVelmoraTimer::GetTime() {
  if (m_speed == 0) return m_base;
  // Wrapping differences: the arithmetic is defined modulo 2^64.
  const int64_t elapsed = int64_t(uint64_t(Now()) - uint64_t(m_base));
  if (m_speed == kVelmoraTimerRealSpeed) return elapsed;
  return int64_t(uint64_t(elapsed) * uint64_t(int64_t(m_speed))) >> 8;
}

void CVelmoraTimer::SetTime(int64_t time) {
  if (m_speed == 0) {
    m_base = time;
  } else if (m_speed == kVelmoraTimerRealSpeed) {
    m_base = int64_t(uint64_t(Now()) - uint64_t(time));
  } else {
    // time * 256 / speed, exact through a 96-bit intermediate.
    const int64_t scaled = BaseMulFractionDLong(time, kVelmoraTimerRealSpeed, m_speed);
    // At speed 512, time 1000 puts the base 500 units back, which GetTime doubles to 1000.
    m_base = int64_t(uint64_t(Now()) - uint64_t(scaled));
  }
}

int CVelmoraTimer::SetSpeed(int32_t speed) {
  if (speed < 0 || speed > kVelmoraTimerMaxSpeed) return kVelmoraTimerBadSpeed;
  if (speed == m_speed) return 0;
  // Must be read before m_speed changes, or the old base would be scaled by the new speed.
  const int64_t t = GetTime();
  m_speed = speed;
  SetTime(t);
  return 0;
}
