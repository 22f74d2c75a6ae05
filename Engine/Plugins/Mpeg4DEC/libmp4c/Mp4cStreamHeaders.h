// MPEG-4 part 2 stream headers (ISO/IEC 14496-2): the visual object sequence, visual
// object, video object layer (VOL), group of VOPs, user data, VOP and video packet
// headers, and the start-code and resync-marker searches that find them.
//
// Every parser reads through the context's bit reader and writes what it parsed into
// the context (Mp4cContext.h). The decoder takes rectangular, progressive, 8-bit 4:2:0
// VOLs with half-pel motion, I-, P- and B-VOPs, either quantisation type, AC/DC
// prediction and video packets; any other tool makes the VOL refused, never half
// decoded. Results: kMp4cOk, kMp4cBadHeader (-4) for a refused or missing header,
// kMp4cUnsupported (-3) for a visual object that is not video. A refused parse may have
// changed fields of the context that the failed header carried; callers that must not
// change state parse a copy (peek mode).
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// Start code values (the byte after 00 00 01).
enum EMp4cStartCode : int {
  kMp4cVideoObjectFirst = 0x00,
  kMp4cVideoObjectLast = 0x1F,
  kMp4cVolFirst = 0x20,
  kMp4cVolLast = 0x2F,
  kMp4cVisualObjectSequence = 0xB0,
  kMp4cUserData = 0xB2,
  kMp4cGroupOfVop = 0xB3,
  kMp4cVisualObject = 0xB5,
  kMp4cVop = 0xB6,
};

// After a 0xB5 start code.
int mp4c_Parse_VisualObject(_mp4c_Info* ctx);
// With the reader at the first byte of a VOL start code.
int mp4c_Parse_VideoObjectLayer(_mp4c_Info* ctx);
// After a 0xB3 start code.
int mp4c_Parse_GroupOfVop(_mp4c_Info* ctx);
// A quantiser matrix: up to 64 zigzag-ordered 8-bit values stored in raster order; a 0
// ends the list and the rest repeat the last value (all 0 when the first value is 0).
void mp4c_ReadQuantMatrix(mp4c_BitStream& bs, uint8_t matrix[64]);

// The stream headers at initialisation: searches start codes for the first VOL (after
// a video object start code, or a VOL start code itself), parsing the first visual
// object sequence and visual object headers on the way; a VOP start code or the end of
// the data before any VOL gives kMp4cBadHeader.
int mp4c_ParseStreamHeaders(_mp4c_Info* ctx);

// The header search before each VOP: parses the VOL, GOV, visual object, profile and
// user data headers met, and stops after the VOP start code (kMp4cOk) or fails
// (kMp4cBadHeader) when none is left or a header is refused.
int mp4c_Seek_VOP(_mp4c_Info* ctx);

// The VOP header after its start code. Peek mode stops after the coding type and
// answers it (0 I, 1 P, 2 B); otherwise kMp4cOk. Sprite VOPs, missing markers and zero
// f_codes give kMp4cBadHeader. A VOP that is not coded ends after vop_coded.
int mp4c_Parse_VideoObjectPlane(_mp4c_Info* ctx, bool peek);

// Length in bits of the resync marker of the current VOP (17 in I-VOPs, 16 + f_code in
// P-VOPs, 16 + the larger f_code but at least 18 in B-VOPs).
int mp4c_ResyncMarkerLength(const _mp4c_Info* ctx);

// Between macroblocks: 1 when a video packet header starts here (it is consumed and
// its macroblock number and quantiser are in the context), 0 when none starts (nothing
// consumed), kMp4cBadHeader for a packet header that is refused.
int mp4c_CheckDecodeVideoPacket(_mp4c_Info* ctx);

// After a decoding error: finds the next resync marker from the byte that holds the
// current bit. 1: found, the reader stands at the start of the stuffing in front of it
// (a 0xFF byte there reads as 0x7F); 0: a start code or the end of the data came first.
int FSeekResyncMarker(_mp4c_Info* ctx);
