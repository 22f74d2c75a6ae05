/*
 * Keeps a play state and a slow-initialisation count, each read and changed under one mutex. The
 * count sums the callers' deltas, and the mode reads 1 only while that sum is above zero.
 */
#include "Engine/Media/Rendering/DirectScreenAccessState.h"

EPlayState CDirectScreenAccessState::GetGlobalPlayState() {
  CAutoLock lock(m_mutex);
  return m_playState;
}

int CDirectScreenAccessState::SetGlobalPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  m_playState = state;
  return 0;
}

int CDirectScreenAccessState::SetGlobalSlowInitMode(int delta) {
  CAutoLock lock(m_mutex);
  // Counted in 32 bits with wrap-around, never undefined overflow.
  m_slowInitCount = int32_t(uint32_t(m_slowInitCount) + uint32_t(delta));
  return 0;
}

int CDirectScreenAccessState::GetGlobalSlowInitMode() {
  CAutoLock lock(m_mutex);
  return m_slowInitCount > 0 ? 1 : 0;
}
