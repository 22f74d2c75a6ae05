// Channel previews on real threads: the item's opener thread against the engine's
// source stage over a fake source module (failing, ending, blocking), and a whole chain
// playing a clip from nginx on 127.0.0.1 into the skin property, through a stop and a
// restart of the server. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Playback/MobilePreviewInvalids.h"
#include "Engine/Media/Playback/MobilePreviewItem.h"
#include "Engine/Media/Playback/MobilePreviewManager.h"
#include "tests/Engine/Media/Playback/PreviewKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"

namespace velmora::test {
namespace {

class PreviewThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    spec.defaultOpen = 0;
    registry->SetRow(GID_IVelmoraMediaTransSourceURL, {spec.Factory()});
    bitmaps = registry->AddFake<FakeBitmap>(GID_IVelmoraDIB);
    converters = registry->AddFake<PreviewConverter>(GID_IVelmoraSimpleVideoConverterManager);
    queue = VelmoraNew<CMobilePreviewInvalids>();
    bank = VelmoraNew<FakePropertyBank>();
    item = VelmoraNew<CMobilePreviewItem>(queue.get());
    item->SetRetryDelays(20, 80);
  }
  void ReleaseAll() override {
    if (item) item->Stop();
    item = nullptr;
    if (queue) queue->DownloadInvalids(nullptr);
    queue = nullptr;
    bank = nullptr;
    std::lock_guard<std::mutex> g(spec.lock);
    spec.made.clear();
  }
  int Start(const std::string& url) {
    return item->Start(UText(url), nullptr, UText("picture"), bank, true);
  }
  // Opens the modules were asked for so far.
  size_t Opens() {
    size_t n = 0;
    for (size_t i = 0; i < spec.MadeCount(); ++i)
      if (spec.Made(i)->Url()) ++n;
    return n;
  }

  SourceModuleSpec spec;
  std::shared_ptr<TestRegistry::Made<FakeBitmap>> bitmaps;
  std::shared_ptr<TestRegistry::Made<PreviewConverter>> converters;
  VMobilePreviewInvalids queue;
  Var<FakePropertyBank> bank;
  VMobilePreviewItem item;
};

TEST_F(PreviewThreads, TheOpenerRetriesUntilTheSourceOpensAndReopensAfterTheEnd) {
  std::atomic<int> failures{3};
  spec.onOpen = [&failures](const std::string&) { return failures-- > 0 ? kSourceFailed : 0; };
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  ASSERT_TRUE(WaitFor([&] { return Opens() == 4; }, 10000));
  Var<FakeSourceModule> playing = spec.Made(3);
  ASSERT_TRUE(WaitFor([&] { return playing->GetPlayState() == ePlayStatePlaying; }));
  // The end of the channel: opened again.
  playing->Post(MakeEvent(GID_IVelmoraMediaEvent_PlaybackFinished));
  ASSERT_TRUE(WaitFor([&] { return Opens() == 5; }, 10000));
  EXPECT_EQ(Utf8(spec.Made(4)->Url()), "/media/ch1.mp4");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Opens(), 5u);  // and no further while it plays
}

TEST_F(PreviewThreads, StopEndsAnOpeningInProgress) {
  spec.blockOpen = true;
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  ASSERT_TRUE(WaitFor([&] { return spec.MadeCount() == 1; }));
  ASSERT_TRUE(spec.Made(0)->WaitBlocked());
  EXPECT_EQ(item->Stop(), 0);  // cancels the opening and joins the opener
  EXPECT_FALSE(item->IsRunning());
  EXPECT_EQ(item->VelmoraCounter()->m_iRC.load(), 1);
}

TEST_F(PreviewThreads, StartAndStopRepeatedWhileEventsArrive) {
  std::atomic<bool> done{false};
  std::thread events([&] {
    while (!done.load()) {
      const size_t n = spec.MadeCount();
      if (n > 0) spec.Made(n - 1)->Post(MakeEvent(GID_IVelmoraMediaEvent_ConnectionClosed));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Start("http://tv.example/ch" + std::to_string(i % 3)), 0);
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i % 3 == 0) item->PreStop();
    item->Stop();
  }
  done = true;
  events.join();
  queue->DownloadInvalids(nullptr);
  EXPECT_EQ(item->VelmoraCounter()->m_iRC.load(), 1);
}

// The whole chain: the engine's sources, decoders, playback and rendering stages on a
// clip served by nginx; the pictures reach the property through the manager.
TEST_F(PreviewThreads, AChannelFromNginxReachesThePropertyAndComesBackAfterARestart) {
  registry->ResetRow(GID_IVelmoraMediaTransSourceURL);
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  std::filesystem::copy_file(clip, nginx.root() + "/clip.mp4");

  Var<Dispatcher> dispatcher = VelmoraNew<Dispatcher>();
  VVelmoraMobilePreviewManager manager(VelmoraCreate);
  ASSERT_NE(manager, nullptr);
  manager->SetEventDispatcher(dispatcher);
  VVelmoraMobilePreviewItem preview = manager->CreatePreviewItem();
  static_cast<CMobilePreviewItem*>(preview.get())->SetRetryDelays(100, 400);
  Var<FakePropertyBank> pictures = VelmoraNew<FakePropertyBank>();
  ASSERT_EQ(preview->Start(UText(nginx.Url("/clip.mp4")), nullptr, UText("picture"), pictures, false), 0);
  VVelmoraEvent update = VVelmoraEvent(VVelmoraMediaEventFactory(VelmoraCreate)->CreateEvent_UpdatePreviewItems().get());
  // The test stands for the main thread: it hands each update event to the manager.
  auto published = [&](size_t atLeast) {
    return WaitFor(
        [&] {
          if (dispatcher->updates.load() > 0) manager->SendEvent(update);
          return pictures->Sets().size() >= atLeast;
        },
        20000);
  };
  ASSERT_TRUE(published(2));
  EXPECT_NE(VVelmoraDIB::Query(pictures->Sets().back().value.get()), nullptr);
  EXPECT_FALSE(nginx.AccessLog(1, "/clip.mp4?preview=on").empty());

  // The server goes away: once the clip has played out and reopening fails, no more
  // pictures come; the server comes back on the same port and the preview plays again.
  nginx.Halt();
  size_t before = pictures->Sets().size();
  for (int quiet = 0, i = 0; quiet < 15 && i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (dispatcher->updates.load() > 0) manager->SendEvent(update);
    const size_t now = pictures->Sets().size();
    quiet = now == before ? quiet + 1 : 0;
    before = now;
  }
  ASSERT_TRUE(nginx.Restart());
  ASSERT_TRUE(published(before + 2));
  preview->PreStop();
  manager->RemovePreviewItem(preview);
  EXPECT_FALSE(preview->IsRunning());
  manager->SetEventDispatcher(nullptr);
}

}  // namespace
}  // namespace velmora::test
