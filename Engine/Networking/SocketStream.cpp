/*
 * Puts a read buffer and a write buffer in front of an ISocket. Incoming bytes land in m_read,
 * where m_readPos marks the first unread byte, m_unread counts the bytes from there, and m_peekPos
 * runs ahead for lookahead reads until FlushPointer commits or rewinds it. Outgoing bytes go
 * straight to the socket when it takes them; the rest wait in m_write and go out, oldest first, on
 * later writes, polls and flushes. Public methods call each other with m_mutex held, so that mutex
 * has to be re-entrant.
 */
#include "Engine/Networking/SocketStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/LiteTimer.h"

using namespace velmora;

namespace {

// FillLocked slides the unread bytes to the front only once the read position is past this, so
// small advances cost no move.
constexpr int kCompactAfter = 3072;
// Reads at least this large go straight into the caller's buffer when nothing is buffered.
constexpr int kDirectRead = 65536;
// Converts milliseconds to CLiteTimer units: a limit of 50 ms becomes 500000.
constexpr int64_t kTicksPerMs = 10000;
// A buffer may hold at most this much: larger fills are refused (the light array's own
// limit is 1 GiB).
constexpr int64_t kMaxBuffered = int64_t(1) << 29;

}  // namespace

CSocketStream::CSocketStream() : m_write(0, 8u), m_read(0, 8u) {}

// A new socket starts with default block sizes, a zero counter and an empty read buffer. Passing
// null only detaches: settings and buffered bytes stay as they were.
int CSocketStream::SetSocket(ISocket* socket) {
  CAutoLock lock(m_mutex);
  m_socket = socket;
  if (socket) {
    m_readBlock = kSocketStreamReadBlock;
    m_writeBlock = 0;
    m_writeBlockFlag = false;
    m_autoBlock = false;
    m_counter = 0;
    m_readPos = m_peekPos = m_unread = 0;
    m_fromAddress = m_fromPort = 0;
    m_read.SetActiveInternal(10);
    m_write.SetActiveInternal(10);
  }
  return 0;
}

ISocket* CSocketStream::GetSocket() {
  CAutoLock lock(m_mutex);
  return m_socket.get();
}

// Moves the unread bytes to offset `to`; the caller must have made room for `to` + m_unread bytes.
// The peek cursor keeps its distance: with m_readPos 4000, m_peekPos 4010 and `to` 0, it ends at
// 10.
void CSocketStream::MoveUnreadLocked(int to) {
  if (m_unread > 0) std::memmove(m_read.GetPtr() + to, m_read.GetPtr() + m_readPos, size_t(m_unread));
  m_peekPos = m_peekPos - m_readPos + to;
  m_readPos = to;
}

// Reads from the socket until at least n bytes are unread. On a shortage it returns the socket's
// negative code or kStreamPartial, and whatever did arrive stays buffered for the next call.
int CSocketStream::FillLocked(int64_t n) {
  if (m_unread >= n) return kStreamOK;
  if (n > kMaxBuffered) return kStreamFailed;
  // Without this the storage would grow with every byte consumed. Requiring the read position to
  // exceed the unread count keeps the copy small: at position 4000 with 100 unread, 100 bytes
  // move.
  if (m_readPos > m_unread && m_readPos > kCompactAfter) MoveUnreadLocked(0);
  int r = kStreamOK;
  int got = 0;
  do {
    int want = int(n - m_unread);
    if (m_autoBlock && want < m_readBlock) want = m_readBlock;
    const int end = m_readPos + m_unread;
    if (m_read.GetSize() < end + want && !m_read.ResizeReal(end + want)) return kStreamFailed;
    got = 0;
    unsigned int address = m_fromAddress, port = m_fromPort;
    r = m_socket->ReadData(m_read.GetPtr() + end, want, &got, &address, &port);
    if (got > 0) {
      m_unread += std::min(got, want);
      m_fromAddress = address;
      m_fromPort = port;
    }
  } while (m_unread < n && r >= 0 && got > 0);
  // Enough bytes count as success even if the last socket read also returned an error.
  if (m_unread >= n) return kStreamOK;
  return r < 0 ? r : kStreamPartial;
}

int CSocketStream::ReadData(void* buffer, int size, int* read) {
  return ReadSocketData(buffer, size, read, nullptr, nullptr);
}

// Hands out buffered bytes first and makes at most one socket read per call, so a short result is
// normal. A null buffer skips the bytes but still consumes and counts them.
int CSocketStream::ReadSocketData(void* buffer, int size, int* read, unsigned int* fromAddress,
                                  unsigned int* fromPort) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  if (!m_socket) return kSocketStreamNoSocket;
  if (size <= 0) return kStreamOK;
  int delivered = 0;
  int r = kStreamOK;
  bool socketRead = false;
  while (delivered < size && !socketRead) {
    // With the default threshold, a 100000-byte read on an empty buffer goes direct. If 40000
    // bytes are buffered, they are copied first and the remaining 60000, now below 65536, go
    // through m_read.
    if (m_unread == 0 && buffer && size - delivered >= std::max(kDirectRead, m_readBlock)) {
      // Nothing buffered and a large read: the socket fills the caller's buffer itself,
      // so body bytes are copied once.
      m_readPos = m_peekPos = 0;
      int got = 0;
      unsigned int address = m_fromAddress, port = m_fromPort;
      r = m_socket->ReadData(static_cast<unsigned char*>(buffer) + delivered, size - delivered, &got, &address, &port);
      socketRead = true;
      if (r == kStreamReadError) break;
      if (got > 0) {
        got = std::min(got, size - delivered);
        delivered += got;
        // These bytes never pass through m_read, so they are counted here.
        m_counter += got;
        m_fromAddress = address;
        m_fromPort = port;
      }
      break;
    }
    if (m_unread == 0) {
      m_readPos = m_peekPos = 0;
      int want = size - delivered;
      if (m_autoBlock && want < m_readBlock) want = m_readBlock;
      if (m_read.GetSize() < want && !m_read.ResizeReal(want)) {
        r = kStreamFailed;
        break;
      }
      int got = 0;
      unsigned int address = m_fromAddress, port = m_fromPort;
      r = m_socket->ReadData(m_read.GetPtr(), want, &got, &address, &port);
      socketRead = true;
      if (r == kStreamReadError) break;
      if (got > 0) {
        m_unread = std::min(got, want);
        m_fromAddress = address;
        m_fromPort = port;
      }
    }
    const int n = std::min(size - delivered, m_unread);
    if (n <= 0) break;
    if (buffer) {
      unsigned char* out = static_cast<unsigned char*>(buffer) + delivered;
      if (n == 1) *out = m_read.GetPtr()[m_readPos];
      else std::memcpy(out, m_read.GetPtr() + m_readPos, size_t(n));
    }
    m_readPos += n;
    // A plain read may overtake the lookahead; the peek cursor must not fall behind the read
    // position, or the distance in ReadNonExactSocketData would turn negative.
    if (m_peekPos < m_readPos) m_peekPos = m_readPos;
    m_unread -= n;
    m_counter += n;
    delivered += n;
  }
  if (read) *read = delivered;
  if (fromAddress) *fromAddress = m_fromAddress;
  if (fromPort) *fromPort = m_fromPort;
  // An error is returned only when nothing was delivered. With 10 bytes buffered, 50 asked for and
  // a failing socket, the caller gets kStreamPartial and a count of 10.
  if (delivered > 0 || r >= 0) return delivered == size ? kStreamOK : kStreamPartial;
  return r;
}

// Holds the lock across all the pieces, so no other reader can take bytes from between them. The
// number of bytes delivered is not reported, only the last result.
int CSocketStream::ReadExactSocketData(void* buffer, int size, unsigned int* fromAddress, unsigned int* fromPort,
                                       bool) {
  CAutoLock lock(m_mutex);
  int done = 0;
  int r = kStreamOK;
  while (done < size && r >= 0) {
    int got = 0;
    r = ReadSocketData(buffer ? static_cast<unsigned char*>(buffer) + done : nullptr, size - done, &got,
                       fromAddress, fromPort);
    done += got;
    if (got == 0 && r >= 0) break;  // a socket that delivers nothing must not make this spin
  }
  return r;
}

// Keeps going after partial reads as long as bytes arrive. Of 100 bytes, 60 then 40 gives
// kStreamOK; 60 then an empty partial read gives kStreamEndOfData, with the 60 already consumed.
int CSocketStream::ReadExactSocketDataBlocking(void* buffer, int size, unsigned int*, unsigned int*, bool) {
  CAutoLock lock(m_mutex);
  int done = 0;
  int r = kStreamOK;
  while (done < size) {
    int got = 0;
    r = ReadData(buffer ? static_cast<unsigned char*>(buffer) + done : nullptr, size - done, &got);
    done += got;
    if (done >= size) return kStreamOK;
    if (r != kStreamPartial) return r;
    if (got == 0) return kStreamEndOfData;
  }
  return kStreamOK;
}

// Reads at the peek cursor without consuming. With m_readPos 100, m_peekPos 104 and size 10, it
// fills to 14 unread bytes; if only 12 are there, it copies 8, moves the cursor to 112 and returns
// kStreamPartial.
int CSocketStream::ReadNonExactSocketData(void* buffer, int size, int* read, unsigned int* fromAddress,
                                          unsigned int* fromPort, bool peekOnly) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  if (!m_socket) return kStreamPartial;
  if (size < 0) size = 0;
  // Taken before the fill, which may slide both cursors but keeps this distance.
  const int distance = m_peekPos - m_readPos;
  const int fill = FillLocked(int64_t(distance) + size);
  int result = kStreamPartial;
  if (fill == kStreamEndOfData && m_unread == 0) result = kStreamEndOfData;
  int n = 0;
  if (m_unread >= distance) {
    n = std::min(size, m_unread - distance);
    if (buffer && n > 0) std::memcpy(buffer, m_read.GetPtr() + m_peekPos, size_t(n));
    m_peekPos += n;
    if (n == size) result = kStreamOK;
  }
  // Rewinds to the read position, so lookahead from earlier calls is dropped too.
  if (peekOnly) m_peekPos = m_readPos;
  if (read) *read = n;
  if (fromAddress) *fromAddress = m_fromAddress;
  if (fromPort) *fromPort = m_fromPort;
  return result;
}

int CSocketStream::FlushPointer(bool rollBack) {
  CAutoLock lock(m_mutex);
  if (rollBack) {
    m_peekPos = m_readPos;
  } else {
    // The peek cursor never passes the end of the unread bytes, so m_unread cannot go below zero
    // here.
    const int consumed = m_peekPos - m_readPos;
    m_readPos = m_peekPos;
    m_unread -= consumed;
    m_counter += consumed;
  }
  return 0;
}

int CSocketStream::ResetCounter() {
  CAutoLock lock(m_mutex);
  m_counter = 0;
  return 0;
}

int CSocketStream::GetCounter() {
  CAutoLock lock(m_mutex);
  return m_counter;
}

int CSocketStream::Poll(int* available, bool noWait) {
  CAutoLock lock(m_mutex);
  if (!m_socket) {
    if (available) *available = 0;
    return kSocketStreamNoSocket;
  }
  // Without a count to fill in, buffered bytes answer the question and the socket is not asked.
  if (!available && m_unread > 0) return kSocketStreamDataReady;
  int count = 0;
  const int r = m_socket->Poll(&count, noWait);
  const int64_t total = int64_t(m_unread) + (count > 0 ? count : 0);
  if (available) *available = int(std::min<int64_t>(total, INT_MAX));
  // Buffered bytes make the stream ready even when the socket's own poll fails.
  return total > 0 ? kSocketStreamDataReady : r;
}

// Fills use this size only in auto-blocking mode, but a value above kDirectRead always raises the
// size at which reads bypass the buffer.
int CSocketStream::SetBlockSize(int size) {
  CAutoLock lock(m_mutex);
  m_readBlock = size;
  return 0;
}

int CSocketStream::SetAutoBlockingMode(int size) {
  CAutoLock lock(m_mutex);
  m_autoBlock = size > 0;
  if (size > 0) m_readBlock = size;
  return size;
}

// With a positive block size WriteSample only stores; PollWrite then sends whole blocks and Flush
// sends the remainder as well.
int CSocketStream::SetWriteBlockSize(int size, bool flag) {
  CAutoLock lock(m_mutex);
  m_writeBlock = size > 0 ? size : 0;
  m_writeBlockFlag = flag;
  return 0;
}

int CSocketStream::GetWriteBufferStatus() {
  CAutoLock lock(m_mutex);
  return m_write.GetSize();
}

void CSocketStream::KeepLocked(const unsigned char* data, int size) {
  if (size > 0) m_write.Append(data, size);
}

// With a block of 1000, 2500 bytes held and a socket that takes each piece whole, `all` false
// sends two blocks and keeps 500, while `all` true sends the 500 too. Without a block size `all`
// makes no difference.
int CSocketStream::WriteOutLocked(bool all) {
  if (!m_socket) return kSocketStreamNoSocket;
  int r = kStreamOK;
  for (;;) {
    int a = m_write.GetSize();
    if (m_writeBlock > 0) {
      if (all) a = std::min(a, m_writeBlock);
      else if (a < m_writeBlock) break;
      else a = m_writeBlock;
    }
    if (a <= 0) break;
    if (m_writeBlock == 0) {
      r = m_socket->PollWrite(nullptr);
      if (r < 0) break;
    }
    int sent = 0;
    r = m_socket->WriteData(m_write.GetPtr(), a, &sent);
    sent = std::clamp(sent, 0, a);
    // Removed before the result is checked, so bytes taken by a failing write are not sent twice.
    if (sent > 0) m_write.Delete(0, sent);
    if (r < 0) break;
    if (sent == 0) return kSocketStreamBusy;  // success without taking a byte: not now
  }
  return r;
}

// Bytes the socket does not take are kept, even when an error is returned, so a caller that
// repeats them would queue them twice. A busy socket is reported as kStreamOK.
int CSocketStream::WriteSample(const void* data, int size, bool) {
  CAutoLock lock(m_mutex);
  if (!m_socket) return kSocketStreamNoSocketWrite;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (!bytes || size < 0) size = 0;
  if (m_writeBlock > 0) {
    KeepLocked(bytes, size);
    return kStreamOK;
  }
  int r = WriteOutLocked(true);
  int taken = 0;
  if (r >= 0 && size > 0) {
    // Bytes still waiting go first: new data waits behind them.
    if (m_write.GetSize() > 0) {
      r = kSocketStreamBusy;
    } else {
      r = m_socket->PollWrite(nullptr);
      if (r >= 0) {
        r = m_socket->WriteData(bytes, size, &taken);
        taken = std::clamp(taken, 0, size);
      }
    }
  }
  KeepLocked(bytes + taken, size - taken);
  return r == kSocketStreamBusy ? kStreamOK : r;
}

int CSocketStream::PollWrite() {
  CAutoLock lock(m_mutex);
  if (!m_socket) return kSocketStreamNoSocketWrite;
  const int r = WriteOutLocked(false);
  if (r < 0 && r != kSocketStreamBusy) return r;
  if (m_writeBlock == 0) return m_socket->PollWrite(nullptr);
  // With a block of 1000, 1999 held bytes still allow more writing and 2000 do not. WriteSample
  // itself does not enforce this.
  return m_write.GetSize() < 2 * m_writeBlock ? kStreamOK : kSocketStreamBusy;
}

int CSocketStream::Flush() {
  CAutoLock lock(m_mutex);
  if (!m_socket) return kSocketStreamNoSocket;
  const int r = WriteOutLocked(true);
  if (r == kStreamOK) {
    // The socket's own flush runs only after m_write went out without error; of its results only 1
    // is passed on.
    auto flushable = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(m_socket.Object());
    if (flushable && flushable->Flush() == 1) return 1;
  }
  return r;
}

// All stages share one time limit, and a negative ms means none. Each stage reached runs at least
// once, even with ms 0. The lock is held through the sleeps, so other threads using this stream
// wait.
int CSocketStream::WriteAndFlushSync(const void* data, int size, int ms) {
  CAutoLock lock(m_mutex);
  CLiteTimer timer;
  timer.Reset();
  const int64_t limit = ms < 0 ? -1 : int64_t(ms) * kTicksPerMs;
  auto retry = [&](auto stage) {
    for (;;) {
      const int r = stage();
      if (r != kSocketStreamBusy) return r;
      if (limit >= 0 && timer.GetTime(false) >= limit) return r;
      if (g_pGlobal) g_pGlobal->Sleep(1);
    }
  };
  int r = retry([&] { return PollWrite(); });
  if (r < 0) return r;
  r = retry([&] { return WriteData(data, size); });
  if (r < 0) return r;
  r = retry([&] { return WriteOutLocked(true); });
  if (r < 0) return r;
  r = Flush();
  return r == 1 ? 0 : r;
}

int CSocketStream::GetMaxLockBufferSize() {
  int available = 0;
  Poll(&available, true);
  return available;
}

// May read from the socket, and those bytes stay buffered. True means fewer than `bytes` are left
// before the end: with 5 unread, IsEOF(10) can be true while those 5 remain readable.
bool CSocketStream::IsEOF(int bytes) {
  CAutoLock lock(m_mutex);
  if (!m_socket) return false;
  return FillLocked(bytes) == kStreamEndOfData;
}

// Gives a pointer into m_read without consuming anything. The mutex is released on return, so the
// pointer holds only until a later call refills, moves or resizes the buffer.
int CSocketStream::LockBuffer(int size, int* locked, const void** pointer, int mask) {
  CAutoLock lock(m_mutex);
  if (locked) *locked = 0;
  if (pointer) *pointer = nullptr;
  if (!m_socket) return kSocketStreamNoSocket;
  if (size < 0) size = 0;
  const int r = FillLocked(size);
  // The mask is the alignment minus one, so 15 asks for a 16-byte boundary.
  if (mask > 0 && ((reinterpret_cast<uintptr_t>(m_read.GetPtr()) + uintptr_t(m_readPos)) & uintptr_t(mask)) != 0) {
    // Move the unread bytes to the first aligned place of the storage.
    if (int64_t(mask) + m_unread > kMaxBuffered) return kStreamFailed;
    if (m_read.GetSize() < mask + m_unread && !m_read.ResizeReal(mask + m_unread)) return kStreamFailed;
    // Computed after the resize, which may move the storage. For storage at 0x1008 and mask 15
    // this gives 8, hence 0x1010; it never exceeds mask, so the room reserved above is enough.
    const int to = int((0 - reinterpret_cast<uintptr_t>(m_read.GetPtr())) & uintptr_t(mask));
    MoveUnreadLocked(to);
  }
  if (locked) *locked = std::min(size, m_unread);
  if (pointer) *pointer = m_read.GetPtr() + m_readPos;
  return m_unread >= size ? kStreamOK : r;
}
