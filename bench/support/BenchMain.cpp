#include "bench/support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
      // One thread: processor time, which waiting for a processor on a loaded machine
      // does not inflate; several threads, or a benchmark that times itself in real or
      // manual time (a latency, whose work runs on threads of its own): real time.
      const std::string name = r.benchmark_name();
      const bool real = r.threads > 1 || EndsWith(name, "/real_time") || EndsWith(name, "/manual_time");
      times_[name].push_back(real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime());
      units_[name] = benchmark::GetTimeUnitString(r.time_unit);
    }
  }
  // One line per pair: "ratio NAME R  (ours LO..HI, N+M runs; ours T UNIT, reference T
  // UNIT)"; against our own plain loop "ratio NAME vs plain ...". bench/run_all.py reads them.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, ours] : times_) {
      const std::string tag = "/ours";
      size_t at = name.find(tag);
      if (at == std::string::npos) continue;
      for (const char* kind : {"reference", "plain"}) {
        std::string ref = name;
        ref.replace(at, tag.size(), std::string("/") + kind);
        auto it = times_.find(ref);
        if (it == times_.end()) continue;
        const double refMedian = Median(it->second);
        if (refMedian <= 0) continue;
        const auto [lo, hi] = std::minmax_element(ours.begin(), ours.end());
        const std::string label = std::string(kind) == "plain" ? name + " vs plain" : name;
        std::printf("ratio %-50s %.3f  (ours %.3f..%.3f, %zu+%zu runs; ours %.4g %s, %s %.4g %s)\n", label.c_str(),
                    Median(ours) / refMedian, *lo / refMedian, *hi / refMedian, ours.size(), it->second.size(),
                    Median(ours), units_[name].c_str(), kind, refMedian, units_[ref].c_str());
      }
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::string> units_;
};

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A full run (no repetition count and no minimum time given) warms each benchmark up,
  // repeats it, and interleaves the repetitions of all benchmarks at random, so that a
  // burst of load from other processes spreads over ours and the reference alike.
  std::vector<char*> args(argv, argv + argc);
  std::string reps = "--benchmark_repetitions=5", warm = "--benchmark_min_warmup_time=0.05",
              mix = "--benchmark_enable_random_interleaving=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions") && !HasFlag(argc, argv, "--benchmark_min_time")) {
    args.push_back(reps.data());
    args.push_back(mix.data());
    if (!HasFlag(argc, argv, "--benchmark_min_warmup_time")) args.push_back(warm.data());
  }
  int n = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
