/*
 * Maps a compression code to the syntax that decodes it. The match is exact, so lower-case codes,
 * kMp4cFourCCDivXUserData among them, give kMp4cKindNone.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDefs.h"

EMp4cCodecKind Mp4cCodecKindFor(uint32_t fourcc) {
  switch (fourcc) {
    case Mp4cFourCC("DX50"):
    case Mp4cFourCC("DIVX"):
    case Mp4cFourCC("XVID"):
    case Mp4cFourCC("3IVX"):
    case Mp4cFourCC("MP4V"):
      return kMp4cKindMpeg4;
    case Mp4cFourCC("MP43"):
    case Mp4cFourCC("DIV3"):
      return kMp4cKindMsmpeg4;
    case Mp4cFourCC("H263"):
      return kMp4cKindH263;
    case Mp4cFourCC("FLV1"):
      return kMp4cKindFlv1;
    default:
      return kMp4cKindNone;
  }
}
