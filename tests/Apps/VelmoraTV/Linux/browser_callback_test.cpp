// The browser callback and the application delegate with a fake application, a recording
// window and a fake accelerators manager: start-up order, the host operations, keys and
// window commands, the update timer on an injected clock, and termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "Apps/VelmoraTV/Linux/BrowserCallback.h"
#include "tests/Apps/VelmoraTV/Linux/ShellFakes.h"

namespace velmora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a CBrowserCallback, and further down a CApplicationDelegate, over the fakes that
// ShellTest provides, and compares the calls recorded in the shared log with the exact sequence
// expected. Tests clear the log, or note its length, once the set-up is done, so that what follows
// belongs to the action under test. The callback tests call the object directly, while the
// delegate tests move a clock by hand and run single passes, so timers and posted calls act where
// a test steps. The helper here gives a path's permission bits, or -1 when stat fails.
int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

class BrowserCallbackTest : public ShellTest {
 protected:
  // The callback may be null if a test ended before making one. Stop comes first so that the
  // callback lets go of the window and the browser while the fakes still exist; in tests that have
  // stopped it themselves this is a second Stop.
  void ReleaseAll() override {
    if (callback) callback->Stop();
    callback.Release();
    ShellTest::ReleaseAll();
  }
  // A browser callback started with the fakes; the log cleared after start-up.
  void StartCallback() {
    callback = VelmoraNew<CBrowserCallback>(nullptr);
    // ASSERT_EQ leaves only this helper when it fails: the failure is recorded, but the calling
    // test goes on.
    ASSERT_EQ(callback->StartUp(folder), 0);
    log->clear();
  }
  Var<CBrowserCallback> callback;
};

TEST_F(BrowserCallbackTest, StartUpRunsInOrderAndCreatesTheWindowOnlyAfterStart) {
  callback = VelmoraNew<CBrowserCallback>(nullptr);
  ASSERT_EQ(callback->StartUp(folder), 0);
  // ElementsAre compares the whole log, so an extra call fails as surely as a missing one. The
  // window gets its hook, callback and style before the browser starts, its place and Create only
  // after Start has answered, and the browser hears Started last, when the video view is in the
  // window.
  EXPECT_THAT(*log, ElementsAre("window.SetHook(set)", "window.SetCallback(set)", "window.SetMainTitle(VelmoraTV)",
                                "window.SetStyle(5)", "window.SetMain(1)", "window.SetOnTop(0)",
                                "window.EnableAlpha(1)", "window.SetShadow(1,0,0)", "browser.SetCallback(host)",
                                "browser.Start(null,bank,7)", "window.SetPosition(64,64,864,664)", "window.Create",
                                "window.AddVideoView", "browser.Started"));
  EXPECT_EQ(registry->Requests(GID_IAcceleratorsManager), 1);
  EXPECT_EQ(browser->startPath, velmora::AsciiToU16(folder + "/settings.xml"));
  // StartUp leaves the folder that holds settings.xml open to its owner only: 0700 gives nothing
  // to group or others.
  EXPECT_EQ(Mode(folder), 0700);
  // The video view: 640 x 480, in the window, hidden.
  CNativeVideoView* view = callback->GetVideoView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(window->GetVideoView(), view);
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->frame().size.width, 640);
  EXPECT_EQ(view->frame().size.height, 480);
  EXPECT_TRUE(callback->IsStarted());
}

TEST_F(BrowserCallbackTest, AWindowPlacedBeforeCreateKeepsItsPlace) {
  // A rectangle that is already set, here 640 by 480 at 10,20, must survive start-up; the default
  // of 64,64,864,664 is for a window without one.
  window->position = SRect{10, 20, 650, 500};
  callback = VelmoraNew<CBrowserCallback>(nullptr);
  ASSERT_EQ(callback->StartUp(folder), 0);
  // rfind from position 0 can match only at the start of the string, so npos means that the entry
  // does not begin with the call's name.
  for (const std::string& call : *log) EXPECT_EQ(call.rfind("window.SetPosition", 0), std::string::npos) << call;
}

TEST_F(BrowserCallbackTest, AFailingStartGetsNoWindowAndNoStarted) {
  browser->startAnswer = -3;
  callback = VelmoraNew<CBrowserCallback>(nullptr);
  EXPECT_EQ(callback->StartUp(folder), -3);
  EXPECT_FALSE(callback->IsStarted());
  for (const std::string& call : *log) {
    EXPECT_NE(call, "window.Create");
    EXPECT_NE(call, "window.AddVideoView");
    EXPECT_NE(call, "browser.Started");
  }
  // Marks the end of the start-up entries, so that From(at) shows what Stop adds. The hook and
  // both callbacks were set before Start failed, so Stop must still take them back.
  const size_t at = log->size();
  callback->Stop();
  EXPECT_THAT(From(at), ElementsAre("browser.Stop", "browser.SetCallback(null)", "window.SetCallback(null)",
                                    "window.SetHook(null)"));
}

TEST_F(BrowserCallbackTest, AWindowTheSystemRefusesIsAFailedStart) {
  // The browser's own start succeeds here and the window's Create fails after it. StartUp must
  // then answer with a negative value, WindowFailed() must name the window as the cause, and
  // Started must not be sent.
  window->createAnswer = -1;
  callback = VelmoraNew<CBrowserCallback>(nullptr);
  EXPECT_LT(callback->StartUp(folder), 0);
  EXPECT_TRUE(callback->WindowFailed());
  EXPECT_EQ(std::count(log->begin(), log->end(), "browser.Started"), 0);
}

TEST_F(BrowserCallbackTest, AnswersItsFacetsAndNothingElse) {
  StartCallback();
  IVelmoraObject* self = callback->QueryInterfaceID(GID_IVelmoraObject);
  for (unsigned id : {1u, 383u, 990u, 636u, 372u, 1076u, 641u, 257u})
    EXPECT_NE(self->QueryInterfaceID(id), nullptr) << id;
  for (unsigned id : {382u, 637u, 640u, 646u, 11u}) EXPECT_EQ(self->QueryInterfaceID(id), nullptr) << id;
  // Different ids may lead to one facet: 990 and 383 must give the same pointer, and so must 372
  // and 636.
  EXPECT_EQ(self->QueryInterfaceID(990), self->QueryInterfaceID(383));
  EXPECT_EQ(self->QueryInterfaceID(372), self->QueryInterfaceID(636));
}

TEST_F(BrowserCallbackTest, HostFeaturesWithoutAnEquivalentAnswerAndDoNothing) {
  StartCallback();
  SRect r{1, 2, 3, 4};
  SPoint p{0, 0};
  // MoveRect answers -1 and the other calls answer 0; the empty log at the end shows that none of
  // them reached the window or the browser.
  EXPECT_EQ(callback->MoveRect(&r, &p), -1);
  EXPECT_EQ(callback->SetMenu(nullptr, true, 0), 0);
  EXPECT_EQ(callback->SetSubTitle(UStr(u"x")), 0);
  EXPECT_EQ(callback->UpdateButtons(7), 0);
  EXPECT_EQ(static_cast<IMainBrowserCallback*>(callback.get())->Minimize(), 0);
  EXPECT_EQ(callback->OptionalCompressMemory(), 0);
  EXPECT_EQ(callback->WindowMaximize(), 0);
  EXPECT_THAT(*log, IsEmpty());
}

TEST_F(BrowserCallbackTest, WindowCallsReachTheApplication) {
  StartCallback();
  browser->videoRect = SRect{8, 16, 328, 256};
  SRect result{};
  EXPECT_EQ(callback->OnAction(SPoint{5, 6}, SInterAction(3, 1)), 0);
  callback->Paint(nullptr, SRect{0, 0, 32, 16}, &result);
  // Only the second rectangle, the new one of 700 by 500, goes on to InitScreenRect; the old 10 by
  // 10 does not show up in the log.
  callback->PositionChanged(nullptr, SRect{0, 0, 10, 10}, SRect{0, 0, 700, 500}, false);
  callback->CheckUpdate();
  EXPECT_EQ(RectText(callback->GetVideoWindowPosition()), "8,16,328,256");
  SRect changed{};
  // Answered by the callback itself: the proposed rectangle comes back unchanged in the last
  // argument, and the log below has no entry for it.
  EXPECT_EQ(callback->PositionChanging(SRect{0, 0, 300, 200}, changed), 0);
  EXPECT_EQ(RectText(changed), "0,0,300,200");
  EXPECT_THAT(*log, ElementsAre("browser.OnAction(5,6,3)", "browser.Paint(0,0,32,16@0,0)",
                                "browser.InitScreenRect(0,0,700,500,111)", "browser.PostActions",
                                "browser.GetVideoWindowPosition"));
}

TEST_F(BrowserCallbackTest, AfterStopNothingReachesTheApplication) {
  StartCallback();
  // Key 36 has a command, so its silence below is due to Stop and not to a missing binding.
  accelerators->bindings[36] = 500;
  callback->Stop();
  EXPECT_EQ(window->callback.get(), nullptr);
  EXPECT_EQ(window->hook.get(), nullptr);
  // Stop logs its own calls, which must not count against the empty log expected at the end.
  log->clear();
  SRect result{};
  VVelmoraEvent e = MakeShellEvent(42);
  callback->OnAction(SPoint{1, 1}, SInterAction(3, 1));
  callback->Paint(nullptr, SRect{0, 0, 8, 8}, &result);
  callback->CheckUpdate();
  callback->GetVideoWindowPosition();
  callback->PositionChanged(nullptr, SRect{}, SRect{0, 0, 600, 400}, false);
  callback->OnKeyAction(true, 36);
  callback->WindowDidMiniaturize();
  callback->SendEvent(e);
  callback->NotifyPlayback(true);
  EXPECT_THAT(*log, IsEmpty());
}

TEST_F(BrowserCallbackTest, VideoViewPlacement) {
  window->position = SRect{0, 0, 800, 600};
  StartCallback();
  CNativeVideoView* view = callback->GetVideoView();
  // Hidden: placed from the bottom of the 600-high content view, frame marked invalid.
  callback->PrepareVideoScreen(SRect{100, 50, 420, 290});
  velmora::SFloatRect f = view->frame();
  EXPECT_EQ(f.origin.x, 100);
  // The frame's origin is its lower edge, measured upwards, while the rectangle is measured
  // downwards. From 50 to 290 is a height of 240, and the lower edge lies 600 - 290 = 310 above
  // the bottom.
  EXPECT_EQ(f.origin.y, 600 - 50 - 240);
  EXPECT_EQ(f.size.width, 320);
  EXPECT_EQ(f.size.height, 240);
  EXPECT_FALSE(view->isFrameValid());
  EXPECT_TRUE(view->isHidden());

  // A visible view is not moved by PrepareVideoScreen, and NotifyPlayback(false) on a hidden
  // view changes nothing.
  view->setHidden(false);
  callback->PrepareVideoScreen(SRect{0, 0, 64, 64});
  EXPECT_EQ(view->frame().size.width, 320);
  view->setHidden(true);
  const velmora::SFloatRect before = view->frame();
  callback->NotifyPlayback(false);
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->frame().size.width, before.size.width);

  // Playback places the view at the page's video rectangle.
  browser->videoRect = SRect{0, 100, 640, 460};
  log->clear();
  callback->NotifyPlayback(true);
  EXPECT_THAT(*log, ElementsAre("browser.GetVideoWindowPosition", "window.UpdateVideoView(0,100,640,460)",
                                "browser.GetVideoWindowPosition"));
  f = view->frame();
  // The same flip of the vertical axis: the lower edge is at 600 - 460 = 140, and the height is
  // 460 - 100 = 360.
  EXPECT_EQ(f.origin.y, 600 - 460);
  EXPECT_EQ(f.size.height, 360);

  // Shown, then playback ends: hidden again.
  view->setHidden(false);
  callback->NotifyPlayback(false);
  EXPECT_TRUE(view->isHidden());
}

TEST_F(BrowserCallbackTest, KeysBecomeCommandsWithPressAndReleaseValues) {
  StartCallback();
  accelerators->bindings[125] = 149;
  callback->OnKeyAction(true, 125);
  callback->OnKeyAction(false, 125);
  // The fake manager gives command 149 for key 125. Press and release each send it, with 1 and
  // then 0, and each is followed by its own PostActions.
  EXPECT_THAT(*log, ElementsAre("browser.OnID2(149,1)", "browser.PostActions", "browser.OnID2(149,0)",
                                "browser.PostActions"));
  log->clear();
  // A key matching no accelerator: no command and no update check.
  callback->OnKeyAction(true, 0);
  callback->OnKeyAction(false, 0);
  EXPECT_THAT(*log, IsEmpty());
}

TEST_F(BrowserCallbackTest, WindowCommandsAndTheEventReceiver) {
  StartCallback();
  callback->WindowDidMiniaturize();
  callback->WindowWillDeminiaturize();
  callback->ToggleFullscreen();
  VVelmoraEvent e = MakeShellEvent(77);
  EXPECT_EQ(callback->SendEvent(e), 0);
  // The dash stands for a command sent without a value, unlike a key's 1 or 0. A delivered event
  // gets a PostActions after it just as the commands do.
  EXPECT_THAT(*log, ElementsAre("browser.OnID2(167,-)", "browser.PostActions", "browser.OnID2(166,-)",
                                "browser.PostActions", "browser.OnID2(258,-)", "browser.PostActions",
                                "browser.SendEvent(77)", "browser.PostActions"));
}

// The application delegate on an injected clock.
class ApplicationDelegateTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The delegate needs the loop, so the base SetUp must have run. The lambda reads now afresh at
    // each call and holds the fixture's this pointer, so app must be gone before the fixture is.
    app = std::make_unique<CApplicationDelegate>(*loop, [this] { return now; });
  }
  void ReleaseAll() override {
    app.reset();
    ShellTest::ReleaseAll();
  }
  // The clock moves before the pass, so the pass already sees the new time. Step(0) runs a pass
  // with no time gone by.
  void Step(int64_t ms) {
    now += ms;
    app->RunOnce(0);
  }
  int64_t now = 1000;
  std::unique_ptr<CApplicationDelegate> app;
};

TEST_F(ApplicationDelegateTest, TheTimerRunsEveryTenMillisecondsOnlyWhileDynamic) {
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  CBrowserCallback* callback = app->GetBrowserCallback();
  // Keeps PostActions out of the log; the counter browser->postActions still goes up and is
  // compared with the ticks below.
  browser->logPostActions = false;
  for (int i = 0; i < 30; ++i) Step(10);
  EXPECT_EQ(app->Ticks(), 0);

  callback->StartDynamic();
  callback->StartDynamic2();
  EXPECT_TRUE(app->IsDynamic());
  // The first tick is due a full 10 ms after the start: 9 ms give none, one more gives it.
  Step(9);
  EXPECT_EQ(app->Ticks(), 0);
  Step(1);
  EXPECT_EQ(app->Ticks(), 1);
  Step(5);
  EXPECT_EQ(app->Ticks(), 1);
  // 15 ms have gone by since the start. Nine steps of 5 reach 60 and pass five due times, so the
  // count goes from 1 to 6.
  for (int i = 0; i < 9; ++i) Step(5);  // 20, 30, 40, 50, 60
  EXPECT_EQ(app->Ticks(), 6);
  EXPECT_EQ(browser->postActions, 6);

  // Starts do not nest: one stop ends them.
  callback->StopDynamic();
  EXPECT_FALSE(app->IsDynamic());
  for (int i = 0; i < 20; ++i) Step(10);
  EXPECT_EQ(app->Ticks(), 6);

  // A start while running restarts the phase.
  callback->StartDynamic();
  // The second start, at 7 ms, moves the due time from 10 to 17. At 14 ms there is still no tick,
  // and at 17 ms the seventh comes.
  Step(7);
  callback->StartDynamic();
  Step(7);
  EXPECT_EQ(app->Ticks(), 6);
  Step(3);
  EXPECT_EQ(app->Ticks(), 7);
  callback->StopDynamic2();
  EXPECT_FALSE(app->IsDynamic());
}

TEST_F(ApplicationDelegateTest, PostExitAnswersAtOnceAndTerminatesAfterTheDelay) {
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  log->clear();
  EXPECT_EQ(app->GetBrowserCallback()->PostExit(), 0);
  EXPECT_FALSE(app->IsTerminated());
  EXPECT_THAT(*log, IsEmpty());
  // PostExit has only set a due time 200 ms ahead: a pass at 199 must leave everything running,
  // and the pass at 200 stops the browser and takes the hook and callbacks back.
  Step(199);
  EXPECT_FALSE(app->IsTerminated());
  Step(1);
  EXPECT_TRUE(app->IsTerminated());
  EXPECT_EQ(app->ExitStatus(), 0);
  EXPECT_THAT(*log, ElementsAre("browser.Stop", "browser.SetCallback(null)", "window.SetCallback(null)",
                                "window.SetHook(null)"));
  // Once terminated, the delegate has no callback to give, so the pointer must be fetched again
  // and checked for null after any pass that may terminate.
  EXPECT_EQ(app->GetBrowserCallback(), nullptr);
}

TEST_F(ApplicationDelegateTest, AFailedStartEndsWithStatusOneAfterTheDelay) {
  browser->startAnswer = -1;
  EXPECT_EQ(app->AwakeFromNib(folder), -1);
  // The failure is returned at once, but the end is only scheduled: with the clock at 1000 it
  // falls due at 1200.
  EXPECT_EQ(app->TerminateAt(), now + 200);
  Step(200);
  EXPECT_TRUE(app->IsTerminated());
  EXPECT_EQ(app->ExitStatus(), 1);
}

TEST_F(ApplicationDelegateTest, DeliveredEventsAreFollowedByTwoUpdates) {
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  VVelmoraEventReceiver dispatcher = app->GetBrowserCallback()->GetEventDispatcher();
  ASSERT_TRUE(dispatcher);
  // Both ways to the receiver lead to one object, so events take the same path whichever way it
  // was obtained.
  EXPECT_EQ(VVelmoraEventReceiver(app->GetEventDelegate()).get(), dispatcher.get());
  log->clear();
  dispatcher->SendEvent(MakeShellEvent(900));
  EXPECT_THAT(*log, IsEmpty());  // delivered on a later pass, never inside SendEvent
  Step(0);
  // One PostActions comes from the callback's own SendEvent, as in the direct call tested above;
  // the second is added by the delivery.
  EXPECT_THAT(*log, ElementsAre("browser.SendEvent(900)", "browser.PostActions", "browser.PostActions"));
}

// A modal window (a message box, the login sheet) waits in the application's own passes:
// the update timer ticks and events are delivered under it, but a termination that falls
// due meanwhile waits for the outermost pass, once the box's caller has its answer.
TEST_F(ApplicationDelegateTest, AModalWaitRunsTheApplicationsPassesButEndsNothing) {
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  CBrowserCallback* callback = app->GetBrowserCallback();
  browser->logPostActions = false;
  callback->StartDynamic();
  EXPECT_EQ(callback->PostExit(), 0);
  // A call that shows a box whose answer is waiting already: one pass of its wait runs.
  int events = -1, ticksUnder = -1;
  // Starts as the wrong answer, so the check below fails if the posted call never runs; both
  // counters start at -1 for the same reason.
  bool terminatedUnder = true;
  std::vector<std::string> logUnder;
  // The lambda refers to the test's locals and runs inside Step(1000) below, while they still
  // exist.
  loop->Post([&] {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&key);
    const int ticks = app->Ticks();
    events = 0;
    // The handler ends the wait by returning true, here at the key press already queued. Exactly
    // one event must reach it.
    loop->RunModal(4242, [&](const SDL_Event& e) {
      ++events;
      return e.type == SDL_KEYDOWN;
    });
    ticksUnder = app->Ticks() - ticks;
    terminatedUnder = app->IsTerminated();
    // Copied before the outer pass goes on, since that pass adds entries of its own and then
    // terminates.
    logUnder = *log;
  });
  // An event delivered after the box came up.
  callback->GetEventDispatcher()->SendEvent(MakeShellEvent(901));
  log->clear();
  Step(1000);  // the tick and the termination are due
  EXPECT_EQ(events, 1);
  EXPECT_EQ(ticksUnder, 1);
  EXPECT_THAT(logUnder, ::testing::Contains("browser.SendEvent(901)"));
  EXPECT_FALSE(terminatedUnder) << "terminated under the box";
  EXPECT_TRUE(app->IsTerminated()) << "the outermost pass ends it";
}

}  // namespace
}  // namespace velmora::test
