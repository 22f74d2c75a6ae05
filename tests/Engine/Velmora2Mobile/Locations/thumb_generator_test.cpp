// The thumbnail generator over the real media chain: per container, the facts recorded
// equal ffprobe's and the thumbnail is the middle of the clip as ffmpeg makes it; files
// without pictures, files that cannot be opened and damaged files.
#include <unistd.h>

#include <chrono>
#include <random>

#include "Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h"
#include "tests/Engine/Velmora2Mobile/Locations/ThumbFixture.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

constexpr int64_t kOneFrame = 400000;  // 40 ms at 25 pictures a second

TEST_F(ThumbGeneratorTest, MiddlePictureAndFactsOfEachContainer) {
  for (const char* name : {"thumb_segments.mp4", "thumb_segments.mkv", "thumb_segments.avi",
                           "thumb_segments_silent.mp4", "thumb_segments_wide.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = CodecFixturePath(name);
    ASSERT_FALSE(path.empty());
    const SProbe probe = Probe(path);
    VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetSize(), probe.size);
    // Containers keep a duration per stream; the source answers the longest (an MP4's
    // AAC track with its priming, a Matroska file's video), ffprobe the container's.
    EXPECT_NEAR(info->GetDuration(), probe.duration, kOneFrame);
    EXPECT_EQ(info->GetResolution(), (SSize{probe.width, probe.height}));
    EXPECT_EQ(info->GetNumFrames(), probe.frames);
    const auto notes = generator->GetRequestNotes();
    EXPECT_TRUE(notes.seeked);
    EXPECT_FALSE(notes.played);
    VVelmoraPicture thumb = info->GetThumb();
    ASSERT_TRUE(thumb);
    VVelmoraDIB pixels = thumb->Decode();
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->GetWidth(), 256);
    ASSERT_EQ(pixels->GetHeight(), 192);
    EXPECT_EQ(Dominant(pixels), "blue");
    const std::string reference = ReferenceThumb(path, double(probe.duration) / 2e7, 256, 192);
    const double psnr = Psnr(pixels, reference);
    EXPECT_GE(psnr, 30.0);
    // The same entry is what the cache hands out afterwards.
    VVelmoraFileThumbInfo again = Info(path);
    EXPECT_EQ(again->GetDuration(), info->GetDuration());
    EXPECT_TRUE(again->GetThumb());
  }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(ThumbGeneratorTest, SoundOnlyGivesInformationWithoutThumbnail) {
  const std::string path = CodecFixturePath("e2e_mp3.mp3");
  ASSERT_FALSE(path.empty());
  const SProbe probe = Probe(path);
  VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->GetThumb());
  // (The MP3 reader does not tell its byte length: the size stays unknown here.)
  EXPECT_NEAR(info->GetDuration(), probe.duration, 300000);
  EXPECT_EQ(info->GetResolution(), (SSize{}));
}

// A source without a duration (Matroska written to a pipe, as a live recording is; its
// reader answers 0) is sought to its start: the first picture is the thumbnail.
TEST_F(ThumbGeneratorTest, NoDurationTakesTheFirstPicture) {
  const std::string path = m_scratch.file("live.mkv");
  RunCommand("ffmpeg -v error -i '" + CodecFixturePath("thumb_segments_silent.mp4") +
             "' -c copy -f matroska - > '" + path + "'");
  ASSERT_EQ(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"), "N/A\n");
  VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
  ASSERT_TRUE(info);
  const auto notes = generator->GetRequestNotes();
  EXPECT_EQ(notes.seekTo, 0);
  ASSERT_TRUE(info->GetThumb());
  VVelmoraDIB pixels = info->GetThumb()->Decode();
  ASSERT_TRUE(pixels);
  EXPECT_EQ(Dominant(pixels), "red");
  EXPECT_GE(Psnr(pixels, ReferenceThumb(path, 0, 256, 192)), 30.0);
}

// Files that cannot be opened: no information, and the cache entry is left as it was.
TEST_F(ThumbGeneratorTest, UnopenableFilesLeaveTheCacheAlone) {
  const std::string empty = m_scratch.file("empty.mp4"), text = m_scratch.file("notes.avi");
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  ASSERT_TRUE(WriteFileBytes(text, std::string(4096, 'x')));
  for (const std::string& path : {m_scratch.file("missing.mkv"), empty, text}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(generator->GetFileInfo(U(path), U(path)));
    EXPECT_FALSE(Info(path)->IsSpecialized());
  }
  EXPECT_FALSE(generator->GetFileInfo(nullptr, U("x")));
}

// Cut and damaged clips end cleanly: whatever the chain makes of them, the request ends
// within its bounds and never reads outside what it was given (the sanitizers watch).
TEST_F(ThumbGeneratorTest, DamagedFilesEndCleanly) {
  std::mt19937 random(132);
  int n = 0;
  for (const char* name : {"thumb_segments.mp4", "thumb_segments.mkv", "thumb_segments.avi"}) {
    const std::string whole = ReadFileBytes(CodecFixturePath(name));
    ASSERT_FALSE(whole.empty());
    std::vector<std::string> variants = {whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() / 10),
                                         whole.substr(0, 600)};
    for (int k = 0; k < 3; ++k) {
      std::string flipped = whole;
      for (int i = 0; i < 40; ++i) flipped[random() % flipped.size()] ^= char(1 + random() % 255);
      variants.push_back(flipped);
    }
    for (const std::string& bytes : variants) {
      const std::string path = m_scratch.file("damaged" + std::to_string(n++) + std::string(name).substr(14));
      ASSERT_TRUE(WriteFileBytes(path, bytes));
      const auto start = std::chrono::steady_clock::now();
      VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
      if (info && info->GetThumb()) {
        EXPECT_TRUE(info->GetThumb()->Decode()) << path;
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << path;
    }
  }
}

TEST_F(ThumbGeneratorTest, SizeAndEncoder) {
  VVelmoraThumbGenerator made(VelmoraCreate);
  ASSERT_TRUE(made);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(made.Object())->GetModuleName(), "VelmoraThumbGenerator");
  EXPECT_EQ(generator->GetSize(), (SSize{256, 192}));
  EXPECT_EQ(generator->SetSize(SSize{0, 90}), -1);
  EXPECT_EQ(generator->SetSize(SSize{160, -90}), -1);
  EXPECT_EQ(generator->GetSize(), (SSize{256, 192}));
  EXPECT_EQ(generator->SetSize(SSize{160, 90}), 0);
  EXPECT_EQ(generator->GetSize(), (SSize{160, 90}));
  auto* encoder = static_cast<CVelmoraThumbEncoder*>(generator->GetEncoder().get());
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->GetResolution(), (SSize{160, 90}));
  EXPECT_EQ(encoder->GetRotation(), 0);

  // A request after a size change makes thumbnails of the new size.
  const std::string path = CodecFixturePath("thumb_segments_silent.mp4");
  VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
  ASSERT_TRUE(info && info->GetThumb());
  VVelmoraDIB pixels = info->GetThumb()->Decode();
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->GetWidth(), 160);
  EXPECT_EQ(pixels->GetHeight(), 90);
  EXPECT_GE(Psnr(pixels, ReferenceThumb(path, 2.5, 160, 90)), 30.0);
}

// ---- The sink on its own ----

class ThumbSinkTest : public ServicesTest {
 protected:
  VVelmoraMediaType Planar(int w, int h, SSize aspect = {}) {
    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{w, h}, aspect, 0, false);
    return VVelmoraMediaType(types->VideoType(&d).get());
  }
  Var<FakeStream> Stream(IVelmoraMediaType* type) {
    Var<FakeStream> s(VelmoraNew<FakeStream>());
    s->current = type;
    s->supported = {VVelmoraMediaType(type)};
    return s;
  }
  // A YV12 picture of one colour: Y, then V, then U planes.
  static std::string Picture(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    return std::string(size_t(w) * h, char(y)) + std::string(size_t(w) * h / 4, char(v)) +
           std::string(size_t(w) * h / 4, char(u));
  }
};

TEST_F(ThumbSinkTest, TakesVideoRefusesSoundAndTheRest) {
  Var<CVelmoraThumbTrans> sink(VelmoraNew<CVelmoraThumbTrans>());
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SVelmoraPCMAudio pcm{44100, 16, 2, 0, 0};
  VVelmoraMediaType sound(types->AudioType(&pcm).get());
  VVelmoraMediaType text(records->CreateDShowTextType(SGUID{}, 0).get());
  EXPECT_EQ(sink->AddStream(nullptr), -1);
  EXPECT_EQ(sink->AddStream(Stream(sound)), -30);
  EXPECT_EQ(sink->AddStream(Stream(text)), -1);
  EXPECT_EQ(sink->ManagerCount(), 0);
  Var<FakeStream> video = Stream(Planar(64, 48, SSize{16, 9}));
  EXPECT_GE(sink->AddStream(video), 0);
  EXPECT_EQ(sink->ManagerCount(), 1);
  EXPECT_TRUE(video->dest);
  EXPECT_EQ(sink->GetNativeResolution(), (SSize{64, 48}));
  EXPECT_EQ(sink->GetNativeAspect(), (SSize{16, 9}));
  EXPECT_FALSE(sink->IsReady());
  EXPECT_FALSE(sink->GetThumb());
  EXPECT_EQ(sink->RemoveStream(video->dest), -2);
  EXPECT_EQ(sink->GetPlayState(), ePlayStateStopped);
  sink->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(sink->ManagerCount(), 0);
  video->dest.Release();
}

TEST_F(ThumbSinkTest, GrabsTheFirstUsablePictureOnly) {
  Var<CVelmoraThumbManager> manager(VelmoraNew<CVelmoraThumbManager>());
  manager->SetTurboMode(true);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  std::string grey = Picture(64, 48, 126, 128, 128), red = Picture(64, 48, 81, 90, 240);
  // Without a type nothing is taken; a sound type is refused.
  EXPECT_EQ(manager->SendSample(grey.data(), int(grey.size()), 0, 0), -1);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraPCMAudio pcm{44100, 16, 2, 0, 0};
  EXPECT_EQ(manager->SetMediaType(types->AudioType(&pcm)), -1);
  ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
  // Decode-only and empty samples are passed over; a short one is refused.
  EXPECT_EQ(manager->SendSample(grey.data(), int(grey.size()), 0, 0x8), 0);
  EXPECT_EQ(manager->SendSample(grey.data(), 0, 0, 0), 0);
  EXPECT_EQ(manager->SendSample(grey.data(), int(grey.size()) - 1, 0, 0), -1);
  EXPECT_FALSE(manager->IsReady());
  // Outside play state 2 nothing is taken.
  manager->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(manager->SendSample(red.data(), int(red.size()), 0, 0), -1);
  manager->SetPlayState(ePlayStatePlaying);
  EXPECT_GE(manager->SendSample(red.data(), int(red.size()), 0, 0), 0);
  EXPECT_TRUE(manager->IsReady());
  // The picture is kept: a later one is refused.
  EXPECT_EQ(manager->SendSample(grey.data(), int(grey.size()), 0, 0), -1);
  VVelmoraDIB picture = manager->GetThumb();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetWidth(), 64);
  EXPECT_EQ(picture->GetHeight(), 48);
  EXPECT_EQ(picture->IsInverted(), 1);
  const SRGBColor c = picture->ScanLine(47)[63];
  EXPECT_GT(c.r, 200);
  EXPECT_LT(c.g, 60);
  EXPECT_LT(c.b, 60);
}

}  // namespace
}  // namespace velmora::test
