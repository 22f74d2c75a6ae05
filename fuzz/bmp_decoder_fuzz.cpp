// BMP pictures from arbitrary bytes.
#include "Engine/Plugins/BMP/BMPPicture.h"
#include "fuzz/support/FuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzPictureDecoder<CBMPPictureDecoder>(data, size);
}
