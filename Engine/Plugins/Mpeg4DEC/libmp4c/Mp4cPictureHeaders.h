// Picture headers of the three short-header syntaxes: H.263 baseline (with its GOB
// headers), Sorenson H.263 (FLV1) and MS-MPEG4 version 3 (with the trailer after its
// intra pictures).
//
// Each header parser reads one picture header through the context's bit reader. In peek
// mode it stops as soon as the picture type is known and answers it (0 intra, 1 inter);
// otherwise it stores the type, quantiser, size (H.263, FLV1) and, for MS-MPEG4, the
// code-table choices and rounding in the context and answers kMp4cOk. A refused header
// answers kMp4cFail (-1): H.263 extended PTYPE (H.263+), syntax-based arithmetic coding
// or PB-frames; an FLV1 version other than 0 and 1 or size code 7; an MS-MPEG4 picture
// type 2 or 3, quantiser 0 or more than one slice.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

int mp4c_Header_H263(_mp4c_Info* ctx, bool peek);
int mp4c_Header_FLV1(_mp4c_Info* ctx, bool peek);
int mp4c_Header_MSMPEG4(_mp4c_Info* ctx, bool peek);

// MS-MPEG4: the DC table set (one bit).
void mp4c_msmp4_InitDC(_mp4c_Info* ctx);
// MS-MPEG4: the trailer after an intra picture's macroblocks: frame rate and bit rate
// (skipped) and the flip-flop rounding switch.
void mp4c_msmpeg4Header2(_mp4c_Info* ctx);

// H.263: a GOB header at the current position or, when the reader is not byte-aligned,
// at the next byte boundary (stuffing in between). Answers its GQUANT, or kMp4cFail
// with nothing consumed when there is none.
int mp4c_h263_GetGOBHeader(_mp4c_Info* ctx);
