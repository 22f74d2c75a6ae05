/*
 * Keeps a locked list of platform thread objects and lets shutdown block until that list is empty.
 * Threads enter and leave through the register and unregister calls, while the wait loop polls the
 * same list and writes a diagnostic line when its timer says one is due. Such a line goes to a
 * replaceable process-wide sink, or else to the engine log or standard error.
 */
#include "Engine/Core/VelmoraThreadManager.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Common/VelmoraModuleRegistrar.h"

namespace {
std::atomic<PFNVelmoraDiagnosticSink> g_diagnosticSink{nullptr};

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

PFNVelmoraDiagnosticSink SetVelmoraKernelDiagnosticSink(PFNVelmoraDiagnosticSink sink) {
  return g_diagnosticSink.exchange(sink);
}

// The step is held at 1 ms or more, since Due adds it in a loop that a zero or negative step would
// never leave.
CVelmoraStillWaiting::CVelmoraStillWaiting(int intervalMs)
    : m_start(MonotonicMs()), m_next(m_start + intervalMs), m_interval(intervalMs > 0 ? intervalMs : 1) {}

// Leaves *seconds alone when nothing is due. Missed deadlines collapse into one report: with a
// 5000 ms interval and a call 12300 ms after the start, the next deadline moves from 5000 to 15000
// and *seconds is 12.
bool CVelmoraStillWaiting::Due(int64_t* seconds) {
  const int64_t now = MonotonicMs();
  if (now < m_next) return false;
  while (m_next <= now) m_next += m_interval;
  *seconds = (now - m_start) / 1000;
  return true;
}

void VelmoraKernelDiagnostic(const std::string& line) {
  if (PFNVelmoraDiagnosticSink sink = g_diagnosticSink.load()) {
    sink(line);
    return;
  }
  const std::u16string wide(line.begin(), line.end());  // the lines are ASCII
  const char16_t* lines[1] = {wide.c_str()};
  PFNVelmoraKernelLog log = VelmoraKernelLog();
  // A log that is absent or returns zero lets the line fall through to standard error.
  if (log && log(lines, 1)) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

CVelmoraThreadManager::CVelmoraThreadManager() : m_sleep(VelmoraCreate) {}

int CVelmoraThreadManager::RegisterThread(IVelmoraThread* thread) {
  CAutoLock lock(m_mutex);
  m_threads.push_back({thread, nullptr});
  return 0;
}

int CVelmoraThreadManager::SetThreadName(IVelmoraThread* thread, const char* name) {
  CAutoLock lock(m_mutex);
  for (SEntry& e : m_threads)
    if (e.thread == thread) {
      e.name = name;
      return 0;
    }
  return -1;
}

int CVelmoraThreadManager::UnregisterThread(IVelmoraThread* thread) {
  CAutoLock lock(m_mutex);
  for (size_t i = 0; i < m_threads.size(); ++i)
    if (m_threads[i].thread == thread) {
      m_threads.erase(m_threads.begin() + std::ptrdiff_t(i));
      return 0;
    }
  return -1;
}

int CVelmoraThreadManager::GetCount() {
  CAutoLock lock(m_mutex);
  return int(m_threads.size());
}

int CVelmoraThreadManager::CountNamed(const char* name) {
  CAutoLock lock(m_mutex);
  int n = 0;
  for (const SEntry& e : m_threads)
    if (e.name && name && std::strcmp(e.name, name) == 0) ++n;
  return n;
}

int CVelmoraThreadManager::WaitForThreads(CVelmoraDebug*) {
  CVelmoraStillWaiting report(m_stillWaitingMs.load());
  for (;;) {
    std::string still;
    int64_t seconds = 0;
    {
      // Names are copied into the string under the lock, because a borrowed pointer need not
      // outlive the registration. Writing and sleeping happen after the lock is released, so
      // UnregisterThread can get in and empty the list.
      CAutoLock lock(m_mutex);
      if (m_threads.empty()) return 0;
      if (report.Due(&seconds))
        for (const SEntry& e : m_threads) {
          if (!still.empty()) still += ", ";
          still += e.name ? e.name : "(unnamed)";
        }
    }
    if (!still.empty())
      VelmoraKernelDiagnostic("WaitForThreads: still running after " + std::to_string(seconds) + " s: " + still);
    if (m_sleep) {
      m_sleep->Sleep(10);
    } else {
      timespec ts{0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
  }
}

int CVelmoraThreadManager::UpdateKernel() {
  CAutoLock lock(m_mutex);
  return 0;
}
