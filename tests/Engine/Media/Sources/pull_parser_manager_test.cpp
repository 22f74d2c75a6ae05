// The pull-parser manager: one reader thread per stream, end notices through its event
// queue, playback-finished once all streams have ended, seeks that revive ended streams,
// state 7, the audio list of the current source, and the edge cases of the contract.
#include "tests/Engine/Media/Sources/PullManagerFixture.h"

namespace velmora::test {
namespace {

bool EndsWithFlushAndEnd(const Var<PullDest>& d) {
  std::vector<RecordedSample> s = d->Samples();
  const std::string order = d->Order();
  return !s.empty() && s.back().flags == kSampleEndOfData && s.back().size == 0 && order.size() >= 2 &&
         order.substr(order.size() - 2) == "SE";
}

// Two streams, the video one ending early: each is read on a thread of its own, the audio
// goes on to its end, and the owner hears playback-finished once, after both ended.
TEST_F(PullManagerTest, EachStreamReadsOnItsOwnThreadAndPlaybackFinishesOnce) {
  ASSERT_EQ(Open(MakeParser(3, 40)), 0);
  ASSERT_EQ(StreamCount(), 2);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitUntil([&] { return Finished() > 0; }));
  ASSERT_EQ(DestCount(), 2u);
  Var<PullDest> video = DestFor(0), audio = DestFor(1);
  EXPECT_TRUE(EndsWithFlushAndEnd(video));
  EXPECT_TRUE(EndsWithFlushAndEnd(audio));
  EXPECT_EQ(video->Order(), "NSSSSE");
  EXPECT_EQ(audio->Order(), "N" + std::string(41, 'S') + "E");
  EXPECT_EQ(audio->Samples()[39].hash, SampleHash("a39", 3));
  EXPECT_EQ(grabber->Removed(), 2);  // both left the stage

  auto one = [](const std::vector<std::thread::id>& ids) {
    for (auto& id : ids)
      if (id != ids.front()) return false;
    return !ids.empty();
  };
  EXPECT_TRUE(one(video->Threads()));
  EXPECT_TRUE(one(audio->Threads()));
  EXPECT_NE(video->Threads()[0], audio->Threads()[0]);
  EXPECT_NE(video->Threads()[0], std::this_thread::get_id());
  EXPECT_EQ(CountThreadsNamed(kPullThreadName), 2);  // ended streams keep their readers

  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Finished(), 1);
  EXPECT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
  EXPECT_EQ(CountThreadsNamed(kPullThreadName), 0);
  EXPECT_EQ(StreamCount(), 0);
  EXPECT_TRUE(manager->GetCurrentSimpleParser());  // the parser stays
}

// While the audio stream is held by a full destination the video stream ends; a seek then
// starts a new segment everywhere: the ended video stream is reconnected and reads again,
// and both streams go on from the sought position, the first sample flagged 0x2.
TEST_F(PullManagerTest, ASeekRevivesAnEndedStreamAndBothResumeThere) {
  blockAt = {{1, 5}};  // the audio stream's destination is full after 5 samples
  ASSERT_EQ(Open(MakeParser(4, 100)), 0);
  grabber->onNewSegment = [this] {
    if (Var<PullDest> a = DestFor(1)) a->Open();
  };
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitUntil([&] { return DestFor(0) && EndsWithFlushAndEnd(DestFor(0)); }));
  ASSERT_TRUE(WaitUntil([&] { return bool(DestFor(1)); }));
  ASSERT_TRUE(DestFor(1)->WaitBlocked());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Finished(), 0);  // the audio stream still reads

  const int64_t at = 2 * kPullStep;
  EXPECT_EQ(manager->SetTimePosition(at, 0), 0);
  EXPECT_EQ(parser->record.Calls().back(), "SetTimePosition(800000,0)");
  EXPECT_GE(grabber->NewSegments(), 1);
  // The revived video stream was connected again before the seek returned.
  ASSERT_EQ(DestCount(), 3u);
  ASSERT_TRUE(DestFor(0, 1));

  ASSERT_TRUE(WaitUntil([&] { return Finished() == 1; }));
  Var<PullDest> video = DestFor(0, 1), audio = DestFor(1);
  std::vector<RecordedSample> v = video->Samples();
  ASSERT_EQ(video->Order(), "NSSSE");  // steps 2 and 3, then the end
  EXPECT_EQ(v[0].time, at);
  EXPECT_EQ(v[0].flags, kSampleDiscontinuity);
  EXPECT_EQ(v[1].flags, 0u);

  // Audio: whatever went out before the seek, then a new segment, then step 2 onwards.
  const std::string order = audio->Order();
  const size_t lastSegment = order.rfind('N');
  ASSERT_NE(lastSegment, std::string::npos);
  ASSERT_GT(lastSegment, 0u);
  std::vector<RecordedSample> a = audio->Samples();
  const size_t first = size_t(std::count(order.begin(), order.begin() + long(lastSegment), 'S'));
  EXPECT_EQ(first, 6u);  // a0 .. a5: the reader started no read once the seek was announced
  ASSERT_LT(first, a.size());
  EXPECT_EQ(a[first].time, at);
  EXPECT_EQ(a[first].flags, kSampleDiscontinuity);
  EXPECT_EQ(a.size() - first, size_t(98 + 1));  // steps 2..99 and the flush
  EXPECT_EQ(CountThreadsNamed(kPullThreadName), 2);
}

// State 7 while stopped: the video stream is connected and pushes one picture, a second 7
// one more, the audio stream only records the state and no thread runs; playing then
// continues the video stream without a second new segment. While playing, 7 fails.
TEST_F(PullManagerTest, PrepareStatePushesTheFirstPictureOfVideoStreamsOnly) {
  ASSERT_EQ(Open(MakeParser(5, 5)), 0);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePrepare), 0);
  ASSERT_EQ(DestCount(), 1u);
  EXPECT_EQ(DestFor(0)->Order(), "NS");
  EXPECT_EQ(DestFor(0)->Samples()[0].hash, SampleHash("v0", 2));
  std::vector<Var<CMediaSimpleParserManagerStream>> streams = manager->Streams();
  EXPECT_TRUE(streams[0]->IsConnected());
  EXPECT_FALSE(streams[1]->IsConnected());
  EXPECT_EQ(streams[1]->GetPlayState(), ePlayStatePrepare);
  EXPECT_EQ(CountThreadsNamed(kPullThreadName), 0);

  EXPECT_EQ(manager->SetPlayState(ePlayStatePrepare), 0);
  EXPECT_EQ(DestFor(0)->Order(), "NSS");
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);

  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitUntil([&] { return Finished() == 1; }));
  EXPECT_EQ(DestFor(0)->Order(), "NSSSSSSE");  // v0 .. v4 and the flush
  EXPECT_EQ(DestFor(1)->Order(), "NSSSSSSE");
  EXPECT_EQ(manager->SetPlayState(ePlayStatePrepare), kSourceFailed);
}

// Two files opened in turn: the audio list names only the second file's audio streams,
// numbered by their place among all its streams, and callers get a copy.
TEST_F(PullManagerTest, TwoSourcesInTurnListOnlyTheSecondFilesAudio) {
  Var<SeekingParser> first = MakeParser(1, 1, "first");
  first->AddStream(PCMType(22050, 16, 1));
  ASSERT_EQ(Open(first, "file:///one.avi"), 0);
  VSmartTArray<VVelmoraUserStreamInfo> list = manager->GetAudioStreams();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->TGetIndexed(0)->GetStreamName(), 1);
  EXPECT_EQ(list->TGetIndexed(1)->GetStreamName(), 2);
  list->Clean();  // a copy: the manager's list stays
  EXPECT_EQ(manager->GetAudioStreams()->Count(), 2);

  ASSERT_EQ(Open(MakeParser(1, 1, "second"), "file:///two.avi"), 0);
  list = manager->GetAudioStreams();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(Utf8(list->TGetIndexed(0)->GetFileName().get()), "file:///two.avi");
  EXPECT_EQ(list->TGetIndexed(0)->GetStreamName(), 1);
  EXPECT_EQ(first->streams[0]->Dest(), nullptr);  // the first file's streams were let go
}

// Streams the next stage refuses die: state 5 reports -31, the manager drops them once
// their notices arrive, and the owner hears playback-finished only in states 1 and 2.
TEST_F(PullManagerTest, RefusedStreamsAreRemovedAndFinishOnlyWhilePausedOrPlaying) {
  const struct {
    EPlayState state;
    int finished;
  } rows[] = {{ePlayStatePaused, 1}, {ePlayStateNewSegment, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.state));
    receiver = VelmoraNew<RecordingReceiver>();
    grabber->refuseAll = true;
    ASSERT_EQ(Open(MakeParser(3, 3)), 0);
    ASSERT_EQ(manager->SetPlayState(row.state), 0);
    EXPECT_EQ(manager->SetPlayState(ePlayStateRender), kSourceCannotRender);
    ASSERT_TRUE(WaitUntil([&] { return StreamCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return CountThreadsNamed(kPullThreadName) == 0; }));
    EXPECT_EQ(Finished(), row.finished);
    EXPECT_EQ(manager->GetPlayState(), row.state);  // 5 leaves the state as it was
  }
}

// The remaining edge cases of the contract, one row each on a fresh manager.
TEST_F(PullManagerTest, EdgeCases) {
  const struct {
    const char* name;
    std::function<void(PullManagerTest&)> run;
  } rows[] = {
      {"no source: 0, no streams",
       [](PullManagerTest& t) {
         EXPECT_EQ(t.manager->SetSourceStream(nullptr), 0);
         EXPECT_EQ(t.StreamCount(), 0);
         EXPECT_FALSE(t.manager->GetCurrentSimpleParser());
       }},
      {"no parser accepts: -1, the refusal reset, the source put back",
       [](PullManagerTest& t) {
         PluginSettings refusing;
         refusing.acceptResult = kSourceStopSearch;  // any refusal: the manager's own answer is -1
         refusing.probeBytes = 20;
         Var<FakeParser> parser(VelmoraNew<FakeParser>(refusing));
         t.registry->SetRow(GID_IVelmoraSimpleParser, {Fixed(parser)});
         EXPECT_EQ(t.manager->SetSourceStream(t.source.get()), kSourceFailed);
         EXPECT_EQ(parser->record.Calls(), (std::vector<std::string>{"SetSourceStream", "SetSourceStream(null)"}));
         EXPECT_EQ(t.source->GetBinPosition(), 0);
         EXPECT_EQ(t.StreamCount(), 0);
         EXPECT_FALSE(t.manager->GetCurrentSimpleParser());
       }},
      {"7 while playing or paused fails, unknown states fail",
       [](PullManagerTest& t) {
         ASSERT_EQ(t.Open(t.MakeParser(0, 0)), 0);
         EXPECT_EQ(t.manager->SetPlayState(ePlayStatePaused), 0);
         EXPECT_EQ(t.manager->SetPlayState(ePlayStatePrepare), kSourceFailed);
         EXPECT_EQ(t.manager->SetPlayState(ePlayStateHeld), kSourceFailed);
         EXPECT_EQ(t.manager->SetPlayState(ePlayStateOpening), kSourceFailed);
         EXPECT_EQ(t.manager->GetPlayState(), ePlayStatePaused);
       }},
      {"a remove-stream event makes a playing stream leave its stage",
       [](PullManagerTest& t) {
         Var<SeekingParser> p = t.MakeParser(0, 0);
         p->streams[0]->endResult = 0;  // never ends (delivers nothing)
         p->streams[1]->endResult = 0;
         ASSERT_EQ(t.Open(p), 0);
         ASSERT_EQ(t.manager->SetPlayState(ePlayStatePlaying), 0);
         ASSERT_TRUE(WaitUntil([&] { return t.DestCount() == 2; }));
         auto stream = t.manager->Streams()[1];
         VVelmoraEvent remove = MakeEvent(GID_IVelmoraMediaEvent_RemoveStream);
         EXPECT_EQ(stream->SendEvent(remove.get()), kSourceFailed);
         // The stream lets go of its stage first, then ends it and hands it back to the
         // grabber: its removal there is the last step.
         ASSERT_TRUE(WaitUntil([&] { return t.grabber->Removed() == 1; }));
         EXPECT_FALSE(stream->IsConnected());
         const std::string order = t.DestFor(1)->Order();
         ASSERT_GE(order.size(), 2u);
         EXPECT_EQ(order.substr(order.size() - 2), "NE");
         EXPECT_EQ(t.grabber->Removed(), 1);
         EXPECT_TRUE(t.manager->Streams()[0]->IsConnected());
         EXPECT_EQ(t.manager->SetPlayState(ePlayStateStopped), 0);
       }},
      {"a remove-stream event is served by a connect request while paused",
       [](PullManagerTest& t) {
         ASSERT_EQ(t.Open(t.MakeParser(1, 1)), 0);
         ASSERT_EQ(t.manager->SetPlayState(ePlayStateRender), 0);
         auto stream = t.manager->Streams()[0];
         ASSERT_TRUE(stream->IsConnected());
         VVelmoraEvent remove = MakeEvent(GID_IVelmoraMediaEvent_RemoveStream);
         stream->SendEvent(remove.get());
         EXPECT_TRUE(stream->IsConnected());  // paused: nothing happens by itself
         EXPECT_EQ(stream->RenderStream(), 0);
         EXPECT_FALSE(stream->IsConnected());
         EXPECT_EQ(t.grabber->Removed(), 1);
       }},
      {"without a parser: seeks and getters -1, no comments, no action",
       [](PullManagerTest& t) {
         EXPECT_EQ(t.manager->SetTimePosition(5, 0), kSourceFailed);
         EXPECT_EQ(t.manager->SetBinPosition(5), kSourceFailed);
         EXPECT_EQ(t.manager->GetTimeDuration(), -1);
         EXPECT_EQ(t.manager->GetTimePosition(), -1);
         EXPECT_EQ(t.manager->GetBinDuration(), -1);
         EXPECT_EQ(t.manager->GetBinPosition(), -1);
         EXPECT_FALSE(t.manager->GetComments());
         EXPECT_EQ(t.manager->OnAction(SPoint(), SInterAction()), 0);
         EXPECT_EQ(t.grabber->NewSegments(), 0);
       }},
      {"the parser's facets answer through the manager and its streams",
       [](PullManagerTest& t) {
         Var<SeekingParser> p = t.MakeParser(1, 1);
         p->settings.duration = 77;
         p->settings.binDuration = 4096;
         p->settings.binPosition = 12;
         p->settings.setBinResult = 3;
         p->settings.comments = "Scripted";
         ASSERT_EQ(t.Open(p), 0);
         EXPECT_EQ(t.manager->GetTimeDuration(), 77);
         EXPECT_EQ(t.manager->GetBinDuration(), 4096);
         EXPECT_EQ(t.manager->GetBinPosition(), 12);
         EXPECT_EQ(t.manager->SetBinPosition(100), 3);
         EXPECT_EQ(Utf8(t.manager->GetComments().get()), "Scripted");
         EXPECT_EQ(t.manager->OnAction(SPoint(), SInterAction()), 0);  // no interactivity facet
         auto stream = t.manager->Streams()[0];
         EXPECT_EQ(stream->GetTimeDuration(), -1);  // the scripted streams seek nothing
         EXPECT_EQ(stream->SetSamplePosition(3), 0);
         EXPECT_EQ(stream->GetStreamName(), 0);
         EXPECT_EQ(Utf8(stream->GetFileName().get()), "file:///clip.avi");
         EXPECT_TRUE(stream->IsVideo());
         EXPECT_FALSE(stream->IsStreamSeparated());
       }},
      {"the registry's first splitter is this manager",
       [](PullManagerTest&) {
         VVelmoraSplitter s(VelmoraCreate, 0);
         ASSERT_TRUE(s);
         using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
         VModule m = VModule::Query(s.Object());
         ASSERT_TRUE(m);
         EXPECT_STREQ(m->GetModuleName(), "MediaSimpleParserManager");
         EXPECT_EQ(m->GetMainInterfaceID(), GID_IVelmoraSplitter);
         EXPECT_TRUE(VVelmoraSimpleParserManager::Query(s.Object()));
         for (unsigned int id : {GID_IVelmoraComments, GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek,
                                 GID_IVelmoraSkipToUser, GID_IVelmoraMediaInteractivity, GID_IVelmoraAudioStreamInfo,
                                 GID_IVelmoraURLInfo, GID_IVelmoraModuleMerit, GID_IVelmoraEventReceiver})
           EXPECT_TRUE(s->QueryInterfaceID(id)) << id;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    manager = VelmoraNew<CMediaSimpleParserManager>();
    grabber->Clear();
    receiver = VelmoraNew<RecordingReceiver>();
    {
      std::lock_guard<std::mutex> g(destLock);
      dests.clear();
    }
    grabber = VelmoraNew<FakeGrabber>();
    grabber->makeDest = [this](IVelmoraMediaStream* stream) { return MakeDest(stream); };
    source = MakeKitObject<MemorySource>(std::string(256, 'x'));
    row.run(*this);
    manager.Release();
  }
}

}  // namespace
}  // namespace velmora::test
