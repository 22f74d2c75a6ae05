// The browser thumbnail loader.
//
// fill: a list of 200 disk files (links to the thumbnail fixtures in MP4, Matroska and
// AVI, fresh names each round so that nothing comes from the information cache) filled
// in by auto preloading the way the channel model drives it: each event starts the next
// preload, until nothing is left. Every file is opened by the real generator, which
// grabs its middle picture, encodes the thumbnail and records it. The reference opens
// the same files with libavformat, seeks to the middle, decodes one picture with
// libavcodec and scales it with libswscale (the floor a thumbnailer built on them starts
// from), one file after the other.
//
// start: what a start costs the calling thread while the worker is inside a location
// that ends only when cancelled (each start stops it and queues the next), against
// handing a job to a worker thread through a mutex and a condition variable. The fill
// run also reports the time its calling thread spent in starts (start_us_per_file).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMobileBrowserThumbLoader.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestData.h"
#include "tests/support/StubLocation.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string>& Fixtures() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    const std::vector<std::string> names = {"thumb_segments.mp4", "thumb_segments.mkv", "thumb_segments.avi"};
    velmora::test::PrepareCodecFixtures(names);
    for (const std::string& n : names) {
      std::string path = velmora::test::CodecFixturePath(n);
      if (!path.empty()) p.push_back(path);
    }
    return p;
  }();
  return paths;
}

// The services and a scratch home for the information cache, once per process (the
// folder goes when the process ends).
velmora::test::ScratchDir& Scratch() {
  static velmora::test::ScratchDir dir;
  static const bool started = [] {
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    EnsureBenchServices();
    return true;
  }();
  (void)started;
  return dir;
}

// The channel model's part: the loader's generator for the locations, and every event
// counted on the thread that drives the loader.
class Driver : public velmora::test::FakeLocationHelper {
 public:
  VVelmoraObject generator;
  VVelmoraObject GetDefaultThumbGenerator() override { return generator; }
};

class EventCount
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override {
    std::lock_guard<std::mutex> g(lock);
    ++count;
    changed.notify_all();
    return 0;
  }
  void WaitBeyond(int seen) {
    std::unique_lock<std::mutex> g(lock);
    changed.wait_for(g, std::chrono::seconds(30), [&] { return count > seen; });
  }
  int Count() {
    std::lock_guard<std::mutex> g(lock);
    return count;
  }
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};

void FillOurs(benchmark::State& state) {
  const int n = BenchSize(200, 3);
  if (Fixtures().empty()) {
    state.SkipWithError("no thumbnail fixtures");
    return;
  }
  const std::string folder = Scratch().file("list");
  mkdir(folder.c_str(), 0700);
  VVelmoraMobileBrowserThumbLoader loader(VelmoraCreate);
  Var<Driver> helper = VelmoraNew<Driver>();
  Var<EventCount> events = VelmoraNew<EventCount>();
  helper->generator = VVelmoraObject(loader->GetGenerator().Object());
  loader->SetContentLocationHelper(helper.get());
  loader->SetCallback(events.get());
  int round = 0;
  double startSeconds = 0;
  int64_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> links;
    VSmartArray list(VelmoraCreate);
    for (int i = 0; i < n; ++i) {
      const std::string& from = Fixtures()[size_t(i) % Fixtures().size()];
      const std::string link =
          folder + "/r" + std::to_string(round) + "_" + std::to_string(i) + from.substr(from.rfind('.'));
      if (::link(from.c_str(), link.c_str()) != 0) continue;
      links.push_back(link);
      Var<CContentLocationFS> l(
          VelmoraNew<CContentLocationFS>(UStrFromUtf8(link.c_str()), false, helper.get(), eIconCatalogFolder, nullptr));
      list->Add(l->QueryInterfaceID(GID_IVelmoraContentLocation));
    }
    loader->SetList(list.get());
    ++round;
    state.ResumeTiming();
    for (;;) {
      const int seen = events->Count();
      const auto t0 = Clock::now();
      const int started = loader->StartAutoPreloading(eGenerationThumbnailRefresh, -1);
      startSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      if (started != 0) break;
      events->WaitBeyond(seen);
    }
    state.PauseTiming();
    loader->SetList(nullptr);
    files += int64_t(links.size());
    for (const std::string& l : links) unlink(l.c_str());
    state.ResumeTiming();
  }
  loader->StopPreloading();
  loader->WaitForFinishPreloading(-1, true, true);
  state.counters["start_us_per_file"] = files ? startSeconds * 1e6 / double(files) : 0;
  state.SetItemsProcessed(files);
}

// One file: open, seek to the middle, decode one picture, scale it to 64 x 48.
bool GrabMiddle(const std::string& path, SwsContext** scaler) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                         : -1;
  if (stream >= 0) {
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, parameters) >= 0 && avcodec_open2(codec, decoder, nullptr) >= 0) {
      if (format->duration > 0) av_seek_frame(format, -1, format->duration / 2, AVSEEK_FLAG_BACKWARD);
      while (!ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0 &&
            avcodec_receive_frame(codec, frame) >= 0) {
          *scaler = sws_getCachedContext(*scaler, frame->width, frame->height, AVPixelFormat(frame->format), 64, 48,
                                         AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
          uint8_t pixels[64 * 48 * 3];
          uint8_t* planes[1] = {pixels};
          const int strides[1] = {64 * 3};
          ok = *scaler && sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
          benchmark::DoNotOptimize(pixels);
        }
        av_packet_unref(packet);
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return ok;
}

void FillReference(benchmark::State& state) {
  const int n = BenchSize(200, 3);
  if (Fixtures().empty()) {
    state.SkipWithError("no thumbnail fixtures");
    return;
  }
  SwsContext* scaler = nullptr;
  int64_t files = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i)
      if (GrabMiddle(Fixtures()[size_t(i) % Fixtures().size()], &scaler)) ++files;
  }
  sws_freeContext(scaler);
  state.SetItemsProcessed(files);
}

// A location whose preload ends only when it is cancelled.
class Held : public StubLocation {
 public:
  const char16_t* GetLocationTypeID() override { return u"held"; }
  int GetLocationType() override { return 1; }
  EContentLocationGeneration TranslateGeneration(int) override { return eGenerationStoredPictures; }
  int GetCAPS() override { return kLocationCapsPreload; }
  const char* GetModuleName() override { return "Held"; }

  int Preload(int, bool* done, IVelmoraContentLocationHelper*) override {
    std::unique_lock<std::mutex> g(m_lock);
    m_changed.wait_for(g, std::chrono::seconds(5), [&] { return m_cancel; });
    m_cancel = false;
    if (done) *done = false;
    return 0;
  }
  int CancelPreload(IVelmoraContentLocationHelper*) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_cancel = true;
    m_changed.notify_all();
    return 0;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_cancel = false;
};

void StartOurs(benchmark::State& state) {
  Scratch();
  VVelmoraMobileBrowserThumbLoader loader(VelmoraCreate);
  Var<EventCount> events = VelmoraNew<EventCount>();
  loader->SetCallback(events.get());
  Var<Held> a = VelmoraNew<Held>(), b = VelmoraNew<Held>();
  loader->StartPreloading(b.get(), 0, false);  // the workers are made by the first start
  bool flip = true;
  for (auto _ : state) {
    loader->StartPreloading(flip ? a.get() : b.get(), 0, false);
    flip = !flip;
  }
  loader->StopPreloading();
  loader->WaitForFinishPreloading(-1, true, true);
}

// A plain hand-off: the job goes into a queue under a mutex and the worker is woken.
void StartPlain(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<int> jobs;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock<std::mutex> g(lock);
    while (!stop) {
      wake.wait(g, [&] { return stop || !jobs.empty(); });
      jobs.clear();
    }
  });
  int job = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> g(lock);
      jobs.push_back(++job);
    }
    wake.notify_one();
  }
  {
    std::lock_guard<std::mutex> g(lock);
    stop = true;
  }
  wake.notify_one();
  worker.join();
}

BENCHMARK(FillOurs)->Name("fill/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FillReference)->Name("fill/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StartOurs)->Name("start/ours")->UseRealTime();
BENCHMARK(StartPlain)->Name("start/plain")->UseRealTime();

}  // namespace
