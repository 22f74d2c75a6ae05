// The playback stage with fake managers: main stream choice, fades with the delayed end,
// refused states, second video streams, volume, stop, speed-danger nesting, data-lack
// limits and the forwarding to the video manager.
#include "tests/Engine/Media/Playback/PlaybackStageFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs one playback stage against fake audio and video managers that record the calls they get,
// then compares those records with the stage's own answers. A typical test adds streams, takes the
// newest fake from the rows, sets a play state and looks at the stage, its clock and the managers
// side by side. Time is moved by hand, so the end of a fade comes when a test moves the clock and
// not by waiting. Tests that loop over a table and change the set-up build a new stage per row,
// because the streams and settings of one row would change the outcome of the next.
TEST_F(PlaybackStageTest, AudioIsMainWhateverTheOrder) {
  Var<FakeUnderflowCallback> cb(VelmoraNew<FakeUnderflowCallback>());
  for (bool audioFirst : {true, false}) {
    SCOPED_TRACE(audioFirst ? "audio first" : "video first");
    NewStage();
    // The rows outlive the stage, so they are emptied here; otherwise Last() could name a manager
    // made in the round before.
    rows.audio->Drop();
    rows.video->Drop();
    // The callback is handed over while there is no manager at all, so the stage has to keep it
    // until a main one is chosen.
    stage->SetBufferUnderflowCallback(cb);
    ASSERT_EQ(Add(audioFirst ? audioType : videoType), 0);
    ASSERT_EQ(Add(audioFirst ? videoType : audioType), 0);
    Var<FakeAudioManager> audio = rows.audio->Last();
    Var<FakeVideoManager> video = rows.video->Last();
    ASSERT_TRUE(audio && video);
    EXPECT_EQ(MainStream(), audio->GetDestMedia().get());
    EXPECT_EQ(audio->callback.get(), cb.get());
    EXPECT_FALSE(video->callback) << "the underflow callback sits on the main manager only";
    // Every manager is told which one is main, and the main one is told its own identity. With
    // video first, this also shows that audio takes the role over from a manager already in place.
    EXPECT_EQ(audio->mainManager, audio->Self());
    EXPECT_EQ(video->mainManager, audio->Self());
    EXPECT_EQ(stage->GetPlaybacks()->Count(), 2);
  }
}

// Audio is preferred only if it says it can be main and it also has a destination. If either is
// missing, the video manager carries the clock's main stream.
TEST_F(PlaybackStageTest, ManagersThatCannotBeMainAreSkipped) {
  struct Case {
    const char* name;
    bool audioCanBeMain, audioHasDest;
    bool videoIsMain;
  } cases[] = {
      {"audio can be main", true, true, false},
      {"audio cannot be main", false, true, true},
      {"audio has no destination", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The function runs on the audio fake as it is made, so both flags are set before the stage
    // asks for them inside AddStream. Setting them after Add would be too late for the choice.
    rows = RegisterFakePlaybackManagers(*registry, [&](FakeAudioManager& a) {
      a.canBeMain = c.audioCanBeMain;
      a.noDest = !c.audioHasDest;
    });
    NewStage();
    // Video goes first on purpose: it is the only candidate until audio arrives, so the rows
    // differ in whether audio displaces it.
    ASSERT_EQ(Add(videoType), 0);
    ASSERT_EQ(Add(audioType), 0);
    Var<FakeAudioManager> audio = rows.audio->Last();
    Var<FakeVideoManager> video = rows.video->Last();
    IVelmoraDestMedia* expected = c.videoIsMain ? video->GetDestMedia().get() : audio->GetDestMedia().get();
    EXPECT_EQ(MainStream(), expected);
  }
}

TEST_F(PlaybackStageTest, RemovingTheMainStreamChoosesAnotherWhilePlaying) {
  ASSERT_EQ(Add(audioType), 0);
  ASSERT_EQ(Add(videoType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  Var<FakeVideoManager> video = rows.video->Last();
  // The play state matters here: a new main stream is chosen on removal while playing, and the
  // stopped half of the test shows that none is chosen then.
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(stage->RemoveStream(audio), 0);
  EXPECT_EQ(MainStream(), video->GetDestMedia().get());
  EXPECT_EQ(video->mainManager, video->Self());
  EXPECT_EQ(stage->GetPlaybacks()->Count(), 1);
  // The audio manager has already left the list, so removing it again fails instead of passing as
  // a harmless repeat.
  EXPECT_EQ(stage->RemoveStream(audio), kMediaFailed);

  // Stopped: no new choice, but the clock never keeps naming a removed stream.
  ASSERT_EQ(stage->SetPlayState(ePlayStateStopped), 0);
  EXPECT_EQ(stage->RemoveStream(video), 0);
  EXPECT_EQ(MainStream(), nullptr);
}

// Pause and resume with an output that fades: the caller sees the new state at once, the
// managers and the clock run the fade states and reach the state 249 ms later.
TEST_F(PlaybackStageTest, PauseAndResumeFadeWhenTheOutputCanFade) {
  ASSERT_EQ(Add(audioType), 0);
  ASSERT_EQ(Add(videoType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  Var<FakeVideoManager> video = rows.video->Last();
  // The bit is set before the first play state because the stage looks at it when a state is asked
  // for.
  audio->audioExt = kAudioExtFades;
  EXPECT_EQ(stage->GetAudioExt(), kAudioExtFades);
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);

  // One row holds the state the caller asks for, the one the stage reports at once, the one the
  // clock and managers pass through, and the one they end in.
  struct Step {
    EPlayState asked, reported, fading, settled;
  } steps[] = {
      {ePlayStatePaused, ePlayStatePaused, ePlayStateFadeOut, ePlayStatePaused},
      {ePlayStatePlaying, ePlayStatePlaying, ePlayStateFadeIn, ePlayStatePlaying},
  };
  // The rows depend on their order: the resume fades in because the pause before it has fully
  // settled. A resume in the middle of a fade out behaves differently, as the next test shows.
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.asked));
    ASSERT_EQ(stage->SetPlayState(s.asked), 0);
    EXPECT_EQ(stage->GetPlayState(), s.reported);
    EXPECT_EQ(ClockState(), s.fading);
    EXPECT_EQ(audio->LastState(), s.fading);
    EXPECT_EQ(video->LastState(), s.fading);
    EXPECT_EQ(stage->GetSync()->GetFadeTime(), 0) << "the clock's fade starts with the state";
    // The two advances close in on the limit from both sides: at 248 ms the fade still runs, and
    // one more millisecond makes 249 and ends it.
    Advance(248 * kMs);
    EXPECT_EQ(ClockState(), s.fading);
    Advance(1 * kMs);
    EXPECT_EQ(ClockState(), s.settled);
    EXPECT_EQ(audio->LastState(), s.settled);
    EXPECT_EQ(video->LastState(), s.settled);
  }
}

TEST_F(PlaybackStageTest, ResumeDuringTheFadeDropsTheStaleEvent) {
  ASSERT_EQ(Add(audioType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  audio->audioExt = kAudioExtFades;
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_EQ(stage->SetPlayState(ePlayStatePaused), 0);
  ASSERT_EQ(ClockState(), ePlayStateFadeOut);
  // The pause posted its end for 249 ms, so at 100 ms that event is still waiting in the queue
  // when the resume comes.
  Advance(100 * kMs);
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(ClockState(), ePlayStatePlaying) << "a resume while fading out is no fade";
  // This takes the time to 600 ms after the pause, well past the 249 ms of the old event. If the
  // event still counted, the clock would now fall to paused.
  Advance(500 * kMs);
  EXPECT_EQ(ClockState(), ePlayStatePlaying);
  // The first stopped is the state handed over when the stream was added. Going from stopped to
  // playing has no fade even though the output can fade, and neither a fade in nor a paused
  // follows the resume.
  EXPECT_EQ(audio->States(),
            (std::vector<EPlayState>{ePlayStateStopped, ePlayStatePlaying, ePlayStateFadeOut, ePlayStatePlaying}));
}

TEST_F(PlaybackStageTest, WithoutTheFadingBitStatesPassUnchanged) {
  ASSERT_EQ(Add(audioType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  // Both other bits are set so that a test for any nonzero value, instead of for bit 0, would fail
  // here.
  audio->audioExt = kAudioExtFadesSegments | kAudioExtUnderflowA;  // bit 0 is the one that counts
  for (EPlayState s : {ePlayStatePlaying, ePlayStatePaused, ePlayStatePlaying}) {
    ASSERT_EQ(stage->SetPlayState(s), 0);
    EXPECT_EQ(ClockState(), s);
    EXPECT_EQ(audio->LastState(), s);
  }
  // The time is moved directly and the queue processed by hand, because the result of the
  // processing is what counts. A second is far beyond the 249 ms at which a fade would have ended.
  Now() += 1000 * kMs;
  EXPECT_EQ(events->ManualProcess(false), 1) << "no fade event was posted";
}

TEST_F(PlaybackStageTest, StatesAboveSixAreRefusedBeforeAnyManagerSeesThem) {
  ASSERT_EQ(Add(audioType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  // The count is taken after the valid states, so any state that leaks through to the manager
  // shows as a longer list.
  const size_t seen = audio->States().size();
  // The negative value is there because a check against the upper limit alone, done on a signed
  // number, would let it through.
  for (int s : {7, 8, 9, 10, 11, -1}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(stage->SetPlayState(EPlayState(s)), kMediaFailed);
    EXPECT_EQ(audio->States().size(), seen);
    EXPECT_EQ(ClockState(), ePlayStatePlaying);
  }
  // 6 reaches the managers; the clock refuses it and the stage says so.
  EXPECT_EQ(stage->SetPlayState(ePlayStateClosing), kMediaFailed);
  // The managers are told before the clock, and nothing is rolled back: after this failure the
  // managers are closing while the clock still says playing.
  EXPECT_EQ(audio->LastState(), ePlayStateClosing);
  EXPECT_EQ(ClockState(), ePlayStatePlaying);
}

TEST_F(PlaybackStageTest, SecondVideoNeedsPIPOrPictureOutPicture) {
  Var<FakePIP> pip(VelmoraNew<FakePIP>());
  SVideoRendererHWNDInit init;
  struct Case {
    const char* name;
    bool pip, pop;
    int second;
  } cases[] = {
      {"neither", false, false, kMediaDeclined},
      {"PIP sink", true, false, 0},
      {"picture-out-picture", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewStage();
    rows.video->Drop();
    // The sink or the separate window has to be in place before the second stream arrives, since
    // that is when the stage decides whether to take it.
    if (c.pip) stage->SetPIP(pip);
    if (c.pop) stage->InitPOP(&init);
    ASSERT_EQ(Add(videoType), 0);
    EXPECT_EQ(Add(videoType), c.second);
    if (c.second == 0) {
      ASSERT_EQ(rows.video->Count(), 2u);
      Var<FakeVideoManager> second = rows.video->Last();
      // A second video manager is set up differently from the first: it gets the sink and the
      // window mode, but no quality manager and no on-screen display.
      EXPECT_EQ(second->calls, (std::vector<std::string>{"DisableBlackScreen", "SetPIP", "SetPOPMode"}));
      EXPECT_EQ(second->pip.get(), c.pip ? pip.get() : nullptr);
      EXPECT_EQ(second->pop, c.pop);
      // Two is the limit even with a sink or a window. The count of managers checked below must
      // therefore still be 2 after this attempt.
      EXPECT_EQ(Add(videoType), kMediaDeclined) << "a third video stream";
    }
    EXPECT_EQ(rows.video->Count(), c.second == 0 ? 2u : 1u) << "nothing is made for a declined stream";
    EXPECT_EQ(stage->GetPlaybacks()->Count(), c.second == 0 ? 2 : 1);
    // The same sink serves the whole table, so it is taken off after each row. In the sink row
    // this is also the replacement that hands it a null clock.
    stage->SetPIP(nullptr);
  }
  // The sink gets the clock, and loses it when replaced.
  ASSERT_GE(pip->syncs.size(), 2u);
  EXPECT_NE(pip->syncs[0], nullptr);
  EXPECT_EQ(pip->syncs[1], nullptr);
}

TEST_F(PlaybackStageTest, FirstVideoManagerGetsTheStageSettingsInOrder) {
  // The settings are made while no video manager exists, so the stage has to remember them and
  // pass them on when the stream comes.
  stage->DisableBlackScreen(true);
  Var<IVelmoraQualityResourceManager, CVIDTemplate<GID_IVelmoraQualityResourceManager>> quality(VelmoraCreate);
  ASSERT_TRUE(quality);
  stage->SetQualityResourceManager(quality);
  ASSERT_EQ(Add(videoType), 0);
  Var<FakeVideoManager> video = rows.video->Last();
  // The list is compared whole, so an extra call or a changed order fails too.
  EXPECT_EQ(video->calls, (std::vector<std::string>{"DisableBlackScreen", "SetQualityResourceManager", "SetOSD"}));
  EXPECT_TRUE(video->blackScreenDisabled);
  EXPECT_EQ(video->quality.get(), quality.get());
  EXPECT_EQ(video->sync.get(), stage->GetSync().get());
  EXPECT_EQ(video->next.get(), static_cast<IVelmoraMediaGrabber*>(next.get()));
  EXPECT_EQ(video->speedMode, eSpeedTroubleshootingSkipAll);
  EXPECT_EQ(video->States(), (std::vector<EPlayState>{ePlayStateStopped})) << "the clock's state as it is";
}

// The valid range is 0 to 100 with both ends included. A value outside it gives -1 and leaves the
// kept volume alone, so 101 and -1 both leave the starting 100.
TEST_F(PlaybackStageTest, VolumeIsCheckedAndReachesTheAudioManagers) {
  ASSERT_EQ(Add(audioType), 0);
  Var<FakeAudioManager> audio = rows.audio->Last();
  EXPECT_EQ(audio->volumes, std::vector<int>{100}) << "a new manager gets the stage's volume";
  struct Case {
    int volume, result, kept;
  } cases[] = {{101, -1, 100}, {-1, -1, 100}, {0, 0, 0}, {100, 0, 100}, {40, 0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(stage->SetVolume(c.volume), c.result);
    EXPECT_EQ(stage->GetVolume(), c.kept);
    EXPECT_EQ(audio->volumes.back(), c.kept);
  }
  // The list begins with the 100 given at creation; the refused 101 and -1 added nothing, then 0,
  // 100 and 40 followed one by one.
  EXPECT_EQ(audio->volumes, (std::vector<int>{100, 0, 100, 40}));
  ASSERT_EQ(Add(audioType), 0);
  // The later manager gets the current 40 as its only entry, not the default and not the history.
  EXPECT_EQ(rows.audio->Last()->volumes, std::vector<int>{40});
}

TEST_F(PlaybackStageTest, StopForgetsTheManagersButKeepsThemListed) {
  ASSERT_EQ(Add(audioType), 0);
  ASSERT_EQ(Add(videoType), 0);
  Var<FakeVideoManager> video = rows.video->Last();
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(stage->FindVideoManager().get(), static_cast<IVelmoraMediaVideoManager*>(video.get()));
  ASSERT_EQ(stage->SetPlayState(ePlayStateStopped), 0);
  // Stopping drops the reference the stage uses for video requests, while the list of playbacks,
  // counted next, is kept.
  EXPECT_FALSE(stage->FindVideoManager());
  EXPECT_EQ(stage->GetPlaybacks()->Count(), 2);
  ASSERT_EQ(stage->SetPlayState(ePlayStatePaused), 0);
  EXPECT_EQ(video->LastState(), ePlayStatePaused) << "a forgotten manager still gets play states";
  EXPECT_EQ(stage->NextFrame(), 1) << "without a video manager";
  // No sink or window is set here, so a second video stream would normally be declined. It is
  // accepted because the stage no longer counts the forgotten manager.
  ASSERT_EQ(Add(videoType), 0);
  EXPECT_EQ(rows.video->Count(), 2u) << "a stream after a stop gets a new video manager";
}

TEST_F(PlaybackStageTest, DenySpeedDangerousNestsAndTellsOnlyCrossings) {
  ASSERT_EQ(Add(audioType), 0);
  ASSERT_EQ(Add(audioType), 0);  // a further audio stream gets a manager of its own
  ASSERT_EQ(rows.audio->Count(), 2u);
  // The stage counts the denials: they go 1, 2, 1 here. Only the step from 0 to 1 is passed on, so
  // each manager has seen a single true.
  for (bool deny : {true, true, false}) stage->DenySpeedDangerous(deny);
  for (auto& a : rows.audio->All()) EXPECT_EQ(a->denials, std::vector<bool>{true});
  // This brings the count from 1 to 0, the other crossing, and only now are the managers told
  // false.
  stage->DenySpeedDangerous(false);
  for (auto& a : rows.audio->All()) EXPECT_EQ(a->denials, (std::vector<bool>{true, false}));
}

// Video gets the limits if both numbers are positive, audio if the total is. With -1 and 10000
// audio is therefore told and video is not; with a total of 0 neither is.
TEST_F(PlaybackStageTest, DataLackLimitsReachLaterManagersOnlyWhenPositive) {
  struct Case {
    int ms, totalMs;
    bool video, audio;
  } cases[] = {{2000, 10000, true, true}, {-1, 10000, false, true}, {2000, 0, false, false}, {0, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << "/" << c.totalMs);
    NewStage();
    stage->SetDataLackParams(c.ms, c.totalMs);
    ASSERT_EQ(Add(audioType), 0);
    ASSERT_EQ(Add(videoType), 0);
    Var<FakeAudioManager> audio = rows.audio->Last();
    Var<FakeVideoManager> video = rows.video->Last();
    EXPECT_EQ(video->dataLack.size(), c.video ? 1u : 0u);
    EXPECT_EQ(audio->dataLack.size(), c.audio ? 1u : 0u);
    if (c.video) {
      EXPECT_EQ(video->dataLack[0], std::make_pair(c.ms, c.totalMs));
    }
    if (c.audio) {
      EXPECT_EQ(audio->dataLack[0], c.totalMs);
    }
    // Existing managers get any values at once.
    stage->SetDataLackParams(-5, -6);
    // The positive check belongs to the creation of a manager. Once it exists, even negative
    // numbers are passed straight to it.
    EXPECT_EQ(video->dataLack.back(), std::make_pair(-5, -6));
    EXPECT_EQ(audio->dataLack.back(), -6);
  }
}

// For the total question the audio answer wins unless it is -1, and then the video total is used.
// The single question goes to video alone, and -1 comes back when nobody can answer.
TEST_F(PlaybackStageTest, ContentLackAsksAudioThenVideo) {
  struct Case {
    bool audio, video;
    int audioAnswer, videoTotal, videoSingle;
    int total, single;
  } cases[] = {
      {false, false, 0, 0, 0, -1, -1},  {true, false, 0, 1, 1, 0, -1},  {false, true, 0, 0, 1, 0, 1},
      {true, true, 1, 0, 0, 1, 0},      {true, true, -1, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.audio << c.video << c.audioAnswer);
    NewStage();
    if (c.audio) {
      ASSERT_EQ(Add(audioType), 0);
      rows.audio->Last()->contentLack = c.audioAnswer;
    }
    if (c.video) {
      ASSERT_EQ(Add(videoType), 0);
      rows.video->Last()->totalContentLack = c.videoTotal;
      rows.video->Last()->contentLack = c.videoSingle;
    }
    // In the last row audio answers -1, so the 0 comes from the video total. In the row before it
    // audio answers 1 and the video total of 0 is not used.
    EXPECT_EQ(stage->IsPlaybackContentLack(true), c.total);
    EXPECT_EQ(stage->IsPlaybackContentLack(false), c.single);
  }
}

TEST_F(PlaybackStageTest, VideoRequestsGoToTheRightManager) {
  // Without a video manager: neutral answers.
  EXPECT_EQ(stage->NextFrame(), 1);
  EXPECT_TRUE(stage->IsNewSegmentWaiting());
  EXPECT_EQ(stage->GetNativeResolution().width, 0);
  EXPECT_EQ(stage->GetSkipPosition(), 0);
  EXPECT_EQ(stage->ClearFrame(SRGBColor{}, true), 0);

  Var<FakePIP> pip(VelmoraNew<FakePIP>());
  stage->SetPIP(pip);
  ASSERT_EQ(Add(audioType), 0);
  ASSERT_EQ(Add(videoType), 0);
  // The second video stream is accepted because the sink was set above; without it this line would
  // be declined.
  ASSERT_EQ(Add(videoType), 0);
  std::vector<Var<FakeVideoManager>> videos = rows.video->All();
  Var<FakeAudioManager> audio = rows.audio->Last();
  // The position and the result are odd values on purpose, so that seeing 77 ms and 5 again proves
  // they came from the first video manager.
  videos[0]->timePosition = 77 * kMs;
  videos[0]->nextFrameResult = 5;
  EXPECT_EQ(stage->NextFrame(), 5);
  EXPECT_EQ(audio->videoFrames, std::vector<int64_t>{77 * kMs}) << "audio older than the shown picture is gated";
  EXPECT_FALSE(stage->IsNewSegmentWaiting());
  EXPECT_EQ(stage->GetNativeResolution().width, 640);
  EXPECT_EQ(stage->GetNativeAspect().height, 3);

  const SRGBColor red{0, 0, 255, 255};
  // The flag picks the manager: true clears the first video, false the second. One call against
  // two makes a mix-up visible in the counts.
  stage->ClearFrame(red, true);
  stage->ClearFrame(red, false);
  stage->ClearFrame(red, false);
  EXPECT_EQ(videos[0]->clears.size(), 1u);
  EXPECT_EQ(videos[1]->clears.size(), 2u);
  EXPECT_EQ(videos[1]->clears[0], red);
}

TEST_F(PlaybackStageTest, StreamsThatCannotBeTaken) {
  EXPECT_EQ(stage->AddStream(nullptr), kMediaFailed);
  EXPECT_EQ(Add(nullptr), kMediaFailed) << "a stream without a type";
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType text = VVelmoraMediaType(records->CreateDShowTextType(SGUID_MEDIATYPE_Text, 0).get());
  EXPECT_EQ(Add(text), kMediaFailed) << "a text stream";
  // All three were refused before a manager was made, so there is nothing to undo.
  EXPECT_EQ(rows.audio->Count() + rows.video->Count(), 0u);

  // A failed RenderStream leaves no trace and its code is the answer.
  rows = RegisterFakePlaybackManagers(*registry, [](FakeAudioManager& a) { a.renderResult = -7; });
  EXPECT_EQ(Add(audioType), -7);
  EXPECT_EQ(stage->GetPlaybacks()->Count(), 0);
  EXPECT_EQ(MainStream(), nullptr);

  // On-screen display streams go to the next stage as they are.
  EXPECT_EQ(Add(osdType), 0);
  ASSERT_EQ(next->Connections().size(), 1u);
  EXPECT_EQ(next->Connections()[0].stream.get(), static_cast<IVelmoraMediaStream*>(streams.back().get()));
}

TEST_F(PlaybackStageTest, StageFacetsAndTimeFromTheClock) {
  EXPECT_EQ(stage->GetTimeDuration(), -1);
  ASSERT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
  // The position is 30 seconds, and the stage has no streams at all: position and time come from
  // its clock.
  EXPECT_EQ(stage->SetTimePosition(30 * kMs * 1000, 0), 0);
  Now() += 500 * kMs;
  // The clock is playing, so the 500 ms that passed are added to the position that was set.
  EXPECT_EQ(stage->GetTimePosition(), 30 * kMs * 1000 + 500 * kMs);
  // Here the stage is made through the registry by its interface, not as a class, so its
  // registration is tested along with the interfaces it answers to.
  VVelmoraMediaTransPlayback byId(VelmoraCreate);
  ASSERT_TRUE(byId);
  for (uint32_t id : {GID_IVelmoraMediaTransformator, GID_IVelmoraMediaGrabber, GID_IVelmoraMediaGrabberUser,
                      GID_IVelmoraMediaGenerator, GID_IVelmoraPlayStateControl, GID_IVelmoraStreamTimeSeek,
                      GID_IVelmoraSkipManager, GID_IVelmoraVideoRendererHWNDInitPOP, GID_IVelmoraMediaAudioExt,
                      GID_IVelmoraVolume, GID_IVelmoraThumbProvider, GID_IVelmoraEventReceiver, GID_IVelmoraModule})
    EXPECT_NE(byId->QueryInterfaceID(id), nullptr) << id;
}

}  // namespace
