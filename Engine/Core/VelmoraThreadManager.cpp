#include "Engine/Core/VelmoraThreadManager.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Common/VelmoraModuleRegistrar.h"

void VelmoraKernelDiagnostic(const std::string& line) {
  const std::u16string wide(line.begin(), line.end());  // the lines are ASCII
  const char16_t* lines[1] = {wide.c_str()};
  PFNVelmoraKernelLog log = VelmoraKernelLog();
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
  constexpr int kReportEveryPolls = 500;  // 5 s of 10 ms polls
  for (int polls = 1;; ++polls) {
    std::string still;
    {
      CAutoLock lock(m_mutex);
      if (m_threads.empty()) return 0;
      if (polls % kReportEveryPolls == 0)
        for (const SEntry& e : m_threads) {
          if (!still.empty()) still += ", ";
          still += e.name ? e.name : "(unnamed)";
        }
    }
    if (!still.empty())
      VelmoraKernelDiagnostic("WaitForThreads: still running after " + std::to_string(polls / 100) + " s: " + still);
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
