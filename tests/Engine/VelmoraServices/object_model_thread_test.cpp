// Reference counting and services memory from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/ServicesFixture.h"

namespace {

// Destructors on any thread add to this, so it is atomic. It lives across tests, so each test that
// reads it sets it to 0 before making objects.
std::atomic<int> g_destroyed{0};

class CShared : public CImplements1<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>, CVelmoraObject> {
 public:
  ~CShared() override { ++g_destroyed; }
  int Ping() override { return 0; }
};

using VPingable = Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>>;
using VPingableFast = Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>, VarBaseFast>;

class ObjectModelThreads : public velmora::test::ServicesTest {};

// 8 threads x 10^6 reference pairs on one object: the count ends where it began and the
// object is destroyed exactly once.
TEST_F(ObjectModelThreads, ReferencePairsFromEightThreads) {
  g_destroyed = 0;
  VPingable shared(VelmoraNew<CShared>());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared, t] {
      // The object is reached by raw pointer, so each holder below takes and drops a reference of
      // its own. The one in shared stays until after the join, so the count cannot reach zero
      // while the threads run.
      IVelmoraPingable* raw = shared.get();
      for (int i = 0; i < 1000000; ++i) {
        // Odd threads use the default holder and even ones VarBaseFast, so both kinds work on the
        // same counter at once.
        if (t % 2) {
          VPingable copy(raw);
        } else {
          VPingableFast copy(raw);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared->VelmoraCounter()->m_iRC.load(), 1);
  EXPECT_EQ(g_destroyed, 0);
  shared.Release();
  EXPECT_EQ(g_destroyed, 1);
}

// The last reference may fall on any thread; each object is destroyed once.
TEST_F(ObjectModelThreads, LastReleaseOnAnyThread) {
  g_destroyed = 0;
  constexpr int kObjects = 2000;
  std::vector<VPingable> objects;
  for (int i = 0; i < kObjects; ++i) objects.emplace_back(VelmoraNew<CShared>());
  std::vector<std::vector<VPingable>> perThread(4);
  // Every list copies all the handles. Once objects is cleared, the four lists own the only
  // references, and whichever thread clears last destroys the object.
  for (auto& list : perThread) list = objects;
  objects.clear();
  std::vector<std::thread> threads;
  for (auto& list : perThread) threads.emplace_back([&list] { list.clear(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(g_destroyed, kObjects);
}

// Services memory from 8 threads: no block is handed out twice, contents survive.
TEST_F(ObjectModelThreads, ServicesMemoryFromEightThreads) {
  const int poolBefore = Services().GetPoolFree();
  std::vector<std::thread> threads;
  std::atomic<bool> ok{true};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&ok, t] {
      std::vector<std::pair<unsigned char*, int>> mine;
      for (int round = 0; round < 20000; ++round) {
        // Sizes run from 0 to 199. Thread 0 starts with 0, then 37, and in round 6 gets 222 % 200
        // = 22.
        const int size = (round * 37 + t) % 200;
        unsigned char* p = static_cast<unsigned char*>(g_pGlobal->AllocMemN(size));
        // The thread's number is the fill, so a block also given to another thread would show a
        // foreign byte when it is checked.
        for (int i = 0; i < size; ++i) p[i] = uint8_t(t);
        mine.emplace_back(p, size);
        // The 65th block pushes out the oldest, so contents are checked 64 rounds after they were
        // written, with other threads allocating in between.
        if (mine.size() > 64) {
          auto [q, qsize] = mine.front();
          mine.erase(mine.begin());
          for (int i = 0; i < qsize; ++i)
            if (q[i] != uint8_t(t)) ok = false;
          g_pGlobal->FreeMemN(q);
        }
      }
      // The 64 blocks still held go back too, or the pool count after the join would fall short of
      // poolBefore.
      for (auto& m : mine) g_pGlobal->FreeMemN(m.first);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(Services().GetPoolFree(), poolBefore);
}

}  // namespace
