// The two video transform filter bases: connection results, mute and bypass, the buffer
// flags of the in-place base (0x100 copy, 0x200 refusal, 0x8 and empty samples), end of
// stream, the update query and the facets each base answers.
#include <gtest/gtest.h>

#include <functional>

#include <vector>

#include "tests/Engine/Common/VideoFilterKit.h"

namespace velmora::test {
namespace {

// A 4:2:0 frame takes one and a half bytes per pixel: 16 * 8 = 128 luma bytes plus 2 * 32 chroma
// bytes make 192.
constexpr int kW = 16, kH = 8, kFrame = kW * kH * 3 / 2;

// The step of 7 is odd, so the 192 bytes all differ even though the values wrap at 256 (byte 37 is
// 259 - 256 = 3). A shifted or swapped byte therefore shows up in a comparison.
std::vector<uint8_t> Ramp() {
  std::vector<uint8_t> f(kFrame);
  for (int i = 0; i < kFrame; ++i) f[i] = uint8_t(i * 7);
  return f;
}

// One fixture for both bases: a filter, the downstream it feeds, and the connection.
template <class Filter, class Dest>
class BaseTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    filter = VelmoraNew<Filter>();
    dest = VelmoraNew<Dest>();
  }
  // Both references go before the base fixture is torn down, so neither object is still held by
  // the test at that point.
  void TearDown() override {
    filter = nullptr;
    dest = nullptr;
    ServicesTest::TearDown();
  }
  void Connect() {
    // The downstream comes first, so that it is already there to be told the type. The type's
    // result is only checked for being non-negative, because a filter may hand on a positive
    // answer from downstream.
    ASSERT_EQ(filter->SetDestMedia(dest), 0);
    ASSERT_GE(filter->SetMediaType(PlanarType(kW, kH)), 0);
  }
  Var<Filter> filter;
  Var<Dest> dest;
};

using AllocBaseTest = BaseTest<InvertAllocFilter, FakeDest>;
using InPlaceBaseTest = BaseTest<IncrementInPlaceFilter, MarkingDest>;

TEST_F(AllocBaseTest, UnconnectedResultsDifferByOperation) {
  std::vector<uint8_t> f = Ramp();
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  // This base reports an unconnected new segment as a plain failure, while samples and the end of
  // stream get kMediaNotConnected. The in-place base uses kMediaNotConnected for all three.
  EXPECT_EQ(filter->NewSegment(), kMediaFailed);
  EXPECT_EQ(filter->EndOfStream(), kMediaNotConnected);
  // A downstream alone is not enough; neither is a type that is not planar video.
  filter->SetDestMedia(dest);
  EXPECT_EQ(filter->SetMediaType(AudioType()), kMediaFailed);
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  EXPECT_TRUE(dest->Samples().empty());
}

TEST_F(AllocBaseTest, ProcessesIntoANewBufferAndPassesTheResultOn) {
  Connect();
  std::vector<uint8_t> f = Ramp();
  ASSERT_EQ(filter->SendSample(f.data(), kFrame, 40, kSampleKeyFrame), 0);
  auto s = dest->Samples();
  ASSERT_EQ(s.size(), 1u);
  // The result sits in a different buffer from the input, so the producer's frame can still serve
  // as the reference in the loop below.
  EXPECT_NE(s[0].data, f.data());
  EXPECT_EQ(s[0].time, 40);
  // Only the key-frame bit is compared, which leaves the filter free to add other flags.
  EXPECT_EQ(s[0].flags & kSampleKeyFrame, kSampleKeyFrame);
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(s[0].bytes[i], 255 - f[i]) << i;
  // The number runs against the name: 0 says that the filter is working on the frames, 1 that it
  // is bypassed.
  EXPECT_EQ(filter->IsMediaUnitUsed(), 0);
  // The output type is the input's: the downstream was told it, and it is offered.
  ASSERT_EQ(dest->types.size(), 1u);
  auto offered = filter->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 1);
  // Object identity is checked here, so an equal but separately built type would not pass.
  EXPECT_EQ(offered->GetIndexed(0).get(), filter->GetDestMediaType().Object());
}

TEST_F(AllocBaseTest, MuteAndBypassPassTheProducersPointer) {
  Connect();
  std::vector<uint8_t> f = Ramp();
  filter->SetMuteMode(true);
  EXPECT_TRUE(filter->GetMuteMode());
  EXPECT_EQ(filter->IsMediaUnitUsed(), 1);  // muted: not used, whatever the filter says
  ASSERT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), 0);
  filter->SetMuteMode(false);
  // The second way into bypass: the mute is off again, and the filter's own answer alone must keep
  // the frame from being processed.
  filter->needed = 1;  // the filter itself answers bypass
  EXPECT_EQ(filter->IsMediaUnitUsed(), 1);
  ASSERT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), 0);
  auto s = dest->Samples();
  ASSERT_EQ(s.size(), 2u);
  for (auto& r : s) {
    EXPECT_EQ(r.data, f.data());
    EXPECT_EQ(r.bytes, f);
  }
  // Two samples went through and neither reached the filter's processing.
  EXPECT_EQ(filter->processed, 0);
}

TEST_F(AllocBaseTest, EndOfStreamDisconnectsUntilConnectedAgain) {
  Connect();
  std::vector<uint8_t> f = Ramp();
  EXPECT_EQ(filter->EndOfStream(), 0);
  EXPECT_EQ(dest->ends, 1);
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  // The type is dropped along with the downstream, so both have to be supplied again before
  // samples flow.
  EXPECT_FALSE(filter->GetDestMediaType());
  filter->SetMediaType(PlanarType(kW, kH));
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);  // no downstream yet
  filter->SetDestMedia(dest);
  // The type is given again after the downstream, in the same order as in Connect; the one set
  // while nothing was connected is not relied on.
  filter->SetMediaType(PlanarType(kW, kH));
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), 0);
  EXPECT_EQ(dest->Samples().size(), 1u);
  EXPECT_EQ(filter->NewSegment(), 0);
  EXPECT_EQ(dest->newSegments, 1);
}

TEST_F(AllocBaseTest, AnswersItsFacetsButLendsNoBuffers) {
  IVelmoraObject* o = filter->QueryInterfaceID(GID_IVelmoraObject);
  for (uint32_t id : {GID_IVelmoraVideoTransAllocFilter, GID_IVelmoraTransformVideoFilter, GID_IVelmoraTransformFilter,
                      GID_IVelmoraMediaPipe, GID_IVelmoraDestMedia, GID_IVelmoraDestMediaKernel,
                      GID_IVelmoraMediaStream, GID_IVelmoraDestMediaUser, GID_IVelmoraSimpleMediaStream,
                      GID_IVelmoraMediaDestUpdateInfo, GID_IVelmoraComments, GID_IVelmoraMediaUnitUsedInfo,
                      GID_IVelmoraMediaInterSimplePipe, GID_IVelmoraModule})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  // The lending facet is missing here, whereas the in-place base answers this id.
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraDestMediaDirect), nullptr);
  // 1 means that nothing has to be redone and 0 asks for an update. This base hands on whatever
  // the filter's own field says.
  EXPECT_EQ(filter->IsUpdateNeeded(), 1);
  filter->updateNeeded = 0;
  EXPECT_EQ(filter->IsUpdateNeeded(), 0);
}

TEST_F(AllocBaseTest, GeometryFollowsTheTypes) {
  SInterSimplePipeGeometry g;
  Connect();
  ASSERT_GE(filter->GetGeometry(&g), 0);
  EXPECT_EQ(g.source, (SRect{0, 0, kW, kH}));
  EXPECT_EQ(g.destination, (SRect{0, 0, kW, kH}));
  // Only the destination rectangle follows the output type, here growing from 16 x 8 to 32 x 16.
  ASSERT_EQ(filter->SetDestMediaType(PlanarType(2 * kW, 2 * kH)), 0);
  ASSERT_GE(filter->GetGeometry(&g), 0);
  EXPECT_EQ(g.destination, (SRect{0, 0, 2 * kW, 2 * kH}));
  EXPECT_EQ(filter->SetDestMediaType(AudioType()), kMediaFailed);
  // A refused output type does not leave the previous one standing: the filter has none
  // afterwards.
  EXPECT_FALSE(filter->GetDestMediaType());
}

TEST_F(AllocBaseTest, ABufferTakenInBypassIsTheDownstreams) {
  dest->lends = true;
  Connect();
  filter->needed = 1;
  VVelmoraDestMediaBuffer b;
  int64_t t = 0;
  uint32_t fl = 0;
  ASSERT_GE(filter->GetBuffer(&b, kFrame, &t, &fl), 0);
  ASSERT_TRUE(b);
  // The request was counted downstream, so the buffer came from there and not from the filter.
  EXPECT_EQ(dest->bufferRequests, 1);
  filter->needed = 0;
  b = nullptr;
  // Active: the base has no buffer of its own to lend.
  EXPECT_EQ(filter->GetBuffer(&b, kFrame, &t, &fl), kMediaNotSupported);
}

// ---- The in-place base ----

TEST_F(InPlaceBaseTest, UnconnectedAndWrongTypes) {
  std::vector<uint8_t> f = Ramp();
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  EXPECT_EQ(filter->NewSegment(), kMediaNotConnected);
  EXPECT_EQ(filter->EndOfStream(), kMediaNotConnected);
  filter->SetDestMedia(dest);
  // A type that is not planar video gets the null-argument code from this base, although the
  // allocating base answers kMediaFailed to the same type.
  EXPECT_EQ(filter->SetMediaType(AudioType()), kMediaNullArgument);
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  // The downstream gets the caller's type object, and its answer becomes the result.
  VVelmoraMediaType t = PlanarType(kW, kH);
  // Any non-negative value other than 0 would do: it shows that the downstream's answer is passed
  // back unchanged and not flattened to plain success.
  dest->setTypeResult = 3;
  EXPECT_EQ(filter->SetMediaType(t), 3);
  ASSERT_FALSE(dest->types.empty());
  EXPECT_EQ(dest->types.back().get(), t.get());
  // Input and output share one buffer when working in place, so the output type cannot be chosen
  // apart from the input type.
  EXPECT_EQ(filter->SetDestMediaType(t), kMediaNotSupported);
}

TEST_F(InPlaceBaseTest, ProcessesInPlaceAndPassesTheSamePointer) {
  Connect();
  // The filter overwrites the producer's buffer, so a copy has to be kept to compare against.
  std::vector<uint8_t> f = Ramp(), original = f;
  ASSERT_EQ(filter->SendSample(f.data(), kFrame, 9, kSampleKeyFrame), 0);
  auto s = dest->Samples();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].data, f.data());
  // The cast matters: byte 73 of the ramp is 511 - 256 = 255, which the filter wraps to 0, while
  // the bare sum would be 256.
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(f[i], uint8_t(original[i] + 1));
  EXPECT_EQ(filter->IsMediaUnitUsed(), 0);
}

// Which samples reach FilterProcess, and what goes downstream.
TEST_F(InPlaceBaseTest, SampleFlagsDecideWhatIsProcessedAndWhere) {
  struct Case {
    const char* name;
    uint32_t flags;
    int size;
    bool lends;
    bool processed;
    bool copied;
  } cases[] = {
      {"plain", 0, kFrame, false, true, false},
      {"read-only into a lent buffer", kSampleReadOnly, kFrame, true, true, true},
      {"read-only into the scratch buffer", kSampleReadOnly, kFrame, false, true, true},
      {"decode only", kSampleDecodeOnly, kFrame, false, false, false},
      {"empty", 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New objects for each case, so the processed count starts afresh and only one sample is
    // recorded.
    filter = VelmoraNew<IncrementInPlaceFilter>();
    dest = VelmoraNew<MarkingDest>();
    // Set before Connect, so the downstream already has its lending behaviour when the filter
    // meets it.
    dest->lends = c.lends;
    Connect();
    std::vector<uint8_t> f = Ramp(), original = f;
    ASSERT_EQ(filter->SendSample(f.data(), c.size, 5, c.flags), 0);
    auto s = dest->Samples();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(filter->processed, c.processed ? 1 : 0);
    // Holds for the read-only cases too: what goes downstream is then a writable copy, so the flag
    // must not travel with it. The decode-only flag, in contrast, is kept.
    EXPECT_EQ(s[0].flags & kSampleReadOnly, 0u);
    EXPECT_EQ(s[0].flags & kSampleDecodeOnly, c.flags & kSampleDecodeOnly);
    if (c.copied) {
      EXPECT_NE(s[0].data, f.data());
      EXPECT_EQ(f, original);  // the producer's bytes are untouched
      if (c.lends) {
        // With a lending downstream the copy goes straight into its buffer, which spares the
        // filter's scratch buffer.
        EXPECT_EQ(s[0].data, dest->lent.back()->GetPtr());
      }
    } else {
      // For an empty sample the expression compares the pointer with itself, so nothing is
      // demanded of the address; with a size, the producer's own pointer must arrive.
      EXPECT_EQ(s[0].data, c.size ? f.data() : s[0].data);
    }
    if (c.processed) {
      for (int i = 0; i < kFrame; ++i) ASSERT_EQ(s[0].bytes[i], uint8_t(original[i] + 1)) << i;
    } else if (c.size) {
      // The decode-only frame still goes downstream, byte for byte as it came in.
      EXPECT_EQ(s[0].bytes, original);
    }
  }
}

// The end of stream may come from another thread while a copied sample is still on its
// way downstream: the copy outlives the filter's reference to it.
TEST_F(InPlaceBaseTest, TheScratchCopyOutlivesAnEndOfStreamDuringTheSend) {
  // Ends the stream from inside the send, on the sending thread itself, which gives the same
  // overlap as a second thread but without any dependence on timing.
  class EndingDest : public MarkingDest {
   public:
    std::function<void()> during;
    std::vector<uint8_t> seen;
    int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
      // The hook has to run before the bytes are read: only then does the copy below look at
      // memory that the filter has already let go of.
      if (during) during();
      seen.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      return MarkingDest::SendSample(data, size, time, flags);
    }
  };
  Var<EndingDest> ending = VelmoraNew<EndingDest>();
  ending->lends = false;  // the copy goes into the filter's own scratch buffer
  ending->during = [this] { filter->EndOfStream(); };
  // The fixture's downstream is replaced before Connect, so that the filter is connected to this
  // one.
  dest = ending;
  Connect();
  std::vector<uint8_t> f = Ramp(), original = f;
  // The read-only flag forces the copy; a plain sample would travel in the producer's own memory
  // and prove nothing about the scratch buffer.
  ASSERT_EQ(filter->SendSample(f.data(), kFrame, 0, kSampleReadOnly), 0);
  ASSERT_EQ(ending->seen.size(), size_t(kFrame));
  for (int i = 0; i < kFrame; ++i) ASSERT_EQ(ending->seen[size_t(i)], uint8_t(original[size_t(i)] + 1)) << i;
  // The lambda refers to the fixture's filter, so it is taken out before the fixture is torn down.
  ending->during = nullptr;
}

TEST_F(InPlaceBaseTest, ALentBufferNotForInPlaceWorkIsRefusedWhileActive) {
  // The downstream lends a buffer but marks it as unfit for in-place work, which an active filter
  // cannot accept.
  dest->returnFlags = kSampleBufferNoInPlace;
  Connect();
  VVelmoraDestMediaBuffer b;
  int64_t t = 0;
  uint32_t fl = 0;
  EXPECT_EQ(filter->GetBuffer(&b, kFrame, &t, &fl), kMediaNotSupported);
  EXPECT_FALSE(b);
  // In bypass the buffer is taken, and the sample written into it passes untouched even
  // after the filter became active again.
  filter->SetMuteMode(true);
  ASSERT_EQ(filter->GetBuffer(&b, kFrame, &t, &fl), 0);
  ASSERT_TRUE(b);
  // The flag is handed to the producer, who returns it with the sample; that is how the filter
  // later recognises a buffer it must not alter.
  EXPECT_EQ(fl & kSampleBufferNoInPlace, kSampleBufferNoInPlace);
  filter->SetMuteMode(false);
  auto* p = static_cast<uint8_t*>(b->GetPtr());
  std::memset(p, 50, kFrame);
  // The filter is active again by now, so fl alone keeps the frame out of processing. The bytes
  // stay 50; processing would have made them 51.
  ASSERT_EQ(filter->SendSample(p, kFrame, 0, fl), 0);
  EXPECT_EQ(filter->processed, 0);
  EXPECT_EQ(dest->Samples().back().bytes, std::vector<uint8_t>(kFrame, 50));
  // The next sample is processed again.
  std::vector<uint8_t> f = Ramp();
  // Without the flag the skip does not carry over: it belonged to that one sample and not to the
  // filter's state.
  filter->SendSample(f.data(), kFrame, 0, 0);
  EXPECT_EQ(filter->processed, 1);
  // Without a lending downstream there is no buffer at all.
  dest->lends = false;
  // The downstream is set again after the change, so the check does not rest on what the filter
  // learned from it at the first connection.
  filter->SetDestMedia(dest);
  EXPECT_EQ(filter->GetBuffer(&b, kFrame, &t, &fl), kMediaNotSupported);
}

TEST_F(InPlaceBaseTest, ANegativeProcessDropsTheSample) {
  Connect();
  filter->processResult = -7;
  std::vector<uint8_t> f = Ramp();
  // The filter's own error comes back to the producer unchanged, and the half-finished frame is
  // not sent on.
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), -7);
  EXPECT_TRUE(dest->Samples().empty());
}

TEST_F(InPlaceBaseTest, MuteChangeAsksForTheFrameAgainUntilTheNextSample) {
  Connect();
  std::vector<uint8_t> f = Ramp();
  EXPECT_EQ(filter->IsUpdateNeeded(), 1);
  filter->SetMuteMode(false);  // no change
  EXPECT_EQ(filter->IsUpdateNeeded(), 1);
  filter->SetMuteMode(true);
  // As in the other base, 0 asks for an update: the frame on display was made under the old mute
  // state.
  EXPECT_EQ(filter->IsUpdateNeeded(), 0);
  EXPECT_EQ(filter->IsMediaUnitUsed(), 1);
  // The change itself is remembered, not the difference from the last frame, so switching back
  // does not cancel the request.
  filter->SetMuteMode(false);  // back again: still pending
  EXPECT_EQ(filter->IsUpdateNeeded(), 0);
  filter->SendSample(f.data(), kFrame, 0, 0);
  EXPECT_EQ(filter->IsUpdateNeeded(), 1);
  filter->SetMuteMode(true);
  // A new segment clears the pending request just as a sample does, even though the mute is still
  // on.
  filter->NewSegment();
  EXPECT_EQ(filter->IsUpdateNeeded(), 1);
}

TEST_F(InPlaceBaseTest, EndOfStreamDisconnects) {
  Connect();
  std::vector<uint8_t> f = Ramp();
  EXPECT_EQ(filter->EndOfStream(), 0);
  EXPECT_EQ(dest->ends, 1);
  EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), kMediaNotConnected);
  // A repeated end is reported as not connected here, where the codec base answers with success;
  // in both, the downstream hears of only one end.
  EXPECT_EQ(filter->EndOfStream(), kMediaNotConnected);
  EXPECT_EQ(dest->ends, 1);
}

TEST_F(InPlaceBaseTest, DestinationIdsAnswerTheLendingFacet) {
  IVelmoraObject* o = filter->QueryInterfaceID(GID_IVelmoraObject);
  IVelmoraObject* direct = o->QueryInterfaceID(GID_IVelmoraDestMediaDirect);
  ASSERT_NE(direct, nullptr);
  // All three destination ids must give one and the same interface pointer, so a caller who asks
  // for the plain destination gets the facet that can lend buffers.
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraDestMedia), direct);
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraDestMediaKernel), direct);
  for (uint32_t id : {GID_IVelmoraVideoTransInPlaceFilter, GID_IVelmoraTransformVideoFilter,
                      GID_IVelmoraMediaDestUpdateInfo, GID_IVelmoraComments, GID_IVelmoraMediaUnitUsedInfo,
                      GID_IModelProvider, GID_IVelmoraModule, GID_IVelmoraMediaStream})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraMediaInterSimplePipe), nullptr);
  // The model provider facet is answered above, yet the base itself supports no synchronising
  // through it.
  EXPECT_EQ(filter->SyncModel(nullptr, nullptr), kMediaNotSupported);
}

}  // namespace
}  // namespace velmora::test
