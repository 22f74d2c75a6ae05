// The HTTP client against libcurl, both fetching from one nginx on loopback in the same
// run: a 200 MiB file over a kept-alive connection (MB/s; the reference is curl's own
// transfer loop with a 512 KiB receive buffer and a write callback that copies once into
// a buffer sized from the announced length, as a client that keeps the body in memory
// would do), and kept-alive requests for a 1 KiB file (requests per second; the
// reference reuses one easy handle).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <strings.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/VelmoraText.h"
#include "bench/support/BenchServices.h"
#include "bench/support/CurlTransfer.h"
#include "tests/support/NginxServer.h"

namespace {

constexpr size_t kBig = size_t(200) << 20;
constexpr size_t kSmall = 1024;

velmora::test::NginxServer* Server() {
  static std::unique_ptr<velmora::test::NginxServer> server = [] {
    auto s = std::make_unique<velmora::test::NginxServer>();
    if (s->ok()) {
      std::string bytes(kBig, '\0');
      std::mt19937 gen(1);
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const uint32_t v = gen();
        std::memcpy(&bytes[i], &v, 4);
      }
      s->Put("big.bin", bytes);
      s->Put("small.bin", bytes.substr(0, kSmall));
    }
    return s;
  }();
  return server->ok() ? server.get() : nullptr;
}

VHttpClient& Client() {
  static VHttpClient client = [] {
    EnsureBenchServices();
    VHttpClient c(VelmoraCreate);
    c->SetKeepAliveMode(true, -1);
    return c;
  }();
  return client;
}

void Ours(benchmark::State& state, const char* path, size_t size) {
  EnsureBenchServices();
  velmora::test::NginxServer* nginx = Server();
  if (!nginx) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::u16string url = velmora::AsciiToU16(nginx->Url(path));
  for (auto _ : state) {
    VHttpClientQuery q(VelmoraCreate);
    q->SetUrl(UFromView(url));
    if (Client()->Send(q) < 0 || !q->GetData() || size_t(q->GetData()->GetSize()) != size)
      state.SkipWithError("transfer failed");
  }
}

void Reference(benchmark::State& state, const char* path, size_t size) {
  velmora::test::NginxServer* nginx = Server();
  if (!nginx) {
    state.SkipWithError("nginx did not start");
    return;
  }
  CURL* curl = velmora::bench::CurlReferenceHandle(nginx->Url(path));
  for (auto _ : state)
    if (!velmora::bench::CurlFetch(curl, size)) state.SkipWithError("transfer failed");
}

void BM_Big_Ours(benchmark::State& state) {
  Ours(state, "/big.bin", kBig);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}
void BM_Big_Reference(benchmark::State& state) {
  Reference(state, "/big.bin", kBig);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}
void BM_Small_Ours(benchmark::State& state) {
  Ours(state, "/small.bin", kSmall);
  state.SetItemsProcessed(state.iterations());
}
void BM_Small_Reference(benchmark::State& state) {
  Reference(state, "/small.bin", kSmall);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Big_Ours)->Name("Get200MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Big_Reference)->Name("Get200MiB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small_Ours)->Name("KeepAliveRequests/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Small_Reference)->Name("KeepAliveRequests/reference")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
