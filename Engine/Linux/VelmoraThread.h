// CVelmoraThread: one operating-system thread running an IVelmoraThreadRunnable.
//
// Created by id 15 through the services object; it registers itself with the services'
// thread registry on construction and unregisters on destruction. Every operation may be
// called from any thread. The running flag (IsFinished returns 1 while it is set) is set
// by a successful RunThread and cleared by FinishThread or when the body returns.
//
// Threads start with the scheduling they inherit, so that they start for an ordinary
// user; priorities 4 and 5 ask for round-robin scheduling (80 and 99) and a refusal
// (EPERM) is ignored.
//
// Destroying the object clears the running flag and joins the thread, so dropping the
// last reference blocks until the body has returned; the body must poll IsFinished. If
// the last reference is dropped on the thread itself, the thread is detached instead of
// joined: the body touches nothing of the object after its runnable returns.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraThread : public CImplements1<IVelmoraThread, CVIDTemplate<GID_IVelmoraThread>, CVelmoraObject> {
 public:
  CVelmoraThread();
  ~CVelmoraThread() override;

  int SetPriority(unsigned int priority) override;
  int GetPriority() override;
  int RunThread(IVelmoraThreadRunnable* runnable, void* context, unsigned int priority, const char* name) override;
  int IsFinished() override;
  int WaitForTermination(int ms) override;
  int FinishThread() override;
  int ForceKill() override { return 0; }

  // The scheduling an engine priority asks for: policy and priority.
  static void PriorityToSchedule(unsigned int priority, int* policy, int* schedPriority);

 private:
  struct SControl {
    std::atomic<bool> running{false};
  };
  struct SStart;
  static void* ThreadBody(void* start);
  void ApplyPriority();

  pthread_t m_thread{};
  bool m_unjoined = false;  // a thread was started and not joined yet
  void* m_context = nullptr;
  IVelmoraThreadRunnable* m_runnable = nullptr;
  std::shared_ptr<SControl> m_control = std::make_shared<SControl>();
  unsigned int m_priority = 3;
};
