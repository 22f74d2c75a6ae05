#include "Engine/Plugins/MatroskaSplitter/MatroskaInputStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Common/LiteTimer.h"

namespace {

constexpr uint32_t kCacheSize = 65536;
// Waiting out a source that has no data at the moment: this many immediate retries,
// then 1 ms sleeps until the stall time-out.
constexpr int kSpinRetries = 64;
constexpr int64_t kTicksPerMs = 10000;  // the engine clock counts 100 ns
// Scanning reads this many bytes at a time.
constexpr int kScanBlock = 4096;

SInputStream* Self(InputStream* io) { return static_cast<SInputStream*>(io); }

// Some bytes from the source's current position, up to count: at least one unless the
// data ends (0) or fails (-1); "not ready" answers are waited out up to the stall
// time-out, after which the source counts as failed for good.
int ReadSome(SInputStream* s, uint8_t* out, int count) {
  if (s->stalled) return -1;
  int idle = 0;
  CLiteTimer quiet;
  for (;;) {
    int got = 0;
    const int r = s->source->ReadData(out, count, &got);
    if (got > 0) return got;
    if (r == velmora::kStreamNotReady || r >= 0) {
      if (++idle == 1) quiet.Reset();
      if (quiet.GetTime(false) > s->stallTimeoutMs * kTicksPerMs) {
        s->stalled = true;
        return -1;
      }
      if (idle > kSpinRetries) g_pGlobal->Sleep(1);
      continue;
    }
    if (r == velmora::kStreamEndOfData) return 0;
    s->failure = r;
    // A network source that failed has given up (its own time-out): no read waits again.
    if (velmora::VelmoraIsNetworkFailure(r)) s->stalled = true;
    return -1;
  }
}

// The source's length for a position: the one known while the position lies before it,
// else asked again (a growing file); -1 when the source knows none.
int64_t LengthAt(SInputStream* s, int64_t p) {
  if (s->length < 0 || p >= s->length) s->length = s->seek->GetBinDuration();
  return s->length;
}

// Makes the window hold the byte at p: reading on from the source when p lies at or
// shortly after the window's end (the window slides, keeping its last kWindowKeep
// bytes), else putting the source at p first. 1 when it holds it, 0 when the data ends
// before p, -1 when the source fails.
int Fill(SInputStream* s, int64_t p) {
  int64_t end = s->windowStart + int64_t(s->windowFill);
  const bool onward = s->sourcePosition == end && p >= end && p - end <= int64_t(SInputStream::kWindowKeep);
  if (!onward) {
    if (!s->seek) return -1;
    const int64_t length = LengthAt(s, p);
    if (length >= 0 && p >= length) return 0;  // some sources refuse to be put at their end
    if (s->seek->GetBinPosition() != p && s->seek->SetBinPosition(p) < 0) return -1;
    s->sourcePosition = p;
    s->windowStart = p;
    s->windowFill = 0;
    end = p;
  }
  if (s->window.empty()) s->window.resize(SInputStream::kWindowSize);
  while (p >= s->windowStart + int64_t(s->windowFill)) {
    if (s->windowFill == s->window.size()) {
      const size_t drop = s->windowFill - SInputStream::kWindowKeep;
      std::memmove(s->window.data(), s->window.data() + drop, SInputStream::kWindowKeep);
      s->windowStart += int64_t(drop);
      s->windowFill = SInputStream::kWindowKeep;
    }
    const int n = ReadSome(s, s->window.data() + s->windowFill, int(s->window.size() - s->windowFill));
    if (n <= 0) return n;
    s->windowFill += size_t(n);
    s->sourcePosition += n;
  }
  return 1;
}

// Up to count bytes at p, through the window: fewer only at the end of the data or after
// a failure that followed some bytes. -1 when the source fails before delivering any.
int ReadAt(SInputStream* s, int64_t p, void* buffer, int count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int total = 0;
  while (total < count) {
    const int64_t at = p + total;
    const int64_t end = s->windowStart + int64_t(s->windowFill);
    if (at >= s->windowStart && at < end) {
      const int n = int(std::min<int64_t>(end - at, count - total));
      std::memcpy(out + total, s->window.data() + (at - s->windowStart), size_t(n));
      total += n;
      continue;
    }
    const int r = Fill(s, at);
    if (r <= 0) return total == 0 && r < 0 ? -1 : total;
  }
  return total;
}

int64_t Tell(SInputStream* s) { return s->seek ? s->position : -1; }

// The parser's position moves; the source follows when bytes are needed. Past the known
// length is refused.
int SetPosition(SInputStream* s, int64_t position) {
  if (!s->seek || position < 0) return -1;
  const int64_t length = LengthAt(s, position);
  if (length >= 0 && position > length) return -1;
  s->position = position;
  return 0;
}

int64_t VelmoraScan(InputStream* io, uint64_t start, uint32_t signature) {
  SInputStream* s = Self(io);
  if (!s->seek || start > uint64_t(INT64_MAX) || SetPosition(s, int64_t(start)) < 0) return -1;
  int64_t base = int64_t(start);
  uint32_t reg = 0;
  unsigned char block[kScanBlock];
  for (;;) {
    const int n = ReadAt(s, base, block, kScanBlock);
    if (n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
      reg = (reg << 8) | block[i];
      if (reg == signature) {
        // The position stands just after the signature, as if read byte by byte.
        s->position = base + i + 1;
        return s->position - 4;
      }
    }
    base += n;
    s->position = base;
  }
}

uint32_t VelmoraGetCacheSize(InputStream*) { return kCacheSize; }
const char* VelmoraGetLastError(InputStream*) { return "Error"; }
void* VelmoraMalloc(InputStream*, uint32_t size) {
  return size > uint32_t(INT_MAX) ? nullptr : g_pGlobal->AllocMemN(int(size));
}
void* VelmoraRealloc(InputStream*, void* block, uint32_t size) {
  return size > uint32_t(INT_MAX) ? nullptr : g_pGlobal->ReallocMemN(block, int(size), true);
}
void VelmoraFree(InputStream*, void* block) { g_pGlobal->FreeMemN(block); }
int VelmoraProgress(InputStream*, uint64_t, uint64_t) { return 1; }

int VelmoraIoRead(InputStream* io, void* buffer, int count) {
  SInputStream* s = Self(io);
  if (count < 0) return -1;
  const int n = ReadAt(s, s->position, buffer, count);
  if (n > 0) s->position += n;
  return n;
}

int VelmoraIoReadCh(InputStream* io) {
  unsigned char c;
  return VelmoraIoRead(io, &c, 1) == 1 ? c : -1;
}

int VelmoraIoSeek(InputStream* io, int64_t offset, int origin) {
  SInputStream* s = Self(io);
  if (!s->seek) return -1;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
      if (__builtin_add_overflow(s->position, offset, &target)) return -1;
      break;
    case 2:
      if (__builtin_sub_overflow(s->seek->GetBinDuration(), offset, &target)) return -1;
      break;
    default: return -1;
  }
  return SetPosition(s, target);
}

int64_t VelmoraIoTell(InputStream* io) { return Tell(Self(io)); }

uint64_t VelmoraInHand(InputStream* io, uint64_t position) {
  SInputStream* s = Self(io);
  const int64_t end = s->windowStart + int64_t(s->windowFill);
  if (position > uint64_t(INT64_MAX) || int64_t(position) < s->windowStart || int64_t(position) >= end) return 0;
  return uint64_t(end - int64_t(position));
}

uint32_t VelmoraMakeRef(InputStream*, int) { return 0; }
void VelmoraReleaseRef(InputStream*, uint32_t) {}

}  // namespace

int VelmoraRead(InputStream* io, uint64_t position, void* buffer, int count) {
  SInputStream* s = Self(io);
  if (position > uint64_t(INT64_MAX) || count < 0 || SetPosition(s, int64_t(position)) < 0) return -1;
  const int n = ReadAt(s, s->position, buffer, count);
  if (n < 1) return -1;
  s->position += n;
  return n;
}

SInputStream::SInputStream(IVelmoraSourceStream* sourceStream, IVelmoraStreamBinSeek* seekFacet)
    : InputStream{VelmoraRead,     VelmoraScan,   VelmoraGetCacheSize, VelmoraGetLastError, VelmoraMalloc,
                  VelmoraRealloc,  VelmoraFree,   VelmoraProgress,     VelmoraIoReadCh,     VelmoraIoRead,
                  VelmoraIoSeek,   VelmoraIoTell, VelmoraMakeRef,      VelmoraReleaseRef,  VelmoraInHand},
      source(sourceStream),
      seek(seekFacet) {
  const int64_t start = seek ? seek->GetBinPosition() : 0;
  position = sourcePosition = windowStart = start < 0 ? 0 : start;
}

SInputStream::~SInputStream() = default;
