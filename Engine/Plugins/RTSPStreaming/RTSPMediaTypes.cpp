/*
 * Works out the media type of one RTSP medium from its SDP. RTSPMediaTypeOf first collects the
 * out-of-band bytes, through ParseSpropParameterSets for H.264 and the general config parser
 * otherwise, then branches on audio or video. Both branches choose a subtype by payload name and
 * build a type directly when the SDP gives enough numbers. The analyser is the fallback, except
 * for H.264, where it is asked first. A result with an empty type is a normal outcome that the
 * caller has to handle.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPMediaTypes.h"

#include <cstring>
#include <memory>

#include "Engine/API/IVelmoraBase64.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/MPEG4Depacketizers.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"

namespace {

// Indexed by the 4-bit frequency index of an AudioSpecificConfig: index 4 is 44100. A zero is an
// index without a rate in this table.
const int kAscRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                           16000, 12000, 11025, 8000,  0,     0,     0,     0};

bool Decode64(IVelmoraBase64* base64, const char* text, size_t length, std::vector<uint8_t>* out) {
  if (!base64 || length == 0 || length > (1u << 20)) return false;
  // This call has no output buffer and only asks for the size; the second call must then write
  // exactly that many bytes.
  const int need = base64->Decode(text, int(length), nullptr, 0);
  // The upper bound keeps a set's size within the 2-byte length that PutLength writes.
  if (need <= 0 || need > 0xFFFF) return false;
  out->resize(size_t(need));
  return base64->Decode(text, int(length), out->data(), need) == need;
}

// High byte first: a size of 300 is stored as 0x01 0x2C.
void PutLength(std::vector<uint8_t>* out, size_t n) {
  out->push_back(uint8_t(n >> 8));
  out->push_back(uint8_t(n));
}

// A new array of a config parser as a vector.
std::vector<uint8_t> Take(unsigned char* bytes, unsigned size) {
  // Owns the array from here on, so it is freed even when the vector's allocation throws.
  std::unique_ptr<unsigned char[]> owned(bytes);
  return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

bool ParseSpropParameterSets(const char* text, std::vector<uint8_t>* record) {
  if (!text || !*text || !record) return false;
  const char* comma = std::strchr(text, ',');
  if (!comma || std::strchr(comma + 1, ',')) return false;
  VVelmoraBase64 base64(VelmoraCreate);
  std::vector<uint8_t> first, second;
  if (!Decode64(base64, text, size_t(comma - text), &first) ||
      !Decode64(base64, comma + 1, std::strlen(comma + 1), &second))
    return false;
  record->clear();
  PutLength(record, first.size());
  record->insert(record->end(), first.begin(), first.end());
  PutLength(record, second.size());
  record->insert(record->end(), second.begin(), second.end());
  return true;
}

SRTSPMediaType RTSPMediaTypeOf(const MediaSubsession& s, IVelmoraMediaTypeAnalizer* analyser) {
  SRTSPMediaType out;
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraDSTypeConstructor types(VelmoraCreate);
  if (!ops || !types) return out;
  const char* codec = s.codecName();
  const char* medium = s.mediumName();

  std::vector<uint8_t> config;
  if (Is(codec, "H264")) {
    // The result is not checked: on failure config stays empty, which the code below takes as no
    // parameter sets.
    ParseSpropParameterSets(s.fmtp_spropparametersets(), &config);
  } else {
    unsigned size = 0;
    unsigned char* bytes = parseGeneralConfigStr(s.fmtp_config(), size);
    config = Take(bytes, size);
  }
  auto analyse = [&](const std::vector<uint8_t>& bytes) {
    if (!analyser || bytes.empty()) return VVelmoraMediaType();
    return analyser->AnalizeType(out.major, out.sub, bytes.data(), int(bytes.size()), -1, nullptr);
  };

  if (Is(medium, "audio")) {
    out.major = SGUID_MEDIATYPE_Audio;
    SWaveFormatEx w{};
    w.nSamplesPerSec = s.rtpTimestampFrequency();
    w.nChannels = uint16_t(s.numChannels());
    uint32_t fourcc = 0;
    bool aac = false;
    if (Is(codec, "MPA") || Is(codec, "MPA-ROBUST") || Is(codec, "X-MP3-DRAFT-00")) {
      out.sub = SGUID_MEDIASUBTYPE_MP3;
      if (s.rtpPayloadFormat() == 14) w.nSamplesPerSec = 0;  // the static type says nothing of the rate
    } else if (Is(codec, "AC3")) {
      fourcc = VelmoraFourCC("a52 ");
      // A zero rate keeps the direct construction below from running, so the type comes from the
      // analyser or stays empty.
      w.nSamplesPerSec = 0;
    } else if (Is(codec, "L16")) {
      fourcc = VelmoraFourCC("twos");
    } else if (Is(codec, "L8")) {
      fourcc = VelmoraFourCC("araw");
    } else if (Is(codec, "PCMU")) {
      fourcc = VelmoraFourCC("ulaw");
    } else if (Is(codec, "PCMA")) {
      fourcc = VelmoraFourCC("alaw");
    } else if (std::strncmp(codec, "G726", 4) == 0) {
      fourcc = VelmoraFourCC("g726");
      w.nSamplesPerSec = 8000;
      w.nChannels = 1;
      // Skips "G726-": "G726-32" leaves "32" and so 32000. A name of five characters or fewer
      // gives an empty rate and 0.
      const char* rate = std::strlen(codec) > 5 ? codec + 5 : "";
      w.wBitsPerSample = Is(rate, "40")   ? 40000
                         : Is(rate, "32") ? 32000
                         : Is(rate, "24") ? 24000
                         : Is(rate, "16") ? 16000
                                          : 0;
    } else if (Is(codec, "AMR")) {
      fourcc = VelmoraFourCC("samr");
      w.nSamplesPerSec = 8000;
      w.wFormatTag = 0x7A21;
      w.wBitsPerSample = 16;
    } else if (Is(codec, "AMR-WB")) {
      fourcc = VelmoraFourCC("sawb");
      w.nSamplesPerSec = 16000;
    } else if (Is(codec, "MP4A-LATM") || Is(codec, "MPEG4-GENERIC")) {
      aac = true;
      out.sub = ops->SetFourCC(VelmoraFourCC("MP4A"));
    }
    if (out.sub == SGUID_NULL && fourcc) out.sub = ops->SetFourCC(fourcc);

    if (aac) {
      unsigned size = 0;
      unsigned char* bytes = Is(codec, "MP4A-LATM") ? parseStreamMuxConfigStr(s.fmtp_config(), size)
                                                     : parseGeneralConfigStr(s.fmtp_config(), size);
      const std::vector<uint8_t> asc = Take(bytes, size);
      // Two bytes are the least that hold the frequency index and the channel field; the upper
      // bound keeps cbSize within 16 bits.
      if (asc.size() >= 2 && asc.size() <= 0xFFFF - sizeof(SWaveFormatEx)) {
        // The index lies across two bytes, behind a 5-bit object type. Bytes 0x12 0x10 give (2 <<
        // 1) | 0 = 4, so 44100, and (0x10 >> 3) & 7 = 2 channels.
        const int index = ((asc[0] & 7) << 1) | (asc[1] >> 7);
        int rate, channels;
        // Index 15 says that a 24-bit rate follows, split 7 + 8 + 8 + 1 bits over bytes 1 to 4,
        // which moves the channel field into byte 4.
        if (index == 15 && asc.size() >= 5) {
          rate = int((uint32_t(asc[1] & 0x7F) << 17) | (uint32_t(asc[2]) << 9) | (uint32_t(asc[3]) << 1) |
                     (uint32_t(asc[4]) >> 7));
          channels = (asc[4] >> 3) & 7;
        } else {
          rate = kAscRates[index];
          channels = (asc[1] >> 3) & 7;
        }
        w.nChannels = uint16_t(channels);
        w.nSamplesPerSec = uint32_t(rate);
        w.cbSize = uint16_t(asc.size());
        std::vector<uint8_t> block(sizeof w + asc.size());
        std::memcpy(block.data(), &w, sizeof w);
        std::memcpy(block.data() + sizeof w, asc.data(), asc.size());
        out.type = VVelmoraMediaType(
            types->CreateDShowAudioType(0, reinterpret_cast<const SWaveFormatEx*>(block.data()), &out.sub));
        return out;
      }
    }
    // An AAC medium whose config was missing or of unusable length also arrives here and is
    // described by the SDP's clock rate and channel count.
    if (w.nSamplesPerSec && w.nChannels && out.sub != SGUID_NULL)
      out.type = VVelmoraMediaType(types->CreateDShowAudioType(0, &w, &out.sub));
    if (!out.type) out.type = analyse(config);
    return out;
  }

  if (Is(medium, "video")) {
    out.major = SGUID_MEDIATYPE_Video;
    uint32_t fourcc = 0;
    if (Is(codec, "MPV")) fourcc = VelmoraFourCC("mpgv");
    else if (Is(codec, "H263") || Is(codec, "H263-1998") || Is(codec, "H263-2000")) fourcc = VelmoraFourCC("H263");
    else if (Is(codec, "H261")) fourcc = VelmoraFourCC("H261");
    else if (Is(codec, "H264")) fourcc = VelmoraFourCC("H264");
    else if (Is(codec, "JPEG")) fourcc = VelmoraFourCC("MJPG");
    else if (Is(codec, "MP4V-ES")) fourcc = VelmoraFourCC("mp4v");
    if (Is(codec, "H264")) {
      out.h264 = true;
      // The two sets in Annex B, the start code repeated behind the last one.
      if (config.size() >= 4) {
        // If the first set has 10 bytes, it lies at offsets 2 to 11, the second length at 12 and
        // 13, and the second set starts at 14, which is 4 + first.
        const size_t first = (size_t(config[0]) << 8) | config[1];
        static const uint8_t kStart[4] = {0, 0, 0, 1};
        out.codecData.insert(out.codecData.end(), kStart, kStart + 4);
        out.codecData.insert(out.codecData.end(), config.begin() + 2, config.begin() + 2 + long(first));
        out.codecData.insert(out.codecData.end(), kStart, kStart + 4);
        out.codecData.insert(out.codecData.end(), config.begin() + 4 + long(first), config.end());
        out.codecData.insert(out.codecData.end(), kStart, kStart + 4);
      }
      out.sub = ops->SetFourCC(VelmoraFourCC("H264"));
      // The analyser gets the length-prefixed record, not the Annex B bytes of codecData. The
      // subtype has to be set before, because analyse passes it along.
      out.type = analyse(config);
    } else {
      out.codecData = config;
    }
    if (!out.type) {
      if (out.sub == SGUID_NULL) out.sub = ops->SetFourCC(fourcc);
      if (s.videoWidth() && s.videoHeight()) {
        SBitmapInfoHeader h;
        SSize size;
        size.width = s.videoWidth();
        size.height = s.videoHeight();
        if (ops->ConvertResolutionToRGBVideo(&h, fourcc, 0, size, 0) >= 0)
          out.type = VVelmoraMediaType(types->CreateDShowVideoType(0, &h, 0, 0));
      }
      if (!out.type) out.type = analyse(config);
    }
    return out;
  }

  // Neither audio nor video: major and sub still have their initial values here.
  out.type = analyse(config);
  return out;
}
