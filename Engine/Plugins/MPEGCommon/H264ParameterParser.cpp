/*
 * Collects SPS and PPS units from several H.264 packings and writes the first of each back out in
 * a chosen packing. Parse selects a Check method, which resets the object, copies units back to
 * back into m_bytes with their lengths in m_sizes, and ends in Finish, where m_pointers is built.
 * ExtractFromMediatype locates the sequence header inside a media type and feeds it to Parse. The
 * getters return pointers into m_bytes, so a later Parse or Reset makes them invalid.
 */
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"

#include <cstring>

#include "Engine/Common/ByteReader.h"

namespace {

constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;

inline bool IsParameterSet(const uint8_t* unit, int size) {
  if (size <= 0) return false;
  // The low five bits hold the unit type, so 0x67 and 0x27 both count as an SPS (7) and 0x68 as a
  // PPS (8).
  const int type = unit[0] & 0x1F;
  return type == kNalTypeSps || type == kNalTypePps;
}

// The length of the start code at data (3 or 4), or 0 when there is none.
inline int StartCodeLength(const uint8_t* data, int left) {
  if (left >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  if (left >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  return 0;
}

}  // namespace

void CH264ParameterParser::Reset() {
  m_bytes.Clear();
  m_pointers.Clear();
  m_sizes.Clear();
  m_format = eH264FormatUnspecified;
}

// Runs after the last Append, because growing m_bytes may move it. Each pointer is the running sum
// of the sizes before it: sizes 20 and 4 give offsets 0 and 20.
void CH264ParameterParser::BuildPointersArray() {
  const int n = m_sizes.Count();
  if (!m_pointers.Resize(n)) {
    m_pointers.Clear();
    return;
  }
  const uint8_t* p = m_bytes.GetPtr();
  for (int i = 0; i < n; ++i) {
    m_pointers[i] = p;
    p += m_sizes[i];
  }
}

void CH264ParameterParser::Append(const uint8_t* unit, int size) {
  if (size <= 0) return;
  const int before = m_bytes.GetSize();
  if (!m_bytes.Append(unit, size)) return;
  // If the size cannot be recorded, the bytes are taken back. BuildPointersArray needs the sizes
  // to add up to exactly what m_bytes holds.
  if (!m_sizes.Add(size)) m_bytes.ResizeReal(before);
}

int CH264ParameterParser::Finish(EH264StreamFormat format) {
  BuildPointersArray();
  // Without a set, m_format stays unspecified, as Reset left it.
  if (m_sizes.Count() == 0) return velmora::kH264NoParameterSets;
  m_format = format;
  return 0;
}

int CH264ParameterParser::CheckAnnexB(const uint8_t* data, int length) {
  Reset();
  // The data has to open with a start code; one further in does not qualify. This lets Parse move
  // on to the length-prefixed packings.
  if (!StartCodeLength(data, length)) return velmora::kH264NoParameterSets;
  int pos = 0;
  // More than 4 bytes must remain, so at least one is left to scan after the longest start code.
  while (length - pos > 4) {
    const int code = StartCodeLength(data + pos, length - pos);
    pos += code ? code : 3;
    const int size = CH264Ops::GetNALUSize(data + pos, length - pos);
    // Two start codes in a row: pos already stands on the second, which the next round skips.
    if (size == 0) continue;
    if (IsParameterSet(data + pos, size)) Append(data + pos, size);
    pos += size;
  }
  return Finish(eH264FormatAnnexB);
}

int CH264ParameterParser::CheckLengthPrefixed(const uint8_t* data, int length, int fieldSize,
                                              EH264StreamFormat format) {
  Reset();
  CByteReader r(data, size_t(length));
  // Read without a check, relying on Parse having refused anything of 4 bytes or less.
  uint64_t n = r.BE(size_t(fieldSize));
  // A zero length or one running past the end stops the walk, and sets found earlier are kept. As
  // n never exceeds what remains, the casts to int lose nothing.
  while (n > 0 && r.Has(n)) {
    const uint8_t* unit = r.Take(n);
    if (IsParameterSet(unit, int(n))) Append(unit, int(n));
    n = r.Has(size_t(fieldSize)) ? r.BE(size_t(fieldSize)) : 0;
  }
  return Finish(format);
}

int CH264ParameterParser::CheckDecoderConfiguration(const uint8_t* data, int length, bool withHeader) {
  Reset();
  CByteReader r(data, size_t(length));
  if (withHeader) {
    // Besides version 1, the bits tested in bytes 4 and 5 must all be set, as in the FF and E1
    // that GetSpsPps writes. The skip then stops at byte 5, whose low bits are the SPS count: E1
    // gives 1.
    if (length < 6 || data[0] != 1 || (data[4] & 0xFC) != 0xFC || (data[5] & 0xE0) != 0xE0)
      return velmora::kH264NoParameterSets;
    r.Skip(5);
  }
  // The SPS list (count in the low 5 bits), then the PPS list (all 8 bits).
  for (int list = 0; list < 2 && r.Remaining() > 0; ++list) {
    const uint8_t countByte = r.U8();
    const int count = list == 0 ? (countByte & 0x1F) : countByte;
    for (int i = 0; i < count && r.Remaining() > 1; ++i) {
      size_t size = r.BE16();
      // An oversized length is cut to the bytes left instead of refused: 40 with 25 remaining
      // takes 25, and both loops then end.
      if (size > r.Remaining()) size = r.Remaining();
      Append(r.Take(size), int(size));
    }
  }
  return Finish(withHeader ? eH264FormatAvcC : eH264FormatAvcCLists);
}

int CH264ParameterParser::Parse(const uint8_t* data, int length, EH264StreamFormat format) {
  if (!data || length <= 4) {
    // Clears the sets of an earlier call, so a refused input does not leave them readable.
    Reset();
    return velmora::kH264BadArgument;
  }
  switch (format) {
    case eH264FormatAnnexB: return CheckAnnexB(data, length);
    case eH264FormatLength4: return CheckLengthPrefixed(data, length, 4, format);
    case eH264FormatLength2: return CheckLengthPrefixed(data, length, 2, format);
    case eH264FormatAvcC: return CheckDecoderConfiguration(data, length, true);
    case eH264FormatAvcCLists: return CheckDecoderConfiguration(data, length, false);
    default: {
      // The order matters. 2-byte data starting 00 14 67 42 reads as a 4-byte length of 1337154,
      // which normally overruns the input and finds nothing, so the 2-byte attempt follows. Each
      // attempt resets first, leaving no remains of the previous one. The two AvcC packings are
      // not tried here and must be asked for.
      int r = CheckAnnexB(data, length);
      if (r >= 0) return r;
      r = CheckLengthPrefixed(data, length, 4, eH264FormatLength4);
      if (r >= 0) return r;
      return CheckLengthPrefixed(data, length, 2, eH264FormatLength2);
    }
  }
}

const uint8_t* CH264ParameterParser::GetParamSet(int index, int* size) const {
  // Both counts are checked because m_pointers is emptied when its resize fails, while m_sizes
  // keeps its entries.
  if (index < 0 || index >= m_sizes.Count() || index >= m_pointers.Count()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = m_sizes[index];
  return m_pointers[index];
}

void CH264ParameterParser::GetSpsPps(const uint8_t** sps, int* spsSize, const uint8_t** pps, int* ppsSize) const {
  SH264SpsPps_ r;
  GetSpsPps(&r);
  if (sps) *sps = r.sps;
  if (spsSize) *spsSize = r.spsSize;
  if (pps) *pps = r.pps;
  if (ppsSize) *ppsSize = r.ppsSize;
}

void CH264ParameterParser::GetSpsPps(SH264SpsPps_* out) const {
  if (!out) return;
  *out = SH264SpsPps_{};
  for (int i = 0; i < NumParamSets(); ++i) {
    int size = 0;
    const uint8_t* set = GetParamSet(i, &size);
    if (!set || size <= 0) continue;
    const int type = set[0] & 0x1F;
    // The first set of each type wins. The type is tested again here because the configuration
    // record path appends units unfiltered.
    if (type == kNalTypeSps && !out->sps) {
      out->sps = set;
      out->spsSize = size;
    } else if (type == kNalTypePps && !out->pps) {
      out->pps = set;
      out->ppsSize = size;
    }
  }
}

void CH264ParameterParser::GetSpsPps(velmora::CLiteArray<unsigned char>* out, EH264StreamFormat format) const {
  if (!out) return;
  out->Clear();
  SH264SpsPps_ s;
  GetSpsPps(&s);
  int fieldSize;
  switch (format) {
    case eH264FormatAnnexB:
    case eH264FormatLength4: fieldSize = 4; break;
    case eH264FormatLength2:
    case eH264FormatAvcC: fieldSize = 2; break;
    default: return;
  }
  // The record header copies SPS bytes 1 to 3. This also refuses a missing SPS, whose size is 0,
  // before s.sps is dereferenced.
  if (format == eH264FormatAvcC && s.spsSize < 4) return;
  // A set longer than its 2-byte length field can say is cut to 65535 bytes.
  const int spsSize = fieldSize == 2 && s.spsSize > 0xFFFF ? 0xFFFF : s.spsSize;
  const int ppsSize = fieldSize == 2 && s.ppsSize > 0xFFFF ? 0xFFFF : s.ppsSize;
  const bool record = format == eH264FormatAvcC;
  // Must match the writes below byte for byte, since p is not checked against the end. The 7 are
  // six header bytes and the PPS count: an SPS of 20 and a PPS of 4 give 22 + 6 + 7 = 35.
  const int total = (s.sps || record ? fieldSize + spsSize : 0) + (s.pps || record ? fieldSize + ppsSize : 0) +
                    (record ? 7 : 0);
  if (!out->Resize(total)) return;
  uint8_t* p = out->GetPtr();
  auto put = [&](const uint8_t* set, int size) {
    if (!set && !record) return;  // a missing set is left out
    // Written big-endian in four bytes, the value 1 is the start code 00 00 00 01, so Annex B and
    // length-prefixed output share this loop. A 2-byte size of 300 gives 01 2C.
    const uint32_t field = format == eH264FormatAnnexB ? 1u : uint32_t(size);
    for (int i = fieldSize - 1; i >= 0; --i) *p++ = uint8_t(field >> (8 * i));
    if (size) std::memcpy(p, set, size_t(size));
    p += size;
  };
  if (record) {
    *p++ = 1;
    std::memcpy(p, s.sps + 1, 3);  // profile, compatibility, level
    p += 3;
    *p++ = 0xFF;  // 4-byte lengths
    *p++ = 0xE1;  // one SPS
  }
  put(s.sps, spsSize);
  if (record) *p++ = 1;  // one PPS
  put(s.pps, ppsSize);
}

int CH264ParameterParser::ExtractFromMediatype(IVelmoraMediaType* type) {
  if (!type) return velmora::kH264NoParameterSets;
  // t is borrowed from view, which therefore has to live until Parse has copied the sets.
  VVelmoraDShowType view = type->CreateDShowType();
  const SAMMediaType* t = view ? view->GetDShowType() : nullptr;
  if (!t) return velmora::kH264NoParameterSets;
  const uint32_t sub = VelmoraUpcaseFourCC(VelmoraGetFourCC(t->subtype));
  if (t->majortype != SGUID_MEDIATYPE_Video || (sub != VelmoraFourCC("AVC1") && sub != VelmoraFourCC("H264")) ||
      !t->pbFormat)
    return velmora::kH264NotH264Type;
  size_t lengthAt;
  size_t dataAt;
  if (t->formattype == SGUID_FORMAT_MPEG2Video) {
    lengthAt = offsetof(SMpeg2VideoInfo, cbSequenceHeader);
    dataAt = kMpeg2SequenceHeaderOffset;
  } else if (t->formattype == SGUID_FORMAT_MPEGVideo) {
    lengthAt = offsetof(SMpeg1VideoInfo, cbSequenceHeader);
    dataAt = kMpeg1SequenceHeaderOffset;
  } else {
    return velmora::kH264NotH264Type;
  }
  // Has to precede the subtraction below, which would otherwise wrap for a short block.
  if (t->cbFormat < dataAt) return velmora::kH264NotH264Type;
  uint32_t length;
  std::memcpy(&length, t->pbFormat + lengthAt, sizeof length);
  if (length > t->cbFormat - dataAt) length = uint32_t(t->cbFormat - dataAt);
  // Also ends here for an "H264" type from BuildMediaTypeRecord, whose sequence header length is
  // 0.
  if (length < 6) return velmora::kH264NotH264Type;
  return Parse(t->pbFormat + dataAt, int(length), eH264FormatLength2);
}
