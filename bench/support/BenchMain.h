// Shared main for the benchmarks. Name each pair of benchmarks "<what>/ours" and
// "<what>/reference"; after the run the ratio ours/reference of their real time is
// printed for every pair (below 1.0 means we are faster).
#pragma once
