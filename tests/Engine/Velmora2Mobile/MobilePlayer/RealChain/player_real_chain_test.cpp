// The stand-alone player on the engine's real chain (PlayerHost.h): what it puts on the
// screen against ffmpeg's decode and the skin's own repaint, the video check on real
// files, the real equaliser and the audio track choice heard on SDL's disk audio output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Engine/Velmora2Mobile/MobilePlayer/RealChain/PlayerHost.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/PlaybackOracle.h"

// SDL keeps what its audio and video subsystems' first starts allocate until SDL_Quit,
// which nothing in a test process calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\nleak:libEGL\nleak:swrast_dri\nleak:libfontconfig.so\n"; }

namespace velmora::test {
namespace {

// Numbered frames, 544 x 464: the video area below shows them 1:1.
constexpr const char* kClip = "e2e_skin_avc_aac.mp4";
constexpr int kClipWidth = 544, kClipHeight = 464, kClipFrames = 1500;
const std::string kVideoPlace = "topleft=\"TL(128,64)\" bottomright=\"TL(672,528)\"";

// What sox's stat effect says of the left channel of interleaved 16-bit stereo at 44.1 kHz:
// the RMS amplitude (full scale 1) and the rough frequency (Hz); both -1 when sox fails.
struct SoxStat {
  double rms = -1;
  double frequency = -1;
};
SoxStat Stat(const std::vector<int16_t>& samples, const std::string& scratchFile) {
  std::ofstream(scratchFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(int16_t)));
  const std::string out =
      RunCommand("sox -t raw -r 44100 -e signed -b 16 -c 2 -L '" + scratchFile + "' -n remix 1 stat 2>&1");
  SoxStat stat;
  auto value = [&](const std::string& label) {
    const size_t at = out.find(label);
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + out.find(':', at) + 1);
  };
  stat.rms = value("RMS     amplitude");
  stat.frequency = value("Rough   frequency");
  return stat;
}

// The equaliser's response (dB) at 1 kHz for 44.1 kHz stereo with the band levels, from
// its reference model: 0 with every band at 50 (the equaliser then passes blocks
// unchanged); NAN when the model does not run.
double EqualiserGainAt1kHz(const int (&levels)[10]) {
  if (std::all_of(std::begin(levels), std::end(levels), [](int l) { return l == 50; })) return 0;
  std::string list;
  for (int l : levels) list += (list.empty() ? "" : ",") + std::to_string(l);
  const std::string out = RunCommand("/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" +
                                     SourceTreePath("tools") +
                                     "'); import equalizer_model as m; print(m.response(44100, 2, [" + list +
                                     "], [1000.0])[0])\" 2>/dev/null");
  return out.empty() ? NAN : std::atof(out.c_str());
}

// The audio entries of the player's menu (its "Menu" sub-menu's fifth entry): "id" of each
// stream, "id checked" for the chosen one.
std::vector<std::string> AudioItems(IVelmoraMobileMenuItemSubmenu* menu) {
  std::vector<std::string> out;
  VSmartArray top = menu ? menu->GetChilds() : VSmartArray();
  auto sub = [](IVelmoraObject* o) { return VVelmoraMobileMenuItemSubmenu::Query(o); };
  VVelmoraMobileMenuItemSubmenu inner = top && top->Count() > 1 ? sub(top->GetIndexed(1).get()) : nullptr;
  VSmartArray items = inner ? inner->GetChilds() : VSmartArray();
  VVelmoraMobileMenuItemSubmenu audio = items && items->Count() > 4 ? sub(items->GetIndexed(4).get()) : nullptr;
  VSmartArray streams = audio ? audio->GetChilds() : VSmartArray();
  for (int i = 0; streams && i < streams->Count(); ++i)
    if (VVelmoraMobileMenuItemBody b = VVelmoraMobileMenuItemBody::Query(streams->GetIndexed(i).get()))
      out.push_back(std::to_string(b->GetID()) + (b->IsChecked() ? " checked" : ""));
  return out;
}

class PlayerRealChain : public RealPlayerTest {
 protected:
  static void SetUpTestSuite() {
    RealPlayerTest::SetUpTestSuite();
    PrepareCodecFixtures({kClip, "e2e_mp3.mp3"});
  }

  // The client area as the window composes it, RGB rows from the top.
  std::vector<uint8_t> Screen(int* w, int* h) {
    std::vector<uint8_t> rgba;
    if (Window()->CaptureFrame(&rgba, w, h) != 0) return {};
    std::vector<uint8_t> rgb(size_t(*w) * size_t(*h) * 3);
    for (size_t i = 0, n = size_t(*w) * size_t(*h); i < n; ++i)
      for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
    return rgb;
  }
  // The root's own full repaint of the client area (on black, as the host paints).
  std::vector<uint8_t> RootRepaint(int w, int h) {
    Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> canvas(VelmoraCreate);
    if (!canvas || canvas->Init(w, h, 1, nullptr, 0) < 0) return {};
    const SRect all{0, 0, w, h};
    canvas->FillColor(all, SRGBColor{0, 0, 0, 255});
    player->GetRootGlyph()->OnPaint(canvas.get(), SPoint{0, 0}, &all);
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y) {
      const SRGBColor* line = canvas->ScanLine(y);
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = line[x].r;
        p[1] = line[x].g;
        p[2] = line[x].b;
      }
    }
    return rgb;
  }
  // The frame the video area shows (the boxes count to 255: of the frames showing the
  // number, the nearest) and its PSNR against ffmpeg's decode.
  void CheckVideo(const std::vector<uint8_t>& screen, int w, const SRect& video, int* frame, double* psnr) {
    const std::vector<uint8_t> shown = CropRgb(screen, w, video.left, video.top, video.right, video.bottom);
    const int number = ReadFrameNumber(shown.data(), kClipWidth, kClipHeight);
    *frame = number;
    *psnr = 0;
    std::vector<uint8_t> reference;
    for (int n = number; number >= 0 && n < kClipFrames; n += 256) {
      if (!DecodeRgbFrame(CodecFixturePath(kClip), n, kClipWidth, kClipHeight, &reference)) continue;
      const double p = RgbPsnr(shown.data(), reference.data(), kClipWidth, kClipHeight);
      if (p > *psnr) *psnr = p, *frame = n;
    }
  }
  bool Opened(int count = 1) const { return Delivered(GID_IVelmoraMediaEvent_FileOpened) >= count; }
  // Makes a fixture with ffmpeg into the scratch folder; its path, empty when it failed.
  std::string Fixture(const std::string& name, const std::string& arguments) {
    const std::string path = scratch.file(name);
    RunCommand("ffmpeg -v error -y " + arguments + " '" + path + "' 2>&1");
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
  }
  // The last `seconds` of what the disk audio driver wrote (16-bit stereo frames).
  std::vector<int16_t> AudioTail(double seconds) {
    std::ifstream in(audioFile, std::ios::binary | std::ios::ate);
    const long size = long(in.tellg()) / 4 * 4;
    const long want = std::min(size, long(seconds * 44100) * 4);
    std::vector<int16_t> out(size_t(std::max(want, 0L)) / 2);
    if (want <= 0) return out;
    in.seekg(size - want);
    in.read(reinterpret_cast<char*>(out.data()), want);
    return out;
  }
  // Plays on for ms (the output then holds what the chain made after a change).
  SoxStat HeardAfter(int ms) {
    PumpFor(ms);
    return Stat(AudioTail(0.5), scratch.file("tail.raw"));
  }
  // Opens path and waits until the opening is the `count`-th and sound has come out.
  void OpenAndHear(const std::string& path, int count = 1) {
    Open(path);
    ASSERT_TRUE(PumpUntil([&] { return Opened(count) || Delivered(GID_IVelmoraMediaEvent_CantOpenFile) > 0; }, 30000))
        << Events();
    ASSERT_TRUE(Opened(count)) << Events();
  }
  std::string Events() const {
    std::string s;
    for (const VVelmoraEvent& e : host->events->delivered) {
      s += " " + std::to_string(e->GetEventID());
      if (auto cant = VVelmoraMediaEvent_CantOpenFile::Query(e.Object())) s += "(" + std::to_string(cant->GetParam()) + ")";
    }
    return s + " | boxes:" + [&] {
      std::string b;
      for (const std::string& x : dialogs->boxes) b += " [" + x + "]";
      return b;
    }();
  }
};

TEST_F(PlayerRealChain, TheVideoAreaShowsFFmpegsFrameAndTheRestTheSkinsRepaint) {
  const std::string skin = PlayerSkin(kVideoPlace);
  ASSERT_FALSE(skin.empty());
  StartPlayer(skin);
  ASSERT_FALSE(HasFatalFailure());
  const SRect video = player->GetExcludeRect();
  ASSERT_EQ(video.right - video.left, kClipWidth);
  ASSERT_EQ(video.bottom - video.top, kClipHeight);

  Open(CodecFixturePath(kClip));
  ASSERT_TRUE(PumpUntil([&] { return Opened() || Delivered(GID_IVelmoraMediaEvent_CantOpenFile) > 0; }, 30000))
      << Events();
  ASSERT_TRUE(Opened()) << Events();
  ASSERT_TRUE(PumpUntil([&] { return view->presentations() > 25; }, 20000))
      << "presentations " << view->presentations() << Events();
  // The panels the opening showed have gone again.
  ASSERT_TRUE(PumpUntil([&] { return !player->GetOSD() || player->GetOSD()->IsAnyPanelActive() != 0; }, 10000))
      << Events();
  PumpFor(300);

  int w = 0, h = 0;
  const std::vector<uint8_t> screen = Screen(&w, &h);
  ASSERT_EQ(w, kHostWidth);
  ASSERT_EQ(h, kHostHeight);
  const std::vector<uint8_t> root = RootRepaint(w, h);
  ASSERT_EQ(root.size(), screen.size());
  EXPECT_LE(RgbDifferingShare(screen, root, w, h, video.left, video.top, video.right, video.bottom), 0.005);
  int frame = -1;
  double psnr = 0;
  CheckVideo(screen, w, video, &frame, &psnr);
  EXPECT_GE(frame, 0);
  EXPECT_GE(psnr, 30.0) << "frame " << frame;
  EXPECT_TRUE(dialogs->boxes.empty()) << Events();
}

TEST_F(PlayerRealChain, FilesWithoutVideoAreClosedAndTheirURLIsHandedOn) {
  StartPlayer(PlayerSkin(kVideoPlace));
  ASSERT_FALSE(HasFatalFailure());
  // A file with video plays on past the check.
  const std::string clip = CodecFixturePath(kClip);
  Open(clip);
  ASSERT_TRUE(PumpUntil([&] { return Opened() && Delivered(GID_IVelmoraMediaEvent_UpdateSeekBar) > 5; }, 30000))
      << Events();
  EXPECT_EQ(Text(player->GetFileName()), clip);
  EXPECT_TRUE(host->closed.empty());
  EXPECT_TRUE(dialogs->boxes.empty()) << Events();

  // The audio-only file is closed with the message, and the follow-up request names it.
  const std::string mp3 = CodecFixturePath("e2e_mp3.mp3");
  Open(mp3);
  ASSERT_TRUE(PumpUntil([&] { return !host->closed.empty() && host->closed.back() == mp3; }, 30000)) << Events();
  EXPECT_EQ(dialogs->boxes, std::vector<std::string>{"NothingToPlay|CannotObtainVideo|0|3"});
  EXPECT_FALSE(player->GetFileName());
  std::vector<std::string> requested;
  for (const VVelmoraEvent& e : host->events->delivered)
    if (VVelmoraMediaEvent_OpenURL open = VVelmoraMediaEvent_OpenURL::Query(e.Object()))
      for (int i = 0; open->GetParam() && i < open->GetParam()->Count(); ++i)
        requested.push_back(Text(open->GetParam()->TGetIndexed(i)));
  EXPECT_EQ(requested, std::vector<std::string>{mp3});
  // The request came back to the player and opened nothing: the file stays closed.
  PumpFor(1000);
  EXPECT_EQ(host->closed.size(), 1u);
  EXPECT_EQ(dialogs->boxes.size(), 1u);
}

TEST_F(PlayerRealChain, ABandRaisedByTheKeysMakesA1kHzToneLouderByTheEqualisersResponse) {
  RunCommand("sox -n -r 44100 -c 2 -b 16 '" + scratch.file("tone.wav") + "' synth 30 sine 1000 vol 0.25 2>&1");
  const std::string clip = Fixture("tone.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=30 -i '" +
                                                   scratch.file("tone.wav") +
                                                   "' -c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -b:a 192k "
                                                   "-shortest");
  ASSERT_FALSE(clip.empty());
  StartPlayer(PlayerSkin(kVideoPlace));
  ASSERT_FALSE(HasFatalFailure());
  OpenAndHear(clip);
  ASSERT_FALSE(HasFatalFailure());
  // The tone went in at an RMS of 0.25 / sqrt(2).
  const double input = 0.25 / std::sqrt(2.0);
  int levels[10];
  for (int b = 0; b < 10; ++b) levels[b] = player->GetEQ(b);
  const SoxStat flat = HeardAfter(2000);
  EXPECT_NEAR(flat.frequency, 1000, 15);
  EXPECT_NEAR(20 * std::log10(flat.rms / input), EqualiserGainAt1kHz(levels), 0.5) << "rms " << flat.rms;

  // The keys' band move around bands 4 and 5 (centre 9), twice.
  player->ChangeEQ(9, +1);
  player->ChangeEQ(9, +1);
  for (int b = 0; b < 10; ++b) levels[b] = player->GetEQ(b);
  ASSERT_GT(levels[4], 50);
  const double expected = EqualiserGainAt1kHz(levels);
  ASSERT_FALSE(std::isnan(expected)) << "the equaliser's model did not run";
  EXPECT_GT(expected, 2.0);
  const SoxStat raised = HeardAfter(2000);
  EXPECT_NEAR(raised.frequency, 1000, 15);
  EXPECT_NEAR(20 * std::log10(raised.rms / input), expected, 0.5) << "rms " << raised.rms;
  EXPECT_GT(raised.rms, flat.rms * 1.25);
}

TEST_F(PlayerRealChain, TheMenusAudioTrackIdsSwitchTheStreamHeard) {
  // An AVI file: its parser lists the audio streams by number, which the choice names.
  const std::string clip =
      Fixture("three.avi",
              "-f lavfi -i testsrc2=s=320x240:r=25:d=30 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 "
              "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=30 "
              "-f lavfi -i sine=frequency=990:sample_rate=44100:duration=30 "
              "-map 0 -map 1 -map 2 -map 3 -c:v mpeg4 -vtag XVID -q:v 3 -g 25 -c:a libmp3lame -b:a 128k -ac 2");
  ASSERT_FALSE(clip.empty());
  // As ffprobe lists it: one video stream and three audio streams.
  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + clip + "'"),
            "video\naudio\naudio\naudio\n");
  StartPlayer(PlayerSkin(kVideoPlace));
  ASSERT_FALSE(HasFatalFailure());
  OpenAndHear(clip);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NEAR(HeardAfter(2000).frequency, 440, 15);

  // The menu offers the three streams, the first checked; each id reopens the file on
  // its stream and the menu checks it. (The menu follows on the seek bar tick after the
  // open's answer, so it is waited for.)
  const auto menuShows = [&](const std::vector<std::string>& items) {
    PumpUntil([&] { return AudioItems(host->menu) == items; }, 30000);
    EXPECT_EQ(AudioItems(host->menu), items);
  };
  menuShows({"529 checked", "530", "531"});
  const struct {
    unsigned id;
    double frequency;
    std::vector<std::string> items;
  } choices[] = {{531, 990, {"529", "530", "531 checked"}},
                 {530, 660, {"529", "530 checked", "531"}},
                 {529, 440, {"529 checked", "530", "531"}}};
  int opens = 1;
  for (const auto& c : choices) {
    SCOPED_TRACE(c.id);
    player->OnID(c.id, nullptr);
    ++opens;
    ASSERT_TRUE(PumpUntil([&] { return Opened(opens); }, 30000)) << Events();
    EXPECT_NEAR(HeardAfter(2000).frequency, c.frequency, 15);
    menuShows(c.items);
  }
  EXPECT_TRUE(dialogs->boxes.empty()) << Events();
}

}  // namespace
}  // namespace velmora::test
