/*
 * Collects the preview items whose picture changed and answers a burst of such reports with one
 * update event. AddInvalid fills the pending list and raises the posted flag when it has an event
 * to send; DownloadInvalids empties the list and lowers the flag, which permits the next event.
 * Both run under the same mutex, on different threads.
 */
#include "Engine/Media/Playback/MobilePreviewInvalids.h"

#include <algorithm>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Media/Playback/MobilePreviewItem.h"

CMobilePreviewInvalids::CMobilePreviewInvalids() : m_events(VelmoraCreate) {}

CMobilePreviewInvalids::~CMobilePreviewInvalids() = default;

void CMobilePreviewInvalids::SetUpdateInterval(int ms) {
  CAutoLock lock(m_mutex);
  // Widened before multiplying, so the product is formed in 64 bits: 40 ms becomes 400000 units.
  m_interval = int64_t(ms) * 10000;
}

void CMobilePreviewInvalids::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  // Declared before the lock, so the old references are released only after the mutex is let go.
  std::vector<VMobilePreviewItem> dropped;
  CAutoLock lock(m_mutex);
  m_dispatcher = dispatcher;
  dropped.swap(m_pending);
  // The event of the previous dispatcher no longer stands for this queue.
  m_posted = false;
}

void CMobilePreviewInvalids::AddInvalid(CMobilePreviewItem* item) {
  VVelmoraEventReceiver dispatcher;
  VVelmoraEvent event;
  {
    CAutoLock lock(m_mutex);
    if (item && std::find(m_pending.begin(), m_pending.end(), item) == m_pending.end()) m_pending.emplace_back(item);
    const int64_t now = VelmoraGlobalTime();
    // The distance is taken in either direction, so a clock set back does not hold up events until
    // it catches up.
    const int64_t since = m_lastPost > now ? m_lastPost - now : now - m_lastPost;
    if (!m_posted && (m_interval == 0 || since > m_interval)) {
      m_lastPost = now;
      if (m_dispatcher && m_events) {
        event = m_events->CreateEvent_UpdatePreviewItems().get();
        if (event) {
          dispatcher = m_dispatcher;
          m_posted = true;
        }
      }
    }
  }
  if (dispatcher) dispatcher->SendEvent(event);
}

void CMobilePreviewInvalids::DownloadInvalids(std::vector<VMobilePreviewItem>* out) {
  std::vector<VMobilePreviewItem> taken;
  {
    CAutoLock lock(m_mutex);
    taken.swap(m_pending);
    m_posted = false;
  }
  if (out) out->insert(out->end(), taken.begin(), taken.end());
}
