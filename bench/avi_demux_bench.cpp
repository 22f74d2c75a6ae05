// Demultiplexing whole AVI files read from the local disk as the engine reads them
// (bench/support/DemuxFiles.h): the AVI parser module (opening with its idx1, then every
// frame of both streams through each stream's ProcessSample, the frame allocator and a
// destination that only counts) against libavformat's AVI demuxer (avformat_open_input on
// the path, then av_read_frame to the end; our streams are pulled in time order). Three
// files: the shared 60 s 720p H.264 + AAC file; an MPEG-4 ASP one as such files come
// (60 s of 720p with two B-VOPs and MP3, written by the ffmpeg tool's AVI muxer, made
// once per machine); and a generated one: 30 s of 25 fps video frames of 4-40 KB (a key
// frame every 12) interleaved with 16-bit stereo PCM chunks of 0.04 s, with an idx1
// index, about 18 MB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"
#include "bench/support/BenchServices.h"
#include "bench/support/CountingDest.h"
#include "bench/support/DemuxFiles.h"

namespace {

constexpr int kFrames = 750;
constexpr uint32_t kAudioChunk = 7056;  // 1764 samples of 4 bytes: 0.04 s at 44.1 kHz

uint32_t FourCC(const char (&code)[5]) { return VelmoraFourCC(code); }

// A chunk: its id, its size patched when it ends, padded to an even size.
struct ChunkWriter {
  CByteWriter& w;
  size_t sizeAt;
  ChunkWriter(CByteWriter& writer, uint32_t id, uint32_t listType = 0) : w(writer) {
    w.LE32(id);
    sizeAt = w.Size();
    w.LE32(0);
    if (listType) w.LE32(listType);
  }
  ~ChunkWriter() {
    w.PatchLE32(sizeAt, uint32_t(w.Size() - sizeAt - 4));
    if (w.Size() & 1) w.U8(0);
  }
};

void StreamHeader(CByteWriter& w, const char (&type)[5], uint32_t handler, uint32_t scale, uint32_t rate,
                  uint32_t length, uint32_t sampleSize) {
  ChunkWriter strh(w, FourCC("strh"));
  w.LE32(FourCC(type));
  w.LE32(handler);
  w.Zeros(12);  // flags, priority and language, initial frames
  w.LE32(scale);
  w.LE32(rate);
  w.LE32(0);  // start
  w.LE32(length);
  w.LE32(0);           // suggested buffer size
  w.LE32(0xFFFFFFFF);  // quality
  w.LE32(sampleSize);
  w.Zeros(8);  // frame rectangle
}

const std::string& File() {
  static const std::string file = [] {
    std::mt19937 rng(3);
    CByteWriter w;
    struct Entry {
      uint32_t id, flags, offset, size;
    };
    std::vector<Entry> index;
    {
      ChunkWriter riff(w, FourCC("RIFF"), FourCC("AVI "));
      {
        ChunkWriter hdrl(w, FourCC("LIST"), FourCC("hdrl"));
        {
          ChunkWriter avih(w, FourCC("avih"));
          w.LE32(40000);
          w.LE32(0);
          w.LE32(0);
          w.LE32(0x10);  // has idx1
          w.LE32(kFrames);
          w.LE32(0);
          w.LE32(2);
          w.LE32(0);
          w.LE32(320);
          w.LE32(240);
          w.Zeros(16);
        }
        {
          ChunkWriter strl(w, FourCC("LIST"), FourCC("strl"));
          StreamHeader(w, "vids", FourCC("XVID"), 1, 25, kFrames, 0);
          ChunkWriter strf(w, FourCC("strf"));
          w.LE32(40);
          w.LE32(320);
          w.LE32(240);
          w.LE16(1);
          w.LE16(24);
          w.LE32(FourCC("XVID"));
          w.LE32(320 * 240 * 3);
          w.Zeros(16);
        }
        {
          ChunkWriter strl(w, FourCC("LIST"), FourCC("strl"));
          StreamHeader(w, "auds", 0, 1, 44100, kFrames * kAudioChunk / 4, 4);
          ChunkWriter strf(w, FourCC("strf"));
          w.LE16(1);  // PCM
          w.LE16(2);
          w.LE32(44100);
          w.LE32(176400);
          w.LE16(4);
          w.LE16(16);
          w.LE16(0);
        }
      }
      size_t moviData;
      {
        ChunkWriter movi(w, FourCC("LIST"), FourCC("movi"));
        moviData = w.Size() - 4;  // idx1 offsets count from the "movi" FourCC
        std::string payload(40000, '\0');
        for (char& c : payload) c = char(rng());
        for (int k = 0; k < kFrames; ++k) {
          const uint32_t size = 4000 + rng() % 36000;
          index.push_back({FourCC("00dc"), k % 12 == 0 ? 0x10u : 0u, uint32_t(w.Size() - moviData), size});
          {
            ChunkWriter frame(w, FourCC("00dc"));
            w.Bytes(payload.data(), size);
          }
          index.push_back({FourCC("01wb"), 0x10u, uint32_t(w.Size() - moviData), kAudioChunk});
          ChunkWriter sound(w, FourCC("01wb"));
          w.Bytes(payload.data() + 1000, kAudioChunk);
        }
      }
      ChunkWriter idx1(w, FourCC("idx1"));
      for (const Entry& e : index) {
        w.LE32(e.id);
        w.LE32(e.flags);
        w.LE32(e.offset);
        w.LE32(e.size);
      }
    }
    return std::string(reinterpret_cast<const char*>(w.Data()), w.Size());
  }();
  return file;
}

// The MPEG-4 ASP file; empty when the ffmpeg tool failed.
std::string AspFile() {
  const std::string path = velmora::bench::BenchCachedFile("demux-asp-720p-1.avi");
  if (path.empty() || std::filesystem::exists(path)) return path;
  const std::string tmp = path + "." + std::to_string(getpid()) + ".avi";
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 -f lavfi "
      "-i sine=frequency=440:sample_rate=44100:duration=60 -c:v mpeg4 -vtag XVID -bf 2 -q:v 4 -g 250 "
      "-c:a libmp3lame -b:a 128k " +
      tmp;
  if (std::system(cmd.c_str()) != 0) return std::string();
  std::filesystem::rename(tmp, path);
  return path;
}

enum EFile { kGenerated, kH264, kAsp };

const std::string& PathOf(EFile file) {
  static const std::string hdPath = demuxbench::File720p("avi");
  static const std::string aspPath = AspFile();
  static const std::string path = demuxbench::FileOnDisk("velmora-avi-demux-bench-1.avi", File());
  return file == kH264 ? hdPath : file == kAsp ? aspPath : path;
}

// Every frame of every stream through the parser, taken in time order as a player
// consumes them (the stream that has sent the earliest time goes next), so the reads
// follow the file as libavformat's do: the frames sent, -1 when the file was refused.
int64_t Ours(const std::string& path, int64_t* bytes) {
  Var<CAVIParser> parser(VelmoraNew<CAVIParser>());
  demuxbench::VSource source = demuxbench::EngineFileSource(path);
  if (!source || parser->SetSourceStream(source.get()) < 0) return -1;
  VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
  struct SOpen {
    VVelmoraSimpleParserStream stream;
    Var<CCountingDest> dest;
  };
  std::vector<SOpen> open;
  for (int i = 0; i < streams->Count(); ++i) {
    open.push_back({streams->TGetIndexed(i), Var<CCountingDest>(VelmoraNew<CCountingDest>())});
    open.back().stream->SetDestMedia(open.back().dest.get());
  }
  int64_t frames = 0;
  while (!open.empty()) {
    size_t next = 0;
    for (size_t i = 1; i < open.size(); ++i)
      if (open[i].dest->lastTime < open[next].dest->lastTime) next = i;
    if (open[next].stream->ProcessSample() < 0) {
      *bytes += open[next].dest->bytes;
      frames += open[next].dest->samples;
      open.erase(open.begin() + long(next));
    }
  }
  return frames;
}

void Run(benchmark::State& state, EFile file, bool reference) {
  EnsureBenchServices();
  const std::string& path = PathOf(file);
  if (path.empty()) return state.SkipWithError("no file");
  int64_t bytes = 0, frames = 0;
  for (auto _ : state) {
    frames = reference ? demuxbench::ReferenceDemux(path, &bytes) : Ours(path, &bytes);
    if (frames < (file != kGenerated ? 1 : kFrames)) return state.SkipWithError("frames missing");
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
}

void BM_Ours(benchmark::State& s) { Run(s, kGenerated, false); }
void BM_Reference(benchmark::State& s) { Run(s, kGenerated, true); }
void BM_Ours720p(benchmark::State& s) { Run(s, kH264, false); }
void BM_Reference720p(benchmark::State& s) { Run(s, kH264, true); }
void BM_OursAsp720p(benchmark::State& s) { Run(s, kAsp, false); }
void BM_ReferenceAsp720p(benchmark::State& s) { Run(s, kAsp, true); }
BENCHMARK(BM_Ours)->Name("AviDemux/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference)->Name("AviDemux/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours720p)->Name("AviDemux720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference720p)->Name("AviDemux720p/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAsp720p)->Name("AviDemuxAsp720p/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceAsp720p)->Name("AviDemuxAsp720p/reference")->Unit(benchmark::kMillisecond);

}  // namespace
