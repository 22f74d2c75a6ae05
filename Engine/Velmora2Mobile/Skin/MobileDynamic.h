// CMobileDynamic: the mix-in that gives a control a timed transition (a sliding knob, an
// animator, a slide show, a fading panel). It owns a clock (engine units of 100 ns),
// computes the progress on every tick (CallMobileDynamic, from the owner's OnService) and
// reports it through virtual hooks that the owner overrides.
//
// Two modes:
//   two-state   the transition runs towards a target (true or false) over the duration
//               and reports values from 0 to the duration (towards true) or back (towards
//               false); reversing it halfway continues from the same point.
//   continuous  fade-in, hold, fade-out: levels 0 .. 256 (256 * t / I while t < I, 256
//               until D - O, then 256 * (D - t) / O, 0 from D on).
// While a transition runs, the owner is registered with the window's service hub
// (MobileDynamicListen / MobileDynamicUnlisten: id 0 when the fast tick flag is set, else
// id 1); the hub's reference keeps the owner alive meanwhile.
//
// The clock is an IVelmoraTimer made with the mix-in; SetDynamicClock replaces it (tests
// drive transitions on a clock of their own). No lock: the user-interface thread only.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraThread.h"

class CMobileDynamic {
 public:
  static constexpr int32_t kDefaultDuration = 2500000;  // 0.25 s

  CMobileDynamic();
  virtual ~CMobileDynamic();
  CMobileDynamic(const CMobileDynamic&) = delete;
  CMobileDynamic& operator=(const CMobileDynamic&) = delete;

  // ---- hooks (in this order) ----
  // A two-state transition starts towards target.
  virtual int MobileDynamicStart(bool target);
  // A two-state transition reached its end; true keeps it running.
  virtual bool MobileDynamicEnd(bool target);
  // The end state is reached or forced.
  virtual int MobileDynamicSet(bool target);
  // A running two-state transition was reversed.
  virtual int MobileDynamicChange(bool target);
  // A running transition is cancelled (default: MobileDynamicEnd (target)).
  virtual int MobileDynamicCancel(bool target);
  // Every tick, before the value is computed.
  virtual int MobileDynamicPreUpdate();
  // The reported value changed.
  virtual int MobileDynamicUpdate(bool target, int value);
  // The transition starts running: register with the hub (id 0 or 1).
  virtual int MobileDynamicListen() = 0;
  // The transition stops running: unregister.
  virtual int MobileDynamicUnlisten() = 0;
  // A continuous transition reached its end; true keeps it running.
  virtual bool MobileDynamicEnd();

  // ---- operations ----
  // Stops a running transition (cancel, unlisten); a duration, fade-in or fade-out below
  // 1 becomes 1. Returns the duration.
  int InitMobileDynamic(int duration, bool continuous, int fadeIn, int fadeOut, bool fastTick);
  // Two-state: starts or reverses the transition towards state; 0 in continuous mode.
  int SetMobileDynamicState(bool state);
  // Two-state: jumps to state at once (a running transition is cancelled).
  int ForceMobileDynamicState(bool state);
  // One tick.
  void CallMobileDynamic();
  // The clock's time capped at the duration.
  int GetDynamicTime();
  // Two-state: the time; continuous: the level 0 .. 256.
  int GetDynamicPos();
  // Continuous: shows from the current level (or `level` when higher), restarting the
  // hold of a panel already shown.
  void ShowMobileDynamic(int level);
  // Continuous: moves into the fade-out at the level shown now (no report, no start).
  void HideMobileDynamic();
  // Continuous: ends at once, without a report.
  void HideMobileDynamicIndirect();
  // Continuous: keeps a shown panel in its hold (1 when the clock was set back).
  int SupportMobileDynamic();
  // End of a continuous transition: false when it is not (or no longer) running.
  bool ManageDynamicFaceStop();

  void SetDynamicClock(IVelmoraTimer* clock);
  bool IsDynamicRunning() const { return m_running; }
  bool GetDynamicTarget() const { return m_target; }
  bool IsDynamicContinuous() const { return m_continuous; }
  bool IsDynamicFastTick() const { return m_fastTick; }
  int GetDynamicDuration() const { return m_duration; }
  int GetDynamicLastValue() const { return m_last; }

 private:
  int64_t ClockTime();
  void SetClock(int64_t t);

  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_clock;
  bool m_running = false;
  int32_t m_duration = kDefaultDuration;
  int32_t m_fadeIn = 0;
  int32_t m_fadeOut = 0;
  int32_t m_last = -1;
  bool m_target = false;
  bool m_continuous = false;
  bool m_fastTick = true;
};
