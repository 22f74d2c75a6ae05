// Engine events reaching the TV application on the main thread: the order preview
// manager, page, command entry; pings and the idle freeze on the stepping clock; the
// pass after every event (posted properties, "postProperties").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"

namespace velmora::test {
namespace {

// Drives the application by handing events to SendEvent and reading back who saw them. The fixture
// installs a scripted page as the main state for every test; the page records its calls in order,
// which shows an event passing the page first and the application's command handling after it.
// Take returns that record and empties it, so a check covers only what happened since the previous
// Take. The listener does the same job for the property bank, but keeps everything it hears.
class CountingListener : public CImplements1<IVelmoraMobilePropertyListener,
                                             CVIDTemplate<GID_IVelmoraMobilePropertyListener>, CVelmoraObject> {
 public:
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    // Name and value share one string, with ValueText's type prefix, as in "caption.text=s:new",
    // so a single comparison checks content and order.
    heard.push_back(u8(UView(name)) + "=" + ValueText(value));
    return 0;
  }
  std::vector<std::string> heard;
};

class TVEventsTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    // A refused login is told in a box: recorded here, never opened.
    dialogs = VelmoraNew<FakeDialogs>();
    registry->SetRow(GID_ISysDialogFactory, {Fixed(dialogs->QueryInterfaceID(GID_IVelmoraObject))});
    tv = NewTV();
    factory = VVelmoraMediaEventFactory(VelmoraCreate);
    page = VelmoraNew<ScriptedPage>();
    page->SetCommon(tv.get());
    tv->InstallPage(eVelmoraTVStateMain, page.get());
    tv->SetState(eVelmoraTVStateMain, false, true);
    // Drops whatever the page recorded while it was installed and activated, so a test's first
    // Take holds only its own events.
    page->Take();
  }
  void ReleaseAll() override {
    // The page's link to the application is cut before the base class releases its objects.
    if (page) page->SetCommon(nullptr);
    page = nullptr;
    factory = nullptr;
    dialogs = nullptr;
    TVAppTest::ReleaseAll();
  }
  int Deliver(IVelmoraEvent* e) { return tv->SendEvent(e); }
  VVelmoraEvent Command(unsigned id, IVelmoraObject* value, IVelmoraObject* sign) {
    VVelmoraMediaEvent_OnID e = factory->CreateEvent_OnID(id, value);
    // With a sign, the event to deliver is the one ChangeSign returns, not e.
    return sign ? e->ChangeSign(sign) : VVelmoraEvent::Query(e.Object());
  }
  VVelmoraEvent Ping() { return VVelmoraEvent::Query(factory->CreateEvent_Ping().Object()); }

  VVelmoraMediaEventFactory factory;
  Var<ScriptedPage> page;
  Var<FakeDialogs> dialogs;
};

TEST_F(TVEventsTest, CommandEventsReachOnID2UnlessThePageTakesThem) {
  const std::string onId = std::to_string(GID_IVelmoraMediaEvent_OnID);
  EXPECT_EQ(Deliver(Command(167, nullptr, nullptr)), 1);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"SendEvent " + onId, "OnID 167"}));
  EXPECT_FALSE(tv->IsActive());

  // An answer of 0 ends delivery at the page, and SendEvent returns it. Command 166 would make the
  // application active again, so IsActive staying false proves it went no further.
  page->sendEventAnswer = 0;
  EXPECT_EQ(Deliver(Command(166, nullptr, nullptr)), 0);
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SendEvent " + onId});
  EXPECT_FALSE(tv->IsActive()) << "the page took it: OnID2 never saw it";
  page->sendEventAnswer = 1;

  // The event's value and sign travel with it: a current sign of slot 0 lets a login
  // request through to its checks, a stale one does not.
  VVelmoraObject first = tv->CreateSign(false, 0);
  // A second sign for slot 0 makes the first one stale.
  VVelmoraObject second = tv->CreateSign(false, 0);
  EXPECT_FALSE(tv->CheckSign(first, 0));
  EXPECT_TRUE(tv->CheckSign(second, 0));
  EXPECT_FALSE(tv->CheckSign(StrValue(u"3"), 0));
  VVelmoraObject value = StrValue(u"https://elsewhere.example/login.xml");
  logger->ClearLines();
  // The stale sign goes first: the same address with the current sign does log the refusal, so
  // silence here comes from the sign alone.
  Deliver(Command(778, value, first));
  EXPECT_FALSE(logger->Logged("Login address refused, host: elsewhere.example"));
  Deliver(Command(778, value, second));
  EXPECT_TRUE(logger->Logged("Login address refused, host: elsewhere.example"));
  EXPECT_EQ(dialogs->boxes.size(), 1u) << "the refusal is told once";
  EXPECT_EQ(page->values[778], value.get());
}

TEST_F(TVEventsTest, IdleFreezeOnPingsAndTheWakeOnTheNextAction) {
  const std::string ping = std::to_string(GID_IVelmoraMediaEvent_Ping);
  Deliver(Ping());
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SendEvent " + ping}) << "the page sees a ping first";
  // Pings do not restart the idle count: 299 steps after the first ping the application is still
  // active, and one more step, making 300, freezes it although a ping came in between.
  Now() += 299 * 10000000LL;
  Deliver(Ping());
  EXPECT_TRUE(tv->IsActive());
  Now() += 10000000LL;
  Deliver(Ping());
  EXPECT_FALSE(tv->IsActive());
  // The freeze runs as command 167, after the page has seen the ping that triggers it.
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"SendEvent " + ping, "SendEvent " + ping, "OnID 167"}));
  Deliver(Ping());
  EXPECT_TRUE(page->Take() == std::vector<std::string>{"SendEvent " + ping}) << "frozen once";
  // The next command wakes it first.
  tv->OnID2(300, nullptr, nullptr);
  // OnID2 is called directly, so no "SendEvent" entry precedes the commands.
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 166", "OnID 300"}));
  EXPECT_TRUE(tv->IsActive());

  // The playback page never freezes.
  Var<ScriptedPage> playback(VelmoraNew<ScriptedPage>());
  playback->name = u"playback";
  tv->InstallPage(eVelmoraTVStatePlayback, playback.get());
  tv->SetState(eVelmoraTVStatePlayback, false, true);
  Now() += 3600 * 10000000LL;
  Deliver(Ping());
  EXPECT_TRUE(tv->IsActive());
  // The application outlives this local page, so its slot is cleared before the variable goes out
  // of scope.
  tv->InstallPage(eVelmoraTVStatePlayback, nullptr);
}

TEST_F(TVEventsTest, EveryEventEndsWithThePassThatDeliversPosts) {
  Var<CountingListener> listener(VelmoraNew<CountingListener>());
  IVelmoraMobilePropertyManager* bank = tv->GetBank();
  bank->SilentSetProperty(UStr(u"caption.text"), StrValue(u"old"));
  bank->ListenProperty(listener, UStr(u"caption.text"));
  bank->ListenProperty(listener, UStr(u"postProperties"));
  bank->PostProperty(nullptr, UStr(u"caption.text"), StrValue(u"new"));
  // Posting only queues the value; the listener hears nothing until an event's closing pass.
  EXPECT_TRUE(listener->heard.empty());
  Deliver(Ping());
  EXPECT_EQ(listener->heard,
            (std::vector<std::string>{"caption.text=s:new", "postProperties=s:postProperties"}));
  // Posts go through the application's routing: the page saw the delivered name.
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"SendEvent " + std::to_string(GID_IVelmoraMediaEvent_Ping),
                                                    "SetProperty caption.text"}));
  Deliver(Ping());
  // Two entries from the first pass plus one "postProperties" from the second make three.
  EXPECT_EQ(listener->heard.size(), 3u) << "one \"postProperties\" per pass, the post only once";
}

}  // namespace
}  // namespace velmora::test
