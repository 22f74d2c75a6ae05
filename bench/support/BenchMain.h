// Shared main for the benchmarks. Name each pair of benchmarks "<what>/ours" and
// "<what>/reference" (a library a user would otherwise pick; a plain loop of our own may
// stand beside it as "<what>/plain"); after the run the ratio ours/reference of their
// median times over the repetitions is printed for every pair, with both medians (below
// 1.0 means we are faster): processor
// time for one thread, real time for several or for a benchmark in real or manual time. With it comes
// the spread of our repetitions. A run without --benchmark_repetitions or
// --benchmark_min_time warms up, repeats 5 times and interleaves the repetitions.
#pragma once

#include <cstdlib>

// The test suite's smoke runs set VELMORA_BENCH_SMOKE: they check that a benchmark still
// runs and nobody reads their figures, so benchmarks with large set-ups take small data.
inline bool BenchSmoke() {
  const char* s = std::getenv("VELMORA_BENCH_SMOKE");
  return s && *s && *s != '0';
}
template <class T>
T BenchSize(T full, T smoke) {
  return BenchSmoke() ? smoke : full;
}
