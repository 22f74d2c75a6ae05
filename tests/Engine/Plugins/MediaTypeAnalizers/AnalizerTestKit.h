// Helpers of the analyser tests: the record form of a type, crafted MPEG-4 video object
// layers, and a copy of bytes in a block of exactly their size (so that AddressSanitizer
// sees any read past them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"

namespace velmora::test {

// The FourCC of a four-character text (first character in the lowest byte).
inline uint32_t Code(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct TypeRecord {
  bool present = false;
  SGUID major, sub, format;
  std::vector<uint8_t> block;
};

inline TypeRecord RecordOf(IVelmoraMediaType* type) {
  TypeRecord r;
  if (!type) return r;
  VVelmoraDShowType d = type->CreateDShowType();
  if (!d || !d->GetDShowType()) return r;
  const SAMMediaType* t = d->GetDShowType();
  r.present = true;
  r.major = t->majortype;
  r.sub = t->subtype;
  r.format = t->formattype;
  if (t->pbFormat) r.block.assign(t->pbFormat, t->pbFormat + t->cbFormat);
  return r;
}

inline SWaveFormatEx WaveOf(const TypeRecord& r) {
  SWaveFormatEx w{};
  if (r.block.size() >= sizeof w) std::memcpy(&w, r.block.data(), sizeof w);
  return w;
}

// The bitmap header of a VideoInfo, VideoInfo2 or MPEG-2 video info block.
inline SBitmapInfoHeader BitmapOf(const TypeRecord& r) {
  SBitmapInfoHeader h{};
  size_t at = r.format == SGUID_FORMAT_MPEG2Video || r.format == SGUID_FORMAT_VideoInfo2 ? offsetof(SVideoInfoHeader2, bmiHeader)
                                                  : offsetof(SVideoInfoHeader, bmiHeader);
  if (r.block.size() >= at + sizeof h) std::memcpy(&h, r.block.data() + at, sizeof h);
  return h;
}

// Bytes in a heap block of exactly their size.
class ExactBytes {
 public:
  explicit ExactBytes(const std::vector<uint8_t>& bytes) : m_size(bytes.size()) {
    m_p.reset(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(m_p.get(), bytes.data(), bytes.size());
  }
  const uint8_t* data() const { return m_p.get(); }
  int size() const { return int(m_size); }

 private:
  std::unique_ptr<uint8_t[]> m_p;
  size_t m_size;
};

// Fields most significant bit first, padded with zero bits to a whole byte.
class VolBits {
 public:
  void U(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) m_bits.push_back(int((v >> i) & 1));
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out((m_bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < m_bits.size(); ++i)
      if (m_bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
  }
  size_t Count() const { return m_bits.size(); }

 private:
  std::vector<int> m_bits;
};

struct VolFields {
  int verid = 0;  // 0: no object layer identifier
  int aspect = 1;
  bool control = false;
  int chroma = 1;
  bool vbv = false;
  int shape = 0;
  int resolution = 25;
  bool fixedRate = false;
  int width = 320;
  int height = 240;
};

// A video object layer: 00 00 01 20, the header fields up to the height's marker, then a
// few bytes of what follows in a real layer. *headerBytes (when given) receives the bytes
// the header reading needs.
inline std::vector<uint8_t> MakeVol(const VolFields& f, int* headerBytes = nullptr) {
  VolBits b;
  b.U(32, 0x120);
  b.U(1, 0);  // random_accessible_vol
  b.U(8, 1);  // simple object
  b.U(1, f.verid ? 1 : 0);
  if (f.verid) {
    b.U(4, uint32_t(f.verid));
    b.U(3, 1);
  }
  b.U(4, uint32_t(f.aspect));
  if (f.aspect == 15) {
    b.U(8, 12);
    b.U(8, 11);
  }
  b.U(1, f.control ? 1 : 0);
  if (f.control) {
    b.U(2, uint32_t(f.chroma));
    b.U(1, 1);  // low_delay
    b.U(1, f.vbv ? 1 : 0);
    if (f.vbv)
      for (int i = 0; i < 79; ++i) b.U(1, 1);
  }
  b.U(2, uint32_t(f.shape));
  b.U(1, 1);
  b.U(16, uint32_t(f.resolution));
  b.U(1, 1);
  b.U(1, f.fixedRate ? 1 : 0);
  if (f.fixedRate) {
    int bits = 1;
    while (bits < 16 && ((f.resolution - 1) >> bits)) ++bits;
    b.U(bits, 1);
  }
  b.U(1, 1);
  b.U(13, uint32_t(f.width));
  b.U(1, 1);
  b.U(13, uint32_t(f.height));
  b.U(1, 1);
  if (headerBytes) *headerBytes = int((b.Count() + 7) / 8);
  b.U(1, 0);  // interlaced
  b.U(1, 1);  // obmc_disable
  std::vector<uint8_t> out = b.Bytes();
  for (uint8_t tail : {0x8F, 0x4A, 0xC3, 0x10}) out.push_back(tail);
  return out;
}

}  // namespace velmora::test
