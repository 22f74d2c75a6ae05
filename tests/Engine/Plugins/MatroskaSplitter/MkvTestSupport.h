// Helpers of the Matroska tests: the adapter over in-memory bytes with counted (and
// optionally failing) memory, the fixture folder, and reading every frame of a file.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Plugins/MatroskaSplitter/MatroskaInputStream.h"
#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaParser.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"

namespace mkvtest {

using velmora::test::MakeKitObject;
using velmora::test::MemorySource;

// The engine adapter over a memory source, with memory from malloc counted so that a
// test can see that everything was freed, and an optional allocation that fails.
struct CountingIo : SInputStream {
  explicit CountingIo(MemorySource* source) : SInputStream(source, source) {
    Malloc = [](InputStream* io, uint32_t size) { return Self(io)->Take(std::malloc(size ? size : 1)); };
    Realloc = [](InputStream* io, void* p, uint32_t size) -> void* {
      CountingIo* self = Self(io);
      if (self->Refuse()) return nullptr;
      void* n = std::realloc(p, size ? size : 1);
      if (n && !p) ++self->live;
      return n;
    };
    Free = [](InputStream* io, void* p) {
      if (p) --Self(io)->live;
      std::free(p);
    };
  }
  static CountingIo* Self(InputStream* io) { return static_cast<CountingIo*>(io); }
  bool Refuse() { return ++calls == failAt; }
  void* Take(void* p) {
    if (Refuse()) {
      std::free(p);
      return nullptr;
    }
    if (p) ++live;
    return p;
  }

  int live = 0;     // blocks allocated and not freed
  int calls = 0;    // allocation requests so far
  int failAt = -1;  // the request (1-based) that fails
};

// Holds a memory source and a counting adapter over bytes.
struct MemoryFile {
  explicit MemoryFile(std::string bytes) : source(MakeKitObject<MemorySource>(std::move(bytes))), io(source.get()) {}
  Var<MemorySource> source;
  CountingIo io;
};

using velmora::test::ReadFileBytes;

// The folder of the generated fixtures (made once per build folder by the script).
inline std::string FixtureDir() {
  static const std::string dir = [] {
    std::string d = velmora::test::GeneratedDataPath("mkv");
    std::string cmd = "bash " + velmora::test::SourceTreePath("tools/mkv/make_fixtures.sh") + " " + d + " 2>&1";
    std::string out = velmora::test::RunCommand(cmd);
    if (!out.empty()) ADD_FAILURE() << "fixture script: " << out;
    return d;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return ReadFileBytes(FixtureDir() + "/" + name); }

// One of ffprobe's packets in a fixture's .packets list (stream, pts in ms, size, key
// flag, adler32 of the data, inflated for compressed tracks).
struct Packet {
  unsigned stream = 0;
  bool hasPts = false;
  int64_t ptsMs = 0;
  unsigned size = 0;
  bool key = false;
  uint32_t adler = 0;
};

inline std::vector<Packet> ReadPackets(const std::string& file) {
  std::vector<Packet> out;
  std::istringstream in(Fixture(file));
  std::string line;
  while (std::getline(in, line)) {
    // Side data (MP3's skipped samples) breaks a packet's line before its hash.
    const size_t hash = line.find("adler32:");
    if (line.rfind(",", 0) == 0) {
      if (hash != std::string::npos && !out.empty())
        out.back().adler = uint32_t(std::stoul(line.substr(hash + 8), nullptr, 16));
      continue;
    }
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) f.push_back(cell);
    if (f.size() < 4) continue;
    Packet p;
    p.stream = unsigned(std::stoul(f[0]));
    p.hasPts = f[1] != "N/A";
    p.ptsMs = p.hasPts ? std::stoll(f[1]) : 0;
    p.size = unsigned(std::stoul(f[2]));
    p.key = f[3].find('K') != std::string::npos;
    if (hash != std::string::npos) p.adler = uint32_t(std::stoul(line.substr(hash + 8), nullptr, 16));
    out.push_back(p);
  }
  return out;
}

inline uint32_t Adler(const void* data, size_t size) {
  return uint32_t(adler32(adler32(0, nullptr, 0), static_cast<const Bytef*>(data), uInt(size)));
}
inline uint32_t Adler(const std::string& bytes) { return Adler(bytes.data(), bytes.size()); }
inline uint32_t Adler(const std::vector<uint8_t>& bytes) { return Adler(bytes.data(), bytes.size()); }

struct Frame {
  unsigned track = 0;
  int64_t start = 0, end = 0;
  uint64_t pos = 0;
  unsigned size = 0;
  unsigned flags = 0;
};

inline std::vector<Frame> ReadAllFrames(MatroskaFile* mf, unsigned mask = 0, size_t limit = 100000) {
  std::vector<Frame> frames;
  Frame f;
  uint32_t ref;
  while (frames.size() < limit &&
         mkv_ReadFrame(mf, mask, &f.track, &f.start, &f.end, &f.pos, &f.size, &ref, &f.flags) == 0)
    frames.push_back(f);
  return frames;
}

// The bytes of a frame, read the way the splitter reads them.
inline std::string FrameBytes(InputStream* io, const Frame& f) {
  std::string b(f.size, '\0');
  if (f.size && VelmoraRead(io, f.pos, b.data(), int(f.size)) != int(f.size)) return "<unreadable>";
  return b;
}

// A fixture opened through a counting adapter; closing it must free everything.
struct OpenedFixture {
  explicit OpenedFixture(const std::string& name) : file(Fixture(name)) {
    mf = mkv_Open(&file.io, message, sizeof message);
  }
  ~OpenedFixture() {
    mkv_Close(mf);
    EXPECT_EQ(file.io.live, 0) << "memory left after close";
  }
  std::string Bytes(const Frame& f) { return FrameBytes(&file.io, f); }
  MemoryFile file;
  MatroskaFile* mf = nullptr;
  char message[256] = "";
};

// Opens bytes once to count its allocations, then again with each of them refused in
// turn: the open fails with an out-of-memory message or succeeds, use(file) runs on every
// file that opened, and nothing is left allocated after mkv_Close.
template <class F>
void ExpectEveryRefusedAllocationFreed(const std::string& bytes, F use, int atLeast) {
  int total;
  {
    MemoryFile f(bytes);
    MatroskaFile* mf = mkv_Open(&f.io, nullptr, 0);
    ASSERT_NE(mf, nullptr);
    use(mf);
    mkv_Close(mf);
    total = f.io.calls;
    EXPECT_EQ(f.io.live, 0);
  }
  ASSERT_GE(total, atLeast);
  for (int n = 1; n <= total; ++n) {
    MemoryFile f(bytes);
    f.io.failAt = n;
    char msg[128] = "";
    MatroskaFile* mf = mkv_OpenEx(&f.io, 0, 0, msg, sizeof msg);
    if (!mf) {
      EXPECT_NE(std::strstr(msg, "of memory"), nullptr) << n << ": " << msg;
    } else {
      use(mf);
      mkv_Close(mf);
    }
    EXPECT_EQ(f.io.live, 0) << "allocation " << n;
  }
}

}  // namespace mkvtest
