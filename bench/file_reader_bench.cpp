// Reading a large file through the engine's file reader (via the file-system front
// end) against the C library's fread and a plain mmap copy, and loading a whole file
// into a data buffer against fread into a vector. Every side reads the same 32 MiB
// file in 64 KiB blocks and checksums it, so no side can skip work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchServices.h"

namespace {

// Three pairs of whole-file reads are timed over one scratch file, which TestFile writes when its
// path is first asked for. The block pairs bring each block into a 64 KiB buffer and pass it to
// Sum, while the load pair fetches the whole file into memory and sums it afterwards.
// ReadThroughReader stands behind two registrations, so the engine's figure appears beside both
// fread and mmap. Opening and closing the file belong to every timed pass.
constexpr size_t kFileSize = 32u << 20;
// The file size must stay a multiple of this, as the mmap loop copies whole blocks: 32 MiB is
// exactly 512 of them.
constexpr int kBlock = 64 << 10;

// The test file, made once per run and removed at exit.
const std::string& TestFile() {
  static std::string path = [] {
    const std::string p = velmora::bench::BenchScratchFile("file.bin");
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<unsigned char> block(1 << 20);
    // Since 131 is odd, any 256 neighbouring bytes hold every value once. The first three are 7,
    // 138 and 13.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
    // Written in 1 MiB steps, 32 in all, so the file size must be a multiple of the step too, or
    // the file would come out longer than kFileSize.
    for (size_t done = 0; fd >= 0 && done < kFileSize; done += block.size())
      if (write(fd, block.data(), block.size()) < 0) break;
    if (fd >= 0) close(fd);
    return p;
  }();
  return path;
}

uint64_t Sum(const unsigned char* p, size_t n) {
  uint64_t s = 0;
  // Reads one byte in 64, enough to touch each cache line of the usual size while keeping the
  // arithmetic small beside the reading. With the test pattern it meets 7, 199, 135 and 71 in
  // turn. Zero bytes give 0.
  for (size_t i = 0; i < n; i += 64) s += p[i];
  return s;
}

VUString EnginePath() {
  std::u16string u = velmora::PathFromUtf8(TestFile());
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

void ReadThroughReader(benchmark::State& state) {
  EnsureBenchServices();
  VUString path = EnginePath();
  VFileSystem fs(VelmoraCreate);
  std::vector<unsigned char> block(kBlock);
  for (auto _ : state) {
    // A new reader for each pass starts at the beginning of the file and makes opening part of the
    // cost, as fopen is in the reference.
    auto r = fs->CreateReader(path, 0);
    uint64_t sum = 0;
    int got = 0;
    while (r->ReadData(block.data(), kBlock, &got) == 0) sum += Sum(block.data(), size_t(got));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_FileRead_Ours(benchmark::State& state) { ReadThroughReader(state); }
BENCHMARK(BM_FileRead_Ours)->Name("FileRead/ours")->Unit(benchmark::kMillisecond);

void BM_FileRead_Fread(benchmark::State& state) {
  std::vector<unsigned char> block(kBlock);
  for (auto _ : state) {
    FILE* f = fopen(TestFile().c_str(), "rb");
    uint64_t sum = 0;
    size_t got;
    while ((got = fread(block.data(), 1, block.size(), f)) > 0) sum += Sum(block.data(), got);
    fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FileRead_Fread)->Name("FileRead/reference")->Unit(benchmark::kMillisecond);

// The same work as FileRead/ours, registered again so that the mmap reference has a partner under
// its own name.
void BM_FileReadVsMmap_Ours(benchmark::State& state) { ReadThroughReader(state); }
BENCHMARK(BM_FileReadVsMmap_Ours)->Name("FileReadVsMmap/ours")->Unit(benchmark::kMillisecond);

void BM_FileReadVsMmap_Mmap(benchmark::State& state) {
  std::vector<unsigned char> block(kBlock);
  for (auto _ : state) {
    int fd = open(TestFile().c_str(), O_RDONLY);
    void* map = mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    const auto* p = static_cast<const unsigned char*>(map);
    uint64_t sum = 0;
    for (size_t at = 0; at < kFileSize; at += size_t(kBlock)) {
      // Without the copy, this side would touch just the bytes Sum samples, while the other
      // readers move every byte into a buffer.
      std::memcpy(block.data(), p + at, size_t(kBlock));
      sum += Sum(block.data(), size_t(kBlock));
    }
    munmap(map, kFileSize);
    close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FileReadVsMmap_Mmap)->Name("FileReadVsMmap/reference")->Unit(benchmark::kMillisecond);

void BM_FileLoad_Ours(benchmark::State& state) {
  EnsureBenchServices();
  VUString path = EnginePath();
  VFileSystem fs(VelmoraCreate);
  for (auto _ : state) {
    auto r = fs->CreateReader(path, 0);
    // Created anew in each pass, so its allocation is timed, as the vector's is in the reference.
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraCreate);
    b->InitFromStream(r);
    benchmark::DoNotOptimize(Sum(static_cast<const unsigned char*>(b->GetPointer()), size_t(b->GetSize())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FileLoad_Ours)->Name("FileLoad/ours")->Unit(benchmark::kMillisecond);

void BM_FileLoad_Fread(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = fopen(TestFile().c_str(), "rb");
    struct stat st {};
    fstat(fileno(f), &st);
    // The vector is zero-filled before fread overwrites it, and that cost counts in the
    // reference's time.
    std::vector<unsigned char> all(size_t(st.st_size));
    size_t got = fread(all.data(), 1, all.size(), f);
    fclose(f);
    benchmark::DoNotOptimize(Sum(all.data(), got));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_FileLoad_Fread)->Name("FileLoad/reference")->Unit(benchmark::kMillisecond);

}  // namespace
