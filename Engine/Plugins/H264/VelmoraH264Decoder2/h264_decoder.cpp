// Creation, settings and teardown of the decoder context (contract in h264_decoder.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"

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
