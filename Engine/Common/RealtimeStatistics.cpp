/*
 * Keeps blocks with their sizes, flags and times in a growing ring and turns the window they span
 * into frame rate, bit rate, flagged share and mean size. PutBlock picks the time, adds the
 * sample, then drops old ones; the readers work from running totals and do not walk the ring. A
 * second class measures the spread between stream and arrival times. The encoder controller feeds
 * six such windows with frame sizes and the quality in use, and derives the next quality from
 * them.
 */
#include "Engine/Common/RealtimeStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Common/VelmoraClock.h"

namespace {

bool IsSet(int64_t t) { return t != kVelmoraNoTime; }

int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- CRealtimeStatistics ----

CRealtimeStatistics::CRealtimeStatistics(const CRealtimeStatistics& other) { *this = other; }

CRealtimeStatistics& CRealtimeStatistics::operator=(const CRealtimeStatistics& other) {
  if (this == &other) return *this;
  // The whole ring is copied, unused slots too, so the head and tail indexes below fit the copy
  // unchanged.
  if (!m_samples.Copy(reinterpret_cast<const unsigned char*>(other.m_samples.GetPtr()),
                      other.m_samples.Count() * int(sizeof(SSample)))) {
    // No memory for the ring: keep the settings, start empty.
    m_samples.Clear();
    m_interval = other.m_interval;
    m_realtime = other.m_realtime;
    m_minLimit = other.m_minLimit;
    Clear();
    return *this;
  }
  m_interval = other.m_interval;
  m_head = other.m_head;
  m_tail = other.m_tail;
  m_count = other.m_count;
  m_total = other.m_total;
  m_flagged = other.m_flagged;
  m_first = other.m_first;
  m_last = other.m_last;
  m_realtime = other.m_realtime;
  m_minLimit = other.m_minLimit;
  m_lastBlock = other.m_lastBlock;
  return *this;
}

int64_t CRealtimeStatistics::GetIntervalMax() const {
  return m_interval > INT64_MAX / 4 ? INT64_MAX : (m_interval < INT64_MIN / 4 ? INT64_MIN : m_interval * 4);
}

void CRealtimeStatistics::Clear() {
  m_first = m_last = m_lastBlock = kVelmoraNoTime;
  m_head = m_tail = m_count = 0;
  m_total = 0;
  m_flagged = 0;
}

bool CRealtimeStatistics::IsStatistics() const { return IsSet(m_first) && IsSet(m_last) && m_last > m_first; }

void CRealtimeStatistics::PutBlock(int size, bool flag, int64_t time) {
  if (m_realtime)
    time = VelmoraGlobalTime();
  else if (!IsSet(time))
    time = m_lastBlock;
  if (!IsSet(time)) return;
  m_lastBlock = time;
  AddSample(size, flag, time);
  for (;;) {
    bool removed = false;
    // Age alone never leaves fewer than five samples, so a slow stream still has a window. The
    // 128-bit difference cannot overflow. At 25 blocks a second and a 4 s interval, 100 samples
    // remain over 40000000 units.
    if (IsSet(m_first) && IsSet(m_last) && __int128(m_last) - m_first > m_interval && m_count > 5) {
      RemoveSample();
      removed = true;
    }
    if (m_count > kMaxSamples) {
      RemoveSample();
      removed = true;
    }
    if (!removed) break;
  }
}

void CRealtimeStatistics::AddSample(int size, bool flag, int64_t time) {
  const int capacity = m_samples.Count();
  if (m_count >= capacity - 1) {
    // One slot stays free so that equal head and tail mean an empty ring. An empty ring gets 25
    // slots; later growth is by about half, so 24 samples held give 37.
    const int grown = (3 * std::max(m_count - 16, 0) + 48) / 2 + 1;
    if (!m_samples.Resize(grown)) return;  // no memory: the block is not counted
    if (m_head < m_tail) {
      // The ring had wrapped: its upper part moves to the end of the enlarged ring.
      const int upper = capacity - m_tail;
      // The two ranges can overlap, hence memmove. With 25 slots, tail 10 and a growth to 37,
      // slots 10 to 24 move to 22 to 36 and the tail becomes 22.
      std::memmove(m_samples.GetPtr() + (grown - upper), m_samples.GetPtr() + m_tail, size_t(upper) * sizeof(SSample));
      m_tail = grown - upper;
    }
  }
  m_samples[m_head] = SSample{time, size, flag ? 1 : 0};
  m_last = time;
  if (!IsSet(m_first)) m_first = time;
  m_head = GetNextNumber(m_head);
  m_total += size;
  ++m_count;
  m_flagged += flag ? 1 : 0;
}

void CRealtimeStatistics::RemoveSample() {
  if (m_count <= 0) return;
  const SSample& s = m_samples[m_tail];
  m_total -= s.size;
  m_flagged -= s.flag;
  // The window starts at the time of the sample just dropped, not at the oldest one held. The n
  // samples left then stand for n gaps between blocks, which makes count divided by span the true
  // rate.
  m_first = s.time;
  m_tail = GetNextNumber(m_tail);
  --m_count;
}

void CRealtimeStatistics::GetStatistics(fixpoint<8>* fps, int* bitrate, fixpoint<8>* flaggedShare, bool limit,
                                        int* meanBits) const {
  // With realtime on the window ends now, so the rates of a stalled stream sink as time passes.
  int64_t end = m_realtime ? VelmoraGlobalTime() : m_lastBlock;
  if (limit && IsSet(m_last) && IsSet(end)) {
    const __int128 gap = __int128(end) - m_last;
    // A last sample less than a quarter interval away (1 s of 4 s) ends the window itself, which
    // keeps the rates from dipping between blocks.
    if ((gap < 0 ? -gap : gap) < (m_interval >> 2)) end = m_last;
  }
  int64_t span = 0;
  if (IsSet(end) && IsSet(m_first)) span = int64_t(uint64_t(end) - uint64_t(m_first));
  const int64_t lower = m_minLimit ? (m_interval >> 2) : 0;
  int64_t ms = 0;
  // Outside the limits ms stays 0, and both rates below then come out as 0. A span of 10000 units
  // is 1 ms.
  if (!limit || (span > lower && span < GetIntervalMax())) ms = std::min<int64_t>(span / 10000, INT32_MAX);

  if (fps) {
    int64_t v = 0;
    if (ms >= 1) {
      int64_t c = m_count;
      int shifts = 0;
      // Halving keeps c * 256000 within 31 bits; the shift puts the factor back. 50000 samples in
      // 4000 ms become 6250 with 3 shifts: 400000 << 3 = 3200000, or 12500 per second.
      while (c > 8388) {
        c /= 2;
        ++shifts;
      }
      v = (c * 256000 / ms) << shifts;
    }
    *fps = fixpoint<8>(ClampToInt32(v));
  }
  if (flaggedShare) *flaggedShare = fixpoint<8>(m_count < 1 ? 0 : int32_t(int64_t(m_flagged) * 256 / m_count));
  if (bitrate) {
    int64_t v = 0;
    if (ms >= 1) v = std::min<int64_t>(BaseMulFractionDLong(m_total, 8000, int(ms)), INT32_MAX);
    *bitrate = ClampToInt32(v);
  }
  if (meanBits) *meanBits = m_count < 1 ? 0 : ClampToInt32(m_total * 8 / m_count);
}

bool CRealtimeStatistics::CheckBitPS(int minimum) const {
  int bitrate = 0;
  GetStatistics(nullptr, &bitrate, nullptr, true, nullptr);
  return bitrate >= minimum;
}

bool CRealtimeStatistics::CheckFPS(fixpoint<8> minimum) const {
  fixpoint<8> fps;
  GetStatistics(&fps, nullptr, nullptr, true, nullptr);
  return fps.raw >= minimum.raw;
}

void CRealtimeStatistics::GetStatistics(CStrBufBase& fpsText, CStrBufBase& rateText, int& unit, bool limit) const {
  fixpoint<8> fps;
  int bitrate = 0;
  GetStatistics(&fps, &bitrate, nullptr, limit, nullptr);
  // Whole frames and one decimal, rounded by 12/256 (about 0.05).
  const int64_t f = int64_t(fps.raw) + 12;
  fpsText.AddFormat(u"%d.%d", int(f / 256), int(f * 10 / 256 - (f / 256) * 10));
  int shown;
  // The unit changes only once the scaled number reaches 10: 10240 shows as 10 with unit 1024.
  // Adding half a unit rounds to the nearest.
  if (bitrate <= 10239) {
    shown = bitrate;
    unit = 1;
  } else if (bitrate > 10485759) {
    shown = int((int64_t(bitrate) + 524288) / 1048576);
    unit = 1048576;
  } else {
    shown = (bitrate + 512) / 1024;
    unit = 1024;
  }
  rateText.AddFormat(u"%d", shown);
}

void CRealtimeStatistics::GetStatistics(CStrBufBase& out, bool limit) const {
  int bitrate = 0;
  GetStatistics(nullptr, &bitrate, nullptr, limit, nullptr);
  if (bitrate == 0) return;
  CStackBuf<32> fpsText, rateText;
  int unit = 1;
  GetStatistics(fpsText, rateText, unit, limit);
  const char16_t* letter = unit == 1024 ? u"k" : (unit == 1048576 ? u"m" : u"");
  out.AddFormat(u"fps: %ls %lsbps: %ls", fpsText.GetNTPtr(), letter, rateText.GetNTPtr());
}

VUString CRealtimeStatistics::GetStatistics() const {
  CHeapBuf out;
  GetStatistics(out, true);
  return out.ToString();
}

// ---- CRealtimeStatisticsJitter ----

void CRealtimeStatisticsJitter::PutTime(int64_t streamTime) {
  const int64_t now = VelmoraGlobalTime();
  m_entries.Add(SEntry{streamTime, now});
  const int64_t oldest = int64_t(uint64_t(now) - uint64_t(m_interval));
  int drop = 0;
  while (drop < m_entries.Count() && m_entries[drop].arrival < oldest) ++drop;
  if (drop > 0) m_entries.DeleteAt(0, drop);
  m_jitter = kVelmoraNoTime;
}

int64_t CRealtimeStatisticsJitter::GetJitter() {
  if (!IsSet(m_jitter) && m_entries.Count() >= 1) {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const SEntry& e : m_entries) {
      // A constant offset between the two clocks cancels out in hi - lo. Differences of -1000000,
      // -1100000 and -1000000 give 100000, or 10 ms.
      const int64_t d = int64_t(uint64_t(e.stream) - uint64_t(e.arrival));
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    if (lo < hi) m_jitter = int64_t(uint64_t(hi) - uint64_t(lo));
  }
  return IsSet(m_jitter) ? m_jitter : 0;
}

// ---- SEncoderStatistics ----

namespace {

struct SQualityRow {
  double pixelRate;
  int low;
  int high;
};

// Rows must rise in pixelRate: DefaultQuality takes the first row that reaches the load and blends
// it with the row before.
constexpr SQualityRow kQualityTables[2][6] = {
    {{253440, 25, 410}, {878592, 30, 620}, {1920000, 50, 900}, {7680000, 200, 3000}, {30720000, 600, 10000},
     {34830000, 900, 12000}},
    {{253440, 6, 400}, {878592, 10, 600}, {1920000, 12, 800}, {7680000, 48, 3000}, {30720000, 300, 10000},
     {34830000, 500, 12000}},
};

constexpr int64_t kHalfSecond = 5000000;
constexpr int64_t kFourSeconds = 40000000;
constexpr int64_t kMinute = 600000000;
constexpr int64_t kOneDay = INT64_C(864000000000);

// The windows run on the times the caller passes, not on the clock, and give rates from the first
// millisecond since the lower limit is off.
void SetUpWindow(CRealtimeStatistics& w, int64_t interval) {
  w.Clear();
  w.SetRealtime(false);
  w.DisableMinLimit(true);
  w.SetTimeInterval(interval);
}

int Bitrate(const CRealtimeStatistics& w) {
  int bps = 0;
  w.GetStatistics(nullptr, &bps, nullptr, true, nullptr);
  return bps;
}

// The quality a window of e = sqrt(quality) * 1000 values stands for: its mean bits per
// sample is 8 times the mean of e.
double WindowQuality(const CRealtimeStatistics& w) {
  int mean = 0;
  w.GetStatistics(nullptr, nullptr, nullptr, true, &mean);
  // Undoes the scaling: quality 0.25 is stored as e = 500, read as mean 4000, and 4000 * 4000 /
  // 64000000 is 0.25 again.
  return double(mean) * mean / 64000 / 1000;
}

}  // namespace

SEncoderStatistics& SEncoderStatistics::operator=(const SEncoderStatistics& other) {
  if (this != &other) Init(other.m_width, other.m_height, other.m_fps, other.m_kbps, other.m_tableSet, other.m_mode);
  return *this;
}

void SEncoderStatistics::Init(int width, int height, int fps, int kbps, int tableSet, int mode) {
  m_width = width;
  m_height = height;
  m_fps = fps;
  m_kbps = kbps;
  m_tableSet = tableSet;
  m_mode = mode;
  m_firstUpdate = true;
  m_quality = m_defaultQuality = DefaultQuality(width, height, fps, kbps, tableSet);
  SetUpWindow(m_size05, kHalfSecond);
  SetUpWindow(m_quality05, kHalfSecond);
  SetUpWindow(m_size4, kFourSeconds);
  SetUpWindow(m_quality4, kFourSeconds);
  SetUpWindow(m_size60, kMinute);
  SetUpWindow(m_quality60, kMinute);
  m_rateAll = m_rate60 = m_rate4 = m_rate05 = 0;
  ResetAccumulators();
}

void SEncoderStatistics::ResetAccumulators() {
  m_first = m_last = kVelmoraNoTime;
  m_totalBytes = 0;
  m_pending = 0;
  m_updates = 0;
  m_qualitySum = 0;
}

void SEncoderStatistics::Reset() { ResetAccumulators(); }

int SEncoderStatistics::GetCurrBitrate() const { return Bitrate(m_size4); }

double SEncoderStatistics::DefaultQuality(int width, int height, int fps, int kbps, int tableSet) {
  // The frame rate counts by its square root: 100 fps doubles the load of 25 rather than
  // quadrupling it. Zero fps is taken as 25.
  const double p = double(width) * height * 25 * std::sqrt((fps != 0 ? fps : 25) / 25.0);
  const SQualityRow* rows = kQualityTables[tableSet == 1 ? 1 : 0];
  int low = 0, high = 0;
  // 320 x 240 at 25 fps is a load of 1920000 and lands on the third row: low 50, high 900. A load
  // above the last row leaves both at 0, so any positive kbps gives 1.
  for (int i = 0; i < 6; ++i) {
    if (rows[i].pixelRate >= p) {
      if (i == 0) {
        low = rows[0].low;
        high = rows[0].high;
      } else {
        const double r = (rows[i].pixelRate - p) / (rows[i].pixelRate - rows[i - 1].pixelRate);
        low = int(rows[i].low * (1 - r) + rows[i - 1].low * r);
        high = int(rows[i].high * (1 - r) + rows[i - 1].high * r);
      }
      break;
    }
  }
  if (kbps < low) return 0;
  if (kbps > high) return 1;
  // The middle lies a third of the way up the range and stands for 0.5. For 50 and 900 it is 333,
  // so 300 kbps gives 250 * 0.5 / 283, about 0.44.
  const int mid = (high + 2 * low) / 3;
  if (kbps > mid) return (kbps - mid) * 0.5 / (high - mid) + 0.5;
  if (mid == low) return 0.5;  // an empty range (no table row): the middle
  return (kbps - low) * 0.5 / (mid - low);
}

double SEncoderStatistics::CountQuality(double bps, double quality) const {
  // Without a usable measurement the current quality is returned, so that window pulls towards no
  // change.
  if (bps <= 0 || quality <= 0 || m_kbps <= 0) return m_quality;
  const double k = bps / (double(m_kbps) * 1024);
  // Overshoot cuts harder than undershoot raises: at twice the target 0.8 falls to 0.2, at a
  // quarter of it 0.4 rises to 0.8. The result may exceed 1; UpdateStatistics clamps it.
  const double q = k > 1 ? quality / (k * k) : quality / std::sqrt(k);
  return std::max(q, 0.01);
}

VUString SEncoderStatistics::GetComments() const {
  CHeapBuf out;
  out.AddFormat(u"Quality: %i%% ", int(m_quality * 100));
  out.AddFormat(u"Bitrates: need(%i), all(%i), 60(%i), 4(%i), 0.5(%i) ", m_kbps, int(m_rateAll / 1024),
                int(m_rate60 / 1024), int(m_rate4 / 1024), int(m_rate05 / 1024));
  out.AddFormat(u"Mode: %ls", m_mode == kStrong ? u"strong" : (m_mode == kNormal ? u"normal" : u"soft"));
  return out.ToString();
}

// Meant to be called once per encoded frame, in time order: the quality recorded with the frame is
// the one in force before this call.
void SEncoderStatistics::UpdateStatistics(int64_t time, int size, bool) {
  if (m_firstUpdate) {
    // Six seconds at the target rate, so that the first frames are not judged alone.
    const int prefill = int(std::clamp<int64_t>(int64_t(m_kbps) * 5, 0, INT32_MAX));
    for (int n = 149; n >= 0; --n) {
      const int64_t t = int64_t(uint64_t(time) - uint64_t(n) * 400000);
      m_size05.PutBlock(prefill, false, t);
      m_size4.PutBlock(prefill, false, t);
      m_size60.PutBlock(prefill, false, t);
    }
    m_firstUpdate = false;
  }
  const int e = int(std::sqrt(m_quality) * 1000);
  m_size05.PutBlock(size, false, time);
  m_size4.PutBlock(size, false, time);
  m_size60.PutBlock(size, false, time);
  m_quality05.PutBlock(e, false, time);
  m_quality4.PutBlock(e, false, time);
  m_quality60.PutBlock(e, false, time);

  const int r05 = Bitrate(m_size05), r4 = Bitrate(m_size4), r60 = Bitrate(m_size60);
  const double q05 = WindowQuality(m_quality05), q4 = WindowQuality(m_quality4), q60 = WindowQuality(m_quality60);

  m_last = time;
  // A frame's bytes enter the total only when the next frame arrives, because the time since
  // m_first does not yet cover the newest frame. Frames of 5000 bytes at 0, 40 and 80 ms count as
  // 10000 bytes over 80 ms.
  m_totalBytes += m_pending;
  m_pending = size;
  if (IsSet(m_first)) {
    ++m_updates;
    m_qualitySum += e;
  } else {
    m_first = time;
  }

  double rateAll = 0;
  if (IsSet(m_first) && time > m_first) {
    const double r = double(m_totalBytes) * 8 * 10000000 / double(__int128(time) - m_first);
    if (r < 2147483647.0) rateAll = r;
  }
  double qualityAll = 0;
  if (m_qualitySum > 0 && m_updates > 0) {
    const double meanE = m_qualitySum / double(m_updates);
    qualityAll = meanE * meanE / 1000 / 1000;
  }

  m_rateAll = rateAll;
  m_rate60 = r60;
  m_rate4 = r4;
  m_rate05 = r05;
  const double c05 = CountQuality(r05, q05), c4 = CountQuality(r4, q4), c60 = CountQuality(r60, q60),
               cAll = CountQuality(rateAll, qualityAll);

  double q = m_quality;
  switch (m_mode) {
    case kStrong: q = 0.1 * c05 + 0.5 * c60 + 0.2 * cAll + 0.2 * c4; break;
    case kNormal: q = 0.2 * c05 + 0.5 * c4 + 0.1 * cAll + 0.2 * c60; break;
    case kSoft: q = 0.15 * c05 + 0.8 * c4 + 0.075 * cAll + 0.075 * c60; break;
    default: break;
  }
  // The floor also lifts a start quality of 0, which CountQuality would otherwise hand back
  // unchanged each time.
  m_quality = std::clamp(q, 0.01, 1.0);

  if (IsSet(m_first) && __int128(time) - m_first > kOneDay) ResetAccumulators();
}
