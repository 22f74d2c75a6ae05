// Opening and demultiplexing MP4 files read from the local disk as the engine reads
// them (bench/support/DemuxFiles.h): the MP4/3GP splitter (opening with its atom walk and
// sample tables; then every sample through ProcessSample into a destination that only
// counts) against libavformat's mov demuxer (avformat_open_input on the path; then
// av_read_frame to the end). Two files: the shared 60 s 720p H.264 + AAC file, and a
// generated long one: 45 minutes of 25 fps video samples of 64-575 bytes (a key sample
// every 50) and 48 kHz audio packets of 1,024 samples (32-287 bytes), interleaved one
// second per chunk: about 194,000 samples, 40 MB, with 32-bit chunk offsets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"
#include "bench/support/BenchServices.h"
#include "bench/support/CountingDest.h"
#include "bench/support/DemuxFiles.h"

namespace {

constexpr int kSeconds = 45 * 60;
constexpr int kVideoPerChunk = 25;
constexpr int kAudioPerChunk = 47;  // 1,024-sample packets at 48 kHz, rounded up
constexpr int kSamples = kSeconds * (kVideoPerChunk + kAudioPerChunk);

// A FourCC as the file stores it (first character first).
constexpr uint32_t Code(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// An atom whose size is patched when it ends.
struct Atom {
  CByteWriter& w;
  size_t at;
  Atom(CByteWriter& writer, const char (&type)[5], int fullVersion = -1) : w(writer), at(writer.Size()) {
    w.BE32(0);
    w.BE32(Code(type));
    if (fullVersion >= 0) w.BE32(uint32_t(fullVersion) << 24);
  }
  ~Atom() { w.PatchBE32(at, uint32_t(w.Size() - at)); }
};

struct Track {
  bool video;
  uint32_t timeScale, duration;  // per sample
  int perChunk;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> offsets;  // per chunk
};

void WriteTrack(CByteWriter& w, const Track& t, uint32_t id) {
  Atom trak(w, "trak");
  {
    Atom tkhd(w, "tkhd", 0);
    w.Zeros(8);
    w.BE32(id);
    w.Zeros(68);
  }
  Atom mdia(w, "mdia");
  {
    Atom mdhd(w, "mdhd", 0);
    w.Zeros(8);
    w.BE32(t.timeScale);
    w.BE32(uint32_t(t.sizes.size()) * t.duration);
    w.BE32(0);
  }
  {
    Atom hdlr(w, "hdlr", 0);
    w.BE32(0);
    w.BE32(t.video ? Code("vide") : Code("soun"));
    w.Zeros(13);
  }
  Atom minf(w, "minf");
  Atom stbl(w, "stbl");
  {
    Atom stsd(w, "stsd", 0);
    w.BE32(1);
    if (t.video) {
      Atom entry(w, "mp4v");
      w.Zeros(6);
      w.BE16(1);
      w.Zeros(16);
      w.BE16(320);
      w.BE16(240);
      w.BE32(0x00480000);
      w.BE32(0x00480000);
      w.Zeros(4);
      w.BE16(1);
      w.Zeros(32);
      w.BE16(24);
      w.BE16(0xFFFF);
    } else {
      Atom entry(w, "mp4a");
      w.Zeros(6);
      w.BE16(1);
      w.Zeros(8);
      w.BE16(2);
      w.BE16(16);
      w.Zeros(4);
      w.BE16(48000);
      w.BE16(0);
    }
  }
  {
    Atom stts(w, "stts", 0);
    w.BE32(1);
    w.BE32(uint32_t(t.sizes.size()));
    w.BE32(t.duration);
  }
  {
    Atom stsc(w, "stsc", 0);
    w.BE32(1);
    w.BE32(1);
    w.BE32(uint32_t(t.perChunk));
    w.BE32(1);
  }
  {
    Atom stsz(w, "stsz", 0);
    w.BE32(0);
    w.BE32(uint32_t(t.sizes.size()));
    for (uint32_t s : t.sizes) w.BE32(s);
  }
  {
    Atom stco(w, "stco", 0);
    w.BE32(uint32_t(t.offsets.size()));
    for (uint32_t o : t.offsets) w.BE32(o);
  }
  if (t.video) {
    Atom stss(w, "stss", 0);
    w.BE32(uint32_t((t.sizes.size() + 49) / 50));
    for (size_t k = 0; k < t.sizes.size(); k += 50) w.BE32(uint32_t(k + 1));
  }
}

std::string Build(Track video, Track audio, uint32_t mdatAt) {
  CByteWriter w;
  {
    Atom ftyp(w, "ftyp");
    w.BE32(Code("isom"));
    w.BE32(0);
  }
  {
    Atom moov(w, "moov");
    {
      Atom mvhd(w, "mvhd", 0);
      w.Zeros(8);
      w.BE32(1000);
      w.BE32(kSeconds * 1000);
      w.Zeros(80);
    }
    for (auto* t : {&video, &audio})
      for (uint32_t& o : t->offsets) o += mdatAt;
    WriteTrack(w, video, 1);
    WriteTrack(w, audio, 2);
  }
  return std::string(reinterpret_cast<const char*>(w.Data()), w.Size());
}

const std::string& File() {
  static const std::string file = [] {
    std::mt19937 rng(5);
    Track video{true, 12800, 512, kVideoPerChunk, {}, {}};
    Track audio{false, 48000, 1024, kAudioPerChunk, {}, {}};
    std::string media;
    std::string payload(1024, '\0');
    for (char& c : payload) c = char(rng());
    for (int s = 0; s < kSeconds; ++s) {
      video.offsets.push_back(uint32_t(media.size()));
      for (int k = 0; k < kVideoPerChunk; ++k) {
        video.sizes.push_back(64 + rng() % 512);
        media.append(payload, 0, video.sizes.back());
      }
      audio.offsets.push_back(uint32_t(media.size()));
      for (int k = 0; k < kAudioPerChunk; ++k) {
        audio.sizes.push_back(32 + rng() % 256);
        media.append(payload, 0, audio.sizes.back());
      }
    }
    // The header's length does not depend on the offsets: build once to learn it.
    const uint32_t mdatAt = uint32_t(Build(video, audio, 0).size()) + 8;
    std::string out = Build(video, audio, mdatAt);
    CByteWriter mdat;
    mdat.BE32(uint32_t(8 + media.size()));
    mdat.BE32(Code("mdat"));
    out.append(reinterpret_cast<const char*>(mdat.Data()), mdat.Size());
    return out + media;
  }();
  return file;
}

const std::string& PathOf(bool hd) {
  static const std::string hdPath = demuxbench::File720p("mp4");
  static const std::string path = demuxbench::FileOnDisk("velmora-mp4-demux-bench-1.mp4", File());
  return hd ? hdPath : path;
}

// Opens the file in the splitter; with demux every sample goes through it. The samples
// sent, -1 when the file was refused.
int64_t Ours(const std::string& path, bool demux, int64_t* bytes) {
  Var<C3GPSplitter> splitter(VelmoraNew<C3GPSplitter>());
  demuxbench::VSource source = demuxbench::EngineFileSource(path);
  if (!source || splitter->SetSourceStream(source.get()) < 0) return -1;
  if (!demux) return 0;
  Var<CCountingDest> dest(VelmoraNew<CCountingDest>());
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dest.get());
  while (splitter->ProcessSample(nullptr) != velmora::kSourceEndOfData) {
  }
  *bytes += dest->bytes;
  return dest->samples;
}

void Run(benchmark::State& state, bool hd, bool demux, bool reference) {
  EnsureBenchServices();
  const std::string& path = PathOf(hd);
  if (path.empty()) return state.SkipWithError("no file");
  int64_t bytes = 0, samples = 0;
  for (auto _ : state) {
    if (reference && !demux) {
      AVFormatContext* context = nullptr;
      if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return state.SkipWithError("not opened");
      avformat_close_input(&context);
      continue;
    }
    if (reference) {
      samples = demuxbench::ReferenceDemux(path, &bytes);
    } else {
      samples = Ours(path, demux, &bytes);
    }
    if (samples < 0 || (demux && !hd && samples != kSamples)) return state.SkipWithError("samples missing");
  }
  state.SetBytesProcessed(bytes);
  if (demux) state.SetItemsProcessed(int64_t(state.iterations()) * samples);
}

void BM_OursOpen(benchmark::State& s) { Run(s, false, false, false); }
void BM_ReferenceOpen(benchmark::State& s) { Run(s, false, false, true); }
void BM_OursDemux(benchmark::State& s) { Run(s, false, true, false); }
void BM_ReferenceDemux(benchmark::State& s) { Run(s, false, true, true); }
void BM_OursDemux720p(benchmark::State& s) { Run(s, true, true, false); }
void BM_ReferenceDemux720p(benchmark::State& s) { Run(s, true, true, true); }
BENCHMARK(BM_OursOpen)->Name("Mp4Open/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceOpen)->Name("Mp4Open/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDemux)->Name("Mp4Demux/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDemux)->Name("Mp4Demux/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursDemux720p)->Name("Mp4Demux720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceDemux720p)->Name("Mp4Demux720p/reference")->Unit(benchmark::kMillisecond);

}  // namespace
