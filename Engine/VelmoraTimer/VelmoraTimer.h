// The engine's settable, speed-changeable clock (IVelmoraTimer, id 23).
//
// Time is in 100-ns units. A new timer runs at real speed (256 in 24.8 fixed point) from
// time 0 at its construction. SetSpeed changes the rate without a jump in time: 0 freezes
// it, 512 runs it at double speed, up to 25,600 (100 times real time); anything outside
// 0..25,600 gives -13. The services object keeps one timer as the global time.
//
// No lock: SetTime and SetSpeed are called by the owner while no other thread reads
// this timer; GetTime may be called from any thread otherwise.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

// Result of SetSpeed for a speed outside 0..25,600.
inline constexpr int kVelmoraTimerBadSpeed = -13;
inline constexpr int32_t kVelmoraTimerRealSpeed = 256;
inline constexpr int32_t kVelmoraTimerMaxSpeed = 25600;

class CVelmoraTimer : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  // The wall clock the timer scales: 100-ns units since 1970 (a test may pass its own).
  typedef int64_t (*TClock)();

  explicit CVelmoraTimer(TClock clock = nullptr);

  void SetTime(int64_t time) override;
  int SetSpeed(int32_t speed) override;
  int64_t GetTime() override;

  // The platform wall clock: 100-ns units since 1970-01-01 00:00:00 UTC.
  static int64_t WallClock();
  // Test seam: the clock of timers made from now on without one of their own (including
  // the services object's global timer); null restores the wall clock.
  static void SetDefaultClock(TClock clock);

 private:
  int64_t Now() const { return m_clock(); }

  TClock m_clock;
  // Running: the wall-clock instant of timer time 0 (scaled); stopped: the frozen time.
  int64_t m_base = 0;
  int32_t m_speed = kVelmoraTimerRealSpeed;
};
