// Demultiplexing in memory: the X splitter on 60 s of content (a video stream of 25
// pictures a second, 2-30 KB, a key picture every 50; an audio stream of 40 packets a
// second, 300-500 bytes) laid out with PACKETEX chunks and with bit-packed headers,
// against libavformat demuxing the same packets from Matroska (av_read_frame). Each run
// opens the content and reads every packet; the splitter's samples go to a destination
// that only touches them. Counters: packets and bytes per second, and the heap
// allocations of ours per packet (global operator new, which the splitter's per-packet
// path must not reach).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "Engine/Media/XContainer/XPacketHeader.h"
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"
#include "bench/support/BenchServices.h"
#include "tests/support/NullDest.h"

namespace {
// Times opening a container held in memory and reading it to the end, once with CVelmoraXSplitter
// and once with libavformat. Packets() makes one fixed list of packets, which XFile and MkvFile
// wrap in their own formats before the timed loop starts. Ours and Reference then open and drain
// their file once per iteration and report through SetCounters, so both rates rest on the same
// payload. The replaced operator new feeds g_allocations, which Ours samples around its read loop.
std::atomic<long> g_allocations{0};
}  // namespace

// Not inlined: a caller that saw malloc or free inside would take the pair for a mismatch.
__attribute__((noinline)) void* operator new(size_t n) {
  // Relaxed order is enough: the value is just a count and guards no other data.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for a size of 0, which would look like a failure here, so at least one
  // byte is requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete must end in free, because the memory came from malloc.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace velmora;

struct Packet {
  uint32_t stream;  // 1 video, 2 audio
  int64_t ms;
  bool key;
  std::vector<uint8_t> bytes;
};

// Built on the first call and then shared by reference. The fixed seed gives 1500 video and 2400
// audio packets, 3900 in all, the same for both containers.
const std::vector<Packet>& Packets() {
  static const std::vector<Packet> packets = [] {
    std::mt19937 rng(11);
    std::vector<Packet> out;
    int video = 0, audio = 0;
    while (video < 25 * 60 || audio < 40 * 60) {
      // Compares the next times in milliseconds, and video wins a tie. After one packet of each,
      // video is at 40 and audio at 25, so audio goes next; its time becomes 50 and video follows.
      // Both streams reach 60000 together, so neither runs past its count.
      const bool v = video * 40 <= audio * 25;  // interleave by time
      Packet p;
      p.stream = v ? 1 : 2;
      p.ms = v ? video * 40 : audio * 25;
      // Audio packets all count as key; video has a key picture every 2 s.
      p.key = !v || video % 50 == 0;
      p.bytes.resize(v ? 2000 + rng() % 28000 : 300 + rng() % 200);
      for (auto& b : p.bytes) b = uint8_t(rng());
      (v ? video : audio)++;
      out.push_back(std::move(p));
    }
    return out;
  }();
  return packets;
}

// Counts payload without container overhead, so the byte rates of the two formats can be compared.
int64_t PayloadBytes() {
  int64_t n = 0;
  for (const Packet& p : Packets()) n += int64_t(p.bytes.size());
  return n;
}

// The packets as an X file: PACKETEX chunks, or bit-packed headers (HEADER flag 0x02).
std::vector<uint8_t> XFile(bool compact) {
  CXFormatWriter w;
  // The same flags go into the file header and into every compact packet, so the two must agree.
  const uint32_t flags = compact ? kXFlagCompressed : 0;
  w.Header(flags);
  for (uint32_t s = 1; s <= 2; ++s) {
    SXStreamType t;
    t.stream = s;
    t.bitrate = 1000000;
    t.majorType = s == 1 ? SGUID_MEDIATYPE_Video : SGUID_MEDIATYPE_Audio;
    w.StreamType(t);
  }
  w.SegmentStart();
  for (const Packet& p : Packets()) {
    const uint32_t f = p.key ? kSampleKeyFrame : 0;
    if (compact) {
      SXCompactHeader h;
      h.stream = p.stream;
      h.payloadSize = uint32_t(p.bytes.size());
      h.flags = f;
      h.coding = EXTimeCoding::Absolute;
      // The compact header takes milliseconds as they are, while PacketEx below needs them
      // converted by XMSToTime.
      h.timeMS = p.ms;
      w.Compact(flags, h, p.bytes.data());
    } else {
      w.PacketEx(p.stream, f, XMSToTime(p.ms), p.bytes.data(), int32_t(p.bytes.size()));
    }
  }
  w.SegmentEnd();
  // Copied out because the writer and its buffer end with this function.
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

// ---- libavformat over memory ----

struct MemoryIO {
  // Not owned; the vector must outlive the reads. pos stays between 0 and its size.
  const std::vector<uint8_t>* bytes;
  int64_t pos = 0;
};

int ReadMemory(void* opaque, uint8_t* buf, int size) {
  auto* m = static_cast<MemoryIO*>(opaque);
  // A short read is allowed: with 100 bytes left, a request for 65536 returns 100, and the next
  // one returns AVERROR_EOF.
  const int64_t n = std::min<int64_t>(size, int64_t(m->bytes->size()) - m->pos);
  if (n <= 0) return AVERROR_EOF;
  std::memcpy(buf, m->bytes->data() + m->pos, size_t(n));
  m->pos += n;
  return int(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryIO*>(opaque);
  // A question about the size, not a move, so it is answered before any position is worked out.
  if (whence == AVSEEK_SIZE) return int64_t(m->bytes->size());
  if (whence == SEEK_CUR) offset += m->pos;
  if (whence == SEEK_END) offset += int64_t(m->bytes->size());
  // The end itself is a valid position. A target outside the data returns -1 and leaves pos as it
  // was.
  if (offset < 0 || offset > int64_t(m->bytes->size())) return -1;
  return m->pos = offset;
}

// The same packets in Matroska, muxed by libavformat, under codecs whose packets its
// demuxer hands out as they are (no parser merges or drops the random payloads).
const std::vector<uint8_t>& MkvFile() {
  // Stays empty when muxing fails, which Reference checks before it starts timing.
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> out;
    AVFormatContext* mux = nullptr;
    if (avformat_alloc_output_context2(&mux, nullptr, "matroska", nullptr) < 0) return out;
    AVStream* video = avformat_new_stream(mux, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_VP8;
    video->codecpar->width = 640;
    video->codecpar->height = 360;
    video->time_base = AVRational{1, 1000};
    AVStream* audio = avformat_new_stream(mux, nullptr);
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->bits_per_coded_sample = 16;
    audio->codecpar->sample_rate = 48000;
    av_channel_layout_default(&audio->codecpar->ch_layout, 2);
    audio->time_base = AVRational{1, 1000};
    if (avio_open_dyn_buf(&mux->pb) < 0 || avformat_write_header(mux, nullptr) < 0) return out;
    AVPacket* pkt = av_packet_alloc();
    bool written = true;
    for (const Packet& p : Packets()) {
      av_new_packet(pkt, int(p.bytes.size()));
      std::memcpy(pkt->data, p.bytes.data(), p.bytes.size());
      pkt->stream_index = int(p.stream - 1);
      // Writing the header may change a stream's time base, so the value is read back from the
      // stream instead of assuming milliseconds. Stream numbers start at 1 here and at 0 in
      // libavformat.
      pkt->pts = pkt->dts = av_rescale_q(p.ms, AVRational{1, 1000}, mux->streams[pkt->stream_index]->time_base);
      pkt->flags = p.key ? AV_PKT_FLAG_KEY : 0;
      // A successful write takes over the packet's data and leaves pkt blank, so the next round
      // can fill it again.
      written = written && av_interleaved_write_frame(mux, pkt) >= 0;
    }
    av_packet_free(&pkt);
    // The trailer still writes to the buffer, so it must come before the buffer is closed.
    written = written && av_write_trailer(mux) >= 0;
    uint8_t* data = nullptr;
    const int size = avio_close_dyn_buf(mux->pb, &data);
    // Closing the dynamic buffer freed the I/O context and handed its bytes to data, so the stale
    // pointer is cleared before the muxer is freed.
    mux->pb = nullptr;
    if (written) out.assign(data, data + size);
    av_free(data);
    avformat_free_context(mux);
    return out;
  }();
  return file;
}

void SetCounters(benchmark::State& state, int64_t packets) {
  // packets is the count of one iteration. 3900 packets over 10 iterations in 0.5 s give 78000 per
  // second.
  state.counters["packets/s"] =
      benchmark::Counter(double(packets) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(PayloadBytes() * int64_t(state.iterations()));
}

void Ours(benchmark::State& state, bool compact) {
  EnsureBenchServices();
  const std::vector<uint8_t> file = XFile(compact);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  buffer->InitFromBuffer(file.data(), int(file.size()));
  auto source = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(buffer.Object());
  Var<CVelmoraXSplitter> splitter(VelmoraNew<CVelmoraXSplitter>());
  Var<test::NullDest> dests[2] = {VelmoraNew<test::NullDest>(), VelmoraNew<test::NullDest>()};
  int64_t packets = 0;
  long allocations = 0;
  for (auto _ : state) {
    // The last iteration left the position behind what it had read, so the buffer is rewound
    // before the splitter opens it again.
    buffer->SetBinPosition(0);
    if (splitter->SetSourceStream(source) < 0) {
      state.SkipWithError("the splitter refused the file");
      break;
    }
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    // Destinations are attached after opening, when the streams exist, and before the first sample
    // is read.
    for (int i = 0; i < 2; ++i) streams->TGetIndexed(i)->SetDestMedia(dests[i].get());
    // Taken after opening and attaching, so their allocations stay out of the figure although
    // their time is measured.
    const long before = g_allocations.load(std::memory_order_relaxed);
    // n counts the calls that neither fail nor report the segment's end; either result stops the
    // loop.
    int n = 0, r;
    while ((r = splitter->ProcessSample(nullptr)) >= 0 && r != kSourceSegmentEnd) ++n;
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    packets = n;
  }
  splitter->SetSourceStream(nullptr);
  SetCounters(state, packets);
  // The lower bound of 1 avoids dividing by zero when nothing was read.
  state.counters["allocs/packet"] = double(allocations) / double(std::max<int64_t>(1, packets * state.iterations()));
}

void Reference(benchmark::State& state) {
  const std::vector<uint8_t>& file = MkvFile();
  if (file.empty()) {
    state.SkipWithError("libavformat could not write the Matroska file");
    return;
  }
  AVPacket* pkt = av_packet_alloc();
  int64_t packets = 0;
  for (auto _ : state) {
    // A new MemoryIO starts at position 0, which does the work of a rewind.
    MemoryIO io{&file};
    // Must come from av_malloc, since libavformat may free or replace the buffer.
    uint8_t* ioBuffer = static_cast<uint8_t*>(av_malloc(65536));
    AVIOContext* avio = avio_alloc_context(ioBuffer, 65536, 0, &io, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* demux = avformat_alloc_context();
    demux->pb = avio;
    // Naming the format spares libavformat from probing for it.
    if (avformat_open_input(&demux, nullptr, av_find_input_format("matroska"), nullptr) < 0) {
      state.SkipWithError("libavformat could not open the Matroska file");
      break;
    }
    int64_t n = 0;
    while (av_read_frame(demux, pkt) >= 0) {
      // Reads the last payload byte. The packets hold at least 300 bytes, so the index is valid.
      benchmark::DoNotOptimize(pkt->data[pkt->size - 1]);
      av_packet_unref(pkt);
      ++n;
    }
    packets = n;
    avformat_close_input(&demux);
    // Closing the input leaves a caller's own I/O context alone. The buffer is freed through avio,
    // which holds the current one, and before the context that points to it.
    av_freep(&avio->buffer);
    avio_context_free(&avio);
  }
  av_packet_free(&pkt);
  // A demuxer that dropped or merged packets would have done different work, so the run is marked
  // as failed unless the count matches.
  if (packets != int64_t(Packets().size())) state.SkipWithError("libavformat lost packets");
  SetCounters(state, packets);
}

void BM_DemuxPlainChunks_Ours(benchmark::State& state) { Ours(state, false); }
void BM_DemuxCompactHeaders_Ours(benchmark::State& state) { Ours(state, true); }
// Both reference runs read the same Matroska file; there are two so that each X layout has a
// partner under its own name.
void BM_DemuxPlainChunks_Reference(benchmark::State& state) { Reference(state); }
void BM_DemuxCompactHeaders_Reference(benchmark::State& state) { Reference(state); }

}  // namespace

BENCHMARK(BM_DemuxPlainChunks_Ours)->Name("DemuxXPlainChunks/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxPlainChunks_Reference)->Name("DemuxXPlainChunks/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxCompactHeaders_Ours)->Name("DemuxXCompactHeaders/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemuxCompactHeaders_Reference)->Name("DemuxXCompactHeaders/reference")->Unit(benchmark::kMillisecond);
