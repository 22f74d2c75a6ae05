// The push-splitter manager over scripted splitters: the splitter search, the streams
// mask, the play states with their connect passes, the mapping of ProcessSample results,
// the end of the data, underflow reports, end-of-stream notices, seeks and statistics.
#include "tests/Engine/Media/Sources/PushManagerFixture.h"

#include <climits>

namespace velmora::test {
namespace {

constexpr int kHole = INT_MIN;  // a registry row whose module cannot be made

// The preferred splitter first, then the registry in order; every refusal leaves the
// source where it was, -54 stops, and without a taker the last refusal is the answer.
TEST_F(PushManagerTest, SplitterSearch) {
  const struct {
    const char* name;
    int preferred;  // kHole: none
    std::vector<int> registered;
    int result;
    int chosen;  // -1 preferred, index of registered, kHole none
    std::vector<bool> asked;  // per registered row
  } cases[] = {
      {"preferred refuses, registry in order", -3, {-5, 0, 0}, 0, 1, {true, true, false}},
      {"preferred accepts", 0, {0}, 0, -1, {false}},
      {"-54 stops the search", kHole, {kSourceStopSearch, 0}, kSourceStopSearch, kHole, {true, false}},
      {"preferred -54 stops too", kSourceStopSearch, {0}, kSourceStopSearch, kHole, {false}},
      {"none accepts: the last refusal", kHole, {-7, -9}, -9, kHole, {true, true}},
      {"nothing registered", kHole, {}, kSourceFailed, kHole, {}},
      {"a row that cannot be made is passed over", kHole, {kHole, 0}, 0, 1, {false, true}},
  };
  const std::string data = std::string(20, 'h') + std::string(500, 'b');
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    VManager m(VelmoraNew<CMediaSimpleSplitterManager>());
    Var<MemorySource> src(MakeKitObject<MemorySource>(data));
    src->SetBinPosition(20);
    auto make = [](int accept) {
      PluginSettings p;
      p.acceptResult = accept;
      p.probeBytes = 64;
      Var<FakePushSplitter> s(VelmoraNew<FakePushSplitter>(p));
      s->AddStream(VideoType());
      return s;
    };
    std::vector<Var<FakePushSplitter>> rows;
    std::vector<TestRegistry::Factory> factories;
    for (int r : k.registered) {
      rows.push_back(r == kHole ? Var<FakePushSplitter>() : make(r));
      if (r == kHole)
        factories.push_back([] { return VarBaseShort(); });
      else
        factories.push_back(Fixed(rows.back()));
    }
    registry->SetRow(GID_IVelmoraSimpleSplitter, factories);
    Var<FakePushSplitter> preferred = k.preferred == kHole ? Var<FakePushSplitter>() : make(k.preferred);
    if (preferred) m->SetPreferredSplitter(preferred);

    EXPECT_EQ(m->SetSourceStream(src), k.result);
    IVelmoraObject* want = k.chosen == kHole ? nullptr
                           : k.chosen < 0    ? preferred.Object()
                                             : rows[size_t(k.chosen)].Object();
    EXPECT_EQ(m->GetCurrentSimpleSplitter().Object(), want);
    EXPECT_EQ(m->GetStreams()->Count(), want ? 1 : 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i]) continue;
      EXPECT_EQ(!rows[i]->record.probed.empty(), k.asked[i]) << "row " << i;
      // Every probe started where the first one did.
      for (auto& p : rows[i]->record.probed) EXPECT_EQ(p, data.substr(20, 64)) << "row " << i;
      // A refusing row was reset; an accepted one was not.
      if (k.asked[i] && int(i) != k.chosen) {
        EXPECT_EQ(rows[i]->record.Calls().back(), "SetSourceStream(null)");
      }
    }
    if (preferred && !preferred->record.probed.empty()) {
      EXPECT_EQ(preferred->record.probed[0], data.substr(20, 64));
    }
    m.Release();
  }
}

TEST_F(PushManagerTest, NullSourceStopsAndClears) {
  Open({Sample(0)}, 1);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitFor([&] { return Dest(0) && Dest(0)->Samples().size() == 1; }));
  EXPECT_EQ(manager->SetSourceStream(nullptr), 0);
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(manager->GetStreams()->Count(), 0);
  EXPECT_FALSE(manager->GetCurrentSimpleSplitter());
  EXPECT_EQ(Dest(0)->ends, 1);
  EXPECT_EQ(Dest(1)->ends, 1);
}

// Only the listed ids get output streams; a stream without an id is always kept.
TEST_F(PushManagerTest, StreamsMaskKeepsListedIds) {
  PluginSettings p;
  Var<FakePushSplitter> s(VelmoraNew<FakePushSplitter>(p));
  s->AddStream(VideoType())->SetStreamID(1);
  s->AddStream(AudioType())->SetStreamID(2);
  s->AddStream(AudioType())->SetStreamID(3);
  s->AddStream(AudioType());  // no id
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(s)});
  VSmartTArray<VVelmoraInt> mask;
  for (int id : {3, 1}) {
    VVelmoraInt v(VelmoraCreate);
    v->SetValue(id);
    mask->Add(v.Object());
  }
  manager->SetStreamsMask(mask);
  ASSERT_EQ(manager->SetSourceStream(source), 0);
  VSmartTArray<VVelmoraMediaStream> out = manager->GetStreams();
  ASSERT_EQ(out->Count(), 3);
  // In the splitter's order: ids 1 and 3, then the stream without an id.
  const int expected[] = {0, 2, 3};
  for (int i = 0; i < 3; ++i) {
    CMSSManagerStream* o = static_cast<CMSSManagerStream*>(out->TGetIndexed(i).get());
    EXPECT_EQ(VelmoraToObject(o->Wrapped()),
              VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(s->streams[size_t(expected[i])].get())));
  }
  // Without a mask every stream is kept.
  manager->SetStreamsMask(nullptr);
  ASSERT_EQ(manager->SetSourceStream(source), 0);
  EXPECT_EQ(manager->GetStreams()->Count(), 4);
}

// From the stopped state: each play state's answer, the state it leaves, and whether
// the reader reads.
TEST_F(PushManagerTest, PlayStateTable) {
  const struct {
    int state;
    int result;
    EPlayState after;
    int reads;  // -1: some
    bool connected;
  } cases[] = {
      {ePlayStateStopped, 0, ePlayStateStopped, 0, false},
      {ePlayStatePaused, 0, ePlayStatePaused, 0, false},
      {ePlayStatePlaying, 0, ePlayStatePlaying, -1, true},
      {ePlayStateNewSegment, 0, ePlayStateNewSegment, 0, false},
      {ePlayStateRender, 0, ePlayStateStopped, 0, true},
      {ePlayStatePrepare, 1, ePlayStateStopped, 1, true},  // the video stream only
      {ePlayStateHeld, kSourceFailed, ePlayStateStopped, 0, false},
      {ePlayStateBuffering, kSourceFailed, ePlayStateStopped, 0, false},
      {ePlayStateOpening, kSourceFailed, ePlayStateStopped, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    Renew();
    Open({}, 1);  // reads forever, sending nothing
    EXPECT_EQ(manager->SetPlayState(EPlayState(k.state)), k.result);
    if (k.reads < 0) {
      // Playing: the reader connects and reads, however late a busy machine runs it.
      EXPECT_TRUE(WaitFor([&] { return Reads() > 0 && !grabber->Connections().empty(); }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));  // nothing comes meanwhile
    }
    EXPECT_EQ(manager->GetPlayState(), k.after);
    if (k.reads >= 0) {
      EXPECT_EQ(Reads(), k.reads);
    }
    EXPECT_EQ(!grabber->Connections().empty(), k.connected);
    manager->SetPlayState(ePlayStateStopped);
  }
}

// State 5 connects now; a stream the next stage refuses makes it answer -31 and the
// other stream stays connected. Without a pending stage it answers 0 at once.
TEST_F(PushManagerTest, RenderRequestReportsARefusedStream) {
  Open({}, 1);
  grabber->refuse = {1};
  EXPECT_EQ(manager->SetPlayState(ePlayStateRender), kSourceCannotRender);
  ASSERT_EQ(grabber->Connections().size(), 2u);
  EXPECT_TRUE(Dest(0));
  EXPECT_FALSE(Dest(1));
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(Finished(), 0);  // one stream connected
  EXPECT_EQ(manager->SetPlayState(ePlayStateRender), 0);
  EXPECT_EQ(grabber->Connections().size(), 2u);  // no second pass
  // Playing keeps the connection the request made.
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Reads() > 2; }));
  EXPECT_EQ(grabber->Connections().size(), 2u);
  EXPECT_EQ(Dest(0)->ends, 0);
}

// 7 connects the video stream and pushes one picture; 7 then 2 (the thumbnail sequence)
// keeps that connection and goes on reading into it.
TEST_F(PushManagerTest, PrepareThenPlayKeepsTheVideoStreamConnected) {
  Open({Sample(0, "first"), Sample(1, "audio"), Sample(0, "second")});
  EXPECT_EQ(manager->SetPlayState(ePlayStatePrepare), 1);
  ASSERT_EQ(grabber->Connections().size(), 1u);  // the video stream only
  Var<FakeDest> video = Dest(0);
  ASSERT_TRUE(video);
  std::vector<RecordedSample> first = video->Samples();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::string(first[0].bytes.begin(), first[0].bytes.end()), "first");
  EXPECT_EQ(Reads(), 1);

  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  // The same connection got the rest and then the end of the data.
  EXPECT_EQ(grabber->Connections().size(), 1u);
  EXPECT_EQ(video->Order(), "SSSE");
  EXPECT_EQ(video->Samples()[1].size, 6);
  EXPECT_EQ(video->Samples()[2].flags, kSampleEndOfData);
}

TEST_F(PushManagerTest, PrepareWhileNotStoppedFails) {
  Open({}, 1);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Reads() > 0; }));
  const size_t connections = grabber->Connections().size();
  EXPECT_EQ(manager->SetPlayState(ePlayStatePrepare), kSourceFailed);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(grabber->Connections().size(), connections);
}

TEST_F(PushManagerTest, StopDisconnectsEveryStreamAndKeepsTheSplitter) {
  Open({Sample(0), Sample(1)}, 1);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Dest(1) && Dest(1)->Samples().size() == 1; }));
  EXPECT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Dest(i)->ends, 1);
    EXPECT_EQ(splitter->streams[i]->Dest().get(), nullptr);  // the splitter let go of it
  }
  EXPECT_EQ(grabber->Removed(), 2);
  EXPECT_EQ(manager->GetStreams()->Count(), 0);
  EXPECT_TRUE(manager->GetCurrentSimpleSplitter());
  const int reads = Reads();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(Reads(), reads);
}

// A null next stage at play disconnects every stream, connects none, and the owner is
// told that playback has finished.
TEST_F(PushManagerTest, NullStageDisconnectsAllAndFinishes) {
  Open({}, 1);
  ASSERT_EQ(manager->SetPlayState(ePlayStateRender), 0);
  ASSERT_EQ(grabber->Connections().size(), 2u);
  manager->SetMediaGrabber(nullptr);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  EXPECT_EQ(Dest(0)->ends, 1);
  EXPECT_EQ(Dest(1)->ends, 1);
  EXPECT_EQ(grabber->Connections().size(), 2u);
}

// 31 and 13 end the data like -4 and any failure; -29 and positive results do not. At the
// end every connected stream gets the empty 0x11 sample and EndOfStream, the underflow
// callback FinishStream, the owner one playback-finished.
TEST_F(PushManagerTest, ProcessSampleResultsAndTheEndOfTheData) {
  const struct {
    const char* name;
    std::vector<int> before;  // results that do not end
    int end;
  } cases[] = {
      {"end of data", {}, kSourceEndOfData},
      {"31 ends", {}, kSourceSegmentEnd},
      {"13 ends", {}, kSourceEndAlt},
      {"a failure ends", {}, -77},
      {"-29 counts as success", {kSourceTakeAsOK}, kSourceEndOfData},
      {"positive: wait and go on", {5, kSourceSenderSeek}, kSourceEndOfData},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Renew();
    std::vector<PluginStep> script = {Sample(0, "v")};
    for (int r : k.before) script.push_back(Result(r));
    Open(script, k.end);
    manager->SetPlayState(ePlayStatePlaying);
    ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Finished(), 1);
    EXPECT_EQ(Reads(), int(2 + k.before.size()));
    EXPECT_EQ(Dest(0)->Order(), "NSSE");
    EXPECT_EQ(Dest(1)->Order(), "NSE");
    for (size_t i = 0; i < 2; ++i) {
      RecordedSample last = Dest(i)->Samples().back();
      EXPECT_EQ(last.data, nullptr);
      EXPECT_EQ(last.size, 0);
      EXPECT_EQ(last.time, 0);
      EXPECT_EQ(last.flags, 0x11u);
    }
    EXPECT_EQ(grabber->Removed(), 2);
    EXPECT_EQ(underflow->Finished(), 1);
    EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
    EXPECT_EQ(manager->GetStreams()->Count(), 0);
  }
}

// -28 waits for data: +1 once when the source runs dry, -1 once when data returns; a new
// callback and the manager's end withdraw an open report.
TEST_F(PushManagerTest, UnderflowReportedOnceWithdrawnOnce) {
  Open({Result(kSourceNotYet), Result(kSourceNotYet), Result(kSourceNotYet), Sample(0), Result(kSourceNotYet),
        Sample(0)});
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  EXPECT_EQ(underflow->Deltas(), (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(underflow->Finished(), 1);
  EXPECT_EQ(Dest(0)->Samples().size(), 3u);

  // A source that stays dry: the open report moves to nobody when the callback changes,
  // and is withdrawn when the manager goes.
  Renew();
  Open({}, kSourceNotYet);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return underflow->Deltas().size() == 1; }));
  Var<RecordingUnderflow> second(VelmoraNew<RecordingUnderflow>());
  manager->SetBufferUnderflowCallback(second);
  EXPECT_EQ(underflow->Deltas(), (std::vector<int>{1, -1}));
  ASSERT_TRUE(WaitFor([&] { return second->Deltas().size() == 1; }));
  manager.Release();  // the reader may hold it for the rest of a tick
  EXPECT_TRUE(WaitFor([&] { return second->Deltas().size() == 2; }));
  EXPECT_EQ(second->Deltas(), (std::vector<int>{1, -1}));
  EXPECT_EQ(underflow->Deltas(), (std::vector<int>{1, -1}));
}

// An end-of-stream notice naming an output stream ends and drops it; after the last one
// the owner hears that playback has finished. Other events are dropped.
TEST_F(PushManagerTest, EndOfStreamNoticesEndStreams) {
  Open({}, 1);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Dest(1) != nullptr; }));
  VVelmoraMediaEventFactory events(VelmoraCreate);
  ASSERT_TRUE(events);
  VSmartTArray<VVelmoraMediaStream> streams = manager->GetStreams();
  manager->SendEvent(events->CreateEvent_Ping());
  manager->SendEvent(events->CreateEvent_EndOfStreamNotif(streams->TGetIndexed(1)));
  ASSERT_TRUE(WaitFor([&] { return Dest(1)->ends == 1; }));
  EXPECT_EQ(manager->GetStreams()->Count(), 1);
  EXPECT_EQ(Dest(0)->ends, 0);
  EXPECT_EQ(Finished(), 0);
  manager->SendEvent(events->CreateEvent_EndOfStreamNotif(streams->TGetIndexed(0)));
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  EXPECT_EQ(Dest(0)->ends, 1);
  EXPECT_EQ(manager->GetStreams()->Count(), 0);
}

// Seeks and queries go to the splitter's facets. A byte seek marks a new segment even
// when it fails; a time seek only when it succeeds.
TEST_F(PushManagerTest, SeeksAndTheNewSegmentsTheyMark) {
  const struct {
    const char* name;
    bool byTime;
    int seekResult;
    bool newSegment;
  } cases[] = {
      {"time seek that succeeds", true, 0, true},
      {"time seek that fails", true, -5, false},
      {"byte seek that succeeds", false, 0, true},
      {"byte seek that fails", false, -5, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Renew();
    Open({}, 1);
    splitter->settings.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek};
    splitter->settings.setTimeResult = splitter->settings.setBinResult = k.seekResult;
    manager->SetPlayState(ePlayStatePlaying);
    ASSERT_TRUE(WaitFor([&] { return grabber->NewSegments() == 1; }));  // after the connect pass
    const int r = k.byTime ? manager->SetTimePosition(5000, 1) : manager->SetBinPosition(77);
    EXPECT_EQ(r, k.seekResult);
    const int reads = Reads();
    ASSERT_TRUE(WaitFor([&] { return Reads() > reads + 1; }));
    EXPECT_EQ(grabber->NewSegments(), k.newSegment ? 2 : 1);
    EXPECT_EQ(Dest(0)->newSegments, k.newSegment ? 2 : 1);
    EXPECT_EQ(splitter->record.Calls().back(), k.byTime ? "SetTimePosition(5000,1)" : "SetBinPosition(77)");
  }
}

// After the end of the data a seek connects the streams again: playing on reads from
// the new place and ends the data a second time.
TEST_F(PushManagerTest, ASeekAfterTheEndConnectsTheStreamsAgain) {
  Open({Sample(0, "v")});
  splitter->settings.facets = {GID_IVelmoraStreamTimeSeek};
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  ASSERT_EQ(grabber->Connections().size(), 2u);
  EXPECT_EQ(manager->GetStreams()->Count(), 0);

  splitter->script.push_back(Sample(1, "a"));  // what the new place holds
  for (EPlayState state : {ePlayStateNewSegment, ePlayStatePaused}) manager->SetPlayState(state);
  ASSERT_EQ(manager->SetTimePosition(5000, 0), 0);
  EXPECT_EQ(manager->GetStreams()->Count(), 2);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Finished() == 2; }));
  ASSERT_EQ(grabber->Connections().size(), 4u);
  EXPECT_EQ(Dest(2)->Order(), "NSE");
  EXPECT_EQ(Dest(3)->Order(), "NSSE");
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);

  // A stop forgets the ended streams: a seek then connects nothing.
  manager->SetPlayState(ePlayStateStopped);
  ASSERT_EQ(manager->SetTimePosition(0, 0), 0);
  EXPECT_EQ(manager->GetStreams()->Count(), 0);
}

TEST_F(PushManagerTest, ForwardedQueriesAndTheirDefaults) {
  // Before any source: the fallbacks.
  EXPECT_EQ(manager->GetTimeDuration(), -1);
  EXPECT_EQ(manager->GetTimePosition(), -1);
  EXPECT_EQ(manager->SetTimePosition(1, 0), -1);
  EXPECT_EQ(manager->GetBinDuration(), -1);
  EXPECT_EQ(manager->GetBinPosition(), -1);
  EXPECT_EQ(manager->SetBinPosition(1), -1);
  EXPECT_FALSE(manager->GetComments());
  EXPECT_FALSE(manager->GetURLInfo());
  EXPECT_EQ(manager->OnAction(SPoint{}, SInterAction{}), 0);
  EXPECT_FALSE(manager->IsFastStreamMode());
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(manager->SetURLInfo(UText("file.x")), -2);
  EXPECT_STREQ(manager->GetModuleName(), "MediaSimpleSplitterManager");
  EXPECT_EQ(manager->GetMainInterfaceID(), GID_IVelmoraSplitter);
  EXPECT_EQ(manager->GetModuleMerit(), 5000);

  // With a splitter that answers every facet: its answers.
  PluginSettings p;
  p.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek, GID_IVelmoraComments, GID_IVelmoraURLInfo,
              GID_IVelmoraMediaInteractivity, GID_IVelmoraFastStreamInfo};
  p.duration = 900;
  p.position = 30;
  p.binDuration = 5000;
  p.binPosition = 12;
  p.onActionResult = 7;
  p.fastMode = true;
  p.comments = "statistics";
  Var<FakePushSplitter> s(VelmoraNew<FakePushSplitter>(p));
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(s)});
  ASSERT_EQ(manager->SetSourceStream(source), 0);
  EXPECT_EQ(manager->GetTimeDuration(), 900);
  EXPECT_EQ(manager->GetTimePosition(), 30);
  EXPECT_EQ(manager->GetBinDuration(), 5000);
  EXPECT_EQ(manager->GetBinPosition(), 12);
  EXPECT_EQ(Utf8(manager->GetComments()), "statistics");
  EXPECT_EQ(Utf8(manager->GetURLInfo()), "statistics");
  EXPECT_EQ(manager->OnAction(SPoint{}, SInterAction{}), 7);
  EXPECT_TRUE(manager->IsFastStreamMode());
}

// The output streams: ", N frames" counts what went to each connected stream since the
// last new segment; fast streams are separated unless they are audio.
TEST_F(PushManagerTest, OutputStreamStatisticsAndSeparation) {
  Open({Sample(0), Sample(0), Sample(1)}, 1, /*fast=*/true);
  VSmartTArray<VVelmoraMediaStream> streams = manager->GetStreams();
  auto comments = [&](int i) {
    return Utf8(Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(streams->GetIndexed(i).get())
                    ->GetComments());
  };
  auto separated = [&](int i) {
    return Var<IVelmoraMediaStreamSeparateInfo, CVIDTemplate<GID_IVelmoraMediaStreamSeparateInfo>>::Query(
        streams->GetIndexed(i).get());
  };
  EXPECT_EQ(comments(0), ", 0 frames");
  EXPECT_TRUE(separated(0)->IsStreamSeparated());
  EXPECT_FALSE(separated(1)->IsStreamSeparated());  // audio of a fast stream
  EXPECT_TRUE(separated(1)->IsStreamNotBlocking());
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return Reads() >= 4; }));
  EXPECT_EQ(comments(0), ", 2 frames");
  EXPECT_EQ(comments(1), ", 1 frames");
  manager->SetBinPosition(0);  // no bin-seek facet: -1, no new segment
  splitter->settings.facets = {GID_IVelmoraStreamBinSeek};
  manager->SetBinPosition(0);
  const int reads = Reads();
  ASSERT_TRUE(WaitFor([&] { return Reads() > reads + 1; }));
  EXPECT_EQ(comments(0), ", 0 frames");

  // A stream of a stream that is not fast is always separated.
  Renew();
  Open({}, 1);
  streams = manager->GetStreams();
  EXPECT_TRUE(separated(1)->IsStreamSeparated());
}

// The registry makes the manager at index 1 of the splitter row, also by module name.
TEST_F(PushManagerTest, RegisteredAsTheSecondSplitterModule) {
  VVelmoraSplitter byIndex(VelmoraCreate, 1);
  ASSERT_TRUE(byIndex);
  EXPECT_TRUE(VVelmoraSimpleSplitterManager::Query(byIndex.Object()));
  VVelmoraSplitter byName = g_pGlobal->GetModuleByName<VVelmoraSplitter>("MediaSimpleSplitterManager");
  EXPECT_TRUE(VVelmoraSimpleSplitterManager::Query(byName.Object()));
}

}  // namespace
}  // namespace velmora::test
