/*
 * Gives the PCM block converters their common ground: reading a wave format out of a media type,
 * checking and building 16-bit formats, and copying frames that need no conversion. The input and
 * output formats live in m_in and m_out, and m_outSet tells whether the output counts. A converter
 * has to fill m_in before CopyFrames, which takes its frame size from there.
 */
#include "Engine/Media/Conversion/PCMConverterCore.h"

#include <cstring>

#include "Engine/API/IVelmoraMedia.h"

// Writes the layout only on success, so a caller's structure is unchanged after false.
bool ReadPCMWaveLayout(IVelmoraMediaOps* ops, IVelmoraMediaType* type, SPCMWaveLayout* layout) {
  if (!ops || !type || !layout) return false;
  VVelmoraDShowType record = type->CreateDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  const SWaveFormatEx* w = nullptr;
  if (!t || ops->ExtractWaveFormatExFromAM(&w, t) < 0 || !w) return false;
  const uint32_t rate = w->nSamplesPerSec, channels = w->nChannels, avg = w->nAvgBytesPerSec;
  const uint16_t tag = w->wFormatTag;
  // Rate and channel count divide the byte rate below, so zero is refused; the upper limit keeps
  // the rate within int.
  if (rate == 0 || channels == 0 || rate > uint32_t(INT32_MAX)) return false;
  bool isFloat = tag == kWaveFormatTagFloat;
  if (tag == kWaveFormatTagExtensible) {
    // The sub-format lies in the extended part of the block, so the size is checked before reading
    // there.
    if (t->cbFormat < sizeof(SWaveFormatExtensible)) return false;
    SGUID sub;
    std::memcpy(&sub, t->pbFormat + offsetof(SWaveFormatExtensible, SubFormat), sizeof(sub));
    isFloat = sub == SGUID_MEDIASUBTYPE_IEEE_FLOAT;
  }
  layout->rate = int(rate);
  layout->channels = int(channels);
  // Multiplies in 64 bits, as the byte rate times 8 can exceed 32. 288000 bytes per second at
  // 48000 Hz and 2 channels give 24 bits.
  layout->bits = int(uint64_t(avg) * 8 / rate / channels);
  layout->isFloat = isFloat;
  return true;
}

CPCMConverterCore::CPCMConverterCore() : m_ops(VelmoraCreate), m_types(VelmoraCreate) {}

bool CPCMConverterCore::Read16BitType(IVelmoraMediaType* type, SVelmoraPCMAudio* pcm) {
  if (!type || !m_types) return false;
  VVelmoraAudioType audio = m_types->QueryAudioType(type);
  const SVelmoraPCMAudio* d = audio ? audio->GetAudioType() : nullptr;
  if (!d || d->bitsPerSample != 16 || d->channels <= 0 || d->sampleRate < 0) return false;
  // Works on a copy, since the type's own description is const and PrepareSVelmoraPCMAudio takes a
  // pointer it can write through.
  SVelmoraPCMAudio p = *d;
  if (m_ops) m_ops->PrepareSVelmoraPCMAudio(&p);
  if (p.blockAlign != PCM16FrameBytes(p.channels)) return false;
  // The adapter driving a converter cuts blocks by the byte rate of the wave format, so
  // a format whose byte rate disagrees with its frame size is refused here.
  if (VVelmoraDShowType record = type->CreateDShowType()) {
    const SWaveFormatEx* w = nullptr;
    if (m_ops && m_ops->ExtractWaveFormatExFromAM(&w, record->GetDShowType()) >= 0 && w) {
      const uint32_t avg = w->nAvgBytesPerSec;
      // Stereo at 44100 Hz with 4-byte frames has to state 176400. A type that yields no wave
      // format skips this test and is still accepted.
      if (uint64_t(avg) != uint64_t(uint32_t(p.blockAlign)) * uint32_t(p.sampleRate)) return false;
    }
  }
  *pcm = p;
  return true;
}

// The frame size is not set here but left to PrepareSVelmoraPCMAudio.
SVelmoraPCMAudio CPCMConverterCore::MakeFormat(int rate, int bits, int channels) {
  SVelmoraPCMAudio p;
  p.sampleRate = rate;
  p.bitsPerSample = bits;
  p.channels = channels;
  if (m_ops) m_ops->PrepareSVelmoraPCMAudio(&p);
  return p;
}

VVelmoraMediaType CPCMConverterCore::MakeType(const SVelmoraPCMAudio& pcm) {
  if (!m_types) return nullptr;
  VVelmoraAudioType t = m_types->AudioType(&pcm);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// The flag decides, not the contents of m_out: a converter that clears m_outSet makes this null at
// once.
VVelmoraMediaType CPCMConverterCore::OutputType() { return m_outSet ? MakeType(m_out) : nullptr; }

// Fits only when input and output frames are the same size, because m_in measures both. The size
// is worked out in 64 bits and refused above INT32_MAX, since CopyData is given an int; zero or
// negative counts succeed without copying.
int CPCMConverterCore::CopyFrames(const void* in, int frames, void* out) {
  const int64_t bytes = int64_t(frames) * m_in.blockAlign;
  if (bytes <= 0) return velmora::kMediaOK;
  if (bytes > INT32_MAX) return velmora::kMediaFailed;
  return m_p->CopyData(out, in, int(bytes));
}
