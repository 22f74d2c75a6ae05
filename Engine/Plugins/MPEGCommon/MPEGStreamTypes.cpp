// CMPEGCommon: the streams of program streams, transport streams and DVD
// attributes.
#include <cstring>

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"
#include "Engine/Plugins/MPEGCommon/MPEGTypeRecords.h"

using mpegtypes::WaveFormat;

namespace {

// The bytes of a packet from position, bounded by its PES length (bytes 4-5).
int PacketEnd(const uint8_t* packet, int size) {
  // An end of 0 makes the callers' scan loops run no pass, so they report no stream for a null or
  // too short packet.
  if (!packet || size < 6) return 0;
  // The length field counts the bytes after itself, hence the 6: 07 EC is 2028 and ends the packet
  // at 2034, or at size if fewer bytes are there.
  int end = 6 + (packet[4] << 8 | packet[5]);
  return end < size ? end : size;
}

// The Layer I/II block of a stream record (mode from the header word's channel
// mode).
void MpegPayloadBlock(CByteWriter& w, int channels, int rate, int bitrate, int layer, int mode, int modeExtension,
                      int emphasis, int flags) {
  static const uint16_t kModes[4] = {1, 2, 4, 8};
  // The wave format takes bytes per second, while the bitrate field further down takes bits per
  // second, so only this one is divided by 8.
  WaveFormat(w, kWaveFormatTagMPEG, channels, rate, bitrate / 8, 1, 0, 22);
  w.LE16(uint16_t(layer));
  w.LE32(uint32_t(bitrate));
  w.LE16(kModes[mode & 3]);
  w.LE16(uint16_t(modeExtension));
  w.LE16(uint16_t(emphasis));
  w.LE16(uint16_t(flags));
  w.LE32(0);
  w.LE32(0);
}

}  // namespace

// Overwrites the header bytes, frame time and bitrate of info, and only after a successful read;
// the stream id is left to the caller.
int CMPEGCommon::ReadVideoHeader(const uint8_t* data, int size, SVINFO* info) {
  SMPEGSequenceHeaderAndExt h;
  // Zeroing first means that a header without an extension cannot show a leftover extension
  // identifier in the bitrate step below.
  std::memset(&h, 0, sizeof h);
  int result = CMPEGOps::ReadSequenceHeaderAndExt(data, size, &h);
  if (result != velmora::kMPEGOK) return result;
  std::memcpy(info->sequenceHeader, h.header, size_t(h.headerLength));
  info->sequenceHeaderLength = h.headerLength;
  GetFrameTime(&h, &info->frameTimeNumerator, &info->frameTimeDenominator);
  // The extension supplies the bits above the 18 of the base value, and the unit is 400 bits per
  // second. A value of 15000 is 6000000 bits/s; an extension of 1 alone adds 262144 units,
  // 104857600 bits/s.
  int64_t value = h.bitRateValue | (h.extensionStartCodeIdentifier == 1 ? int64_t(h.bitRateExtension) << 18 : 0);
  // The product is formed in 64 bits and capped, since a value above 5368709 units would not fit
  // the int field.
  info->bitrate = int(value * 400 > INT32_MAX ? INT32_MAX : value * 400);
  return velmora::kMPEGOK;
}

bool CMPEGCommon::NewVideoStream(int id, const uint8_t* packet, int size, int position, SVINFO* info) {
  const int end = PacketEnd(packet, size);
  // A negative position scans from the packet's first byte.
  for (int at = position < 0 ? 0 : position; at + 4 <= end; ++at) {
    // Looks for the sequence header start code 00 00 01 B3.
    if (packet[at] || packet[at + 1] || packet[at + 2] != 1 || packet[at + 3] != 0xB3) continue;
    *info = SVINFO();
    // The first start code decides: if its header does not read, the scan does not go on, and info
    // is left reset with only the id set. The id has to be set after the reset above.
    info->streamId = id;
    return ReadVideoHeader(packet + at, end - at, info) == velmora::kMPEGOK;
  }
  return false;
}

bool CMPEGCommon::NewMpegAudioStream(int id, const uint8_t* packet, int size, int position, SAINFO* info) {
  const int end = PacketEnd(packet, size);
  SMPEGAudioHeader h;
  for (int at = position < 0 ? 0 : position; at + 4 <= end; ++at) {
    // Unlike the video scan, a position that does not read is passed over and the search goes on.
    // info stays unchanged until a header is accepted.
    if (CMPEGOps::ReadAudioHeader(packet + at, end - at, &h) != velmora::kMPEGOK) continue;
    *info = SAINFO();
    info->streamId = id;
    info->samplingRate = GetAudioFrequency(&h);
    // The helper gives bytes per second, SAINFO holds bits per second.
    info->bitrate = GetAudioBitrate(&h) * 8;
    // The whole header is kept so that CreateAudioMediaTypeRecord can recover the layer and
    // channel mode later, without the packet.
    info->headerWord = CByteReader(packet + at, 4).BE32();
    return true;
  }
  return false;
}

bool CMPEGCommon::NewAC3AudioStream(int id, const uint8_t* packet, int size, int position, SAINFO* info) {
  const int end = PacketEnd(packet, size);
  SMPEGAC3Header h;
  for (int at = position < 0 ? 0 : position; at + 8 <= end; ++at) {
    // The cheap test for the sync word 0B 77 comes first; it can also occur inside audio data, so
    // the reader still has to accept the header.
    if (packet[at] != 0x0B || packet[at + 1] != 0x77) continue;
    if (CMPEGOps::ReadAC3Header(packet + at, end - at, &h) != velmora::kMPEGOK) continue;
    *info = SAINFO();
    info->streamId = id;
    info->samplingRate = GetAC3Frequency(&h);
    info->bitrate = GetAC3Bitrate(&h) * 8;
    // Byte 4 follows the two sync and two CRC bytes: fscod in its top 2 bits, frmsizecod in the
    // lower 6.
    info->headerWord = packet[at + 4];
    return true;
  }
  return false;
}

bool CMPEGCommon::CreateVideoMediaTypeRecord(const SVINFO* info, SAMMediaType* record, std::vector<uint8_t>* format) {
  // 12 bytes is a sequence header without quantiser matrices, the 4-byte start code and 8 bytes of
  // fields.
  if (!info || info->sequenceHeaderLength < 12 || info->sequenceHeaderLength > velmora::kMPEGSequenceHeaderMax)
    return false;
  SMPEGSequenceHeaderAndExt h;
  std::memset(&h, 0, sizeof h);
  // The type is built from the stored header bytes, parsed again, not from info's bitrate and
  // frame time; changing those fields does not change the type.
  if (CMPEGOps::ReadSequenceHeaderAndExt(info->sequenceHeader, info->sequenceHeaderLength, &h) != velmora::kMPEGOK)
    return false;
  return CreateVideoMediaTypeRecord(&h, 0, 0, record, format);
}

bool CMPEGCommon::CreateAudioMediaTypeRecord(const SAINFO* info, SAMMediaType* record, std::vector<uint8_t>* format) {
  if (!info || !record || !format) return false;
  CByteWriter w;
  SGUID subtype = SGUID_NULL;
  if (info->streamId >= 0xBD80 && info->streamId <= 0xBD9F) {
    subtype = SGUID_MEDIASUBTYPE_DOLBY_AC3;
    // SAINFO carries no channel layout for AC-3, so 6 channels are written for each such stream,
    // whatever it really holds.
    WaveFormat(w, 0x2000, 6, info->samplingRate, info->bitrate / 8, 1, 0, 5);
    w.Zeros(5);
  } else if (info->streamId >= 0xC0 && info->streamId <= 0xDF) {
    const uint32_t word = info->headerWord;
    // In FF FB 90 64 the layer bits are 1 (Layer III) and the mode bits 1 (joint stereo).
    const int layer = (word >> 17) & 3, mode = (word >> 6) & 3;
    // Layer III needs the MP3 block, so the four header bytes are restored in stream order and
    // handed to the header form of this operation.
    if (layer == 1) {
      SMPEGAudioHeader h;
      uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
      if (CMPEGOps::ReadAudioHeader(b, 4, &h) != velmora::kMPEGOK) return false;
      return CreateAudioMediaTypeRecord(&h, record, format);
    }
    subtype = SGUID_MEDIASUBTYPE_MPEG1AudioPayload;
    // Mode extension, emphasis and flags are fixed values here; only layer and mode come from the
    // header word.
    MpegPayloadBlock(w, mode == 3 ? 1 : 2, info->samplingRate, info->bitrate, layer == 3 ? 1 : 2, mode, 15, 1, 0x10);
  } else {
    // An id outside both ranges still succeeds, with a null subtype and no format block, so true
    // does not mean that the codec is known.
    format->clear();
    mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, subtype, SGUID_FORMAT_None, format);
    return true;
  }
  *format = w.Take();
  mpegtypes::FillRecord(record, SGUID_MEDIATYPE_Audio, subtype, SGUID_FORMAT_WaveFormatEx, format);
  return true;
}

bool CMPEGCommon::CreateAudioMediaTypeRecord(bool dvdPack, SDVDAudioAttr attr, SAMMediaType* record,
                                             std::vector<uint8_t>* format) {
  if (!record || !format) return false;
  const SGUID major = dvdPack ? SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK : SGUID_MEDIATYPE_Audio;
  // With the first byte low, bits 5-7 hold the coding, 8-10 the channels less one, 12-13 the rate
  // and 14-15 the sample size. Bytes 80 01 make 0x0180: coding 4 (LPCM), 2 channels, 48000 Hz, 16
  // bits, thus 4 bytes per sample frame and 192000 bytes per second.
  const int channels = ((attr.word >> 8) & 7) + 1;
  const int rate = (attr.word >> 12) & 3 ? 96000 : 48000;
  const int quantisation = (attr.word >> 14) & 3;
  CByteWriter w;
  SGUID subtype;
  switch ((attr.word >> 5) & 7) {
    case 0:
      subtype = SGUID_MEDIASUBTYPE_DOLBY_AC3;
      // The attributes give no bitrate, so the byte rate is written as 0, as it is for MPEG audio
      // and DTS below.
      WaveFormat(w, 0, channels, rate, 0, 768, 0, 5);
      w.Zeros(5);
      break;
    case 2:
      subtype = SGUID_MEDIASUBTYPE_MPEG1AudioPayload;
      // One channel selects mode 3 (mono), more select mode 0 (stereo) with 2 channels; the rate
      // is 48000 whatever the attribute's rate bits say.
      MpegPayloadBlock(w, channels > 1 ? 2 : 1, 48000, 0, 2, channels > 1 ? 0 : 3, 0, 1, 8);
      break;
    case 4: {
      // Code 3 stands for no sample size; leaving here keeps *format as it was, since the block is
      // still in the writer.
      if (quantisation == 3) return false;
      const int bits = 16 + 4 * quantisation;
      subtype = SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO;
      WaveFormat(w, 0, channels, rate, rate * channels * bits / 8, channels * bits / 8, bits, 0);
      break;
    }
    case 6:
      subtype = SGUID_MEDIASUBTYPE_DTS;
      WaveFormat(w, 0, channels, rate, 0, 0, 0, 0);
      break;
    case 7:
      // Returns on its own because the shared ending would label the record as having a wave
      // format.
      format->clear();
      mpegtypes::FillRecord(record, major, SGUID_MEDIASUBTYPE_SDDS, SGUID_FORMAT_None, format);
      return true;
    default:
      return false;
  }
  *format = w.Take();
  mpegtypes::FillRecord(record, major, subtype, SGUID_FORMAT_WaveFormatEx, format);
  return true;
}

bool CMPEGCommon::CreateCommonMediaTypeRecord(const SMPEGPESPacket* p, SAMMediaType* record,
                                              std::vector<uint8_t>* format) {
  if (!p || !p->data || p->dataLength <= 0) return false;
  // The stream id picks the parser: E0-EF video, C0-DF MPEG audio, BD private stream 1. A type
  // needs a readable header in this very packet, otherwise the result is false.
  if (p->streamId >= 0xE0 && p->streamId <= 0xEF) {
    SMPEGSequenceHeaderAndExt h;
    std::memset(&h, 0, sizeof h);
    return CMPEGOps::FindSequenceHeaderAndExt(p, &h) == velmora::kMPEGOK &&
           CreateVideoMediaTypeRecord(&h, 0, 0, record, format);
  }
  if (p->streamId >= 0xC0 && p->streamId <= 0xDF) {
    SMPEGAudioHeader h;
    return CMPEGOps::FindAudioHeader(p, &h) == velmora::kMPEGOK && CreateAudioMediaTypeRecord(&h, record, format);
  }
  if (p->streamId != 0xBD) return false;
  const int sub = p->data[0];
  // The payload starts with the sub-stream id, so the AC-3 search begins one byte later; it finds
  // the sync frame itself, past any bytes between.
  if (sub >= 0x80 && sub <= 0x87) {
    SMPEGAC3Header h;
    int at;
    return CMPEGOps::FindAC3Header(p->data + 1, p->dataLength - 1, &h, &at) == velmora::kMPEGOK &&
           CreateAC3MediaTypeRecord(&h, record, format);
  }
  if (sub >= 0xA0 && sub <= 0xA7) {
    SMPEGLPCMAudioFrameInfo info;
    // The frame info is read at a fixed offset, after the sub-stream id and 3 more bytes. The
    // length test must come first so that at least one byte is left to read.
    return p->dataLength > 4 &&
           CMPEGOps::ReadLPCMAudioFrameInfo(p->data + 4, p->dataLength - 4, &info) == velmora::kMPEGOK &&
           CreateLPCMMediaTypeRecord(&info, record, format);
  }
  return false;
}

VVelmoraMediaType CMPEGCommon::CreateCommonMediaType(const SMPEGPESPacket* p) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  // The vector must be declared in this scope: the record points into it while MakeType runs.
  return CreateCommonMediaTypeRecord(p, &record, &format) ? MakeType(record) : nullptr;
}

VVelmoraMediaType CMPEGCommon::CreateTSMediaType(const SMPEGPESPacket* p, const uint8_t* descriptors,
                                                 int descriptorsLength, int streamType) {
  (void)descriptors;
  (void)descriptorsLength;  // AC-3 is recognised by its sync frame whatever the
                            // descriptors say
  if (!p || !p->data || p->dataLength <= 0) return nullptr;
  SAMMediaType record;
  std::vector<uint8_t> format;
  if (p->streamId >= 0xE0 && p->streamId <= 0xEF) {
    SMPEGSequenceHeaderAndExt h;
    std::memset(&h, 0, sizeof h);
    // A sequence header in the payload wins over the stream type; the H.264 path is tried only
    // when none is found.
    if (CMPEGOps::FindSequenceHeaderAndExt(p, &h) == velmora::kMPEGOK)
      return CreateVideoMediaTypeRecord(&h, 0, 0, &record, &format) ? MakeType(record) : nullptr;
    if (streamType != 0x1B && streamType != 0xFE) return nullptr;
    // Without a global object the pointer stays empty, and the result is null just as when the
    // module is not found.
    auto analyser = g_pGlobal ? g_pGlobal->GetModuleByName<VVelmoraMediaTypeAnalizer>("MediaTypeAnalizerH264")
                              : VVelmoraMediaTypeAnalizer();
    if (!analyser) return nullptr;
    // The analyser's answer is returned as it is; the local record and format take no part in this
    // path.
    return analyser->AnalizeType(SGUID_MEDIATYPE_Video, VelmoraFourCCGUID("H264"), p->data, p->dataLength, -1, nullptr);
  }
  if (p->streamId >= 0xC0 && p->streamId <= 0xDF) {
    // AAC shares the C0-DF ids with MPEG audio, so the stream type has to separate them. For 0x0F
    // a failed ADTS search gives null and does not fall back to an MPEG audio header.
    if (streamType == 0x0F) {
      SMPEGADTSHeader h;
      return CMPEGOps::FindADTSHeader(p, &h) == velmora::kMPEGOK ? CreateADTSMediaType(&h) : nullptr;
    }
    SMPEGAudioHeader h;
    return CMPEGOps::FindAudioHeader(p, &h) == velmora::kMPEGOK ? CreateAudioMediaType(&h) : nullptr;
  }
  if (p->streamId == 0xBD) {
    SMPEGAC3Header h;
    int at;
    // The whole payload is searched from its first byte, since transport streams put no sub-stream
    // id before the audio, unlike the program-stream case in CreateCommonMediaTypeRecord.
    return CMPEGOps::FindAC3Header(p, &h, &at) == velmora::kMPEGOK ? CreateAC3MediaType(&h) : nullptr;
  }
  return nullptr;
}
