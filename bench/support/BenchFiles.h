// Files a benchmark makes for itself, so that none is left behind in the temporary folder:
//   BenchScratchFile(name)  a path in the program's own folder under the temporary folder,
//                           removed with everything in it when the program ends;
//   BenchCachedFile(name)   for a file worth keeping between runs (made by a slow tool):
//                           <fixture cache>/bench/<name> when VELMORA_FIXTURE_CACHE is set
//                           (scripts/env.sh sets it beside the compiler cache), else a
//                           scratch file as above.
// Header-only, any thread.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

namespace velmora::bench {

inline std::string BenchScratchFile(const std::string& name) {
  static std::once_flag once;
  static std::string dir;
  static struct Remover {
    ~Remover() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } remover;
  std::call_once(once, [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
  });
  (void)remover;
  return dir.empty() ? std::string() : dir + "/" + name;
}

inline std::string BenchCachedFile(const std::string& name) {
  const char* cache = std::getenv("VELMORA_FIXTURE_CACHE");
  if (cache && *cache) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(cache) + "/bench", ec);
    if (!ec) return std::string(cache) + "/bench/" + name;
  }
  return BenchScratchFile(name);
}

}  // namespace velmora::bench
