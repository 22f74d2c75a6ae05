// Helpers of the zip tests: the fixture folder (tools/zip/make_fixtures.py, made once
// per build folder), the oracle (unzip), archives over memory, and a member read back
// in every way a player reads it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Plugins/Zip/ZArcContext.h"
#include "Engine/Plugins/Zip/ZipSource.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"

namespace ziptest {

using velmora::test::MakeKitObject;
using velmora::test::MemorySource;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;

using velmora::test::ReadFileBytes;

inline std::string FixtureDir() {
  static const std::string dir = [] {
    std::string d = velmora::test::GeneratedDataPath("zip");
    std::string out = velmora::test::RunCommand("/usr/bin/python3 " + velmora::test::SourceTreePath("tools/zip/make_fixtures.py") +
                                                " " + d + " 2>&1");
    if (!out.empty()) ADD_FAILURE() << "fixture script: " << out;
    return d;
  }();
  return dir;
}

inline std::string FixturePath(const std::string& name) { return FixtureDir() + "/" + name; }
inline std::string Fixture(const std::string& name) { return ReadFileBytes(FixturePath(name)); }

// The oracle: what unzip extracts, and the member names in directory order.
inline std::string UnzipMember(const std::string& archivePath, const std::string& member) {
  return velmora::test::RunCommand("unzip -p -C '" + archivePath + "' '" + member + "'");
}
inline std::vector<std::string> UnzipNames(const std::string& archivePath) {
  std::vector<std::string> names;
  std::istringstream lines(velmora::test::RunCommand("unzip -Z1 '" + archivePath + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// An archive context over bytes in memory (null when it does not open).
inline VZArcContext OpenBytes(const std::string& bytes) {
  VSource source(MakeKitObject<MemorySource>(bytes));
  VZArcContext archive(VelmoraNew<CZArcContext>());
  return archive->SetSourceStream(source) == 0 ? archive : VZArcContext();
}

inline VZipSource OpenMember(CZArcContext* archive, const std::string& name) {
  VZipSource source(VelmoraNew<CZipSource>());
  VString n = CStringOperator::FromBuffer(name.data(), int(name.size()));
  return source->SetContext(archive, n) == 1 ? source : VZipSource();
}

// Reads size bytes at position through the stream interfaces; "<error N>" on failure.
inline std::string ReadAt(CZipSource* s, int64_t position, int size) {
  if (s->SetBinPosition(position) != 0) return "<seek refused>";
  std::string out(size_t(size), '\0');
  int got = -7;
  int r = s->ReadData(out.data(), size, &got);
  if (r != 0) return "<error " + std::to_string(r) + ">";
  out.resize(size_t(got));
  return out;
}

// The member read 1 byte at a time from its start (up to limit bytes), then at random
// positions backwards and forwards in random sizes, then at its end and beyond.
inline void ExpectRandomAccess(CZipSource* s, const std::string& expected, unsigned seed, size_t limit = 20000) {
  ASSERT_EQ(s->GetBinDuration(), int64_t(expected.size()));
  ASSERT_EQ(s->SetBinPosition(0), 0);
  const size_t ones = std::min(expected.size(), limit);
  for (size_t i = 0; i < ones; ++i) {
    char c = 0;
    int got = -7;
    ASSERT_EQ(s->ReadData(&c, 1, &got), 0) << "byte " << i;
    ASSERT_EQ(got, 1);
    ASSERT_EQ(c, expected[i]) << "byte " << i;
  }
  std::mt19937 rng(seed);
  for (int k = 0; k < 200 && !expected.empty(); ++k) {
    const int64_t at = int64_t(rng() % expected.size());
    const int size = 1 + int(rng() % 5000);
    ASSERT_EQ(ReadAt(s, at, size), expected.substr(size_t(at), size_t(size))) << "at " << at << " size " << size;
    ASSERT_EQ(s->GetBinPosition(), std::min<int64_t>(at + size, int64_t(expected.size())));
  }
  char c = 0;
  int got = -7;
  ASSERT_EQ(s->SetBinPosition(int64_t(expected.size())), 0);
  EXPECT_EQ(s->ReadData(&c, 1, &got), velmora::kStreamEndOfData);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s->SetBinPosition(int64_t(expected.size()) + 1), velmora::kStreamFailed);
  EXPECT_EQ(s->SetBinPosition(-1), velmora::kStreamFailed);
  EXPECT_EQ(s->GetBinPosition(), int64_t(expected.size()));
}

// Reads to the end: the bytes, and the last result (-4 at a clean end).
inline int ReadToEnd(IVelmoraSourceStream* s, std::string* out, int block = 4096) {
  std::vector<char> buf(static_cast<size_t>(block));
  for (;;) {
    int got = 0;
    int r = s->ReadData(buf.data(), block, &got);
    if (got > 0) out->append(buf.data(), size_t(got));
    if (r != 0) return r;
  }
}

}  // namespace ziptest
