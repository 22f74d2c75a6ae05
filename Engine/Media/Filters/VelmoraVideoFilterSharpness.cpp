/*
 * Softens or sharpens the luma of a picture with a 7-tap kernel run along the rows and then the
 * columns, and copies the rest. SetSharp and FilterSetMediaType leave the kernel alone and raise
 * m_dirty; the next picture makes FilterSendSample call Prepare, which settles whether the filter
 * works and rebuilds the kernel if so. SharpnessPlane then runs both passes through FilterFour,
 * which swaps rows and columns as it writes.
 */
#include "Engine/Media/Filters/VelmoraVideoFilterSharpness.h"

#include <algorithm>
#include <cstring>

using namespace velmora;

namespace {

// Each row sums to 128 (sharpen: 228 - 100), so levels 0, 50 and 100 leave a flat area as it is.
constexpr int kExps[3][8] = {
    {0, 8, 18, 24, 28, 24, 18, 8},       // blur
    {0, 0, 0, 0, 128, 0, 0, 0},          // identity
    {0, -8, -18, -24, 228, -24, -18, -8},  // sharpen
};

// Four lines of count samples filtered; the four results of a position go side by side
// at output + i x step. Positions three or more samples from both ends need no edge
// clamping and take the direct sum.
void FilterFour(const int16_t k[8], const uint8_t* const lines[4], uint8_t* output, int count, ptrdiff_t step) {
  auto edge = [&](int i) {
    for (int l = 0; l < 4; ++l) {
      int acc = 0;
      // Taps 1 to 7 read positions i - 3 to i + 3; at i = 0 the clamp makes the first four all
      // read sample 0.
      for (int j = 1; j < 8; ++j) acc += k[j] * lines[l][std::clamp(i + j - 4, 0, count - 1)];
      output[i * step + l] = uint8_t(std::clamp(acc / 8192, 0, 255));
    }
  };
  // The max keeps the ranges apart on short lines: count 4 gives first = last = 3, so edge takes
  // all four positions.
  const int first = std::min(3, count), last = std::max(first, count - 3);
  for (int i = 0; i < first; ++i) edge(i);
  for (int i = first; i < last; ++i) {
    for (int l = 0; l < 4; ++l) {
      const uint8_t* s = lines[l] + i - 3;
      const int acc = k[1] * s[0] + k[2] * s[1] + k[3] * s[2] + k[4] * s[3] + k[5] * s[4] + k[6] * s[5] + k[7] * s[6];
      output[i * step + l] = uint8_t(std::clamp(acc / 8192, 0, 255));
    }
  }
  for (int i = last; i < count; ++i) edge(i);
}

}  // namespace

// The level picks two neighbouring rows and blends them in 256ths. Level 60 gives b = 153, r0 = 1,
// c = 50, d = 206: the centre is (128 x 206 + 228 x 50) / 4 = 9442, the taps beside it -24 x 50 /
// 4 = -300.
void SharpnessKernel(int level, int16_t kernel[8]) {
  const int b = (level * 256) / 100;
  const int c = (2 * b) % 256, d = 256 - c;
  const int r0 = b / 128;
  for (int i = 0; i < 8; ++i) {
    // At level 100 r0 is 2 and c is 0; without the test row 3, past the table, would be read.
    const int second = c ? kExps[r0 + 1][i] * c : 0;
    kernel[i] = int16_t((kExps[r0][i] * d + second) / 4);
  }
}

void SharpnessPlane(const int16_t k[8], const uint8_t* src, uint8_t* dst, int width, int height, int srcPitch,
                    int dstPitch, uint8_t* transpose) {
  const int cw = width & ~7, ch = height & ~7;
  // Both pitches must be at least cw, or copyWidth - cw below would wrap as a size_t.
  const int copyWidth = std::min(srcPitch, dstPitch);
  if (cw <= 16 || ch <= 16) {
    for (int y = 0; y < height; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, size_t(copyWidth));
    return;
  }
  for (int g = 0; g < ch / 4; ++g) {
    const uint8_t* lines[4];
    for (int l = 0; l < 4; ++l) lines[l] = src + ptrdiff_t(4 * g + l) * srcPitch;
    // Sample x of row y lands at transpose[x * ch + y], so each column becomes a contiguous line
    // for the second pass, which turns the picture back.
    FilterFour(k, lines, transpose + 4 * g, cw, ch);
  }
  for (int m = 0; m < cw / 4; ++m) {
    const uint8_t* lines[4];
    for (int l = 0; l < 4; ++l) lines[l] = transpose + ptrdiff_t(4 * m + l) * ch;
    FilterFour(k, lines, dst + 4 * m, ch, dstPitch);
  }
  // The margins the passes do not cover come from the source.
  for (int y = 0; y < ch; ++y)
    std::memcpy(dst + ptrdiff_t(y) * dstPitch + cw, src + ptrdiff_t(y) * srcPitch + cw, size_t(copyWidth - cw));
  for (int y = ch; y < height; ++y)
    std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, size_t(copyWidth));
}

int CVelmoraVideoFilterSharpness::SetSharp(int level) {
  CAutoLock lock(m_mutex);
  level = std::clamp(level, 0, 100);
  if (level != m_level) {
    m_level = level;
    m_dirty = true;
    // IsFilterNeeded answers 0 until Prepare has judged the new level, even when that is 50.
    m_active = true;
  }
  return 0;
}

int CVelmoraVideoFilterSharpness::GetSharp() {
  CAutoLock lock(m_mutex);
  return m_level;
}

int CVelmoraVideoFilterSharpness::FilterSetMediaType() {
  // Prepare allocates only into an empty buffer, so the old type's size must go here.
  m_transpose.clear();
  m_transpose.shrink_to_fit();
  m_dirty = true;
  m_active = true;
  return CVideoTransAllocFilter::FilterSetMediaType();
}

void CVelmoraVideoFilterSharpness::Prepare() {
  if (m_transpose.empty() && m_input && m_input->width > 0)
    m_transpose.resize(size_t(m_input->width) * size_t(std::abs(m_input->height)));
  if (m_level == 50) {
    m_active = false;
  } else {
    SharpnessKernel(m_level, m_kernel);
    m_active = true;
  }
  m_dirty = false;
}

int CVelmoraVideoFilterSharpness::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data) return kMediaFailed;
  if (m_dirty) Prepare();
  if (!m_active) return FilterSendSampleCB(data, size, time, flags);
  if (!m_input || !m_output) return kMediaFailed;
  const SVelmoraYUVVideo in = *m_input, out = *m_output;
  const int h = std::abs(in.height);
  // The end of the furthest plane, which the source must reach.
  const int64_t need = std::max<int64_t>({int64_t(in.pitchY) * h, int64_t(in.offsetU) + in.sizeUV,
                                          int64_t(in.offsetV) + in.sizeUV});
  if (need > size || in.pitchY < in.width || out.pitchY < in.width || in.offsetU < 0 || in.offsetV < 0 ||
      m_transpose.size() < size_t(in.width) * size_t(h))
    return kMediaFailed;
  VVelmoraDestMediaBuffer buffer;
  if (FilterGetBufferCB(&buffer, size, &time, &flags) < 0 || !buffer || !buffer->GetPtr()) return kMediaFailed;
  auto* d = static_cast<uint8_t*>(buffer->GetPtr());
  const auto* s = static_cast<const uint8_t*>(data);
  SharpnessPlane(m_kernel, s, d, in.width, h, in.pitchY, out.pitchY, m_transpose.data());
  std::memcpy(d + in.offsetV, s + in.offsetV, size_t(in.sizeUV));
  std::memcpy(d + in.offsetU, s + in.offsetU, size_t(in.sizeUV));
  if (size > need) std::memcpy(d + need, s + need, size_t(size - need));
  buffer = nullptr;
  return FilterSendSampleCB(d, size, time, flags);
}
