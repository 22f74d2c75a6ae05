// The common application base: its interface facets, the host connection, the ping and
// the delegate-renderer hand-over, and the screen rectangle with its canvas.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/VelmoraCommonApplication/VelmoraCommonApplication.h"
#include "tests/support/FakeMainBrowserHost.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// The least application: counts UpdateRects.
class BareApplication : public CVelmoraCommonApplication {
 public:
  int OnAction(SPoint, SInterAction) override { return 0; }
  int Start(IUString*, IUString*, IVelmoraMobilePlayerSettings*, EVelmoraMobilePlayerType) override { return 0; }
  int Started() override { return 0; }
  int Stop() override { return 0; }
  int OnID2(unsigned int, IVelmoraObject*, PVelmoraObject) override { return 1; }
  VUString GetStatistics() override { return nullptr; }
  int UpdateRects() override { return ++updates, 0; }
  int updates = 0;
};

// Each test gets an application that is not yet connected, a fake browser host to connect it to,
// and the fake renderer hosts that the registry handed out. Tests call SetCallback themselves, so
// the unconnected state can be checked too.
class CommonApplicationTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The fake renderer host is registered before the application is made, so it is the one found
    // whenever the application asks the registry for that service.
    renderers = registry->AddFake<FakeRendererHost>(GID_IVelmoraVideoAcceleratorRendererHost);
    app = VelmoraNew<BareApplication>();
    host = VelmoraNew<FakeMainBrowserHost>();
    ASSERT_TRUE(app && host);
  }
  // The connection is dropped first, while application and host both still exist, so neither keeps
  // the other alive through it. The registry is cleared last, after the objects that use its
  // services are gone.
  void ReleaseAll() override {
    if (app) app->SetCallback(nullptr);
    app = nullptr;
    host = nullptr;
    registry->Clear();
  }
  // Makes either the one event the application hands to its renderer host or a Reconnect, which
  // stands for the events it does not take.
  VVelmoraEvent Event(bool delegateRenderer) {
    VVelmoraMediaEventFactory factory(VelmoraCreate);
    return delegateRenderer ? VVelmoraEvent(factory->CreateEvent_DelegateRenderer().get())
                            : VVelmoraEvent(factory->CreateEvent_Reconnect().get());
  }

  std::shared_ptr<TestRegistry::Made<FakeRendererHost>> renderers;
  Var<BareApplication> app;
  Var<FakeMainBrowserHost> host;
};

TEST_F(CommonApplicationTest, AnswersItsFourFacetsAndNothingElse) {
  IVelmoraObject* browser = app->QueryInterfaceID(GID_IMainBrowser);
  ASSERT_TRUE(browser);
  EXPECT_EQ(app->QueryInterfaceID(GID_IVelmoraObject), browser);
  EXPECT_EQ(app->QueryInterfaceID(GID_IVelmoraMediaInteractivity), browser);
  // The browser, object and interactivity ids share one pointer, while the receiver, post-actions
  // and ping facets are asked for separately. A caller therefore has to query for these and not
  // cast the browser pointer.
  IVelmoraObject* receiver = app->QueryInterfaceID(GID_IVelmoraEventReceiver);
  IVelmoraObject* post = app->QueryInterfaceID(GID_IVelmoraMobilePostActions);
  IVelmoraObject* ping = app->QueryInterfaceID(GID_IVelmoraPingable);
  ASSERT_TRUE(receiver && post && ping);
  EXPECT_NE(receiver, browser);
  EXPECT_NE(post, receiver);
  for (unsigned id : {unsigned(GID_IVelmoraModule), unsigned(GID_IMainBrowserCallback), unsigned(GID_IVelmoraEvent),
                      unsigned(GID_IVelmoraMobileGlyphServicesCallbackGlobal), 99999u})
    EXPECT_EQ(app->QueryInterfaceID(id), nullptr) << id;

  // The facets reach the same object.
  VelmoraFromObject<IVelmoraMobilePostActions>(post)->PostActions();
  // The call went in through the post-actions pointer and the count is read from the application
  // itself, which shows that PostActions ends in UpdateRects.
  EXPECT_EQ(app->updates, 1);
  EXPECT_EQ(app->CmdLine(UStr(u"-x")), 0);
  EXPECT_EQ(app->IsPopupMenu(), 1);
  EXPECT_EQ(app->GetVideoWindowPosition(), SRect{});
  EXPECT_EQ(app->ShowContextMenu(SPoint{1, 2}), 0);
}

TEST_F(CommonApplicationTest, PingReachesTheDispatcherOnlyWhileConnected) {
  EXPECT_EQ(app->Ping(), 0);
  EXPECT_TRUE(host->dispatcher->Ids().empty());

  ASSERT_EQ(app->SetCallback(host), 0);
  ASSERT_EQ(renderers->Count(), 1u);
  // Connecting passes the host's dispatcher on to the renderer host. Both sides are compared as
  // event receiver pointers, because the same object can have different addresses for its
  // different bases.
  EXPECT_EQ(renderers->Last()->dispatcher.get(), static_cast<IVelmoraEventReceiver*>(host->dispatcher.get()));
  EXPECT_EQ(app->Ping(), 0);
  // Exactly one id is expected although Ping ran twice: the ping sent before the connection was
  // dropped, not queued for later.
  EXPECT_EQ(host->dispatcher->Ids(), std::vector<unsigned>{GID_IVelmoraMediaEvent_Ping});

  EXPECT_EQ(app->SetCallback(nullptr), 0);
  // Disconnecting also takes the dispatcher away from the renderer host, and the next ping leaves
  // the list at one entry.
  EXPECT_FALSE(renderers->Last()->dispatcher);
  app->Ping();
  EXPECT_EQ(host->dispatcher->Ids().size(), 1u);
}

TEST_F(CommonApplicationTest, DelegateRendererEventsGoToTheRendererHost) {
  EXPECT_EQ(app->SendEvent(Event(false)), 1);
  // A result of 1 means the event was not taken. A null event gives the same answer and does not
  // reach the renderer host.
  EXPECT_EQ(app->SendEvent(nullptr), 1);
  EXPECT_EQ(renderers->Last()->calls, 0);
  EXPECT_EQ(app->SendEvent(Event(true)), 0);
  EXPECT_EQ(renderers->Last()->calls, 1);

  // Without a renderer host nobody takes it.
  registry->SetRow(GID_IVelmoraVideoAcceleratorRendererHost, {});
  Var<BareApplication> lone(VelmoraNew<BareApplication>());
  EXPECT_EQ(lone->SendEvent(Event(true)), 1);
}

TEST_F(CommonApplicationTest, ScreenRectangleAndCanvas) {
  // No canvas given: one of the new size is made.
  EXPECT_EQ(app->InitScreenRect(nullptr, SRect{0, 0, 640, 480}, 1, 1, 1), 0);
  ASSERT_TRUE(app->GetCanvas());
  EXPECT_EQ(app->GetCanvas()->GetWidth(), 640);
  EXPECT_EQ(app->GetCanvas()->GetHeight(), 480);
  // The rectangle moves but its size stays 640 by 480 (740 - 100 and 530 - 50), so the answer is 1
  // where a change of size gives 0. The new position is still stored.
  EXPECT_EQ(app->InitScreenRect(nullptr, SRect{100, 50, 740, 530}, 1, 1, 1), 1);
  EXPECT_EQ(app->GetScreenRect(), (SRect{100, 50, 740, 530}));
  EXPECT_EQ(app->InitScreenRect(nullptr, SRect{0, 0, 800, 600}, 1, 1, 1), 0);
  EXPECT_EQ(app->GetCanvas()->GetWidth(), 800);

  // A given canvas is kept as it is.
  VVelmoraCanvas mine(VelmoraCreate);
  mine->Init(32, 16, 0, nullptr, 0);
  // The given canvas is 32 by 16 and the screen 320 by 240. The canvas is neither replaced nor
  // resized to match, and the rectangle comes from the arguments, starting at 0, 0.
  EXPECT_EQ(app->InitScreen(mine, 320, 240, 0, 0, 0), 0);
  EXPECT_EQ(app->GetCanvas(), mine.get());
  EXPECT_EQ(app->GetScreenRect(), (SRect{0, 0, 320, 240}));
}

}  // namespace
}  // namespace velmora::test
