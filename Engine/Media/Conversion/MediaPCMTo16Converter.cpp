/*
 * Turns blocks of interleaved PCM into signed 16-bit samples without touching rate or channel
 * count. SetMediaType has to succeed first, then SetDestMediaType, which checks the output against
 * the stored input; until both have, ConvertFrame fails and GetDestBufferSize answers 0.
 * ConvertFrame treats a block as one flat run of samples and picks a loop by input width, so the
 * loops need no knowledge of channels.
 */
#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"

#include <cmath>
#include <cstring>

#include "Engine/Media/Conversion/PCMSamples.h"

using velmora::kMediaFailed;
using velmora::kMediaOK;

namespace {

// These widths match the cases in ConvertFrame; a width added here needs a loop there.
bool IsAcceptedWidth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The tests come before the cast because converting NaN or an out-of-range float to an integer is
// undefined. 0.5 gives 16384, while 1.0 scales to 32768 and is held at 32767.
int16_t FloatTo16(float x) {
  const float v = x * 32768.0f;
  if (std::isnan(v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return int16_t(v);  // truncation toward zero
}

// n samples each; `out` receives n 16-bit samples.
void Convert8(const uint8_t* in, int64_t n, uint8_t* out) {
  // Unsigned input has its zero at 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  for (int64_t i = 0; i < n; ++i) PCMStore16(out + 2 * i, int16_t((int(in[i]) - 128) * 256));
}
// Samples are little-endian, so skipping the first byte drops the lowest 8 bits: 0x123456, stored
// as 56 34 12, leaves 34 12, which is 0x1234.
void Convert24(const uint8_t* in, int64_t n, uint8_t* out) {
  for (int64_t i = 0; i < n; ++i) {
    out[2 * i] = in[3 * i + 1];
    out[2 * i + 1] = in[3 * i + 2];
  }
}
// As for 24 bits, but the two low bytes are skipped.
void Convert32Int(const uint8_t* in, int64_t n, uint8_t* out) {
  for (int64_t i = 0; i < n; ++i) {
    out[2 * i] = in[4 * i + 2];
    out[2 * i + 1] = in[4 * i + 3];
  }
}
void Convert32Float(const uint8_t* in, int64_t n, uint8_t* out) {
  for (int64_t i = 0; i < n; ++i) {
    float x;
    std::memcpy(&x, in + 4 * i, sizeof(x));
    PCMStore16(out + 2 * i, FloatTo16(x));
  }
}
// A signed 4-bit value scaled to the 16-bit range.
int16_t Nibble16(unsigned nibble) { return int16_t(int(nibble ^ 8u) - 8) * 4096; }
// Works by whole input bytes, two samples each. Byte 0x8F gives -4096 from the low nibble (F is
// -1), then -32768 from the high one (8 is -8).
void Convert4(const uint8_t* in, int64_t n, uint8_t* out) {
  for (int64_t i = 0; i < n / 2; ++i) {
    PCMStore16(out + 4 * i, Nibble16(in[i] & 0xFu));
    PCMStore16(out + 4 * i + 2, Nibble16(in[i] >> 4));
  }
}
// Works by whole input bytes, eight samples each: 0x05 gives -32768, 0, -32768 and then five
// zeros.
void Convert1(const uint8_t* in, int64_t n, uint8_t* out) {
  for (int64_t i = 0; i < n / 8; ++i)
    for (int b = 0; b < 8; ++b) PCMStore16(out + 16 * i + 2 * b, (in[i] >> b) & 1 ? int16_t(-32768) : int16_t(0));
}

}  // namespace

int CMediaPCMTo16Converter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SPCMWaveLayout layout;
  if (!ReadPCMWaveLayout(m_ops, type, &layout) || !IsAcceptedWidth(layout.bits)) return kMediaFailed;
  if (layout.isFloat && layout.bits != 32) return kMediaFailed;
  m_in = MakeFormat(layout.rate, layout.bits, layout.channels);
  m_float = layout.isFloat;
  // m_float matters only for 32-bit input, the one width at which floats get this far.
  m_inSet = true;
  // An output made for another rate or channel count would size blocks wrongly.
  if (m_outSet && (m_out.sampleRate != m_in.sampleRate || m_out.channels != m_in.channels)) m_outSet = false;
  return kMediaOK;
}

VVelmoraMediaType CMediaPCMTo16Converter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return OutputType();
}

int CMediaPCMTo16Converter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  SVelmoraPCMAudio out;
  if (!m_inSet || !Read16BitType(type, &out)) return kMediaFailed;
  if (out.sampleRate != m_in.sampleRate || out.channels != m_in.channels) return kMediaFailed;
  m_out = MakeFormat(out.sampleRate, 16, out.channels);
  m_outSet = true;
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaType> CMediaPCMTo16Converter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_inSet)
    if (VVelmoraMediaType t = MakeType(MakeFormat(m_in.sampleRate, 16, m_in.channels))) types->Add(t.Object());
  return types;
}

int CMediaPCMTo16Converter::GetDestBufferSize(int frames, int* aux) {
  CAutoLock lock(m_mutex);
  int bytes = 0;
  // The product is formed in 64 bits so that it cannot overflow before it is clamped. 1024 frames
  // of 4 bytes give 4096.
  if (m_inSet && m_outSet && frames > 0) bytes = PCMClampBytes(int64_t(frames) * m_out.blockAlign);
  if (aux) *aux = bytes;
  return bytes;
}

int CMediaPCMTo16Converter::ConvertFrame(const void* in, int frames, void* out) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !m_outSet || !in || !out) return kMediaFailed;
  if (frames <= 0) return kMediaOK;
  const auto* s = static_cast<const uint8_t*>(in);
  auto* d = static_cast<uint8_t*>(out);
  // Samples over all channels: 1000 stereo frames make 2000.
  const int64_t n = int64_t(frames) * m_in.channels;
  switch (m_in.bitsPerSample) {
    case 16: return CopyFrames(in, frames, out);
    case 8: Convert8(s, n, d); break;
    case 24: Convert24(s, n, d); break;
    case 32: m_float ? Convert32Float(s, n, d) : Convert32Int(s, n, d); break;
    case 4: Convert4(s, n, d); break;
    case 1: Convert1(s, n, d); break;
    default: return kMediaFailed;
  }
  return kMediaOK;
}
