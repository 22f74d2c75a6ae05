// The engine's own H.264 decoder core against libavcodec on the same CAVLC streams, at
// 480p, 720p and 1080p: ten pictures of main-profile video with B pictures (made once with
// libx264 through libavcodec: CAVLC, no weighted P prediction, one slice; the
// picture is kept simple enough for a 1080p key slice to fit the decoder's 256 KiB unit). Ours: every
// packet through h264_dec_data / h264_dec_processing into buffers from a small reused
// pool, then a flush. Reference: avcodec_send_packet / avcodec_receive_frame. Both on one
// thread; items are pictures.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "bench/support/X264Clip.h"

namespace {

constexpr int kFrames = 10;

struct Clip {
  std::vector<std::vector<uint8_t>> packets;  // Annex B
  bool ok = false;
};

Clip MakeClip(int width, int height) {
  Clip c;
  const auto packets =
      EncodeX264Clip(width, height, kFrames, "cabac=0:weightp=0:slices=1", [width, height](AVFrame* frame, int n) {
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                uint8_t(x / 2 + y + 6 * n + ((((x + 3 * n) >> 4) ^ (y >> 4)) & 1) * 40 + ((x * y) >> 9 & 7));
        for (int y = 0; y < height / 2; ++y)
          for (int x = 0; x < width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + ((x - 3 * n) & 63));
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(128 - ((y + 2 * n) & 63));
          }
      });
  for (const X264Packet& p : packets) c.packets.push_back(p.bytes);
  c.ok = c.packets.size() == size_t(kFrames);
  return c;
}

const Clip& TheClip(int height) {
  static const Clip c480 = MakeClip(640, 480), c720 = MakeClip(1280, 720), c1080 = MakeClip(1920, 1080);
  return height == 480 ? c480 : height == 720 ? c720 : c1080;
}

// Lends buffers from a pool that is kept between rounds, as a renderer's frames would be.
struct Pool {
  std::vector<std::unique_ptr<std::vector<uint8_t>>> all;
  std::vector<uint8_t*> idle;
  int pictures = 0;
  static int Call(void* ctx, int command, Sh264_HookData* d) {
    auto* self = static_cast<Pool*>(ctx);
    if (command == h264_hook_get_buffer) {
      const int pl = d->width + 64, pc = pl / 2, hl = d->height + 64;
      const size_t total = size_t(pl + pc) * size_t(hl);
      if (self->idle.empty()) {
        self->all.push_back(std::make_unique<std::vector<uint8_t>>(total));
        self->idle.push_back(self->all.back()->data());
      }
      uint8_t* buf = self->idle.back();
      self->idle.pop_back();
      d->buffer = buf;
      d->buffer_object = buf;
      d->pitch_y = pl;
      d->pitch_c = pc;
      d->offset_y = 32 * pl + 32;
      d->offset_cb = hl * pl + 16 * pc + 16;
      d->offset_cr = hl * pl + hl / 2 * pc + 16 * pc + 16;
      d->size = int(total) - d->offset_y;
      return 0;
    }
    if (command == h264_hook_frame_ready) {
      self->pictures++;
      return 0;
    }
    if (command == h264_hook_release) {
      self->idle.push_back(static_cast<uint8_t*>(d->buffer_object));
      return 0;
    }
    return -1;
  }
};

void BM_Ours(benchmark::State& state, int height) {
  const Clip& clip = TheClip(height);
  if (!clip.ok) {
    state.SkipWithError("no libx264 encoder to make the clip");
    return;
  }
  Pool pool;
  for (auto _ : state) {
    decoder_s* dec = h264_dec_create(0);
    h264_dec_set_hook(dec, &pool, &Pool::Call);
    for (const auto& p : clip.packets) {
      h264_dec_data(dec, p.data(), int(p.size()));
      for (;;) {
        const int r = h264_dec_processing(dec, 1, 0);
        if (r == H264_NEED_DATA || r == H264_ERROR) break;
      }
    }
    static const uint8_t end[] = {0, 0, 0, 1, 0x09, 0xF0};
    h264_dec_data(dec, end, int(sizeof end));
    while (h264_dec_processing(dec, 1, 0) != H264_NEED_DATA) {
    }
    h264_FlushDPB(&dec->dpb);
    h264_dec_close(dec);
  }
  if (pool.pictures < int(state.iterations()) * kFrames) state.SkipWithError("pictures missing");
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_Libavcodec(benchmark::State& state, int height) {
  const Clip& clip = TheClip(height);
  if (!clip.ok) {
    state.SkipWithError("no libx264 encoder to make the clip");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ctx->thread_count = 1;
  if (!ctx || !pkt || !frame || avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("no decoder");
  } else {
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& p : clip.packets) {
      padded.push_back(p);
      padded.back().resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    int pictures = 0;
    for (auto _ : state) {
      for (size_t i = 0; i < padded.size(); ++i) {
        pkt->data = padded[i].data();
        pkt->size = int(clip.packets[i].size());
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) >= 0) {
          ++pictures;
          av_frame_unref(frame);
        }
      }
      avcodec_send_packet(ctx, nullptr);
      while (avcodec_receive_frame(ctx, frame) >= 0) {
        ++pictures;
        av_frame_unref(frame);
      }
      avcodec_flush_buffers(ctx);
    }
    benchmark::DoNotOptimize(pictures);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Ours, 480, 480)->Name("H264OwnDecode480p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 480, 480)->Name("H264OwnDecode480p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 720, 720)->Name("H264OwnDecode720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 720, 720)->Name("H264OwnDecode720p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 1080, 1080)->Name("H264OwnDecode1080p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 1080, 1080)->Name("H264OwnDecode1080p/reference")->Unit(benchmark::kMillisecond);
