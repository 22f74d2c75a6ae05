#include "Engine/Plugins/JPEG/JPEGPicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "Engine/Core/Bitmaps/VelmoraDIB.h"

namespace {

// The library's errors jump back to the call that set `jump`; its messages are dropped.
struct SErrorJump {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<SErrorJump*>(cinfo->err)->jump, 1); }
void Silent(j_common_ptr) {}

void InstallErrors(SErrorJump& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ErrorExit;
  err.mgr.output_message = Silent;
}

// The entropy coder spends at least one bit on every 8 x 8 block of the most finely
// sampled component: a file holds at most 512 pixels a byte. Twice that is a ratio no
// real picture reaches.
constexpr int64_t kMostPixelsPerByte = 1024;

bool HasJFIF(const uint8_t* data, int size) { return data && size >= 10 && std::memcmp(data + 6, "JFIF", 4) == 0; }

// The header's size. 0, or -1 for a library error or a size out of proportion to the
// file's.
int ReadSize(const uint8_t* data, int size, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  SErrorJump err;
  cinfo.err = &err.mgr;
  InstallErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  width = int(cinfo.image_width);
  height = int(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return int64_t(width) * height <= kMostPixelsPerByte * size ? 0 : -1;
}

// Decodes into the bitmap; on a library error the bitmap keeps what was read.
void DecodeInto(const uint8_t* data, int size, IVelmoraDIB* dib) {
  jpeg_decompress_struct cinfo;
  SErrorJump err;
  cinfo.err = &err.mgr;
  InstallErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Colour files come out as the bitmap's own blue, green, red, x.
  if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGRX;
  if (cinfo.image_width > unsigned(kVelmoraDIBMaxSide) || cinfo.image_height > unsigned(kVelmoraDIBMaxSide) ||
      dib->Init(int(cinfo.image_width), int(cinfo.image_height), 1, nullptr, 0) < 0) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components > 4 || cinfo.output_width != cinfo.image_width) {
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(dib->ScanLine(int(cinfo.output_scanline)));
    if (!row || jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  const bool grey = cinfo.output_components == 1;
  const int width = int(cinfo.output_width);
  jpeg_destroy_decompress(&cinfo);
  for (int y = 0; y < dib->GetHeight(); ++y) {
    SRGBColor* row = dib->ScanLine(y);
    if (grey) {
      const uint8_t* g = reinterpret_cast<const uint8_t*>(row);
      for (int x = width - 1; x >= 0; --x) row[x] = SRGBColor{g[x], g[x], g[x], 255};
    } else {
      for (int x = 0; x < width; ++x) row[x].a = 255;
    }
  }
}

// The JPEG file of the bitmap in malloc'd memory (*out, *outSize), or false.
bool EncodeInto(IVelmoraDIB* dib, int quality, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  SErrorJump err;
  cinfo.err = &err.mgr;
  InstallErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = JDIMENSION(dib->GetWidth());
  cinfo.image_height = JDIMENSION(dib->GetHeight());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, FALSE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(dib->ScanLine(int(cinfo.next_scanline)));
    if (!row) break;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  const bool complete = cinfo.next_scanline == cinfo.image_height;
  if (complete) jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return complete;
}

}  // namespace

int CJPEGPicture::LoadSourceImage(IVelmoraSourceStream* stream) {
  if (!stream) return -1;
  return LoadChecked(stream, HasJFIF, ReadSize);
}

int CJPEGPicture::LoadSourceImage(const void* data, int size, SSize dimensions) {
  return LoadCopy(data, size, dimensions);
}

VVelmoraDIB CJPEGPicture::Decode() {
  // Immutable once loaded: the lock only guards reading the fields.
  VVelmoraPictureBuffer buffer;
  {
    CAutoLock lock(m_mutex);
    if (m_width < 0 || m_height < 0) return VVelmoraDIB();
    buffer = m_buffer;
  }
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || !buffer || buffer->GetSize() <= 0) return dib;
  DecodeInto(static_cast<const uint8_t*>(buffer->GetPointer()), buffer->GetSize(), dib.get());
  return dib;
}

VVelmoraPicture CJPEGPictureDecoder::LoadData(IVelmoraSourceStream* stream) {
  Var<CJPEGPicture> picture(VelmoraNew<CJPEGPicture>());
  if (!picture || picture->LoadSourceImage(stream) < 0) return VVelmoraPicture();
  return VVelmoraPicture(picture.get());
}

VVelmoraPicture CJPEGPictureEncoder::EncodeDIB(IVelmoraDIB* dib) {
  if (!dib || dib->GetWidth() <= 0 || dib->GetHeight() <= 0) return VVelmoraPicture();
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  const bool ok = EncodeInto(dib, m_quality, &out, &outSize);
  Var<CJPEGPicture> picture;
  if (ok && outSize > 0 && outSize <= static_cast<unsigned long>(INT32_MAX)) {
    picture = VelmoraNew<CJPEGPicture>();
    if (picture && picture->LoadSourceImage(out, int(outSize), SSize{dib->GetWidth(), dib->GetHeight()}) < 0)
      picture = nullptr;
  }
  std::free(out);
  return picture ? VVelmoraPicture(picture.get()) : VVelmoraPicture();
}

int CJPEGPictureEncoder::SetSettings(SJPEGCodecSettings* settings) {
  if (settings) m_quality = settings->quality;
  return -1;
}
