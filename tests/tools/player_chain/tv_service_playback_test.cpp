// The service's playlist played: the playlist location lists the local test TV service's
// playlist over https (throwaway authority of make_test_ca.sh), and the player's chain
// plays the progressive clip and a live channel from the URLs the entries give. Pictures
// the view is given to show are checked against ffmpeg's pictures of the same content (the
// clip fetched from the service; the channel's pattern made again the way the service's
// media script makes it), by luma PSNR against the best-matching picture. What is judged
// does not depend on pace: the pictures looked at are counted in pictures rendered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/TestData.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;  // the service's media

std::string Text(IUString* s) { return s ? U16ToUtf8ForPrint(UView(s)) : std::string(); }

// BT.601 luma (video range) of RGB pictures.
std::vector<uint8_t> Luma(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> y(rgb.size() / 3);
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = uint8_t(std::lround(16 + (65.481 * rgb[3 * i] + 128.553 * rgb[3 * i + 1] + 24.966 * rgb[3 * i + 2]) / 255));
  return y;
}

double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sse = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sse += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sse);
}

// The luma of what the view holds (packed 4:2:2, luma at odd bytes); empty when its
// picture is not the media's size.
std::vector<uint8_t> ShownLuma(CNativeVideoView* view) {
  std::vector<uint8_t> y;
  view->lockFramebuffer();
  const uint8_t* p = view->frameBuffer();
  const size_t size = view->frameBufferSize(), pitch = size_t(view->pitch()) * 2;
  if (p && int(view->size().width) == kWidth && int(view->size().height) == kHeight) {
    y.resize(size_t(kWidth) * kHeight);
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        const size_t at = size_t(row) * pitch + size_t(x) * 2 + 1;
        y[size_t(row) * kWidth + size_t(x)] = at < size ? p[at] : 0;
      }
  }
  view->unlockFramebuffer();
  return y;
}

// RGB pictures of a raw rgb24 file of kWidth x kHeight pictures.
std::vector<std::vector<uint8_t>> RawFrames(const std::string& path) {
  std::vector<std::vector<uint8_t>> frames;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return frames;
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3);
  while (std::fread(frame.data(), 1, frame.size(), f) == frame.size()) frames.push_back(frame);
  std::fclose(f);
  return frames;
}

class TVServicePlayback : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir.file("ca") + "' >/dev/null 2>&1");
    ASSERT_EQ(velmora::tls::SetTrustFile(dir.file("ca/ca.pem")), 0);
    service = std::make_unique<PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--max-seconds", "300", "--tls-cert",
                                                  dir.file("ca/server.pem"), "--tls-key", dir.file("ca/server.key")});
    const std::string line = service->ReadLineAfterProgress();
    const int port = line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
    ASSERT_GT(port, 0) << line;
    base = "https://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    PlayerChainTest::TearDown();
    service.reset();
    velmora::tls::SetTrustFile("");
  }
  // The full URL of the playlist entry named name, as the location lists it.
  std::string EntryURL(const std::string& name) {
    Var<FakeLocationHelper> helper(VelmoraNew<FakeLocationHelper>());
    helper->PutDataSetting("service.base", UStrFromUtf8(base.c_str()).Object());
    Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
    VVelmoraEnumerator e = tv2->GetSubLocations(UStr(u"*.*"), false, helper);
    while (e && e->Next()) {
      IVelmoraObject* o = e->GetCurrent();
      IVelmoraObject* q = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
      if (!q) continue;
      VVelmoraContentLocation l(VelmoraFromObject<IVelmoraContentLocation>(q));
      if (l && Text(l->GetLocationName().get()) == name) return Text(l->GetFullURL().get());
    }
    return std::string();
  }
  // Plays url and judges three of the pictures the view is given to show, one after the
  // fifth picture rendered and the others ten pictures apart: each against the reference
  // pictures (luma PSNR against the best match), the worst of those bests in *worst. The
  // looks wait for pictures rendered, not for a time or for presentations: a loaded
  // machine drops late pictures and presents seldom (several rendered pictures go to one
  // presentation), and still plays what it shows to the end. A look only copies the
  // picture: judged during the playback, its comparisons would hold up the main loop
  // (and with it the presentations) for seconds on a loaded machine. Two minutes bound a
  // chain that renders nothing.
  void PlayAndCompare(const std::string& url, const std::vector<std::vector<uint8_t>>& reference, double* worst) {
    NewPlayer();
    ASSERT_EQ(player->Open(url), CPlayer::kPlayed) << Lines();
    player->Start();
    std::vector<std::vector<uint8_t>> looks;
    int next = 5;
    const auto start = std::chrono::steady_clock::now();
    player->Run([&] {
      CNativeVideoView* view = player->VideoView();
      if (view->renders() >= next) {
        next = view->renders() + 10;
        looks.push_back(ShownLuma(view));
      }
      return looks.size() < 3 && Since(start) < 120;
    });
    ASSERT_EQ(looks.size(), 3u) << Lines();
    player.reset();
    std::vector<std::vector<uint8_t>> lumas;
    for (const auto& r : reference) lumas.push_back(Luma(r));
    *worst = 99;
    for (const std::vector<uint8_t>& shown : looks) {
      // 0 when the view held no picture of the media's size.
      double best = 0;
      for (size_t i = 0; i < lumas.size() && !shown.empty(); ++i) best = std::max(best, LumaPsnr(shown, lumas[i]));
      *worst = std::min(*worst, best);
    }
  }

  ScratchDir dir;
  std::unique_ptr<PeerProcess> service;
  std::string base;
};

TEST_F(TVServicePlayback, TheClipAndALiveChannelPlayFromTheirEntries) {
  // The clip, fetched as the service serves it, is the reference of its own pictures.
  const std::string clip = EntryURL("Clip");
  ASSERT_EQ(clip, base + "/media/clip.mp4");
  ASSERT_EQ(RunCommand("curl -s --max-time 20 --cacert '" + dir.file("ca/ca.pem") + "' -o '" + dir.file("clip.mp4") +
                       "' '" + clip + "' && echo ok"),
            "ok\n");
  int w = 0, h = 0;
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeRgbFrames(dir.file("clip.mp4"), &w, &h, &frames));
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  double clipPsnr = 0;
  ASSERT_NO_FATAL_FAILURE(PlayAndCompare(clip, frames, &clipPsnr));
  std::printf("the clip's pictures: %.1f dB against ffmpeg's\n", clipPsnr);
  EXPECT_GE(clipPsnr, 30.0);

  // The first channel: its pattern made again as the service's media script makes it.
  const std::string channel = EntryURL("TV One");
  ASSERT_EQ(channel.rfind("xttp", 0), 0u) << channel;
  const std::string raw = dir.file("channel.rgb");
  ASSERT_EQ(RunCommand("cd '" + SourceTreePath("tools/testpeers") +
                       "' && ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=12 "
                       "-vf \"$(/usr/bin/python3 -c 'import tv_media; print(tv_media.drawtext(\"TV One\"))')\" "
                       "-f rawvideo -pix_fmt rgb24 '" + raw + "' && echo ok"),
            "ok\n");
  frames = RawFrames(raw);
  ASSERT_EQ(frames.size(), 300u);
  double channelPsnr = 0;
  ASSERT_NO_FATAL_FAILURE(PlayAndCompare(channel, frames, &channelPsnr));
  std::printf("the channel's pictures: %.1f dB against ffmpeg's\n", channelPsnr);
  EXPECT_GE(channelPsnr, 30.0);
}

}  // namespace
}  // namespace velmora::test
