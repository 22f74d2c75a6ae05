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
inline void HeapFree(void* p) { mi_free(p); }
inline void* HeapRealloc(void* p, size_t n) { return mi_realloc(p, n); }
inline size_t HeapUsable(void* p) { return mi_usable_size(p); }
#else
inline void* HeapAlloc(size_t n) { return std::malloc(n); }
inline void HeapFree(void* p) { std::free(p); }
inline void* HeapRealloc(void* p, size_t n) { return std::realloc(p, n); }
inline size_t HeapUsable(void* p) { return malloc_usable_size(p); }
#endif
}  // namespace

CMemoryManager2::CMemoryManager2(void* context) : CMemoryManager(context), m_blockOps(context) {}

CMemoryManager2::~CMemoryManager2() = default;

void* CMemoryManager2::AllocMemL(int size) {
  void* p = size < 0 ? nullptr : HeapAlloc(size_t(size));
  m_liveBlocks.Add(1);
  m_flowBytes.Add(size);
  m_flowCount.Add(1);
  return p;
}

int CMemoryManager2::FreeMemL(void* p) {
  if (p) {
    m_liveBlocks.Add(-1);
    HeapFree(p);
  }
  return 0;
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
