#include "Engine/Linux/Sleep.h"

#include <time.h>

#include <chrono>

int CSleep::Sleep(int ms) {
  if (ms < 0) return -1;
  timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = long(ms % 1000) * 1000000L;
  return nanosleep(&t, nullptr);
}

int CSleep::Wait(int ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_signalled) {
    // Spurious wake-ups are waited out; the steady clock keeps a time-out honest when the
    // wall clock is set.
    const unsigned generation = m_generation;
    auto woken = [&] { return m_signalled || m_generation != generation; };
    if (ms < 0)
      m_cond.wait(lock, woken);
    else
      m_cond.wait_for(lock, std::chrono::milliseconds(ms), woken);
  }
  m_signalled = false;
  return 0;
}

int CSleep::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_signalled = true;
    ++m_generation;
  }
  m_cond.notify_all();
  return 0;
}
