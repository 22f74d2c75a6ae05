#include "Engine/Plugins/VorbisDecoder/VelmoraVorbisDecoder.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/ByteReader.h"
#include "Engine/Common/StrBuf.h"

using namespace velmora;

namespace {

// The first byte of each header packet: its type (odd: a header) in the low bits.
constexpr uint8_t kIdentificationHeader = 1;
constexpr uint8_t kCommentHeader = 3;
constexpr uint8_t kSetupHeader = 5;

constexpr size_t kHeadersOffset = 24;  // kinds 1 and 3: the headers follow a 24-byte record

}  // namespace

CVelmoraVorbisDecoder::CVelmoraVorbisDecoder() = default;

CVelmoraVorbisDecoder::~CVelmoraVorbisDecoder() = default;

int CVelmoraVorbisDecoder::CodecGetDestBufferSize() {
  return std::max(m_output.sampleRate / 12, 1024) * m_output.blockAlign;
}

int CVelmoraVorbisDecoder::ReadFormat(const SAMMediaType* t, int* channels, int* rate,
                                      std::vector<std::vector<uint8_t>>* headers) {
  m_kind = kKindNone;
  int kind = kKindNone;
  size_t least = 0;
  if (t->majortype == SGUID_MEDIATYPE_Audio) {
    if (t->formattype == SGUID_FORMAT_WaveFormatEx && t->subtype == VelmoraFourCCGUID(kWaveFormatTagVorbis)) {
      kind = kKindWaveFormat;
      least = sizeof(SVorbisWaveFormat);
    } else if (t->formattype == SGUID_FORMAT_VorbisFormat && t->subtype == SGUID_MEDIASUBTYPE_Vorbis) {
      kind = kKindVorbisFormat;
      least = sizeof(SVorbisFormat);
    } else if (t->formattype == SGUID_FORMAT_VorbisFormat2 && t->subtype == SGUID_MEDIASUBTYPE_Vorbis2) {
      kind = kKindVorbisFormat2;
      least = sizeof(SVorbisFormat2);
    }
  }
  if (kind == kKindNone) return kUnknownType;
  if (!t->pbFormat || t->cbFormat == 0) return kMediaFailed;
  if (t->cbFormat < least) return kUnknownType;

  CByteReader r(t->pbFormat, t->cbFormat);
  uint64_t sizes[3] = {0, 0, 0};
  int64_t c = 0, s = 0;
  m_packetSize = 0;
  if (kind == kKindWaveFormat) {
    r.Skip(offsetof(SWaveFormatEx, nChannels));
    c = r.LE16();
    s = r.LE32();
    r.Seek(offsetof(SWaveFormatEx, nBlockAlign));
    const int blockAlign = r.LE16();
    m_packetSize = blockAlign == 1 ? 0 : blockAlign;
    r.Seek(offsetof(SVorbisWaveFormat, headerSize));
    for (uint64_t& n : sizes) n = r.LE16();
  } else if (kind == kKindVorbisFormat) {
    c = int16_t(r.LE16());
    s = r.LE32();
  } else {
    c = r.LE32();
    s = r.LE32();
    r.Seek(offsetof(SVorbisFormat2, headerSize));
    for (uint64_t& n : sizes) n = r.LE32();
  }
  if (r.Failed() || c < 1 || c > kMaxChannels || s < 1 || s > kMaxSampleRate) return kMediaFailed;
  if (kind != kKindVorbisFormat) {
    // The three headers must lie inside the block.
    if (kHeadersOffset + sizes[0] + sizes[1] + sizes[2] > t->cbFormat) return kMediaFailed;
    r.Seek(kHeadersOffset);
    for (uint64_t n : sizes) {
      const uint8_t* p = r.Take(size_t(n));
      headers->emplace_back(p, p + n);
    }
  }
  m_kind = kind;
  *channels = int(c);
  *rate = int(s);
  return kMediaOK;
}

void CVelmoraVorbisDecoder::SetOutput(int channels, int rate) {
  m_output = SVelmoraPCMAudio{};
  m_output.sampleRate = rate;
  m_output.bitsPerSample = 16;
  m_output.channels = channels;
  m_output.blockAlign = channels * 2;
  m_output.channelMask = channels >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << channels) - 1;
  m_outputType = m_typeConstructor ? VVelmoraMediaType(m_typeConstructor->AudioType(&m_output)) : nullptr;
  m_pcm.assign(size_t(CodecGetDestBufferSize()), 0);  // values: twice the block in bytes
  m_fill = 0;
}

int CVelmoraVorbisDecoder::CodecSetMediaType(IVelmoraMediaType* type) {
  ++m_epoch;
  m_expectHeaders = true;
  m_outputType = nullptr;
  m_fill = 0;
  m_nextTime = kMediaNoTime;
  if (!type) return kMediaNullArgument;
  VVelmoraDShowType record = type->CreateDShowType();
  const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
  if (!t) return kMediaFailed;
  int channels = 0, rate = 0;
  std::vector<std::vector<uint8_t>> headers;
  const int r = ReadFormat(t, &channels, &rate, &headers);
  if (r < 0) return r;

  m_stage = 0;
  SetOutput(channels, rate);  // the format's layout, for the headers' sake
  for (auto& h : headers) {
    if (!h.empty()) CodecSendSample(h.data(), int(h.size()), 0, 0);
  }
  // The identification header, when it was read, tells the layout for certain.
  const int libraryChannels = GetChannels(), libraryRate = GetSampleRate();
  if (libraryChannels >= 1 && libraryChannels <= kMaxChannels && libraryRate >= 1 && libraryRate <= kMaxSampleRate)
    SetOutput(libraryChannels, libraryRate);
  const int result = CodecSetMediaTypeCB(m_outputType);
  if (result < 0) {
    m_outputType = nullptr;
    m_fill = 0;
  }
  return result;
}

int CVelmoraVorbisDecoder::PushHeld(int64_t time, uint32_t flags) {
  VVelmoraDestMediaBuffer lent;
  std::vector<uint8_t> own;
  const int bytes = m_fill;
  void* data = CodecCopyForSendCB(m_pcm.data(), bytes, &lent, &own);
  m_fill = 0;
  return data ? CodecSendSampleCB(data, bytes, time, flags) : kMediaOK;
}

int CVelmoraVorbisDecoder::EndOfStreamDS() {
  int r = kMediaOK;
  if (m_fill > 0) r = PushHeld(m_pendingTime, m_lastFlags);
  m_fill = 0;
  m_expectHeaders = true;
  return r;
}

int CVelmoraVorbisDecoder::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data || size <= 0) {
    if (flags & kSampleFlush) EndOfStreamDS();
    return CodecSendSampleCB(nullptr, 0, time, flags);
  }
  if (m_kind == kKindNone || !m_outputType) return kMediaNotConnected;
  const uint32_t epoch = ++m_epoch;
  // Blocks always have a time: a sample without one continues from the packet before.
  m_lastFlags = flags & ~kSampleNoTime;
  auto* bytes = static_cast<unsigned char*>(data);
  const bool header = (bytes[0] & 1) != 0;
  const int step = header || m_packetSize == 0 ? size : m_packetSize;
  int64_t packetTime = (flags & kSampleNoTime) && m_nextTime != kMediaNoTime ? m_nextTime : time;
  int result = kMediaOK;
  for (int at = 0; at < size && result >= 0; at += step) {
    ogg_packet packet;
    std::memset(&packet, 0, sizeof(packet));
    packet.packet = bytes + at;
    packet.bytes = std::min(step, size - at);  // a short last packet takes only what is left
    packet.granulepos = packetTime;
    int frames = 0;
    result = DecodePacket(&packet, header, &frames);
    if (m_epoch != epoch) return result;  // changed while a push let the mutex go
    packetTime += int64_t(frames) * 10000000 / m_output.sampleRate;
  }
  m_nextTime = packetTime;
  return result;
}

int CVelmoraVorbisDecoder::DecodePacket(ogg_packet* packet, bool header, int* frames) {
  if (m_expectHeaders && header) {
    if ((packet->packet[0] & 7) == kIdentificationHeader) {
      // A new stream: the library starts afresh.
      VorbisBlockClear();
      VorbisDspClear();
      VorbisInfoClear();
      VorbisCommentClear();
      VorbisInfoInit();
      VorbisCommentInit();
      packet->b_o_s = 1;
      packet->packetno = 0;
      m_packetNumber = 1;
      m_headersRead = 0;
    } else {
      packet->packetno = m_packetNumber++;
    }
    m_stage = 0;
  } else {
    packet->packetno = m_packetNumber++;
    m_stage = m_stage == 0 ? 1 : 2;
  }

  if (m_stage == 0) {
    // Headers in their order only: the library would take a second setup header over the
    // first one's tables.
    static const uint8_t kOrder[3] = {kIdentificationHeader, kCommentHeader, kSetupHeader};
    if (m_headersRead >= 3 || packet->packet[0] != kOrder[m_headersRead]) return kMediaFailed;
    if (VorbisSynthesisHeaderin(packet) < 0) return kMediaFailed;
    ++m_headersRead;
    return kMediaOK;
  }
  if (m_stage == 1) {
    const int r = StartSynthesis(packet);
    if (r < 0) return r;
  }
  // Decoding. The block is taken in only when its synthesis worked: after a failure it
  // may still point at storage the library has given back.
  if (VorbisSynthesis(packet, 1) < 0) return kMediaFailed;
  VorbisSynthesisBlockin();
  return Drain(packet->granulepos, frames);
}

int CVelmoraVorbisDecoder::StartSynthesis(ogg_packet* packet) {
  VorbisBlockClear();
  VorbisDspClear();
  const int channels = GetChannels(), rate = GetSampleRate();
  if (m_headersRead < 3 || channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxSampleRate) {
    m_stage = 0;  // the next audio packet tries again
    return kMediaFailed;
  }
  if (VorbisSynthesisInit() != 0) {
    // The headers cannot be used, and the library keeps half-built tables from them that
    // a second start would take as good: they are dropped, and new headers are needed.
    VorbisDspClear();
    VorbisInfoClear();
    VorbisCommentClear();
    VorbisInfoInit();
    VorbisCommentInit();
    m_headersRead = 0;
    m_stage = 0;
    return kMediaFailed;
  }
  VorbisBlockInit();
  if (channels != m_output.channels || rate != m_output.sampleRate) {
    // The stream's own layout differs from the announced one: what is held leaves in the
    // old one, then the new output type goes downstream.
    if (m_fill > 0) PushHeld(m_pendingTime, m_lastFlags);
    SetOutput(channels, rate);
    const int r = CodecSetMediaTypeCB(m_outputType);
    if (r < 0) return r;
  }
  // A silent one-byte packet first: its block overlaps the first real one, which then
  // gives PCM at once. It takes this packet's number; the packet the next one.
  unsigned char silence = 0;
  ogg_packet primer = *packet;
  primer.packet = &silence;
  primer.bytes = 1;
  packet->packetno = m_packetNumber++;
  if (VorbisSynthesis(&primer, 1) < 0) return kMediaFailed;
  VorbisSynthesisBlockin();
  m_expectHeaders = false;
  m_stage = 2;
  return kMediaOK;
}

int CVelmoraVorbisDecoder::Drain(int64_t packetTime, int* frames) {
  const int channels = GetChannels();
  if (channels != m_output.channels) return kMediaFailed;  // never PCM in another layout
  const int blockAlign = m_output.blockAlign;
  const int bufferBytes = int(m_pcm.size()) * 2;
  const int64_t duration = FrameDuration();
  int held = m_fill / blockAlign;  // frames that began before this packet's PCM
  int64_t pushedOfThis = 0;        // frames of this packet already pushed
  int result = kMediaOK;
  const uint32_t epoch = m_epoch;
  for (;;) {
    const int room = (bufferBytes - m_fill) / blockAlign;
    int n = 0;
    if (room <= 0 || PrepareToSend(room, channels, m_pcm.data() + m_fill / 2, &n) <= 0 || n <= 0) break;
    n = std::min(n, room);
    if (m_fill == 0) m_pendingTime = packetTime + (*frames) * duration;
    m_fill += n * blockAlign;
    VorbisSynthesisRead(n);
    *frames += n;
    if (m_fill >= bufferBytes / 2) {
      const int pushed = m_fill / blockAlign;
      const int64_t blockTime = held > 0 ? packetTime - held * duration : packetTime + pushedOfThis * duration;
      pushedOfThis += pushed - held;
      held = 0;
      result = PushHeld(blockTime, m_lastFlags | kSampleKeyFrame);
      if (m_epoch != epoch || result < 0) return result;
      m_pendingTime = blockTime + pushed * duration;
    }
  }
  return result;
}

int CVelmoraVorbisDecoder::CodecNewSegment() {
  ++m_epoch;
  m_fill = 0;
  m_nextTime = kMediaNoTime;
  const int r = CodecNewSegmentCB();
  if (r >= 0) VorbisSynthesisRestart();
  return r;
}

int CVelmoraVorbisDecoder::CodecEndOfStream() {
  ++m_epoch;
  EndOfStreamDS();
  CodecEndOfStreamCB();
  return kMediaOK;
}

int CVelmoraVorbisDecoder::CodecSetDestMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaNullArgument;
  VVelmoraAudioType audio = m_typeConstructor ? m_typeConstructor->QueryAudioType(type) : nullptr;
  if (!audio) return kMediaFailed;
  const SVelmoraPCMAudio* a = audio->GetAudioType();
  if (a->sampleRate != m_output.sampleRate || a->bitsPerSample != m_output.bitsPerSample ||
      a->channels != m_output.channels || a->channelMask != m_output.channelMask)
    return kMediaWrongType;
  return kMediaOK;
}

VUString CVelmoraVorbisDecoder::CodecGetComments() {
  if (!m_outputType) return CStringOperator::UEmpty();
  return VUString(CStringOperator::UEmpty()) + m_output.sampleRate + u"x" + m_output.channels;
}
