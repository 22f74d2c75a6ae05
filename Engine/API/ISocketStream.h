// ISocketStream (id 147, module "SocketStream"): a buffered byte stream over any
// connected ISocket. Readers get consuming, exact, peeking and skipping reads, buffered
// bytes lent to parsers (IVelmoraSourceStreamParsing on a facet) and a byte counter;
// writers get write-through or block-collected writes (IVelmoraFlushableDestStream on a
// facet) with a write buffer that keeps whatever the socket cannot take at once.
//
// Results: 0 done; 14 fewer bytes than asked are available now; 19 data available
// (polls); -1 no socket (reads, polls, flush); -11 no socket (writes); -4 end of stream;
// -23 the socket cannot take data now; other negative codes are socket failures passed
// through. A socket failure met after some bytes were delivered is held back until the
// next call. Bytes accepted by a write are never dropped: what the socket refuses for the
// moment stays in the write buffer and leaves with the next write, poll or flush.
//
// The stream never closes its socket. Threads: every operation holds the stream's
// recursive lock, socket calls included.
#pragma once

#include <cstdint>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/IVelmoraStreams.h"

namespace velmora {
inline constexpr int kSocketStreamDataReady = 19;
inline constexpr int kSocketStreamNoSocket = -1;       // reads, polls, flush
inline constexpr int kSocketStreamNoSocketWrite = -11; // writes
inline constexpr int kSocketStreamBusy = -23;          // the socket cannot take data now
inline constexpr int kSocketStreamReadBlock = 1360;    // auto block size after SetSocket
}  // namespace velmora

class ISocketStream : public CInherits1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> {
 public:
  // Takes a reference to the socket (null drops it) and resets the read state; bytes
  // still in the write buffer stay and go out first. 0.
  virtual int SetSocket(ISocket* socket) = 0;
  virtual ISocket* GetSocket() = 0;  // borrowed
  virtual int ReadDataNonBlocking(void* buffer, int size, int* read) = 0;
  // The consuming read: buffered bytes first, then at most one socket read, made only
  // when the buffer ran empty. A null buffer skips. 0 when all size bytes came, 14 when
  // fewer did, a socket failure when none did.
  virtual int ReadSocketData(void* buffer, int size, int* read, unsigned int* fromAddress,
                             unsigned int* fromPort) = 0;
  // ReadSocketData until all bytes came or a result is negative (or nothing arrives).
  virtual int ReadExactSocketData(void* buffer, int size, unsigned int* fromAddress, unsigned int* fromPort,
                                  bool unused) = 0;
  virtual int ReadExactSocketDataBlocking(void* buffer, int size, unsigned int* fromAddress,
                                          unsigned int* fromPort, bool unused) = 0;
  // The peeking read from the peek position; peekOnly rolls the peek position back
  // afterwards. Nothing is consumed until FlushPointer(false).
  virtual int ReadNonExactSocketData(void* buffer, int size, int* read, unsigned int* fromAddress,
                                     unsigned int* fromPort, bool peekOnly) = 0;
  // rollBack: the peeked bytes become readable again; else they are consumed.
  virtual int FlushPointer(bool rollBack) = 0;
  virtual int ResetCounter() = 0;
  virtual int GetCounter() = 0;
  virtual int Poll(int* available, bool noWait) = 0;
  virtual int SetBlockSize(int size) = 0;
  virtual int SetAutoBlockingMode(int size) = 0;  // auto block reads of at least size; size
  virtual int PrintHistory() = 0;
  virtual void ResetHistory() = 0;
  virtual int SetWriteBlockSize(int size, bool flag) = 0;
  virtual int GetWriteBufferStatus() = 0;  // bytes waiting
  virtual int WriteSample(const void* data, int size, bool flag) = 0;
  virtual int PollWrite() = 0;
  // Poll, write and flush, retrying -23 every 1 ms until ms passed (negative: no limit).
  virtual int WriteAndFlushSync(const void* data, int size, int ms) = 0;
};
typedef Var<ISocketStream, CVIDTemplate<GID_ISocketStream>> VSocketStream;
