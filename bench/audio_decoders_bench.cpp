// The audio codec modules against their libraries called directly, on the same ten
// seconds of 44.1 kHz stereo that the ffmpeg tool encodes once per run: AAC (ADTS, one
// frame per sample) against FAAD2's own frame loop, MP3 (4 KiB samples) against libmad's
// frame loop with the same 16-bit cut (tests/support/LibmadReference.h), Vorbis (one
// packet per sample) against libvorbis's packet loop with the same conversion
// (tests/support/VorbisKit.h). The module runs the whole stage path (buffering,
// time stamps, blocks into a destination); the ratio is its cost over the bare library.
// Items are seconds of audio, so items per second is the real-time factor.
#include <benchmark/benchmark.h>
#include <neaacdec.h>

#include <cstdio>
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

void BM_Aac_Module(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& s = AdtsStream();
  const auto frames = AdtsFrames(s);
  if (frames.empty()) return state.SkipWithError("no ADTS stream (is ffmpeg there?)");
  std::vector<uint8_t> config = {'A', 'd', 'T', 's'};
  config.insert(config.end(), s.begin(), s.begin() + 7);
  VVelmoraMediaType type = velmora::test::AudioTypeWithExtra(0xFF, 2, kRate, 16, config);
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  for (auto _ : state) {
    VVelmoraMediaCodec codec = OpenModule(3, type, dest);
    if (!codec) return state.SkipWithError("the AAC module refused the stream");
    std::vector<uint8_t> sample;
    for (const auto& f : frames) {
      sample.assign(s.begin() + long(f.first), s.begin() + long(f.first + f.second));
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->EndOfStream();
  }
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Aac_Module)->Name("AacAdts10s/ours")->Unit(benchmark::kMillisecond);

void BM_Aac_Library(benchmark::State& state) {
  const std::vector<uint8_t>& s = AdtsStream();
  const auto frames = AdtsFrames(s);
  if (frames.empty()) return state.SkipWithError("no ADTS stream (is ffmpeg there?)");
  std::vector<int16_t> out(size_t(kRate) * 2 * (kSeconds + 1));
  for (auto _ : state) {
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr c = NeAACDecGetCurrentConfiguration(h);
    c->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(h, c);
    unsigned long rate;
    unsigned char channels;
    std::vector<uint8_t> stream = s;
    NeAACDecInit(h, stream.data(), stream.size(), &rate, &channels);
    size_t written = 0;
    for (const auto& f : frames) {
      NeAACDecFrameInfo info;
      void* pcm = NeAACDecDecode(h, &info, stream.data() + f.first, f.second);
      if (pcm && !info.error && written + info.samples <= out.size()) {
        std::copy_n(static_cast<const int16_t*>(pcm), info.samples, out.data() + written);
        written += info.samples;
      }
    }
    NeAACDecClose(h);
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
  for (auto _ : state) {
    VVelmoraMediaCodec codec = OpenModule(2, type, dest);
    if (!codec) return state.SkipWithError("the MP3 module refused the stream");
    std::vector<uint8_t> sample;
    for (size_t p = 0; p < s.size(); p += 4096) {
      sample.assign(s.begin() + long(p), s.begin() + long(std::min(s.size(), p + 4096)));
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
    codec->EndOfStream();
  }
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Mp3_Module)->Name("Mp3_10s/ours")->Unit(benchmark::kMillisecond);

void BM_Mp3_Library(benchmark::State& state) {
  const std::vector<uint8_t>& s = Mp3Stream();
  if (s.empty()) return state.SkipWithError("no MP3 stream (is ffmpeg there?)");
  for (auto _ : state) benchmark::DoNotOptimize(velmora::test::LibmadReference(s).data());
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Mp3_Library)->Name("Mp3_10s/reference")->Unit(benchmark::kMillisecond);

void BM_Vorbis_Module(benchmark::State& state) {
  EnsureBenchServices();
  const velmora::test::OggVorbisPackets& s = VorbisStream();
  if (s.audio.empty()) return state.SkipWithError("no Vorbis stream (is ffmpeg there?)");
  VVelmoraMediaType type = velmora::test::VorbisType(3, velmora::test::VorbisFormatBlock(3, 2, kRate, 0, s.headers));
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  for (auto _ : state) {
    VVelmoraMediaCodec codec = OpenModule(5, type, dest);
    if (!codec) return state.SkipWithError("the Vorbis module refused the stream");
    std::vector<uint8_t> sample;
    for (const auto& p : s.audio) {
      sample = p;
      codec->SendSample(sample.data(), int(sample.size()), 0, 0);
    }
    codec->EndOfStream();
  }
  benchmark::DoNotOptimize(dest->bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Vorbis_Module)->Name("Vorbis10s/ours")->Unit(benchmark::kMillisecond);

void BM_Vorbis_Library(benchmark::State& state) {
  const velmora::test::OggVorbisPackets& s = VorbisStream();
  if (s.audio.empty()) return state.SkipWithError("no Vorbis stream (is ffmpeg there?)");
  for (auto _ : state) benchmark::DoNotOptimize(velmora::test::LibvorbisReference(s.headers, s.audio).pcm.data());
  state.SetItemsProcessed(int64_t(state.iterations()) * kSeconds);
}
BENCHMARK(BM_Vorbis_Library)->Name("Vorbis10s/reference")->Unit(benchmark::kMillisecond);

}  // namespace
