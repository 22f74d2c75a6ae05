// Parallel job pool: cost of one Run over 16 small bands (wake, work, wait) against an
// OpenMP parallel for over the same bands with the same number of threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <vector>

#include "Engine/Core/HyperThreadPool.h"

namespace {

constexpr int kBands = 16;
constexpr int kThreads = 4;
constexpr int kBandSize = 4096;

// One band: a short pass over its slice, enough that the work is not optimised away.
void Band(std::vector<unsigned>& data, int band) {
  unsigned* p = data.data() + size_t(band) * kBandSize;
  for (int i = 0; i < kBandSize; ++i) p[i] = p[i] * 1664525u + 1013904223u;
}

struct Bands : IVelmoraHyperThreadingCallback {
  std::vector<unsigned> data = std::vector<unsigned>(size_t(kBands) * kBandSize, 1u);
  void HyperThread(int job, void*) override { Band(data, job); }
};

void BM_JobPoolRun_Ours(benchmark::State& state) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(kThreads);
  Bands bands;
  for (auto _ : state) pool.Run(kBands, &bands, nullptr, kThreads);
  benchmark::DoNotOptimize(bands.data.data());
}
BENCHMARK(BM_JobPoolRun_Ours)->Name("JobPoolRun/ours")->UseRealTime();

void BM_JobPoolRun_OpenMP(benchmark::State& state) {
  Bands bands;
  for (auto _ : state) {
#pragma omp parallel for num_threads(kThreads) schedule(static, 1)
    for (int b = 0; b < kBands; ++b) Band(bands.data, b);
  }
  benchmark::DoNotOptimize(bands.data.data());
}
BENCHMARK(BM_JobPoolRun_OpenMP)->Name("JobPoolRun/reference")->UseRealTime();

}  // namespace
