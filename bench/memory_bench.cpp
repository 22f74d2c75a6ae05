// Services memory (sharded pool and heap) against glibc malloc/free,
// for block sizes 16 to 4096 on 1 and 8 threads. Each iteration allocates 32 blocks and
// frees them again.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/support/BenchServices.h"

namespace {

const bool kServices = (EnsureBenchServices(), true);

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
    for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)
BENCHMARK(BM_Alloc_Ours)->Name("Alloc/ours") SIZES->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Alloc_Reference)->Name("Alloc/reference") SIZES->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
