// The sample tables of one MP4 track and the position iterator over them.
//
// Cmp4streamSampleTableInfo holds the tables as the atom reader found them ('stco' or
// 'co64', 'stsc', 'stts', 'stsz', 'stss', 'ctts' and the first 'elst' entries), then
// FillCompleted completes them once: the sample count, regrouping of constant-size audio
// into packets (about 0.1 s each, or one per chunk), byte sizes of those packets, the
// key count. Durations stay in media time-scale units; times are computed from the
// cumulative media time (count x duration x 10^7 / time scale in 128-bit arithmetic), so
// long tracks do not drift.
//
// Times are presentation times in 100-ns units: decode time plus the composition offset
// of the sample ('ctts'), shifted by the first edit: minus its media time, plus the
// duration of empty edits in front of it.
//
// Smp4streamPos is a plain record copied by value (no heap) that walks the tables sample
// by sample. Its cursors are indices that never leave their arrays: the usable sample
// count is the smallest that every table covers (and at most kMaxEntries, so that a
// seek, which scans, stays bounded), and a position past it is invalid.
// A track without 'stss' has every sample a key sample.
//
// Plain objects owned by their track: no lock; the splitter serialises access.
#pragma once

#include <cstdint>
#include <vector>

// Saturating arithmetic on media times taken from files.
int64_t Mp4SatAdd(int64_t a, int64_t b);
int64_t Mp4SatMul(int64_t a, int64_t b);

struct Smp4stsc {
  uint32_t firstChunk;       // 0-based
  uint32_t samplesPerChunk;
};

struct Smp4stts {
  uint32_t count;
  int64_t duration;  // media time-scale units
};

struct Smp4ctts {
  uint32_t count;
  int32_t offset;  // media time-scale units
};

struct Smp4edit {
  int64_t segmentDuration;  // movie time-scale units
  int64_t mediaTime;        // media units; -1 for an empty edit
};

// What FillCompleted needs to know of its track.
struct Smp4trackFacts {
  bool audio = false;
  bool grouping = false;        // constant-size audio the reader marked for regrouping
  uint32_t timeScale = 0;       // media time scale
  uint32_t movieTimeScale = 0;  // for the edit list's segment durations
  uint32_t channels = 0;
  uint32_t samplesPerPacket = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
};

class Cmp4streamSampleTableInfo {
 public:
  // The largest table the reader keeps (entries of any one table), and the most samples
  // of a track (after regrouping).
  static constexpr uint32_t kMaxEntries = 16u << 20;

  std::vector<uint64_t> chunkOffsets;
  std::vector<Smp4stsc> sampleToChunk;  // plus one extra entry after FillCompleted
  std::vector<Smp4stts> timeToSample;
  std::vector<uint32_t> sampleSizes;    // empty when the constant size applies
  uint32_t constantSize = 0;
  std::vector<uint32_t> syncSamples;    // 0-based, ascending
  bool hasSyncTable = false;            // an 'stss' was read
  std::vector<Smp4ctts> compositionOffsets;
  std::vector<Smp4edit> edits;          // the first entries of 'elst'
  bool allKey = false;

  // Completed by FillCompleted:
  uint32_t timeScale = 0;
  int64_t totalDuration = 0;  // 100 ns
  uint32_t sampleCount = 0;   // samples every table covers
  uint32_t keyCount = 0;
  int64_t presentationShift = 0;  // media units added to every decode time

  bool HasTables() const { return !chunkOffsets.empty() && !timeToSample.empty() && !sampleToChunk.empty(); }
  void FillCompleted(Smp4trackFacts& facts);
  // Samples the chunk tables describe (at most 2^32 - 1); writes the number of chunks
  // into the extra sample-to-chunk entry.
  uint32_t GetSampleCount();
  // Sum of count x duration, media units.
  int64_t GetDuration() const;
  void UnionSamples(int64_t group);
  void AddST(int64_t duration, uint32_t count);

  // Media units to 100 ns, rounded down (128-bit intermediate); 0 for a time scale of 0.
  int64_t ToTime(int64_t units) const;
};

struct Smp4streamPos {
  const Cmp4streamSampleTableInfo* table = nullptr;
  int64_t decodeTime = 0;  // media units
  uint64_t offset = 0;
  uint32_t index = 0;
  uint32_t chunk = 0;
  uint32_t stsc = 0;
  uint32_t indexInChunk = 0;
  uint32_t stts = 0;
  uint32_t indexInStts = 0;
  uint32_t ctts = 0;
  uint32_t indexInCtts = 0;
  uint32_t sync = 0;

  Smp4streamPos() = default;
  explicit Smp4streamPos(const Cmp4streamSampleTableInfo* t) : table(t) { GotoBegin(); }

  void GotoBegin();
  bool IsValid() const { return table && index < table->sampleCount; }
  // Presentation time, 100 ns.
  int64_t GetTime() const;
  uint64_t GetOffset() const { return offset; }
  uint32_t GetSampleSize() const;
  // 100 ns.
  int64_t GetSampleDuration() const;
  bool IsSampleKey() const;
  bool CanSeek() const { return table && table->keyCount > 1; }
  bool GotoNextSample();

 private:
  // Moves the chunk cursor over chunks without samples; false past the last chunk.
  void SkipEmptyChunks();
};
