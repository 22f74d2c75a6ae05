// The audio codec modules against their libraries called directly, on the same ten
// seconds of 44.1 kHz stereo that the ffmpeg tool encodes once per run: AAC (ADTS, one
// frame per sample) against FAAD2's own frame loop, MP3 (4 KiB samples) against libmad's
// frame loop with the same 16-bit cut (tests/support/LibmadReference.h), Vorbis (one
// packet per sample) against libvorbis's packet loop with the same conversion
// (tests/support/VorbisKit.h). The module runs the whole stage path (buffering,
// time stamps, blocks into a destination); the ratio is its cost over the bare library.
// The MP3 module decodes with libmad itself, so its ratio is the stage path's overhead
// alone (about 1). The references decode into output sized once before the timed loop,
// as the module's destination discards; before timing, each "/ours" checks once that the
// module's PCM equals the library's and stops with an error if not.
// Items are seconds of audio, so items per second is the real-time factor.
#include <benchmark/benchmark.h>
#include <neaacdec.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "bench/support/BenchServices.h"
#include "tests/support/LibmadReference.h"
#include "tests/support/NullDest.h"
#include "tests/support/PCMKit.h"
#include "tests/support/VorbisKit.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 44100;

// What the ffmpeg tool writes to its standard output for these output arguments.
std::vector<uint8_t> Encode(const std::string& output) {
  const std::string cmd = "ffmpeg -v error -nostdin -f lavfi -i "
                          "'aevalsrc=0.8*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=" +
                          std::to_string(kSeconds) + "' " + output + " - 2>/dev/null";
  std::vector<uint8_t> bytes;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  pclose(p);
  return bytes;
}

const std::vector<uint8_t>& AdtsStream() {
  static const std::vector<uint8_t> s = Encode("-c:a aac -b:a 128k -f adts");
  return s;
}

const velmora::test::OggVorbisPackets& VorbisStream() {
  static const velmora::test::OggVorbisPackets s = [] {
    const std::vector<uint8_t> ogg = Encode("-c:a libvorbis -q:a 5 -f ogg");
    velmora::test::OggVorbisPackets p;
    velmora::test::ReadOggVorbis(std::string(ogg.begin(), ogg.end()), &p);
    return p;
  }();
  return s;
}

const std::vector<uint8_t>& Mp3Stream() {
  static const std::vector<uint8_t> s = Encode("-c:a libmp3lame -b:a 192k -write_xing 0 -id3v2_version 0 -f mp3");
  return s;
}

// The ADTS frames of a stream, each as [offset, length].
std::vector<std::pair<size_t, size_t>> AdtsFrames(const std::vector<uint8_t>& s) {
  std::vector<std::pair<size_t, size_t>> frames;
  for (size_t p = 0; p + 7 <= s.size();) {
    const size_t length = size_t(s[p + 3] & 3) << 11 | size_t(s[p + 4]) << 3 | size_t(s[p + 5]) >> 5;
    if (length < 7 || p + length > s.size()) break;
    frames.emplace_back(p, length);
    p += length;
  }
  return frames;
}

// The module at its registry row, typed and connected to a destination that discards
// (inside the benchmarks' services object).
VVelmoraMediaCodec OpenModule(int index, IVelmoraMediaType* type, IVelmoraDestMedia* dest) {
  VarBaseCommon created(GID_IVelmoraMediaCodec, index);
  VVelmoraMediaCodec codec = VVelmoraMediaCodec::Query(created.get());
  if (!codec || codec->SetMediaType(type) < 0) return nullptr;
  codec->SetDestMedia(dest);
  return codec;
}

// Empty when the module's PCM (bytes, 16-bit native order) equals `reference` after
// `skip` leading values of its own (silence a module adds in front); else what differs.
std::string ComparePcm(const std::vector<uint8_t>& module, const std::vector<int16_t>& reference, size_t skip) {
  const size_t values = module.size() / 2;
  if (values != skip + reference.size())
    return "the module gave " + std::to_string(values) + " values, the library " + std::to_string(reference.size()) +
           " (+" + std::to_string(skip) + ")";
  for (size_t i = 0; i < reference.size(); ++i) {
    int16_t v;
    std::memcpy(&v, module.data() + 2 * (skip + i), 2);
    if (v != reference[i]) return "the module's PCM differs from the library's at value " + std::to_string(i);
  }
  return std::string();
}

// One whole-stream pass of the benchmark `pass` (a fresh module each time) with the PCM
// kept, compared with the library's; true when equal (else the state is stopped).
template <class Pass>
bool CheckedOnce(benchmark::State& state, velmora::test::NullDest* dest, Pass pass,
                 const std::vector<int16_t>& reference, size_t skip) {
  std::vector<uint8_t> pcm;
  dest->keep = &pcm;
  const bool ran = pass();
  dest->keep = nullptr;
  const std::string problem = ran ? ComparePcm(pcm, reference, skip) : "the module refused the stream";
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  return problem.empty();
}

// FAAD2's frame loop into `out` (resized per frame within the capacity given once).
// `stream` is the caller's copy, which FAAD2 takes as writable.
void FaadDecode(std::vector<uint8_t>& stream, const std::vector<std::pair<size_t, size_t>>& frames,
                std::vector<int16_t>* out) {
  out->clear();
  NeAACDecHandle h = NeAACDecOpen();
  NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(h);
  c->outputFormat = FAAD_FMT_16BIT;
  NeAACDecSetConfiguration(h, c);
  unsigned long rate;
  unsigned char channels;
  NeAACDecInit(h, stream.data(), stream.size(), &rate, &channels);
  for (const auto& f : frames) {
    NeAACDecFrameInfo info;
    void* pcm = NeAACDecDecode(h, &info, stream.data() + f.first, f.second);
    if (pcm && !info.error && info.samples) {
      const size_t at = out->size();
      out->resize(at + info.samples);
      std::copy_n(static_cast<const int16_t*>(pcm), info.samples, out->data() + at);
    }
  }
  NeAACDecClose(h);
}

void BM_Aac_Module(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& s = AdtsStream();
  const auto frames = AdtsFrames(s);
  if (frames.empty()) return state.SkipWithError("no ADTS stream (is ffmpeg there?)");
  std::vector<uint8_t> config = {'A', 'd', 'T', 's'};
  config.insert(config.end(), s.begin(), s.begin() + 7);
  VVelmoraMediaType type = velmora::test::AudioTypeWithExtra(0xFF, 2, kRate, 16, config);
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  auto pass = [&] {
    VVelmoraMediaCodec codec = OpenModule(3, type, dest);
    if (!codec) return false;
    std::vector<uint8_t> sample;
    for (const auto& f : frames) {
      sample.assign(s.begin() + long(f.first), s.begin() + long(f.first + f.second));
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->EndOfStream();
    return true;
  };
  std::vector<uint8_t> copy = s;
  std::vector<int16_t> reference;
  FaadDecode(copy, frames, &reference);
  if (!CheckedOnce(state, dest, pass, reference, 0)) return;
  for (auto _ : state) pass();
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Aac_Module)->Name("AacAdts10s/ours")->Unit(benchmark::kMillisecond);

void BM_Aac_Library(benchmark::State& state) {
  const std::vector<uint8_t>& s = AdtsStream();
  const auto frames = AdtsFrames(s);
  if (frames.empty()) return state.SkipWithError("no ADTS stream (is ffmpeg there?)");
  std::vector<uint8_t> stream = s;
  std::vector<int16_t> out;
  out.reserve(size_t(kRate) * 2 * (kSeconds + 1));
  for (auto _ : state) {
    FaadDecode(stream, frames, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Aac_Library)->Name("AacAdts10s/reference")->Unit(benchmark::kMillisecond);

void BM_Mp3_Module(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& s = Mp3Stream();
  if (s.empty()) return state.SkipWithError("no MP3 stream (is ffmpeg there?)");
  VVelmoraMediaType type = velmora::test::AudioTypeWithExtra(0x55, 2, kRate, 0, {});
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  auto pass = [&] {
    VVelmoraMediaCodec codec = OpenModule(2, type, dest);
    if (!codec) return false;
    std::vector<uint8_t> sample;
    for (size_t p = 0; p < s.size(); p += 4096) {
      sample.assign(s.begin() + long(p), s.begin() + long(std::min(s.size(), p + 4096)));
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
    codec->EndOfStream();
    return true;
  };
  if (!CheckedOnce(state, dest, pass, velmora::test::LibmadReference(s), 0)) return;
  for (auto _ : state) pass();
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Mp3_Module)->Name("Mp3_10s/ours")->Unit(benchmark::kMillisecond);

void BM_Mp3_Library(benchmark::State& state) {
  const std::vector<uint8_t>& s = Mp3Stream();
  if (s.empty()) return state.SkipWithError("no MP3 stream (is ffmpeg there?)");
  std::vector<uint8_t> guarded = s;
  guarded.resize(s.size() + MAD_BUFFER_GUARD, 0);
  std::vector<int16_t> out;
  out.reserve(size_t(kRate) * 2 * (kSeconds + 1));
  for (auto _ : state) {
    velmora::test::LibmadDecode(guarded, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Mp3_Library)->Name("Mp3_10s/reference")->Unit(benchmark::kMillisecond);

void BM_Vorbis_Module(benchmark::State& state) {
  EnsureBenchServices();
  const velmora::test::OggVorbisPackets& s = VorbisStream();
  if (s.audio.empty()) return state.SkipWithError("no Vorbis stream (is ffmpeg there?)");
  VVelmoraMediaType type = velmora::test::VorbisType(3, velmora::test::VorbisFormatBlock(3, 2, kRate, 0, s.headers));
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  auto pass = [&] {
    VVelmoraMediaCodec codec = OpenModule(5, type, dest);
    if (!codec) return false;
    std::vector<uint8_t> sample;
    for (const auto& p : s.audio) {
      sample = p;
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->EndOfStream();
    return true;
  };
  const velmora::test::VorbisReference reference = velmora::test::LibvorbisReference(s.headers, s.audio);
  if (!CheckedOnce(state, dest, pass, reference.pcm, size_t(reference.primed) * size_t(reference.channels))) return;
  for (auto _ : state) pass();
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Vorbis_Module)->Name("Vorbis10s/ours")->Unit(benchmark::kMillisecond);

void BM_Vorbis_Library(benchmark::State& state) {
  const velmora::test::OggVorbisPackets& s = VorbisStream();
  if (s.audio.empty()) return state.SkipWithError("no Vorbis stream (is ffmpeg there?)");
  velmora::test::VorbisReference out;
  out.pcm.reserve(size_t(kRate) * 2 * (kSeconds + 1));
  for (auto _ : state) {
    velmora::test::LibvorbisDecode(s.headers, s.audio, &out);
    benchmark::DoNotOptimize(out.pcm.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Vorbis_Library)->Name("Vorbis10s/reference")->Unit(benchmark::kMillisecond);

}  // namespace
