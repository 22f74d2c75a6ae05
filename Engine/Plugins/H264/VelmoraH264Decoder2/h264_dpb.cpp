// Picture records and frame buffers of the decoded picture buffer (contract in
// h264_dpb.h).
#include <cstdlib>
#include <cstring>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"

int h264_DPB_Create(decoder_s* dec) {
  h264_DPB_Destroy(dec);
  Sh264DPB* dpb = &dec->dpb;
  int n = dec->active_sps ? dec->active_sps->num_ref_frames : 1;
  if (n < 1) n = 1;
  if (n > H264_MAX_REFS) n = H264_MAX_REFS;
  for (int i = 0; i <= n; i++) {
    auto* pic = static_cast<s264Picture*>(std::calloc(1, sizeof(s264Picture)));
    if (!pic) {
      h264_DPB_Destroy(dec);
      return -1;
    }
    dpb->pictures[i] = pic;
    if (dec->store_colocated && dec->mb_count > 0) {
      pic->colocated =
          static_cast<uint32_t*>(std::calloc(size_t(dec->mb_count) * H264_COLOCATED_WORDS, sizeof(uint32_t)));
      if (!pic->colocated) {
        h264_DPB_Destroy(dec);
        return -1;
      }
    }
  }
  dpb->max_index = n;
  return 0;
}

void h264_DPB_Destroy(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  for (int i = 0; i < H264_MAX_DPB; i++) {
    s264Picture* pic = dpb->pictures[i];
    if (!pic) continue;
    if (pic->flags & H264_PIC_IN_USE) h264_FreeFrameBuffer(dpb, pic);
    std::free(pic->colocated);
    std::free(pic);
    dpb->pictures[i] = nullptr;
  }
  dpb->max_index = -1;
  dpb->cur_pic = nullptr;
  dpb->short_term_head = dpb->long_term_head = nullptr;
  std::memset(dpb->ref_pic_list0, 0, sizeof dpb->ref_pic_list0);
  std::memset(dpb->ref_pic_list1, 0, sizeof dpb->ref_pic_list1);
  dpb->ref_list_count[0] = dpb->ref_list_count[1] = 0;
}

s264Picture* h264_GetFrameBuffer(Sh264DPB* dpb, int width, int height, int edge) {
  s264Picture* pic = nullptr;
  for (int i = 0; i <= dpb->max_index; i++) {
    if (dpb->pictures[i] && dpb->pictures[i]->flags == 0) {
      pic = dpb->pictures[i];
      break;
    }
  }
  if (!pic) return nullptr;
  std::memset(&pic->hook, 0, sizeof pic->hook);
  pic->hook.width = width;
  pic->hook.height = height;
  pic->hook.edge_x = edge;
  pic->hook.edge_y = edge;
  pic->plane_y = pic->plane_cb = pic->plane_cr = nullptr;
  if (dpb->hook_fn) {
    if (dpb->hook_fn(dpb->hook_ctx, h264_hook_get_buffer, &pic->hook) != 0 || !pic->hook.buffer) return nullptr;
    // The decoder writes with its own pitches and margins: a buffer laid out otherwise
    // (or too small for them) is given back unused.
    const Sh264_HookData& h = pic->hook;
    const int64_t py = int64_t(width) + 2 * edge, pc = py / 2, ce = edge / 2;
    const int64_t y_start = int64_t(h.offset_y) - edge * py - edge;
    const int64_t y_end = y_start + (int64_t(height) + 2 * edge) * py;
    const int64_t cb_start = int64_t(h.offset_cb) - ce * pc - ce;
    const int64_t cb_end = cb_start + (int64_t(height) / 2 + edge) * pc;
    const int64_t cr_start = int64_t(h.offset_cr) - ce * pc - ce;
    const int64_t cr_end = cr_start + (int64_t(height) / 2 + edge) * pc;
    const bool fits = h.pitch_y == py && h.pitch_c == pc && y_start >= 0 && y_end <= cb_start && cb_end <= cr_start &&
                      cr_end <= int64_t(h.offset_y) + h.size;
    if (!fits) {
      dpb->hook_fn(dpb->hook_ctx, h264_hook_release, &pic->hook);
      std::memset(&pic->hook, 0, sizeof pic->hook);
      return nullptr;
    }
    pic->plane_y = pic->hook.buffer + pic->hook.offset_y;
    pic->plane_cb = pic->hook.buffer + pic->hook.offset_cb;
    pic->plane_cr = pic->hook.buffer + pic->hook.offset_cr;
  }
  pic->flags = H264_PIC_IN_USE | H264_PIC_WAITING;
  return pic;
}

void h264_FreeFrameBuffer(Sh264DPB* dpb, s264Picture* pic) {
  if (dpb->hook_fn && pic->hook.buffer) dpb->hook_fn(dpb->hook_ctx, h264_hook_release, &pic->hook);
  pic->hook.buffer = nullptr;
  pic->hook.buffer_object = nullptr;
  pic->plane_y = pic->plane_cb = pic->plane_cr = nullptr;
  pic->flags = 0;
}

void h264_RenderFrameBuffer(Sh264DPB* dpb, s264Picture* pic) {
  pic->output_poc = pic->poc;
  if (dpb->hook_fn && pic->hook.buffer) dpb->hook_fn(dpb->hook_ctx, h264_hook_frame_ready, &pic->hook);
  pic->flags &= ~H264_PIC_WAITING;
}

void h264_RenderWaitingFrames(Sh264DPB* dpb, int32_t bound) {
  for (;;) {
    s264Picture* best = nullptr;
    for (int i = 0; i <= dpb->max_index; i++) {
      s264Picture* p = dpb->pictures[i];
      if (!p || p == dpb->cur_pic || !(p->flags & H264_PIC_WAITING) || p->poc >= bound) continue;
      if (!best || p->poc < best->poc) best = p;
    }
    if (!best) return;
    h264_RenderFrameBuffer(dpb, best);
  }
}

void h264_FlushDPB(Sh264DPB* dpb) {
  // Every waiting picture leaves, the last decoded one included.
  s264Picture* cur = dpb->cur_pic;
  dpb->cur_pic = nullptr;
  for (;;) {
    s264Picture* best = nullptr;
    for (int i = 0; i <= dpb->max_index; i++) {
      s264Picture* p = dpb->pictures[i];
      if (p && (p->flags & H264_PIC_WAITING) && (!best || p->poc < best->poc)) best = p;
    }
    if (!best) break;
    h264_RenderFrameBuffer(dpb, best);
  }
  dpb->cur_pic = cur;
}

void h264_ResetDPB(Sh264DPB* dpb, int drop_output, s264Picture* except) {
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (!p || p == except) continue;
    p->flags &= ~H264_PIC_REFERENCE;
    if (drop_output) p->flags &= ~H264_PIC_WAITING;
  }
}
