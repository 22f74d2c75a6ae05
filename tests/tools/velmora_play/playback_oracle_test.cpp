// The oracle of the end-to-end tests reads what it must: frame numbers off every picture
// of the clips, and sound lined up at the offset it was moved by.
#include <gtest/gtest.h>

#include "tests/support/CodecFixtures.h"
#include "tests/support/PlaybackOracle.h"

namespace velmora::test {
namespace {

TEST(PlaybackOracleTest, EveryPictureOfTheClipsTellsItsNumber) {
  ASSERT_TRUE(PrepareCodecFixtures({"e2e_avc_aac.mp4", "e2e_xvid_mp3.avi"}));
  for (const char* name : {"e2e_avc_aac.mp4", "e2e_xvid_mp3.avi"}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(DecodeRgbFrames(CodecFixturePath(name), &w, &h, &frames));
    ASSERT_EQ(frames.size(), 100u);
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(ReadFrameNumber(frames[i].data(), w, h), int(i)) << i;
    EXPECT_GT(RgbPsnr(frames[0].data(), frames[1].data(), w, h), 10.0);
    EXPECT_EQ(RgbPsnr(frames[3].data(), frames[3].data(), w, h), 99.0);
  }
}

TEST(PlaybackOracleTest, SoundLinesUpAtTheOffsetItWasMovedBy) {
  std::vector<int16_t> ref;
  ASSERT_TRUE(DecodeS16(CodecFixturePath("e2e_mp3.mp3"), 44100, 2, &ref));
  // Played: a device's leading silence, the sound at 0.9 gain, a little noise.
  const long delay = 1234;
  std::vector<int16_t> played(size_t(delay) * 2, 0);
  uint32_t seed = 1;
  for (int16_t s : ref) {
    seed = seed * 1664525u + 1013904223u;
    played.push_back(int16_t(s * 9 / 10 + int(seed >> 28) - 8));
  }
  AudioAlignment a = AlignAudio(played, ref, 2);
  EXPECT_EQ(a.lag, delay);
  EXPECT_GT(a.correlation, 0.99);
  EXPECT_EQ(a.overlap, long(ref.size() / 2));
  // Sound cut at the front lines up at a negative lag.
  std::vector<int16_t> late(ref.begin() + 2 * 5000, ref.end());
  a = AlignAudio(late, ref, 2);
  EXPECT_EQ(a.lag, -5000);
  EXPECT_GT(a.correlation, 0.99);
  // Noise of the same length does not correlate.
  std::vector<int16_t> noise(ref.size());
  for (int16_t& s : noise) s = int16_t((seed = seed * 1664525u + 1013904223u) >> 16);
  EXPECT_LT(AlignAudio(noise, ref, 2).correlation, 0.2);
}

}  // namespace
}  // namespace velmora::test
