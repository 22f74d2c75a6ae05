// The H.264 module over FFmpeg against bare libavcodec on the same samples: one second of
// 1280x720 main-profile video with B pictures (made once with libx264 through
// libavcodec). Ours: every sample through CH264Decoder2 as 'AVC1' (rewritten to start
// codes, decoded, each picture copied into a lent buffer and sent), then a flush that
// drains it. Reference: the same start-code packets into avcodec_send_packet /
// avcodec_receive_frame, the pictures left where the decoder put them. Both decode on
// one thread; the ratio is the module's cost over the decoder's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "bench/support/BenchServices.h"
#include "bench/support/X264Clip.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 25;

struct Clip {
  std::vector<std::vector<uint8_t>> annexB;    // packets as libx264 wrote them
  std::vector<std::vector<uint8_t>> prefixed;  // the same with 4-byte NAL lengths
  std::vector<bool> key;
  std::vector<uint8_t> sps, pps;
  bool ok = false;
};

std::vector<uint8_t> ToLengthPrefixed(const std::vector<uint8_t>& in, Clip* clip) {
  std::vector<uint8_t> out;
  size_t i = 0;
  auto next = [&](size_t from) {
    for (size_t k = from; k + 3 <= in.size(); ++k)
      if (in[k] == 0 && in[k + 1] == 0 && in[k + 2] == 1) return k;
    return in.size();
  };
  i = next(0);
  while (i < in.size()) {
    const size_t start = i + 3;
    size_t end = next(start);
    const size_t following = end;
    while (end > start && in[end - 1] == 0) --end;
    const std::vector<uint8_t> unit(in.begin() + long(start), in.begin() + long(end));
    const int type = unit.empty() ? 0 : unit[0] & 0x1F;
    if (type == 7 && clip->sps.empty()) clip->sps = unit;
    if (type == 8 && clip->pps.empty()) clip->pps = unit;
    if (type != 7 && type != 8 && !unit.empty()) {
      for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(unit.size() >> s));
      out.insert(out.end(), unit.begin(), unit.end());
    }
    i = following;
  }
  return out;
}

const Clip& TheClip() {
  static const Clip clip = [] {
    Clip c;
    const auto packets = EncodeX264Clip(kWidth, kHeight, kFrames, "", [](AVFrame* frame, int n) {
      // Moving diagonal bands with a little texture.
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          frame->data[0][y * frame->linesize[0] + x] = uint8_t((x + 2 * y + 6 * n) ^ ((x * y) >> 7));
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
          frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + ((x - 3 * n) & 63));
          frame->data[2][y * frame->linesize[2] + x] = uint8_t(128 - ((y + 2 * n) & 63));
        }
    });
    for (const X264Packet& p : packets) {
      c.annexB.push_back(p.bytes);
      c.key.push_back(p.key);
    }
    for (const auto& p : c.annexB) c.prefixed.push_back(ToLengthPrefixed(p, &c));
    c.ok = c.annexB.size() == size_t(kFrames) && !c.sps.empty() && !c.pps.empty();
    return c;
  }();
  return clip;
}

// Takes every picture and looks at nothing.
class NullDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int, int64_t, uint32_t) override {
    pictures += data != nullptr;
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int pictures = 0;
};

void BM_Module(benchmark::State& state) {
  EnsureBenchServices();
  const Clip& clip = TheClip();
  if (!clip.ok) {
    state.SkipWithError("no libx264 encoder to make the clip");
    return;
  }
  Var<CH264Decoder2> codec = VelmoraNew<CH264Decoder2>();
  Var<NullDest> dest = VelmoraNew<NullDest>();
  VVelmoraMediaType type = CH264Ops::BuildMediaType(VelmoraFourCC("AVC1"), clip.sps.data(), int(clip.sps.size()),
                                                    clip.pps.data(), int(clip.pps.size()));
  codec->SetDestMedia(dest);
  if (!type || codec->SetMediaType(type) < 0) {
    state.SkipWithError("type refused");
    return;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < clip.prefixed.size(); ++i) {
      auto& s = clip.prefixed[i];
      codec->SendSample(const_cast<uint8_t*>(s.data()), int(s.size()), int64_t(i) * 400000,
                        clip.key[i] ? velmora::kSampleKeyFrame : 0);
    }
    codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
  }
  // Each round withholds its first picture (the gate).
  if (dest->pictures < int(state.iterations()) * (kFrames - 1)) state.SkipWithError("pictures missing");
  state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_Module)->Name("H264Decode720p/ours")->Unit(benchmark::kMillisecond);

void BM_Libavcodec(benchmark::State& state) {
  const Clip& clip = TheClip();
  if (!clip.ok) {
    state.SkipWithError("no libx264 encoder to make the clip");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (!ctx || !pkt || !frame || avcodec_open2(ctx, codec, nullptr) < 0) {
    state.SkipWithError("no decoder");
  } else {
    std::vector<std::vector<uint8_t>> padded;
    for (const auto& p : clip.annexB) {
      padded.push_back(p);
      padded.back().resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    int pictures = 0;
    for (auto _ : state) {
      for (size_t i = 0; i < padded.size(); ++i) {
        pkt->data = padded[i].data();
        pkt->size = int(clip.annexB[i].size());
        pkt->pts = int64_t(i);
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
BENCHMARK(BM_Libavcodec)->Name("H264Decode720p/reference")->Unit(benchmark::kMillisecond);

}  // namespace
