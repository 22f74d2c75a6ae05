// The GUID vocabulary of media types (major types, subtypes, format types) and the
// FourCC GUIDs.
//
// A GUID is written in the usual text form; in memory its first three groups are
// little-endian 32-, 16- and 16-bit values and the last eight bytes follow in the
// written order (SGUID, Engine/Common/VelmoraGeometry.h). Two GUIDs are equal when all
// 16 bytes are.
//
// A four-character code (first character in the lowest byte) becomes the GUID whose
// first 32-bit word is the code and whose other 12 bytes are 00 00 10 00 80 00 00 AA 00
// 38 9B 71 (xxxxxxxx-0000-0010-8000-00AA00389B71). A GUID is a FourCC GUID exactly when
// those 12 bytes match; its code is then the first word. The helpers below are the ones
// the media operations toolbox answers with (SetFourCC, GetFourCC, UpcaseFourCC).
// Constants only: no state, any thread.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/Common/VelmoraGeometry.h"

// The FourCC GUID of a code.
constexpr SGUID VelmoraFourCCGUID(uint32_t fourcc) {
  return SGUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr SGUID VelmoraFourCCGUID(const char (&code)[5]) { return VelmoraFourCCGUID(VelmoraFourCC(code)); }

// True when g is a FourCC GUID (any first word).
constexpr bool VelmoraIsFourCCGUID(const SGUID& g) {
  const SGUID t = VelmoraFourCCGUID(0u);
  if (g.Data2 != t.Data2 || g.Data3 != t.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (g.Data4[i] != t.Data4[i]) return false;
  return true;
}

// The code of a FourCC GUID, 0 for any other GUID.
constexpr uint32_t VelmoraGetFourCC(const SGUID& g) { return VelmoraIsFourCCGUID(g) ? g.Data1 : 0; }

// Each of the four bytes from 'a' to 'z' turned into its capital; other bytes unchanged.
constexpr uint32_t VelmoraUpcaseFourCC(uint32_t fourcc) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (fourcc >> (8 * i)) & 0xFF;
    if (b >= 'a' && b <= 'z') b -= 'a' - 'A';
    r |= b << (8 * i);
  }
  return r;
}

// A GUID from its text form's fields: D1-D2-D3-D4a D4b-D4c...
#define VELMORA_MEDIA_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr SGUID name { d1, d2, d3, { b0, b1, b2, b3, b4, b5, b6, b7 } }

inline constexpr SGUID SGUID_NULL{};

// Major types.
inline constexpr SGUID SGUID_MEDIATYPE_Audio = VelmoraFourCCGUID("auds");
inline constexpr SGUID SGUID_MEDIATYPE_Video = VelmoraFourCCGUID("vids");
inline constexpr SGUID SGUID_MEDIATYPE_Text = VelmoraFourCCGUID("txts");
VELMORA_MEDIA_GUID(SGUID_MEDIATYPE_SUB, 0x864EFC79, 0x591C, 0x424A, 0xBB, 0x79, 0xF4, 0x48, 0xE1, 0xC6, 0xE4, 0xA0);
VELMORA_MEDIA_GUID(SGUID_MEDIATYPE_OSDVideoFilter, 0x6F424E63, 0x544F, 0x4DC0, 0xB7, 0x53, 0xB2, 0xBD, 0xE3, 0x08,
                   0x8F, 0x6D);
VELMORA_MEDIA_GUID(SGUID_MEDIATYPE_DVD_ENCRYPTED_PACK, 0xED0B916A, 0x044D, 0x11D1, 0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3,
                   0x1D, 0x60);

// Subtypes: FourCC GUIDs.
inline constexpr SGUID SGUID_MEDIASUBTYPE_PCM = VelmoraFourCCGUID(kWaveFormatTagPCM);
inline constexpr SGUID SGUID_MEDIASUBTYPE_IEEE_FLOAT = VelmoraFourCCGUID(kWaveFormatTagFloat);
inline constexpr SGUID SGUID_MEDIASUBTYPE_MP3 = VelmoraFourCCGUID(kWaveFormatTagMP3);
inline constexpr SGUID SGUID_MEDIASUBTYPE_MPEG1AudioPayload = VelmoraFourCCGUID(kWaveFormatTagMPEG);
inline constexpr SGUID SGUID_MEDIASUBTYPE_AAC0 = VelmoraFourCCGUID("AAC0");
inline constexpr SGUID SGUID_MEDIASUBTYPE_MP4V = VelmoraFourCCGUID("MP4V");
inline constexpr SGUID SGUID_MEDIASUBTYPE_YV12 = VelmoraFourCCGUID("YV12");
inline constexpr SGUID SGUID_MEDIASUBTYPE_I420 = VelmoraFourCCGUID("I420");
inline constexpr SGUID SGUID_MEDIASUBTYPE_IYUV = VelmoraFourCCGUID("IYUV");
inline constexpr SGUID SGUID_MEDIASUBTYPE_YUY2 = VelmoraFourCCGUID("YUY2");
inline constexpr SGUID SGUID_MEDIASUBTYPE_UYVY = VelmoraFourCCGUID("UYVY");
inline constexpr SGUID SGUID_MEDIASUBTYPE_YVYU = VelmoraFourCCGUID("YVYU");
inline constexpr SGUID SGUID_MEDIASUBTYPE_R444 = VelmoraFourCCGUID("R444");
inline constexpr SGUID SGUID_MEDIASUBTYPE_RD4K = VelmoraFourCCGUID("RD4K");

// Subtypes: uncompressed RGB and MPEG.
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB1, 0xE436EB78, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB4, 0xE436EB79, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB8, 0xE436EB7A, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                   0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB555, 0xE436EB7C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                   0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                   0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                   0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_MPEG1Payload, 0xE436EB81, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B,
                   0xA7, 0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_MPEG1Video, 0xE436EB86, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
                   0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_None, 0xE436EB8E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_MPEG2Video, 0xE06D8026, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
                   0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_MPEG2_AUDIO, 0xE06D802B, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
                   0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_DOLBY_AC3, 0xE06D802C, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
                   0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_DVD_SUBPICTURE, 0xE06D802D, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C,
                   0xBB, 0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_DVD_LPCM_AUDIO, 0xE06D8032, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C,
                   0xBB, 0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_DTS, 0xE06D8033, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_SDDS, 0xE06D8034, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);

// Subtypes of the engine's own.
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_HTC_IYUV, 0xFF61F76A, 0xAA6E, 0x4D9D, 0x88, 0x41, 0xFD, 0xE6, 0x65, 0x0F, 0xF1,
                   0xE3);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_VirtualVideo, 0xA6E36F17, 0x68C8, 0x4151, 0xA5, 0x4C, 0x98, 0x07, 0x99, 0x7F,
                   0xA1, 0x6E);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_Vorbis, 0xCDDCA2D5, 0x6D75, 0x4F98, 0x84, 0x0E, 0x73, 0x7B, 0xED, 0xD5, 0xC6,
                   0x3B);
VELMORA_MEDIA_GUID(SGUID_MEDIASUBTYPE_Vorbis2, 0x8D2FD10B, 0x5841, 0x4A6B, 0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE,
                   0xD9);

// Format types (which record the format block starts with: VelmoraMediaFormats.h).
VELMORA_MEDIA_GUID(SGUID_FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
VELMORA_MEDIA_GUID(SGUID_FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
VELMORA_MEDIA_GUID(SGUID_FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59,
                   0x5A);
VELMORA_MEDIA_GUID(SGUID_FORMAT_MPEGVideo, 0x05589F82, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
VELMORA_MEDIA_GUID(SGUID_FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
VELMORA_MEDIA_GUID(SGUID_FORMAT_MPEG2Video, 0xE06D80E3, 0xDB46, 0x11CF, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA);
VELMORA_MEDIA_GUID(SGUID_FORMAT_VorbisFormat, 0x6BDDFA7E, 0x9F22, 0x46A9, 0xAB, 0x5E, 0x88, 0x4E, 0xFF, 0x29, 0x4D,
                   0x9F);
VELMORA_MEDIA_GUID(SGUID_FORMAT_VorbisFormat2, 0xB36E107F, 0xA938, 0x4387, 0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74,
                   0x73);

#undef VELMORA_MEDIA_GUID
