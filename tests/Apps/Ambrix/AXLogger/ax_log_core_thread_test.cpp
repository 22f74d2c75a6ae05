// 8 threads x 10,000 entries into one log file: every entry arrives whole, once, and
// no two entries share a line.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

TEST(AXLogCoreThreads, EightThreadsOfTenThousandEntriesArriveIntact) {
  test::ScratchDir dir;
  std::string path = dir.file("log.txt");
  int fd = OpenLogFile(path, true);
  ASSERT_GE(fd, 0);
  constexpr int kThreads = 8, kEntries = 10000;
  {
    std::atomic<int64_t> clock{0};
    CAXLogCore log([&] { return clock.fetch_add(10000) + 10000; });
    CAXFileSink sink(fd);
    log.SetSink(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEntries; ++i) {
          std::string s = "thread " + std::to_string(t) + " entry " + std::to_string(i) + " \xD0\x96";
          std::u16string u;
          for (char c : s) u.push_back(char16_t(uint8_t(c)));
          u.back() = u'\u0416';
          u.erase(u.size() - 2, 1);
          log.AddLogString(u);
        }
      });
    for (auto& th : threads) th.join();
  }
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  std::set<std::string> seen;
  size_t start = 0;
  int lines = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? all.size() : end + 2;
    ++lines;
    // "<ms> ms thread T entry I Ж[ <d ms>]"
    size_t ms = line.find(" ms thread ");
    ASSERT_NE(ms, std::string::npos) << line;
    size_t tail = line.find(" \xD0\x96", ms);
    ASSERT_NE(tail, std::string::npos) << line;
    std::string rest = line.substr(tail + 3);
    ASSERT_TRUE(rest.empty() || rest == " <1 ms>") << line;
    ASSERT_TRUE(seen.insert(line.substr(ms + 4, tail - ms - 4)).second) << line;
  }
  EXPECT_EQ(lines, kThreads * kEntries);
  EXPECT_EQ(seen.size(), size_t(kThreads * kEntries));
}

// A stretch is its own thread's: another thread's entries are written even when they
// repeat the last stretch, and two threads' stretches of one name compare each with the
// stretch closed before them.
TEST(AXLogCoreThreads, OnlyTheStretchsOwnThreadHasItsRepeatsLeftOut) {
  CAXLogCore log(nullptr);
  std::u16string text;
  struct Sink : IAXLogSink {
    explicit Sink(std::u16string* t) : out(t) {}
    void Write(const char16_t* t, int l) override { out->append(t, size_t(l)); }
    std::u16string* out;
  } sink(&text);
  log.SetSink(&sink);
  log.BeginRepeatable(u"chain");
  log.AddLogString(u"line");
  EXPECT_EQ(log.EndRepeatable(), 0);
  text.clear();

  log.BeginRepeatable(u"chain");
  int otherLeftOut = -1;
  std::thread other([&] {
    log.AddLogString(u"line");  // no stretch of its own: written
    log.BeginRepeatable(u"chain");
    log.AddLogString(u"line");
    otherLeftOut = log.EndRepeatable();
  });
  other.join();
  log.AddLogString(u"line");
  EXPECT_EQ(log.EndRepeatable(), 1);
  EXPECT_EQ(otherLeftOut, 1);
  EXPECT_EQ(text, u"line\r\n");
}

}  // namespace
}  // namespace velmora
