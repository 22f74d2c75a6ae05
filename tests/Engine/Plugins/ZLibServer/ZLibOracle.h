// Reference compression for the zlib service tests: python3's zlib module (any window
// bits) and the gzip command, run on files in a scratch folder.
#pragma once

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {

// zlib window bits of each framing, in EZLibWrap order.
inline constexpr int kFramingBits[3] = {-15, 15, 31};

class ZLibOracle {
 public:
  typedef std::vector<std::pair<std::string, int>> Jobs;  // bytes and window bits
  static constexpr const char* kFailed = "\x01" "fail";

  // Each input compressed by python's zlib (level 6) with its window bits; one python
  // run for all of them.
  std::vector<std::string> CompressMany(const Jobs& jobs) { return Run('c', jobs); }
  std::string Compress(const std::string& plain, int bits) { return Run('c', {{plain, bits}})[0]; }
  // Each input inflated by python's zlib; kFailed for one that does not inflate to the
  // end of its compressed data.
  std::vector<std::string> DecompressMany(const Jobs& jobs) { return Run('d', jobs); }
  bool Decompress(const std::string& packed, int bits, std::string* plain) {
    *plain = Run('d', {{packed, bits}})[0];
    return *plain != kFailed;
  }
  // The gzip command's compression and decompression (decompression "" on failure).
  std::string Gzip(const std::string& plain) {
    Put("g", plain);
    return RunCommand("gzip -c -n " + m_dir.file("g"));
  }
  std::string Gunzip(const std::string& packed) {
    Put("g.gz", packed);
    return RunCommand("gzip -dc " + m_dir.file("g.gz") + " 2>/dev/null");
  }

 private:
  std::vector<std::string> Run(char mode, const Jobs& jobs) {
    std::string args = std::string(1, mode) + " " + m_dir.path();
    for (size_t i = 0; i < jobs.size(); ++i) {
      Put("in" + std::to_string(i), jobs[i].first);
      args += " " + std::to_string(jobs[i].second);
    }
    std::ofstream(m_dir.file("job.py")) << R"(import sys, zlib
mode, folder = sys.argv[1], sys.argv[2]
for i, bits in enumerate(int(a) for a in sys.argv[3:]):
    d = open(f'{folder}/in{i}', 'rb').read()
    try:
        if mode == 'c':
            c = zlib.compressobj(6, zlib.DEFLATED, bits)
            o = c.compress(d) + c.flush()
        else:
            x = zlib.decompressobj(bits)
            o = x.decompress(d) + x.flush()
            if not x.eof:
                o = b'\x01fail'
    except zlib.error:
        o = b'\x01fail'
    open(f'{folder}/out{i}', 'wb').write(o)
)";
    RunCommand("python3 " + m_dir.file("job.py") + " " + args);
    std::vector<std::string> out;
    for (size_t i = 0; i < jobs.size(); ++i) out.push_back(Get("out" + std::to_string(i)));
    return out;
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(m_dir.file(name), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string Get(const std::string& name) {
    std::ifstream in(m_dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ScratchDir m_dir;
};

// Text-like bytes that compress about 3:1: words from a small vocabulary with random
// numbers between them. The same bytes for a given size and seed.
inline std::string CompressibleBytes(size_t size, unsigned seed = 7) {
  static const char* const kWords[] = {"channel ", "programme ", "guide ", "news ", "<item id=\"", "\"/>\n",
                                       "film ",    "sport ",     "music ", "\xD0\x9F\xD0\xB5 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    s += kWords[rng() % 10];
    if (rng() % 3 == 0) s += std::to_string(rng() % 100000);
  }
  s.resize(size);
  return s;
}

}  // namespace velmora::test
