// Shared by the thumbnail generator tests: a started services object whose file settings
// manager keeps its banks in a scratch folder, the thumbnail fixtures, and the oracles
// (ffprobe for the file's facts, the ffmpeg command line for the reference thumbnail).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {

inline VUString U(const std::string& s) { return UStrFromUtf8(s.c_str()); }

// The file's facts by ffprobe: byte size, duration (100 ns), first video stream's size
// and frames (-1 when it has no video).
struct SProbe {
  int64_t size = -1, duration = -1, frames = -1;
  int width = 0, height = 0;
};

inline SProbe Probe(const std::string& path) {
  SProbe p;
  std::istringstream format(RunCommand("ffprobe -v error -show_entries format=size,duration -of "
                                       "default=noprint_wrappers=1 '" + path + "'"));
  for (std::string line; std::getline(format, line);) {
    if (line.rfind("size=", 0) == 0) p.size = std::stoll(line.substr(5));
    if (line.rfind("duration=", 0) == 0) p.duration = int64_t(std::llround(std::stod(line.substr(9)) * 1e7));
  }
  // The frames the container records (an AVI index counts a dropped frame that no
  // decoder outputs), else the frames ffprobe counted by decoding.
  std::istringstream video(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=width,height,nb_frames,nb_read_frames -of default=noprint_wrappers=1 '" +
                                      path + "'"));
  int64_t recorded = -1, counted = -1;
  for (std::string line; std::getline(video, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (value.empty() || !isdigit(static_cast<unsigned char>(value[0]))) continue;
    if (key == "width") p.width = std::stoi(value);
    if (key == "height") p.height = std::stoi(value);
    if (key == "nb_frames") recorded = std::stoll(value);
    if (key == "nb_read_frames") counted = std::stoll(value);
  }
  p.frames = recorded >= 0 ? recorded : counted;
  return p;
}

// The reference thumbnail: the ffmpeg tool's picture at `seconds`, shown at its display
// aspect, scaled to cover w x h and cropped in the middle, as RGB bytes.
inline std::string ReferenceThumb(const std::string& path, double seconds, int w, int h) {
  std::ostringstream cmd;
  cmd << "ffmpeg -v error -ss " << seconds << " -i '" << path << "' -frames:v 1 -vf "
      << "'scale=trunc(iw*sar/2)*2:ih,scale=" << w << ":" << h << ":force_original_aspect_ratio=increase,crop=" << w
      << ":" << h << "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
  return RunCommand(cmd.str());
}

// PSNR in dB of a bitmap against RGB bytes of the same size (99 when equal).
inline double Psnr(IVelmoraDIB* dib, const std::string& rgb) {
  const int w = dib->GetWidth(), h = dib->GetHeight();
  if (rgb.size() != size_t(w) * h * 3) return 0;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const SRGBColor c = dib->ScanLine(y)[x];
      const uint8_t* r = reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * w + x) * 3;
      const double d[3] = {double(c.r) - r[0], double(c.g) - r[1], double(c.b) - r[2]};
      sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
  const double mse = sum / (double(w) * h * 3);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The colour most pixels are nearest to, of the segments' five and the pattern's.
inline std::string Dominant(IVelmoraDIB* dib) {
  const struct {
    const char* name;
    int r, g, b;
  } colours[] = {{"red", 0xD0, 0x30, 0x30},    {"green", 0x30, 0xB0, 0x30}, {"blue", 0x30, 0x40, 0xD0},
                 {"yellow", 0xD0, 0xD0, 0x30}, {"magenta", 0xC0, 0x30, 0xC0}, {"white", 255, 255, 255},
                 {"black", 0, 0, 0},           {"gray", 128, 128, 128}};
  int counts[8] = {};
  for (int y = 0; y < dib->GetHeight(); ++y)
    for (int x = 0; x < dib->GetWidth(); ++x) {
      const SRGBColor c = dib->ScanLine(y)[x];
      int best = 0, bestDistance = 1 << 30;
      for (int k = 0; k < 8; ++k) {
        const int d = (c.r - colours[k].r) * (c.r - colours[k].r) + (c.g - colours[k].g) * (c.g - colours[k].g) +
                      (c.b - colours[k].b) * (c.b - colours[k].b);
        if (d < bestDistance) bestDistance = d, best = k;
      }
      ++counts[best];
    }
  int best = 0;
  for (int k = 1; k < 8; ++k)
    if (counts[k] > counts[best]) best = k;
  return colours[best].name;
}

class ThumbGeneratorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareCodecFixtures({"thumb_segments.mp4", "thumb_segments.mkv", "thumb_segments.avi",
                          "thumb_segments_silent.mp4", "thumb_segments_wide.mkv", "e2e_mp3.mp3"});
  }
  void SetUp() override {
    // The shared file settings manager keeps its banks under the XDG folders.
    setenv("XDG_DATA_HOME", m_scratch.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", m_scratch.file("cache").c_str(), 1);
    m_services.emplace();
    generator = Var<CVelmoraThumbGenerator>(VelmoraNew<CVelmoraThumbGenerator>());
    files = VVelmoraFileSettingsManager(VelmoraCreate);
    ASSERT_TRUE(generator && files);
  }
  void TearDown() override {
    generator.Release();
    files.Release();
    m_services.reset();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
  VVelmoraFileThumbInfo Info(const std::string& key) { return files->GetFileInfo(files->CreateFileID(U(key))); }

  ScratchDir m_scratch;
  std::optional<ScopedServices> m_services;
  Var<CVelmoraThumbGenerator> generator;
  VVelmoraFileSettingsManager files;
};

}  // namespace velmora::test
