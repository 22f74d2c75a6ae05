// The controller's video path on the fake chain: the working filter chain the filter
// stage receives, the video record, picture-in-picture, the guest stage and the speed
// mode; and the commands a caller drives an opened list with (play states, seeking,
// volume, pointer actions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora::test {
namespace {

// A video filter that does nothing; the chain names it.
class FakeVideoFilter
    : public CImplements1<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>,
                          CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int, int64_t, uint32_t) override { return 0; }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  VVelmoraMediaType GetDestMediaType() override { return {}; }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return {}; }
  int SetMuteMode(bool) override { return 0; }
  bool GetMuteMode() override { return false; }
};
typedef Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> VVideoFilter;

class FakeResizer
    : public CImplements1<IVelmoraMediaSmartResizer, CVIDTemplate<GID_IVelmoraMediaSmartResizer>, CVelmoraObject> {
 public:
  VVideoFilter first{VelmoraNew<FakeVideoFilter>()}, last{VelmoraNew<FakeVideoFilter>()},
      rotator{VelmoraNew<FakeVideoFilter>()};
  CallLog* log = nullptr;
  int SetScenario(int) override { return 0; }
  VVideoFilter GetFirstFilter() override { return first; }
  VVideoFilter GetLastFilter() override { return last; }
  VVideoFilter GetRotator() override { return rotator; }
  int SetOSD(IVelmoraComplexOSDFilter*) override { return 0; }
  int SetSyncInit(IVelmoraVideoRendererHWNDInit* target) override {
    if (log) log->Add(target ? "resizer.SetSyncInit(rendering)" : "resizer.SetSyncInit(null)");
    return 0;
  }
  int ManageCompressed() override { return 0; }
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit* init) override {
    if (log) log->Add(init ? "resizer.Init(" + std::to_string(init->video.Width()) + ")" : "resizer.Init(null)");
    return 0;
  }
};

// The on-screen display host: records what the controller tells it; OnActionHW answers
// `actionAnswer`.
class FakeOSD : public CImplements2<IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>,
                                    IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>,
                                    CVelmoraObject> {
 public:
  CallLog* log = nullptr;
  std::atomic<int> actionAnswer{1};
  void Rec(const std::string& s) {
    if (log) log->Add("osd." + s);
  }
  int OnHolded(bool held) override {
    Rec(held ? "OnHolded(1)" : "OnHolded(0)");
    return 0;
  }
  int IsHWMode() override { return 0; }
  int NotifyCaps(const SVideoRendererCAPS&) override {
    Rec("NotifyCaps()");
    return 0;
  }
  int NotifyDistortion(fixpoint<16>) override { return 0; }
  int UpdateRects() override {
    Rec("UpdateRects()");
    return 0;
  }
  int IsOSD() override { return 1; }
  int SetEventCallback(IVelmoraEventReceiver*) override { return 0; }
  int FileOpened() override {
    Rec("FileOpened()");
    if (onFileOpened) onFileOpened();
    return 0;
  }
  std::function<void()> onFileOpened;
  int GetActivitySilenceState() override { return 0; }
  int OnActionHW(SPoint, SInterAction) override {
    Rec("OnActionHW()");
    return actionAnswer;
  }
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit* init) override {
    Rec(init ? "Init(" + std::to_string(init->video.Width()) + ")" : "Init(null)");
    return 0;
  }
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int, int64_t, uint32_t) override { return 0; }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  VVelmoraMediaType GetDestMediaType() override { return {}; }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return {}; }
  int SetMuteMode(bool) override { return 0; }
  bool GetMuteMode() override { return false; }
};

class FakeProgressBar : public CImplements2<IMediaProgressBarFilter, CVIDTemplate<GID_IVelmoraObject>,
                                            IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>,
                                            CVelmoraObject> {
 public:
  int Reset(int, int) override { return 0; }
  int SetPosition(int64_t, int64_t) override { return 0; }
  int SetVolume(int) override { return 0; }
  int64_t GetRequestedPosition() override { return -1; }
  int GetRequestedVolume() override { return -1; }
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int, int64_t, uint32_t) override { return 0; }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  VVelmoraMediaType GetDestMediaType() override { return {}; }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return {}; }
  int SetMuteMode(bool) override { return 0; }
  bool GetMuteMode() override { return false; }
};

class FakePIP : public CImplements1<IVelmoraMobilePIP, CVIDTemplate<GID_IVelmoraMobilePIP>, CVelmoraObject> {
 public:
  int SetSync(IVelmoraMediaTransPlaybackSync*) override { return 0; }
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int, int64_t, uint32_t) override { return 0; }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
};

// A guest stage between converter and playback.
class FakeGuest
    : public CImplements1<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>, CVelmoraObject> {
 public:
  FakeStageState stage;
  int AddStream(IVelmoraMediaStream*) override { return 0; }
  int RemoveStream(IVelmoraDestMedia*) override { return 0; }
  int NewSegment() override { return 0; }
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override {
    stage.Rec("SetMediaGrabber", next ? VelmoraToObject(next) : nullptr);
    return 0;
  }
};

// The calls of the chain since the mark that start with one of the prefixes.
std::vector<std::string> CallsOf(FakeChain& chain, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& c : chain.Calls())
    for (const char* p : prefixes)
      if (c.rfind(p, 0) == 0) out.push_back(c);
  return out;
}

class VideoPath : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    resizer = VelmoraNew<FakeResizer>();
    osd = VelmoraNew<FakeOSD>();
    bar = VelmoraNew<FakeProgressBar>();
    s1 = VVideoFilter(VelmoraNew<FakeVideoFilter>());
    s2 = VVideoFilter(VelmoraNew<FakeVideoFilter>());
  }
  void ReleaseAll() override {
    ControllerTest::ReleaseAll();
    chain.script.streaming.Release();
    resizer.Release();
    osd.Release();
    bar.Release();
    s1.Release();
    s2.Release();
  }
  // Names the callers' objects in the chain's log.
  void NameAll() {
    resizer->log = osd->log = &chain.log;
    chain.names.Name(resizer->first.Object(), "first");
    chain.names.Name(resizer->last.Object(), "last");
    chain.names.Name(resizer->rotator.Object(), "rotator");
    chain.names.Name(resizer.Object(), "resizer");
    chain.names.Name(osd.Object(), "osd");
    chain.names.Name(bar.Object(), "bar");
    chain.names.Name(s1.Object(), "s1");
    chain.names.Name(s2.Object(), "s2");
  }
  VSmartArray Samples() {
    VSmartArray list(VelmoraCreate);
    list->Add(s1.Object());
    list->Add(s2.Object());
    return list;
  }
  static SVideoRendererHWNDInit Record(int width) {
    SVideoRendererHWNDInit r;
    r.video = r.picture = SRect{0, 0, width, 100};
    return r;
  }
  std::string LastFilterChain() {
    auto calls = CallsOf(chain, {"filter.SetFilterSamples("});
    return calls.empty() ? "" : calls.back();
  }

  Var<FakeResizer> resizer;
  Var<FakeOSD> osd;
  Var<FakeProgressBar> bar;
  VVideoFilter s1, s2;
};

TEST_F(VideoPath, TheWorkingChainFollowsItsInputsInOrder) {
  Make();
  NameAll();
  // Nothing set: an empty working chain.
  EXPECT_EQ(play->SetFilterSamples(nullptr), 0);
  EXPECT_EQ(LastFilterChain(), "filter.SetFilterSamples()");
  EXPECT_EQ(play->SetSmartResizer(resizer.get()), 0);
  EXPECT_EQ(play->SetOSD(osd.get()), 0);
  EXPECT_EQ(play->SetProgressBar(bar.get()), 0);
  VSmartArray samples = Samples();
  EXPECT_EQ(play->SetFilterSamples(samples.get()), 0);
  EXPECT_EQ(LastFilterChain(), "filter.SetFilterSamples(first,s1,s2,last,rotator,osd,bar)");
  // Post-processing goes behind the resizer's stages; pre-processing only to its own slot.
  VSmartArray post(VelmoraCreate);
  post->Add(s1.Object());
  EXPECT_EQ(play->SetPostProcessing(post.get()), 0);
  EXPECT_EQ(LastFilterChain(), "filter.SetFilterSamples(first,s1,s2,last,rotator,s1,osd,bar)");
  VSmartArray pre(VelmoraCreate);
  pre->Add(s2.Object());
  EXPECT_EQ(play->SetPreProcessing(pre.get()), 0);
  EXPECT_EQ(CallsOf(chain, {"filter.SetPreProcessing("}).back(), "filter.SetPreProcessing(s2)");
  EXPECT_EQ(LastFilterChain(), "filter.SetFilterSamples(first,s1,s2,last,rotator,s1,osd,bar)");
  // Removing the display takes it out of the chain and away from the playback stage.
  chain.ClearCalls();
  EXPECT_EQ(play->SetOSD(nullptr), 0);
  EXPECT_EQ(LastFilterChain(), "filter.SetFilterSamples(first,s1,s2,last,rotator,s1,bar)");
  EXPECT_EQ(CallsOf(chain, {"playback.SetOSD("}), std::vector<std::string>{"playback.SetOSD(null)"});
  EXPECT_EQ(CallsOf(chain, {"filter.SetSmartResizer("}), std::vector<std::string>{"filter.SetSmartResizer(resizer)"});
  // The sample list comes back as a copy.
  VSmartArray copy = play->ObtainFilterSamples();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), samples.get());
  EXPECT_EQ(copy->Count(), 2);
}

TEST_F(VideoPath, TheVideoRecordIsStoredAndReappliedAsThePartSays) {
  Make();
  NameAll();
  // Nothing stored: ReDraw answers 1 and touches nothing.
  EXPECT_EQ(play->ReDraw(SRect{}), 1);
  EXPECT_TRUE(CallsOf(chain, {"rendering.Init("}).empty());
  // A zero-width record is passed on but does not count as stored.
  SVideoRendererHWNDInit empty = Record(0);
  EXPECT_EQ(play->Init(&empty), 0);
  EXPECT_EQ(play->ReDraw(SRect{}), 1);
  // While stopped the record is stored and the display left alone.
  EXPECT_EQ(play->SetOSD(osd.get()), 0);
  SVideoRendererHWNDInit r = Record(640);
  EXPECT_EQ(play->Init(&r), 0);
  EXPECT_TRUE(CallsOf(chain, {"osd.Init("}).empty());
  // Init(null) keeps the stored record: ReDraw re-applies the 640 one.
  play->Init(nullptr);
  chain.ClearCalls();
  EXPECT_EQ(play->ReDraw(SRect{}), 0);
  EXPECT_EQ(CallsOf(chain, {"rendering.Init("}), std::vector<std::string>{"rendering.Init(640)"});
  // The next open gives the display the stored record, then says the file is open.
  chain.ClearCalls();
  OpenAndWait({"a"});
  // (The close of the nothing before it gives the display no record.)
  EXPECT_EQ(CallsOf(chain, {"osd."}),
            (std::vector<std::string>{"osd.Init(null)", "osd.NotifyCaps()", "osd.Init(640)", "osd.FileOpened()"}));
  // While playing, a new record reaches the display too, with its rectangles updated.
  chain.ClearCalls();
  SVideoRendererHWNDInit wide = Record(800);
  EXPECT_EQ(play->Init(&wide), 0);
  EXPECT_EQ(CallsOf(chain, {"osd.", "playback.TempBlockRendering"}),
            (std::vector<std::string>{"osd.Init(800)", "osd.UpdateRects()", "playback.TempBlockRendering(0)"}));
  // With a smart resizer the record goes through it, with the rendering stage as target.
  play->SetSmartResizer(resizer.get());
  chain.ClearCalls();
  EXPECT_EQ(play->Init(&wide), 0);
  EXPECT_EQ(CallsOf(chain, {"resizer.", "filter.ManageInit", "rendering.Init"}),
            (std::vector<std::string>{"resizer.SetSyncInit(rendering)", "resizer.Init(800)", "filter.ManageInit()"}));
}

// A host that hands the stored record again (the TV program's playback page after each
// repaint of its window, every ping) still has it applied, but only a new record is
// logged: the log of a playing channel does not grow by the repaints.
TEST_F(VideoPath, ARecordHandedAgainIsAppliedButLoggedOnce) {
  Make();
  NameAll();
  EXPECT_EQ(play->SetOSD(osd.get()), 0);
  auto initLines = [&] {
    int n = 0;
    for (const std::string& l : logger->Lines()) n += l.rfind("CVelmoraMobilePlay::Init ", 0) == 0;
    return n;
  };
  SVideoRendererHWNDInit r = Record(640);
  EXPECT_EQ(play->Init(&r), 0);
  EXPECT_EQ(initLines(), 2);
  OpenAndWait({"a"});
  logger->ClearLines();
  chain.ClearCalls();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(play->ReDraw(SRect{}), 0);
    SVideoRendererHWNDInit same = Record(640);
    EXPECT_EQ(play->Init(&same), 0);
  }
  EXPECT_EQ(initLines(), 0);
  EXPECT_EQ(CallsOf(chain, {"rendering.Init("}), std::vector<std::string>(6, "rendering.Init(640)"));
  EXPECT_EQ(CallsOf(chain, {"osd.Init("}), std::vector<std::string>(6, "osd.Init(640)"));
  // Another rectangle, or the same one turned, is new.
  SVideoRendererHWNDInit wide = Record(800);
  EXPECT_EQ(play->Init(&wide), 0);
  EXPECT_EQ(initLines(), 2);
  SVideoRendererHWNDInit turned = Record(800);
  turned.rotation = 1;
  EXPECT_EQ(play->Init(&turned), 0);
  EXPECT_EQ(initLines(), 4);
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::Init + osd: 0 rot: 1"));
  // No record at all is always told.
  play->Init(nullptr);
  EXPECT_EQ(initLines(), 6);
}

TEST_F(VideoPath, GuestPictureInPictureAndSpeedModes) {
  Make();
  NameAll();
  Var<FakeGuest> guest = VelmoraNew<FakeGuest>();
  guest->stage.Bind(&chain.log, &chain.names, "guest");
  chain.names.Name(guest.Object(), "guest");
  chain.ClearCalls();
  EXPECT_EQ(play->SetTransGuest(guest.get()), 0);
  EXPECT_EQ(CallsOf(chain, {"converter.SetMediaGrabber", "guest.SetMediaGrabber"}),
            (std::vector<std::string>{"converter.SetMediaGrabber(guest)", "guest.SetMediaGrabber(playback)"}));
  // The same guest again touches nothing; none puts the converter back before playback.
  chain.ClearCalls();
  EXPECT_EQ(play->SetTransGuest(guest.get()), 0);
  EXPECT_TRUE(chain.Calls().empty());
  EXPECT_EQ(play->SetTransGuest(nullptr), 0);
  EXPECT_EQ(CallsOf(chain, {"converter.SetMediaGrabber", "guest.SetMediaGrabber"}),
            (std::vector<std::string>{"guest.SetMediaGrabber(null)", "converter.SetMediaGrabber(playback)"}));

  // Picture-in-picture: the playback stage gets it and the filter stage leaves the second
  // picture alone; none only clears it.
  Var<FakePIP> pip = VelmoraNew<FakePIP>();
  chain.names.Name(pip.Object(), "pip");
  chain.ClearCalls();
  EXPECT_EQ(play->SetPIP(pip.get()), 0);
  EXPECT_EQ(CallsOf(chain, {"playback.SetPIP", "filter.SetPOP"}),
            (std::vector<std::string>{"playback.SetPIP(pip)", "filter.SetPOP(0)"}));
  chain.ClearCalls();
  EXPECT_EQ(play->SetPIP(nullptr), 0);
  EXPECT_EQ(CallsOf(chain, {"playback.SetPIP", "filter.SetPOP"}), std::vector<std::string>{"playback.SetPIP(null)"});

  const struct {
    ESpeedTroubleshootingMode mode;
    bool fast;
    std::vector<std::string> calls;
  } rows[] = {
      {eSpeedTroubleshootingSkipAll, false,
       {"source.SetTimeSeek(playback)", "decoder.SetTimeSeek(playback)", "playback.SetSpeedTroubleshootingMode(1)"}},
      {eSpeedTroubleshootingSkipDecoder, false,
       {"source.SetTimeSeek(null)", "decoder.SetTimeSeek(playback)", "playback.SetSpeedTroubleshootingMode(2)"}},
      {eSpeedTroubleshootingAsTheyCome, false,
       {"source.SetTimeSeek(null)", "decoder.SetTimeSeek(null)", "playback.SetSpeedTroubleshootingMode(3)"}},
      {eSpeedTroubleshootingSkipAll, true,
       {"source.SetTimeSeek(playback)", "decoder.SetTimeSeek(playback)", "playback.SetSpeedTroubleshootingMode(4)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.mode) * 10 + row.fast);
    chain.script.fastStream = row.fast;
    chain.ClearCalls();
    play->SetSpeedTroubleshootingMode(row.mode);
    EXPECT_EQ(chain.Calls(), row.calls);
  }
}

TEST_F(VideoPath, ListsAreEmptyWhileOpening) {
  chain.script.blockOpen = true;
  Make();
  VSmartArray list = UrlList({"a"});
  ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return chain.Source().InOpen(); }));
  VSmartArray sources = play->ObtainSources();
  ASSERT_TRUE(sources);
  EXPECT_EQ(sources->Count(), 0);
  VSmartArray files = play->ObtainFiles();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Count(), 0);
  EXPECT_EQ(play->GetTimeDuration(), -1);
  EXPECT_EQ(play->GetTimeSeekCapability(), 0);
  VSmartTArray<VVelmoraUserStreamInfo> streams = play->GetAudioStreams();
  ASSERT_TRUE(streams);
  EXPECT_EQ(streams->Count(), 0);
  chain.Source().Release();
}

TEST_F(VideoPath, TheOpenLastsUntilItsAnswerIsPosted) {
  // The display hears of the open file after the pending list is gone and before
  // FileOpened is posted: a caller who polls IsOpening must not see the open end there
  // (the player took that for an open that failed without an answer).
  Make();
  play->SetOSD(osd.get());
  std::atomic<int> seen{-1};
  osd->onFileOpened = [&] {
    seen = Impl()->IsOpening() ? 1 : 0;
    EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_FileOpened));
  };
  OpenAndWait({"a"});
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(Got(*receiver, GID_IVelmoraMediaEvent_FileOpened));
  osd->onFileOpened = nullptr;
}

// ---- Commands ----

using Commands = VideoPath;

TEST_F(Commands, PlayStatesAreRefusedOrPassedOnAsTheTableSays) {
  Make();
  NameAll();
  play->SetOSD(osd.get());
  // Nothing open: play is refused, and the state reaches the flags and the display.
  chain.ClearCalls();
  EXPECT_EQ(play->SetPlayState(ePlayStatePlaying), -1);
  EXPECT_TRUE(CallsOf(chain, {"source.SetPlayState", "playback.SetPlayState"}).empty());
  EXPECT_EQ(CallsOf(chain, {"osd.OnHolded"}), std::vector<std::string>{"osd.OnHolded(0)"});
  OpenAndWait({"a"});
  const struct {
    EPlayState state;
    int result;
    std::vector<std::string> calls;  // the source's and playback's play states
  } rows[] = {
      {ePlayStatePaused, 0, {"source.SetPlayState(12)", "playback.SetPlayState(1)"}},
      {ePlayStatePaused, -1, {}},
      {ePlayStateHeld, 0, {"source.SetPlayState(12)", "playback.SetPlayState(3)"}},
      {ePlayStateHeld, -1, {}},
      {ePlayStateBuffering, 0, {"source.SetPlayState(13)", "playback.SetPlayState(4)"}},
      {ePlayStateBuffering, -1, {}},
      {ePlayStatePlaying, 0, {"source.SetPlayState(13)", "playback.SetPlayState(2)"}},
      {ePlayStateRender, 0, {"playback.SetPlayState(5)"}},
      {EPlayState(7), -1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.state));
    chain.ClearCalls();
    EXPECT_EQ(play->SetPlayState(row.state), row.result);
    EXPECT_EQ(CallsOf(chain, {"source.SetPlayState", "playback.SetPlayState", "buffer.SetPlayState"}), row.calls);
    // Only the hold is a hold for the display.
    EXPECT_EQ(CallsOf(chain, {"osd.OnHolded"}),
              std::vector<std::string>{row.state == ePlayStateHeld ? "osd.OnHolded(1)" : "osd.OnHolded(0)"});
  }
  // Stop closes and answers -1 all the same.
  EXPECT_EQ(play->SetPlayState(ePlayStateStopped), -1);
  EXPECT_EQ(play->GetPlayState(), ePlayStateStopped);
}

TEST_F(Commands, PlayWhileOpeningIsPassedOnAndTheStateIsOpening) {
  chain.script.blockOpen = true;
  Make();
  VSmartArray list = UrlList({"a"});
  ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return chain.Source().InOpen(); }));
  chain.ClearCalls();
  EXPECT_EQ(play->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(CallsOf(chain, {"playback.SetPlayState"}), std::vector<std::string>{"playback.SetPlayState(2)"});
  EXPECT_EQ(play->GetPlayState(), ePlayStateOpening);
  chain.Source().Release();
}

TEST_F(Commands, SeeksGoThroughTheChainAndKeepThePriorState) {
  Make();
  // Nothing open: refused, nothing changed.
  chain.ClearCalls();
  EXPECT_EQ(play->SetTimePosition(10000000, 0), -1);
  EXPECT_EQ(play->SeekAction(nullptr), -1);
  EXPECT_TRUE(chain.Calls().empty());

  // With a source: a negative time is 0; paused stays paused.
  Var<FakeStreamingManager> streaming = VelmoraNew<FakeStreamingManager>();
  chain.script.streaming = streaming.Object();
  OpenAndWait({"a"});
  ASSERT_EQ(play->SetPlayState(ePlayStatePaused), 0);
  chain.ClearCalls();
  EXPECT_EQ(play->SetTimePosition(-5, 0), 0);
  EXPECT_EQ(CallsOf(chain, {"source.SetTimePosition"}), std::vector<std::string>{"source.SetTimePosition(0,0)"});
  // The source passes through the new segment and is paused (its reader idle) before the
  // action moves it; it is woken last.
  const std::vector<std::string> expected = {
      "source.SetPlayState(6)",   "buffer.SetPlayState(6)",      "decoder.SetPlayState(6)",
      "playback.SetPlayState(6)", "source.SetPlayState(1)",      "buffer.SetPlayState(1)",
      "decoder.SetPlayState(1)",  "playback.NewSegment()",       "buffer.Flush()",
      "source.SetTimePosition(0,0)", "playback.SetPlayState(1)", "decoder.SetPlayState(2)",
      "buffer.SetPlayState(2)",   "source.SetPlayState(2)"};
  EXPECT_EQ(CallsOf(chain, {"source.SetPlayState", "buffer.SetPlayState", "decoder.SetPlayState",
                            "playback.SetPlayState", "playback.NewSegment", "buffer.Flush", "source.SetTimePosition"}),
            expected);
  EXPECT_EQ(play->GetPlayState(), ePlayStatePaused);
}

TEST_F(Commands, AnEndTheSourceSentBeforeASeekDoesNotFinishThePlayback) {
  Make();
  Var<FakeStreamingManager> streaming = VelmoraNew<FakeStreamingManager>();
  chain.script.streaming = streaming.Object();
  OpenAndWait({"a"});
  // The source's end of the old position waits in the event queue while the seek runs,
  // and arrives after it.
  chain.Events().Hold();
  chain.Source().Post(MakeEvent(GID_IVelmoraMediaEvent_PlaybackFinished).get());
  ASSERT_EQ(play->SetTimePosition(20000000, 0), 0);
  chain.Events().Release();
  // An end sent after the seek belongs to the new position; the queue keeps the order,
  // so once it arrived the old one was dealt with.
  chain.Source().Post(MakeEvent(GID_IVelmoraMediaEvent_PlaybackFinished).get());
  ASSERT_TRUE(WaitFor([&] { return Got(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished), 1);
  for (auto& e : receiver->Events()) {
    if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) {
      EXPECT_EQ(e.sign.get(), sign.get());
    }
  }
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::PlaybackFinished of a position left by a seek: dropped"));
}

TEST_F(Commands, PointerActionsGoToTheChainThroughTheDisplayGate) {
  Make();
  NameAll();
  chain.ClearCalls();
  // Without a display the chain's manager answers (the fake answers 0).
  EXPECT_EQ(play->OnAction(SPoint{1, 2}, SInterAction(3, 1)), 0);
  EXPECT_TRUE(CallsOf(chain, {"osd."}).empty());
  // The display keeps what it takes (anything but 1): its answer is the result.
  play->SetOSD(osd.get());
  osd->actionAnswer = 5;
  EXPECT_EQ(play->OnAction(SPoint{1, 2}, SInterAction(4, 1)), 5);
  osd->actionAnswer = 1;
  EXPECT_EQ(play->OnAction(SPoint{1, 2}, SInterAction(4, 1)), 0);
  EXPECT_EQ(CallsOf(chain, {"osd.OnActionHW"}).size(), 2u);
  // Volume outside 0 to 100 reaches nothing.
  chain.ClearCalls();
  EXPECT_EQ(play->SetVolume(101), -1);
  EXPECT_EQ(play->SetVolume(-1), -1);
  EXPECT_TRUE(CallsOf(chain, {"playback.SetVolume"}).empty());
}

// A playback stage that never reports the new segment waiting: the seek polls it 100
// times, 10 ms apart, on the caller's thread, and then goes on.
TEST_F(Commands, ASeekGoesOnAfterAHundredPollsOfTheNewSegment) {
  Var<FakeStreamingManager> streaming = VelmoraNew<FakeStreamingManager>();
  chain.script.streaming = streaming.Object();  // a current source to seek
  Make();
  OpenAndWait({"a"});
  chain.script.newSegmentWaiting = false;
  chain.Playback().polls = 0;
  chain.ClearCalls();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(play->SetTimePosition(20000000, 0), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(chain.Playback().polls.load(), 100);
  // The sleeps are a lower bound: the caller waited at least the second.
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  std::printf("a seek whose new segment never waits held the caller %lld ms\n",
              (long long)std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  EXPECT_EQ(CallsOf(chain, {"source.SetTimePosition"}),
            std::vector<std::string>{"source.SetTimePosition(20000000,0)"});
}

TEST_F(Commands, PressesGoToTheChainFirstAndItsSyncAnswerResyncs) {
  Make();
  NameAll();
  // A press is offered with 0x100 added; taken (non-zero), nothing else hears it.
  chain.script.interPressAnswer = 9;
  play->SetOSD(osd.get());
  chain.ClearCalls();
  EXPECT_EQ(play->OnAction(SPoint{1, 2}, SInterAction(3, 1)), 9);
  EXPECT_EQ(CallsOf(chain, {"inter.OnAction", "osd.OnActionHW"}), std::vector<std::string>{"inter.OnAction(3,257)"});
  // Left (0): the display decides; it leaves it (1), so the chain gets the plain press.
  chain.script.interPressAnswer = 0;
  chain.script.interAnswer = 0x7FFFFC18;
  chain.ClearCalls();
  EXPECT_EQ(play->OnAction(SPoint{1, 2}, SInterAction(3, 1)), 0x7FFFFC18);
  EXPECT_EQ(CallsOf(chain, {"inter.OnAction", "osd.OnActionHW", "playback.NewSegment"}),
            (std::vector<std::string>{"inter.OnAction(3,257)", "osd.OnActionHW()", "inter.OnAction(3,1)",
                                      "playback.NewSegment()"}));
}

// The operations that pass one stage's answer on, with nothing open and while playing:
// each reaches its stage (the fakes answer numbers of their own) and none needs a list.
TEST_F(Commands, PassThroughOperationsAnswerAlikeOpenOrNot) {
  Make();
  const struct {
    const char* name;
    std::function<int64_t()> call;
    int64_t answer;
  } rows[] = {
      {"SetCantRenderCallback", [&] { return play->SetCantRenderCallback(nullptr); }, 4},
      {"SetCantSplitCallback", [&] { return play->SetCantSplitCallback(nullptr); }, 5},
      {"SetDataLackParams", [&] { return play->SetDataLackParams(1, 2); }, 3},
      {"NextFrame", [&] { return play->NextFrame(); }, 1},
      {"Sync", [&] { return play->Sync(); }, 0},
      {"TempBlockRendering", [&] { return play->TempBlockRendering(true); }, 0},
      {"ClearFrame", [&] { return play->ClearFrame(SRGBColor{}, true); }, 0},
      {"ForceRenderer", [&] { return play->ForceRenderer(nullptr); }, 0},
      {"UpdateRenderer", [&] { return play->UpdateRenderer(); }, 0},
      {"DisplayChanged", [&] { return play->DisplayChanged(); }, 0},
      {"GetVolume", [&] { return play->GetVolume(); }, 100},
      {"FrameSkipped", [&] { return Impl()->FrameSkipped(); }, 0},
      {"GetSkipPosition", [&] { return Impl()->GetSkipPosition(); }, 0},
      {"GetTimePosition", [&] { return play->GetTimePosition(); }, 123},
      {"IsVideo", [&] { return int64_t(play->IsVideo()); }, 0},
      {"SetQualityResourceManager", [&] { return play->SetQualityResourceManager(nullptr); }, 0},
  };
  chain.script.playbackPosition = 123;
  for (const bool open : {false, true}) {
    if (open) OpenAndWait({"a"});
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (open ? " playing" : " nothing open"));
      EXPECT_EQ(row.call(), row.answer);
    }
  }
  // Reaching the stages: a step and the skip facet's answers came from the playback stage.
  EXPECT_EQ(CallsOf(chain, {"playback.NextFrame"}).size(), 2u);
  EXPECT_EQ(CallsOf(chain, {"playback.TempBlockRendering"}).size(), 2u);
  // The lists while playing: the fake source has no current sources, so all are empty.
  for (VSmartArray list : {play->ObtainFiles(), play->ObtainSources(), play->ObtainDecoders(),
                           play->ObtainRenderers(), play->ObtainFilters()}) {
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 0);
  }
  EXPECT_EQ(play->GetTimeSeekCapability(), 2);
}

}  // namespace
}  // namespace velmora::test
