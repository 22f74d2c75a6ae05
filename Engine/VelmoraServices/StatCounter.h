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

  void Add(int64_t d) {
    const SThreadSlot& t = ThreadSlot();
    std::atomic<int64_t>& v = m_slots[t.index].v;
    if (t.owned)
      v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);  // only this thread writes
    else
      v.fetch_add(d, std::memory_order_relaxed);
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
  struct alignas(64) SSlot {
    std::atomic<int64_t> v{0};
  };
  SSlot m_slots[kSlots];
};
