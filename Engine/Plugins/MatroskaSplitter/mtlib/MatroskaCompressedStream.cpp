// Reader of zlib-compressed frames: inflates one frame at a time from its position in
// the file through 2 KiB input and output windows.
#include <zlib.h>

#include <cstring>
#include <new>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

using namespace mtlib;

namespace {
// Both windows have this fixed size, so a frame of any length is inflated in constant memory and
// one file read never asks for more than 2048 bytes.
constexpr uint32_t kWindow = 2048;

void CopyMessage(char* msg, unsigned int msgSize, const char* text) {
  if (!msg || !msgSize) return;
  std::strncpy(msg, text, msgSize - 1);
  msg[msgSize - 1] = 0;
}
}  // namespace

struct CompressedStream {
  MatroskaFile* mf;
  z_stream z;
  uint64_t bufpos;  // position of the compressed bytes not yet read
  uint32_t left;    // compressed bytes not yet read
  unsigned char inbuf[kWindow];
  unsigned char outbuf[kWindow];
  // The output not yet handed out is outbuf[outRead, outFill); when the two are equal, more must
  // be inflated.
  uint32_t outRead, outFill;
  bool ended;  // the frame's data is exhausted
  char errmsg[kErrorTextSize];
};

CompressedStream* cs_Create(MatroskaFile* mf, unsigned int track, char* msg, unsigned int msgSize) {
  TrackInfo* ti = mkv_GetTrackInfo(mf, track);
  if (!ti) {
    CopyMessage(msg, msgSize, "No such track.");
    return nullptr;
  }
  if (!(ti->Flags & kMkvTrackCompressed)) {
    CopyMessage(msg, msgSize, "Track is not compressed.");
    return nullptr;
  }
  if (ti->CompMethod != 0) {
    CopyMessage(msg, msgSize, "Unsupported compression method.");
    return nullptr;
  }
  void* block = mf->io->Malloc(mf->io, sizeof(CompressedStream));
  if (!block) {
    CopyMessage(msg, msgSize, "Ouf of memory.");
    return nullptr;
  }
  // The zero fill also clears the allocator fields of z, which inflateInit reads: null there
  // selects zlib's own allocator.
  std::memset(block, 0, sizeof(CompressedStream));
  CompressedStream* cs = static_cast<CompressedStream*>(block);
  cs->mf = mf;
  if (inflateInit(&cs->z) != Z_OK) {
    mf->io->Free(mf->io, block);
    CopyMessage(msg, msgSize, "ZLib error.");
    return nullptr;
  }
  // No frame has been set yet, so a read before cs_NextFrame returns 0 instead of inflating.
  cs->ended = true;
  return cs;
}

void cs_Destroy(CompressedStream* cs) {
  if (!cs) return;
  inflateEnd(&cs->z);
  InputStream* io = cs->mf->io;
  io->Free(io, cs);
}

void cs_NextFrame(CompressedStream* cs, uint64_t pos, uint32_t size) {
  if (!cs) return;
  // Each frame is a zlib stream of its own. The reset keeps zlib's state allocated, and clearing
  // the input drops bytes left over from the frame before.
  inflateReset(&cs->z);
  cs->z.next_in = nullptr;
  cs->z.avail_in = 0;
  cs->bufpos = pos;
  cs->left = size;
  cs->outRead = cs->outFill = 0;
  cs->ended = false;
  cs->errmsg[0] = 0;
}

// Inflates the next window of output; false on error (message set).
static bool Refill(CompressedStream* cs) {
  InputStream* io = cs->mf->io;
  cs->outRead = cs->outFill = 0;
  cs->z.next_out = cs->outbuf;
  cs->z.avail_out = kWindow;
  while (cs->z.avail_out > 0) {
    if (cs->z.avail_in == 0 && cs->left > 0) {
      // A frame of 5000 compressed bytes is read in steps of 2048, 2048 and 904.
      uint32_t n = cs->left < kWindow ? cs->left : kWindow;
      if (io->Read(io, cs->bufpos, cs->inbuf, int(n)) != int(n)) {
        std::strcpy(cs->errmsg, "File read failed");
        return false;
      }
      cs->bufpos += n;
      cs->left -= n;
      cs->z.next_in = cs->inbuf;
      cs->z.avail_in = n;
    }
    uInt before = cs->z.avail_out;
    int r = inflate(&cs->z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
      std::strcpy(cs->errmsg, "ZLib error.");
      return false;
    }
    // The frame ends with its zlib stream, or when all input is used up and inflate produced
    // nothing more.
    if (r == Z_STREAM_END || (cs->z.avail_out == before && cs->z.avail_in == 0 && cs->left == 0)) {
      cs->ended = true;
      break;
    }
    // Without this exit, an inflate call that can make no progress would be repeated forever.
    if (cs->z.avail_out == before && r == Z_BUF_ERROR) {
      cs->ended = true;
      break;
    }
  }
  // The last window is usually partial, and cs_ReadData hands it out before it looks at ended.
  cs->outFill = kWindow - cs->z.avail_out;
  return true;
}

// Returns the bytes copied, fewer than count when the frame ends, or -1 on an error. A count of
// 3000 takes 2048 bytes from one full window and 952 from the next.
int cs_ReadData(CompressedStream* cs, char* buffer, unsigned int count) {
  if (!cs) return -1;
  unsigned int copied = 0;
  while (copied < count) {
    if (cs->outRead < cs->outFill) {
      unsigned int n = cs->outFill - cs->outRead;
      if (n > count - copied) n = count - copied;
      std::memcpy(buffer + copied, cs->outbuf + cs->outRead, n);
      cs->outRead += n;
      copied += n;
      continue;
    }
    if (cs->ended) break;
    if (!Refill(cs)) return -1;
    if (cs->outFill == 0) break;
  }
  return int(copied);
}

const char* cs_GetLastError(CompressedStream* cs) { return cs && cs->errmsg[0] ? cs->errmsg : nullptr; }
