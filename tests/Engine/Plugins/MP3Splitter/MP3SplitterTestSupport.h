// Shared by the MPEG audio splitter's tests: synthetic frames, sources (a document cache
// over memory as the splitter manager gives files, a streaming FIFO as live streams
// arrive), ffprobe's frame list, and a loop that drains the splitter into a FakeDest.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/MediaKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {

typedef Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> VMP3Cache;
typedef Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> VMP3Fifo;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VMP3FifoWriter;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VMP3Source;
typedef Var<CMP3Splitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>> VMP3Splitter;
typedef Var<FakeDest, CVIDTemplate<GID_IVelmoraDestMedia>> VMP3Dest;

// One MPEG audio frame: the header bytes, then `fill` up to the frame's nominal length.
// version 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer 1 is Layer III.
inline std::string MP3Frame(int version, int layer, int bitrateIndex, int rateIndex, int padding = 0,
                            char fill = 0x11) {
  SMPEGAudioHeader h{};
  h.syncword = 0x7FF;
  h.versionID = uint8_t(version);
  h.layer = uint8_t(layer);
  h.protectionBit = 1;
  h.bitrateIndex = uint8_t(bitrateIndex);
  h.samplingFrequency = uint8_t(rateIndex);
  h.paddingBit = uint8_t(padding);
  const uint32_t v = 0x7FFu << 21 | uint32_t(version) << 19 | uint32_t(layer) << 17 | 1u << 16 |
                     uint32_t(bitrateIndex) << 12 | uint32_t(rateIndex) << 10 | uint32_t(padding) << 9;
  std::string f(size_t(CMPEGCommon::GetAudioFrameLength(&h)), fill);
  f[0] = char(v >> 24);
  f[1] = char(v >> 16);
  f[2] = char(v >> 8);
  f[3] = char(v);
  return f;
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A seekable source as the splitter manager makes it for a file: a document cache in
// front of the bytes.
inline VMP3Cache CacheOver(IVelmoraSourceStream* source) {
  VMP3Cache cache(VelmoraCreate);
  if (cache) {
    cache->SetCacheParams(64, 131072, false, 1);
    cache->SetSourceStream(source);
  }
  return cache;
}

inline VMP3Cache CacheOverBytes(const std::string& bytes) {
  VMP3Source memory(MakeKitObject<MemorySource>(bytes));
  return CacheOver(memory);
}

// A live source: a streaming FIFO holding `first` bytes so far.
struct LiveFeed {
  VMP3Fifo fifo{VelmoraCreate};
  VMP3FifoWriter writer;
  std::string bytes;
  size_t written = 0;
  bool finished = false;
  LiveFeed(std::string all, size_t first) : bytes(std::move(all)) {
    fifo->InitBuffer(1 << 20);
    writer = VMP3FifoWriter::Query(fifo.Object());
    Feed(first);
  }
  // Writes up to n more bytes; once all are written, finishes the stream. False when
  // there was nothing left to do.
  bool Feed(size_t n) {
    if (written >= bytes.size()) {
      if (finished) return false;
      finished = true;
      fifo->FinishStream();
      return true;
    }
    n = std::min(n, bytes.size() - written);
    writer->WriteData(bytes.data() + written, int(n));
    written += n;
    return true;
  }
};

struct ProbedFrame {
  int64_t pos = 0;
  int size = 0;
  double duration = 0;
};

// ffprobe's audio packets (one per frame) of a file.
inline std::vector<ProbedFrame> ProbeFrames(const std::string& path) {
  std::vector<ProbedFrame> frames;
  std::istringstream in(CachedCommandOutput("ffprobe -v error -select_streams a -show_entries "
                                            "packet=pos,size,duration_time -of compact=p=0 '" + path + "'",
                                            {path}));
  for (std::string line; std::getline(in, line);) {
    ProbedFrame f;
    std::istringstream fields(line);
    for (std::string kv; std::getline(fields, kv, '|');) {
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      const std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
      if (k == "pos") f.pos = std::stoll(v);
      if (k == "size") f.size = std::stoi(v);
      if (k == "duration_time") f.duration = std::stod(v);
    }
    if (f.size > 0) frames.push_back(f);
  }
  return frames;
}

struct Drained {
  std::vector<RecordedSample> samples;
  std::vector<int64_t> durations;  // GetTimeDuration after each packet
  int last = 0;                    // the result that ended the loop
};

// Calls ProcessSample until it fails; on -28 `more` is asked to bring bytes (false: give
// up). The destination keeps the samples.
inline Drained Drain(CMP3Splitter* splitter, FakeDest* dest, const std::function<bool()>& more = nullptr,
                     int limit = 100000) {
  Drained d;
  for (int i = 0; i < limit; ++i) {
    const int r = splitter->ProcessSample(nullptr);
    if (r == kSourceNotYet && more && more()) continue;
    if (r != kSourceOK) {
      d.last = r;
      break;
    }
    d.durations.push_back(splitter->GetTimeDuration());
  }
  d.samples = dest->Samples();
  return d;
}

}  // namespace velmora::test
