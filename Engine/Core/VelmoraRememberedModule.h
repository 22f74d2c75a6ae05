// A module object that the services object hands out unchanged from its start to its stop,
// remembered without a reference so that hot paths skip the lookup by id. The object's
// destructor calls Forget; what is remembered is bound to the services object (g_pGlobal)
// it was seen with, so a later services object never gets it. Lock-free; any thread.
#pragma once

#include <atomic>

#include "Engine/API/VelmoraGlobal.h"

template <class T>
class TRememberedModule {
 public:
  // The remembered object while its services object is the current one; else null.
  T* Get() const {
    T* o = m_object.load(std::memory_order_acquire);
    if (!o || !g_pGlobal || m_services.load(std::memory_order_acquire) != g_pGlobal) return nullptr;
    return o;
  }
  void Remember(T* o) {
    if (!o || !g_pGlobal) return;
    m_services.store(g_pGlobal, std::memory_order_release);
    m_object.store(o, std::memory_order_release);
  }
  void Forget(T* o) { m_object.compare_exchange_strong(o, nullptr); }

 private:
  std::atomic<T*> m_object{nullptr};
  std::atomic<IVelmoraServices*> m_services{nullptr};
};
