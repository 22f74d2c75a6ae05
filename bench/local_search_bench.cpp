// The local search for video files: a tree of 100,000 files (400 folders with a
// sub-folder of 250 files each, three levels below the start folder) searched for ".avi"
// by the search My Videos runs, against the find tool (`find ROOT -maxdepth 3 -type f
// -iname '*.avi'`) and fd (`fdfind -u -t f -e avi --max-depth 3`, several threads), both
// run as a program whose output is counted. Entries per second are reported with each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "Engine/Plugins/ContentLocationFS/ContentLocationLocalSearch.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"

namespace {

constexpr int kFolders = 400;

int FilesPerFolder() { return BenchSize(250, 5); }
int64_t Entries() { return int64_t(kFolders) * FilesPerFolder(); }

// The tree, made once per process and removed at its end.
struct STree {
  std::string root;
  bool ok = false;
  STree() {
    char pattern[] = "/tmp/velmora-search-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root = pattern;
    char path[512];
    for (int d = 0; d < kFolders; ++d) {
      snprintf(path, sizeof path, "%s/d%03d", root.c_str(), d);
      mkdir(path, 0700);
      snprintf(path, sizeof path, "%s/d%03d/e", root.c_str(), d);
      mkdir(path, 0700);
      for (int f = 0; f < FilesPerFolder(); ++f) {
        snprintf(path, sizeof path, "%s/d%03d/e/f%03d.avi", root.c_str(), d, f);
        const int fd = open(path, O_CREAT | O_WRONLY, 0600);
        if (fd < 0) return;
        close(fd);
      }
    }
    ok = true;
  }
  ~STree() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

const STree& Tree() {
  static STree tree;
  return tree;
}

bool HasTool(const char* name) {
  return system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Lines a command prints.
int64_t CountLines(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  int64_t lines = 0;
  char buffer[1 << 16];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    for (size_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
  pclose(p);
  return lines;
}

void Ours(benchmark::State& state) {
  EnsureBenchServices();
  if (!Tree().ok) {
    state.SkipWithError("no tree");
    return;
  }
  const std::vector<VUString> starts = {UStrFromUtf8((Tree().root + "/").c_str())};
  const std::vector<VUString> extensions = {UStr(u"avi")};
  int64_t found = 0;
  for (auto _ : state) {
    Var<CSearcher> search(VelmoraNew<CSearcher>(starts, std::vector<VUString>(), extensions, 4));
    search->Run(nullptr);
    found = int64_t(search->Found().size());
  }
  if (found != Entries()) state.SkipWithError("the search did not find every file");
  state.SetItemsProcessed(state.iterations() * Entries());
}

void Tool(benchmark::State& state, const char* tool, const std::string& arguments) {
  if (!Tree().ok || !HasTool(tool)) {
    state.SkipWithError((std::string(tool) + " is not installed").c_str());
    return;
  }
  const std::string command = std::string(tool) + " " + arguments;
  int64_t found = 0;
  for (auto _ : state) found = CountLines(command);
  if (found != Entries()) state.SkipWithError("the tool did not find every file");
  state.SetItemsProcessed(state.iterations() * Entries());
}

void Find(benchmark::State& state) {
  Tool(state, "find", "'" + Tree().root + "' -maxdepth 3 -type f -iname '*.avi'");
}

void Fd(benchmark::State& state) {
  Tool(state, "fdfind", "-u -t f -e avi --max-depth 3 . '" + Tree().root + "'");
}

BENCHMARK(Ours)->Name("search_vs_find/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Find)->Name("search_vs_find/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Ours)->Name("search_vs_fd/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fd)->Name("search_vs_fd/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
