// The accelerator renderer with its host: a producer thread pushes pictures while an
// "event thread" draws them whenever the host's event arrives, as the application does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/Media/Rendering/VideoAcceleratorRenderer.h"
#include "Engine/Media/Rendering/VideoAcceleratorRendererHost.h"
#include "tests/Engine/Media/Rendering/VideoConverterFakes.h"
#include "tests/support/FakeBitmap.h"
#include "tests/support/SimAccelerator.h"

namespace velmora::test {
namespace {

// The application's event delivery: marks that the host asked for a call.
class Signal : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (e && e->GetEventID() == GID_IVelmoraMediaEvent_DelegateRenderer) pending = true;
    return 0;
  }
  std::atomic<bool> pending{false};
};

class AcceleratorRendererThreads : public RegistryTest {
 protected:
  void ReleaseAll() override {
    renderer = nullptr;
    host = nullptr;
    signal = nullptr;
    accelerator = nullptr;
  }
  Var<SimAccelerator> accelerator;
  Var<CVideoAcceleratorRenderer> renderer;
  Var<CVideoAcceleratorRendererHost> host;
  Var<Signal> signal;
};

TEST_F(AcceleratorRendererThreads, AProducerPushesWhileTheEventThreadDraws) {
  constexpr int kWidth = 32, kHeight = 24, kFrames = 400;
  accelerator = SimAccelerator::Register(*registry);
  registry->AddFake<FakeBitmap>(GID_IVelmoraDIB);
  renderer = VelmoraNew<CVideoAcceleratorRenderer>();
  host = VelmoraNew<CVideoAcceleratorRendererHost>();
  signal = VelmoraNew<Signal>();
  host->SetDispatcher(signal);
  renderer->SetHost(host);
  int window = 0;
  SVideoRendererHWNDInit record;
  record.window = reinterpret_cast<IVelmoraMobileWindowMac*>(&window);
  record.picture = SRect{0, 0, kWidth * 2, kHeight * 2};
  ASSERT_EQ(renderer->Init(&record), 0);
  VVelmoraMediaType corrected = renderer->CorrectMediaType(RGBType(kWidth, kHeight));
  ASSERT_EQ(renderer->SetMediaType(corrected), 0);

  std::atomic<bool> produced{false};
  std::thread producer([&] {
    std::vector<uint8_t> frame(size_t(kWidth * kHeight * 4));
    for (int i = 0; i < kFrames; ++i) {
      // Every other picture is written in place into a frame the renderer lends.
      VVelmoraDestMediaBuffer lent;
      uint8_t* p = frame.data();
      if (i % 2 && renderer->GetBuffer(&lent, int(frame.size()), nullptr, nullptr) >= 0 && lent)
        p = static_cast<uint8_t*>(lent->GetRealPtr());
      std::fill(p, p + frame.size(), uint8_t(i));
      renderer->SendSample(p, int(frame.size()), 0, 0);
      if (i % 50 == 0) renderer->Init(&record);  // geometry changes meanwhile
    }
    produced = true;
  });
  std::thread events([&] {
    while (!produced.load() || signal->pending.load()) {
      if (signal->pending.exchange(false))
        host->CallRenderer();
      else
        std::this_thread::yield();
    }
  });
  producer.join();
  events.join();
  // Whatever is still queued is drawn by the next calls: the newest picture is shown.
  host->CallRenderer();
  host->CallRenderer();
  auto items = accelerator->Main()->Items();
  ASSERT_EQ(items.size(), 1u);
  auto state = items[0]->Get();
  ASSERT_FALSE(state.image.empty());
  EXPECT_EQ(state.image[0], uint8_t(kFrames - 1));
  EXPECT_EQ(state.image.back(), uint8_t(kFrames - 1));
  EXPECT_GT(state.updates, 1);
  renderer->EndOfStream();
  host->CallRenderer();
  EXPECT_TRUE(accelerator->Main()->Items().empty());
  host->SetDispatcher(nullptr);
}

}  // namespace
}  // namespace velmora::test
