// The manager fills file information from real media sources (MP4, Matroska, AVI made by
// ffmpeg), compared with what ffprobe counts in the same files: duration, byte length and
// the first video stream's frames, which every one of these sources tells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/FileSettings/FileSettingsManager.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "tests/Engine/FileSettings/BankFixture.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

struct Probe {
  int64_t frames = -1;  // the first video stream's counted frames
  double duration = 0;  // seconds
  int64_t size = 0;
};

Probe FFprobe(const std::string& path) {
  Probe p;
  std::istringstream lines(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames:format=duration,size -of default=nw=1 '" +
                                      path + "'"));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "nb_read_frames") p.frames = std::stoll(value);
    if (key == "duration") p.duration = std::stod(value);
    if (key == "size") p.size = std::stoll(value);
  }
  return p;
}

TEST_F(BankTest, LoadFileInfoAgreesWithFFprobe) {
  const char* files[] = {"e2e_avc_aac.mp4", "e2e_avc_vorbis.mkv", "e2e_xvid_mp3.avi"};
  ASSERT_TRUE(PrepareCodecFixtures({files[0], files[1], files[2]}));
  Var<CFileSettingsManager> m(
      VelmoraNew<CFileSettingsManager>(UText(m_info).get(), UText(m_settings).get(), Services()));
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = CodecFixturePath(file);
    const Probe probe = FFprobe(path);
    ASSERT_GT(probe.frames, 0);
    Var<CMediaSplitterManager> source(VelmoraNew<CMediaSplitterManager>());
    ASSERT_EQ(source->Open(UText(path)), 0);
    VVelmoraFileThumbInfo info = m->GetFileInfo(m->CreateFileID(UText(path).get()).get());
    EXPECT_EQ(m->LoadFileInfo(info.get(), source.get()), -1);
    EXPECT_EQ(info->GetSize(), probe.size);
    EXPECT_EQ(info->GetNumFrames(), probe.frames);
    // Durations in 100-ns units; containers round them to their own time base.
    EXPECT_NEAR(double(info->GetDuration()) / 1e7, probe.duration, 0.05);
  }
}

}  // namespace
}  // namespace velmora::test
