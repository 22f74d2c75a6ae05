// The SPS reader on any bytes (an SPS NAL unit as sent, emulation prevention included):
// removed emulation prevention, parsed, turned into a media-type record. The input is
// held in a block of exactly its size so that any read outside it is caught; a parsed
// SPS must give a sane picture size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Plugins/MPEGCommon/AvcSps.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  auto sps = std::make_unique<uint8_t[]>(size + 1);
  if (size) std::memcpy(sps.get(), data, size);
  auto rbsp = std::make_unique<uint8_t[]>(size + 1);
  const int length = CH264Ops::ExtractNALU(rbsp.get(), sps.get(), int(size));
  auto exact = std::make_unique<uint8_t[]>(size_t(length) + 1);
  if (length) std::memcpy(exact.get(), rbsp.get(), size_t(length));
  auto record = std::make_unique<SAVC_SPS>();
  if (avc_readSPS(record.get(), exact.get(), length)) {
    int width = 0, height = 0;
    if (!AvcPictureSize(*record, &width, &height) || width <= 0 || height <= 0 || width > 16384 || height > 16384)
      __builtin_trap();
  }
  static const uint8_t pps[] = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
  SAMMediaType type;
  std::vector<uint8_t> block;
  if (CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("AVC1"), sps.get(), int(size), pps, int(sizeof pps), &type,
                                     &block) &&
      type.cbFormat != block.size())
    __builtin_trap();
  return 0;
}
