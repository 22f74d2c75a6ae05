// Stream conformance kit: reference streams for testing stream consumers, and checks
// that any source stream keeps the read contract.
//
//   MemorySource   the reference in-memory source (seekable, skips with a null buffer)
//   DripSource     short reads of at most `chunk` bytes with bursts of -16 between them
//   FailingSource  delivers a prefix, then fails with a chosen code
//   MemorySink     collects written bytes; can fail after a byte budget; flushable
//   PlainSink      a destination with no flush facet
//   ReadAll        reads a source to its end the way consumers must (waits out -16)
//   ExpectSourceContract  checks a source against the bytes it should deliver
//   ExpectSkipContract    a null buffer skips bytes (for streams that offer it); 14 or
//                         -16 without bytes mean "nothing now"
//   ExpectLockContract    parsing locks: aligned for every mask, one at a time, the
//                         position unmoved, the bytes those at the position
//
// All are engine objects: make them with MakeKitObject<T>(args...) inside a started
// services object and hold them in a Var.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class MemorySource : public CImplements3<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>,
                                         IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>,
                                         IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>, CVelmoraObject> {
 public:
  explicit MemorySource(std::string bytes) : m_bytes(std::move(bytes)) {}
  int ReadData(void* dst, int size, int* read) override {
    if (size < 0) return kStreamBadArgument;
    size_t left = m_bytes.size() - std::min(m_pos, m_bytes.size());
    if (left == 0 && size > 0) {
      if (read) *read = 0;
      return kStreamEndOfData;
    }
    size_t n = std::min(left, size_t(size));
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }
  int64_t GetBinDuration() override { return m_announced >= 0 ? m_announced : int64_t(m_bytes.size()); }
  // Makes the source announce a length other than what it delivers.
  void SetAnnouncedLength(int64_t n) { m_announced = n; }
  int SetBinPosition(int64_t p) override {
    if (p < 0 || p > int64_t(m_bytes.size())) return kStreamFailed;
    m_pos = size_t(p);
    return kStreamOK;
  }
  int64_t GetBinPosition() override { return int64_t(m_pos); }
  VUString GetURLInfo() override { return m_url; }
  void SetURL(VUString url) { m_url = std::move(url); }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int64_t m_announced = -1;
  VUString m_url;
};

// Forward only. Before every `every`-th delivery it answers -16 `burst` times (0
// bytes); each delivery carries at most `chunk` bytes; at the end it answers -4.
class DripSource : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  DripSource(std::string bytes, int chunk, int burst, int every = 8)
      : m_bytes(std::move(bytes)), m_chunk(chunk), m_burst(burst), m_every(every > 0 ? every : 1) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    if (m_deliveries % m_every == 0 && m_waits < m_burst) {
      ++m_waits;
      ++m_notReadyCount;
      return kStreamNotReady;
    }
    m_waits = 0;
    ++m_deliveries;
    if (m_pos >= m_bytes.size()) return kStreamEndOfData;
    size_t n = std::min({m_bytes.size() - m_pos, size_t(size), size_t(m_chunk)});
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }
  int NotReadyCount() const { return m_notReadyCount; }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int m_chunk, m_burst, m_every, m_waits = 0, m_deliveries = 0, m_notReadyCount = 0;
};

class FailingSource
    : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  FailingSource(std::string prefix, int error) : m_bytes(std::move(prefix)), m_error(error) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (m_pos >= m_bytes.size()) return m_error;
    size_t n = std::min(m_bytes.size() - m_pos, size_t(size < 0 ? 0 : size));
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int m_error;
};

class MemorySink : public CImplements1<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>,
                                       CVelmoraObject> {
 public:
  // budget < 0: unlimited; otherwise a write that would pass it fails with `error`.
  explicit MemorySink(long budget = -1, int error = kStreamReadError) : m_budget(budget), m_error(error) {}
  int WriteData(const void* data, int size) override {
    if (size < 0 || (size > 0 && !data)) return kStreamBadArgument;
    if (m_budget >= 0 && long(m_bytes.size()) + size > m_budget) return m_error;
    m_bytes.append(static_cast<const char*>(data), size_t(size));
    ++m_writes;
    return kStreamOK;
  }
  int Flush() override {
    ++m_flushes;
    return kStreamOK;
  }
  const std::string& Bytes() const { return m_bytes; }
  int Flushes() const { return m_flushes; }
  int Writes() const { return m_writes; }

 private:
  std::string m_bytes;
  long m_budget;
  int m_error;
  int m_flushes = 0, m_writes = 0;
};

class PlainSink : public CImplements1<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, CVelmoraObject> {
 public:
  int WriteData(const void* data, int size) override {
    if (size < 0 || (size > 0 && !data)) return kStreamBadArgument;
    m_bytes.append(static_cast<const char*>(data), size_t(size));
    return kStreamOK;
  }
  const std::string& Bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

template <class T, class... A>
T* MakeKitObject(A&&... args) {
  return VelmoraNew<T>(std::forward<A>(args)...);
}

// Reads to the end in blocks of `block` bytes; -16 and empty reads are retried (at
// most `patience` times in a row). Returns the last result (-4 at a clean end).
inline int ReadAll(IVelmoraSourceStream* s, std::string* out, int block = 4096, int patience = 100000) {
  std::vector<char> buf(size_t(block > 0 ? block : 1));
  int idle = 0;
  for (;;) {
    int got = -7;
    int r = s->ReadData(buf.data(), block, &got);
    if (got > 0) {
      out->append(buf.data(), size_t(got));
      idle = 0;
    } else if (++idle > patience) {
      return r;
    }
    if (r < 0 && r != kStreamNotReady) return r;
  }
}

// The read contract: the bytes arrive in order whatever the read sizes; a short read
// is not the end; the end is -4 with a count of 0, and stays so.
inline void ExpectSourceContract(IVelmoraSourceStream* s, const std::string& expected) {
  std::string got;
  int sizes[] = {1, 7, 4096, 3, 65536};
  int idle = 0;
  for (int i = 0;; ++i) {
    std::vector<char> buf(65536);
    int n = -7;
    int r = s->ReadData(buf.data(), sizes[i % 5], &n);
    if (r == kStreamEndOfData) {
      EXPECT_EQ(n, 0);
      break;
    }
    if (r == kStreamNotReady || n == 0) {
      ASSERT_LT(++idle, 100000) << "the source never ends";
      continue;
    }
    ASSERT_GE(r, 0);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, sizes[i % 5]);
    got.append(buf.data(), size_t(n));
  }
  EXPECT_EQ(got, expected);
  int n = -7;
  char c;
  EXPECT_EQ(s->ReadData(&c, 1, &n), kStreamEndOfData);
  EXPECT_EQ(n, 0);
}

// Skipping with a null buffer: after skipping `skip` bytes the next read delivers the
// byte at that offset. `expected` are the bytes the stream delivers from its start.
inline void ExpectSkipContract(IVelmoraSourceStream* s, const std::string& expected, int skip) {
  ASSERT_LT(size_t(skip), expected.size());
  int n = -7;
  int skipped = 0;
  for (int idle = 0; skipped < skip; ++idle) {
    ASSERT_LT(idle, 100000);
    int r = s->ReadData(nullptr, skip - skipped, &n);
    if (r == kStreamNotReady || (r == kStreamPartial && n == 0)) continue;  // nothing now
    // A network stream may skip only what has arrived so far.
    ASSERT_TRUE(r == kStreamOK || r == kStreamPartial) << r;
    ASSERT_GT(n, 0);
    skipped += n;
  }
  EXPECT_EQ(skipped, skip);
  char c = 0;
  for (int idle = 0;; ++idle) {
    ASSERT_LT(idle, 100000);
    int r = s->ReadData(&c, 1, &n);
    if (r == kStreamNotReady || (r >= 0 && n == 0)) continue;
    ASSERT_EQ(r, kStreamOK);
    break;
  }
  EXPECT_EQ(n, 1);
  EXPECT_EQ(c, expected[size_t(skip)]);
}

// Locks of a parsing stream positioned at `position` over `expected` (the bytes from
// the stream's start): each mask gives an aligned pointer to the right bytes, a second
// lock fails while the first is out (busyCode: -1 or -10), and the position stays.
inline void ExpectLockContract(IVelmoraSourceStreamParsing* p, const std::string& expected, int64_t position,
                               int busyCode) {
  for (int mask : {0, 1, 3, 7, 15, 31, 63}) {
    const void* ptr = nullptr;
    int got = -7;
    int want = 37;
    ASSERT_GE(p->LockBuffer(want, &got, &ptr, mask), 0) << mask;
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ptr) & uintptr_t(mask), 0u) << mask;
    size_t avail = expected.size() - size_t(position);
    EXPECT_EQ(size_t(got), std::min(avail, size_t(want)));
    EXPECT_EQ(std::string(static_cast<const char*>(ptr), size_t(got)), expected.substr(size_t(position), size_t(got)));
    const void* second = nullptr;
    int got2 = -7;
    EXPECT_EQ(p->LockBuffer(4, &got2, &second, 0), busyCode);
    EXPECT_EQ(p->GetAbsolutePosition(), position);
    EXPECT_EQ(p->UnlockBuffer(), 0);
  }
}

}  // namespace velmora::test
