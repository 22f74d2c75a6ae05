#include "Engine/VelmoraServices/MemoryManager2.h"

#include <cstdlib>

CMemoryManager2::CMemoryManager2(void* context) : CMemoryManager(context), m_blockOps(context) {}

CMemoryManager2::~CMemoryManager2() = default;

void* CMemoryManager2::AllocMemL(int size) {
  void* p = AllocMemG(size);
  m_liveBlocks.Add(1);
  m_flowBytes.Add(size);
  m_flowCount.Add(1);
  return p;
}

int CMemoryManager2::FreeMemL(void* p) {
  if (p) {
    m_liveBlocks.Add(-1);
    FreeMemG(p);
  }
  return 0;
}

void* CMemoryManager2::ReallocMemL(void* p, int size, bool) {
  if (size < 0) return nullptr;
  return std::realloc(p, size_t(size > 0 ? size : 1));
}

void CMemoryManager2::MemoryOverrunDetected() { std::abort(); }
