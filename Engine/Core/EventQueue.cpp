/*
 * Appends at the back and takes from the front whatever the stored times are, so a caller that
 * wants due events must compare the times itself.
 */
#include "Engine/Core/EventQueue.h"

int CEventQueue::SendEvent(IVelmoraEvent* e) { return SendEventEx(e, -1); }

int CEventQueue::SendEventEx(IVelmoraEvent* e, int64_t time) {
  CAutoLock lock(m_mutex);
  m_events.emplace_back(time, VVelmoraEvent(e));
  return 0;
}

int CEventQueue::GetNumEvents() {
  CAutoLock lock(m_mutex);
  return int(m_events.size());
}

int CEventQueue::Clear() {
  // Declared before the lock and so destroyed after it: the dropped events are released with the
  // mutex already free.
  std::deque<std::pair<int64_t, VVelmoraEvent>> dropped;
  CAutoLock lock(m_mutex);
  dropped.swap(m_events);
  return 0;
}

VVelmoraEvent CEventQueue::GetEvent(int64_t* time) {
  CAutoLock lock(m_mutex);
  if (m_events.empty()) {
    if (time) *time = -1;
    return VVelmoraEvent();
  }
  VVelmoraEvent e = std::move(m_events.front().second);
  if (time) *time = m_events.front().first;
  m_events.pop_front();
  return e;
}

// Peeks: the entry stays queued and the caller gets a further reference.
VVelmoraEvent CEventQueue::CheckEvent(int64_t* time) {
  CAutoLock lock(m_mutex);
  if (m_events.empty()) {
    if (time) *time = -1;
    return VVelmoraEvent();
  }
  if (time) *time = m_events.front().first;
  return m_events.front().second;
}
