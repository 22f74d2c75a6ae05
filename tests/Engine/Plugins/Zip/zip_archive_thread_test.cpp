// Members of one archive share its stream: sources read from several threads at once,
// each at random positions, get their own bytes; and one source shared by threads keeps
// every read whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/Engine/Plugins/Zip/ZipTestSupport.h"

using namespace velmora;
using namespace velmora::test;
using namespace ziptest;

TEST(ZipArchiveThreads, MembersOfOneArchiveReadAtOnce) {
  ScopedServices services;
  for (const char* name : {"cli_stored.zip", "cli_deflated.zip"}) {
    SCOPED_TRACE(name);
    VZArcContext archive = OpenBytes(Fixture(name));
    ASSERT_TRUE(archive);
    const char* members[] = {"z.txt", "dir/x.png", "dir/sub/y.png", "Mixed Case.TXT"};
    std::vector<std::string> expected;
    std::vector<VZipSource> sources;
    for (const char* m : members) {
      expected.push_back(UnzipMember(FixturePath(name), m));
      sources.push_back(OpenMember(archive, m));
      ASSERT_TRUE(sources.back());
    }
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(unsigned(t) + 1);
        const std::string& want = expected[t];
        for (int k = 0; k < 300; ++k) {
          const int64_t at = int64_t(rng() % want.size());
          const int size = 1 + int(rng() % 3000);
          if (ReadAt(sources[t], at, size) != want.substr(size_t(at), size_t(size))) ++failures[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << members[t];
  }
}

TEST(ZipArchiveThreads, OneSourceSharedByThreads) {
  ScopedServices services;
  VZArcContext archive = OpenBytes(Fixture("cli_deflated.zip"));
  ASSERT_TRUE(archive);
  VZipSource source = OpenMember(archive, "z.txt");
  ASSERT_TRUE(source);
  const std::string expected = UnzipMember(FixturePath("cli_deflated.zip"), "z.txt");
  // Each thread reads whole lines at positions it chose; a read lands at some position,
  // but what it returns must be a run of the member's bytes.
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(unsigned(t) + 10);
      for (int k = 0; k < 300; ++k) {
        std::string buf(64, '\0');
        int got = 0;
        source->SetBinPosition(int64_t(rng() % expected.size()));
        if (source->ReadData(buf.data(), 64, &got) < 0 && got != 0) ++failures[size_t(t)];
        buf.resize(size_t(got));
        if (got > 0 && expected.find(buf) == std::string::npos) ++failures[size_t(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
