/*
 * Gives threads exclusive counter slots, so that an owner can add with a plain load and store.
 * Threads that find no slot free share index kOwnedSlots and add atomically. g_slotLock guards
 * both the slot table and the release hooks.
 */
#include "Engine/VelmoraServices/StatCounter.h"

#include <mutex>

namespace {

std::mutex g_slotLock;
bool g_slotTaken[CStatCounter::kOwnedSlots] = {};
struct SHook {
  CStatCounter::ReleaseHook hook;
  void* context;
};
SHook g_hooks[CStatCounter::kMaxReleaseHooks] = {};

}  // namespace


void CStatCounter::AddSlow(int64_t d) {
  const SThreadSlot& t = ThreadSlot();
  std::atomic<int64_t>& v = m_slots[t.index].v;
  if (t.owned)
    v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);  // only this thread writes
  else
    v.fetch_add(d, std::memory_order_relaxed);
}

// A thread that starts out sharing keeps doing so, even if a slot is released later.
CStatCounter::SThreadSlot::SThreadSlot() : index(kOwnedSlots), owned(false) {
  std::lock_guard<std::mutex> lock(g_slotLock);
  for (unsigned i = 0; i < kOwnedSlots; ++i) {
    if (!g_slotTaken[i]) {
      g_slotTaken[i] = true;
      index = i;
      owned = true;
      t_ownedSlotPlus1 = i + 1;
      return;
    }
  }
}

CStatCounter::SThreadSlot::~SThreadSlot() {
  if (!owned) return;
  std::lock_guard<std::mutex> lock(g_slotLock);
  // Hooks run before the slot is marked free, so no new thread can own it meanwhile. They run
  // under g_slotLock and must not add or remove hooks, which would lock it again.
  for (const SHook& h : g_hooks)
    if (h.hook) h.hook(h.context, index);
  t_ownedSlotPlus1 = 0;
  g_slotTaken[index] = false;
  owned = false;  // a late addition from this thread (a later thread-local destructor) adds with a locked instruction
}

// False means the table is full.
bool CStatCounter::AddReleaseHook(ReleaseHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_slotLock);
  for (SHook& h : g_hooks) {
    if (!h.hook) {
      h = {hook, context};
      return true;
    }
  }
  return false;
}

void CStatCounter::RemoveReleaseHook(ReleaseHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_slotLock);
  for (SHook& h : g_hooks)
    if (h.hook == hook && h.context == context) h = {};
}
