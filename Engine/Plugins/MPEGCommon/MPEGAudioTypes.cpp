// CMPEGCommon: MPEG audio, AC-3, DTS, LPCM and ADTS values and types.
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "Engine/Plugins/MPEGCommon/MPEGTypeRecords.h"

using mpegtypes::WaveFormat;

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer code 3 (I), 2 (II), 1 (III)][bit-rate
// index].
constexpr int kMpegBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                          {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                          {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                         {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                          {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
// Indexed by the header's sampling-frequency code and holding the MPEG-1 rates; GetAudioFrequency
// derives the lower-rate versions by dividing.
constexpr int kMpegRates[3] = {44100, 48000, 32000};

// A/52 bitrates (kbit/s) by frmsizecod / 2, and the 44.1 kHz frame sizes in
// words.
constexpr int kAC3Bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                  192, 224, 256, 320, 384, 448, 512, 576, 640};
// Each entry is rounded down: 32 kbit/s over 1536 samples at 44100 Hz is 69.66 words, stored as
// 69. GetAC3FrameSize adds the odd code's extra word.
constexpr int kAC3Words44[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                                 417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
// Full-range channels by acmod, without the LFE channel; code 0 is two independent mono channels,
// hence 2.
constexpr int kAC3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
// Two codes share each bitrate, so 37 / 2 = 18 is the last index of both 19-entry tables.
constexpr int kAC3MaxCode = 37;

constexpr int kAacRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// 18 bytes of wave format plus the 22 extra bytes of the Layer I/II form.
constexpr int kMpegAudioBlockSize = 40;

}  // namespace

// The record only points at its format bytes, so the caller's vector must stay alive and unchanged
// until this returns.
VVelmoraMediaType CMPEGCommon::MakeType(const SAMMediaType& record) {
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!constructor) return nullptr;
  return VVelmoraMediaType(constructor->CreateDShowType(&record));
}

// Version code 3 is MPEG-1, 2 is MPEG-2, 0 is MPEG-2.5 and 1 is reserved. Bit-rate index 0 (free
// format) passes the checks and gives 0, not -1, so callers that need a real rate must test for <=
// 0.
int CMPEGCommon::GetAudioBitrate(const SMPEGAudioHeader* h) {
  if (!h || h->bitrateIndex > 14 || h->versionID == 1 || h->versionID > 3 || h->layer == 0 || h->layer > 3) return -1;
  // The layer code counts down (3 is Layer I), hence 3 - layer. MPEG-1 Layer III with index 9
  // reads 128 kbit/s and gives 16000 bytes per second.
  return kMpegBitrates[h->versionID == 3 ? 0 : 1][3 - h->layer][h->bitrateIndex] * 125;
}

int CMPEGCommon::GetAudioFrequency(const SMPEGAudioHeader* h) {
  if (!h || h->samplingFrequency > 2 || h->versionID == 1 || h->versionID > 3) return -1;
  int rate = kMpegRates[h->samplingFrequency];
  // Code 0 gives 44100 Hz for MPEG-1, 22050 for MPEG-2 and 11025 for MPEG-2.5.
  return h->versionID == 3 ? rate : h->versionID == 2 ? rate / 2 : rate / 4;
}

// The length is computed from bitrate and rate, then corrected against the data when the next
// header should lie inside it.
int CMPEGCommon::GetAudioFrameLength(const SMPEGAudioHeader* h, const uint8_t* data, int size) {
  const int r = GetAudioBitrate(h), f = GetAudioFrequency(h);
  if (r <= 0 || f <= 0) return -1;  // free format (index 0) has no computable length
  const int pad = h->paddingBit;
  int length;
  if (h->layer == 3)
    length = (96 * r / f + pad) * 4;
  else if (h->layer == 2 || h->versionID == 3)
    length = 1152 * r / f + pad;
  else
    length = 576 * r / f + pad;
  // When the next header would start at or past the end of the data, nothing can confirm the
  // length, so the computed one stands.
  if (!data || length >= size) return length;
  SMPEGAudioHeader next;
  auto headerAt = [&](int at) {
    return at >= 0 && at < size && CMPEGOps::ReadAudioHeader(data + at, size - at, &next) == velmora::kMPEGOK;
  };
  if (headerAt(length)) return length;
  // Catches a frame that is one byte shorter than computed, for example one whose padding bit is
  // set without the byte being there.
  if (headerAt(length - 1)) return length - 1;
  // The last resort takes in any bytes between this frame and the next readable header, so the
  // result can be longer than the frame itself.
  for (int at = length + 1; at + 4 <= size; ++at)
    if (headerAt(at)) return at;
  return length;
}

bool CMPEGCommon::CreateAudioMediaTypeRecord(const SMPEGAudioHeader* h, SAMMediaType* record,
                                             std::vector<uint8_t>* format) {
  const int r = GetAudioBitrate(h), f = GetAudioFrequency(h);
  // Free format is refused here too, since its bitrate of 0 cannot fill the block. On failure
  // neither output has been touched.
  if (r <= 0 || f <= 0 || !record || !format) return false;
  const int channels = h->mode == 3 ? 1 : 2;
  CByteWriter w;
  SGUID subtype;
  if (h->layer == 1) {
    subtype = SGUID_MEDIASUBTYPE_MP3;
    // The 12 announced extra bytes are the five fields below: 2 + 4 + 2 + 2 + 2.
    WaveFormat(w, kWaveFormatTagMP3, channels, f, r, 1, 0, 12);
    w.LE16(1);  // identifier
    w.LE32(0);  // flags
    w.LE16(1);  // block size
    w.LE16(1);  // frames per block
    w.LE16(0);  // codec delay
  } else {
    subtype = SGUID_MEDIASUBTYPE_MPEG1AudioPayload;
    WaveFormat(w, kWaveFormatTagMPEG, channels, f, r, 768, 0, 22);
    static const uint16_t kModes[4] = {1, 2, 4, 8};
    w.LE16(h->layer == 3 ? 1 : 2);
    w.LE32(uint32_t(r) * 8);
    // The block wants one flag bit per channel mode rather than the header's number: mode 3 (mono)
    // becomes 8.
    w.LE16(kModes[h->mode & 3]);
    // The mode extension has a meaning in joint stereo only; there it also becomes a flag bit, so
    // 2 is written as 4.
    w.LE16(h->mode == 1 ? uint16_t(1u << (h->modeExtension & 3)) : 0);
    w.LE16(uint16_t(h->emphasis + 1));
    w.LE16(uint16_t(0x10 | (h->privateBit ? 0x01 : 0) | (h->copyright ? 0x02 : 0) | (h->original ? 0x04 : 0)));
    w.LE32(0);
    w.LE32(0);
  }
  // Brings the MP3 form, 30 bytes so far, up to the common block size; the Layer I/II form is
  // already 40. Neither branch may grow past 40, or the count turns negative.
  w.Zeros(kMpegAudioBlockSize - w.Size());
  *format = w.Take();
  // Must follow the assignment above, because the record's pointer refers to the storage *format
  // holds at this moment.
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, subtype, SGUID_FORMAT_WaveFormatEx, format);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateAudioMediaType(const SMPEGAudioHeader* h) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  return CreateAudioMediaTypeRecord(h, &record, &format) ? MakeType(record) : nullptr;
}

int CMPEGCommon::GetAC3Bitrate(const SMPEGAC3Header* h) {
  // Also keeps the halved code inside the table.
  if (!h || h->frmsizecod > kAC3MaxCode) return -1;
  return kAC3Bitrates[h->frmsizecod / 2] * 125;
}

int CMPEGCommon::GetAC3Frequency(const SMPEGAC3Header* h) {
  static const int kRates[3] = {48000, 44100, 32000};
  return h && h->fscod < 3 ? kRates[h->fscod] : -1;
}

int CMPEGCommon::GetAC3FrameSize(const SMPEGAC3Header* h) {
  if (!h || h->frmsizecod > kAC3MaxCode || h->fscod > 2) return 0;
  const int k = h->frmsizecod / 2;
  // A frame holds 1536 samples: 32 ms at 48 kHz makes 2 words per kbit/s, 48 ms at 32 kHz makes 3.
  // At 384 kbit/s that is 1536 and 2304 bytes; at 44.1 kHz it is 1670, or 1672 for the odd code.
  int words = h->fscod == 0   ? 2 * kAC3Bitrates[k]
              : h->fscod == 2 ? 3 * kAC3Bitrates[k]
                              : kAC3Words44[k] + (h->frmsizecod & 1);
  return words * 2;
}

int CMPEGCommon::GetAC3Channels(const SMPEGAC3Header* h) {
  // The full layout, acmod 7 with LFE, gives 5 + 1 = 6.
  return h ? kAC3Channels[h->acmod & 7] + (h->lfeon ? 1 : 0) : 0;
}

bool CMPEGCommon::CreateAC3MediaTypeRecord(const SMPEGAC3Header* h, SAMMediaType* record,
                                           std::vector<uint8_t>* format) {
  // With both codes checked here, the rate and bitrate helpers below cannot return -1 into the
  // block.
  if (!h || !record || !format || h->frmsizecod > kAC3MaxCode || h->fscod > 2) return false;
  CByteWriter w;
  WaveFormat(w, 0, GetAC3Channels(h), GetAC3Frequency(h), GetAC3Bitrate(h), 1, 0, 5);
  w.Zeros(5);
  *format = w.Take();
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_DOLBY_AC3, SGUID_FORMAT_WaveFormatEx, format);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateAC3MediaType(const SMPEGAC3Header* h) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  return CreateAC3MediaTypeRecord(h, &record, &format) ? MakeType(record) : nullptr;
}

bool CMPEGCommon::CreateDTSMediaTypeRecord(SAMMediaType* record, std::vector<uint8_t>* format) {
  if (!record || !format) return false;
  // No header is passed in, so there is nothing to describe; clearing keeps bytes of an earlier
  // type in a reused vector out of the record.
  format->clear();
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_DTS, SGUID_FORMAT_WaveFormatEx, format);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateDTSMediaType() {
  SAMMediaType record;
  std::vector<uint8_t> format;
  return CreateDTSMediaTypeRecord(&record, &format) ? MakeType(record) : nullptr;
}

bool CMPEGCommon::CreateLPCMMediaTypeRecord(const SMPEGLPCMAudioFrameInfo* info, SAMMediaType* record,
                                            std::vector<uint8_t>* format) {
  if (!info || !record || !format || info->quantisationWordLength > 2 || info->samplingFrequency > 1) return false;
  // The field stores the channel count less one.
  const int channels = info->numberOfChannels + 1;
  const int rate = info->samplingFrequency ? 96000 : 48000;
  // Codes 0, 1 and 2 give 16, 20 and 24 bits; code 3 was refused above.
  const int bits = 16 + 4 * info->quantisationWordLength;
  // Rounds up to whole bytes: 20-bit mono needs 3 bytes, 20-bit stereo exactly 5, which at 48000
  // Hz makes 240000 bytes per second.
  const int align = (channels * bits - 1) / 8 + 1;
  CByteWriter w;
  // The block carries the 12 extra bytes its size field announces (zero).
  WaveFormat(w, 0, channels, rate, rate * align, align, bits, 12);
  w.Zeros(12);
  *format = w.Take();
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO, SGUID_FORMAT_WaveFormatEx,
                        format);
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateLPCMMediaType(const SMPEGLPCMAudioFrameInfo* info) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  return CreateLPCMMediaTypeRecord(info, &record, &format) ? MakeType(record) : nullptr;
}

bool CMPEGCommon::CreateADTSMediaTypeRecord(const SMPEGADTSHeader* h, SAMMediaType* record,
                                            std::vector<uint8_t>* format) {
  if (!h || !record || !format || h->samplingFrequencyIndex >= 12) return false;
  const int rate = kAacRates[h->samplingFrequencyIndex];
  CByteWriter w;
  // The byte rate is nominal, 4 bytes per sample whatever the channel count. The 4 extra bytes are
  // the two-byte configuration and two zeros.
  WaveFormat(w, 0xAAC0, h->channelConfiguration, rate, rate * 4, 4, 16, 4);
  // AudioSpecificConfig: object type (profile + 1), sampling index, channel
  // configuration.
  w.BE16(uint16_t((h->profile + 1) << 11 | h->samplingFrequencyIndex << 7 | (h->channelConfiguration & 0xF) << 3));
  w.Zeros(2);
  *format = w.Take();
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_AAC0, SGUID_FORMAT_WaveFormatEx, format);
  // Set after FillRecord so that this value is the one that stays.
  record->lSampleSize = 0;
  return true;
}

VVelmoraMediaType CMPEGCommon::CreateADTSMediaType(const SMPEGADTSHeader* h) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  // Only the format block is used from here on; the record is built because both come from the
  // same call.
  if (!CreateADTSMediaTypeRecord(h, &record, &format)) return nullptr;
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!constructor) return nullptr;
  // The constructor copies 18 + cbSize bytes from the format's address: hand it
  // the block.
  return VVelmoraMediaType(constructor->CreateDShowAudioType(0, reinterpret_cast<const SWaveFormatEx*>(format.data()),
                                                             &SGUID_MEDIASUBTYPE_AAC0));
}
