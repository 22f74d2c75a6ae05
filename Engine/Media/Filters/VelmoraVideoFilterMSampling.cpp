/*
 * Puts a motion-interpolated frame between two successive planar frames and sends it ahead of the
 * current one. SendDoubleSampleIn receives the pair and sorts out those to pass on through
 * PlainPath; for the rest Estimate fills the block field, and Interpolate turns it into vectors
 * and blends. Both split their work into parts run by HyperThread, which takes its input from
 * members (m_picture, m_cells, the job pointers), so these must be set before the parts start.
 */
#include "Engine/Media/Filters/VelmoraVideoFilterMSampling.h"

#include <algorithm>
#include <cstring>

using namespace velmora;

namespace {

// Tied to the switch in HyperThread: parts 0 and 1 blend the two luma bands, 2 and 3 one chroma
// plane each.
constexpr int kParts = 4;
constexpr int kMinSide = 32;  // smaller pictures are not interpolated
constexpr uint32_t kSSE2 = 0x8;

// The job kinds of HyperThread.
int g_scanJob = 0;
// Only the addresses of these two serve as job tags; HyperThread takes any tag other than
// g_scanJob's for blending.
int g_blendJob = 0;

// (a + b) / 2 truncated toward zero without overflow.
int64_t Middle(int64_t a, int64_t b) {
  const __int128 s = __int128(a) + __int128(b);
  return int64_t(s / 2);
}

}  // namespace

CVelmoraVideoFilterMSampling::CVelmoraVideoFilterMSampling() : m_threads(VelmoraCreate) {
  SetDoubleMutex(&m_mutex);
  if (m_p && (m_p->GetCPUInfo() & kSSE2)) m_sad = Sad16SSE2;
}

CVelmoraVideoFilterMSampling::~CVelmoraVideoFilterMSampling() = default;

int CVelmoraVideoFilterMSampling::SetFPSFactor(int factor) {
  CAutoLock lock(m_mutex);
  m_factor = factor;
  // Times count 10,000,000 to the second: factor 30 gives 333,333, and the not-set value divides
  // down to 0.
  m_period = factor > 0 ? int64_t(10000000) / factor : 0;
  return 0;
}

int CVelmoraVideoFilterMSampling::SetHQ(bool on) {
  CAutoLock lock(m_mutex);
  m_hq = on;
  return 0;
}

void CVelmoraVideoFilterMSampling::SetSad(TSad16 sad) {
  CAutoLock lock(m_mutex);
  m_sad = sad ? sad : Sad16Plain;
}

int CVelmoraVideoFilterMSampling::FilterGetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time,
                                                  uint32_t* flags) {
  return CDestMediaDouble::GetBuffer(buffer, size, time, flags);
}

int CVelmoraVideoFilterMSampling::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  return CDestMediaDouble::SendSample(data, size, time, flags);
}

int CVelmoraVideoFilterMSampling::FilterNewSegment() {
  const int r = CVideoTransAllocFilter::FilterNewSegment();
  CDestMediaDouble::NewSegment();
  return r;
}

int CVelmoraVideoFilterMSampling::PlainPath(void* data, int size, int64_t time, uint32_t flags, bool previous,
                                            int64_t previousTime, bool previousHasTime, bool extraAllowed) {
  if (m_hq && extraAllowed) {
    // The copy goes first, halfway back to the previous frame: at 400,000 after a frame at 0 it is
    // stamped 200,000. Without a previous time it shares the frame's own stamp, and its send
    // result is ignored.
    const int64_t at = previous && previousHasTime ? Middle(time, previousTime) : time;
    FilterSendSampleCB(data, size, at, flags | kSampleRepeated);
  }
  return FilterSendSampleCB(data, size, time, flags);
}

int CVelmoraVideoFilterMSampling::SendDoubleSampleIn(void* data, int size, int64_t time, uint32_t flags,
                                                     void* previousData, int previousSize, int64_t previousTime,
                                                     uint32_t previousFlags) {
  CAutoLock lock(m_mutex);
  if (!data) return kMediaFailed;
  const bool previous = previousData != nullptr;
  const bool previousHasTime = previous && !(previousFlags & kSampleNoTime);
  if (!previous) return PlainPath(data, size, time, flags, false, 0, false, true);
  if (m_factor == 0) return PlainPath(data, size, time, flags, true, previousTime, previousHasTime, false);
  if (m_factor != kMSFactorNotSet && !(flags & kSampleNoTime) && previousHasTime) {
    // The distance is absolute, so time running backwards is measured too. At factor 30 a gap of
    // 200,000 is passed on alone and one of 400,000 is doubled.
    const int64_t gap = time > previousTime ? time - previousTime : previousTime - time;
    if (gap < m_period) return PlainPath(data, size, time, flags, true, previousTime, previousHasTime, false);
  }

  // Only whole pictures of the input type are interpolated.
  const SVelmoraYUVVideo* in = m_input;
  const SVelmoraYUVVideo* outRecord = m_output;
  bool usable = in && outRecord && !(flags & kSampleDecodeOnly);
  if (usable) {
    const int w = in->width, h = std::abs(in->height);
    // The furthest plane end, whichever chroma plane comes last: 320 x 240 with pitches 320 and
    // 160, U at 76,800 and V at 96,000 needs 115,200 bytes. Both frames and the output buffer must
    // hold that much.
    const int64_t need = std::max<int64_t>({int64_t(in->pitchY) * h, int64_t(in->offsetU) + int64_t(in->pitchUV) * (h / 2),
                                            int64_t(in->offsetV) + int64_t(in->pitchUV) * (h / 2)});
    usable = w >= kMinSide && h >= kMinSide && in->pitchY >= w && in->pitchUV >= w / 2 && in->offsetU >= 0 &&
             in->offsetV >= 0 && need <= size && need <= previousSize && outRecord->bufferSize >= need;
  }
  if (!usable) return PlainPath(data, size, time, flags, true, previousTime, previousHasTime, false);

  // The new frame is written with the input's pitches and offsets too, which is why the output
  // size was checked against the input layout.
  m_picture = SMSamplingPicture{in->width, std::abs(in->height), in->pitchY, in->pitchUV, in->offsetU, in->offsetV};
  const auto* cur = static_cast<const uint8_t*>(data);
  const auto* prev = static_cast<const uint8_t*>(previousData);
  Estimate(cur, prev);
  if (m_tooDifferent) return PlainPath(data, size, time, flags, true, previousTime, previousHasTime, true);

  int64_t mid = Middle(time, previousTime);
  uint32_t midFlags = flags;
  VVelmoraDestMediaBuffer buffer;
  int result = 0;
  const int outSize = outRecord->bufferSize;
  if (FilterGetBufferCB(&buffer, outSize, &mid, &midFlags) >= 0 && buffer && buffer->GetPtr()) {
    auto* out = static_cast<uint8_t*>(buffer->GetPtr());
    Interpolate(cur, prev, out);
    const int64_t end = std::max(int64_t(in->offsetU), int64_t(in->offsetV)) + int64_t(in->pitchUV) * (m_picture.h / 2);
    if (end < outSize) std::memset(out + end, 0, size_t(outSize - end));
    result = FilterSendSampleCB(out, outSize, mid, m_hq ? (midFlags | kSampleInterpolated) : midFlags);
  }
  // The current frame goes out even when the extra one could not be made or sent. The
  // extra frame's buffer is held until then, so the allocator keeps it for the next pair.
  const int current = FilterSendSampleCB(data, size, time, flags);
  buffer = nullptr;
  return result < 0 ? result : current;
}

void CVelmoraVideoFilterMSampling::Estimate(const uint8_t* cur, const uint8_t* prev) {
  const int bw = m_picture.w / 8, bh = m_picture.h / 8;
  const size_t n = size_t(bw) * size_t(bh);
  if (m_field.size() < 5 * n) m_field.resize(5 * n);
  // One array holds five runs of n values, for 320 x 240 five times 1,200. It is reused between
  // pairs, so vectors and costs of the last pair are cleared here.
  std::fill(m_field.begin(), m_field.begin() + ptrdiff_t(3 * n), 0);
  // These pointers lead into m_field, so they are set after the resize, which may move the
  // storage.
  m_cells = SMSamplingField{m_field.data(), m_field.data() + n, m_field.data() + 2 * n, bw, bh};
  m_jobCur = cur;
  m_jobPrev = prev;
  if (m_threads)
    m_threads->Run(kParts, this, &g_scanJob, "MSampling", 0, false);
  else
    for (int p = 0; p < kParts; ++p) HyperThread(p, &g_scanJob);
  MSamplingSmooth(m_cells, m_field.data() + 3 * n);
  int64_t total = 0;
  for (size_t k = 0; k < n; ++k) total += m_cells.cost[k];
  // The mean is compared without a division: the sum of the costs against the limit times the cell
  // count.
  m_tooDifferent = total > int64_t(n) * kMSCostCut;
}

void CVelmoraVideoFilterMSampling::Interpolate(const uint8_t* cur, const uint8_t* prev, uint8_t* out) {
  const int W = 8 * m_cells.bw, H = 8 * m_cells.bh;
  // The sizes cover whole cells only. For 1920 x 1080 there are 135 cell rows, so chroma gets 8 x
  // 67 = 536 rows of vectors, not 540; MSamplingClean runs on the picture after the blending.
  const size_t pixels = size_t(W) * size_t(H), chroma = size_t(W / 2) * size_t(8 * (m_cells.bh / 2));
  if (m_pixelVectors.size() < pixels) m_pixelVectors.resize(pixels);
  if (m_chromaVectors.size() < chroma) m_chromaVectors.resize(chroma);
  MSamplingFillVectors(m_cells, m_pixelVectors.data());
  MSamplingDownVectors(m_cells, m_pixelVectors.data(), m_chromaVectors.data());
  m_jobCur = cur;
  m_jobPrev = prev;
  m_jobOut = out;
  if (m_threads)
    m_threads->Run(kParts, this, &g_blendJob, "MSampling", 0, false);
  else
    for (int p = 0; p < kParts; ++p) HyperThread(p, &g_blendJob);
  MSamplingClean(m_picture, out);
}

void CVelmoraVideoFilterMSampling::HyperThread(int part, void* job) {
  const SMSamplingPicture& p = m_picture;
  if (job == &g_scanJob) {
    const int bh = m_cells.bh;
    // Neighbouring parts share their bounds, so no row is missed or done twice: 30 cell rows split
    // at 0, 7, 15, 22 and 30.
    MSamplingScanRows(p, m_jobCur, m_jobPrev, m_cells, bh * part / kParts, bh * (part + 1) / kParts, m_sad);
    return;
  }
  const int W = 8 * m_cells.bw, H = 8 * m_cells.bh;
  // Serves both as the luma cut and as the chroma row count, and equals the row count of the
  // chroma vectors. At height 1080 it is 536, leaving 544 luma rows to part 1.
  const int split = 8 * (p.h / 16);
  switch (part) {
    case 0:
      MSamplingMixLayer(m_jobOut, m_jobCur, m_jobPrev, p.pitchY, W, split, m_pixelVectors.data(), W);
      break;
    case 1: {
      const ptrdiff_t o = ptrdiff_t(split) * p.pitchY;
      MSamplingMixLayer(m_jobOut + o, m_jobCur + o, m_jobPrev + o, p.pitchY, W, H - split,
                        m_pixelVectors.data() + ptrdiff_t(split) * W, W);
      break;
    }
    default: {
      if (m_cells.bw < 2) break;
      const ptrdiff_t o = part == 2 ? p.offsetU : p.offsetV;
      MSamplingMixLayer(m_jobOut + o, m_jobCur + o, m_jobPrev + o, p.pitchUV, 8 * (p.w / 16), split,
                        m_chromaVectors.data(), W / 2);
      break;
    }
  }
}
