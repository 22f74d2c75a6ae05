/*
 * Wraps one FFmpeg H.264 context in a handle driven through FFmpeg's send and receive calls.
 * v2av_init264 builds the handle, and each v2av_decodeVideo call sends at most one packet or drain
 * request and takes out at most one picture, whose planes v2av_getPlane then exposes. The draining
 * flag carries the drain from call to call until the decoder reports its end or is flushed.
 */
#include "Engine/Plugins/H264/ffmpegH264Decoder/v2wrap/v2avcodec.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

static_assert(kV2AVInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);
// Equal values let times pass in both directions without translation.
static_assert(kV2AVNoTime == AV_NOPTS_VALUE);

struct SV2AVDecoder {
  const AVCodec* codec;
  AVCodecContext* context;
  AVFrame* picture;
  AVPacket* packet;
  bool draining;    // the drain request was sent; pictures are taken out until the end
  bool hasPicture;  // picture holds the last picture handed out
};

int v2av_init() { return avcodec_find_decoder(AV_CODEC_ID_H264) ? 0 : -1; }

SV2AVDecoder* v2av_init264(const uint8_t* parameterSets, int size) {
  // Zeroed memory makes every pointer null, so v2av_close can release a handle that was only
  // partly built.
  auto* h = static_cast<SV2AVDecoder*>(av_mallocz(sizeof(SV2AVDecoder)));
  if (!h) return nullptr;
  bool ok = false;
  h->codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (h->codec) h->context = avcodec_alloc_context3(h->codec);
  if (h->context) {
    ok = true;
    if (parameterSets && size > 0) {
      // The context owns its extradata (freed with it), padded as FFmpeg reads it.
      h->context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE));
      ok = h->context->extradata != nullptr;
      if (ok) {
        std::memcpy(h->context->extradata, parameterSets, size_t(size));
        h->context->extradata_size = size;
      }
    }
    // The extradata has to be in place by now, because the decoder reads it while opening.
    ok = ok && avcodec_open2(h->context, h->codec, nullptr) >= 0;
  }
  if (ok) {
    h->picture = av_frame_alloc();
    h->packet = av_packet_alloc();
    ok = h->picture && h->packet;
  }
  if (!ok) {
    v2av_close(h);
    return nullptr;
  }
  return h;
}

int v2av_decodeVideo(SV2AVDecoder* h, int* got_picture, SV2AVPicture* picture, const uint8_t* data, int size,
                     int64_t time, int64_t tag) {
  if (got_picture) *got_picture = 0;
  if (!h || !got_picture || !picture || (size > 0 && !data)) return AVERROR(EINVAL);
  // The previous picture ends here even if this call fails, so its planes must have been copied
  // before.
  av_frame_unref(h->picture);
  h->hasPicture = false;

  if (size > 0) {
    // kV2AVReceiveOnly is negative, so it passes both branches and goes straight to the receive
    // call.
    if (h->draining) {
      // A packet in the middle of a drain: the pictures still inside are given up.
      avcodec_flush_buffers(h->context);
      h->draining = false;
    }
    // The packet only borrows the bytes (no buffer reference): FFmpeg copies them.
    h->packet->data = const_cast<uint8_t*>(data);
    h->packet->size = size;
    h->packet->pts = time;
    h->packet->dts = AV_NOPTS_VALUE;
    h->context->reordered_opaque = tag;
    // FFmpeg answers EAGAIN while finished pictures wait to be taken, and that is returned as an
    // error. The caller therefore has to take pictures until none is left before it sends the next
    // packet.
    const int r = avcodec_send_packet(h->context, h->packet);
    av_packet_unref(h->packet);
    if (r < 0) return r;
  } else if (size == 0 && !h->draining) {
    // Set before sending, so the null packet goes out once per drain and later calls with size 0
    // only receive.
    h->draining = true;
    const int r = avcodec_send_packet(h->context, nullptr);
    if (r < 0 && r != AVERROR_EOF) return r;
  }

  const int r = avcodec_receive_frame(h->context, h->picture);
  // The decoder needs more input before it can give a picture; this is success with *got_picture
  // still 0.
  if (r == AVERROR(EAGAIN)) return 0;
  if (r == AVERROR_EOF) {
    // Drained: ready for packets again.
    avcodec_flush_buffers(h->context);
    h->draining = false;
    return 0;
  }
  if (r < 0) return r;

  const AVFrame* f = h->picture;
  picture->width = f->width;
  picture->height = f->height;
  picture->planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
  picture->time = f->best_effort_timestamp;
  picture->tag = f->reordered_opaque;
  picture->aspectNum = f->sample_aspect_ratio.num;
  picture->aspectDen = f->sample_aspect_ratio.den;
  h->hasPicture = true;
  *got_picture = 1;
  return 0;
}

const uint8_t* v2av_getPlane(SV2AVDecoder* h, int index, int* pitch) {
  if (pitch) *pitch = 0;
  if (!h || !h->hasPicture || index < 0 || index > 2) return nullptr;
  if (pitch) *pitch = h->picture->linesize[index];
  return h->picture->data[index];
}

void v2av_flushBuffers(SV2AVDecoder* h) {
  if (!h) return;
  // The picture is dropped as well, so v2av_getPlane returns null until another one is decoded.
  av_frame_unref(h->picture);
  h->hasPicture = false;
  avcodec_flush_buffers(h->context);
  h->draining = false;
}

void v2av_close(SV2AVDecoder* h) {
  if (!h) return;
  // FFmpeg's free functions accept null pointers, so this also serves a handle whose opening
  // failed halfway.
  av_frame_free(&h->picture);
  av_packet_free(&h->packet);
  avcodec_free_context(&h->context);
  av_free(h);
}
