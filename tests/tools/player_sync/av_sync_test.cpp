// Picture against sound on the player's whole chain, in process (a window's video view on
// SDL's offscreen driver, sound through SDL's disk driver): flash-and-beep clips (a white
// picture and a 1 kHz beep at every whole second) measured as bench/support/
// PlaybackProbe.h measures them, when each flash was presented against when its beep was
// heard. The clip's own offset (the encoder's delay in front of the sound, as ffmpeg
// decodes it) is taken off, so what is left is the player's. MS-MPEG4 v3 with MP3 of a
// variable rate in AVI (one MP3 frame a chunk, no byte rate in its format) beside H.264
// with AAC in MP4.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/PlaybackProbe.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

// SDL keeps what its audio and video subsystems' first starts allocate until SDL_Quit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\nleak:libEGL\nleak:swrast_dri\nleak:libfontconfig.so\n";
}

namespace velmora::test {
namespace {

constexpr int kRate = 44100, kChannels = 2;
// Sound at most this far from its picture, either way.
constexpr double kToleranceMs = 40;

// Where the beeps start in ffmpeg's decode of the clip's sound, less the whole second
// each belongs to (ms, averaged): the sound's own offset from its flashes; NAN without.
double ClipOffsetMs(const std::string& path) {
  std::vector<int16_t> pcm;
  if (!DecodeS16(path, kRate, kChannels, &pcm)) return NAN;
  double sum = 0;
  int beeps = 0;
  long quiet = kRate;  // the start counts as quiet
  for (size_t f = 0; f < pcm.size() / kChannels; ++f) {
    if (std::max(std::abs(int(pcm[2 * f])), std::abs(int(pcm[2 * f + 1]))) <= 3000) {
      ++quiet;
      continue;
    }
    if (quiet > kRate / 2) {
      const double at = double(f) / kRate;
      sum += (at - std::round(at)) * 1000;
      ++beeps;
    }
    quiet = 0;
  }
  return beeps ? sum / beeps : NAN;
}

class AVSync : public PlayerChainTest {};

// The median of the pairs' offsets stays within the tolerance (a single pair may be
// off by a picture held back on a busy machine).
TEST_F(AVSync, FlashesShowWithTheirBeeps) {
  const char* clips[] = {"e2e_flash_beep_div3_mp3.avi", "e2e_flash_beep.mp4"};
  ASSERT_TRUE(PrepareCodecFixtures({clips[0], clips[1]}));
  const std::string sound = std::getenv("SDL_DISKAUDIOFILE");
  for (const char* name : clips) {
    SCOPED_TRACE(name);
    const std::string clip = CodecFixturePath(name);
    const double own = ClipOffsetMs(clip);
    ASSERT_FALSE(std::isnan(own));
    NewPlayer();
    unlink(sound.c_str());
    ASSERT_EQ(player->Open(clip), CPlayer::kPlayed) << Lines();
    player->Start();
    CPlaybackProbe probe(player->VideoView(), sound, kRate, kChannels);
    player->Run([&] {
      probe.Tick();
      return probe.Seconds() < 11;
    });
    player->Close();
    std::vector<double> offsets;
    std::string all;
    for (const SAVPair& p : probe.Pairs()) {
      offsets.push_back(p.offsetMs + own);
      all += " " + std::to_string(std::lround(offsets.back()));
    }
    std::printf("%s: own offset %.1f ms; the player's, picture after sound (ms):%s\n", name, own, all.c_str());
    ASSERT_GE(offsets.size(), 7u) << Lines();
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    EXPECT_LE(std::fabs(offsets[offsets.size() / 2]), kToleranceMs) << "offsets (ms):" << all << Lines();
  }
}

}  // namespace
}  // namespace velmora::test
