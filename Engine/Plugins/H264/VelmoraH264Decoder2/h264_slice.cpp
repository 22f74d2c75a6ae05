// Slice data and macroblock layer (contract in h264_slice.h).
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_slice.h"

#include <cstring>

// The macroblock layer is not built yet: no slice completes a picture.
int h264_SliceI(decoder_s*) { return -1; }
int h264_SliceP(decoder_s*) { return -1; }
int h264_SliceB(decoder_s*) { return -1; }

void h264_reset_left_ipred_nz(SDec* s) {
  for (int r = 0; r < 4; r++) {
    s->ipred_cache[h264_ipred_index(r, -1)] = -1;
    s->nz_cache[h264_nz_index(r, 3)] = 0;
  }
}

void h264_DirectRefListInit(decoder_s*) {}
void h264_DirectDistScaleFactor(decoder_s*) {}
void h264_FillTopBottomMargins(decoder_s*) {}
