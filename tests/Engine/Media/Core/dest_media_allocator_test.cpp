// The frame allocator: it lends the destination's buffers when it can and its own pooled
// frames otherwise, forwards everything, and keeps at most two free frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Core/DestMediaAllocator.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using velmora::test::FakeDest;

namespace {

class AllocatorTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    allocator = VelmoraNew<CDestMediaAllocator>();
    dest = VelmoraNew<FakeDest>();
  }
  void TearDown() override {
    allocator.Release();
    dest.Release();
    ServicesTest::TearDown();
  }
  VVelmoraDestMediaBuffer Borrow(int size, uint32_t* flags = nullptr) {
    VVelmoraDestMediaBuffer b;
    EXPECT_EQ(allocator->GetBuffer(&b, size, nullptr, flags), 0);
    return b;
  }
  Var<CDestMediaAllocator> allocator;
  Var<FakeDest> dest;
};

TEST_F(AllocatorTest, WithoutDestinationNothingIsAccepted) {
  VVelmoraDestMediaBuffer b;
  EXPECT_EQ(allocator->GetBuffer(&b, 10, nullptr, nullptr), -1);
  EXPECT_EQ(allocator->SendSample(nullptr, 0, 0, kSampleFlush), kMediaNotConnected);
  int samples = 5, bytes = 5;
  EXPECT_EQ(allocator->GetBufferInfo(&samples, &bytes), -1);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(allocator->IsUpdateNeeded(), kMediaNotSupported);
  EXPECT_FALSE(allocator->GetVideoFilter(nullptr));
  allocator->SetDestMedia(dest);
  EXPECT_EQ(allocator->GetBuffer(nullptr, 10, nullptr, nullptr), -1);  // no place for the buffer
}

TEST_F(AllocatorTest, ADestinationThatLendsGetsEveryRequest) {
  dest->lends = true;
  allocator->SetDestMedia(dest);
  uint32_t flags = kSampleReadOnly | kSampleKeyFrame;
  VVelmoraDestMediaBuffer b = Borrow(64, &flags);
  EXPECT_EQ(dest->bufferRequests, 1);
  ASSERT_EQ(dest->lent.size(), 1u);
  EXPECT_EQ(b.get(), static_cast<IVelmoraDestMediaBuffer*>(dest->lent[0].get()));
  EXPECT_EQ(flags, kSampleKeyFrame);
  EXPECT_EQ(allocator->GetPoolSize(), 0);
  int samples = 0, bytes = 0;
  EXPECT_EQ(allocator->GetBufferInfo(&samples, &bytes), 0);
  EXPECT_EQ(samples, 7);
  EXPECT_EQ(bytes, 7000);
}

TEST_F(AllocatorTest, OwnFramesAreRecognisedAndTrimmedToTwoFree) {
  EXPECT_EQ(allocator->SetDestMedia(dest), 0);
  // The producer writes into a frame, lets go of it and sends it: the bytes are the
  // allocator's own, so the read-only mark goes.
  uint32_t flags = kSampleReadOnly | kSampleBufferNoInPlace;
  VVelmoraDestMediaBuffer z = Borrow(16, &flags);
  EXPECT_EQ(flags, 0u);
  void* written = z->GetPtr();
  std::memcpy(written, "frame", 5);
  z.Release();
  EXPECT_EQ(allocator->SendSample(written, 5, 8, kSampleReadOnly | kSampleKeyFrame), 0);
  ASSERT_EQ(dest->samples.size(), 1u);
  EXPECT_EQ(dest->samples[0].flags, kSampleKeyFrame);
  EXPECT_EQ(dest->samples[0].data, written);  // not copied
  // A frame the producer still holds and marks read-only (a reference picture it decodes
  // others from) keeps the mark; so does memory of the producer's own.
  VVelmoraDestMediaBuffer a = Borrow(16);
  EXPECT_EQ(allocator->SendSample(a->GetPtr(), 5, 9, kSampleReadOnly | kSampleKeyFrame), 0);
  EXPECT_EQ(dest->samples[1].flags, kSampleReadOnly | kSampleKeyFrame);
  char own[3] = {1, 2, 3};
  allocator->SendSample(own, 3, 10, kSampleReadOnly);
  EXPECT_EQ(dest->samples[2].flags, kSampleReadOnly);

  // Four frames: a stays held, three are lent and given back.
  VVelmoraDestMediaBuffer b = Borrow(16), c = Borrow(16), d = Borrow(16);
  EXPECT_EQ(allocator->GetPoolSize(), 4);
  b.Release();
  c.Release();
  d.Release();
  allocator->SendSample(own, 3, 11, 0);
  EXPECT_EQ(allocator->GetPoolSize(), 3);  // the held one and two free ones
  std::memset(a->GetPtr(), 0x11, 16);      // the held frame is intact and usable

  // A free frame is reused (and resized) before a new one is made.
  VVelmoraDestMediaBuffer e = Borrow(4000);
  EXPECT_EQ(allocator->GetPoolSize(), 3);
  EXPECT_EQ(e->GetLength(), 4000);
}

TEST_F(AllocatorTest, ControlCallsAreForwardedAndChangingTheDestinationEndsTheOldStream) {
  VVelmoraDestMediaBuffer held;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType type = records->CreateVirtualVideoType();
  EXPECT_EQ(allocator->SetMediaType(type), 0);  // kept for the destination to come
  allocator->SetDestMedia(dest);
  ASSERT_EQ(dest->types.size(), 1u);
  EXPECT_EQ(dest->types[0].get(), type.get());
  held = Borrow(8);
  EXPECT_EQ(allocator->NewSegment(), 0);
  EXPECT_EQ(dest->newSegments, 1);
  EXPECT_EQ(allocator->GetPoolSize(), 0);  // released (the producer still holds its frame)
  std::memset(held->GetPtr(), 0, 8);

  Var<FakeDest> next = VelmoraNew<FakeDest>();
  dest->endResult = -6;
  EXPECT_EQ(allocator->SetDestMedia(next), -6);  // the old destination's answer
  EXPECT_EQ(dest->ends, 1);
  EXPECT_EQ(next->types.size(), 1u);
  next->setTypeResult = kMediaWrongType;
  EXPECT_EQ(allocator->SetMediaType(type), kMediaWrongType);
  EXPECT_EQ(allocator->EndOfStream(), 0);
  EXPECT_EQ(next->ends, 1);
  EXPECT_EQ(allocator->GetBufferFreeSpace(), kMediaNoLimit);
  EXPECT_EQ(allocator->SetDestMedia(nullptr), 0);
  EXPECT_EQ(next->ends, 2);
}

}  // namespace
