// The registry of platform thread objects (CVelmoraThreadManager, id 41, a shared module).
//
// Every platform thread object registers itself when it is constructed and unregisters
// after joining its thread; the services object forwards its thread-registry operations
// here and calls WaitForThreads at stop. Names are borrowed pointers that their owner
// keeps alive while the thread is registered. Every operation locks the manager; any
// thread may call them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

// Writes a diagnostic line of the kernel (a wait that takes long at shutdown) to the engine
// log, or to the standard error stream while no log is offered. Any thread.
void VelmoraKernelDiagnostic(const std::string& line);
// Sends those lines to sink instead (tests read them); null restores the log. Returns the
// sink that was set before.
typedef void (*PFNVelmoraDiagnosticSink)(const std::string& line);
PFNVelmoraDiagnosticSink SetVelmoraKernelDiagnosticSink(PFNVelmoraDiagnosticSink sink);

// How often a wait without a time limit reports that it is still waiting.
inline constexpr int kVelmoraStillWaitingMs = 5000;

// Tells a long wait when to report itself: once the interval has passed since it was
// made, then every interval, on the monotonic clock.
class CVelmoraStillWaiting {
 public:
  explicit CVelmoraStillWaiting(int intervalMs);
  // True when a report is due now; *seconds receives the whole seconds waited so far.
  bool Due(int64_t* seconds);

 private:
  int64_t m_start;
  int64_t m_next;
  int64_t m_interval;
};

class CVelmoraThreadManager
    : public CImplements2<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraThreadManager();

  // Appends the thread with no name (the same thread twice gives two entries).
  int RegisterThread(IVelmoraThread* thread) override;
  // Names the thread's first entry; -1 when it is not registered.
  int SetThreadName(IVelmoraThread* thread, const char* name) override;
  // Removes the thread's first entry; -1 when it is not registered.
  int UnregisterThread(IVelmoraThread* thread) override;
  // Returns when no thread is registered, polling every 10 ms without a time limit. After
  // 5 s, and every 5 s after that, one line naming the threads still registered is
  // written (VelmoraKernelDiagnostic), so that a hang at shutdown can be diagnosed.
  int WaitForThreads(CVelmoraDebug* debug) override;
  // The interval of those lines in ms (tests shorten it).
  void SetStillWaitingInterval(int ms) { m_stillWaitingMs = ms; }
  int UpdateKernel() override;

  const char* GetModuleName() override { return "VelmoraThreadManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraThreadManager; }
  int GetModuleHeaping() override { return 2; }

  // Number of registered entries (for tests and reports).
  int GetCount();
  // Number of registered entries carrying exactly this name.
  int CountNamed(const char* name);

 private:
  struct SEntry {
    IVelmoraThread* thread;
    const char* name;
  };
  std::vector<SEntry> m_threads;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  std::atomic<int> m_stillWaitingMs{kVelmoraStillWaitingMs};
};
