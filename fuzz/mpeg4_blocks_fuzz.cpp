// The coefficient decoders and the IDCT on any bytes. Byte 0 picks the decoder and its
// table, byte 1 the quantiser, the first scan position and the scan; the rest is the
// coefficient data, held in a block of exactly its size. Blocks are decoded until the
// data is used up (or fails) and each goes through the IDCT with a prediction; where the
// processor has the fast IDCT, its pixels must equal the plain one's (else abort).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return 0;
  const SMp4cTables& tables = Mp4cTables();
  const int kind = data[0] & 7, table = (data[0] >> 3) % 3;
  const int quant = 1 + (data[1] & 31), first = (data[1] >> 5) & 1, scan = (data[1] >> 6) % 3;
  const size_t n = size - 2;
  std::unique_ptr<uint8_t[]> sample(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(sample.get(), data + 2, n);
  _mp4c_Info info{};
  info.bs.Init(sample.get(), int(n));
  for (int i = 0; i < 64; ++i) info.intraMatrix[i] = info.nonIntraMatrix[i] = uint8_t(data[i % size] | 1);
  info.codecKind = kind == 5 ? kMp4cKindFlv1 : kMp4cKindH263;
  info.flvVersionPlus1 = 2;
  const uint8_t* order = mp4c_scan_tables[scan];
  uint8_t prediction[64], out[8 * 12];
  for (int i = 0; i < 64; ++i) prediction[i] = uint8_t(i * 4);
  for (int block = 0; block < 4096 && info.bs.BitsLeft() > 0; ++block) {
    int16_t coef[64];
    coef[0] = int16_t(block);
    int end = kMp4cBadPicture;
    switch (kind) {
      case 0: end = mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &tables.tcoefIntra, order, first, coef, quant); break;
      case 1: end = mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &tables.tcoefInter, order, first, coef, quant); break;
      case 2: end = mp4c_DecodeCoeffDeQuant_mpeg(&info, &tables.tcoefIntra, order, first, coef, quant); break;
      case 3: end = mp4c_DecodeCoeffDeQuant_mpeg(&info, &tables.tcoefInter, order, first, coef, quant); break;
      case 4:
      case 5: end = mp4c_DecodeCoeffDeQuant_h263(&info, &tables.tcoefInter, order, first, coef, quant); break;
      case 6: end = mp4c_DecodeCoeffDeQuant_msmpeg4(&info, tables.msIntraLuma[table], order, 1, coef, quant, false); break;
      default: end = mp4c_DecodeCoeffDeQuant_msmpeg4(&info, tables.msInter[table], order, 0, coef, quant, true); break;
    }
    if (end < 0) break;
    const uint8_t* p = block % 2 ? prediction : nullptr;
    if (const SMp4cIdctFunctions* fast = Mp4cIdctAvx2()) {
      const bool half = scan == 0 && end <= 14;
      int16_t copy[64];
      std::memcpy(copy, coef, sizeof copy);
      uint8_t plain[64], quick[64];
      (half ? kMp4cIdctPlain.put4x8 : kMp4cIdctPlain.put8x8)(copy, plain, 8, p);
      std::memcpy(copy, coef, sizeof copy);
      (half ? fast->put4x8 : fast->put8x8)(copy, quick, 8, p);
      if (std::memcmp(plain, quick, sizeof plain) != 0) std::abort();
    }
    mp4c_IdctPut(coef, scan == 0 ? end : 64, out, 12, p);
  }
  return 0;
}
