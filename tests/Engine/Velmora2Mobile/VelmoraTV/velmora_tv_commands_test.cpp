// The TV application's command entry and property routing: the order page, table,
// default buttons; focus keys; the repeat machinery on recorded delays; update notices
// and login requests (only the configured service's https address is kept); the
// address-book upload that never collects anything; the routed names with the web-link
// filter; the bank facet and the stored values; what the user is told of a channel list
// that did not load and of a missing service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"

namespace velmora::test {
namespace {

namespace texts = velmora::tv;

// The event manager: keeps the delayed events with their delays for the test to deliver.
class RecordingEvents
    : public CImplements1<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override { return 0; }
  int Init(IVelmoraEventReceiver*, bool, IVelmoraEventChecker*) override { return 0; }
  int Clear() override { return 0; }
  int Flush() override { return 0; }
  int SendDelayedEvent(IVelmoraEvent* e, int ms) override {
    delayed.emplace_back(VVelmoraEvent(e), ms);
    return 0;
  }
  int ManualProcess(bool) override { return 1; }
  int Wake() override { return 0; }
  VVelmoraObject NewSign() override { return nullptr; }

  std::vector<std::pair<VVelmoraEvent, int>> delayed;
};

// The system clock at a fixed millisecond.
class FixedDateTime : public CImplements1<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>, CVelmoraObject> {
 public:
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime*) override { return ms; }
  int SystemTimeMillisecondsToSTime(int64_t, SSystemDateTime*) override { return -1; }
  int GetTime(SSystemDateTime*, int) override { return -1; }
  int SetTime(SSystemDateTime*, int) override { return -1; }
  VUString GetTimeFormat(const SSystemDateTime*, IUString*) override { return nullptr; }
  VUString SaveToString(const SSystemDateTime&, bool) override { return nullptr; }
  int LoadFromString(IUString*, SSystemDateTime&) override { return -1; }
  int ConvertTime(SSystemDateTime&, bool) override { return -1; }

  int64_t ms = 0;
};

// The update texts of the translation table.
void UpdateTexts(KeyTexts& t) {
  t.texts = {{"UpdateRequired", u"%application% must be updated"},
             {"UpdateRequiredText", u"This %application% is too old; %application% will close."},
             {"UpdateProposal", u"New %application%"}};
}

class PropertyRecorder : public CImplements1<IVelmoraMobilePropertyListener,
                                             CVIDTemplate<GID_IVelmoraMobilePropertyListener>, CVelmoraObject> {
 public:
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    heard.push_back(u8(UView(name)) + "=" + ValueText(value));
    return 0;
  }
  std::vector<std::string> heard;
};

// The default button a page names: one literal for press and release.
constexpr char16_t kOk[] = u"button_ok";

class TVCommandsTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    dialogs = VelmoraNew<FakeDialogs>();
    device = VelmoraNew<FakeDevice>();
    events = VelmoraNew<RecordingEvents>();
    clock = VelmoraNew<FixedDateTime>();
    registry->SetRow(GID_ISysDialogFactory, {Fixed(dialogs->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraMobileTVDeviceClass, {Fixed(device->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraEventManager, {Fixed(events->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_IVelmoraObject))});
    tv = NewTV();
    page = VelmoraNew<ScriptedPage>();
    page->SetCommon(tv.get());
    tv->InstallPage(eVelmoraTVStateMain, page.get());
    tv->SetState(eVelmoraTVStateMain, false, true);
    page->Take();
  }
  void ReleaseAll() override {
    velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
    if (page) page->SetCommon(nullptr);
    page = nullptr;
    TVAppTest::ReleaseAll();
    dialogs = nullptr;
    device = nullptr;
    events = nullptr;
    clock = nullptr;
  }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  bool HostGot(const std::string& call) {
    for (const std::string& c : host->Calls())
      if (c == call) return true;
    return false;
  }
  // A repeat value: an array whose first element is the sign.
  static VSmartArray RepeatValue(IVelmoraObject* sign) {
    VSmartArray a(VelmoraCreate);
    a->Add(sign);
    return a;
  }

  Var<FakeDialogs> dialogs;
  Var<FakeDevice> device;
  Var<RecordingEvents> events;
  Var<FixedDateTime> clock;
  Var<ScriptedPage> page;
};

TEST_F(TVCommandsTest, PageFirstThenTheTableThenTheDefaultButton) {
  // The page consumes the quit: the table does not run, the default button still does.
  page->replies[526] = {0, kOk, true, false};
  EXPECT_EQ(tv->OnID2(526, IntValue(1), nullptr), 0);
  EXPECT_FALSE(HostGot("PostExit"));
  EXPECT_FALSE(logger->Logged("OnID2:526"));
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 526 down", "SetProperty button_ok.pressed"}));

  // Left to the application: the table quits, and the release clicks the button.
  page->replies[526].answer = 1;
  EXPECT_EQ(tv->OnID2(526, IntValue(0), nullptr), 1);
  EXPECT_TRUE(HostGot("PostExit"));
  EXPECT_TRUE(logger->Logged("OnID2:526"));
  EXPECT_EQ(page->Take(),
            (std::vector<std::string>{"OnID 526", "SetProperty button_ok.released", "SetProperty button_ok.click"}));

  // Without a page the application answers 1 and still handles the id.
  tv->InstallPage(eVelmoraTVStateMain, nullptr);
  logger->ClearLines();
  EXPECT_EQ(tv->OnID2(167, nullptr, nullptr), 1);
  EXPECT_FALSE(tv->IsActive());
  EXPECT_EQ(tv->OnID2(166, nullptr, nullptr), 1);
  EXPECT_TRUE(tv->IsActive());
  EXPECT_TRUE(HostGot("SetMenu"));
}

TEST_F(TVCommandsTest, DefaultButtonsAreMatchedByTheirLiteral) {
  page->replies[200] = {0, kOk, true, false};
  tv->OnID2(200, IntValue(1), nullptr);
  tv->OnID2(200, IntValue(1), nullptr);  // held: marked as repeating only
  tv->OnID2(200, IntValue(0), nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 200 down", "SetProperty button_ok.pressed", "OnID 200 down",
                                                    "OnID 200", "SetProperty button_ok.released",
                                                    "SetProperty button_ok.click", "AutoButton button_ok up"}));

  // A release naming another copy of the same text was never pressed: no click.
  static const std::u16string copy = kOk;
  tv->OnID2(200, IntValue(1), nullptr);
  page->replies[200].button = copy.c_str();
  tv->OnID2(200, IntValue(0), nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 200 down", "SetProperty button_ok.pressed", "OnID 200",
                                                    "SetProperty button_ok.released"}));

  // A repeating button the page no longer lets repeat is dropped from the pressed list.
  page->replies[200].button = kOk;
  page->autoButton = 0;
  tv->OnID2(200, IntValue(1), nullptr);  // still pressed from before: now repeating
  tv->OnID2(200, IntValue(1), nullptr);
  tv->OnID2(200, IntValue(0), nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 200 down", "OnID 200 down", "AutoButton button_ok down",
                                                    "OnID 200", "SetProperty button_ok.released",
                                                    "AutoButton button_ok up"}));
}

TEST_F(TVCommandsTest, FocusKeysGoToThePageControlsOrComeBackShifted) {
  VVelmoraObject value = IntValue(1);
  tv->OnID2(147, value, nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 147 down", "OnID 153 down"}));
  EXPECT_EQ(page->values[153], value.get()) << "the same value object";
  tv->OnID2(151, IntValue(0), nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 151", "OnID 157"}));
  // A rotated page maps the arrows first.
  page->rotation[148] = 150;
  tv->OnID2(148, value, nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 148 down", "OnID 156 down"}));
  page->rotation.clear();

  // The page's controls: the first declines, the second takes the key; every held
  // default button is released.
  Var<KeyControl> first(VelmoraNew<KeyControl>()), second(VelmoraNew<KeyControl>());
  page->first = first.get();
  page->second = second.get();
  second->takes = true;
  page->replies[200] = {0, kOk, false, false};
  tv->OnID2(200, IntValue(1), nullptr);
  page->Take();
  tv->OnID2(148, value, nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 148 down", "SetProperty button_ok.released"}));
  EXPECT_EQ(first->actions, (std::vector<std::pair<int, int>>{{7, 16}}));
  EXPECT_EQ(second->actions, (std::vector<std::pair<int, int>>{{7, 16}}));
  tv->OnID2(151, IntValue(0), nullptr);
  EXPECT_EQ(second->actions.back(), (std::pair<int, int>{8, 128}));
  page->first = page->second = nullptr;
}

TEST_F(TVCommandsTest, FullScreenAndOnTopKeysActOnKeyDownOnly) {
  tv->OnID2(259, IntValue(0), nullptr);
  tv->OnID2(260, IntValue(0), nullptr);
  tv->OnID2(259, nullptr, nullptr);
  EXPECT_FALSE(HostGot("SetFullscreen"));
  EXPECT_FALSE(tv->IsFullscreen());
  EXPECT_EQ(Property(texts::kOnTopSeal), "null");

  tv->OnID2(259, IntValue(1), nullptr);
  EXPECT_TRUE(tv->IsFullscreen());
  EXPECT_TRUE(HostGot("SetFullscreen"));
  EXPECT_EQ(Property(texts::kFullscreenState), "s:fullscreen_on");
  EXPECT_EQ(Property(u"fullscreen.state"), "s:fullscreen_on");
  tv->OnID2(258, nullptr, nullptr);
  EXPECT_EQ(Property(texts::kFullscreenState), "s:fullscreen_off");
  EXPECT_EQ(Property(u"fullscreen.state"), "s:fullscreen_mac");

  tv->OnID2(260, IntValue(1), nullptr);
  EXPECT_EQ(Property(texts::kOnTopSeal), "i:1");
  tv->OnID2(260, IntValue(1), nullptr);
  EXPECT_EQ(Property(texts::kOnTopSeal), "i:0");
}

TEST_F(TVCommandsTest, RepeatEveryStepWhileNobodyStopsIt) {
  VVelmoraObject sign = tv->CreateSign(false, 1);
  VSmartArray value = RepeatValue(sign);
  tv->OnID2(794, value, nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 794", "OnID 772", "OnID 797"}));
  // Each step is delivered as the dispatcher would after its delay, and asks again.
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(events->delayed.size(), 1u);
    EXPECT_EQ(events->delayed[0].second, 500);
    auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(
        events->delayed[0].first.Object());
    ASSERT_TRUE(onId);
    EXPECT_EQ(onId->GetID(), 795u);
    EXPECT_EQ(onId->GetParam().get(), value.Object());
    events->delayed.clear();
    tv->OnID2(795, value, nullptr);
    EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 795", "OnID 796"}));
  }
  // A page that takes 796 ends it.
  page->replies[796] = {0};
  events->delayed.clear();
  tv->OnID2(795, value, nullptr);
  EXPECT_TRUE(events->delayed.empty());
  // So does a new sign of slot 1, and a stale sign never starts one.
  page->replies.erase(796);
  tv->CreateSign(false, 1);
  tv->OnID2(795, value, nullptr);
  tv->OnID2(794, value, nullptr);
  EXPECT_TRUE(events->delayed.empty());
  page->Take();
  tv->OnID2(794, RepeatValue(IntValue(0)), nullptr);
  tv->OnID2(794, nullptr, nullptr);
  EXPECT_EQ(page->Take(), (std::vector<std::string>{"OnID 794", "OnID 794"}));
}

// A repeat that no page takes (the channel list never comes back) ends after its last
// step with one message; its sign is stale then, and a new repeat counts afresh.
TEST_F(TVCommandsTest, RepeatNobodyTakesEndsWithAMessage) {
  VSmartArray value = RepeatValue(tv->CreateSign(false, 1));
  auto stepsUntilEnd = [&] {
    int steps = 0;
    tv->OnID2(794, value, nullptr);
    while (!events->delayed.empty() && steps < 1000) {
      events->delayed.clear();
      tv->OnID2(795, value, nullptr);
      ++steps;
    }
    return steps;
  };
  EXPECT_EQ(stepsUntilEnd(), CVelmoraTV::kRepeatMaxSteps);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0], "OpenErr|OpenErr_CannotConnect|0|0");
  EXPECT_FALSE(tv->CheckSign(value->GetIndexed(0).get(), 1)) << "the ended repeat's sign is still current";
  value = RepeatValue(tv->CreateSign(false, 1));
  EXPECT_EQ(stepsUntilEnd(), CVelmoraTV::kRepeatMaxSteps);
  EXPECT_EQ(dialogs->boxes.size(), 2u);
}

// A lost channel opened again at once: its repeat (794) is posted at once, and the reopen
// is pending until that repeat ends. The page shown is told when it ended without the
// channel opening (a page took 796 but played nothing, the repeat gave up, or its sign
// went stale), so that it does the work it left to the repeat; a reopen that opened the
// channel (the playback page shown) tells nobody.
TEST_F(TVCommandsTest, AReopenAtOnceIsPendingUntilItsRepeatEnds) {
  Var<ScriptedPage> playback = VelmoraNew<ScriptedPage>();
  playback->name = u"playback";
  playback->SetCommon(tv.get());
  tv->InstallPage(eVelmoraTVStatePlayback, playback.get());
  // Starts a reopen and delivers its 794 and one step nobody takes.
  auto begin = [&] {
    VSmartArray value = RepeatValue(tv->CreateSign(false, 1));
    EXPECT_FALSE(tv->ReopenPending());
    events->delayed.clear();
    tv->ReopenAtOnce(value.Object());
    EXPECT_TRUE(tv->ReopenPending());
    EXPECT_EQ(events->delayed.size(), 1u);
    EXPECT_EQ(events->delayed[0].second, 0) << "at once";
    events->delayed.clear();
    tv->OnID2(794, value, nullptr);
    tv->OnID2(795, value, nullptr);
    EXPECT_TRUE(tv->ReopenPending());
    page->Take();
    return value;
  };
  struct Row {
    const char* how;
    std::function<void(VSmartArray&)> end;
    bool told;
  };
  const Row rows[] = {
      {"a page took 796 without playing",
       [&](VSmartArray& v) {
         page->replies[796] = {0};
         tv->OnID2(795, v, nullptr);
         page->replies.erase(796);
       },
       true},
      {"given up",
       [&](VSmartArray& v) {
         for (int i = 0; i < CVelmoraTV::kRepeatMaxSteps && !events->delayed.empty(); ++i) {
           events->delayed.clear();
           tv->OnID2(795, v, nullptr);
         }
       },
       true},
      {"stale",
       [&](VSmartArray& v) {
         tv->CreateSign(false, 1);
         EXPECT_FALSE(tv->ReopenPending()) << "pending no more at once";
         tv->OnID2(795, v, nullptr);
       },
       true},
      {"opened on the playback page",
       [&](VSmartArray& v) {
         tv->SetState(eVelmoraTVStatePlayback, true, true);
         playback->replies[796] = {0};
         tv->OnID2(795, v, nullptr);
         tv->ReturnState();
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    VSmartArray value = begin();
    row.end(value);
    EXPECT_FALSE(tv->ReopenPending());
    const std::vector<std::string> calls = page->Take(), played = playback->Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ReopenEnded"), row.told ? 1 : 0);
    EXPECT_EQ(std::count(played.begin(), played.end(), "ReopenEnded"), 0);
  }
  playback->SetCommon(nullptr);
}

TEST_F(TVCommandsTest, UpdateNotices) {
  registry->AddFake<KeyTexts>(GID_IVelmoraInternationalizer, UpdateTexts);
  VUString player = UStr(u"https://updates.example/player/2.1");
  // Proposed, declined: one notice, the application goes on; never again.
  tv->OnID2(777, player, nullptr);
  tv->OnID2(777, player, nullptr);
  ASSERT_EQ(dialogs->boxes.size(), 1u);
  EXPECT_EQ(dialogs->boxes[0], "New Velmora TV|UpdateProposalText|2|2");
  EXPECT_FALSE(HostGot("PostExit"));
  tv->OnID2(805, player, nullptr);
  EXPECT_EQ(dialogs->boxes.size(), 1u) << "805 after a notice was shown";
  // Required: shown every time, and declining quits.
  tv->OnID2(776, player, nullptr);
  ASSERT_EQ(dialogs->boxes.size(), 2u);
  EXPECT_EQ(dialogs->boxes[1],
            "Velmora TV must be updated|This Velmora TV is too old; Velmora TV will close.|2|2");
  EXPECT_TRUE(HostGot("PostExit"));
  EXPECT_TRUE(dialogs->opened.empty());
  // Accepted: the player's page opens, then the application quits.
  dialogs->answer = eSysMessageBoxResultYes;
  tv->OnID2(776, player, nullptr);
  EXPECT_EQ(dialogs->opened, std::vector<std::string>{"https://updates.example/player/2.1"});
  // An address that is not a web address is never opened; the quit stays.
  tv->OnID2(776, UStr(u"file:///usr/bin/xterm"), nullptr);
  tv->OnID2(776, UStr(u"https://updates.example/$(id)"), nullptr);
  EXPECT_EQ(dialogs->opened.size(), 1u);
  EXPECT_EQ(dialogs->boxes.size(), 5u);
}

TEST_F(TVCommandsTest, LoginIsKeptOnlyForTheConfiguredService) {
  Var<ScriptedPage> dialogsPage(VelmoraNew<ScriptedPage>());
  dialogsPage->name = u"dialogs";
  dialogsPage->SetCommon(tv.get());
  tv->InstallPage(eVelmoraTVStateDialogs, dialogsPage.get());
  velmora::tv::SServiceSettings service;
  service.base = u"https://tv.example:8443/service/";
  velmora::tv::SetServiceSettings(service);

  const char16_t* refused[] = {
      u"http://tv.example:8443/login.xml",
      u"https://other.example:8443/login.xml?session=SECRET1",
      u"https://tv.example:9443/login.xml",
      u"https://tv.example/login.xml",
      u"https://user@tv.example:8443/login.xml",
      u"https://tv.example.evil.example:8443/login.xml",
      u"file:///etc/passwd",
      u"login.xml",
      u"",
  };
  for (const char16_t* address : refused) {
    SCOPED_TRACE(u8(address));
    logger->ClearLines();
    VVelmoraObject sign = IntValue(1);
    ASSERT_TRUE(tv->CheckSign(sign, 0));
    tv->OnID2(778, UStr(address), sign);
    EXPECT_EQ(Property(texts::kLoginURL), "null");
    EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
    int refusals = 0;
    for (const std::string& l : logger->Lines()) {
      if (l.rfind("Login address refused, host: ", 0) == 0) ++refusals;
      EXPECT_EQ(l.find("SECRET1"), std::string::npos) << l;
      EXPECT_EQ(l.find("login.xml"), std::string::npos) << l;
    }
    EXPECT_EQ(refusals, 1);
  }
  // The user is told once; an address asked for again (a service that keeps asking) is
  // not logged again.
  EXPECT_EQ(dialogs->boxes, std::vector<std::string>{"LoginRefused|LoginRefusedText|0|0"});
  logger->ClearLines();
  tv->OnID2(778, UStr(u"https://other.example:8443/login.xml?session=SECRET1"), IntValue(1));
  EXPECT_FALSE(logger->Logged("Login address refused"));
  EXPECT_EQ(dialogs->boxes.size(), 1u);

  // A stale sign: nothing at all.
  logger->ClearLines();
  tv->OnID2(778, UStr(u"https://tv.example:8443/login.xml"), IntValue(7));
  EXPECT_EQ(Property(texts::kLoginURL), "null");
  EXPECT_FALSE(logger->Logged("Login address refused"));

  // The service's own https address: kept, older replies stale, the dialogs page shown.
  VUString login = UStr(u"https://TV.example:8443/login.xml");
  tv->OnID2(778, login, IntValue(1));
  EXPECT_EQ(Property(texts::kLoginURL), "s:https://TV.example:8443/login.xml");
  EXPECT_FALSE(tv->CheckSign(IntValue(1), 0));
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateDialogs);
  EXPECT_EQ(dialogsPage->Take(), (std::vector<std::string>{"SetCommon", "Activate"}));
  tv->ReturnState();
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);

  // Without a configured service every login address is refused.
  velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
  Var<CVelmoraTV> other = NewTV();
  other->OnID2(778, UStr(u"https://tv.example:8443/login.xml"), IntValue(1));
  EXPECT_FALSE(other->GetBank()->GetProperty(nullptr, UStr(texts::kLoginURL)));
  other->SetCallback(nullptr);
  dialogsPage->SetCommon(nullptr);
}

// The translations the service's messages are made of, placeholders kept.
void ServiceTexts(KeyTexts& t) {
  t.texts = {{"ServiceErrText", u"at %host%: %reason%"}, {"ListNotLoaded", u"no list: %reason%"},
             {"ServiceWhy_Expired", u"expired"},         {"ServiceWhy_OtherHost", u"other host"},
             {"ServiceWhy_CannotConnect", u"unreachable"}, {"NoServiceText", u"write %file%"},
             {"NoServiceInvalid", u"%file%: %problem%"}};
}

// A playlist that did not load: why, in the skin's service message; a refusal no waiting
// mends also in one box per kind, until the list loads again.
TEST_F(TVCommandsTest, AFailedChannelListIsToldInTheServiceMessageARefusedCertificateInABox) {
  registry->AddFake<KeyTexts>(GID_IVelmoraInternationalizer, ServiceTexts);
  velmora::tv::SServiceSettings service;
  service.base = u"https://tv.example:8443/service/";
  velmora::tv::SetServiceSettings(service);
  auto failed = [&](const char16_t* why) { tv->OnID2(kLocationEventListFailed, UStr(why), nullptr); };
  auto message = [&] { return Property(texts::kServiceMessageState) + " " + Property(texts::kServiceMessageText); };

  failed(u"The server's certificate has expired");
  EXPECT_EQ(message(), "s:service-message-page s:no list: expired") << "no list: the message has the page";
  failed(u"The server's certificate has expired");
  EXPECT_EQ(dialogs->boxes, std::vector<std::string>{"ServiceErr|at tv.example: expired|0|0"});
  failed(u"Cannot connect");
  EXPECT_EQ(message(), "s:service-message-page s:no list: unreachable");
  EXPECT_EQ(dialogs->boxes.size(), 1u) << "a connection that failed mends itself";
  failed(u"The server's certificate is for another host");
  ASSERT_EQ(dialogs->boxes.size(), 2u);
  EXPECT_EQ(dialogs->boxes[1], "ServiceErr|at tv.example: other host|0|0");
  failed(u"");
  EXPECT_EQ(message(), "s:service-message-page s:no list: other host") << "a refused answer is told by its own path";

  tv->OnID2(kLocationEventListRestored, nullptr, nullptr);
  EXPECT_EQ(message(), "s:service-message-off s:");
  failed(u"The server's certificate is for another host");
  EXPECT_EQ(dialogs->boxes.size(), 3u) << "told again once the list had come back";
}

// No service: what is missing and how to give one, with the service file's path, in the
// window's service message.
TEST_F(TVCommandsTest, NoServiceNamesTheServiceFile) {
  registry->AddFake<KeyTexts>(GID_IVelmoraInternationalizer, ServiceTexts);
  auto message = [&] { return Property(texts::kServiceMessageState) + " " + Property(texts::kServiceMessageText); };
  velmora::tv::SServiceSettings none;
  none.file = u"/home/u/.config/VelmoraTV/service.xml";
  velmora::tv::SetServiceSettings(none);
  tv->TellNoService();
  EXPECT_EQ(message(), "s:service-message-page s:write /home/u/.config/VelmoraTV/service.xml");
  none.fileProblem = u"the file is empty";
  velmora::tv::SetServiceSettings(none);
  tv->TellNoService();
  EXPECT_EQ(message(), "s:service-message-page s:/home/u/.config/VelmoraTV/service.xml: the file is empty");
  EXPECT_TRUE(logger->Logged("Service message: /home/u/.config/VelmoraTV/service.xml: the file is empty"));
  EXPECT_TRUE(dialogs->boxes.empty());
  // With a service there is nothing to say.
  tv->SetPropertyEx(nullptr, texts::kServiceMessageState, UStr(texts::kServiceMessageOff).Object(), true);
  none.base = u"https://tv.example/";
  velmora::tv::SetServiceSettings(none);
  tv->TellNoService();
  EXPECT_EQ(Property(texts::kServiceMessageState), "s:service-message-off");
}

TEST_F(TVCommandsTest, UploadTimeAndTheAddressBookThatIsNeverRead) {
  const int64_t hours = 493000;
  clock->ms = hours * 3600000 + 1234;
  tv->OnID2(803, nullptr, nullptr);
  EXPECT_EQ(Property(texts::kUploadHours), "i:493000");
  // Due for an upload: still nothing is collected, sent or stored.
  tv->SetValue(texts::kUploadHours, int(hours - 721), true);
  auto bank = [this] {
    std::vector<std::string> all;
    for (VVelmoraEnumerator e = tv->GetBank()->EnumerateProperties(); e && e->Next();) {
      VVelmoraObject name = e->GetCurrent();
      all.push_back(ValueText(name) + "=" +
                    ValueText(tv->GetBank()->GetProperty(nullptr, VelmoraFromObject<IUString>(name->QueryInterfaceID(GID_IUString)))));
    }
    return all;
  };
  const std::vector<std::string> before = bank();
  host->dispatcher->Clear();
  tv->OnID2(802, nullptr, nullptr);
  EXPECT_EQ(bank(), before);
  EXPECT_EQ(Property(texts::kUploadHours), "i:492279");
  EXPECT_TRUE(host->dispatcher->Ids().empty());
  EXPECT_EQ(registry->Requests(GID_IAddressBook), 0);
}

TEST_F(TVCommandsTest, RoutedNames) {
  // The page is asked first; its 0 is final.
  page->propertyAnswers["close.click"] = 0;
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"close.click"), nullptr), 0);
  EXPECT_FALSE(HostGot("PostExit"));
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SetProperty close.click"});
  page->propertyAnswers.clear();
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"button-exit.click"), nullptr), 0);
  EXPECT_TRUE(HostGot("PostExit"));

  for (const char16_t* name : {u"button_help.click", u"on-start.click"}) {
    EXPECT_EQ(tv->SetProperty(nullptr, UStr(name), StrValue(u"x")), -11);
    EXPECT_EQ(Property(name), "null");
  }
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"button_fullscreen.click"), IntValue(1)), 0);
  EXPECT_TRUE(tv->IsFullscreen());
  EXPECT_EQ(Property(u"button_fullscreen.click"), "i:1");
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"minimize.click"), IntValue(1)), 0);
  EXPECT_EQ(Property(u"minimize.click"), "i:1");
  tv->SetProperty(nullptr, UStr(u"volume.position"), IntValue(40));
  EXPECT_EQ(Property(u"volume.position"), "i:40");
}

TEST_F(TVCommandsTest, WebLinksOpenOnlyPlainWebAddresses) {
  const std::u16string opened = u"goweb:https://a.example/x.click";
  tv->SetProperty(nullptr, UStr(opened.c_str()), IntValue(1));
  EXPECT_EQ(dialogs->opened, std::vector<std::string>{"https://a.example/x"});
  EXPECT_EQ(Property(opened.c_str()), "i:1") << "stored under the full name";
  const char16_t* refused[] = {
      u"goweb:file:///etc/passwd.click",  u"goweb:/usr/bin/xterm.click",     u"goweb:http://a b.click",
      u"goweb:https://a;rm -rf ~.click", u"goweb:javascript:alert(1).click", u"goweb:.click",
      u"goweb:https://u:p@a.example/.click", u"goweb:https://a.example/$(id).click", u"goweb:HTTPS://a.example/.click",
  };
  for (const char16_t* name : refused) {
    SCOPED_TRACE(u8(name));
    tv->SetProperty(nullptr, UStr(name), IntValue(1));
  }
  EXPECT_EQ(dialogs->opened.size(), 1u);
  // Too short to hold an address: an ordinary name.
  tv->SetProperty(nullptr, UStr(u"goweb.click"), IntValue(1));
  EXPECT_EQ(dialogs->opened.size(), 1u);
}

class WebAddressTest : public TVAppTest {};

TEST_F(WebAddressTest, WhatMayBeOpened) {
  const struct {
    std::u16string text;
    std::u16string opened;  // empty: refused
  } rows[] = {
      {u"https://a.example/p?q=1", u"https://a.example/p?q=1"},
      {u"http://a.example/", u"http://a.example/"},
      {u"https://a.example:8443/x", u"https://a.example:8443/x"},
      {u"file:///etc/passwd", u""},
      {u"/usr/bin/xterm", u""},
      {u"javascript:x", u""},
      {u"https://a.example/$(id)", u""},
      {u"http://a b", u""},
      {u"https://u:p@a.example/", u""},
      {u"https://user@a.example/", u""},
      {u"https://", u""},
      {u"https:///path", u""},
      {u"https://a.example/'quoted'", u""},
      {u"https://a.example/a\x01b", u""},
      {u"ftp://a.example/", u""},
      {u"https://a.example/" + std::u16string(10000, u'a'), u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(u8(row.text.substr(0, 60)));
    EXPECT_EQ(u8(velmora::tv::OpenableWebAddress(row.text)), u8(row.opened));
  }
  EXPECT_EQ(u8(velmora::tv::AddressHostForLog(u"https://a.example/login?pswd=1")), "a.example");
  EXPECT_EQ(u8(velmora::tv::AddressHostForLog(u"file:///etc/passwd")), "?");
  const struct {
    std::u16string text, logged;
  } texts[] = {
      {u"Sources:\r\n  pURL: xttpt://127.0.0.1:81/live?brand=B&comment=Box+eth0\r\n  Streaming: X",
       u"Sources:\r\n  pURL: xttpt://127.0.0.1:81/live\r\n  Streaming: X"},
      {u"a http://u:p@h/x?q#f b https://h2?k=v", u"a http://h/x b https://h2"},
      {u"rtsp://cam@h:554/p#frag", u"rtsp://h:554/p"},
      {u"http://h/mail@box?x=1 end", u"http://h/mail@box end"},
      {u"no address? here://", u"no address? here://"},
      {u"", u""},
  };
  for (const auto& t : texts) EXPECT_EQ(u8(velmora::tv::TextForLog(t.text)), u8(t.logged));
}

TEST_F(TVCommandsTest, SpeedSealsWriteOnlyOnAChange) {
  device->speed = 1;
  // The medium seal switched on while the speed is medium: only the seals are refreshed.
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"button_speed_med.seal"), IntValue(1)), 0);
  EXPECT_EQ(Property(texts::kManualSpeed), "null");
  EXPECT_TRUE(device->told.empty());
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SetProperty button_speed_med.seal"});
  EXPECT_EQ(Property(u"button_speed_slow.seal") + Property(u"button_speed_med.seal") +
                Property(u"button_speed_fast.seal"),
            "i:0i:1i:0");
  // Fast switched on: stored, told to the device class, the lists cleared (797), 798 sent.
  EXPECT_EQ(tv->SetProperty(nullptr, UStr(u"button_speed_fast.seal"), IntValue(1)), 0);
  EXPECT_EQ(Property(texts::kManualSpeed), "i:2");
  EXPECT_EQ(device->told, std::vector<int>{2});
  EXPECT_EQ(page->Take(),
            (std::vector<std::string>{"SetProperty button_speed_fast.seal", "OnID 797", "OnID 798"}));
  EXPECT_EQ(Property(u"button_speed_slow.seal") + Property(u"button_speed_med.seal") +
                Property(u"button_speed_fast.seal"),
            "i:0i:0i:1");
  // A seal switched off changes nothing.
  tv->SetProperty(nullptr, UStr(u"button_speed_slow.seal"), IntValue(0));
  EXPECT_EQ(device->told, std::vector<int>{2});
}

TEST_F(TVCommandsTest, TheBankFacetReachesTheBank) {
  Var<PropertyRecorder> listener(VelmoraNew<PropertyRecorder>());
  auto* bank = VelmoraFromObject<IVelmoraMobilePropertyBank>(tv->QueryInterfaceID(GID_IVelmoraMobilePropertyBank));
  ASSERT_TRUE(bank);
  EXPECT_FALSE(tv->CheckListeners(UStr(u"caption.text")));
  // Defined before anyone listens (posts to an item a listener made are not told).
  tv->GetBank()->SilentSetProperty(UStr(u"caption.text"), StrValue(u"zero"));
  EXPECT_EQ(bank->ListenProperty(listener, UStr(u"caption.text")), 0);
  EXPECT_TRUE(tv->CheckListeners(UStr(u"caption.text")));
  EXPECT_EQ(bank->SetProperty(nullptr, UStr(u"caption.text"), StrValue(u"one")), 0);
  EXPECT_EQ(listener->heard, std::vector<std::string>{"caption.text=s:one"});
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SetProperty caption.text"}) << "routed: the page saw it";
  // Posted: stored now, told at the next flush.
  bank->PostProperty(nullptr, UStr(u"caption.text"), StrValue(u"two"));
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, UStr(u"caption.text"))), "s:two");
  EXPECT_EQ(listener->heard.size(), 1u);
  tv->GetBank()->UpdatePosts(nullptr);
  EXPECT_EQ(listener->heard.back(), "caption.text=s:two");
  EXPECT_EQ(bank->UnlistenProperty(listener, UStr(u"caption.text")), 0);
  bank->SetProperty(nullptr, UStr(u"caption.text"), StrValue(u"three"));
  EXPECT_EQ(listener->heard.size(), 2u);
}

TEST_F(TVCommandsTest, StoredValues) {
  // One box for every SetValue: each name keeps its own value.
  tv->SetValue(u"window.left", 10, true);
  tv->SetValue(u"window.top", 20, true);
  EXPECT_EQ(tv->GetValue(u"window.left", -1), 10);
  EXPECT_EQ(tv->GetValue(u"window.top", -1), 20);
  EXPECT_EQ(tv->GetValue(u"window.right", -1), -1);
  EXPECT_EQ(tv->GetValue(IntValue(5), -1), 5);
  EXPECT_EQ(tv->GetValue(StrValue(u"5"), -1), -1);
  EXPECT_EQ(tv->GetValue(PVelmoraObject(nullptr), -1), -1);
  EXPECT_TRUE(page->Take().empty()) << "direct values skip the page";
  tv->SetValue(u"window.bottom", 30, false);
  EXPECT_EQ(page->Take(), std::vector<std::string>{"SetProperty window.bottom"});
  EXPECT_EQ(tv->GetValue(u"window.bottom", -1), 30);

  tv->SetPropertyEx(nullptr, u"caption.text", StrValue(u"hello"), true);
  EXPECT_EQ(u8(UView(tv->GetString(u"caption.text"))), "hello");
  EXPECT_FALSE(tv->GetString(u"window.left"));
  EXPECT_FALSE(tv->GetString(u"absent"));

  tv->EnableItem(u"button_help.disabled", true);
  EXPECT_EQ(Property(u"button_help.disabled"), "s:false");
  tv->EnableItem(u"button_help.disabled", false);
  EXPECT_EQ(Property(u"button_help.disabled"), "s:true");
}

}  // namespace
}  // namespace velmora::test
