// Delayed events of the TV application through the real event manager: they leave its
// worker for the host's dispatcher no earlier than asked, in due order, and reach the
// page only when the main thread hands them on, as the desktop host does (run under
// ThreadSanitizer in the threads pass).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"

namespace velmora::test {
namespace {

// The host's dispatcher: keeps what any thread sends, with the sending thread, for the
// main thread to take.
class MainThreadQueue
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.emplace_back(VVelmoraEvent(e), std::this_thread::get_id());
    m_arrived.notify_all();
    return 0;
  }
  // The next OnID event with an id of `ids` (others are dropped), waiting up to ms; its
  // id and sending thread.
  VVelmoraEvent Take(std::initializer_list<unsigned> ids, int ms, std::thread::id* sender) {
    std::unique_lock<std::mutex> g(m_lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      while (!m_events.empty()) {
        auto [e, from] = m_events.front();
        m_events.pop_front();
        auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(e.Object());
        if (!onId) continue;
        for (unsigned id : ids)
          if (onId->GetID() == id) {
            if (sender) *sender = from;
            return e;
          }
      }
      if (m_arrived.wait_until(g, end) == std::cv_status::timeout && m_events.empty()) return VVelmoraEvent();
    }
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  std::deque<std::pair<VVelmoraEvent, std::thread::id>> m_events;
};

class QueueHost : public FakeMainBrowserHost {
 public:
  VVelmoraEventReceiver GetEventDispatcher() override { return VVelmoraEventReceiver(queue.get()); }
  Var<MainThreadQueue> queue = VelmoraNew<MainThreadQueue>();
};

// On the real clock: the event manager's worker measures the delays.
class TVDelayedEventsTest : public RegistryTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    RegistryTest::SetUp();
    host = VelmoraNew<QueueHost>();
  }
  void ReleaseAll() override {
    if (page) page->SetCommon(nullptr);
    if (tv) {
      tv->Stop();
      tv->InstallPage(eVelmoraTVStateMain, nullptr);
      tv->SetCallback(nullptr);
    }
    page = nullptr;
    tv = nullptr;
    host = nullptr;
    registry->Clear();
    logger.Release();
  }
  Var<CVelmoraTV> NewTV() {
    VMainBrowser made(VelmoraCreate);
    EXPECT_TRUE(made);
    Var<CVelmoraTV> app(static_cast<CVelmoraTV*>(made.get()));
    if (app) app->SetCallback(host);
    return app;
  }

  Var<FakeLogger> logger;
  Var<QueueHost> host;
  Var<CVelmoraTV> tv;
  Var<ScriptedPage> page;
};

TEST_F(TVDelayedEventsTest, DelayedCommandsReachThePageOnTheMainThreadAfterTheirDelay) {
  tv = NewTV();
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  page = VelmoraNew<ScriptedPage>();
  page->SetCommon(tv.get());
  tv->InstallPage(eVelmoraTVStateMain, page.get());
  tv->SetState(eVelmoraTVStateMain, false, true);
  page->Take();

  VVelmoraMediaEventFactory factory(VelmoraCreate);
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(tv->SendDelayedEvent(VVelmoraEvent::Query(factory->CreateEvent_OnID(4711, nullptr).Object()), 300), 0);
  EXPECT_EQ(tv->SendDelayedEvent(VVelmoraEvent::Query(factory->CreateEvent_OnID(4712, nullptr).Object()), 0), 0);
  // Nothing reached the page while the main thread has not handed anything on.
  EXPECT_TRUE(page->Take().empty());

  const std::thread::id mainThread = std::this_thread::get_id();
  VVelmoraEventReceiver app = VVelmoraEventReceiver::Query(tv.Object());
  ASSERT_TRUE(app);
  std::vector<unsigned> order;
  for (int i = 0; i < 2; ++i) {
    std::thread::id sender;
    VVelmoraEvent e = host->queue->Take({4711, 4712}, 10000, &sender);
    ASSERT_TRUE(e) << "event " << i << " never left the event manager";
    EXPECT_NE(sender, mainThread) << "the event manager's worker sends";
    auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(e.Object());
    order.push_back(onId->GetID());
    if (onId->GetID() == 4711) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
      EXPECT_GE(waited, 295) << "delivered before its delay";
    }
    // The host's main-thread pass.
    app->SendEvent(e);
  }
  EXPECT_EQ(order, (std::vector<unsigned>{4712, 4711}));
  const std::string onId = std::to_string(GID_IVelmoraMediaEvent_OnID);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"SendEvent " + onId, "OnID 4712", "SendEvent " + onId,
                                                    "OnID 4711"}));
  EXPECT_EQ(tv->Stop(), 0);
  // After Stop nothing more leaves the manager.
  tv->SendDelayedEvent(VVelmoraEvent::Query(factory->CreateEvent_OnID(4713, nullptr).Object()), 0);
  EXPECT_FALSE(host->queue->Take({4713}, 300, nullptr));
}

}  // namespace
}  // namespace velmora::test
