// A light stopwatch on the engine clock (VelmoraGlobalTime, 100-ns units).
//
// One 64-bit field; plain class, no locking: its owner serialises the calls.
#pragma once

#include <cstdint>

#include "Engine/Common/VelmoraNumeric.h"

class CLiteTimer {
 public:
  // Start = now.
  void Reset();
  // Time since the start, or kVelmoraNoTime when the timer is unset; with reset the
  // start becomes now in both cases.
  int64_t GetTime(bool reset);
  // True when the timer is unset or at least timeout has passed in either direction
  // (a clock that went back by the timeout counts); on true, with reset, start = now.
  bool CheckTimeout(int64_t timeout, bool reset);

  bool IsSet() const { return m_start != kVelmoraNoTime; }

 private:
  int64_t m_start = kVelmoraNoTime;
};
