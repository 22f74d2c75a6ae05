// Plain entry points into the kernel for code that cannot use the interfaces: a table of
// base functions, and the C heap functions that the bundled C libraries are built to call.
#pragma once

#include <cstddef>

// Eight entries, each taking the context first (and ignoring it) and forwarding to the
// services object g_pGlobal: CPU information, copy, fill, compare, and AllocMemN, FreeMemN
// and ReallocMemN (keeping contents).
struct SVelmoraBaseFunctions {
  void* context;
  unsigned (*getCPUInfo)(void* context);
  int (*copyData)(void* context, void* dst, const void* src, int len);
  int (*fillData)(void* context, void* dst, int len, unsigned pattern);
  int (*compareData)(void* context, const void* a, const void* b, int len);
  void* (*allocateMemory)(void* context, int size);
  int (*freeMemory)(void* context, void* p);
  void* (*reallocateMemory)(void* context, void* p, int size);
};

void BaseFunctionsContextInit(void* context, SVelmoraBaseFunctions* table);

// The C heap (not the services pool). calloc_velmora2 zero-fills count x size bytes and
// returns null, writing nothing, when the product overflows or malloc fails.
extern "C" {
void* malloc_velmora2(size_t size);
void free_velmora2(void* p);
void* realloc_velmora2(void* p, size_t size);
void* calloc_velmora2(size_t count, size_t size);
}
