// The audio playback manager against a fake sound output on the FakeClock: chunking, the
// clock correction from the output, states that drop audio, the video gate, volume,
// underflow and data lack, connection and the statistics text.
#include "tests/Engine/Media/Playback/AudioManagerFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The chunk size is 125 ms of audio rounded down to whole sample frames. 48000 Hz stereo at 16 bit
// gives 192000 bytes a second, so 24000 a chunk. 44100 Hz stereo gives 176400, an eighth of which
// is 22050, and the 4-byte frame cuts that to 22048. 8000 Hz mono gives 2000.
TEST_F(AudioManagerTest, SamplesGoOutInChunksOfTheTolerance) {
  struct Case {
    int rate, channels, chunk;
  } cases[] = {{48000, 2, 24000}, {44100, 2, 22048}, {8000, 1, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(Connect(VelmoraNew<FakeAudioOutput>(), PCMType(c.rate, 16, c.channels)), 0);
    Play();
    // Two full chunks and a rest of 2000 bytes. In the mono case the rest is itself a full chunk,
    // so an exact multiple has to give three chunks and no empty fourth.
    const int bytes = 2 * c.chunk + 2000;
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    // The pattern repeats every 256 bytes and no chunk size is a multiple of 256, so swapped or
    // repeated chunks would show in the comparison below.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 13);
    ASSERT_EQ(manager->SendSample(pcm.data(), bytes, kT, kSampleKeyFrame), 0);
    std::vector<FakeAudioChunk> chunks = output->Chunks();
    ASSERT_EQ(chunks.size(), 3u);
    const int sizes[] = {c.chunk, c.chunk, 2000};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(chunks[size_t(i)].size, sizes[i]);
      EXPECT_EQ(chunks[size_t(i)].time, kT + i * 125 * kMs) << "every chunk is stamped 125 ms on";
      EXPECT_EQ(chunks[size_t(i)].flags, kSampleKeyFrame);
    }
    EXPECT_EQ(output->pcm, pcm) << "the bytes go out unchanged and in order";
  }
}

// The main manager sets the clock with the segment's first chunk and then pulls it to
// what the output has played.
TEST_F(AudioManagerTest, MainManagerCorrectsTheClockFromTheOutput) {
  // The distance between clock and output picks one of three reactions: up to and including 62.5
  // ms nothing happens, up to and including 125 ms the clock moves half the distance, beyond that
  // it takes the output's time. With the output 100 ms behind, the clock goes from kT to kT - 50
  // ms. Both limits belong to the milder reaction.
  struct Case {
    const char* name;
    int64_t outputBehind;  // clock minus what the output has played
    int64_t expected;      // the clock afterwards
  } cases[] = {
      {"50 ms behind: left alone", 50 * kMs, kT},
      {"50 ms ahead: left alone", -50 * kMs, kT},
      {"62.5 ms: still left alone", 625000, kT},
      {"100 ms behind: half-way", 100 * kMs, kT - 50 * kMs},
      {"100 ms ahead: half-way", -100 * kMs, kT + 50 * kMs},
      {"125 ms: still half-way", 125 * kMs, kT - 625000},
      {"200 ms behind: jumps", 200 * kMs, kT - 200 * kMs},
      {"200 ms ahead: jumps", -200 * kMs, kT + 200 * kMs},
  };
  Play();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output->segmentTime = [&] { return kT - c.outputBehind; };
    // Both sides need the new segment. The manager must treat the next chunk as a first one, and
    // the clock takes a first time only once a segment; otherwise it would keep the corrected time
    // of the previous case.
    manager->NewSegment();
    clock->NewSegment();
    ASSERT_EQ(Send(4000, kT), 0);
    // The fake time does not move inside the loop, so the clock shows the correction alone and can
    // be compared exactly.
    EXPECT_EQ(clock->GetMediaTime(), c.expected);
  }
  // An output that is not playing (no position) corrects nothing.
  output->segmentTime = [] { return kMediaNoTime; };
  manager->NewSegment();
  clock->NewSegment();
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(clock->GetMediaTime(), kT);
}

// A sample without a time is played but never sets, corrects or gates by its time field.
TEST_F(AudioManagerTest, UntimedSamplesLeaveTheClockAlone) {
  Play();
  output->segmentTime = [] { return int64_t(0); };
  // Sets the video gate, so that the untimed sample has a limit it could be measured against. It
  // must pass all the same.
  manager->NextVideoFrame(kT);
  ASSERT_EQ(Send(4000, kMediaNoTime, kSampleNoTime), 0);
  EXPECT_EQ(output->Chunks().size(), 1u);
  EXPECT_EQ(clock->GetMediaTime(), 0);
  // The output loses its position before the timed chunk goes out. If it still answered 0, the
  // main manager would find it far more than 125 ms behind kT and pull the clock back to 0.
  output->segmentTime = [] { return kMediaNoTime; };
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(clock->GetMediaTime(), kT) << "the first timed chunk still starts the clock";
}

TEST_F(AudioManagerTest, ManagersThatAreNotMainOnlyOfferTheFirstTime) {
  ASSERT_EQ(Connect(VelmoraNew<FakeAudioOutput>(), PCMType(48000, 16, 2), false), 0);
  output->segmentTime = [] { return int64_t(0); };  // far from everything: would jump
  Play();
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(clock->GetMediaTime(), kT) << "nothing had set the clock: the first time counts";
  // Five seconds later in media time while the fake time stands still: neither the chunk's time
  // nor the output's position may move the clock.
  ASSERT_EQ(Send(4000, kT + 5000 * kMs), 0);
  EXPECT_EQ(clock->GetMediaTime(), kT);

  // A clock that another stream set keeps its time.
  manager->NewSegment();
  clock->NewSegment();
  // The clock now has a time for this segment, so the kT that the manager offers with the next
  // chunk comes second and is ignored.
  clock->SetMediaTime(3 * kT);
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(clock->GetMediaTime(), 3 * kT);
  EXPECT_EQ(output->Chunks().size(), 3u) << "the audio is delivered all the same";
}

// Stopped and closing drop audio in the skip-all mode, while a pause still delivers it. The turbo
// mode also drops it when paused or held, and delivers when buffering or playing.
TEST_F(AudioManagerTest, StatesAndSpeedModesThatDropAudio) {
  struct Case {
    EPlayState state;
    ESpeedTroubleshootingMode mode;
    bool delivered;
  } cases[] = {
      {ePlayStateStopped, eSpeedTroubleshootingSkipAll, false},  {ePlayStateClosing, eSpeedTroubleshootingSkipAll, false},
      {ePlayStatePaused, eSpeedTroubleshootingSkipAll, true},    {ePlayStateHeld, eSpeedTroubleshootingSkipAll, true},
      {ePlayStateBuffering, eSpeedTroubleshootingSkipAll, true}, {ePlayStatePlaying, eSpeedTroubleshootingSkipAll, true},
      {ePlayStateFinal, eSpeedTroubleshootingSkipAll, true},     {ePlayStatePaused, eSpeedTroubleshootingTurbo, false},
      {ePlayStateHeld, eSpeedTroubleshootingTurbo, false},       {ePlayStateBuffering, eSpeedTroubleshootingTurbo, true},
      {ePlayStatePlaying, eSpeedTroubleshootingTurbo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " mode " << int(c.mode));
    ASSERT_EQ(Connect(VelmoraNew<FakeAudioOutput>(), PCMType(48000, 16, 2), true, c.mode), 0);
    manager->SetPlayState(c.state);
    ASSERT_EQ(Send(4000, kT), 0);
    // Sent in every case, so a delivering state must still show one chunk for the two samples.
    ASSERT_EQ(Send(4000, kT, kSampleDecodeOnly), 0);  // never delivered
    std::vector<FakeAudioChunk> chunks = output->Chunks();
    ASSERT_EQ(chunks.size(), c.delivered ? 1u : 0u);
    if (c.delivered && c.mode == eSpeedTroubleshootingTurbo) {
      // In the turbo mode this is the only flag that arrives, in the playing state as well as in
      // the buffering one.
      EXPECT_EQ(chunks[0].flags, kSampleWhileBuffering);
    }
  }
  // Mode 3 refuses the stream before connecting anything.
  EXPECT_EQ(Connect(VelmoraNew<FakeAudioOutput>(), PCMType(48000, 16, 2), true, eSpeedTroubleshootingAsTheyCome),
            kMediaDeclined);
  EXPECT_FALSE(manager->GetDestMedia());
}

TEST_F(AudioManagerTest, PlayStatesReachTheOutputAsItKnowsThem) {
  // The output is told fewer states than the manager takes: the standing ones all become 1,
  // playing and both fades become 2, closing is 6. States marked -1 are still accepted and
  // remembered by the manager, but cause no call on the output.
  struct Case {
    EPlayState given;
    int output;  // -1: not passed on
  } cases[] = {{ePlayStatePaused, 1},  {ePlayStateHeld, 1},    {ePlayStateBuffering, 1}, {ePlayStatePlaying, 2},
               {ePlayStateFadeOut, 2}, {ePlayStateFadeIn, 2},  {ePlayStateClosing, 6},   {ePlayStateStopped, -1},
               {ePlayStateFinal, -1},  {ePlayStatePrepare, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.given));
    // The output's list grows over the whole loop, so each case is measured against its length
    // just before the call.
    const size_t before = output->states.size();
    EXPECT_EQ(manager->SetPlayState(c.given), 0);
    EXPECT_EQ(manager->GetPlayState(), c.given);
    if (c.output < 0) {
      EXPECT_EQ(output->states.size(), before);
    } else {
      ASSERT_EQ(output->states.size(), before + 1);
      EXPECT_EQ(int(output->states.back()), c.output);
    }
  }
}

TEST_F(AudioManagerTest, VideoGateDropsOlderChunksUntilTheNextSegment) {
  Play();
  manager->NextVideoFrame(kT + 200 * kMs);
  // 50000 bytes make chunks of 24000, 24000 and 2000 at kT, kT + 125 ms and kT + 250 ms. The gate
  // at kT + 200 ms looks at the start of a chunk, so the second is dropped whole although it lasts
  // beyond the gate.
  ASSERT_EQ(Send(50000, kT), 0);
  std::vector<FakeAudioChunk> chunks = output->Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].time, kT + 250 * kMs);
  manager->NewSegment();
  ASSERT_EQ(Send(50000, kT), 0);
  // One chunk from before and all three of the new segment, since NewSegment has lifted the gate.
  EXPECT_EQ(output->Chunks().size(), 4u);
}

TEST_F(AudioManagerTest, VolumeIsCheckedAndSetAtOnce) {
  EXPECT_EQ(output->GetVolume(), 100);
  // Values outside the range are refused, not clamped: the volume stays at 100 afterwards.
  EXPECT_EQ(manager->SetVolume(150), kMediaFailed);
  EXPECT_EQ(manager->SetVolume(-1), kMediaFailed);
  EXPECT_EQ(manager->GetVolume(), 100);
  EXPECT_EQ(manager->SetVolume(40), 0);
  EXPECT_EQ(output->GetVolume(), 40);
  EXPECT_EQ(manager->GetVolume(), 40);
}

TEST_F(AudioManagerTest, SetMediaTypeAnswersWhatTheOutputAnswered) {
  EXPECT_EQ(manager->SetMediaType(PCMType(48000, 16, 2)), 0);
  output->setTypeResult = kMediaWrongType;
  EXPECT_EQ(manager->SetMediaType(PCMType(22050, 16, 2)), kMediaWrongType);
  // The output would still answer kMediaWrongType here, so kMediaFailed shows that a null type is
  // refused without its answer.
  EXPECT_EQ(manager->SetMediaType(nullptr), kMediaFailed);
  manager->EndOfStream();
  EXPECT_EQ(manager->SetMediaType(PCMType(48000, 16, 2)), kMediaFailed) << "no destination";
}

// The answer reads 1 for no lack and 0 for lack. Only the playing state can report a lack.
TEST_F(AudioManagerTest, DataLackAfterTheLimitWithoutSamples) {
  EXPECT_EQ(manager->IsPlaybackContentLack(), 1) << "not playing";
  Play();
  EXPECT_EQ(manager->IsPlaybackContentLack(), 1);
  Now() += 10000 * kMs;
  EXPECT_EQ(manager->IsPlaybackContentLack(), 1) << "exactly the limit";
  // A single 100 ns unit beyond the 10000 ms limit is enough, because the limit itself still
  // counts as supplied.
  Now() += 1;
  EXPECT_EQ(manager->IsPlaybackContentLack(), 0);
  // A sample starts the waiting time again.
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(manager->IsPlaybackContentLack(), 1);
  manager->SetDataLackParameters(2000);
  Now() += 2001 * kMs;
  EXPECT_EQ(manager->IsPlaybackContentLack(), 0);
  // The 2001 ms without data have not gone away, but a paused manager does not report them.
  manager->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(manager->IsPlaybackContentLack(), 1);
}

TEST_F(AudioManagerTest, FlushGoesOutAndTheNextSegmentIsPlain) {
  Var<FadingAudioOutput> fading(VelmoraNew<FadingAudioOutput>());
  ASSERT_EQ(Connect(fading.get(), PCMType(48000, 16, 2)), 0);
  Var<FakeUnderflowCallback> cb(VelmoraNew<FakeUnderflowCallback>());
  manager->SetBufferUnderflowCallback(cb);
  Play();
  // A flush carries no data and still goes out, as one chunk of size 0. It also tells the callback
  // that the data finished.
  ASSERT_EQ(manager->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  std::vector<FakeAudioChunk> chunks = output->Chunks();
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].size, 0);
  EXPECT_EQ(chunks[0].flags, kSampleFlush);
  EXPECT_EQ(cb->Finished(), std::vector<bool>{true});
  EXPECT_EQ(manager->NewSegment(), 0);
  EXPECT_TRUE(fading->fadingSegments.empty()) << "after a flush the segment starts without a fade";
  EXPECT_EQ(output->newSegments, 1);
  // Audio after the flush ends its effect, so the next segment start fades again.
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_EQ(manager->NewSegment(), 0);
  EXPECT_EQ(fading->fadingSegments, std::vector<int64_t>{2500000}) << "the shorter of the two fades";
}

TEST_F(AudioManagerTest, EndOfStreamReleasesTheDestination) {
  Play();
  // The raw pointer is taken before the end, because the manager gives up its destination there.
  // It serves only for comparison.
  IVelmoraDestMedia* dest = manager->GetDestMedia().get();
  EXPECT_EQ(manager->EndOfStream(), 0);
  EXPECT_EQ(output->ends, 1);
  EXPECT_EQ(stage->removed, std::vector<IVelmoraDestMedia*>{dest});
  EXPECT_FALSE(manager->GetDestMedia());
  // After the end, samples are swallowed with a success result, whereas NewSegment reports a
  // failure.
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_TRUE(output->Chunks().empty());
  EXPECT_EQ(manager->NewSegment(), kMediaFailed);
}

TEST_F(AudioManagerTest, ConnectionFailuresLeaveNoDestination) {
  // A stream that cannot produce any type the output takes.
  Var<FakeAudioOutput> refusing(VelmoraNew<FakeAudioOutput>());
  source = VelmoraNew<FakeStream>();
  source->setDestTypeResult = kMediaFailed;
  source->supported = {PCMType(48000, 16, 2)};
  stage->output = VVelmoraDestMedia(refusing.get());
  Var<CMediaAudioManager> m(VelmoraNew<CMediaAudioManager>());
  m->SetMediaGrabber(stage);
  EXPECT_LT(m->RenderStream(source), 0);
  EXPECT_FALSE(m->GetDestMedia());
  EXPECT_FALSE(source->dest) << "the upstream was not connected";
  // No next stage, no stream.
  Var<CMediaAudioManager> alone(VelmoraNew<CMediaAudioManager>());
  // The same stream fails here for another reason: this manager has no stage yet to ask for an
  // output.
  EXPECT_EQ(alone->RenderStream(source), kMediaFailed);
  alone->SetMediaGrabber(stage);
  EXPECT_EQ(alone->RenderStream(nullptr), kMediaFailed);
  // The log tells the connection.
  EXPECT_TRUE(logger->Logged("Playback: AudioManaging.."));
  EXPECT_TRUE(logger->Logged("Playback: AudioManaged:-1"));
}

TEST_F(AudioManagerTest, UnderflowAndTheStatisticsText) {
  EXPECT_EQ(manager->GetComments().Length(), 0) << "a fresh manager says nothing";
  EXPECT_FALSE(manager->CheckUnderflow());
  output->segmentTime = [] { return kMediaNoTime; };  // no correction: the clock stays at the chunk
  Play();
  ASSERT_EQ(Send(4000, kT), 0);
  EXPECT_FALSE(manager->CheckUnderflow());
  EXPECT_EQ(std::u16string(manager->GetComments().Text()), u" Time: 10000 ms");
  Now() += 1;
  // Delivered audio is measured by the start time of the last chunk. Its 4000 bytes would last
  // about 21 ms, yet one 100 ns unit past kT already counts as underflow.
  EXPECT_TRUE(manager->CheckUnderflow()) << "the clock ran past the delivered audio";
  // Compares only the leading 12 characters, so the rest of the text is left open.
  EXPECT_EQ(std::u16string(manager->GetComments().Text()).substr(0, 12), u" Underflow! ");
}

// The stage with the registered audio manager, as the player wires them.
TEST_F(AudioManagerTest, PlaybackStageDrivesTheRegisteredAudioManager) {
  Var<CVelmoraMediaTransPlayback> playback(VelmoraNew<CVelmoraMediaTransPlayback>());
  Var<FakeAudioOutput> out(VelmoraNew<FakeAudioOutput>());
  out->segmentTime = [] { return kMediaNoTime; };
  stage->output = VVelmoraDestMedia(out.get());
  playback->SetMediaGrabber(stage);
  Var<FakeStream> upstream(VelmoraNew<FakeStream>());
  upstream->current = PCMType(48000, 16, 2);
  upstream->supported = {upstream->current};
  ASSERT_EQ(playback->AddStream(upstream), 0);
  ASSERT_TRUE(upstream->dest) << "the upstream feeds the manager";
  EXPECT_TRUE(VVelmoraMediaAudioManager::Query(upstream->dest.Object()));
  // The main stream is the output itself, not the manager that stands between it and the upstream.
  EXPECT_EQ(playback->GetSync()->GetMainStream(), static_cast<IVelmoraDestMedia*>(out.get()));

  EXPECT_EQ(playback->SetVolume(30), 0);
  EXPECT_EQ(out->GetVolume(), 30);
  ASSERT_EQ(playback->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(out->GetPlayState(), ePlayStatePlaying);
  ASSERT_GE(upstream->dest->SetMediaType(upstream->current), 0);
  std::vector<uint8_t> pcm(static_cast<size_t>(50000));
  ASSERT_EQ(upstream->dest->SendSample(pcm.data(), 50000, kT, 0), 0);
  EXPECT_EQ(out->Chunks().size(), 3u);
  EXPECT_EQ(playback->GetTimePosition(), kT) << "the audio set the clock";
  Now() += 1000 * kMs;
  EXPECT_EQ(playback->GetTimePosition(), kT + 1000 * kMs);
  ASSERT_EQ(playback->SetPlayState(ePlayStatePaused), 0);
  EXPECT_EQ(out->GetPlayState(), ePlayStatePaused) << "no fading output: a plain pause";
  Now() += 1000 * kMs;
  EXPECT_EQ(playback->GetTimePosition(), kT + 1000 * kMs);

  upstream->dest->EndOfStream();
  EXPECT_EQ(stage->removed.size(), 1u);
  // The upstream holds the manager through this member, so it has to let go at the end.
  upstream->dest = nullptr;
}

}  // namespace
