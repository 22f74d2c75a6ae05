// The thumbnail generator against libavformat + libavcodec + libswscale doing the same job
// in the same process: open the file, seek to the middle, decode the first picture from
// there, scale it at its display aspect to cover 256x192, crop the middle and write a
// JPEG. One file of each container, and 100 files of mixed containers in turn.
// bench/thumbnail_cli.sh compares the same work as command-line programs (ffmpeg,
// ffmpegthumbnailer) with hyperfine.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/TestData.h"

namespace {

constexpr int kWidth = 256, kHeight = 192;
const char* const kFiles[] = {"thumb_segments.mp4", "thumb_segments.mkv", "thumb_segments.avi",
                              "thumb_segments_wide.mkv"};

// The fixtures, and the generator's banks in a scratch folder (made once per process).
struct SFiles {
  velmora::test::ScratchDir scratch;
  std::vector<std::string> paths;
  bool ok = false;
};

SFiles& Files() {
  static SFiles* files = [] {
    av_log_set_level(AV_LOG_ERROR);  // the JPEG range note of libswscale, once per picture
    auto* f = new SFiles;
    setenv("XDG_DATA_HOME", f->scratch.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", f->scratch.file("cache").c_str(), 1);
    EnsureBenchServices();
    f->ok = velmora::test::PrepareCodecFixtures(std::vector<std::string>(std::begin(kFiles), std::end(kFiles)));
    for (const char* name : kFiles) {
      f->paths.push_back(velmora::test::CodecFixturePath(name));
      f->ok = f->ok && !f->paths.back().empty();
    }
    return f;
  }();
  return *files;
}

// Ours: one request of the generator, the JPEG bytes' length (0 when it made none).
size_t OursThumb(CVelmoraThumbGenerator* generator, const std::string& path) {
  VUString url = UStrFromUtf8(path.c_str());
  VVelmoraFileThumbInfo info = generator->GetFileInfo(url, url);
  if (!info) return 0;
  VVelmoraPicture thumb = info->GetThumb();
  if (!thumb) return 0;
  VVelmoraPictureBuffer bytes = thumb->GetBuffer();
  return bytes ? size_t(bytes->GetSize()) : 0;
}

// The reference: the same steps written on the libraries, the JPEG bytes' length.
size_t ReferenceThumb(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return 0;
  size_t out = 0;
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* picture = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) < 0
                         ? -1
                         : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream >= 0) {
    AVStream* s = format->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder && avcodec_parameters_to_context(decoder, s->codecpar) >= 0 &&
        avcodec_open2(decoder, codec, nullptr) >= 0) {
      if (format->duration > 0) av_seek_frame(format, -1, format->duration / 2, AVSEEK_FLAG_BACKWARD);
      bool got = false;
      while (!got && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
          got = avcodec_receive_frame(decoder, frame) >= 0;
        av_packet_unref(packet);
      }
      if (!got && avcodec_send_packet(decoder, nullptr) >= 0) got = avcodec_receive_frame(decoder, frame) >= 0;
      if (got) {
        // Cover the box at the display aspect, then take the middle.
        AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{1, 1};
        const double shown = double(frame->width) * sar.num / sar.den;
        const double scale = std::max(double(kWidth) / shown, double(kHeight) / frame->height);
        const int sw = std::max(kWidth, int(shown * scale + 0.5) & ~1);
        const int sh = std::max(kHeight, int(frame->height * scale + 0.5) & ~1);
        picture = av_frame_alloc();
        picture->format = AV_PIX_FMT_YUVJ420P;
        picture->width = sw;
        picture->height = sh;
        SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), sw, sh,
                                         AV_PIX_FMT_YUVJ420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws && av_frame_get_buffer(picture, 0) >= 0) {
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, picture->data, picture->linesize);
          const int x = ((sw - kWidth) / 2) & ~1, y = ((sh - kHeight) / 2) & ~1;
          picture->data[0] += y * picture->linesize[0] + x;
          picture->data[1] += y / 2 * picture->linesize[1] + x / 2;
          picture->data[2] += y / 2 * picture->linesize[2] + x / 2;
          picture->width = kWidth;
          picture->height = kHeight;
          const AVCodec* mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
          AVCodecContext* encoder = mjpeg ? avcodec_alloc_context3(mjpeg) : nullptr;
          if (encoder) {
            encoder->width = kWidth;
            encoder->height = kHeight;
            encoder->pix_fmt = AV_PIX_FMT_YUVJ420P;
            encoder->time_base = AVRational{1, 25};
            if (avcodec_open2(encoder, mjpeg, nullptr) >= 0 && avcodec_send_frame(encoder, picture) >= 0 &&
                avcodec_receive_packet(encoder, packet) >= 0) {
              out = size_t(packet->size);
              av_packet_unref(packet);
            }
            avcodec_free_context(&encoder);
          }
        }
        sws_freeContext(sws);
      }
    }
  }
  av_frame_free(&picture);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return out;
}

// Thumbnails of `count` files taken from the fixtures in turn (count 0: the file of
// state.range(0)).
template <bool kOurs>
void Thumbs(benchmark::State& state, int count) {
  SFiles& files = Files();
  if (!files.ok) {
    state.SkipWithError("the fixtures cannot be made");
    return;
  }
  std::vector<std::string> batch;
  if (count == 0)
    batch.push_back(files.paths[size_t(state.range(0))]);
  else
    for (int i = 0; i < count; ++i) batch.push_back(files.paths[size_t(i) % files.paths.size()]);
  Var<CVelmoraThumbGenerator> generator;
  if (kOurs) {
    generator = Var<CVelmoraThumbGenerator>(VelmoraNew<CVelmoraThumbGenerator>());
    if (!generator || generator->SetSize(SSize{kWidth, kHeight}) < 0) {
      state.SkipWithError("no generator");
      return;
    }
  }
  for (auto _ : state) {
    for (const std::string& path : batch) {
      const size_t bytes = kOurs ? OursThumb(generator, path) : ReferenceThumb(path);
      if (bytes == 0) {
        state.SkipWithError(("no thumbnail of " + path).c_str());
        return;
      }
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.SetLabel(count ? std::to_string(count) + " mixed files" : kFiles[state.range(0)]);
}

void OneOurs(benchmark::State& state) { Thumbs<true>(state, 0); }
void OneReference(benchmark::State& state) { Thumbs<false>(state, 0); }
void MixedOurs(benchmark::State& state) { Thumbs<true>(state, BenchSize(100, 8)); }
void MixedReference(benchmark::State& state) { Thumbs<false>(state, BenchSize(100, 8)); }

// The generator works on its own threads: wall time is what a user waits.
BENCHMARK(OneOurs)->Name("thumb_file/ours")->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneReference)->Name("thumb_file/reference")->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MixedOurs)->Name("thumb_mixed/ours")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MixedReference)->Name("thumb_mixed/reference")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
