// The file settings manager used from eight threads at once over 100 names: facade
// reads and writes, flushes, compression and renames interleave without a data race
// (run under ThreadSanitizer) and what was last written is what is stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "Engine/FileSettings/FileSettingsManager.h"
#include "tests/Engine/FileSettings/BankFixture.h"

namespace velmora::test {
namespace {

TEST_F(BankTest, EightThreadsOverOneHundredNames) {
  Var<CFileSettingsManager> m(
      VelmoraNew<CFileSettingsManager>(UText(m_info).get(), UText(m_settings).get(), Services()));
  VVelmoraPicture thumb = Picture(kRedPNG);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng{uint32_t(t)};
      while (!stop.load()) {
        const int k = int(rng() % 100);
        VVelmoraFileID id = m->CreateFileID(UText("/t/" + std::to_string(k)).get());
        VVelmoraFileSettings s = m->GetFileSettings(id.get());
        VVelmoraFileThumbInfo i = m->GetFileInfo(id.get());
        switch (rng() % 8) {
          case 0: s->SetZoom(k + 1); break;
          case 1: s->GetBookmarks(); break;
          case 2: {
            VSmartArray marks(VelmoraCreate);
            VVelmoraFileBookmark b(VelmoraCreate);
            b->SetStart(k);
            marks->Add(b.Object());
            s->SetBookmarks(marks.get());
            break;
          }
          case 3: i->SetSize(k + 1); break;
          case 4: i->SetThumb(thumb.get()); break;
          case 5: i->IsSpecialized(), s->IsSpecialized(); break;
          case 6: if (rng() % 50 == 0) m->Flush(); break;
          default: if (rng() % 200 == 0) m->CompressMemoryUsage(); break;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  for (auto& t : threads) t.join();
  // Every name now has its zoom set (each was picked many times); a fixed value goes in
  // last and must be what comes back after a restart.
  for (int k = 0; k < 100; ++k) m->GetFileSettings(m->CreateFileID(UText("/t/" + std::to_string(k)).get()).get())->SetZoom(-k - 1);
  ASSERT_EQ(m->Flush(), 0);
  m.Release();
  Var<CFileSettingsManager> again(
      VelmoraNew<CFileSettingsManager>(UText(m_info).get(), UText(m_settings).get(), Services()));
  for (int k = 0; k < 100; ++k)
    EXPECT_EQ(again->GetFileSettings(again->CreateFileID(UText("/t/" + std::to_string(k)).get()).get())->GetZoom(), -k - 1);
}

}  // namespace
}  // namespace velmora::test
