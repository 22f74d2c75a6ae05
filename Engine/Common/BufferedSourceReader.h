// CBufferedSourceReader: positioned reads of a seekable source through one buffer, for
// the splitters, which read a file sample by sample at positions their index gives.
//
// ReadAt(position, out, n) serves what the buffer holds with a copy; a miss fills the
// buffer with one large read of the source: on from the buffer's end when the position
// lies at or a little beyond it (the gap is read through: no seek), else after moving
// the source to the position. The read size starts at kMinSpan after a jump and doubles
// with each refill that continues the last one, up to kMaxSpan, so a sequential walk
// makes one system call per kMaxSpan bytes while a reader that jumps around pays for
// small reads only. A request of kMaxSpan bytes or more is read straight into the
// caller's memory. The source is read until the bytes asked for are in; beyond them a
// short read ends the fill (a network source is not waited for). Drop() forgets the
// buffer: the next read goes to the source (the splitters call it when they seek).
//
// Results: the count read, n unless the data ends or the source fails first; 0 when
// nothing could be read at the end of the data; -1 when the source fails, answers no
// positioning or refuses the position (some refuse one past their end) before the first
// byte. Failure() keeps the code of the source's last failure (0: none since the last
// Drop), so that a splitter can tell a network source that gave up from a file cut short. The source's position is asked for once per fill
// (another reader may have moved it) and set only when it differs.
//
// Ownership: holds one reference to the source. Threads: one at a time (the owner locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/API/IVelmoraStreams.h"

class CBufferedSourceReader {
 public:
  static constexpr int kMinSpan = 32 << 10;
  static constexpr int kMaxSpan = 256 << 10;

  explicit CBufferedSourceReader(IVelmoraSourceStream* source);
  ~CBufferedSourceReader();
  CBufferedSourceReader(const CBufferedSourceReader&) = delete;
  CBufferedSourceReader& operator=(const CBufferedSourceReader&) = delete;

  int ReadAt(int64_t position, void* out, int n);
  void Drop();
  int Failure() const { return m_failure; }

  // The source's bytes the buffer holds now, from BufferStart() on (tests).
  int64_t BufferStart() const { return m_start; }
  int BufferFill() const { return m_fill; }

 private:
  // Makes the buffer hold the byte at position (need: the bytes wanted from there):
  // 1, 0 at the end of the data, -1 on failure.
  int Fill(int64_t position, int need);
  // Puts the source at position unless it stands there: false on failure.
  bool Position(int64_t position);
  // Reads into out until n bytes, the end, a failure, or (once want bytes are in) a
  // short read: the count, or the source's failure code when nothing came.
  int ReadSource(uint8_t* out, int n, int want);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_seek;
  std::unique_ptr<uint8_t[]> m_buffer;  // kMaxSpan bytes, allocated at the first fill
  int64_t m_start = 0;                  // the source position of m_buffer[0]
  int m_fill = 0;                       // bytes held
  int m_span = kMinSpan;                // the size of the next fill
  int m_failure = 0;                    // the source's last failure code
};
