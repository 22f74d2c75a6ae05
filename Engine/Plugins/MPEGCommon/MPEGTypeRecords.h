// Helpers of the MPEG type builders: the record of a type and the 18 bytes of a
// wave format, written field by field.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/ByteReader.h"

namespace mpegtypes {

// A record of sample size 1 whose format block is *format (pbFormat points into
// it).
inline void FillRecord(SAMMediaType* r, const SGUID& major, const SGUID& subtype, const SGUID& formatType,
                       std::vector<uint8_t>* format, bool fixed = false, bool temporal = false) {
  *r = SAMMediaType();
  r->majortype = major;
  r->subtype = subtype;
  r->bFixedSizeSamples = fixed ? 1 : 0;
  r->bTemporalCompression = temporal ? 1 : 0;
  r->lSampleSize = 1;
  r->formattype = formatType;
  r->cbFormat = uint32_t(format->size());
  r->pbFormat = format->empty() ? nullptr : format->data();
}

inline void WaveFormat(CByteWriter& w, int tag, int channels, int rate, int avgBytes, int align, int bits, int extra) {
  w.LE16(uint16_t(tag));
  w.LE16(uint16_t(channels));
  w.LE32(uint32_t(rate));
  w.LE32(uint32_t(avgBytes));
  w.LE16(uint16_t(align));
  w.LE16(uint16_t(bits));
  w.LE16(uint16_t(extra));
}

}  // namespace mpegtypes
