#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"

#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Media/Conversion/PCMSamples.h"

using velmora::kMediaFailed;
using velmora::kMediaOK;

namespace {

// Output rates offered, in the order negotiation tries them.
constexpr int kOfferedRates[] = {8000, 11025, 22050, 44100, 48000};

// The routines convert `runs` consecutive runs of n input frames, each into count
// output frames on its own, so that the output never depends on how many runs one call
// carries.

// Plain mode: output frame k of a run is input frame (k × step) >> 12.
template <int C>
void ReSample(const uint8_t* in, int64_t n, int64_t count, int64_t runs, uint8_t* out) {
  const int64_t step = n * 4096 / count;
  for (int64_t run = 0; run < runs; ++run, in += n * 2 * C, out += count * 2 * C) {
    int64_t p = 0;
    for (int64_t k = 0; k < count; ++k, p += step) {
      const uint8_t* s = in + (p >> 12) * 2 * C;
      for (int c = 0; c < C; ++c) PCMStore16(out + (k * C + c) * 2, PCMLoad16(s + 2 * c));
    }
  }
}

// High-quality mode: each output frame is the mean of four frames taken at four times
// the output rate.
template <int C>
void ReSampleHQ(const uint8_t* in, int64_t n, int64_t count, int64_t runs, uint8_t* out) {
  const int64_t step = n * 1024 / count;
  const int64_t positions = 4 * count;
  // The last position, computed directly: ((count × 4096 - 1024) × n / count) >> 12.
  const int64_t last = int64_t((__int128(count) * 4096 - 1024) * n / count) >> 12;
  for (int64_t run = 0; run < runs; ++run, in += n * 2 * C, out += count * 2 * C) {
    int64_t p = 0, j = 0;
    for (int64_t k = 0; k < count; ++k) {
      int32_t sum[C] = {};
      for (int q = 0; q < 4; ++q, ++j) {
        int64_t frame;
        if (j == positions - 1) {
          frame = last;
        } else {
          frame = p >> 12;
          p += step;
        }
        const uint8_t* s = in + frame * 2 * C;
        for (int c = 0; c < C; ++c) sum[c] += PCMLoad16(s + 2 * c);
      }
      for (int c = 0; c < C; ++c) PCMStore16(out + (k * C + c) * 2, int16_t(sum[c] / 4));
    }
  }
}

template <int C>
void Dispatch(bool highQuality, const uint8_t* in, int64_t n, int64_t count, int64_t runs, uint8_t* out) {
  if (highQuality)
    ReSampleHQ<C>(in, n, count, runs, out);
  else
    ReSample<C>(in, n, count, runs, out);
}

void Run(int channels, bool highQuality, const uint8_t* in, int64_t n, int64_t count, int64_t runs, uint8_t* out) {
  switch (channels) {
    case 1: Dispatch<1>(highQuality, in, n, count, runs, out); break;
    case 2: Dispatch<2>(highQuality, in, n, count, runs, out); break;
    case 4: Dispatch<4>(highQuality, in, n, count, runs, out); break;
    default: Dispatch<6>(highQuality, in, n, count, runs, out); break;
  }
}

}  // namespace

int64_t CVelmoraMediaPCMSampleRateConverter::OutputFrames(int64_t frames) const {
  if (m_in.sampleRate <= 0) return 0;
  return frames * m_out.sampleRate / m_in.sampleRate;
}

int CVelmoraMediaPCMSampleRateConverter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SVelmoraPCMAudio in;
  if (!Read16BitType(type, &in)) return kMediaFailed;
  m_in = in;
  m_inSet = true;
  if (m_outSet && m_out.channels != m_in.channels) m_outSet = false;
  if (m_outSet) m_sameRate = m_out.sampleRate == m_in.sampleRate;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraMediaPCMSampleRateConverter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return OutputType();
}

int CVelmoraMediaPCMSampleRateConverter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SVelmoraPCMAudio out;
  if (!m_inSet || !Read16BitType(type, &out)) return kMediaFailed;
  const int a = m_in.sampleRate, b = out.sampleRate;
  if (out.channels != m_in.channels || a <= 0 || b <= 0) return kMediaFailed;
  if (a / b > kMaxRateRatio || b / a > kMaxRateRatio) return kMediaFailed;
  m_out = MakeFormat(b, 16, out.channels);
  m_outSet = true;
  m_sameRate = a == b;
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaType> CVelmoraMediaPCMSampleRateConverter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (!types || !m_inSet) return types;
  for (int rate : kOfferedRates) {
    SVelmoraPCMAudio p = m_in;
    p.sampleRate = rate;
    if (VVelmoraMediaType t = MakeType(p)) types->Add(t.Object());
  }
  return types;
}

int CVelmoraMediaPCMSampleRateConverter::GetDestBufferSize(int frames, int* aux) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet) return 0;
  const int64_t count = frames > 0 ? OutputFrames(frames) : 0;
  if (aux) *aux = int(count > INT32_MAX ? INT32_MAX : count);
  return PCMClampBytes(count * m_out.blockAlign);
}

int CVelmoraMediaPCMSampleRateConverter::GetBlockAlignment() {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet) return 0;
  return m_in.sampleRate / BaseNod(m_in.sampleRate, m_out.sampleRate);
}

int CVelmoraMediaPCMSampleRateConverter::IsHollow() {
  CAutoLock lock(m_mutex);
  return m_sameRate ? 0 : 1;
}

void CVelmoraMediaPCMSampleRateConverter::SetHighQuality(int on) {
  CAutoLock lock(m_mutex);
  m_highQuality = on;
}

int CVelmoraMediaPCMSampleRateConverter::ConvertFrame(const void* in, int frames, void* out) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet || !in || !out) return kMediaFailed;
  if (m_sameRate) return CopyFrames(in, frames, out);
  const int channels = m_in.channels;
  if (channels != 1 && channels != 2 && channels != 4 && channels != 6) return kMediaFailed;
  // Whole blocks (in / gcd frames, which give out / gcd frames exactly) one by one, then
  // the frames after the last whole block as one run of their own.
  const int g = BaseNod(m_in.sampleRate, m_out.sampleRate);
  const int64_t blockIn = m_in.sampleRate / g, blockOut = m_out.sampleRate / g;
  const int64_t n = frames > 0 ? frames : 0;
  const int64_t blocks = n / blockIn, rest = n - blocks * blockIn;
  const auto* s = static_cast<const uint8_t*>(in);
  auto* d = static_cast<uint8_t*>(out);
  const bool hq = m_highQuality != 0;
  if (blocks > 0) Run(channels, hq, s, blockIn, blockOut, blocks, d);
  const int64_t count = OutputFrames(rest);
  if (count > 0)  // else too few frames for one output frame
    Run(channels, hq, s + blocks * blockIn * 2 * channels, rest, count, 1, d + blocks * blockOut * 2 * channels);
  return kMediaOK;
}
