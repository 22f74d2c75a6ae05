// The decoding stage: one decoder manager per stream with its settings copy, the
// can't-render loop, re-targeting, statistics text and capture against a recording muxer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/Engine/Media/Decoding/DecodingStageFixture.h"

namespace velmora::test {
namespace {

// The fakes log their calls by name, so one comparison fixes both which parts a manager gets and
// their order: the sync, callback, next stage, skip manager and settings must be in place before
// RenderStream runs.
TEST_F(DecodingStageTest, AddStreamHandsEachManagerTheStagePartsInOrder) {
  // next and skip are raw pointers that the test still compares and clears at the end, so the two
  // Var holders keep a reference of the test's own beside whatever the stage holds.
  auto next = VelmoraNew<FakeGrabber>();
  auto skip = VelmoraNew<FakeSkipManager>();
  Var<FakeGrabber> nextHeld(next);
  Var<FakeSkipManager> skipHeld(skip);
  stage->SetMediaGrabber(next);
  stage->SetCantRenderCallback(callback.get());
  // SetTimeSeek belongs to another interface of the same stage, so it is reached through Facet and
  // not through the stage pointer.
  Facet<IVelmoraSkipToUser, GID_IVelmoraSkipToUser>()->SetTimeSeek(skip);

  // A null stream is refused before a manager is created, which the factory's count of 0 shows.
  EXPECT_EQ(stage->AddStream(nullptr), kMediaFailed);
  EXPECT_EQ(managers->Count(), 0u);

  ASSERT_EQ(stage->AddStream(Video()), kMediaOK);
  ASSERT_EQ(stage->AddStream(Audio()), kMediaOK);
  auto first = Manager(0), second = Manager(1);
  EXPECT_EQ(first->calls, (std::vector<std::string>{"SetSync", "SetCantRenderCallback", "SetMediaGrabber",
                                                      "SetTimeSeek", "SetSettings", "RenderStream"}));
  // The cast picks the interface part of the fake. Its address can differ from that of the whole
  // object, so like is compared with like.
  EXPECT_EQ(first->next.get(), static_cast<IVelmoraMediaGrabber*>(next));
  EXPECT_EQ(first->callback.get(), static_cast<IVelmoraCantRenderStreamCallback*>(callback.get()));
  EXPECT_EQ(first->skip.get(), static_cast<IVelmoraSkipManager*>(skip));
  // One capture clock, made with the stage, shared by all its managers.
  ASSERT_EQ(syncs->Count(), 1u);
  EXPECT_EQ(first->sync.get(), static_cast<IVelmoraMediaDecoderManagerSync*>(syncs->Last().get()));
  EXPECT_EQ(second->sync.get(), first->sync.get());

  // GetDecoders is a copy: same managers, same order, its own array.
  VSmartTArray<VVelmoraMediaDecoderManager> copy = stage->GetDecoders();
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->TGetIndexed(0).get(), static_cast<IVelmoraMediaDecoderManager*>(first.get()));
  EXPECT_EQ(copy->TGetIndexed(1).get(), static_cast<IVelmoraMediaDecoderManager*>(second.get()));
  // Emptying the returned array is the proof: with a shared array the next count would be 0
  // instead of 2.
  copy->Clean();
  EXPECT_EQ(stage->GetDecoders()->Count(), 2);
  next->Clear();
}

// Streams added one after another; the mode each manager's settings copy carries.
struct LightRow {
  const char* name;
  bool light;
  uint32_t stageMode;
  std::string kinds;  // v video, a audio, x video whose rendering fails
  // Expected m_nMode for the managers in order of creation. A refused stream has an entry too,
  // because its manager gets the settings before it renders.
  std::vector<uint32_t> modes;
};

// With the light rule on, the first accepted video gets 0, the second 1, and audio and later
// videos keep the stage's mode. For "avav" with stage mode 2 that gives 2, 0, 2, 1. In "xvv" the
// refused video had 0, so the next one still counts as first and gets 0 again, then comes 1.
TEST_F(DecodingStageTest, SettingsCopiesFollowTheSecondVideoLightRule) {
  const LightRow rows[] = {
      {"light: first video 0, second 1, third and later the stage's", true, 2, "vvvv", {0, 1, 2, 2}},
      {"light: audio keeps the stage's mode wherever it comes", true, 2, "avav", {2, 0, 2, 1}},
      {"light: a refused video stream does not count", true, 2, "xvv", {0, 0, 1}},
      {"light, stage mode 1: first video still decodes everything", true, 1, "vv", {0, 1}},
      {"no light: every stream the stage's mode", false, 1, "vva", {1, 1, 1}},
  };
  for (const LightRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new stage for each row starts the video count afresh. The manager factory lives on across
    // rows, hence the index kept in before.
    stage = VVelmoraMediaTransDecoder(VelmoraCreate);
    SVelmoraDecoderSettings s;
    s.m_nMode = row.stageMode;
    s.m_bSecondVideoLight = row.light;
    s.m_bExtra = true;
    s.m_pExcludedCodecs = Names({u"Mpeg4DEC"});
    stage->SetSettings(s);
    const size_t before = managers->Count();
    for (char k : row.kinds) {
      // The failing answer must be queued before AddStream, because the manager is created and
      // rendered inside that call.
      if (k == 'x') scripts.push_back({kMediaFailed});
      stage->AddStream(k == 'a' ? Audio() : Video());
    }
    std::vector<uint32_t> modes;
    auto all = managers->All();
    for (size_t i = before; i < all.size(); ++i) {
      // One settings call per manager is expected, and the assertion also guards the index 0 read
      // below.
      ASSERT_EQ(all[i]->settings.size(), 1u);
      const SVelmoraDecoderSettings& got = all[i]->settings[0];
      modes.push_back(got.m_nMode);
      EXPECT_TRUE(got.m_bExtra && got.m_bSecondVideoLight == row.light);
      // Comparing the pointers shows that the copies share one list of excluded codecs, while the
      // mode differs from manager to manager.
      EXPECT_EQ(got.m_pExcludedCodecs.get(), s.m_pExcludedCodecs.get());
    }
    EXPECT_EQ(modes, row.modes);
  }
}

// One AddStream call per row. The two queues script the manager and the callback, and the last
// four fields say what must come out.
struct CantRenderRow {
  const char* name;
  std::deque<int> renders;   // the manager's RenderStream answers (then 0)
  bool callback;
  std::deque<int> answers;   // the callback's answers (then 18)
  int last = kCantRenderImpossible;
  int result;
  // Whether the manager is in GetDecoders afterwards. This does not follow from the sign of the
  // result: an ignored stream answers 16 and is dropped, while a callback answer of 5 keeps it.
  bool kept;
  // Counts the first attempt as well, so three retries make 4.
  int renderCalls;
  int callbackCalls;
};

// A negative render result asks the callback, except kMediaDeclined, which is returned at once.
// Retry renders again, ignore and impossible end with fixed results, and another answer is
// returned as it is, its sign deciding whether the manager stays. In the row with endless retries
// the manager renders once and then three times more; the fourth retry answer is no longer
// followed and the result is kMediaCannotRender, with 4 calls on both sides.
TEST_F(DecodingStageTest, CantRenderLoopAnswersAndItsBound) {
  const CantRenderRow rows[] = {
      {"no callback: the manager's failure", {-7}, false, {}, 18, -7, false, 1, 0},
      {"render again, then success", {-1}, true, {kCantRenderRetry}, 18, 0, true, 2, 1},
      {"ignore: 16 and nothing kept", {-1}, true, {kCantRenderIgnore}, 18, 16, false, 1, 1},
      {"cannot render: -31", {-1}, true, {kCantRenderImpossible}, 18, kMediaCannotRender, false, 1, 1},
      {"video refused by the settings asks nobody", {kMediaDeclined}, true, {}, 18, kMediaDeclined, false, 1, 0},
      {"another success value of the callback keeps the manager", {-1}, true, {5}, 18, 5, true, 1, 1},
      {"another failure of the callback is the result", {-1}, true, {-9}, 18, -9, false, 1, 1},
      {"a positive render result is success", {3}, true, {}, 18, 3, true, 1, 0},
      {"render again stops after three tries", {-1, -1, -1, -1, -1}, true, {}, kCantRenderRetry,
       kMediaCannotRender, false, 4, 4},
      {"a retry that fails with -30 ends the loop", {-1, kMediaDeclined}, true, {kCantRenderRetry}, 18,
       kMediaDeclined, false, 2, 1},
  };
  for (const CantRenderRow& row : rows) {
    SCOPED_TRACE(row.name);
    stage = VVelmoraMediaTransDecoder(VelmoraCreate);
    callback = VelmoraNew<FakeCantRenderStream>();
    callback->answers = row.answers;
    callback->last = row.last;
    // The fake callback exists even in the row that does not install it, so its call count can
    // still be checked to be 0.
    stage->SetCantRenderCallback(row.callback ? callback.get() : nullptr);
    scripts.push_back(row.renders);
    FakeStream* s = Video();
    EXPECT_EQ(stage->AddStream(s), row.result);
    // The factory's list still gives access to the manager when the stage has dropped it, so its
    // calls can be counted in the failing rows too.
    auto m = managers->Last();
    EXPECT_EQ(int(std::count(m->calls.begin(), m->calls.end(), "RenderStream")), row.renderCalls);
    EXPECT_EQ(int(callback->Calls().size()), row.callbackCalls);
    EXPECT_EQ(stage->GetDecoders()->Count(), row.kept ? 1 : 0);
    // The callback is told the types the stream offers.
    for (auto& told : callback->Calls()) {
      ASSERT_EQ(told.size(), 1u);
      // Checked by identity: the callback sees the very type object the stream offers.
      EXPECT_EQ(told[0].get(), s->supported[0].get());
    }
  }
}

// Managers are matched by identity within one stage. The one of the other stage is refused, and so
// is a second removal of the same manager, since the first took it out.
TEST_F(DecodingStageTest, RemoveStreamTakesOnlyItsOwnManagers) {
  ASSERT_EQ(stage->AddStream(Video()), 0);
  ASSERT_EQ(stage->AddStream(Audio()), 0);
  VVelmoraMediaTransDecoder other(VelmoraCreate);
  ASSERT_EQ(other->AddStream(Video()), 0);
  // The factory numbers managers across stages: 0 and 1 belong to stage, 2 to other.
  auto mine = Manager(0), foreign = Manager(2);

  EXPECT_EQ(stage->RemoveStream(nullptr), kMediaFailed);
  EXPECT_EQ(stage->RemoveStream(foreign.get()), kMediaFailed);
  EXPECT_EQ(stage->RemoveStream(mine.get()), kMediaOK);
  EXPECT_EQ(stage->RemoveStream(mine.get()), kMediaFailed);
  VSmartTArray<VVelmoraMediaDecoderManager> left = stage->GetDecoders();
  ASSERT_EQ(left->Count(), 1);
  EXPECT_EQ(left->TGetIndexed(0).get(), static_cast<IVelmoraMediaDecoderManager*>(Manager(1).get()));
  EXPECT_EQ(other->GetDecoders()->Count(), 1);
}

TEST_F(DecodingStageTest, LaterCallsRetargetExistingManagersButTheCallbackOnlyNewOnes) {
  ASSERT_EQ(stage->AddStream(Video()), 0);
  auto first = Manager(0);
  // Drops the calls made by AddStream, so the list below holds just what the later setters pass
  // on.
  first->calls.clear();

  Var<FakeGrabber> next(VelmoraNew<FakeGrabber>());
  Var<FakeSkipManager> skip(VelmoraNew<FakeSkipManager>());
  stage->SetMediaGrabber(next);
  // The manager keeps its old next stage, but the stage itself now holds null, which the manager
  // added at the end of the test shows.
  stage->SetMediaGrabber(nullptr);  // not passed on
  Facet<IVelmoraSkipToUser, GID_IVelmoraSkipToUser>()->SetTimeSeek(skip);
  SVelmoraDecoderSettings s;
  s.m_nMode = kDecoderModeKeyOnly;
  s.m_bSecondVideoLight = true;  // the rule is for new streams; existing ones get the stage's copy
  s.m_bNoVideo = true;
  stage->SetSettings(s);
  stage->SetCantRenderCallback(callback.get());
  // Unlike the next stage, a null skip manager does reach the manager, so SetTimeSeek appears
  // twice in the list and skip ends up empty.
  Facet<IVelmoraSkipToUser, GID_IVelmoraSkipToUser>()->SetTimeSeek(nullptr);  // null is passed on

  EXPECT_EQ(first->calls,
            (std::vector<std::string>{"SetMediaGrabber", "SetTimeSeek", "SetSettings", "SetTimeSeek"}));
  EXPECT_EQ(first->next.get(), static_cast<IVelmoraMediaGrabber*>(next.get()));
  EXPECT_FALSE(first->skip);
  // The first entry came with AddStream, the second from SetSettings. The second carries the
  // stage's mode unchanged although this is the first video and the light flag is set.
  ASSERT_EQ(first->settings.size(), 2u);
  EXPECT_EQ(first->settings[1].m_nMode, kDecoderModeKeyOnly);
  EXPECT_TRUE(first->settings[1].m_bNoVideo);
  // The callback was installed after this manager was made, and it is not handed on later.
  EXPECT_FALSE(first->callback);

  ASSERT_EQ(stage->AddStream(Audio()), 0);
  auto second = Manager(1);
  EXPECT_EQ(second->callback.get(), static_cast<IVelmoraCantRenderStreamCallback*>(callback.get()));
  EXPECT_FALSE(second->next);  // the stage's next stage is null again
}

TEST_F(DecodingStageTest, NewSegmentResetsTheCaptureClockAndForwards) {
  // The clock is reset even with nothing to forward to, so after two calls there are two resets
  // but one forwarded segment.
  EXPECT_EQ(stage->NewSegment(), kMediaOK);  // no next stage
  EXPECT_EQ(syncs->Last()->resets, 1);
  Var<FakeGrabber> next(VelmoraNew<FakeGrabber>());
  stage->SetMediaGrabber(next);
  EXPECT_EQ(stage->NewSegment(), kMediaOK);
  EXPECT_EQ(syncs->Last()->resets, 2);
  EXPECT_EQ(next->NewSegments(), 1);
}

// Bracketed text has two sources. A codec's own comments follow its name after a space, as in
// "FAADDecoder [...]"; the manager's comments follow without one, as in "H264Decoder2[...]". An
// empty source adds no brackets, and a manager without a codec is listed as Hollow.
TEST_F(DecodingStageTest, StatisticsTextIsExact) {
  EXPECT_EQ(StageComments(), "Decoders:\r\n");

  auto codec = RegisterFakeCodec(*registry, Codec("H264Decoder2", {}));
  FakeCodecScript audio = Codec("FAADDecoder", {});
  audio.comments = u"fps: 43.0 kbps: 128";
  auto aac = RegisterFakeCodec(*registry, audio);
  // The index picks a codec by order of registration, so H264Decoder2 has to be registered first.
  VVelmoraMediaCodec h264(VelmoraCreate, 0), faad(VelmoraCreate, 1);
  ASSERT_TRUE(h264 && faad);

  for (int i = 0; i < 3; ++i) ASSERT_EQ(stage->AddStream(i == 1 ? Audio() : Video()), 0);
  // The fake managers pick no codec themselves, so the test sets codec and comments directly.
  Manager(0)->codec = h264;
  Manager(0)->comments = u"fps: 25.0 kbps: 300";
  Manager(1)->codec = faad;
  Manager(2)->comments = u"raw";  // passed through undecoded
  const std::string lines =
      "  0.H264Decoder2[fps: 25.0 kbps: 300]\r\n"
      "  1.FAADDecoder [fps: 43.0 kbps: 128]\r\n"
      "  2.Hollow[raw]\r\n";
  EXPECT_EQ(StageComments(), "Decoders:\r\n" + lines);

  // Binding a capture while stopped changes the heading and leaves the manager lines as they were.
  ASSERT_EQ(StartCapturing(output, muxer), kMediaOK);  // stopped: bound, not running
  EXPECT_EQ(StageComments(), "Decoders (capturing):\r\n" + lines);
}

// The muxer calls of one whole capture run and stop.
const std::vector<std::string> kRun = {"SetCaptureOutput", "StartCaptureFile", "BeginCaptureData"};
const std::vector<std::string> kStop = {"EndCaptureFile", "SetCaptureOutput(null)"};

// Takes a by value, so the constant lists passed in stay unchanged for later comparisons.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(DecodingStageTest, CaptureFollowsThePlayStates) {
  scripts = {{0}, {0}, {0}};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(stage->AddStream(Video()), 0);
  // Manager 1 refuses the muxer, so Manager 2 must get stream number 1 and not 2; the muxer sees 0
  // and 1 without a gap.
  Manager(1)->captureResult = -4;  // skipped; the next one keeps the numbering consecutive

  ASSERT_EQ(StartCapturing(output, muxer), kMediaOK);
  SetPlayState(ePlayStateRender);  // 0 -> 5: nothing yet
  EXPECT_TRUE(muxer->Calls().empty());
  SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(muxer->Calls(), kRun);
  EXPECT_EQ(output->positions, std::vector<int64_t>{0});  // rewound before the file starts
  EXPECT_EQ(Manager(0)->captureStream, 0);
  EXPECT_EQ(Manager(2)->captureStream, 1);
  EXPECT_EQ(Manager(0)->captureMuxer.get(), static_cast<IVelmoraMediaSimpleMuxer*>(muxer.get()));

  SetPlayState(ePlayStatePaused);  // 2 -> 1 and back: the capture just runs on
  SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(muxer->Calls(), kRun);
  EXPECT_EQ(PlayState(), ePlayStatePlaying);

  SetPlayState(ePlayStateStopped);
  EXPECT_EQ(muxer->Calls(), Cat(kRun, kStop));
  EXPECT_FALSE(Manager(0)->captureMuxer);
  EXPECT_EQ(StageComments().rfind("Decoders:\r\n", 0), 0u);  // the binding is gone
  // The stop removed the binding, so playing again must leave the muxer's call list as it was.
  SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(muxer->Calls(), Cat(kRun, kStop));  // a stop ends it for good
  // The managers were never told a play state.
  for (const std::string& c : Manager(0)->calls) EXPECT_NE(c, "SetPlayState");
}

struct CaptureRow {
  const char* name;
  EPlayState state;
  bool flag;
  // Muxer answers by call name. Calls that are not listed succeed, as the rows with an empty map
  // show.
  std::map<std::string, int> failures;
  int result;
  std::vector<std::string> calls;
  bool managersStopped;
};

// An answer other than 0 ends the start at that call, runs the stop calls and is returned
// unchanged. With StartCaptureFile at -6, BeginCaptureData is not reached. With BeginCaptureData
// at 2 the whole run is followed by the stop, although 2 is positive.
TEST_F(DecodingStageTest, CaptureStartAnswersAndFailures) {
  const std::vector<std::string> flagged = {"SetCaptureOutput", "StartCaptureFile", "ApplyCaptureFlag",
                                            "BeginCaptureData"};
  const CaptureRow rows[] = {
      {"playing: runs at once", ePlayStatePlaying, false, {}, 0, kRun, false},
      {"paused counts as started", ePlayStatePaused, false, {}, 0, kRun, false},
      {"the flag asks the muxer once", ePlayStatePlaying, true, {}, 0, flagged, false},
      {"a muxer failure stops everything", ePlayStatePlaying, false, {{"StartCaptureFile", -6}}, -6,
       Cat({"SetCaptureOutput", "StartCaptureFile"}, kStop), true},
      {"a positive answer at the end is no success either", ePlayStatePlaying, false, {{"BeginCaptureData", 2}}, 2,
       Cat(kRun, kStop), true},
      {"output refused", ePlayStatePlaying, false, {{"SetCaptureOutput", -1}}, -1, Cat({"SetCaptureOutput"}, kStop),
       true},
  };
  for (const CaptureRow& row : rows) {
    SCOPED_TRACE(row.name);
    stage = VVelmoraMediaTransDecoder(VelmoraCreate);
    // A new muxer per row keeps the recorded calls and the scripted failures of one row out of the
    // next.
    muxer = VelmoraNew<FakeCaptureMuxer>();
    muxer->results = row.failures;
    ASSERT_EQ(stage->AddStream(Video()), 0);
    auto m = managers->Last();
    SetPlayState(row.state);
    EXPECT_EQ(StartCapturing(output, muxer, row.flag), row.result);
    EXPECT_EQ(muxer->Calls(), row.calls);
    // After a failed start the managers must be told to stop once; a running capture has had no
    // such call.
    const long stops = std::count(m->calls.begin(), m->calls.end(), "StopCapturing");
    EXPECT_EQ(stops, row.managersStopped ? 1 : 0);
  }
}

TEST_F(DecodingStageTest, CaptureWithoutMuxerModuleAnswersOneAndNeverWrites) {
  // Empties the muxer's registry row, so a stage that is given no muxer cannot create one either.
  registry->SetRow(GID_IVelmoraMediaXMuxer, {});
  ASSERT_EQ(stage->AddStream(Video()), 0);
  EXPECT_EQ(StartCapturing(nullptr, muxer), kMediaFailed);
  // While stopped, the missing muxer does not matter yet, so binding succeeds. The same call
  // during play needs one at once and answers kMediaUnchecked.
  EXPECT_EQ(StartCapturing(output, nullptr), kMediaOK);  // stopped
  SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(StartCapturing(output, nullptr), kMediaUnchecked);
  EXPECT_EQ(Manager(0)->captureStream, -1);
  // The output must not even be rewound when there is no muxer to write to it.
  EXPECT_TRUE(output->positions.empty());

  // A muxer module at 221 is taken when none is given; a stage that goes away ends its capture.
  registry->SetRow(GID_IVelmoraMediaXMuxer, {Fixed(muxer->QueryInterfaceID(GID_IVelmoraObject))});
  // The stage is still playing, so the capture runs at once; the earlier attempt without a muxer
  // does not block it.
  EXPECT_EQ(StartCapturing(output, nullptr), kMediaOK);
  EXPECT_EQ(muxer->Calls(), kRun);
  stage.Release();
  EXPECT_EQ(muxer->Calls(), Cat(kRun, kStop));
}

// The real decoder managers behind the stage: codecs chosen, samples decoded and captured.
TEST_F(DecodingStageTest, RealManagersDecodeAndCaptureThroughTheStage) {
  UseRealManagers();
  FakeCodecScript h264 = Codec("H264Decoder2", {Code("AVC1")});
  h264.comments = u"q";
  RegisterFakeCodec(*registry, h264);
  Var<FakeGrabber> next(VelmoraNew<FakeGrabber>());
  VVelmoraMediaTypeConstructor t = types;
  // Takes uncompressed video and refuses the rest, so a compressed stream needs a codec before the
  // next stage accepts it. The lambda copies t and so has its own reference to the type
  // constructor.
  next->typeFilter = [t](IVelmoraMediaType* type) { return t->QueryVideoType(type) ? 0 : -1; };
  stage->SetMediaGrabber(next);
  stage->SetCantRenderCallback(callback.get());
  callback->answers = {kCantRenderIgnore};

  FakeStream* video = Video();
  ASSERT_EQ(stage->AddStream(video), kMediaOK);
  EXPECT_TRUE(logger->Logged("[Playback] Decoding..."));
  EXPECT_TRUE(logger->Logged("[Playback] Decoded: 0"));
  EXPECT_EQ(stage->AddStream(Stream(Compressed("XVID"))), kCantRenderIgnore);  // no codec takes it
  EXPECT_TRUE(logger->Logged("[Playback] Decoded: -1"));
  EXPECT_EQ(stage->AddStream(Stream(raw)), kMediaOK);  // passes undecoded

  const std::string text = StageComments();
  // The codec's "[q]" comes first, then the manager's own bracket, of which just the opening is
  // compared.
  EXPECT_EQ(text.rfind("Decoders:\r\n  0.H264Decoder2 [q][", 0), 0u) << text;
  // The raw stream is number 1 because the ignored XVID stream was not kept.
  EXPECT_NE(text.find("\r\n  1.Hollow["), std::string::npos) << text;

  SetPlayState(ePlayStatePlaying);
  ASSERT_EQ(StartCapturing(output, muxer), kMediaOK);
  std::vector<uint8_t> bytes(100, 1);
  ASSERT_TRUE(video->dest);
  // One compressed sample goes two ways: the muxer gets its 100 bytes as stream 0, and the decoder
  // passes one picture on to the next stage.
  EXPECT_EQ(video->dest->SendSample(bytes.data(), 100, 400000, kSampleKeyFrame), kMediaOK);
  ASSERT_EQ(muxer->streams.size(), 2u);
  EXPECT_EQ(muxer->streams[1].number, 1);
  ASSERT_EQ(muxer->Samples().size(), 1u);
  EXPECT_EQ(muxer->Samples()[0].stream, 0);
  EXPECT_EQ(muxer->Samples()[0].size, 100);
  size_t passed = 0;
  // The sum runs over the connections of both kept streams. The raw stream was sent nothing, so
  // the total must be 1.
  for (auto& c : next->Connections())
    if (c.dest) passed += c.dest->Samples().size();
  EXPECT_EQ(passed, 1u);  // decoded and passed on
  next->Clear();
}

// The decoding stage chained to the conversion stage as the player links them: decoded
// planar pictures pass the conversion stage untouched and reach the stage after it.
TEST_F(DecodingStageTest, DecodedPicturesPassTheConversionStage) {
  UseRealManagers();
  RegisterFakeCodec(*registry, Codec("H264Decoder2", {Code("AVC1")}));
  VVelmoraMediaTransConverter conversion(VelmoraCreate);
  ASSERT_TRUE(conversion);
  Var<FakeGrabber> playback(VelmoraNew<FakeGrabber>());
  playback->negotiate = true;
  // The chain is linked from its end, so the conversion stage already knows its next stage when
  // the decoding stage starts to hand it streams.
  conversion->SetMediaGrabber(playback);
  stage->SetMediaGrabber(conversion);

  FakeStream* video = Video();
  ASSERT_EQ(stage->AddStream(video), kMediaOK);
  ASSERT_EQ(conversion->GetConverters()->Count(), 1);
  Var<FakeDest> last = playback->LastDest();
  ASSERT_TRUE(last && video->dest);
  EXPECT_TRUE(types->QueryVideoType(last->types.back()));
  std::vector<uint8_t> bytes(64, 3);
  EXPECT_EQ(video->dest->SendSample(bytes.data(), 64, 800000, kSampleKeyFrame), kMediaOK);
  ASSERT_EQ(last->Samples().size(), 1u);
  // The time given to the compressed sample must come out unchanged behind both stages.
  EXPECT_EQ(last->Samples()[0].time, 800000);
  VUString text = conversion->GetComments();
  // Hollow in the conversion stage's text shows that its manager put no converter in the path.
  EXPECT_EQ(U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength()))),
            "Converter:\r\n  0.Hollow\r\n");
  playback->Clear();
  stage.Release();
}

}  // namespace
}  // namespace velmora::test
