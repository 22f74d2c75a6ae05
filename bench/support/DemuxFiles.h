// What the demultiplexer benchmarks share: the test file (60 s of 1280 x 720 H.264 at
// 25 fps with AAC, made once per machine with the ffmpeg tool and copied into MP4,
// Matroska and AVI), the source a splitter gets from the engine for a local file (the
// file system's reader behind a document cache with the player's default tuning, as
// the splitter manager sets it up), and the reference: libavformat opening the same
// path with its file protocol and reading every packet with av_read_frame.
#pragma once

#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/BenchFiles.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraText.h"

namespace demuxbench {

using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

// The file in the container named by its extension ("mp4", "mkv", "avi"); empty when
// the ffmpeg tool failed.
inline std::string File720p(const std::string& extension) {
  const std::string master = velmora::bench::BenchCachedFile("demux-720p-1.mkv");
  if (master.empty()) return master;
  if (!std::filesystem::exists(master)) {
    const std::string tmp = master + "." + std::to_string(getpid()) + ".mkv";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 -f lavfi "
        "-i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast -g 50 -bf 2 "
        "-pix_fmt yuv420p -c:a aac -b:a 128k " +
        tmp;
    if (std::system(cmd.c_str()) != 0) return std::string();
    std::filesystem::rename(tmp, master);
  }
  if (extension == "mkv") return master;
  const std::string path = velmora::bench::BenchCachedFile("demux-720p-1." + extension);
  if (!path.empty() && !std::filesystem::exists(path)) {
    const std::string tmp = path + "." + std::to_string(getpid()) + "." + extension;
    // AVI carries H.264 with start codes.
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + master + " -c copy " +
                            (extension == "avi" ? "-bsf:v h264_mp4toannexb " : "") + tmp;
    if (std::system(cmd.c_str()) != 0) return std::string();
    std::filesystem::rename(tmp, path);
  }
  return path;
}

// bytes written under name once per machine into the fixture cache, else once per run
// (bench/support/BenchFiles.h; its bytes must never change); empty when it cannot be
// written.
inline std::string FileOnDisk(const std::string& name, const std::string& bytes) {
  const std::string p = velmora::bench::BenchCachedFile(name);
  if (p.empty()) return p;
  std::error_code error;
  if (std::filesystem::file_size(p, error) == bytes.size()) return p;
  const std::string tmp = p + "." + std::to_string(getpid());
  std::ofstream(tmp, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  std::filesystem::rename(tmp, p, error);
  return error ? std::string() : p;
}

// The engine's source for a local file.
inline VSource EngineFileSource(const std::string& path) {
  VFileSystem files(VelmoraCreate);
  if (!files) return VSource();
  VSource reader = files->CreateReader(UFromView(velmora::AsciiToU16(path)).get(), 0);
  Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> cache(VelmoraCreate);
  if (!reader || !cache) return VSource();
  const SPlayerTuning tuning;
  cache->SetSourceStream(reader);
  const int block = 1 << tuning.cacheBlockExponent;
  if (cache->SetCacheParams(tuning.docCacheSize / block, block, tuning.cacheReadAhead != 0,
                            tuning.cacheReadAlignExponent) >= 0)
    cache->ClearCache();
  return VSource::Query(cache.Object());
}

// libavformat reading every packet of the file: the packet count, -1 when it cannot
// open it; *bytes grows by the packets' sizes.
inline int64_t ReferenceDemux(const std::string& path, int64_t* bytes) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, ("file:" + path).c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  int64_t packets = 0;
  unsigned touch = 0;
  while (av_read_frame(context, packet) >= 0) {
    ++packets;
    *bytes += packet->size;
    if (packet->size > 0) touch += packet->data[packet->size - 1];
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  benchmark::DoNotOptimize(touch);
  return packets;
}

}  // namespace demuxbench
