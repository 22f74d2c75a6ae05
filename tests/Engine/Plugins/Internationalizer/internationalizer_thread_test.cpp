// Reloading the translation tables while other threads translate: every lookup sees a
// whole table (old or new) and nothing is used after it was freed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Plugins/Internationalizer/Internationalizer.h"
#include "tests/Engine/Plugins/Internationalizer/TranslatorTestSupport.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

class TranslatorThreads : public ServicesTest {};

TEST_F(TranslatorThreads, ReloadWhileOthersTranslate) {
  VVelmoraInternationalizer t(VelmoraCreate);
  const std::string tables[2] = {"Hello \"Hallo\"\r\nBye \"Tschuess\"\r\n", "Hello \"Bonjour\"\r\nBye \"Salut\"\r\n"};
  VBytes first = Bytes(tables[0]);
  ASSERT_EQ(t->LoadTableFromStream(nullptr, nullptr, Source(first)), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        VUString s = t->GetString(nullptr, "Hello");
        std::u16string v(s.Text(), size_t(s.Length()));
        if (v != u"Hallo" && v != u"Bonjour" && v != u"Hello") ++wrong;
      }
    });
  for (int round = 0; round < 200; ++round) {
    VBytes b = Bytes(tables[round % 2]);
    t->LoadTableFromStream(nullptr, nullptr, Source(b));
    if (round % 50 == 49) t->UnloadTable(nullptr);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace velmora::test
