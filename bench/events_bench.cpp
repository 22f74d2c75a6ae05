// Events: post-to-delivery latency of the event manager's worker thread against a plain
// condition-variable queue with one consumer thread; and the idle wake-ups of the kernel
// thread "V2Kernel" (a counter, no pair).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {

// A started services object for the benchmark's life.
struct Services {
  // The global pointer is set before the module manager starts, and the destructor undoes the
  // steps in reverse, so the pointer stays valid during both start and stop. Engine objects must
  // be gone before this object is destroyed, which is why the benchmarks release theirs in an
  // inner scope or by hand.
  Services() {
    SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
    services.StartModuleManager(nullptr);
  }
  ~Services() {
    services.StopModuleManager(nullptr);
    SetGlobalPointer(nullptr);
  }
  CVelmoraServices services;
};

// A minimal event without a sign. One instance is posted again and again, so the benchmark itself
// creates no event per post.
class CBenchEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CSimpleVelmoraObject> {
 public:
  unsigned int GetEventID() override { return GID_IVelmoraEvent; }
  VVelmoraObject GetSign() override { return VVelmoraObject(); }
  VVelmoraEvent ChangeSign(IVelmoraObject*) override { return VVelmoraEvent(this); }
};

class CountingReceiver
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CSimpleVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override {
    // The release increment pairs with the acquire load in WaitFor.
    delivered.fetch_add(1, std::memory_order_release);
    return 0;
  }
  std::atomic<long> delivered{0};
};

// Polls and yields instead of sleeping, so the measured time does not include a second wake-up on
// the posting side.
void WaitFor(const std::atomic<long>& counter, long value) {
  while (counter.load(std::memory_order_acquire) < value) std::this_thread::yield();
}

void BM_EventLatency_Ours(benchmark::State& state) {
  Services services;
  {
    Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> em(VelmoraCreate);
    Var<CountingReceiver> receiver(VelmoraNew<CountingReceiver>());
    VVelmoraEvent e(VelmoraNew<CBenchEvent>());
    em->Init(receiver, false, nullptr);
    long sent = 0;
    for (auto _ : state) {
      em->SendEvent(e);
      // One event is in flight at a time: the third post waits until the count reaches 3. This
      // measures latency rather than throughput.
      WaitFor(receiver->delivered, ++sent);
    }
    // Detaches the receiver first, because locals are destroyed in reverse order and the
    // receiver's reference goes before the manager's.
    em->Init(nullptr, false, nullptr);
  }
}
BENCHMARK(BM_EventLatency_Ours)->Name("EventPostToDelivery/ours")->UseRealTime();

void BM_EventLatency_CondVar(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int> queue;
  bool stop = false;
  std::atomic<long> delivered{0};
  std::thread consumer([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      // The predicate is checked under the lock before sleeping, so a post made before the
      // consumer waits is not lost.
      cv.wait(lock, [&] { return stop || !queue.empty(); });
      if (stop) return;
      queue.pop_front();
      delivered.fetch_add(1, std::memory_order_release);
    }
  });
  long sent = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(m);
      queue.push_back(1);
    }
    // Notified after the lock is released, so the consumer does not wake up just to block on the
    // mutex.
    cv.notify_one();
    WaitFor(delivered, ++sent);
  }
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the change cannot slip in between the consumer's check and its
    // sleep.
    stop = true;
  }
  cv.notify_one();
  // The consumer uses the locals above, so it must end before they do; destroying a joinable
  // std::thread would also terminate the program.
  consumer.join();
}
BENCHMARK(BM_EventLatency_CondVar)->Name("EventPostToDelivery/reference")->UseRealTime();

// Voluntary context switches (wake-ups) of the thread named `name`, or -1.
long WakeupsOf(const std::string& name) {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  long result = -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    // Linux keeps at most 15 characters of a thread name here, so a longer name would not match.
    std::ifstream comm(dir + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c != name) continue;
    std::ifstream status(dir + "/status");
    std::string line;
    // The prefix test at position 0 leaves out the "nonvoluntary" line. The prefix is 24
    // characters long, and stol skips the blank after it.
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) result = std::stol(line.substr(24));
  }
  closedir(d);
  return result;
}

// The kernel thread idles: it should wake about 10 times a second (its 100 ms poll) and
// no more.
void BM_KernelIdleWakeups(benchmark::State& state) {
  Services services;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> any(VelmoraCreate);  // starts V2Kernel
  // Gives the new thread time to start and take its name before the first count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  double perSecond = 0;
  for (auto _ : state) {
    const long before = WakeupsOf("V2Kernel");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = WakeupsOf("V2Kernel");
    // The sleep lasts one second, so the difference is already a rate: 40 before and 50 after
    // gives 10.
    perSecond = double(after - before);
  }
  state.counters["wakeups_per_s"] = perSecond;
  any.Release();
}
BENCHMARK(BM_KernelIdleWakeups)->Name("KernelIdleWakeups")->Iterations(1)->UseRealTime();

}  // namespace
