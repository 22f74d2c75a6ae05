// The RTP layer's environment, stepped scheduler, delay queue and hash table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/HashTable.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/UsageEnvironment.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::ServicesTest;

// An environment whose clock stands still until the test moves it (in milliseconds).
class SchedulerTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    env = UsageEnvironment::createNew(*TaskScheduler::createNew());
    IVelmoraTimer* timer = env->taskScheduler().clock().timer();
    ASSERT_NE(timer, nullptr);
    timer->SetSpeed(0);
    timer->SetTime(0);
  }
  void TearDown() override {
    delete env;
    ServicesTest::TearDown();
  }
  void SetClockMs(int64_t ms) { env->taskScheduler().clock().timer()->SetTime(ms * 10000); }
  TaskScheduler& scheduler() { return env->taskScheduler(); }

  static void Record(void* clientData) { fired().push_back(static_cast<const char*>(clientData)); }
  static std::vector<std::string>& fired() {
    static std::vector<std::string> list;
    return list;
  }

  UsageEnvironment* env = nullptr;
};

TEST_F(SchedulerTest, TasksDueTogetherFireInSchedulingOrderOnePerStep) {
  fired().clear();
  scheduler().scheduleDelayedTask(1000, Record, const_cast<char*>("a"));
  scheduler().scheduleDelayedTask(1000, Record, const_cast<char*>("b"));
  scheduler().scheduleDelayedTask(500, Record, const_cast<char*>("early"));
  scheduler().SingleStep();
  EXPECT_TRUE(fired().empty()) << "nothing is due at 0 ms";
  SetClockMs(1);
  for (int i = 0; i < 4; ++i) scheduler().SingleStep();
  EXPECT_EQ(fired(), (std::vector<std::string>{"early", "a", "b"}));
  EXPECT_TRUE(scheduler().delayQueue().empty());
}

TEST_F(SchedulerTest, NegativeDelayFiresAtTheNextStep) {
  fired().clear();
  scheduler().scheduleDelayedTask(-5000000, Record, const_cast<char*>("now"));
  scheduler().SingleStep();
  EXPECT_EQ(fired(), (std::vector<std::string>{"now"}));
}

TEST_F(SchedulerTest, UnschedulingClearsTheTokenAndASecondTimeChangesNothing) {
  fired().clear();
  TaskToken a = scheduler().scheduleDelayedTask(1000, Record, const_cast<char*>("a"));
  TaskToken b = scheduler().scheduleDelayedTask(2000, Record, const_cast<char*>("b"));
  EXPECT_NE(a, b);
  TaskToken copy = a;
  scheduler().unscheduleDelayedTask(a);
  EXPECT_EQ(a, nullptr);
  scheduler().unscheduleDelayedTask(copy);  // no longer queued
  EXPECT_EQ(copy, nullptr);
  // b keeps its time: the removed entry's delta went to it.
  SetClockMs(1);
  scheduler().SingleStep();
  EXPECT_TRUE(fired().empty());
  SetClockMs(2);
  scheduler().SingleStep();
  EXPECT_EQ(fired(), (std::vector<std::string>{"b"}));
}

TEST_F(SchedulerTest, RescheduleMovesATask) {
  fired().clear();
  TaskToken t = scheduler().scheduleDelayedTask(5000, Record, const_cast<char*>("late"));
  scheduler().rescheduleDelayedTask(t, 0, Record, const_cast<char*>("moved"));
  EXPECT_NE(t, nullptr);
  scheduler().SingleStep();
  SetClockMs(10);
  scheduler().SingleStep();
  EXPECT_EQ(fired(), (std::vector<std::string>{"moved"}));
}

struct HandlerProbe {
  TaskScheduler* scheduler;
  int socket;
  int removeSocket;  // removed by this handler when its call comes; -1: none
  std::vector<int>* calls;
};

void ProbeHandler(void* clientData, int mask) {
  auto* p = static_cast<HandlerProbe*>(clientData);
  EXPECT_EQ(mask, SOCKET_READABLE);
  EXPECT_EQ(p->scheduler->lastHandledSocketNum(), p->socket);
  p->calls->push_back(p->socket);
  if (p->removeSocket >= 0) p->scheduler->turnOffBackgroundReadHandling(p->removeSocket);
}

TEST_F(SchedulerTest, EveryReadHandlerRunsOncePerStepAndMayRemoveItselfOrAnother) {
  std::vector<int> calls;
  // The newest handler comes first: 3, 2, 1, 0.
  HandlerProbe p0{&scheduler(), 0, -1, &calls}, p1{&scheduler(), 1, 1, &calls}, p2{&scheduler(), 2, -1, &calls},
      p3{&scheduler(), 3, 2, &calls};
  for (HandlerProbe* p : {&p0, &p1, &p2, &p3}) scheduler().turnOnBackgroundReadHandling(p->socket, ProbeHandler, p);
  scheduler().turnOnBackgroundReadHandling(-1, ProbeHandler, &p0);  // ignored
  EXPECT_EQ(scheduler().maxNumSockets(), 4);
  scheduler().SingleStep();
  EXPECT_EQ(calls, (std::vector<int>{3, 1, 0})) << "3 removed 2 before its turn; 1 removed itself after its call";
  calls.clear();
  scheduler().SingleStep();
  EXPECT_EQ(calls, (std::vector<int>{3, 0}));
  EXPECT_EQ(scheduler().lastHandledSocketNum(), -1);
  scheduler().turnOffBackgroundReadHandling(3);
  EXPECT_EQ(scheduler().maxNumSockets(), 3);
}

TEST_F(SchedulerTest, TimeOfDayComesFromTheSchedulersClockInMilliseconds) {
  SetClockMs(1500);
  timeval tv{};
  EXPECT_EQ(v2_gettimeofday(*env, &tv), 0);
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);
  env->taskScheduler().clock().timer()->SetTime(15009999);  // 1500.9999 ms
  v2_gettimeofday(*env, &tv);
  EXPECT_EQ(tv.tv_usec, 500000);
  // A new environment's clock starts at 0.
  UsageEnvironment* other = UsageEnvironment::createNew(*TaskScheduler::createNew());
  EXPECT_LT(other->taskScheduler().clock().GetRTSPTime(), 10000000);
  delete other;
}

TEST(TimevalTest, ArithmeticCarriesBorrowsAndStopsAtZero) {
  EventTime t(1, 999999);
  t += DelayInterval(0, 2);
  EXPECT_EQ(t.seconds(), 2);
  EXPECT_EQ(t.useconds(), 1);
  t -= DelayInterval(0, 2);
  EXPECT_EQ(t.seconds(), 1);
  EXPECT_EQ(t.useconds(), 999999);
  t -= DelayInterval(5, 0);
  EXPECT_EQ(t, EventTime(0, 0));
  EXPECT_EQ(EventTime(1, 0) - EventTime(2, 0), DELAY_ZERO);
  const DelayInterval d = EventTime(3, 100) - EventTime(1, 200);
  EXPECT_EQ(d.seconds(), 1);
  EXPECT_EQ(d.useconds(), 999900);
  const DelayInterval m = 3 * DelayInterval(0, 600000);
  EXPECT_EQ(m.seconds(), 1);
  EXPECT_EQ(m.useconds(), 800000);
  EXPECT_EQ(DELAY_HOUR.seconds(), 3600);
  EXPECT_EQ(ETERNITY.seconds(), 2147483647);
}

TEST_F(SchedulerTest, ResultMessageGetsTheErrorSuffixAndIsCutAt999Characters) {
  env->setResultErrMsg("connect() failed: ");
  EXPECT_STREQ(env->getResultMsg(), "connect() failed: Bad error");
  env->setResultMsg("a", "b", "c");
  EXPECT_STREQ(env->getResultMsg(), "abc");
  const std::string longText(1500, 'x');
  env->appendToResultMsg(longText.c_str());
  EXPECT_EQ(std::string(env->getResultMsg()), "abc" + std::string(996, 'x'));
  env->appendToResultMsg("more");
  EXPECT_EQ(std::string(env->getResultMsg()).size(), 999u);
  env->reset();
  EXPECT_STREQ(env->getResultMsg(), "");
  EXPECT_EQ(&(*env << "discarded" << 1 << 2u << 3.0), env);
}

TEST(HashTableTest, TwelfthInsertionRebuildsToSixteenBucketsAndEveryKeyIsFound) {
  HashTable* table = HashTable::create(STRING_HASH_KEYS);
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("key" + std::to_string(i));
  for (int i = 0; i < 11; ++i) table->Add(keys[size_t(i)].c_str(), &keys[size_t(i)]);
  EXPECT_EQ(table->numBuckets(), 4u);
  table->Add(keys[11].c_str(), &keys[11]);
  EXPECT_EQ(table->numBuckets(), 16u);
  for (int i = 12; i < 40; ++i) table->Add(keys[size_t(i)].c_str(), &keys[size_t(i)]);
  EXPECT_EQ(table->numBuckets(), 16u);  // the next rebuild comes at 48
  for (const std::string& k : keys) EXPECT_EQ(table->Lookup(std::string(k).c_str()), &k) << k;
  // Keys were copied; an Add of a known key answers the old value.
  std::string replacement;
  EXPECT_EQ(table->Add("key5", &replacement), &keys[5]);
  EXPECT_EQ(table->Lookup("key5"), &replacement);
  EXPECT_TRUE(table->Remove("key5"));
  EXPECT_FALSE(table->Remove("key5"));
  EXPECT_EQ(table->numEntries(), 39u);
  unsigned removed = 0;
  while (table->RemoveNext()) ++removed;
  EXPECT_EQ(removed, 39u);
  EXPECT_TRUE(table->IsEmpty());
  delete table;
}

TEST(HashTableTest, WordKeysCompareAtFullWidth) {
  HashTable* oneWord = HashTable::create(ONE_WORD_HASH_KEYS);
  // Two pointers that agree in their low 32 bits land in one bucket but stay apart.
  const char* k1 = reinterpret_cast<const char*>(uintptr_t(0x100000010));
  const char* k2 = reinterpret_cast<const char*>(uintptr_t(0x200000010));
  int a = 1, b = 2;
  oneWord->Add(k1, &a);
  oneWord->Add(k2, &b);
  EXPECT_EQ(oneWord->Lookup(k1), &a);
  EXPECT_EQ(oneWord->Lookup(k2), &b);
  EXPECT_EQ(oneWord->Lookup(nullptr), nullptr);
  delete oneWord;

  HashTable* threeWords = HashTable::create(3);
  uint32_t key[3] = {1, 2, 3};
  threeWords->Add(reinterpret_cast<const char*>(key), &a);
  key[2] = 4;  // the table keeps its own copy
  threeWords->Add(reinterpret_cast<const char*>(key), &b);
  uint32_t probe[3] = {1, 2, 3};
  EXPECT_EQ(threeWords->Lookup(reinterpret_cast<const char*>(probe)), &a);
  HashTable::Iterator* it = HashTable::Iterator::create(*threeWords);
  const char* k = nullptr;
  int n = 0;
  while (it->next(k)) ++n;
  EXPECT_EQ(n, 2);
  delete it;
  delete threeWords;
}

}  // namespace
