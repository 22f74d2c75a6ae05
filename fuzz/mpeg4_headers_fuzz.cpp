// The MPEG-4 / H.263 / FLV1 / MS-MPEG4 header parsers on any bytes. The first byte picks
// the compression code (MPEG-4, H.263, FLV1, MS-MPEG4); the rest is one sample, held in a
// block of exactly its size so that any read outside it is caught. Every search and
// parse must end, and none may read outside the sample.
#include <cstdint>
#include <cstring>
#include <memory>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

namespace {

void Mpeg4(_mp4c_Info& info) {
  if (mp4c_ParseStreamHeaders(&info) < 0) {
    info.width = 176;  // go on with a plausible layer so the VOP paths run too
    info.height = 144;
    info.timeIncrementResolution = 25;
    info.timeIncrementBits = 5;
  }
  Mp4cComputeGrid(&info);
  for (int vop = 0; vop < 64 && mp4c_Seek_VOP(&info) == kMp4cOk; ++vop) {
    _mp4c_Info peek = info;
    mp4c_Parse_VideoObjectPlane(&peek, true);
    if (mp4c_Parse_VideoObjectPlane(&info, false) < 0 || !info.vopCoded) continue;
    Mp4cComputeGrid(&info);
    for (int packet = 0; packet < 4096 && FSeekResyncMarker(&info) == 1; ++packet) {
      int64_t before = info.bs.BitPosition();
      if (mp4c_CheckDecodeVideoPacket(&info) <= 0 && info.bs.BitPosition() == before) info.bs.SkipBits(8);
    }
  }
}

void H263(_mp4c_Info& info) {
  _mp4c_Info peek = info;
  mp4c_Header_H263(&peek, true);
  if (mp4c_Header_H263(&info, false) < 0) return;
  for (int row = 0; row < 64 && info.bs.BitsLeft() > 0; ++row) {
    info.bs.SkipBits(13);
    mp4c_h263_GetGOBHeader(&info);
  }
}

void Flv1(_mp4c_Info& info) {
  _mp4c_Info peek = info;
  mp4c_Header_FLV1(&peek, true);
  mp4c_Header_FLV1(&info, false);
}

void Msmpeg4(_mp4c_Info& info) {
  for (int picture = 0; picture < 8 && info.bs.BitsLeft() > 0; ++picture) {
    _mp4c_Info peek = info;
    mp4c_Header_MSMPEG4(&peek, true);
    if (mp4c_Header_MSMPEG4(&info, false) == kMp4cOk && info.vopCodingType == kMp4cPictureI)
      mp4c_msmpeg4Header2(&info);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  const int kind = data[0] & 3;
  const size_t n = size - 1;
  std::unique_ptr<uint8_t[]> sample(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(sample.get(), data + 1, n);
  _mp4c_Info info{};
  info.visualObjectVerid = 1;
  info.bs.Init(sample.get(), int(n));
  switch (kind) {
    case 0: info.codecKind = kMp4cKindMpeg4; Mpeg4(info); break;
    case 1: info.codecKind = kMp4cKindH263; H263(info); break;
    case 2: info.codecKind = kMp4cKindFlv1; Flv1(info); break;
    default: info.codecKind = kMp4cKindMsmpeg4; Msmpeg4(info); break;
  }
  return 0;
}
