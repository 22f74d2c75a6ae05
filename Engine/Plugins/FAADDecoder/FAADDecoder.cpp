#include "Engine/Plugins/FAADDecoder/FAADDecoder.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/ByteReader.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"

using namespace velmora;

namespace {

constexpr uint8_t kAdtsMarker[4] = {'A', 'd', 'T', 's'};
constexpr uint32_t kAacRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

bool IsAacTag(uint32_t code) {
  return code == kWaveFormatTagAAC || code == VelmoraFourCC("MP4A") || code == VelmoraFourCC("AAC0");
}

// True when data starts with an ADTS frame header (sync word, layer 0) whose frame has
// not fully arrived; a header cut short counts as such.
bool AdtsFrameIncomplete(const uint8_t* data, int length) {
  if (length <= 0 || data[0] != 0xFF) return false;
  if (length == 1) return true;
  if ((data[1] & 0xF6) != 0xF0) return false;
  if (length < 7) return true;
  SMPEGADTSHeader h;
  if (CMPEGOps::ReadADTSHeader(data, length, &h) != kMPEGOK || h.frameLength < 7) return false;
  return h.frameLength > length;
}

}  // namespace

CFAADDecoder::CFAADDecoder() = default;

CFAADDecoder::~CFAADDecoder() { CloseDecoder(); }

void CFAADDecoder::CloseDecoder() {
  if (m_handle) NeAACDecClose(m_handle);
  m_handle = nullptr;
  m_held.clear();
}

int CFAADDecoder::OpenDecoder() {
  m_handle = NeAACDecOpen();
  if (!m_handle) return kMediaFailed;
  m_decodedAny = false;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_handle);
  if (config) {
    config->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(m_handle, config);
  }
  unsigned long rate = 0;
  unsigned char channels = 0;
  long r;
  if (m_adtsConfig)
    r = NeAACDecInit(m_handle, m_config.data() + sizeof(kAdtsMarker), m_config.size() - sizeof(kAdtsMarker), &rate,
                     &channels);
  else
    r = NeAACDecInit2(m_handle, m_config.data(), m_config.size(), &rate, &channels);
  if (r < 0 || rate == 0 || rate > uint32_t(kMaxSampleRate) || channels == 0 || channels > kMaxChannels)
    return kMediaFailed;
  m_sampleRate = uint32_t(rate);
  m_channels = channels;

  // The PCM of one frame: the frame length from the configuration, doubled when SBR
  // (not downsampled) or FAAD2's implicit upsampling doubles the output rate.
  int frameLength = 1024;
  bool doubled = false;
  if (m_adtsConfig) {
    SMPEGADTSHeader h;
    const uint8_t* header = m_config.data() + sizeof(kAdtsMarker);
    const int headerLength = int(m_config.size() - sizeof(kAdtsMarker));
    if (CMPEGOps::ReadADTSHeader(header, headerLength, &h) == kMPEGOK)
      doubled = m_sampleRate == 2 * kAacRates[h.samplingFrequencyIndex];
  } else {
    mp4AudioSpecificConfig asc;
    std::memset(&asc, 0, sizeof(asc));
    if (NeAACDecAudioSpecificConfig(m_config.data(), m_config.size(), &asc) == 0) {
      if (asc.frameLengthFlag) frameLength = 960;
      doubled = (asc.sbr_present_flag == 1 && !asc.downSampledSBR) || asc.forceUpSampling;
    }
  }
  m_frameBytes = frameLength * m_channels * 2 * (doubled ? 2 : 1);
  return kMediaOK;
}

int CFAADDecoder::AudioDecoderInit(const SVelmoraPCMAudio* pcm, unsigned int tag) {
  CloseDecoder();
  const uint32_t code = m_ops ? m_ops->UpcaseFourCC(tag) : tag;
  if (!pcm || !IsAacTag(code) || pcm->bitsPerSample != 16) return kMediaFailed;

  // The configuration: the extra data behind the wave format, all of it inside the block.
  const std::vector<uint8_t>& block = FormatData();
  CByteReader reader(block.data(), block.size());
  reader.Skip(offsetof(SWaveFormatEx, cbSize));
  const uint16_t extra = reader.LE16();
  const uint8_t* bytes = reader.Take(extra);
  if (reader.Failed() || extra == 0) return kMediaFailed;
  m_config.assign(bytes, bytes + extra);
  m_adtsConfig = extra >= sizeof(kAdtsMarker) && std::memcmp(bytes, kAdtsMarker, sizeof(kAdtsMarker)) == 0;

  if (OpenDecoder() < 0) {
    CloseDecoder();
    return kMediaFailed;
  }
  return kMediaOK;
}

int CFAADDecoder::AudioDecoderClose() {
  CloseDecoder();
  return kMediaOK;
}

int CFAADDecoder::AudioDecoderCorrectDestType(SVelmoraPCMAudio* format) {
  if (!format) return kMediaNullArgument;
  format->sampleRate = int32_t(m_sampleRate);
  format->channels = m_channels;
  // The input's channel mask stays when it names as many channels.
  if (__builtin_popcount(format->channelMask) != m_channels) format->channelMask = 0;
  return kMediaOK;
}

void CFAADDecoder::SwitchToAdts(unsigned char* data, int length) {
  unsigned long rate = 0;
  unsigned char channels = 0;
  NeAACDecClose(m_handle);
  m_handle = NeAACDecOpen();
  if (!m_handle) return;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(m_handle);
  if (config) {
    config->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(m_handle, config);
  }
  NeAACDecInit(m_handle, data, unsigned(length), &rate, &channels);
  m_adtsConfig = true;
  // Later re-openings use this header.
  m_config.assign(kAdtsMarker, kAdtsMarker + sizeof(kAdtsMarker));
  m_config.insert(m_config.end(), data, data + std::min(length, 9));
}

int CFAADDecoder::AudioDecoderDecodeFrame(unsigned char* data, int* inLength, short* out, int* outLength,
                                          int reset) {
  if (!m_handle) return kMediaOK;  // the base takes the input as consumed
  if (!inLength || !outLength || !out) return kMediaFailed;
  if (reset) {
    // A discontinuity: a fresh decoder from the same configuration.
    CloseDecoder();
    if (OpenDecoder() < 0 && !m_handle) return kMediaOK;
  }
  if (*inLength <= 0 && m_held.empty()) {
    *outLength = 0;
    return kMediaOK;
  }
  const int room = *outLength;
  if (room < m_frameBytes / 2) {
    *inLength = 0;
    *outLength = 0;
    return kMediaFailed;
  }
  // A frame the room could not take last time goes first; the check above leaves room
  // for it (FrameBytes() grew to it).
  int written = int(m_held.size());
  if (written > 0) std::memcpy(out, m_held.data(), m_held.size() * 2);
  m_held.clear();
  if (*inLength <= 0) {
    *outLength = written;
    return kMediaOK;
  }
  const int available = *inLength;
  if (!m_adtsConfig && !m_decodedAny && available >= 7 && data[0] == 0xFF) {
    SMPEGADTSHeader h;
    if (CMPEGOps::ReadADTSHeader(data, available, &h) == kMPEGOK && h.layer == 0 && h.frameLength >= 7)
      SwitchToAdts(data, available);
    if (!m_handle) {
      *outLength = written;
      return kMediaOK;
    }
  }
  if (m_adtsConfig && AdtsFrameIncomplete(data, available)) {
    *inLength = 0;  // the rest of the frame comes with the next sample
    *outLength = written;
    return kMediaOK;
  }

  NeAACDecFrameInfo info;
  std::memset(&info, 0, sizeof(info));
  void* pcm = NeAACDecDecode(m_handle, &info, data, unsigned(available));
  m_frameInfo = info;
  *outLength = written;
  if (!pcm || info.error != 0) return kMediaOK;  // the frame and the rest of the input are dropped
  const int consumed =
      info.bytesconsumed > 0 && info.bytesconsumed <= unsigned(available) ? int(info.bytesconsumed) : available;
  *inLength = consumed;
  if (info.samples == 0 || info.channels == 0 || info.samples > unsigned(kMaxFrameValues) ||
      info.samples % info.channels != 0)
    return kMediaOK;  // no PCM from this frame (FAAD2's first one), or none that makes sense
  m_decodedAny = true;
  // PCM in another layout than the announced one would play at the wrong speed.
  if (info.channels != OutputFormat().channels) return kMediaOK;
  const int values = int(info.samples);
  const auto* frame = static_cast<const int16_t*>(pcm);
  if (values <= room - written) {
    std::memcpy(out + written, frame, size_t(values) * 2);
    *outLength = written + values;
  } else {
    // Larger than the room: held for the next call, and the room is enlarged to it.
    m_held.assign(frame, frame + values);
    m_frameBytes = std::max(m_frameBytes, 2 * values);
  }
  return kMediaOK;
}
