// The manager fills file information from real media sources (MP4, Matroska, AVI made by
// ffmpeg), compared with what ffprobe counts in the same files. What a source does not
// tell (its byte length, a video stream's sample count) stays untouched (0).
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
    // What this source tells, as ffprobe sees it; the rest untouched.
    auto bytes = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(
        VelmoraToObject(static_cast<IVelmoraMediaTransSource*>(source.get())));
    const bool knowsSize = bytes && bytes->GetBinDuration() >= 0;
    bool knowsFrames = false;
    VSmartTArray<VVelmoraMediaStream> streams = source->GetStreams();
    for (int i = 0; streams && i < streams->Count(); ++i) {
      auto counted = Var<IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>>::Query(
          streams->TGetIndexed(i).Object());
      knowsFrames = knowsFrames || (counted && counted->GetSampleDuration() >= 0);
    }
    EXPECT_EQ(info->GetSize(), knowsSize ? probe.size : 0);
    EXPECT_EQ(info->GetNumFrames(), knowsFrames ? probe.frames : 0);
    std::printf("%s: the source tells its byte length: %s; a frame count: %s\n", file, knowsSize ? "yes" : "no",
                knowsFrames ? "yes" : "no");
    // Durations in 100-ns units; containers round them to their own time base.
    EXPECT_NEAR(double(info->GetDuration()) / 1e7, probe.duration, 0.05);
  }
}

}  // namespace
}  // namespace velmora::test
