/*
 * Runs interleaved 16-bit samples through ten parallel recursive filters and sums their outputs.
 * An accepted type fixes the coefficients and sizes the per-channel memory; a level change only
 * raises a dirty flag, and the next block with valid arguments folds the gains into a working copy
 * before filtering. Filter memory carries over between blocks, so a stream may be cut into blocks
 * of different lengths. One mutex guards levels, coefficients, memory and scratch buffers, and the
 * private helpers run with it already held.
 */
#include "Engine/Media/Conversion/VelmoraEqualizerIIR.h"

#include <cmath>
#include <cstring>

using namespace velmora;

namespace {
const float kFreqs44k[kEqualizerBands] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
const float kFreqs22k[kEqualizerBands] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 11000};
const float kFreqs11k[kEqualizerBands] = {31, 62, 125, 250, 500, 1000, 2000, 3000, 4000, 5500};

constexpr double kPi = 3.14159265358979323846;

// Truncated toward zero, then held to the 16-bit range (NaN cannot arise: the filters
// are stable and their inputs finite).
inline int16_t ToSample(float v) {
  // The limits are tested before the cast because converting a float outside the int16_t range is
  // undefined in C++.
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(v);
}
}  // namespace

const float* EqualizerCentreFrequencies(int sampleRate) {
  // Half of 32,001 is 16,000.5, just above this table's top centre, so none of its bands is lost
  // to the half-rate test in DesignEqualizerBand.
  if (sampleRate >= 32001) return kFreqs44k;
  if (sampleRate >= 16001) return kFreqs22k;
  return kFreqs11k;
}

SEqualizerBand DesignEqualizerBand(float f, double fs) {
  SEqualizerBand b;
  // A centre at or above half the rate (5.5 kHz at 8 kHz, 11 kHz from 16,001 to 22,000
  // Hz) gives poles on or outside the unit circle: the band would grow without bound, so
  // it stays silent like a band without a root.
  if (!(fs > 0) || double(f) >= fs / 2) return b;
  const double theta0 = 2 * kPi * double(f) / fs;
  // The lower band edge lies half an octave below the centre: about 707 Hz for 1,000 Hz.
  const float edge = float(double(f) / std::pow(2.0, 0.5));
  const double theta1 = 2 * kPi * double(edge) / fs;
  const double c0 = std::cos(theta0), c1 = std::cos(theta1), s1 = std::sin(theta1);
  const double A = 0.5 * c0 * c0 - c0 * c1 + 0.5 - s1 * s1;
  const double B = 0.5 * c0 * c0 - c0 * c1 + c1 * c1 - 0.5 + s1 * s1;
  const double C = 0.125 * c0 * c0 - 0.25 * c0 * c1 + 0.125 - 0.25 * s1 * s1;
  const double D = (B * B / (-4 * A) + C) / A;
  // The negated test also rejects NaN. A needs its own test because a zero A with a nonzero B
  // makes D minus infinity, which passes D <= 0.
  if (!(D <= 0) || A == 0) return b;  // no real root: the band adds nothing
  // The smaller root of A r² + B r + C = 0 by completing the square: (r + B / 2A)² = -D. Before
  // rounding, w then has a gain of exactly 1 at the centre frequency, since 2 alpha equals 1 - 2r.
  const double r = -B / (2 * A) - std::sqrt(-D);
  b.alpha = float(0.5 - r);
  b.beta = float(-2 * r);
  b.gamma = float(2 * (0.5 + r) * c0);
  return b;
}

CVelmoraEqualizerIIR::CVelmoraEqualizerIIR() {
  for (int& l : m_levels) l = kEqualizerFlatLevel;
}

CVelmoraEqualizerIIR::~CVelmoraEqualizerIIR() = default;

void CVelmoraEqualizerIIR::Init() {
  const float* freqs = EqualizerCentreFrequencies(m_in.sampleRate);
  for (int b = 0; b < kEqualizerBands; ++b) m_design[b] = DesignEqualizerBand(freqs[b], double(m_in.sampleRate));
  const size_t channels = size_t(m_in.channels > 0 ? m_in.channels : 0);
  m_history.assign(2 * channels, 0.0f);
  m_bandState.assign(2 * channels * kEqualizerBands, 0.0f);
  m_dirty = true;
  // Whether any level differs from flat is settled only in Prepare, so IsHollow reports 1 from
  // here until the next converted block, even with flat levels.
  m_active = true;
}

void CVelmoraEqualizerIIR::ClearHistory() {
  std::fill(m_history.begin(), m_history.end(), 0.0f);
  std::fill(m_bandState.begin(), m_bandState.end(), 0.0f);
}

void CVelmoraEqualizerIIR::Prepare() {
  bool active = false;
  for (int b = 0; b < kEqualizerBands; ++b) {
    // Level 100 gives 10^0.9, about 7.94 (+18 dB); level 0 about 0.126 (-18 dB); level 50 exactly
    // 1.
    const double gain = std::pow(10.0, (double(m_levels[b] - kEqualizerFlatLevel) / 50.0) * 18.0 / 20.0);
    // Starting from m_design each time keeps gains from piling up over repeated calls. Only alpha
    // is scaled, so a level cannot move the poles and with them the filter's stability.
    m_work[b].alpha = float(double(m_design[b].alpha) * gain);
    m_work[b].beta = m_design[b].beta;
    m_work[b].gamma = m_design[b].gamma;
    if (m_levels[b] != kEqualizerFlatLevel) active = true;
  }
  ClearHistory();
  m_active = active;
  m_dirty = false;
}

int CVelmoraEqualizerIIR::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) return kMediaNullArgument;
  SVelmoraPCMAudio pcm;
  if (!Read16BitType(type, &pcm) || pcm.sampleRate <= 0) return kMediaFailed;
  m_in = pcm;
  m_inSet = true;
  m_out = pcm;
  m_outSet = true;
  m_inputType = type;
  Init();
  return kMediaOK;
}

VVelmoraMediaType CVelmoraEqualizerIIR::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_inputType;
}

int CVelmoraEqualizerIIR::SetDestMediaType(IVelmoraMediaType*) { return kMediaNotSupported; }

VSmartTArray<VVelmoraMediaType> CVelmoraEqualizerIIR::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (!m_inputType) return VSmartTArray<VVelmoraMediaType>(nullptr);
  VSmartTArray<VVelmoraMediaType> types;
  if (types) types->Add(m_inputType.Object());
  return types;
}

int CVelmoraEqualizerIIR::GetBlockAlignment() {
  CAutoLock lock(m_mutex);
  return kEqualizerBlockFrames;
}

int CVelmoraEqualizerIIR::GetDestBufferSize(int frames, int* aux) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || frames <= 0) {
    if (aux) *aux = 0;
    return 0;
  }
  if (aux) *aux = frames;
  // Multiplied in 64 bits so that a large frame count cannot wrap. A size above INT32_MAX is
  // reported as 0, although aux already holds the frame count.
  const int64_t bytes = int64_t(frames) * m_in.blockAlign;
  return bytes > INT32_MAX ? 0 : int(bytes);
}

int CVelmoraEqualizerIIR::IsHollow() {
  CAutoLock lock(m_mutex);
  return m_active ? 1 : 0;
}

int CVelmoraEqualizerIIR::GetBand(int band) {
  CAutoLock lock(m_mutex);
  return band >= 0 && band < kEqualizerBands ? m_levels[band] : -1;
}

void CVelmoraEqualizerIIR::SetBand(int band, int level) {
  CAutoLock lock(m_mutex);
  // An unchanged level returns early, which spares the filters the memory reset that a dirty flag
  // brings at the next block.
  if (band < 0 || band >= kEqualizerBands || m_levels[band] == level) return;
  m_levels[band] = level;
  m_dirty = true;
  m_active = true;
}

void CVelmoraEqualizerIIR::SetBands(const int* levels, int count) {
  CAutoLock lock(m_mutex);
  if (!levels || count != kEqualizerBands) return;
  // SetBand locks m_mutex again on the same thread, so the mutex has to be recursive. Holding it
  // across the loop keeps a block from running with only some of the new levels.
  for (int b = 0; b < kEqualizerBands; ++b) SetBand(b, levels[b]);
}

int CVelmoraEqualizerIIR::NewSegment() {
  CAutoLock lock(m_mutex);
  ClearHistory();
  return kMediaOK;
}

SEqualizerBand CVelmoraEqualizerIIR::GetDesign(int band) {
  CAutoLock lock(m_mutex);
  return band >= 0 && band < kEqualizerBands ? m_design[band] : SEqualizerBand();
}

int CVelmoraEqualizerIIR::ConvertFrame(const void* in, int frames, void* out) {
  CAutoLock lock(m_mutex);
  if (!m_inSet) return kMediaNotConnected;
  if (!in || !out || frames <= 0) return kMediaNullArgument;
  if (m_dirty) Prepare();
  // The copy path does not update m_history and need not: it is left only through a level or type
  // change, after which Prepare clears the memory.
  if (!m_active) return CopyFrames(in, frames, out);
  // Interleaved 16-bit samples; copied through aligned values so any buffer works.
  const size_t n = size_t(frames) * size_t(m_in.channels);
  m_accumulator.resize(n);
  m_difference.resize(n);
  std::vector<int16_t>& samples = m_samples;
  samples.resize(n);
  std::memcpy(samples.data(), in, n * sizeof(int16_t));
  // Both routines work in place: they read the input of the samples concerned into m_difference
  // before writing any output over it.
  if (m_in.channels == 2)
    EqualizeStereo(samples.data(), frames, samples.data());
  else
    EqualizeChannels(samples.data(), frames, samples.data());
  std::memcpy(out, samples.data(), n * sizeof(int16_t));
  return kMediaOK;
}

void CVelmoraEqualizerIIR::EqualizeStereo(const int16_t* in, int frames, int16_t* out) {
  float* d = m_difference.data();
  float* acc = m_accumulator.data();
  float* h = m_history.data();  // L: x[n-2], x[n-1]; R: x[n-2], x[n-1]
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      const float x = float(in[2 * f + c]);
      // h[2 * c] must be used before the shift overwrites it. With h = {10, 20} and x = 50 the
      // difference is 40 and h becomes {20, 50}.
      d[2 * f + c] = x - h[2 * c];
      h[2 * c] = h[2 * c + 1];
      h[2 * c + 1] = x;
      acc[2 * f + c] = 0.0f;
    }
  }
  for (int b = 0; b < kEqualizerBands; ++b) {
    const float alpha = m_work[b].alpha, beta = m_work[b].beta, gamma = m_work[b].gamma;
    float* s = &m_bandState[size_t(b) * 4];  // L: w[n-1], w[n-2]; R: w[n-1], w[n-2]
    float l1 = s[0], l2 = s[1], r1 = s[2], r2 = s[3];
    for (int f = 0; f < frames; ++f) {
      const float wl = alpha * d[2 * f] + gamma * l1 + beta * l2;
      const float wr = alpha * d[2 * f + 1] + gamma * r1 + beta * r2;
      l2 = l1;
      l1 = wl;
      r2 = r1;
      r1 = wr;
      acc[2 * f] += 0.5f * wl;
      acc[2 * f + 1] += 0.5f * wr;
    }
    // Written back so that the next block continues the recursion where this one stopped.
    s[0] = l1, s[1] = l2, s[2] = r1, s[3] = r2;
  }
  for (int i = 0; i < 2 * frames; ++i) out[i] = ToSample(acc[i]);
}

void CVelmoraEqualizerIIR::EqualizeChannels(const int16_t* in, int frames, int16_t* out) {
  const int channels = m_in.channels;
  float* d = m_difference.data();
  float* acc = m_accumulator.data();
  for (int c = 0; c < channels; ++c) {
    // One channel is finished before the next begins, so d and acc are reused and only their first
    // `frames` entries matter here.
    float* h = &m_history[size_t(c) * 2];
    for (int f = 0; f < frames; ++f) {
      const float x = float(in[size_t(f) * channels + c]);
      d[f] = x - h[0];
      h[0] = h[1];
      h[1] = x;
      acc[f] = 0.25f * x;
    }
    for (int b = 0; b < kEqualizerBands; ++b) {
      const float alpha = m_work[b].alpha, beta = m_work[b].beta, gamma = m_work[b].gamma;
      // Two floats per channel within each band: with six channels, band 3 and channel 2 start at
      // (3 * 6 + 2) * 2 = 40.
      float* s = &m_bandState[(size_t(b) * channels + c) * 2];
      float w1 = s[0], w2 = s[1];
      for (int f = 0; f < frames; ++f) {
        const float w = alpha * d[f] + gamma * w1 + beta * w2;
        w2 = w1;
        w1 = w;
        acc[f] += 0.5f * w;
      }
      s[0] = w1, s[1] = w2;
    }
    for (int f = 0; f < frames; ++f) out[size_t(f) * channels + c] = ToSample(acc[f]);
  }
}
