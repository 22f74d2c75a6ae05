// The Matroska splitter against libavformat's matroska demuxer, both reading every packet
// of the shared 60 s 720p H.264 + AAC file (bench/support/DemuxFiles.h) in the same run:
// from the local disk (the source the engine makes for a local file / libavformat's file
// protocol) and from nginx on loopback (the HTTP seek stream / libavformat's http
// protocol). Frames per second; each iteration opens the file anew.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchServices.h"
#include "bench/support/DemuxFiles.h"
#include "tests/support/NginxServer.h"
#include "tests/support/NullDest.h"

namespace {

// The path is worked out on the first call and kept, so both readers open the same file. An empty
// path means there is no file, and Run checks for that before its timed loop.
const std::string& FilePath() {
  static const std::string path = demuxbench::File720p("mkv");
  return path;
}

velmora::test::NginxServer* Server() {
  static std::unique_ptr<velmora::test::NginxServer> server = [] {
    auto s = std::make_unique<velmora::test::NginxServer>();
    // The whole file goes to nginx once, when the server is first asked for, so no timed pass pays
    // for the upload.
    if (s->ok() && !FilePath().empty()) {
      std::ifstream in(FilePath(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      s->Put("big.mkv", bytes.str());
    }
    return s;
  }();
  // A server that failed to start stays in the static and is not tried again; every later call
  // gives null.
  return server->ok() ? server.get() : nullptr;
}

using demuxbench::VSource;

VSource LocalSource() { return demuxbench::EngineFileSource(FilePath()); }

// Run must have seen a non-null Server() first, since the pointer is used here unchecked. A failed
// connect gives a null source, which Demux answers with -1.
VSource HttpSource() {
  VHttpSeekStream http(VelmoraCreate);
  const std::u16string url = velmora::AsciiToU16(Server()->Url("/big.mkv"));
  if (!http || http->ConnectTo(UFromView(url).get(), nullptr, false) < 0) return nullptr;
  return VSource::Query(http.Object());
}

// Every frame through the splitter; the frame count.
int64_t Demux(const VSource& source) {
  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  if (!source || splitter->SetSourceStream(source) < 0) return -1;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  // All streams share one destination, so its sample count is the total over video and audio.
  for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dest);
  // Any non-zero result ends the loop, an error as well as the end of the data.
  while (splitter->ProcessSample(nullptr) == 0) {
  }
  // The destination counts one end marker per stream as a sample: with two streams, a count of
  // 1,002 means 1,000 frames.
  return int64_t(dest->samples) - streams->Count();  // less the end markers
}

int64_t DemuxReference(const std::string& url) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, url.c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  int64_t frames = 0;
  while (av_read_frame(context, packet) >= 0) {
    ++frames;
    // Reading the last byte makes the packet's data count as used, so the compiler cannot drop the
    // access.
    benchmark::DoNotOptimize(packet->data[packet->size - 1]);
    // av_read_frame hands over a reference with each packet; without this release the buffers
    // would pile up over the file.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return frames;
}

void Run(benchmark::State& state, bool http, bool reference) {
  EnsureBenchServices();
  // The test short-circuits, so local runs never start nginx. For HTTP runs this is also where the
  // server starts, ahead of the timing.
  if (FilePath().empty() || (http && !Server())) {
    state.SkipWithError("no file or no nginx");
    return;
  }
  if (reference) avformat_network_init();
  int64_t frames = 0;
  for (auto _ : state) {
    frames = reference ? DemuxReference(http ? Server()->Url("/big.mkv") : "file:" + FilePath())
                       : Demux(http ? HttpSource() : LocalSource());
    if (frames <= 0) state.SkipWithError("demux failed");
  }
  // The count from the last pass stands for every pass, which holds because each one reads the
  // same file to its end.
  state.SetItemsProcessed(state.iterations() * frames);
}

void BM_Local_Ours(benchmark::State& s) { Run(s, false, false); }
void BM_Local_Reference(benchmark::State& s) { Run(s, false, true); }
void BM_Http_Ours(benchmark::State& s) { Run(s, true, false); }
void BM_Http_Reference(benchmark::State& s) { Run(s, true, true); }

BENCHMARK(BM_Local_Ours)->Name("DemuxLocal/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Local_Reference)->Name("DemuxLocal/reference")->Unit(benchmark::kMillisecond);
// Part of the work is done by nginx in another process, so wall-clock time is used; this process's
// CPU time would miss it and the waiting.
BENCHMARK(BM_Http_Ours)->Name("DemuxNginx/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Http_Reference)->Name("DemuxNginx/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
