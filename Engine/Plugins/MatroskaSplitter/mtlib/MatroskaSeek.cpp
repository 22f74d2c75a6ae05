// Cues and seeking: the cue table (parsed, or built by scanning for clusters) and
// mkv_Seek, plain or to the previous key frame.
#include <algorithm>
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

namespace mtlib {
namespace {

// Element IDs are written as they stand in the file, length marker bits included, so the value
// readID returns is compared with them directly.
constexpr uint32_t kIdCuePoint = 0xBB;
constexpr uint32_t kIdCueTime = 0xB3;
constexpr uint32_t kIdCueTrackPositions = 0xB7;
constexpr uint32_t kIdCueTrack = 0xF7;
constexpr uint32_t kIdCueClusterPosition = 0xF1;
constexpr uint32_t kIdCueBlockNumber = 0x5378;
constexpr uint32_t kIdCueCodecState = 0xEA;

// Indexing by scanning: spans below this are sampled in ten steps, larger ones every 10 MiB.
constexpr uint64_t kReindexSmallSpan = 104857600;
constexpr uint64_t kReindexLargeStep = 10485760;
constexpr int kReindexAttempts = 50;
// Serves twice in reindex: as the smallest cluster size accepted, and as the stretch of cluster
// data in which the timecode element must begin.
constexpr uint64_t kReindexMinCluster = 1024;
constexpr uint64_t kReindexMaxCluster = 0x3FFFFFF;

// Time is in raw timecode units here and becomes nanoseconds only in fixupCues, so all cues must
// be added before that call. Position counts from the start of the segment's data, not of the
// file.
void addCue(MatroskaFile* mf, int64_t time, uint64_t position, uint64_t block, uint8_t track) {
  Cue* c = ArrayAppend(mf, &mf->Cues, &mf->nCues, &mf->nCuesSize);
  c->Time = time;
  c->Position = position;
  c->Block = block;
  c->Track = track;
}

void freeCues(MatroskaFile* mf) {
  FreeBlock(mf, mf->Cues);
  mf->Cues = nullptr;
  mf->nCues = mf->nCuesSize = 0;
}

// Sorts the cues by time (keeping the order of equal times) and makes the times
// nanoseconds from the first block.
void fixupCues(MatroskaFile* mf) {
  ArrayReleaseMemory(mf, reinterpret_cast<void**>(&mf->Cues), mf->nCues, &mf->nCuesSize, sizeof(Cue));
  std::stable_sort(mf->Cues, mf->Cues + mf->nCues, [](const Cue& a, const Cue& b) { return a.Time < b.Time; });
  for (uint32_t i = 0; i < mf->nCues; ++i) {
    // The product can exceed 64 bits, so it is formed in 128 and clamped. With a first timecode of
    // 1000 and a scale of 1,000,000, time 5000 becomes 4,000,000,000 ns.
    __int128 ns = (static_cast<__int128>(mf->Cues[i].Time) - mf->firstTimecode) * mf->Seg.TimecodeScale;
    mf->Cues[i].Time = ns > INT64_MAX ? INT64_MAX : ns < INT64_MIN ? INT64_MIN : int64_t(ns);
  }
}

// Without the clamp a huge stored time would turn negative and sort ahead of the real cues.
int64_t ClampUnits(uint64_t v) { return v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v); }

// Builds the cue table by looking for clusters: about ten for a file under 100 MiB, one
// every 10 MiB otherwise.
void reindex(MatroskaFile* mf) {
  InputStream* io = mf->io;
  uint64_t top = mf->pSegmentTop;
  uint64_t first = mf->pCluster;
  if (first >= top) return;
  uint64_t span = top - first;
  // A span of 50,000,000 bytes gives steps of 5,000,000. A span under 10 bytes would give 0, hence
  // the minimum of 1 that keeps the scan advancing.
  uint64_t step = span < kReindexSmallSpan ? span / 10 : kReindexLargeStep;
  if (step < 1) step = 1;
  freeCues(mf);
  uint64_t pos = first;
  bool done = false;
  // A zero from Progress stops the scan early, and the cues gathered so far are still used.
  while (!done && pos < top && io->Progress(io, pos, top)) {
    bool added = false;
    for (int attempt = 0; attempt < kReindexAttempts && !added; ++attempt) {
      int64_t found = io->Scan(io, pos, kIdCluster);
      if (found < 0 || uint64_t(found) >= top) {
        done = true;
        break;
      }
      uint64_t at = uint64_t(found);
      // Resuming just past the signature means a rejected candidate is not found again. The four
      // bytes can also occur by chance inside frame data, so each hit is checked below.
      pos = at + 4;
      try {
        seek(mf, at);
        uint32_t id = readID(mf);
        if (id == kIdEndOfData) {
          done = true;
          break;
        }
        uint64_t size = readSize(mf);
        if (id != kIdCluster || size < kReindexMinCluster || size > kReindexMaxCluster) continue;
        uint64_t dataStart = filepos(mf);
        uint64_t clusterEnd = dataStart + size;
        bool haveTimecode = false;
        uint64_t timecode = 0;
        while (filepos(mf) < dataStart + kReindexMinCluster) {
          uint32_t cid = readID(mf);
          if (cid == kIdEndOfData) break;
          uint64_t csize = readSize(mf);
          if (cid == kIdTimecode) {
            timecode = readUInt(mf, csize);
            haveTimecode = true;
            break;
          }
          skipbytes(mf, csize);
        }
        if (!haveTimecode) continue;
        // A second cluster must start exactly where this one ends, which confirms both the hit and
        // its size. A cluster followed by anything else, or by the end of the data, gets no cue.
        seek(mf, clusterEnd);
        if (readID(mf) != kIdCluster) continue;
        addCue(mf, ClampUnits(timecode), at - mf->pSegment, 0, 0);
        // Moves a full step from the cluster's start, but never to a point inside the cluster. A
        // cluster longer than the step is therefore passed whole.
        pos = std::max(AddSat(at, step), clusterEnd);
        added = true;
      } catch (const CMkvError&) {
        // A candidate that cannot be read costs one attempt, and the scan goes on from the
        // position after its signature.
        mf->failed = false;
      }
    }
    if (!added && !done) pos = AddSat(pos, step);
  }
  // Guarantees a usable table: this cue becomes time 0 at the first cluster, so a seek can still
  // read forward from there.
  if (mf->nCues == 0) addCue(mf, mf->firstTimecode, mf->pCluster - mf->pSegment, 0, 0);
  fixupCues(mf);
  io->Progress(io, 0, 0);
}

bool unmasked(MatroskaFile* mf, uint32_t i) { return !(mf->trackMask & (1u << i)); }

}  // namespace

void parseCues(MatroskaFile* mf, uint64_t len) {
  // Set before parsing, so it stays set even when the cues prove damaged and are dropped.
  mf->seen |= kSeenCues;
  uint64_t end = AddSat(filepos(mf), len);
  try {
    ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
      if (id != kIdCuePoint) return;
      // One cue is added per cue point. Absent elements leave zero, and when several track
      // positions are present the values read last win.
      uint64_t time = 0, position = 0, block = 0, track = 0;
      ForEachChild(mf, AddSat(start, size), [&](uint32_t pid, uint64_t psize, uint64_t pstart) {
        if (pid == kIdCueTime) {
          time = readUInt(mf, psize);
        } else if (pid == kIdCueTrackPositions) {
          ForEachChild(mf, AddSat(pstart, psize), [&](uint32_t tid, uint64_t tsize, uint64_t) {
            switch (tid) {
              case kIdCueTrack:
                track = readUInt(mf, tsize);
                // Track is stored in 8 bits, so a larger number is refused rather than truncated.
                // The error abandons the whole table, not just this cue.
                if (track > 255) errorjmp(mf, "CueTrack points to an invalid track: %d", int(track > 0x7FFFFFFF ? -1 : int64_t(track)));
                break;
              case kIdCueClusterPosition: position = readUInt(mf, tsize); break;
              case kIdCueBlockNumber: block = readUInt(mf, tsize); break;
              case kIdCueCodecState: readUInt(mf, tsize); break;
              default: break;  // CueReference and the rest
            }
          });
        }
      });
      // If the first listed cue points past the first cluster, a cue for that cluster goes in
      // first, giving times before the listed cue a place to start.
      if (mf->nCues == 0 && position != mf->pCluster - mf->pSegment)
        addCue(mf, mf->firstTimecode, mf->pCluster - mf->pSegment, 0, 0);
      addCue(mf, ClampUnits(time), position, block, uint8_t(track));
    });
    fixupCues(mf);
  } catch (const CMkvError&) {
    mf->failed = false;  // damaged cues are ignored; seeking scans instead
    freeCues(mf);
  }
}

void setReadPositionAtCue(MatroskaFile* mf, const Cue* cue) {
  mf->readPosition = AddSat(mf->pSegment, cue->Position);
  // Reverses the conversion in fixupCues: 4,000,000,000 ns at scale 1,000,000 with first timecode
  // 1000 gives 5000 again. The scale must not be zero. Callers empty the queues first, because
  // queued frames belong to the old position.
  mf->tcCluster = cue->Time / int64_t(std::min<uint64_t>(mf->Seg.TimecodeScale, INT64_MAX)) + mf->firstTimecode;
  mf->clusterEnd = 0;
}

}  // namespace mtlib

using namespace mtlib;

int mkv_Seek(MatroskaFile* mf, int64_t timecode, int flags) {
  if (!mf || (mf->flags & kMkvAvoidSeeks) || !mf->Queues) return -1;
  InputStream* io = mf->io;
  // Going to the start needs no cue, so it works without building an index, and flags has no
  // effect.
  if (timecode == 0) {
    EmptyQueues(mf);
    mf->readPosition = mf->pCluster;
    mf->tcCluster = mf->firstTimecode;
    mf->clusterEnd = 0;
    mf->failed = false;
    if (mf->pCluster <= uint64_t(INT64_MAX)) io->IoSeek(io, int64_t(mf->pCluster), 0);
    return 0;
  }
  // The scan is slow but its table is kept, so later seeks reuse it.
  if (mf->nCues == 0) {
    try {
      reindex(mf);
    } catch (const CMkvError&) {
      mf->failed = false;
    }
    if (mf->nCues == 0) return -1;
  }
  mf->failed = false;
  // The last cue not after the time (the first when all are after).
  uint32_t j = uint32_t(std::upper_bound(mf->Cues, mf->Cues + mf->nCues, timecode,
                                         [](int64_t t, const Cue& c) { return t < c.Time; }) -
                        mf->Cues);
  // With cues at 0, 5 and 10 s and a time of 7 s the search gives index 2, and stepping back
  // selects the cue at 5 s.
  j = j ? j - 1 : 0;
  const uint32_t n = mf->nTracks;
  int64_t targets[kMaxTracks];
  bool hasTarget[kMaxTracks];
  try {
    mkv_SetTrackMask(mf, mf->trackMask);
    if (!(flags & kMkvSeekToPrevKeyFrame)) {
      for (uint32_t i = 0; i < n; ++i) {
        targets[i] = timecode;
        hasTarget[i] = true;
      }
    } else {
      // Each round reads from cue j up to the requested time and notes the latest key frame of
      // each track. If a track yielded only unusable frames before the time, its key frame lies
      // earlier, and the round repeats one cue back.
      for (;;) {
        bool marked[kMaxTracks];
        for (uint32_t i = 0; i < n; ++i) hasTarget[i] = marked[i] = false;
        EmptyQueues(mf);
        setReadPositionAtCue(mf, &mf->Cues[j]);
        for (bool reached = false; !reached;) {
          int r = fillQueues(mf, 0);
          if (r < 0 || r == 1) break;
          for (uint32_t i = 0; i < n; ++i) {
            Queue* q = &mf->Queues[i];
            while (q->head && q->head->Start < timecode) {
              QueueEntry* qe = QGet(q);
              // Later key frames overwrite earlier ones: with key frames at 4 and 6 s and a time
              // of 7 s the target ends as 6 s. A frame of unknown start carries only its block's
              // time, too inexact for a target.
              if ((qe->flags & kMkvFrameKey) && !(qe->flags & kMkvFrameUnknownStart)) {
                targets[i] = qe->Start;
                hasTarget[i] = true;
              } else {
                marked[i] = true;
              }
              QFree(mf, qe);
            }
            if (!q->head) continue;
            // One track reaching the time ends the round, so a sparse track, such as subtitles,
            // does not force reading on to its next frame.
            reached = true;
            bool audioAfter = mf->Tracks[i]->TrackType == kMkvTrackAudio && q->head->Start > timecode;
            if (!audioAfter && (q->head->flags & kMkvFrameKey) && !(q->head->flags & kMkvFrameUnknownStart)) {
              targets[i] = q->head->Start;
              hasTarget[i] = true;
            }
          }
        }
        bool again = false;
        for (uint32_t i = 0; i < n; ++i)
          if (unmasked(mf, i) && !hasTarget[i] && marked[i]) again = true;
        // A track with no frames at all before the time is not marked and causes no step back. Cue
        // 0 is the last resort, whatever was found there.
        if (!again || j == 0) break;
        --j;
      }
    }
    // Final pass: from the cue's cluster, drop what comes before each track's target.
    EmptyQueues(mf);
    // The search consumed the frames it examined, so the same cluster is read again to queue them.
    setReadPositionAtCue(mf, &mf->Cues[j]);
    unsigned int noTarget = 0;
    bool anyTarget = false;
    for (uint32_t i = 0; i < n; ++i) {
      if (hasTarget[i] && unmasked(mf, i))
        anyTarget = true;
      else
        noTarget |= 1u << i;
    }
    // With no target on any unmasked track nothing is read ahead, and the position simply stays at
    // the cue.
    while (anyTarget) {
      int r = fillQueues(mf, noTarget);
      if (r < 0 || r == 1) break;
      bool reached = false;
      for (uint32_t i = 0; i < n; ++i) {
        if (noTarget & (1u << i)) continue;
        Queue* q = &mf->Queues[i];
        while (q->head && q->head->Start < targets[i]) QFree(mf, QGet(q));
        if (q->head) reached = true;
      }
      if (reached) break;
    }
  } catch (const CMkvError&) {
    // Unlike the other handlers this one leaves the failed state alone, and the read position may
    // already have moved.
    return -1;
  }
  return 0;
}
