// Collections against the std containers a user would otherwise pick: array add, indexed
// access, enumeration and sort against std::vector + std::sort; the AVL sorted list
// against std::map; the hash map against std::unordered_map; cache insertion with
// eviction against an LRU built from std::list + std::unordered_map. Both sides hold
// counted engine objects, so reference counting is paid on both. The sorted list runs
// at 4,096 and 100,000 keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraCollections.h"
#include "bench/support/BenchServices.h"

namespace {

// The key count of the default set. Keys() compares against it to choose a set, and one iteration
// of the array and hash loops covers all 4,096 elements, so their reported times are per pass, not
// per element.
constexpr int kN = 4096;

// n boxed integers with the shuffled dense values 0..n-1 (made once per n).
std::vector<VVelmoraInt>* MakeKeys(int n, unsigned seed) {
  // The services come up before the first boxed value is created below. The vector is never
  // deleted: callers keep it in function-local statics, so its objects are not released during
  // static destruction.
  EnsureBenchServices();
  auto* v = new std::vector<VVelmoraInt>;
  std::vector<int> k(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) k[size_t(i)] = i;
  // A fixed seed repeats the same order on each run of a build. The values are a permutation (n =
  // 4 gives 0, 1, 2, 3 in some order), so no key occurs twice and each insertion below adds a new
  // entry.
  std::shuffle(k.begin(), k.end(), std::mt19937(seed));
  for (int x : k) {
    VVelmoraInt b(VelmoraCreate);
    b->SetValue(x);
    v->push_back(b);
  }
  return v;
}

// kN keys.
const std::vector<VVelmoraInt>& Values() {
  // Built on the first call only. Benchmarks reach this before their timed loop so that making the
  // keys is not measured.
  static std::vector<VVelmoraInt>* values = MakeKeys(kN, 42);
  return *values;
}

VVelmoraComparator IntComparator() {
  Values();  // starts the services (a filtered run may begin here)
  VVelmoraComparator c;
  c.Attach(VelmoraFromObject<IVelmoraComparator>(VelmoraCreateByID(GID_IVelmoraIntComparator, 0)));
  return c;
}

VSmartArray FilledArray() {
  Values();
  VSmartArray a(VelmoraCreate);
  for (auto& v : Values()) a->Add(v.Object());
  return a;
}
std::vector<VVelmoraObject> FilledVector() {
  // No reserve, so the vector's reallocations while it grows are part of the ArrayAdd time.
  std::vector<VVelmoraObject> r;
  for (auto& v : Values()) r.emplace_back(v.Object());
  return r;
}

void BM_ArrayAdd_Ours(benchmark::State& state) {
  Values();
  // The temporary array dies at the end of this statement, so each iteration times filling it and
  // also releasing it.
  for (auto _ : state) benchmark::DoNotOptimize(FilledArray().get());
}
BENCHMARK(BM_ArrayAdd_Ours)->Name("ArrayAdd/ours");
void BM_ArrayAdd_Ref(benchmark::State& state) {
  Values();
  for (auto _ : state) benchmark::DoNotOptimize(FilledVector().data());
}
BENCHMARK(BM_ArrayAdd_Ref)->Name("ArrayAdd/reference");

void BM_ArrayIndexed_Ours(benchmark::State& state) {
  VSmartArray a = FilledArray();
  for (auto _ : state)
    for (int i = 0; i < kN; ++i) benchmark::DoNotOptimize(a->GetIndexed(i).get());
}
BENCHMARK(BM_ArrayIndexed_Ours)->Name("ArrayIndexed/ours");
void BM_ArrayIndexed_Ref(benchmark::State& state) {
  std::vector<VVelmoraObject> v = FilledVector();
  for (auto _ : state)
    for (int i = 0; i < kN; ++i) {
      VVelmoraObject copy = v[size_t(i)];  // a new reference, as GetIndexed gives
      benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_ArrayIndexed_Ref)->Name("ArrayIndexed/reference");

void BM_ArrayEnumerate_Ours(benchmark::State& state) {
  VSmartArray a = FilledArray();
  for (auto _ : state) {
    // Each pass needs a new enumerator, so creating it is timed too. Next() runs before the first
    // GetCurrent() and ends the loop by returning false.
    VVelmoraEnumerator e = a->Enumerate(false);
    while (e->Next()) benchmark::DoNotOptimize(e->GetCurrent());
  }
}
BENCHMARK(BM_ArrayEnumerate_Ours)->Name("ArrayEnumerate/ours");
void BM_ArrayEnumerate_Ref(benchmark::State& state) {
  std::vector<VVelmoraObject> v = FilledVector();
  for (auto _ : state)
    for (auto& o : v) benchmark::DoNotOptimize(o.get());
}
BENCHMARK(BM_ArrayEnumerate_Ref)->Name("ArrayEnumerate/reference");

void BM_ArraySort_Ours(benchmark::State& state) {
  VVelmoraComparator cmp = IntComparator();
  for (auto _ : state) {
    // Sorting is in place, so each iteration needs a freshly shuffled array; reusing one would
    // time sorting sorted input. The fill is untimed, but the array is destroyed after
    // ResumeTiming, so its release counts, as it does in the reference.
    state.PauseTiming();
    VSmartArray a = FilledArray();
    state.ResumeTiming();
    a->Sort(cmp);
  }
}
BENCHMARK(BM_ArraySort_Ours)->Name("ArraySort/ours");
void BM_ArraySort_Ref(benchmark::State& state) {
  VVelmoraComparator cmp = IntComparator();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<VVelmoraObject> v = FilledVector();
    state.ResumeTiming();
    // The same virtual comparator, so both sides pay for the comparison call.
    std::sort(v.begin(), v.end(), [&](const VVelmoraObject& x, const VVelmoraObject& y) {
      // Turns the three-way result into the strict "less than" std::sort requires. With <= 0,
      // equal elements would each precede the other, which is undefined behaviour.
      return cmp->Compare(x.get(), y.get()) < 0;
    });
  }
}
BENCHMARK(BM_ArraySort_Ref)->Name("ArraySort/reference");

// kN or 100,000 keys.
const std::vector<VVelmoraInt>& Keys(int n) {
  // Only kN is tested; any other n gets the 100,000 keys, so a further size needs its own branch
  // and static.
  if (n == kN) return Values();
  static std::vector<VVelmoraInt>* many = MakeKeys(100000, 43);
  return *many;
}

// Every key added with itself as the body, then every key looked up.
void TreeInsertFindOurs(benchmark::State& state, int n) {
  VVelmoraComparator cmp = IntComparator();
  const std::vector<VVelmoraInt>& keys = Keys(n);
  for (auto _ : state) {
    VSmartSortedList s(VelmoraCreate);
    // The order is set while the list is still empty, before any key has to be placed. The list
    // lives for one iteration, so its teardown is timed as well.
    s->SetOrder(cmp);
    for (auto& v : keys) s->AddRecord(v.Object(), v.Object());
    for (auto& v : keys) benchmark::DoNotOptimize(s->FindBody(v.Object()).get());
  }
}
void TreeInsertFindReference(benchmark::State& state, int n) {
  const std::vector<VVelmoraInt>& keys = Keys(n);
  for (auto _ : state) {
    // Keyed by plain int, so the map compares with the built-in operator rather than through a
    // comparator object.
    std::map<int, VVelmoraObject> m;
    for (auto& v : keys) m.emplace(v->GetValue(), VVelmoraObject(v.Object()));
    for (auto& v : keys) {
      // Every key was inserted above, so find() cannot return end() and needs no check. The copy
      // takes a reference of its own, so counting is paid on lookup.
      VVelmoraObject f = m.find(v->GetValue())->second;
      benchmark::DoNotOptimize(f.get());
    }
  }
}
void BM_TreeInsertFind_Ours(benchmark::State& s) { TreeInsertFindOurs(s, kN); }
void BM_TreeInsertFind_Ref(benchmark::State& s) { TreeInsertFindReference(s, kN); }
void BM_TreeInsertFind100k_Ours(benchmark::State& s) { TreeInsertFindOurs(s, 100000); }
void BM_TreeInsertFind100k_Ref(benchmark::State& s) { TreeInsertFindReference(s, 100000); }
BENCHMARK(BM_TreeInsertFind_Ours)->Name("TreeInsertFind/ours");
BENCHMARK(BM_TreeInsertFind_Ref)->Name("TreeInsertFind/reference");
BENCHMARK(BM_TreeInsertFind100k_Ours)->Name("TreeInsertFind100k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsertFind100k_Ref)->Name("TreeInsertFind100k/reference")->Unit(benchmark::kMillisecond);

void BM_HashLookup_Ours(benchmark::State& state) {
  Values();
  VSmartHash h(VelmoraCreate);
  // Filled once outside the loop, so only lookups are timed, and each of them hits.
  for (auto& v : Values()) h->AddRecord(v.Object(), v.Object());
  for (auto _ : state)
    for (auto& v : Values()) benchmark::DoNotOptimize(h->FindBody(v.Object()));
}
BENCHMARK(BM_HashLookup_Ours)->Name("HashLookup/ours");
void BM_HashLookup_Ref(benchmark::State& state) {
  std::unordered_map<int, VVelmoraObject> m;
  for (auto& v : Values()) m.emplace(v->GetValue(), VVelmoraObject(v.Object()));
  for (auto _ : state)
    for (auto& v : Values()) benchmark::DoNotOptimize(m.find(v->GetValue())->second.get());
}
BENCHMARK(BM_HashLookup_Ref)->Name("HashLookup/reference");

void BM_CacheInsertEvict_Ours(benchmark::State& state) {
  VVelmoraComparator cmp = IntComparator();
  for (auto _ : state) {
    VSmartCache c(VelmoraCreate);
    c->SetKeyComparator(cmp);
    // With 4,096 distinct keys against a limit of 128, insertion under eviction dominates the run
    // rather than the initial fill.
    c->SetLimit(128);
    for (auto& v : Values()) c->AddRecord(v.Object(), v.Object());
  }
}
BENCHMARK(BM_CacheInsertEvict_Ours)->Name("CacheInsertEvict/ours");
void BM_CacheInsertEvict_Ref(benchmark::State& state) {
  for (auto _ : state) {
    std::list<int> lru;
    std::unordered_map<int, std::pair<std::list<int>::iterator, VVelmoraObject>> m;
    for (auto& v : Values()) {
      const int k = v->GetValue();
      // Tested before the insert, so the map levels off at 129 entries: the 129th key finds 128
      // and evicts nothing, the 130th finds 129, drops one and brings it back to 129. That makes
      // 3,967 evictions per pass.
      if (m.size() > 128) {
        // The map entry goes first, because front() refers to the key inside the list node that
        // pop_front() destroys.
        m.erase(lru.front());
        lru.pop_front();
      }
      lru.push_back(k);
      // The key must already be in the list, since prev(end()) is the node just pushed. List
      // iterators stay valid while other nodes come and go.
      m.emplace(k, std::make_pair(std::prev(lru.end()), VVelmoraObject(v.Object())));
    }
  }
}
BENCHMARK(BM_CacheInsertEvict_Ref)->Name("CacheInsertEvict/reference");

}  // namespace
