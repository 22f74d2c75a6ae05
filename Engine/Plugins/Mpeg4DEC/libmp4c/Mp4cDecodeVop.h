// The per-picture layer of the decoder core: the per-stream stores, laying the frame
// records over the caller's three buffers, reading one picture header of the stream's
// syntax, and the dispatcher that decodes one picture with the right decoder, keeps the
// picture times and B-VOP distances, pads references and copies not-coded VOPs.
//
// Calling order per stream: set ctx->codecKind (and fourcc), read the stream headers so
// that ctx->width / height are known, mp4c_AllocateStores; then per picture:
// ctx->bs.Init(sample), mp4c_ReadPictureHeader, mp4c_SetupBuffers, and
// mp4c_DecodeVideoObjectPlane; mp4c_FreeStores at the end. Allocation happens only in
// mp4c_AllocateStores; decoding a picture allocates nothing. One thread per context.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// Sizes the grid from ctx->width x height and allocates the macroblock records, the
// intra-prediction store and the MS-MPEG4 coded-block store for it (replacing earlier
// stores); also installs the motion-compensation routines and builds the code tables.
// kMp4cOk, or kMp4cBadHeader without a valid size, kMp4cFail when memory or the tables
// cannot be had.
int mp4c_AllocateStores(_mp4c_Info* ctx);
// Releases the stores (a context without stores is left alone).
void mp4c_FreeStores(_mp4c_Info* ctx);

// Lays the current, forward and backward frame records over three buffers of
// mp4c_FrameBufferSize(ctx->storeMbWidth, ctx->storeMbHeight) bytes (an I-picture may
// be given its own buffer as reference; a missing reference may be null).
void mp4c_SetupBuffers(_mp4c_Info* ctx, uint8_t* current, uint8_t* forward, uint8_t* backward);

// Reads the picture header at ctx->bs for the stream's syntax: MPEG-4 the header search
// and the VOP header (kMp4cBadHeader when refused), the others their picture header
// (kMp4cBadPicture when refused). kMp4cOk when a picture follows.
int mp4c_ReadPictureHeader(_mp4c_Info* ctx);

// Decodes the picture whose header was just read into ctx->cur and answers kMp4cOk or
// kMp4cBadPicture; the current buffer is fully written in both cases. MPEG-4 picture
// times: T from the time bases, the GOV time and the VOP's modulo and increment; a
// B-VOP exchanges the reference records and gets TRB = T - past and TRD = future - past
// (1 and 2 when out of order); I- and P-pictures are padded and move the reference
// times on. A VOP that is not coded is a copy of the forward reference. A header whose
// size no longer fits the stores' grid, or a P- or B-picture without its references,
// is refused (the current picture is filled with grey).
int mp4c_DecodeVideoObjectPlane(_mp4c_Info* ctx);

// The B-VOP distances for picture time t: TRB = t - past time, TRD = future - past
// time; a TRB of 0 or less becomes 1, a TRD of 0 or less 2, and TRB >= TRD (or a TRD
// beyond 32 bits) gives 1 and 2.
void mp4c_SetBDistances(_mp4c_Info* ctx, int64_t t);
