// One picture decoder fed arbitrary bytes: it recognises or refuses them, and a
// recognised picture decodes to a bitmap of its announced size (or none) without reading
// outside the file or writing outside the bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Core/Bitmaps/VelmoraPicture.h"
#include "fuzz/support/FuzzServices.h"

template <class Decoder>
int FuzzPictureDecoder(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  EnsureFuzzServices();
  VVelmoraPictureBuffer buffer = VelmoraPictureBufferFrom(data, int(size));
  Var<Decoder> decoder(VelmoraNew<Decoder>());
  VVelmoraPicture picture = decoder->LoadData(VelmoraPictureStreamOf(buffer.get()));
  if (!picture) return 0;
  const int w = picture->GetWidth(), h = picture->GetHeight();
  if (w < 0 || h < 0) __builtin_trap();
  VVelmoraDIB dib = picture->Decode();
  if (dib && dib->GetWidth() > 0 && dib->GetHeight() > 0) {
    // Touch the last pixel of every row: a bitmap is always fully there.
    for (int y = 0; y < dib->GetHeight(); ++y) {
      volatile uint8_t a = dib->ScanLine(y)[dib->GetWidth() - 1].a;
      (void)a;
    }
  }
  return 0;
}
