// The zlib service's whole-stream calls against zlib called directly on the same
// 8 MiB of text-like bytes, each side making a new output buffer per call as a user of
// zlib would: inflating a gzip body in 64,000-byte steps into a buffer grown by doubling
// (realloc), and deflating a buffer at the default level into deflateBound's room
// (malloc). Neither reference clears or copies what the library writes over anyway.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Engine/API/IZLibServer.h"
#include "bench/support/BenchServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> VZLib;

// Built once, on the first call, from a fixed seed, so each run and both sides work on the same
// bytes. The loop stops after the append that reaches 8 MiB, so the text can end a few bytes above
// that; checks compare with Plain().size() instead.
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
    // 31 is the full 15-bit window plus 16, which asks zlib for a gzip header and trailer.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, p.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
    z.avail_in = uInt(p.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // One Z_FINISH call completes the stream because the output has deflateBound room; the resize
    // then drops the unused tail.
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
  // Done before the loop, so neither building the text and its gzip form nor filling the input
  // buffer is timed.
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
    size_t capacity = 0, have = 0;
    unsigned char* out = nullptr;
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    int r = Z_OK;
    // Z_OK means there may be more to do. Z_STREAM_END or an error ends the loop, and the check
    // after it tells them apart.
    while (r == Z_OK) {
      // Each step needs 64,000 free bytes. Capacity goes to 65,536, then 131,072 with 64,000 bytes
      // held (1,536 free), then 262,144 with 128,000 held (3,072 free). One doubling is enough, as
      // it adds at least 65,536.
      if (capacity - have < 64000) {
        capacity = capacity ? capacity * 2 : 65536;
        out = static_cast<unsigned char*>(std::realloc(out, capacity));
      }
      // Taken from out anew each time, since realloc may have moved the block.
      z.next_out = out + have;
      z.avail_out = 64000;
      r = inflate(&z, Z_NO_FLUSH);
      // What avail_out still shows was not written, so a short last step adds only its real bytes.
      have += 64000 - z.avail_out;
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END || have != Plain().size()) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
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
    z_stream z{};
    // 15 without the added 16 gives the zlib wrapper rather than gzip, matching eZLibWrapZlib on
    // the other side.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for after deflateInit2; with that
    // much room a single Z_FINISH call can reach Z_STREAM_END.
    const uLong bound = deflateBound(&z, uLong(p.size()));
    unsigned char* out = static_cast<unsigned char*>(std::malloc(bound));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
    z.avail_in = uInt(p.size());
    z.next_out = out;
    z.avail_out = uInt(bound);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
    deflateEnd(&z);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.size()));
}
BENCHMARK(BM_Deflate_Zlib)->Name("DeflateBuffer/reference")->Unit(benchmark::kMillisecond);

}  // namespace
