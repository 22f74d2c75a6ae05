// PCM test kit: wave formats and audio types as decoders and splitters hand them over,
// sample buffers, and a scriptable block converter for tests of the elements that drive
// converters (the converter adapter, the PCM conversion chain).
//
//   WaveFormat / WaveType  a wave-format record (plain, float or extensible) and the
//                          record media type carrying it; every field can be set, so a
//                          test can make formats that lie about their width
//   AudioTypeWithExtra     a wave format with extra bytes (a decoder configuration)
//   PCMType                the engine's own audio type for {rate, bits, channels}
//   Bytes16 / Samples16    16-bit samples to bytes and back (little-endian)
//   FakeBlockConverter     an IVelmoraSimpleAudioConverter with a chosen block alignment,
//                          (FakeBlockConverterT<I, G> answers a width, rate or channel
//                          converter interface instead),
//                          frame sizes, IsHollow answer and failure; it converts by
//                          XOR-ing every byte with 0x5A (same size) or, with an output
//                          frame larger than the input frame, by repeating each input
//                          frame's bytes; it records every ConvertFrame call
//
// Make types inside a started services object (the media core modules must be
// registered). The fake converter is an engine object: VelmoraNew, held in a Var.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

// A wave format: tag 1 (PCM), 3 (float) or 0xFFFE (extensible, sub-format given). The
// block alignment and byte rate follow from bits and channels unless set afterwards.
inline SWaveFormatExtensible WaveFormat(uint16_t tag, int channels, int rate, int bits,
                                        SGUID subFormat = SGUID_MEDIASUBTYPE_PCM) {
  SWaveFormatExtensible w;
  std::memset(static_cast<void*>(&w), 0, sizeof(w));
  w.Format.wFormatTag = tag;
  w.Format.nChannels = uint16_t(channels);
  w.Format.nSamplesPerSec = uint32_t(rate);
  w.Format.wBitsPerSample = uint16_t(bits);
  w.Format.nBlockAlign = uint16_t((bits * channels + 7) / 8);
  w.Format.nAvgBytesPerSec = uint32_t(int64_t(rate) * bits * channels / 8);
  if (tag == kWaveFormatTagExtensible) {
    w.Format.cbSize = 22;
    w.wValidBitsPerSample = uint16_t(bits);
    w.dwChannelMask = (1u << channels) - 1;
    w.SubFormat = subFormat;
  }
  return w;
}

// The record type of an audio stream with this wave format; its subtype is the
// format's own (PCM, float, or the extensible sub-format).
inline VVelmoraMediaType WaveType(const SWaveFormatExtensible& w) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  const int sampleSize = w.Format.nBlockAlign;
  VVelmoraDShowType t = records->CreateDShowAudioType(sampleSize, &w.Format, nullptr);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// The record type of a compressed audio stream as a splitter hands it over: a wave format
// (block alignment channels x 2) followed by its extra bytes (the decoder
// configuration); the subtype is the tag's unless one is given.
inline VVelmoraMediaType AudioTypeWithExtra(uint16_t tag, int channels, int rate, int bits,
                                            const std::vector<uint8_t>& extra, const SGUID* subtype = nullptr) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  SWaveFormatEx w;
  w.wFormatTag = tag;
  w.nChannels = uint16_t(channels);
  w.nSamplesPerSec = uint32_t(rate);
  w.wBitsPerSample = uint16_t(bits);
  w.nBlockAlign = uint16_t(channels * 2);
  w.nAvgBytesPerSec = uint32_t(rate) * w.nBlockAlign;
  w.cbSize = uint16_t(extra.size());
  std::vector<uint8_t> block(sizeof(w) + extra.size());
  std::memcpy(block.data(), &w, sizeof(w));
  if (!extra.empty()) std::memcpy(block.data() + sizeof(w), extra.data(), extra.size());
  VVelmoraDShowType t =
      records->CreateDShowAudioType(0, reinterpret_cast<const SWaveFormatEx*>(block.data()), subtype);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

inline VVelmoraMediaType PCMType(int rate, int bits, int channels) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  if (!types) return nullptr;
  SVelmoraPCMAudio p;
  p.sampleRate = rate;
  p.bitsPerSample = bits;
  p.channels = channels;
  VVelmoraAudioType t = types->AudioType(&p);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// The engine description of a type (all zero when it has none).
inline SVelmoraPCMAudio DescriptionOf(IVelmoraMediaType* type) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType a = types && type ? types->QueryAudioType(type) : nullptr;
  return a ? *a->GetAudioType() : SVelmoraPCMAudio{};
}

inline std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  if (!s.empty()) std::memcpy(b.data(), s.data(), b.size());
  return b;
}

inline std::vector<int16_t> Samples16(const uint8_t* p, size_t bytes) {
  std::vector<int16_t> s(bytes / 2);
  if (!s.empty()) std::memcpy(s.data(), p, s.size() * 2);
  return s;
}
inline std::vector<int16_t> Samples16(const std::vector<uint8_t>& b) { return Samples16(b.data(), b.size()); }

// I, G: the converter interface it answers (the block converter itself, or one of the
// width, rate and channel converters built on it, so that it can stand in a registry row).
template <class I = IVelmoraSimpleAudioConverter, const uint32_t& G = GID_IVelmoraSimpleAudioConverter>
class FakeBlockConverterT
    : public CImplements2<I, CVIDTemplate<G>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  using CVelmoraObject::m_mutex;
  // Input frame bytes and output frame bytes; the output must be the input size or a
  // whole multiple of it.
  explicit FakeBlockConverterT(int alignment = 1, int inFrameBytes = 2, int outFrameBytes = 2)
      : alignment(alignment), inFrameBytes(inFrameBytes), outFrameBytes(outFrameBytes) {}

  int alignment, inFrameBytes, outFrameBytes;
  int hollow = 1;
  int convertResult = 0;      // a negative value makes ConvertFrame fail
  int setTypeResult = 0;      // answer to SetMediaType
  bool outputSet = true;      // false: GetDestBufferSize answers 0 (no output type)
  VVelmoraMediaType outputType;

  struct Call {
    int frames;
  };

  int SetMediaType(IVelmoraMediaType* type) override {
    CAutoLock lock(m_mutex);
    ++setTypes;
    if (setTypeResult >= 0) input = type;
    return setTypeResult;
  }
  VVelmoraMediaType GetDestMediaType() override {
    CAutoLock lock(m_mutex);
    return outputType;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    CAutoLock lock(m_mutex);
    outputType = type;
    return 0;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    CAutoLock lock(m_mutex);
    if (a && outputType) a->Add(outputType.Object());
    return a;
  }
  int ConvertFrame(const void* in, int frames, void* out) override {
    CAutoLock lock(m_mutex);
    calls.push_back({frames});
    if (convertResult < 0) return convertResult;
    const auto* s = static_cast<const uint8_t*>(in);
    auto* d = static_cast<uint8_t*>(out);
    const int repeat = outFrameBytes / inFrameBytes;
    for (int f = 0; f < frames; ++f)
      for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < inFrameBytes; ++b) d[(f * repeat + r) * inFrameBytes + b] = s[f * inFrameBytes + b] ^ 0x5A;
    return 0;
  }
  int GetDestBufferSize(int frames, int* aux) override {
    CAutoLock lock(m_mutex);
    if (aux) *aux = frames;
    return outputSet ? frames * outFrameBytes : 0;
  }
  int GetBlockAlignment() override {
    CAutoLock lock(m_mutex);
    return alignment;
  }
  int IsHollow() override {
    CAutoLock lock(m_mutex);
    return hollow;
  }
  const char* GetModuleName() override { return "FakeBlockConverter"; }
  unsigned int GetMainInterfaceID() override { return G; }

  // What the converter makes of input bytes (whole frames).
  std::vector<uint8_t> Expected(const std::vector<uint8_t>& in) const {
    std::vector<uint8_t> out;
    const int repeat = outFrameBytes / inFrameBytes;
    for (size_t f = 0; f + inFrameBytes <= in.size(); f += inFrameBytes)
      for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < inFrameBytes; ++b) out.push_back(in[f + b] ^ 0x5A);
    return out;
  }

  std::vector<Call> Calls() {
    CAutoLock lock(m_mutex);
    return calls;
  }

  VVelmoraMediaType input;
  std::vector<Call> calls;
  int setTypes = 0;
};
using FakeBlockConverter = FakeBlockConverterT<>;

}  // namespace velmora::test
