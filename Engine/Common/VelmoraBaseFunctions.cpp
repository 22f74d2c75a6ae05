/*
 * Adapts the services object behind g_pGlobal to plain function pointers, and wraps the C heap in
 * functions with C linkage. The table entries look up g_pGlobal at each call, so the table may be
 * filled before that pointer is set, but no entry may be called until it is. The two heaps do not
 * mix: a block must be released through the same set of functions that allocated it.
 */
#include "Engine/Common/VelmoraBaseFunctions.h"

#include <cstdlib>
#include <cstring>

#include "Engine/API/IVelmoraServices.h"

namespace {

unsigned BaseGetCPUInfo(void*) { return g_pGlobal->GetCPUInfo(); }
int BaseCopyData(void*, void* dst, const void* src, int len) { return g_pGlobal->CopyData(dst, src, len); }
int BaseFillData(void*, void* dst, int len, unsigned pattern) { return g_pGlobal->FillData(dst, len, pattern); }
int BaseCompareData(void*, const void* a, const void* b, int len) { return g_pGlobal->CompareData(a, b, len); }
void* BaseAllocateMemoryBF(void*, int size) { return g_pGlobal->AllocMemN(size); }
int BaseFreeMemoryBF(void*, void* p) { return g_pGlobal->FreeMemN(p); }
void* BaseReallocateMemoryBF(void*, void* p, int size) { return g_pGlobal->ReallocMemN(p, size, true); }

}  // namespace

void BaseFunctionsContextInit(void* context, SVelmoraBaseFunctions* table) {
  table->context = context;
  table->getCPUInfo = &BaseGetCPUInfo;
  table->copyData = &BaseCopyData;
  table->fillData = &BaseFillData;
  table->compareData = &BaseCompareData;
  table->allocateMemory = &BaseAllocateMemoryBF;
  table->freeMemory = &BaseFreeMemoryBF;
  table->reallocateMemory = &BaseReallocateMemoryBF;
}

extern "C" {

void* malloc_velmora2(size_t size) { return std::malloc(size); }

void free_velmora2(void* p) { std::free(p); }

void* realloc_velmora2(void* p, size_t size) { return std::realloc(p, size); }

void* calloc_velmora2(size_t count, size_t size) {
  // Dividing tests the product without forming it. With a 32-bit size_t, 65536 x 65537 would wrap
  // to 65536 bytes; here 4294967295 / 65537 is 65535, less than the count, so the call is refused.
  if (size != 0 && count > size_t(-1) / size) return nullptr;
  const size_t total = count * size;
  void* p = std::malloc(total);
  if (!p) return nullptr;
  std::memset(p, 0, total);
  return p;
}
}
