/*
 * Copies media files into plain vectors through libavformat, then replays those copies through
 * libavcodec, so filtering and decoding need no open file. The track readers share one packet
 * loop; their result feeds the Annex B filter and the decoder, which rebuild libav packets from
 * the stored bytes. Decoding also routes libav's log into a per-packet list by way of three
 * globals under one mutex. The log field lookup and the pixel repacking stand alone. Results are
 * appended to the caller's vectors, so pass empty ones.
 */
#include "tests/support/AvTestKit.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace velmora::test {

namespace {

// Guards g_pending and g_lines, which the log callback and the decode loop both touch.
std::mutex g_logMutex;
// Text after the last newline, kept between callbacks because libav may build one line from
// several log calls.
std::string g_pending;
// Borrowed pointer to the current packet's list in AvDecodeTrack; while it is null, finished lines
// are dropped.
std::vector<std::string>* g_lines = nullptr;

void LogCallback(void* avcl, int level, const char* fmt, va_list args) {
  // libav hands a custom callback every message whatever the log level, so the filtering has to
  // happen here.
  if (level > AV_LOG_DEBUG) return;
  char text[1024];
  // Starting from 0 on each call keeps libav's "[codec @ address]" prefix out of the text.
  int prefix = 0;
  av_log_format_line2(avcl, level, fmt, args, text, sizeof(text), &prefix);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_pending += text;
  size_t end;
  // With "qp:4 " pending, a call bringing "fc:1\nI" stores "qp:4 fc:1" and leaves "I" for the next
  // call.
  while ((end = g_pending.find('\n')) != std::string::npos) {
    if (g_lines) g_lines->push_back(g_pending.substr(0, end));
    g_pending.erase(0, end + 1);
  }
}

// Drops the decoder's row padding: at width 6 and stride 32, row 2 is read from byte 64 and
// written at byte 12.
void CopyPlane(std::vector<uint8_t>& out, const uint8_t* src, int stride, int width, int height) {
  out.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) std::memcpy(out.data() + size_t(y) * width, src + size_t(y) * stride, width);
}

}  // namespace

namespace {

// Every packet of stream `index` in file order.
void ReadPackets(AVFormatContext* fmt, int index, std::vector<AvPacketData>* packets) {
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    // Empty packets are left out here, while AvReadFile lists them, so the two counts can differ.
    if (pkt->stream_index == index && pkt->size > 0) {
      AvPacketData p;
      p.data.assign(pkt->data, pkt->data + pkt->size);
      p.pts = pkt->pts;
      p.dts = pkt->dts;
      p.pos = pkt->pos;
      p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      packets->push_back(std::move(p));
    }
    // Needed for packets of other streams too: the one AVPacket is reused, and each read hands it
    // a new buffer reference.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
}

}  // namespace

bool AvReadVideoTrack(const std::string& path, AvVideoTrack* track) {
  AVFormatContext* fmt = nullptr;
  // On failure avformat_open_input frees the context itself, so there is nothing to close.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    // libavformat picks the stream it rates best, which need not be the one with the lowest index.
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
      const AVStream* st = fmt->streams[index];
      const AVCodecParameters* par = st->codecpar;
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      // A missing decoder only leaves the name empty; the packets are still read and the call
      // succeeds.
      track->codecName = codec ? codec->name : "";
      track->codecId = par->codec_id;
      track->codecTag = par->codec_tag;
      track->width = par->width;
      track->height = par->height;
      track->timeBaseNum = st->time_base.num;
      track->timeBaseDen = st->time_base.den;
      track->extradata.assign(par->extradata, par->extradata + par->extradata_size);
      ReadPackets(fmt, index, &track->packets);
      ok = true;
    }
  }
  avformat_close_input(&fmt);
  return ok;
}

bool AvReadAudioTrack(const std::string& path, AvAudioTrack* track) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index >= 0) {
      const AVStream* st = fmt->streams[index];
      const AVCodecParameters* par = st->codecpar;
      // Names the codec id, not a decoder, so it works without one and gives "mp3" where the
      // decoder may be called "mp3float".
      track->codecName = avcodec_get_name(par->codec_id);
      track->sampleRate = par->sample_rate;
      track->channels = par->ch_layout.nb_channels;
      track->timeBaseNum = st->time_base.num;
      track->timeBaseDen = st->time_base.den;
      track->extradata.assign(par->extradata, par->extradata + par->extradata_size);
      ReadPackets(fmt, index, &track->packets);
      ok = true;
    }
  }
  avformat_close_input(&fmt);
  return ok;
}

bool AvReadFile(const std::string& path, AvFileInfo* file) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  for (unsigned i = 0; ok && i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    const AVCodecParameters* par = st->codecpar;
    AvStreamInfo s;
    const char* type = av_get_media_type_string(par->codec_type);
    s.type = type ? type : "";
    s.codecName = avcodec_get_name(par->codec_id);
    s.codecTag = par->codec_tag;
    s.timeBaseNum = st->time_base.num;
    s.timeBaseDen = st->time_base.den;
    s.duration = st->duration;
    s.width = par->width;
    s.height = par->height;
    s.channels = par->ch_layout.nb_channels;
    s.sampleRate = par->sample_rate;
    s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    // Pushed in index order, so a packet's stream number indexes this vector if it began empty.
    file->streams.push_back(std::move(s));
  }
  AVPacket* pkt = av_packet_alloc();
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    AvPacketInfo p;
    p.stream = pkt->stream_index;
    p.pts = pkt->pts;
    p.dts = pkt->dts;
    p.pos = pkt->pos;
    p.size = pkt->size;
    p.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    file->packets.push_back(p);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return ok;
}

bool AvMp4ToAnnexB(const AvVideoTrack& track, std::vector<std::vector<uint8_t>>* out) {
  const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
  AVBSFContext* bsf = nullptr;
  if (!filter || av_bsf_alloc(filter, &bsf) < 0) return false;
  bsf->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
  bsf->par_in->codec_id = AVCodecID(track.codecId);
  // Must come from libav's allocator, since av_bsf_free releases it; the zeroed padding is what
  // libav's parsers may read past the end.
  bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(track.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(bsf->par_in->extradata, track.extradata.data(), track.extradata.size());
  bsf->par_in->extradata_size = int(track.extradata.size());
  bool ok = av_bsf_init(bsf) >= 0;
  AVPacket* pkt = av_packet_alloc();
  for (size_t i = 0; ok && i < track.packets.size(); ++i) {
    const AvPacketData& p = track.packets[i];
    // Sending moves the buffer into the filter and leaves pkt blank, so the same packet can then
    // receive the output.
    av_new_packet(pkt, int(p.data.size()));
    std::memcpy(pkt->data, p.data.data(), p.data.size());
    if (p.key) pkt->flags |= AV_PKT_FLAG_KEY;
    ok = av_bsf_send_packet(bsf, pkt) >= 0;
    std::vector<uint8_t> bytes;
    while (ok && av_bsf_receive_packet(bsf, pkt) >= 0) {
      bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
    // Runs even when the filter yields nothing, keeping out aligned with the input; a failed send
    // adds an empty entry and ends the loop.
    out->push_back(std::move(bytes));
  }
  av_packet_free(&pkt);
  av_bsf_free(&bsf);
  return ok;
}

// True means the decoder opened: errors on single packets are not reported, and show only as
// absent pictures or in the log.
bool AvDecodeTrack(const AvVideoTrack& track, AvDecodeResult* result, bool keepPlanes, int skipLoopFilter) {
  const AVCodec* codec = avcodec_find_decoder(AVCodecID(track.codecId));
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Without frame threads a packet's header lines are logged during its own send and drain, not
  // during a later one's.
  ctx->thread_count = 1;
  ctx->debug = FF_DEBUG_PICT_INFO;
  ctx->skip_loop_filter = AVDiscard(skipLoopFilter);
  ctx->width = track.width;
  ctx->height = track.height;
  ctx->codec_tag = track.codecTag;
  if (!track.extradata.empty()) {
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(track.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, track.extradata.data(), track.extradata.size());
    ctx->extradata_size = int(track.extradata.size());
  }
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  // Taken over only after a successful open, so the early returns have nothing to restore and
  // messages from opening are not captured.
  int oldLevel = av_log_get_level();
  av_log_set_level(AV_LOG_DEBUG);
  av_log_set_callback(LogCallback);

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&]() {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      AvPicture pic;
      pic.width = frame->width;
      pic.height = frame->height;
      pic.pictType = av_get_picture_type_char(frame->pict_type);
      pic.pts = frame->pts;
      if (keepPlanes) {
        CopyPlane(pic.y, frame->data[0], frame->linesize[0], frame->width, frame->height);
        // Chroma sizes round up: a picture 175 wide has 88 chroma columns. The copy assumes 8-bit
        // 4:2:0 planes.
        CopyPlane(pic.u, frame->data[1], frame->linesize[1], (frame->width + 1) / 2, (frame->height + 1) / 2);
        CopyPlane(pic.v, frame->data[2], frame->linesize[2], (frame->width + 1) / 2, (frame->height + 1) / 2);
      }
      result->pictures.push_back(std::move(pic));
      av_frame_unref(frame);
    }
  };
  for (const AvPacketData& p : track.packets) {
    std::vector<std::string> lines;
    {
      // Held only while the pointer changes; keeping it during decoding would deadlock, because
      // LogCallback takes the same mutex.
      std::lock_guard<std::mutex> lock(g_logMutex);
      g_lines = &lines;
    }
    av_new_packet(pkt, int(p.data.size()));
    std::memcpy(pkt->data, p.data.data(), p.data.size());
    pkt->pts = p.pts;
    pkt->dts = p.dts;
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    drain();
    {
      std::lock_guard<std::mutex> lock(g_logMutex);
      // Detached before lines is moved and destroyed, so a late message cannot write through a
      // stale pointer.
      g_lines = nullptr;
    }
    result->logPerPacket.push_back(std::move(lines));
  }
  // A null packet starts draining, which releases pictures held back for reordering; g_lines is
  // null by now, so nothing logged here is kept.
  avcodec_send_packet(ctx, nullptr);
  drain();
  // Read after decoding because the stream's own headers may have replaced the container's values
  // set above.
  result->codedWidth = ctx->width;
  result->codedHeight = ctx->height;
  result->framerateNum = ctx->framerate.num;
  result->framerateDen = ctx->framerate.den;

  // Installs libav's default callback, not whichever one was active before the decode.
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(oldLevel);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return true;
}

std::string AvLogField(const std::string& line, const std::string& key) {
  size_t at = 0;
  const std::string needle = key + ":";
  while ((at = line.find(needle, at)) != std::string::npos) {
    // Accepts a key only at the start of a field: in "fqp:3 qp:4" the key "qp" skips the match at
    // 1, after 'f', and takes the one at 6, giving "4".
    if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ']') {
      size_t start = at + needle.size(), end = line.find(' ', start);
      return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at += needle.size();
  }
  return std::string();
}

bool AvSwscaleI420ToUYVY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yPitch, int uvPitch, int width,
                         int height, uint8_t* out, int outStride) {
  SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_UYVY422, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  if (!sws) return false;
  // libswscale takes arrays of up to four planes; packed UYVY output uses just the first
  // destination entry.
  const uint8_t* const src[4] = {y, u, v, nullptr};
  const int srcStride[4] = {yPitch, uvPitch, uvPitch, 0};
  uint8_t* const dst[4] = {out, nullptr, nullptr, nullptr};
  const int dstStride[4] = {outStride, 0, 0, 0};
  const int rows = sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
  sws_freeContext(sws);
  // sws_scale returns the rows written, or a negative error, so anything but the full height
  // counts as failure.
  return rows == height;
}

}  // namespace velmora::test
