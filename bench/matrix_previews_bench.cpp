// The matrix page's load: nine live channel previews (the engine's preview items through
// the preview manager, light decoding, as the grid runs them) playing for 20 seconds
// from nine paced xttp servers on loopback (tools/testpeers/xttp_server.py serving the
// test TV service's channels), against libavcodec decoding the same nine H.264 streams
// on nine threads for the same 20 seconds of pictures (the decode floor: what any player
// must spend). The figure is the processor time of the whole process over the run
// (manual time); counter pictures_per_s: pictures the previews published (25 a second
// each at most).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/Common/VelmoraImplements.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"

namespace {

constexpr int kPreviews = 9;
constexpr int kChannels = 5;  // the test service's live channels, repeated
constexpr int kContentSeconds = 12;
constexpr int kFps = 25;
const char* const kNames[] = {"TV One", "TV Two", "TV Three", "TV Four", "TV Five"};

int RunSeconds() { return BenchSize(20, 2); }

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Channel n's X file and its video alone, made by the test service's media script.
std::string ChannelFile(int n, const char* kind) {
  const std::string out = velmora::bench::BenchScratchFile(std::string(kind) + std::to_string(n));
  const std::string cmd = "/usr/bin/python3 '" + velmora::test::SourceTreePath("tools/testpeers/tv_media.py") + "' " +
                          kind + " '" + kNames[n - 1] + "' " + std::to_string(n) + " '" + out + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? out : std::string();
}

// Nine paced servers (each at its file's real-time rate), started once.
std::vector<std::string> PreviewUrls() {
  static std::vector<std::unique_ptr<velmora::test::PeerProcess>> servers;
  static std::vector<std::string> urls;
  if (!urls.empty()) return urls;
  std::vector<std::string> files;
  for (int n = 1; n <= kChannels; ++n) files.push_back(ChannelFile(n, "channel"));
  for (int i = 0; i < kPreviews; ++i) {
    const std::string& file = files[size_t(i % kChannels)];
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const long long bytes = in ? static_cast<long long>(in.tellg()) : 0;
    if (bytes <= 0) return {};
    auto peer = std::make_unique<velmora::test::PeerProcess>(
        "xttp_server.py", std::vector<std::string>{"--file", file, "--live", "--max-seconds", "600", "--rate",
                                                   std::to_string(bytes / kContentSeconds + 1)});
    const std::string line = peer->ReadLine();
    if (line.rfind("PORT ", 0) != 0) return {};
    urls.push_back("xttpo://127.0.0.1:" + line.substr(5) + "/preview");
    servers.push_back(std::move(peer));
  }
  return urls;
}

// Where the previews paint: counts the pictures.
class CountingBank : public CImplements1<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>,
                                         CSimpleVelmoraObject> {
 public:
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return ++pictures, 0; }
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return -1; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return -1; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return VVelmoraObject(); }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return -1; }
  std::atomic<int64_t> pictures{0};
};

// The main thread's queue: the manager's repaint events wait here for the bench loop.
class Queue : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CSimpleVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.emplace_back(e);
    return 0;
  }
  std::vector<VVelmoraEvent> Take() {
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_events, {});
  }

 private:
  std::mutex m_lock;
  std::vector<VVelmoraEvent> m_events;
};

void OursMatrix(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<std::string> urls = PreviewUrls();
  if (urls.size() != size_t(kPreviews)) return state.SkipWithError("the channels or their servers did not start");
  int64_t pictures = 0;
  for (auto _ : state) {
    Var<Queue> queue(VelmoraNew<Queue>());
    Var<CountingBank> bank(VelmoraNew<CountingBank>());
    VVelmoraMobilePreviewManager manager(VelmoraCreate);
    if (!manager) return state.SkipWithError("no preview manager");
    manager->SetEventDispatcher(queue.get());
    std::vector<VVelmoraMobilePreviewItem> items;
    const double cpu = ProcessCpuSeconds();
    for (int i = 0; i < kPreviews; ++i) {
      items.push_back(manager->CreatePreviewItem());
      items.back()->Start(UStrFromUtf8(urls[size_t(i)].c_str()), nullptr,
                          UStrFromUtf8(("thumbnail-main." + std::to_string(i) + ".image").c_str()), bank.get(), true);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(RunSeconds());
    while (std::chrono::steady_clock::now() < end) {
      for (const VVelmoraEvent& e : queue->Take()) manager->SendEvent(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& item : items) item->PreStop();
    for (auto& item : items) manager->RemovePreviewItem(item);
    state.SetIterationTime(ProcessCpuSeconds() - cpu);
    for (const VVelmoraEvent& e : queue->Take()) manager->SendEvent(e);
    manager->SetEventDispatcher(nullptr);
    pictures += bank->pictures.load();
  }
  state.counters["pictures_per_s"] =
      double(pictures) / double(std::max<int64_t>(1, int64_t(state.iterations()) * RunSeconds()));
}

// libavcodec decoding one channel's H.264 (one thread) for frames pictures, the stream
// looped as the live server loops it.
void DecodeFrames(const std::vector<uint8_t>& stream, int frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) return avcodec_free_context(&context);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  const auto send = [&] {
    if (packet->size > 0 && avcodec_send_packet(context, packet) >= 0)
      while (avcodec_receive_frame(context, frame) >= 0) ++decoded;
  };
  while (decoded < frames) {
    const int before = decoded;
    const uint8_t* data = stream.data();
    int left = int(stream.size());
    while (left > 0 && decoded < frames) {
      const int used = av_parser_parse2(parser, context, &packet->data, &packet->size, data, left, AV_NOPTS_VALUE,
                                        AV_NOPTS_VALUE, 0);
      data += used;
      left -= used;
      send();
    }
    av_parser_parse2(parser, context, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    send();
    if (decoded == before) break;  // a stream that decodes to nothing
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  av_parser_close(parser);
  avcodec_free_context(&context);
}

void ReferenceDecode(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> streams;
  for (int n = 1; n <= kChannels; ++n) {
    std::ifstream in(ChannelFile(n, "h264"), std::ios::binary);
    streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (streams.back().empty()) return state.SkipWithError("no channel stream");
  }
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    std::vector<std::thread> threads;
    for (int i = 0; i < kPreviews; ++i)
      threads.emplace_back(DecodeFrames, std::cref(streams[size_t(i % kChannels)]), RunSeconds() * kFps);
    for (auto& t : threads) t.join();
    state.SetIterationTime(ProcessCpuSeconds() - cpu);
  }
}

}  // namespace

BENCHMARK(OursMatrix)->Name("MatrixNinePreviews/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceDecode)
    ->Name("MatrixNinePreviews/reference")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
