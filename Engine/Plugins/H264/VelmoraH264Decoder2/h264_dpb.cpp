// Picture records and frame buffers of the decoded picture buffer (contract in
// h264_dpb.h).
#include <cstdlib>
#include <cstring>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"

// Keeps one decoder's pictures in a fixed set of records, each moving between free, in use,
// waiting for output and marked as reference through its flags word. A picture takes a free
// record, the slice header has numbers and reference lists built from the marked records, and
// after decoding h264_RefPicMarking must run before h264_UpdateDPB, because output and freeing
// depend on the new marks. Scans run up to max_index, the last valid index rather than a count.
// The records are allocated here, while sample memory is borrowed from the host through the hook.
int h264_DPB_Create(decoder_s* dec) {
  h264_DPB_Destroy(dec);
  Sh264DPB* dpb = &dec->dpb;
  int n = dec->active_sps ? dec->active_sps->num_ref_frames : 1;
  if (n < 1) n = 1;
  if (n > H264_MAX_REFS) n = H264_MAX_REFS;
  // The bound is inclusive: num_ref_frames of 4 makes records 0 to 4, four for references and one
  // for the picture being decoded.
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
  // Set last: until here it is -1 from h264_DPB_Destroy, so after a failed creation the scans find
  // no records.
  dpb->max_index = n;
  return 0;
}

// Walks all H264_MAX_DPB slots instead of stopping at max_index, because a creation that fails
// half way has filled slots while max_index is still -1. Freed slots become null, so a second call
// does nothing; the array must hold null or owned pointers before the first call.
void h264_DPB_Destroy(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  for (int i = 0; i < H264_MAX_DPB; i++) {
    s264Picture* pic = dpb->pictures[i];
    if (!pic) continue;
    // The hook is given data stored inside the record, so the buffer has to go back before the
    // record is freed.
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

// Flags of zero mark a free record: not in use, not waiting and not a reference. The flags are set
// only at the end, so a refusal by the hook or by the layout check leaves the record free for the
// next attempt.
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
    // Offsets point at the first picture sample, so the margins lie before them. For 176x144 with
    // edge 32, py is 240, pc 120 and ce 16: luma starts at offset_y - 7712 and spans 208 * 240 =
    // 49920 bytes, and each chroma plane spans 104 * 120 = 12480 bytes. 64-bit sums keep odd host
    // values from overflowing.
    const int64_t py = int64_t(width) + 2 * edge, pc = py / 2, ce = edge / 2;
    const int64_t y_start = int64_t(h.offset_y) - edge * py - edge;
    const int64_t y_end = y_start + (int64_t(height) + 2 * edge) * py;
    const int64_t cb_start = int64_t(h.offset_cb) - ce * pc - ce;
    const int64_t cb_end = cb_start + (int64_t(height) / 2 + edge) * pc;
    const int64_t cr_start = int64_t(h.offset_cr) - ce * pc - ce;
    const int64_t cr_end = cr_start + (int64_t(height) / 2 + edge) * pc;
    // Pitches must match exactly, and the planes must follow each other as Y, Cb, Cr without
    // overlap, margins included, since the decoder also writes into the margins.
    const bool fits = h.pitch_y == py && h.pitch_c == pc && y_start >= 0 && y_end <= cb_start && cb_end <= cr_start &&
                      cr_end <= int64_t(h.offset_y) + h.size;
    if (!fits) {
      dpb->hook_fn(dpb->hook_ctx, h264_hook_release, &pic->hook);
      // Cleared after the release so that the record keeps no pointer to a buffer it no longer
      // holds.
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

// Clears every flag, so a picture still waiting is dropped without being output. With the buffer
// pointer nulled, a repeated call does not reach the hook again.
void h264_FreeFrameBuffer(Sh264DPB* dpb, s264Picture* pic) {
  if (dpb->hook_fn && pic->hook.buffer) dpb->hook_fn(dpb->hook_ctx, h264_hook_release, &pic->hook);
  pic->hook.buffer = nullptr;
  pic->hook.buffer_object = nullptr;
  pic->plane_y = pic->plane_cb = pic->plane_cr = nullptr;
  pic->flags = 0;
}

// Output does not end the picture's life: only the waiting flag goes, and the buffer stays
// borrowed because the picture may still be a reference. output_poc records the POC at the moment
// of output, which operation 5 may have changed since the slice header.
void h264_RenderFrameBuffer(Sh264DPB* dpb, s264Picture* pic) {
  pic->output_poc = pic->poc;
  if (dpb->hook_fn && pic->hook.buffer) dpb->hook_fn(dpb->hook_ctx, h264_hook_frame_ready, &pic->hook);
  pic->flags &= ~H264_PIC_WAITING;
}

// Picks the lowest POC anew on each pass; rendering clears the waiting flag, so the loop ends once
// no candidate is left. With equal POCs the lower record index goes first.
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

// Only output is flushed: reference marks and buffers stay as they are, and no POC bound applies.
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

// Changes marks only. The records stay in use until the last loop of h264_UpdateDPB gives their
// buffers back, and output dropped here never reaches the frame-ready hook.
void h264_ResetDPB(Sh264DPB* dpb, int drop_output, s264Picture* except) {
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (!p || p == except) continue;
    p->flags &= ~H264_PIC_REFERENCE;
    if (drop_output) p->flags &= ~H264_PIC_WAITING;
  }
}

// ---------------------------------------------------------------------------------------
// Picture numbers and reference lists.

void h264_DecodePicNums(decoder_s* dec) {
  // Must run before the lists are built and before marking, since both search by the numbers set
  // here and the sliding window uses the two counts.
  Sh264DPB* dpb = &dec->dpb;
  const int cur_frame_num = dpb->cur_pic ? dpb->cur_pic->frame_num : 0;
  dpb->num_short_term = dpb->num_long_term = 0;
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (!p) continue;
    p->next = nullptr;
    // The current picture is not yet a reference for itself, so it is neither numbered nor
    // counted.
    if (p == dpb->cur_pic) continue;
    if (p->flags & H264_PIC_SHORT_TERM) {
      // A frame_num above the current one belongs to the time before the counter wrapped. With
      // max_frame_num 16 and current frame_num 2, a reference with frame_num 14 gets -2 and one
      // with frame_num 1 keeps 1, so smaller means older.
      p->frame_num_wrap = p->frame_num > cur_frame_num ? p->frame_num - dpb->max_frame_num : p->frame_num;
      p->pic_num = p->frame_num_wrap;
      dpb->num_short_term++;
    } else if (p->flags & H264_PIC_LONG_TERM) {
      p->long_term_pic_num = p->long_term_frame_idx;
      dpb->num_long_term++;
    }
  }
}

namespace {

// Sorted chain of the references of one kind; `key` gives the sort value, ascending.
template <typename Key>
s264Picture* Chain(Sh264DPB* dpb, uint32_t kind, Key key) {
  // Insertion sort through the records' own next links. A record has a single link, so it can sit
  // in one chain at a time; pictures marked as both kinds are therefore left out of either chain.
  s264Picture* head = nullptr;
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (!p || p == dpb->cur_pic || !(p->flags & kind) || (kind == H264_PIC_LONG_TERM && (p->flags & H264_PIC_SHORT_TERM)))
      continue;
    if (kind == H264_PIC_SHORT_TERM && (p->flags & H264_PIC_LONG_TERM)) continue;
    // Pointing at the link instead of the record lets insertion at the head and in the middle
    // share the same code. Equal keys keep record order because of the <= test.
    s264Picture** at = &head;
    while (*at && key(*at) <= key(p)) at = &(*at)->next;
    p->next = *at;
    *at = p;
  }
  return head;
}

// Fills from position n and returns the new count. It stops silently when the list is full.
int Append(s264Picture** list, int n, s264Picture* chain) {
  for (s264Picture* p = chain; p && n < H264_MAX_REFS; p = p->next) list[n++] = p;
  return n;
}

int ActiveCount(const decoder_s* dec, int list) {
  return list == 0 ? dec->num_ref_idx_l0_active : dec->num_ref_idx_l1_active;
}

}  // namespace

// Relies on the numbers from h264_DecodePicNums and on the current POC. Both lists are zeroed
// first, so positions past the counts read as null.
void h264_InitRefPicLists(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  std::memset(dpb->ref_pic_list0, 0, sizeof dpb->ref_pic_list0);
  std::memset(dpb->ref_pic_list1, 0, sizeof dpb->ref_pic_list1);
  dpb->ref_list_count[0] = dpb->ref_list_count[1] = 0;
  s264Picture* lt = Chain(dpb, H264_PIC_LONG_TERM, [](const s264Picture* p) { return p->long_term_pic_num; });
  dpb->long_term_head = lt;
  if (dec->slice_type == 0) {
    // Short-term by pic_num descending, then long-term by long_term_pic_num ascending.
    s264Picture* st = Chain(dpb, H264_PIC_SHORT_TERM, [](const s264Picture* p) { return -int64_t(p->pic_num); });
    dpb->short_term_head = st;
    int n = Append(dpb->ref_pic_list0, 0, st);
    // The long-term chain's links were rebuilt by Chain; walk it again from its head.
    lt = Chain(dpb, H264_PIC_LONG_TERM, [](const s264Picture* p) { return p->long_term_pic_num; });
    dpb->long_term_head = lt;
    n = Append(dpb->ref_pic_list0, n, lt);
    dpb->ref_list_count[0] = n;
  } else if (dec->slice_type == 1) {
    // B slices order short-term references by distance in POC. With current POC 8 and references
    // at 0, 4, 12 and 16, list 0 becomes 4, 0, 12, 16 and list 1 becomes 12, 16, 4, 0; long-term
    // pictures follow in both.
    const int cur_poc = dpb->cur_pic ? dpb->cur_pic->poc : 0;
    s264Picture* st = Chain(dpb, H264_PIC_SHORT_TERM, [](const s264Picture* p) { return int64_t(p->poc); });
    dpb->short_term_head = st;
    s264Picture* before[H264_MAX_REFS];
    s264Picture* after[H264_MAX_REFS];
    int nb = 0, na = 0;
    for (s264Picture* p = st; p; p = p->next) {
      if (p->poc < cur_poc) {
        if (nb < H264_MAX_REFS) before[nb++] = p;
      } else if (na < H264_MAX_REFS) {
        after[na++] = p;
      }
    }
    lt = Chain(dpb, H264_PIC_LONG_TERM, [](const s264Picture* p) { return p->long_term_pic_num; });
    dpb->long_term_head = lt;
    s264Picture* longs[H264_MAX_REFS];
    const int nl = Append(longs, 0, lt);
    int n0 = 0, n1 = 0;
    // The chain is ascending, so the earlier pictures are read backwards to put the nearest first.
    for (int i = nb - 1; i >= 0 && n0 < H264_MAX_REFS; i--) dpb->ref_pic_list0[n0++] = before[i];
    for (int i = 0; i < na && n0 < H264_MAX_REFS; i++) dpb->ref_pic_list0[n0++] = after[i];
    for (int i = 0; i < na && n1 < H264_MAX_REFS; i++) dpb->ref_pic_list1[n1++] = after[i];
    for (int i = nb - 1; i >= 0 && n1 < H264_MAX_REFS; i--) dpb->ref_pic_list1[n1++] = before[i];
    for (int i = 0; i < nl && n0 < H264_MAX_REFS; i++) dpb->ref_pic_list0[n0++] = longs[i];
    for (int i = 0; i < nl && n1 < H264_MAX_REFS; i++) dpb->ref_pic_list1[n1++] = longs[i];
    // When all short-term references lie on one side of the current picture both lists come out
    // equal, and list 1 would offer nothing new at index 0. Swapping turns 4, 0 into 0, 4. The
    // comparison has to precede the cut to the active counts below.
    if (n1 > 1 && n0 == n1 && std::memcmp(dpb->ref_pic_list0, dpb->ref_pic_list1, sizeof(s264Picture*) * n0) == 0) {
      s264Picture* t = dpb->ref_pic_list1[0];
      dpb->ref_pic_list1[0] = dpb->ref_pic_list1[1];
      dpb->ref_pic_list1[1] = t;
    }
    dpb->ref_list_count[0] = n0;
    dpb->ref_list_count[1] = n1;
  }
  // Cuts a list that is longer than the slice's active count; a shorter one keeps its own count.
  for (int l = 0; l < 2; l++) {
    s264Picture** list = l == 0 ? dpb->ref_pic_list0 : dpb->ref_pic_list1;
    const int active = ActiveCount(dec, l);
    if (dpb->ref_list_count[l] > active) {
      for (int i = active; i < dpb->ref_list_count[l]; i++) list[i] = nullptr;
      dpb->ref_list_count[l] = active;
    }
  }
}

// Applies the commands in stream order, each putting one picture at the next index and moving the
// rest back. The list array needs H264_MAX_REFS + 1 entries, because slot `active` is used as
// spare room while shifting.
int h264_ReadReorderRefPicList(decoder_s* dec, int x) {
  Sh264DPB* dpb = &dec->dpb;
  SBitReader* br = &dec->bit_reader;
  if (!h264_brU_1(br)) return 0;  // ref_pic_list_reordering_flag_lX
  s264Picture** list = x == 0 ? dpb->ref_pic_list0 : dpb->ref_pic_list1;
  const int active = ActiveCount(dec, x);
  const int64_t max_pic_num = dpb->max_frame_num;
  const int64_t curr_pic_num = dpb->cur_pic ? dpb->cur_pic->frame_num : 0;
  int64_t pred = curr_pic_num;
  int ref_idx = 0;
  // One pass more than H264_MAX_REFS leaves room for the end code after a full set of commands.
  for (int command = 0; command <= H264_MAX_REFS; command++) {
    const uint32_t idc = h264_brUE_v(br);
    if (idc > 2) break;
    s264Picture* found = nullptr;
    int64_t number;
    bool long_term = false;
    if (idc < 2) {
      const uint32_t abs_diff = h264_brUE_v(br);
      // Keeping the difference within max_pic_num means that a single addition or subtraction
      // below is enough to wrap.
      if (int64_t(abs_diff) >= max_pic_num) return -1;
      int64_t no_wrap = idc == 0 ? pred - (int64_t(abs_diff) + 1) : pred + (int64_t(abs_diff) + 1);
      if (no_wrap < 0) no_wrap += max_pic_num;
      if (no_wrap >= max_pic_num) no_wrap -= max_pic_num;
      pred = no_wrap;
      // Converts back to the signed numbering of h264_DecodePicNums. With max_pic_num 16, current
      // 2 and abs_diff 3, pred - 4 is -2, which wraps to 14; 14 is above 2, so the search is for
      // -2. pred keeps 14 for the next command.
      number = no_wrap > curr_pic_num ? no_wrap - max_pic_num : no_wrap;
      for (int i = 0; i <= dpb->max_index; i++) {
        s264Picture* p = dpb->pictures[i];
        // Comparing the whole reference mask accepts a picture marked short-term and nothing else.
        if (p && p != dpb->cur_pic && (p->flags & H264_PIC_REFERENCE) == H264_PIC_SHORT_TERM && p->pic_num == number) {
          found = p;
          break;
        }
      }
    } else {
      number = h264_brUE_v(br);
      long_term = true;
      for (int i = 0; i <= dpb->max_index; i++) {
        s264Picture* p = dpb->pictures[i];
        if (p && p != dpb->cur_pic && (p->flags & H264_PIC_LONG_TERM) && p->long_term_pic_num == number) {
          found = p;
          break;
        }
      }
    }
    if (ref_idx >= active) return -1;
    // Makes room at ref_idx. With active 3 and list A, B, C, a command naming C gives C, A, B, C,
    // and removing the later copy leaves C, A, B.
    for (int c = active; c > ref_idx; c--) list[c] = list[c - 1];
    list[ref_idx++] = found;
    // Drop the later copy of the picture just placed; entries of the other kind (and
    // empty ones) never match.
    int n = ref_idx;
    for (int c = ref_idx; c <= active; c++) {
      s264Picture* p = list[c];
      bool same = false;
      if (p) {
        if (long_term)
          same = (p->flags & H264_PIC_LONG_TERM) && p->long_term_pic_num == number;
        else
          same = (p->flags & H264_PIC_REFERENCE) == H264_PIC_SHORT_TERM && p->pic_num == number;
      }
      if (!same) list[n++] = p;
    }
    for (; n <= active; n++) list[n] = nullptr;
  }
  list[H264_MAX_REFS] = nullptr;
  // Clears what shifting pushed into slot `active`, as happens when the placed entry had no later
  // copy.
  for (int i = active; i < H264_MAX_REFS; i++) list[i] = nullptr;
  return 0;
}

// Reads the reordering commands from the slice header's bit position, list 0 before list 1, so it
// must be called exactly where that syntax stands.
int h264_dpb_RefPicListsConctruct(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  // Numbers and counts serve the marking after the picture too, so I slices need them.
  h264_DecodePicNums(dec);
  if (dec->slice_type == 2) {
    dpb->ref_list_count[0] = dpb->ref_list_count[1] = 0;
    std::memset(dpb->ref_pic_list0, 0, sizeof dpb->ref_pic_list0);
    std::memset(dpb->ref_pic_list1, 0, sizeof dpb->ref_pic_list1);
    return 0;
  }
  h264_InitRefPicLists(dec);
  if (h264_ReadReorderRefPicList(dec, 0) < 0) return -1;
  if (dec->slice_type == 1 && h264_ReadReorderRefPicList(dec, 1) < 0) return -1;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Marking.

namespace {

// The buffer and any pending output are untouched; h264_UpdateDPB decides when the record becomes
// free.
void Unmark(s264Picture* p) { p->flags &= ~H264_PIC_REFERENCE; }

// Sets the picture number at once, so that a later operation of the same picture can find it
// through FindLong without renumbering.
void MarkLongTerm(s264Picture* p, int idx) {
  p->flags = (p->flags & ~H264_PIC_SHORT_TERM) | H264_PIC_LONG_TERM;
  p->long_term_frame_idx = idx;
  p->long_term_pic_num = idx;
}

s264Picture* FindShort(Sh264DPB* dpb, int64_t pic_num) {
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (p && p != dpb->cur_pic && (p->flags & H264_PIC_REFERENCE) == H264_PIC_SHORT_TERM && p->pic_num == pic_num)
      return p;
  }
  return nullptr;
}

s264Picture* FindLong(Sh264DPB* dpb, int64_t lt_pic_num) {
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (p && p != dpb->cur_pic && (p->flags & H264_PIC_LONG_TERM) && p->long_term_pic_num == lt_pic_num) return p;
  }
  return nullptr;
}

// Counts the current picture too, unlike the counts made by h264_DecodePicNums.
int CountReferences(const Sh264DPB* dpb) {
  int n = 0;
  for (int i = 0; i <= dpb->max_index; i++)
    if (dpb->pictures[i] && (dpb->pictures[i]->flags & H264_PIC_REFERENCE)) n++;
  return n;
}

// Unmarks the short-term reference (not the current picture) with the smallest
// frame_num_wrap; false when there is none.
bool DropOldestShortTerm(Sh264DPB* dpb) {
  s264Picture* oldest = nullptr;
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    // Age is judged by the wrapped number: with a maximum of 16 and current frame_num 2, frame_num
    // 14 counts as -2 and goes before frame_num 1.
    if (p && p != dpb->cur_pic && (p->flags & H264_PIC_REFERENCE) == H264_PIC_SHORT_TERM &&
        (!oldest || p->frame_num_wrap < oldest->frame_num_wrap))
      oldest = p;
  }
  if (!oldest) return false;
  Unmark(oldest);
  return true;
}

}  // namespace

// Makes room for the current picture, which is not in the counts. With a limit of 4, three
// short-term and one long-term reference, the oldest short-term one goes. At most one is dropped a
// call, and long-term pictures are never chosen.
void h264_MarkSlidingWindow(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  int limit = dec->active_sps ? dec->active_sps->num_ref_frames : 1;
  if (limit < 1) limit = 1;
  if (limit > dpb->max_index) limit = dpb->max_index;
  if (dpb->num_short_term + dpb->num_long_term >= limit && DropOldestShortTerm(dpb)) dpb->num_short_term--;
}

// Runs the operations in stream order, each seeing the marks left by the ones before. Returns 1
// when operation 6 made the current picture long-term, so that the caller does not mark it
// short-term.
int h264_MarkAdaptiveMemoryControl(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  s264Picture* cur = dpb->cur_pic;
  int current_long = 0;
  for (int i = 0; i < dec->mmco_count; i++) {
    const h264_mmco_s& op = dec->mmco[i];
    if (op.operation == 0) break;
    // The stream codes the distance minus one: frame_num 7 with value 1 names pic_num 5.
    const int64_t pic_num_x = int64_t(cur->frame_num) - (int64_t(op.value) + 1);
    switch (op.operation) {
      case 1:
        if (s264Picture* p = FindShort(dpb, pic_num_x)) Unmark(p);
        break;
      case 2:
        if (s264Picture* p = FindLong(dpb, op.value)) Unmark(p);
        break;
      case 3: {
        // The index is freed from its old holder first, so that two pictures never share it.
        if (s264Picture* p = FindLong(dpb, op.long_term_frame_idx)) Unmark(p);
        if (s264Picture* p = FindShort(dpb, pic_num_x)) MarkLongTerm(p, op.long_term_frame_idx);
        break;
      }
      case 4:
        // The coded value is the highest index plus one, so 0 gives -1 and unmarks every long-term
        // reference.
        dpb->max_long_term_frame_idx = op.value - 1;
        for (int k = 0; k <= dpb->max_index; k++) {
          s264Picture* p = dpb->pictures[k];
          if (p && p != cur && (p->flags & H264_PIC_LONG_TERM) && p->long_term_frame_idx > dpb->max_long_term_frame_idx)
            Unmark(p);
        }
        break;
      case 5:
        dpb->max_long_term_frame_idx = -1;
        // Output is kept here: pictures still waiting are sent out by h264_UpdateDPB.
        h264_ResetDPB(dpb, 0, cur);
        dec->prev_had_mmco5 = 1;
        // Later pictures count their numbers and order from here: the picture itself
        // becomes frame 0 at POC 0, so it leaves after what waited before it (see
        // h264_UpdateDPB) and before the pictures that follow.
        cur->frame_num = 0;
        cur->poc = 0;
        break;
      case 6:
        if (s264Picture* p = FindLong(dpb, op.long_term_frame_idx)) Unmark(p);
        MarkLongTerm(cur, op.long_term_frame_idx);
        current_long = 1;
        break;
      default: break;
    }
  }
  return current_long;
}

// Expects the numbers and counts made for this picture's slice header. A non-reference picture
// leaves the marks of the others as they are.
void h264_RefPicMarking(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  s264Picture* cur = dpb->cur_pic;
  if (!cur) return;
  if (dec->nal_ref_idc == 0) {
    Unmark(cur);
    return;
  }
  if (dec->idr) {
    h264_ResetDPB(dpb, dec->no_output_of_prior_pics_flag, cur);
    if (dec->long_term_reference_flag) {
      MarkLongTerm(cur, 0);
      dpb->max_long_term_frame_idx = 0;
    } else {
      cur->flags = (cur->flags & ~H264_PIC_LONG_TERM) | H264_PIC_SHORT_TERM;
      dpb->max_long_term_frame_idx = -1;
    }
  } else {
    int current_long = 0;
    if (!dec->adaptive_ref_pic_marking_mode_flag)
      h264_MarkSlidingWindow(dec);
    else
      current_long = h264_MarkAdaptiveMemoryControl(dec);
    if (!current_long) cur->flags = (cur->flags & ~H264_PIC_LONG_TERM) | H264_PIC_SHORT_TERM;
  }
  // A stream that keeps more references than the buffer has records would leave no
  // record for the next picture: the oldest short-term references go first.
  while (CountReferences(dpb) > dpb->max_index && DropOldestShortTerm(dpb)) {
  }
  // Reached when no short-term reference other than the current picture is left: long-term ones
  // go, lowest index first. There are max_index + 1 records, so at most max_index references leave
  // one for the next picture.
  while (CountReferences(dpb) > dpb->max_index) {
    s264Picture* lowest = nullptr;
    for (int i = 0; i <= dpb->max_index; i++) {
      s264Picture* p = dpb->pictures[i];
      if (p && p != cur && (p->flags & H264_PIC_LONG_TERM) &&
          (!lowest || p->long_term_frame_idx < lowest->long_term_frame_idx))
        lowest = p;
    }
    if (!lowest) break;
    Unmark(lowest);
  }
}

void h264_UpdateDPB(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  s264Picture* cur = dpb->cur_pic;
  if (dec->idr || dec->prev_had_mmco5) {
    // Everything before an IDR (or a picture that reset the references) leaves first.
    h264_RenderWaitingFrames(dpb, 0x7FFFFFFF);
  } else {
    // top is the waiting non-reference picture with the greatest POC; waiting pictures below it go
    // out first, references included. With references at POC 0 and 8 and a non-reference at 4
    // waiting, 0 and 4 leave and 8 stays. Without such a picture nothing is output.
    s264Picture* top = nullptr;
    for (int i = 0; i <= dpb->max_index; i++) {
      s264Picture* p = dpb->pictures[i];
      if (p && (p->flags & (H264_PIC_IN_USE | H264_PIC_REFERENCE | H264_PIC_WAITING)) ==
                   (H264_PIC_IN_USE | H264_PIC_WAITING) &&
          (!top || p->poc > top->poc))
        top = p;
    }
    if (top) {
      for (;;) {
        s264Picture* best = nullptr;
        for (int i = 0; i <= dpb->max_index; i++) {
          s264Picture* p = dpb->pictures[i];
          if (!p || p == top || !(p->flags & H264_PIC_WAITING) || p->poc >= top->poc) continue;
          if (!best || p->poc < best->poc) best = p;
        }
        if (!best) break;
        h264_RenderFrameBuffer(dpb, best);
      }
      h264_RenderFrameBuffer(dpb, top);
    }
  }
  // Gives back the buffers of pictures that are no longer references, which sets their flags to 0
  // and makes the records available to h264_GetFrameBuffer.
  for (int i = 0; i <= dpb->max_index; i++) {
    s264Picture* p = dpb->pictures[i];
    if (p && (p->flags & H264_PIC_IN_USE) && !(p->flags & H264_PIC_REFERENCE)) h264_FreeFrameBuffer(dpb, p);
  }
  (void)cur;
}
