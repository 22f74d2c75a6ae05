// CStatCounter: a statistics counter that many threads bump at once without sharing a
// cache line or a locked instruction. Each running thread owns one padded slot of every
// counter (slots are handed back when a thread ends, and the next thread continues the
// slot's sum); a thread that finds every slot taken shares one overflow slot with locked
// additions. Reading sums the slots: exact once the adding threads have stopped, a
// snapshot while they run.
#pragma once

#include <atomic>
#include <cstdint>

class CStatCounter {
 public:
  static constexpr unsigned kOwnedSlots = 64;
  static constexpr unsigned kSlots = kOwnedSlots + 1;  // the last one is shared

  struct SThreadSlot {
    SThreadSlot();
    ~SThreadSlot();
    unsigned index;
    bool owned;
  };
  // The calling thread's slot.
  static const SThreadSlot& ThreadSlot() {
    thread_local const SThreadSlot slot;
    return slot;
  }
  // The calling thread's own slot + 1, or 0 while it has none (not yet asked for, all
  // taken, or handed back at the thread's end): one plain thread-local read, for fast
  // paths that fall back on ThreadSlot().
  static unsigned OwnedSlotPlus1() { return t_ownedSlotPlus1; }

  // Called on the ending thread with its own slot, just before the slot is handed back
  // (no other thread touches the slot's per-thread state then), under the slot lock: a
  // hook must not ask for a slot. Up to kMaxReleaseHooks hooks; Add returns false when
  // none is free. Remove waits for a call in progress.
  using ReleaseHook = void (*)(void* context, unsigned slot);
  static constexpr int kMaxReleaseHooks = 16;
  static bool AddReleaseHook(ReleaseHook hook, void* context);
  static void RemoveReleaseHook(ReleaseHook hook, void* context);

  void Add(int64_t d) {
    if (const unsigned k = t_ownedSlotPlus1) {
      std::atomic<int64_t>& v = m_slots[k - 1].v;
      v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);  // only this thread writes
      return;
    }
    AddSlow(d);
  }
  // Add for a caller that holds k = OwnedSlotPlus1() != 0.
  void AddOwned(unsigned k, int64_t d) {
    std::atomic<int64_t>& v = m_slots[k - 1].v;
    v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
  }
  int64_t Get() const {
    int64_t sum = 0;
    for (const auto& s : m_slots) sum += s.v.load(std::memory_order_relaxed);
    return sum;
  }
  // The sum, leaving 0 (an addition racing with it may be lost: statistics only).
  int64_t Take() {
    int64_t sum = 0;
    for (auto& s : m_slots) sum += s.v.exchange(0, std::memory_order_relaxed);
    return sum;
  }

 private:
  void AddSlow(int64_t d);
  // Initial-exec: one read at a fixed offset from the thread pointer, also when the
  // engine is a shared object (always loaded with the program, never opened later).
  __attribute__((tls_model("initial-exec"))) static inline thread_local constinit unsigned t_ownedSlotPlus1 = 0;

  struct alignas(64) SSlot {
    std::atomic<int64_t> v{0};
  };
  SSlot m_slots[kSlots];
};
