// Section and PES reassembly over any bytes cut into 188-byte packets (the first byte
// sets the filter mask): every delivered unit lies inside the extractor's buffer and is
// read whole by the matching section or PES reader.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/Common/MPEGOps/MPEGOps.h"
#include "Engine/Common/MPEGOps/TsExtractor.h"

namespace {
struct Reader : ITsExtractorCallback {
  bool pes = false;
  void OnTsUnit(const unsigned char* data, int size) override {
    if (size <= 0 || size > CTsExtractor::kCapacity) __builtin_trap();
    std::vector<uint8_t> copy(data, data + size);
    if (pes) {
      SMPEGPESPacket p;
      CMPEGOps::ReadPESPacket(copy.data(), &p, size, true);
    } else {
      auto pat = std::make_unique<SMPEGTSProgramAssociationSection>();
      CMPEGOps::ReadTSProgramAssociationSection(copy.data(), size, pat.get());
      auto pmt = std::make_unique<SMPEGTSProgramMapSection>();
      CMPEGOps::ReadTSProgramMapSection(copy.data(), size, pmt.get());
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 188 * 64) return 0;
  CTsExtractor psi, pes;
  Reader psiReader, pesReader;
  pesReader.pes = true;
  psi.SetRecevier(&psiReader);
  pes.SetRecevier(&pesReader);
  psi.SetIDandMask(0x02, data[0]);
  for (size_t at = 1; at + 188 <= size; at += 188) {
    std::vector<uint8_t> packet(data + at, data + at + 188);
    psi.Ts2PsiSection(packet.data());
    pes.Ts2PesSection(packet.data());
  }
  return 0;
}
