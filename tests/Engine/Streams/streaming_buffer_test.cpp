#include "Engine/Streams/StreamingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <optional>
#include <string>

#include "tests/support/FakeClock.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> VFifo;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;
typedef Var<IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>> VSpace;

// Counts wakes; never sleeps.
class CountingSleep : public CImplements1<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>, CVelmoraObject> {
 public:
  int Sleep(int) override { return 0; }
  int Wait(int) override { return 0; }
  int Wake() override { return ++m_wakes; }
  int Wakes() const { return m_wakes; }

 private:
  std::atomic<int> m_wakes{0};
};

class StreamingBufferTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    fifo = VFifo(VelmoraCreate);
    ASSERT_TRUE(fifo);
    reader = VSource::Query(fifo.Object());
    writer = VDest::Query(fifo.Object());
    space = VSpace::Query(fifo.Object());
  }
  void TearDown() override {
    space.Release();
    writer.Release();
    reader.Release();
    fifo.Release();
    ServicesTest::TearDown();
  }
  void Write(const std::string& s) { ASSERT_EQ(writer->WriteData(s.data(), int(s.size())), kStreamOK); }
  std::string Read(int n, int* result = nullptr) {
    std::string out(size_t(n), '\0');
    int got = -7;
    int r = reader->ReadData(out.data(), n, &got);
    if (result) *result = r;
    out.resize(size_t(got < 0 ? 0 : got));
    return out;
  }
  static std::string Bytes(int n, char first = 'a') {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(first + i % 26);
    return s;
  }
  int Fill() {
    int fill = -1;
    fifo->GetBufferStatus(nullptr, &fill, nullptr);
    return fill;
  }

  VFifo fifo;
  VSource reader;
  VDest writer;
  VSpace space;
};

}  // namespace

TEST_F(StreamingBufferTest, FacetsAndModule) {
  IVelmoraObject* o = fifo.Object();
  for (uint32_t id : {1u, 33u, 205u, 189u, 671u, 186u, 197u, 199u, 19u}) EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraStreamBinSeek), nullptr);
  EXPECT_EQ(fifo->GetSeekingType(), kSeekForwardOnly);
  EXPECT_EQ(fifo->GetAbsolutePosition(), -1);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  EXPECT_STREQ(module->GetModuleName(), "StreamingBuffer");
}

// The conformance kit on a finished FIFO: reads of any size, skips and locks.
TEST_F(StreamingBufferTest, PassesTheStreamKit) {
  const std::string data = Bytes(70000);
  for (int check = 0; check < 3; ++check) {
    SCOPED_TRACE(check);
    VFifo f(VelmoraCreate);
    ASSERT_EQ(f->InitBuffer(100000), kStreamOK);
    f->SetAbsolutePosition(0);
    ASSERT_EQ(VDest::Query(f.Object())->WriteData(data.data(), int(data.size())), kStreamOK);
    f->FinishStream();
    VSource src = VSource::Query(f.Object());
    if (check == 0) ExpectSourceContract(src, data);
    if (check == 1) ExpectSkipContract(src, data, 65537);
    if (check == 2) {
      char skip[1000];
      src->ReadData(skip, 1000, nullptr);
      ExpectLockContract(f, data, 1000, kStreamBusy);
      EXPECT_EQ(f->GetAbsolutePosition(), 1000);
    }
  }
}

// Capacity 100 with 70 bytes queued from ring offset 60: a lock of 50 wraps (copied)
// and shows the right bytes; a read of 100 after the end delivers the 70, then -4.
TEST_F(StreamingBufferTest, WrappingLockAndTheEnd) {
  ASSERT_EQ(fifo->InitBuffer(100), kStreamOK);
  Write(Bytes(60, 'A'));
  EXPECT_EQ(Read(60), Bytes(60, 'A'));
  const std::string queued = Bytes(70);
  Write(queued);
  const void* p = nullptr;
  int locked = -7;
  ASSERT_EQ(fifo->LockBuffer(50, &locked, &p, 0), kStreamOK);
  EXPECT_EQ(locked, 50);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 50), queued.substr(0, 50));
  int busy = 0;
  EXPECT_EQ(Read(10, &busy), "");  // reads wait for the unlock
  EXPECT_EQ(busy, kStreamBusy);
  int locked2 = -7;
  EXPECT_EQ(fifo->LockBufferEx(5, 0, &locked2, &p, 0), kStreamBusy);
  EXPECT_EQ(fifo->UnlockBuffer(), 0);
  // A lock further on, aligned to 16, is a copy of the right bytes too.
  ASSERT_EQ(fifo->LockBufferEx(30, 35, &locked, &p, 15), kStreamOK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15u, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 30), queued.substr(35, 30));
  fifo->UnlockBuffer();

  EXPECT_FALSE(fifo->IsEOF(0));  // live: not finished even when it runs dry
  fifo->FinishStream();
  EXPECT_FALSE(fifo->IsEOF(69));
  EXPECT_TRUE(fifo->IsEOF(70));
  int r = 99;
  EXPECT_EQ(Read(100, &r), queued);
  EXPECT_EQ(r, kStreamOK);
  EXPECT_EQ(Read(100, &r), "");
  EXPECT_EQ(r, kStreamEndOfData);
  EXPECT_TRUE(fifo->IsEOF(0));
  // A later write takes the end back.
  Write("xy");
  EXPECT_FALSE(fifo->IsEOF(0));
}

// Locks never wait for bytes that cannot be there: more than the capacity, or an
// offset that puts the end beyond it.
TEST_F(StreamingBufferTest, LocksThatCannotBeFilledAnswerAtOnce) {
  ASSERT_EQ(fifo->InitBuffer(100), kStreamOK);
  Write(Bytes(100));
  const void* p = nullptr;
  int locked = 0;
  EXPECT_EQ(fifo->LockBuffer(200, &locked, &p, 0), kStreamPartial);
  EXPECT_EQ(locked, 100);
  fifo->UnlockBuffer();
  EXPECT_EQ(Read(30), Bytes(30));
  EXPECT_EQ(fifo->LockBufferEx(60, 50, &locked, &p, 0), kStreamPartial);
  EXPECT_EQ(locked, 20);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 20), Bytes(100).substr(80));
  fifo->UnlockBuffer();
  EXPECT_EQ(fifo->LockBufferEx(-1, 0, &locked, &p, 0), kStreamBadArgument);
  EXPECT_EQ(fifo->LockBufferEx(1, -1, &locked, &p, 0), kStreamBadArgument);
  EXPECT_EQ(fifo->LockBufferEx(1, 0, &locked, &p, 1 << 20), kStreamBadArgument);
}

// Without a ring nothing waits: reads deliver nothing, locks and writes fail.
TEST_F(StreamingBufferTest, CapacityZero) {
  int r = 99;
  EXPECT_EQ(Read(10, &r), "");
  EXPECT_EQ(r, kStreamOK);
  const void* p = nullptr;
  int locked = 0;
  EXPECT_EQ(fifo->LockBuffer(1, &locked, &p, 0), kStreamFailed);
  EXPECT_EQ(writer->WriteData("abc", 3), kStreamFailed);
  EXPECT_EQ(fifo->InitBuffer(-1), kStreamBadArgument);
  EXPECT_EQ(fifo->InitBuffer(kStreamingBufferMaxCapacity + 1), kStreamBadArgument);
}

// The start limit table: held once start + written > ratio x (start + read) / 256,
// released by reading (each byte read lets two in at ratio 2.0), by one underflow
// notice, and when the limit is disabled or its ratio is 0.
TEST_F(StreamingBufferTest, StartLimit) {
  ASSERT_EQ(fifo->InitBuffer(100000), kStreamOK);
  fifo->SetStartLimit(1000, fixpoint<8>(512));
  fifo->EnableLimit(true);
  Write(Bytes(1000));
  EXPECT_EQ(space->GetMaxWriteDataSize(), 99000);
  Write("x");
  EXPECT_EQ(space->GetMaxWriteDataSize(), 0);
  EXPECT_EQ(fifo->GetMaxWriteDataSizeNoLimit(), 98999);
  Read(1);  // 1001 <= 1000 + 2: room again
  EXPECT_EQ(space->GetMaxWriteDataSize(), 99000);
  Write("yz");
  EXPECT_EQ(space->GetMaxWriteDataSize(), 0);  // 1003 > 1002
  // One underflow notice lets one store through.
  fifo->NotifyUnderflow();
  EXPECT_EQ(space->GetMaxWriteDataSize(), 100000 - 1002);
  Write(Bytes(500));
  EXPECT_EQ(space->GetMaxWriteDataSize(), 0);
  fifo->EnableLimit(false);
  EXPECT_GT(space->GetMaxWriteDataSize(), 0);
  fifo->EnableLimit(true);
  fifo->SetStartLimit(1000, fixpoint<8>(0));
  EXPECT_GT(space->GetMaxWriteDataSize(), 0);
  int64_t read = -1, written = -1;
  fifo->GetStatistics(&read, &written);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(written, 1503);
  fifo->ResetStatistics();
  fifo->GetStatistics(&read, &written);
  EXPECT_EQ(read + written, 0);
}

// Resize keeps the queued bytes in order (also when they wrap), the end mark, the
// totals and the absolute position; it refuses a capacity below the fill and a ring
// whose bytes a lock holds.
TEST_F(StreamingBufferTest, Resize) {
  ASSERT_EQ(fifo->InitBuffer(100), kStreamOK);
  fifo->SetAbsolutePosition(5000);
  Write(Bytes(80, 'A'));
  Read(70);
  const std::string queued = Bytes(80, 'A').substr(70) + Bytes(50);
  Write(Bytes(50));  // wraps
  fifo->FinishStream();
  EXPECT_EQ(fifo->Resize(59), kStreamFailed);
  EXPECT_EQ(Fill(), 60);
  const void* p = nullptr;
  int locked = 0;
  fifo->LockBuffer(5, &locked, &p, 0);
  EXPECT_EQ(fifo->Resize(1000), kStreamFailed);
  fifo->UnlockBuffer();
  ASSERT_EQ(fifo->Resize(60), kStreamOK);
  int capacity = 0;
  fifo->GetBufferStatus(&capacity, nullptr, nullptr);
  EXPECT_EQ(capacity, 60);
  EXPECT_EQ(space->GetMaxWriteDataSize(), 0);
  EXPECT_TRUE(fifo->IsEOF(60));
  EXPECT_EQ(fifo->GetAbsolutePosition(), 5070);
  int64_t read = 0, written = 0;
  fifo->GetStatistics(&read, &written);
  EXPECT_EQ(read, 70);
  EXPECT_EQ(written, 130);
  EXPECT_EQ(Read(100), queued);
  EXPECT_EQ(fifo->GetAbsolutePosition(), 5130);
  // Empty again: it grows and takes bytes across the new ring's end.
  ASSERT_EQ(fifo->Resize(7), kStreamOK);
  Write("12345");
  Read(4);
  Write("6789");
  EXPECT_EQ(Read(5), "56789");
}

// Muted: writes are discarded (answer 0), room is unlimited, and the mirror still
// gets every byte written.
TEST_F(StreamingBufferTest, MuteAndMirror) {
  ASSERT_EQ(fifo->InitBuffer(10), kStreamOK);
  Var<MemorySink> sink(MakeKitObject<MemorySink>());
  fifo->SetMirror(sink.get());
  Write("abc");
  fifo->MuteInput(true);
  EXPECT_EQ(space->GetMaxWriteDataSize(), INT_MAX);
  EXPECT_EQ(fifo->GetMaxWriteDataSizeNoLimit(), INT_MAX);
  Write(Bytes(50));  // would block if stored
  EXPECT_EQ(Fill(), 3);
  fifo->MuteInput(false);
  Write("de");
  EXPECT_EQ(Read(5), "abcde");
  EXPECT_EQ(sink->Bytes(), "abc" + Bytes(50) + "de");
  fifo->SetMirror(nullptr);
  Write("f");
  EXPECT_EQ(sink->Bytes().size(), 55u);
}

// The consumer sleep is woken by every write, the end and WakeSleep; ClearBuffer
// returns to empty and unfinished with the capacity kept; InitBuffer refuses to free
// a ring that a lock points into.
TEST_F(StreamingBufferTest, ConsumerSleepClearAndInit) {
  Var<CountingSleep> sleep(MakeKitObject<CountingSleep>());
  fifo->SetSleep(sleep.get());
  ASSERT_EQ(fifo->InitBuffer(64), kStreamOK);
  Write("a");
  Write("b");
  EXPECT_EQ(sleep->Wakes(), 2);
  fifo->FinishStream();
  fifo->WakeSleep();
  EXPECT_EQ(sleep->Wakes(), 4);
  const void* p = nullptr;
  int locked = 0;
  fifo->LockBuffer(2, &locked, &p, 0);
  EXPECT_EQ(fifo->InitBuffer(128), kStreamBusy);
  EXPECT_EQ(fifo->ClearBuffer(), kStreamOK);
  int capacity = 0, fill = -1, lockedNow = -1;
  fifo->GetBufferStatus(&capacity, &fill, &lockedNow);
  EXPECT_EQ(capacity, 64);
  EXPECT_EQ(fill, 0);
  EXPECT_EQ(lockedNow, 0);
  EXPECT_FALSE(fifo->IsEOF(0));
  int64_t read = -1, written = -1;
  fifo->GetStatistics(&read, &written);
  EXPECT_EQ(read + written, 0);
  EXPECT_EQ(fifo->InitBuffer(128), kStreamOK);
}

namespace {
class StreamingBufferRateTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    services.emplace();
  }
  void TearDown() override {
    services.reset();
    FakeClockTest::TearDown();
  }
  std::optional<ScopedServices> services;
};
}  // namespace

// Twelve writes of 1,000 bytes a second apart inside the 12 s window: 12 writes and
// 96,000 bits over 11 s, and the meter's text line.
TEST_F(StreamingBufferRateTest, RatesOverTheWindow) {
  VFifo fifo(VelmoraCreate);
  fifo->InitBuffer(20000);
  VDest writer = VDest::Query(fifo.Object());
  const std::string block(1000, 'x');
  for (int i = 0; i < 12; ++i) {
    writer->WriteData(block.data(), 1000);
    Now() += 10000000;
  }
  Now() -= 10000000;
  fixpoint<8> fps;
  int bits = 0;
  fifo->GetRTStatistics(&fps, &bits);
  EXPECT_EQ(fps.raw, 12 * 256000 / 11000);
  EXPECT_EQ(bits, 12000 * 8000 / 11000);
  CHeapBuf text;
  fifo->GetRTStatisticsB(text);
  EXPECT_TRUE(std::u16string(text.GetNTPtr()) == u"fps: 1.1 bps: 8727");
  fifo->GetRTStatistics(nullptr, &bits);  // either pointer may be null
  fifo->ClearBuffer();
  fifo->GetRTStatistics(&fps, &bits);
  EXPECT_EQ(bits, 0);
}
