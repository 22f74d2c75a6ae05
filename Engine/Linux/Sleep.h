// CSleep: a sleep-and-wake event (id 29). Sleep(ms) suspends the caller for the time
// given, not shortened by Wake. Wait(ms) returns once the event is signalled or ms have
// passed (ms < 0: no limit), and leaves the event clear; a Wake before any Wait is
// remembered, and a Wake releases every waiter present at that moment. Any thread may
// call any operation; the object must not be destroyed while a thread waits on it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CSleep : public CImplements1<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>, CVelmoraObject> {
 public:
  int Sleep(int ms) override;
  int Wait(int ms) override;
  int Wake() override;

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_signalled = false;
  unsigned m_generation = 0;  // counts Wakes, so that every waiter present at one returns
};
