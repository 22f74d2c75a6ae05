// The demultiplexer contracts over the test doubles: the module search every manager
// runs (order, refusals reset and the source put back, -54), the facet fallbacks, the
// end of the data on every connected destination, and the shared result rules.
#include <gtest/gtest.h>

#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"
#include "tests/support/SourceKit.h"
#include "tests/support/SplitterKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {
namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

Var<FakePushSplitter> Splitter(const std::string& name, int accept, int probe) {
  PluginSettings p;
  p.name = name;
  p.acceptResult = accept;
  p.probeBytes = probe;
  return VelmoraNew<FakePushSplitter>(p);
}

class DemuxContractTest : public RegistryTest {};

// Each candidate refuses after reading; the source is put back before the next probe,
// so every probe sees the same bytes; refusals are reset, the accepted one is not.
TEST_F(DemuxContractTest, RefusedProbesAreResetAndTheSourceIsPutBack) {
  const std::string data = Bytes(5000);
  Var<MemorySource> source(MakeKitObject<MemorySource>(data));
  source->SetBinPosition(7);
  Var<FakePushSplitter> a = Splitter("a", -1, 300), b = Splitter("b", -9, 1000), c = Splitter("c", 0, 64);
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(a), Fixed(b), Fixed(c)});

  VarBaseShort accepted;
  const int r = VelmoraProbeSource(source.get(), VelmoraRegisteredCandidates<VVelmoraSimpleSplitter>(), {},
                                   kPushManagerProbe, &accepted);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(accepted.get(), VelmoraToObject(static_cast<IVelmoraSimpleSplitter*>(c.get())));
  for (auto* p : {a.get(), b.get()}) {
    EXPECT_EQ(p->record.Calls(), (std::vector<std::string>{"SetSourceStream", "SetSourceStream(null)"}));
  }
  EXPECT_EQ(c->record.Calls(), std::vector<std::string>{"SetSourceStream"});
  EXPECT_EQ(a->record.probed[0], data.substr(7, 300));
  EXPECT_EQ(b->record.probed[0], data.substr(7, 1000));
  EXPECT_EQ(c->record.probed[0], data.substr(7, 64));
  EXPECT_EQ(source->GetBinPosition(), 7 + 64);  // the accepted plug-in's reads stand
}

// The three managers' rules on one row of candidates: refuse, stop (-54, or a network
// failure: the source gave up, and the next candidate would meet it too), accept.
TEST_F(DemuxContractTest, StopSearchAndResultRulesPerManager) {
  const struct {
    const char* manager;
    SSourceProbeRules rules;
    bool thirdAsked;
    bool refusedReset;
  } cases[] = {
      {"push", kPushManagerProbe, false, true},
      {"pull", kPullManagerProbe, true, true},
      {"splitter manager", kSplitterManagerProbe, false, false},
  };
  for (const int stop : {kSourceStopSearch, kSourceHttpUnavailable}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(k.manager) + " " + std::to_string(stop));
      Var<MemorySource> source(MakeKitObject<MemorySource>(Bytes(100)));
      Var<FakePushSplitter> a = Splitter("a", -3, 10), b = Splitter("b", stop, 10), c = Splitter("c", 5, 10);
      std::vector<VarBaseShort> row = {VarBaseShort(a.Object()), VarBaseShort(b.Object()), VarBaseShort(c.Object())};
      int prepared = 0;
      VarBaseShort accepted;
      const int r = VelmoraProbeSource(
          source.get(), [&](int i) { return i < 3 ? row[size_t(i)] : VarBaseShort(); },
          [&](IVelmoraObject*) { ++prepared; }, k.rules, &accepted);
      EXPECT_EQ(r, k.thirdAsked ? 5 : stop);
      EXPECT_EQ(bool(accepted), k.thirdAsked);
      EXPECT_EQ(c->record.Calls().empty(), !k.thirdAsked);
      EXPECT_EQ(prepared, k.thirdAsked ? 3 : 2);
      EXPECT_EQ(a->record.Calls().size(), k.refusedReset ? 2u : 1u);
      EXPECT_EQ(source->GetBinPosition(), k.thirdAsked ? 10 : 0);
    }
  }
}

TEST_F(DemuxContractTest, NoCandidateOrAllRefusingGiveTheManagersFailure) {
  Var<MemorySource> source(MakeKitObject<MemorySource>(Bytes(10)));
  auto none = [](int) { return VarBaseShort(); };
  EXPECT_EQ(VelmoraProbeSource(source.get(), none, {}, kPushManagerProbe, nullptr), kSourceFailed);
  Var<FakePushSplitter> a = Splitter("a", -7, 0);
  auto one = [&](int i) { return i == 0 ? VarBaseShort(a.Object()) : VarBaseShort(); };
  EXPECT_EQ(VelmoraProbeSource(source.get(), one, {}, kPushManagerProbe, nullptr), -7);
  EXPECT_EQ(VelmoraProbeSource(source.get(), one, {}, kPullManagerProbe, nullptr), kSourceFailed);
  // An object that takes no source counts as a refusal.
  Var<FakeDest> notAPlugin(VelmoraNew<FakeDest>());
  auto odd = [&](int i) { return i == 0 ? VarBaseShort(notAPlugin.Object()) : VarBaseShort(); };
  EXPECT_EQ(VelmoraProbeSource(source.get(), odd, {}, kPushManagerProbe, nullptr), kSourceFailed);
}

// A forward-only source (DripSource: short reads and bursts of "not ready") cannot be
// put back; the search still ends, and the probes read what comes.
TEST_F(DemuxContractTest, ForwardOnlySourceIsProbedWithoutRepositioning) {
  const std::string data = Bytes(400);
  Var<DripSource> drip(MakeKitObject<DripSource>(data, 7, 3));
  Var<FakePushSplitter> a = Splitter("a", -1, 50), b = Splitter("b", 0, 50);
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(a), Fixed(b)});
  EXPECT_EQ(VelmoraProbeSource(drip.get(), VelmoraRegisteredCandidates<VVelmoraSimpleSplitter>(), {},
                               kPushManagerProbe, nullptr),
            0);
  EXPECT_EQ(a->record.probed[0], data.substr(0, 50));
  EXPECT_EQ(b->record.probed[0], data.substr(50, 50));
  EXPECT_EQ(a->record.Calls().back(), "SetSourceStream(null)");
}

// The registry row order is the order of trial.
TEST_F(DemuxContractTest, RegistryOrderDecides) {
  Var<MemorySource> source(MakeKitObject<MemorySource>(Bytes(10)));
  Var<FakePushSplitter> x = Splitter("x", 0, 0), y = Splitter("y", 0, 0);
  for (bool yFirst : {false, true}) {
    registry->SetRow(GID_IVelmoraSimpleSplitter, yFirst ? std::vector{Fixed(y), Fixed(x)}
                                                        : std::vector{Fixed(x), Fixed(y)});
    VarBaseShort accepted;
    VelmoraProbeSource(source.get(), VelmoraRegisteredCandidates<VVelmoraSimpleSplitter>(), {}, kPushManagerProbe,
                       &accepted);
    using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
    EXPECT_STREQ(VModule::Query(accepted.get())->GetModuleName(), yFirst ? "y" : "x");
  }
}

// Every optional facet: its answer when the plug-in has it, the fallback when not.
TEST_F(DemuxContractTest, MissingFacetsGiveTheFallbacks) {
  PluginSettings on;
  on.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek, GID_IVelmoraComments,
               GID_IVelmoraURLInfo,        GID_IVelmoraMediaInteractivity, GID_IVelmoraFastStreamInfo};
  on.duration = 600000000;
  on.position = 50000000;
  on.binDuration = 4096;
  on.binPosition = 100;
  on.setTimeResult = 3;
  on.setBinResult = 4;
  on.onActionResult = 0x7F00;
  on.fastMode = true;
  on.comments = "stats";
  Var<FakePushSplitter> with(VelmoraNew<FakePushSplitter>(on));
  Var<FakePushSplitter> without(VelmoraNew<FakePushSplitter>(PluginSettings{}));
  IVelmoraObject* w = with.Object();
  IVelmoraObject* wo = without.Object();

  EXPECT_EQ(VelmoraGetTimeDuration(w), 600000000);
  EXPECT_EQ(VelmoraGetTimePosition(w), 50000000);
  EXPECT_EQ(VelmoraSetTimePosition(w, 1, 0), 3);
  EXPECT_EQ(VelmoraGetBinDuration(w), 4096);
  EXPECT_EQ(VelmoraGetBinPosition(w), 100);
  EXPECT_EQ(VelmoraSetBinPosition(w, 5), 4);
  EXPECT_EQ(Utf8(VelmoraGetComments(w)), "stats");
  EXPECT_EQ(VelmoraOnAction(w, SPoint{1, 2}, SInterAction(3, 1)), 0x7F00);
  EXPECT_TRUE(VelmoraIsFastStreamMode(w));

  for (IVelmoraObject* o : {wo, static_cast<IVelmoraObject*>(nullptr)}) {
    EXPECT_EQ(VelmoraGetTimeDuration(o), -1);
    EXPECT_EQ(VelmoraGetTimePosition(o), -1);
    EXPECT_EQ(VelmoraSetTimePosition(o, 1, 0), -1);
    EXPECT_EQ(VelmoraGetBinDuration(o), -1);
    EXPECT_EQ(VelmoraGetBinPosition(o), -1);
    EXPECT_EQ(VelmoraSetBinPosition(o, 5), -1);
    EXPECT_EQ(VelmoraGetSampleDuration(o), -1);
    EXPECT_EQ(VelmoraGetSamplePosition(o), -1);
    EXPECT_FALSE(VelmoraGetComments(o));
    EXPECT_FALSE(VelmoraGetURLInfo(o));
    EXPECT_EQ(VelmoraOnAction(o, SPoint{1, 2}, SInterAction(3, 1)), 0);
    EXPECT_FALSE(VelmoraIsFastStreamMode(o));
    EXPECT_EQ(VelmoraGetStreamID(o), -1);
  }
  // The plug-in answered only the calls of its facets.
  EXPECT_TRUE(without->record.Calls().empty());
}

// Drives a scripted push splitter as its manager would, and ends the streams: each
// connected destination gets its samples, then the empty 0x11 sample, then the end; a
// stream without destination drops its samples.
TEST_F(DemuxContractTest, EndOfDataReachesEveryConnectedDestination) {
  const struct {
    int last;
    bool ends;
  } endings[] = {{kSourceEndOfData, true}, {kSourceSegmentEnd, true}, {kSourceEndAlt, true}, {-7, true},
                 {kSourceTakeAsOK, false}, {kSourceNotYet, false},     {1, false}};
  for (const auto& k : endings) {
    SCOPED_TRACE(k.last);
    Var<FakePushSplitter> s(VelmoraNew<FakePushSplitter>(PluginSettings{}));
    s->AddStream();
    s->AddStream();
    s->AddStream();
    s->script = {{0, 0, "v1", 100, kSampleKeyFrame | kSampleDiscontinuity},
                 {0, 1, "a1", 110, kSampleDiscontinuity},
                 {0, 2, "dropped", 120, 0},
                 {0, 0, "v2", 140, 0},
                 {k.last, -1, "", 0, 0}};
    s->endResult = kSourceEndOfData;
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    grabber->refuse = {2};
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = s->GetStreams();
    std::vector<int> results;
    for (int i = 0; i < streams->Count(); ++i) {
      VVelmoraSimpleSplitterStream st = streams->TGetIndexed(i);
      results.push_back(grabber->AddStream(
          VelmoraFromObject<IVelmoraMediaStream>(st.Object()->QueryInterfaceID(GID_IVelmoraMediaStream))));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, kSourceCannotRender}));
    int r = 0;
    int steps = 0;
    for (; steps < 5; ++steps) {
      r = VelmoraPushResultForManager(s->ProcessSample(nullptr));
      if (r < 0 && r != kSourceNotYet) break;
    }
    if (!k.ends) {
      EXPECT_EQ(steps, 5);
      continue;
    }
    EXPECT_EQ(steps, 4);
    for (auto& c : grabber->Connections()) VelmoraSendEndOfData(c.dest.get());
    auto conns = grabber->Connections();
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_EQ(conns[2].result, kSourceCannotRender);
    EXPECT_EQ(conns[0].dest->Order(), "SSSE");
    EXPECT_EQ(conns[1].dest->Order(), "SSE");
    auto v = conns[0].dest->Samples();
    EXPECT_EQ(v[0].hash, SampleHash("v1", 2));
    EXPECT_EQ(v[0].time, 100);
    EXPECT_EQ(v[0].flags, kSampleKeyFrame | kSampleDiscontinuity);
    EXPECT_EQ(v[1].hash, SampleHash("v2", 2));
    EXPECT_EQ(v[2].data, nullptr);
    EXPECT_EQ(v[2].size, 0);
    EXPECT_EQ(v[2].time, 0);
    EXPECT_EQ(v[2].flags, 0x11u);
  }
}

// A pull parser: each stream reads on its own (its own script, its own end); a stream
// that ends gets the end of data while the other goes on.
TEST_F(DemuxContractTest, PullStreamsRunTheirOwnScripts) {
  Var<FakeParser> parser(VelmoraNew<FakeParser>(PluginSettings{}));
  Var<FakeParserStream> video = parser->AddStream(), audio = parser->AddStream();
  video->script = {{0, 0, "v1", 0, kSampleKeyFrame}, {0, 0, "v2", 400000, 0}};
  audio->script = {{0, 0, "a1", 0, 0}};
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
  ASSERT_EQ(streams->Count(), 2);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(grabber->AddStream(VVelmoraMediaStream::Query(streams->GetIndexed(i).get())), 0);
  EXPECT_EQ(streams->TGetIndexed(1)->ProcessSample(), 0);
  EXPECT_EQ(streams->TGetIndexed(1)->ProcessSample(), kSourceEndOfData);
  VelmoraSendEndOfData(grabber->Connections()[1].dest.get());
  EXPECT_EQ(streams->TGetIndexed(0)->ProcessSample(), 0);
  EXPECT_EQ(streams->TGetIndexed(0)->ProcessSample(), 0);
  EXPECT_EQ(grabber->Connections()[0].dest->Order(), "SS");
  EXPECT_EQ(grabber->Connections()[1].dest->Order(), "SSE");
  EXPECT_EQ(grabber->Connections()[0].dest->Samples()[1].time, 400000);
}

TEST(SourceResults, OpenFailuresThatEndTheSearch) {
  for (int r = -80; r <= 20; ++r) {
    const bool final = (r >= -71 && r <= -60) || r == -54 || r == -58;
    EXPECT_EQ(VelmoraIsFinalOpenFailure(r), final) << r;
  }
  EXPECT_EQ(VelmoraPushResultForManager(31), -4);
  EXPECT_EQ(VelmoraPushResultForManager(-29), 0);
  EXPECT_LT(VelmoraPushResultForManager(13), 0);
  for (int same : {0, 1, 30, -1, -4, -28}) EXPECT_EQ(VelmoraPushResultForManager(same), same);
}

}  // namespace
}  // namespace velmora::test
