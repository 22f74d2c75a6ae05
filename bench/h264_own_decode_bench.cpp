// The engine's own H.264 decoder core against libavcodec on the same CAVLC streams, at
// 480p, 720p and 1080p: ten pictures of main-profile video with B pictures (made once with
// libx264 through libavcodec: CAVLC, no weighted P prediction, one slice; the
// picture is kept simple enough for a 1080p key slice to fit the decoder's 256 KiB unit). Ours: every
// packet through h264_dec_data / h264_dec_processing into buffers from a small reused
// pool, then a flush. Reference: avcodec_send_packet / avcodec_receive_frame. Both on one
// thread; items are pictures.
//
// The case to quote is H264OwnDecodeGrain720p: two seconds of a textured scene panning
// under a crossing object and moving grain, CAVLC with two B pictures in a row (implicit
// weighted bi-prediction, libx264's default for them) at 4 Mbit/s, which like camera
// footage codes coefficients and varied motion in every picture (smoke runs leave it
// out). The test-picture clips above it code little, so their ratios weigh picture
// handling more than decoding.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "bench/support/BenchMain.h"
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

constexpr int kGrainFrames = 50;

// The grain clip: a value-noise texture (random levels every 16 and every 4 samples,
// blended bilinearly) seen through a window that pans 3 samples right and 1 down a
// picture, a disc of the same texture moving the other way, and new grain of +-8 in
// every picture.
Clip MakeGrainClip() {
  Clip c;
  constexpr int kW = 1280, kH = 720, kTexW = 1536, kTexH = 1024;
  std::vector<uint8_t> tex(size_t(kTexW) * kTexH);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  auto lattice = [&](int cell, int amp) {
    const int gw = kTexW / cell + 2, gh = kTexH / cell + 2;
    std::vector<int> g(size_t(gw) * gh);
    for (int& v : g) v = int(next() % unsigned(2 * amp + 1)) - amp;
    return [g, gw, cell](int x, int y) {
      const int gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
      const int a = g[gy * gw + gx], b = g[gy * gw + gx + 1], c = g[(gy + 1) * gw + gx], d = g[(gy + 1) * gw + gx + 1];
      return ((a * (cell - fx) + b * fx) * (cell - fy) + (c * (cell - fx) + d * fx) * fy) / (cell * cell);
    };
  };
  const auto coarse = lattice(16, 90), fine = lattice(4, 25);
  for (int y = 0; y < kTexH; ++y)
    for (int x = 0; x < kTexW; ++x)
      tex[size_t(y) * kTexW + x] = uint8_t(std::clamp(128 + coarse(x, y) + fine(x, y), 16, 235));
  const auto packets = EncodeX264Clip(kW, kH, kGrainFrames, "cabac=0:weightp=0:slices=1:bitrate=4000:vbv-maxrate=4000:vbv-bufsize=1500",
                                      [&](AVFrame* frame, int n) {
    const int ox = 3 * n, oy = n, cx = 900 - 9 * n, cy = 200 + 5 * n;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < kW; ++x) {
        const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 150 * 150;
        const int v = disc ? tex[size_t(y + 200) * kTexW + (x + 200 - 4 * n)] : tex[size_t(y + oy) * kTexW + x + ox];
        row[x] = uint8_t(std::clamp(v + int(next() % 17) - 8, 0, 255));
      }
    }
    for (int y = 0; y < kH / 2; ++y)
      for (int x = 0; x < kW / 2; ++x) {
        const int t = tex[size_t(2 * y + oy) * kTexW + 2 * x + ox];
        frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + (t - 128) / 3 + int(next() % 5) - 2);
        frame->data[2][y * frame->linesize[2] + x] = uint8_t(128 - (t - 128) / 4 + int(next() % 5) - 2);
      }
  });
  for (const X264Packet& p : packets) c.packets.push_back(p.bytes);
  c.ok = c.packets.size() == size_t(kGrainFrames);
  return c;
}

// height 0: the grain clip.
const Clip& TheClip(int height) {
  if (height == 0) {
    static const Clip grain = MakeGrainClip();
    return grain;
  }
  static const Clip c480 = MakeClip(640, 480), c720 = MakeClip(1280, 720), c1080 = MakeClip(1920, 1080);
  return height == 480 ? c480 : height == 720 ? c720 : c1080;
}

int FramesOf(int height) { return height == 0 ? kGrainFrames : kFrames; }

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
  if (pool.pictures < int(state.iterations()) * FramesOf(height)) state.SkipWithError("pictures missing");
  state.SetItemsProcessed(int64_t(state.iterations()) * FramesOf(height));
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
    state.SetItemsProcessed(int64_t(state.iterations()) * FramesOf(height));
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

}  // namespace

// Smoke runs leave the grain clip out (making it is the largest part of their time).
const bool kGrainRegistered = [] {
  if (BenchSmoke()) return false;
  benchmark::RegisterBenchmark("H264OwnDecodeGrain720p/ours", BM_Ours, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("H264OwnDecodeGrain720p/reference", BM_Libavcodec, 0)->Unit(benchmark::kMillisecond);
  return true;
}();
BENCHMARK_CAPTURE(BM_Ours, 480, 480)->Name("H264OwnDecode480p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 480, 480)->Name("H264OwnDecode480p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 720, 720)->Name("H264OwnDecode720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 720, 720)->Name("H264OwnDecode720p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, 1080, 1080)->Name("H264OwnDecode1080p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libavcodec, 1080, 1080)->Name("H264OwnDecode1080p/reference")->Unit(benchmark::kMillisecond);
