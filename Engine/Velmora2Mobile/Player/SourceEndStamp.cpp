#include "Engine/Velmora2Mobile/Player/SourceEndStamp.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"

namespace {

// The stamp is a boxed int with this tag in its upper bits, so that a sign the source
// set for its own reasons is not read as a count.
constexpr int kTag = 0x5E000000;
constexpr int kCountMask = 0x00FFFFFF;

}  // namespace

CSourceEndStamp::CSourceEndStamp(IVelmoraEventReceiver* next, std::shared_ptr<const std::atomic<int>> seeks)
    : m_next(next), m_seeks(std::move(seeks)) {}

int CSourceEndStamp::SendEvent(IVelmoraEvent* e) {
  if (!e || !m_next) return -1;
  if (e->GetEventID() != GID_IVelmoraMediaEvent_PlaybackFinished || !m_seeks) return m_next->SendEvent(e);
  VVelmoraInt stamp(VelmoraCreate);
  if (!stamp) return m_next->SendEvent(e);
  stamp->SetValue(kTag | (m_seeks->load() & kCountMask));
  VVelmoraEvent stamped = e->ChangeSign(stamp.Object());
  return m_next->SendEvent(stamped ? stamped.get() : e);
}

bool CSourceEndStamp::SentBefore(IVelmoraEvent* e, int seeks) {
  VVelmoraInt stamp = e ? VVelmoraInt::Query(e->GetSign().get()) : VVelmoraInt();
  if (!stamp) return false;
  const int value = stamp->GetValue();
  return (value & ~kCountMask) == kTag && (value & kCountMask) != (seeks & kCountMask);
}
