/*
 * Both streams are demultiplexed whole into memory, and their types are written before any packet.
 * Each sample is then queued under a due time, and one sort merges the two streams. The queue only
 * points into the streams, so their sample vectors must stay unchanged until the last packet is
 * written. Nothing reaches the disk before the end, so an earlier failure leaves out as it was.
 */
#include "tests/support/XRemux.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/XContainer/XFormat.h"
#include "tests/support/AvDemuxKit.h"

namespace velmora::test {

namespace {

struct SQueued {
  int64_t order;  // the time that sets its place in the file
  uint32_t stream;
  const AvSample* sample;
};

}  // namespace

bool RemuxToX(const std::string& path, const std::string& out, std::string* error) {
  AvDemuxedStream streams[2];
  std::string why;
  if (!AvDemux(path, AvStreamKind::Video, &streams[0], &why) || !AvDemux(path, AvStreamKind::Audio, &streams[1], &why)) {
    if (error) *error = why;
    return false;
  }
  CXFormatWriter w;
  w.Header(0);
  std::vector<SQueued> queue;
  for (uint32_t k = 0; k < 2; ++k) {
    const AvDemuxedStream& s = streams[k];
    VVelmoraDShowType record = s.type ? s.type->CreateDShowType() : VVelmoraDShowType();
    const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
    if (!t || s.samples.empty()) {
      if (error) *error = "a stream the engine does not decode: " + s.codecName;
      return false;
    }
    int64_t bytes = 0;
    for (const AvSample& a : s.samples) bytes += int64_t(a.data.size());
    // Times are in 100-ns units; the floor of one second keeps a single-sample stream from
    // dividing by zero. 250000 bytes over 20000000 units give 1000000 bits a second.
    const int64_t span = std::max<int64_t>(s.samples.back().time - s.samples.front().time, 10000000);
    SXStreamType x;
    x.stream = k + 1;
    x.bitrate = int32_t(bytes * 8 * 10000000 / span);
    x.majorType = t->majortype;
    x.subType = t->subtype;
    x.fixedSizeSamples = t->bFixedSizeSamples;
    x.temporalCompression = t->bTemporalCompression;
    x.sampleSize = t->lSampleSize;
    x.formatType = t->formattype;
    x.format = t->pbFormat;
    x.formatSize = t->cbFormat;
    if (!w.StreamType(x)) {
      if (error) *error = "STREAMTYPE not written";
      return false;
    }
    // Video comes in decoding order with presentation times: the n-th smallest time is
    // when the n-th sample is due at the latest, which orders it among the audio.
    std::vector<int64_t> due;
    for (const AvSample& a : s.samples) due.push_back(a.time);
    std::sort(due.begin(), due.end());
    // Times 0, 120, 40, 80 are due at 0, 40, 80, 120, so the sample shown at 120 is queued at 40.
    for (size_t i = 0; i < s.samples.size(); ++i) queue.push_back({due[i], k + 1, &s.samples[i]});
  }
  w.SegmentStart();
  // Stable, so equal due times keep decoding order within a stream and put video before audio.
  std::stable_sort(queue.begin(), queue.end(), [](const SQueued& a, const SQueued& b) { return a.order < b.order; });
  for (const SQueued& q : queue)
    if (!w.PacketEx(q.stream, q.sample->flags, q.sample->time, q.sample->data.data(), int32_t(q.sample->data.size()))) {
      if (error) *error = "PACKETEX not written";
      return false;
    }
  const std::string partial = out + ".partial";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(w.Data()), std::streamsize(w.Size()));
  // Closing flushes, so the check below also sees a late write error; only a complete file gets
  // the final name.
  file.close();
  if (!file || std::rename(partial.c_str(), out.c_str()) != 0) {
    if (error) *error = "cannot write " + out;
    return false;
  }
  return true;
}

}  // namespace velmora::test
