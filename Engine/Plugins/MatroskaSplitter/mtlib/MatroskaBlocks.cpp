// Clusters and blocks: the block reader with its resynchronisation, lacing, the frame
// queues and their entry pool, and reading frames in time order.
#include <algorithm>
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

namespace mtlib {

namespace {

// Elements read outside the first walk of a cluster, and every block, are at most this
// large: a frame never passes 4 MiB.
constexpr uint64_t kMaxElementInCluster = 0x400000;
// A cluster found by resynchronisation is accepted up to this size.
constexpr uint64_t kMaxResyncClusterSize = 0x3FFFFFF;
// The most the block reader reads in one call.
constexpr uint64_t kMaxReadPerCall = 524288;
// An element's ID (4 bytes at most) and size (8).
constexpr uint64_t kLongestElementHeader = 12;

// Saturating sum: signed overflow needs both operands of one sign, so the sign of b tells which
// end was passed. INT64_MAX - 5 plus 10 gives INT64_MAX instead of wrapping to a large negative
// time, which would put the frame first in mkv_ReadFrame's ordering.
int64_t AddTime(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

[[noreturn]] void errorTooLarge(MatroskaFile* mf, uint64_t at, uint32_t id, uint64_t size) {
  // The size is clamped to 32 bits for the message because it is printed with %u.
  errorjmp(mf, "Element in a cluster is too large around %llu, %X [%u]", static_cast<unsigned long long>(at), id,
           unsigned(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
}

// The product is taken in 128 bits and capped, since a duration read from the file can be any
// 64-bit value and would overflow when multiplied by the segment's scale. mul3 then applies the
// track's own scale.
int64_t DurationNs(MatroskaFile* mf, const TrackInfo* ti, uint64_t units) {
  __int128 ns = static_cast<__int128>(units) * mf->Seg.TimecodeScale;
  if (ns > INT64_MAX) ns = INT64_MAX;
  return mul3(ti->TimecodeScale, int64_t(ns));
}

// What a Block or SimpleBlock queued.
struct BlockFrames {
  int track = -1;
  bool masked = false;
  // The queue may already hold entries of earlier blocks, so callers start from this pointer, not
  // from the queue's head, when they adjust the block's frames.
  QueueEntry* first = nullptr;  // its first entry in the track's queue
  uint32_t count = 0;
  int64_t time = 0;
};

// Reads a Block's header and lacing and queues one entry per frame; the position ends
// at blockEnd. Lacing sizes that do not fit the block raise "invalid lacing".
BlockFrames readBlock(MatroskaFile* mf, uint64_t blockEnd, int64_t timecode, bool simple) {
  BlockFrames bf;
  uint64_t number = readVLUInt(mf);
  if (number > 255) errorjmp(mf, "Invalid track number in Block: %d", int(number > 0x7FFFFFFF ? -1 : int64_t(number)));
  int index = trackIndexByNumber(mf, number);
  if (index < 0) errorjmp(mf, "Invalid track number in Block: %u", unsigned(number));
  bf.track = index;
  // A set bit in trackMask means the track is ignored. The return comes before the rest of the
  // block is read, leaving the position inside it, so callers that see masked must seek to the end
  // themselves.
  if (mf->trackMask & (1u << index)) {
    bf.masked = true;
    return bf;
  }
  TrackInfo* ti = mf->Tracks[index];
  int64_t relative = readSInt(mf, 2);
  bf.time = blockTime(mf, ti, timecode, relative);
  int flags = mf->io->IoReadCh(mf->io);
  if (flags < 0) errorjmp(mf, "Unexpected EOF while reading Block flags");
  int lacing = (flags >> 1) & 3;
  uint32_t count = 1;
  // The lacing byte holds the frame count less one, so a count reaches 256 at most and fits this
  // array.
  uint64_t sizes[256];
  uint64_t laced = 0;  // sum of the sizes before the last frame
  if (lacing) {
    int c = mf->io->IoReadCh(mf->io);
    if (c < 0) errorjmp(mf, "Unexpected EOF while reading lacing data");
    count = uint32_t(c) + 1;
    if (lacing == 1) {
      // Sizes are sums of bytes, where a byte of 255 means another follows: 255, 255, 90 is 600,
      // and an exact 510 is written 255, 255, 0. The last frame has no stored size; it takes what
      // is left of the block.
      for (uint32_t i = 0; i + 1 < count; ++i) {
        uint64_t v = 0;
        do {
          c = mf->io->IoReadCh(mf->io);
          if (c < 0) errorjmp(mf, "Unexpected EOF while reading lacing data");
          v += uint64_t(c);
        } while (c == 255);
        sizes[i] = v;
        laced += v;
      }
    } else if (lacing == 3) {
      int64_t previous = 0;
      for (uint32_t i = 0; i + 1 < count; ++i) {
        uint64_t before = filepos(mf);
        int extra;
        uint64_t v = readVLUIntImp(mf, &extra);
        if (v == ~uint64_t(0) || filepos(mf) == before) errorjmp(mf, "Unexpected EOF while reading lacing data");
        int64_t size;
        if (i == 0) {
          if (v > uint64_t(kMaxElementInCluster)) errorjmp(mf, "invalid lacing");
          size = int64_t(v);
        } else {
          // Later sizes are stored as differences from the one before, shifted by a bias so that
          // they can be negative. A one-byte value (extra 0) has a bias of 2^6 - 1 = 63, so 60
          // after a frame of 500 bytes means 500 + (60 - 63) = 497. Two bytes have a bias of 8191.
          int64_t bias = (int64_t(1) << (7 * (extra + 1) - 1)) - 1;
          size = previous + (int64_t(v) - bias);
        }
        // The check runs before size becomes the base of the next difference, so a corrupt value
        // can neither go negative nor build up over the frames.
        if (size < 0 || uint64_t(size) > kMaxElementInCluster) errorjmp(mf, "invalid lacing");
        sizes[i] = uint64_t(size);
        laced += uint64_t(size);
        previous = size;
      }
    }
  }
  uint64_t dataPos = filepos(mf);
  // The lacing bytes themselves may have run past the block; without this test the subtraction
  // below would wrap to a huge size.
  if (dataPos > blockEnd) errorjmp(mf, "invalid lacing");
  uint64_t rest = blockEnd - dataPos;
  if (lacing == 2) {
    // Fixed lacing stores no sizes: 1000 bytes in 4 frames are 250 each.
    for (uint32_t i = 0; i < count; ++i) sizes[i] = rest / count;
  } else {
    if (laced > rest) errorjmp(mf, "invalid lacing");
    // Also covers a block without lacing: count is 1 and laced is 0, so the single frame gets the
    // whole rest.
    sizes[count - 1] = rest - laced;
  }

  Queue* q = &mf->Queues[index];
  uint64_t position = dataPos;
  // Sizes have been checked by now, so a block with bad lacing raises before it has queued
  // anything. Entries record where the frame lies and a reference from the stream; the frame's
  // bytes are not read here.
  for (uint32_t i = 0; i < count; ++i) {
    QueueEntry* qe = QAlloc(mf);
    qe->Start = qe->End = bf.time;
    qe->Position = position;
    qe->Length = uint32_t(sizes[i]);
    qe->Ref = mf->io->MakeRef(mf->io, int(sizes[i]));
    // The block's time belongs to its first frame. The later ones get the same Start for now,
    // marked as unknown, and no End is known until applyDurations clears the flags.
    qe->flags = i == 0 ? (kMkvFrameKey | kMkvFrameUnknownEnd)
                       : (kMkvFrameKey | kMkvFrameUnknownStart | kMkvFrameUnknownEnd);
    if (i + 1 == count && (flags & 0x01)) qe->flags |= kMkvFrameDiscardable;
    // A SimpleBlock carries its key flag in bit 0x80. A Block in a group has no such bit: its
    // frames start out as key frames, and parseBlockGroup takes the flag away when it meets a
    // ReferenceBlock.
    if (simple && !(flags & 0x80)) qe->flags &= ~kMkvFrameKey;
    QPut(q, qe);
    if (i == 0) bf.first = qe;
    position += sizes[i];
  }
  bf.count = count;
  seek(mf, blockEnd);
  return bf;
}

// Gives the frames of one block their times from a total duration (known) or from the
// track's default duration.
void applyDurations(MatroskaFile* mf, const BlockFrames& bf, bool haveDuration, uint64_t duration) {
  const TrackInfo* ti = mf->Tracks[bf.track];
  QueueEntry* qe = bf.first;
  uint32_t n = bf.count;
  // A single frame already has its right Start, so just the end is filled in. With neither a
  // duration nor a default the frame keeps its unknown-end flag.
  if (n == 1) {
    if (haveDuration) {
      qe->End = AddTime(qe->Start, DurationNs(mf, ti, duration));
    } else if (ti->DefaultDuration) {
      qe->End = AddTime(qe->Start, int64_t(std::min<uint64_t>(ti->DefaultDuration, INT64_MAX)));
    } else {
      return;
    }
    qe->flags &= ~kMkvFrameUnknownEnd;
    return;
  }
  int64_t step;
  int64_t total = 0;
  if (haveDuration) {
    total = DurationNs(mf, ti, duration);
    // The division rounds down, and the last frame ends at the total to make up for it: 3 frames
    // over 100 ns get a step of 33 and end at 33, 66 and 100.
    step = int64_t(uint64_t(total) / n);
  } else if (ti->DefaultDuration) {
    // A block has at most 256 frames, so with this cap the step times the frame's index cannot
    // overflow.
    step = int64_t(std::min<uint64_t>(ti->DefaultDuration, INT64_MAX / 256));
  } else {
    return;
  }
  // The walk is bounded by the count, not by the end of the queue, because entries for block
  // additions may follow the block's frames.
  for (uint32_t i = 0; i < n; ++i, qe = qe->next) {
    qe->Start = AddTime(bf.time, step * int64_t(i));
    if (haveDuration)
      qe->End = i + 1 == n ? AddTime(bf.time, total) : AddTime(bf.time, step * int64_t(i + 1));
    else
      qe->End = AddTime(qe->Start, step);
    qe->flags &= ~(kMkvFrameUnknownStart | kMkvFrameUnknownEnd);
  }
}

// Queues the side data of a block as extra entries in the same track's queue, behind its frames
// and with the block's time. The addition's ID goes into the upper bits of the flags, so a reader
// can tell these entries from frames. They carry no key flag.
void parseBlockAdditions(MatroskaFile* mf, uint64_t end, const BlockFrames& bf) {
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id != kIdBlockMore) return;
    // An addition without an ID element counts as number 1.
    uint64_t addID = 1;
    uint32_t additionals = 0;
    uint64_t position = 0;
    uint64_t length = 0;
    uint32_t ref = 0;
    uint64_t moreEnd = AddSat(start, size);
    ForEachChild(mf, moreEnd, [&](uint32_t cid, uint64_t csize, uint64_t cstart) {
      if (cid == kIdBlockAddID) {
        addID = readUInt(mf, csize);
      } else if (cid == kIdBlockAdditional) {
        // The entry is built after the walk because the ID may come after the data. The first
        // BlockAdditional alone takes a reference, so there is one at most to hand over or
        // release.
        if (++additionals == 1) {
          position = cstart;
          length = csize;
          ref = mf->io->MakeRef(mf->io, int(csize));
        }
      }
    });
    if (additionals == 1 && addID >= 1 && addID <= 254) {
      QueueEntry* qe = QAlloc(mf);
      qe->Start = qe->End = bf.time;
      qe->Position = position;
      qe->Length = uint32_t(length);
      qe->Ref = ref;
      qe->flags = (uint32_t(addID) << kMkvFrameAdditionShift) + (kMkvFrameUnknownStart | kMkvFrameUnknownEnd);
      QPut(&mf->Queues[bf.track], qe);
    } else if (additionals) {
      // A BlockMore with several BlockAdditional elements or an ID outside 1 to 254 is dropped,
      // and its reference has to be given back since no queue entry will own it.
      mf->io->ReleaseRef(mf->io, ref);
    }
  });
}

// Bits set in the mask exclude tracks, so frames waiting for an excluded track do not count.
bool anyQueued(MatroskaFile* mf, unsigned int mask) {
  for (uint32_t i = 0; i < mf->nTracks; ++i)
    if (!(mask & (1u << i)) && mf->Queues[i].head) return true;
  return false;
}

// Elements of the segment's top level (and the two any level may hold).
bool isTopLevelId(uint32_t id) {
  switch (id) {
    case kIdCluster:
    case kIdCues:
    case kIdTags:
    case kIdChapters:
    case kIdAttachments:
    case kIdSeekHead:
    case kIdSegmentInfo:
    case kIdTracks:
    case kIdVoid:
    case kIdCRC32: return true;
    default: return false;
  }
}

// The children a cluster may hold.
bool isClusterChildId(uint32_t id) {
  switch (id) {
    case kIdTimecode:
    case kIdClusterPosition:
    case kIdPrevSize:
    case kIdSilentTracks:
    case kIdBlockGroup:
    case kIdSimpleBlock:
    case kIdEncryptedBlock:
    case kIdVoid:
    case kIdCRC32: return true;
    default: return false;
  }
}

// Tells damage from structure: inside the cluster being read, an element that is no
// cluster child or that runs past the cluster's end; between clusters, an element that
// belongs to no level of the segment. Either raises an error (and a resynchronisation).
void checkElement(MatroskaFile* mf, uint64_t at, uint32_t id, uint64_t end) {
  const unsigned long long where = at;
  // A cluster header is let through even before clusterEnd, so that a new cluster can begin where
  // the previous one claimed too large a size.
  if (at < mf->clusterEnd && id != kIdCluster) {
    if (!isClusterChildId(id)) errorjmp(mf, "Unknown element %X in a cluster at %llu", id, where);
    if (end > mf->clusterEnd) errorjmp(mf, "Element %X runs past its cluster at %llu", id, where);
  } else if (!isTopLevelId(id) && id != kIdBlockGroup && id != kIdSimpleBlock) {
    errorjmp(mf, "Unknown element %X between clusters at %llu", id, where);
  }
}

// Whether a block of the cluster being read starts at `at`: a SimpleBlock, or a
// BlockGroup opening with its Block, of a known track, inside the cluster, followed by the
// cluster's end or by the header of an element a cluster or the segment holds. Raises on
// bytes that cannot be read.
bool blockStartsAt(MatroskaFile* mf, uint64_t at) {
  seek(mf, at);
  const uint32_t id = readID(mf);
  if (id != kIdSimpleBlock && id != kIdBlockGroup) return false;
  const uint64_t size = readSize(mf);
  const uint64_t end = AddSat(filepos(mf), size);
  // The smallest block header is 4 bytes: one for the track number, two for the relative time and
  // one for the flags.
  if (size < 4 || end > mf->clusterEnd) return false;
  if (id == kIdBlockGroup) {
    if (readID(mf) != kIdBlock) return false;
    const uint64_t blockSize = readSize(mf);
    if (blockSize < 4 || AddSat(filepos(mf), blockSize) > end) return false;
  }
  if (trackIndexByNumber(mf, readVLUInt(mf)) < 0) return false;
  if (end == mf->clusterEnd) return true;
  // A byte of frame data can look like a block ID by chance. Asking that a known element header
  // follows the supposed block weeds out most such matches.
  seek(mf, end);
  const uint32_t next = readID(mf);
  return next == kIdEndOfData || isClusterChildId(next) || isTopLevelId(next);
}

// The first block of the cluster being read in [from, limit), or -1.
int64_t findBlock(MatroskaFile* mf, uint64_t from, uint64_t limit) {
  InputStream* io = mf->io;
  uint8_t window[4096];
  for (uint64_t base = from; base < limit;) {
    const int want = int(std::min<uint64_t>(sizeof window, limit - base));
    const int got = io->Read(io, base, window, want);
    if (got <= 0) return -1;
    for (int i = 0; i < got; ++i) {
      // Both IDs are a single byte, so the window can be compared byte by byte. A match on its
      // last byte needs no special case, as blockStartsAt reads through the stream and not from
      // the window.
      if (window[i] != kIdSimpleBlock && window[i] != kIdBlockGroup) continue;
      try {
        if (blockStartsAt(mf, base + uint64_t(i))) return int64_t(base + uint64_t(i));
      } catch (const CMkvError&) {
        // The attempt failed, not the file. Left set, the flag would make mkv_ReadFrame return -1
        // once its queues are empty.
        mf->failed = false;
      }
    }
    base += uint64_t(got);
  }
  return -1;
}

// After damage at `from`: the next block of the damaged cluster (when its Timecode was
// read) or else the next cluster. 1 with the read position there, or -1.
int resync(MatroskaFile* mf, uint64_t from) {
  InputStream* io = mf->io;
  // The last scan is remembered: if no acceptable cluster lies between resyncScanFrom and
  // resyncScanFound, the answer is the same for any start between them. Many damaged spots in one
  // cluster thus cost one scan. A fruitless scan stores pSegmentTop, which covers the rest of the
  // segment.
  if (!mf->resyncScanned || from < mf->resyncScanFrom || from > mf->resyncScanFound) {
    uint64_t cluster = mf->pSegmentTop;
    for (uint64_t scan = from;;) {
      int64_t found = io->Scan(io, scan, kIdCluster);
      if (found < 0 || uint64_t(found) >= mf->pSegmentTop) break;
      if (io->IoSeek(io, found, 0) < 0) break;
      try {
        if (readID(mf) == kIdCluster && readSize(mf) <= kMaxResyncClusterSize) {
          cluster = uint64_t(found);
          break;
        }
      } catch (const CMkvError&) {
        mf->failed = false;
      }
      // Moves on by at least one byte, so a false match cannot be found again and loop forever.
      scan = std::max(filepos(mf), uint64_t(found) + 1);
    }
    mf->resyncScanned = true;
    mf->resyncScanFrom = from;
    mf->resyncScanFound = cluster;
  }
  const int64_t cluster = mf->resyncScanFound < mf->pSegmentTop ? int64_t(mf->resyncScanFound) : -1;
  if (mf->clusterTimecodeRead && from < mf->clusterEnd) {
    // The damaged cluster's size may itself be wrong, so the search for a block stops at the next
    // cluster. Past it, blocks would get the old cluster's time.
    const uint64_t limit = cluster >= 0 ? std::min(mf->clusterEnd, uint64_t(cluster)) : mf->clusterEnd;
    const int64_t block = findBlock(mf, from, limit);
    if (block >= 0) {
      mf->readPosition = uint64_t(block);
      return 1;
    }
  }
  if (cluster >= 0) {
    mf->readPosition = uint64_t(cluster);
    return 1;
  }
  // Nothing readable is left; with the position at the segment's top the next readMoreBlocks
  // returns -1 at once.
  mf->readPosition = mf->pSegmentTop;
  return -1;
}

// The first elements of a cluster up to its first block.
void walkCluster(MatroskaFile* mf, uint64_t end) {
  bool haveTimecode = false;
  while (filepos(mf) < end) {
    ElementHeader h = readElementHeader(mf);
    uint64_t at = h.at, size = h.size, childEnd = h.end;
    uint32_t id = h.id;
    checkElement(mf, at, id, childEnd);
    switch (id) {
      case kIdTimecode:
        mf->tcCluster = int64_t(std::min<uint64_t>(readUInt(mf, size), INT64_MAX));
        haveTimecode = true;
        // From here resync may continue with later blocks of this cluster, as their times can be
        // computed.
        mf->clusterTimecodeRead = true;
        break;
      case kIdClusterPosition:
      case kIdPrevSize: readUInt(mf, size); break;
      case kIdSilentTracks:
        ForEachChild(mf, childEnd, [&](uint32_t sid, uint64_t ssize, uint64_t) {
          if (sid == kIdSilentTrackNumber) trackIndexByNumber(mf, readUInt(mf, ssize));
        });
        break;
      case kIdBlockGroup:
      case kIdSimpleBlock:
        // Block times are relative to the cluster's, so without it tcCluster would still hold an
        // earlier cluster's value.
        if (!haveTimecode) errorjmp(mf, "Found BlockGroup before cluster TimeCode");
        if (size > kMaxElementInCluster) errorTooLarge(mf, at, id, size);
        if (id == kIdBlockGroup)
          parseBlockGroup(mf, size, mf->tcCluster);
        else
          parseSimpleBlock(mf, size, mf->tcCluster);
        // The remaining blocks are left to the loop in readMoreBlocks, which can stop between them
        // when their bytes are not in hand. tcCluster and clusterEnd stay in mf for it.
        return;
      default: break;
    }
    if (filepos(mf) != childEnd) seek(mf, childEnd);
  }
}

}  // namespace

// Takes an entry from the free list, first refilling it with a chunk of kQueueChunkEntries when it
// is empty. Entries are not freed singly: QFree puts them back on the list and FreeQueueMemory
// frees the chunks.
QueueEntry* QAlloc(MatroskaFile* mf) {
  if (!mf->QFreeList) {
    CMkvBlock chunk(mf, AllocOrNull(mf, uint64_t(kQueueChunkEntries) * sizeof(QueueEntry)));
    if (!chunk.get()) errorjmp(mf, "Ouf of memory");
    *ArrayAppend(mf, &mf->QBlocks, &mf->nQBlocks, &mf->nQBlocksSize) = chunk.get();
    // The guard lets go after the chunk is listed in QBlocks, so an error while that table grows
    // does not leak it.
    QueueEntry* entries = static_cast<QueueEntry*>(chunk.release());
    for (uint32_t i = 0; i < kQueueChunkEntries; ++i) {
      entries[i].next = mf->QFreeList;
      mf->QFreeList = &entries[i];
    }
  }
  QueueEntry* qe = mf->QFreeList;
  mf->QFreeList = qe->next;
  std::memset(qe, 0, sizeof *qe);
  return qe;
}

void QFree(MatroskaFile* mf, QueueEntry* qe) {
  // A zero Ref means that there is nothing to release, which mkv_ReadFrame uses when it passes the
  // reference to its caller.
  if (qe->Ref) mf->io->ReleaseRef(mf->io, qe->Ref);
  qe->Ref = 0;
  qe->next = mf->QFreeList;
  mf->QFreeList = qe;
}

void QPut(Queue* q, QueueEntry* qe) {
  qe->next = nullptr;
  if (q->tail)
    q->tail->next = qe;
  else
    q->head = qe;
  q->tail = qe;
}

QueueEntry* QGet(Queue* q) {
  QueueEntry* qe = q->head;
  if (!qe) return nullptr;
  q->head = qe->next;
  // Without this the tail would point at an entry already handed out, and the next QPut would link
  // behind it and be lost.
  if (!q->head) q->tail = nullptr;
  qe->next = nullptr;
  return qe;
}

static void EmptyQueue(MatroskaFile* mf, Queue* q) {
  while (QueueEntry* qe = QGet(q)) QFree(mf, qe);
}

void EmptyQueues(MatroskaFile* mf) {
  if (!mf->Queues) return;
  for (uint32_t i = 0; i < mf->nTracks; ++i) EmptyQueue(mf, &mf->Queues[i]);
}

void FreeQueueMemory(MatroskaFile* mf) {
  // Must come first: queued entries live in the chunks freed below and may hold stream references
  // that need releasing.
  EmptyQueues(mf);
  for (uint32_t i = 0; i < mf->nQBlocks; ++i) FreeBlock(mf, mf->QBlocks[i]);
  FreeBlock(mf, mf->QBlocks);
  mf->QBlocks = nullptr;
  mf->nQBlocks = mf->nQBlocksSize = 0;
  mf->QFreeList = nullptr;
}

// Reads the children in file order but settles times and key flags after the loop, since the
// duration and the references may follow the Block. If a child raises, frames that were already
// queued stay in the queue with their unknown-end flags.
void parseBlockGroup(MatroskaFile* mf, uint64_t len, int64_t timecode) {
  uint64_t end = AddSat(filepos(mf), len);
  BlockFrames bf;
  bool haveBlock = false, haveDuration = false, haveReference = false;
  uint64_t duration = 0;
  while (filepos(mf) < end) {
    ElementHeader h = readElementHeader(mf);
    uint64_t size = h.size, childEnd = h.end;
    uint32_t id = h.id;
    if (childEnd > end) errorTooLarge(mf, h.at, id, size);
    switch (id) {
      case kIdBlock:
        // The seek after the switch passes over the second one.
        if (haveBlock) break;  // one Block per group
        bf = readBlock(mf, childEnd, timecode, false);
        haveBlock = true;
        if (bf.masked) {
          seek(mf, end);
          return;
        }
        break;
      case kIdBlockDuration:
        duration = readUInt(mf, size);
        haveDuration = true;
        break;
      case kIdReferenceBlock:
        readSInt(mf, size);
        haveReference = true;
        break;
      case kIdBlockAdditions:
        // Additions need the block's track and time, so those placed before the Block are passed
        // over.
        if (haveBlock) parseBlockAdditions(mf, childEnd, bf);
        break;
      default: break;
    }
    if (filepos(mf) != childEnd) seek(mf, childEnd);
  }
  if (!haveBlock) errorjmp(mf, "Found a BlockGroup without Block");
  applyDurations(mf, bf, haveDuration, duration);
  if (haveReference)
    for (QueueEntry* qe = bf.first; qe; qe = qe->next) qe->flags &= ~kMkvFrameKey;
}

void parseSimpleBlock(MatroskaFile* mf, uint64_t len, int64_t timecode) {
  uint64_t end = AddSat(filepos(mf), len);
  BlockFrames bf = readBlock(mf, end, timecode, true);
  if (bf.masked) {
    seek(mf, end);
    return;
  }
  applyDurations(mf, bf, false, 0);
}

// Reads from readPosition and queues what it meets. Returns 0 when the position has advanced
// normally, 1 after damage when resync found a place to go on, and -1 at the end or when nothing
// readable follows.
int readMoreBlocks(MatroskaFile* mf, unsigned int mask) {
  if (mf->readPosition >= mf->pSegmentTop) return -1;
  uint64_t start = mf->readPosition;
  InputStream* io = mf->io;
  if (start > uint64_t(INT64_MAX) || io->IoSeek(io, int64_t(start), 0) < 0) return -1;
  try {
    // Half the cache at most. The test is made between elements, so the last one may go past the
    // limit, and the first is read whatever the limit is.
    uint64_t limit = std::min<uint64_t>(io->GetCacheSize(io) / 2, kMaxReadPerCall);
    while (filepos(mf) < mf->pSegmentTop && filepos(mf) - start <= limit) {
      uint64_t at = filepos(mf);
      const bool holding = anyQueued(mf, mask);
      // With a frame already available there is no need to wait for data: the loop stops before a
      // header that is not wholly in hand. With nothing queued it reads on regardless.
      if (holding && io->InHand(io, at) < kLongestElementHeader) break;
      uint32_t id = readID(mf);
      if (id == kIdEndOfData) {
        mf->readPosition = at;
        return -1;
      }
      uint64_t size = readSize(mf);
      uint64_t end = AddSat(filepos(mf), size);
      checkElement(mf, at, id, end);
      // A cluster is entered by its header and first block alone.
      if (holding && id != kIdCluster && io->InHand(io, at) < end - at) {
        // The header has been read, so the position goes back to its first byte; readPosition is
        // taken from it below and the next call must see the header again.
        seek(mf, at);
        break;
      }
      if (id == kIdCluster) {
        mf->clusterEnd = std::min(end, mf->pSegmentTop);
        // Cleared before the walk: if it fails before the new Timecode, resync must not pick up
        // blocks with the previous cluster's time.
        mf->clusterTimecodeRead = false;
        walkCluster(mf, mf->clusterEnd);
        continue;
      }
      if (size > kMaxElementInCluster) errorTooLarge(mf, at, id, size);
      if (id == kIdBlockGroup)
        parseBlockGroup(mf, size, mf->tcCluster);
      else if (id == kIdSimpleBlock)
        parseSimpleBlock(mf, size, mf->tcCluster);
      else
        skipbytes(mf, size);
    }
    mf->readPosition = filepos(mf);
    return 0;
  } catch (const CMkvError&) {
    mf->failed = false;
    // At least one byte beyond the start, so that damage at the very first byte cannot bring the
    // reader back to the same place.
    return resync(mf, std::max(filepos(mf), start + 1));
  }
}

// Reads until an unmasked track has a frame (0), the reader has resynchronised with nothing queued
// (1), or the data ends (-1). Frames queued by the very call that met the end still count, hence
// the second look.
int fillQueues(MatroskaFile* mf, unsigned int mask) {
  for (;;) {
    if (anyQueued(mf, mask)) return 0;
    int r = readMoreBlocks(mf, mask);
    if (r < 0) return anyQueued(mf, mask) ? 0 : -1;
    if (r == 1) return 1;
  }
}

}  // namespace mtlib

using namespace mtlib;

int mkv_ReadFrame(MatroskaFile* mf, unsigned int mask, unsigned int* track, int64_t* startTime, int64_t* endTime,
                  uint64_t* filePos, unsigned int* frameSize, uint32_t* frameRef, unsigned int* frameFlags) {
  if (!mf || !mf->nTracks) return -1;
  try {
    for (;;) {
      int best = -1;
      for (uint32_t i = 0; i < mf->nTracks; ++i) {
        const QueueEntry* head = mf->Queues[i].head;
        // This mask holds for one call: frames of the tracks it excludes stay queued for later,
        // unlike trackMask, whose tracks are not queued at all.
        if ((mask & (1u << i)) || !head) continue;
        // Heads are compared, so frames leave a track in file order. On equal times the strict
        // comparison favours the lower track index.
        if (best < 0 || head->Start < mf->Queues[best].head->Start) best = int(i);
      }
      if (best >= 0) {
        QueueEntry* qe = QGet(&mf->Queues[best]);
        if (track) *track = unsigned(best);
        if (startTime) *startTime = qe->Start;
        if (endTime) *endTime = qe->End;
        if (filePos) *filePos = qe->Position;
        if (frameSize) *frameSize = qe->Length;
        if (frameRef) *frameRef = qe->Ref;
        if (frameFlags) *frameFlags = qe->flags;
        qe->Ref = 0;  // the reference goes to the caller
        QFree(mf, qe);
        return 0;
      }
      // Tested after the queues, so frames queued before a failure are still delivered.
      if (mf->failed) return -1;
      if (fillQueues(mf, mask) < 0) return -1;
    }
  } catch (const CMkvError&) {
    return -1;
  }
}

void mkv_SetTrackMask(MatroskaFile* mf, unsigned int mask) {
  if (!mf || mf->failed) return;
  // readBlock tests this mask, so blocks read from now on are passed over for these tracks, and
  // what they had queued is dropped below. Clearing a bit later does not bring back blocks already
  // passed.
  mf->trackMask = mask;
  if (!mf->Queues) return;
  for (uint32_t i = 0; i < mf->nTracks; ++i)
    if (mask & (1u << i)) EmptyQueue(mf, &mf->Queues[i]);
}

int64_t mkv_GetLowestQTimecode(MatroskaFile* mf) {
  int64_t lowest = kMkvNoTimecode;
  if (!mf || !mf->Queues) return lowest;
  // A separate flag keeps the comparison independent of the value of kMkvNoTimecode, which is
  // returned when all queues are empty.
  bool found = false;
  for (uint32_t i = 0; i < mf->nTracks; ++i) {
    const QueueEntry* head = mf->Queues[i].head;
    if (head && (!found || head->Start < lowest)) {
      lowest = head->Start;
      found = true;
    }
  }
  return lowest;
}

void mkv_SkipToKeyframe(MatroskaFile* mf) {
  if (!mf || !mf->Queues) return;
  try {
    // Every queue starts with a key frame (queues that run dry are refilled).
    for (;;) {
      bool dropped = false;
      for (uint32_t i = 0; i < mf->nTracks; ++i) {
        Queue* q = &mf->Queues[i];
        while (q->head && !(q->head->flags & kMkvFrameKey)) {
          QFree(mf, QGet(q));
          dropped = true;
        }
      }
      if (!dropped) break;
      // fillQueues returns as soon as one unmasked queue has an entry, so other queues may still
      // be empty afterwards; the code below checks for a head. New entries may again start without
      // a key frame, hence another pass.
      if (fillQueues(mf, mf->trackMask) < 0) break;
    }
    int64_t latest = INT64_MIN;
    for (uint32_t i = 0; i < mf->nTracks; ++i)
      if (mf->Queues[i].head) latest = std::max(latest, mf->Queues[i].head->Start);
    // Drop key frames far behind the latest while the next one is a key frame too.
    for (uint32_t i = 0; i < mf->nTracks; ++i) {
      Queue* q = &mf->Queues[i];
      // The margin is 100 ms in nanoseconds. With the latest head at 5.00 s and key frames queued
      // at 4.80, 4.85 and 4.95, the first two go and 4.95 stays. A queue keeps its last entry and
      // still starts with a key frame.
      while (q->head && q->head->next && (q->head->next->flags & kMkvFrameKey) &&
             q->head->Start < AddTime(latest, -100000000))
        QFree(mf, QGet(q));
    }
  } catch (const CMkvError&) {
  }
}
