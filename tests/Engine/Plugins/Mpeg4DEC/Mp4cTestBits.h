// Test helpers for the MPEG-4 decoder core: a bit writer that builds synthetic streams,
// writers of VOL and VOP headers, and writers of single codes taken from the core's
// code lists (so a test states values, not bit patterns).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDefs.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

namespace mp4ctest {

class BitWriter {
 public:
  // Appends the low n bits of v, most significant first (n up to 32).
  BitWriter& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((v >> i) & 1);
    return *this;
  }
  BitWriter& PutBit(uint32_t b) {
    if (m_bits % 8 == 0) m_bytes.push_back(0);
    if (b) m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
    ++m_bits;
    return *this;
  }
  BitWriter& StartCode(uint8_t code) {
    Align(0);
    return Put(0x000001, 24).Put(code, 8);
  }
  // Pads to a byte boundary with the given bit.
  BitWriter& Align(int bit) {
    while (m_bits % 8) PutBit(bit);
    return *this;
  }
  // MPEG-4 stuffing: a 0 and then 1s up to the boundary (a whole 0x7F when aligned).
  BitWriter& Stuffing() {
    PutBit(0);
    return Align(1);
  }
  BitWriter& Bytes(const std::vector<uint8_t>& b) {
    Align(0);
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    m_bits += 8 * b.size();
    return *this;
  }
  size_t Bits() const { return m_bits; }
  std::vector<uint8_t> Data() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_bits = 0;
};

// A VOL with every field settable (the defaults give an accepted QCIF layer).
struct VolSpec {
  uint8_t code = 0x20;
  int verid = -1;  // -1: no object layer identifier
  int aspect = 1;
  bool control = false;
  int chroma = 1;
  bool vbv = false;
  int shape = 0;
  int markerBeforeResolution = 1;
  int resolution = 25;
  int markerAfterResolution = 1;
  bool fixedRate = false;
  int fixedIncrement = 1;
  int width = 176;
  int height = 144;
  int markerWidth = 1;
  int interlaced = 0;
  int obmcDisable = 1;
  int sprite = 0;
  int not8Bit = 0;
  int quantType = 0;
  std::vector<int> intraMatrix;     // loaded when not empty (values as written)
  std::vector<int> nonIntraMatrix;
  int quarterSample = 0;
  int complexityDisable = 1;
  int complexityMethod = 0;
  int complexityMarker = 1;
  int resyncDisable = 0;
  int dataPartitioned = 0;
  int newpred = 0;
  int reducedResolution = 0;
  int scalability = 0;

  void Write(BitWriter& w, int visualVerid = 1) const {
    int version = verid < 0 ? visualVerid : verid;
    w.StartCode(code).PutBit(0).Put(1, 8);
    if (verid >= 0) w.PutBit(1).Put(uint32_t(verid), 4).Put(1, 3); else w.PutBit(0);
    w.Put(uint32_t(aspect), 4);
    if (aspect == 15) w.Put(12, 8).Put(11, 8);
    w.PutBit(control);
    if (control) {
      w.Put(uint32_t(chroma), 2).PutBit(1).PutBit(vbv);
      if (vbv) for (int i = 0; i < 79; ++i) w.PutBit(1);
    }
    w.Put(uint32_t(shape), 2).PutBit(uint32_t(markerBeforeResolution)).Put(uint32_t(resolution), 16);
    w.PutBit(uint32_t(markerAfterResolution)).PutBit(fixedRate);
    int bits = 1;
    while (bits < 16 && (resolution - 1) >> bits) ++bits;
    if (fixedRate) w.Put(uint32_t(fixedIncrement), bits);
    w.PutBit(uint32_t(markerWidth)).Put(uint32_t(width), 13).PutBit(1).Put(uint32_t(height), 13).PutBit(1);
    w.PutBit(uint32_t(interlaced)).PutBit(uint32_t(obmcDisable)).Put(uint32_t(sprite), version == 1 ? 1 : 2);
    w.PutBit(uint32_t(not8Bit)).PutBit(uint32_t(quantType));
    if (quantType) {
      for (const std::vector<int>* m : {&intraMatrix, &nonIntraMatrix}) {
        w.PutBit(!m->empty());
        for (int v : *m) w.Put(uint32_t(v), 8);
      }
    }
    if (version != 1) w.PutBit(uint32_t(quarterSample));
    w.PutBit(uint32_t(complexityDisable));
    if (!complexityDisable) {
      w.Put(uint32_t(complexityMethod), 2);
      if (complexityMethod < 2) {
        w.PutBit(1).PutBit(1).PutBit(uint32_t(complexityMarker)).PutBit(1).PutBit(1).PutBit(1);
        if (complexityMethod == 1) w.PutBit(1);
      }
    }
    w.PutBit(uint32_t(resyncDisable)).PutBit(uint32_t(dataPartitioned));
    if (version != 1) w.PutBit(uint32_t(newpred)).PutBit(uint32_t(reducedResolution));
    w.PutBit(uint32_t(scalability)).Stuffing();
  }
};


// A VOP header after its start code's prefix (the start code included; no stuffing).
struct VopSpec {
  int type = kMp4cPictureI;
  int modulo = 0;
  int increment = 0;
  int bits = 5;  // of the time increment (a VOL resolution of 25 gives 5)
  bool coded = true;
  int rounding = 0;
  int threshold = 0;
  int quant = 4;
  int fForward = 1;
  int fBackward = 1;

  void Write(BitWriter& w) const {
    w.StartCode(kMp4cVop).Put(uint32_t(type), 2);
    for (int i = 0; i < modulo; ++i) w.PutBit(1);
    w.PutBit(0).PutBit(1).Put(uint32_t(increment), bits).PutBit(1).PutBit(coded);
    if (!coded) return;
    if (type == kMp4cPictureP) w.PutBit(uint32_t(rounding));
    w.Put(uint32_t(threshold), 3).Put(uint32_t(quant), 5);
    if (type != kMp4cPictureI) w.Put(uint32_t(fForward), 3);
    if (type == kMp4cPictureB) w.Put(uint32_t(fBackward), 3);
  }
};

// Writes the code of a list that decodes to value; false when the list has none.
inline bool PutCode(BitWriter& w, const SMp4cVlcCode* codes, int count, int value) {
  for (int i = 0; i < count; ++i)
    if (codes[i].value == value) {
      w.Put(codes[i].code, codes[i].length);
      return true;
    }
  return false;
}
template <size_t N>
bool PutCode(BitWriter& w, const SMp4cVlcCode (&codes)[N], int value) {
  return PutCode(w, codes, int(N), value);
}

// A run/level/last event of a coefficient table with its sign bit (no escapes).
template <size_t N>
bool PutEvent(BitWriter& w, const SMp4cVlcCode (&codes)[N], int run, int level, int last) {
  const int magnitude = level < 0 ? -level : level;
  if (!PutCode(w, codes, magnitude | run << 8 | last << 14)) return false;
  w.PutBit(level < 0);
  return true;
}

// An MPEG-4 intra DC differential: dct_dc_size and the value (with its marker above 8
// bits).
inline void PutIntraDc(BitWriter& w, bool luma, int v) {
  int size = 0;
  while ((std::abs(v) >> size) != 0) ++size;
  PutCode(w, luma ? kMp4cDcSizeLumaCodes : kMp4cDcSizeChromaCodes, 13, size);
  if (!size) return;
  w.Put(uint32_t(v > 0 ? v : v + (1 << size) - 1), size);
  if (size > 8) w.PutBit(1);
}

// A motion vector difference with f_code: motion_code and the residual.
inline void PutMvd(BitWriter& w, int d, int fcode) {
  const int f = 1 << (fcode - 1);
  if (d == 0) {
    PutCode(w, kMp4cMvdCodes, kMp4cMvdOffset);
    return;
  }
  const int magnitude = std::abs(d) - 1;
  const int code = magnitude / f + 1, residual = magnitude % f;
  PutCode(w, kMp4cMvdCodes, kMp4cMvdOffset + (d < 0 ? -code : code));
  if (fcode > 1) w.Put(uint32_t(residual), fcode - 1);
}

// ---- Whole intra pictures ----

// An MPEG-4 sample: a VOL of width x height (resync markers as asked), an I-VOP header,
// the macroblocks and the closing stuffing.
inline std::vector<uint8_t> Mpeg4Intra(int width, int height, int quant, int threshold, bool resync,
                                       const std::function<void(BitWriter&)>& macroblocks) {
  BitWriter w;
  VolSpec vol;
  vol.width = width;
  vol.height = height;
  vol.resyncDisable = resync ? 0 : 1;
  vol.Write(w);
  VopSpec vop;
  vop.quant = quant;
  vop.threshold = threshold;
  vop.Write(w);
  macroblocks(w);
  w.Stuffing();
  return w.Data();
}

// An MPEG-4 / H.263 intra macroblock header: mcbpc (intra+q with the dquant index when
// dquant >= 0), ac_pred_flag 0 (MPEG-4 only), cbpy.
inline void IntraHeader(BitWriter& w, int cbp, int dquant = -1, bool acPredFlag = true) {
  PutCode(w, kMp4cMcbpcIntraCodes, (dquant >= 0 ? 4 : 0) + (cbp & 3));
  if (acPredFlag) w.PutBit(0);
  PutCode(w, kMp4cCbpyCodes, cbp >> 2);
  if (dquant >= 0) w.Put(uint32_t(dquant), 2);
}

// A block whose only coefficient is its DC level, coded among the coefficients.
inline void DcAsCoefficient(BitWriter& w, int level) { PutEvent(w, kMp4cTcoefIntraCodes, 0, level, 1); }

// A sub-QCIF H.263 (or 32 x 32 FLV1 version 0) intra picture at quantiser 5 with count
// macroblocks without coefficients; dc(mb, block) gives each block's INTRADC.
inline std::vector<uint8_t> ShortIntra(int kind, int count, const std::function<int(int, int)>& dc) {
  BitWriter w;
  if (kind == kMp4cKindH263) {
    w.Put(0x20, 22).Put(0, 8);                            // PSC, TR
    w.PutBit(1).PutBit(0).Put(0, 3).Put(1, 3);            // PTYPE: sub-QCIF
    w.PutBit(0).Put(0, 4).Put(5, 5).PutBit(0).PutBit(0);  // intra, no options, PQUANT, CPM, PEI
  } else {
    w.Put(1, 17).Put(0, 5).Put(0, 8).Put(0, 3).Put(32, 8).Put(32, 8);  // version 0, 32 x 32
    w.Put(0, 2).PutBit(0).Put(5, 5).PutBit(0);
  }
  for (int mb = 0; mb < count; ++mb) {
    IntraHeader(w, 0, -1, false);
    for (int b = 0; b < 6; ++b) w.Put(uint32_t(dc(mb, b)), 8);
  }
  w.Align(0);
  return w.Data();
}

// An MS-MPEG4 intra picture (quantiser 4, coefficient tables 0, DC set 0) with its
// trailer (flip-flop rounding off).
inline std::vector<uint8_t> MsIntra(const std::function<void(BitWriter&)>& macroblocks) {
  BitWriter w;
  w.Put(0, 2).Put(4, 5).Put(23, 5).PutBit(0).PutBit(0).PutBit(0);
  macroblocks(w);
  w.Put(0, 16).PutBit(0);
  w.Align(0);
  return w.Data();
}

// An MS-MPEG4 DC differential of block b with DC set 0 (escaped from 119 on).
inline void MsDc(BitWriter& w, int block, int v) {
  const int magnitude = std::abs(v);
  const int code = magnitude >= kMp4cMsDcEscape ? kMp4cMsDcEscape : magnitude;
  PutCode(w, block < 4 ? kMp4cMsDcLuma0Codes : kMp4cMsDcChroma0Codes, code);
  if (code == kMp4cMsDcEscape) w.Put(uint32_t(magnitude), 8);
  if (magnitude) w.PutBit(v < 0);
}

// An MPEG-4 I-VOP (with its VOL) of macroblocks without coefficients whose DC
// differentials dc(mb, block) gives (quantiser 4).
inline std::vector<uint8_t> Mpeg4DcPicture(int width, int height, bool resync, const std::function<int(int, int)>& dc) {
  const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
  return Mpeg4Intra(width, height, 4, 0, resync, [&](BitWriter& w) {
    for (int mb = 0; mb < mbs; ++mb) {
      IntraHeader(w, 0);
      for (int b = 0; b < 6; ++b) PutIntraDc(w, b < 4, dc(mb, b));
    }
  });
}

// A valid mid-grey intra picture of the kind: MPEG-4 width x height with its VOL (and
// resync markers), H.263 sub-QCIF, FLV1 32 x 32, MS-MPEG4 width x height.
inline std::vector<uint8_t> FlatIntraPicture(int kind, int width, int height) {
  const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
  switch (kind) {
    case kMp4cKindMpeg4:
      return Mpeg4DcPicture(width, height, true, [](int, int) { return 0; });
    case kMp4cKindMsmpeg4:
      return MsIntra([&](BitWriter& w) {
        for (int mb = 0; mb < mbs; ++mb) {
          PutCode(w, kMp4cMsMbIntraCodes, 0);
          w.PutBit(0);
          for (int b = 0; b < 6; ++b) MsDc(w, b, 0);
        }
      });
    default:
      return ShortIntra(kind, kind == kMp4cKindH263 ? 48 : 4, [](int, int) { return 255; });
  }
}

}  // namespace mp4ctest
