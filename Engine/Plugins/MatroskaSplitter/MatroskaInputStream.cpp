#include "Engine/Plugins/MatroskaSplitter/MatroskaInputStream.h"

#include <climits>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

namespace {

constexpr uint32_t kCacheSize = 65536;
// Waiting out a source that has no data at the moment: this many immediate retries,
// then 1 ms sleeps, at most kMaxIdleRetries retries in a row without a byte.
constexpr int kSpinRetries = 64;
constexpr int kMaxIdleRetries = kSpinRetries + 2000;
// Scanning reads this many bytes at a time.
constexpr int kScanBlock = 4096;

SInputStream* Self(InputStream* io) { return static_cast<SInputStream*>(io); }

// Up to count bytes: fewer only at the end of the data or after a failure that followed
// some bytes. -1 when the source fails before delivering any; 0 at the end.
int ReadFully(SInputStream* s, void* buffer, int count) {
  char* out = static_cast<char*>(buffer);
  int total = 0;
  int idle = 0;
  while (total < count) {
    int got = 0;
    int r = s->source->ReadData(out + total, count - total, &got);
    if (got > 0) {
      total += got;
      idle = 0;
    }
    if (r == velmora::kStreamNotReady || (r >= 0 && got <= 0)) {
      if (++idle > kMaxIdleRetries) break;
      if (idle > kSpinRetries) g_pGlobal->Sleep(1);
      continue;
    }
    if (r < 0) {
      if (total == 0 && r != velmora::kStreamEndOfData) return -1;
      break;
    }
  }
  return total;
}

int SetPosition(SInputStream* s, int64_t position) {
  if (!s->seek || position < 0) return -1;
  return s->seek->SetBinPosition(position) < 0 ? -1 : 0;
}

int64_t VelmoraScan(InputStream* io, uint64_t start, uint32_t signature) {
  SInputStream* s = Self(io);
  if (start <= uint64_t(INT64_MAX)) SetPosition(s, int64_t(start));
  if (!s->seek) return -1;
  int64_t base = s->seek->GetBinPosition();
  uint32_t reg = 0;
  unsigned char block[kScanBlock];
  for (;;) {
    int n = ReadFully(s, block, kScanBlock);
    if (n <= 0) return -1;
    for (int i = 0; i < n; ++i) {
      reg = (reg << 8) | block[i];
      if (reg == signature) {
        // The source stands just after the signature, as if read byte by byte.
        int64_t after = base + i + 1;
        SetPosition(s, after);
        return after - 4;
      }
    }
    base += n;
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

int VelmoraIoReadCh(InputStream* io) {
  unsigned char c;
  return ReadFully(Self(io), &c, 1) == 1 ? c : -1;
}

int VelmoraIoRead(InputStream* io, void* buffer, int count) {
  if (count < 0) return -1;
  return ReadFully(Self(io), buffer, count);
}

int VelmoraIoSeek(InputStream* io, int64_t offset, int origin) {
  SInputStream* s = Self(io);
  if (!s->seek) return -1;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
      if (__builtin_add_overflow(s->seek->GetBinPosition(), offset, &target)) return -1;
      break;
    case 2:
      if (__builtin_sub_overflow(s->seek->GetBinDuration(), offset, &target)) return -1;
      break;
    default: return -1;
  }
  return SetPosition(s, target);
}

int64_t VelmoraIoTell(InputStream* io) {
  SInputStream* s = Self(io);
  return s->seek ? s->seek->GetBinPosition() : -1;
}

uint32_t VelmoraMakeRef(InputStream*, int) { return 0; }
void VelmoraReleaseRef(InputStream*, uint32_t) {}

}  // namespace

int VelmoraRead(InputStream* io, uint64_t position, void* buffer, int count) {
  SInputStream* s = Self(io);
  if (position > uint64_t(INT64_MAX) || SetPosition(s, int64_t(position)) < 0 || count < 0) return -1;
  int n = ReadFully(s, buffer, count);
  return n < 1 ? -1 : n;
}

SInputStream::SInputStream(IVelmoraSourceStream* sourceStream, IVelmoraStreamBinSeek* seekFacet)
    : InputStream{VelmoraRead,     VelmoraScan,   VelmoraGetCacheSize, VelmoraGetLastError, VelmoraMalloc,
                  VelmoraRealloc,  VelmoraFree,   VelmoraProgress,     VelmoraIoReadCh,     VelmoraIoRead,
                  VelmoraIoSeek,   VelmoraIoTell, VelmoraMakeRef,      VelmoraReleaseRef},
      source(sourceStream),
      seek(seekFacet) {}

SInputStream::~SInputStream() = default;
