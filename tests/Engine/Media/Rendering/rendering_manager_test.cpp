// The rendering stage and its per-stream renderer managers over recording renderers at
// the audio (275) and video (332) rows.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraRenderers.h"
#include "tests/Engine/Media/Rendering/RenderingKit.h"
#include "tests/support/FakeRendererManagers.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Drives one rendering stage, and in the derived fixture one stand-alone renderer manager, against
// fake audio and video renderers that record the calls they receive. SetUp puts the fakes in the
// registry before the stage is created, and a test then feeds typed streams through Add, which
// leaves each connected stream holding its manager as its destination. The tests check both ends
// of that path: the code returned to the caller, and the types, records, play states and samples
// that arrived at the fake. Streams and stage are shared by the steps of one test, so later
// expectations depend on what earlier steps added or removed.
class RenderingTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    audio = RegisterFakeAudioRendererManager(*registry);
    video = RegisterFakeVideoRendererManager(*registry);
    stage = VVelmoraRenderingManager(VelmoraCreate);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use the stage
    // without checking it again.
    ASSERT_TRUE(stage);
  }
  // The stage is released before the streams it was given. A derived fixture releases its own
  // objects first and then calls this.
  void ReleaseAll() override {
    stage.Release();
    streams.clear();
  }

  // A stream of this type added to the stage; its destination is the new manager.
  int Add(IVelmoraMediaType* type) {
    // The stream is stored before the stage answers, so a refused stream also takes an index.
    // Tests that address streams by number must count the refused ones too.
    streams.push_back(StreamOf(type));
    return stage->AddStream(streams.back());
  }
  // Reaches the manager through the stream's destination, so it is meant for streams that
  // connected; a refused stream has no destination. An index out of range throws from at().
  VVelmoraRendererManager ManagerOf(size_t stream) {
    return VVelmoraRendererManager::Query(VelmoraToObject(streams.at(stream)->dest.get()));
  }
  Var<IVelmoraVideoRendererHWNDInitPOP, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInitPOP>> Pop() {
    // decltype only names the function's own return type and does not call it, so there is no
    // recursion. Query then asks the stage for that interface.
    return decltype(Pop())::Query(stage.Object());
  }
  Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> Geometry() {
    return decltype(Geometry())::Query(stage.Object());
  }

  // These handles give the fakes made from each registration: how many there are, the latest one,
  // or the whole list. They follow the registration made in SetUp unless a test assigns a new one.
  std::shared_ptr<TestRegistry::Made<FakeAudioRendererManager>> audio;
  std::shared_ptr<TestRegistry::Made<FakeVideoRendererManager>> video;
  VVelmoraRenderingManager stage;
  std::vector<Var<FakeStream>> streams;
};

// ---- The stage ----

TEST_F(RenderingTest, EachStreamGoesToTheFirstRendererOfItsMajorType) {
  struct Row {
    const char* what;
    VVelmoraMediaType type;
    int result;
    size_t audios, videos;
  } rows[] = {
      {"audio", PCMType(44100, 16, 2), 0, 1, 0},
      {"video", PlanarType(320, 240), 0, 0, 1},
      {"text", TextType(), -1, 0, 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The fakes of the previous row are dropped and the log is emptied, so the counts and log
    // lines below belong to this row alone. The stage is kept, so its managers add up over the
    // rows.
    audio->Drop();
    video->Drop();
    logger->ClearLines();
    EXPECT_EQ(Add(row.type), row.result);
    EXPECT_EQ(audio->Count(), row.audios);
    EXPECT_EQ(video->Count(), row.videos);
    // Results of zero or more mean success here and negative ones failure, and the stream has a
    // destination exactly in the successful rows.
    const bool connected = row.result >= 0;
    EXPECT_EQ(bool(streams.back()->dest), connected);
    if (connected) {
      VVelmoraRendererManager m = ManagerOf(streams.size() - 1);
      ASSERT_TRUE(m);
      VVelmoraRenderer r = m->GetCurrentRenderer();
      // Both sides are compared as the IVelmoraObject interface. Pointers to two different
      // interfaces of one object may differ, so comparing those directly would prove nothing.
      EXPECT_EQ(r.Object(), row.audios ? audio->Last()->QueryInterfaceID(GID_IVelmoraObject)
                                       : video->Last()->QueryInterfaceID(GID_IVelmoraObject));
    }
    EXPECT_TRUE(logger->Logged("[Playback] Rendering.."));
    // The closing log line carries the result on failure as well, so the text row expects
    // "Rendered:-1".
    EXPECT_TRUE(logger->Logged("[Playback] Rendered:" + std::to_string(row.result)));
  }
  EXPECT_EQ(stage->GetRenderers()->Count(), 2);  // the text stream left no manager
}

TEST_F(RenderingTest, NullStreamIsLoggedAndRefused) {
  EXPECT_EQ(stage->AddStream(nullptr), -1);
  EXPECT_TRUE(logger->Logged("[Playback] NULL stream"));
  // The null check comes before the stage announces any rendering, so the start line must be
  // absent.
  EXPECT_FALSE(logger->Logged("[Playback] Rendering.."));
}

TEST_F(RenderingTest, ForcedRendererServesOneStreamAndNoRegisteredOne) {
  Var<FakeVideoRendererManager> forced(VelmoraNew<FakeVideoRendererManager>());
  ASSERT_EQ(stage->ForceRenderer(forced), 0);
  EXPECT_EQ(Add(PCMType(48000, 16, 2)), 0);  // any type goes to the forced renderer
  EXPECT_EQ(forced->types.size(), 1u);
  EXPECT_EQ(audio->Count(), 0u);
  // No request for an audio renderer shows that the registry was not even asked, which is stronger
  // than finding that no fake was made.
  EXPECT_EQ(registry->Requests(GID_IVelmoraAudioRenderer), 0);

  logger->ClearLines();
  // The forced renderer is used up by the first stream. The second is declined, although a
  // registered video renderer could have taken it, and the log shows that answer as -30.
  EXPECT_EQ(Add(PlanarType(320, 240)), kMediaDeclined);
  EXPECT_FALSE(streams.back()->dest);
  EXPECT_TRUE(logger->Logged("[Playback] Rendered:-30"));
  EXPECT_EQ(video->Count(), 0u);
}

TEST_F(RenderingTest, ForcedRendererRefusalIsTheAnswer) {
  Var<FakeVideoRendererManager> forced(VelmoraNew<FakeVideoRendererManager>());
  // The forced renderer refuses the type. The stage must not fall back to the registered video
  // renderer, and must not keep the manager of the failed attempt.
  forced->setTypeResult = -8;
  stage->ForceRenderer(forced);
  EXPECT_LT(Add(PlanarType(320, 240)), 0);
  EXPECT_EQ(video->Count(), 0u);
  EXPECT_EQ(stage->GetRenderers()->Count(), 0);
}

TEST_F(RenderingTest, SecondVideoNeedsPopAndGetsThePopRecord) {
  SVideoRendererHWNDInit main = Record(0, 0, 640, 360), pop = Record(400, 200, 560, 290);
  ASSERT_EQ(Geometry()->Init(&main), 0);
  // IsVideo(false) is true while the first video place is free and turns false once a video is
  // connected. IsVideo(true) is then true although no POP record exists, yet the next video is
  // still declined.
  EXPECT_TRUE(stage->IsVideo(false));
  ASSERT_EQ(Add(PlanarType(320, 240)), 0);
  EXPECT_FALSE(stage->IsVideo(false));
  EXPECT_TRUE(stage->IsVideo(true));
  EXPECT_EQ(Add(PlanarType(176, 144)), kMediaDeclined);
  EXPECT_EQ(Add(PCMType(44100, 16, 2)), 0);  // audio is always offered

  ASSERT_EQ(Pop()->InitPOP(&pop), 0);
  ASSERT_EQ(Add(PlanarType(176, 144)), 0);
  // Two fakes after three video attempts: the one declined before the POP record was set did not
  // create a renderer.
  ASSERT_EQ(video->Count(), 2u);
  auto first = video->All()[0], second = video->All()[1];
  ASSERT_FALSE(first->inits.empty());
  ASSERT_FALSE(second->inits.empty());
  EXPECT_EQ(first->inits.back().picture, main.picture);
  EXPECT_EQ(second->inits.back().picture, pop.picture);
  EXPECT_EQ(Add(PlanarType(176, 144)), kMediaDeclined);  // a third

  // A new POP record reaches the second window renderer only; none switches POP off.
  SVideoRendererHWNDInit moved = Record(10, 10, 170, 100);
  ASSERT_EQ(Pop()->InitPOP(&moved), 0);
  EXPECT_EQ(second->inits.back().picture, moved.picture);
  EXPECT_EQ(first->inits.back().picture, main.picture);
  // A null record is a valid request here and returns 0, whereas Init refuses null with -1.
  EXPECT_EQ(Pop()->InitPOP(nullptr), 0);
  // Index 3 is the second video: 0 is the first video, 1 the declined one, 2 the audio. Removing
  // it frees the second place, so the refusal that follows comes from POP being off and not from
  // both places being taken.
  stage->RemoveStream(streams[3]->dest);
  EXPECT_EQ(Add(PlanarType(176, 144)), kMediaDeclined);
}

// Covers both directions in time: a play state and record set before any stream must be handed to
// managers added later, and later changes must reach managers that already exist.
TEST_F(RenderingTest, RecordsAndPlayStateReachTheManagers) {
  EXPECT_EQ(Geometry()->Init(nullptr), -1);
  SVideoRendererHWNDInit main = Record(0, 0, 800, 450);
  main.background = 0xFF102030u;
  main.rotation = 1;
  auto control = Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>::Query(stage.Object());
  ASSERT_EQ(control->SetPlayState(ePlayStatePaused), 0);
  ASSERT_EQ(Geometry()->Init(&main), 0);
  ASSERT_EQ(Add(PlanarType(320, 240)), 0);
  ASSERT_EQ(Add(PCMType(44100, 16, 2)), 0);
  auto v = video->Last();
  // Exactly one record: the stored one is delivered once when the stream is added, not repeated.
  ASSERT_EQ(v->inits.size(), 1u);
  EXPECT_EQ(v->inits[0].picture, main.picture);
  EXPECT_EQ(v->inits[0].background, 0xFF102030u);
  EXPECT_EQ(v->inits[0].rotation, 1);
  EXPECT_EQ(v->states.back(), ePlayStatePaused);

  EXPECT_EQ(control->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(control->GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(v->states.back(), ePlayStatePlaying);
  EXPECT_EQ(audio->Last()->states.back(), ePlayStatePlaying);

  SVideoRendererHWNDInit resized = Record(0, 0, 1280, 720);
  ASSERT_EQ(Geometry()->Init(&resized), 0);
  EXPECT_EQ(v->inits.back().picture, resized.picture);
  EXPECT_EQ(Geometry()->DisplayChanged(), 0);
}

TEST_F(RenderingTest, RemoveStreamForgetsOnlyItsManager) {
  ASSERT_EQ(Add(PCMType(44100, 16, 2)), 0);
  ASSERT_EQ(Add(PlanarType(320, 240)), 0);
  // A destination the stage never handed out, so removing it must fail without touching the two
  // real managers.
  Var<FakeDest> stranger(VelmoraNew<FakeDest>());
  EXPECT_EQ(stage->RemoveStream(stranger), -1);
  EXPECT_EQ(stage->RemoveStream(streams[0]->dest), 0);
  // The stream still holds its destination after the first removal, so the same pointer can be
  // passed again. The stage no longer knows it and answers -1.
  EXPECT_EQ(stage->RemoveStream(streams[0]->dest), -1);
  VSmartTArray<VVelmoraRendererManager> left = stage->GetRenderers();
  ASSERT_EQ(left->Count(), 1);
  EXPECT_EQ(left->TGetIndexed(0).Object(), ManagerOf(1).Object());
  EXPECT_EQ(stage->NewSegment(), 0);
}

TEST_F(RenderingTest, PointMappingAsksTheManagersInOrder) {
  auto pipe = Var<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>>::Query(stage.Object());
  SPoint in{5, 6}, out;
  // With no managers there is nobody to ask, and the answer is the same as when those asked have
  // no mapping.
  EXPECT_EQ(pipe->TransformBackward(&out, &in), kMediaNotSupported);
  ASSERT_EQ(Add(PCMType(44100, 16, 2)), 0);  // renderers without a mapping answer -2
  EXPECT_EQ(pipe->TransformBackward(&out, &in), kMediaNotSupported);
}

TEST_F(RenderingTest, ModuleAndIds) {
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(stage.Object());
  EXPECT_STREQ(module->GetModuleName(), "RenderingManager");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraRenderingManager);
  for (uint32_t id : {GID_IVelmoraMediaGrabber, GID_IVelmoraPlayStateControl, GID_IVelmoraVideoRendererHWNDInit,
                      GID_IVelmoraVideoRendererHWNDInitPOP, GID_IVelmoraMediaInterPipe})
    EXPECT_TRUE(stage.Object()->QueryInterfaceID(id)) << id;
}

// ---- The renderer manager ----

class RendererManagerTest : public RenderingTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first because it prepares the registry from which this manager gets
    // its renderers. The manager stands alone and is not one of the stage's.
    RenderingTest::SetUp();
    manager = VVelmoraRendererManager(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  void ReleaseAll() override {
    manager.Release();
    RenderingTest::ReleaseAll();
  }
  // The interface type and its id are passed separately and must belong together. G is a reference
  // parameter, so the id has to be a named object with static storage, not a plain number.
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> As() {
    return Var<I, CVIDTemplate<G>>::Query(manager.Object());
  }
  VVelmoraRendererManager manager;
};

TEST_F(RendererManagerTest, RecordGivenBeforeAnyRendererReachesTheCandidateFirst) {
  SVideoRendererHWNDInit r = Record(0, 0, 720, 576);
  // The return code only says that no renderer took the call. The record and the play state are
  // kept all the same, as GetPlayState shows at once.
  EXPECT_EQ(manager->Init(&r), -1);  // no renderer: kept for later
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), -1);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  // The candidate must have its record before it is offered the type.
  RegisterFakeVideoRendererManager(*registry, [](FakeVideoRendererManager& f) {
    // The fake answers -99 while it has no record, so SetMediaType can return 0 only if Init came
    // first. The filter captures the fake by reference and is stored in that same fake.
    f.typeFilter = [&f](IVelmoraMediaType*) { return f.inits.empty() ? -99 : 0; };
  });
  EXPECT_EQ(manager->SetMediaType(PlanarType(352, 288)), 0);
  VVelmoraRenderer current = manager->GetCurrentRenderer();
  ASSERT_TRUE(current);
  // The downcast is valid because the renderer serving this type is a FakeVideoRendererManager. It
  // is fetched through the manager because the result of the registration above is not kept.
  auto* fake = static_cast<FakeVideoRendererManager*>(VelmoraFromObject<IVelmoraVideoRenderer>(
      current.Object()->QueryInterfaceID(GID_IVelmoraVideoRenderer)));
  ASSERT_EQ(fake->inits.size(), 1u);
  EXPECT_EQ(fake->inits[0].picture, r.picture);
  ASSERT_FALSE(fake->states.empty());
  EXPECT_EQ(fake->states.back(), ePlayStatePlaying);
  EXPECT_EQ(manager->Init(nullptr), -1);
}

TEST_F(RendererManagerTest, ChangedTypeKeepsAnAcceptingRendererAndReplacesARefusingOne) {
  VVelmoraMediaType first = PlanarType(320, 240), second = PlanarType(640, 480), refused = PlanarType(1920, 1080);
  RegisterFakeVideoRendererManager(*registry, [](FakeVideoRendererManager& f) {
    f.typeFilter = [](IVelmoraMediaType* t) {
      VVelmoraMediaOps ops(VelmoraCreate);
      SSize size;
      ops->ExtractVideoSizes(t, &size, nullptr, nullptr);
      // Widths above 1000 are refused: 320 and 640 pass, 1920 gets -8.
      return size.width > 1000 ? -8 : 0;
    };
  });
  video = registry->AddFake<FakeVideoRendererManager>(GID_IVelmoraVideoRenderer);  // not reached: index 1
  ASSERT_EQ(manager->SetMediaType(first), 0);
  // Held to the end of the test, so a different object later really means that the renderer was
  // replaced.
  VVelmoraRenderer kept = manager->GetCurrentRenderer();
  ASSERT_EQ(manager->SetMediaType(second), 0);
  EXPECT_EQ(manager->GetCurrentRenderer().Object(), kept.Object());
  // Still one request: the current renderer is offered the changed type first, and the registry is
  // not consulted when it accepts.
  EXPECT_EQ(registry->Requests(GID_IVelmoraVideoRenderer), 1);

  // Refused by the current one, then by a new one at index 0, then index 1 takes it.
  EXPECT_EQ(manager->SetMediaType(refused), 0);
  EXPECT_EQ(video->Count(), 1u);
  EXPECT_NE(manager->GetCurrentRenderer().Object(), kept.Object());
  EXPECT_EQ(manager->GetCurrentRenderer().Object(), video->Last()->QueryInterfaceID(GID_IVelmoraObject));
}

// Without a matching renderer the answer is -1, but when a candidate was tried and refused, its
// own code comes back, here -8.
TEST_F(RendererManagerTest, NoRendererTakesTheType) {
  struct Row {
    const char* what;
    VVelmoraMediaType type;
    int audioAnswer;
    int result;
  } rows[] = {
      {"null type", nullptr, 0, -1},
      {"text has no row", TextType(), 0, -1},
      {"the only audio renderer refuses", PCMType(8000, 16, 1), -8, -8},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Registered afresh for each row, before the manager is created, so the fake gives this row's
    // answer.
    RegisterFakeAudioRendererManager(*registry, [&](FakeAudioRendererManager& f) { f.setTypeResult = row.audioAnswer; });
    VVelmoraRendererManager m(VelmoraCreate);
    EXPECT_EQ(m->SetMediaType(row.type), row.result);
    EXPECT_FALSE(m->GetCurrentRenderer());
    EXPECT_EQ(m->SendSample(nullptr, 0, 0, 0), kMediaNotConnected);
  }
}

TEST_F(RendererManagerTest, DefaultsWithoutRendererOrFacet) {
  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  // The audio fake answers play state and module only.
  EXPECT_EQ((As<IVelmoraVolume, GID_IVelmoraVolume>()->SetVolume(50)), kMediaNotSupported);
  // The extra parentheses are needed because the preprocessor would split the macro argument at
  // the comma between the template arguments.
  EXPECT_EQ((As<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>()->GetSegmentTime()), -1);
  EXPECT_EQ(Text(As<IVelmoraComments, GID_IVelmoraComments>()->GetComments()), "FakeAudioRendererManager");
  EXPECT_EQ(manager->SetPlayState(ePlayStatePaused), 0);
  EXPECT_EQ(audio->Last()->states.back(), ePlayStatePaused);
  EXPECT_EQ(manager->Init(nullptr), -1);
  SVideoRendererHWNDInit r = Record(0, 0, 10, 10);
  // Compare the -1 without any renderer: here one is connected, so a record it cannot use is no
  // error.
  EXPECT_EQ(manager->Init(&r), 0);  // a renderer without the facet: stored, 0

  // The end is passed on to the renderer, and then the manager lets go of it. From here on the
  // manager is in its unconnected state, which the table below relies on.
  EXPECT_EQ(manager->EndOfStream(), 0);
  EXPECT_EQ(audio->Last()->ends, 1);
  EXPECT_FALSE(manager->GetCurrentRenderer());

  VVelmoraDestMediaBuffer buffer;
  int64_t time = 0;
  uint32_t flags = 0;
  int samples = 0, bytes = 0;
  SPoint in{1, 1}, out;
  auto direct = As<IVelmoraDestMediaDirect, GID_IVelmoraDestMediaDirect>();
  // The calls run while the table is being built, in the order of the rows, so a row can depend on
  // the state left by those above it. The results are widened to 64 bits to fit times as well as
  // codes.
  struct Row {
    const char* what;
    int64_t got, expected;
  } rows[] = {
      {"SendSample", manager->SendSample(&samples, 4, 0, 0), kMediaNotConnected},
      {"GetBuffer", direct->GetBuffer(&buffer, 100, &time, &flags), -1},
      {"GetBufferInfo", direct->GetBufferInfo(&samples, &bytes), -1},
      {"GetSegmentTime", As<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>()->GetSegmentTime(), -1},
      {"GetVolume", As<IVelmoraVolume, GID_IVelmoraVolume>()->GetVolume(), -1},
      {"SetVolume", As<IVelmoraVolume, GID_IVelmoraVolume>()->SetVolume(20), -2},
      {"TransformBackward", manager->TransformBackward(&out, &in), -2},
      {"NewSegment", manager->NewSegment(), 0},
      {"EndOfStream", manager->EndOfStream(), 0},
      {"GetMaxFadePeriod", As<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>()->GetMaxFadePeriod(), 0},
      {"NewSegmentFading", As<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>()->NewSegmentFading(10),
       -1},
      {"GetAudioExt", As<IVelmoraMediaAudioExt, GID_IVelmoraMediaAudioExt>()->GetAudioExt(), 0},
      {"DisplayChanged", manager->DisplayChanged(), -1},
      {"SetPlayState", manager->SetPlayState(ePlayStatePlaying), -1},
      {"capabilities", As<IVelmoraVideoRendererCAPS, GID_IVelmoraVideoRendererCAPS>()->GetVideoRendererCAPS().caps, 0},
      {"comments", bool(As<IVelmoraComments, GID_IVelmoraComments>()->GetComments()), false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.what;
  // The state was Paused before the table. The SetPlayState row returned -1 for lack of a
  // renderer, yet the new state was stored.
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
}

TEST_F(RendererManagerTest, SamplesAndSegmentsReachTheRenderer) {
  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A positive result shows that the renderer's answer is passed back unchanged and not reduced to
  // 0.
  audio->Last()->sendResult = 3;
  // Eight bytes are two frames of 16-bit stereo at 4 bytes each. Size, time and flags must arrive
  // as given.
  EXPECT_EQ(manager->SendSample(pcm, 8, 1234, kSampleKeyFrame), 3);
  EXPECT_EQ(manager->NewSegment(), 0);
  auto samples = audio->Last()->Samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].size, 8);
  EXPECT_EQ(samples[0].time, 1234);
  EXPECT_EQ(samples[0].flags, kSampleKeyFrame);
  EXPECT_EQ(audio->Last()->newSegments, 1);
}

TEST_F(RendererManagerTest, AnswersEveryFacetWhateverTheRenderer) {
  // No media type has been set, so the manager has no renderer and must answer for these
  // interfaces itself. Callers can therefore query them before a stream is connected.
  for (uint32_t id : {GID_IVelmoraRenderer, GID_IVelmoraRendererManager, GID_IVelmoraDestMediaKernel,
                      GID_IVelmoraDestMedia, GID_IVelmoraDestMediaDirect, GID_IVelmoraPlayStateControl,
                      GID_IVelmoraVideoRendererHWNDInit, GID_IVelmoraMediaInterPipe, GID_IVelmoraMediaAudioExt,
                      GID_IVelmoraVideoRendererCAPS, GID_IVelmoraSegmentTime, GID_IVelmoraVolume,
                      GID_IVelmoraAudioRendererFading, GID_IVelmoraComments, GID_IVelmoraModule})
    EXPECT_TRUE(manager.Object()->QueryInterfaceID(id)) << id;
  auto module = As<IVelmoraModule, GID_IVelmoraModule>();
  EXPECT_STREQ(module->GetModuleName(), "RendererManager");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraRendererManager);
}

}  // namespace
}  // namespace velmora::test
