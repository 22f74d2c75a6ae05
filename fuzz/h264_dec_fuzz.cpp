// The own H.264 decoder core on any bytes, in both input forms: the first byte picks the
// form (bit 0: Annex B), skip mode (bit 1) and how the rest is cut into samples (bits
// 2-7: a sample size of 64 << (n % 8) bytes, or one sample); the rest is the stream.
// Pictures come from a hook that lends exactly sized buffers, so any write outside a
// picture is caught; every buffer must be given back once, and none twice.
// Seeds (fuzz/corpus/h264_dec): conformance and x264 streams behind a selector byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"

namespace {

struct Lender {
  std::set<void*> lent;
  static int Call(void* ctx, int command, Sh264_HookData* d) {
    auto* self = static_cast<Lender*>(ctx);
    if (!d) return -1;
    if (command == h264_hook_get_buffer) {
      const int64_t pl = int64_t(d->width) + 64, pc = pl / 2, hl = int64_t(d->height) + 64, hc = hl / 2;
      const int64_t total = (pl + pc) * hl;
      if (total > (int64_t(64) << 20)) return -1;
      auto* buf = static_cast<uint8_t*>(std::malloc(size_t(total)));
      if (!buf) return -1;
      std::memset(buf, 0x80, size_t(total));
      d->buffer = buf;
      d->buffer_object = buf;
      d->pitch_y = int32_t(pl);
      d->pitch_c = int32_t(pc);
      d->offset_y = int32_t(32 * pl + 32);
      d->offset_cb = int32_t(hl * pl + 16 * pc + 16);
      d->offset_cr = int32_t(hl * pl + hc * pc + 16 * pc + 16);
      d->size = int32_t(total - d->offset_y);
      self->lent.insert(buf);
      return 0;
    }
    if (command == h264_hook_frame_ready) {
      if (!self->lent.count(d->buffer_object)) __builtin_trap();
      return -1;
    }
    if (command == h264_hook_release) {
      if (!self->lent.erase(d->buffer_object)) __builtin_trap();
      std::free(d->buffer_object);
      d->buffer_object = nullptr;
      return 0;
    }
    return -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  const int selector = data[0];
  const bool annex_b = selector & 1;
  const int skip = (selector >> 1) & 1;
  const int cut = selector >> 2;
  const size_t piece = cut >= 56 ? size : size_t(64) << (cut % 8);
  // Each sample in a block of exactly its size.
  Lender lender;
  decoder_s* dec = h264_dec_create(0);
  if (!dec) return 0;
  h264_dec_set_hook(dec, &lender, &Lender::Call);
  size_t at = 1;
  int steps = 0;
  while (at < size) {
    const size_t n = std::min(piece, size - at);
    auto sample = std::make_unique<uint8_t[]>(n);
    std::memcpy(sample.get(), data + at, n);
    h264_dec_data(dec, sample.get(), int(n));
    for (;;) {
      const int r = h264_dec_processing(dec, annex_b, skip);
      if (r == H264_NEED_DATA || r == H264_ERROR) break;
      if (++steps > 100000) __builtin_trap();  // processing must always move on
    }
    at += n;
  }
  h264_new_segment(dec, 1);
  h264_new_segment(dec, 0);
  h264_dec_close(dec);
  if (!lender.lent.empty()) __builtin_trap();
  return 0;
}
