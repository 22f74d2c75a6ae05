// The dead-hosts cache and client limiter on a fake clock: dead-host keys and their
// order of checks, expiry, the shared instance, connection and rate limits with bans,
// and the ping's clean-up.
#include <gtest/gtest.h>

#include "Engine/Networking/Rudp/VelmoraDeadHostsCache.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class DeadHostsTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    cache = VDeadHostsCache(VelmoraCreate);
    ASSERT_TRUE(cache);
    impl = static_cast<CVelmoraDeadHostsCache*>(cache.get());
    impl->SetClock([this] { return now; });
  }
  void TearDown() override {
    cache.Release();
    ServicesTest::TearDown();
  }
  void AdvanceMs(int64_t ms) { now += ms * 10000; }
  int64_t now = 5000000000;
  VDeadHostsCache cache;
  CVelmoraDeadHostsCache* impl = nullptr;
};

TEST_F(DeadHostsTest, OneSharedInstance) {
  VDeadHostsCache other(VelmoraCreate);
  EXPECT_EQ(other.get(), cache.get());
}

TEST_F(DeadHostsTest, DeadHostsExpireAndAreCheckedInOrder) {
  const VUString host = UStr(u"media.example");
  cache->AddDeadHost(host, 80, false, 0);  // the black-list time-out: 10 s
  EXPECT_EQ(cache->CheckDeadHost(host, 80, false), 0);
  EXPECT_EQ(cache->CheckDeadHost(host, 0, false), 1);
  EXPECT_EQ(cache->CheckDeadHost(host, 80, true), 1);
  AdvanceMs(9999);
  EXPECT_EQ(cache->CheckDeadHost(host, 80, false), 0);
  AdvanceMs(2);
  EXPECT_EQ(cache->CheckDeadHost(host, 80, false), 1);
  // The host without its port covers every port; "(udp)" covers every UDP check.
  cache->AddDeadHost(host, 0, false, 1000);
  EXPECT_EQ(cache->CheckDeadHost(host, 8080, false), 0);
  cache->AddDeadHost(nullptr, 0, true, 3600000);
  EXPECT_EQ(cache->CheckDeadHost(UStr(u"other"), 81, true), 0);
  EXPECT_EQ(cache->CheckDeadHost(UStr(u"other"), 81, false), 1);
  AdvanceMs(3600001);
  EXPECT_EQ(cache->CheckDeadHost(UStr(u"other"), 81, true), 1);
  // A later expiry wins; removal and a time-out of 0 (no new entries).
  cache->AddDeadHost(host, 1, false, 5000);
  cache->AddDeadHost(host, 1, false, 100);
  AdvanceMs(1000);
  EXPECT_EQ(cache->CheckDeadHost(host, 1, false), 0);
  cache->RemoveDeadHost(host, 1, false);
  EXPECT_EQ(cache->CheckDeadHost(host, 1, false), 1);
  cache->SetBlackListTimeout(0);
  cache->AddDeadHost(host, 2, false, 5000);
  EXPECT_EQ(cache->CheckDeadHost(host, 2, false), 1);
}

TEST_F(DeadHostsTest, ConnectionLimitRateLimitAndBans) {
  const VUString a = UStr(u"10.0.0.5"), local = UStr(u"127.0.0.1");
  EXPECT_EQ(cache->ClientAdd(nullptr), -1);
  EXPECT_EQ(cache->ClientRemove(UStr(u"nobody")), -1);
  cache->ClientSettings(2, -1, -1);
  EXPECT_EQ(cache->ClientAdd(a), 0);
  EXPECT_EQ(cache->ClientAdd(a), 0);
  EXPECT_EQ(cache->ClientAdd(a), kDeadClientRefused);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cache->ClientAdd(local), 0);  // white-listed
  EXPECT_EQ(cache->ClientRemove(a), 1);
  EXPECT_EQ(cache->ClientAdd(a), 0);
  cache->ClientRemove(a);
  cache->ClientRemove(a);

  // 30 a minute with a 60-s ban: a client connecting faster is refused and stays
  // refused for 60 s after its last refused attempt; one ban event.
  const VUString b = UStr(u"10.0.0.6");
  cache->ClientSettings(-1, 30, 600000000);
  int refusedAt = -1;
  for (int i = 0; i < 40 && refusedAt < 0; ++i) {
    AdvanceMs(250);  // 240 a minute
    if (cache->ClientAdd(b) == kDeadClientRefused) refusedAt = i;
    else cache->ClientRemove(b);
  }
  ASSERT_GE(refusedAt, 0);
  AdvanceMs(30000);
  EXPECT_EQ(cache->ClientAdd(b), kDeadClientRefused);  // renews the ban
  AdvanceMs(59000);
  EXPECT_EQ(cache->ClientAdd(b), kDeadClientRefused);
  AdvanceMs(61000);
  EXPECT_EQ(cache->ClientAdd(b), 0);
  EXPECT_EQ(impl->BanEvents().size(), 1u);
}

TEST_F(DeadHostsTest, PingDropsIdleClients) {
  const VUString a = UStr(u"10.0.0.7");
  cache->ClientAdd(a);
  cache->ClientRemove(a);
  AdvanceMs(59000);
  impl->Ping();
  EXPECT_EQ(cache->ClientRemove(a), 1);  // still known (count stays 0)
  AdvanceMs(62000);
  impl->Ping();
  EXPECT_EQ(cache->ClientRemove(a), -1);
}

}  // namespace
