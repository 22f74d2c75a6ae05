// Parallel job pool: cost of one Run over 16 small bands (wake, work, wait) against a plain
// pool of std::thread workers a user would write (a mutex and condition variables to start
// a run and to wait for its end, the bands taken from an atomic counter, the caller
// working too), with the same number of threads and the same bands.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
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

// The reference: threads - 1 persistent workers and the caller.
class PlainPool {
 public:
  explicit PlainPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Loop(); });
  }
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  void Run(int jobs, IVelmoraHyperThreadingCallback* callback) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callback_ = callback;
      jobs_ = jobs;
      next_.store(0, std::memory_order_relaxed);
      busy_ = int(workers_.size());
      ++generation_;
    }
    start_.notify_all();
    Work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void Work() {
    for (int j; (j = next_.fetch_add(1, std::memory_order_relaxed)) < jobs_;) callback_->HyperThread(j, nullptr);
  }
  void Loop() {
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      lock.unlock();
      Work();
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  IVelmoraHyperThreadingCallback* callback_ = nullptr;
  int jobs_ = 0, busy_ = 0;
  unsigned generation_ = 0;
  bool stop_ = false;
  std::atomic<int> next_{0};
};

void BM_JobPoolRun_Ours(benchmark::State& state) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(kThreads);
  Bands bands;
  for (auto _ : state) pool.Run(kBands, &bands, nullptr, kThreads);
  benchmark::DoNotOptimize(bands.data.data());
}
BENCHMARK(BM_JobPoolRun_Ours)->Name("JobPoolRun/ours")->UseRealTime();

void BM_JobPoolRun_Plain(benchmark::State& state) {
  PlainPool pool(kThreads);
  Bands bands;
  for (auto _ : state) pool.Run(kBands, &bands);
  benchmark::DoNotOptimize(bands.data.data());
}
BENCHMARK(BM_JobPoolRun_Plain)->Name("JobPoolRun/reference")->UseRealTime();

}  // namespace
