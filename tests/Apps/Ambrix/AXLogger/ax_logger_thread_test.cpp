// 8 threads x 10,000 entries through the logger object into its file: every entry
// arrives whole, once, on its own line.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "Apps/Ambrix/AXLogger/AXLogger.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Has several threads write through one shared logger, then reads the file back and accounts for
// every entry. The threads are joined and the logger released before the file is opened. Each line
// is reduced to its thread and entry number and put in a set, which exposes duplicates at once and
// losses by its final size.
class AXLoggerThreads : public ServicesTest {};

TEST_F(AXLoggerThreads, EightThreadsOfTenThousandEntries) {
  ScratchDir dir;
  std::string path = dir.file("log.txt");
  constexpr int kThreads = 8, kEntries = 10000;
  {
    VAXLogger log(VelmoraNew<CAXLogger>());
    log->SetLogFileName(UStrFromUtf8(path.c_str()).get(), false, false, true, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        // The temporary string lives until the end of the statement, so the pointer from get()
        // stays valid during the call.
        for (int i = 0; i < kEntries; ++i) log->AddLogString((UStr(u"thread ") + t + u" entry " + i + u" \u0416").get());
      });
    for (auto& th : threads) th.join();
  }
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str().substr(3);  // after the byte-order mark
  std::set<std::string> seen;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? all.size() : end + 2;
    size_t at = line.find(" ms thread ");
    ASSERT_NE(at, std::string::npos) << line;
    size_t tail = line.find(" \xD0\x96", at);
    ASSERT_NE(tail, std::string::npos) << line;
    // Skips the space and the two bytes of the closing letter. No test clock is set, so only the
    // shape of the duration is checked; a second entry on the same line would break it.
    std::string rest = line.substr(tail + 3);
    ASSERT_TRUE(rest.empty() || (rest.compare(0, 2, " <") == 0 && rest.size() >= 6 &&
                                 rest.compare(rest.size() - 4, 4, " ms>") == 0))
        << line;
    ASSERT_TRUE(seen.insert(line.substr(at + 4, tail - at - 4)).second) << line;
  }
  EXPECT_EQ(seen.size(), size_t(kThreads * kEntries));
}

}  // namespace
}  // namespace velmora::test
