/*
 * Filters events by comparing a boxed counter value with the current one, so taking a new sign
 * makes the previous one stale.
 */
#include "Engine/Core/EventChecker.h"

#include "Engine/API/VelmoraBoxedValues.h"

int CEventChecker::Init(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_mutex);
  m_receiver = receiver;
  return 0;
}

VVelmoraObject CEventChecker::NewSign() {
  CAutoLock lock(m_mutex);
  // The addition is unsigned, so the step past 2147483647 wraps to -2147483648 instead of
  // overflowing a signed int.
  m_sign = int32_t(uint32_t(m_sign) + 1u);
  Var<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>> sign(VelmoraCreate);
  if (!sign) return VVelmoraObject();
  sign->SetValue(m_sign);
  return VVelmoraObject(sign.Object());
}

bool CEventChecker::CheckSign(IVelmoraEvent* e) {
  CAutoLock lock(m_mutex);
  if (!e) return false;
  VVelmoraObject sign = e->GetSign();
  if (!sign) return false;
  auto value = Var<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>>::Query(sign.get());
  return value && value->GetValue() == m_sign;
}

int CEventChecker::SendEvent(IVelmoraEvent* e) {
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> receiver;
  {
    CAutoLock lock(m_mutex);
    // CheckSign locks m_mutex again on this thread, so the lock must be re-entrant.
    if (!e || !m_receiver || !CheckSign(e)) return 1;
    // This reference keeps the receiver alive after the lock is released.
    receiver = m_receiver;
  }
  return receiver->SendEvent(e);
}
