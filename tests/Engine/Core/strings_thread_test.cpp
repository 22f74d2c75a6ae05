#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IStringModules.h"
#include "tests/support/ServicesFixture.h"

namespace {

// Eight threads share the one constructor and converter: conversions (the iconv path
// with its lock and the hand decoders), concatenation and formatting all give the
// right text, and failed conversions do not disturb the others.
TEST(StringsThreads, SharedModulesFromEightThreads) {
  velmora::test::ScopedServices services;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 300; ++i) {
        VUString cyr = CStringOperator::ConvertBuffer("\xCF\xF0\xE8\xE2\xE5\xF2", 1251, -1);
        if (!cyr || std::u16string(cyr->m_pText) != u"\u041F\u0440\u0438\u0432\u0435\u0442") ++bad;
        if (CStringOperator::ConvertBuffer("\x98", 1251, 1)) ++bad;  // undefined byte: null
        VUString u = CStringOperator::ConvertBuffer("A\xF0\x9F\x98\x80", 65001, -1);
        if (!u || u->m_iLength != 3) ++bad;
        VString back = CStringOperator::UConvertBuffer(u.Text(), 0, u.Length());
        if (!back || std::string(back->m_pText) != "A\xF0\x9F\x98\x80") ++bad;
        VUString s = UStr(u"t") + t + u"-" + i;
        VUString f = CStringOperator::UFormat(u"t%d-%d", t, i);
        if (s.Compare(f.get()) != 0) ++bad;
        if (CStringOperator::UEmpty().get() != CStringOperator::UEmpty().get()) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
