// A panel with a video area over the software OSD filter: the media thread sends frames
// to the area while the user-interface thread moves the panel, lays it out and updates
// it. ThreadSanitizer sees the video area's lock held around the OSD image and the
// panel's taken before the OSD objects'. A new segment on the media thread gives the
// panel its filter while the user-interface thread changes the panel's glyphs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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
  // The panel "p" of a skin, under a window object, 120 x 60, enabled, with a software
  // OSD filter made (not yet given to it).
  void MakePanel(const char* xml) {
    ASSERT_GE(skin.Load(xml), 0) << skin.Error();
    live = skin.Live(u"p");
    panel = dynamic_cast<CControlOSDPanel*>(VelmoraToObject(live.get()));
    ASSERT_NE(panel, nullptr);
    top = VelmoraNew<RecordingRoot>();
    panel->SetCallback(top.get());
    panel->SetPosition(SRect{0, 0, 120, 60}, false);
    filter = VVelmoraOSDFilter(VelmoraCreate);
    ASSERT_TRUE(filter);
    panel->EnablePanel(true, false);
  }
  Var<RecordingRoot> top;
  TestSkin skin;
  VVelmoraMobileStyle live;
  CControlOSDPanel* panel = nullptr;
  VVelmoraOSDFilter filter;
};

TEST_F(OSDPanelThreads, FramesFromTheMediaThreadWhileTheInterfaceMovesThePanel) {
  ASSERT_NO_FATAL_FAILURE(
      MakePanel("<osdpanel name='p' store='true' position='parent' property='osd' controlvideo='pip'>"
                "<gradient tl='#C0203040' position='parent'/>"
                "<controlvideo property='pip' topleft='TL(8,8)' bottomright='TL(56,35)'/></osdpanel>"));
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

// A leaf that notes the threads its hidden flag is set from.
class ThreadNotingLeaf : public TestLeaf {
 public:
  using TestLeaf::TestLeaf;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override {
    {
      std::lock_guard<std::mutex> g(mutex);
      threads.push_back(std::this_thread::get_id());
    }
    TestLeaf::HideGlyph(caller, hide, flag);
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> g(mutex);
    return threads;
  }
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};

TEST_F(OSDPanelThreads, ANewSegmentLeavesTheWalkOfThePanelsGlyphsToTheInterfaceThread) {
  ASSERT_NO_FATAL_FAILURE(MakePanel("<osdpanel name='p' store='true' position='parent' property='osd'>"
                                    "<gradient tl='#C0203040' position='parent'/></osdpanel>"));
  TCallLog log = std::make_shared<std::vector<std::string>>();
  Var<ThreadNotingLeaf> leaf(VelmoraNew<ThreadNotingLeaf>(u"leaf", log));
  ASSERT_EQ(panel->AddChild(leaf.get(), false, false, true, nullptr), 0);

  // The host's call on the media thread only keeps the filter...
  std::thread([&] { panel->RenderPanel(filter); }).join();
  EXPECT_TRUE(leaf->Threads().empty());
  // ...and the panel's next update walks its glyphs here.
  panel->UpdateRects();
  const std::vector<std::thread::id> walked = leaf->Threads();
  ASSERT_EQ(walked.size(), 1u);
  EXPECT_EQ(walked[0], std::this_thread::get_id());

  // New segments while the interface adds and drops glyphs (a list filling its rows).
  std::atomic<bool> stop{false};
  std::atomic<int> segments{0};
  std::thread media([&] {
    while (!stop) {
      panel->RenderPanel(filter);
      ++segments;
    }
  });
  for (int step = 0; step < 200 || segments < 50; ++step) {
    Var<TestLeaf> row(VelmoraNew<TestLeaf>(u"row", log));
    panel->AddChild(row.get(), false, false, true, nullptr);
    panel->UpdateRects();
    panel->FreeChild(row.get(), false);
  }
  stop = true;
  media.join();
  panel->FreeChild(leaf.get(), false);
  for (std::thread::id id : leaf->Threads()) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace velmora::test
