// The parser's callback record over engine sources: reads, scans, positioning, memory.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"

using namespace mkvtest;
using velmora::test::DripSource;
using velmora::test::FailingSource;

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);

namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 3);
  return s;
}

// A seekable source that delivers at most `chunk` bytes per read and answers "not ready"
// before every other delivery, like the kit's drip source.
class SeekableDrip : public MemorySource {
 public:
  SeekableDrip(std::string bytes, int chunk) : MemorySource(std::move(bytes)), m_chunk(chunk) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (m_toggle ^= 1) return velmora::kStreamNotReady;
    return MemorySource::ReadData(dst, std::min(size, m_chunk), read);
  }

 private:
  int m_chunk;
  int m_toggle = 0;
};

// A seekable source that delivers its first `deliver` bytes and then only answers "not
// ready", like a server that stopped sending.
class StallingSource : public MemorySource {
 public:
  StallingSource(std::string bytes, int64_t deliver) : MemorySource(std::move(bytes)), m_deliver(deliver) {}
  int ReadData(void* dst, int size, int* read) override {
    ++reads;
    if (read) *read = 0;
    const int64_t left = m_deliver - GetBinPosition();
    if (left <= 0) return velmora::kStreamNotReady;
    return MemorySource::ReadData(dst, int(std::min<int64_t>(size, left)), read);
  }
  int reads = 0;

 private:
  int64_t m_deliver;
};

struct Adapter {
  explicit Adapter(MemorySource* s) : source(s), io(s, s) {}
  Var<MemorySource> source;
  SInputStream io;
};

TEST(MatroskaInputStream, ReadsAtTheEndFollowTheirContracts) {
  const std::string data = Bytes(100);
  for (int chunk : {0, 1, 7}) {
    Adapter a(chunk ? MakeKitObject<SeekableDrip>(data, chunk) : MakeKitObject<MemorySource>(data));
    InputStream* io = &a.io;
    char buf[64];
    // Positioned read: whole, short at the end, -1 past it.
    EXPECT_EQ(io->Read(io, 10, buf, 20), 20);
    EXPECT_EQ(std::string(buf, 20), data.substr(10, 20));
    EXPECT_EQ(io->IoTell(io), 30);
    EXPECT_EQ(io->Read(io, 90, buf, 20), 10);
    EXPECT_EQ(io->Read(io, 100, buf, 20), -1);
    EXPECT_EQ(io->Read(io, 500, buf, 1), -1);
    // Sequential reads: 0 at the end, the byte or -1 one at a time.
    ASSERT_EQ(io->IoSeek(io, 95, 0), 0);
    EXPECT_EQ(io->IoRead(io, buf, 64), 5);
    EXPECT_EQ(io->IoRead(io, buf, 64), 0);
    ASSERT_EQ(io->IoSeek(io, 99, 0), 0);
    EXPECT_EQ(io->IoReadCh(io), int(uint8_t(data[99])));
    EXPECT_EQ(io->IoReadCh(io), -1);
  }
}

TEST(MatroskaInputStream, SequentialReadsOverForwardOnlyAndFailingSources) {
  const std::string data = Bytes(300);
  Var<DripSource> drip(MakeKitObject<DripSource>(data, 5, 3, 2));
  SInputStream io(drip.get(), nullptr);
  std::string got(300, '\0');
  EXPECT_EQ(io.IoRead(&io, got.data(), 300), 300);  // short reads and "not ready" waited out
  EXPECT_EQ(got, data);
  EXPECT_GT(drip->NotReadyCount(), 0);
  EXPECT_EQ(io.IoReadCh(&io), -1);
  EXPECT_EQ(io.IoSeek(&io, 0, 0), -1);  // nothing to position with
  EXPECT_EQ(io.IoTell(&io), -1);

  Var<FailingSource> failing(MakeKitObject<FailingSource>("abc", velmora::kStreamReadError));
  SInputStream bad(failing.get(), nullptr);
  char buf[8];
  EXPECT_EQ(bad.IoRead(&bad, buf, 8), 3);  // the bytes before the failure
  EXPECT_EQ(bad.IoRead(&bad, buf, 8), -1);
  EXPECT_EQ(bad.IoReadCh(&bad), -1);
}

TEST(MatroskaInputStream, AStalledSourceEndsReadsAfterOneBoundedWait) {
  const std::string data = Bytes(6318);
  Var<StallingSource> source(MakeKitObject<StallingSource>(data, 1000));
  Adapter a(source.get());
  EXPECT_EQ(a.io.stallTimeoutMs, 30000);  // as the stream buffers wait
  a.io.stallTimeoutMs = 300;
  InputStream* io = &a.io;
  char buf[80];
  EXPECT_EQ(io->Read(io, 0, buf, 64), 64);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(io->Read(io, 990, buf, 64), 10);  // the bytes before the stall
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // Every later read, as the parser makes one per element, fails at once: the source is
  // not waited for again.
  const int readsAtStall = source->reads;
  for (int i = 0; i < 60; ++i) {
    const int64_t at = 1000 + i * 80;
    if (at >= int64_t(data.size())) break;
    EXPECT_EQ(io->Read(io, uint64_t(at), buf, 80), -1) << at;
    ASSERT_EQ(io->IoSeek(io, at, 0), 0);
    EXPECT_EQ(io->IoReadCh(io), -1);
    EXPECT_EQ(io->IoRead(io, buf, 8), -1);
  }
  EXPECT_EQ(io->Scan(io, 1000, 0x1F43B675), -1);
  EXPECT_EQ(source->reads, readsAtStall);
  // What was read before the stall is still served from memory.
  EXPECT_EQ(io->Read(io, 100, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), data.substr(100, 8));
}

TEST(MatroskaInputStream, ScanFindsSignaturesAcrossBlockBoundaries) {
  const uint32_t cluster = 0x1F43B675;
  const std::string sig = "\x1F\x43\xB6\x75";
  for (size_t at : {0u, 3u, 4094u, 4095u, 4096u, 10000u}) {
    std::string data(12000, 'z');
    data.replace(at, 4, sig);
    for (int chunk : {0, 3}) {
      Adapter a(chunk ? MakeKitObject<SeekableDrip>(data, chunk) : MakeKitObject<MemorySource>(data));
      EXPECT_EQ(a.io.Scan(&a.io, 0, cluster), int64_t(at)) << at;
      EXPECT_EQ(a.io.IoTell(&a.io), int64_t(at + 4));  // just after it, as a byte reader leaves it
      EXPECT_EQ(a.io.Scan(&a.io, at + 1, cluster), -1) << "reads to the end";
    }
  }
}

TEST(MatroskaInputStream, SeekHonoursItsOrigins) {
  Adapter a(MakeKitObject<MemorySource>(Bytes(100)));
  InputStream* io = &a.io;
  EXPECT_EQ(io->IoSeek(io, 40, 0), 0);
  EXPECT_EQ(io->IoTell(io), 40);
  EXPECT_EQ(io->IoSeek(io, 15, 1), 0);
  EXPECT_EQ(io->IoTell(io), 55);
  EXPECT_EQ(io->IoSeek(io, -5, 1), 0);
  EXPECT_EQ(io->IoTell(io), 50);
  EXPECT_EQ(io->IoSeek(io, 10, 2), 0);
  EXPECT_EQ(io->IoTell(io), 90);
  EXPECT_EQ(io->IoSeek(io, 1, 3), -1);
  EXPECT_EQ(io->IoSeek(io, -1, 0), -1);
  EXPECT_EQ(io->IoSeek(io, 101, 0), -1);
  EXPECT_EQ(io->IoSeek(io, INT64_MAX, 1), -1);
  EXPECT_EQ(io->IoTell(io), 90);
}

TEST(MatroskaInputStream, FixedAnswersAndServicesMemory) {
  Adapter a(MakeKitObject<MemorySource>(""));
  InputStream* io = &a.io;
  EXPECT_EQ(io->GetCacheSize(io), 65536u);
  EXPECT_STREQ(io->GetLastError(io), "Error");
  EXPECT_EQ(io->Progress(io, 5, 10), 1);
  EXPECT_EQ(io->MakeRef(io, 100), 0u);
  io->ReleaseRef(io, 0);
  char* p = static_cast<char*>(io->Malloc(io, 10));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "0123456789", 10);
  p = static_cast<char*>(io->Realloc(io, p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 10), "0123456789");
  io->Free(io, p);
  io->Free(io, nullptr);
}

}  // namespace
