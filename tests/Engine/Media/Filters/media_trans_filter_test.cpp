// The filter stage: which streams get a slot, which filters reach which chain and in
// which order, removal, and on-screen display streams whose filter lives as long as the
// stream keeps the stage's sink.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Media/Filters/MediaTransFilter.h"
#include "tests/Engine/Media/Filters/FilterKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// A display stream: its producer offers a filter (or none) for the main video chain.
class DisplayStream : public CExtends1<FakeStream, IVelmoraMediaOSDVideoFilterProvider,
                                       CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>> {
 public:
  VVelmoraTransformFilter filter;
  bool front = false;
  VVelmoraTransformFilter GetVideoFilter(bool* f) override {
    if (f) *f = front;
    return filter;
  }
};

class TransFilterTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    stage = VelmoraNew<CMediaTransFilter>();
    grabber = VelmoraNew<FakeGrabber>();
    grabber->negotiate = true;
    stage->SetMediaGrabber(grabber);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraMediaOps ops(VelmoraCreate);
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{64, 48}, SSize{0, 0}, 0, false);
    video = types->VideoType(&d);
    SVelmoraPCMAudio a{44100, 16, 2, 4, 3};
    audio = types->AudioType(&a);
  }
  void TearDown() override {
    for (auto& s : streams) s->dest = nullptr;
    streams.clear();
    grabber->Clear();
    stage.Release();
    grabber.Release();
    video.Release();
    audio.Release();
    ServicesTest::TearDown();
  }
  Var<FakeStream> Stream(IVelmoraMediaType* type) {
    Var<FakeStream> s(VelmoraNew<FakeStream>());
    s->current = type;
    streams.push_back(s);
    return s;
  }
  // The filters a manager chains now (a sample makes it build its chain first).
  std::vector<IVelmoraObject*> Chain(IVelmoraMediaFilterManager* m) {
    uint8_t byte = 0;
    m->SendSample(&byte, 1, 0, 0);
    std::vector<IVelmoraObject*> ids;
    VSmartTArray<VVelmoraTransformFilter> chain = m->GetFilterChain();
    for (int i = 0; i < chain->Count(); ++i) ids.push_back(chain->GetIndexed(i)->QueryInterfaceID(GID_IVelmoraObject));
    return ids;
  }
  VVelmoraMediaFilterManager Manager(int i) { return stage->GetFilters()->TGetIndexed(i); }
  Var<CMediaTransFilter> stage;
  Var<FakeGrabber> grabber;
  VVelmoraMediaType video, audio;
  std::vector<Var<FakeStream>> streams;
};

TEST_F(TransFilterTest, OneAudioOneMainVideoAndASecondVideoOnlyInSecondVideoMode) {
  EXPECT_EQ(stage->AddStream(nullptr), kMediaFailed);
  EXPECT_EQ(stage->AddStream(Stream(audio)), 0);
  EXPECT_EQ(stage->AddStream(Stream(audio)), kMediaDeclined);
  EXPECT_EQ(stage->AddStream(Stream(video)), 0);
  EXPECT_EQ(stage->AddStream(Stream(video)), kMediaDeclined);
  stage->SetPOP(true);
  grabber->refuse = {2};  // the rendering stage refuses the next stream
  EXPECT_EQ(stage->AddStream(Stream(video)), kSourceCannotRender);
  EXPECT_EQ(stage->GetFilters()->Count(), 3) << "a failed manager stays, without a slot";
  grabber->refuse.clear();
  EXPECT_EQ(stage->AddStream(Stream(video)), 0);
  EXPECT_EQ(stage->AddStream(Stream(video)), kMediaDeclined);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  EXPECT_EQ(stage->AddStream(Stream(records->CreateDShowTextType(SGUID_NULL, 0))), kMediaDeclined);
  EXPECT_EQ(stage->AddStream(Stream(nullptr)), kMediaDeclined);
  EXPECT_EQ(grabber->Connections().size(), 4u);
}

TEST_F(TransFilterTest, OnlyTheMainVideoChainCarriesPreProcessingDisplayAndVideoFilters) {
  Var<VideoFilter> pre(VelmoraNew<VideoFilter>()), v(VelmoraNew<VideoFilter>()), both(VelmoraNew<VideoFilter>());
  Var<AudioFilter> a(VelmoraNew<AudioFilter>());
  both->alsoAudio = true;
  stage->SetPOP(true);
  ASSERT_EQ(stage->AddStream(Stream(audio)), 0);
  ASSERT_EQ(stage->AddStream(Stream(video)), 0);
  ASSERT_EQ(stage->AddStream(Stream(video)), 0);
  VSmartArray preList(VelmoraCreate);
  preList->Add(pre->Root());
  stage->SetPreProcessing(preList);
  EXPECT_TRUE(Chain(Manager(1)).empty()) << "pre-processing alone changes no chain";
  VSmartArray samples(VelmoraCreate);
  Var<FakeDest> notAFilter(VelmoraNew<FakeDest>());
  for (IVelmoraObject* f : {v->Root(), a->Root(), VelmoraToObject(static_cast<IVelmoraDestMedia*>(notAFilter.get())),
                            both->Root()})
    samples->Add(f);
  stage->SetFilterSamples(samples);
  EXPECT_EQ(Chain(Manager(0)), (std::vector<IVelmoraObject*>{a->Root(), both->Root()}));
  EXPECT_EQ(Chain(Manager(1)), (std::vector<IVelmoraObject*>{pre->Root(), v->Root()}));
  EXPECT_TRUE(Chain(Manager(2)).empty()) << "the second video never gets filters";
}

TEST_F(TransFilterTest, RemovingTheMainVideoFreesItsSlotForTheNextVideoStream) {
  stage->SetPOP(true);
  ASSERT_EQ(stage->AddStream(Stream(video)), 0);
  ASSERT_EQ(stage->AddStream(Stream(video)), 0);
  SPoint out;
  const SPoint in{1, 1};
  EXPECT_EQ(stage->TransformBackward(&out, &in), 0);
  EXPECT_EQ(stage->RemoveStream(nullptr), kMediaFailed);
  Var<FakeDest> stranger(VelmoraNew<FakeDest>());
  EXPECT_EQ(stage->RemoveStream(stranger), kMediaFailed);
  ASSERT_EQ(stage->RemoveStream(streams[0]->dest), 0);
  EXPECT_EQ(stage->OnAction(in, SInterAction(3, 1)), 0);
  EXPECT_EQ(stage->TransformBackward(&out, &in), kMediaNotSupported);
  Var<VideoFilter> v(VelmoraNew<VideoFilter>());
  VSmartArray samples(VelmoraCreate);
  samples->Add(v->Root());
  stage->SetFilterSamples(samples);
  ASSERT_EQ(stage->AddStream(Stream(video)), 0) << "a main slot is free again beside the running second";
  EXPECT_EQ(stage->TransformBackward(&out, &in), 0);
  EXPECT_EQ(Chain(Manager(1)), (std::vector<IVelmoraObject*>{v->Root()}));
}

TEST_F(TransFilterTest, ADisplayFilterJoinsTheMainChainWhileItsStreamKeepsTheSink) {
  ASSERT_EQ(stage->AddStream(Stream(video)), 0);
  Var<VideoFilter> v(VelmoraNew<VideoFilter>()), osd(VelmoraNew<VideoFilter>());
  VSmartArray samples(VelmoraCreate);
  samples->Add(v->Root());
  stage->SetFilterSamples(samples);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType osdType = records->CreateOSDVideoFilterType();
  // Without a filter the display stream is declined and nothing changes.
  Var<DisplayStream> none(VelmoraNew<DisplayStream>());
  none->current = osdType;
  none->supported = {osdType};
  EXPECT_EQ(stage->AddStream(none), kMediaDeclined);
  EXPECT_EQ(Chain(Manager(0)), (std::vector<IVelmoraObject*>{v->Root()}));
  // With one, in front of the sample filters, for as long as the sink is kept.
  Var<DisplayStream> display(VelmoraNew<DisplayStream>());
  display->current = osdType;
  display->supported = {osdType};
  display->filter = osd.get();
  display->front = true;
  ASSERT_EQ(stage->AddStream(display), 0);
  ASSERT_TRUE(display->dest);
  EXPECT_EQ(display->dest->SendSample(nullptr, 0, 0, 0), 0) << "the sink takes and ignores everything";
  EXPECT_EQ(Chain(Manager(0)), (std::vector<IVelmoraObject*>{osd->Root(), v->Root()}));
  EXPECT_EQ(stage->GetFilters()->Count(), 1) << "a display stream gets no manager";
  display->dest = nullptr;  // the stream lets the sink go
  EXPECT_EQ(Chain(Manager(0)), (std::vector<IVelmoraObject*>{v->Root()}));
  display->filter = nullptr;
}

}  // namespace
