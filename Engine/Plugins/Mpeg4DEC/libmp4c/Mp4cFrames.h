// Picture buffers of the decoder core: how a frame record is laid over a caller's
// buffer, the edge padding of references, whole-picture copies and the concealment of
// damaged macroblocks.
//
// A buffer for an mbWidth x mbHeight macroblock grid holds the luma plane (stride
// 16 mbWidth + 32, 16 mbHeight + 32 rows, first visible pixel 16 rows and 16 columns in),
// then Cb and then Cr (each stride 8 mbWidth + 16, 8 mbHeight + 16 rows, origin 8 in):
// mp4c_FrameBufferSize bytes, owned by the caller. The edges are what motion vectors
// pointing outside the picture read; mp4c_PadFrame fills them after a reference is
// decoded. Nothing here reads or writes outside the buffers of the records given.
#pragma once

#include <cstddef>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// Edge widths of the planes.
constexpr int kMp4cLumaEdge = 16;
constexpr int kMp4cChromaEdge = 8;

size_t mp4c_FrameBufferSize(int mbWidth, int mbHeight);

// Lays f over buffer (mp4c_FrameBufferSize bytes; null gives a record without planes).
// The picture type and time are cleared.
void mp4c_SetupFrame(_mp4c_Frame* f, uint8_t* buffer, int mbWidth, int mbHeight);

// Fills the edges of every plane from the visible width x height (chroma: halved): each
// row's left edge with its first pixel, everything right of the visible width (to the
// end of the edge) with its last visible pixel, and the edge rows above and below with
// the first and last visible rows. A size outside the record's grid is clipped to it.
void mp4c_PadFrame(_mp4c_Frame* f, int width, int height);

// Copies every plane of src, edges included, into dst (records of one grid).
void mp4c_CopyFrame(const _mp4c_Frame* src, _mp4c_Frame* dst);

// Conceals count macroblocks from raster position first on (clipped to the grid) in
// the context's current picture: copied from the forward reference, or filled with
// mid-grey when the forward reference is the current buffer itself (an I-picture is
// handed its own buffer as reference) or has no planes, so that no part of a picture
// handed on is left unwritten. In I- and P-pictures the concealed macroblocks' records
// become skipped ones (zero vectors), which is what a following B-VOP then sees.
void mp4c_ConcealMacroblocks(_mp4c_Info* ctx, int first, int count);

// Copies one macroblock (16 x 16 luma, two 8 x 8 chroma) at (mbx, mby) from src to dst.
void mp4c_CopyMacroblock(const _mp4c_Frame* src, _mp4c_Frame* dst, int mbx, int mby);
