// The splitters' buffered reader: every access pattern gives the source's bytes at the
// position asked for, whatever the source's short reads, with one large read per buffer
// and no positioning on a sequential walk; the end, failures and Drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Common/BufferedSourceReader.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SplitterReadKit.h"
#include "tests/support/StreamKit.h"

namespace {

using namespace velmora;
using velmora::test::MakeKitObject;

using CountingSource = velmora::test::ChunkedSource;

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  std::mt19937 rng(11);
  for (char& c : s) c = char(rng());
  return s;
}

class BufferedSourceReaderTest : public ::testing::Test {
 protected:
  velmora::test::ScopedServices services;
};

// Reads of every shape against the bytes themselves, over sources with short reads.
TEST_F(BufferedSourceReaderTest, EveryPatternGivesTheSourceBytes) {
  const std::string file = Bytes(3 << 20);
  struct Pattern {
    const char* name;
    std::vector<std::pair<int64_t, int>> reads;
  };
  std::vector<Pattern> patterns(5);
  std::mt19937 rng(3);
  patterns[0].name = "sequential samples";
  for (int64_t p = 0; p < int64_t(file.size());) {
    const int n = int(std::min<int64_t>(1 + rng() % 3000, int64_t(file.size()) - p));
    patterns[0].reads.push_back({p, n});
    p += n;
  }
  patterns[1].name = "two interleaved regions";
  for (int64_t a = 0, b = 2 << 20; b + 900 <= int64_t(file.size()); a += 700, b += 900)
    patterns[1].reads.insert(patterns[1].reads.end(), {{a, 700}, {b, 900}});
  patterns[2].name = "random jumps, some larger than the buffer";
  for (int i = 0; i < 300; ++i) {
    const int n = i % 25 == 0 ? CBufferedSourceReader::kMaxSpan + int(rng() % 100000) : 1 + int(rng() % 70000);
    patterns[2].reads.push_back({int64_t(rng() % (file.size() - size_t(n))), n});
  }
  patterns[3].name = "small gaps read through";
  for (int64_t p = 0; p + 5000 < int64_t(file.size()); p += 5000 + int64_t(rng() % 20000))
    patterns[3].reads.push_back({p, 5000});
  patterns[4].name = "backwards";
  for (int64_t p = int64_t(file.size()) - 4000; p >= 0; p -= 4000) patterns[4].reads.push_back({p, 4000});

  for (const int chunk : {1 << 30, 4096, 777}) {
    for (const Pattern& pattern : patterns) {
      Var<CountingSource> source(MakeKitObject<CountingSource>(file, chunk));
      CBufferedSourceReader reader(source.get());
      std::vector<char> out;
      for (const auto& [at, n] : pattern.reads) {
        out.assign(size_t(n), '\0');
        ASSERT_EQ(reader.ReadAt(at, out.data(), n), n) << pattern.name << " at " << at << " chunk " << chunk;
        ASSERT_EQ(std::string(out.data(), size_t(n)), file.substr(size_t(at), size_t(n)))
            << pattern.name << " at " << at << " chunk " << chunk;
      }
    }
  }
}

// A walk from start to end reads the source in large blocks and never positions it after
// the first read.
TEST_F(BufferedSourceReaderTest, SequentialWalkMakesFewLargeReads) {
  const std::string file = Bytes(8 << 20);
  Var<CountingSource> source(MakeKitObject<CountingSource>(file, 1 << 30));
  CBufferedSourceReader reader(source.get());
  char out[1500];
  int samples = 0;
  for (int64_t p = 0; p + 1500 <= int64_t(file.size()); p += 1500, ++samples)
    ASSERT_EQ(reader.ReadAt(p, out, 1500), 1500);
  EXPECT_LE(source->reads, int(file.size() / CBufferedSourceReader::kMaxSpan) + 4) << samples << " samples";
  EXPECT_EQ(source->moves, 0);
}

TEST_F(BufferedSourceReaderTest, EndFailuresAndDrop) {
  const std::string file = Bytes(100000);
  Var<CountingSource> source(MakeKitObject<CountingSource>(file, 1 << 30));
  CBufferedSourceReader reader(source.get());
  char out[5000];
  // Across the end: what there is; at the end 0; past it nothing (this source refuses
  // the position).
  EXPECT_EQ(reader.ReadAt(99000, out, 5000), 1000);
  EXPECT_EQ(std::string(out, 1000), file.substr(99000));
  EXPECT_EQ(reader.ReadAt(100000, out, 10), 0);
  EXPECT_EQ(reader.ReadAt(250000, out, 10), -1);
  EXPECT_EQ(reader.ReadAt(-1, out, 10), -1);

  // Bytes already held are served after the source fails; Drop forgets them.
  ASSERT_EQ(reader.ReadAt(0, out, 100), 100);
  source->failAt = 0;
  EXPECT_EQ(reader.ReadAt(200, out, 100), 100);
  reader.Drop();
  EXPECT_EQ(reader.BufferFill(), 0);
  EXPECT_EQ(reader.ReadAt(200, out, 100), -1);
  // A failure after some bytes gives those.
  source->failAt = 60000;
  EXPECT_EQ(reader.ReadAt(59000, out, 5000), 1000);
  EXPECT_EQ(std::string(out, 1000), file.substr(59000, 1000));

  // No source, or one without positioning.
  CBufferedSourceReader none(nullptr);
  EXPECT_EQ(none.ReadAt(0, out, 10), -1);
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> forward(
      MakeKitObject<velmora::test::FailingSource>(file, kStreamEndOfData));
  CBufferedSourceReader unseekable(forward.get());
  EXPECT_EQ(unseekable.ReadAt(0, out, 10), -1);
}

}  // namespace
