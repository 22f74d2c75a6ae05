// Services memory (pool with per-thread caches, and the heap behind it) against glibc
// malloc/free, for block sizes 16 to 4096 on 1 and 4 threads. Each iteration allocates
// 32 blocks and frees them again. The "full" runs hold every pool block first, so that
// small requests go to the heap, as they do once the pool is used up.
//
// The reference calls glibc's allocator by its own entry points (__libc_malloc), so it
// stays glibc's whatever heap the process links.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Engine/VelmoraServices/MemoryManager2.h"
#include "bench/support/BenchServices.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

namespace {

const bool kServices = (EnsureBenchServices(), std::printf("services heap: %s\n", CMemoryManager2::HeapName()), true);

constexpr int kBatch = 32;

void BM_Alloc_Ours(benchmark::State& state) {
  const int size = int(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = g_pGlobal->AllocMemN(size);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) g_pGlobal->FreeMemN(blocks[i]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_Alloc_Reference(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = __libc_malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) __libc_free(blocks[i]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

// Holds every free pool block for the "full" runs.
std::vector<void*>& Held() {
  static std::vector<void*> held;
  return held;
}
int PoolBlocksInUse() {
  SMemoryManagerInfo info;
  g_pGlobal->GetMemoryManagerInfo(&info, true);
  return info.objects;
}
void FillPool(const benchmark::State&) {
  for (;;) {
    const int before = PoolBlocksInUse();
    void* p = g_pGlobal->AllocMemN(64);
    Held().push_back(p);
    if (PoolBlocksInUse() == before) break;  // from the heap: the pool is used up
  }
}
void EmptyPool(const benchmark::State&) {
  for (void* p : Held()) g_pGlobal->FreeMemN(p);
  Held().clear();
}

#define SMALL ->Arg(16)->Arg(32)->Arg(64)
#define LARGE ->Arg(256)->Arg(1024)->Arg(4096)
#define THREADS ->Threads(1)->Threads(4)->UseRealTime()
BENCHMARK(BM_Alloc_Ours)->Name("Alloc/ours") SMALL LARGE THREADS;
BENCHMARK(BM_Alloc_Reference)->Name("Alloc/reference") SMALL LARGE THREADS;
BENCHMARK(BM_Alloc_Ours)->Name("AllocPoolFull/ours") SMALL THREADS->Setup(FillPool)->Teardown(EmptyPool);
BENCHMARK(BM_Alloc_Reference)->Name("AllocPoolFull/reference") SMALL THREADS;

}  // namespace
