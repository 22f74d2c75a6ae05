#include "Engine/VelmoraServices/StatCounter.h"

#include <mutex>

namespace {

std::mutex g_slotLock;
bool g_slotTaken[CStatCounter::kOwnedSlots] = {};

}  // namespace

CStatCounter::SThreadSlot::SThreadSlot() : index(kOwnedSlots), owned(false) {
  std::lock_guard<std::mutex> lock(g_slotLock);
  for (unsigned i = 0; i < kOwnedSlots; ++i) {
    if (!g_slotTaken[i]) {
      g_slotTaken[i] = true;
      index = i;
      owned = true;
      return;
    }
  }
}

CStatCounter::SThreadSlot::~SThreadSlot() {
  if (!owned) return;
  std::lock_guard<std::mutex> lock(g_slotLock);
  g_slotTaken[index] = false;
  owned = false;  // a late addition from this thread (a later thread-local destructor) adds with a locked instruction
}
