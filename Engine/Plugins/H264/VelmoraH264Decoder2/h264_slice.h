// Slice data and macroblock layer of the H.264 decoder core (CAVLC, frame pictures):
// the slice loops, the macroblock parsers, reconstruction into the work buffer, the
// neighbour caches and per-column stores, and storing each macroblock into the picture.
//
// The loops return 0 when the slice ended normally, or the first nonzero parse result
// (the picture is then incomplete and dropped by the caller). Nothing allocates.
#pragma once

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

int h264_SliceI(decoder_s* dec);
int h264_SliceP(decoder_s* dec);
int h264_SliceB(decoder_s* dec);

// Marks the left intra modes unavailable and clears the left coefficient counts (slice
// start and each macroblock row).
void h264_reset_left_ipred_nz(SDec* s);

// Per-slice preparation of temporal direct prediction: the current picture keeps its
// lists; in B slices the colocated picture's reference indices are mapped to list 0
// and the distance scale factors computed.
void h264_DirectRefListInit(decoder_s* dec);
void h264_DirectDistScaleFactor(decoder_s* dec);

// Fills the top and bottom margins of the current picture's three planes.
void h264_FillTopBottomMargins(decoder_s* dec);
