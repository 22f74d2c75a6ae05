// The network connector with a fake link object and a stepped clock: sessions listed once,
// the link kept while sessions hold it and dropped 30 s (5 s after a failure) after the
// last activity, failed links refusing at once; and without any link module.
#include "Engine/Networking/InetConnector.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct LinkLog {
  int made = 0, connects = 0, disconnects = 0;
  int connectResult = 0;
  std::u16string lastProbe;
};

class FakeLink : public CImplements1<IInetManager, CVIDTemplate<GID_IInetManager>, CVelmoraObject> {
 public:
  explicit FakeLink(LinkLog* log) : m_log(log) { ++log->made; }
  int Connect(int, IUString* probe) override {
    ++m_log->connects;
    m_log->lastProbe = UView(probe);
    return m_log->connectResult;
  }
  int IsConnected() override { return 1; }
  int Disconnect() override {
    ++m_log->disconnects;
    return 0;
  }

 private:
  LinkLog* m_log;
};

class InetConnectorTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    services.emplace();
    connector = Var<CMainInetConnector, CVIDTemplate<GID_IInetConnector>>(VelmoraNew<CMainInetConnector>());
    connector->SetLinkFactory([this] {
      return CMainInetConnector::VInetManager(VelmoraNew<FakeLink>(&log));
    });
  }
  void TearDown() override {
    connector.Release();
    services.reset();
    FakeClockTest::TearDown();
  }
  std::optional<ScopedServices> services;
  Var<CMainInetConnector, CVIDTemplate<GID_IInetConnector>> connector;
  LinkLog log;
};

constexpr int64_t kSecond = 10000000;

}  // namespace

TEST_F(InetConnectorTest, LinkLivesWhileSessionsHoldItAndThirtySecondsMore) {
  VInetSession a = connector->CreateSession();
  EXPECT_EQ(a->IsConnected(), -1);  // no link yet
  EXPECT_EQ(a->ConnectSync(30000, UStr(u"http://probe.invalid/")), 0);
  EXPECT_EQ(a->ConnectSync(30000, nullptr), 0);
  EXPECT_EQ(connector->SessionCount(), 1);  // listed once
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.lastProbe, u"http://probe.invalid/");
  EXPECT_EQ(a->IsConnected(), 1);
  a.Release();  // releasing disconnects
  EXPECT_EQ(connector->SessionCount(), 0);
  Now() += 30 * kSecond;
  connector->Ping();
  EXPECT_TRUE(connector->HasLink());
  Now() += 1;
  connector->Ping();
  EXPECT_FALSE(connector->HasLink());
  EXPECT_EQ(log.disconnects, 1);

  // A session still registered keeps the link however long it idles.
  VInetSession b = connector->CreateSession();
  EXPECT_EQ(b->ConnectSync(30000, nullptr), 0);
  Now() += 3600 * kSecond;
  connector->Ping();
  EXPECT_TRUE(connector->HasLink());
}

TEST_F(InetConnectorTest, AFailedLinkRefusesUntilDroppedFiveSecondsLater) {
  log.connectResult = -3;
  VInetSession s = connector->CreateSession();
  EXPECT_EQ(s->ConnectSync(30000, nullptr), -3);
  EXPECT_EQ(log.made, 2);  // two attempts
  EXPECT_EQ(connector->SessionCount(), 0);
  EXPECT_EQ(s->ConnectSync(30000, nullptr), -1);  // at once, no new link object
  EXPECT_EQ(log.made, 2);
  Now() += 5 * kSecond + 1;
  connector->Ping();
  EXPECT_FALSE(connector->HasLink());
  log.connectResult = 0;
  EXPECT_EQ(s->ConnectSync(30000, nullptr), 0);
  EXPECT_EQ(log.made, 3);
}

TEST_F(InetConnectorTest, WithoutALinkModuleEveryConnectFailsAndTheSessionGoes) {
  connector->SetLinkFactory([] { return CMainInetConnector::VInetManager(); });
  VInetSession s = connector->CreateSession();
  EXPECT_EQ(s->ConnectSync(30000, nullptr), -1);
  EXPECT_EQ(connector->SessionCount(), 0);
  EXPECT_EQ(s->ConnectSync(30000, nullptr), -1);
  // The registered module answers the same, and the probe setting is empty by default.
  VInetConnector shared(VelmoraCreate);
  ASSERT_TRUE(shared);
  VInetSession t = shared->CreateSession();
  EXPECT_EQ(t->ConnectSync(30000, GetInetProbeUrl()), -1);
  EXPECT_EQ(UView(GetInetProbeUrl()), u"");
}
