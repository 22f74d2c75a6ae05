// The zlib service's whole-stream calls against zlib called directly on the same
// 8 MiB of text-like bytes: inflating a gzip body into a growing buffer (the
// reference grows a std::string in the same 64,000-byte steps), and deflating a
// buffer at the default level into deflateBound's room.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "Engine/API/IZLibServer.h"
#include "bench/support/BenchServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> VZLib;

const std::string& Plain() {
  static const std::string text = [] {
    static const char* const kWords[] = {"channel ", "programme ", "guide ", "news ", "<item id=\"", "\"/>\n"};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < (8u << 20)) {
      s += kWords[rng() % 6];
      if (rng() % 3 == 0) s += std::to_string(rng() % 100000);
    }
    return s;
  }();
  return text;
}

const std::string& Gzipped() {
  static const std::string packed = [] {
    const std::string& p = Plain();
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, p.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
    z.avail_in = uInt(p.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }();
  return packed;
}

void BM_Inflate_Ours(benchmark::State& state) {
  EnsureBenchServices();
  VZLib zlib(VelmoraCreate);
  VDataBuffer in(VelmoraCreate);
  in->InitFromBuffer(Gzipped().data(), int(Gzipped().size()));
  for (auto _ : state) {
    VDataBuffer out = zlib->Uncompress(in, eZLibWrapGzip);
    if (!out || out->GetSize() != int(Plain().size())) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}
BENCHMARK(BM_Inflate_Ours)->Name("InflateGzipBody/ours")->Unit(benchmark::kMillisecond);

void BM_Inflate_Zlib(benchmark::State& state) {
  const std::string& packed = Gzipped();
  for (auto _ : state) {
    std::string out;
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    int r = Z_OK;
    while (r == Z_OK) {
      size_t have = out.size();
      out.resize(have + 64000);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
      z.avail_out = 64000;
      r = inflate(&z, Z_NO_FLUSH);
      out.resize(have + 64000 - z.avail_out);
    }
    inflateEnd(&z);
    if (out.size() != Plain().size()) state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}
BENCHMARK(BM_Inflate_Zlib)->Name("InflateGzipBody/reference")->Unit(benchmark::kMillisecond);

void BM_Deflate_Ours(benchmark::State& state) {
  EnsureBenchServices();
  VZLib zlib(VelmoraCreate);
  VDataBuffer in(VelmoraCreate);
  in->InitFromBuffer(Plain().data(), int(Plain().size()));
  for (auto _ : state) {
    VDataBuffer out = zlib->Compress(in, eZLibWrapZlib);
    if (!out) state.SkipWithError("deflate failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}
BENCHMARK(BM_Deflate_Ours)->Name("DeflateBuffer/ours")->Unit(benchmark::kMillisecond);

void BM_Deflate_Zlib(benchmark::State& state) {
  const std::string& p = Plain();
  for (auto _ : state) {
    uLongf len = compressBound(p.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(p.data()), p.size(),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BM_Deflate_Zlib)->Name("DeflateBuffer/reference")->Unit(benchmark::kMillisecond);

}  // namespace
