// Interfaces of the stream wrappers that cache, buffer and queue bytes: the document
// block cache (195), the aligned stream buffer (194), the back buffer (191) and the
// streaming FIFO (33). Each wraps or feeds the reader family of IVelmoraStreams.h; the
// contracts of their classes are in Engine/Streams (README.md there for the overview).
//
// Ownership: a wrapper keeps one reference to the stream it is given and releases it
// when another is set or it goes; pointers lent by GetBuffer and LockBuffer belong to
// the wrapper (valid until the next call on it, or until UnlockBuffer).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraFixpoint.h"

// What a wrapper answers for GetURLInfo: the wrapped stream's own answer, or none.
inline VUString VelmoraWrappedURLInfo(IVelmoraObject* wrapped) {
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(wrapped);
  return info ? info->GetURLInfo() : VUString();
}

// A block cache in front of a seekable source (module "VelmoraSourceDocumentCache"):
// the whole reader family over the source, served from the most recently used blocks,
// with blocks loaded ahead of a sequential reader by a thread of its own.
class IVelmoraSourceDocumentCache
    : public CInherits1<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> {
 public:
  // Forgets every cached block; the store takes the current block count. 0.
  virtual int ClearCache() = 0;
  // Blocks kept, bytes per block (a power of two reads by shifts), whether the read-ahead
  // thread may run, and log2 of the read-ahead group in blocks. The block size applies to
  // the next block loaded, the count from the next ClearCache. 0, or -13 outside
  // 1..65,536 blocks, 1..2^30 bytes, count x size up to 1 GiB, group shift 0..16.
  virtual int SetCacheParams(int count, int size, bool readAhead, int groupShift) = 0;
  // Any pointer may be null. 0.
  virtual int GetCacheParams(int* count, int* size, bool* readAhead, int* groupShift) = 0;
  // Blocks held times the block size.
  virtual int GetCacheSize() = 0;
  // Where the reader will read next (loads nothing); -1 when the range is not inside the
  // document.
  virtual int NotifyExpectance(int64_t position, int size) = 0;
  // The source (null releases it); one without byte positioning is not kept. Starts the
  // document afresh at position 0. 0.
  virtual int SetSourceStream(IVelmoraSourceStream* source) = 0;
};

// Random access by absolute position over a source read in whole 2,048-byte sectors
// (module "SourceStreamBuffer"); SetSourceStream is the base's slot. No lock: one parser
// uses it from one thread.
class IVelmoraSourceStreamBuffer
    : public CInherits1<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>> {
 public:
  // Makes the bytes at position available in the window: *pointer points at position,
  // *available counts the bytes from there to the end of the window's data (more than
  // size when the window holds more, fewer at the end of the source).
  virtual int GetBuffer(int64_t position, int size, int* available, const void** pointer) = 0;
  // 0 document source, 1 source with byte positioning, 2 forward only, 3 no source.
  virtual int GetSeekType() = 0;
  // Forgets the window's content. 0.
  virtual int CleanCache() = 0;
  // The window size; -11 once a source is attached.
  virtual int SetBufferSize(int bytes) = 0;
};

// A forward reader turned into one that can step back over its most recent bytes
// (module "SourceStreamBackBuffer"); the slots are those of IVelmoraSourceStreamBack.
class IVelmoraSourceStreamBackBuffer
    : public CInherits1<IVelmoraSourceStreamBack, CVIDTemplate<GID_IVelmoraSourceStreamBack>> {};

// What every streaming FIFO is, whatever else it offers.
class IVelmoraStreamingSimpleBuffer : public CInherits0 {};

// The thread-safe byte queue between a live protocol writer and a demultiplexer reader
// (module "StreamingBuffer"). Its reading side is the parsing reader (slots 2 to 8) and
// IVelmoraSourceStream on a facet of its own; the writing side is IVelmoraDestStream and
// IVelmoraDestStreamSpaceInfo. See Engine/Streams/StreamingBuffer.h for the rules.
class IVelmoraStreamingBuffer
    : public CInherits2<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>,
                        IVelmoraStreamingSimpleBuffer, CVIDTemplate<GID_IVelmoraStreamingSimpleBuffer>> {
 public:
  // The consumer's sleep object, woken after every write, at FinishStream and WakeSleep.
  virtual int SetSleep(IVelmoraSleep* sleep) = 0;
  // The writer's end of the stream: readers get what is queued, then the end.
  virtual int FinishStream() = 0;
  // Empties the queue, the end mark, the rate meter and both totals; the capacity stays.
  virtual int ClearBuffer() = 0;
  // Any pointer may be null.
  virtual int GetBufferStatus(int* capacity, int* fill, int* locked) = 0;
  virtual int WakeSleep() = 0;
  // Muted: writes are counted by the rate meter and the mirror, and discarded.
  virtual int MuteInput(bool mute) = 0;
  // The stream position of the oldest queued byte (of the next byte written when the
  // queue is empty); -1: unknown.
  virtual int SetAbsolutePosition(int64_t position) = 0;
  // A new empty ring of capacity bytes (0 to 1 GiB).
  virtual int InitBuffer(int capacity) = 0;
  // A new capacity keeping the queued bytes; -1 below the fill or while a lock holds bytes.
  virtual int Resize(int capacity) = 0;
  // Writes per second (256 = 1) and bits per second over the rate window; either may be
  // null.
  virtual int GetRTStatistics(fixpoint<8>* writesPerSecond, int* bitsPerSecond) = 0;
  // Appends the rate meter's text ("fps: 25.0 kbps: 1200").
  virtual int GetRTStatisticsB(CStrBufBase& text) = 0;
  // The writer is held back while the limit is enabled and start + written exceeds
  // ratio x (start + read) / 256; a ratio of 0 switches it off.
  virtual int SetStartLimit(int bytes, fixpoint<8> ratio) = 0;
  virtual int GetStatistics(int64_t* read, int64_t* written) = 0;
  virtual int ResetStatistics() = 0;
  // The reader ran dry: the next write that finds room ignores the start limit once.
  virtual int NotifyUnderflow() = 0;
  virtual int EnableLimit(bool enable) = 0;
  // Room without the start limit: 2,147,483,647 when muted, else capacity - fill.
  virtual int GetMaxWriteDataSizeNoLimit() = 0;
  // Exposes size bytes starting offset bytes after the oldest queued byte, without
  // consuming them; waits for them unless the stream is finished. 14 when fewer.
  virtual int LockBufferEx(int size, int offset, int* locked, const void** pointer, int mask) = 0;
  virtual int SetStatisticsInterval(int64_t milliseconds) = 0;
  // Receives a copy of every write (null removes it).
  virtual int SetMirror(IVelmoraDestStream* mirror) = 0;
};
