// The engine's own H.264 decoder (CAVLC, frame pictures, one slice per picture): its
// context `decoder_s` and the records every part of the decoder shares.
//
// Layout of the decoder:
//   h264_decoder.cpp   create/close, NAL dispatch, slice control (this header's API)
//   h264_nal.cpp       NAL units from length-prefixed samples and Annex B streams
//   h264_bitreader.*   the bit reader
//   h264_headers.*     SPS, PPS, VUI, HRD, slice header, POC, QP, SEI
//   h264_dpb.*         decoded picture buffer, reference lists, marking, output
//   h264_slice.*       slice data and macroblock layer (caches, column stores)
//   h264_cavlc.*       CAVLC residual blocks
//   h264_intra_*, h264_idct_*, h264_mc_*, h264_deblock_*: the pixel kernels.
//
// The host drives it from one thread: h264_dec_create, h264_dec_set_hook, then per sample
// h264_dec_data and h264_dec_processing until it returns H264_NEED_DATA (H264_ERROR
// reports a refused unit; the units behind it may still be processed).
// Picture memory is borrowed from the host through the frame-buffer hook; everything
// else is allocated at creation and at the first SPS. Nothing is allocated while a
// picture is decoded. No locks: one context belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_bitreader.h"

// ---------------------------------------------------------------------------------------
// Result codes.

// h264_dec_processing
constexpr int H264_SPS_READ = 4;      // an SPS was read and the decoder is sized
constexpr int H264_NEED_DATA = 3;     // more input needed (also after an unreadable unit)
constexpr int H264_SKIPPED = 2;       // unit skipped (waiting for sync, skip mode)
constexpr int H264_PICTURE = 1;       // a picture was completed
constexpr int H264_OK = 0;            // a unit was handled, ignored or dropped
constexpr int H264_ERROR = -1;        // refused set, unsupported slice, failed sizing (the
                                      // unit is consumed)
// Parsers
constexpr int H264_REFUSED = -1;      // refused parameter set or slice header
constexpr int H264_NO_UNIT = -2;      // NAL reader: no (complete) unit
constexpr int H264_BAD_LENGTH = -3;   // NAL reader: invalid container length
constexpr int H264_UNSUPPORTED = -3;  // slice header: a feature this decoder lacks
constexpr int H264_OTHER_SIZE = -4;   // h264_dec_init: already sized for another size
constexpr int H264_UNIT_DROPPED = -5; // NAL reader: a unit too long for nal_buf, skipped

// ---------------------------------------------------------------------------------------
// Limits.

constexpr int H264_NAL_BUF_SIZE = 262144;
constexpr int H264_NAL_SLACK = 8;              // zeroed bytes kept behind every unit
constexpr int H264_MAX_SPS = 32;
constexpr int H264_MAX_PPS = 128;
constexpr int H264_MAX_POC_CYCLE = 255;
constexpr int H264_MAX_REFS = 16;              // list entries and reference frames
constexpr int H264_MAX_DPB = H264_MAX_REFS + 1;
constexpr int H264_MAX_WIDTH_MBS = 255;        // the column stores hold 256 (+1) cells
constexpr int H264_MAX_HEIGHT_MBS = 255;
constexpr int H264_COLUMNS = 257;
constexpr int H264_MAX_MMCO = 128;
constexpr int H264_EDGE = 32;                  // luma margin; chroma has half
constexpr int H264_WORK_STRIDE = 32;           // work buffer row pitch
constexpr int H264_WORK_SIZE = 960;            // 30 rows of 32 bytes
constexpr int H264_MAX_JOBS = 32;
constexpr int H264_COLOCATED_WORDS = 33;       // per macroblock: type word, 16 + 16 motion

// ---------------------------------------------------------------------------------------
// Frame-buffer hook: the host lends the picture memory.

enum Eh264_HookCommand {
  h264_hook_get_buffer = 0,   // fill buffer, buffer_object, pitches, offsets; 0 or -1
  h264_hook_frame_ready = 1,  // the picture is output (the host keeps lending it)
  h264_hook_release = 2,      // the decoder no longer uses the buffer
};

struct Sh264_HookData {
  uint8_t* buffer;        // start of the lent buffer
  void* buffer_object;    // the host's handle
  int32_t width;          // asked: coded width and height
  int32_t height;
  int32_t edge_x;         // asked: margin (32)
  int32_t edge_y;
  int32_t pitch_y;        // given: must be width + 64 and (width + 64) / 2
  int32_t pitch_c;
  int32_t offset_y;       // given: first visible sample of each plane, from buffer
  int32_t offset_cb;
  int32_t offset_cr;
  int32_t size;           // given: buffer size from offset_y on
};

typedef int (*h264_hook_fn)(void* hook_ctx, int command, Sh264_HookData* data);

// ---------------------------------------------------------------------------------------
// Parameter sets.

struct hrd_parameters_struct {
  int32_t initial_cpb_removal_delay_length_minus1;
  int32_t cpb_removal_delay_length_minus1;
  int32_t dpb_output_delay_length_minus1;
  int32_t time_offset_length;
};

struct seq_par_set_rbsp_struct {
  int32_t valid;
  int32_t profile_idc;
  int32_t seq_parameter_set_id;
  int32_t log2_max_frame_num;
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb;
  int32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t offset_for_ref_frame[256];
  int32_t num_ref_frames;
  int32_t pic_width_in_mbs_minus1;
  int32_t pic_height_in_map_units_minus1;
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t timing_info_present_flag;
  int32_t nal_hrd_parameters_present_flag;
  hrd_parameters_struct nal_hrd;
  int32_t vcl_hrd_parameters_present_flag;
  hrd_parameters_struct vcl_hrd;
  int32_t pic_struct_present_flag;
  // Cropping is not applied to the pictures; the offsets are kept for the host.
  int32_t frame_cropping_flag;
  int32_t frame_crop_left_offset;
  int32_t frame_crop_right_offset;
  int32_t frame_crop_top_offset;
  int32_t frame_crop_bottom_offset;
};

struct pic_par_set_rbsp_struct {
  int32_t valid;
  int32_t pic_parameter_set_id;
  int32_t seq_parameter_set_id;
  int32_t entropy_coding_mode_flag;
  int32_t pic_order_present_flag;
  int32_t num_ref_idx_l0_default_active;
  int32_t num_ref_idx_l1_default_active;
  int32_t weighted_pred_flag;
  int32_t weighted_bipred_idc;
  int32_t pic_init_qp;
  int32_t deblocking_filter_control_present_flag;
  int32_t redundant_pic_cnt_present_flag;
  int32_t chroma_qp_index_offset;  // kept per PPS; chosen with it by the slice
  int32_t constrained_intra_pred_flag;
};

struct h264_clock_timestamp_s {
  int32_t clock_timestamp_flag;
  int32_t ct_type;
  int32_t nuit_field_based_flag;
  int32_t counting_type;
  int32_t full_timestamp_flag;
  int32_t discontinuity_flag;
  int32_t cnt_dropped_flag;
  int32_t n_frames;
  int32_t seconds_flag;
  int32_t seconds_value;
  int32_t minutes_flag;
  int32_t minutes_value;
  int32_t hours_flag;
  int32_t hours_value;
  int32_t time_offset;
};

struct h264_sei_pic_timing_s {
  int32_t valid;
  int32_t cpb_removal_delay;
  int32_t dpb_output_delay;
  int32_t pic_struct;
  h264_clock_timestamp_s clock[3];
};

struct h264_mmco_s {
  int32_t operation;
  int32_t long_term_frame_idx;
  int32_t value;  // difference_of_pic_nums_minus1, long_term_pic_num or max_long_term_frame_idx_plus1
};

// ---------------------------------------------------------------------------------------
// Motion: mv_t packs one 4x4 block's motion for one list.
//   bits 0-7   reference index, signed: 0..15, -1 (255) list unused / intra, -2 (254) n/a
//   bits 8-19  horizontal component, 12-bit two's complement, quarter samples
//   bits 20-31 vertical component, 12-bit two's complement
// Components wrap within their 12 bits.

typedef uint32_t mv_t;

constexpr mv_t H264_MV_UNUSED = 0xFF;  // reference -1, motion 0
constexpr mv_t H264_MV_NA = 0xFE;      // reference -2, motion 0

static inline int h264_mv_ref(mv_t m) { return int(int8_t(uint8_t(m & 0xFF))); }
static inline int h264_mv_x(mv_t m) {
  const uint32_t v = (m >> 8) & 0xFFF;
  return int(v) - int((v & 0x800) << 1);
}
static inline int h264_mv_y(mv_t m) {
  const uint32_t v = m >> 20;
  return int(v) - int((v & 0x800) << 1);
}
static inline mv_t h264_mv_make(int ref, int x, int y) {
  return (uint32_t(ref) & 0xFF) | (uint32_t(x) & 0xFFF) << 8 | (uint32_t(y) & 0xFFF) << 20;
}

// Motion cache of one list: 5 rows of 6 entries. Row -1: top-left, top 0..3, top-right;
// rows 0..3: left neighbour, the four blocks of the macroblock, a spare entry.
constexpr int H264_MVC_STRIDE = 6;
constexpr int H264_MVC_SIZE = 30;
static inline constexpr int h264_mvc_index(int row, int col) { return (row + 1) * H264_MVC_STRIDE + col + 1; }

// One motion-compensation job (one block and list), made while parsing.
struct SCachedMV {
  uint8_t flags_a;  // 0-1 x quarter fraction, 2-3 y, 4 average, 5 unit 8x8, 6 second unit right, 7 second below
  uint8_t flags_b;  // 0 average, 1-2 chroma unit (0 2x2, 1 4x4, 2 8x8), 6 second right, 7 second below
  uint8_t chroma_frac;  // 0-2 x eighth fraction, 3-5 y
  uint8_t pad;
  const uint8_t* src_y;  // null marks the end of the list
  const uint8_t* src_cb;
  const uint8_t* src_cr;
  int32_t dest;  // 4 * bx + 128 * by into the luma area (chroma: half)
};

// ---------------------------------------------------------------------------------------
// Pictures and the decoded picture buffer.

constexpr uint32_t H264_PIC_SHORT_TERM = 0x1;
constexpr uint32_t H264_PIC_LONG_TERM = 0x2;
constexpr uint32_t H264_PIC_WAITING = 0x4;
constexpr uint32_t H264_PIC_IN_USE = 0x8;
constexpr uint32_t H264_PIC_REFERENCE = H264_PIC_SHORT_TERM | H264_PIC_LONG_TERM;

struct s264Picture {
  uint32_t flags;
  int32_t frame_num;
  int32_t frame_num_wrap;
  int32_t pic_num;
  int32_t long_term_frame_idx;
  int32_t long_term_pic_num;
  int32_t poc;
  uint8_t* plane_y;  // first visible sample of each plane (null without a buffer)
  uint8_t* plane_cb;
  uint8_t* plane_cr;
  Sh264_HookData hook;
  int32_t output_poc;
  uint32_t* colocated;  // H264_COLOCATED_WORDS per macroblock, or null
  s264Picture* ref_list_copy[2][H264_MAX_REFS];
  int32_t ref_list_copy_count[2];
  s264Picture* next;
};

struct Sh264DPB {
  s264Picture* pictures[H264_MAX_DPB];
  int32_t max_index;
  int32_t num_short_term;
  int32_t num_long_term;
  int32_t max_long_term_frame_idx;  // -1: no long-term index allowed
  s264Picture* ref_pic_list0[H264_MAX_REFS + 1];  // + spare entry for reordering
  s264Picture* ref_pic_list1[H264_MAX_REFS + 1];
  int32_t ref_list_count[2];
  s264Picture* short_term_head;
  s264Picture* long_term_head;
  s264Picture* cur_pic;
  int32_t max_frame_num;
  void* hook_ctx;
  h264_hook_fn hook_fn;
};

// ---------------------------------------------------------------------------------------
// Macroblock state.

// mb_avail bits
constexpr uint32_t H264_AVAIL_LEFT = 0x40;
constexpr uint32_t H264_AVAIL_TOP = 0x80;
constexpr uint32_t H264_AVAIL_TOP_RIGHT = 0x100;
constexpr uint32_t H264_AVAIL_BELOW = 0x200;

// Macroblock type word (mb_type): see h264_slice.h for the full encoding.
constexpr uint32_t H264_MB_SHAPE_MASK = 0x3;
constexpr uint32_t H264_MB_L0 = 0x4;
constexpr uint32_t H264_MB_L1 = 0x8;
constexpr uint32_t H264_MB_DIRECT = 0x10;
constexpr int H264_MB_CLASS_SHIFT = 25;
constexpr uint32_t H264_MB_CLASS_MASK = 3u << 25;
constexpr uint32_t H264_MB_INTRA4x4 = 1u << 25;
constexpr uint32_t H264_MB_INTRA16x16 = 2u << 25;
constexpr uint32_t H264_MB_IPCM = 3u << 25;
constexpr uint32_t H264_MB_SKIPPED = 1u << 27;
constexpr uint32_t H264_MB_P8x8REF0 = 1u << 28;
static inline int h264_mb_class(uint32_t t) { return int((t >> 25) & 3); }

// Count (nz) cache: rows of 8 bytes, rows -1..4. Luma block (r, c) at row r, column 4 + c;
// Cb (r, c) at row r, column 1 + c; Cr (r, c) at row 3 + r, column 1 + c.
static inline constexpr int h264_nz_index(int row, int col) { return (row + 1) * 8 + col; }
// Intra 4x4 mode cache: rows of 8 bytes, rows -1..3; block (r, c) at row r, column c; the
// left neighbour of row r is the byte before the row.
static inline constexpr int h264_ipred_index(int row, int col) { return (row + 1) * 8 + col; }

struct decoder_s;

// SDec: the macroblock layer's state, embedded in decoder_s. Starts with the QP fields,
// which only h264_UpdateQP changes.
struct SDec {
  int32_t qp;
  int32_t qp_div6;
  int32_t qp_mod6;
  int32_t qpc_div6;
  int32_t qpc_mod6;
  int32_t qpc;
  const uint8_t* chroma_qp_table;  // QPc by QP (0..51), the slice's PPS offset applied

  decoder_s* dec;  // the context this state belongs to

  // Position and availability.
  int32_t mb_x;
  int32_t mb_y;
  int32_t mb_addr;
  uint32_t mb_avail;
  int32_t mb_skip_run;  // -1: read the next run

  uint32_t mb_type;
  int32_t part_count;
  uint32_t ref_idx[2];  // one signed byte per partition, per list
  int32_t intra4x4_done;
  uint32_t luma_coded;    // 2 bits per luma 4x4 block: 0 none, 1 DC only, 3 full
  uint32_t chroma_coded;  // 2 bits per chroma block: Cb 0..3 bits 0-7, Cr 0..3 bits 8-15

  // Neighbour caches.
  alignas(16) mv_t mv_cache[2][H264_MVC_SIZE];
  alignas(8) uint8_t nz_cache[48];
  alignas(8) int8_t ipred_cache[40];

  // Coefficients, dequantised: 16 luma blocks, 4 Cb, 4 Cr; column-major inside a block.
  alignas(16) int16_t coef[24][16];

  // Per-column stores (one cell per macroblock column; deblocking uses one more).
  mv_t col_mv[2][H264_COLUMNS][4];
  uint8_t col_nz_luma[H264_COLUMNS][4];
  uint8_t col_nz_chroma[H264_COLUMNS][4];  // Cr bottom row in bytes 0-1, Cb in 2-3
  int8_t col_ipred[H264_COLUMNS][4];
  uint8_t col_qp[H264_COLUMNS];
  uint8_t col_dbclass[H264_COLUMNS];
  uint8_t col_top_y[H264_COLUMNS][16];  // unfiltered bottom rows, for intra prediction
  uint8_t col_top_cb[H264_COLUMNS][8];
  uint8_t col_top_cr[H264_COLUMNS][8];
  // Deblocking rows: the 4 bottom luma rows and 2 bottom rows of each chroma plane of the
  // macroblock above, one contiguous row per plane row (cell x at 16 * x + 16 for luma,
  // 8 * x + 8 for chroma, so columns left of cell 0 stay inside).
  uint8_t db_rows_y[4][16 * (H264_COLUMNS + 1)];
  uint8_t db_rows_cb[2][8 * (H264_COLUMNS + 1)];
  uint8_t db_rows_cr[2][8 * (H264_COLUMNS + 1)];

  // Work buffers (30 rows of 32 bytes, 16-byte aligned, inside work_mem).
  uint8_t* work_cur;
  uint8_t* work_prev;
  uint8_t* work_spare;
  alignas(16) uint8_t work_mem[3 * H264_WORK_SIZE + 16];

  // Motion-compensation jobs; the end mark has a null src_y.
  SCachedMV jobs[H264_MAX_JOBS + 1];
  SCachedMV* job_cur;

  // Picture destination: the current macroblock's top-left samples.
  uint8_t* dst_y;
  uint8_t* dst_cb;
  uint8_t* dst_cr;
  int32_t stride_y;  // width + 64
  int32_t stride_c;  // width / 2 + 32

  // Unfiltered neighbour samples for intra prediction: the previous macroblock's right
  // columns, and the corners above-left of the current macroblock.
  uint8_t left_y[16];
  uint8_t left_cb[8];
  uint8_t left_cr[8];
  uint8_t corner_y;
  uint8_t corner_cb;
  uint8_t corner_cr;
  // The previous macroblock's deblocking class and QP.
  uint8_t left_dbclass;
  uint8_t left_qp;

  // Temporal direct prediction, per slice.
  int32_t col_to_l0_map[2][H264_MAX_REFS];
  int32_t dist_scale_factor[H264_MAX_REFS];
};

// Byte offsets inside one work buffer.
constexpr int H264_WORK_LUMA = 4 * H264_WORK_STRIDE + 16;   // rows 4..19, columns 16..31
constexpr int H264_WORK_CB = 22 * H264_WORK_STRIDE + 8;     // rows 22..29, columns 8..15
constexpr int H264_WORK_CR = 22 * H264_WORK_STRIDE + 24;    // rows 22..29, columns 24..31

// ---------------------------------------------------------------------------------------
// The decoder context.

struct decoder_s {
  // Input.
  const uint8_t* data_cur;
  const uint8_t* data_end;
  uint8_t* nal_buf;  // H264_NAL_BUF_SIZE bytes; at most SIZE - SLACK hold a unit
  int32_t nal_len;
  int32_t nal_consumed;
  int32_t nal_partial;
  int32_t nal_overflow;  // the unit being read did not fit; it is dropped at its end
  uint32_t start_code_state;
  int32_t resync;
  int32_t wait_for_sync;
  // After a refused picture (H264_ERROR for one of its slices): 1 skips its other slices,
  // 2 (a reference picture, which later pictures may be predicted from) skips every slice
  // until the first slice of an IDR picture. 0 decodes.
  int32_t refused_wait;

  // Current unit.
  int32_t nal_unit_type;
  int32_t nal_ref_idc;

  // Size.
  int32_t initialized;
  int32_t width_mbs;
  int32_t height_mbs;
  int32_t width;
  int32_t height;
  int32_t mb_count;
  int32_t mv_limit_x;
  int32_t mv_limit_y;
  int32_t pitch_y;
  int32_t pitch_c;

  // Creation options.
  int32_t hw_slices;
  void* luma_intra4x4_fn;  // the 4x4 intra routine (set by the intra kernels)

  // Parameter sets.
  seq_par_set_rbsp_struct* sps_slots[H264_MAX_SPS];
  pic_par_set_rbsp_struct* pps_slots[H264_MAX_PPS];
  seq_par_set_rbsp_struct* active_sps;
  pic_par_set_rbsp_struct* active_pps;
  seq_par_set_rbsp_struct sps0;
  pic_par_set_rbsp_struct pps0;

  // Slice state.
  int32_t first_mb_in_slice;
  int32_t slice_type;  // 0 P, 1 B, 2 I
  int32_t idr;         // the current unit is an IDR slice
  int32_t pic_order_cnt_lsb;
  int32_t delta_pic_order_cnt0;
  int32_t num_ref_idx_l0_active;
  int32_t num_ref_idx_l1_active;
  int32_t direct_spatial_mv_pred_flag;
  int32_t no_output_of_prior_pics_flag;
  int32_t long_term_reference_flag;
  int32_t adaptive_ref_pic_marking_mode_flag;
  int32_t mmco_count;
  h264_mmco_s mmco[H264_MAX_MMCO];
  int32_t deblock_enabled;
  int32_t disable_deblocking_filter_idc;
  const uint32_t* alpha_tc0_table;  // indexed by qPav, FilterOffsetA applied
  const uint8_t* beta_table;        // indexed by qPav, FilterOffsetB applied
  const uint8_t* chroma_qp_table;   // indexed by QP 0..51
  int32_t deblocking_mode;          // 0 as the stream says, 1 reference pictures only, 2 never
  int32_t force_no_direct;
  int32_t store_colocated;
  int32_t implicit_bipred;          // weighted_bipred_idc 2 of the slice's PPS

  // POC state.
  int32_t prev_frame_num;
  int32_t pic_order_cnt_msb;
  int32_t prev_pic_order_cnt_msb;
  int32_t prev_pic_order_cnt_lsb;
  int32_t frame_num_offset;
  int32_t prev_frame_num_offset;
  int32_t prev_had_mmco5;

  int32_t prev_slice_type;  // -1 until a slice was decoded
  int32_t slices_in_picture;
  int32_t slice_count;

  SBitReader bit_reader;
  h264_sei_pic_timing_s pic_timing;
  Sh264DPB dpb;
  SDec sdec;
};

// ---------------------------------------------------------------------------------------
// The interface the codec module drives.

// Creation flags: bit 0x10000000 asks for hardware slices (never provided here).
decoder_s* h264_dec_create(uint32_t flags);
// Null hook_ctx or hook_fn clears both.
void h264_dec_set_hook(decoder_s* dec, void* hook_ctx, h264_hook_fn hook_fn);
// values[0] deblocking_mode (0..2), values[1] force_no_direct.
void h264_SetParameters(decoder_s* dec, const int32_t* values);
// The data must stay valid until processing returns H264_NEED_DATA (or the caller stops at
// H264_ERROR).
void h264_dec_data(decoder_s* dec, const uint8_t* data, int size);
// Reads and handles one NAL unit; see the result codes above.
int h264_dec_processing(decoder_s* dec, int annex_b, int skip);
// Sizes the decoder from the active SPS: 0, -1, or H264_OTHER_SIZE.
int h264_dec_init(decoder_s* dec);
// render != 0: output every waiting picture; else drop marks and pending output,
// resynchronise and forget a refused picture. Both wait for the next IDR slice or SPS.
void h264_new_segment(decoder_s* dec, int render);
void h264_dec_close(decoder_s* dec);
void h264_GetTraceInfo(decoder_s* dec, int32_t* out);

// Slice control (after an accepted slice header).
int h264_InitSDec(decoder_s* dec);
int h264_slice_decode(decoder_s* dec);

// NAL units (h264_nal.cpp): 0 a unit is in nal_buf, H264_NO_UNIT none (yet),
// H264_BAD_LENGTH an invalid container length, -1 (Annex B) forbidden bit set.
int h264_get_nalu_container(decoder_s* dec);
int h264_get_nalu_annex_b(decoder_s* dec);
int h264_find_first_annex_nalu(decoder_s* dec);
int h264_get_annex_nalu(decoder_s* dec);
int h264_new_access_unit_read(decoder_s* dec, int annex_b, int skip);
