// The decoded picture buffer of the H.264 decoder core: picture records whose sample
// memory is borrowed through the frame-buffer hook, picture numbers, reference lists
// (initialisation and reordering), reference marking (sliding window and memory
// management operations) and output in picture order count order.
//
// Output is a simplified bumping process: a reference picture leaves once a
// non-reference picture with a greater POC was decoded, once it stops being a reference,
// at the next IDR or picture with operation 5 (which then counts as POC 0), or at a
// flush. Hook calls balance: every buffer got with command 0 is
// given back with command 2 exactly once (h264_DPB_Destroy releases what is still held).
//
// Reference lists never hold an entry outside their counts; an entry may be null (a
// reordering command naming a missing picture), and users must test for it.
#pragma once

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

// n = num_ref_frames of the active SPS (1 when 0, at most 16) + 1 records. 0 or -1.
int h264_DPB_Create(decoder_s* dec);
void h264_DPB_Destroy(decoder_s* dec);

// The first free record with a buffer from the hook (flags: in use + waiting); null when
// none is free or the hook refuses. Without a hook the record is taken without planes.
s264Picture* h264_GetFrameBuffer(Sh264DPB* dpb, int width, int height, int edge);
void h264_FreeFrameBuffer(Sh264DPB* dpb, s264Picture* pic);
void h264_RenderFrameBuffer(Sh264DPB* dpb, s264Picture* pic);
// Outputs, in increasing POC, every waiting picture but cur_pic whose POC is below bound.
void h264_RenderWaitingFrames(Sh264DPB* dpb, int32_t bound);
void h264_FlushDPB(Sh264DPB* dpb);
// Every picture but except loses its reference marks, and its pending output when
// drop_output is set.
void h264_ResetDPB(Sh264DPB* dpb, int drop_output, s264Picture* except);

// Picture numbers, initial lists and reordering for the slice header's lists. 0, or -1
// for a reordering command that cannot be read.
int h264_dpb_RefPicListsConctruct(decoder_s* dec);
void h264_DecodePicNums(decoder_s* dec);
void h264_InitRefPicLists(decoder_s* dec);
int h264_ReadReorderRefPicList(decoder_s* dec, int list);

void h264_RefPicMarking(decoder_s* dec);
void h264_MarkSlidingWindow(decoder_s* dec);
int h264_MarkAdaptiveMemoryControl(decoder_s* dec);
void h264_UpdateDPB(decoder_s* dec);
