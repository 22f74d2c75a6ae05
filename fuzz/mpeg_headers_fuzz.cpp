// Every CMPEGOps reader and search on any bytes, each given exactly the input (the fuzzer
// hands out an exact-size copy, so ASan sees any read past it). The first byte picks a
// starting offset so that every reader also sees unaligned data.
#include <cstdint>
#include <cstring>
#include <memory>

#include "Engine/Common/MPEGOps/MPEGOps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const int skip = data[0] % 8;
  if (size_t(skip) + 1 > size) return 0;
  const uint8_t* d = data + 1 + skip;
  const int n = int(size - 1 - size_t(skip));
  int position = 0, count = 0, first = 0;
  unsigned char type = 0;
  SMPEGAudioHeader audio;
  CMPEGOps::ReadAudioHeader(d, n, &audio);
  CMPEGOps::FindAudioHeaderRaw(d, &audio, n, &position);
  SMPEGADTSHeader adts;
  CMPEGOps::ReadADTSHeader(d, n, &adts);
  CMPEGOps::FindADTSHeader(d, n, &adts, &position);
  SMPEGAC3Header ac3;
  CMPEGOps::ReadAC3Header(d, n, &ac3);
  CMPEGOps::FindAC3Header(d, n, &ac3, &position);
  CMPEGOps::CountAC3Headers(d, n, &count, &first);
  SMPEGPictureHeader picture;
  CMPEGOps::ReadPictureHeader(d, n, &picture);
  CMPEGOps::FindPictureHeader(d, n, &position, &type);
  auto sequence = std::make_unique<SMPEGSequenceHeaderAndExt>();
  if (CMPEGOps::ReadSequenceHeaderAndExt(d, n, sequence.get()) == velmora::kMPEGOK)
    CMPEGOps::WriteSequenceHeaderCopy(sequence.get());
  SMPEGLPCMAudioFrameInfo lpcm;
  CMPEGOps::ReadLPCMAudioFrameInfo(d, n, &lpcm);
  SMPEGPackHeader pack;
  CMPEGOps::ReadPackHeader(d, n, &pack);
  auto system = std::make_unique<SMPEGSystemHeader>();
  CMPEGOps::ReadSystemHeader(d, n, system.get());
  SMPEGPaddingPacket padding;
  CMPEGOps::ReadPadding(d, n, &padding);
  SMPEGPrivate2Packet private2;
  CMPEGOps::ReadPrivate2(d, n, &private2);
  for (bool clip : {false, true}) {
    SMPEGPESPacket pes;
    if (CMPEGOps::ReadPESPacket(d, &pes, n, clip) == velmora::kMPEGOK || pes.data) {
      // The data the reader points at lies inside the input.
      if (pes.data && (pes.data < d || pes.data + pes.dataLength > d + n || pes.dataLength < 0)) __builtin_trap();
      CMPEGOps::FindAudioHeader(&pes, &audio);
      CMPEGOps::FindADTSHeader(&pes, &adts);
      CMPEGOps::FindAC3Header(&pes, &ac3, &position);
      CMPEGOps::FindSequenceHeaderAndExt(&pes, sequence.get());
    }
  }
  auto ts = std::make_unique<SMPEGTransportPacket>();
  CMPEGOps::ReadTSPacket(d, n, ts.get());
  auto pat = std::make_unique<SMPEGTSProgramAssociationSection>();
  CMPEGOps::ReadTSProgramAssociationSection(d, n, pat.get());
  auto pmt = std::make_unique<SMPEGTSProgramMapSection>();
  CMPEGOps::ReadTSProgramMapSection(d, n, pmt.get());
  return 0;
}
