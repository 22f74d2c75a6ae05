/*
 * Reads and writes PNG files held in memory through libpng, converting between its rows and the
 * engine's bitmaps. Loading checks the signature and takes the size from the header; pixel data is
 * decompressed only when Decode runs. Encoding goes the other way, gathering the finished file in
 * a vector that then becomes the picture's buffer. Each libpng call sequence has its own
 * structures and its own setjmp point, where errors end and the structures are destroyed. The
 * mutex guards only the picture's members, not the libpng work.
 */
#include "Engine/Plugins/PNG/PNGPicture.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "Engine/Core/Bitmaps/VelmoraDIB.h"

namespace {

constexpr int kSignature = 8;
// Deflate codes at most 258 bytes in 2 bits: no file holds more than this many times its
// size of row data, whatever its header says.
constexpr int64_t kDeflateMostPerByte = 1032;

// Read cursor over the file. at never exceeds size, so size - at is the unread count and cannot
// wrap.
struct SSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// Copies from the file; asking for more than it holds is a library error, never a read
// beyond it.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<SSource*>(png_get_io_ptr(png));
  if (!src || length > src->size - src->at) png_error(png, "truncated file");
  std::memcpy(out, src->data + src->at, length);
  src->at += length;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void Flush(png_structp) {}

// libpng requires that an error handler does not return. The jump lands in the setjmp of the
// function that made the structure, which therefore must still be running.
void ErrorJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Warning(png_structp, png_const_charp) {}

png_structp NewReader() { return png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, Warning); }

// The length is tested first because png_sig_cmp reads all eight bytes.
bool Signed(const uint8_t* data, int size) { return data && size >= kSignature && png_sig_cmp(data, 0, kSignature) == 0; }

// The IHDR size. 0, or -1 (also for a size whose rows, a filter byte and the packed
// samples each, could not come out of a file this small).
int ReadSize(const uint8_t* data, int size, int& width, int& height) {
  png_structp png = NewReader();
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  SSource src{data, size_t(size), 0};
  // setjmp returns 0 at first; a later library error comes back here with 1, so this one branch
  // cleans up for every step below.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return -1;
  }
  png_set_read_fn(png, &src, ReadFromMemory);
  png_read_info(png, info);
  width = int(png_get_image_width(png, info));
  height = int(png_get_image_height(png, info));
  // Samples are packed and rounded up to whole bytes: 10 pixels of 1-bit grey take 1 + (10 + 7) /
  // 8 = 3 bytes, 100 pixels of 8-bit RGB take 301.
  const int64_t rowBytes = 1 + (int64_t(width) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
  png_destroy_read_struct(&png, &info, nullptr);
  // A 1000-byte file may thus claim at most 1,032,000 bytes of rows. This refuses huge sizes
  // before a bitmap is allocated for them.
  return rowBytes * height <= kDeflateMostPerByte * size ? 0 : -1;
}

// Decodes into the bitmap's rows; the number of samples a delivered pixel has, 0 when no
// row was delivered.
int ReadRows(const uint8_t* data, int size, png_bytep* rows, int height) {
  png_structp png = NewReader();
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  SSource src{data, size_t(size), 0};
  // Volatile because it changes between setjmp and a possible longjmp; a plain local would then
  // have an indeterminate value in the error branch.
  volatile int channels = 0;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Still 0 if the error came before the layout was known. Otherwise the count lets Decode
    // convert the rows that did arrive.
    return channels;
  }
  png_set_read_fn(png, &src, ReadFromMemory);
  png_read_info(png, info);
  // rows holds exactly height pointers, and png_read_image fills as many rows as the header
  // states.
  if (int(png_get_image_height(png, info)) != height) png_error(png, "size changed");
  // The conversions must be requested before png_read_update_info, which applies them to the info.
  // The channel count read afterwards is the delivered one: a palette image gives 3, or 4 with a
  // transparency chunk.
  png_set_strip_16(png);
  png_set_expand(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  channels = png_get_channels(png, info);
  if (channels < 1 || channels > 4) png_error(png, "unexpected layout");
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return channels;
}

// Writes the prepared RGBA rows. false on a library error.
bool WriteRows(std::vector<uint8_t>* out, png_bytep* rows, int width, int height, bool alpha) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, Warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, WriteToVector, Flush);
  // png_write_png takes the image from the info structure, so the rows must be attached before
  // that call.
  png_set_rows(png, info, rows);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The rows hold four bytes per pixel in both cases; for an RGB file the filler transform drops
  // the fourth.
  png_write_png(png, info, alpha ? PNG_TRANSFORM_IDENTITY : PNG_TRANSFORM_STRIP_FILLER_AFTER, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool CPNGPicture::HasPNGSignature() {
  CAutoLock lock(m_mutex);
  int size = 0;
  const uint8_t* bytes = Bytes(size);
  return Signed(bytes, size);
}

int CPNGPicture::LoadData(IVelmoraSourceStream* stream) { return LoadChecked(stream, Signed, ReadSize); }

int CPNGPicture::LoadData(const void* data, int size, SSize dimensions) {
  if (LoadCopy(data, size, dimensions) < 0) return -1;
  return Signed(static_cast<const uint8_t*>(data), size) ? 0 : -2;
}

VVelmoraDIB CPNGPicture::Decode() {
  VVelmoraPictureBuffer buffer;
  int width, height;
  {
    // Takes what decoding needs under the lock and releases it, so a slow decode does not hold up
    // other users of the picture.
    CAutoLock lock(m_mutex);
    if (m_width < 0 || m_height < 0) return VVelmoraDIB();
    buffer = m_buffer;
    width = m_width;
    height = m_height;
  }
  VVelmoraDIB dib(VelmoraCreate);
  // With no file data the bitmap is returned as Init left it.
  if (!dib || dib->Init(width, height, 0, nullptr, 0) < 0 || !buffer) return dib;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int i = 0; i < height; ++i) rows[size_t(i)] = reinterpret_cast<png_bytep>(dib->ScanLine(i));
  const int channels =
      ReadRows(static_cast<const uint8_t*>(buffer->GetPointer()), buffer->GetSize(), rows.data(), height);
  // Turns libpng's samples into bitmap pixels inside the same row memory. A count of 0 matches no
  // case and leaves the rows alone.
  for (int i = 0; i < height; ++i) {
    SRGBColor* px = dib->ScanLine(i);
    const uint8_t* s = rows[size_t(i)];
    switch (channels) {
      case 1:
        // Runs from right to left because the narrower samples share the row with the four-byte
        // pixels. In RGB, writing pixel 0 first would cover bytes 0 to 3, and byte 3 is the red of
        // pixel 1.
        for (int x = width - 1; x >= 0; --x) px[x] = SRGBColor{s[x], s[x], s[x], 255};
        break;
      case 2:  // grey with alpha: the alpha is dropped
        for (int x = width - 1; x >= 0; --x) px[x] = SRGBColor{s[2 * x], s[2 * x], s[2 * x], 255};
        break;
      case 3:
        for (int x = width - 1; x >= 0; --x) px[x] = SRGBColor{s[3 * x + 2], s[3 * x + 1], s[3 * x], 255};
        break;
      case 4:
        // Source and target pixels have the same width here, so the direction does not matter and
        // only red and blue change places.
        for (int x = 0; x < width; ++x) std::swap(px[x].b, px[x].r);
        break;
    }
  }
  return dib;
}

int CPNGPicture::EncodeDIB(IVelmoraDIB* dib) {
  if (!dib) return -1;
  const int width = dib->GetWidth(), height = dib->GetHeight();
  {
    CAutoLock lock(m_mutex);
    m_width = width;
    m_height = height;
  }
  if (width <= 0 || height <= 0) return -1;
  std::vector<SRGBColor> pixels(size_t(width) * size_t(height));
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  bool alpha = false;
  for (int y = 0; y < height; ++y) {
    SRGBColor* dst = pixels.data() + size_t(y) * size_t(width);
    const SRGBColor* src = dib->ScanLine(y);
    // A null source row is skipped: its pixels keep the vector's initial values and do not affect
    // the choice of format.
    for (int x = 0; x < width && src; ++x) {
      dst[x] = SRGBColor{src[x].r, src[x].g, src[x].b, src[x].a};  // red first, as PNG stores it
      // One pixel that is not fully opaque is enough to make the whole file RGBA.
      alpha |= src[x].a != 255;
    }
    rows[size_t(y)] = reinterpret_cast<png_bytep>(dst);
  }
  std::vector<uint8_t> file;
  // The buffer takes its length as an int, so a larger file is refused before the cast.
  if (!WriteRows(&file, rows.data(), width, height, alpha) || file.size() > size_t(INT32_MAX)) return -1;
  VVelmoraPictureBuffer buffer = VelmoraPictureBufferFrom(file.data(), int(file.size()));
  if (!buffer) return -1;
  // The buffer is replaced only after encoding has succeeded; a failure leaves the previous one in
  // place.
  CAutoLock lock(m_mutex);
  m_buffer = buffer;
  return 0;
}

VVelmoraPicture CPNGPictureDecoder::LoadData(IVelmoraSourceStream* stream) {
  Var<CPNGPicture> picture(VelmoraNew<CPNGPicture>());
  if (!picture || picture->LoadData(stream) < 0) return VVelmoraPicture();
  return VVelmoraPicture(picture.get());
}

VVelmoraPicture CPNGPictureEncoder::EncodeDIB(IVelmoraDIB* dib) {
  Var<CPNGPicture> picture(VelmoraNew<CPNGPicture>());
  if (!picture || picture->EncodeDIB(dib) < 0) return VVelmoraPicture();
  return VVelmoraPicture(picture.get());
}

int CPNGPictureEncoder::SetSettings(void** settings) {
  CAutoLock lock(m_mutex);
  // A null argument keeps the earlier value. Only the pointer is stored, so what it points to
  // remains the caller's.
  if (settings) m_settings = *settings;
  return 0;
}

void* CPNGPictureEncoder::GetSettings() {
  CAutoLock lock(m_mutex);
  return m_settings;
}
