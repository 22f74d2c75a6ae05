// The per-stream filter manager: building the chain (and when not to), renegotiating the
// renderer only for a new output type, a refusing filter, the pass-through of renderer
// controls, the end of a stream, and the wiring of the mapper and the quality manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"
#include "tests/Engine/Media/Filters/FilterKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class FilterManagerTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    manager = VelmoraNew<CVelmoraMediaFilterManager>();
    renderer = VelmoraNew<FakeRenderer>(&log);
    grabber = VelmoraNew<FakeGrabber>(&log);
    grabber->makeDest = [this](IVelmoraMediaStream*) { return Var<FakeDest>(renderer); };
    grabber->negotiate = true;
    manager->SetMediaGrabber(grabber);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraMediaOps ops(VelmoraCreate);
    SVelmoraYUVVideo d, e;
    ops->ConvertResolutionToYUVVideo(&d, SSize{64, 48}, SSize{0, 0}, 0, false);
    ops->ConvertResolutionToYUVVideo(&e, SSize{32, 24}, SSize{0, 0}, 0, false);
    raw = types->VideoType(&d);
    smaller = types->VideoType(&e);
    source = VelmoraNew<FakeStream>();
    source->current = raw;
    for (const char* n : {"a", "b", "c"}) filters.push_back(VelmoraNew<VideoFilter>(n, &log));
  }
  void TearDown() override {
    source->dest = nullptr;  // the source lets go of the manager
    grabber->Clear();
    filters.clear();
    manager.Release();
    renderer.Release();
    grabber.Release();
    source.Release();
    raw.Release();
    smaller.Release();
    ServicesTest::TearDown();
  }
  void UseFilters(std::initializer_list<int> which) {
    VSmartArray list(VelmoraCreate);
    for (int i : which) list->Add(filters[size_t(i)]->Root());
    manager->SetFilterSamples(list);
  }
  int Send(uint8_t byte) { return manager->SendSample(&byte, 1, byte, 0); }
  int TypesToRenderer() {
    int n = 0;
    for (auto& c : log.calls) n += c == "renderer.SetMediaType";
    return n;
  }
  CallLog log;
  Var<CVelmoraMediaFilterManager> manager;
  Var<FakeRenderer> renderer;
  Var<FakeGrabber> grabber;
  Var<FakeStream> source;
  std::vector<Var<VideoFilter>> filters;
  VVelmoraMediaType raw, smaller;
};

TEST_F(FilterManagerTest, WithoutFiltersSamplesGoStraightToTheRenderer) {
  ASSERT_EQ(manager->RenderStream(source), 0);
  EXPECT_EQ(source->dest.get(), static_cast<IVelmoraDestMedia*>(static_cast<IVelmoraDestMediaDirect*>(manager.get())));
  uint8_t byte = 7;
  EXPECT_EQ(manager->SendSample(&byte, 1, 5, kSampleKeyFrame), 0);
  ASSERT_EQ(renderer->Samples().size(), 1u);
  EXPECT_EQ(renderer->Samples()[0].data, &byte);
  EXPECT_EQ(manager->GetFilterChain()->Count(), 0);
  // Without filters the output type is the input type, and only that type is agreed to.
  EXPECT_EQ(manager->GetDestMediaType().get(), raw.get());
  EXPECT_EQ(manager->SetDestMediaType(raw), 0);
  EXPECT_EQ(manager->SetDestMediaType(smaller), kMediaFailed);
}

TEST_F(FilterManagerTest, TheChainIsConnectedFilterByFilterToTheRenderer) {
  filters[1]->output = smaller;  // b scales
  UseFilters({0, 1});
  ASSERT_EQ(manager->RenderStream(source), 0);
  VSmartTArray<VVelmoraTransformFilter> chain = manager->GetFilterChain();
  ASSERT_EQ(chain->Count(), 2);
  EXPECT_EQ(chain->GetIndexed(0).get(), filters[0]->Root());
  EXPECT_EQ(chain->GetIndexed(1).get(), filters[1]->Root());
  EXPECT_EQ(filters[0]->Dest().Object(), filters[1]->QueryInterfaceID(GID_IVelmoraDestMedia));
  EXPECT_EQ(filters[1]->Dest().get(), static_cast<IVelmoraDestMedia*>(renderer.get()));
  ASSERT_FALSE(renderer->types.empty());
  EXPECT_EQ(renderer->types.back().get(), smaller.get()) << "the renderer takes the chain's output type";
  EXPECT_EQ(manager->GetDestMediaType().get(), smaller.get());
  EXPECT_EQ(Send(1), 0);
  EXPECT_EQ(filters[0]->passed, 1);
  EXPECT_EQ(filters[1]->passed, 1);
  EXPECT_EQ(renderer->Samples().size(), 1u);
}

TEST_F(FilterManagerTest, ANewListIsBuiltOnceAtTheNextSampleAndTheRendererAskedOnlyForANewType) {
  UseFilters({0});
  ASSERT_EQ(manager->RenderStream(source), 0);
  const int agreed = TypesToRenderer();
  UseFilters({1});
  UseFilters({1, 2});  // two changes before the next sample: one build
  EXPECT_EQ(filters[1]->typesTaken, 0) << "nothing is built before the next sample";
  EXPECT_TRUE(filters[0]->Dest()) << "the old chain stays connected until then";
  EXPECT_EQ(Send(1), 0);
  EXPECT_EQ(filters[1]->typesTaken, 1);
  EXPECT_EQ(filters[0]->intoDisconnected, 0);
  EXPECT_FALSE(filters[0]->Dest()) << "the old chain was disconnected";
  EXPECT_EQ(TypesToRenderer(), agreed) << "same output type: no renegotiation";
  EXPECT_EQ(manager->IsUpdateNeeded(), 1);
  // A chain with another output type is renegotiated with the renderer.
  filters[0]->output = smaller;
  UseFilters({0});
  EXPECT_EQ(Send(2), 0);
  EXPECT_EQ(TypesToRenderer(), agreed + 1);
  EXPECT_EQ(renderer->types.back().get(), smaller.get());
}

TEST_F(FilterManagerTest, IsUpdateNeededIsZeroBetweenAPassAndTheNextSample) {
  filters[0]->updateNeeded = 0;
  UseFilters({0});
  ASSERT_EQ(manager->RenderStream(source), 0);
  EXPECT_EQ(manager->IsUpdateNeeded(), 0);
  Send(1);
  EXPECT_EQ(manager->IsUpdateNeeded(), 0) << "a filter in the chain wants the picture again";
  filters[0]->updateNeeded = 5;
  EXPECT_EQ(manager->IsUpdateNeeded(), 1);
}

TEST_F(FilterManagerTest, ARefusingFilterEndsTheWalkAndSamplesGoIntoThePartialChain) {
  UseFilters({0});
  ASSERT_EQ(manager->RenderStream(source), 0);
  filters[1]->typeResult = kMediaWrongType;
  UseFilters({0, 1, 2});
  EXPECT_EQ(Send(1), kMediaWrongType);
  EXPECT_EQ(manager->GetFilterChain()->Count(), 1);
  EXPECT_EQ(Send(2), kMediaNotConnected) << "counts as built: the partial chain takes it";
  EXPECT_EQ(filters[0]->intoDisconnected, 1);
  EXPECT_EQ(filters[2]->typesTaken, 0);
}

TEST_F(FilterManagerTest, ACompressedStreamGetsNoFiltersAndTheResizerManagesIt) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("XVID"), 24);
  source->current = records->CreateDShowVideoType(0, &h, 0, 0);
  Var<FakeResizer> resizer(VelmoraNew<FakeResizer>());
  manager->SetSmartResizer(resizer);
  UseFilters({0, 1});
  ASSERT_EQ(manager->RenderStream(source), 0);
  EXPECT_EQ(resizer->managed, 1);
  EXPECT_EQ(manager->GetFilterChain()->Count(), 0);
  EXPECT_EQ(filters[0]->typesTaken, 0);
  EXPECT_EQ(Send(1), 0);
  EXPECT_EQ(renderer->Samples().size(), 1u);
}

TEST_F(FilterManagerTest, RendererControlsPassThroughOrGiveFixedAnswers) {
  // No renderer yet.
  EXPECT_EQ(manager->SetVolume(10), kMediaNotSupported);
  EXPECT_EQ(manager->GetVolume(), kMediaFailed);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), kMediaNotSupported);
  EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(manager->GetMaxFadePeriod(), 0);
  EXPECT_EQ(manager->NewSegmentFading(5), kMediaFailed);
  EXPECT_EQ(manager->GetSegmentTime(), -1);
  EXPECT_EQ(manager->GetAudioExt(), 0);
  EXPECT_EQ(manager->GetVideoRendererCAPS().caps, 0u);
  EXPECT_FALSE(manager->GetComments());
  ASSERT_EQ(manager->RenderStream(source), 0);
  EXPECT_EQ(manager->SetVolume(30), 0);
  EXPECT_EQ(renderer->volume, 30);
  EXPECT_EQ(manager->GetVolume(), 30);
  EXPECT_EQ(manager->GetSegmentTime(), 1234);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), kMediaNotSupported) << "the renderer has no play state";
  EXPECT_EQ(std::u16string(manager->GetComments().Text()), u"Filters user: None");
}

TEST_F(FilterManagerTest, RenderStreamNeedsTheNextStageAndEndOfStreamLeavesIt) {
  Var<CVelmoraMediaFilterManager> lone(VelmoraNew<CVelmoraMediaFilterManager>());
  EXPECT_EQ(lone->RenderStream(source), kMediaFailed);
  EXPECT_EQ(lone->RenderStream(nullptr), kMediaFailed);
  ASSERT_EQ(manager->RenderStream(source), 0);
  log.calls.clear();
  EXPECT_EQ(manager->EndOfStream(), 0);
  // Without filters the renderer is both the entry and the destination.
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"renderer.EndOfStream", "renderer.EndOfStream", "grabber.RemoveStream"}));
  EXPECT_FALSE(manager->GetComments());
}

TEST_F(FilterManagerTest, EachPassHandsTheChainToTheMapperAndItsResourcesToTheQualityManager) {
  Var<CountingQuality> quality(VelmoraNew<CountingQuality>());
  manager->SetQualityResourceManager(quality);
  filters[0]->isQualityResource = true;
  filters[2]->isQualityResource = true;
  UseFilters({0, 1, 2});
  ASSERT_EQ(manager->RenderStream(source), 0);
  EXPECT_EQ(quality->lists, 1);
  ASSERT_EQ(quality->last->Count(), 2);
  EXPECT_EQ(quality->last->GetIndexed(0)->QueryInterfaceID(GID_IVelmoraObject), filters[0]->Root());
  EXPECT_EQ(quality->last->GetIndexed(1)->QueryInterfaceID(GID_IVelmoraObject), filters[2]->Root());
  // No stage of this chain converts points: the point comes back as it went in.
  SPoint out;
  const SPoint in{3, 4};
  EXPECT_EQ(manager->TransformBackward(&out, &in), 0);
  EXPECT_EQ(out, in);
  EXPECT_EQ(manager->OnAction(in, SInterAction(3, 1)), 0);
}

}  // namespace
