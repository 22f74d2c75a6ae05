// The codec base: readiness rules, the frame allocator in front of the destination, the
// end of a stream, the facets it answers.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Common/VelmoraCodec.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using velmora::test::FakeDest;

namespace {

// Passes every sample through; counts the hooks that ran.
class PassCodec : public CVelmoraCodec {
 public:
  // A negative typeResult makes the type hook refuse before the base callback runs; zero lets the
  // type through. sendHooks counts only samples the base let as far as the derived class.
  int sendHooks = 0, typeResult = 0;
  const char* GetModuleName() override { return "PassCodec"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }
  // Reaches the protected callback straight from a test, because the public GetBuffer of this
  // codec lends nothing. The lock is taken here since the call does not come through a codec
  // method that could already hold it.
  int CodecGetBufferForTest(VVelmoraDestMediaBuffer* b, int size, uint32_t* flags) {
    CAutoLock lock(m_mutex);
    int64_t time = 0;
    return CodecGetBufferCB(b, size, &time, flags);
  }

 protected:
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override {
    ++sendHooks;
    return CodecSendSampleCB(data, size, time, flags);
  }
  int CodecSetMediaType(IVelmoraMediaType* type) override {
    if (typeResult < 0) return typeResult;
    return CodecSetMediaTypeCB(type);
  }
  VVelmoraMediaType CodecGetDestMediaType() override { return m_inputType; }
  int CodecSetDestMediaType(IVelmoraMediaType*) override { return 0; }
};

class CodecTest : public test::CodecFixture<PassCodec> {
 protected:
  void SetUp() override {
    CodecFixture::SetUp();
    // One-byte samples are enough for a 64 x 48 type here, since PassCodec never looks at the
    // picture data.
    SBitmapInfoHeader h = test::BitmapHeader(64, 48, VelmoraFourCC("XVID"), 24);
    type = records->CreateDShowVideoType(0, &h, 0, 0);
  }
  void TearDown() override {
    type.Release();
    CodecFixture::TearDown();
  }
  VVelmoraMediaType type;
};

TEST_F(CodecTest, NothingButTypeAndDestinationTogetherOpensTheSamplePath) {
  uint8_t byte = 7;
  VVelmoraDestMediaBuffer b;
  int samples = 0, bytes = 0;
  // Neither, only the destination, only the type.
  for (int step = 0; step < 3; ++step) {
    if (step == 1) codec->SetDestMedia(dest);
    // The three steps share one codec, so the destination of step 1 has to go before the type is
    // set; with both in place the path would open.
    if (step == 2) {
      codec->SetDestMedia(nullptr);
      ASSERT_EQ(codec->SetMediaType(type), 0);
    }
    EXPECT_EQ(codec->SendSample(&byte, 1, 0, 0), kMediaNotConnected) << step;
    EXPECT_EQ(codec->GetBuffer(&b, 10, nullptr, nullptr), kMediaNotConnected) << step;
    EXPECT_EQ(codec->GetBufferInfo(&samples, &bytes), kMediaNotConnected) << step;
    // The end of a stream is the one call here that reports success while unconnected; the zero
    // count of ends below shows that it went nowhere.
    EXPECT_EQ(codec->EndOfStream(), kMediaOK) << step;
  }
  // The base turned the samples away itself, before the derived hook could run.
  EXPECT_EQ(codec->sendHooks, 0);
  EXPECT_EQ(dest->ends, 0);
  EXPECT_FALSE(codec->GetDestMedia());

  // Untyped: no output type, no type changes, a new segment reaches nobody.
  Var<PassCodec> fresh(VelmoraNew<PassCodec>());
  fresh->SetDestMedia(dest);
  EXPECT_FALSE(fresh->GetDestMediaType());
  EXPECT_FALSE(fresh->GetDestSupportedMediaTypes());
  // PassCodec's own hook would return 0, so this failure comes from the base, which has no input
  // type yet.
  EXPECT_EQ(fresh->SetDestMediaType(type), kMediaFailed);
  EXPECT_EQ(fresh->NewSegment(), kMediaOK);
  EXPECT_EQ(dest->newSegments, 0);
}

TEST_F(CodecTest, ARefusedTypeLeavesTheCodecUntyped) {
  codec->SetDestMedia(dest);
  codec->typeResult = kMediaWrongType;
  EXPECT_EQ(codec->SetMediaType(type), kMediaWrongType);
  EXPECT_FALSE(codec->GetDestMediaType());
  uint8_t byte = 1;
  EXPECT_EQ(codec->SendSample(&byte, 1, 0, 0), kMediaNotConnected);
  // The destination set at the start is still there, so an accepted type alone is enough to open
  // the path.
  codec->typeResult = 0;
  EXPECT_EQ(codec->SetMediaType(type), 0);
  EXPECT_EQ(codec->SendSample(&byte, 1, 0, 0), 0);
}

TEST_F(CodecTest, SamplesAndBuffersGoThroughAFrameAllocatorToTheDestination) {
  // Type first and destination second, the reverse of the test above: either order connects.
  ASSERT_EQ(codec->SetMediaType(type), 0);
  codec->SetDestMedia(dest);
  EXPECT_EQ(codec->GetDestMedia().get(), static_cast<IVelmoraDestMedia*>(dest.get()));
  // The destination lends nothing, yet the codec can always ask for a buffer.
  VVelmoraDestMediaBuffer b;
  // The flag goes in set, so that the check below sees it cleared and not merely left alone.
  uint32_t flags = kSampleReadOnly;
  ASSERT_EQ(codec->CodecGetBufferForTest(&b, 100, &flags), 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(flags & kSampleReadOnly, 0u);
  std::memset(b->GetPtr(), 0x5A, 100);
  EXPECT_EQ(codec->SendSample(b->GetPtr(), 100, 1234, kSampleKeyFrame), 0);
  auto s = dest->Samples();
  ASSERT_EQ(s.size(), 1u);
  // The same pointer arrives, so a buffer taken from the allocator travels downstream without a
  // copy.
  EXPECT_EQ(s[0].data, b->GetPtr());
  EXPECT_EQ(s[0].time, 1234);
  EXPECT_EQ(s[0].flags, kSampleKeyFrame);
  // The codec itself lends nothing.
  EXPECT_EQ(codec->GetBuffer(&b, 10, nullptr, nullptr), kMediaNotSupported);
  EXPECT_EQ(codec->GetBufferInfo(nullptr, nullptr), kMediaNotSupported);
}

TEST_F(CodecTest, EndOfStreamPassesOnAndDisconnectsButKeepsTheType) {
  ASSERT_EQ(codec->SetMediaType(type), 0);
  codec->SetDestMedia(dest);
  EXPECT_EQ(codec->NewSegment(), 0);
  EXPECT_EQ(dest->newSegments, 1);
  EXPECT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(dest->ends, 1);
  EXPECT_FALSE(codec->GetDestMedia());
  uint8_t byte = 1;
  EXPECT_EQ(codec->SendSample(&byte, 1, 0, 0), kMediaNotConnected);
  // A second end still succeeds, but the destination's count stays at 1 because the first one let
  // go of it.
  EXPECT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(dest->ends, 1);
  EXPECT_TRUE(codec->GetDestMediaType());
  // The type survived the end of the stream, so setting the destination again is all it takes to
  // resume.
  codec->SetDestMedia(dest);
  EXPECT_EQ(codec->SendSample(&byte, 1, 0, 0), 0);
}

TEST_F(CodecTest, AnswersItsFacetsAndStubs) {
  IVelmoraObject* direct = codec->QueryInterfaceID(GID_IVelmoraDestMediaDirect);
  ASSERT_TRUE(direct);
  // Pointers are compared, not just tested for null: the plain and the kernel id must lead to the
  // very interface that the direct id gives.
  EXPECT_EQ(codec->QueryInterfaceID(GID_IVelmoraDestMedia), direct);
  EXPECT_EQ(codec->QueryInterfaceID(GID_IVelmoraDestMediaKernel), direct);
  for (uint32_t id : {GID_IVelmoraObject, GID_IVelmoraMediaCodec, GID_IVelmoraMediaPipe, GID_IVelmoraMediaStream,
                      GID_IVelmoraDestMediaUser, GID_IVelmoraSimpleMediaStream, GID_IVelmoraComments,
                      GID_IVelmoraModule, GID_IVelmoraPropertySet})
    EXPECT_TRUE(codec->QueryInterfaceID(id)) << id;
  EXPECT_FALSE(codec->QueryInterfaceID(GID_IVelmoraMediaManager));
  EXPECT_EQ(codec->RemoveStream(), kMediaNotSupported);
  // A result of 0 from these stubs does not mean that a property was stored: Get with the same set
  // and id comes back empty.
  EXPECT_EQ(codec->Set(SGUID_NULL, 1, nullptr, nullptr), 0);
  EXPECT_EQ(codec->QuerySupported(SGUID_NULL, 1), 0);
  EXPECT_FALSE(codec->Get(SGUID_NULL, 1, nullptr));
  EXPECT_EQ(codec->GetComments().Length(), 0);
}

}  // namespace
