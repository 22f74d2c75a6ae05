// Cmp4stream: one track of an MP4, 3GP or QuickTime movie, as the movie reader (Cmp4)
// found it: its kind, its sample description, its decoder configuration bytes, its
// sample tables and two positions over them (the next sample to read, and the last
// seek). Cmp4packet: the buffer one sample is read into.
//
// ReadPacket reads the next sample at its offset through the movie's buffered reader of
// the file (0, or -4 when none is left). A short read ends the track: -4, and the read position stays past the
// end, so no bytes of another sample are ever shipped as this one. Samples larger than
// kMaxSampleSize end the track the same way. Seek moves both positions to a key sample
// by time (0, or -1 when none qualifies; nothing changes then).
//
// Tracks are shared (std::shared_ptr) between the movie reader and the splitter's pipes;
// they share the movie's one buffered reader of the file. No lock: the splitter
// serialises reads and seeks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/BufferedSourceReader.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4StreamSampleTableInfo.h"

// Track kinds.
enum : int32_t { kMp4KindNone = 0, kMp4KindVideo = 1, kMp4KindAudio = 2, kMp4KindText = 4 };

struct Smp4audio {
  uint32_t fourcc = 0;  // file order; 0 for the formats known by their tag
  uint32_t formatTag = 0;
  uint32_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint32_t blockAlign = 0;
  uint32_t bitsPerSample = 0;
};

struct Smp4pixel {
  uint32_t fourcc = 0;  // file order, upper case
  uint32_t bitCount = 0;
  uint32_t flags = 0;   // 1: FourCC-coded
};

struct Smp4video {
  uint32_t layout = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Smp4pixel pixel;
  // The pixel aspect of a 'pasp' box (horizontal : vertical spacing); 0 without one.
  uint32_t pixelAspectH = 0;
  uint32_t pixelAspectV = 0;
};

class Cmp4packet {
 public:
  int64_t time = 0;  // presentation time, 100 ns
  bool key = false;
  int32_t kind = kMp4KindNone;
  uint32_t size = 0;
  std::vector<uint8_t> data;

  // Sets the size to n (the capacity is kept for the next sample).
  void Resize(uint32_t n) {
    data.resize(n);
    size = n;
  }
  void Clear() {
    data.clear();
    data.shrink_to_fit();
    *this = Cmp4packet();
  }
};

class Cmp4stream {
 public:
  // The largest sample read (64 MiB); a larger size ends the track.
  static constexpr uint32_t kMaxSampleSize = 64u << 20;

  explicit Cmp4stream(std::shared_ptr<CBufferedSourceReader> file) : m_file(std::move(file)) {}
  Cmp4stream(const Cmp4stream&) = delete;
  Cmp4stream& operator=(const Cmp4stream&) = delete;

  int ReadPacket(Cmp4packet* packet);
  int Seek(int64_t time, int mode);

  // Fields the movie reader fills.
  bool grouping = false;
  int32_t kind = kMp4KindNone;
  Smp4audio audio;
  Smp4video video;
  // QuickTime sound description version 1.
  uint32_t samplesPerPacket = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t bytesPerSample = 0;
  std::vector<uint8_t> h264Block;  // SMpeg2VideoInfo layout, from 'avcC'
  std::vector<uint8_t> rawEntry;   // the first sample-description entry, header included
  std::vector<uint8_t> extra;      // 'esds' decoder-specific info or 'SMI ' payload
  uint32_t timeScale = 0;
  int64_t mediaDuration = 0;       // 100 ns, from 'mdhd'
  Cmp4streamSampleTableInfo tables;

  // Positions.
  Smp4streamPos readPosition;
  Smp4streamPos lastSeek;  // invalid until the first successful seek
  bool ended = false;

  // Completes the tables and puts the read position on the first sample.
  void Complete(uint32_t movieTimeScale);

 private:
  std::shared_ptr<CBufferedSourceReader> m_file;
};
