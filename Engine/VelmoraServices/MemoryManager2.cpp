#include "Engine/VelmoraServices/MemoryManager2.h"

#include <malloc.h>

#include <cstdlib>

#if defined(VELMORA_HEAP_MIMALLOC)
#include <mimalloc.h>
#endif

// The heap's four calls: mimalloc's where the build chose it (Libraries.cmake), glibc's
// otherwise. A block is always returned to the heap that made it.
namespace {
#if defined(VELMORA_HEAP_MIMALLOC)
inline void* HeapAlloc(size_t n) { return mi_malloc(n); }
inline void* HeapZeroed(size_t n) { return mi_zalloc(n); }
inline void HeapFree(void* p) { mi_free(p); }
inline void* HeapRealloc(void* p, size_t n) { return mi_realloc(p, n); }
inline size_t HeapUsable(void* p) { return mi_usable_size(p); }
void* (*const kAlloc)(size_t) = mi_malloc;
void (*const kFree)(void*) = mi_free;
size_t (*const kUsable)(const void*) = mi_usable_size;
#else
inline void* HeapAlloc(size_t n) { return std::malloc(n); }
inline void* HeapZeroed(size_t n) { return std::calloc(1, n); }
inline void HeapFree(void* p) { std::free(p); }
inline void* HeapRealloc(void* p, size_t n) { return std::realloc(p, n); }
inline size_t HeapUsable(void* p) { return malloc_usable_size(p); }
size_t GlibcUsable(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }
void* (*const kAlloc)(size_t) = std::malloc;
void (*const kFree)(void*) = std::free;
size_t (*const kUsable)(const void*) = GlibcUsable;
#endif

void AddLocked(std::atomic<int64_t>& v, int64_t d) { v.fetch_add(d, std::memory_order_relaxed); }

// The heaps keep memory they were given back for the next requests instead of returning
// it to the system at once (see README.md, "The heap"): a process that builds and frees
// large structures again and again (a programme guide, a sorted list) otherwise pays a
// page fault for every page of each new one. mimalloc keeps freed pages committed; glibc
// returns a block to the system only from 32 MiB on, and trims its heap when 64 MiB lie
// free at its top (fixed values also stop its thresholds from moving with the blocks
// seen). Process-wide, set once, when the first memory manager starts.
void ChooseHeapSettings() {
  static const bool chosen = [] {
#if defined(VELMORA_HEAP_MIMALLOC)
    mi_option_disable(mi_option_allow_decommit);
#endif
    mallopt(M_MMAP_THRESHOLD, kMemoryHeapMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kMemoryHeapTrimThreshold);
    return true;
  }();
  (void)chosen;
}
}  // namespace

CMemoryManager2::CMemoryManager2(void* context) : CMemoryManager(context), m_blockOps(context),
      m_heapAlloc(kAlloc), m_heapFree(kFree), m_heapUsable(kUsable) {
  ChooseHeapSettings();
  // Without the hook a thread's lists stay with its slot for the next thread to use.
  if (kThreadLists) CStatCounter::AddReleaseHook(&CMemoryManager2::OnThreadEnd, this);
}

CMemoryManager2::~CMemoryManager2() {
  if (!kThreadLists) return;
  CStatCounter::RemoveReleaseHook(&CMemoryManager2::OnThreadEnd, this);
  for (unsigned i = 0; i < CStatCounter::kSlots; ++i) ReleaseLists(i);
}

void* CMemoryManager2::AllocSlow(int size) {
  void* p = size < 0 ? nullptr : HeapAlloc(size_t(size));
  CountSlow(size);
  return p;
}

void* CMemoryManager2::AllocZeroedL(int size) {
  if (size < 0) return nullptr;
  void* p = HeapZeroed(size_t(size > 0 ? size : 1));
  CountSlow(size);
  return p;
}

void CMemoryManager2::CountSlow(int size) {
  const CStatCounter::SThreadSlot& slot = CStatCounter::ThreadSlot();
  if (slot.owned) {
    CountAlloc(m_threads[slot.index], size);
  } else {
    SThreadHeap& t = m_threads[CStatCounter::kSlots - 1];
    AddLocked(t.flowBytes, size);
    AddLocked(t.flowCount, 1);
  }
}

void* CMemoryManager2::AllocFromLarger(SThreadHeap& t, unsigned c, int size) {
  for (unsigned l = c + 1; l < unsigned(kClasses) && l <= c + 2; ++l) {
    if (void* p = t.heads[l]) {
      t.heads[l] = *static_cast<void**>(p);
      t.counts[l].store(t.counts[l].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
      CountAlloc(t, size);
      return p;
    }
  }
  return nullptr;
}

void CMemoryManager2::FreeSlow(void* p) {
  const CStatCounter::SThreadSlot& slot = CStatCounter::ThreadSlot();
  if (slot.owned) {
    FreeMemL(p);  // the slot was just given to this thread: the fast path now applies
    return;
  }
  AddLocked(m_threads[CStatCounter::kSlots - 1].frees, 1);
  HeapFree(p);
}

void CMemoryManager2::ReleaseLists(unsigned slot) {
  SThreadHeap& t = m_threads[slot];
  for (int c = 0; c < kClasses; ++c) {
    while (void* p = t.heads[c]) {
      t.heads[c] = *static_cast<void**>(p);
      HeapFree(p);
    }
    t.counts[c].store(0, std::memory_order_relaxed);
  }
}

void CMemoryManager2::OnThreadEnd(void* context, unsigned slot) {
  static_cast<CMemoryManager2*>(context)->ReleaseLists(slot);
}

int CMemoryManager2::GetListedBlocks() const {
  int n = 0;
  for (const SThreadHeap& t : m_threads)
    for (int c = 0; c < kClasses; ++c) n += t.counts[c].load(std::memory_order_relaxed);
  return n;
}

void* CMemoryManager2::ReallocMemL(void* p, int size, bool) {
  if (size < 0) return nullptr;
  return HeapRealloc(p, size_t(size > 0 ? size : 1));
}

size_t CMemoryManager2::UsableSize(void* p) { return p ? HeapUsable(p) : 0; }

const char* CMemoryManager2::HeapName() {
#if defined(VELMORA_HEAP_MIMALLOC)
  return "mimalloc";
#else
  return "glibc";
#endif
}

void CMemoryManager2::MemoryOverrunDetected() { std::abort(); }
