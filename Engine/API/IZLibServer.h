// The zlib service (module "ZLibServer", IZLibServer id 742): the engine's one gateway
// to zlib. Whole-buffer and whole-stream inflate and deflate with raw deflate, zlib or
// gzip framing, CRC-32, and one long-lived zlib stream that a caller drives step by step
// (zip members, compressed Matroska tracks).
//
// Each user creates its own instance; it is not shared. The service takes no lock: the
// step-by-step calls on one instance come from one thread at a time; the one-shot and
// whole-stream calls use a private zlib stream each and may run on any thread.
//
// Results are zlib's codes: 0 Z_OK, 1 Z_STREAM_END, 2 Z_NEED_DICT, -2 Z_STREAM_ERROR
// (also a bad argument or framing), -3 Z_DATA_ERROR (damaged or truncated input), -4
// Z_MEM_ERROR, -5 Z_BUF_ERROR (destination too small), -6 Z_VERSION_ERROR; and
// kZLibTooLarge when a whole-stream inflation would pass the inflate limit.
//
// Whole-stream calls never present a failure as data: an input that does not inflate to
// the end of its compressed stream, or a compression that fails, answers null and keeps
// nothing. The returned data buffer carries one reference for the caller.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"

// The framing of compressed data (an int underneath: a caller may pass any value, and the
// module refuses those it does not know).
enum EZLibWrap : int {
  eZLibWrapRaw = 0,   // raw deflate, no header (zip members)
  eZLibWrapZlib = 1,  // zlib header and Adler-32 trailer
  eZLibWrapGzip = 2,  // gzip header and CRC-32 trailer (HTTP bodies)
};

namespace velmora {
// A whole-stream inflation that would produce more than the limit (beyond zlib's codes).
inline constexpr int kZLibTooLarge = -7;
// The default limit of a whole-stream inflation's output.
inline constexpr int kZLibDefaultInflateLimit = 256 << 20;
}  // namespace velmora

class IZLibServer : public CInherits0 {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  // One-shot inflate of srcLen bytes into dst, whose capacity *dstLen gives on entry; on
  // success *dstLen is the count produced and the result 0. Truncated or damaged input
  // -3, a destination too small -5; on failure *dstLen becomes 0.
  virtual int Uncompress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) = 0;
  // One-shot deflate (default level); the same contract; -5 when dst is too small.
  virtual int Compress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) = 0;
  // Inflates from the stream's current position to the end of the compressed data (a
  // data buffer is read in place). Null on any failure; *result (may be null) receives 0
  // or the failure's code: -3 damaged or truncated input, kZLibTooLarge past the
  // inflate limit, a negative stream code when the source failed, -2 for a bad framing.
  virtual VDataBuffer Uncompress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) = 0;
  VDataBuffer Uncompress(IVelmoraSourceStream* stream, EZLibWrap wrap) { return Uncompress(stream, wrap, nullptr); }
  // Deflates the whole stream (from position 0 when it can seek; a data buffer in
  // place). Null on failure, with the code in *result (may be null).
  virtual VDataBuffer Compress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) = 0;
  VDataBuffer Compress(IVelmoraSourceStream* stream, EZLibWrap wrap) { return Compress(stream, wrap, nullptr); }
  // zlib's crc32 continuing from crc (0 to start); a length of 0 or less adds nothing.
  virtual uint32_t CRC32(uint32_t crc, const void* data, int length) = 0;

  // The service's own zlib stream: the caller sets next_in, avail_in, next_out and
  // avail_out and reads total_out (uLong, 64-bit here) and msg from it. Its allocation
  // goes through the engine's memory.
  virtual z_stream* GetContext() = 0;
  // The step-by-step calls answer zlib's result unchanged. An init while the stream is
  // still initialised for either direction ends that use first.
  virtual int InflateInit() = 0;   // zlib framing
  virtual int InflateInit2() = 0;  // raw deflate (window bits -15)
  virtual int Inflate(int flush) = 0;
  virtual int InflateReset() = 0;
  virtual int InflateEnd() = 0;
  virtual int DeflateInit() = 0;  // zlib framing, default level
  // Raw deflate (window bits -15) with the caller's level, method, memory level and
  // strategy.
  virtual int DeflateInit2(int level, int method, int memLevel, int strategy) = 0;
  virtual int Deflate(int flush) = 0;
  virtual int DeflateEnd() = 0;

  // Bounds the output of whole-stream inflation (1 byte to just below the data buffer's
  // largest size); 0, or -2 for a bound outside that range. The default is 256 MiB.
  virtual int SetInflateLimit(int bytes) = 0;
};
