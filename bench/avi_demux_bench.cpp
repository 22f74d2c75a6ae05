// Demultiplexing a whole AVI file held in memory: the AVI parser module (opening with
// its idx1, then every frame of both streams through each stream's ProcessSample, the
// frame allocator and a destination that only counts) against libavformat's AVI demuxer
// (avformat_open_input over a memory reader, then av_read_frame to the end). The file is
// generated: 30 s of 25 fps video frames of 4-40 KB (a key frame every 12) interleaved
// with 16-bit stereo PCM chunks of 0.04 s, with an idx1 index, about 18 MB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"
#include "bench/support/AvMemoryInput.h"
#include "bench/support/BenchServices.h"
#include "bench/support/CountingDest.h"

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

void BM_Ours(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& file = File();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> document(VelmoraCreate);
  document->InitFromBuffer(file.data(), int(file.size()));
  auto source = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(document.Object());
  int64_t total = 0;
  for (auto _ : state) {
    Var<CAVIParser> parser(VelmoraNew<CAVIParser>());
    if (parser->SetSourceStream(source.get()) < 0) {
      state.SkipWithError("not opened");
      return;
    }
    VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
    Var<CCountingDest> dest(VelmoraNew<CCountingDest>());
    std::vector<VVelmoraSimpleParserStream> open;
    for (int i = 0; i < streams->Count(); ++i) {
      open.push_back(streams->TGetIndexed(i));
      open.back()->SetDestMedia(dest.get());
    }
    while (!open.empty())
      for (size_t i = 0; i < open.size();)
        if (open[i]->ProcessSample() < 0)
          open.erase(open.begin() + long(i));
        else
          ++i;
    if (dest->samples < kFrames) state.SkipWithError("frames missing");
    total += dest->bytes;
  }
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_Ours)->Name("AviDemux/ours")->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
  const std::string& file = File();
  int64_t total = 0;
  for (auto _ : state) {
    CAvMemoryInput input(file, "avi");
    if (!input.ok()) {
      state.SkipWithError("not opened");
      return;
    }
    if (input.ReadAll(&total) < kFrames) state.SkipWithError("packets missing");
  }
  state.SetBytesProcessed(total);
}
BENCHMARK(BM_Reference)->Name("AviDemux/reference")->Unit(benchmark::kMillisecond);

}  // namespace
