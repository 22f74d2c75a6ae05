// A panel with a video area over the software OSD filter: the media thread sends frames
// to the area while the user-interface thread moves the panel, lays it out and updates
// it. ThreadSanitizer sees the video area's lock held around the OSD image and the
// panel's taken before the OSD objects'.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

class OSDPanelThreads : public RegistryTest {
 protected:
  void ReleaseAll() override {
    if (panel) panel->SetCallback(nullptr);
    panel = nullptr;
    live = nullptr;
    skin = TestSkin();
    top = nullptr;
    filter = nullptr;
  }
  Var<RecordingRoot> top;
  TestSkin skin;
  VVelmoraMobileStyle live;
  CControlOSDPanel* panel = nullptr;
  VVelmoraOSDFilter filter;
};

TEST_F(OSDPanelThreads, FramesFromTheMediaThreadWhileTheInterfaceMovesThePanel) {
  ASSERT_GE(skin.Load("<osdpanel name='p' store='true' position='parent' property='osd' controlvideo='pip'>"
                      "<gradient tl='#C0203040' position='parent'/>"
                      "<controlvideo property='pip' topleft='TL(8,8)' bottomright='TL(56,35)'/></osdpanel>"),
            0)
      << skin.Error();
  live = skin.Live(u"p");
  panel = dynamic_cast<CControlOSDPanel*>(VelmoraToObject(live.get()));
  ASSERT_NE(panel, nullptr);
  top = VelmoraNew<RecordingRoot>();
  panel->SetCallback(top.get());
  panel->SetPosition(SRect{0, 0, 120, 60}, false);
  filter = VVelmoraOSDFilter(VelmoraCreate);
  ASSERT_TRUE(filter);
  panel->EnablePanel(true, false);
  panel->RenderPanel(filter);

  auto* video = static_cast<CControlVideo*>(panel->VideoControl());
  ASSERT_NE(video, nullptr);
  const SVelmoraYUVVideo layout = PlanarLayout(64, 36);
  VVelmoraMediaType type = PlanarMediaType(layout);
  video->SetMediaType(type);
  std::vector<uint8_t> frame(size_t(layout.bufferSize), 90);
  video->SendSample(frame.data(), int(frame.size()), 0, 0);
  ASSERT_EQ(panel->ShowPanel(), 0);
  ASSERT_NE(panel->Image(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread media([&] {
    std::vector<uint8_t> f(size_t(layout.bufferSize));
    for (int i = 0; !stop; ++i) {
      std::fill(f.begin(), f.end(), uint8_t(i));
      video->SendSample(f.data(), int(f.size()), i, 0);
      if (i % 50 == 0) video->NewSegment();
      ++sent;
    }
  });
  for (int step = 0; step < 100; ++step) {
    const int x = step % 7, y = step % 5;
    panel->SetPosition(SRect{x, y, x + 120 + step % 2, y + 60}, false);
    panel->UpdatePanelPosition();
    panel->UpdateRects();
    (void)video->IsPICActive();
  }
  while (sent < 100) std::this_thread::yield();
  stop = true;
  media.join();
  EXPECT_GE(sent.load(), 100);
}

}  // namespace
}  // namespace velmora::test
