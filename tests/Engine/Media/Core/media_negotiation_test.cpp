// Type negotiation and connection: who is asked in which order, what counts as
// agreement, and what a connection through a frame allocator or a capability check
// ends up with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using velmora::test::CallLog;
using velmora::test::FakeDest;
using velmora::test::FakeStream;

namespace {

// Runs the negotiation functions of ops against a fake destination and a fake stream whose answers
// each test sets beforehand. Both fakes write into the one log, so a test can check the order of
// the questions as well as the result, and the log is cleared before a second round is compared.
// The later tests go on from negotiation to connection and look at what stream->dest holds
// afterwards.
class NegotiationTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ops = VVelmoraMediaOps(VelmoraCreate);
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
    dest = VelmoraNew<FakeDest>(&log);
    stream = VelmoraNew<FakeStream>(&log);
    text = records->CreateDShowTextType(VelmoraFourCCGUID("utf8"), 0);
    subs = records->CreateDShowSubtitlesType(VelmoraFourCCGUID("utf8"), 0);
  }
  void TearDown() override {
    // Everything is let go before the base TearDown; left to the member destructors, the releases
    // would come only after it has run.
    text.Release();
    subs.Release();
    stream.Release();
    dest.Release();
    records.Release();
    ops.Release();
    ServicesTest::TearDown();
  }
  std::vector<std::string> Calls() { return log.calls; }
  CallLog log;
  VVelmoraMediaOps ops;
  VVelmoraDSTypeConstructor records;
  Var<FakeDest> dest;
  Var<FakeStream> stream;
  VVelmoraMediaType text, subs;
};

TEST_F(NegotiationTest, WithoutCorrectionTheDestinationIsAskedBeforeTheStream) {
  dest->answersCorrector = true;  // a corrector that returns none; no advisor anywhere
  stream->setDestTypeResult = kMediaNotSupported;
  EXPECT_EQ(ops->SetCorrectMediaType(text, dest, stream), 0);  // -2 from the stream counts as agreement
  EXPECT_EQ(Calls(), (std::vector<std::string>{"dest.CorrectMediaType", "dest.SetMediaType",
                                               "stream.SetDestMediaType"}));
  ASSERT_EQ(dest->types.size(), 1u);
  EXPECT_EQ(dest->types[0].get(), text.get());

  // A refusing destination stops it before the stream is asked.
  log.calls.clear();
  dest->setTypeResult = kMediaWrongType;
  EXPECT_EQ(ops->SetCorrectMediaType(text, dest, stream), kMediaWrongType);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"dest.CorrectMediaType", "dest.SetMediaType"}));
  // The destination is still set to answer kMediaWrongType, so -1 shows that a missing type is
  // turned away without using its answer.
  EXPECT_EQ(ops->SetCorrectMediaType(nullptr, dest, stream), -1);
  EXPECT_EQ(ops->SetCorrectMediaType(text, nullptr, stream), -1);
}

// The order turns round once the destination names a type itself: what remains open is whether the
// stream can produce it, so the stream is asked before the destination is set to it.
TEST_F(NegotiationTest, ACorrectedTypeIsAskedOfTheStreamFirst) {
  dest->answersCorrector = true;
  dest->correction = subs;
  EXPECT_EQ(ops->SetCorrectMediaType(text, dest, stream), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"dest.CorrectMediaType", "stream.SetDestMediaType",
                                               "dest.SetMediaType"}));
  EXPECT_EQ(stream->asked.back().get(), subs.get());
  EXPECT_EQ(dest->types.back().get(), subs.get());

  // A stream that cannot produce the correction: its answer, and the destination is not told.
  log.calls.clear();
  stream->setDestTypeResult = -1;
  EXPECT_EQ(ops->SetCorrectMediaType(text, dest, stream), -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"dest.CorrectMediaType", "stream.SetDestMediaType"}));
}

TEST_F(NegotiationTest, FindTypeTriesTheSupportedTypesInOrder) {
  stream->supported = {text, subs};
  dest->setTypeResult = kMediaWrongType;
  VVelmoraMediaType found;
  // The destination's refusal comes back and found stays empty. The fake records a type even when
  // it refuses it, so two entries mean that the search went on after the first refusal.
  EXPECT_EQ(ops->FindType(stream, dest, &found), kMediaWrongType);
  EXPECT_FALSE(found);
  EXPECT_EQ(dest->types.size(), 2u);

  // A destination that takes only subtitles.
  struct Picky : FakeDest {
    int SetMediaType(IVelmoraMediaType* t) override {
      // The base call only records the type here; its answer is dropped in favour of the one by
      // major type.
      FakeDest::SetMediaType(t);
      SGUID major;
      VVelmoraMediaOps(VelmoraCreate)->ExtractGUIDs(t, &major, nullptr);
      return major == SGUID_MEDIATYPE_SUB ? 0 : kMediaWrongType;
    }
  };
  Var<Picky> picky = VelmoraNew<Picky>();
  EXPECT_EQ(ops->FindType(stream, picky, &found), 0);
  EXPECT_EQ(found.get(), subs.get());
  EXPECT_EQ(picky->types.size(), 2u);

  stream->supported.clear();
  EXPECT_EQ(ops->FindType(stream, picky, &found), -1);
}

TEST_F(NegotiationTest, ConnectMediaThroughAnAllocatorOrACapabilityCheck) {
  stream->current = text;
  // Counts as agreement, as in the first test, so the connections below go through.
  stream->setDestTypeResult = kMediaNotSupported;
  // Directly: the stream ends up connected to the destination itself.
  EXPECT_EQ(ops->ConnectMedia(stream, dest, false, false, nullptr, true), 0);
  // Both pointers are taken to their object before the comparison, since two interface pointers to
  // one object need not be equal.
  EXPECT_EQ(VelmoraToObject(stream->dest.get()), VelmoraToObject(static_cast<IVelmoraDestMedia*>(dest.get())));

  // Through an allocator: the stream writes into the allocator's frames and the samples
  // arrive at the destination.
  EXPECT_EQ(ops->ConnectMedia(stream, dest, true, false, nullptr, false), 0);
  ASSERT_TRUE(stream->dest);
  IVelmoraObject* connected = VelmoraToObject(stream->dest.get());
  EXPECT_TRUE(connected->QueryInterfaceID(GID_IVelmoraDestMediaAllocator));
  auto direct = VVelmoraDestMediaDirect::Query(connected);
  VVelmoraDestMediaBuffer frame;
  ASSERT_EQ(direct->GetBuffer(&frame, 4, nullptr, nullptr), 0);
  std::memcpy(frame->GetPtr(), "abcd", 4);
  // The sample is sent from the frame's own pointer, as a stream would that writes straight into
  // the buffer. The bytes have to come out at dest, behind the allocator.
  EXPECT_EQ(stream->dest->SendSample(frame->GetPtr(), 4, 5, 0), 0);
  ASSERT_EQ(dest->samples.size(), 1u);
  EXPECT_EQ(std::string(dest->samples[0].bytes.begin(), dest->samples[0].bytes.end()), "abcd");

  // An allocator is not wrapped again.
  auto again = ops->CreateAllocator(stream->dest);
  // Wrapping twice would put a second allocator into the path of the samples; the same object
  // comes back instead.
  EXPECT_EQ(VelmoraToObject(again.get()), connected);

  // A failed negotiation connects nothing.
  stream->dest = nullptr;
  dest->setTypeResult = -1;
  // stream->dest was emptied just before, so finding it empty afterwards shows that this call left
  // nothing behind, not even an allocator in front of the refusing destination.
  EXPECT_EQ(ops->ConnectMedia(stream, dest, true, false, nullptr, false), -1);
  EXPECT_FALSE(stream->dest);
  EXPECT_EQ(ops->ConnectMedia(nullptr, dest, false, false, nullptr, false), -1);
}

// Buffer capabilities: consulted only when both sides take part.
struct CapsDest : CExtends1<FakeDest, IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>> {
  // Sets one recognisable byte that CapsStream keeps in seen, which proves that the destination's
  // capabilities reach the stream.
  int GetBufferCaps(SVelmoraBufferCaps* caps) override {
    caps->flags[2] = 0x08;
    return 0;
  }
};
struct CapsStream : CExtends1<FakeStream, IVelmoraBufferCapsRequirements,
                              CVIDTemplate<GID_IVelmoraBufferCapsRequirements>> {
  int answer = 0;
  uint8_t seen = 0;
  int AcceptBufferCaps(const SVelmoraBufferCaps* caps) override {
    seen = caps->flags[2];
    return answer;
  }
};

TEST_F(NegotiationTest, BufferCapabilitiesDecideOnlyWhenBothSidesTakePart) {
  Var<CapsDest> capsDest = VelmoraNew<CapsDest>();
  Var<CapsStream> capsStream = VelmoraNew<CapsStream>();
  EXPECT_EQ(ops->CheckBufferCaps(stream, dest), kMediaUnchecked);
  // Only the stream takes part here, and the result is the same as with neither side.
  EXPECT_EQ(ops->CheckBufferCaps(capsStream, dest), kMediaUnchecked);
  EXPECT_EQ(ops->CheckBufferCaps(capsStream, capsDest), 0);
  EXPECT_EQ(capsStream->seen, 0x08);
  capsStream->answer = kMediaNotSupported;
  // kMediaNotSupported is no refusal: it comes back as kMediaUnchecked, as if one side had not
  // taken part.
  EXPECT_EQ(ops->CheckBufferCaps(capsStream, capsDest), kMediaUnchecked);
  capsStream->answer = -5;
  capsStream->current = text;
  // A real refusal, here -5, passes through ConnectMedia unchanged and leaves the stream
  // unconnected.
  EXPECT_EQ(ops->ConnectMedia(capsStream, capsDest, false, false, nullptr, true), -5);
  EXPECT_FALSE(capsStream->dest);
  EXPECT_EQ(ops->CheckBufferCaps(nullptr, capsDest), -1);
}

}  // namespace
