// The playback page's refresh tick on the stepping clock: buffering percentage (64-bit),
// statistics, the reception-quality indicator against a Python floating-point reference,
// the preview panel's hold, the screensaver inhibit, inert user tasks; the progress
// properties and play state; the pointer's 5 s; sliding seeks, jumps and deferred seeks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Common/SoundDeviceStatus.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/PlaybackPageKit.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

constexpr int64_t kSecond = 10000000;

class PlaybackRefreshTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    Play("ch1");
  }
  void Tick() {
    VVelmoraMediaEventFactory f(VelmoraCreate);
    EXPECT_EQ(page->SendEvent(VVelmoraEvent(f->CreateEvent_UpdateSeekBar().get())), 0);
  }
  RecordingOSD* OSD() { return osds.back().get(); }
  int Count(const std::string& call) {
    int n = 0;
    for (const std::string& c : OSD()->calls) n += c == call;
    return n;
  }
  void Video(int64_t duration, int64_t position) {
    Player()->duration = duration;
    Player()->position = position;
  }
};

// The indicator for whole percentages 0..120 and a few odd pairs, against
// 100 * ln(max(1, t/100 * e^3)) / 3 in floating point.
TEST(PlaybackCoverage, MatchesTheFloatingPointReference) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (int t = 0; t <= 120; ++t) pairs.push_back({100000, int64_t(t) * 1000});
  for (auto p : std::vector<std::pair<int64_t, int64_t>>{
           {3, 2}, {7, 5}, {2, 1}, {1, 0}, {60000000000LL, 30000000000LL}})
    pairs.push_back(p);
  std::ostringstream args;
  for (auto [x, y] : pairs) args << ' ' << x << ' ' << y;
  const std::string reference = RunCommand(
      "python3 -c 'import sys,math\n"
      "a=[int(v) for v in sys.argv[1:]]\n"
      "for x,y in zip(a[0::2],a[1::2]):\n"
      " t=(y*100+x//2)//x\n"
      " q=100*math.log(max(1.0,t/100*math.exp(3)))/3\n"
      " print(int(q+0.5), int(q+0.5>=90))' " +
      args.str());
  std::istringstream lines(reference);
  for (auto [x, y] : pairs) {
    int position = -1, good = -1;
    ASSERT_TRUE(lines >> position >> good) << reference;
    const CVelmoraTV_Playback::SCoverage c = CVelmoraTV_Playback::CoverageFromCounters(x, y);
    EXPECT_EQ(c.position, position) << x << " " << y;
    EXPECT_EQ(c.good, good != 0) << x << " " << y;
  }
  EXPECT_EQ(CVelmoraTV_Playback::CoverageFromCounters(1000, 1000).position, 100);
  EXPECT_EQ(CVelmoraTV_Playback::CoverageFromCounters(1000, 500).position, 77);
  EXPECT_EQ(CVelmoraTV_Playback::CoverageFromCounters(1000, 0).position, 0);
  // More received than sent (a broken sender) stays finite and good.
  const auto over = CVelmoraTV_Playback::CoverageFromCounters(1, INT64_MAX);
  EXPECT_GE(over.position, 100);
  EXPECT_TRUE(over.good);
}

TEST(PlaybackCoverage, GoodFrom89Point5) {
  struct Case {
    double quality;
    int position;
    bool good;
  } cases[] = {{89.5, 90, true}, {89.4, 89, false}, {89.49, 89, false}, {100, 100, true}, {0, 0, false}};
  for (const Case& c : cases) {
    const auto r = CVelmoraTV_Playback::RoundCoverage(int64_t(std::llround(c.quality * 65536)));
    EXPECT_EQ(r.position, c.position) << c.quality;
    EXPECT_EQ(r.good, c.good) << c.quality;
  }
}

TEST(PlaybackBuffering, PercentIn64BitsClamped) {
  struct Case {
    int64_t buffered, required;
    int percent;
  } cases[] = {
      {150, 100, 100},       {50, 100, 50},   {0, 100, 0},     {-5, 100, 0},
      {30LL << 30, 60LL << 30, 50},           {1500000000, 2000000000, 75},
      {100, 0, -1},          {100, -1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CVelmoraTV_Playback::BufferingPercent(c.buffered, c.required), c.percent) << c.buffered << "/" << c.required;
}

TEST_F(PlaybackRefreshTest, BufferingMessageOrStatistics) {
  Player()->playState = ePlayStateBuffering;
  struct Case {
    int buffered, required, status;
    bool showBuffering;
    const char* message;  // "" none
  } cases[] = {
      {150, 100, 1, false, "s:Buffering: 100%"},
      {1500000000, 2000000000, 1, false, "s:Buffering: 75%"},  // wraps in 32 bits
      {30, 100, 1, false, "s:Buffering: 30%"},
      {40, 100, 0, false, ""},
      {100, 0, 1, true, ""},
      {40, 100, 0, true, "s:Buffering: 40%"},
  };
  for (const Case& c : cases) {
    Set(u"osd_message.text", nullptr);
    Player()->buffered = c.buffered;
    Player()->required = c.required;
    Player()->statusResult = c.status;
    if (c.showBuffering) {
      // The delayed 774 of the opening sets the flag.
      page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
      VUString property;
      bool click = false, release = false;
      const char16_t* button = nullptr;
      ASSERT_EQ(page->OnID(774, tv->delayed.back().param, property, false, click, release, button), 0);
    }
    Tick();
    EXPECT_EQ(Property(u"osd_message.text"), *c.message ? c.message : "null") << c.buffered << "/" << c.required;
  }
  auto asked = [&](unsigned flags) {
    return std::count(Player()->statisticsFlags.begin(), Player()->statisticsFlags.end(), flags);
  };
  EXPECT_EQ(asked(0xffffffffu), 0) << "no full statistics while buffering";

  // Playing: statistics only while a skin element shows them.
  Player()->playState = ePlayStatePlaying;
  Tick();
  EXPECT_EQ(Property(u"main_statistics.text"), "null");
  tv->listened.insert("main_statistics.text");
  Tick();
  EXPECT_EQ(Property(u"main_statistics.text"), "s:statistics");
  EXPECT_EQ(asked(0xffffffffu), 1);
  EXPECT_EQ(Count("show main_statistics"), 1);
}

// While the stream plays no buffering figure stays on screen: the first tick after the
// buffering ended takes the message panel down; a message of another kind stays.
TEST_F(PlaybackRefreshTest, TheBufferingFigureGoesOnceTheStreamPlays) {
  Player()->playState = ePlayStateBuffering;
  Player()->buffered = 77;
  Player()->required = 100;
  Player()->statusResult = 1;
  Tick();
  ASSERT_EQ(Property(u"osd_message.text"), "s:Buffering: 77%");
  Player()->playState = ePlayStatePlaying;
  Tick();  // the play state is seen
  Tick();
  EXPECT_EQ(Property(u"osd_message.text"), "null");
  EXPECT_EQ(Count("hide osd_message"), 1);
  Tick();
  EXPECT_EQ(Count("hide osd_message"), 1) << "taken down once";
}

// The no-sound notice is told once, as the channel opens; a slow start then buffers and
// its figure takes the message panel: once the stream plays, the notice comes back in
// place of the figure instead of going with it.
TEST_F(PlaybackRefreshTest, AMessageABufferingFigureCoveredComesBackWhenTheFigureGoes) {
  velmora::NoteSoundDeviceMissing("no card");
  page->SendEvent(Event(GID_IVelmoraMediaEvent_FileOpened, Player()->sign));
  const std::string notice = Property(u"osd_message.text");
  velmora::NoteSoundDeviceOpened();
  ASSERT_NE(notice, "null");
  OSD()->shown.insert("osd_message");
  Player()->playState = ePlayStateBuffering;
  Player()->buffered = 40;
  Player()->required = 100;
  Player()->statusResult = 1;
  Tick();
  ASSERT_EQ(Property(u"osd_message.text"), "s:Buffering: 40%");
  Player()->playState = ePlayStatePlaying;
  Tick();
  Tick();
  EXPECT_EQ(Property(u"osd_message.text"), notice);
  EXPECT_EQ(Count("hide osd_message"), 0);
  // Once back, the notice stays for the panel's own time: a later figure then goes alone.
  OSD()->shown.clear();
  Player()->playState = ePlayStateBuffering;
  Tick();
  Player()->playState = ePlayStatePlaying;
  Tick();
  Tick();
  EXPECT_EQ(Property(u"osd_message.text"), "null");
  EXPECT_EQ(Count("hide osd_message"), 1);
}

TEST_F(PlaybackRefreshTest, CoverageIndicatorFromTheController) {
  struct Case {
    int result;
    int64_t x, y;
    const char* show;
    const char* position;  // after the tick
  } cases[] = {
      {-1, 1000, 1000, "s:coverage-show-off", "i:70"},  // no figure: the opening's value stays
      {0, 0, 500, "s:coverage-show-on", "i:70"},
      {0, 1000, 1000, "s:coverage-show-on", "i:100"},
      {1, 1000, 500, "s:coverage-show-on", "i:77"},
      {0, 1000, 0, "s:coverage-show-on", "i:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
    page->Deactivate();
    page->Activate();
    Player()->qualityResult = c.result;
    Player()->quality.senderAGrowth = c.x;
    Player()->quality.bytesGrowth = c.y;
    Tick();
    EXPECT_EQ(Property(u"coverage-show.state"), c.show);
    EXPECT_EQ(Property(u"coverage.position"), c.position);
  }
}

// Tasks a service attaches to its list are never made, however good the reception.
TEST_F(PlaybackRefreshTest, UserTasksStayInert) {
  int made = 0;
  registry->SetRow(GID_IVelmoraNetTask, {[&made]() -> VarBaseShort {
                     ++made;
                     return VarBaseShort();
                   }});
  VSmartArray tasks(VelmoraCreate);
  tasks->Add(Text("<task url=\"http://127.0.0.1:1/run\"/>").Object());
  model->SetDataSetting(UStr(u"user-task"), tasks.Object());
  Player()->qualityResult = 0;
  Player()->quality.senderAGrowth = 1000;
  Player()->quality.bytesGrowth = 1000;
  Tick();
  Tick();
  EXPECT_EQ(made, 0);
}

TEST_F(PlaybackRefreshTest, ScreensaverInhibitRenewedEvery25Seconds) {
  const int64_t at[] = {0, 10, 24, 25, 26, 49, 50, 51};
  const int calls[] = {1, 1, 1, 2, 2, 2, 3, 3};
  const int64_t start = Now();
  const int before = system->screensaverCalls;
  for (size_t i = 0; i < std::size(at); ++i) {
    Now() = start + at[i] * kSecond;
    Tick();
    EXPECT_EQ(system->screensaverCalls - before, calls[i]) << at[i] << " s";
  }
}

TEST_F(PlaybackRefreshTest, LoadingIndicatorFollowsPendingUpdates) {
  EXPECT_EQ(Property(u"loading2.state"), "s:loading_on") << "activation asked for the list";
  page->SetListUpdatePending(false);
  page->SetItemUpdatePending(false);
  Tick();
  EXPECT_EQ(Property(u"loading2.state"), "s:loading_off");
  page->SetListUpdatePending(true);
  Tick();
  EXPECT_EQ(Property(u"loading2.state"), "s:loading_on");
  page->SetListUpdatePending(false);
  page->SetItemUpdatePending(true);
  Tick();
  EXPECT_EQ(Property(u"loading2.state"), "s:loading_on");
}

TEST_F(PlaybackRefreshTest, ProgressOfAVideo) {
  Video(3600 * kSecond, 600 * kSecond);
  Player()->seekCapability = 0;
  Tick();
  EXPECT_EQ(Property(u"progress_bar.weight"), "i:30000");
  EXPECT_EQ(Property(u"progress_bar.step"), "i:5000");
  EXPECT_EQ(Property(u"progress_bar.duration"), "i:3600000");
  EXPECT_EQ(Property(u"progress_bar.position"), "i:600000");
  EXPECT_EQ(Property(u"progress_bar.disabled"), "s:true");
  EXPECT_EQ(Property(u"playback_position.text"), "s:10:00 / 1:00:00");
  EXPECT_EQ(page->GetLastPosition(), 600 * kSecond);

  // A negative position keeps the last one; a live channel writes no progress.
  Player()->position = -1;
  Player()->seekCapability = 2;
  Tick();
  EXPECT_EQ(page->GetLastPosition(), 600 * kSecond);
  EXPECT_EQ(Property(u"progress_bar.disabled"), "s:false");
  Set(u"progress_bar.duration", nullptr);
  Video(0, 50 * kSecond);
  Tick();
  EXPECT_EQ(Property(u"progress_bar.duration"), "null");
}

// "playback.state" by the controller's state; a buffering controller shows "playing"
// until the opening or seek has played.
TEST_F(PlaybackRefreshTest, PlayStateWithNotYetPlayed) {
  struct Step {
    EPlayState state;
    const char* shown;
  } steps[] = {
      {ePlayStateBuffering, "s:playing"}, {ePlayStatePlaying, "s:playing"}, {ePlayStateBuffering, "s:paused"},
      {ePlayStatePaused, "s:paused"},     {ePlayStateFadeOut, "s:playing"}, {ePlayStateFadeIn, "s:playing"},
      {ePlayStateOpening, "s:paused"},    {ePlayStateStopped, "s:paused"},
  };
  ASSERT_TRUE(page->IsNotYetPlayed());
  for (const Step& s : steps) {
    Player()->playState = s.state;
    Tick();
    EXPECT_EQ(Property(u"playback.state"), s.shown) << int(s.state);
  }
  // A seek makes a buffering controller "playing" again.
  Video(3600 * kSecond, 600 * kSecond);
  Player()->playState = ePlayStateBuffering;
  Set(u"button_right.click", nullptr);
  page->SetProperty(nullptr, UStr(u"button_right.click"), nullptr);
  EXPECT_EQ(Property(u"playback.state"), "s:playing");
  EXPECT_EQ(Player()->seeks.back(), 620 * kSecond);
}

TEST_F(PlaybackRefreshTest, CursorShowsFiveSecondsInFullScreenOnly) {
  EXPECT_EQ(page->IsCursor(), 1) << "activation shows the pointer";
  Now() += 5 * kSecond;
  EXPECT_EQ(page->IsCursor(), 1) << "for 5 s";
  Now() += 1;
  EXPECT_EQ(page->IsCursor(), 0);
  tv->cursorUpdates = 0;
  page->AnyUserAction();
  EXPECT_EQ(tv->cursorUpdates, 1) << "the first action shows the pointer";
  EXPECT_EQ(page->IsCursor(), 1);
  Now() += 2 * kSecond;
  page->AnyUserAction();
  EXPECT_EQ(tv->cursorUpdates, 1) << "a shown pointer only renews its time";

  // In a window the tick leaves the pointer alone.
  Now() += 6 * kSecond;
  Tick();
  EXPECT_EQ(tv->cursorUpdates, 1);
  EXPECT_EQ(page->IsCursor(), 0);

  page->SetFullscreen(true);
  page->AnyUserAction();
  EXPECT_EQ(tv->cursorUpdates, 2);
  Now() += 5 * kSecond - 1;
  Tick();
  EXPECT_EQ(tv->cursorUpdates, 2);
  EXPECT_EQ(page->IsCursor(), 1);
  Now() += 1;
  Tick();
  EXPECT_EQ(tv->cursorUpdates, 3);
  Now() += 1;
  EXPECT_EQ(page->IsCursor(), 0);
}

// Holding an arrow button: targets by hold time (ms^2 / 50 for 15 s, then 600 x real
// time), clamped to the video; the release seeks there.
TEST_F(PlaybackRefreshTest, SlidingSeekTargets) {
  struct Case {
    const char16_t* button;
    int64_t held;     // 100-ns units
    int64_t target;   // ms
  } cases[] = {
      {u"button_right", 1 * kSecond, 1000000 + 20000},
      {u"button_right", 5 * kSecond, 1000000 + 500000},
      {u"button_right", 15 * kSecond, 1000000 + 4500000},
      {u"button_right", 16 * kSecond, 1000000 + 5100000},
      {u"button_right", 20 * kSecond, 7200000},  // start + 7500 s, clamped to 2 h
      {u"button_left", 1 * kSecond, 1000000 - 20000},
      {u"button_left", 5 * kSecond, 500000},
      {u"button_left", 20 * kSecond, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.button) + " " + std::to_string(c.held / kSecond));
    Video(7200 * kSecond, 1000 * kSecond);
    Player()->seeks.clear();
    Player()->seekModes.clear();
    EXPECT_EQ(page->AutoButton(c.button, true), 0);
    EXPECT_TRUE(page->IsProgressSliding());
    // Held: the button repeats; only the time since the first press counts.
    for (int64_t t = 0; t < c.held; t += kSecond / 2) {
      Now() += std::min(kSecond / 2, c.held - t);
      page->AutoButton(c.button, true);
    }
    EXPECT_EQ(Property(u"progress_bar.tempPosition"), "i:" + std::to_string(c.target));
    EXPECT_EQ(Property(u"progress_bar.position"), "i:1000000") << "the bar keeps the real position";
    EXPECT_EQ(page->AutoButton(c.button, false), 0);
    EXPECT_FALSE(page->IsProgressSliding());
    EXPECT_EQ(Player()->seeks, std::vector<int64_t>{c.target * 10000});
    EXPECT_EQ(Player()->seekModes, std::vector<int>{c.target < 1000000 ? -1 : 1});
  }
  EXPECT_EQ(CVelmoraTV_Playback::SlideOffset(15 * kSecond), 4500 * kSecond) << "continuous at 15 s";
  EXPECT_EQ(page->AutoButton(u"button_up", true), 1);
}

TEST_F(PlaybackRefreshTest, ReleaseWithoutTargetSeeksNothing) {
  Video(7200 * kSecond, 1000 * kSecond);
  Set(u"progress_bar.sliding", Int(1));
  Set(u"progress_bar.tempPosition", Int(-1));
  page->AutoButton(u"button_right", false);
  EXPECT_TRUE(Player()->seeks.empty());
  EXPECT_EQ(Property(u"progress_bar.sliding"), "i:0");
}

TEST_F(PlaybackRefreshTest, JumpsDeferredSeekAndPlayButtons) {
  Video(7200 * kSecond, 10 * kSecond);
  struct Case {
    const char16_t* name;
    VVelmoraObject value;
    bool seeks;
    int64_t seek;
    int mode;
    int result;
  } cases[] = {
      {u"button_left.click", VVelmoraObject(), true, -10 * kSecond, -1, 0},  // not clamped
      {u"button_right.click", VVelmoraObject(), true, 30 * kSecond, 1, 0},
      {u"progress_bar.deferredPosition", Int(5000), true, 5 * kSecond, -1, 1},
      {u"progress_bar.deferredPosition", Int(60000), true, 60 * kSecond, 1, 1},
      {u"progress_bar.deferredPosition", VVelmoraObject(Text("60000").Object()), false, 0, 0, 1},
      {u"progress_bar.deferredPosition", VVelmoraObject(), false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(u8(c.name));
    Player()->seeks.clear();
    Player()->seekModes.clear();
    EXPECT_EQ(page->SetProperty(nullptr, UStr(c.name), c.value), c.result);
    EXPECT_EQ(Player()->seeks, c.seeks ? std::vector<int64_t>{c.seek} : std::vector<int64_t>{});
    if (c.seeks) {
      EXPECT_EQ(Player()->seekModes, std::vector<int>{c.mode});
    }
  }
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"button_pause.click"), nullptr), 0);
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"button_play.click"), nullptr), 0);
  EXPECT_EQ(Player()->playStates, (std::vector<EPlayState>{ePlayStatePaused, ePlayStatePlaying}));
  // The temporary position is stored and shown.
  Set(u"progress_bar.sliding", Int(1));
  EXPECT_EQ(page->SetProperty(nullptr, UStr(u"progress_bar.tempPosition"), Int(90000)), 0);
  EXPECT_EQ(Property(u"playback_position.text"), "s:01:30 / 2:00:00");
}

}  // namespace
}  // namespace velmora::test
