// The playback controller on the player's whole chain, in process (a window's video view
// on SDL's offscreen driver, sound through SDL's disk driver), against ffmpeg's tools:
// where a seek lands against the key frames ffprobe lists, screenshots decoded by djpeg
// against ffmpeg's picture of the same frame, and the status line, quality record and
// bookmarks of a local file. The clips number their frames (tests/support/PlaybackOracle.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"
#include "tools/velmora_play/Player.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

constexpr int kRate = 25;              // pictures a second of every clip here

// A JPEG decoded by djpeg (binary PPM): its RGB pixels and size; false when djpeg refused.
bool DecodeJpeg(const std::string& jpegPath, std::vector<uint8_t>* rgb, int* width, int* height) {
  const std::string ppm = jpegPath + ".ppm";
  if (RunCommand("djpeg -pnm -outfile '" + ppm + "' '" + jpegPath + "' && echo ok") != "ok\n") return false;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *width >> *height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || *width <= 0 || *height <= 0) return false;
  rgb->resize(size_t(*width) * size_t(*height) * 3);
  in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
  return bool(in);
}

// A screenshot written to path and decoded by djpeg; false when there is none or djpeg
// refused it.
bool DecodeScreenshot(const VVelmoraPicture& shot, const std::string& path, std::vector<uint8_t>* rgb, int* width,
                      int* height) {
  VVelmoraPictureBuffer bytes = shot ? shot->GetBuffer() : VVelmoraPictureBuffer();
  if (!bytes || bytes->GetSize() <= 0) return false;
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(bytes->GetPointer()), std::streamsize(bytes->GetSize()));
  return DecodeJpeg(path, rgb, width, height);
}

// PSNR of libjpeg's own encoding of a picture at the screenshot encoder's quality (80):
// what a screenshot can reach at best. 0 when cjpeg or djpeg fails.
double JpegFloor(const std::vector<uint8_t>& rgb, int width, int height, const std::string& folder) {
  const std::string ppm = folder + "/reference.ppm", jpeg = folder + "/reference.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
  }
  if (RunCommand("cjpeg -quality 80 -outfile '" + jpeg + "' '" + ppm + "' && echo ok") != "ok\n") return 0;
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  if (!DecodeJpeg(jpeg, &back, &w, &h) || w != width || h != height) return 0;
  return RgbPsnr(back.data(), rgb.data(), width, height);
}

class ControllerOnScreen : public PlayerChainTest {
 protected:
  static void SetUpTestSuite() {
    PlayerChainTest::SetUpTestSuite();
    PrepareCodecFixtures({"e2e_seek_avc_aac.mp4", "e2e_seek_avc_vorbis.mkv", "e2e_seek_xvid_mp3.avi",
                          "e2e_avc_aac.mp4"});
  }
  // A fresh player playing path until its clock passes `at` (100-ns units); callers end
  // at its failure (ASSERT_NO_FATAL_FAILURE).
  void PlayUntil(const std::string& path, int64_t at) {
    NewPlayer();
    ASSERT_EQ(player->Open(path), CPlayer::kPlayed) << Lines();
    player->Start();
    const auto start = std::chrono::steady_clock::now();
    player->Run([&] { return player->MediaTime() < at && Since(start) < 20; });
    ASSERT_GE(player->MediaTime(), at) << Lines();
  }
  // Turns the loop for a while (the chain settles).
  void Turn(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (Since(start) < seconds) loop->RunOnce(10);
  }
  // Turns the loop until the view has rendered and presented nothing new for 0.3 s (at
  // most 10 s): a picture under way when the player paused (its thread late on a loaded
  // machine) is shown before the test counts what a seek shows.
  void Settle(CNativeVideoView* view) {
    const auto start = std::chrono::steady_clock::now();
    auto quiet = start;
    int presented = view->presentations(), rendered = view->renders();
    while (Since(quiet) < 0.3 && Since(start) < 10) {
      loop->RunOnce(10);
      if (view->presentations() != presented || view->renders() != rendered) {
        presented = view->presentations();
        rendered = view->renders();
        quiet = std::chrono::steady_clock::now();
      }
    }
  }
  ScratchDir dir;
};

// A seek to 10 s (to the key picture at or before it) while paused: the picture it brings
// is the key picture ffprobe lists there; the H.264 module over FFmpeg never shows the
// first picture after a reset, so there it is the one after the key picture.
TEST_F(ControllerOnScreen, ASeekShowsTheKeyPictureAtOrBeforeItsTarget) {
  const struct {
    const char* name;
    int afterKey;  // pictures the decoder drops after a reset
  } rows[] = {{"e2e_seek_avc_aac.mp4", 1}, {"e2e_seek_avc_vorbis.mkv", 1}, {"e2e_seek_xvid_mp3.avi", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string clip = CodecFixturePath(row.name);
    ASSERT_FALSE(clip.empty());
    const std::vector<int> keys = KeyPictures(clip);
    int expected = -1;
    for (int k : keys)
      if (k <= 10 * kRate) expected = k;
    ASSERT_GT(expected, 0) << "ffprobe lists no key picture before 10 s";
    ASSERT_LT(expected, 10 * kRate) << "the clip's key pictures make no case";
    ASSERT_NO_FATAL_FAILURE(PlayUntil(clip, kSecond / 2));
    CVelmoraMobilePlay* play = player->Controller();
    // Paused, the picture the seek brings stays on the screen.
    ASSERT_EQ(play->SetPlayState(ePlayStatePaused), 0);
    CNativeVideoView* view = player->VideoView();
    Settle(view);
    const int before = view->presentations();
    ASSERT_EQ(play->SetTimePosition(10 * kSecond, -1), 0);
    EXPECT_EQ(play->GetPlayState(), ePlayStatePaused);
    const auto start = std::chrono::steady_clock::now();
    while (view->presentations() == before && Since(start) < 10) loop->RunOnce(10);
    ASSERT_GT(view->presentations(), before) << "nothing shown after the seek" << Lines();
    Turn(0.3);
    EXPECT_EQ(ShownFrame(view), expected + row.afterKey) << Lines();
    EXPECT_EQ(view->presentations(), before + 1) << "paused, yet more than one picture";
    player.reset();
  }
}

// Paused seeks one after another, back and forth: each shows the key picture at or before
// its own target (not the picture of the seek before), once, and a screenshot taken right
// then is that picture (against ffmpeg's frame). MPEG-4 part 2 with B pictures keeps a reference back, so a stale
// picture there would show at the next seek.
TEST_F(ControllerOnScreen, PausedSeeksInARowEachShowTheirOwnKeyPicture) {
  const struct {
    const char* name;
    int afterKey;  // pictures the decoder drops after a reset
  } rows[] = {{"e2e_seek_xvid_mp3.avi", 0}, {"e2e_seek_avc_aac.mp4", 1}, {"e2e_seek_avc_vorbis.mkv", 1}};
  // Between key pictures (an MP4's times start a little late: a target on a key picture's
  // nominal time lies just before it there).
  const int64_t targets[] = {10 * kSecond, 0, 98 * kSecond / 10, 68 * kSecond / 10, 2 * kSecond};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string clip = CodecFixturePath(row.name);
    ASSERT_FALSE(clip.empty());
    const std::vector<int> keys = KeyPictures(clip);
    ASSERT_FALSE(keys.empty());
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeRgbFrames(clip, &width, &height, &frames));
    ASSERT_NO_FATAL_FAILURE(PlayUntil(clip, kSecond / 2));
    CVelmoraMobilePlay* play = player->Controller();
    ASSERT_EQ(play->SetPlayState(ePlayStatePaused), 0);
    CNativeVideoView* view = player->VideoView();
    Settle(view);
    int previous = -1;
    for (const int64_t target : targets) {
      SCOPED_TRACE("seek to " + std::to_string(target / (kSecond / 10)) + " tenths of a second");
      int expected = -1;
      for (int k : keys)
        if (int64_t(k) * kSecond <= target * kRate) expected = k + row.afterKey;
      ASSERT_GE(expected, 0);
      ASSERT_NE(expected, previous) << "the targets make no case";
      const int before = view->presentations();
      ASSERT_EQ(play->SetTimePosition(target, -1), 0);
      const auto start = std::chrono::steady_clock::now();
      while (view->presentations() == before && Since(start) < 10) loop->RunOnce(10);
      ASSERT_GT(view->presentations(), before) << "nothing shown after the seek" << Lines();
      Turn(0.3);
      EXPECT_EQ(play->GetPlayState(), ePlayStatePaused);
      EXPECT_EQ(ShownFrame(view), expected) << Lines();
      EXPECT_EQ(view->presentations(), before + 1) << "paused, yet more than one picture";
      // The screenshot of that moment is the same picture.
      VVelmoraPicture shot = play->GetScreenshot(SSize{0, 0}, 0);
      ASSERT_TRUE(shot) << "no screenshot right after the seek";
      std::vector<uint8_t> rgb;
      int w = 0, h = 0;
      ASSERT_TRUE(DecodeScreenshot(shot, dir.file("seek.jpg"), &rgb, &w, &h));
      ASSERT_EQ(w, width);
      ASSERT_EQ(h, height);
      EXPECT_EQ(ReadFrameNumber(rgb.data(), w, h), expected);
      // ffmpeg's picture of that frame, as close as libjpeg itself gets.
      ASSERT_LT(size_t(expected), frames.size());
      const double floor = JpegFloor(frames[size_t(expected)], w, h, dir.path());
      ASSERT_GT(floor, 20.0);
      EXPECT_GE(RgbPsnr(rgb.data(), frames[size_t(expected)].data(), w, h), floor - 1.0);
      previous = expected;
    }
    player.reset();
  }
}

TEST_F(ControllerOnScreen, ScreenshotsAreTheFrameShownAtItsOwnSize) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  ASSERT_TRUE(DecodeRgbFrames(clip, &width, &height, &frames));
  ASSERT_NO_FATAL_FAILURE(PlayUntil(clip, kSecond));
  CVelmoraMobilePlay* play = player->Controller();
  ASSERT_EQ(play->SetPlayState(ePlayStatePaused), 0);
  Turn(0.3);
  const struct {
    SSize asked;
    int width, height;
  } rows[] = {{{0, 0}, width, height}, {{320, 0}, width, height}, {{0, 240}, width, height}};
  int frame = -1;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.asked.width) + "x" + std::to_string(row.asked.height));
    VVelmoraPicture shot = play->GetScreenshot(row.asked, 0);
    ASSERT_TRUE(shot);
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeScreenshot(shot, dir.file("shot.jpg"), &rgb, &w, &h));
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
    if (w != width || h != height) continue;
    const int number = ReadFrameNumber(rgb.data(), w, h);
    ASSERT_GE(number, 0);
    ASSERT_LT(size_t(number), frames.size());
    if (frame >= 0) {
      EXPECT_EQ(number, frame) << "paused, yet another picture";
    }
    frame = number;
    // ffmpeg's picture of that frame: as close as libjpeg itself gets at the same quality
    // (about 29 dB on this busy pattern).
    const double floor = JpegFloor(frames[size_t(number)], w, h, dir.path());
    ASSERT_GT(floor, 20.0);
    EXPECT_GE(RgbPsnr(rgb.data(), frames[size_t(number)].data(), w, h), floor - 1.0) << "frame " << number;
  }
  // The screenshot is the picture on screen: the one the paused window shows. (How near
  // that picture lies to the clock is a matter of pace, which a loaded machine does not
  // keep.)
  EXPECT_EQ(frame, ShownFrame(player->VideoView())) << Lines();
}

TEST_F(ControllerOnScreen, StatusLineAndQualityRecordOfALocalFile) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  ASSERT_NO_FATAL_FAILURE(PlayUntil(clip, kSecond * 3 / 2));
  CVelmoraMobilePlay* play = player->Controller();
  // Bit rate and frame rate; no data part (no network source) and no processor part.
  const std::string all = U16ToUtf8ForPrint(UView(play->MainStatistics(15).get()));
  EXPECT_TRUE(std::regex_match(all, std::regex("[0-9]+ kbps [0-9]+\\.[0-9] fps "))) << all;
  EXPECT_EQ(U16ToUtf8ForPrint(UView(play->MainStatistics(0).get())), "");
  EXPECT_EQ(U16ToUtf8ForPrint(UView(play->MainStatistics(2).get())), "");
  SMediaStreamingQuality q;
  std::memset(&q, 0x5A, sizeof q);
  EXPECT_NE(play->GetStreamingQuality(&q), 0);
  const SMediaStreamingQuality zero{};
  EXPECT_EQ(std::memcmp(&q, &zero, sizeof q), 0);
}

TEST_F(ControllerOnScreen, BookmarksKeepTheRecordsThumbnailAndNeedAnEncoderForTheirIcon) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  ASSERT_NO_FATAL_FAILURE(PlayUntil(clip, kSecond));
  CVelmoraMobilePlay* play = player->Controller();
  VVelmoraFileSettingsManager files(VelmoraCreate);
  ASSERT_TRUE(files);
  // Without an encoder: a bookmark without an icon.
  ASSERT_EQ(play->SetThumbEncoder(nullptr), 0);
  VVelmoraFileBookmark bare = play->CreateBookmark(nullptr, true);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->GetIcon());
  // With one: the icon; a record that holds a thumbnail keeps it, and the manager still
  // fills the rest of it.
  VVelmoraThumbEncoder encoder(VelmoraCreate);
  ASSERT_TRUE(encoder);
  encoder->SetResolution(SSize{96, 54}, 0);
  ASSERT_EQ(play->SetThumbEncoder(encoder.get()), 0);
  VVelmoraFileThumbInfo info = files->GetFileInfo(files->CreateFileID(UStrFromUtf8(dir.file("key").c_str())));
  ASSERT_TRUE(info);
  VVelmoraPicture own = play->GetScreenshot(SSize{16, 9}, 0);
  ASSERT_TRUE(own);
  info->SetThumb(own.get());
  info->SetDuration(0);
  VVelmoraFileBookmark marked = play->CreateBookmark(info.get(), true);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(marked->GetIcon());
  EXPECT_EQ(info->GetThumb().get(), own.get());
  EXPECT_GT(info->GetDuration(), 0);
  // An empty record gets the encoder's picture, bookmark or not (1 s in, an unforced
  // bookmark is refused as too near the start).
  VVelmoraFileThumbInfo empty = files->GetFileInfo(files->CreateFileID(UStrFromUtf8(dir.file("other").c_str())));
  ASSERT_TRUE(empty);
  empty->SetThumb(nullptr);
  EXPECT_FALSE(play->CreateBookmark(empty.get(), false));
  VVelmoraPicture made = empty->GetThumb();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetWidth(), 96);
  EXPECT_EQ(play->LoadBookmark(marked.get()), 0);
}

}  // namespace
}  // namespace velmora::test
