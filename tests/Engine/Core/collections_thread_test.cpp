// Collections shared between threads: copy-on-write bodies, live enumerators, clones and
// the array's cached enumerator, with four threads changing and reading at once. Each
// thread checks what it can know (its private clones and their snapshots); the totals are
// checked at the end. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/API/VelmoraCollections.h"
#include "tests/Engine/Core/CollectionsModels.h"
#include "tests/Engine/Core/CollectionsTestSupport.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora::test;

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 300;

class CollThreads : public ServicesTest {
 protected:
  void TearDown() override {
    ServicesTest::TearDown();
    EXPECT_EQ(g_liveElements.load(), 0);
  }
  template <class F>
  void Run(F body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (auto& th : threads) th.join();
  }
};

// A private clone of a shared collection keeps its snapshot while everyone changes the
// shared one, and changes of its own stay private.
template <class V, uint32_t kId>
void SnapshotRound(const V& shared, int t, int round, std::atomic<int>& failures) {
  V clone = V::Query(shared->Clone(round % 2 == 0).get());
  VVelmoraEnumerator e = clone->Enumerate(false);
  std::vector<IVelmoraObject*> before = Walk(e);
  if (int(before.size()) != clone->Count()) ++failures;
  VVelmoraObject mine = NewInt(t * 100000 + round);
  clone->Add(mine);
  shared->Add(NewInt(round));
  if (WalkFromStart(e) != before) ++failures;
  if (clone->Count() != int(before.size()) + 1) ++failures;
}

TEST_F(CollThreads, ArrayCopyOnWriteAndCachedEnumerator) {
  VSmartArray shared(VelmoraCreate);
  std::atomic<int> failures{0};
  Run([&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      SnapshotRound<VSmartArray, GID_ISmartArray>(shared, t, r, failures);
      // The cached enumerator handed out and given back from several threads at once.
      for (int k = 0; k < 3; ++k) {
        VVelmoraEnumerator e = shared->Enumerate(false);
        int n = 0;
        while (e->Next()) ++n;
        if (n == 0) ++failures;
      }
      if (r % 3 == 0) shared->RemoveHead();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared->Count(), kThreads * (kRounds - (kRounds + 2) / 3));
}

TEST_F(CollThreads, ListCopyOnWrite) {
  VSmartList shared(VelmoraCreate);
  std::atomic<int> failures{0};
  Run([&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      SnapshotRound<VSmartList, GID_ISmartList>(shared, t, r, failures);
      if (r % 2 == 0) shared->RemoveTail();
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared->Count(), kThreads * kRounds / 2);
}

TEST_F(CollThreads, SortedListAndBankCopyOnWrite) {
  VSmartSortedList shared(VelmoraCreate);
  shared->SetOrder(IntComparator());
  VSmartBank bank(VelmoraCreate);
  bank->SetKeyComparator(IntComparator());
  std::atomic<int> failures{0};
  Run([&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      SnapshotRound<VSmartSortedList, GID_ISmartSortedList>(shared, t, r, failures);
      VVelmoraObject key = NewInt(t * 1000 + r % 50);
      bank->AddRecord(key, key);
      VSmartBank snap = VSmartBank::Query(bank->Clone(false).get());
      VVelmoraEnumerator keys = snap->EnumerateKeys(false);
      const int n = int(Walk(keys).size());
      snap->DeleteRecord(key);
      if (int(WalkFromStart(keys).size()) != n) ++failures;
      if (!bank->FindBody(key)) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared->Count(), kThreads * kRounds);
  EXPECT_EQ(bank->Count(), kThreads * 50);
}

// Keys of another class keep the index a tree; plain boxed integers keep it a hash, whose
// ordered view the clones sharing a body build on their first enumeration.
TEST_F(CollThreads, CacheSharedBetweenThreadsAndClones) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain keys" : "other keys");
    auto key = [plain](int v) { return plain ? VVelmoraObject(BoxedInt(v).Object()) : NewInt(v); };
    VSmartCache cache(VelmoraCreate);
    cache->SetKeyComparator(IntComparator());
    cache->SetLimit(64);
    std::atomic<int> failures{0};
    Run([&](int t) {
      for (int r = 0; r < kRounds; ++r) {
        VVelmoraObject k = key(t * 1000 + r);
        cache->AddRecord(k, k);
        cache->FindBody(key(t * 1000 + r / 2));
        VSmartCache clone = VSmartCache::Query(cache->Clone(false).get());
        VVelmoraEnumerator keys = clone->EnumerateKeys(false);
        const std::vector<IVelmoraObject*> before = Walk(keys);
        clone->AddRecord(key(-1 - t), nullptr);
        clone->SetLimit(4);
        if (WalkFromStart(keys) != before) ++failures;
        if (clone->Count() > 5) ++failures;
      }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(cache->Count(), 65);
  }
}

TEST_F(CollThreads, HeapUnderOneLock) {
  VSmartHeap heap(VelmoraCreate);
  heap->SetHeapComparator(IntComparator());
  std::atomic<int> taken{0};
  Run([&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      heap->Add(NewInt(t * kRounds + r));
      if (r % 2 && heap->RemoveMin()) ++taken;
    }
  });
  EXPECT_EQ(heap->Count() + taken.load(), kThreads * kRounds);
  int last = -1;
  while (VVelmoraObject m = heap->RemoveMin()) {
    EXPECT_GE(IntOf(m.get()), last);
    last = IntOf(m.get());
  }
}

// Every random model at once, each on its own collections, all sharing the comparators,
// the element reference counts and the services memory.
TEST_F(CollThreads, ModelsSideBySide) {
  void (*const models[])(uint32_t) = {ArrayModel, ListModel, SortedListModel, BanksModel,
                                      HeapModel, CacheModel, HashModel};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(models); ++i) threads.emplace_back(models[i], uint32_t(100 + i));
  for (auto& th : threads) th.join();
}

}  // namespace
