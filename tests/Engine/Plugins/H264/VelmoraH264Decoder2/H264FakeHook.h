// A frame-buffer hook for decoder-core tests: lends buffers laid out as the codec module
// lays them out (32 samples of margin, planes Y, Cb, Cr), counts get, ready and release
// calls, catches a buffer released twice or never, and records the output order. Each
// output carries the tag that was set when its buffer was lent (the test's index of the
// unit or sample being decoded), so that it names the picture it came from.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

namespace h264test {

struct FakeHook {
  struct Output {
    int poc;
    int tag;
    std::vector<uint8_t> y, cb, cr;  // visible planes, tightly packed (when kept)
  };
  int gets = 0, readies = 0, releases = 0, refusals = 0;
  bool refuse = false;
  bool keep_planes = false;
  int tag = 0;
  std::set<void*> lent;
  std::map<void*, int> tags;
  std::vector<Output> outputs;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> memory;
  decoder_s* dec = nullptr;

  void Install(decoder_s* d) {
    dec = d;
    h264_dec_set_hook(d, this, &FakeHook::Call);
  }

  static int Call(void* ctx, int command, Sh264_HookData* data) { return static_cast<FakeHook*>(ctx)->Handle(command, data); }

  int Handle(int command, Sh264_HookData* d) {
    if (!d) return -1;
    switch (command) {
      case h264_hook_get_buffer: {
        gets++;
        if (refuse) {
          refusals++;
          return -1;
        }
        const int W = d->width, H = d->height, E = 32;
        const int pl = (W + 2 * E + 15) / 16 * 16, hl = (H + 2 * E + 15) / 16 * 16;
        const int pc = (W + 2 * E + 15) / 2 / 8 * 8, hc = (H + 2 * E + 15) / 2 / 8 * 8;
        const int yoff = (E * (pl + 1) + 3) / 4 * 4;
        const int cb = (hl * pl + E / 2 * pc + E / 2 + 3) / 4 * 4;
        const int cr = cb + hc * pc;
        const int size = (pl + pc) * hl - yoff;
        memory.push_back(std::make_unique<std::vector<uint8_t>>(size_t(yoff + size), 0x80));
        uint8_t* buf = memory.back()->data();
        d->buffer = buf;
        d->buffer_object = buf;
        d->pitch_y = pl;
        d->pitch_c = pc;
        d->offset_y = yoff;
        d->offset_cb = cb;
        d->offset_cr = cr;
        d->size = size;
        lent.insert(buf);
        tags[buf] = tag;
        return 0;
      }
      case h264_hook_frame_ready: {
        readies++;
        EXPECT_TRUE(lent.count(d->buffer_object)) << "output of a buffer not lent";
        Output o{};
        o.poc = PocOf(d);
        o.tag = tags[d->buffer_object];
        if (keep_planes) {
          const uint8_t* b = d->buffer;
          for (int r = 0; r < d->height; r++)
            o.y.insert(o.y.end(), b + d->offset_y + r * d->pitch_y, b + d->offset_y + r * d->pitch_y + d->width);
          for (int r = 0; r < d->height / 2; r++) {
            o.cb.insert(o.cb.end(), b + d->offset_cb + r * d->pitch_c, b + d->offset_cb + r * d->pitch_c + d->width / 2);
            o.cr.insert(o.cr.end(), b + d->offset_cr + r * d->pitch_c, b + d->offset_cr + r * d->pitch_c + d->width / 2);
          }
        }
        outputs.push_back(std::move(o));
        return -1;  // the core ignores the answer
      }
      case h264_hook_release:
        releases++;
        if (!lent.erase(d->buffer_object)) {
          ADD_FAILURE() << "release of a buffer not lent (or released twice)";
          return -1;
        }
        d->buffer_object = nullptr;
        return 0;
      default: return -1;
    }
  }

  int PocOf(const Sh264_HookData* d) const {
    if (!dec) return 0;
    for (int i = 0; i <= dec->dpb.max_index; i++)
      if (dec->dpb.pictures[i] && &dec->dpb.pictures[i]->hook == d) return dec->dpb.pictures[i]->poc;
    return 0;
  }

  std::vector<int> OutputPocs() const {
    std::vector<int> v;
    for (const auto& o : outputs) v.push_back(o.poc);
    return v;
  }
};

}  // namespace h264test
