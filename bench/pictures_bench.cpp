// Pictures and drawing against the libraries a user would otherwise call:
//   AlphaRow720p     our alpha row blend over 1280 x 720 vs pixman's OVER composite
//   Scale1080To720   the canvas's smooth scale vs pixman's bilinear transform composite
//   Gradient720p     the canvas's top-to-bottom gradient over 1280 x 720 vs pixman's linear
//                    gradient composited (SRC) over the same rows
//   JPEGDecode       our JPEG picture decode vs bare libjpeg-turbo into the same rows
//   PNGDecode        our PNG picture decode vs libpng's simplified reader
//   BMPDecode        our BMP decode vs stb_image
//   Label40          a 40-character label from the glyph cache vs FreeType rendering it
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <pixman.h>
#include <png.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "Engine/Core/Bitmaps/VelmoraPicture.h"
#include "Engine/LinuxDesktop/VelmoraDDB.h"
#include "bench/support/BenchServices.h"

namespace {

// Times the engine's drawing, scaling, picture decoding and text against pixman, libjpeg-turbo,
// libpng, stb_image and FreeType, in pairs registered as ours and reference. Noise() makes the
// repeatable input pictures and Encode() turns one into file bytes, so both halves of a pair start
// from the same data. Setup stays outside the timed loops. Drawing is counted in pixels, decoding
// in encoded bytes and labels in characters, so rates compare within a pair but not across kinds.
// The engine's services must be up before its objects are made, which is why Noise() and the
// functions that do not begin with it call Services() first.
void Services() { EnsureBenchServices(); }

// Gives the same picture for the same arguments, because the generator starts from a fixed seed on
// each call. Callers depend on that to hand both sides of a pair equal input.
VVelmoraDIB Noise(int w, int h, bool opaque) {
  Services();
  VVelmoraDIB d(VelmoraCreate);
  d->Init(w, h, 1, nullptr, 0);
  std::mt19937 rng(1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // One random number serves the whole pixel: bits 0-2 disturb red, bits 3-5 green, and the
      // top eight become alpha when the picture is not opaque. Channels wrap at 256, so x = 250
      // with noise 7 is stored as 1.
      const uint32_t v = rng();
      // Smooth content compresses like a picture; a little noise keeps it honest.
      d->ScanLine(y)[x] = SRGBColor{uint8_t(x + (v & 7)), uint8_t(y + ((v >> 3) & 7)), uint8_t(x + y),
                                    opaque ? uint8_t(255) : uint8_t(v >> 24)};
    }
  return d;
}

// The index picks the format; the callers here use 0 for BMP, 1 for JPEG and 2 for PNG. The bytes
// are copied into the string, so they outlive the encoder's buffer, which is released on return.
std::string Encode(int index, IVelmoraDIB* dib) {
  VVelmoraPictureEncoder e(VelmoraCreate, index);
  VVelmoraPicture p = e->EncodeDIB(dib);
  VVelmoraPictureBuffer b = p->GetBuffer();
  return std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize()));
}

// Source pixels have varying alpha and the destination starts opaque. The destination is not reset
// between passes, so each pass after the first blends over the previous result.
void AlphaRowOurs(benchmark::State& state) {
  VVelmoraDIB src = Noise(1280, 720, false), dst = Noise(1280, 720, true);
  Var<CVelmoraLineUtils> u(VelmoraNew<CVelmoraLineUtils>(false));
  for (auto _ : state)
    for (int y = 0; y < 720; ++y) u->CopyLine32Alpha(dst->ScanLine(y), src->ScanLine(y), 1280);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

void AlphaRowReference(benchmark::State& state) {
  VVelmoraDIB src = Noise(1280, 720, false), dst = Noise(1280, 720, true);
  // Pixman works directly on the picture's own memory, with a stride of 1280 * 4 = 5120 bytes. src
  // and dst therefore have to live until the images are unreferenced.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, reinterpret_cast<uint32_t*>(src->GetSurface()), 1280 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, reinterpret_cast<uint32_t*>(dst->GetSurface()), 1280 * 4);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1280, 720);
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

void ScaleOurs(benchmark::State& state) {
  VVelmoraDIB src = Noise(1920, 1080, true);
  Var<CVelmoraCanvas> c(VelmoraNew<CVelmoraCanvas>());
  // The canvas is set up once, so a timed pass is the scale alone, from 1920 x 1080 to the full
  // 1280 x 720.
  c->Init(1280, 720, 1, nullptr, 0);
  for (auto _ : state) c->ScaleImage(SRect{0, 0, 1280, 720}, src.get(), 0, nullptr);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

void ScaleReference(benchmark::State& state) {
  VVelmoraDIB src = Noise(1920, 1080, true), dst = Noise(1280, 720, true);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, reinterpret_cast<uint32_t*>(src->GetSurface()), 1920 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, reinterpret_cast<uint32_t*>(dst->GetSurface()), 1280 * 4);
  pixman_transform_t t;
  // Pixman transforms map destination to source, so the factor is source over destination: 1920 /
  // 1280 = 1.5, and destination x = 100 reads near source x = 150. The inverse factor would
  // enlarge the picture instead of shrinking it.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1920.0 / 1280), pixman_double_to_fixed(1080.0 / 720));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // SRC replaces the destination without blending, so the pass measures the bilinear sampling and
  // the store.
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1280, 720);
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

// Both draw the same picture: a vertical ramp from one opaque colour to another.
constexpr SRGBColor kGradientTop{40, 80, 200, 255}, kGradientBottom{220, 30, 10, 255};

// The top colour is given for both upper corners and the bottom colour for both lower ones, which
// makes the four-corner gradient a purely vertical ramp like the reference's.
void GradientOurs(benchmark::State& state) {
  Services();
  Var<CVelmoraCanvas> c(VelmoraNew<CVelmoraCanvas>());
  c->Init(1280, 720, 1, nullptr, 0);
  for (auto _ : state)
    c->DrawGradient(SRect{0, 0, 1280, 720}, kGradientTop, kGradientTop, kGradientBottom, kGradientBottom, nullptr, 0,
                    false, false);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

pixman_color_t PixmanColour(SRGBColor c) {
  // Widens 8 bits to 16 by multiplying by 257, which maps the ends exactly: 0 stays 0 and 255
  // becomes 65535. A blue of 200 becomes 51400.
  return pixman_color_t{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257), uint16_t(c.a * 257)};
}

void GradientReference(benchmark::State& state) {
  VVelmoraDIB dst = Noise(1280, 720, true);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1280, 720, reinterpret_cast<uint32_t*>(dst->GetSurface()), 1280 * 4);
  // The line runs from row 0 to row 719, the last one, in pixman's fixed-point coordinates. With x
  // equal at both ends the colour changes only from row to row.
  const pixman_point_fixed_t from{0, 0}, to{0, pixman_int_to_fixed(719)};
  const pixman_gradient_stop_t stops[2] = {{0, PixmanColour(kGradientTop)},
                                           {pixman_fixed_1, PixmanColour(kGradientBottom)}};
  pixman_image_t* g = pixman_image_create_linear_gradient(&from, &to, stops, 2);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, g, nullptr, d, 0, 0, 0, 0, 0, 0, 1280, 720);
  pixman_image_unref(g);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

// One body for three formats: Index selects both the encoder that makes the file and the decoder
// that reads it, so the two cannot get out of step. Loading the data happens once before the loop;
// only Decode() is timed.
template <int Index>
void DecodeOurs(benchmark::State& state) {
  VVelmoraDIB src = Noise(640, 480, true);
  const std::string file = Encode(Index, src.get());
  VVelmoraPictureBuffer b = VelmoraPictureBufferFrom(file.data(), int(file.size()));
  VVelmoraPictureDecoder decoder(VelmoraCreate, Index);
  VVelmoraPicture p = decoder->LoadData(VelmoraPictureStreamOf(b.get()));
  for (auto _ : state) benchmark::DoNotOptimize(p->Decode().get());
  // Counts the encoded size, not the pixels. The reference functions do the same, so bytes per
  // second stay comparable within a format.
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

void JPEGReference(benchmark::State& state) {
  VVelmoraDIB src = Noise(640, 480, true);
  const std::string file = Encode(1, src.get());
  std::vector<uint8_t> out(640 * 480 * 4);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager is attached before the decompressor is created, because creation itself
    // may report errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header, which fills in the defaults, and starting the decompression,
    // which fixes the output layout. BGRX is a libjpeg-turbo extension that writes four bytes per
    // pixel, matching the 640 * 4 row size.
    cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&cinfo);
    // The library advances output_scanline as rows are delivered, so it serves as both loop
    // counter and row address: scanline 10 starts at byte 10 * 640 * 4 = 25600.
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * 640 * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

void PNGReference(benchmark::State& state) {
  VVelmoraDIB src = Noise(640, 480, true);
  const std::string file = Encode(2, src.get());
  std::vector<uint8_t> out(640 * 480 * 4);
  for (auto _ : state) {
    png_image image;
    // The simplified reader requires a cleared structure with the version filled in before its
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    // Reading the header sets the file's own format, so the wanted one is written afterwards and
    // before the finish call. There a row stride of 0 means tightly packed rows, 640 * 4 = 2560
    // bytes each.
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

void BMPReference(benchmark::State& state) {
  VVelmoraDIB src = Noise(640, 480, true);
  const std::string file = Encode(0, src.get());
  for (auto _ : state) {
    int w, h, n;
    // The final 4 asks for four channels whatever the file holds; n only receives the file's own
    // count. The library allocates the result on each call, so allocating and freeing are part of
    // the time.
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w, &h, &n, 4);
    stbi_image_free(p);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

const char16_t kLabel[] = u"The quick brown fox jumps over a lazy dog";  // 41 with the last; 40 drawn

void LabelOurs(benchmark::State& state) {
  Services();
  VVelmoraDDBServer cache(VelmoraCreate);
  VVelmoraFont font;
  VUString name, text;
  name.Construct(u"DejaVu Sans");
  // The explicit length of 40 leaves off the final "g", in step with the loop bound in
  // LabelReference() and the item count of both.
  text.Construct(kLabel, 40);
  font = cache->CreateNewFont(name.get(), 16, 1, 0, 0, 0, eFontQualityNormal);
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(400, 24, 1, nullptr, 0);
  // Cache, font, text and target are made once, so glyphs kept from the first pass can serve the
  // later ones and the loop times PrintText() alone.
  for (auto _ : state) cache->PrintText(dib.get(), SPoint{0, 0}, font.get(), text.get(), SRGBColor{255, 255, 255, 255}, SRGBColor{0, 0, 0, 0}, nullptr);
  state.SetItemsProcessed(state.iterations() * 40);
}

void LabelReference(benchmark::State& state) {
  Services();
  VVelmoraDDB ddb(VelmoraCreate);
  ddb->Init(32, 32);
  VUString name;
  name.Construct(u"DejaVu Sans");
  // The engine's font is created only to learn which file the name resolves to, so FreeType
  // renders from that same file. The cast below relies on this being a CVelmoraDDBFont.
  VVelmoraFont font = ddb->CreateNewFont(name.get(), 16, 1, 0, 0, 0, eFontQualityNormal);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, static_cast<CVelmoraDDBFont*>(font.get())->GetFilePath().c_str(), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, 16);
  std::vector<uint8_t> target(400 * 24 * 4);
  for (auto _ : state) {
    int pen = 0;
    for (int i = 0; i < 40; ++i) {
      // Each character is loaded and rendered anew on each pass. The result lives in the face's
      // single glyph slot, so bm is valid only until the next load.
      FT_Load_Char(face, kLabel[i], FT_LOAD_RENDER);
      const FT_Bitmap& bm = face->glyph->bitmap;
      for (unsigned y = 0; y < bm.rows && y < 24; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
          // Columns past the right edge are clamped to 399 and rows stop at 24, which keeps writes
          // inside the 400 x 24 target. With pen = 30, x = 5, y = 2 the byte offset is (2 * 400 +
          // 35) * 4 = 3340. Taking the maximum keeps the stronger coverage where neighbouring
          // glyphs overlap.
          const size_t at = (size_t(y) * 400 + size_t(std::min(399, pen + int(x)))) * 4;
          target[at] = std::max(target[at], bm.buffer[y * bm.pitch + x]);
        }
      // Advances are in 1/64 pixel, so an advance of 640 moves the pen 10 pixels.
      pen += int(face->glyph->advance.x >> 6);
    }
    benchmark::DoNotOptimize(target.data());
  }
  // The face goes before the library, since closing the library also destroys the faces that still
  // belong to it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  state.SetItemsProcessed(state.iterations() * 40);
}

// The part before the slash ties a pair together, so both halves must keep the same prefix and the
// same time unit.
BENCHMARK(AlphaRowOurs)->Name("AlphaRow720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(AlphaRowReference)->Name("AlphaRow720p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(ScaleOurs)->Name("Scale1080To720/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ScaleReference)->Name("Scale1080To720/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(GradientOurs)->Name("Gradient720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(GradientReference)->Name("Gradient720p/reference")->Unit(benchmark::kMillisecond);
// The template argument must match the index the paired reference passes to Encode(): 1 for JPEG
// here, 2 for PNG and 0 for BMP below.
BENCHMARK(DecodeOurs<1>)->Name("JPEGDecode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(JPEGReference)->Name("JPEGDecode/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOurs<2>)->Name("PNGDecode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PNGReference)->Name("PNGDecode/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOurs<0>)->Name("BMPDecode/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BMPReference)->Name("BMPDecode/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(LabelOurs)->Name("Label40/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(LabelReference)->Name("Label40/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
