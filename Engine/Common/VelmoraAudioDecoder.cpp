/*
 * Feeds compressed audio to a decoder behind the AudioDecoder hooks and sends the 16-bit PCM on in
 * blocks of even size with computed times. CodecSetMediaType opens the decoder and sizes the
 * buffers. CodecSendSample then queues input in m_input, decodes into m_pcm and passes full blocks
 * to SendBlock, while a rest shorter than a block waits for more input, a flush or the end of the
 * stream. The state can change during a send callback, so calls that replace it raise m_epoch and
 * the sending loop stops when it sees a new value.
 */
#include "Engine/Common/VelmoraAudioDecoder.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/StrBuf.h"

using namespace velmora;

namespace {

// The subtype that names MPEG audio by a GUID of its own rather than a format tag.
constexpr unsigned int kMpegAudioCode = 0x50;

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

CVelmoraAudioDecoder::CVelmoraAudioDecoder() = default;

CVelmoraAudioDecoder::~CVelmoraAudioDecoder() = default;

// An answer below zero makes CodecSetMediaType close the decoder and open it anew for the new
// format.
int CVelmoraAudioDecoder::AudioDecoderFormatChange(const SVelmoraPCMAudio*) { return kMediaNotSupported; }

int CVelmoraAudioDecoder::AudioDecoderCorrectDestType(SVelmoraPCMAudio*) { return kMediaOK; }

int CVelmoraAudioDecoder::CodecGetDestBufferSize() {
  // About a twelfth of a second, but at least 1024 sample frames: 48000 Hz stereo gives 4000 * 4 =
  // 16000 bytes, and 8000 Hz uses 1024 instead of 666.
  return std::max(m_output.sampleRate / 12, 1024) * m_output.blockAlign;
}

void CVelmoraAudioDecoder::Close() {
  if (m_openCode != 0) {
    // Cleared before the hook runs, so a second Close does nothing.
    m_openCode = 0;
    AudioDecoderClose();
  }
}

int CVelmoraAudioDecoder::CodecSetMediaType(IVelmoraMediaType* type) {
  ++m_epoch;
  // A null type leaves an open decoder open; the failures after this point close it.
  if (!type) return kMediaNullArgument;
  VVelmoraDShowType record = type->CreateDShowType();
  if (!record || !m_ops) {
    Close();
    return kMediaFailed;
  }
  const SAMMediaType* t = record->GetDShowType();
  const SWaveFormatEx* wave = nullptr;
  if (!t || t->majortype != SGUID_MEDIATYPE_Audio || t->formattype != SGUID_FORMAT_WaveFormatEx ||
      m_ops->ExtractWaveFormatExFromAM(&wave, t) < 0) {
    Close();
    return kMediaWrongType;
  }
  // An extensible format must carry its extension in the block.
  if (wave->wFormatTag == kWaveFormatTagExtensible && t->cbFormat < sizeof(SWaveFormatExtensible)) {
    Close();
    return kMediaWrongType;
  }
  m_formatData.assign(t->pbFormat, t->pbFormat + t->cbFormat);

  SVelmoraPCMAudio format;
  int r = m_ops->ConstructPCMAudioFromFormatEx(&format, wave, nullptr);
  if (r >= 0 && (format.sampleRate < 1 || format.sampleRate > kMaxSampleRate || format.channels < 1 ||
                 format.channels > kMaxChannels))
    r = kMediaFailed;
  if (r >= 0) {
    // MPEG-2 audio is mapped to a fixed code; other subtypes get theirs from GetFourCC. The same
    // code as the open decoder's asks it to adapt first, and only a refusal reopens it.
    const SGUID subtype = t->subtype;
    const unsigned int code = subtype == SGUID_MEDIASUBTYPE_MPEG2_AUDIO ? kMpegAudioCode : m_ops->GetFourCC(subtype);
    bool openAnew = false;
    if (m_openCode == code) {
      if (m_openCode == 0) {
        openAnew = true;
      } else if (AudioDecoderFormatChange(&format) < 0) {
        Close();
        openAnew = true;
      }
    } else if (m_openCode == 0) {
      openAnew = true;
    }  // else another decoder is open: it stays as it is
    if (openAnew) {
      m_openCode = code;
      r = AudioDecoderInit(&format, code);
      if (r < 0) m_openCode = 0;  // nothing to close
    }
    if (r >= 0) {
      // The hook may change the format, so the ranges are checked again afterwards.
      r = AudioDecoderCorrectDestType(&format);
      if (r >= 0 && (format.sampleRate < 1 || format.sampleRate > kMaxSampleRate || format.channels < 1 ||
                     format.channels > kMaxChannels))
        r = kMediaFailed;
    }
  }
  if (r >= 0) {
    format.bitsPerSample = 16;
    format.blockAlign = format.channels * 2;
    m_ops->PrepareSVelmoraPCMAudio(&format);
    m_output = format;
    const int blockBytes = CodecGetDestBufferSize();
    if (blockBytes < 4 || blockBytes > kMaxSampleSize) r = kMediaFailed;
    if (r >= 0) {
      // As many values as a block has bytes, so the buffer holds two blocks: a block can fill up
      // while there is still room to decode.
      m_pcm.assign(size_t(blockBytes), 0);  // 2 * blockBytes bytes of 16-bit values
      m_fill = 0;
      // Sixteenths of a time unit per byte of PCM, at ten million units a second. 48000 Hz stereo
      // is 192000 bytes a second and gives 833; the four extra bits keep the rounding error small.
      m_timeFactor = int64_t(160000000) / (int64_t(m_output.blockAlign) * m_output.sampleRate);
    }
  }
  if (r < 0) Close();
  return r;
}

// The start time of the next block: m_count values sent since m_baseTime, two bytes each. With
// factor 833, 8000 values add (16000 * 833) >> 4 = 833000.
int64_t CVelmoraAudioDecoder::PredictedTime() const {
  return m_baseTime + ((2 * m_count * m_timeFactor) >> 4);
}

// Sends the first values of m_pcm and returns false if the state was replaced during the callback.
// Time and data are taken before the counters move, and the counters are final before the callback
// runs.
bool CVelmoraAudioDecoder::SendBlock(int values, uint32_t flags, int* result) {
  const int bytes = values * 2;
  const int64_t time = PredictedTime();
  VVelmoraDestMediaBuffer buffer;
  std::vector<uint8_t> own;
  void* data = CodecCopyForSendCB(m_pcm.data(), bytes, &buffer, &own);
  m_count += values;
  m_fill -= values;
  std::memmove(m_pcm.data(), m_pcm.data() + values, size_t(m_fill) * 2);
  m_blockFlags = flags;
  const uint32_t epoch = m_epoch;
  *result = CodecSendSampleCB(data, bytes, time, flags);
  return epoch == m_epoch;
}

int CVelmoraAudioDecoder::SendHeld() {
  int r = kMediaOK;
  // Without a base time the rest cannot be stamped, so it is not sent. The discontinuity flag is
  // removed because this PCM continues the block before it.
  if (IsOpen() && m_fill > 0 && m_baseTime != kMediaNoTime)
    SendBlock(m_fill, m_blockFlags & ~kSampleDiscontinuity, &r);
  return r;
}

int CVelmoraAudioDecoder::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data || size <= 0) {
    if (flags & kSampleFlush) SendHeld();
    return CodecSendSampleCB(nullptr, 0, time, flags);
  }
  if (!IsOpen()) return kMediaNotConnected;
  if (size > kMaxSampleSize) return kMediaFailed;
  const uint32_t epoch = ++m_epoch;

  // Only the first decode call for this sample sees the reset; it is cleared after that call.
  int reset = ((flags & kSampleDiscontinuity) || m_restart) ? 1 : 0;
  m_restart = false;
  // A call that runs to its end leaves at most kMaxPendingInput bytes, so this bounds what calls
  // cut short by an epoch change leave behind.
  if (m_input.size() + size_t(size) > kMaxPendingInput + size_t(kMaxSampleSize)) {
    m_input.clear();
    reset = 1;
  }
  m_input.insert(m_input.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);

  // Blocks are always stamped (from the count), so a sample's kSampleNoTime stays here.
  const uint32_t blockFlags = (flags & ~kSampleNoTime) | kSampleKeyFrame;
  size_t inPos = 0;
  bool first = true;
  int result = kMediaOK;
  bool progress;
  do {
    // A decoder whose frames turned out larger than it said raises its block size: the
    // output buffer grows with it, keeping what waits in it.
    const int blockBytes = CodecGetDestBufferSize();
    if (blockBytes > int(m_pcm.size()) && blockBytes <= kMaxSampleSize) m_pcm.resize(size_t(blockBytes), 0);
    const int capacity = int(m_pcm.size());  // values
    const int quarter = capacity / 2;        // values of one block
    // The clock: the time at which the PCM now waiting starts, by this sample's time.
    if (!(flags & kSampleNoTime)) {
      // The duration of the PCM still waiting from earlier samples. With factor 833, 960 values
      // last 99960 units, so a sample at 1000000 puts the start of the waiting PCM at 900040.
      const int64_t filled = (2 * int64_t(m_fill) * m_timeFactor) >> 4;
      const int64_t expected = time - filled;
      if (m_baseTime == kMediaNoTime) {
        m_baseTime = expected;
        m_count = 0;
      } else if (first && Abs64(PredictedTime() - expected) > kResyncThreshold) {
        m_baseTime = expected;
        m_count = 0;
      }
    } else if (m_baseTime == kMediaNoTime) {
      m_baseTime = 0;
      m_count = 0;
    }
    first = false;

    int available = int(m_input.size() - inPos);
    int room = capacity - m_fill;
    // The hook gets the limits in these two variables and returns in them the bytes consumed and
    // values written. The clamps below keep a wrong count from moving past either buffer.
    const int availableIn = available, roomIn = room;
    const int r = AudioDecoderDecodeFrame(m_input.data() + inPos, &available, m_pcm.data() + m_fill, &room, reset);
    reset = 0;
    progress = false;
    if (r >= 0) {
      const int consumed = std::clamp(available, 0, availableIn);
      const int written = std::clamp(room, 0, roomIn);
      m_fill += written;
      inPos += size_t(consumed);
      // Only consumed input keeps the loop going; a decoder that takes nothing, or fails, waits
      // for the next sample.
      progress = consumed > 0;
    }
    while (m_fill >= quarter) {
      // The input consumed so far goes first, so the state is whole while unlocked.
      m_input.erase(m_input.begin(), m_input.begin() + ptrdiff_t(inPos));
      inPos = 0;
      // After an epoch change inPos and the local sizes no longer match the members, so nothing
      // more may be touched here.
      if (!SendBlock(quarter, blockFlags, &result) || m_epoch != epoch) return kMediaOK;
    }
  } while (progress);

  m_input.erase(m_input.begin(), m_input.begin() + ptrdiff_t(inPos));
  // So much undecoded input means the decoder is not getting on with it: it is dropped and the
  // next sample starts with a reset.
  if (m_input.size() > kMaxPendingInput) {
    m_input.clear();
    m_restart = true;
  }
  return kMediaOK;
}

// Waiting PCM is dropped, not sent, and the unset base time makes the next sample set the clock
// afresh.
int CVelmoraAudioDecoder::CodecNewSegment() {
  ++m_epoch;
  m_input.clear();
  m_restart = true;
  m_fill = 0;
  m_baseTime = kMediaNoTime;
  m_count = 0;
  CodecNewSegmentCB();
  return kMediaOK;
}

int CVelmoraAudioDecoder::CodecEndOfStream() {
  ++m_epoch;
  // Must come before Close, since SendHeld sends nothing once the decoder is closed.
  SendHeld();
  Close();
  m_restart = false;
  m_fill = 0;
  CodecEndOfStreamCB();
  return kMediaOK;
}

VVelmoraMediaType CVelmoraAudioDecoder::CodecGetDestMediaType() {
  if (!m_typeConstructor) return nullptr;
  return VVelmoraMediaType(m_typeConstructor->AudioType(&m_output));
}

int CVelmoraAudioDecoder::CodecSetDestMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaNullArgument;
  if (!IsOpen()) return kMediaNotConnected;
  VVelmoraAudioType audio = m_typeConstructor ? m_typeConstructor->QueryAudioType(type) : nullptr;
  if (!audio) return kMediaFailed;
  const SVelmoraPCMAudio* a = audio->GetAudioType();
  // No conversion is done here, so a type is accepted only if it matches the decoder's output in
  // mask, bits, channels and rate.
  if (a->channelMask != m_output.channelMask || a->bitsPerSample != m_output.bitsPerSample ||
      a->channels != m_output.channels || a->sampleRate != m_output.sampleRate)
    return kMediaWrongType;
  m_output.blockAlign = a->blockAlign;
  return kMediaOK;
}

VUString CVelmoraAudioDecoder::CodecGetComments() {
  if (!IsOpen()) return CStringOperator::UEmpty();
  return VUString(CStringOperator::UEmpty()) + m_output.sampleRate + u"x" + m_output.channels;
}
