// CH264ParameterParser: collects the H.264 parameter sets (SPS, NAL type 7; PPS, type 8)
// from codec private data in any of the five packings of EH264StreamFormat and hands
// them out in input order, or repacks the first SPS and PPS.
//
// Parse results: 0 when at least one set was found (the packing is recorded); -1
// (kH264NoParameterSets) when none was, or the data is not in that packing; -13 for
// null data or 4 bytes or fewer. Packing 0 tries Annex B, 4-byte lengths, then 2-byte
// lengths and returns the first success (decoder configuration records are never
// guessed). Every check starts from an empty parser. Each set starts with its NAL
// header byte; sets are copied into the parser, which owns them: pointers handed out
// stay valid until the next Parse or Reset.
//
// A plain object for one caller: no lock.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"

struct SH264SpsPps_ {
  const uint8_t* sps = nullptr;
  int spsSize = 0;
  const uint8_t* pps = nullptr;
  int ppsSize = 0;
};

class CH264ParameterParser {
 public:
  CH264ParameterParser() = default;
  CH264ParameterParser(const uint8_t* data, int length, EH264StreamFormat format) { Parse(data, length, format); }
  CH264ParameterParser(const CH264ParameterParser&) = delete;
  CH264ParameterParser& operator=(const CH264ParameterParser&) = delete;

  int Parse(const uint8_t* data, int length, EH264StreamFormat format);

  int NumParamSets() const { return m_sizes.Count(); }
  // Null and *size 0 for an index out of range.
  const uint8_t* GetParamSet(int index, int* size) const;
  EH264StreamFormat GetSourceFormat() const { return m_format; }

  // The first SPS and the first PPS in input order (null and 0 when missing).
  void GetSpsPps(const uint8_t** sps, int* spsSize, const uint8_t** pps, int* ppsSize) const;
  void GetSpsPps(SH264SpsPps_* out) const;
  // Writes the first SPS and PPS into out in packing 1, 2, 3 or 4: each set behind its
  // length (2 bytes for 3 and 4, 4 bytes for 2) or behind 00 00 00 01 (1); packing 4 is
  // a whole decoder configuration record (4-byte lengths, one SPS, one PPS) and needs
  // an SPS of at least 4 bytes. A missing set is left out (a record then announces a
  // PPS of 0 bytes); any other packing, or a record without its SPS, leaves out empty.
  void GetSpsPps(velmora::CLiteArray<unsigned char>* out, EH264StreamFormat format) const;

  // Parses the sequence header of an H.264 video type ("AVC1" or "H264" with an MPEG-2
  // or MPEG-1 video info block) in 2-byte length packing. -1 without a type or record
  // form; -24 for any other kind of type, or a sequence header under 6 bytes.
  int ExtractFromMediatype(IVelmoraMediaType* type);

  void Reset();
  void BuildPointersArray();

 private:
  int CheckAnnexB(const uint8_t* data, int length);
  int CheckLengthPrefixed(const uint8_t* data, int length, int fieldSize, EH264StreamFormat format);
  int CheckDecoderConfiguration(const uint8_t* data, int length, bool withHeader);
  void Append(const uint8_t* unit, int size);
  int Finish(EH264StreamFormat format);

  EH264StreamFormat m_format = eH264FormatUnspecified;
  velmora::CLiteArray<unsigned char> m_bytes;
  velmora::CLiteArray<const uint8_t*> m_pointers;
  velmora::CLiteArray<int32_t> m_sizes;
};
