// Whole-stream decoding of the MPEG-4 family: pictures per second of the engine's
// decoder core ("<format>/ours", VelmoraMpeg4DEC driven as the video decoder base
// drives it) against libavcodec's decoder for the same packets on one thread
// ("<format>/reference"), per format. The headline case is MPEG4_Noisy720p: 10 s of a
// zooming fractal under moving grain at 25 fps, MPEG-4 with two B-VOPs in a row at 4
// Mbit/s, which like camera footage codes many coefficients and motion vectors in every
// picture. Beside it: MPEG-4 with B-VOPs, MPEG-4 with video packets at CIF, MS-MPEG4 v3,
// H.263 and Sorenson H.263, and MPEG-4 with two B-VOPs in a row at 480p and 720p over
// a noise-free moving test picture (quantiser 4). Noise-free test pictures code few
// coefficients, so their ratios weigh motion compensation and picture handling more
// than coefficient decoding; the noisy clip is the one to quote. Each iteration decodes
// the whole clip from its first picture; the items are pictures. The small clips are
// the tests' ffmpeg-made fixtures; the large ones are made once per machine with the
// ffmpeg tool.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/support/BenchFiles.h"
#include "bench/support/BenchMain.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cApiDriver.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

struct SClip {
  const char* name;
  const char* fixture;  // a codec fixture, or the name of a clip made here
  const char* code;
  const char* make;     // for a clip made here: the ffmpeg tool's input and encoder arguments
};
constexpr const char* kTestPicture = "-f lavfi -i testsrc2=size=%s:rate=25:duration=10 -c:v mpeg4 -q:v 4";
const SClip kClips[] = {
    {"MPEG4_Noisy720p", "noisy-1280x720", "XVID",
     "-f lavfi -i mandelbrot=size=1280x720:rate=25,noise=alls=10:allf=t+u,format=yuv420p -t 10 -c:v mpeg4 -b:v 4M"},
    {"MPEG4_B_QCIF", "mpeg4_xvid_bf.avi", "XVID", nullptr},
    {"MPEG4_packets_CIF", "mpeg4_resync_fcode.m4v", "XVID", nullptr},
    {"MSMPEG4_CIF", "msmpeg4v3_cif.avi", "DIV3", nullptr},
    {"H263_CIF", "h263_cif.h263", "H263", nullptr},
    {"FLV1_400x300", "flv_400x300.flv", "FLV1", nullptr},
    {"MPEG4_B_480p", "854x480", "XVID", kTestPicture},
    {"MPEG4_B_720p", "1280x720", "XVID", kTestPicture},
};

// The path of a clip: the fixture's, or the clip made with the ffmpeg tool (two B-VOPs in
// a row, a key picture every 50, one thread).
std::string ClipPath(const SClip& clip) {
  const std::string name = clip.fixture;
  if (!clip.make) return velmora::test::CodecFixturePath(name);
  const std::string path = velmora::bench::BenchCachedFile("mpeg4-" + name + "-1.avi");
  if (path.empty() || std::filesystem::exists(path)) return path;
  const std::string tmp = path + "." + std::to_string(getpid()) + ".avi";
  char input[512];
  std::snprintf(input, sizeof input, clip.make, name.c_str());
  const std::string cmd = "ffmpeg -nostdin -v error -y " + std::string(input) +
                          " -vtag XVID -bf 2 -g 50 -threads 1 '" + tmp + "'";
  if (std::system(cmd.c_str()) != 0) return std::string();
  std::filesystem::rename(tmp, path);
  return path;
}

using mp4ctest::CodeOf;

const velmora::test::AvVideoTrack* Track(const SClip& clip) {
  static std::vector<velmora::test::AvVideoTrack> tracks(std::size(kClips));
  const size_t i = size_t(&clip - kClips);
  if (tracks[i].packets.empty()) {
    const std::string path = ClipPath(clip);
    if (path.empty() || !velmora::test::AvReadVideoTrack(path, &tracks[i])) return nullptr;
  }
  return &tracks[i];
}

void Ours(benchmark::State& state, const SClip* clip) {
  const velmora::test::AvVideoTrack* track = Track(*clip);
  if (!track) return state.SkipWithError("fixture missing");
  VelmoraMpeg4DEC core(track->width, track->height);
  mp4ctest::ApiDriver driver(core, CodeOf(clip->code));
  int64_t pictures = 0;
  for (auto _ : state) {
    const auto& first = track->packets[0].data;
    core.ClearContext();
    if (core.Init(first.data(), int(first.size()), CodeOf(clip->code)) < 0) return state.SkipWithError("init failed");
    driver.Reset();
    for (const auto& p : track->packets) {
      const uint8_t* data = p.data.data();
      int size = int(p.data.size());
      while (size > 8) {  // every VOP of the sample
        int result = 0, used = 0;
        driver.Decode(data, size, &result, &used);
        if (result != kMp4cOk) break;
        ++pictures;
        if (core.Context().codecKind != kMp4cKindMpeg4 || used < 1 || used > size) break;
        data += used;
        size -= used;
      }
    }
    benchmark::DoNotOptimize(driver.Buffer(0).data());
  }
  state.SetItemsProcessed(pictures);
}

void Reference(benchmark::State& state, const SClip* clip) {
  const velmora::test::AvVideoTrack* track = Track(*clip);
  if (!track) return state.SkipWithError("fixture missing");
  const AVCodec* decoder = avcodec_find_decoder(AVCodecID(track->codecId));
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = context && packet && frame;
  if (ok) {
    context->thread_count = 1;
    context->width = track->width;
    context->height = track->height;
    context->codec_tag = track->codecTag;
    ok = avcodec_open2(context, decoder, nullptr) >= 0;
  }
  int64_t pictures = 0;
  for (auto _ : state) {
    if (!ok) break;
    avcodec_flush_buffers(context);
    for (const auto& p : track->packets) {
      packet->data = const_cast<uint8_t*>(p.data.data());
      packet->size = int(p.data.size());
      avcodec_send_packet(context, packet);
      while (avcodec_receive_frame(context, frame) == 0) ++pictures;
    }
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) == 0) ++pictures;
  }
  state.SetItemsProcessed(pictures);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  if (!ok) state.SkipWithError("libavcodec refused the clip");
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const SClip& clip : kClips) {
    // The smoke runs have the test-picture clips of the same path; the noisy one would
    // only make them slower.
    if (BenchSmoke() && std::string(clip.name) == "MPEG4_Noisy720p") continue;
    benchmark::RegisterBenchmark((std::string(clip.name) + "/ours").c_str(), Ours, &clip);
    benchmark::RegisterBenchmark((std::string(clip.name) + "/reference").c_str(), Reference, &clip);
  }
  return true;
}();

}  // namespace
