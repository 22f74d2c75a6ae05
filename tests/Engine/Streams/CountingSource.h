// A seekable in-memory source for the stream wrapper tests that counts what is read
// from it: every ReadData call by its starting position, and every move to another
// place. It can also stop delivering at a chosen position (the rest of that read fails
// with a chosen code), and serve its bytes only in short pieces, or slowly at one
// position, or trickle them as a slow network answer does (a piece, then "not ready" for
// a while). Thread-safe: a cache's read-ahead thread reads it too.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class CountingSource
    : public CImplements2<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  explicit CountingSource(std::string bytes) : m_bytes(std::move(bytes)) {}

  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    int delayMs = 0;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      ++m_reads[m_pos];
      if (int64_t(m_pos) == m_slowAt) delayMs = m_slowMs;
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::lock_guard<std::mutex> lock(m_lock);
    size_t end = std::min(m_bytes.size(), m_pos + size_t(size));
    if (m_piece > 0) end = std::min(end, m_pos + size_t(m_piece));
    if (m_trickleMs > 0 && m_pos < m_bytes.size() && size > 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now < m_nextPiece) return kStreamNotReady;
      m_nextPiece = now + std::chrono::milliseconds(m_trickleMs);
    }
    const bool failing = m_failFrom >= 0 && end > size_t(m_failFrom);
    if (failing) end = std::max(m_pos, size_t(m_failFrom));
    const size_t n = end - std::min(end, m_pos);
    if (dst && n > 0) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    if (failing) return m_failCode;
    return (n == 0 && size > 0) ? kStreamEndOfData : kStreamOK;
  }
  int64_t GetBinDuration() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_lengthAsked;
    if (m_lengthUnknown) return -1;
    return m_announced >= 0 ? m_announced : int64_t(m_bytes.size());
  }
  int SetBinPosition(int64_t p) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (p < 0 || p > int64_t(m_bytes.size())) return kStreamFailed;
    if (size_t(p) != m_pos) m_moves.push_back(p);
    m_pos = size_t(p);
    return kStreamOK;
  }
  int64_t GetBinPosition() override {
    std::lock_guard<std::mutex> lock(m_lock);
    return int64_t(m_pos);
  }

  // Reads that started at position.
  int ReadsAt(int64_t position) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_reads.find(size_t(position));
    return it == m_reads.end() ? 0 : it->second;
  }
  int TotalReads() {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (auto& kv : m_reads) n += kv.second;
    return n;
  }
  void ForgetReads() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_reads.clear();
  }
  // Bytes at and after `position` are never delivered: a read reaching them gets what
  // lies before and `code` (-1 stops failing).
  void FailFrom(int64_t position, int code) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failFrom = position;
    m_failCode = code;
  }
  void AnnounceLength(int64_t n) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_announced = n;
  }
  // The length answered as unknown (-1), as a network source does while it asks for
  // another range; and how often the length was asked.
  void LengthUnknown(bool unknown) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lengthUnknown = unknown;
  }
  int LengthAsked() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lengthAsked;
  }
  // A read starting at `position` is counted at once and then takes `ms` before it
  // delivers (-1: none slow).
  void SlowAt(int64_t position, int ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_slowAt = position;
    m_slowMs = ms;
  }
  // At most n bytes per read (0: no limit).
  void ServeInPieces(int n) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_piece = n;
  }
  // With pieces: one piece every ms milliseconds, "not ready" (-16) between (0: off).
  void Trickle(int ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_trickleMs = ms;
  }
  // The places the source was moved to (a position other than where it stood), in order.
  std::vector<int64_t> Moves() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_moves;
  }

 private:
  std::mutex m_lock;
  std::string m_bytes;
  size_t m_pos = 0;
  std::map<size_t, int> m_reads;
  int64_t m_failFrom = -1;
  int m_failCode = kStreamReadError;
  int64_t m_announced = -1;
  bool m_lengthUnknown = false;
  int m_lengthAsked = 0;
  int m_piece = 0;
  int64_t m_slowAt = -1;
  int m_slowMs = 0;
  int m_trickleMs = 0;
  std::chrono::steady_clock::time_point m_nextPiece{};
  std::vector<int64_t> m_moves;
};

// Bytes that differ from place to place (a hash of the offset), so a block served at
// the wrong place shows.
inline std::string OffsetBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((uint64_t(i) * 2654435761u) >> 13);
  return s;
}

}  // namespace velmora::test
