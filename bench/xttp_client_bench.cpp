// The xttp client against libcurl, both fetching one live X stream from the xttp test
// server on loopback in the same run, paced at 5, 20 and 50 Mbit/s: the primary figure is
// processor time per stream (the ratio line), the "Mbit/s" counter the throughput each
// reached. Ours runs the header and data steps into a streaming buffer that is emptied
// after every step (as the splitter would), waiting on the socket when idle; the reference
// fetches the same URL with one easy handle into a write callback that drops the bytes.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Sources/XStreaming.h"
#include "Engine/Media/XContainer/XFormat.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchServices.h"
#include "tests/support/PeerProcess.h"

namespace {

constexpr int kPayload = 1316;
constexpr int kPackets = 380;  // about 512 KiB of stream

using VBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
using VSource = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>;

// A live stream: a video and an audio stream, packets 40 ms apart.
const std::string& StreamFile(size_t* bytes) {
  static size_t size = 0;
  static const std::string path = [] {
    CXFormatWriter w;
    w.Header(0);
    for (uint32_t n = 1; n <= 2; ++n) {
      SXStreamType t;
      t.stream = n;
      t.bitrate = 1000000;
      t.majorType = n == 1 ? SGUID_MEDIATYPE_Video : SGUID_MEDIATYPE_Audio;
      w.StreamType(t);
    }
    w.SegmentStart();
    const std::string payload(kPayload, 'p');
    for (int i = 0; i < kPackets; ++i)
      w.PacketEx(uint32_t(1 + i % 2), i % 25 == 0 ? velmora::kSampleKeyFrame : 0, int64_t(i) * 400000, payload.data(), kPayload);
    const std::string name = velmora::bench::BenchScratchFile("stream.x");
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
      fwrite(w.Data(), 1, w.Size(), f);
      fclose(f);
    }
    size = w.Size();
    return name;
  }();
  *bytes = size;
  return path;
}

// One paced server per rate, started once.
int ServerPort(int mbit) {
  static std::map<int, std::unique_ptr<velmora::test::PeerProcess>> servers;
  static std::map<int, int> ports;
  auto at = ports.find(mbit);
  if (at != ports.end()) return at->second;
  size_t bytes = 0;
  const std::string file = StreamFile(&bytes);
  auto peer = std::make_unique<velmora::test::PeerProcess>(
      "xttp_server.py", std::vector<std::string>{"--file", file, "--live", "--max-seconds", "600", "--rate",
                                                 std::to_string(mbit * 1000000 / 8)});
  const std::string line = peer->ReadLine();
  const int port = line.rfind("PORT ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
  servers[mbit] = std::move(peer);
  ports[mbit] = port;
  return port;
}

// The port of the rate's server and the stream's size; 0 (and the run skipped) without one.
int Peer(benchmark::State& state, int mbit, size_t* size) {
  const int port = ServerPort(mbit);
  StreamFile(size);
  if (port <= 0) state.SkipWithError("the xttp server did not start");
  return port;
}

std::string Url(int port) { return "xttp://127.0.0.1:" + std::to_string(port) + "/live"; }

void Report(benchmark::State& state, double bits, double seconds) {
  state.counters["Mbit/s"] = seconds > 0 ? bits / seconds / 1e6 : 0;
}

void Ours(benchmark::State& state, int mbit) {
  EnsureBenchServices();
  size_t size = 0;
  const int port = Peer(state, mbit, &size);
  if (port <= 0) return;
  VBuffer buffer(VelmoraCreate);
  buffer->InitBuffer(1 << 20);
  VSource drain = VSource::Query(buffer.Object());
  double bits = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    buffer->ClearBuffer();
    Var<CXStreaming> client(VelmoraNew<CXStreaming>());
    client->SetDestStream(VDest::Query(buffer.Object()));
    if (client->SetSource(nullptr, UFromView(velmora::AsciiToU16(Url(port)))) < 0 || client->Connect() < 0) {
      state.SkipWithError("connect failed");
      break;
    }
    size_t moved = 0;
    auto empty = [&] {
      int fill = 0;
      buffer->GetBufferStatus(nullptr, &fill, nullptr);
      int skipped = 0;
      if (fill > 0) drain->SkipData(fill, &skipped);
      moved += size_t(skipped);
    };
    int r;
    do {
      r = client->Process(eStreamingHeaderStep);
      if (r == velmora::kStreamingIdle) client->SocketEmptyWait(20);
    } while (r == velmora::kStreamingIdle || r == velmora::kStreamingData);
    empty();
    do {
      r = client->Process(eStreamingDataStep);
      empty();
      if (r == velmora::kStreamingIdle) client->SocketEmptyWait(20);
    } while (r == velmora::kStreamingIdle || r == velmora::kStreamingData);
    if (moved != size) state.SkipWithError("the stream was not complete");
    bits += double(moved) * 8;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, bits, seconds);
}

size_t Drop(char*, size_t, size_t n, void* total) {
  *static_cast<size_t*>(total) += n;
  return n;
}

void Reference(benchmark::State& state, int mbit) {
  size_t size = 0;
  const int port = Peer(state, mbit, &size);
  if (port <= 0) return;
  static CURL* curl = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl_easy_init();
  }();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Drop);
  double bits = 0, seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
    if (curl_easy_perform(curl) != CURLE_OK || total != size) state.SkipWithError("transfer failed");
    bits += double(total) * 8;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, bits, seconds);
}

void BM_5_Ours(benchmark::State& s) { Ours(s, 5); }
void BM_5_Reference(benchmark::State& s) { Reference(s, 5); }
void BM_20_Ours(benchmark::State& s) { Ours(s, 20); }
void BM_20_Reference(benchmark::State& s) { Reference(s, 20); }
void BM_50_Ours(benchmark::State& s) { Ours(s, 50); }
void BM_50_Reference(benchmark::State& s) { Reference(s, 50); }

BENCHMARK(BM_5_Ours)->Name("LiveStream5Mbit/ours")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_5_Reference)->Name("LiveStream5Mbit/reference")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_20_Ours)->Name("LiveStream20Mbit/ours")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_20_Reference)->Name("LiveStream20Mbit/reference")->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_50_Ours)->Name("LiveStream50Mbit/ours")->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_50_Reference)->Name("LiveStream50Mbit/reference")->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
