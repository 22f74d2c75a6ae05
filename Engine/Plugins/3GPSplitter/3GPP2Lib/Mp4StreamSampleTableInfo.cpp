/*
 * Turns the raw sample tables of a track into a consistent set and walks it sample by sample.
 * FillCompleted orders and closes the chunk runs, may merge constant-size audio into larger
 * packets through UnionSamples, then fixes the sample count, the key count and the shift from the
 * edits. Smp4streamPos reads those results through a pointer, so the tables must be completed
 * first and must stay in place while positions use them. Each step of a position moves its chunk,
 * duration, composition and key cursors together.
 */
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4StreamSampleTableInfo.h"

#include <algorithm>

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kMaxSamplesPerTenth = 1000000;

// a * b / c rounded down, for c > 0.
int64_t MulDivFloor(int64_t a, int64_t b, int64_t c) {
  const __int128 p = __int128(a) * b;
  __int128 q = p / c;
  // Division cuts toward zero, so a negative inexact quotient is lowered by one: -1 x 10000000 / 3
  // gives -3333334, not -3333333.
  if ((p % c != 0) && ((p < 0) != (c < 0))) --q;
  if (q > INT64_MAX) return INT64_MAX;
  if (q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}

}  // namespace

// Media times come from outside: sums and products saturate instead of overflowing.
int64_t Mp4SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

int64_t Mp4SatMul(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

int64_t Cmp4streamSampleTableInfo::ToTime(int64_t units) const {
  return timeScale ? MulDivFloor(units, kUnitsPerSecond, timeScale) : 0;
}

uint32_t Cmp4streamSampleTableInfo::GetSampleCount() {
  if (sampleToChunk.empty()) return 0;
  const uint32_t chunks = uint32_t(chunkOffsets.size());
  // The last entry must already be the closing one, since its first chunk is overwritten here.
  sampleToChunk.back().firstChunk = chunks;
  uint64_t total = 0;
  for (size_t i = 0; i + 1 < sampleToChunk.size(); ++i) {
    const uint32_t first = sampleToChunk[i].firstChunk;
    const uint32_t next = sampleToChunk[i + 1].firstChunk;
    // An entry rules the chunks up to the next entry's first: {0, 3}, {2, 1} and a close at 5 give
    // 2 x 3 + 3 x 1 = 9 samples.
    if (next > first) total += uint64_t(next - first) * sampleToChunk[i].samplesPerChunk;
    if (total >= UINT32_MAX) break;
  }
  return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

int64_t Cmp4streamSampleTableInfo::GetDuration() const {
  int64_t total = 0;
  for (const Smp4stts& e : timeToSample) total = Mp4SatAdd(total, Mp4SatMul(e.count, e.duration));
  return total;
}

void Cmp4streamSampleTableInfo::AddST(int64_t duration, uint32_t count) {
  if (count == 0) return;
  if (!timeToSample.empty() && timeToSample.back().duration == duration &&
      timeToSample.back().count <= UINT32_MAX - count) {
    timeToSample.back().count += count;
    return;
  }
  timeToSample.push_back(Smp4stts{count, duration});
}

// Merges runs of group samples into one; a negative group asks for one sample per chunk. The time
// entries are rebuilt before the chunk counts change, because the rebuild reads the old
// samplesPerChunk.
void Cmp4streamSampleTableInfo::UnionSamples(int64_t group) {
  // The real entries (the last one is the extra entry that closes the table).
  const size_t entries = sampleToChunk.empty() ? 0 : sampleToChunk.size() - 1;
  if (entries == 0 || timeToSample.empty()) return;
  if (group <= 0 && constantSize > 0) {
    bool same = true;
    for (size_t i = 1; i < entries; ++i) same = same && sampleToChunk[i].samplesPerChunk == sampleToChunk[0].samplesPerChunk;
    // With a constant size of 1 and 1024 samples in each chunk, group becomes 1024: a chunk is
    // still one packet, but no size table is needed.
    if (same) group = sampleToChunk[0].samplesPerChunk / constantSize;
  }
  if (group == 0) return;

  const std::vector<Smp4stts> old = std::move(timeToSample);
  timeToSample.clear();
  const uint32_t chunks = uint32_t(chunkOffsets.size());
  size_t o = 0;
  int64_t remaining = old[0].count;
  size_t s = 0;
  for (uint32_t k = 0; k < chunks && s < entries && o < old.size(); ++k) {
    while (s + 1 < entries && k >= sampleToChunk[s + 1].firstChunk) ++s;
    const int64_t n = sampleToChunk[s].samplesPerChunk;
    const int64_t d = old[o].duration;
    if (group < 0) {
      AddST(Mp4SatMul(n, d), 1);
    } else if (n > 0) {
      const int64_t q = n / group;
      const int64_t r = n % group;
      if (r == 0) {
        AddST(Mp4SatMul(group, d), uint32_t(q));
      } else if (q > 0) {
        // The remainder is timed into the chunk's last packet: 1000 samples in groups of 300 give
        // two durations of 300 samples and one of 400.
        AddST(Mp4SatMul(group, d), uint32_t(q - 1));
        AddST(Mp4SatMul(group + r, d), 1);
      } else {
        AddST(Mp4SatMul(r, d), 1);
      }
    }
    remaining -= n;
    if (remaining <= 0 && ++o < old.size()) remaining = old[o].count;
  }

  if (group < 0) {
    // Each chunk becomes one sample; its size is the chunk's count of audio samples
    // until FillCompleted turns it into bytes.
    sampleSizes.assign(chunks, 0);
    size_t e = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
      while (e + 1 < entries && k >= sampleToChunk[e + 1].firstChunk) ++e;
      sampleSizes[k] = sampleToChunk[e].samplesPerChunk;
    }
    for (size_t i = 0; i < entries; ++i) sampleToChunk[i].samplesPerChunk = 1;
  } else {
    constantSize = uint32_t(std::min<uint64_t>(uint64_t(constantSize) * uint64_t(group), UINT32_MAX));
    for (size_t i = 0; i < entries; ++i) sampleToChunk[i].samplesPerChunk = uint32_t(sampleToChunk[i].samplesPerChunk / group);
  }
}

// Must run once: each run adds a closing entry, and a constant size could be scaled again. The
// time scale is set first because ToTime divides by it.
void Cmp4streamSampleTableInfo::FillCompleted(Smp4trackFacts& facts) {
  timeScale = facts.timeScale;
  // First chunks ascending and inside the chunk table (the first entry starts at the
  // first chunk), then the extra closing entry.
  const uint32_t chunks = uint32_t(chunkOffsets.size());
  if (!sampleToChunk.empty()) sampleToChunk[0].firstChunk = 0;
  uint32_t floor = 0;
  for (Smp4stsc& e : sampleToChunk) {
    // First chunks 0, 4, 2 become 0, 4, 4, so the second entry covers no chunk and the third rules
    // from chunk 4.
    e.firstChunk = std::min(std::max(e.firstChunk, floor), chunks);
    floor = e.firstChunk;
  }
  sampleToChunk.push_back(Smp4stsc{chunks, 0});
  uint32_t count = GetSampleCount();

  const bool noSizes = sampleSizes.empty();
  if (facts.audio && noSizes) {
    int64_t group = 1;
    if (constantSize == 1) {
      // The grouping is decided on durations converted one by one (as 100-ns values
      // rounded down), as it always was; the times themselves stay exact.
      int64_t total = 0;
      for (const Smp4stts& e : timeToSample) total = Mp4SatAdd(total, Mp4SatMul(e.count, ToTime(e.duration)));
      const int64_t b = sampleToChunk[0].samplesPerChunk;
      // Samples per 0.1 s: 80000 samples lasting 10 s give 80000 x 1000000 / 100000000 = 800.
      int64_t a = total > 0 ? int64_t(count) * 1000000 / total : 0;
      // Above a million samples per 0.1 s the table is nonsense: one packet per chunk.
      if (a <= 0 || a > kMaxSamplesPerTenth) {
        group = -1;
      } else {
        if (b % a != 0) {
          // Takes the largest divisor of the chunk's count near the 0.1 s figure, so packets fill
          // the chunk exactly: for a = 800 and b = 10240 the search runs from 1066 down and stops
          // at 1024.
          for (int64_t i = 4 * a / 3; i > 3 * a / 4; --i) {
            if (i > 0 && b % i == 0) {
              a = i;
              break;
            }
          }
        }
        // At least ten packets must fit the first chunk: 10240 / 1024 = 10 keeps the group of
        // 1024, while 2048 / 1024 = 2 falls back to -1.
        group = b % a == 0 && b / a >= 10 ? a : -1;
      }
    } else if (facts.grouping) {
      group = -1;
    }
    if (group > 1 || group == -1) {
      UnionSamples(group);
      count = GetSampleCount();
    }
    // Sizes in audio samples (or frames) become bytes.
    if (facts.channels > 0) {
      if (facts.bytesPerFrame == 0 && facts.bytesPerPacket != 0) facts.bytesPerFrame = facts.channels * facts.bytesPerPacket;
      if (facts.bytesPerPacket == 0 && facts.bytesPerFrame != 0) facts.bytesPerPacket = facts.bytesPerFrame / facts.channels;
    }
    if (facts.samplesPerPacket && facts.bytesPerFrame) {
      auto scale = [&](uint32_t v) {
        // 1024 samples at 68 bytes per frame and 64 samples per packet make 1024 x 68 / 64 = 1088
        // bytes.
        return uint32_t(std::min<uint64_t>(uint64_t(v) * facts.bytesPerFrame / facts.samplesPerPacket, UINT32_MAX));
      };
      if (!sampleSizes.empty()) {
        for (uint32_t& v : sampleSizes) v = scale(v);
      } else {
        constantSize = scale(constantSize);
      }
    }
  }

  // Only the samples every table covers are used.
  uint64_t timed = 0;
  for (const Smp4stts& e : timeToSample) timed += e.count;
  uint64_t usable = std::min<uint64_t>(count, timed);
  if (!sampleSizes.empty()) usable = std::min<uint64_t>(usable, sampleSizes.size());
  sampleCount = uint32_t(std::min<uint64_t>(usable, kMaxEntries));
  totalDuration = ToTime(GetDuration());

  // A track without a sync-sample table has every sample a key sample.
  if (!hasSyncTable) allKey = true;
  if (allKey) {
    keyCount = sampleCount;
  } else {
    keyCount = uint32_t(std::count_if(syncSamples.begin(), syncSamples.end(),
                                      [&](uint32_t s) { return s < sampleCount; }));
  }

  // The first edit: empty edits delay the track, a media time skips into it.
  presentationShift = 0;
  int64_t empty = 0;
  for (const Smp4edit& e : edits) {
    if (e.mediaTime == -1) {
      // Segment durations go from movie to media units: an empty edit of 500 at 1000 per second is
      // 4000 at 8000 per second, and a following media time of 1024 leaves a shift of 2976.
      if (facts.movieTimeScale) empty = Mp4SatAdd(empty, MulDivFloor(e.segmentDuration, timeScale, facts.movieTimeScale));
      continue;
    }
    // INT64_MIN has no positive counterpart, so it is replaced rather than negated. Edits after
    // this one are not looked at.
    presentationShift = Mp4SatAdd(empty, e.mediaTime == INT64_MIN ? INT64_MAX : -e.mediaTime);
    break;
  }
}

// Leaves chunk on the nearest one with samples, at or after the current, and stsc on its entry;
// when none is left, chunk ends at the chunk count.
void Smp4streamPos::SkipEmptyChunks() {
  const auto& stscTable = table->sampleToChunk;
  const uint32_t chunks = uint32_t(table->chunkOffsets.size());
  while (chunk < chunks) {
    while (stsc + 1 < stscTable.size() && chunk >= stscTable[stsc + 1].firstChunk) ++stsc;
    if (stsc < stscTable.size() && stscTable[stsc].samplesPerChunk > 0) return;
    ++chunk;
  }
}

void Smp4streamPos::GotoBegin() {
  const Cmp4streamSampleTableInfo* t = table;
  *this = Smp4streamPos();
  table = t;
  if (!table) return;
  if (!table->sampleToChunk.empty()) SkipEmptyChunks();
  offset = chunk < table->chunkOffsets.size() ? table->chunkOffsets[chunk] : 0;
  while (stts < table->timeToSample.size() && table->timeToSample[stts].count == 0) ++stts;
  while (ctts < table->compositionOffsets.size() && table->compositionOffsets[ctts].count == 0) ++ctts;
}

int64_t Smp4streamPos::GetTime() const {
  if (!table) return 0;
  const int64_t composition =
      ctts < table->compositionOffsets.size() ? table->compositionOffsets[ctts].offset : 0;
  return table->ToTime(Mp4SatAdd(Mp4SatAdd(decodeTime, composition), table->presentationShift));
}

uint32_t Smp4streamPos::GetSampleSize() const {
  if (!table) return 0;
  if (table->sampleSizes.empty()) return table->constantSize;
  return index < table->sampleSizes.size() ? table->sampleSizes[index] : 0;
}

int64_t Smp4streamPos::GetSampleDuration() const {
  if (!table || stts >= table->timeToSample.size()) return 0;
  return table->ToTime(table->timeToSample[stts].duration);
}

bool Smp4streamPos::IsSampleKey() const {
  if (!table) return false;
  // Sample 0 counts as a key sample even when the sync table does not list it.
  if (table->allKey || index == 0) return true;
  return sync < table->syncSamples.size() && table->syncSamples[sync] == index;
}

bool Smp4streamPos::GotoNextSample() {
  if (!IsValid()) return false;
  // Duration and size belong to the sample being left, so both are used before index moves.
  if (stts < table->timeToSample.size()) decodeTime = Mp4SatAdd(decodeTime, table->timeToSample[stts].duration);
  offset += GetSampleSize();
  ++index;
  if (++indexInChunk >= table->sampleToChunk[stsc].samplesPerChunk) {
    indexInChunk = 0;
    ++chunk;
    SkipEmptyChunks();
    // Samples lie back to back within a chunk; a new chunk starts at its own table offset, which
    // replaces the running sum.
    if (chunk < table->chunkOffsets.size()) offset = table->chunkOffsets[chunk];
  }
  if (stts < table->timeToSample.size() && ++indexInStts >= table->timeToSample[stts].count) {
    indexInStts = 0;
    ++stts;
    while (stts < table->timeToSample.size() && table->timeToSample[stts].count == 0) ++stts;
  }
  if (ctts < table->compositionOffsets.size() && ++indexInCtts >= table->compositionOffsets[ctts].count) {
    indexInCtts = 0;
    ++ctts;
    while (ctts < table->compositionOffsets.size() && table->compositionOffsets[ctts].count == 0) ++ctts;
  }
  while (sync < table->syncSamples.size() && table->syncSamples[sync] < index) ++sync;
  return IsValid();
}
