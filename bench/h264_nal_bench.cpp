// Length-prefixed H.264 samples to Annex B: CH264Ops::AVC1SampleToNALU against
// libavcodec's h264_mp4toannexb bitstream filter on the same 2 seconds of 1080p-sized
// samples (a 250 KB key picture every 25, 30-60 KB pictures between, each picture of one
// SEI or none and four slices), 4-byte lengths. The reference is driven the way a
// player drives it: one packet in, one out, per sample.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
}

#include "Engine/Plugins/MPEGCommon/H264Ops.h"

namespace {

struct Sample {
  std::vector<uint8_t> bytes;
  bool key;
};

void AddUnit(std::vector<uint8_t>& s, uint8_t header, size_t size, std::mt19937& rng) {
  for (int i = 3; i >= 0; --i) s.push_back(uint8_t(size >> (8 * i)));
  s.push_back(header);
  for (size_t i = 1; i < size; ++i) s.push_back(uint8_t(rng() | 1));
}

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = [] {
    std::mt19937 rng(7);
    std::vector<Sample> out;
    for (int i = 0; i < 50; ++i) {
      Sample s;
      s.key = i % 25 == 0;
      if (s.key) AddUnit(s.bytes, 0x06, 40, rng);
      const size_t picture = s.key ? 250000 : 30000 + rng() % 30000;
      for (int slice = 0; slice < 4; ++slice) AddUnit(s.bytes, s.key ? 0x65 : 0x41, picture / 4, rng);
      out.push_back(std::move(s));
    }
    return out;
  }();
  return samples;
}

int64_t TotalBytes() {
  int64_t n = 0;
  for (const Sample& s : Samples()) n += int64_t(s.bytes.size());
  return n;
}

void BM_Ours(benchmark::State& state) {
  Samples();
  std::vector<uint8_t> out(300000);
  for (auto _ : state) {
    for (const Sample& s : Samples()) {
      const int n = CH264Ops::AVC1SampleToNALU(out.data(), s.bytes.data(), int(s.bytes.size()));
      benchmark::DoNotOptimize(n);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes());
}
BENCHMARK(BM_Ours)->Name("AVC1SampleToAnnexB/ours")->Unit(benchmark::kMicrosecond);

void BM_Reference(benchmark::State& state) {
  // An avcC with a small SPS and PPS, 4-byte lengths.
  static const uint8_t avcc[] = {0x01, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0x00, 0x0A, 0x67, 0x64, 0x00, 0x28,
                                 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0x01, 0x00, 0x04, 0x68, 0xEB, 0xE3, 0xCB};
  Samples();
  const AVBitStreamFilter* filter = av_bsf_get_by_name("h264_mp4toannexb");
  AVBSFContext* bsf = nullptr;
  if (!filter || av_bsf_alloc(filter, &bsf) < 0) {
    state.SkipWithError("no filter");
    return;
  }
  bsf->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
  bsf->par_in->codec_id = AV_CODEC_ID_H264;
  bsf->par_in->extradata = static_cast<uint8_t*>(av_mallocz(sizeof avcc + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(bsf->par_in->extradata, avcc, sizeof avcc);
  bsf->par_in->extradata_size = int(sizeof avcc);
  if (av_bsf_init(bsf) < 0) {
    state.SkipWithError("filter init failed");
    av_bsf_free(&bsf);
    return;
  }
  AVPacket* pkt = av_packet_alloc();
  for (auto _ : state) {
    for (const Sample& s : Samples()) {
      av_new_packet(pkt, int(s.bytes.size()));
      std::memcpy(pkt->data, s.bytes.data(), s.bytes.size());
      if (s.key) pkt->flags |= AV_PKT_FLAG_KEY;
      av_bsf_send_packet(bsf, pkt);
      while (av_bsf_receive_packet(bsf, pkt) >= 0) {
        benchmark::DoNotOptimize(pkt->data);
        av_packet_unref(pkt);
      }
    }
  }
  av_packet_free(&pkt);
  av_bsf_free(&bsf);
  state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes());
}
BENCHMARK(BM_Reference)->Name("AVC1SampleToAnnexB/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
