// CH264Ops: stateless byte-level operations on H.264 NAL units, shared by the
// demultiplexers, the stream analysers and the decoders.
//
//   GetNALUSize        bytes before the next start code (00 00 01, or 00 00 00 01 counted
//                      from its first zero); the whole length when there is none.
//   ExtractNALU        copies one NAL unit up to the next start code, dropping the
//                      emulation-prevention bytes (03 after 00 00).
//   ConvertRBSPToNALU  inserts emulation-prevention bytes.
//   AVC1SampleToNALU   rewrites a length-prefixed sample ("AVC1", "avc1") as Annex B
//                      units behind 00 00 00 01; the length field is 1, 2 or 4 bytes.
//   BuildMediaType     a video media type (MPEG-2 video info block) from one SPS and PPS.
//
// The start-code scans behave as if a non-zero byte came before the data: one or two
// leading zeros alone are no start code, a start code at the very beginning gives 0.
// Output buffers are the caller's and must hold what each operation states; nothing
// here reads outside the lengths given. No state, no lock, any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"

// Packings of H.264 data.
enum EH264StreamFormat : int32_t {
  eH264FormatUnspecified = 0,  // try Annex B, then 4-byte lengths, then 2-byte lengths
  eH264FormatAnnexB = 1,       // start codes ("H264")
  eH264FormatLength4 = 2,      // 4-byte big-endian lengths (samples of "AVC1")
  eH264FormatLength2 = 3,      // 2-byte big-endian lengths (MPEG-2 video info sequence header)
  eH264FormatAvcC = 4,         // AVC decoder configuration record with its 5-byte header
  eH264FormatAvcCLists = 5,    // the record's parameter-set lists without that header
};

namespace velmora {
inline constexpr int kH264NoParameterSets = -1;  // no SPS or PPS found; wrong record
inline constexpr int kH264BadArgument = -13;     // null data or too short
inline constexpr int kH264NotH264Type = -24;     // the media type carries no H.264 sets
// The NAL length-field size when a type or record does not say.
inline constexpr int kH264DefaultNalLengthSize = 4;
}  // namespace velmora

class CH264Ops {
 public:
  static int GetNALUSize(const uint8_t* data, int length);
  // out must hold length bytes. *consumed (when given) receives the input bytes before
  // the next start code (length when none). Input beginning with a start code gives 0.
  static int ExtractNALU(uint8_t* out, const uint8_t* data, int length, int* consumed = nullptr);
  // out must hold length * 3 / 2 + 1 bytes; 0 for a length of 0 or less.
  static int ConvertRBSPToNALU(uint8_t* out, const uint8_t* data, int length);
  // Each unit: a big-endian length of lengthSize bytes (1, 2 or 4; any other value
  // counts as 4), then that many bytes, written as 00 00 00 01 and the bytes. A length
  // larger than what follows it (or negative as a 4-byte signed value) is skipped with
  // its length bytes only; fewer trailing bytes than a length field are dropped. out must
  // hold AVC1SampleToNALUBound(length, lengthSize) bytes: the input length for 4-byte
  // lengths. Returns the bytes written.
  static int AVC1SampleToNALU(uint8_t* out, const uint8_t* sample, int length,
                              int lengthSize = velmora::kH264DefaultNalLengthSize);
  static int AVC1SampleToNALUBound(int length, int lengthSize);

  // A video type: major "vids", subtype the FourCC's GUID, format MPEG-2 video info with
  // the cropped picture size from the SPS, profile and level, flags 4 and, unless the
  // FourCC is "H264", the SPS and PPS each behind a 2-byte big-endian length. Empty when
  // the SPS does not parse or the type constructor is missing.
  static VVelmoraMediaType BuildMediaType(uint32_t fourcc, const uint8_t* sps, int spsLength, const uint8_t* pps,
                                          int ppsLength);
  // The same as a record: *format receives the block and record->pbFormat points into
  // it (valid while *format lives). False when the SPS does not parse.
  static bool BuildMediaTypeRecord(uint32_t fourcc, const uint8_t* sps, int spsLength, const uint8_t* pps,
                                   int ppsLength, SAMMediaType* record, std::vector<uint8_t>* format);

  // The NAL length-field size of an H.264 type's samples: the flags of its MPEG-2 video
  // info block when they hold 1, 2 or 4, else 4.
  static int GetNALLengthSize(const SAMMediaType* type);

  // A 1-, 2- or 4-byte big-endian value for field size 1, 2 or 4, else 0.
  static int ReadVarSize(int fieldSize, const uint8_t* p);
};
