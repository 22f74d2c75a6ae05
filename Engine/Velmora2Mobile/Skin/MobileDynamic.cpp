/*
 * Turns clock time into transition values and reports each change through virtual hooks. Starting
 * a transition sets the clock and registers the owner, whose ticks then call CallMobileDynamic
 * until the end hook lets it stop. Reversing, showing and hiding work by moving the clock to the
 * time that matches the wanted value, so no separate progress is stored.
 */
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"

namespace {

// a * b / c with a 64-bit product, truncated toward zero; 0 for c = 0.
int32_t MulFraction(int64_t a, int64_t b, int64_t c) { return c ? int32_t(a * b / c) : 0; }

}  // namespace

CMobileDynamic::CMobileDynamic() : m_clock(VelmoraCreate) {}

CMobileDynamic::~CMobileDynamic() = default;

int CMobileDynamic::MobileDynamicStart(bool) { return 0; }
bool CMobileDynamic::MobileDynamicEnd(bool) { return false; }
int CMobileDynamic::MobileDynamicSet(bool) { return 0; }
int CMobileDynamic::MobileDynamicChange(bool) { return 0; }
int CMobileDynamic::MobileDynamicCancel(bool target) {
  MobileDynamicEnd(target);
  return 0;
}
int CMobileDynamic::MobileDynamicPreUpdate() { return 0; }
int CMobileDynamic::MobileDynamicUpdate(bool, int) { return 0; }
bool CMobileDynamic::MobileDynamicEnd() { return false; }

void CMobileDynamic::SetDynamicClock(IVelmoraTimer* clock) { m_clock = clock; }

int64_t CMobileDynamic::ClockTime() { return m_clock ? m_clock->GetTime() : 0; }

void CMobileDynamic::SetClock(int64_t t) {
  if (m_clock) m_clock->SetTime(t);
}

int CMobileDynamic::InitMobileDynamic(int duration, bool continuous, int fadeIn, int fadeOut, bool fastTick) {
  m_fastTick = fastTick;
  // The running transition is cancelled under its old settings, before the new ones are stored.
  if (m_running) {
    MobileDynamicCancel(m_target);
    MobileDynamicUnlisten();
    m_running = false;
  }
  m_continuous = continuous;
  m_fadeIn = fadeIn < 1 ? 1 : fadeIn;
  m_fadeOut = fadeOut < 1 ? 1 : fadeOut;
  m_duration = duration < 1 ? 1 : duration;
  return m_duration;
}

int CMobileDynamic::GetDynamicTime() {
  const int64_t t = ClockTime();
  // Capped before it is narrowed, so a clock far past the end cannot overflow the 32-bit result.
  return int32_t(t < m_duration ? t : int64_t(m_duration));
}

int CMobileDynamic::GetDynamicPos() {
  const int32_t t = GetDynamicTime();
  if (!m_continuous) return t;
  const int64_t d = m_duration;
  // With a duration of 1000, fade-in 100 and fade-out 200, time 50 gives 128, times 100 to 799
  // give 256, and time 900 gives 128 again.
  if (t < m_fadeIn) return MulFraction(256, t, m_fadeIn);
  if (t < d - m_fadeOut) return 256;
  if (t >= d) return 0;
  return MulFraction(256, d - t, m_fadeOut);
}

int CMobileDynamic::SetMobileDynamicState(bool state) {
  if (m_continuous) return 0;
  if (state == m_target) return state ? 1 : 0;
  m_target = state;
  // With a duration of 1000 reversed at 300 towards false, the clock moves to 700, and
  // CallMobileDynamic reports 1000 - 700 = 300, so the value does not jump.
  if (m_running) {
    // Reversal: continue from the same point towards the other end.
    SetClock(int64_t(m_duration) - GetDynamicTime());
    return MobileDynamicChange(m_target);
  }
  // No reported value is -1, so the first tick always reports, even a value of 0.
  m_last = -1;
  m_running = true;
  SetClock(0);
  MobileDynamicStart(m_target);
  return MobileDynamicListen();
}

int CMobileDynamic::ForceMobileDynamicState(bool state) {
  if (m_continuous) return 0;
  const bool old = m_target;
  m_target = state;
  int result = 0;
  if (m_running) {
    MobileDynamicCancel(state);
    m_running = false;
    result = MobileDynamicUnlisten();
  }
  if (state == old) return result;
  return MobileDynamicSet(m_target);
}

void CMobileDynamic::CallMobileDynamic() {
  if (m_continuous) {
    MobileDynamicPreUpdate();
    const int v = GetDynamicPos();
    if (v != m_last) {
      MobileDynamicUpdate(m_target, v);
      m_last = v;
    }
    ManageDynamicFaceStop();
    return;
  }
  if (!m_running) return;
  MobileDynamicPreUpdate();
  const int t = GetDynamicTime();
  const int v = m_target ? t : m_duration - t;
  if (v != m_last) {
    MobileDynamicUpdate(m_target, v);
    m_last = v;
  }
  if (t < m_duration) return;
  if (MobileDynamicEnd(m_target)) return;
  // Cleared before the last hooks run, so that MobileDynamicSet can start a new transition instead
  // of reversing this one.
  m_running = false;
  MobileDynamicUnlisten();
  MobileDynamicSet(m_target);
}

bool CMobileDynamic::ManageDynamicFaceStop() {
  if (!m_running) return false;
  if (ClockTime() < m_duration) return true;
  if (MobileDynamicEnd()) return true;
  m_running = false;
  MobileDynamicUnlisten();
  return false;
}

void CMobileDynamic::ShowMobileDynamic(int level) {
  const int p = GetDynamicPos();
  const int x = (level < 0 || level < p) ? p : level;
  // Inverts the fade-in: level 64 with a fade-in of 100 sets the clock to 25. A panel in its hold
  // has level 256 and returns to the start of the hold.
  SetClock(int64_t(MulFraction(x, m_fadeIn, 256)));
  if (!m_running) {
    m_running = true;
    MobileDynamicListen();
  }
  const int v = GetDynamicPos();
  if (v != m_last) {
    MobileDynamicUpdate(m_target, v);
    m_last = v;
  }
}

void CMobileDynamic::HideMobileDynamic() {
  const int p = GetDynamicPos();
  // Inverts the fade-out: level 128 with duration 1000 and fade-out 200 gives time 900, where the
  // level is again 128.
  SetClock(int64_t(m_duration) - MulFraction(p, m_fadeOut, 256));
}

void CMobileDynamic::HideMobileDynamicIndirect() {
  SetClock(m_duration);
  ManageDynamicFaceStop();
}

int CMobileDynamic::SupportMobileDynamic() {
  if (!m_continuous) return 0;
  const int64_t sum = int64_t(m_fadeIn) + (int64_t(m_duration) - m_fadeOut);
  const int64_t middle = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);  // halved with the floor
  const int t = GetDynamicTime();
  // Acts only in the second half of the hold. With a hold from 100 to 800 the middle is 450, so
  // time 500 goes back to 100 while time 300 is left alone.
  if (middle < t && t < int64_t(m_duration) - m_fadeOut) {
    SetClock(m_fadeIn);
    return 1;
  }
  return 0;
}
