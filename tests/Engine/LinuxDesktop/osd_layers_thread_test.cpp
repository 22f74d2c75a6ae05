// The OSD accelerator under concurrent use: OSD threads change items of two viewports
// (z order, position, alpha, pictures) and move the viewports, while the main thread
// re-binds the accelerator and composes every time the overlay asks for it, reading the
// changed pixels as an upload does. A watchdog fails the run if it deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace velmora {
namespace {

typedef Var<CMobileAcceleratorItem> VItem;

// The window's side: each request composes once, as the window does after a loop pass.
class ComposingHost : public INativeViewHost {
 public:
  explicit ComposingHost(CNativeOverlayView* overlay) : m_overlay(overlay) {}
  void ViewNeedsDisplay() override { m_pending = true; }
  // Main thread, after a loop pass.
  void ComposeIfNeeded() {
    if (!m_pending) return;
    m_pending = false;
    ++compositions;
    m_overlay->visitLayers([this](const SOverlayLayer& l) {
      ++layers;
      if (!l.pixels) return;
      // Reads what an upload reads: the changed rows of the picture.
      const SRect part = l.dirty * SRect{0, 0, l.width, l.height};
      for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x) checksum += l.pixels[size_t(y) * l.pitch + size_t(x) * 4];
    });
  }
  int compositions = 0;
  int64_t layers = 0;
  uint64_t checksum = 0;

 private:
  CNativeOverlayView* m_overlay;
  bool m_pending = false;
};

class OSDLayersThreadTest : public test::DesktopLoopTest {};

TEST_F(OSDLayersThreadTest, ConcurrentItemChangesWhileComposing) {
  constexpr auto kRun = std::chrono::seconds(10);
  constexpr auto kWatchdog = std::chrono::seconds(30);

  TNativeRef<CNativeOverlayView> overlay = TNativeRef<CNativeOverlayView>::Adopt(new CNativeOverlayView());
  overlay->setOverlayRect(SRect{0, 0, 800, 572});
  ComposingHost host(overlay.get());
  overlay->setHost(&host);
  Var<CMobileAccelerator> accelerator = VelmoraNew<CMobileAccelerator>();
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  const SRect second{100, 100, 500, 400};
  VVelmoraMobileAcceleratorViewPort ports[2] = {accelerator->GetMainViewPort(), accelerator->CreateViewPort(&second)};
  std::vector<VVelmoraMobileAcceleratorItem> items;
  for (int i = 0; i < 8; ++i) items.push_back(ports[i % 2]->CreateItem(SRect{i * 10, i * 10, i * 10 + 64, i * 10 + 48}, nullptr));
  std::vector<VVelmoraDIB> pictures;
  for (int i = 0; i < 4; ++i) {
    VVelmoraDIB dib(VelmoraCreate);
    ASSERT_EQ(dib->Init(96, 64, 1, nullptr, 0), 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) dib->ScanLine(y)[x] = SRGBColor{uint8_t(x + i), uint8_t(y), uint8_t(i * 50), 200};
    pictures.push_back(dib);
  }

  std::atomic<bool> stop{false};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> g(doneLock);
    if (!doneSignal.wait_for(g, kWatchdog, [&] { return done; })) {
      std::fprintf(stderr, "OSD accelerator stress: no progress after 30 s (deadlock)\n");
      std::abort();
    }
  });

  std::atomic<int64_t> calls{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      std::mt19937 random(unsigned(t) * 7919u + 1u);
      while (!stop.load()) {
        const VVelmoraMobileAcceleratorItem& item = items[random() % items.size()];
        switch (random() % 6) {
          case 0: item->SetZOrder(int(random() % 5)); break;
          case 1: item->SetPosition(SPoint{int(random() % 700), int(random() % 500)}, true); break;
          case 2: item->SetAlpha(int(random() % 300)); break;
          case 3: {
            const int x = int(random() % 60), y = int(random() % 40);
            item->UpdateImage(pictures[random() % pictures.size()].get(), SRect{x, y, x + 20, y + 16});
            break;
          }
          case 4: item->SetSize(SSize{64 + int(random() % 2) * 32, 48 + int(random() % 2) * 16}); break;
          default: {
            const int x = int(random() % 200);
            const SRect r{x, x, x + 300, x + 200};
            ports[random() % 2]->SetPosition(&r);
            break;
          }
        }
        calls.fetch_add(1);
      }
    });

  // The main thread: the loop's passes, a re-bind now and then (as a resize does), and
  // a composition whenever the overlay asked for one.
  const auto end = std::chrono::steady_clock::now() + kRun;
  int rebinds = 0;
  while (std::chrono::steady_clock::now() < end) {
    loop->RunOnce(2);
    host.ComposeIfNeeded();
    if (++rebinds % 50 == 0) accelerator->Init(overlay.get(), SRect{0, 0, 800 + rebinds % 7, 600});
  }
  stop = true;
  for (auto& w : workers) w.join();
  {
    std::lock_guard<std::mutex> g(doneLock);
    done = true;
  }
  doneSignal.notify_all();
  watchdog.join();
  Pump();
  host.ComposeIfNeeded();

  EXPECT_GT(calls.load(), 1000);
  EXPECT_GT(host.compositions, 10);
  std::printf("%lld item calls, %d compositions, %lld layers drawn\n", static_cast<long long>(calls.load()),
              host.compositions, static_cast<long long>(host.layers));
  // Each viewport still holds its items in z order.
  for (auto& port : ports) {
    int last = INT32_MIN;
    for (const VItem& i : static_cast<CMobileAcceleratorViewPort*>(port.get())->Items()) {
      EXPECT_LE(last, i->Z());
      last = i->Z();
    }
  }
  overlay->setHost(nullptr);
}

}  // namespace
}  // namespace velmora
