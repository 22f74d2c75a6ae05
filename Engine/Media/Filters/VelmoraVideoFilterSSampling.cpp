/*
 * Doubles width and height of planar 4:2:0 frames with a four-tap filter, one direction after the
 * other. FilterSetMediaType decides whether the input is small enough, builds the output type and
 * sizes the scratch; FilterSendSample then checks each frame, gets a downstream buffer and runs
 * SSamplingFrame, or copies the planes when doubling is off. The four-wide form and its SSE2 twin
 * give equal bytes. The plain form puts source samples on even positions instead of odd ones and
 * treats edges differently, so its picture is not the same.
 */
#include "Engine/Media/Filters/VelmoraVideoFilterSSampling.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace velmora;

namespace {

// The weights -1, 5, 5, -1 add up to 8, so flat areas keep their value: 10, 20, 30, 40 gives 200
// >> 3 = 25. The clamp is needed because edges overshoot: 0, 255, 255, 0 gives 318.
inline uint8_t Interpolate(int a, int b, int c, int d) {
  return uint8_t(std::clamp((5 * (b + c) - a - d) >> 3, 0, 255));
}

// ---- The four-wide routine: two passes through the scratch ----

// Down the columns: rows k of source go to rows 2k + 1, rows 2k are interpolated.
void DoubleRows(const uint8_t* src, int pitchIn, int w, int h, uint8_t* dst, int pitchOut) {
  auto row = [&](int k) {
    // Rows asked for run from -2 to h. Above the picture they mirror with row 0 repeated, below it
    // around the last row, so of 240 rows index 240 reads row 238. The clamp covers a picture of
    // one row.
    if (k == -1) k = 0;
    else if (k == -2) k = 1;
    else if (k == h) k = h - 2;
    return src + ptrdiff_t(std::clamp(k, 0, h - 1)) * pitchIn;
  };
  for (int k = 0; k < h; ++k) {
    const uint8_t *a = row(k - 2), *b = row(k - 1), *c = row(k), *d = row(k + 1);
    uint8_t* even = dst + ptrdiff_t(2 * k) * pitchOut;
    for (int x = 0; x < w; ++x) even[x] = Interpolate(a[x], b[x], c[x], d[x]);
    std::memcpy(dst + ptrdiff_t(2 * k + 1) * pitchOut, c, size_t(w));
  }
}

// Along the rows: samples x go to columns 2x + 1, columns 2x are interpolated.
void DoubleColumns(const uint8_t* src, int pitchIn, int w, int rows, uint8_t* dst, int pitchOut) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + ptrdiff_t(y) * pitchIn;
    uint8_t* o = dst + ptrdiff_t(y) * pitchOut;
    // Columns repeat the edge sample instead of mirroring. A row starting 10, 20 gives (5 x 20 -
    // 10 - 20) >> 3 = 8 in column 0, and column 1 takes the 10 itself.
    auto at = [&](int x) { return int(s[std::clamp(x, 0, w - 1)]); };
    for (int x = 0; x < w; ++x) {
      o[2 * x] = Interpolate(at(x - 2), at(x - 1), at(x), at(x + 1));
      o[2 * x + 1] = s[x];
    }
  }
}

// ---- The four-wide routine's passes in SSE2: the same bytes, 16 (rows) or 8 (columns)
// samples a step; packus saturation is the clamp. The edges stay with the lines above. ----

#if defined(__SSE2__)
inline __m128i Interpolate8(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Intermediate values lie between -510 and 2,550, so signed 16-bit lanes hold them; the result
  // is still unclamped.
  const __m128i bc = _mm_add_epi16(b, c);
  const __m128i five = _mm_add_epi16(_mm_slli_epi16(bc, 2), bc);
  return _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(five, a), d), 3);
}

void DoubleRowsSSE2(const uint8_t* src, int pitchIn, int w, int h, uint8_t* dst, int pitchOut) {
  auto row = [&](int k) {
    // The same edge mapping as in DoubleRows; both must change together or the two forms stop
    // matching.
    if (k == -1) k = 0;
    else if (k == -2) k = 1;
    else if (k == h) k = h - 2;
    return src + ptrdiff_t(std::clamp(k, 0, h - 1)) * pitchIn;
  };
  const __m128i zero = _mm_setzero_si128();
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (int k = 0; k < h; ++k) {
    const uint8_t *a = row(k - 2), *b = row(k - 1), *c = row(k), *d = row(k + 1);
    uint8_t* even = dst + ptrdiff_t(2 * k) * pitchOut;
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      const __m128i va = load(a + x), vb = load(b + x), vc = load(c + x), vd = load(d + x);
      const __m128i lo = Interpolate8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero),
                                      _mm_unpacklo_epi8(vc, zero), _mm_unpacklo_epi8(vd, zero));
      const __m128i hi = Interpolate8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero),
                                      _mm_unpackhi_epi8(vc, zero), _mm_unpackhi_epi8(vd, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(even + x), _mm_packus_epi16(lo, hi));
    }
    for (; x < w; ++x) even[x] = Interpolate(a[x], b[x], c[x], d[x]);
    std::memcpy(dst + ptrdiff_t(2 * k + 1) * pitchOut, c, size_t(w));
  }
}

void DoubleColumnsSSE2(const uint8_t* src, int pitchIn, int w, int rows, uint8_t* dst, int pitchOut) {
  const __m128i zero = _mm_setzero_si128();
  auto load8 = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = src + ptrdiff_t(y) * pitchIn;
    uint8_t* o = dst + ptrdiff_t(y) * pitchOut;
    auto at = [&](int x) { return int(s[std::clamp(x, 0, w - 1)]); };
    int x = 0;
    // The first two samples reach left of the row and need the clamped access.
    for (; x < w && x < 2; ++x) {
      o[2 * x] = Interpolate(at(x - 2), at(x - 1), at(x), at(x + 1));
      o[2 * x + 1] = s[x];
    }
    // Samples x - 2 .. x + 8 all lie inside the row.
    for (; x + 9 <= w; x += 8) {
      const __m128i r = Interpolate8(load8(s + x - 2), load8(s + x - 1), load8(s + x), load8(s + x + 1));
      const __m128i own = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x));
      // Interleaving puts each interpolated byte ahead of its source byte, columns 2x and 2x + 1.
      // For w = 40 the steps start at 2, 10, 18 and 26, and samples 34 to 39 are left to the loop
      // below.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * x), _mm_unpacklo_epi8(_mm_packus_epi16(r, r), own));
    }
    for (; x < w; ++x) {
      o[2 * x] = Interpolate(at(x - 2), at(x - 1), at(x), at(x + 1));
      o[2 * x + 1] = s[x];
    }
  }
}
constexpr auto DoubleRowsVector = &DoubleRowsSSE2;
constexpr auto DoubleColumnsVector = &DoubleColumnsSSE2;
#else
// Without SSE2 in the build the vector names stand for the scalar passes, so kFourWideSSE2 still
// works.
constexpr auto DoubleRowsVector = &DoubleRows;
constexpr auto DoubleColumnsVector = &DoubleColumns;
#endif

// ---- The plain routine: each pass writes its lines as columns ----

void DoubleLinesTransposed(const uint8_t* src, uint8_t* dst, int n, int lines, int srcStep, int dstStep) {
  // Line i of the source becomes column i of the target, so a second call turns the picture
  // upright again. Samples outside the line count as 0 here.
  for (int i = 0; i < lines; ++i) {
    const uint8_t* s = src + ptrdiff_t(i) * srcStep;
    auto at = [&](int x) { return x < 0 || x >= n ? 0 : int(s[x]); };
    uint8_t* o = dst + i;
    for (int m = 0; m < n; ++m) {
      o[ptrdiff_t(2 * m) * dstStep] = s[m];
      o[ptrdiff_t(2 * m + 1) * dstStep] = Interpolate(at(m - 1), at(m), at(m + 1), at(m + 2));
    }
  }
}

struct SPlane {
  int inOffset, outOffset, w, h, pitchIn, pitchOut;
};

void Planes(const SVelmoraYUVVideo& in, const SVelmoraYUVVideo& out, SPlane p[3]) {
  const int h = std::abs(in.height);
  p[0] = SPlane{0, 0, in.width, h, in.pitchY, out.pitchY};
  p[1] = SPlane{in.offsetU, out.offsetU, in.width / 2, h / 2, in.pitchUV, out.pitchUV};
  p[2] = SPlane{in.offsetV, out.offsetV, in.width / 2, h / 2, in.pitchUV, out.pitchUV};
}

// Bytes between the doubled width and the pitch repeat the row's last sample.
void FillTails(uint8_t* plane, int width, int rows, int pitch) {
  // A doubled width of 640 in a pitch of 704 gets 64 copies of its last sample.
  if (width <= 0 || pitch <= width) return;
  for (int y = 0; y < rows; ++y) {
    uint8_t* r = plane + ptrdiff_t(y) * pitch;
    std::memset(r + width, r[width - 1], size_t(pitch - width));
  }
}

}  // namespace

size_t SSamplingScratchSize(const SVelmoraYUVVideo& in) {
  const size_t h = size_t(std::abs(in.height)), w = size_t(std::max(in.width, 0));
  // Four-wide: each plane at its input pitch and twice its rows.
  const size_t four = 2 * h * size_t(in.pitchY) + 2 * (2 * (h / 2) * size_t(in.pitchUV));
  // Plain: each plane transposed, 2w rows of max(h, pitch) samples.
  const size_t plain = 2 * w * std::max(h, size_t(in.pitchY)) + 2 * (2 * (w / 2) * std::max(h / 2, size_t(in.pitchUV)));
  // Room for the larger need, so SetRoutine may switch forms without a new media type. For 320 x
  // 240 with pitches 320 and 160 the four-wide form needs 230,400 bytes and the plain one 307,200.
  return std::max(four, plain) + 1024;
}

void SSamplingFrame(ESSamplingRoutine routine, const SVelmoraYUVVideo& in, const SVelmoraYUVVideo& out,
                    const uint8_t* source, uint8_t* destination, uint8_t* scratch) {
  SPlane p[3];
  Planes(in, out, p);
  uint8_t* part = scratch;
  for (const SPlane& q : p) {
    if (q.w <= 0 || q.h <= 0) continue;
    const uint8_t* s = source + q.inOffset;
    uint8_t* d = destination + q.outOffset;
    if (routine == ESSamplingRoutine::kFourWide || routine == ESSamplingRoutine::kFourWideSSE2) {
      const bool vector = routine == ESSamplingRoutine::kFourWideSSE2;
      (vector ? DoubleRowsVector : DoubleRows)(s, q.pitchIn, q.w, q.h, part, q.pitchIn);
      (vector ? DoubleColumnsVector : DoubleColumns)(part, q.pitchIn, q.w, 2 * q.h, d, q.pitchOut);
      part += ptrdiff_t(2 * q.h) * q.pitchIn;
    } else {
      // A row of the turned plane holds q.h samples, so its step must be at least that, even where
      // the input pitch is smaller.
      const int step = std::max(q.h, q.pitchIn);
      DoubleLinesTransposed(s, part, q.w, q.h, q.pitchIn, step);
      // The roles swap: the 2 x q.w turned rows are now the lines, each q.h samples long, and come
      // out as 2 x q.h upright rows.
      DoubleLinesTransposed(part, d, q.h, 2 * q.w, step, q.pitchOut);
      part += ptrdiff_t(2 * q.w) * step;
    }
    FillTails(d, 2 * q.w, 2 * q.h, q.pitchOut);
  }
}

CVelmoraVideoFilterSSampling::CVelmoraVideoFilterSSampling() {
  const unsigned features = m_p ? m_p->GetCPUInfo() : 0;
  m_routine = (features & 0x08)  ? ESSamplingRoutine::kFourWideSSE2
              : (features & 0x1) ? ESSamplingRoutine::kFourWide
                                 : ESSamplingRoutine::kPlain;
}

int CVelmoraVideoFilterSSampling::SetSmartVGAMode(bool on) {
  CAutoLock lock(m_mutex);
  // Takes effect with the next FilterSetMediaType, where m_active is worked out.
  m_smartVGA = on;
  return 0;
}

void CVelmoraVideoFilterSSampling::SetRoutine(ESSamplingRoutine routine) {
  CAutoLock lock(m_mutex);
  m_routine = routine;
}

int CVelmoraVideoFilterSSampling::FilterSetMediaType() {
  if (!m_input || !m_types || !m_ops) return kMediaFailed;
  SVelmoraYUVVideo copy = *m_input;
  const int h = std::abs(copy.height);
  // 320 x 240 becomes 640 x 480, while a height of 480 passes unchanged. A 720 x 400 picture is
  // doubled only with the smart mode off.
  m_active = (!m_smartVGA || copy.width <= 639) && h <= 479 && copy.width > 0 && h > 0;
  if (m_active) {
    copy.width *= 2;
    // The sign of the height survives the doubling; code that needs the row count takes the
    // absolute value.
    copy.height *= 2;
    m_ops->FillYUVOffsets(&copy, SSize{copy.width, copy.height}, false);
    copy.visible = SRect{2 * copy.visible.left, 2 * copy.visible.top, 2 * copy.visible.right, 2 * copy.visible.bottom};
  }
  m_outputType = m_types->VideoType(&copy);
  m_output = m_outputType ? m_outputType->GetVideoType() : nullptr;
  m_scratch.assign(m_active ? SSamplingScratchSize(*m_input) : 0, 0);
  return FilterSetMediaTypeCB();
}

int CVelmoraVideoFilterSSampling::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (size <= 0) return FilterSendSampleCB(data, size, time, flags);
  if (!data || !m_input || !m_output) return kMediaFailed;
  const SVelmoraYUVVideo in = *m_input, out = *m_output;
  const int h = std::abs(in.height);
  const int64_t need = std::max<int64_t>({int64_t(in.pitchY) * h, int64_t(in.offsetU) + int64_t(in.pitchUV) * (h / 2),
                                          int64_t(in.offsetV) + int64_t(in.pitchUV) * (h / 2)});
  // The size must reach the end of the furthest plane, or the passes would read beyond the sample.
  if (need > size || in.offsetU < 0 || in.offsetV < 0 || in.pitchY < in.width || in.pitchUV < in.width / 2)
    return kMediaFailed;
  VVelmoraDestMediaBuffer buffer;
  // Time and flags go in by address, so what the callback leaves in them is what is sent on.
  const int r = FilterGetBufferCB(&buffer, out.bufferSize, &time, &flags);
  if (r < 0 || !buffer || !buffer->GetPtr()) return r < 0 ? r : kMediaFailed;
  auto* d = static_cast<uint8_t*>(buffer->GetPtr());
  const auto* s = static_cast<const uint8_t*>(data);
  if (m_active && m_scratch.size() >= SSamplingScratchSize(in)) {
    SSamplingFrame(m_routine, in, out, s, d, m_scratch.data());
  } else {
    // A frame written into a held downstream buffer: the planes copied as they are.
    SPlane p[3];
    Planes(in, out, p);
    for (const SPlane& q : p)
      for (int y = 0; y < q.h; ++y)
        std::memcpy(d + q.outOffset + ptrdiff_t(y) * q.pitchOut, s + q.inOffset + ptrdiff_t(y) * q.pitchIn,
                    size_t(std::min(q.pitchIn, q.pitchOut)));
  }
  // Bytes behind the last chroma plane are zeroed, since the whole buffer size is sent.
  const int64_t end = std::max(int64_t(out.offsetU), int64_t(out.offsetV)) + out.sizeUV;
  if (end < out.bufferSize) std::memset(d + end, 0, size_t(out.bufferSize - end));
  buffer = nullptr;
  return FilterSendSampleCB(d, out.bufferSize, time, flags);
}
