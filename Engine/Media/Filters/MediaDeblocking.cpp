#include "Engine/Media/Filters/MediaDeblocking.h"

#include <algorithm>
#include <cstring>

using namespace velmora;

namespace {

// The corrections at a boundary of one line: A at the block's first sample, B toward its
// end, and the accumulator carried to the next boundary.
struct SEdge {
  int a;
  int b;
  int carry;
};

SEdge Measure(int p0, int p7, int p8, int acc) {
  const int d = 256 * p0 + (acc >> 1);
  const int delta = 256 * p8 - d - (8 * (256 * p7 - d)) / 7;
  const int limited = std::clamp(delta, -1536, 1536);
  return SEdge{((acc >> 1) + 128) >> 8, ((limited >> 1) + 128) >> 8, -limited};
}

// Eight samples from source (step apart) corrected by a ramp from a toward b, written to
// eight consecutive bytes.
void Ramp(const uint8_t* source, int step, int a, int b, uint8_t* destination) {
  int r = 8 * a + 4;
  for (int i = 0; i < 8; ++i, r += b - a)
    destination[i] = uint8_t(std::clamp(int(source[ptrdiff_t(i) * step]) + r / 8, 0, 255));
}

}  // namespace

void DeblockPlane(const uint8_t* src, uint8_t* dst, int width, int height, int pitch, std::vector<int32_t>& cols) {
  if (width <= 0 || height <= 0) return;
  if (width < 8 || height < 8) {
    std::memcpy(dst, src, size_t(height) * size_t(pitch));
    return;
  }
  if (cols.size() < size_t(width)) cols.resize(size_t(width));
  std::fill(cols.begin(), cols.begin() + width, 0);
  const int bandEnd = height - ((height % 8) + 8);
  const int blockEnd = width - ((width % 8) + 8);
  uint8_t store[9][8];
  int y0 = 0;
  for (; y0 < bandEnd; y0 += 8) {
    int rows[8] = {};
    int x0 = 0;
    for (; x0 < blockEnd; x0 += 8) {
      for (int c = x0; c <= x0 + 8; ++c) {
        const uint8_t* col = src + ptrdiff_t(y0) * pitch + c;
        const SEdge e = Measure(col[0], col[ptrdiff_t(7) * pitch], col[ptrdiff_t(8) * pitch], cols[size_t(c)]);
        Ramp(col, pitch, e.a, e.b, store[c - x0]);
        if (c < x0 + 8) cols[size_t(c)] = e.carry;
      }
      for (int y = 0; y < 8; ++y) {
        const SEdge e = Measure(store[0][y], store[7][y], store[8][y], rows[y]);
        Ramp(&store[0][y], 8, e.a, e.b, dst + ptrdiff_t(y0 + y) * pitch + x0);
        rows[y] = e.carry;
      }
    }
    // The band's columns not covered by a block (up to the pitch).
    for (int y = 0; y < 8; ++y) {
      const ptrdiff_t row = ptrdiff_t(y0 + y) * pitch;
      std::memcpy(dst + row + x0, src + row + x0, size_t(pitch - x0));
    }
  }
  // The rows not covered by a band.
  std::memcpy(dst + ptrdiff_t(y0) * pitch, src + ptrdiff_t(y0) * pitch, size_t(height - y0) * size_t(pitch));
}

int CMediaDeblocking::SetQualityStatus(bool save) {
  CAutoLock lock(m_mutex);
  m_full = !save;
  return 0;
}

int CMediaDeblocking::IsFilterNeeded() { return (m_full || (m_lastFlags & kSampleQuality)) ? 0 : 1; }

int CMediaDeblocking::IsFilterUpdateNeeded() { return (IsFilterNeeded() == 0) != m_lastDecision ? 0 : 1; }

int CMediaDeblocking::FilterSetMediaType() {
  const int r = CVideoTransAllocFilter::FilterSetMediaType();
  if (m_output && m_output->width > 0) m_columns.assign(size_t(m_output->width), 0);
  return r;
}

int CMediaDeblocking::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  const bool decision = IsFilterNeeded() == 0;
  m_lastDecision = decision;
  if (!decision) return FilterSendSampleCB(data, size, time, flags);
  if (!data || !m_input || !m_output) return kMediaFailed;
  const SVelmoraYUVVideo in = *m_input;
  const int frame = m_output->bufferSize;
  // The frame must hold the planes its type describes.
  const int h = std::abs(in.height);
  const int64_t need = std::max<int64_t>({int64_t(in.pitchY) * h, int64_t(in.offsetU) + int64_t(in.pitchUV) * (h / 2),
                                          int64_t(in.offsetV) + int64_t(in.pitchUV) * (h / 2)});
  if (need > size || need > frame || in.pitchY < in.width || in.pitchUV < in.width / 2) return kMediaFailed;
  VVelmoraDestMediaBuffer out;
  if (FilterGetBufferCB(&out, frame, &time, &flags) < 0 || !out || !out->GetPtr()) return kMediaFailed;
  auto* d = static_cast<uint8_t*>(out->GetPtr());
  const auto* s = static_cast<const uint8_t*>(data);
  DeblockPlane(s, d, in.width, h, in.pitchY, m_columns);
  DeblockPlane(s + in.offsetU, d + in.offsetU, in.width / 2, h / 2, in.pitchUV, m_columns);
  DeblockPlane(s + in.offsetV, d + in.offsetV, in.width / 2, h / 2, in.pitchUV, m_columns);
  // The rest of the buffer past the planes.
  if (frame > need) std::memcpy(d + need, s + need, size_t(std::min<int64_t>(frame, size) - need));
  out = nullptr;
  return FilterSendSampleCB(d, frame, time, flags);
}
