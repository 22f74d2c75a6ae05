// The playback page's commands and property changes: the cyclic channel step, channel
// and preview up/down, OK by panel and content, clicks on the video, back, the
// statistics fade-out with its sign, the reopen request, volume and mute.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/Engine/Velmora2Mobile/VelmoraTV/PlaybackPageKit.h"

namespace velmora::test {
namespace {

constexpr int64_t kSecond = 10000000;

class PlaybackCommandsTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    Play("ch1");
  }
  struct Answer {
    int result;
    std::string button;  // "" none
    bool click, release;
  };
  Answer Command(unsigned id, bool down = true, IVelmoraObject* value = nullptr) {
    VUString property;
    bool click = false, release = false;
    const char16_t* button = nullptr;
    const int r = page->OnID(id, value, property, down, click, release, button);
    return {r, button ? u8(button) : "", click, release};
  }
  int Change(const char16_t* name, IVelmoraObject* value = nullptr) {
    return page->SetProperty(nullptr, UStr(name), value);
  }
  RecordingOSD* OSD() { return osds.back().get(); }
  bool Did(const std::string& call) {
    for (const std::string& c : OSD()->calls)
      if (c == call) return true;
    return false;
  }
  void Tick() {
    VVelmoraMediaEventFactory f(VelmoraCreate);
    page->SendEvent(VVelmoraEvent(f->CreateEvent_UpdateSeekBar().get()));
  }
};

TEST(PlaybackCommandTables, CyclicStep) {
  struct Case {
    int k, n, direction, next;
  } cases[] = {
      {0, 4, -1, 3}, {3, 4, 1, 0}, {1, 4, 1, 2}, {2, 4, -1, 1}, {-1, 4, -1, 3},
      {-1, 4, 1, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}, {0, 1, 1, 0},  {0, 1, -1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CVelmoraTV_Playback::CyclicStep(c.k, c.n, c.direction), c.next) << c.k << " " << c.n << " " << c.direction;
}

TEST(PlaybackCommandTables, OneRowPerIdAndName) {
  const std::vector<unsigned> ids = CVelmoraTV_Playback::CommandIds();
  EXPECT_EQ(std::set<unsigned>(ids.begin(), ids.end()).size(), ids.size());
  const std::vector<std::u16string> names = CVelmoraTV_Playback::PropertyNames();
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(PlaybackCommandsTest, UnknownIdsAndNamesAreNotConsumed) {
  for (unsigned id : {0u, 137u, 160u, 794u, 1000u}) EXPECT_EQ(Command(id).result, 1) << id;
  for (const char16_t* name : {u"", u"button_stop.click", u"p-up", u"volume.position2"})
    EXPECT_EQ(Change(name), 1) << u8(name);
}

// Channel up on the first channel plays the last; down on the last plays the first.
TEST_F(PlaybackCommandsTest, ChannelUpAndDownAreCyclic) {
  struct Case {
    const char* shown;
    const char16_t* name;
    const char* played;
  } cases[] = {
      {"ch1", u"p-up.click", "ch4"},
      {"ch4", u"p-down.click", "ch1"},
      {"ch2", u"p-down.click", "ch3"},
      {"nowhere", u"p-up.click", "ch4"},
      {"nowhere", u"p-down.click", "ch1"},
  };
  for (const Case& c : cases) {
    tv->played.clear();
    Set(u"locationID2", Text(c.shown).Object());
    EXPECT_EQ(Change(c.name), 0);
    EXPECT_EQ(tv->played, std::vector<std::string>{c.played}) << c.shown << " " << u8(c.name);
    EXPECT_EQ(Property(u"playbackID"), std::string("s:") + c.played);
  }
  // 13 from the application: the page goes back.
  tv->playClickResult = 13;
  const int returns = tv->returns;
  Change(u"p-down.click");
  EXPECT_EQ(tv->returns, returns + 1);
}

TEST_F(PlaybackCommandsTest, ChannelStepWithAnEmptyListDoesNothing) {
  ASSERT_EQ(ListArrives({}), 0);
  Change(u"p-up.click");
  Change(u"preview-down.click");
  EXPECT_TRUE(tv->played.empty());
  EXPECT_EQ(page->GetPIPTime(), kVelmoraNoTime);
}

// Preview up/down moves the OSD to the neighbour without changing what plays; the
// preview panel then stays up for 8 s.
TEST_F(PlaybackCommandsTest, PreviewNeighbourAndItsPanelHold) {
  Set(u"locationID2", Text("ch1").Object());
  EXPECT_EQ(Change(u"preview-down.click"), 0);
  EXPECT_EQ(Property(u"locationID2"), "s:ch2");
  EXPECT_EQ(Property(u"playbackID"), "s:ch1");
  EXPECT_TRUE(tv->played.empty());
  EXPECT_EQ(Property(u"button-play.disabled"), "s:false") << "another channel than the one playing";
  EXPECT_EQ(page->GetPIPTime(), Now());
  EXPECT_TRUE(Did("show osd-pip"));
  EXPECT_TRUE(Did("hide osd-progress"));

  // Held: shown on every tick up to 8 s (less 100 ns), then dropped.
  const int64_t at[] = {1 * kSecond, 8 * kSecond - 1, 8 * kSecond};
  const bool held[] = {true, true, false};
  const int64_t start = Now();
  for (size_t i = 0; i < std::size(at); ++i) {
    OSD()->calls.clear();
    Now() = start + at[i];
    Tick();
    EXPECT_EQ(Did("show osd-pip"), held[i]) << at[i];
  }
  EXPECT_EQ(page->GetPIPTime(), kVelmoraNoTime);

  // The play button plays the channel shown.
  EXPECT_EQ(Change(u"button-play.click"), 0);
  EXPECT_EQ(tv->played, std::vector<std::string>{"ch2"});
  EXPECT_EQ(Property(u"playbackID"), "s:ch2");
  tv->played.clear();
  Set(u"locationID2", Text("ch2").Object());
  Change(u"button-play.click");
  EXPECT_TRUE(tv->played.empty()) << "the channel that plays is not reopened";
}

// Up/down: a video seeks with the arrow buttons; a live channel shows the preview panel
// when there is a logo strip, else presses the preview buttons.
TEST_F(PlaybackCommandsTest, UpAndDown) {
  struct Case {
    int64_t duration;
    bool pipShown;
    unsigned id;
    const char* button;
  } cases[] = {
      {3600 * kSecond, false, 153, "button_left"},
      {3600 * kSecond, false, 154, "button_right"},
      {3600 * kSecond, true, 153, "preview-up"},
      {0, false, 153, "preview-up"},
      {0, false, 154, "preview-down"},
  };
  for (const Case& c : cases) {
    Player()->duration = c.duration;
    OSD()->shown.clear();
    if (c.pipShown) OSD()->shown.insert("osd-pip");
    const Answer a = Command(c.id);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.button, c.button) << c.id;
    EXPECT_TRUE(a.click && a.release);
  }
}

TEST_F(PlaybackCommandsTest, OKByPanelAndContent) {
  // The preview panel is up: play the channel it shows.
  OSD()->shown.insert("osd-pip");
  Answer a = Command(157);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.button, "button-play");
  OSD()->shown.clear();

  // A video: pause or play by the shown state.
  Player()->duration = 3600 * kSecond;
  Set(u"playback.state", Text("playing").Object());
  EXPECT_EQ(Command(157).button, "button_pause");
  EXPECT_TRUE(Did("hide osd-main"));
  Set(u"playback.state", Text("paused").Object());
  EXPECT_EQ(Command(157).button, "button_play");

  // A live channel: OK mutes and unmutes.
  Player()->duration = 0;
  Set(u"volume-mute.state", Text("volume-mute-off").Object());
  a = Command(157);
  EXPECT_EQ(a.button, "");
  EXPECT_EQ(Property(u"volume-mute.state"), "s:volume-mute-on");
  Command(157);
  EXPECT_EQ(Property(u"volume-mute.state"), "s:volume-mute-off");
  Command(157, false);
  EXPECT_EQ(Property(u"volume-mute.state"), "s:volume-mute-off") << "only on the key's press";
  EXPECT_TRUE(Did("show panels"));
}

TEST_F(PlaybackCommandsTest, VolumeAndMute) {
  Set(u"volume.position", Int(60));
  Player()->volumes.clear();
  EXPECT_EQ(Change(u"volume-mute.state", Text("volume-mute-on").Object()), 1);
  EXPECT_EQ(Change(u"volume-mute.state", Text("volume-mute-off").Object()), 1);
  Set(u"volume-mute.state", Text("volume-mute-on").Object());
  EXPECT_EQ(Change(u"volume.position", Int(35)), 1);
  EXPECT_EQ(Player()->volumes, (std::vector<int>{0, 60, 35}));
  EXPECT_EQ(Property(u"volume-mute.state"), "s:volume-mute-off") << "moving the slider unmutes";
}

// The keyboard's arrows reach the page as its own left, right, up and down: Left and
// Right turn the volume. A volume slider in the skin is stepped (and reports the level
// it shows); without one the keys step the level heard themselves, 10 % a press within
// 0 to 100, and unmute.
TEST_F(PlaybackCommandsTest, LeftAndRightTurnTheVolume) {
  const unsigned arrows[][2] = {{147, 155}, {148, 156}, {149, 153}, {150, 154}};
  for (const auto& a : arrows) EXPECT_EQ(page->ArrowCommand(a[0]), a[1]) << a[0];

  Set(u"volume.position", Int(60));
  Player()->volumes.clear();
  tv->listened = {"volume.sliderPrev", "volume.sliderNext"};
  EXPECT_EQ(Command(155).result, 0);
  EXPECT_EQ(Command(156).result, 0);
  EXPECT_TRUE(Player()->volumes.empty()) << "the slider sets the level";
  EXPECT_EQ(Property(u"volume.position"), "i:60");

  tv->listened.clear();
  Set(u"volume-mute.state", Text("volume-mute-on").Object());
  struct Press {
    unsigned id;
    bool down;
    int volume;
  } presses[] = {{155, true, 50}, {155, false, 50}, {156, true, 60}, {156, true, 70}, {156, true, 80},
                 {156, true, 90}, {156, true, 100}, {156, true, 100}};
  std::vector<int> heard;
  for (const Press& press : presses) {
    EXPECT_EQ(Command(press.id, press.down).result, 0);
    EXPECT_EQ(Property(u"volume.position"), "i:" + std::to_string(press.volume)) << press.id;
    if (press.down) heard.push_back(press.volume);
  }
  EXPECT_EQ(Player()->volumes, heard);
  EXPECT_EQ(Property(u"volume-mute.state"), "s:volume-mute-off");
  for (int i = 0; i < 12; ++i) Command(155);
  EXPECT_EQ(Property(u"volume.position"), "i:0");
}

TEST_F(PlaybackCommandsTest, ClicksOnTheVideo) {
  EXPECT_EQ(Change(u"main-video-window.doubleClick"), 0);
  EXPECT_EQ(tv->ids2, std::vector<unsigned>{258u});
  EXPECT_EQ(Command(775).result, 0);
  EXPECT_EQ(Command(775, false).result, 0);
  EXPECT_EQ(tv->ids2, (std::vector<unsigned>{258u, 258u}));

  // A single click only changes panels and is passed on.
  EXPECT_EQ(Change(u"main-video-window.click"), 1);
  EXPECT_TRUE(Did("show panels"));
  OSD()->shown.insert("osd-pip");
  Change(u"preview-down.click");
  ASSERT_NE(page->GetPIPTime(), kVelmoraNoTime);
  EXPECT_EQ(Change(u"main-video-window.click"), 1);
  EXPECT_TRUE(Did("hide osd-pip"));
  EXPECT_EQ(page->GetPIPTime(), kVelmoraNoTime);
  EXPECT_EQ(tv->ids2.size(), 2u);
}

TEST_F(PlaybackCommandsTest, BackHidesPanelsFirst) {
  OSD()->shown.insert("osd-main");
  EXPECT_EQ(Command(146).result, 1);
  EXPECT_EQ(tv->returns, 0);
  EXPECT_TRUE(Did("hide panels"));
  EXPECT_TRUE(Did("hide osd_message"));
  OSD()->shown.clear();
  Command(146);
  EXPECT_EQ(tv->returns, 1);
  Command(146, false);
  Command(262, false);
  EXPECT_EQ(tv->returns, 1) << "only on the key's press";
  for (unsigned id : {262u, 527u, 167u, 168u}) EXPECT_EQ(Command(id).result, 1);
  EXPECT_EQ(tv->returns, 5);
  EXPECT_EQ(Change(u"button-main.click"), 0);
  EXPECT_EQ(tv->returns, 6);
}

// Switching statistics off shows them muted, and 790 turns them off 2 s later, unless
// they were switched on again in between.
TEST_F(PlaybackCommandsTest, StatisticsFadeOutKeepsItsSign) {
  Set(u"systemInfo", Int(1));
  Set(u"tv-statistics.state", Text("tv-statistics-on").Object());
  tv->delayed.clear();
  EXPECT_EQ(Change(u"button-tv-statistics.click"), 0);
  EXPECT_EQ(Property(u"systemInfo"), "i:0");
  EXPECT_EQ(Property(u"tv-statistics.state"), "s:tv-statistics-muted");
  EXPECT_EQ(Property(u"tv-statistics.text"), "s:statistics");
  ASSERT_EQ(tv->delayed.size(), 1u);
  EXPECT_EQ(tv->delayed[0].id, 790u);
  EXPECT_EQ(tv->delayed[0].delay, 2000);
  VVelmoraObject stale = tv->delayed[0].param;

  // On again within the 2 s: the pending 790 is stale.
  EXPECT_EQ(Change(u"button-coverage.click"), 0);
  EXPECT_EQ(Property(u"tv-statistics.state"), "s:tv-statistics-on");
  EXPECT_EQ(tv->delayed.size(), 1u) << "switching on posts nothing";
  EXPECT_EQ(Command(790, false, stale).result, 0);
  EXPECT_EQ(Property(u"tv-statistics.state"), "s:tv-statistics-on");

  // Off and left off.
  Change(u"button-tv-statistics.click");
  EXPECT_EQ(Command(790, false, tv->delayed.back().param).result, 0);
  EXPECT_EQ(Property(u"tv-statistics.state"), "s:tv-statistics-off");
}

// 798 (the decoding speed changed): reopen as after a lost connection, with the position.
TEST_F(PlaybackCommandsTest, SpeedChangeReopens) {
  page->SetLastPosition(90 * kSecond);
  tv->delayed.clear();
  EXPECT_EQ(Command(798, false).result, 1);
  EXPECT_EQ(tv->returns, 1);
  ASSERT_EQ(tv->delayed.size(), 1u);
  EXPECT_EQ(tv->delayed[0].id, 794u);
  EXPECT_EQ(tv->delayed[0].delay, 0);
  VSmartArray request = VSmartArray::Query(tv->delayed[0].param.get());
  ASSERT_TRUE(request);
  ASSERT_EQ(request->Count(), 3);
  EXPECT_TRUE(tv->CheckSign(request->GetIndexed(0), 1));
  EXPECT_EQ(ValueText(request->GetIndexed(1)), "s:ch1");
  EXPECT_EQ(VVelmoraInt64::Query(request->GetIndexed(2).get())->GetValue(), 90 * kSecond);
}

TEST_F(PlaybackCommandsTest, ShowPanelFirstAnswersWhetherThePanelWasUp) {
  EXPECT_EQ(page->ShowPanelFirst(u"volume", true), 0);
  EXPECT_TRUE(Did("show volume"));
  OSD()->calls.clear();
  OSD()->shown.insert("volume");
  EXPECT_EQ(page->ShowPanelFirst(u"volume", false), 1);
  EXPECT_FALSE(Did("show volume"));
}

}  // namespace
}  // namespace velmora::test
