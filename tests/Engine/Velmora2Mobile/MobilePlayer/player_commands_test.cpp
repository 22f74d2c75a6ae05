// The stand-alone player's commands, skin property notifications and published
// properties on fakes: the default buttons and the seek slide (against a floating-point
// reference), the names the player reacts to, the equaliser band move (against the same
// reference), the clock text, zoom and volume limits.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/Engine/Velmora2Mobile/MobilePlayer/PlayerKit.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

// Times are in units of 100 ns, so a position in milliseconds is multiplied by 10000 before it is
// compared with a seek.
constexpr int64_t kSecond = 10000000;
// A video area of 640 x 480, wider than high, so full screen need not turn the picture.
constexpr char kLandscape[] = "topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"";

// The value that goes with a command id: 1 for a key going down, 0 for its release. A held key is
// a run of downs with no release between them.
VVelmoraObject Key(bool down) {
  VVelmoraInt i(VelmoraCreate);
  i->SetValue(down ? 1 : 0);
  return VVelmoraObject(i.Object());
}
VVelmoraObject Int(int v) {
  VVelmoraInt i(VelmoraCreate);
  i->SetValue(v);
  return VVelmoraObject(i.Object());
}

// Runs the reference script with args and gives back what it printed. A run that prints too little
// shows up in the callers, which assert on each value or line they read.
std::string Reference(const std::string& args) {
  return RunCommand("python3 '" + SourceTreePath("tests/Engine/Velmora2Mobile/MobilePlayer/player_reference.py") +
                    "' " + args);
}

// Puts a recording OSD and a settable clock in the registry before a test starts the player, so
// the player gets them when it asks for those GIDs. Tests then drive it by command id (Press) or
// by skin property name (Set) and read the outcome from the records of the fakes and from the
// published values.
class PlayerCommandTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    osd = VelmoraNew<RecordingOSD>();
    registry->SetRow(GID_IVelmoraMobileOSDFilter, {Fixed(osd->QueryInterfaceID(GID_IVelmoraObject))});
    clock = VelmoraNew<FixedClock>();
    registry->SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_IVelmoraObject))});
  }
  // The base lets go of its objects first; the fakes' last references held here go after that.
  void ReleaseAll() override {
    PlayerTest::ReleaseAll();
    osd.Release();
    clock.Release();
  }
  // Started with the video at place, a file open and the controller playing.
  void Play(const char* place = kLandscape) {
    StartWithVideo(place);
    player->OpenFile(UStr(u"file:///clip.mp4"), nullptr, false, nullptr);
    // The controller's state 2 is playing, 1 is paused. The player takes a new state over in
    // UpdateStates, so the call has to follow the assignment.
    controller->state = 2;
    // 20000 seconds, long enough that the slides to the right over a file of this length stay
    // clear of its end.
    controller->duration = 20000 * kSecond;
    player->UpdateStates();
    // Starting and opening publish properties and may show panels; clearing both records leaves
    // only what the test itself causes.
    host->properties.clear();
    osd->shown.clear();
  }
  // Whether the host was told of the property since the record was last cleared.
  bool Told(const std::string& name) {
    return std::find(host->properties.begin(), host->properties.end(), name) != host->properties.end();
  }
  void Press(unsigned id, bool down) { player->OnID(id, Key(down)); }
  // Sets a property as the skin does; a null value stands for a plain notification such as a
  // click.
  void Set(const char16_t* name, IVelmoraObject* value) { player->SetProperty(nullptr, UStr(name), value); }
  std::vector<int> Bands() {
    std::vector<int> b;
    for (int i = 0; i < 10; ++i) b.push_back(player->GetEQ(i));
    return b;
  }

  Var<RecordingOSD> osd;
  Var<FixedClock> clock;
};

// ---- Default buttons and the seek slide ----

TEST_F(PlayerCommandTest, HoldingRightPressesThenSlidesAndReleaseSeeksThere) {
  // The slide takes three downs: the first presses the button, the second marks it repeating, the
  // third starts the slide. Hold time therefore counts from the third down.
  Play();
  Press(154, true);
  EXPECT_TRUE(Told("button_right.pressed"));
  host->properties.clear();
  Press(154, true);
  EXPECT_TRUE(host->properties.empty()) << "the second down only marks the button repeating";
  Press(154, true);  // the slide starts here
  EXPECT_EQ(player->GetValue(u"progress_bar.sliding"), 1);
  EXPECT_TRUE(osd->Shown("progress_bar"));
  struct Row {
    int64_t held;
    int targetMs;
  };
  int64_t at = 0;
  // The target grows with the square of the hold time, 20 s times the seconds squared: 5 s gives
  // 20 x 25 = 500 s and 15 s gives 4500 s. From there the speed stays at the 600 s per second
  // reached, so 16 s gives 5100 s and not 5120 s.
  for (const Row& row : {Row{1 * kSecond, 20000}, Row{5 * kSecond, 500000}, Row{15 * kSecond, 4500000},
                         Row{16 * kSecond, 5100000}}) {
    // The rows hold times since the slide began, so the clock moves on by the difference only; the
    // next repeated down then works out the target.
    Advance(row.held - at);
    at = row.held;
    Press(154, true);
    EXPECT_EQ(player->GetValue(u"progress_bar.tempPosition"), row.targetMs) << row.held;
  }
  EXPECT_NE(Text(u"sliding_text.text"), "(none)");
  Press(154, false);
  ASSERT_EQ(controller->seeks.size(), 1u);
  // The seek happens on release, once, to the last target: 5100000 ms in 100 ns units, with 1 for
  // the direction forward.
  EXPECT_EQ(controller->seeks[0], (std::pair<int64_t, int>{5100000LL * 10000, 1}));
  EXPECT_EQ(player->GetValue(u"progress_bar.sliding"), 0);
  EXPECT_FALSE(Told("button_right.click")) << "a slide is no click";
}

TEST_F(PlayerCommandTest, SlideStaysWithinTheFile) {
  Play();
  controller->duration = 100 * kSecond;
  // Held for 5 s a slide covers 500 s, which from 10 s would end at -490 s or at 510 s. The target
  // stops at 0 and at the file's 100 s instead.
  controller->position = 10 * kSecond;
  for (unsigned id : {153u, 154u}) {
    SCOPED_TRACE(id);
    for (int i = 0; i < 3; ++i) Press(id, true);
    Advance(5 * kSecond);
    Press(id, true);
    EXPECT_EQ(player->GetValue(u"progress_bar.tempPosition"), id == 153 ? 0 : 100000);
    Press(id, false);
    // The direction handed over with the seek is that of the key, even where the target was cut
    // off at an end of the file.
    EXPECT_EQ(controller->seeks.back().second, id == 153 ? -1 : 1);
  }
}

TEST_F(PlayerCommandTest, SlideAgreesWithTheReferenceOverHoldTimes) {
  Play();
  // Starting at 1234 s, the slide to the left runs into the start of the file after about 7.9 s,
  // so the grid covers the cut-off as well as the free movement.
  controller->position = 1234 * kSecond;
  std::ostringstream times;
  std::vector<int64_t> grid;
  // About 0.123 s apart and not a round number, so the targets need rounding to milliseconds.
  // Going on to 30 s takes the grid well past 15 s, where the speed stops growing.
  for (int64_t t = 0; t <= 30 * kSecond; t += 1234567) grid.push_back(t);
  for (int64_t t : grid) times << ' ' << t;
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    const unsigned id = direction > 0 ? 154 : 153;
    // One run answers the whole grid for a direction, one target per time in the same order. The
    // position is read afresh here, since the release at the end of the previous direction has
    // sought.
    std::istringstream expected(Reference("slide " + std::to_string(controller->position) + " " +
                                          std::to_string(controller->duration) + " " + std::to_string(direction) +
                                          times.str()));
    for (int i = 0; i < 3; ++i) Press(id, true);
    int64_t at = 0;
    for (int64_t t : grid) {
      Advance(t - at);
      at = t;
      Press(id, true);
      int want = -1;
      ASSERT_TRUE(expected >> want);
      EXPECT_EQ(player->GetValue(u"progress_bar.tempPosition"), want) << t;
    }
    Press(id, false);
  }
}

TEST_F(PlayerCommandTest, ReleaseWithoutPressIsReleasedButNoClick) {
  Play();
  // A release that no down came before must not count as a click: the zoom below ends at 25, one
  // step, where two clicks would give 50.
  Press(160, false);
  EXPECT_TRUE(Told("zoom_in.released"));
  EXPECT_FALSE(Told("zoom_in.click"));
  Press(160, true);
  Press(160, false);
  EXPECT_TRUE(Told("zoom_in.click"));
  EXPECT_EQ(player->GetValue(u"zoom.position"), 25);
}

TEST_F(PlayerCommandTest, ArrowKeysTurnWithThePictureInFullScreen) {
  // An area of 300 x 500, taller than wide, makes full screen turn the picture, seen as rotation
  // 1. The arrow ids are then translated to match: 147 is posted to the host as 156 while turned
  // and as 153 when upright.
  Play("topleft=\"TL(0,0)\" bottomright=\"TL(300,500)\"");
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  player->UpdateProperties();
  ASSERT_EQ(player->GetVideoRecord().rotation, 1);
  host->posted.clear();
  Press(147, true);
  EXPECT_EQ(host->posted, std::vector<unsigned>{156}) << "left acts as down";
  player->SetPlayerState(eVelmoraMobilePlayerStatePlayer);
  player->UpdateProperties();
  host->posted.clear();
  Press(147, true);
  EXPECT_EQ(host->posted, std::vector<unsigned>{153});
}

TEST_F(PlayerCommandTest, ShortcutIdsActAsTheirTargets) {
  Play();
  // The picture adjustment button (the equaliser panel is not active) ...
  auto run = [&](unsigned id) {
    host->properties.clear();
    osd->shown.clear();
    Press(id, true);
    Press(id, false);
    return std::make_pair(host->properties, osd->shown);
  };
  EXPECT_EQ(run(132), run(140));
  EXPECT_EQ(run(137), run(145));
  EXPECT_TRUE(Told("brc_saturation.sliderNext"));
  // ... and, with the equaliser panel active, the band move.
  osd->eqActive = true;
  Press(132, true);
  const std::vector<int> after132 = Bands();
  // Back to 50 in every band, so that the second id starts from the same levels as the first.
  Set(u"eq_reset.click", nullptr);
  Press(140, true);
  EXPECT_EQ(Bands(), after132);
  EXPECT_EQ(after132[1], 60);
}

// ---- Skin property notifications ----

TEST_F(PlayerCommandTest, VolumeNamesKeepTheVolumeWithinItsRange) {
  // A step is 10 and the result is kept within 0 to 100: 95 up gives 100, 5 down gives 0. With the
  // controller at state 0 the up and down names change nothing and send no volume.
  struct Row {
    const char16_t* name;
    int value;    // the value set with the name (-1: none)
    int before;   // the volume before
    bool playing;
    int after;
  };
  const Row rows[] = {
      {u"volume_up.pressed", -1, 95, true, 100},  {u"volume_up.down", -1, 40, true, 50},
      {u"volume_down.down", -1, 5, true, 0},      {u"volume_down.pressed", -1, 50, true, 40},
      {u"volume_up.pressed", -1, 95, false, 95},  {u"volume_down.down", -1, 5, false, 5},
      {u"volume.position", 140, 20, true, 100},   {u"volume.position", -5, 20, true, 0},
      {u"volume.position", 70, 20, true, 70},
  };
  Play();
  for (const Row& row : rows) {
    SCOPED_TRACE(u8(row.name) + " " + std::to_string(row.before));
    if (row.playing) {
      controller->state = 2;
    } else {
      controller->state = 0;
    }
    player->UpdateStates();
    player->SetValue(u"volume.position", row.before);
    // Cleared after the starting volume is set, so the list holds only what the name under test
    // sends to the controller.
    controller->volumes.clear();
    // Here -1 means no value and passes an empty object, while -5 is a real value that must be
    // raised to 0.
    Set(row.name, row.value >= 0 || row.value == -5 ? Int(row.value == -5 ? -5 : row.value) : VVelmoraObject());
    EXPECT_EQ(player->GetValue(u"volume.position"), row.after);
    if (row.playing) {
      ASSERT_FALSE(controller->volumes.empty());
      EXPECT_EQ(controller->volumes.back(), row.after);
    } else {
      EXPECT_TRUE(controller->volumes.empty());
    }
  }
}

TEST_F(PlayerCommandTest, EqualiserBandNamesAreStoredAndOnlyOneDigitBandsMove) {
  Play();
  IVelmoraEqualizer* eq = player->GetEqualizer();
  ASSERT_TRUE(eq);
  Set(u"eq_fq7.position", Int(80));
  EXPECT_EQ(eq->GetBand(7), 80);
  EXPECT_EQ(player->GetValue(u"eq_fq7.position"), 80);
  Set(u"eq_fq10.position", Int(30));
  EXPECT_EQ(player->GetValue(u"eq_fq10.position"), 30);
  // Band 1 staying at 50 shows that the name with 10 is not taken for band 1 with a digit left
  // over; its value is merely stored.
  EXPECT_EQ(eq->GetBand(1), 50);
  Set(u"eq_reset.click", nullptr);
  EXPECT_EQ(eq->GetBand(7), 50);
  EXPECT_EQ(player->GetValue(u"eq_fq7.position"), 50);
}

TEST_F(PlayerCommandTest, NamesThatShowPanelsOrPostCommands) {
  Play();
  Set(u"menu_channels.click", nullptr);
  EXPECT_TRUE(osd->Shown("channels"));
  EXPECT_EQ(player->GetPropertyManager()->CheckProperty(nullptr, UStr(u"menu_channels.click")), 1)
      << "not left in the bank";
  Set(u"menu_exit.click", nullptr);
  Set(u"mainVideo.doubleClick", nullptr);
  Set(u"button_fullscreen.click", nullptr);
  // Leaving and switching full screen are posted to the host as commands, not carried out on the
  // spot. The double click on the video and the full screen button give the same id.
  EXPECT_EQ(host->posted, (std::vector<unsigned>{527, 258, 258}));
  // Pausing and playing through the buttons.
  Set(u"button_pause.click", nullptr);
  EXPECT_EQ(controller->states.back(), 1);
  EXPECT_EQ(player->GetPlaybackState(), eVelmoraMobilePlaybackPaused);
  Set(u"button_play.click", nullptr);
  EXPECT_EQ(controller->states.back(), 2);
  EXPECT_EQ(Text(u"playback.state"), "playing");
}

// A zoom step is 25, cut off at 0 and 100: 90 goes to 100 and 10 goes to 0. The button that could
// go no further is published as disabled.
TEST_F(PlayerCommandTest, ZoomStepsStopAtTheirLimits) {
  Play();
  struct Row {
    const char16_t* name;
    int before;
    int after;
  };
  for (const Row& row : {Row{u"zoom_in.click", 90, 100}, Row{u"zoom_in.click", 0, 25}, Row{u"zoom_out.click", 10, 0},
                         Row{u"zoom_reset.pressed", 60, 0}}) {
    SCOPED_TRACE(u8(row.name));
    player->SetValue(u"zoom.position", row.before);
    Set(row.name, nullptr);
    EXPECT_EQ(player->GetValue(u"zoom.position"), row.after);
    EXPECT_EQ(Text(u"zoom_in.disabled"), row.after < 100 ? "false" : "true");
    EXPECT_EQ(Text(u"zoom_out.disabled"), row.after > 0 ? "false" : "true");
  }
}

// ---- Published properties, equaliser and picture adjustment ----

TEST_F(PlayerCommandTest, BandMoveRaisesTheCentreAndShowsItsPanel) {
  Play();
  // The centre counts in half bands: 2 is band 1, and 9 lies between bands 4 and 5. The raise at
  // the centre is 10, and the bands from 5 up are too far away to move.
  player->ChangeEQ(2, 1);
  const std::vector<int> b = Bands();
  EXPECT_EQ(b[1], 60);
  for (int i = 5; i < 10; ++i) EXPECT_EQ(b[i], 50) << i;
  EXPECT_EQ(player->GetEqualizer()->GetBand(1), 60);
  EXPECT_TRUE(osd->Shown("eq_reset"));
  // At a weighted level of 90 a raise changes nothing, but the panel still shows.
  for (int i = 0; i < 10; ++i) player->SetEQ(i, 90);
  osd->shown.clear();
  player->ChangeEQ(9, 1);
  EXPECT_EQ(Bands(), std::vector<int>(10, 90));
  EXPECT_TRUE(osd->Shown("eq_reset"));
}

TEST_F(PlayerCommandTest, BandMoveAgreesWithTheReference) {
  Play();
  std::vector<std::vector<int>> starts;
  // 21 flat settings from 0 to 100, then 12 uneven ones, where the weighting of neighbouring bands
  // matters.
  for (int level = 0; level <= 100; level += 5) starts.push_back(std::vector<int>(10, level));
  unsigned seed = 7;
  for (int k = 0; k < 12; ++k) {
    std::vector<int> s;
    for (int i = 0; i < 10; ++i) {
      // A fixed seed with unsigned wrap-around gives the same levels on every run, so a failing
      // case can be repeated. The remainder by 101 keeps them within 0 to 100.
      seed = seed * 1103515245u + 12345u;
      s.push_back(int((seed >> 16) % 101));
    }
    starts.push_back(s);
  }
  // One reference run for every case (a process per case is slow under the sanitizers).
  struct Case {
    std::vector<int> start;
    int centre;
    int direction;
  };
  std::vector<Case> cases;
  std::string args = "eq";
  for (const std::vector<int>& start : starts)
    for (int centre : {2, 9, 16})
      for (int direction : {1, -1}) {
        cases.push_back({start, centre, direction});
        // Each case adds twelve numbers: centre, direction and the ten levels. The reference
        // answers one line per case, so the loop below must go through the cases in this same
        // order.
        args += " " + std::to_string(centre) + " " + std::to_string(direction);
        for (int v : start) args += " " + std::to_string(v);
      }
  std::istringstream lines(Reference(args));
  for (const Case& c : cases) {
    std::string startText;
    for (int v : c.start) startText += (startText.empty() ? "" : " ") + std::to_string(v);
    // All ten bands are set anew, so no case depends on what the one before it left.
    for (int i = 0; i < 10; ++i) player->SetEQ(i, c.start[size_t(i)]);
    player->ChangeEQ(c.centre, c.direction);
    std::string got;
    for (int v : Bands()) got += (got.empty() ? "" : " ") + std::to_string(v);
    std::string want;
    ASSERT_TRUE(std::getline(lines, want));
    // The reference prints this word when the move leaves the levels alone; the starting levels
    // are then what is expected.
    if (want == "same") want = startText;
    EXPECT_EQ(got, want) << c.centre << " " << c.direction << " " << startText;
  }
}

TEST_F(PlayerCommandTest, ClockTextHasLeadingZeros) {
  clock->time.hour = 9;
  clock->time.minute = 5;
  Play();
  // The clock is read when the properties are published, so each change of the time needs another
  // call before the text follows.
  player->UpdateProperties();
  EXPECT_EQ(Text(u"local_time.text"), "09:05");
  clock->time.hour = 23;
  clock->time.minute = 59;
  player->UpdateProperties();
  EXPECT_EQ(Text(u"local_time.text"), "23:59");
}

TEST_F(PlayerCommandTest, VolumeButtonsNeedAnOpenFile) {
  StartWithVideo(kLandscape);
  // Set before a file is open: the buttons stay disabled, yet the value is kept and appears in the
  // volume text after the opening.
  player->SetValue(u"volume.position", 50);
  player->UpdateProperties();
  EXPECT_EQ(Text(u"volume_up.disabled"), "true");
  EXPECT_EQ(Text(u"volume_down.disabled"), "true");
  EXPECT_EQ(Text(u"player.state"), "browser");
  EXPECT_EQ(Text(u"playback.state"), "closed");
  player->OpenFile(UStr(u"file:///clip.mp4"), nullptr, false, nullptr);
  // The paused state counts as open too, so the volume buttons are enabled without anything
  // playing.
  controller->state = 1;
  player->UpdateStates();
  player->UpdateProperties();
  EXPECT_EQ(Text(u"volume_up.disabled"), "false");
  EXPECT_EQ(Text(u"volume_down.disabled"), "false");
  EXPECT_EQ(Text(u"volume_text.text"), "Volume: 50%");
  EXPECT_EQ(Text(u"player.state"), "player");
  EXPECT_EQ(Text(u"playback.state"), "paused");
  EXPECT_EQ(Text(u"movie_name.text"), "clip");
}

TEST_F(PlayerCommandTest, StartedNormalisesSlidersAndGivesTheStoredVolume) {
  StartWithVideo(kLandscape);
  player->SetValue(u"volume.position", 35);
  // Drops what the start has already sent, so the check sees that Started gives the stored volume
  // exactly once.
  controller->volumes.clear();
  player->Started();
  EXPECT_EQ(controller->volumes, std::vector<int>{35});
  // A duration of 101 makes room for the values 0 to 100 inclusive.
  EXPECT_EQ(player->GetValue(u"volume.duration"), 101);
  EXPECT_EQ(player->GetValue(u"volume.weight"), 10);
  EXPECT_EQ(player->GetValue(u"zoom.duration"), 101);
  EXPECT_EQ(player->GetValue(u"zoom.weight"), 0);
  EXPECT_EQ(player->GetValue(u"eq_fq9.weight"), 10);
}

}  // namespace
}  // namespace velmora::test
