// The file settings manager: a facade call on a live record and one that misses and
// loads its bank, against SQLite answering the same question from a key/value table;
// and the bytes written for 1,000 random changes over 2,048 files followed by a flush,
// against SQLite (one row per file, one transaction) and one small file per record.
// Bytes are the process's write(2) bytes (/proc/self/io "wchar") and are reported as
// the counter "bytes_written"; time is the pair's ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Engine/FileSettings/FileSettingsManager.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"

namespace {

// Files named and changes made per run (fewer in the suite's smoke run).
const int kFiles = BenchSize(2048, 64);
const int kChanges = BenchSize(1000, 50);

using namespace velmora::filesettings;

// A scratch directory that lives as long as the object. Benchmarks declare it before their manager
// or table, so reverse destruction order closes those before the tree is deleted.
struct Folder {
  Folder() {
    char tmpl[] = "/tmp/velmora-manager-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable array; path keeps its
    // own copy because the array ends with the constructor.
    path = mkdtemp(tmpl);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

// Widens each byte to one UTF-16 unit, which is right only for ASCII; the folder paths and the
// strings from Name are ASCII.
VUString Text(const std::string& s) {
  std::u16string u(s.begin(), s.end());
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

// The total is cumulative for the whole process, so callers subtract a reading taken before the
// work from one taken after it. The result is 0 if the file cannot be opened or has no such entry.
int64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  // Entries have the form "wchar: 1234", so splitting on whitespace leaves the colon on the key.
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

SBankServices Services() {
  SBankServices s = SBankServices::Default();
  s.now = [] { return int64_t(1700000000000); };
  return s;
}

// The same folder gives the same two paths, which lets a second manager read what an earlier one
// flushed.
Var<CFileSettingsManager> Manager(const std::string& folder) {
  return Var<CFileSettingsManager>(
      VelmoraNew<CFileSettingsManager>(Text(folder + "/info").get(), Text(folder + "/settings").get(), Services()));
}

std::string Name(int i) { return "/media/films/file number " + std::to_string(i) + ".mkv"; }

// One connection with both statements compiled once, so Zoom and Set only bind, step and reset. IF
// NOT EXISTS lets a later Table open the database that an earlier one filled.
struct Table {
  explicit Table(const std::string& folder) {
    sqlite3_open((folder + "/settings.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS s(name TEXT PRIMARY KEY, zoom INTEGER, time INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT zoom FROM s WHERE name=?", -1, &select, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO s VALUES(?,?,?)", -1, &upsert, nullptr);
  }
  ~Table() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    sqlite3_finalize(select);
    sqlite3_finalize(upsert);
    sqlite3_close(db);
  }
  int Zoom(const std::string& name) {
    sqlite3_bind_text(select, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // A missing row reads as 0, which cannot be mistaken for a stored value here because the
    // benchmarks store 1 to 9. The column has to be read before the reset.
    int z = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int(select, 0) : 0;
    sqlite3_reset(select);
    return z;
  }
  // A repeated name replaces its row. Outside BEGIN and COMMIT each call is a transaction of its
  // own, so the callers that write many rows open one around the loop.
  void Set(const std::string& name, int zoom) {
    sqlite3_bind_text(upsert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(upsert, 2, zoom);
    sqlite3_bind_int64(upsert, 3, 1700000000000);
    sqlite3_step(upsert);
    sqlite3_reset(upsert);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;
};

void BM_Cached_Ours(benchmark::State& state) {
  EnsureBenchServices();
  Folder f;
  auto m = Manager(f.path);
  VVelmoraFileSettings s = m->GetFileSettings(m->CreateFileID(Text(Name(1)).get()).get());
  s->SetZoom(3);
  // The handle is taken before the loop, so the file ID and the lookup of the record are not
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(s->GetZoom());
}
BENCHMARK(BM_Cached_Ours)->Name("FacadeCallOnALiveRecord/ours");

void BM_Cached_SQLite(benchmark::State& state) {
  Folder f;
  Table t(f.path);
  t.Set(Name(1), 3);
  for (auto _ : state) benchmark::DoNotOptimize(t.Zoom(Name(1)));
}
BENCHMARK(BM_Cached_SQLite)->Name("FacadeCallOnALiveRecord/reference");

void BM_Miss_Ours(benchmark::State& state) {
  EnsureBenchServices();
  Folder f;
  {
    auto m = Manager(f.path);
    for (int i = 0; i < kFiles; ++i) m->GetFileSettings(m->CreateFileID(Text(Name(i)).get()).get())->SetZoom(i % 9 + 1);
    m->Flush();
  }
  auto m = Manager(f.path);
  std::mt19937 rng(3);
  for (auto _ : state) {
    state.PauseTiming();
    // The handle from the previous pass was destroyed at the end of the loop body, so none is held
    // when this runs.
    m->CompressMemoryUsage();  // nothing live, no bank held
    VVelmoraFileSettings s = m->GetFileSettings(m->CreateFileID(Text(Name(int(rng() % kFiles))).get()).get());
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->GetZoom());
  }
}
BENCHMARK(BM_Miss_Ours)->Name("FacadeCallLoadingItsBank/ours")->Unit(benchmark::kMicrosecond)->Iterations(BenchSize(200, 5));

void BM_Miss_SQLite(benchmark::State& state) {
  Folder f;
  {
    Table t(f.path);
    sqlite3_exec(t.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kFiles; ++i) t.Set(Name(i), i % 9 + 1);
    sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // The same seed as in BM_Miss_Ours, with one draw per pass, so both read the same sequence of
  // names.
  std::mt19937 rng(3);
  for (auto _ : state) {
    Table t(f.path);  // opened afresh, as a bank is loaded afresh
    benchmark::DoNotOptimize(t.Zoom(Name(int(rng() % kFiles))));
  }
}
BENCHMARK(BM_Miss_SQLite)->Name("FacadeCallLoadingItsBank/reference")->Unit(benchmark::kMicrosecond)->Iterations(BenchSize(200, 5));

void BM_Touches_Ours(benchmark::State& state) {
  EnsureBenchServices();
  Folder f;
  int64_t bytes = 0;
  std::mt19937 rng(5);
  for (auto _ : state) {
    auto m = Manager(f.path);
    // Read after the manager is built, so bytes written on opening are left out; the second
    // reading follows Flush, so changes held back until then are counted.
    const int64_t before = WrittenBytes();
    for (int i = 0; i < kChanges; ++i)
      m->GetFileSettings(m->CreateFileID(Text(Name(int(rng() % kFiles))).get()).get())->SetZoom(int(rng() % 9) + 1);
    m->Flush();
    bytes += WrittenBytes() - before;
  }
  state.counters["bytes_written"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_Touches_Ours)->Name("ThousandChangesOver2048Files/ours")->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

void BM_Touches_SQLite(benchmark::State& state) {
  Folder f;
  int64_t bytes = 0;
  std::mt19937 rng(5);
  for (auto _ : state) {
    Table t(f.path);
    const int64_t before = WrittenBytes();
    sqlite3_exec(t.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kChanges; ++i) t.Set(Name(int(rng() % kFiles)), int(rng() % 9) + 1);
    sqlite3_exec(t.db, "COMMIT", nullptr, nullptr, nullptr);
    bytes += WrittenBytes() - before;
  }
  state.counters["bytes_written"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_Touches_SQLite)->Name("ThousandChangesOver2048Files/reference")->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

void BM_Touches_Files(benchmark::State& state) {
  Folder f;
  int64_t bytes = 0;
  std::mt19937 rng(5);
  for (auto _ : state) {
    const int64_t before = WrittenBytes();
    for (int i = 0; i < kChanges; ++i) {
      const int k = int(rng() % kFiles);
      // Each change rewrites its whole file, so a record changed twice costs twice. The stream
      // closes at the end of each pass, which puts its buffered bytes into the count before the
      // final reading.
      std::ofstream out(f.path + "/" + std::to_string(k) + ".xml", std::ios::trunc);
      out << "<file fileid_name=\"" << Name(k) << "\" Zoom=\"" << rng() % 9 + 1 << "\" Time=\"1700000000000\"/>";
    }
    bytes += WrittenBytes() - before;
  }
  state.counters["bytes_written"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_Touches_Files)->Name("ThousandChangesOver2048Files/plain")->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));

}  // namespace
