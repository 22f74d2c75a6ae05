// Preparation of disk files racing the browser: the thumbnail loader's worker prepares
// real clips (size, then the generator's thumbnail, duration and the framed logo) while
// the calling thread and a second reader keep asking the same locations for what a
// browser row shows. ThreadSanitizer watches the location's fields between them.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Engine/API/IVelmoraMobileBrowserThumbLoader.h"
#include "tests/Engine/Plugins/ContentLocationFS/FSFixture.h"
#include "tests/support/CodecFixtures.h"

namespace velmora::test {
namespace {

class EventCount
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override {
    std::lock_guard<std::mutex> g(lock);
    ++count;
    changed.notify_all();
    return 0;
  }
  // Waits (at most 30 s) until more than `seen` events arrived.
  bool WaitBeyond(int seen) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(30), [&] { return count > seen; });
  }
  int Count() {
    std::lock_guard<std::mutex> g(lock);
    return count;
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
};

// What a browser row reads of a location.
int64_t ReadRow(IVelmoraContentLocation* l, IVelmoraContentLocationHelper* helper) {
  VVelmoraImage logo = l->GetLogo(helper);
  VVelmoraImage combined = l->GetCombiLogo(helper);
  VVelmoraImage thumb = l->GetThumbnail(helper);
  VUString name = l->GetLocationName();
  VUString caption = l->GetLocationCaption();
  return l->GetLocationDuration() + l->GetLocationSize() + l->GetGeneration() + (logo ? 1 : 0) + (thumb ? 1 : 0) +
         (combined ? 1 : 0) + (name ? 1 : 0) + (caption ? 1 : 0);
}

TEST_F(DiskTest, PreparationRacingBrowserReads) {
  const std::vector<std::string> names = {"thumb_segments.mp4", "thumb_segments.avi", "thumb_segments.mkv"};
  ASSERT_TRUE(PrepareCodecFixtures(names));
  VVelmoraMobileBrowserThumbLoader loader(VelmoraCreate);
  ASSERT_TRUE(loader);
  helper->generator = VVelmoraObject(loader->GetGenerator().Object());
  Var<EventCount> events = VelmoraNew<EventCount>();
  loader->SetContentLocationHelper(helper.get());
  loader->SetCallback(events.get());

  // Two rounds: the first grabs every thumbnail, the second (fresh location objects)
  // takes them from the information cache and frames them again.
  std::vector<std::string> paths;
  for (size_t i = 0; i < 6; ++i) {
    const std::string& name = names[i % names.size()];
    paths.push_back(File("clips/" + std::to_string(i) + "_" + name, ReadFileBytes(CodecFixturePath(name))));
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<Var<CContentLocationFS>> rows;
    VSmartArray list(VelmoraCreate);
    for (const std::string& p : paths) {
      rows.push_back(Location(p));
      list->Add(rows.back()->QueryInterfaceID(GID_IVelmoraContentLocation));
    }
    loader->SetList(list.get());
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sink{0};
    std::thread reader([&] {
      while (!stop)
        for (auto& r : rows) sink += ReadRow(r.get(), helper.get());
    });
    int started = 0;
    for (;;) {
      const int seen = events->Count();
      if (loader->StartAutoPreloading(eGenerationThumbnailRefresh, -1) != 0) break;
      ++started;
      // The calling thread reads the rows while the worker prepares one of them.
      while (events->Count() == seen) {
        for (auto& r : rows) sink += ReadRow(r.get(), helper.get());
        if (events->Count() == seen) events->WaitBeyond(seen);
      }
      ASSERT_LT(started, 100);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(loader->WaitForFinishPreloading(30000, true, true), 0);
    // A size step and a thumbnail step each; the cache makes the first step the last.
    EXPECT_EQ(started, int((round == 0 ? 2 : 1) * rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      EXPECT_EQ(rows[i]->GetGeneration(), kGenerationDone);
      EXPECT_EQ(rows[i]->GetLocationSize(), int64_t(ReadFileBytes(paths[i]).size()));
      EXPECT_GT(rows[i]->GetLocationDuration(), 0);
      EXPECT_TRUE(rows[i]->GetLogo(helper.get()));
    }
    loader->SetList(nullptr);
  }
  loader.Release();
  events.Release();
}

}  // namespace
}  // namespace velmora::test
