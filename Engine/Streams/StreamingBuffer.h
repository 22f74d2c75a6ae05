// CStreamingBuffer: the streaming FIFO (module "StreamingBuffer", IVelmoraStreamingBuffer
// id 33, also answering 1, 205, 189 and 671; IVelmoraSourceStream 186, IVelmoraDestStream
// 197 and IVelmoraDestStreamSpaceInfo 199 on facets of their own). A ring of bytes
// between one writer thread (a protocol module) and one reader thread (a
// demultiplexer), with an owner that sizes it, throttles the writer and reads rates.
//
// Blocking: WriteData waits until every byte is stored (room, start limit); ReadData
// waits until every byte asked for has arrived or the stream is finished; LockBufferEx
// waits for its bytes likewise. A waiting side sleeps on an own sleep object that the
// other side wakes at once (a write wakes readers; a read, a clear, a resize, muting,
// an underflow notice or a limit change wakes writers), at most 10 ms at a time. A
// writer waiting for room is released by MuteInput(true) (the rest is discarded) and
// by InitBuffer(0); a reader by FinishStream. The consumer sleep of SetSleep is only a
// hint for a consumer that waits on its own object.
//
// The end: a read that finds the stream finished delivers what is queued (0 and a
// short count), and a read with nothing left answers -4 with a count of 0, as every
// stream of the engine does. IsEOF(n) tells the end without reading.
//
// Locks: LockBuffer/LockBufferEx lend ring memory when the bytes are contiguous and
// aligned, else a private copy; one lock at a time (-10), reads wait for UnlockBuffer
// (-10). The mirror is called without the mutex held.
//
// Results: 0; 14 a lock with fewer bytes than asked; -1 capacity 0, Resize below the
// fill; -10 a lock outstanding; -13 bad argument (negative size or offset, a mask
// outside 0..65,535, a capacity above 1 GiB).
//
// Every operation holds the object's recursive mutex for short steps and never sleeps
// holding it; any thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kStreamingBufferMaxCapacity = 1 << 30;
inline constexpr int kStreamingBufferMaxMask = 65535;
// The rate meter's window: 12 s in engine units.
inline constexpr int64_t kStreamingBufferRateWindow = 120000000;
}  // namespace velmora

class CStreamingBuffer
    : public CImplements5<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>, IVelmoraSourceStream,
                          CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>,
                          IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CStreamingBuffer();
  ~CStreamingBuffer() override;

  // Reading side
  int ReadData(void* buffer, int size, int* read) override;
  int GetSeekingType() override { return velmora::kSeekForwardOnly; }
  int SkipData(int size, int* skipped) override { return ReadData(nullptr, size, skipped); }
  int GetMaxLockBufferSize() override;
  bool IsEOF(int bytes) override;
  int LockBuffer(int size, int* locked, const void** pointer, int mask) override {
    return LockBufferEx(size, 0, locked, pointer, mask);
  }
  int UnlockBuffer() override;
  int64_t GetAbsolutePosition() override;
  // Writing side
  int WriteData(const void* data, int size) override;
  int GetMaxWriteDataSize() override;
  // Owner
  int SetSleep(IVelmoraSleep* sleep) override;
  int FinishStream() override;
  int ClearBuffer() override;
  int GetBufferStatus(int* capacity, int* fill, int* locked) override;
  int WakeSleep() override;
  int MuteInput(bool mute) override;
  int SetAbsolutePosition(int64_t position) override;
  int InitBuffer(int capacity) override;
  int Resize(int capacity) override;
  int GetRTStatistics(fixpoint<8>* writesPerSecond, int* bitsPerSecond) override;
  int GetRTStatisticsB(CStrBufBase& text) override;
  int SetStartLimit(int bytes, fixpoint<8> ratio) override;
  int GetStatistics(int64_t* read, int64_t* written) override;
  int ResetStatistics() override;
  int NotifyUnderflow() override;
  int EnableLimit(bool enable) override;
  int GetMaxWriteDataSizeNoLimit() override;
  int LockBufferEx(int size, int offset, int* locked, const void** pointer, int mask) override;
  int SetStatisticsInterval(int64_t milliseconds) override;
  int SetMirror(IVelmoraDestStream* mirror) override;

  const char* GetModuleName() override { return "StreamingBuffer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraStreamingBuffer; }

 private:
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;

  // Caller holds the mutex.
  bool StartLimitHolds() const;
  void ClearLocked();
  // Copies n bytes out of the ring from offset `from` (two pieces when they wrap).
  void CopyOut(unsigned char* dst, int from, int n) const;
  // Waits on an own sleep object for at most 10 ms; the mutex is not held.
  static void WaitOn(IVelmoraSleep* sleep);
  static void Wake(IVelmoraSleep* sleep) {
    if (sleep) sleep->Wake();
  }

  std::unique_ptr<unsigned char[]> m_ring;
  int m_capacity = 0;
  int m_read = 0;
  int m_write = 0;
  int m_fill = 0;
  int m_locked = 0;
  std::vector<unsigned char> m_lockArea;  // copies of locks that wrap or must be aligned
  bool m_finished = false;
  bool m_muted = false;
  bool m_underflow = false;
  bool m_limitEnabled = false;
  int m_startLimit = 0;
  fixpoint<8> m_ratio;
  int64_t m_totalWritten = 0;
  int64_t m_totalRead = 0;
  int64_t m_absolute = -1;
  VSleep m_consumerSleep;
  VSleep m_dataSleep;  // readers and lockers wait here for bytes
  VSleep m_roomSleep;  // the writer waits here for room
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> m_mirror;
  CRealtimeStatistics m_rate;
};
