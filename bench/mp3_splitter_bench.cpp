// Demultiplexing MPEG audio: the splitter pushing every packet of 60 s at 128 kbit/s
// (ffmpeg-encoded once per run) from an in-memory document into a destination that
// reads the last byte of each, against libavformat's mp3 demuxer reading the same bytes
// from memory with av_read_frame. Bytes are counted, so bytes per second is the
// demultiplexing rate.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"
#include "bench/support/BenchServices.h"
#include "tests/support/NullDest.h"

namespace {

const std::vector<uint8_t>& Stream() {
  // ffmpeg runs once, on the first call, and both benchmarks share the bytes. If the pipe cannot
  // be opened or ffmpeg writes nothing, the vector is empty and the callers skip.
  static const std::vector<uint8_t> s = [] {
    std::vector<uint8_t> bytes;
    // Without the Xing header and the ID3v2 tag the output is plain audio frames. At 128 kbit/s,
    // 60 s comes to about 128,000 / 8 * 60 = 960,000 bytes.
    FILE* p = popen("ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:d=60' "
                    "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 - 2>/dev/null",
                    "r");
    if (!p) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    pclose(p);
    return bytes;
  }();
  return s;
}

void BM_Splitter(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& s = Stream();
  if (s.empty()) return state.SkipWithError("no MP3 stream (is ffmpeg there?)");
  // One destination serves all iterations, so its byte count keeps growing; the reported rate uses
  // the input size instead.
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  for (auto _ : state) {
    // The document and splitter are made anew each time, so every pass starts at the first byte
    // and includes the set-up cost.
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> doc(VelmoraCreate);
    doc->InitFromBuffer(s.data(), int(s.size()));
    Var<CMP3Splitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>> splitter(VelmoraNew<CMP3Splitter>());
    if (splitter->SetSourceStream(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(
            doc.Object())) != 0)
      return state.SkipWithError("the splitter refused the stream");
    // The stream is taken from the splitter only after the source has been accepted.
    splitter->GetStreams()->TGetIndexed(0)->SetDestMedia(dest);
    while (splitter->ProcessSample(nullptr) == 0) {}
  }
  benchmark::DoNotOptimize(dest->bytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_Splitter)->Name("Mp3Demux60s/ours")->Unit(benchmark::kMillisecond);

// A read position over bytes it does not own. The two callbacks keep the position between 0 and
// the size, so the subtraction in ReadMemory cannot wrap.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  Memory* m = static_cast<Memory*>(opaque);
  // The last read is cut short: at 950,000 of 960,000 bytes, a request for 65,536 returns 10,000
  // and the next one reports the end.
  const size_t n = std::min(size_t(size), m->bytes->size() - m->at);
  // libavformat expects AVERROR_EOF at the end of the data, not a count of 0.
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buf, m->bytes->data() + m->at, n);
  m->at += n;
  return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  Memory* m = static_cast<Memory*>(opaque);
  // AVSEEK_SIZE asks for the total size and must leave the position alone.
  if (whence == AVSEEK_SIZE) return int64_t(m->bytes->size());
  const int64_t base = whence == SEEK_CUR ? int64_t(m->at) : whence == SEEK_END ? int64_t(m->bytes->size()) : 0;
  const int64_t to = base + offset;
  // A target outside the data fails without moving. One exactly at the end is allowed, and the
  // next read then reports the end.
  if (to < 0 || to > int64_t(m->bytes->size())) return -1;
  m->at = size_t(to);
  return to;
}

void BM_Libavformat(benchmark::State& state) {
  const std::vector<uint8_t>& s = Stream();
  if (s.empty()) return state.SkipWithError("no MP3 stream (is ffmpeg there?)");
  uint32_t sink = 0;
  for (auto _ : state) {
    Memory memory{&s};
    // The buffer must come from av_malloc, because libavformat may free it and put another in its
    // place.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
    AVIOContext* io = avio_alloc_context(buffer, 65536, 0, &memory, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* format = avformat_alloc_context();
    // With pb set before opening, libavformat reads through the callbacks, so the URL can be null.
    format->pb = io;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mp3"), nullptr) != 0)
      return state.SkipWithError("libavformat refused the stream");
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      // The size check keeps an empty packet from indexing before its data.
      if (packet->size > 0) sink += packet->data[packet->size - 1];
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    // Closing the input leaves a caller-supplied pb alone, so it is released here. The buffer is
    // freed through io, as it may no longer be the one allocated above, and before the context
    // that points to it.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  benchmark::DoNotOptimize(sink);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_Libavformat)->Name("Mp3Demux60s/reference")->Unit(benchmark::kMillisecond);

}  // namespace
