// Keeping an object alive while one of its own callbacks runs on a worker thread: a pass
// that may drop the owner's last reference holds one of its own, taken only while the
// object is not already being destroyed.
#pragma once

#include "Engine/API/VelmoraObject.h"

// Adds a reference unless the count is already 0 (destruction has begun); true when added.
inline bool VelmoraTryAddRef(IVelmoraObject* o) {
  std::atomic<int32_t>& rc = o->VelmoraCounter()->m_iRC;
  int32_t n = rc.load();
  while (n > 0)
    if (rc.compare_exchange_weak(n, n + 1)) return true;
  return false;
}
