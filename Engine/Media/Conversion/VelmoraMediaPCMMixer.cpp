/*
 * Changes the channel count of 16-bit PCM frame by frame while the rate stays the same. The input
 * type has to be accepted first, then an output type; ConvertFrame fails until both are set. Equal
 * channel counts are copied, stereo to mono goes through a routine that adapts to the signal, and
 * the other pairs use a constant matrix chosen from the two counts. The adaptive routine alone
 * carries state from call to call, so its result depends on how the stream is cut into calls.
 */
#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"

#include "Engine/Media/Conversion/PCMSamples.h"

using velmora::kMediaFailed;
using velmora::kMediaOK;

namespace {

constexpr int kLayouts[] = {1, 2, 4, 6};

// Has to accept the same counts as kLayouts, or a type offered by GetDestSupportedMediaTypes would
// be refused by SetDestMediaType.
bool IsLayout(int channels) { return channels == 1 || channels == 2 || channels == 4 || channels == 6; }

// Applies matrix(in, out) to every frame: I input samples widened to 32 bits, O outputs
// saturated to 16 bits.
template <int I, int O, class M>
void Mix(const uint8_t* in, int frames, uint8_t* out, M matrix) {
  for (int f = 0; f < frames; ++f, in += 2 * I, out += 2 * O) {
    int32_t s[I], d[O];
    // The whole frame is widened before the matrix runs, so sums such as 30000 + 30000 do not wrap
    // and are cut to 32767 only on storing.
    for (int c = 0; c < I; ++c) s[c] = PCMLoad16(in + 2 * c);
    matrix(s, d);
    for (int c = 0; c < O; ++c) PCMStore16(out + 2 * c, PCMSat16(d[c]));
  }
}

// Every pair but 2 to 1 (which needs the levels); false for a pair without a matrix.
bool MixFixed(int from, int to, const uint8_t* in, int frames, uint8_t* out) {
  // Single-digit counts make the key unique: 6 to 2 is 62. Equal counts and 2 to 1 end in default,
  // so ConvertFrame must deal with them beforehand.
  switch (from * 10 + to) {
    case 12: Mix<1, 2>(in, frames, out, [](const int32_t* s, int32_t* d) { d[0] = d[1] = s[0]; }); return true;
    case 14:  // Convert10_40
      Mix<1, 4>(in, frames, out, [](const int32_t* s, int32_t* d) {
        d[0] = d[1] = s[0];
        d[2] = d[3] = s[0] >> 1;
      });
      return true;
    case 16:  // Convert10_51
      Mix<1, 6>(in, frames, out, [](const int32_t* s, int32_t* d) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = 0;
        d[4] = d[5] = s[0] >> 1;
      });
      return true;
    case 24:  // Convert20_40
      Mix<2, 4>(in, frames, out, [](const int32_t* s, int32_t* d) {
        d[0] = s[0], d[1] = s[1], d[2] = s[0] >> 1, d[3] = s[1] >> 1;
      });
      return true;
    case 26:  // Convert20_51
      Mix<2, 6>(in, frames, out, [](const int32_t* s, int32_t* d) {
        d[0] = s[0], d[1] = s[1], d[2] = (s[0] + s[1]) >> 1, d[3] = 0, d[4] = s[0] >> 1, d[5] = s[1] >> 1;
      });
      return true;
    case 41:  // Convert40_10
      Mix<4, 1>(in, frames, out, [](const int32_t* s, int32_t* d) { d[0] = (s[0] + s[1] + s[2] + s[3]) >> 2; });
      return true;
    case 42:  // Convert40_20: full-scale sums
      Mix<4, 2>(in, frames, out, [](const int32_t* s, int32_t* d) { d[0] = s[0] + s[2], d[1] = s[1] + s[3]; });
      return true;
    case 46:  // Convert40_51
      Mix<4, 6>(in, frames, out, [](const int32_t* s, int32_t* d) {
        // The centre takes half the front sum and an eighth of the back sum: with 8000 in all four
        // inputs it is 8000 + 2000 = 10000.
        d[0] = s[0], d[1] = s[1], d[2] = ((s[0] + s[1]) >> 1) + ((s[2] + s[3]) >> 3), d[3] = 0, d[4] = s[2],
        d[5] = s[3];
      });
      return true;
    case 61:  // Convert51_10; X = C + (LFE >> 1)
      Mix<6, 1>(in, frames, out, [](const int32_t* s, int32_t* d) {
        const int32_t x = s[2] + (s[3] >> 1);
        // With 1000 in every input x is 1500 and the result 1000 + 500 + 750 = 2250, so loud
        // material can reach saturation.
        d[0] = ((s[0] + s[1]) >> 1) + ((s[4] + s[5]) >> 2) + (x >> 1);
      });
      return true;
    case 62:  // Convert51_20
      Mix<6, 2>(in, frames, out, [](const int32_t* s, int32_t* d) {
        const int32_t x = s[2] + (s[3] >> 1);
        d[0] = s[0] + (s[4] >> 1) + (x >> 1);
        d[1] = s[1] + (s[5] >> 1) + (x >> 1);
      });
      return true;
    case 64:  // Convert51_40
      Mix<6, 4>(in, frames, out, [](const int32_t* s, int32_t* d) {
        const int32_t x = s[2] + (s[3] >> 1);
        // The back pair gets half as much of x as the front: 1000 in every input gives 1750 in
        // front and 1375 behind.
        d[0] = s[0] + (x >> 1), d[1] = s[1] + (x >> 1), d[2] = s[4] + (x >> 2), d[3] = s[5] + (x >> 2);
      });
      return true;
    default: return false;
  }
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Works in two passes: the first measures the whole call, the second folds all its frames the same
// way, so the choice can change only between calls.
void CVelmoraMediaPCMMixer::StereoToMono(const uint8_t* in, int frames, uint8_t* out) {
  int64_t inPhase = 0, total = 0;
  for (int f = 0; f < frames; ++f) {
    const int32_t l = PCMLoad16(in + 4 * f), r = PCMLoad16(in + 4 * f + 2);
    inPhase += Abs64(l + r);
    total += Abs64(l) + Abs64(r);
  }
  // A quarter of the new total level, hence 16 rather than 4. It must be taken before m_totalLevel
  // is updated. After a reset, 100 frames of L = 1000, R = -1000 give total 200000, threshold
  // 12500 and in-phase level 0, so the difference is used and yields 1000.
  const int64_t threshold = (total + 3 * m_totalLevel) / 16;
  m_inPhaseLevel = (inPhase + 3 * m_inPhaseLevel) / 4;
  m_totalLevel = (total + 3 * m_totalLevel) / 4;
  // Silence compares 0 with 0 and therefore picks the sum.
  const bool sum = m_inPhaseLevel >= threshold;
  for (int f = 0; f < frames; ++f) {
    const int32_t l = PCMLoad16(in + 4 * f), r = PCMLoad16(in + 4 * f + 2);
    PCMStore16(out + 2 * f, PCMSat16(sum ? (l + r) >> 1 : (l - r) >> 1));
  }
}

int CVelmoraMediaPCMMixer::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SVelmoraPCMAudio in;
  if (!Read16BitType(type, &in) || !IsLayout(in.channels)) return kMediaFailed;
  m_in = in;
  m_inSet = true;
  m_inPhaseLevel = m_totalLevel = 0;
  // A kept output must share the input rate, because no matrix resamples. After a rate change the
  // caller has to set the output type again.
  if (m_outSet && m_out.sampleRate != m_in.sampleRate) m_outSet = false;
  if (m_outSet) m_sameChannels = m_out.channels == m_in.channels;
  return kMediaOK;
}

VVelmoraMediaType CVelmoraMediaPCMMixer::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return OutputType();
}

int CVelmoraMediaPCMMixer::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SVelmoraPCMAudio out;
  if (!m_inSet || !Read16BitType(type, &out)) return kMediaFailed;
  if (out.sampleRate != m_in.sampleRate || !IsLayout(out.channels)) return kMediaFailed;
  // Rebuilt from rate and channel count alone, so nothing else in the caller's format reaches
  // m_out.
  m_out = MakeFormat(out.sampleRate, 16, out.channels);
  m_outSet = true;
  m_sameChannels = m_out.channels == m_in.channels;
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaType> CVelmoraMediaPCMMixer::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (!types || !m_inSet) return types;
  for (int channels : kLayouts)
    if (VVelmoraMediaType t = MakeType(MakeFormat(m_in.sampleRate, m_in.bitsPerSample, channels)))
      types->Add(t.Object());
  return types;
}

int CVelmoraMediaPCMMixer::GetDestBufferSize(int frames, int* aux) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet) return 0;
  // Mixing keeps the number of frames, so aux receives the count as passed; only the byte size is
  // forced to 0 for a count of zero or less.
  if (aux) *aux = frames;
  return frames > 0 ? PCMClampBytes(int64_t(frames) * m_out.blockAlign) : 0;
}

int CVelmoraMediaPCMMixer::IsHollow() {
  CAutoLock lock(m_mutex);
  return m_sameChannels ? 0 : 1;
}

int CVelmoraMediaPCMMixer::ConvertFrame(const void* in, int frames, void* out) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet || !in || !out) return kMediaFailed;
  // Has to precede the matrix lookup, which has no entry for equal counts.
  if (m_sameChannels) return CopyFrames(in, frames, out);
  const auto* s = static_cast<const uint8_t*>(in);
  auto* d = static_cast<uint8_t*>(out);
  if (frames < 0) frames = 0;
  // This pair must be caught here, since MixFixed returns false for it.
  if (m_in.channels == 2 && m_out.channels == 1) {
    StereoToMono(s, frames, d);  // a call without frames still moves the levels
    return kMediaOK;
  }
  return MixFixed(m_in.channels, m_out.channels, s, frames, d) ? kMediaOK : kMediaFailed;
}
