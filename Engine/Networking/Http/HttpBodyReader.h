// The three ways a response body is framed, read from any source stream (in the client a
// socket stream; in tests and the fuzz target a memory source): exactly n bytes (by
// "Content-Length"), chunked transfer coding, or everything until the peer closes.
//
// Every reader puts what it read into a new data buffer and hands it over only on
// success; on failure *body stays null and nothing is kept. Bodies larger than
// maxBytes fail before anything is allocated for them (an announced length or chunk
// size) or as soon as they grow past it (chunked, to the close).
//
// Waiting: a read that gets no byte is retried while the stream answers -16 and the time
// since the last byte arrived stays within ioTimeout (100-ns units); past it the reader
// fails with -68 (kHttpStalled). Other negative stream results end the read with that
// result; the peer's close (-4) ends a read to the close successfully, and a body by
// length or by chunks that it ends before its end (before the length, or with no last
// chunk) fails with -70 (kHttpShortBody).
//
// Chunk-size lines are read strictly: 1 to 16 hexadecimal digits, then nothing, a ";"
// (extensions, ignored) or white space; the line ends with LF (a CR before it is
// allowed) within kMaxChunkLine bytes; chunk data is followed by CR LF (or LF); trailer
// lines after the last chunk are read and dropped up to the empty line. Anything else is
// a framing error (kBodyBadFraming), because the rest of the stream can no longer be
// trusted.
//
// Stateless functions; the stream belongs to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "Engine/API/IVelmoraStreams.h"

namespace velmora::http {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VBodyBuffer;

// Why a body read failed, beyond its result code (for the error text).
enum EBodyFault {
  kBodyNoFault = 0,
  kBodyTooLarge,    // larger than allowed
  kBodyBadFraming,  // chunk framing broken
  kBodyStream,      // the stream failed, stalled past the time-out or ended early
};

struct SBodyLimits {
  int64_t maxBytes;   // the largest body kept
  int64_t ioTimeout;  // longest wait without a byte, 100-ns units
};

inline constexpr int kMaxChunkLine = 4096;
inline constexpr int kMaxTrailerLines = 100;
inline constexpr int kMaxChunkDigits = 16;
// The most a reader asks of the stream in one call (keeps the stream's own buffer small).
inline constexpr int kBodyReadStep = 1 << 20;

// Reads exactly n bytes into dst. 0 when all came (also when the peer closed right after
// the last one); -68 when stalled past the time-out; else the stream's negative result
// (-4: the peer closed before the last one).
int ReadExact(IVelmoraSourceStream* stream, void* dst, int64_t n, int64_t ioTimeout);

// The body by length. 0 and *body; or a negative code, *fault says why.
int ReadFixedBody(IVelmoraSourceStream* stream, int64_t length, const SBodyLimits& limits, VBodyBuffer* body,
                  EBodyFault* fault);
int ReadChunkedBody(IVelmoraSourceStream* stream, const SBodyLimits& limits, VBodyBuffer* body, EBodyFault* fault);
int ReadBodyToClose(IVelmoraSourceStream* stream, const SBodyLimits& limits, VBodyBuffer* body, EBodyFault* fault);

// One chunk-size line: 0 and *size, -1 for a malformed line, or the stream's result.
int ReadChunkSizeLine(IVelmoraSourceStream* stream, int64_t ioTimeout, int64_t* size);

// Parses the text of a chunk-size line (without its line end): 0 and *size, or -1.
int ParseChunkSize(const char* line, int length, int64_t* size);

// A "Content-Range" value "bytes first-last/total" (total may be "*", giving -1):
// decimal numbers of up to 19 digits, first <= last < total, last below 2^63 - 1 so
// that the length last - first + 1 fits. False when it does not read so.
bool ParseContentRange(std::u16string_view text, int64_t* first, int64_t* last, int64_t* total);

}  // namespace velmora::http
