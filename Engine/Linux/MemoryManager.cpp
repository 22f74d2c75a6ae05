/*
 * Passes allocation and release to the C heap and answers the memory queries with one fixed
 * figure.
 */
#include "Engine/Linux/MemoryManager.h"

#include <cstdlib>

namespace {
constexpr int kReportedMemory = 0x2000000;
}

CMemoryManager::CMemoryManager(void*) {}

CMemoryManager::~CMemoryManager() = default;

// The sign is tested before the cast, since -1 as size_t would be a huge request.
void* CMemoryManager::AllocMemG(int size) { return size < 0 ? nullptr : std::malloc(size_t(size)); }

int CMemoryManager::FreeMemG(void* p) {
  std::free(p);
  return 0;
}

int CMemoryManager::GetFreePhysicalG() { return kReportedMemory; }

int CMemoryManager::GetFreeVirtualG() { return kReportedMemory; }

int CMemoryManager::GetMemUsageG() { return kReportedMemory; }

int CMemoryManager::GetBlockInfo(void*, int, int*, bool*, bool*) { return 0; }
