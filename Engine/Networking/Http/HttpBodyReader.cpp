/*
 * Reads an HTTP body from a stream into one buffer, for three framings: a known length, chunks, or
 * everything up to the close. Each reader releases *body first and sets it only on success, so no
 * partial body gets out, while *fault sorts failures into size, framing and stream. Fixed counts
 * go through ReadExact, which also serves the single bytes of chunk lines; ReadBodyToClose has its
 * own loop because its length is unknown. ParseContentRange works on header text alone.
 */
#include "Engine/Networking/Http/HttpBodyReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "Engine/API/IHttpClient.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Core/VelmoraDataBuffer.h"

namespace velmora::http {

namespace {

constexpr int kFailed = -1;

// A body's read result: the stream's end before the body's is a body cut short.
int Cut(int r) { return r == kStreamEndOfData ? kHttpShortBody : r; }

// One byte; 0 and *c, -68 when stalled past the time-out, or the stream's result.
int ReadByte(IVelmoraSourceStream* stream, int64_t ioTimeout, char* c) { return ReadExact(stream, c, 1, ioTimeout); }

// A line up to LF (CR before it dropped) into line; -1 when longer than max.
int ReadLine(IVelmoraSourceStream* stream, int64_t ioTimeout, char* line, int max, int* length) {
  // Reading byte by byte takes nothing beyond the LF, so the chunk data behind the line stays in
  // the stream.
  int n = 0;
  for (;;) {
    char c = 0;
    const int r = ReadByte(stream, ioTimeout, &c);
    if (r < 0) return r;
    if (c == '\n') break;
    // The CR counts too: with max 10, a line ended by CRLF can hold 9 characters. No terminating
    // zero is stored.
    if (n >= max) return kFailed;
    line[n++] = c;
  }
  if (n > 0 && line[n - 1] == '\r') --n;
  *length = n;
  return kStreamOK;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

VBodyBuffer NewBuffer() { return VBodyBuffer(VelmoraCreate); }

// A large body is written once into fresh memory: in 2 MiB pages it takes a fraction of
// the page faults (the kernel only uses them where asked). A hint; nothing depends on it.
void AskForLargePages(void* data, int64_t size) {
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  // Bodies below 16 MiB are left alone.
  if (size < int64_t(8 * kLarge)) return;
  // The start is rounded up and the end down, so only whole 2 MiB pages inside the buffer are
  // named: 16 MiB of data at address 3 MiB gives the range from 4 to 18 MiB.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + uintptr_t(size)) & ~(kLarge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// A decimal number of 1 to 19 digits that fits 63 bits.
bool ParseDecimal(std::u16string_view text, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    const int d = c - u'0';
    // Tested before multiplying, which would overflow. For 9223372036854775808 the last step has v
    // = 922337203685477580 and d = 8; the limit is then 922337203685477579, so it is refused,
    // while a final 7 passes.
    if (v > (INT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

}  // namespace

int ReadExact(IVelmoraSourceStream* stream, void* dst, int64_t n, int64_t ioTimeout) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  int64_t done = 0;
  int r = kStreamOK;
  // Measures silence, not the whole transfer: it restarts whenever bytes arrive, so a slow but
  // steady body is not cut off.
  CLiteTimer quiet;
  quiet.Reset();
  while (done < n) {
    const int step = int(std::min<int64_t>(n - done, kBodyReadStep));
    int got = 0;
    r = stream->ReadData(out + done, step, &got);
    if (got > 0) {
      // Capped so that a stream reporting more than was asked cannot push done past n.
      done += std::min(got, step);
      quiet.Reset();
      // Bytes that came with an error still count, and if they complete n the read succeeds. An
      // end of data that came with bytes is left to the next read.
      if (r < 0 && r != kStreamEndOfData && r != kStreamNotReady) break;
      continue;
    }
    if (r == kStreamEndOfData) break;
    if (quiet.GetTime(false) > ioTimeout) return kHttpStalled;
    if (r < 0 && r != kStreamNotReady) return r;
  }
  if (done == n) return kStreamOK;  // a close right after the last byte is no failure
  return r < 0 ? r : kFailed;
}

int ParseChunkSize(const char* line, int length, int64_t* size) {
  uint64_t value = 0;
  int digits = 0;
  int i = 0;
  for (; i < length; ++i) {
    const int h = HexValue(line[i]);
    if (h < 0) break;
    // Leading zeros count towards the limit as well.
    if (++digits > kMaxChunkDigits) return kFailed;
    value = (value << 4) | uint64_t(h);
  }
  if (digits == 0) return kFailed;
  // "1a;name=value" gives 26 and the extension is dropped; "1ax" is refused.
  if (i < length && line[i] != ';' && line[i] != ' ' && line[i] != '\t') return kFailed;
  // A larger value would turn negative in the signed result.
  if (value > uint64_t(INT64_MAX)) return kFailed;
  *size = int64_t(value);
  return kStreamOK;
}

int ReadChunkSizeLine(IVelmoraSourceStream* stream, int64_t ioTimeout, int64_t* size) {
  char line[kMaxChunkLine];
  int length = 0;
  // An overlong line and a malformed size both give kFailed, which ReadChunkedBody reports as bad
  // framing.
  const int r = ReadLine(stream, ioTimeout, line, kMaxChunkLine, &length);
  if (r < 0) return r;
  return ParseChunkSize(line, length, size);
}

int ReadFixedBody(IVelmoraSourceStream* stream, int64_t length, const SBodyLimits& limits, VBodyBuffer* body,
                  EBodyFault* fault) {
  body->Release();
  *fault = kBodyNoFault;
  // Also bounds length ahead of the cast to int below, which relies on maxBytes fitting an int.
  if (length < 0 || length > limits.maxBytes) {
    *fault = kBodyTooLarge;
    return kFailed;
  }
  // Every byte is written by the read before anyone sees the buffer: it is not cleared.
  Var<CVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> place(VelmoraNew<CVelmoraDataBuffer>());
  if (!place || place->InitForOverwrite(int(length)) < 0) {
    *fault = kBodyTooLarge;
    return kFailed;
  }
  VBodyBuffer buffer;
  buffer = place.get();
  // Given before the read, because the first write to a page is what faults it in.
  AskForLargePages(buffer->GetPointer(), length);
  const int r = length > 0 ? ReadExact(stream, buffer->GetPointer(), length, limits.ioTimeout) : kStreamOK;
  if (r < 0) {
    *fault = kBodyStream;
    return Cut(r);
  }
  *body = buffer;
  return kStreamOK;
}

int ReadChunkedBody(IVelmoraSourceStream* stream, const SBodyLimits& limits, VBodyBuffer* body, EBodyFault* fault) {
  body->Release();
  *fault = kBodyNoFault;
  VBodyBuffer buffer = NewBuffer();
  if (!buffer) return kFailed;
  int64_t total = 0;
  for (;;) {
    int64_t size = 0;
    int r = ReadChunkSizeLine(stream, limits.ioTimeout, &size);
    if (r == kFailed) {
      *fault = kBodyBadFraming;
      return r;
    }
    if (r < 0) {
      *fault = kBodyStream;
      return Cut(r);  // no last chunk
    }
    if (size == 0) break;
    // Written as a subtraction because total + size could overflow for a huge announced size. With
    // maxBytes 1000 and total 900, a chunk of 100 passes and 101 does not.
    if (size > limits.maxBytes - total) {
      *fault = kBodyTooLarge;
      return kFailed;
    }
    if (buffer->SetSize(total + size) < 0) {
      *fault = kBodyTooLarge;
      return kFailed;
    }
    // The pointer is fetched anew for each chunk, as growing the buffer may move its memory.
    r = ReadExact(stream, static_cast<unsigned char*>(buffer->GetPointer()) + total, size, limits.ioTimeout);
    if (r < 0) {
      *fault = kBodyStream;
      return Cut(r);
    }
    total += size;
    char c = 0;
    r = ReadByte(stream, limits.ioTimeout, &c);
    // Both CRLF and a bare LF may close a chunk; after a CR, c holds the byte behind it for the
    // test below.
    if (r >= 0 && c == '\r') r = ReadByte(stream, limits.ioTimeout, &c);
    if (r < 0) {
      *fault = kBodyStream;
      return Cut(r);
    }
    if (c != '\n') {
      *fault = kBodyBadFraming;
      return kFailed;
    }
  }
  // Trailer fields, dropped, up to the empty line. A peer that closes instead of sending
  // the empty line has still sent the whole body.
  for (int lines = 0;; ++lines) {
    // With a limit of 2, three lines can be read: two fields and the empty line.
    if (lines > kMaxTrailerLines) {
      *fault = kBodyBadFraming;
      return kFailed;
    }
    char line[kMaxChunkLine];
    int length = 0;
    const int r = ReadLine(stream, limits.ioTimeout, line, kMaxChunkLine, &length);
    if (r == kStreamEndOfData) break;
    if (r < 0) {
      *fault = r == kFailed ? kBodyBadFraming : kBodyStream;
      return r;
    }
    if (length == 0) break;
  }
  buffer->SetBinPosition(0);
  *body = buffer;
  return kStreamOK;
}

int ReadBodyToClose(IVelmoraSourceStream* stream, const SBodyLimits& limits, VBodyBuffer* body, EBodyFault* fault) {
  body->Release();
  *fault = kBodyNoFault;
  VBodyBuffer buffer = NewBuffer();
  if (!buffer) return kFailed;
  int64_t total = 0;
  CLiteTimer quiet;
  quiet.Reset();
  for (;;) {
    int step = kBodyReadStep;
    // With maxBytes 1000 and total 900, a larger step shrinks to 101: receiving all 101 proves the
    // body too large. At exactly 1000 it asks for one more byte, to see whether the end follows.
    if (total + step > limits.maxBytes) step = int(limits.maxBytes - total) + 1;  // one byte over tells
    if (buffer->SetSize(total + step) < 0) {
      *fault = kBodyTooLarge;
      return kFailed;
    }
    int got = 0;
    const int r = stream->ReadData(static_cast<unsigned char*>(buffer->GetPointer()) + total, step, &got);
    if (got > 0) {
      total += std::min(got, step);
      quiet.Reset();
      if (total > limits.maxBytes) {
        *fault = kBodyTooLarge;
        return kFailed;
      }
    }
    // Tested after the bytes are counted, since the last ones may come with the end. Here the
    // close is the normal end of the body, so Cut is not used.
    if (r == kStreamEndOfData) break;
    // Bytes that came with a real error fall through to the failure below, because such a body
    // cannot be known to be complete.
    if (got > 0 && (r >= 0 || r == kStreamNotReady)) continue;
    if (got <= 0 && quiet.GetTime(false) > limits.ioTimeout) {
      *fault = kBodyStream;
      return kHttpStalled;
    }
    if (r < 0 && r != kStreamNotReady) {
      *fault = kBodyStream;
      return r;
    }
  }
  // Drops the unused part of the last step.
  buffer->SetSize(total);
  buffer->SetBinPosition(0);
  *body = buffer;
  return kStreamOK;
}

bool ParseContentRange(std::u16string_view text, int64_t* first, int64_t* last, int64_t* total) {
  if (text.substr(0, 6) != u"bytes ") return false;
  const size_t dash = text.find(u'-');
  const size_t slash = text.find(u'/');
  if (dash == std::u16string_view::npos || slash == std::u16string_view::npos || dash < 6 || slash < dash)
    return false;
  if (!ParseDecimal(text.substr(6, dash - 6), first) || !ParseDecimal(text.substr(dash + 1, slash - dash - 1), last) ||
      *last < *first)
    return false;
  // The length last - first + 1 must fit 63 bits too.
  if (*last == INT64_MAX) return false;
  const std::u16string_view rest = text.substr(slash + 1);
  if (rest == u"*") *total = -1;
  else if (!ParseDecimal(rest, total) || *total <= *last) return false;
  return true;
}

}  // namespace velmora::http
