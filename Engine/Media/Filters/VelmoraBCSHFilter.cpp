/*
 * Adjusts brightness, contrast, saturation and hue of planar YUV frames with integer arithmetic. A
 * setter stores the clamped value and marks the state dirty; the next frame then turns all four
 * settings into fixed-point coefficients, which the per-byte loops use. While every setting is
 * neutral the incoming sample is passed on uncopied, otherwise the result goes into a downstream
 * buffer with the same plane offsets as the input.
 */
#include "Engine/Media/Filters/VelmoraBCSHFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace velmora;

SBCSHCoefficients BCSHPrepare(int b, int c, int s, int h) {
  SBCSHCoefficients k;
  k.luma = !(b == 50 && c == 50);
  // The gain counts in 1/128: C = 50 gives 128, which the shift by 7 undoes. B = 75 gives an
  // offset of (19200 - 12800) / 100 = 64.
  if (k.luma) {
    k.offset = (b * 256 - 12800) / 100;
    k.gain = (c * 256) / 100;
  }
  // Contrast scales the colour too, so changing it alone switches on both parts: C = 100 with S =
  // 50 makes d 128, twice the neutral 64.
  k.chroma = !(c == 50 && s == 50 && h == 50);
  if (k.chroma) {
    const double angle = (h - 50) * 3.14159 / 50;
    const double d = c * 256.0 * s / 10000;
    k.cosine = int(std::cos(angle) * d);
    k.sine = int(d * std::sin(-angle));
  }
  return k;
}

void BCSHProcess(const SBCSHCoefficients& k, const uint8_t* sy, uint8_t* dy, int lumaCount, const uint8_t* su,
                 const uint8_t* sv, uint8_t* du, uint8_t* dv, int chromaCount) {
  if (k.luma) {
    // The clamp must come before the narrowing: offset 64, gain 128 and a sample of 220 give 284,
    // which the cast alone would wrap to 28.
    for (int i = 0; i < lumaCount; ++i) dy[i] = uint8_t(std::clamp(k.offset + ((sy[i] * k.gain) >> 7), 0, 255));
  } else {
    std::memcpy(dy, sy, size_t(lumaCount));
  }
  if (k.chroma) {
    for (int i = 0; i < chromaCount; ++i) {
      const int u = su[i] - 128, v = sv[i] - 128;
      du[i] = uint8_t(std::clamp(128 + ((k.cosine * u - k.sine * v) >> 6), 0, 255));
      dv[i] = uint8_t(std::clamp(128 + ((k.sine * u + k.cosine * v) >> 6), 0, 255));
    }
  } else {
    std::memcpy(du, su, size_t(chromaCount));
    std::memcpy(dv, sv, size_t(chromaCount));
  }
}

int CVelmoraBCSHFilter::Set(int& field, int value) {
  CAutoLock lock(m_mutex);
  value = std::clamp(value, 0, 100);
  // An unchanged value costs no new coefficients. After a change the filter counts as active until
  // Prepare decides, even when the new value is neutral.
  if (value != field) {
    field = value;
    m_dirty = true;
    m_active = true;
  }
  return 0;
}

int CVelmoraBCSHFilter::GetBrightness() {
  CAutoLock lock(m_mutex);
  return m_brightness;
}
int CVelmoraBCSHFilter::GetContrast() {
  CAutoLock lock(m_mutex);
  return m_contrast;
}
int CVelmoraBCSHFilter::GetSaturation() {
  CAutoLock lock(m_mutex);
  return m_saturation;
}
int CVelmoraBCSHFilter::GetHue() {
  CAutoLock lock(m_mutex);
  return m_hue;
}
int CVelmoraBCSHFilter::SetBrightness(int v) { return Set(m_brightness, v); }
int CVelmoraBCSHFilter::SetContrast(int v) { return Set(m_contrast, v); }
int CVelmoraBCSHFilter::SetSaturation(int v) { return Set(m_saturation, v); }
int CVelmoraBCSHFilter::SetHue(int v) { return Set(m_hue, v); }

int CVelmoraBCSHFilter::SetSettings(int brightness, int contrast, int saturation, int hue) {
  // Set locks the same mutex again, so it has to be recursive; the outer lock keeps others from
  // seeing only some of the four values changed.
  CAutoLock lock(m_mutex);
  Set(m_brightness, brightness);
  Set(m_contrast, contrast);
  Set(m_saturation, saturation);
  Set(m_hue, hue);
  return 0;
}

int CVelmoraBCSHFilter::FilterSetMediaType() {
  m_dirty = true;
  return CVideoTransAllocFilter::FilterSetMediaType();
}

void CVelmoraBCSHFilter::Prepare() {
  if (m_input) {
    // The height can be negative, and the byte counts must not be.
    const int h = std::abs(m_input->height);
    m_lumaCount = h * m_input->pitchY;
    m_chromaCount = (h * m_input->pitchUV) / 2;
  }
  m_k = BCSHPrepare(m_brightness, m_contrast, m_saturation, m_hue);
  m_active = m_k.luma || m_k.chroma;
  m_dirty = false;
}

int CVelmoraBCSHFilter::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data) return kMediaFailed;
  // Prepare has to run before m_active is read, since it decides whether this frame is bypassed.
  if (m_dirty) Prepare();
  if (!m_active) return FilterSendSampleCB(data, size, time, flags);
  if (!m_input) return kMediaFailed;
  const SVelmoraYUVVideo in = *m_input;
  // The runs must lie inside the sample.
  const int64_t need = std::max<int64_t>({int64_t(m_lumaCount), int64_t(in.offsetU) + m_chromaCount,
                                          int64_t(in.offsetV) + m_chromaCount});
  // The sums are 64-bit, so a large offset cannot overflow past this check.
  if (need > size || in.offsetU < 0 || in.offsetV < 0) return kMediaFailed;
  VVelmoraDestMediaBuffer out;
  if (FilterGetBufferCB(&out, size, &time, &flags) < 0 || !out || !out->GetPtr()) return kMediaFailed;
  auto* d = static_cast<uint8_t*>(out->GetPtr());
  const auto* s = static_cast<const uint8_t*>(data);
  BCSHProcess(m_k, s, d, m_lumaCount, s + in.offsetU, s + in.offsetV, d + in.offsetU, d + in.offsetV, m_chromaCount);
  // Whatever the sample holds past the planes goes along unchanged.
  if (size > need) std::memcpy(d + need, s + need, size_t(size - need));
  out = nullptr;
  return FilterSendSampleCB(d, size, time, flags);
}
