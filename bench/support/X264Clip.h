// Clips made once with libx264 through libavcodec for the H.264 benches: YUV 4:2:0
// frames painted by the caller, encoded main-profile with two B pictures between
// references and a key picture every 25, on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

struct X264Packet {
  std::vector<uint8_t> bytes;  // Annex B, as the encoder wrote it
  bool key = false;
};

// paint(frame, n) fills the n-th frame's three planes. x264Params are extra encoder
// settings ("" for none). Empty when libx264 is missing.
inline std::vector<X264Packet> EncodeX264Clip(int width, int height, int frames, const char* x264Params,
                                              const std::function<void(AVFrame*, int)>& paint) {
  std::vector<X264Packet> packets;
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* ctx = encoder ? avcodec_alloc_context3(encoder) : nullptr;
  if (!ctx) return packets;
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->gop_size = 25;
  ctx->max_b_frames = 2;
  ctx->thread_count = 1;
  av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  av_opt_set(ctx->priv_data, "profile", "main", 0);
  if (x264Params && *x264Params) av_opt_set(ctx->priv_data, "x264-params", x264Params, 0);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (avcodec_open2(ctx, encoder, nullptr) >= 0 && frame && pkt) {
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    auto take = [&] {
      while (avcodec_receive_packet(ctx, pkt) >= 0) {
        packets.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(pkt);
      }
    };
    for (int n = 0; n < frames; ++n) {
      av_frame_make_writable(frame);
      paint(frame, n);
      frame->pts = n;
      avcodec_send_frame(ctx, frame);
      take();
    }
    avcodec_send_frame(ctx, nullptr);
    take();
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return packets;
}
