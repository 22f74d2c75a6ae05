// Reference counting and object creation against std::shared_ptr: a Var copy (one
// reference pair) and a new object in services memory, on 1 and 8 threads, in a process
// that has started threads (as the engine always has).
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "Engine/Common/VelmoraImplements.h"
#include "bench/support/BenchServices.h"

namespace {

const bool kServices = (EnsureBenchServices(), true);

// The engine always runs several threads; once a second thread has existed, the C++
// library counts shared_ptr references with locked instructions too (before that, a
// process it believes single-threaded gets plain additions), so the reference is
// measured as the engine would use it.
const bool kThreaded = (std::thread([] {}).join(), true);

class CObject : public CImplements1<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>, CSimpleVelmoraObject> {
 public:
  int Ping() override { return m_value; }
  int m_value = 1;
};
struct SPlain {
  virtual ~SPlain() = default;
  int m_value = 1;
};

using VObject = Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>>;

VObject& SharedObject() {
  static VObject o(VelmoraNew<CObject>());
  return o;
}
std::shared_ptr<SPlain>& SharedPlain() {
  static std::shared_ptr<SPlain> p = std::make_shared<SPlain>();
  return p;
}

void BM_RefPair_Ours(benchmark::State& state) {
  VObject& o = SharedObject();
  for (auto _ : state) {
    VObject copy(o);
    benchmark::DoNotOptimize(copy.get());
  }
}
void BM_RefPair_Reference(benchmark::State& state) {
  std::shared_ptr<SPlain>& p = SharedPlain();
  for (auto _ : state) {
    std::shared_ptr<SPlain> copy(p);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_RefPair_Ours)->Name("RefPair/ours")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RefPair_Reference)->Name("RefPair/reference")->Threads(1)->Threads(8)->UseRealTime();

void BM_Create_Ours(benchmark::State& state) {
  for (auto _ : state) {
    VObject o(VelmoraNew<CObject>());
    benchmark::DoNotOptimize(o.get());
  }
}
void BM_Create_Reference(benchmark::State& state) {
  for (auto _ : state) {
    std::shared_ptr<SPlain> p = std::make_shared<SPlain>();
    benchmark::DoNotOptimize(p.get());
  }
}
BENCHMARK(BM_Create_Ours)->Name("Create/ours")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Create_Reference)->Name("Create/reference")->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
