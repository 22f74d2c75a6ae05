/*
 * Decodes BMP files held in memory and encodes bitmaps as 24-bit ones. LoadData stores the bytes
 * in m_buffer and parses only the header to learn the size; Decode later runs the same
 * DecodeBuffer with a bitmap to fill. ParseHeader refuses headers that break the size limits or
 * promise more pixels than the data holds, before a bitmap is set up, and Decoder then writes the
 * rows. EncodeDIB stores its finished file in m_buffer too, so an encoded picture can be decoded
 * like a loaded one.
 */
#include "Engine/Plugins/BMP/BMPPicture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "Engine/Core/Bitmaps/VelmoraDIB.h"

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;

// The header fields the decoder needs, checked by ParseHeader. Offsets count from the start of the
// file.
struct Header {
  int width = 0;
  int height = 0;      // rows, positive
  bool topDown = false;
  int bits = 0;
  uint32_t compression = 0;
  size_t palette = 0;  // offset of the palette
  int entries = 0;     // palette entries inside the file (at most 256)
  size_t pixels = 0;   // offset of the pixel data
};

bool ParseHeader(const uint8_t* data, size_t size, Header& h) {
  // The 54 bytes asked for here cover every fixed field read below.
  if (!data || size < size_t(kFileHeader + kInfoHeader) || data[0] != 'B' || data[1] != 'M') return false;
  CByteReader r(data, size);
  r.Seek(10);
  const uint32_t dataOffset = r.LE32();
  const uint32_t infoSize = r.LE32();
  const int32_t width = int32_t(r.LE32());
  const int32_t height = int32_t(r.LE32());
  r.Skip(2);
  h.bits = r.LE16();
  h.compression = r.LE32();
  r.Seek(46);
  const uint32_t used = r.LE32();
  // INT32_MIN has no positive counterpart in 32 bits, so negating it for a top-down picture would
  // overflow.
  if (r.Failed() || width < 0 || height == INT32_MIN) return false;
  h.width = width;
  h.topDown = height < 0;
  h.height = height < 0 ? -height : height;
  if (h.width > kVelmoraDIBMaxSide || h.height > kVelmoraDIBMaxSide ||
      int64_t(h.width) * h.height > kVelmoraDIBMaxPixels)
    return false;
  // Larger (108- and 124-byte) info headers put the palette behind themselves.
  const size_t info = infoSize >= uint32_t(kInfoHeader) && infoSize <= size - kFileHeader ? infoSize : kInfoHeader;
  h.palette = kFileHeader + info;
  int declared = 0;
  if (h.bits == 1 || h.bits == 4 || h.bits == 8) declared = used == 0 ? 1 << h.bits : int(std::min<uint32_t>(used, 256));
  // The palette offset cannot exceed size, because info either fits behind the file header or is
  // the 40 bytes checked above, so the subtraction cannot wrap. A palette cut short yields fewer
  // entries: 100 bytes with the palette at 54 hold 11.
  h.entries = int(std::min<size_t>(size_t(declared), (size - h.palette) / 4));
  const size_t afterPalette = h.palette + 4 * size_t(declared);
  // A data offset that points into the headers or past the end is replaced by the place behind the
  // declared palette, for example 54 + 4 x 256 = 1078 with 8 bits.
  h.pixels = dataOffset >= h.palette && dataOffset < size ? dataOffset : afterPalette;
  // The pixel data must be in the file, so that a header alone never costs a bitmap:
  // every stored row (the last one's padding may be missing), or at least one code of
  // run-length data.
  if (h.width == 0 || h.height == 0) return true;
  const bool runLength = (h.bits == 8 && h.compression == 1) || (h.bits == 4 && h.compression == 2);
  const int64_t rowBytes = (int64_t(h.width) * h.bits + 7) / 8;
  const int64_t stride = (rowBytes + 3) / 4 * 4;
  // For 5 x 3 pixels of 24 bits a row has 15 bytes and a stride of 16, so 16 x 2 + 15 = 47 bytes
  // are needed.
  const int64_t need = runLength ? 2 : stride * (h.height - 1) + rowBytes;
  return int64_t(h.pixels) + need <= int64_t(size);
}

// Writes the pixels of one parsed file into a bitmap. It keeps plain pointers to the data and the
// bitmap and a reference to the header, so all three must outlive it.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size, const Header& h, IVelmoraDIB* dib)
      : m_data(data), m_size(size), m_h(h), m_dib(dib) {
    for (int i = 0; i < h.entries; ++i) {
      const uint8_t* p = data + h.palette + 4 * size_t(i);
      m_palette[i] = SRGBColor{p[0], p[1], p[2], p[3]};
    }
  }

  // Stored row r as a bitmap row.
  SRGBColor* Row(int r) { return m_dib->ScanLine(m_h.topDown ? r : m_h.height - 1 - r); }

  // Converts uncompressed rows. DecodeBuffer admits only the depths handled in the switch; where
  // data or bitmap rows run out, the remaining pixels are left untouched and the result is still
  // 0.
  int Rows() {
    const int bits = m_h.bits;
    const int64_t rowBytes = (int64_t(m_h.width) * bits + 7) / 8;
    const int64_t stride = (rowBytes + 3) / 4 * 4;
    for (int r = 0; r < m_h.height; ++r) {
      const int64_t at = int64_t(m_h.pixels) + stride * r;
      if (at >= int64_t(m_size)) break;
      const uint8_t* src = m_data + at;
      const int64_t have = std::min<int64_t>(rowBytes, int64_t(m_size) - at);
      SRGBColor* dst = Row(r);
      if (!dst) break;
      for (int x = 0; x < m_h.width; ++x) {
        const int64_t firstBit = int64_t(x) * bits;
        // The pixel's last bit, rounded up to whole bytes, must lie in the row: pixel 2 at 4 bits
        // starts at bit 8 and needs 2 bytes.
        if ((firstBit + bits + 7) / 8 > have) break;
        const uint8_t* p = src + firstBit / 8;
        switch (bits) {
          case 1:
            // The leftmost pixel sits in the highest bit.
            dst[x] = Palette((*p >> (7 - x % 8)) & 1);
            break;
          case 4:
            dst[x] = Palette(x % 2 == 0 ? *p >> 4 : *p & 0x0F);
            break;
          case 8:
            dst[x] = Palette(*p);
            break;
          case 16: {
            const unsigned v = unsigned(p[0]) | unsigned(p[1]) << 8;
            // Five bits become the upper five of eight, so the brightest value is 31 x 8 = 248.
            // The fourth component is not written.
            dst[x].b = uint8_t((v & 0x1F) << 3);
            dst[x].g = uint8_t(((v >> 5) & 0x1F) << 3);
            dst[x].r = uint8_t(((v >> 10) & 0x1F) << 3);
            break;
          }
          case 24:
            dst[x] = SRGBColor{p[0], p[1], p[2], 0};
            break;
          case 32:
            dst[x] = SRGBColor{p[0], p[1], p[2], p[3]};
            break;
        }
      }
    }
    return 0;
  }

  // Run-length data: codes of two bytes from the bottom row up (4 or 8 bits a pixel).
  // The column never passes the row's width: pixels beyond it are dropped, so the work
  // of a file is bounded by its pixels and its codes whatever the runs and moves say.
  int RunLength(bool nibbles) {
    CByteReader r(m_data, m_size);
    r.Seek(m_h.pixels);
    const int width = m_h.width;
    int row = 0;  // stored row
    int x = 0;    // 0 .. width
    // Each pass consumes at least the two bytes of its code, so the loop ends even when no pixel
    // is drawn.
    while (row < m_h.height && r.Has(2)) {
      const int first = r.U8();
      const int second = r.U8();
      if (first > 0) {
        // With width 10 and x at 8, a run of 5 draws 2 pixels; x then stays at 10 until a code
        // starts a new row.
        const int n = std::min(first, width - x);
        // With 4 bits the two halves alternate, high one first: 0x3A paints 3, A, 3, A.
        for (int k = 0; k < n; ++k) Put(row, x + k, nibbles ? (k % 2 == 0 ? second >> 4 : second & 0x0F) : second);
        x += n;
      } else if (second == 0) {
        ++row;
        x = 0;
      } else if (second == 1) {
        break;
      } else if (second == 2) {
        if (!r.Has(2)) break;
        x = std::min(width, x + r.U8());
        // A move may pass the last row; the loop condition then ends the decoding.
        row += r.U8();
      } else {
        const int n = second;
        // Literal pixels are padded to an even byte count: 5 pixels of 4 bits take 3 bytes and one
        // of padding.
        const int bytes = nibbles ? (n + 1) / 2 : n;
        if (!r.Has(size_t(bytes))) break;
        const uint8_t* p = r.Data() + r.Position();
        const int shown = std::min(n, width - x);
        for (int k = 0; k < shown; ++k) Put(row, x + k, nibbles ? (k % 2 == 0 ? p[k / 2] >> 4 : p[k / 2] & 0x0F) : p[k]);
        x += shown;
        // Skips all the stored bytes, also those of pixels dropped at the row's end, so that the
        // next code is read from its right place.
        r.Skip(size_t(bytes));
        if (bytes % 2 == 1 && !r.Skip(1)) break;
      }
    }
    return 0;
  }

 private:
  // An index beyond the entries the file holds gives a zeroed colour.
  SRGBColor Palette(int index) const { return index < m_h.entries ? m_palette[index] : SRGBColor{}; }
  void Put(int row, int x, int index) {
    if (x < 0 || x >= m_h.width || row < 0 || row >= m_h.height) return;
    if (SRGBColor* dst = Row(row)) dst[x] = Palette(index);
  }

  const uint8_t* m_data;
  size_t m_size;
  const Header& m_h;
  IVelmoraDIB* m_dib;
  SRGBColor m_palette[256] = {};
};

}  // namespace

// Parses the header and records the size; with a null dib it stops there. It takes no lock itself,
// so callers hold m_mutex while it changes m_width and m_height.
int CBMPPicture::DecodeBuffer(IVelmoraDIB* dib, const void* data, int size) {
  Header h;
  // A negative size must be refused before the cast, which would turn it into a huge length.
  if (size <= 0 || !ParseHeader(static_cast<const uint8_t*>(data), size_t(size), h)) return -1;
  m_width = h.width;
  m_height = h.height;
  if (!dib) return 0;
  if (dib->Init(h.width, h.height, -1, nullptr, 0) < 0) return -1;
  Decoder decoder(static_cast<const uint8_t*>(data), size_t(size), h, dib);
  switch (h.bits) {
    case 1:
    case 16:
    case 24:
    case 32:
      return decoder.Rows();
    case 4:
      if (h.compression == 0) return decoder.Rows();
      return h.compression == 2 ? decoder.RunLength(true) : -1;
    case 8:
      if (h.compression == 0) return decoder.Rows();
      return h.compression == 1 ? decoder.RunLength(false) : -1;
  }
  return -1;
}

int CBMPPicture::LoadData(IVelmoraSourceStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) return -1;
  VVelmoraPictureBuffer buffer;
  if (VelmoraReadPictureStream(stream, buffer) < 0) return -1;
  m_buffer = buffer;
  int size = 0;
  const uint8_t* bytes = Bytes(size);
  const int result = DecodeBuffer(nullptr, bytes, size);
  // The new bytes have already replaced the old ones, so the size is cleared as well and Decode
  // returns no bitmap for them.
  if (result < 0) m_width = m_height = -1;
  return result;
}

VVelmoraDIB CBMPPicture::Decode() {
  CAutoLock lock(m_mutex);
  if (m_width < 0 || m_height < 0) return VVelmoraDIB();
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib) return dib;
  int size = 0;
  const uint8_t* bytes = Bytes(size);
  DecodeBuffer(dib.get(), bytes, size);
  return dib;
}

int CBMPPicture::EncodeDIB(IVelmoraDIB* dib) {
  CAutoLock lock(m_mutex);
  if (!dib) return -1;
  const int w = dib->GetWidth(), h = dib->GetHeight();
  // Rows are padded to four bytes: 5 pixels take 15 bytes and are stored as 16.
  const int64_t stride = (int64_t(w) * 3 + 3) / 4 * 4;
  const int64_t fileSize = 54 + stride * h;
  if (w < 0 || h < 0 || fileSize > INT32_MAX) return -1;
  CByteWriter out;
  out.U8('B');
  out.U8('M');
  out.LE32(uint32_t(fileSize));
  out.LE32(0);
  out.LE32(54);
  out.LE32(40);
  out.LE32(uint32_t(w));
  out.LE32(uint32_t(h));
  out.LE16(1);
  out.LE16(24);
  // Fills the rest of the info header up to byte 54, where the pixels start; a compression of 0
  // marks them as uncompressed.
  out.Zeros(24);
  std::vector<uint8_t> row(size_t(stride), 0);
  // The height is written as positive, which means bottom row first.
  for (int i = h - 1; i >= 0; --i) {
    const SRGBColor* src = dib->ScanLine(i);
    for (int x = 0; x < w && src; ++x) {
      row[3 * size_t(x)] = src[x].b;
      row[3 * size_t(x) + 1] = src[x].g;
      row[3 * size_t(x) + 2] = src[x].r;
    }
    out.Bytes(row.data(), row.size());
  }
  VVelmoraPictureBuffer buffer = VelmoraPictureBufferFrom(out.Data(), int(out.Size()));
  if (!buffer) return -1;
  // Buffer and size change only after everything has succeeded, so a failed encoding keeps the
  // earlier picture.
  m_buffer = buffer;
  m_width = w;
  m_height = h;
  return 0;
}

VVelmoraPicture CBMPPictureDecoder::LoadData(IVelmoraSourceStream* stream) {
  Var<CBMPPicture> picture(VelmoraNew<CBMPPicture>());
  if (!picture || picture->LoadData(stream) < 0) return VVelmoraPicture();
  return VVelmoraPicture(picture.get());
}

VVelmoraPicture CBMPPictureEncoder::EncodeDIB(IVelmoraDIB* dib) {
  Var<CBMPPicture> picture(VelmoraNew<CBMPPicture>());
  if (!picture || picture->EncodeDIB(dib) < 0) return VVelmoraPicture();
  return VVelmoraPicture(picture.get());
}
