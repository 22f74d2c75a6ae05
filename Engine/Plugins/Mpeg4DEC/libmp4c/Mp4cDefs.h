// Shared constants of the MPEG-4 part 2 / H.263 / FLV1 / MS-MPEG4 decoder core (libmp4c):
// result codes, codec kinds, compression codes and the bounds the core puts on sizes
// taken from the stream.
//
// Every operation of the core answers 0 or more for success and one of the negative
// codes below for failure; no code outside this list is used in logic.
#pragma once

#include <cstdint>

enum EMp4cResult : int {
  kMp4cOk = 0,
  kMp4cFail = -1,            // general failure; refused picture header of H.263, FLV1, MS-MPEG4
  kMp4cUnsupported = -3,     // compression code outside the table, visual object not video
  kMp4cBadHeader = -4,       // MPEG-4 stream or VOP header refused or missing; picture failed
  kMp4cBadPicture = -5,      // macroblock data in error; short header refused in GetFrame
  kMp4cNoData = -7,          // null data
  kMp4cNotInitialised = -8,  // the core was not (successfully) initialised
};

// The four syntaxes the core decodes.
enum EMp4cCodecKind : int {
  kMp4cKindNone = 0,
  kMp4cKindH263 = 1,
  kMp4cKindMpeg4 = 2,
  kMp4cKindMsmpeg4 = 3,
  kMp4cKindFlv1 = 5,
};

// VOP / picture coding types.
enum EMp4cPictureType : int {
  kMp4cPictureI = 0,
  kMp4cPictureP = 1,
  kMp4cPictureB = 2,
  kMp4cPictureS = 3,  // sprite VOP: never accepted
};

// A compression code as the 32-bit value of an AVI/BITMAPINFOHEADER biCompression field:
// the first character in the least significant byte ("XVID" = 'X' | 'V' << 8 | ...).
constexpr uint32_t Mp4cFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The code the context takes when MPEG-4 user data names the DivX encoder; it switches
// reference padding to the macroblock-rounded size.
constexpr uint32_t kMp4cFourCCDivXUserData = Mp4cFourCC("dx50");

// Largest picture width or height the core accepts from any header. The per-picture
// stores and the caller's buffers are sized from it, so it bounds every allocation that
// an outside size decides (4096 x 4096 is 65,536 macroblocks).
constexpr int kMp4cMaxDimension = 4096;

// The codec kind for a compression code (upper case as the media type gives it), or
// kMp4cKindNone for a code outside the table.
EMp4cCodecKind Mp4cCodecKindFor(uint32_t fourcc);
