// A panel with a picture-in-picture over an ffmpeg frame, blended by the software OSD
// filter, next to libavfilter's overlay and scale making the same picture: the panel's
// own drawing goes to ffmpeg as a BGRA picture, the small video as ffmpeg made it.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

constexpr int kW = 720, kH = 576;              // the main picture
constexpr int kPipW = 192, kPipH = 108;        // the small video as it arrives
constexpr SRect kPanel{100, 400, 420, 496};    // the panel in the frame
constexpr SRect kPip{208, 8, 304, 62};         // the video area in the panel

// ffmpeg's planar Y, U, V into the engine's layout (Y, V, U with its pitches).
std::vector<uint8_t> ToEngine(const std::string& yuv, const SVelmoraYUVVideo& v) {
  const int w = v.width, h = v.height < 0 ? -v.height : v.height;
  std::vector<uint8_t> out(size_t(v.bufferSize), 0);
  const auto* src = reinterpret_cast<const uint8_t*>(yuv.data());
  for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * size_t(v.pitchY), src + size_t(y) * size_t(w), size_t(w));
  const uint8_t* u = src + size_t(w) * size_t(h);
  const uint8_t* vv = u + size_t(w / 2) * size_t(h / 2);
  for (int y = 0; y < h / 2; ++y) {
    std::memcpy(out.data() + size_t(v.offsetU) + size_t(y) * size_t(v.pitchUV), u + size_t(y) * size_t(w / 2), size_t(w / 2));
    std::memcpy(out.data() + size_t(v.offsetV) + size_t(y) * size_t(v.pitchUV), vv + size_t(y) * size_t(w / 2), size_t(w / 2));
  }
  return out;
}

class OSDPanelPeerTest : public ClockedRegistryTest {
 protected:
  void ReleaseAll() override {
    if (live) live->SetCallback(nullptr);
    live = nullptr;
    skin = TestSkin();
    root = nullptr;
    filter = nullptr;
    dest = nullptr;
  }
  TestSkin skin;
  VVelmoraMobileStyle live;
  Var<RecordingRoot> root;
  VVelmoraOSDFilter filter;
  Var<FakeDest> dest;
};

TEST_F(OSDPanelPeerTest, PanelWithAPictureInPictureLooksLikeOverlayAndScale) {
  const std::string mainSource = "testsrc2=size=720x576:rate=25";
  const std::string pipSource = "testsrc2=size=192x108:rate=25";
  const std::string mainYuv = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i " + mainSource + " -frames:v 1 -f rawvideo -pix_fmt yuv420p -", {});
  const std::string pipYuv = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i " + pipSource + " -frames:v 1 -f rawvideo -pix_fmt yuv420p -", {});
  ASSERT_EQ(mainYuv.size(), size_t(kW * kH * 3 / 2));
  ASSERT_EQ(pipYuv.size(), size_t(kPipW * kPipH * 3 / 2));

  // The panel: a translucent gradient ground and a video area on an opaque frame (the
  // small picture takes the panel's alpha where it lands), shown fully.
  ASSERT_GE(skin.Load("<body name='osd' store='true' position='parent'>"
                      "<osdpanel property='panel' topleft='TL(100,400)' bottomright='TL(420,496)'>"
                      "<gradient tl='#FF2060A0' tr='#80C04020' bl='#FF000000' br='#40FFFFFF' position='parent'/>"
                      "<gradient tl='#FF000000' topleft='TL(206,6)' bottomright='TL(306,64)'/>"
                      "<controlvideo property='pip' topleft='TL(208,8)' bottomright='TL(304,62)'/>"
                      "</osdpanel></body>"),
            0)
      << skin.Error();
  live = skin.Live(u"osd");
  ASSERT_TRUE(live);
  root = VelmoraNew<RecordingRoot>();
  live->SetCallback(root.get());
  live->SetPosition(SRect{0, 0, kW, kH}, false);
  VSmartArray panels = live->GetOSDPanels();
  ASSERT_TRUE(panels && panels->Count() == 1);
  auto* panel = dynamic_cast<CControlOSDPanel*>(panels->GetIndexed(0).get());
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->GetPosition(), kPanel);

  filter = VVelmoraOSDFilter(VelmoraCreate);
  dest = VelmoraNew<FakeDest>();
  const SVelmoraYUVVideo layout = PlanarLayout(kW, kH);
  auto* stage =
      VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
  ASSERT_EQ(stage->SetDestMedia(dest), 0);
  ASSERT_GE(stage->SetMediaType(PlanarMediaType(layout)), 0);
  panel->RenderPanel(filter);
  panel->EnablePanel(true, false);
  ASSERT_EQ(panel->ShowPanel(), 0);
  Now() += 10000000;
  panel->UpdateRects();
  ASSERT_EQ(panel->HiddenLevel(), 0);

  // The small video's frame into the panel's picture.
  VSmartArray videos = live->GetVideoControls();
  ASSERT_TRUE(videos && videos->Count() == 1);
  auto pip = VVelmoraMobileControlVideo::Query(videos->GetIndexed(0).get());
  ASSERT_TRUE(pip);
  const SVelmoraYUVVideo pipLayout = PlanarLayout(kPipW, kPipH);
  pip->SetMediaType(PlanarMediaType(pipLayout));
  std::vector<uint8_t> pipFrame = ToEngine(pipYuv, pipLayout);
  ASSERT_EQ(pip->SendSample(pipFrame.data(), int(pipFrame.size()), 0, 0), 0);

  // The main frame through the filter.
  std::vector<uint8_t> frame = ToEngine(mainYuv, layout);
  ASSERT_EQ(stage->SendSample(frame.data(), int(frame.size()), 0, 0), 0);
  auto samples = dest->Samples();
  ASSERT_FALSE(samples.empty());
  const std::vector<uint8_t>& got = samples.back().bytes;

  // The same picture from libavfilter: the panel's drawing over the frame, then the small
  // video halved to the area over that (the engine's linear resizer halves by 2 x 2
  // averages, as libswscale's area scaling does).
  ScratchDir dir;
  IVelmoraCanvas* canvas = panel->Canvas();
  ASSERT_NE(canvas, nullptr);
  std::string bgra;
  for (int y = 0; y < canvas->GetHeight(); ++y)
    bgra.append(reinterpret_cast<const char*>(canvas->ScanLine(y)), size_t(canvas->GetWidth()) * 4);
  ASSERT_TRUE(WriteFileBytes(dir.file("panel.bgra"), bgra));
  ASSERT_TRUE(WriteFileBytes(dir.file("pip.yuv"), pipYuv));
  const std::string want = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i " + mainSource + " -f rawvideo -pix_fmt bgra -s 320x96 -i '" + dir.file("panel.bgra") +
          "' -f rawvideo -pix_fmt yuv420p -s 192x108 -i '" + dir.file("pip.yuv") +
          "' -filter_complex \"[0][1]overlay=x=100:y=400:format=yuv420[a];[2]scale=96:54:flags=area[p];"
          "[a][p]overlay=x=308:y=408:format=yuv420\" -frames:v 1 -f rawvideo -pix_fmt yuv420p -",
      {dir.file("panel.bgra"), dir.file("pip.yuv")});
  ASSERT_EQ(want.size(), mainYuv.size());

  // Compare the panel's area, each plane.
  const auto* w = reinterpret_cast<const uint8_t*>(want.data());
  std::vector<uint8_t> gotY, wantY, gotC, wantC, gotPip, wantPip;
  for (int y = kPanel.top; y < kPanel.bottom; ++y)
    for (int x = kPanel.left; x < kPanel.right; ++x) {
      gotY.push_back(got[size_t(y) * size_t(layout.pitchY) + size_t(x)]);
      wantY.push_back(w[size_t(y) * kW + size_t(x)]);
      if (x >= kPanel.left + kPip.left && x < kPanel.left + kPip.right && y >= kPanel.top + kPip.top &&
          y < kPanel.top + kPip.bottom) {
        gotPip.push_back(gotY.back());
        wantPip.push_back(wantY.back());
      }
    }
  const uint8_t* wantU = w + size_t(kW) * kH;
  const uint8_t* wantV = wantU + size_t(kW / 2) * (kH / 2);
  for (int y = kPanel.top / 2; y < kPanel.bottom / 2; ++y)
    for (int x = kPanel.left / 2; x < kPanel.right / 2; ++x) {
      gotC.push_back(got[size_t(layout.offsetU) + size_t(y) * size_t(layout.pitchUV) + size_t(x)]);
      wantC.push_back(wantU[size_t(y) * (kW / 2) + size_t(x)]);
      gotC.push_back(got[size_t(layout.offsetV) + size_t(y) * size_t(layout.pitchUV) + size_t(x)]);
      wantC.push_back(wantV[size_t(y) * (kW / 2) + size_t(x)]);
    }
  const double lumaPsnr = Psnr(gotY.data(), wantY.data(), gotY.size());
  const double chromaPsnr = Psnr(gotC.data(), wantC.data(), gotC.size());
  const double pipPsnr = Psnr(gotPip.data(), wantPip.data(), gotPip.size());
  RecordProperty("luma_psnr", std::to_string(lumaPsnr));
  RecordProperty("chroma_psnr", std::to_string(chromaPsnr));
  RecordProperty("pip_psnr", std::to_string(pipPsnr));
  EXPECT_GE(lumaPsnr, 35.0);
  EXPECT_GE(chromaPsnr, 35.0);
  EXPECT_GE(pipPsnr, 35.0);
  // Outside the panel the frame is untouched.
  EXPECT_EQ(got[size_t(10) * size_t(layout.pitchY) + 10], w[size_t(10) * kW + 10]);
}

}  // namespace
}  // namespace velmora::test
