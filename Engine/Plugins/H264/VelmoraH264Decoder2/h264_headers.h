// The header layer of the H.264 decoder core: sequence and picture parameter sets (with
// VUI and HRD), the slice header with picture order count derivation, the QP update of
// the slice and macroblock layers, and picture timing SEI.
//
// All parsers read the current unit in nal_buf with the shared bit reader. A refused set
// leaves its slot as it was. Refused (H264_REFUSED): SPS with reserved constraint bits,
// profile_idc above 99, an id beyond the tables (SPS 31, PPS 127), width above 255
// macroblocks, a POC cycle above 255 frames; PPS with CABAC, weighted P prediction,
// several slice groups, extension fields, or more than 16 default references; SP and SI
// slices, slices naming a missing parameter set, more than 16 active references.
// H264_UNSUPPORTED (the decoder's error: the picture is refused, h264_decoder.cpp): explicit
// weighted bi-prediction, and a slice not starting at macroblock 0 (a picture of several
// slices).
#pragma once

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

// Table 8-15 from qPI -12 to 63 (QPc of qPI clipped to 0..51); a PPS's chroma QP table
// starts at entry 12 + chroma_qp_index_offset.
extern const uint8_t h264_tbChromaQP_ext[76];
// Deblocking thresholds for indexA / indexB -12..63: byte 0 alpha, bytes 1..3 tC0 + 1 for
// bS 1..3; indices below 0 hold 0, above 51 repeat 51 (beta: 0 and 18).
extern const uint32_t h264_tbAlphaTc0_exp[76];
extern const uint8_t h264_tbBeta_exp[76];

int h264_seq_parameter_set_rbsp(decoder_s* dec);
int h264_pic_parameter_set_rbsp(decoder_s* dec);
int h264_headers_parse_vui(SBitReader* br, seq_par_set_rbsp_struct* sps);
int h264_headers_parse_hrd_parameters(SBitReader* br, hrd_parameters_struct* hrd);

// 0 accepted, H264_REFUSED, H264_UNSUPPORTED. Works on dpb.cur_pic (frame_num, poc).
int h264_slice_header(decoder_s* dec);
int h264_headers_select_parameter_set(decoder_s* dec, int pps_id);
void h264_headers_calc_picture_order_count(decoder_s* dec);
void h264_headers_save_picture_order_count(decoder_s* dec);
int h264_headers_RefPicMarking(decoder_s* dec, SBitReader* br);

// QP = value modulo 52 (negative values wrap too), with its /6, %6 and the chroma QP.
void h264_UpdateQP(SDec* sdec, int value);

void h264_sei_parse_sei(decoder_s* dec);
int h264_sei_message_pic_timing(decoder_s* dec, const uint8_t* payload, int size, h264_sei_pic_timing_s* record);

// Starts the shared reader on the current unit's payload (behind the NAL header).
void h264_headers_start_reader(decoder_s* dec);
