/*
 * Checks how a notificator delivers a broadcast to the listeners registered under an ID, and when
 * it drops that ID's record. Each listener appends its tag to a log shared by the test and then
 * runs an optional action, so the log gives the order of calls even when an action changes
 * registrations or broadcasts again. Listeners keep only a raw pointer to the log, which must
 * outlive them.
 */
#include "Engine/Core/VelmoraMobileNotificator.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/ServicesFixture.h"

namespace {

class Listener : public CImplements1<IVelmoraMobileNotificatorListener,
                                     CVIDTemplate<GID_IVelmoraMobileNotificatorListener>, CSimpleVelmoraObject> {
 public:
  Listener(std::vector<int>* log, int tag) : m_log(log), m_tag(tag) {}
  int OnID(unsigned int, IVelmoraObject*) override {
    m_log->push_back(m_tag);
    if (action) action();
    return 0;
  }
  std::function<void()> action;

 private:
  std::vector<int>* m_log;
  int m_tag;
};

typedef Var<Listener> VListener;

class NotificatorTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    n = VelmoraNew<CVelmoraMobileNotificator>();
  }
  void TearDown() override {
    n.Release();
    ServicesTest::TearDown();
  }
  Var<CVelmoraMobileNotificator> n;
  std::vector<int> log;
};

TEST_F(NotificatorTest, BroadcastReachesListenersOfTheIdInOrder) {
  VListener a(VelmoraNew<Listener>(&log, 1)), b(VelmoraNew<Listener>(&log, 2));
  EXPECT_EQ(n->OnID(5, nullptr), 0);  // nobody listens
  n->AddListener(5, a);
  n->AddListener(5, b);
  n->AddListener(6, b);
  n->OnID(5, nullptr);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  n->RemoveListener(5, a);
  n->RemoveListener(5, b);
  EXPECT_EQ(n->GetIDCount(), 1);  // the record of 5 went with its last listener
  n->RemoveListener(99, a);       // unknown: ignored
  n->AddListener(5, a);
  log.clear();
  n->OnID(5, nullptr);
  n->OnID(6, nullptr);
  // Same log as before, but from two broadcasts: ID 5 now has only `a`, and ID 6 still has `b`.
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  n->RemoveListener(5, a);
  n->RemoveListener(6, b);
}

TEST_F(NotificatorTest, TwiceRegisteredIsCalledTwiceAndOneRemoveTakesBoth) {
  VListener a(VelmoraNew<Listener>(&log, 1));
  n->AddListener(3, a);
  n->AddListener(3, a);
  n->OnID(3, nullptr);
  EXPECT_EQ(log.size(), 2u);
  n->RemoveListener(3, a);
  n->OnID(3, nullptr);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(n->GetIDCount(), 0);
}

TEST_F(NotificatorTest, AListenerRemovedDuringABroadcastIsStillCalledInIt) {
  VListener a(VelmoraNew<Listener>(&log, 1)), b(VelmoraNew<Listener>(&log, 2));
  // Runs while ID 7 is being broadcast, before `b` has had its turn. The first broadcast still
  // logs 1, 2; the second adds only 1.
  a->action = [&] { n->RemoveListener(7, b); };
  n->AddListener(7, a);
  n->AddListener(7, b);
  n->OnID(7, nullptr);
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  n->OnID(7, nullptr);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
  a->action = [&] { n->OnID(8, nullptr); };  // re-entrant broadcast
  n->AddListener(8, b);
  log.clear();
  n->OnID(7, nullptr);
  // `b` is no longer on ID 7, so the 2 comes from the nested broadcast of ID 8.
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  n->RemoveListener(7, a);
  n->RemoveListener(8, b);
  a->action = nullptr;
}

}  // namespace
