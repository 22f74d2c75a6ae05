// A buffered source whose bytes arrive in steps, for testing readers that lock bytes in
// place (IVelmoraSourceStreamParsing): container readers, splitters, streaming clients.
//
// Only bytes that have arrived can be locked, read or skipped; the source has ended only
// after Finish() (made finished from the start by default). Every lock hands out a fresh
// heap copy of exactly the bytes locked, so under ASan any read past them is caught; with
// mask 0 the copy is deliberately misaligned by one byte. A skip or reposition while a
// lock is out answers -10, so a reader that forgets to unlock shows. The read point is
// shared by all facets (ReadData, SkipData, SetBinPosition).
//
// No gtest here: fuzz targets use it too. Make it with VelmoraNew inside a started
// services object and hold it in a Var.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class ArrivingSource
    : public CImplements3<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraSourceStreamParsing,
                          CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  // arrived < 0: everything has arrived and the source is finished.
  explicit ArrivingSource(std::string bytes, int64_t arrived = -1)
      : m_bytes(std::move(bytes)),
        m_arrived(arrived < 0 ? int64_t(m_bytes.size()) : std::min<int64_t>(arrived, int64_t(m_bytes.size()))),
        m_finished(arrived < 0) {}

  void Arrive(int64_t n) { m_arrived = std::min<int64_t>(m_arrived + n, int64_t(m_bytes.size())); }
  void ArriveAll() { m_arrived = int64_t(m_bytes.size()); }
  // Everything has arrived and nothing more will.
  void Finish() {
    ArriveAll();
    m_finished = true;
  }
  // GetAbsolutePosition answers -1 (a stream joined in the middle).
  void SetPositionUnknown(bool unknown) { m_positionUnknown = unknown; }
  // A lock that gets fewer bytes than asked answers 14 (as a byte-range source does).
  void SetPartialResult(bool on) { m_partialResult = on; }

  bool IsLocked() const { return m_lock != nullptr; }
  int64_t Position() const { return m_pos; }
  int64_t Arrived() const { return m_arrived; }
  int LockCount() const { return m_lockCount; }

  // IVelmoraSourceStream
  int ReadData(void* buffer, int size, int* read) override {
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    if (m_lock) return kStreamBusy;
    const int64_t n = std::min<int64_t>(size, Buffered());
    if (n == 0 && size > 0) return m_finished ? kStreamEndOfData : kStreamNotReady;
    if (buffer) std::memcpy(buffer, m_bytes.data() + m_pos, size_t(n));
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }

  // IVelmoraSourceStreamParsing
  int GetSeekingType() override { return kSeekRandomLocal; }
  int SkipData(int size, int* skipped) override { return ReadData(nullptr, size, skipped); }
  int GetMaxLockBufferSize() override { return int(std::min<int64_t>(Buffered(), kStreamNoLimit)); }
  bool IsEOF(int bytes) override { return m_finished && Buffered() < bytes; }
  int LockBuffer(int size, int* locked, const void** pointer, int mask) override {
    if (locked) *locked = 0;
    if (pointer) *pointer = nullptr;
    if (size < 0 || mask < 0) return kStreamBadArgument;
    if (m_lock) return kStreamBusy;
    const int64_t n = std::min<int64_t>(size, Buffered());
    if (n == 0 && size > 0 && m_finished) return kStreamEndOfData;
    const size_t shift = mask == 0 ? 1 : 0;
    m_lock.reset(new uint8_t[size_t(n) + shift]);
    std::memcpy(m_lock.get() + shift, m_bytes.data() + m_pos, size_t(n));
    ++m_lockCount;
    if (locked) *locked = int(n);
    if (pointer) *pointer = m_lock.get() + shift;
    return n < size && m_partialResult ? kStreamPartial : kStreamOK;
  }
  int UnlockBuffer() override {
    m_lock.reset();
    return kStreamOK;
  }
  int64_t GetAbsolutePosition() override { return m_positionUnknown ? -1 : m_pos; }

  // IVelmoraStreamBinSeek
  int64_t GetBinDuration() override { return int64_t(m_bytes.size()); }
  int SetBinPosition(int64_t position) override {
    if (m_lock) return kStreamBusy;
    if (position < 0 || position > int64_t(m_bytes.size())) return kStreamFailed;
    m_pos = position;
    return kStreamOK;
  }
  int64_t GetBinPosition() override { return m_pos; }

 private:
  int64_t Buffered() const { return std::max<int64_t>(0, m_arrived - m_pos); }

  std::string m_bytes;
  int64_t m_arrived;
  bool m_finished;
  int64_t m_pos = 0;
  bool m_positionUnknown = false;
  bool m_partialResult = false;
  std::unique_ptr<uint8_t[]> m_lock;
  int m_lockCount = 0;
};

}  // namespace velmora::test
