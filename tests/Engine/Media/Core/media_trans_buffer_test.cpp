// The buffering stage's own rules, with managers in direct mode (no worker thread): which
// streams it takes, removal by destination, the new-segment sequence, the text, and the
// underflow count of direct managers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Media/Core/VelmoraMediaTransBuffer.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class CountingUnderflow
    : public CImplements1<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>,
                          CVelmoraObject> {
 public:
  std::atomic<int> count{0};
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStateStopped; }
  int SplitterUnderflow(int) override { return 0; }
  int BufferUnderflow(int delta) override {
    count += delta;
    return 0;
  }
  int PlaybackUnderflow(int) override { return 0; }
  int FinishStream(bool) override { return 0; }
};

class TransBufferTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    stage = VelmoraNew<CVelmoraMediaTransBuffer>();
    grabber = VelmoraNew<FakeGrabber>(&log);
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    SWaveFormatEx w;
    w.wFormatTag = kWaveFormatTagMP3;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    audio = records->CreateDShowAudioType(0, &w, nullptr);
    SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("XVID"), 24);
    video = records->CreateDShowVideoType(0, &h, 0, 0);
  }
  void TearDown() override {
    DropStreams();
    stage.Release();
    grabber.Release();
    audio.Release();
    video.Release();
    ServicesTest::TearDown();
  }
  // A stream that is not separated from its file's others: its manager passes through.
  Var<SourceStream> Stream(IVelmoraMediaType* type, const char16_t* file, int number) {
    Var<SourceStream> s(VelmoraNew<SourceStream>(type, file, number));
    s->separated = false;
    made.push_back(s);
    return s;
  }
  // A source and its manager hold each other until the source lets go.
  void DropStreams() {
    for (auto& s : made) s->SetDestMedia(nullptr);
    made.clear();
    grabber->Clear();
  }
  int Count() { return stage->GetBuffers()->Count(); }
  CallLog log;
  Var<CVelmoraMediaTransBuffer> stage;
  Var<FakeGrabber> grabber;
  VVelmoraMediaType audio, video;
  std::vector<Var<SourceStream>> made;
};

TEST_F(TransBufferTest, OnlyTheSelectedAudioStreamIsTaken) {
  stage->SetMediaGrabber(grabber);
  Var<SourceStream> selection = Stream(audio, u"a.mkv", 2);
  stage->SetAudioStream(selection);
  struct Case {
    IVelmoraMediaType* type;
    const char16_t* file;
    int number;
    bool saysWhich;
    int result;
  } cases[] = {
      {video, u"b.mkv", 0, true, 0},                  // video is never declined
      {audio, u"a.mkv", 2, true, 0},                  // the selected stream
      {audio, u"a.mkv", 1, true, kMediaDeclined},     // same file, another stream
      {audio, u"A.mkv", 2, true, kMediaDeclined},     // file names compare exactly
      {audio, u"a.mkv", 2, false, kMediaDeclined},    // cannot say which it is
  };
  int added = 0;
  for (const Case& c : cases) {
    Var<SourceStream> s = Stream(c.type, c.file, c.number);
    s->answersUserInfo = c.saysWhich;
    EXPECT_EQ(stage->AddStream(s), c.result) << c.number;
    if (c.result >= 0) ++added;
    EXPECT_EQ(Count(), added);
    EXPECT_EQ(int(grabber->Connections().size()), added) << "no manager is made for a declined stream";
  }
  // Without a selection an audio stream that cannot say which it is is taken.
  stage->SetAudioStream(nullptr);
  Var<SourceStream> anonymous = Stream(audio, u"x", 0);
  anonymous->answersUserInfo = false;
  EXPECT_EQ(stage->AddStream(anonymous), 0);
  EXPECT_EQ(stage->AddStream(nullptr), kMediaFailed);
}

TEST_F(TransBufferTest, AFailingManagerIsDroppedAndItsResultReturned) {
  EXPECT_EQ(stage->AddStream(Stream(video, u"v", 0)), kMediaFailed);  // no next stage
  stage->SetMediaGrabber(grabber);
  grabber->refuseAll = true;
  grabber->refuseResult = -6;
  EXPECT_EQ(stage->AddStream(Stream(video, u"v", 0)), -6);
  EXPECT_EQ(Count(), 0);
}

TEST_F(TransBufferTest, RemoveStreamFindsTheManagerByItsDestination) {
  stage->SetMediaGrabber(grabber);
  Var<SourceStream> a = Stream(video, u"v", 0), b = Stream(audio, u"v", 1);
  ASSERT_EQ(stage->AddStream(a), 0);
  ASSERT_EQ(stage->AddStream(b), 0);
  VSmartTArray<VVelmoraMediaBufferManager> before = stage->GetBuffers();
  EXPECT_EQ(stage->RemoveStream(nullptr), kMediaFailed);
  Var<FakeDest> stranger(VelmoraNew<FakeDest>());
  EXPECT_EQ(stage->RemoveStream(stranger), kMediaFailed);
  // The destination the source was connected to is the manager's.
  EXPECT_EQ(stage->RemoveStream(b->Dest()), 0);
  EXPECT_EQ(stage->RemoveStream(b->Dest()), kMediaFailed);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(before->Count(), 2) << "GetBuffers hands out a copy";
  EXPECT_EQ(before->TGetIndexed(0)->QueryInterfaceID(GID_IVelmoraDestMedia),
            VelmoraToObject(a->Dest().get())->QueryInterfaceID(GID_IVelmoraDestMedia));
}

TEST_F(TransBufferTest, NewSegmentRunsThroughTheNextStageThenEveryManager) {
  EXPECT_EQ(stage->NewSegment(), 0);  // no next stage: nothing happens
  EXPECT_EQ(stage->GetPlayState(), ePlayStateStopped);
  stage->SetMediaGrabber(grabber);
  std::vector<Var<FakeDest>> dests;
  grabber->makeDest = [&](IVelmoraMediaStream*) {
    dests.push_back(VelmoraNew<FakeDest>(&log, "dest" + std::to_string(dests.size())));
    return dests.back();
  };
  ASSERT_EQ(stage->AddStream(Stream(video, u"v", 0)), 0);
  ASSERT_EQ(stage->AddStream(Stream(audio, u"v", 1)), 0);
  stage->SetPlayState(ePlayStatePlaying);
  log.calls.clear();
  EXPECT_EQ(stage->NewSegment(), 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"grabber.NewSegment", "dest0.NewSegment", "dest1.NewSegment"}));
  EXPECT_EQ(stage->GetPlayState(), ePlayStatePlaying);
  // The first failing manager's answer is the stage's.
  dests[0]->newSegmentResult = -6;
  dests[1]->newSegmentResult = -7;
  EXPECT_EQ(stage->NewSegment(), -6);
  EXPECT_EQ(dests[1]->newSegments, 2);
}

TEST_F(TransBufferTest, TextUnderflowAndFlushOverDirectManagers) {
  EXPECT_EQ(stage->GetComments().Length(), 0);
  EXPECT_FALSE(stage->CheckUnderflow());
  Var<CountingUnderflow> underflow(VelmoraNew<CountingUnderflow>());
  stage->SetBufferUnderflowCallback(underflow);
  stage->SetMediaGrabber(grabber);
  ASSERT_EQ(stage->AddStream(Stream(video, u"v", 0)), 0);
  ASSERT_EQ(stage->AddStream(Stream(audio, u"v", 1)), 0);
  EXPECT_EQ(underflow->count.load(), 2) << "a direct manager counts as dry";
  EXPECT_FALSE(stage->CheckUnderflow()) << "a direct manager has no queue to run dry";
  EXPECT_EQ(stage->Flush(), 0);
  EXPECT_EQ(std::u16string(stage->GetComments().Text()),
            u"Buffers:\r\n  0.[Direct mode, ]\r\n  1.[Direct mode, ]\r\n");
  // Samples pass straight to the next stage's destination.
  Var<FakeDest> first = grabber->Connections()[0].dest;
  uint8_t bytes[3] = {1, 2, 3};
  VVelmoraDestMedia manager = made[0]->Dest();
  EXPECT_EQ(manager->SendSample(bytes, 3, 5, kSampleKeyFrame), 0);
  ASSERT_EQ(first->Samples().size(), 1u);
  EXPECT_EQ(first->Samples()[0].data, bytes);
  manager.Release();
  first.Release();
  DropStreams();
  stage.Release();  // the managers go with the stage
  EXPECT_EQ(underflow->count.load(), 0);
}

}  // namespace
