// An InputStream over a byte span with the C heap, for the Matroska fuzz targets (no
// engine objects needed). Reads past the end answer as the engine adapter does.
#pragma once

#include <cstdlib>
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaParser.h"

// The callbacks capture nothing and get back to their object through Self(io). The span is not
// copied, so it must outlive this object. The callbacks keep pos at or below size, which Take
// relies on when it subtracts.
struct MkvFuzzIo : InputStream {
  MkvFuzzIo(const uint8_t* d, size_t n) : data(d), size(n) {
    Read = [](InputStream* io, uint64_t pos, void* buf, int count) {
      MkvFuzzIo* s = Self(io);
      if (pos > s->size || count < 0) return -1;
      s->pos = pos;
      int n = s->Take(buf, count);
      // Nothing read, at the end or for a count of 0, becomes -1 here, while IoRead returns 0.
      return n < 1 ? -1 : n;
    };
    Scan = [](InputStream* io, uint64_t start, uint32_t sig) -> int64_t {
      MkvFuzzIo* s = Self(io);
      if (start <= s->size) s->pos = start;
      uint32_t reg = 0;
      while (s->pos < s->size) {
        // The last four bytes, first one highest, are compared with sig. If they lie at 12 to 15,
        // pos is 16 on the match and 12 is returned.
        reg = (reg << 8) | s->data[s->pos++];
        if (reg == sig) return int64_t(s->pos) - 4;
      }
      return -1;
    };
    GetCacheSize = [](InputStream*) -> uint32_t { return 65536; };
    GetLastError = [](InputStream*) -> const char* { return "Error"; };
    // A size of 0 is raised to 1, so null comes back only when the heap fails.
    Malloc = [](InputStream*, uint32_t n) { return std::malloc(n ? n : 1); };
    Realloc = [](InputStream*, void* p, uint32_t n) { return std::realloc(p, n ? n : 1); };
    Free = [](InputStream*, void* p) { std::free(p); };
    Progress = [](InputStream*, uint64_t, uint64_t) { return 1; };
    IoReadCh = [](InputStream* io) {
      MkvFuzzIo* s = Self(io);
      return s->pos < s->size ? int(s->data[s->pos++]) : -1;
    };
    IoRead = [](InputStream* io, void* buf, int count) { return count < 0 ? -1 : Self(io)->Take(buf, count); };
    IoSeek = [](InputStream* io, int64_t offset, int origin) {
      MkvFuzzIo* s = Self(io);
      int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->pos) : int64_t(s->size);
      if (origin < 0 || origin > 2) return -1;
      int64_t target;
      // Origin 2 counts back from the end: size 100 and offset 10 give 90. The checked arithmetic
      // catches offsets that overflow, and a refused seek leaves pos as it was.
      if (origin == 2 ? __builtin_sub_overflow(base, offset, &target) : __builtin_add_overflow(base, offset, &target))
        return -1;
      if (target < 0 || uint64_t(target) > s->size) return -1;
      s->pos = uint64_t(target);
      return 0;
    };
    IoTell = [](InputStream* io) { return int64_t(Self(io)->pos); };
    MakeRef = [](InputStream*, int) -> uint32_t { return 0; };
    ReleaseRef = [](InputStream*, uint32_t) {};
    InHand = [](InputStream* io, uint64_t position) -> uint64_t {
      MkvFuzzIo* s = Self(io);
      return position < s->size ? s->size - position : 0;
    };
  }
  static MkvFuzzIo* Self(InputStream* io) { return static_cast<MkvFuzzIo*>(io); }
  int Take(void* buf, int count) {
    // A negative count would turn huge in the cast and take all the rest, so both callers refuse
    // it first.
    size_t n = size - pos < size_t(count) ? size - pos : size_t(count);
    if (n) std::memcpy(buf, data + pos, n);
    pos += n;
    return int(n);
  }
  const uint8_t* data;
  size_t size;
  uint64_t pos = 0;
};
