// The streaming FIFO between threads: a bulk transfer whose checksums must match, and
// the waits of each side released by the other (reading past the start limit, an
// underflow notice, the end of the stream, muting).
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/SanitizerBuild.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> VFifo;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;

// 1 GiB through the FIFO in the plain (ASan) build, under a second; ThreadSanitizer's
// bookkeeping of every copied byte makes 1 GiB take about 15 s, so its pass moves
// 64 MiB (under a second).
constexpr int64_t kTransfer = VELMORA_TSAN_BUILD ? int64_t(64) << 20 : int64_t(1) << 30;

class StreamingBufferThreads : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    fifo = VFifo(VelmoraCreate);
    reader = VSource::Query(fifo.Object());
    writer = VDest::Query(fifo.Object());
  }
  void TearDown() override {
    writer.Release();
    reader.Release();
    fifo.Release();
    ServicesTest::TearDown();
  }
  VFifo fifo;
  VSource reader;
  VDest writer;
};

// Waits until pred() holds (a minute at most: a bound for a hang, not a pace).
template <class P>
bool Eventually(P pred) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

}  // namespace

// The writer stores chunks of random sizes from a random pattern; the reader takes
// them with reads of random sizes, parse steps (lock, unlock, skip) and skips of
// their own; both sides' CRC-32 over the bytes agree, and so do the counts.
TEST_F(StreamingBufferThreads, BulkTransferKeepsEveryByte) {
  ASSERT_EQ(fifo->InitBuffer(256 << 10), kStreamOK);
  std::vector<unsigned char> pattern(1 << 20);
  std::mt19937 fill(3);
  for (auto& b : pattern) b = static_cast<unsigned char>(fill());
  uLong sent = crc32(0, nullptr, 0);
  std::thread producer([&] {
    std::mt19937 rng(5);
    int64_t left = kTransfer;
    while (left > 0) {
      int n = 1 + int(rng() % 65536);
      if (n > left) n = int(left);
      const size_t at = rng() % (pattern.size() - size_t(n));
      sent = crc32(sent, pattern.data() + at, uInt(n));
      if (writer->WriteData(pattern.data() + at, n) != kStreamOK) break;
      left -= n;
    }
    fifo->FinishStream();
  });
  uLong received = crc32(0, nullptr, 0);
  int64_t total = 0;
  std::mt19937 rng(7);
  std::vector<unsigned char> buf(65536);
  for (bool end = false; !end;) {
    const int kind = int(rng() % 8);
    const int n = 1 + int(rng() % 65536);
    if (kind == 0) {
      // A parse step: look at the bytes in place, then consume them.
      const void* p = nullptr;
      int locked = 0;
      int r = fifo->LockBuffer(n, &locked, &p, 15);
      ASSERT_GE(r, 0);
      received = crc32(received, static_cast<const Bytef*>(p), uInt(locked));
      fifo->UnlockBuffer();
      int skipped = 0;
      ASSERT_EQ(fifo->SkipData(locked, &skipped), kStreamOK);
      ASSERT_EQ(skipped, locked);
      total += locked;
      end = locked < n;
    } else {
      int got = 0;
      int r = reader->ReadData(buf.data(), n, &got);
      received = crc32(received, buf.data(), uInt(got));
      total += got;
      end = r == kStreamEndOfData || got < n;
    }
  }
  producer.join();
  EXPECT_EQ(total, kTransfer);
  EXPECT_EQ(received, sent);
  int64_t read = 0, written = 0;
  fifo->GetStatistics(&read, &written);
  EXPECT_EQ(read, kTransfer);
  EXPECT_EQ(written, kTransfer);
}

// A writer held by the start limit goes on when the reader consumes (each byte read
// lets two more in at ratio 2.0) and, once, after an underflow notice.
TEST_F(StreamingBufferThreads, StartLimitHoldsAndReleasesTheWriter) {
  ASSERT_EQ(fifo->InitBuffer(100000), kStreamOK);
  fifo->SetStartLimit(1000, fixpoint<8>(512));
  fifo->EnableLimit(true);
  std::atomic<int> stored{0};
  const std::string chunk(100, 'x');
  std::thread producer([&] {
    for (int i = 0; i < 30; ++i) {
      writer->WriteData(chunk.data(), 100);
      stored = (i + 1) * 100;
    }
  });
  // A write starts while 1000 + written <= 2000: 1,100 bytes get in before any read.
  ASSERT_TRUE(Eventually([&] { return stored == 1100; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stored, 1100);
  std::vector<char> buf(1000);
  int got = 0;
  reader->ReadData(buf.data(), 200, &got);  // 2 x 200 more, and one write that starts inside
  EXPECT_TRUE(Eventually([&] { return stored == 1500; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stored, 1500);
  fifo->NotifyUnderflow();  // one store passes the limit
  EXPECT_TRUE(Eventually([&] { return stored == 1600; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stored, 1600);
  fifo->EnableLimit(false);
  producer.join();
  EXPECT_EQ(stored, 3000);
}

// A reader waiting on an empty FIFO returns at the end of the stream; a writer waiting
// on a full one is released by muting (the rest is discarded) and by a larger ring.
TEST_F(StreamingBufferThreads, WaitsEndWhenTheOtherSideSaysSo) {
  ASSERT_EQ(fifo->InitBuffer(10), kStreamOK);
  std::atomic<int> result{99}, got{-1};
  std::thread consumer([&] {
    char buf[8];
    int n = -1;
    result = reader->ReadData(buf, 8, &n);
    got = n;
  });
  writer->WriteData("abc", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result, 99);  // still waiting for 5 more
  fifo->FinishStream();
  consumer.join();
  EXPECT_EQ(result, kStreamOK);
  EXPECT_EQ(got, 3);

  fifo->ClearBuffer();
  std::atomic<int> writeResult{99};
  std::thread producer([&] { writeResult = writer->WriteData("0123456789abcdef", 16); });
  EXPECT_TRUE(Eventually([&] {
    int fill = 0;
    fifo->GetBufferStatus(nullptr, &fill, nullptr);
    return fill == 10;
  }));
  EXPECT_EQ(writeResult, 99);
  fifo->MuteInput(true);
  producer.join();
  EXPECT_EQ(writeResult, kStreamOK);

  fifo->MuteInput(false);
  std::thread grower([&] { writeResult = writer->WriteData("XYZ", 3); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(fifo->Resize(20), kStreamOK);
  grower.join();
  std::string all(13, '\0');
  int n = 0;
  reader->ReadData(all.data(), 13, &n);
  EXPECT_EQ(all, "0123456789XYZ");
}
