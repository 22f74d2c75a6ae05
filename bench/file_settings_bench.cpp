// The per-file store: loading and saving one information bank of 32 records, each with a
// 10 KB thumbnail, against SQLite holding the same records as a key/value table (name ->
// fields and thumbnail) in a file, the store a user would otherwise pick. Both sides
// read from and write to disk with their default durability (our save syncs both files
// before renaming them; SQLite's default journal syncs its commits).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Engine/FileSettings/FileSettingsSaver.h"
#include "bench/support/BenchServices.h"

namespace {

using namespace velmora::filesettings;

// The number of records on both sides. Names() stops at this many, Thumbs() makes one picture for
// each, and both load benchmarks report an error when they read back a different number.
constexpr int kRecords = 32;

// An RGB PNG of noise, about 10 KB.
std::vector<uint8_t> NoisePNG(uint32_t seed) {
  const int w = 58, h = 58;
  // The standard fixes mt19937's output, so a seed gives the same picture each time. That lets
  // MakeBank and Thumbs() produce the same thumbnails independently.
  std::mt19937 rng(seed);
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    // Each PNG row starts with its filter type, 0 meaning none. A row is 1 + 58 * 3 = 175 bytes,
    // so 58 rows make 10,150 bytes, and noise hardly compresses.
    raw.push_back(0);
    for (int x = 0; x < w * 3; ++x) raw.push_back(uint8_t(rng()));
  }
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  // compress takes the buffer's capacity here and replaces it with the length written, to which
  // the buffer is then cut. compressBound gives the worst case, so the output fits.
  uLongf zn = uLongf(z.size());
  compress(z.data(), &zn, raw.data(), uLong(raw.size()));
  z.resize(zn);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // PNG stores integers with the high byte first: 58 becomes 00 00 00 3A.
  auto be = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) png.push_back(uint8_t(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be(uint32_t(data.size()));
    // Taken after the length field, because a chunk's CRC covers its type and data but not its
    // length. For the empty IEND chunk it covers just the four letters.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {uint32_t(w), uint32_t(h)})
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(v >> (8 * i)));
  // Eight bits per sample, colour type 2 (RGB), then the default compression and filter methods
  // and no interlacing. With width and height this makes the 13 bytes IHDR must have.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return png;
}

struct Folder {
  Folder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/velmora-bank-bench-XXXXXX";
    path = mkdtemp(tmpl);
  }
  // The benchmarks declare their Folder before the saver or table that uses it, so those are
  // destroyed before the files are removed.
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

VUString Text(const std::string& s) {
  // Widens byte by byte, which is right for ASCII only; the names and paths used here are ASCII.
  std::u16string u(s.begin(), s.end());
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

// Names that all fall into bank 0.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  // The loop runs until enough names are found, not for a fixed number of tries: candidates that
  // hash to another bank are skipped. With every record in bank 0, the load benchmark needs just
  // that bank's two files.
  for (int i = 0; int(names.size()) < kRecords; ++i) {
    std::string n = "/videos/clip" + std::to_string(i) + ".mp4";
    std::u16string u(n.begin(), n.end());
    if (FileBankNumber(u.data(), int(u.size()), 0) == 0) names.push_back(n);
  }
  return names;
}

SBankServices Services() {
  SBankServices s = SBankServices::Default();
  // A fixed clock keeps the stored times the same from run to run, and equal to the time the
  // SQLite rows carry.
  s.now = [] { return int64_t(1700000000000); };
  return s;
}

// Writes the bank through the store once; returns the bank's two paths.
void MakeBank(const std::string& folder) {
  CFileSettingsSaver saver(Services());
  saver.SetFolders(Text(folder).get(), Text(folder + "/s").get());
  VVelmoraPictureDecoderManager decoders(VelmoraCreate);
  uint32_t seed = 1;
  for (const std::string& n : Names()) {
    Var<CFileThumbInfo> r = saver.GetFileInfo(CFileID::Make(Text(n).get(), 0).get());
    // The seed moves on here, before the frame count is set: the first record gets picture 1 and 2
    // * 25 = 50 frames.
    const std::vector<uint8_t> png = NoisePNG(seed++);
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraCreate);
    b->InitFromBuffer(png.data(), int(png.size()));
    b->SetBinPosition(0);
    r->SetThumb(VVelmoraPicture::Query(decoders->LoadVelmoraImage(b.get()).Object()).get());
    r->SetSize(int64_t(png.size()) * 1000);
    r->SetNumFrames(seed * 25);
    r->SetResolution(SSize{58, 58});
  }
  // The callers open or reuse the bank's files right after this function, so the records must be
  // on disk by then.
  saver.Flush();
}

void BM_Load_Ours(benchmark::State& state) {
  EnsureBenchServices();
  Folder f;
  MakeBank(f.path);
  VUString xml = Text(f.path + "/bank_0.xml"), bin = Text(f.path + "/bank_0.bin");
  for (auto _ : state) {
    // A new bank object for each pass, so every load starts with no records in memory.
    Var<CFileSettingsBankInfo> bank(VelmoraNew<CFileSettingsBankInfo>(Services()));
    if (bank->Load(xml.get(), bin.get()) < 0 || bank->RecordCount() != kRecords) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_Load_Ours)->Name("LoadBankOf32/ours")->Unit(benchmark::kMicrosecond);

void BM_Save_Ours(benchmark::State& state) {
  EnsureBenchServices();
  Folder f;
  MakeBank(f.path);
  CFileSettingsSaver saver(Services());
  saver.SetFolders(Text(f.path).get(), Text(f.path + "/s").get());
  const std::vector<std::string> names = Names();
  VVelmoraFileID id = CFileID::Make(Text(names[0]).get(), 0);
  int64_t frames = 0;
  for (auto _ : state) {
    Var<CFileThumbInfo> r = saver.GetFileInfo(id.get());
    // A new value each time, so the record really differs from what was last saved and the flush
    // has something to write.
    r->SetNumFrames(++frames);
    r.Release();
    if (saver.Flush() < 0) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save_Ours)->Name("SaveBankOf32/ours")->Unit(benchmark::kMicrosecond);

// The same records in SQLite: key TEXT PRIMARY KEY, the fields and the thumbnail.
struct Table {
  explicit Table(const std::string& folder) {
    sqlite3_open((folder + "/records.db").c_str(), &db);
    // IF NOT EXISTS lets the same constructor create the table for writing and open a filled one
    // for reading.
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS files(name TEXT PRIMARY KEY, size INTEGER, frames INTEGER, "
                 "rx INTEGER, ry INTEGER, time INTEGER, timeout INTEGER, thumb BLOB)",
                 nullptr, nullptr, nullptr);
  }
  ~Table() { sqlite3_close(db); }
  void Write(const std::vector<std::string>& names, const std::vector<std::vector<uint8_t>>& thumbs, int64_t frames) {
    // One transaction around the rows means one commit, and so one round of syncing, rather than
    // one for each record.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    // The name is the primary key, so a repeated Write replaces the rows and the table stays at
    // 32.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files VALUES(?,?,?,?,?,?,?,?)", -1, &s, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
      // SQLITE_STATIC tells SQLite not to copy, so the names and pictures must outlive the step;
      // the caller's vectors do. Bind positions count from 1, whereas the column reads in ReadAll
      // count from 0.
      sqlite3_bind_text(s, 1, names[i].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(s, 2, int64_t(thumbs[i].size()) * 1000);
      sqlite3_bind_int64(s, 3, frames + int64_t(i));
      sqlite3_bind_int(s, 4, 58);
      sqlite3_bind_int(s, 5, 58);
      sqlite3_bind_int64(s, 6, 1700000000000);
      sqlite3_bind_int(s, 7, 1296000);
      sqlite3_bind_blob(s, 8, thumbs[i].data(), int(thumbs[i].size()), SQLITE_STATIC);
      sqlite3_step(s);
      // A statement must be reset before new values can be bound for the next row.
      sqlite3_reset(s);
    }
    // Finalized before the table closes, since sqlite3_close refuses while statements are open.
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  int ReadAll() {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, size, frames, rx, ry, time, timeout, thumb FROM files", -1, &s, nullptr);
    int rows = 0;
    size_t bytes = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
      // SQLite's column pointers hold only until the next step, so the name and picture are copied
      // out. This also makes the reference pay for delivering the data.
      std::vector<uint8_t> thumb(static_cast<const uint8_t*>(sqlite3_column_blob(s, 7)),
                                 static_cast<const uint8_t*>(sqlite3_column_blob(s, 7)) + sqlite3_column_bytes(s, 7));
      bytes += thumb.size() + name.size() + size_t(sqlite3_column_int64(s, 2));
    }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(bytes);
    return rows;
  }
  sqlite3* db = nullptr;
};

std::vector<std::vector<uint8_t>> Thumbs() {
  std::vector<std::vector<uint8_t>> t;
  for (uint32_t i = 1; i <= kRecords; ++i) t.push_back(NoisePNG(i));
  return t;
}

void BM_Load_SQLite(benchmark::State& state) {
  Folder f;
  { Table(f.path).Write(Names(), Thumbs(), 0); }
  for (auto _ : state) {
    Table t(f.path);  // opened and read whole, as a bank is
    if (t.ReadAll() != kRecords) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_Load_SQLite)->Name("LoadBankOf32/reference")->Unit(benchmark::kMicrosecond);

void BM_Save_SQLite(benchmark::State& state) {
  Folder f;
  Table t(f.path);
  const std::vector<std::string> names = Names();
  const std::vector<std::vector<uint8_t>> thumbs = Thumbs();
  int64_t frames = 0;
  // Each pass rewrites every row with a changed frame count: row i gets frames + i, so row 3 holds
  // 4 after the first pass.
  for (auto _ : state) t.Write(names, thumbs, ++frames);
}
BENCHMARK(BM_Save_SQLite)->Name("SaveBankOf32/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
