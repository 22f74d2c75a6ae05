/*
 * Turns three running counts and an end-of-data flag into one latched sign of starvation. Each
 * count is changed and the rule tested under one lock, so a moment with all three above 0 is
 * remembered even if one drops back before anyone asks. Readers take the latch, which clears it,
 * or test the counts as they stand.
 */
#include "Engine/Velmora2Mobile/Player/BufferUnderflowCallback.h"

// The caller holds the lock. From 2, a delta of -1 gives 1 and a delta of 0 gives 0; a count below
// 0 is possible and reads as not starving.
int CBufferUnderflowCallback::Count(int& counter, int delta) {
  if (delta == 0)
    counter = 0;
  else
    counter = int(uint32_t(counter) + uint32_t(delta));  // a runaway count wraps, never traps
  return 0;
}

int CBufferUnderflowCallback::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  m_state = state;
  return 0;
}

EPlayState CBufferUnderflowCallback::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CBufferUnderflowCallback::SplitterUnderflow(int delta) {
  CAutoLock lock(m_mutex);
  Count(m_splitter, delta);
  if (Rule()) m_happened = 1;
  return 0;
}

int CBufferUnderflowCallback::BufferUnderflow(int delta) {
  CAutoLock lock(m_mutex);
  Count(m_buffer, delta);
  if (Rule()) m_happened = 1;
  return 0;
}

int CBufferUnderflowCallback::PlaybackUnderflow(int delta) {
  CAutoLock lock(m_mutex);
  Count(m_playback, delta);
  if (Rule()) m_happened = 1;
  return 0;
}

int CBufferUnderflowCallback::FinishStream(bool finished) {
  CAutoLock lock(m_mutex);
  m_finished = finished ? 1 : 0;
  return 0;
}

bool CBufferUnderflowCallback::CheckUnderflowHappened() {
  CAutoLock lock(m_mutex);
  // The latch is cleared below even with the mode off, so an underflow taken then is not reported
  // later.
  const bool happened = m_happened && m_mode;
  m_happened = 0;
  return happened;
}

void CBufferUnderflowCallback::ClearUnderflowHappened() {
  CAutoLock lock(m_mutex);
  m_happened = 0;
}

void CBufferUnderflowCallback::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  if (Rule()) m_happened = 1;
}

bool CBufferUnderflowCallback::CheckEOF() {
  CAutoLock lock(m_mutex);
  return m_finished != 0;
}

bool CBufferUnderflowCallback::CheckUnderflowCurrent() {
  CAutoLock lock(m_mutex);
  return Rule();
}

bool CBufferUnderflowCallback::CheckBufferStarving() {
  CAutoLock lock(m_mutex);
  return m_mode && m_buffer > 0 && !m_finished;
}

void CBufferUnderflowCallback::SetUnderflowMode(bool on) {
  CAutoLock lock(m_mutex);
  m_mode = on ? 1 : 0;
}
