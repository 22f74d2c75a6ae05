// Measurements of a stream as it passes, and an average-bitrate controller built on them.
//
// CRealtimeStatistics: each block (a frame or a packet) is put in with its size, a flag
// and a time; the object answers frames per second, bits per second, the share of
// flagged blocks and the mean block size over a sliding window of time (4 s by default)
// and renders them as the statistics line ("fps: 25.0 kbps: 1200").
// CRealtimeStatisticsJitter: the spread between stream times and arrival times.
// SEncoderStatistics: the quality a video encoder should use to meet a target bitrate.
//
// Plain classes owned by value; no locking: the owner serialises the calls. Times are
// engine units (100 ns); with realtime on (the default) sample times and the window end
// come from the engine clock (VelmoraGlobalTime).
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraString.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraNumeric.h"

class CRealtimeStatistics {
 public:
  // At most this many samples are held; older ones are dropped.
  static constexpr int kMaxSamples = 50000;

  CRealtimeStatistics() = default;
  CRealtimeStatistics(const CRealtimeStatistics& other);
  CRealtimeStatistics& operator=(const CRealtimeStatistics& other);

  void SetTimeInterval(int64_t t) { m_interval = t; }
  int64_t GetTimeInterval() const { return m_interval; }
  int64_t GetIntervalMin() const { return m_interval >> 2; }
  int64_t GetIntervalMax() const;
  void SetRealtime(bool realtime) { m_realtime = realtime; }
  void DisableMinLimit(bool disable) { m_minLimit = !disable; }

  // Forgets every sample (the ring keeps its capacity).
  void Clear();
  // The window has a start and a newest sample after it.
  bool IsStatistics() const;
  // One block. With realtime on the time is the engine clock's; otherwise an unset time
  // (kVelmoraNoTime) stands for the previous block's, and is ignored before any block.
  void PutBlock(int size, bool flag, int64_t time = kVelmoraNoTime);

  // Any pointer may be null. fps and flaggedShare are fixpoint<8> (256 = 1 per second,
  // or all blocks); bitrate in bits per second; meanBits per block. With limit, a window
  // spanning less than a quarter of the interval (unless the minimum limit is disabled)
  // or four intervals or more gives 0 rates.
  void GetStatistics(fixpoint<8>* fps, int* bitrate, fixpoint<8>* flaggedShare, bool limit, int* meanBits) const;
  // Text forms. Appends the frames per second with one decimal ("25.5") to fpsText and
  // the bitrate in the unit it stores (1, 1024 or 1048576) to rateText.
  void GetStatistics(CStrBufBase& fpsText, CStrBufBase& rateText, int& unit, bool limit) const;
  // Appends "fps: 25.0 kbps: 1200" (nothing while the bitrate is 0).
  void GetStatistics(CStrBufBase& out, bool limit) const;
  // The text of GetStatistics(out, true) as a new string.
  VUString GetStatistics() const;

  bool CheckBitPS(int minimum) const;
  bool CheckFPS(fixpoint<8> minimum) const;

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_samples.Count(); }

 private:
  struct SSample {
    int64_t time;
    int32_t size;
    int32_t flag;
  };
  static_assert(sizeof(SSample) == 16);

  void AddSample(int size, bool flag, int64_t time);
  void RemoveSample();
  int GetNextNumber(int i) const { return i + 1 >= m_samples.Count() ? 0 : i + 1; }

  int64_t m_interval = 40000000;
  velmora::CLiteArray<SSample> m_samples{0, velmora::kLiteKeepBelow2MiB};  // the ring
  int32_t m_head = 0;   // next write
  int32_t m_tail = 0;   // oldest sample
  int32_t m_count = 0;  // samples held
  int64_t m_total = 0;  // sum of the sizes held (64 bits: large blocks cannot wrap it)
  int32_t m_flagged = 0;
  int64_t m_first = kVelmoraNoTime;  // start of the window
  int64_t m_last = kVelmoraNoTime;   // newest sample
  bool m_realtime = true;
  bool m_minLimit = true;
  int64_t m_lastBlock = kVelmoraNoTime;
};

class CRealtimeStatisticsJitter {
 public:
  CRealtimeStatisticsJitter() = default;
  CRealtimeStatisticsJitter(const CRealtimeStatisticsJitter&) = delete;
  CRealtimeStatisticsJitter& operator=(const CRealtimeStatisticsJitter&) = delete;

  void SetTimeInterval(int64_t t) { m_interval = t; }
  // Records a stream time with its arrival time (now) and forgets arrivals older than
  // the interval.
  void PutTime(int64_t streamTime);
  // Largest minus smallest (stream time - arrival time) over the window; 0 when they
  // are all equal or nothing is held.
  int64_t GetJitter();

 private:
  struct SEntry {
    int64_t stream;
    int64_t arrival;
  };

  int64_t m_interval = 40000000;
  int64_t m_jitter = kVelmoraNoTime;  // cached
  velmora::CLiteArray<SEntry> m_entries{0, velmora::kLiteKeepBelow2MiB};
};

// Average-bitrate controller: the quality (0.01 to 1) to encode the next frame at.
// Nothing in the application creates one.
struct SEncoderStatistics {
  enum EXTranscodeVideoEncABR { kStrong = 0, kNormal = 1, kSoft = 2 };

  SEncoderStatistics() { Init(320, 240, 25, 300, 0, 1); }
  SEncoderStatistics(int width, int height, int fps, int kbps, int tableSet, int mode) {
    Init(width, height, fps, kbps, tableSet, mode);
  }
  SEncoderStatistics(const SEncoderStatistics& other) { *this = other; }
  // Copies the six parameters and starts afresh.
  SEncoderStatistics& operator=(const SEncoderStatistics& other);

  void Init(int width, int height, int fps, int kbps, int tableSet, int mode);
  void RTSetBitrate(int bps) { m_kbps = bps / 1000; }
  int RTGetBitrate() const { return m_kbps * 1000; }
  double GetQuality() const { return m_quality; }
  // Bits per second of the 4 s window.
  int GetCurrBitrate() const;
  // Forgets the accumulated totals (not the windows).
  void Reset();
  void UpdateStatistics(int64_t time, int size, bool flag = false);
  // "Quality: 57% Bitrates: need(300), all(290), 60(291), 4(288), 0.5(301) Mode: normal"
  VUString GetComments() const;

  // The quality the table set gives a picture size, rate and bitrate.
  static double DefaultQuality(int width, int height, int fps, int kbps, int tableSet);
  // The quality to use given a measured bitrate and the quality measured with it.
  double CountQuality(double bps, double quality) const;

  // Readings, for the comment text and tests.
  double GetBitrateAll() const { return m_rateAll; }
  double GetBitrate60() const { return m_rate60; }
  double GetBitrate4() const { return m_rate4; }
  double GetBitrate05() const { return m_rate05; }
  int GetTargetKbps() const { return m_kbps; }
  int GetMode() const { return m_mode; }

 private:
  void ResetAccumulators();

  int32_t m_width = 0, m_height = 0, m_fps = 0, m_kbps = 0, m_tableSet = 0, m_mode = 0;
  double m_quality = 0;
  double m_defaultQuality = 0;
  CRealtimeStatistics m_size05, m_size4, m_size60, m_quality05, m_quality4, m_quality60;
  int64_t m_first = kVelmoraNoTime;
  int64_t m_last = kVelmoraNoTime;
  int64_t m_totalBytes = 0;
  int32_t m_pending = 0;
  double m_qualitySum = 0;
  uint64_t m_updates = 0;
  double m_rateAll = 0, m_rate60 = 0, m_rate4 = 0, m_rate05 = 0;
  bool m_firstUpdate = true;
};
