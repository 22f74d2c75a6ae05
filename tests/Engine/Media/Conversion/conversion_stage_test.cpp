// The conversion stage, its converter managers and the raw converter manager, over
// recording raw converters (333) and PCM chains (511); then the video paths again over
// the real raw video service (SVC_RAW: the adapter SVC_Adapter over SVC_Manager).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Media/Conversion/SVCAdapter.h"
#include "tests/Engine/Media/Conversion/ConversionStageFixture.h"

namespace velmora::test {
namespace {

// The three outcomes KindOf can tell apart. None covers both a missing converter and one that
// answers neither facet.
enum class Conv { None, Raw, Pcm };

// One input type and what a converter manager must do with it. `told` has three states: a null
// function means the type is refused and nothing gets connected, a function returning a null type
// means the next stage sees the input unchanged, and any other result is the converted type.
struct ChoiceRow {
  const char* name;
  std::function<VVelmoraMediaType(ConversionTest&)> type;
  int result;
  Conv converter;
  // What the next stage's destination was told: the input itself, or this type.
  std::function<VVelmoraMediaType(ConversionTest&)> told;
};

// Tells converters apart by the interface they answer rather than by class, so it works for the
// recording fakes and for the real service alike. A raw conversion shows up as the raw converter
// manager, not as the single converter that manager has chosen.
Conv KindOf(IVelmoraMediaRAWConverter* c) {
  if (!c) return Conv::None;
  if (VelmoraToObject(c)->QueryInterfaceID(GID_IVelmoraMediaRAWConverterManager)) return Conv::Raw;
  if (VelmoraToObject(c)->QueryInterfaceID(GID_IVelmoraMediaRAWPCMConverter)) return Conv::Pcm;
  return Conv::None;
}

// Each row runs a complete Connect with its own manager and next stage, so no row depends on the
// one before. The fixture's raw converters offer RGB4 first and YV12 second, yet the converted
// rows expect YV12, which shows that the manager looks for a planar type instead of taking the
// first offer.
TEST_F(ConversionTest, ConverterManagerChoosesByType) {
  using T = ConversionTest;
  // Returns a null type, which the comparison below replaces with the row's own input. This
  // differs from a null function, which marks a refusal.
  auto same = [](T&) { return VVelmoraMediaType(); };
  const ChoiceRow rows[] = {
      {"YV12 passes", [](T& t) { return t.Video("YV12", 12); }, 0, Conv::None, same},
      {"IYUV passes", [](T& t) { return t.Video("IYUV", 12); }, 0, Conv::None, same},
      {"I420 passes", [](T& t) { return t.Video("I420", 12); }, 0, Conv::None, same},
      {"decoded planar passes", [](T& t) { return t.Planar(); }, 0, Conv::None, same},
      {"on-screen display passes", [](T& t) { return t.Display(); }, 0, Conv::None, same},
      {"YUY2 gets the raw converter; first planar candidate", [](T& t) { return t.Video("YUY2", 16); }, 0, Conv::Raw,
       [](T& t) { return t.Video("YV12", 12); }},
      {"RGB gets the raw converter", [](T& t) { return t.Video(nullptr, 32); }, 0, Conv::Raw,
       [](T& t) { return t.Video("YV12", 12); }},
      {"8-bit mono PCM gets a chain to 16 bits", [](T& t) { return t.Pcm(1, 22050, 8); }, 0, Conv::Pcm,
       [](T& t) { return t.Pcm(1, 22050, 16); }},
      {"subtitles are declined", [](T& t) { return t.Text(); }, kMediaDeclined, Conv::None, nullptr},
      {"8 channels: the chain refuses", [](T& t) { return t.Pcm(8, 48000, 16); }, kMediaFailed, Conv::None, nullptr},
  };
  for (const ChoiceRow& row : rows) {
    SCOPED_TRACE(row.name);
    VVelmoraMediaType in = row.type(*this);
    Connected c = Connect(in);
    EXPECT_EQ(c.result, row.result);
    VVelmoraMediaRAWConverter conv = c.manager->GetCurrentConverter();
    EXPECT_EQ(KindOf(conv), row.converter);
    // Tests the function object itself, not its result: only the refused rows pass nullptr here.
    // Such rows must leave the loop at this point, because the checks below need a destination
    // that was told a type.
    if (!row.told) {  // refused: the stream stays unconnected
      EXPECT_FALSE(c.stream->dest);
      // Pushed straight into the manager, since a refused stream has no destination to push
      // through.
      EXPECT_EQ(Push(c.manager, 1), kMediaFailed);
      continue;
    }
    Var<FakeDest> dest = c.Dest();
    ASSERT_TRUE(dest && !dest->types.empty());
    VVelmoraMediaType expected = row.told(*this);
    // The last type told counts, as the negotiation may try several before it settles.
    EXPECT_TRUE(SameType(dest->types.back(), expected ? expected.get() : in.get()));
    if (row.converter == Conv::Pcm) {
      auto chain = chains->Last();
      ASSERT_FALSE(chain->destTypes.empty());  // asked by the manager, confirmed by the next stage
      for (auto& t : chain->destTypes) EXPECT_TRUE(SameType(t, expected));
    }
    // The stream is connected to the manager and its samples reach the next stage.
    ASSERT_TRUE(c.stream->dest);
    // Goes in through the stream's own destination, so the check covers the connection as well as
    // the forwarding. A distinct time of 1000 shows that the timestamp survives the conversion
    // path.
    EXPECT_EQ(Push(c.stream->dest, 7, 1000), kMediaOK);
    ASSERT_EQ(dest->Samples().size(), 1u);
    EXPECT_EQ(dest->Samples()[0].time, 1000);
  }
}

TEST_F(ConversionTest, RawVideoWithoutRawConverterIsRefused) {
  // An empty row leaves no module to create for this interface. The raw converter manager may
  // still exist, but it has nothing to choose from, so YUY2 fails while planar video never asks
  // for a converter.
  registry->SetRow(GID_IVelmoraMediaRAWConverter, {});
  Connected c = Connect(Video("YUY2", 16));
  EXPECT_EQ(c.result, kMediaFailed);
  EXPECT_FALSE(c.manager->GetCurrentConverter());
  EXPECT_EQ(Connect(Video("YV12", 12)).result, kMediaOK);  // planar needs none
}

// Both inputs would normally be converted: YUY2 is not planar and the PCM has 8 bits. A null
// converter can therefore come only from the switch, or in the last case from the empty chain row.
// Missing converters are treated differently by kind: audio passes through, whereas raw video is
// refused.
TEST_F(ConversionTest, PassThroughSwitchesAndNoChain) {
  Connected v = Connect(Video("YUY2", 16), true, false);
  EXPECT_EQ(v.result, 0);
  EXPECT_FALSE(v.manager->GetCurrentConverter());
  Connected a = Connect(Pcm(2, 44100, 8), false, true);
  EXPECT_EQ(a.result, 0);
  EXPECT_FALSE(a.manager->GetCurrentConverter());
  // Checks that the switch is looked at before a chain is created, not that a created chain is
  // dropped again.
  EXPECT_EQ(chains->Count(), 0u);
  registry->SetRow(GID_IVelmoraMediaRAWPCMConverter, {});  // no chain can be made: audio passes
  Connected b = Connect(Pcm(2, 44100, 8));
  EXPECT_EQ(b.result, 0);
  EXPECT_FALSE(b.manager->GetCurrentConverter());
}

// The manager first proposes 16 bits at the input's rate and channel count, then follows the
// correction from downstream. Here 1 channel, 22050 Hz, 8 bits leads to a request for 1 channel,
// 22050 Hz, 16 bits, and then to the corrected 2 channels, 44100 Hz, 16 bits. The order of the
// chain's recorded requests is part of the check.
TEST_F(ConversionTest, ChainIsAskedForTheTypeDownstreamCorrects) {
  VVelmoraMediaConverterManager manager(VelmoraCreate);
  Var<FakeGrabber> next = NextStage();
  VVelmoraMediaType corrected = Pcm(2, 44100, 16);
  // Installed before RenderStream, because the destination has to answer the correction during
  // that negotiation. The lambda holds its own reference to the corrected type.
  next->makeDest = [corrected](IVelmoraMediaStream*) {
    Var<FakeDest> d(VelmoraNew<FakeDest>());
    d->answersCorrector = true;
    d->correction = corrected;
    return d;
  };
  manager->SetMediaGrabber(next);
  ASSERT_EQ(manager->RenderStream(Stream(Pcm(1, 22050, 8))), kMediaOK);
  auto chain = chains->Last();
  ASSERT_EQ(chain->destTypes.size(), 2u);
  EXPECT_TRUE(SameType(chain->destTypes[0], Pcm(1, 22050, 16)));
  EXPECT_TRUE(SameType(chain->destTypes[1], corrected));
  EXPECT_TRUE(SameType(next->LastDest()->types.back(), corrected));
  // The cast picks the destination interface of the fake, so that both sides compare the same
  // interface pointer.
  EXPECT_EQ(chain->Destination().get(), static_cast<IVelmoraDestMedia*>(next->LastDest().get()));

  // A new audio type makes a new chain, sent to the same destination.
  ASSERT_EQ(manager->SetMediaType(Pcm(2, 48000, 24)), kMediaOK);
  // The count proves that the first chain was not reused. The new one must receive the destination
  // again, as it starts without any, and its first request keeps the new input's 2 channels and
  // 48000 Hz while 24 bits become 16.
  ASSERT_EQ(chains->Count(), 2u);
  EXPECT_EQ(chains->Last()->Destination().get(), static_cast<IVelmoraDestMedia*>(next->LastDest().get()));
  EXPECT_TRUE(SameType(chains->Last()->destTypes[0], Pcm(2, 48000, 16)));
}

// The stream keeps one entry point and the next stage keeps one destination while the conversion
// between them is put in, kept and taken out. Upstream and downstream must not notice beyond being
// told the type.
TEST_F(ConversionTest, DynamicTypeChangesSwitchBothWaysOnOneDestination) {
  Connected c = Connect(Video("YV12", 12));
  ASSERT_EQ(c.result, 0);
  Var<FakeDest> dest = c.Dest();
  // Fetched once and used through every change, so a change that replaced the entry point would be
  // caught by the samples going astray. The stream holds the reference; this is only a borrowed
  // pointer.
  IVelmoraDestMedia* in = c.stream->dest;

  EXPECT_EQ(Push(in, 1), 0);
  ASSERT_EQ(c.manager->SetMediaType(Video("YUY2", 16)), 0);  // pass-through -> conversion
  VVelmoraMediaRAWConverter raw = c.manager->GetCurrentConverter();
  ASSERT_EQ(KindOf(raw), Conv::Raw);
  EXPECT_EQ(Push(in, 2), 0);
  ASSERT_EQ(c.manager->SetMediaType(Video(nullptr, 32)), 0);  // the raw manager is kept
  EXPECT_EQ(c.manager->GetCurrentConverter().get(), raw.get());
  EXPECT_EQ(Push(in, 3), 0);
  ASSERT_EQ(c.manager->SetMediaType(Planar()), 0);  // and back
  EXPECT_FALSE(c.manager->GetCurrentConverter());
  EXPECT_EQ(Push(in, 4), 0);

  auto samples = dest->Samples();
  ASSERT_EQ(samples.size(), 4u);
  // Push fills the whole buffer with its value, so the first byte identifies the sample. Values 1
  // to 4 in order show that nothing was lost, repeated or swapped across the three changes.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[size_t(i)].bytes[0], i + 1);
  // One type from the connection and one for each of the three changes. YUY2 to RGB tells the
  // destination again although the converter's output stays YV12.
  ASSERT_EQ(dest->types.size(), 4u);
  EXPECT_TRUE(SameType(dest->types[1], Video("YV12", 12)));  // the converter's output
  EXPECT_TRUE(SameType(dest->types[3], Planar()));

  // A failed change clears input and converter; samples keep their way.
  ASSERT_EQ(c.manager->SetMediaType(Video("YUY2", 16)), 0);
  // The refused type does not undo the earlier wiring: GetCurrentConverter answers null, but
  // sample 5 still travels through the converter made for YUY2 and on to the destination.
  EXPECT_EQ(c.manager->SetMediaType(Text()), kMediaDeclined);
  EXPECT_FALSE(c.manager->GetCurrentConverter());
  EXPECT_FALSE(c.manager->GetDestMediaType());
  EXPECT_EQ(Push(in, 5), 0);
  EXPECT_EQ(dest->Samples().size(), 5u);
  auto made = rawConverters->All();
  EXPECT_EQ(made.back()->Samples().size(), 1u);  // the converter still in the way
  // The first converter saw samples 2 and 3 only. The change back to planar dropped it, so the
  // later YUY2 input got a fresh one, which saw only sample 5.
  EXPECT_EQ(made.front()->Samples().size(), 2u);
}

// The audio counterpart of the failed change above. The chain's filter takes 1, 2, 4 or 6
// channels, so 8 are refused; the manager then reports no converter, yet the next sample still
// passes through the earlier chain and reaches the destination once.
TEST_F(ConversionTest, FailedAudioChangeKeepsThePreviousChainAsTarget) {
  Connected c = Connect(Pcm(2, 44100, 8));
  ASSERT_EQ(c.result, 0);
  // Taken before the failing change, since a new audio type makes a new chain and Last() could
  // then name another one.
  auto first = chains->Last();
  EXPECT_EQ(c.manager->SetMediaType(Pcm(8, 44100, 16)), kMediaFailed);
  EXPECT_FALSE(c.manager->GetCurrentConverter());
  EXPECT_EQ(Push(c.stream->dest, 9), 0);
  EXPECT_EQ(first->Samples().size(), 1u);
  EXPECT_EQ(c.Dest()->Samples().size(), 1u);
}

// End of stream takes the destination out of the next stage, ends it exactly once and returns the
// destination's own answer. Afterwards the manager has no target, so samples, segments and a
// second end all fail without reaching the old destination.
TEST_F(ConversionTest, EndOfStreamTearsDownAndAnswersItsOutcome) {
  Connected c = Connect(Video("YV12", 12));
  Var<FakeDest> dest = c.Dest();
  EXPECT_EQ(c.manager->EndOfStream(), kMediaOK);
  EXPECT_EQ(c.next->RemovedDests().size(), 1u);
  EXPECT_EQ(c.next->RemovedDests()[0].get(), static_cast<IVelmoraDestMedia*>(dest.get()));
  EXPECT_EQ(dest->ends, 1);
  EXPECT_EQ(Push(c.manager, 1), kMediaFailed);
  EXPECT_EQ(c.manager->NewSegment(), kMediaFailed);
  EXPECT_EQ(c.manager->EndOfStream(), kMediaFailed);  // nothing left to tear down
  EXPECT_EQ(dest->ends, 1);
  dest->endResult = -3;
  Connected d = Connect(Video("YV12", 12));
  // Set after Connect, because the destination is created during the connection. The unusual value
  // shows that the manager hands back the destination's result and not a fixed code.
  d.Dest()->endResult = -3;
  EXPECT_EQ(d.manager->EndOfStream(), -3);
}

// The first half uses a manager that was never connected, the second a pass-through one. Without a
// target the buffer calls answer kMediaNotSupported, which is a different code from the
// kMediaFailed that the raw converter manager gives further down.
TEST_F(ConversionTest, ConverterManagerFacetsAndRefusals) {
  VVelmoraMediaConverterManager bare(VelmoraCreate);
  EXPECT_EQ(bare->RenderStream(Stream(Planar())), kMediaFailed);  // no next stage
  bare->SetMediaGrabber(NextStage());
  EXPECT_EQ(bare->RenderStream(nullptr), kMediaFailed);
  EXPECT_EQ(Direct(bare.Object())->GetBuffer(nullptr, 10, nullptr, nullptr), kMediaNotSupported);
  EXPECT_EQ(Direct(bare.Object())->GetBufferInfo(nullptr, nullptr), kMediaNotSupported);
  EXPECT_EQ(CommentsOf(bare.Object()), "(null)");

  Connected c = Connect(Planar());
  // Pass-through accepts only its own input type downstream.
  EXPECT_EQ(c.manager->SetDestMediaType(Planar()), 0);
  // Same format but 32 by 32 instead of 64 by 48: the size is part of the type, so a pass-through
  // manager cannot agree to it.
  EXPECT_LT(c.manager->SetDestMediaType(Planar(32, 32)), 0);
  VSmartTArray<VVelmoraMediaType> offered = c.manager->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 1);
  EXPECT_TRUE(SameType(offered->TGetIndexed(0), Planar()));
  // Buffers and corrections come from the sample target.
  Var<FakeDest> dest = c.Dest();
  dest->lends = true;
  c.manager->SetDestMedia(dest);
  VVelmoraDestMediaBuffer buffer;
  EXPECT_EQ(Direct(c.manager.Object())->GetBuffer(&buffer, 100, nullptr, nullptr), 0);
  EXPECT_TRUE(buffer);
  int samples = 0;
  EXPECT_EQ(Direct(c.manager.Object())->GetBufferInfo(&samples, nullptr), 0);
  EXPECT_EQ(samples, dest->infoSamples);
  dest->answersCorrector = true;
  dest->correction = Planar(32, 32);
  auto corrector = Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>>::Query(c.manager.Object());
  // Compares pointers, not contents: the manager must pass on the very object the destination
  // answered.
  EXPECT_EQ(corrector->CorrectMediaType(Planar()).get(), dest->correction.get());

  // The log covers the whole test, so the refused and the successful renders both contribute. The
  // type change lines appear although the test never calls SetMediaType itself.
  EXPECT_TRUE(logger->Logged("[Playback] Converting.."));
  EXPECT_TRUE(logger->Logged("[Playback] Converted: 0"));
  EXPECT_TRUE(logger->Logged("[Playback] Converted: -1"));
  EXPECT_TRUE(logger->Logged("[Converter] Dynamic Type Changing.."));
  EXPECT_TRUE(logger->Logged("[Converter] Type: "));
  EXPECT_TRUE(logger->Logged("[Converter] Dynamic Type Changed"));
}

// ---- the stage ----

struct PowerRow {
  const char* name;
  ETranscoderSettingsSmartClone mode;
  // Handed to SetPowerMode together with the mode. With the first-audio mode it cancels the
  // pass-through, as the last row shows.
  bool flag;
  std::string kinds;               // v YUY2 video, a 8-bit PCM
  std::vector<bool> passThrough;   // per stream: no converter
};

// Every stream added here would need a converter, so a missing one can come only from the stage's
// mode. Videos and audios are counted separately: in "vavv" with the two-video mode, streams 0 and
// 2 pass, the audio between them is converted and does not use up a place, and stream 3 is
// converted again.
TEST_F(ConversionTest, StagePowerModesLetTheFirstStreamsThrough) {
  const PowerRow rows[] = {
      {"mode 0 converts all", eSmartCloneNone, false, "vva", {false, false, false}},
      {"mode 4: first video", eSmartCloneFirstVideo, false, "vvva", {true, false, false, false}},
      {"mode 5: first two videos", eSmartCloneFirstTwoVideos, false, "vavv", {true, false, true, false}},
      {"mode 1: first audio", eSmartCloneFirstAudio, false, "avaa", {true, false, false, false}},
      {"mode 1 with the flag: none", eSmartCloneFirstAudio, true, "aa", {false, false}},
  };
  for (const PowerRow& row : rows) {
    SCOPED_TRACE(row.name);
    VVelmoraMediaTransConverter stage(VelmoraCreate);
    ASSERT_TRUE(stage);
    stage->SetMediaGrabber(NextStage());
    // In place before the first AddStream, since that call renders the stream and so settles
    // whether it gets a converter.
    stage->SetPowerMode(row.mode, row.flag);
    for (char k : row.kinds) ASSERT_EQ(stage->AddStream(Stream(k == 'v' ? Video("YUY2", 16) : Pcm(2, 44100, 8))), 0);
    VSmartTArray<VVelmoraMediaConverterManager> managers = stage->GetConverters();
    ASSERT_EQ(managers->Count(), int(row.kinds.size()));
    std::vector<bool> passed;
    for (int i = 0; i < managers->Count(); ++i) passed.push_back(!managers->TGetIndexed(i)->GetCurrentConverter());
    EXPECT_EQ(passed, row.passThrough);
  }
}

// Follows the stage's list of managers: a stream that fails to render leaves no entry, and an
// entry stays until RemoveStream is called for it.
TEST_F(ConversionTest, StageKeepsRendersAndRemovesItsManagers) {
  VVelmoraMediaTransConverter stage(VelmoraCreate);
  EXPECT_EQ(stage->AddStream(nullptr), kMediaFailed);
  EXPECT_EQ(stage->NewSegment(), kMediaOK);  // no next stage yet
  EXPECT_EQ(stage->AddStream(Stream(Planar())), kMediaFailed);  // managers need a next stage
  Var<FakeGrabber> first = NextStage();
  stage->SetMediaGrabber(first);
  EXPECT_EQ(stage->AddStream(Stream(Text())), kMediaDeclined);
  EXPECT_EQ(stage->GetConverters()->Count(), 0);
  ASSERT_EQ(stage->AddStream(Stream(Planar())), 0);
  ASSERT_EQ(stage->AddStream(Stream(Pcm(2, 44100, 16))), 0);
  EXPECT_EQ(stage->NewSegment(), kMediaOK);
  EXPECT_EQ(first->NewSegments(), 1);

  // A later next stage reaches the existing managers (their teardown tells it).
  Var<FakeGrabber> second = NextStage();
  stage->SetMediaGrabber(second);
  // Held by its own reference, as the same manager is needed again after the stage has let go of
  // it.
  VVelmoraMediaConverterManager m0 = stage->GetConverters()->TGetIndexed(0);
  // The destination was made by the first next stage, but the removal goes to the second, because
  // the manager uses whichever next stage it was given last. Ending the stream does not take the
  // manager off the stage's list, so RemoveStream below still finds it.
  m0->EndOfStream();
  EXPECT_EQ(second->Removed(), 1);
  EXPECT_EQ(first->Removed(), 0);

  VVelmoraMediaTransConverter other(VelmoraCreate);
  other->SetMediaGrabber(NextStage());
  ASSERT_EQ(other->AddStream(Stream(Planar())), 0);
  // A valid manager that belongs to another stage is refused, so membership in the list decides.
  // Removing m0 twice fails the second time for the same reason.
  EXPECT_EQ(stage->RemoveStream(other->GetConverters()->TGetIndexed(0)), kMediaFailed);
  EXPECT_EQ(stage->RemoveStream(m0), kMediaOK);
  EXPECT_EQ(stage->RemoveStream(m0), kMediaFailed);
  EXPECT_EQ(stage->GetConverters()->Count(), 1);
}

// Compares the full text, including line ends and the two leading spaces. The header stands even
// without streams, the number is the position in the list, and a pass-through manager prints
// Hollow.
TEST_F(ConversionTest, StageStatisticsTextIsExact) {
  VVelmoraMediaTransConverter stage(VelmoraCreate);
  EXPECT_EQ(Utf8(stage->GetComments()), "Converter:\r\n");
  stage->SetMediaGrabber(NextStage());
  ASSERT_EQ(stage->AddStream(Stream(Video("YUY2", 16))), 0);
  // Set after AddStream, because the converter does not exist earlier. The text must therefore be
  // gathered when GetComments is called, not when the stream is added.
  rawConverters->Last()->comments = u"fps: 25.0";
  ASSERT_EQ(stage->AddStream(Stream(Planar())), 0);
  ASSERT_EQ(stage->AddStream(Stream(Pcm(1, 8000, 8))), 0);
  chains->Last()->comments = u"3 stages";
  EXPECT_EQ(Utf8(stage->GetComments()),
            "Converter:\r\n"
            "  0.RAWConvManager [SVC_RAW[fps: 25.0]]\r\n"
            "  1.Hollow\r\n"
            "  2.VelmoraMediaRAWPCMConverter [3 stages]\r\n");
}

// ---- the raw converter manager ----

TEST_F(ConversionTest, RawConverterManagerKeepsAConverterWhileItAccepts) {
  // One manager is taken through its whole life, so each block relies on the state left by the one
  // before; moving a block changes what the later ones check.
  VVelmoraMediaRAWConverterManager m(VelmoraCreate);
  ASSERT_TRUE(m);
  Var<FakeDest> dest(VelmoraNew<FakeDest>());
  // Nothing chosen: every forwarding call refuses.
  EXPECT_EQ(m->SendSample(nullptr, 0, 0, 0), kMediaFailed);
  EXPECT_EQ(m->NewSegment(), kMediaFailed);
  EXPECT_EQ(m->EndOfStream(), kMediaFailed);
  EXPECT_EQ(m->SetDestMediaType(Planar()), kMediaFailed);
  EXPECT_FALSE(m->GetDestMediaType());
  EXPECT_FALSE(m->GetDestSupportedMediaTypes());
  EXPECT_EQ(CommentsOf(m.Object()), "(null)");
  EXPECT_EQ(m->SetMediaType(nullptr), kMediaFailed);
  EXPECT_EQ(m->SetMediaType(Planar()), kMediaFailed);  // the only converter refuses planar input
  EXPECT_FALSE(m->GetCurrentConverter());

  ASSERT_EQ(m->SetMediaType(Video("YUY2", 16)), 0);  // accepted: chosen
  VVelmoraMediaRAWConverter c = m->GetCurrentConverter();
  ASSERT_TRUE(c);
  // Counted after the first choice, as the search itself may create converters. An unchanged count
  // later shows that a type the current converter accepts starts no new search.
  const size_t made = rawConverters->Count();
  ASSERT_EQ(m->SetDestMedia(dest), 0);
  ASSERT_EQ(m->SetMediaType(Video(nullptr, 32)), 0);  // still accepted: kept
  EXPECT_EQ(m->GetCurrentConverter().get(), c.get());
  EXPECT_EQ(rawConverters->Count(), made);
  // A sample without data and with the flush flag is forwarded like any other, so the manager must
  // not drop it for its null buffer or zero size.
  EXPECT_EQ(m->SendSample(nullptr, 0, 5, kSampleFlush), 0);
  EXPECT_EQ(dest->Samples().size(), 1u);

  // SetMediaType(null) clears the input type only; SetDestMedia(null) the destination only.
  EXPECT_EQ(m->SetMediaType(nullptr), kMediaFailed);
  EXPECT_EQ(m->GetCurrentConverter().get(), c.get());
  EXPECT_EQ(m->SetDestMedia(nullptr), 0);
  // The converter keeps the destination it was given; clearing the manager's own one is not passed
  // down.
  EXPECT_EQ(rawConverters->Last()->Destination().get(), static_cast<IVelmoraDestMedia*>(dest.get()));
  // No direct facet on the converter: no buffers.
  EXPECT_EQ(Direct(m.Object())->GetBuffer(nullptr, 16, nullptr, nullptr), kMediaFailed);
  EXPECT_EQ(Direct(m.Object())->GetBufferInfo(nullptr, nullptr), kMediaFailed);

  // A refusal starts a new search, which checks the destination too: here the second
  // module takes over, then nobody, then the first again.
  auto others = registry->AddFake<OfferingRawConverter>(GID_IVelmoraMediaRAWConverter, [](OfferingRawConverter& o) {
    o.name = "Second";
    // Hides the interface the name is read from. That is why the comments below say "Unknown
    // Converter" although this fake has a name.
    o.moduleless = true;
  });
  ASSERT_EQ(m->SetMediaType(Video("YUY2", 16)), 0);
  EXPECT_EQ(m->SetMediaType(Planar()), 0);  // the first refuses, the second (takes all) is found
  EXPECT_EQ(m->GetCurrentConverter().get(), static_cast<IVelmoraMediaRAWConverter*>(others->Last().get()));
  others->Last()->comments = u"x";
  EXPECT_EQ(CommentsOf(m.Object()), "Unknown Converter[x]");
  // Changes the rule on the live converter, so the next type is refused by the current one with a
  // recognisable code. With the row emptied right after, the search finds nobody and that code,
  // -7, becomes the result.
  others->Last()->typeFilter = [](IVelmoraMediaType*) { return -7; };
  registry->SetRow(GID_IVelmoraMediaRAWConverter, {});
  EXPECT_EQ(m->SetMediaType(Video("YUY2", 16)), -7);  // the old converter's answer
  EXPECT_FALSE(m->GetCurrentConverter());
}

// The square brackets appear only when the converter has comments of its own; without them the
// module name stands alone.
TEST_F(ConversionTest, RawConverterManagerCommentsNameTheConverter) {
  VVelmoraMediaRAWConverterManager m(VelmoraCreate);
  ASSERT_EQ(m->SetMediaType(Video("YUY2", 16)), 0);
  EXPECT_EQ(CommentsOf(m.Object()), "SVC_RAW");
  rawConverters->Last()->comments = u"fps: 12.5";
  EXPECT_EQ(CommentsOf(m.Object()), "SVC_RAW[fps: 12.5]");
}

// ---- Over the real raw video service (333) ----
//
// The cases above script the raw converter (offered types, refusals, counted samples);
// these run the main paths again with the engine's raw video service in the row: its
// adapter (513) over a converter manager (576) and the real frame converters, so real
// pictures arrive at the next stage converted. Not repeated here: the refusal and
// module-search cases need a converter that refuses on command or hides its module.

class ConversionRealRawTest : public ConversionTest {
 protected:
  // Both sizes are even, so the halved chroma planes come out exact. A picture has 3072 pixels:
  // 6144 bytes in YUY2, 12288 in RGB32 and 4608 in YV12.
  static constexpr int kW = 64, kH = 48;
  void SetUp() override {
    ConversionTest::SetUp();
    // The base SetUp has already put the recording converter in this row. It must be emptied
    // first, or the search could pick the fake before the real service. The PCM chain row keeps
    // its recording chains.
    registry->SetRow(GID_IVelmoraMediaRAWConverter, {});
    // AddFake serves here only to register and record the instances; the class is the engine's own
    // service.
    services = registry->AddFake<CSVC_RAW>(GID_IVelmoraMediaRAWConverter);
  }
  // One colour in YUY2.
  static std::vector<uint8_t> Yuy2(uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(size_t(kW * kH * 2));
    // Four bytes describe two neighbouring pixels, each with its own Y and both sharing one U and
    // one V.
    for (size_t i = 0; i < p.size(); i += 4) {
      p[i] = y;
      p[i + 1] = u;
      p[i + 2] = y;
      p[i + 3] = v;
    }
    return p;
  }
  // Bottom-up RGB32: the top half white, the bottom half black.
  static std::vector<uint8_t> HalfWhite() {
    std::vector<uint8_t> p(size_t(kW * kH * 4), 0);
    // Bottom-up storage begins with the lowest line, so the second half of the buffer, from byte
    // 6144 on, is the upper half of the picture.
    std::fill(p.begin() + kW * kH * 2, p.end(), uint8_t(255));
    return p;
  }
  static int Send(IVelmoraDestMedia* to, std::vector<uint8_t> bytes, int64_t time) {
    return to->SendSample(bytes.data(), int(bytes.size()), time, 0);
  }
  // Plain ints, so that -1 can mark a picture that is too short.
  struct Yuv {
    int y, u, v;
  };
  // A pixel of a top-down YV12 picture (Y, then V, then U).
  static Yuv At(const std::vector<uint8_t>& b, int x, int y) {
    // The Y plane takes 3072 bytes and each chroma plane 768. Pixel (5, 5) reads Y at 325; its
    // chroma index is 2 * 64 / 2 + 2 = 66, so V is at 3138 and U at 3906.
    const size_t ySize = size_t(kW * kH), cSize = ySize / 4;
    if (b.size() < ySize + 2 * cSize) return {-1, -1, -1};
    const size_t c = size_t(y / 2 * kW / 2 + x / 2);
    return {b[size_t(y * kW + x)], b[ySize + cSize + c], b[ySize + c]};
  }
  std::shared_ptr<TestRegistry::Made<CSVC_RAW>> services;
};

TEST_F(ConversionRealRawTest, PackedAndRGBPicturesArriveAsYV12) {
  struct Row {
    const char* what;
    VVelmoraMediaType type;
    std::vector<uint8_t> picture;
    Yuv top, bottom;
    // YUY2 already holds Y, U and V, so a single colour has to arrive unchanged. RGB is computed
    // into video range, with white near 235 and black near 16, and is allowed a rounding
    // difference of 2.
    int tolerance;
  } rows[] = {
      {"YUY2", Video("YUY2", 16, kW, kH), Yuy2(0x50, 0x60, 0x70), {0x50, 0x60, 0x70}, {0x50, 0x60, 0x70}, 0},
      {"RGB32, white over black", Video(nullptr, 32, kW, kH), HalfWhite(), {235, 128, 128}, {16, 128, 128}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Connected c = Connect(row.type);
    ASSERT_EQ(c.result, 0);
    VVelmoraMediaRAWConverter conv = c.manager->GetCurrentConverter();
    ASSERT_EQ(KindOf(conv), Conv::Raw);
    Var<FakeDest> dest = c.Dest();
    ASSERT_TRUE(dest && !dest->types.empty());
    // The service offers the engine's own planar type of the same size.
    EXPECT_TRUE(SameType(dest->types.back(), Planar(kW, kH)));
    ASSERT_EQ(Send(c.stream->dest, row.picture, 1000), kMediaOK);
    auto samples = dest->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 1000);
    EXPECT_EQ(samples[0].size, kW * kH * 3 / 2);
    for (auto [x, y, want] : {std::tuple{0, 0, row.top}, {kW - 1, kH / 2 - 1, row.top}, {0, kH / 2, row.bottom},
                              {kW - 1, kH - 1, row.bottom}}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      Yuv p = At(samples[0].bytes, x, y);
      EXPECT_NEAR(p.y, want.y, row.tolerance);
      EXPECT_NEAR(p.u, want.u, row.tolerance);
      EXPECT_NEAR(p.v, want.v, row.tolerance);
    }
  }
}

// Repeats the switching test with real pictures, so the contents prove which path each sample
// took: the planar ones must arrive byte for byte, the others converted.
TEST_F(ConversionRealRawTest, TypeChangesSwitchTheRealServiceOnOneDestination) {
  Connected c = Connect(Video("YV12", 12, kW, kH));
  ASSERT_EQ(c.result, 0);
  Var<FakeDest> dest = c.Dest();
  IVelmoraDestMedia* in = c.stream->dest;
  std::vector<uint8_t> planar(size_t(kW * kH * 3 / 2), 0x33);
  ASSERT_EQ(Send(in, planar, 1), 0);

  ASSERT_EQ(c.manager->SetMediaType(Video("YUY2", 16, kW, kH)), 0);  // pass-through -> conversion
  VVelmoraMediaRAWConverter raw = c.manager->GetCurrentConverter();
  ASSERT_EQ(KindOf(raw), Conv::Raw);
  ASSERT_EQ(Send(in, Yuy2(0x50, 0x60, 0x70), 2), 0);
  ASSERT_EQ(c.manager->SetMediaType(Video(nullptr, 32, kW, kH)), 0);  // the raw manager is kept
  EXPECT_EQ(c.manager->GetCurrentConverter().get(), raw.get());
  ASSERT_EQ(Send(in, HalfWhite(), 3), 0);
  ASSERT_EQ(c.manager->SetMediaType(Video("YV12", 12, kW, kH)), 0);  // and back
  EXPECT_FALSE(c.manager->GetCurrentConverter());
  ASSERT_EQ(Send(in, planar, 4), 0);

  auto samples = dest->Samples();
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].bytes, planar);
  EXPECT_EQ(At(samples[1].bytes, 5, 5).y, 0x50);
  EXPECT_EQ(At(samples[1].bytes, 5, 5).v, 0x70);
  EXPECT_NEAR(At(samples[2].bytes, 0, 0).y, 235, 2);
  // The top line is white and the last one black, so the bottom-up input was turned the right way
  // round.
  EXPECT_NEAR(At(samples[2].bytes, 0, kH - 1).y, 16, 2);
  EXPECT_EQ(samples[3].bytes, planar);
  // Times 1 to 4 were sent in order, so this checks both the sequence and that conversion leaves
  // the timestamps alone.
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].time, int64_t(i + 1));
}

// Read before any sample is sent, so the text reflects the choice made while connecting. The outer
// part has the same shape as with the fake; inside its brackets stand the service's own comments,
// down to the frame converter picked for YUY2.
TEST_F(ConversionRealRawTest, StageStatisticsNameTheRealModules) {
  VVelmoraMediaTransConverter stage(VelmoraCreate);
  stage->SetMediaGrabber(NextStage());
  ASSERT_EQ(stage->AddStream(Stream(Video("YUY2", 16, kW, kH))), 0);
  EXPECT_EQ(Utf8(stage->GetComments()),
            "Converter:\r\n"
            "  0.RAWConvManager [SVC_RAW[SVC_Adapter[SVC_Adapter [SVC_Manager [VelmoraVideoConverterYUY2_YV12]]]]]\r\n");
}

}  // namespace
}  // namespace velmora::test
