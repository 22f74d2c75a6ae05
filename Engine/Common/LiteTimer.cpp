/*
 * Measures elapsed time from a stored start, with kVelmoraNoTime marking a timer not yet started.
 */
#include "Engine/Common/LiteTimer.h"

#include "Engine/Common/VelmoraClock.h"

void CLiteTimer::Reset() { m_start = VelmoraGlobalTime(); }

int64_t CLiteTimer::GetTime(bool reset) {
  const int64_t now = VelmoraGlobalTime();
  const int64_t elapsed = IsSet() ? int64_t(uint64_t(now) - uint64_t(m_start)) : kVelmoraNoTime;
  if (reset) m_start = now;
  return elapsed;
}

bool CLiteTimer::CheckTimeout(int64_t timeout, bool reset) {
  const int64_t now = VelmoraGlobalTime();
  bool due = !IsSet();
  if (!due) {
    const uint64_t d = uint64_t(now) - uint64_t(m_start);
    // Start 1000 and now 400 differ by -600, so the magnitude is 600 and a timeout of 500 is due.
    const uint64_t magnitude = int64_t(d) < 0 ? uint64_t(0) - d : d;
    due = timeout <= 0 || magnitude >= uint64_t(timeout);
  }
  if (due && reset) m_start = now;
  return due;
}
