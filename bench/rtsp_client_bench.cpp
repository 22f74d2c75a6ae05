// The RTSP module against libavformat's RTSP demuxer, both receiving one 1080p H.264 + AAC
// clip from the GStreamer RTSP server on loopback (RTP interleaved on TCP) in the same run:
// the primary figure is processor time per received clip (the ratio line); the "frames/s"
// counter is what each delivered per second of processor time (ours: the X chunks, one
// per H.264 NAL unit or AAC frame; the reference: access units and AAC frames) and
// "first_frame_ms" the
// time from the end of the connection set-up to the first frame (the latency each adds on
// top of the server's pacing). Ours runs the module's header and data steps into a
// destination that only counts the X bytes; the reference reads packets with
// av_read_frame.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/RTSPStreaming/RTSPStreaming.h"
#include "bench/support/BenchServices.h"
#include "tests/support/RtspServerPeer.h"

namespace {

constexpr const char* kClip = "bench_1080p_avc_aac.mp4";
constexpr int kQuietMs = 700;  // the clip has ended when nothing came for this long

// The server, started once; empty URL when it cannot run.
const std::string& ClipUrl() {
  static std::unique_ptr<velmora::test::RtspServerPeer> server;
  static const std::string url = [] {
    // The interleaved repetitions take longer than the server's default minute.
    server = std::make_unique<velmora::test::RtspServerPeer>(
        std::vector<velmora::test::RtspMount>{{"/hd", "h264+aac-generic", kClip}},
        std::vector<std::string>{"--max-seconds", "900"});
    return server->Ok() ? server->Url("/hd") : std::string();
  }();
  return url;
}

// Counts the X bytes and the chunks the muxer writes.
class CountingStream : public CImplements1<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, CVelmoraObject> {
 public:
  int WriteData(const void*, int size) override {
    bytes += size;
    ++writes;
    return 0;
  }
  int64_t bytes = 0;
  int64_t writes = 0;
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_RtspClip_Ours(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& url = ClipUrl();
  if (url.empty()) {
    state.SkipWithError("the GStreamer RTSP server did not start");
    return;
  }
  int64_t frames = 0;
  double firstMs = 0;
  for (auto _ : state) {
    Var<CRTSPStreaming> module(VelmoraNew<CRTSPStreaming>());
    Var<CountingStream> dest(VelmoraNew<CountingStream>());
    if (module->SetSource(nullptr, UStrFromUtf8(url.c_str())) < 0 || module->SetDestStream(dest.get()) < 0 ||
        module->Connect() < 0 || module->Process(eStreamingHeaderStep) != velmora::kStreamingHeaderDone) {
      state.SkipWithError("the module did not connect");
      return;
    }
    const int64_t header = dest->writes;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    bool first = true;
    for (;;) {
      const int r = module->Process(eStreamingDataStep);
      const auto now = std::chrono::steady_clock::now();
      if (r == velmora::kStreamingData) {
        last = now;
        if (first && dest->writes > header) {
          first = false;
          firstMs += Ms(now - start);
        }
      }
      if (r < 0 || r == velmora::kStreamingEnd || Ms(now - last) > kQuietMs) break;
      if (r == velmora::kStreamingIdle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frames += dest->writes - header;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["first_frame_ms"] = firstMs / double(state.iterations());
}

void BM_RtspClip_Reference(benchmark::State& state) {
  const std::string& url = ClipUrl();
  if (url.empty()) {
    state.SkipWithError("the GStreamer RTSP server did not start");
    return;
  }
  int64_t frames = 0;
  double firstMs = 0;
  for (auto _ : state) {
    AVFormatContext* ctx = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "timeout", "2000000", 0);
    const int opened = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
      state.SkipWithError("libavformat did not connect");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    AVPacket* packet = av_packet_alloc();
    bool first = true;
    // Ends with the server's BYE or its time-out after the clip.
    while (av_read_frame(ctx, packet) >= 0) {
      if (first) {
        first = false;
        firstMs += Ms(std::chrono::steady_clock::now() - start);
      }
      ++frames;
      av_packet_unref(packet);
      if (Ms(std::chrono::steady_clock::now() - start) > 20000) break;
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["first_frame_ms"] = firstMs / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_RtspClip_Ours)->Name("rtsp_1080p_clip/ours")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RtspClip_Reference)->Name("rtsp_1080p_clip/reference")->Unit(benchmark::kMillisecond)->Iterations(3);
