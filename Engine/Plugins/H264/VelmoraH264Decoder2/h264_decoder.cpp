// Creation, settings and teardown of the decoder context (contract in h264_decoder.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_slice.h"

decoder_s* h264_dec_create(uint32_t flags) {
  auto* dec = static_cast<decoder_s*>(std::calloc(1, sizeof(decoder_s)));
  if (!dec) return nullptr;
  dec->nal_buf = static_cast<uint8_t*>(std::calloc(1, H264_NAL_BUF_SIZE));
  if (!dec->nal_buf) {
    std::free(dec);
    return nullptr;
  }
  dec->start_code_state = 0xFFFFFF00;
  dec->resync = 1;
  dec->sps_slots[0] = &dec->sps0;
  dec->pps_slots[0] = &dec->pps0;
  dec->prev_slice_type = -1;
  dec->hw_slices = (flags & 0x10000000) ? 1 : 0;
  dec->dpb.max_long_term_frame_idx = -1;
  dec->sdec.dec = dec;
  return dec;
}

void h264_dec_set_hook(decoder_s* dec, void* hook_ctx, h264_hook_fn hook_fn) {
  if (!hook_ctx || !hook_fn) {
    hook_ctx = nullptr;
    hook_fn = nullptr;
  }
  dec->dpb.hook_ctx = hook_ctx;
  dec->dpb.hook_fn = hook_fn;
}

void h264_SetParameters(decoder_s* dec, const int32_t* values) {
  dec->deblocking_mode = values[0];
  dec->force_no_direct = values[1];
}

void h264_dec_data(decoder_s* dec, const uint8_t* data, int size) {
  dec->data_cur = data;
  dec->data_end = data + (size > 0 ? size : 0);
}

void h264_GetTraceInfo(decoder_s*, int32_t* out) { *out = 0; }

void h264_dec_close(decoder_s* dec) {
  if (!dec) return;
  h264_DPB_Destroy(dec);
  std::free(dec->nal_buf);
  for (int i = 1; i < H264_MAX_SPS; i++) std::free(dec->sps_slots[i]);
  for (int i = 1; i < H264_MAX_PPS; i++) std::free(dec->pps_slots[i]);
  std::free(dec);
}

// ---------------------------------------------------------------------------------------
// Sizing, segments.

int h264_dec_init(decoder_s* dec) {
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  if (!sps || !sps->valid) return -1;
  const int w = sps->pic_width_in_mbs_minus1 + 1;
  const int h = sps->pic_height_in_map_units_minus1 + 1;
  if (dec->initialized) return (w == dec->width_mbs && h == dec->height_mbs) ? 0 : H264_OTHER_SIZE;
  dec->width_mbs = w;
  dec->height_mbs = h;
  dec->width = 16 * w;
  dec->height = 16 * h;
  dec->mb_count = w * h;
  dec->mv_limit_x = 64 * w;
  dec->mv_limit_y = 64 * h;
  dec->pitch_c = (16 * w + 64) / 2;
  dec->pitch_y = 2 * dec->pitch_c;
  dec->dpb.cur_pic = nullptr;
  if (h264_DPB_Create(dec) < 0) return -1;
  std::memset(&dec->pic_timing, 0, sizeof dec->pic_timing);
  dec->initialized = 1;
  return 0;
}

void h264_new_segment(decoder_s* dec, int render) {
  if (render) {
    h264_FlushDPB(&dec->dpb);
  } else {
    h264_ResetDPB(&dec->dpb, 1, nullptr);
    dec->resync = 1;
    dec->nal_partial = 0;
    dec->nal_len = 0;
    dec->start_code_state = 0xFFFFFFFF;
    dec->refused_wait = 0;  // no reference is left that a refused picture could spoil
  }
  dec->wait_for_sync = 1;
}

// ---------------------------------------------------------------------------------------
// Units.

namespace {

// What is skipped after a refused picture (decoder_s::refused_wait).
constexpr int kRestOfRefusedPicture = 1;
constexpr int kUntilIdrPicture = 2;

// Gives back the picture of a slice that was not decoded.
void DropPicture(decoder_s* dec) {
  s264Picture* pic = dec->dpb.cur_pic;
  if (pic && (pic->flags & H264_PIC_IN_USE)) h264_FreeFrameBuffer(&dec->dpb, pic);
  dec->dpb.cur_pic = nullptr;
}

// A slice the decoder does not take (the second slice of a picture, explicit weighted
// bi-prediction): its picture is lost. Nothing is predicted from a non-reference picture,
// so decoding goes on at the next picture. A reference picture may be the source of every
// later picture up to the next IDR picture, directly or through others: none of them is
// decoded. The pictures waiting for output came before it and leave now.
void RefusePicture(decoder_s* dec) {
  DropPicture(dec);
  if (dec->nal_ref_idc == 0) {
    dec->refused_wait = kRestOfRefusedPicture;
    return;
  }
  h264_FlushDPB(&dec->dpb);
  h264_ResetDPB(&dec->dpb, 1, nullptr);
  dec->refused_wait = kUntilIdrPicture;
}

// Whether a slice unit begins a picture: its first macroblock is 0.
bool BeginsPicture(decoder_s* dec) {
  h264_headers_start_reader(dec);
  return h264_brUE_v(&dec->bit_reader) == 0;
}

// Pictures that are neither referenced nor waiting any longer hold no buffer; after a
// reset (no marks left) the next picture may find every record taken until they go.
void ReleaseUnused(Sh264DPB* dpb) {
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (p && (p->flags & H264_PIC_IN_USE) && !(p->flags & (H264_PIC_REFERENCE | H264_PIC_WAITING)))
      h264_FreeFrameBuffer(dpb, p);
  }
}

int DecodeSlice(decoder_s* dec) {
  dec->slice_count++;
  Sh264DPB* dpb = &dec->dpb;
  ReleaseUnused(dpb);
  s264Picture* pic = h264_GetFrameBuffer(dpb, dec->width, dec->height, H264_EDGE);
  if (!pic && dec->nal_unit_type == 5) {
    // Every record still referenced (a broken stream): an IDR starts over.
    h264_FlushDPB(dpb);
    h264_ResetDPB(dpb, 1, nullptr);
    ReleaseUnused(dpb);
    pic = h264_GetFrameBuffer(dpb, dec->width, dec->height, H264_EDGE);
  }
  if (!pic) return H264_OK;  // the slice is dropped
  s264Picture* previous = dpb->cur_pic;
  dpb->cur_pic = pic;
  pic->frame_num = 0;
  pic->poc = previous ? previous->poc : 0;
  const int header = h264_slice_header(dec);
  if (header == H264_UNSUPPORTED) {
    RefusePicture(dec);
    return H264_ERROR;
  }
  if (header != 0) {
    DropPicture(dec);
    dec->resync = 1;
    return H264_OK;
  }
  const int done = dec->hw_slices ? 0 : h264_slice_decode(dec);
  if (done == 1) return H264_PICTURE;
  DropPicture(dec);
  return H264_OK;
}

}  // namespace

int h264_new_access_unit_read(decoder_s* dec, int annex_b, int skip) {
  const int read = annex_b ? h264_get_nalu_annex_b(dec) : h264_get_nalu_container(dec);
  if (read == H264_UNIT_DROPPED) {
    // A unit too long for the buffer is lost: wait for a point to start again.
    dec->wait_for_sync = 1;
    return H264_OK;
  }
  if (read != 0) return H264_NEED_DATA;
  const int type = dec->nal_unit_type;
  if (dec->wait_for_sync) {
    if (type != 5 && type != 7) return H264_SKIPPED;
    dec->wait_for_sync = 0;
  }
  if (!dec->initialized && type != 7) return H264_OK;
  if (dec->refused_wait && (type == 1 || type == 5)) {
    if (!BeginsPicture(dec) || (dec->refused_wait == kUntilIdrPicture && type != 5)) return H264_SKIPPED;
    dec->refused_wait = 0;
  }
  switch (type) {
    case 1:
      if (skip && dec->nal_ref_idc == 0) return H264_SKIPPED;
      return DecodeSlice(dec);
    case 5: return DecodeSlice(dec);
    case 6: h264_sei_parse_sei(dec); return H264_OK;
    case 7: return h264_seq_parameter_set_rbsp(dec) < 0 ? H264_ERROR : H264_SPS_READ;
    case 8: return h264_pic_parameter_set_rbsp(dec) < 0 ? H264_ERROR : H264_OK;
    case 9:
    case 10:
    case 11:
    case 12: return H264_OK;
    default:
      // Data partitions and unknown units: output what is waiting and start again at the
      // next IDR slice or SPS.
      h264_FlushDPB(&dec->dpb);
      dec->wait_for_sync = 1;
      return H264_OK;
  }
}

int h264_dec_processing(decoder_s* dec, int annex_b, int skip) {
  int r = h264_new_access_unit_read(dec, annex_b, skip);
  if (r == H264_SPS_READ && h264_dec_init(dec) != 0) r = H264_ERROR;
  if (r == H264_NEED_DATA) return r;
  const ptrdiff_t left = dec->data_end - dec->data_cur;
  dec->data_cur += dec->nal_consumed > left ? left : dec->nal_consumed;
  dec->nal_consumed = 0;
  return r;
}

// ---------------------------------------------------------------------------------------
// One slice.

int h264_InitSDec(decoder_s* dec) {
  SDec* s = &dec->sdec;
  s264Picture* pic = dec->dpb.cur_pic;
  s->dec = dec;
  s->mb_avail = dec->height_mbs > 1 ? H264_AVAIL_BELOW : 0;
  s->mb_x = s->mb_y = s->mb_addr = 0;
  if (dec->first_mb_in_slice >= dec->mb_count) return 0;
  if (!pic || !pic->plane_y) return 0;  // no picture memory: nothing to decode into
  const uintptr_t base = reinterpret_cast<uintptr_t>(s->work_mem);
  uint8_t* aligned = s->work_mem + ((16 - (base & 15)) & 15);
  s->work_cur = aligned;
  s->work_prev = aligned + H264_WORK_SIZE;
  s->work_spare = aligned + 2 * H264_WORK_SIZE;
  s->stride_y = dec->pitch_y;
  s->stride_c = dec->pitch_c;
  s->dst_y = pic->plane_y;
  s->dst_cb = pic->plane_cb;
  s->dst_cr = pic->plane_cr;
  s->intra4x4_done = 0;
  s->job_cur = s->jobs;
  return 1;
}

int h264_slice_decode(decoder_s* dec) {
  SDec* s = &dec->sdec;
  if (!dec->direct_spatial_mv_pred_flag) {
    h264_DirectRefListInit(dec);
    if (dec->slice_type == 1) h264_DirectDistScaleFactor(dec);
  }
  const int ready = h264_InitSDec(dec);
  if (ready != 1) return 0;
  h264_reset_left_ipred_nz(s);
  int result;
  if (dec->slice_type == 2) {
    s->mb_skip_run = 0;
    result = h264_SliceI(dec);
  } else {
    if (dec->prev_slice_type == -1) return 0;
    s->mb_skip_run = -1;
    result = dec->slice_type == 0 ? h264_SliceP(dec) : h264_SliceB(dec);
  }
  (void)result;
  dec->prev_slice_type = dec->slice_type;
  dec->slices_in_picture++;
  if (s->mb_addr < dec->mb_count) return 0;
  if (dec->nal_ref_idc) h264_FillTopBottomMargins(dec);
  h264_RefPicMarking(dec);
  h264_UpdateDPB(dec);
  h264_headers_save_picture_order_count(dec);
  dec->slices_in_picture = 0;
  return 1;
}
