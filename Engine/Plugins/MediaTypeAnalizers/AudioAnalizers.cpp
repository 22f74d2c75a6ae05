// The audio analysers: PCM placeholder, MPEG audio frame header, AAC AudioSpecificConfig.
#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/MediaTypeAnalizers/AnalizerHelpers.h"
#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"

using velmora::analizers::TypeGUIDs;

VAnalizerDataBuffer CMediaTypeAnalizerPCM::GenerateHollow(IVelmoraMediaType* type) {
  SGUID major, sub;
  if (!TypeGUIDs(type, &major, &sub)) return nullptr;
  // Both GUIDs must match exactly; the subtype compared is the wave format tag widened to a GUID,
  // the form audio subtypes take here.
  if (major != SGUID_MEDIATYPE_Audio || sub != VelmoraFourCCGUID(uint32_t(kWaveFormatTagPCM))) return nullptr;
  return velmora::analizers::ZeroBuffer(kHollowPCMSize);
}

namespace {

// Most-significant-first bit reader over the four header bytes.
struct mp3pl_bitptr {
  const uint8_t* ptr = nullptr;
  unsigned current = 0;
  // Bits of current not yet handed out; 0 makes the next read load a byte.
  int left = 0;
};

void mp3pl_bit_init(mp3pl_bitptr* b, const uint8_t* p) {
  b->ptr = p;
  b->current = 0;
  b->left = 0;
}

// Loads a byte only when a bit of it is needed, so reading 28 bits touches four bytes and no
// fifth. There is no end check here: the caller must have made sure that the bytes exist.
unsigned mp3pl_bit_read(mp3pl_bitptr* b, int n) {
  unsigned v = 0;
  while (n-- > 0) {
    if (b->left == 0) {
      b->current = *b->ptr++;
      b->left = 8;
    }
    --b->left;
    v = (v << 1) | ((b->current >> b->left) & 1u);
  }
  return v;
}

void mp3pl_bit_skip(mp3pl_bitptr* b, int n) { mp3pl_bit_read(b, n); }

VVelmoraMediaType AudioType(const SWaveFormatEx* format, const SGUID* subtype) {
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!constructor) return nullptr;
  return VVelmoraMediaType(constructor->CreateDShowAudioType(0, format, subtype));
}

}  // namespace

VVelmoraMediaType CMediaTypeAnalizerMP3::AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int,
                                                     const char16_t*) {
  if (major != SGUID_MEDIATYPE_Audio || sub != VelmoraFourCCGUID(uint32_t(kWaveFormatTagMP3))) return nullptr;
  // The fields read below add up to 28 bits, so four bytes cover every read of the unbounded bit
  // reader.
  if (!data || size < 4) return nullptr;
  mp3pl_bitptr b;
  mp3pl_bit_init(&b, data);
  mp3pl_bit_skip(&b, 11);  // sync, not checked
  const unsigned notMpeg25 = mp3pl_bit_read(&b, 1);
  const unsigned mpeg1 = mp3pl_bit_read(&b, 1);
  // The two version bits are read separately: 11 is MPEG-1, 10 is MPEG-2, 00 is MPEG-2.5, and 01
  // is the reserved pair refused here.
  if (mpeg1 && !notMpeg25) return nullptr;  // reserved version
  if (mp3pl_bit_read(&b, 2) == 0) return nullptr;  // reserved layer
  mp3pl_bit_skip(&b, 1);  // protection
  if (mp3pl_bit_read(&b, 4) == 15) return nullptr;  // bad bitrate index
  const unsigned rateIndex = mp3pl_bit_read(&b, 2);
  if (rateIndex == 3) return nullptr;
  static const int kRates[3] = {44100, 48000, 32000};
  int rate = kRates[rateIndex];
  // The table holds MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them. Index 0 thus
  // gives 44100, 22050 or 11025.
  if (!mpeg1) rate /= notMpeg25 ? 2 : 4;
  mp3pl_bit_skip(&b, 2);  // padding, private
  const unsigned mode = mp3pl_bit_read(&b, 2);
  mp3pl_bit_skip(&b, 2);  // mode extension

  SWaveFormatEx w{};
  w.wFormatTag = kWaveFormatTagMP3;
  // Mode 3 is single channel; stereo, joint stereo and dual channel all count as two.
  w.nChannels = mode == 3 ? 1 : 2;
  w.nSamplesPerSec = uint32_t(rate);
  return AudioType(&w, nullptr);
}

namespace {
// Indices 13 and 14 are reserved and yield 0. Index 15 is the escape to an explicit rate and is
// handled before the lookup.
const int kAscRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                           16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr int kAscExplicitRate = 15;
}  // namespace

int CMediaTypeAnalizerLATM::samplingFrequencyFromAudioHeader(const uint8_t* config, int size) {
  if (!config || size < 2 || size > 5) return 0;
  // The index follows the 5-bit object type, so it takes the low 3 bits of byte 0 and the top bit
  // of byte 1. For the bytes 12 10 (hex) that is (2 << 1) | 0 = 4, which is 44100 Hz.
  const int index = ((config[0] & 7) << 1) | (config[1] >> 7);
  if (index != kAscExplicitRate) return kAscRates[index];
  if (size < 5) return 0;
  // The explicit rate is not byte-aligned: its 24 bits are 7 from byte 1, 8 each from bytes 2 and
  // 3, and the top bit of byte 4.
  return int(((uint32_t(config[1]) & 0x7F) << 17) | (uint32_t(config[2]) << 9) | (uint32_t(config[3]) << 1) |
             (uint32_t(config[4]) >> 7));
}

int CMediaTypeAnalizerLATM::channelConfigurationFromAudioHeader(const uint8_t* config, int size) {
  if (!config || size < 2) return 0;
  const int index = ((config[0] & 7) << 1) | (config[1] >> 7);
  // The channel field comes right after the index. For the bytes 12 10 (hex) this gives (0x10 >>
  // 3) & 7 = 2.
  if (index != kAscExplicitRate) return (config[1] >> 3) & 7;
  if (size < 5) return 0;
  // An explicit rate pushes the channel field back by 24 bits, exactly three bytes, so the same
  // shift and mask apply to byte 4 instead of byte 1.
  return (config[4] >> 3) & 7;
}

VVelmoraMediaType CMediaTypeAnalizerLATM::AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int,
                                                      const char16_t*) {
  if (major != SGUID_MEDIATYPE_Audio || VelmoraUpcaseFourCC(VelmoraGetFourCC(sub)) != VelmoraFourCC("MP4A"))
    return nullptr;
  // The config travels as the format's extra bytes, whose count is a 16-bit field.
  if (!data || size <= 0 || size > 0xFFFF - int(sizeof(SWaveFormatEx))) return nullptr;
  // The constructor gets only a pointer to the wave format, so the config must lie directly behind
  // it in one block, with cbSize giving its length. The block has to live until AudioType returns.
  std::vector<uint8_t> block(sizeof(SWaveFormatEx) + size_t(size));
  SWaveFormatEx w{};
  w.wFormatTag = 0xAAC0;
  w.nChannels = uint16_t(channelConfigurationFromAudioHeader(data, size));
  w.nSamplesPerSec = uint32_t(samplingFrequencyFromAudioHeader(data, size));
  // Byte rate and block alignment are those of 16-bit stereo whatever the channel count; 44100 Hz
  // gives 176400 bytes per second.
  w.nAvgBytesPerSec = 4 * w.nSamplesPerSec;
  w.nBlockAlign = 4;
  w.wBitsPerSample = 16;
  w.cbSize = uint16_t(size);
  std::memcpy(block.data(), &w, sizeof w);
  std::memcpy(block.data() + sizeof w, data, size_t(size));
  const SGUID subtype = VelmoraFourCCGUID("MP4A");
  return AudioType(reinterpret_cast<const SWaveFormatEx*>(block.data()), &subtype);
}
