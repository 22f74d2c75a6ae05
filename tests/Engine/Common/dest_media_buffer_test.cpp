// The sample buffer (alignment, ownership test, resizing) and the frame doubler (the
// hook sees every sample with the one before it, whether copied or written in place).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/DestMediaDouble.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

class DestMediaBufferTest : public test::ServicesTest {};

TEST_F(DestMediaBufferTest, DataAreaIsAlignedAndNativeBoundsAreExact) {
  // Covers an empty buffer, sizes on both sides of the 32-byte alignment and one just above 4096.
  for (int size : {0, 1, 31, 100, 4097}) {
    VDestMediaBuffer b = VelmoraNewDestMediaBuffer(size, 1);
    ASSERT_TRUE(b) << size;
    auto* p = static_cast<uint8_t*>(b->GetPtr());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u) << size;
    EXPECT_EQ(b->GetRealPtr(), p);
    EXPECT_EQ(b->GetLength(), size);
    // The native range is half-open: the first byte belongs to it and p + size does not. With size
    // 0 it is empty, so even the data pointer is outside.
    EXPECT_EQ(b->IsNativeBuffer(p), size > 0) << size;
    if (size > 0) {
      EXPECT_TRUE(b->IsNativeBuffer(p + size - 1)) << size;
    }
    EXPECT_FALSE(b->IsNativeBuffer(p + size)) << size;
    EXPECT_FALSE(b->IsNativeBuffer(p - 1)) << size;
    EXPECT_FALSE(b->IsNativeBuffer(nullptr));
    std::memset(p, 0x5A, size_t(size) + 33);  // the spare bytes behind the data area are ours
  }
  EXPECT_FALSE(VelmoraNewDestMediaBuffer(CDestMediaBuffer::kMaxSize + 1, 1));
}

TEST_F(DestMediaBufferTest, ResizeIsRefusedWhileSomeoneElseHoldsTheBuffer) {
  VDestMediaBuffer b = VelmoraNewDestMediaBuffer(100, 1);
  // Narrows the visible part to 5 bytes starting at offset 10, so that a refused Resize can be
  // seen to leave pointer and length alone.
  b->SetRealPtr(static_cast<uint8_t*>(b->GetPtr()) + 10);
  b->SetRealLen(5);
  {
    // A second reference is what makes the buffer count as used. It ends with this block, after
    // which Resize is allowed.
    VVelmoraDestMediaBuffer holder = b.get();
    EXPECT_TRUE(b->IsUsed());
    EXPECT_FALSE(b->Resize(50));
    EXPECT_EQ(b->GetSize(), 100);
    EXPECT_EQ(b->GetLength(), 5);
    EXPECT_EQ(b->GetRealPtr(), static_cast<uint8_t*>(b->GetPtr()) + 10);
  }
  EXPECT_FALSE(b->IsUsed());
  void* storage = b->GetPtr();
  // A successful Resize also undoes the narrowing: the real pointer returns to the start of the
  // storage and the length becomes the new size.
  ASSERT_TRUE(b->Resize(50));  // smaller: the storage is kept
  EXPECT_EQ(b->GetPtr(), storage);
  EXPECT_EQ(b->GetRealPtr(), storage);
  EXPECT_EQ(b->GetLength(), 50);
  // The bounds follow the new size of 50, not the 100 bytes the storage was made for.
  EXPECT_FALSE(b->IsNativeBuffer(static_cast<uint8_t*>(storage) + 50));
  ASSERT_TRUE(b->Resize(100000));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b->GetPtr()) % 32, 0u);
  EXPECT_TRUE(b->IsNativeBuffer(static_cast<uint8_t*>(b->GetPtr()) + 99999));
  EXPECT_FALSE(b->Resize(-1));
  EXPECT_EQ(b->GetSize(), 100000);
}

// A filter that records what its hook receives (bytes copied while the hook runs).
class RecordingDoubler : public CImplements1<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>,
                                             CVelmoraObject>,
                         public CDestMediaDouble {
 public:
  // The mutex is inherited, so it already exists when the constructor body hands it to the
  // doubler.
  RecordingDoubler() { SetDoubleMutex(&m_mutex); }
  // Holds copies of the bytes, because the pointers given to the hook need not outlive the call.
  // hasPrevious is kept apart from the text, since a null pointer and an empty sample would both
  // be recorded as "".
  struct Call {
    std::string current, previous;
    bool hasPrevious;
    int64_t time, previousTime;
    uint32_t flags, previousFlags;
  };
  std::vector<Call> calls;
  bool reasonable = false;

  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  // The interface and the doubler are separate bases, so the interface methods are forwarded by
  // hand to the doubler's versions.
  int SendSample(void* d, int n, int64_t t, uint32_t f) override { return CDestMediaDouble::SendSample(d, n, t, f); }
  int NewSegment() override { return CDestMediaDouble::NewSegment(); }
  int EndOfStream() override { return CDestMediaDouble::EndOfStream(); }
  int GetBuffer(VVelmoraDestMediaBuffer* b, int n, int64_t* t, uint32_t* f) override {
    return CDestMediaDouble::GetBuffer(b, n, t, f);
  }
  int GetBufferInfo(int* s, int* b) override { return CDestMediaDouble::GetBufferInfo(s, b); }
  bool IsDoubleSamplingReasonable() override { return reasonable; }
  // Returns 7, a value the tests look for in the result of SendSample, to show that the hook's
  // answer is passed back to the sender.
  int SendDoubleSampleIn(void* d, int n, int64_t t, uint32_t f, void* pd, int pn, int64_t pt, uint32_t pf) override {
    Call c{d ? std::string(static_cast<char*>(d), size_t(n)) : "",
           pd ? std::string(static_cast<char*>(pd), size_t(pn)) : "", pd != nullptr, t, pt, f, pf};
    calls.push_back(c);
    return 7;
  }
};

class DoublerTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    // The services come up before the filter is created, and TearDown releases the filter before
    // they go down.
    ServicesTest::SetUp();
    d = VelmoraNew<RecordingDoubler>();
  }
  void TearDown() override {
    d.Release();
    ServicesTest::TearDown();
  }
  // bytes is a local copy that dies when Send returns. A previous sample seen in the next call
  // must therefore come from the doubler's own storage.
  int Send(std::string bytes, int64_t time, uint32_t flags) {
    return d->SendSample(bytes.data(), int(bytes.size()), time, flags);
  }
  Var<RecordingDoubler> d;
};

TEST_F(DoublerTest, EachSampleReachesTheHookWithThePreviousOne) {
  EXPECT_EQ(Send("first", 10, kSampleKeyFrame | kSampleReadOnly | kSampleBufferNoInPlace), 7);
  EXPECT_EQ(Send("second", 20, kSampleDiscontinuity), 7);
  EXPECT_EQ(Send("third", 30, 0), 7);
  ASSERT_EQ(d->calls.size(), 3u);
  // Without a previous sample: null, 0, time 0 (not the no-time value), flags 0.
  EXPECT_FALSE(d->calls[0].hasPrevious);
  EXPECT_EQ(d->calls[0].previousTime, 0);
  EXPECT_EQ(d->calls[0].previousFlags, 0u);
  // Copied samples: the lent-buffer bits cleared, other bits kept.
  EXPECT_EQ(d->calls[0].flags, kSampleKeyFrame);
  EXPECT_EQ(d->calls[1].current, "second");
  EXPECT_EQ(d->calls[1].previous, "first");
  EXPECT_EQ(d->calls[1].previousTime, 10);
  // The previous flags are the ones the hook saw for "first", after the lent-buffer bits were
  // cleared, not the ones that were sent.
  EXPECT_EQ(d->calls[1].previousFlags, kSampleKeyFrame);
  EXPECT_EQ(d->calls[2].previous, "second");
  EXPECT_EQ(d->calls[2].previousTime, 20);

  // A new segment forgets the previous sample.
  d->NewSegment();
  Send("fourth", 40, 0);
  // The sample sent just before was "third", so a missing previous here comes from the NewSegment
  // call.
  EXPECT_FALSE(d->calls.back().hasPrevious);
}

TEST_F(DoublerTest, SampleWrittenInPlaceIsMarkedReadOnlyAndKeptAsThePrevious) {
  // Two samples are sent first so that "bb" is the stored previous one when a buffer is requested.
  // The lent buffer must be a different one, or writing "cc" would destroy "bb".
  Send("aa", 1, 0);
  Send("bb", 2, 0);
  VVelmoraDestMediaBuffer b;
  // flags is read and rewritten by GetBuffer. Both update bits and both lent-buffer bits go in,
  // and just kSampleBufferUpdateB comes out.
  uint32_t flags = kSampleReadOnly | kSampleBufferNoInPlace | kSampleBufferUpdateA | kSampleBufferUpdateB;
  ASSERT_EQ(d->GetBuffer(&b, 2, nullptr, &flags), 0);
  EXPECT_EQ(flags, kSampleBufferUpdateB);
  // While the producer holds the lent buffer, the doubler reports no free buffer.
  int samples = -1, bytes = -1;
  d->GetBufferInfo(&samples, &bytes);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(bytes, 0);
  std::memcpy(b->GetPtr(), "cc", 2);
  // Sending the lent pointer itself makes this an in-place sample. The hook gets it with
  // kSampleReadOnly added, although 0 was passed.
  ASSERT_EQ(d->SendSample(b->GetPtr(), 2, 3, 0), 7);
  b.Release();
  EXPECT_EQ(d->calls.back().current, "cc");
  EXPECT_EQ(d->calls.back().previous, "bb");  // the buffer written into was not the previous one
  EXPECT_EQ(d->calls.back().flags, kSampleReadOnly);
  // With b released, one buffer is free again and its size is reported as unlimited.
  d->GetBufferInfo(&samples, &bytes);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(bytes, kMediaNoLimit);

  // "cc" was kept where the producer wrote it, and its read-only flag is kept with it.
  Send("dd", 4, 0);
  EXPECT_EQ(d->calls.back().previous, "cc");
  EXPECT_EQ(d->calls.back().previousFlags, kSampleReadOnly);
}

TEST_F(DoublerTest, NullSamplesAndUnreasonableDoublingPassAlone) {
  Send("aa", 1, 0);
  // A null sample still reaches the hook with its flags, but without a previous one, and it also
  // clears what was stored.
  EXPECT_EQ(d->SendSample(nullptr, 0, 5, kSampleFlush), 7);
  EXPECT_FALSE(d->calls.back().hasPrevious);
  EXPECT_EQ(d->calls.back().flags, kSampleFlush);
  Send("bb", 2, 0);
  EXPECT_FALSE(d->calls.back().hasPrevious);  // the flush dropped "aa"

  d->reasonable = true;
  VVelmoraDestMediaBuffer b;
  // While doubling counts as unreasonable no buffer is lent: the call gives -1 and leaves the
  // holder empty.
  EXPECT_EQ(d->GetBuffer(&b, 10, nullptr, nullptr), -1);
  EXPECT_FALSE(b);
  Send("cc", 3, 0);
  EXPECT_FALSE(d->calls.back().hasPrevious);
  d->reasonable = false;
  // "cc" was not stored while reasonable was true, and the earlier "bb" is gone too, so pairing
  // starts afresh with this sample.
  Send("dd", 4, 0);
  EXPECT_FALSE(d->calls.back().hasPrevious);
}

}  // namespace
