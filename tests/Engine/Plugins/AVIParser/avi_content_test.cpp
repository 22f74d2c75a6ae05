// The AVI reader against ffprobe on ffmpeg-made files and their rewrites (idx1 dropped,
// absolute idx1 offsets, OpenDML indexes only, 20 streams, missing strf or strh): frame
// sizes, key flags and bytes, packed PCM frames, seeking with and without an index, the
// position search on an index-stripped 10,000-frame clip, and the edge cases in a table.
#include "Engine/Plugins/AVIParser/AVIContent.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/Engine/Plugins/AVIParser/AviProbe.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

class AviTest : public ServicesTest {
 protected:
  // Opens bytes through an in-memory document.
  Var<CAVIContent> Open(const std::string& bytes, int* result = nullptr, CAVISplitterOptions options = {}) {
    VDataBuffer doc(VelmoraCreate);
    doc->InitFromBuffer(bytes.data(), int(bytes.size()));
    Var<CAVIContent> avi(VelmoraNew<CAVIContent>());
    avi->SetOptions(options);
    int r = avi->SetSourceStream(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(doc.Object()));
    if (result) *result = r;
    return avi;
  }
  Var<CAVIContent> OpenFixture(const std::string& name, CAVISplitterOptions options = {}) {
    std::string path = CodecFixturePath(name);
    EXPECT_FALSE(path.empty()) << name;
    int r = -99;
    Var<CAVIContent> avi = Open(ReadFileBytes(path), &r, options);
    EXPECT_EQ(r, kAVIOK) << name;
    return avi;
  }
  static std::string Frame(CAVIContent* avi, int stream, int64_t frame, int* result = nullptr, uint32_t* flags = nullptr) {
    int size = 0;
    uint32_t f = 0;
    int r = avi->ReadData(stream, frame, nullptr, &size, &f);
    std::string bytes;
    if (r == kAVIOK) {
      bytes.resize(size_t(size));
      r = avi->ReadData(stream, frame, bytes.data(), &size, &f);
    }
    if (result) *result = r;
    if (flags) *flags = f;
    return bytes;
  }
};

}  // namespace

// Frames of variable-size streams equal ffprobe's packets (size, key flag, bytes) to the
// end of each stream (a frame ffprobe lists no packet for is an empty chunk), with idx1,
// with absolute idx1 offsets, with OpenDML indexes only and with no index at all (the
// walk, and key detection for "DIV3" and MPEG-4 VOPs).
TEST_F(AviTest, FramesEqualFfprobePackets) {
  struct Case {
    const char* file;
    const char* oracle;  // the file ffprobe reads
    const char16_t* comments;
  } cases[] = {
      {"avi_mp3.avi", "avi_mp3.avi", u"Microsoft AVI Indexed Container"},
      {"avi_mp3_absidx.avi", "avi_mp3.avi", u"Microsoft AVI Indexed Container"},
      {"avi_mp3_odml.avi", "avi_mp3.avi", u"Microsoft AVI2 SuperIndexed Container"},
      {"avi_mp3_noidx.avi", "avi_mp3.avi", u"Microsoft AVI Container"},
      {"msmpeg4v3.avi", "msmpeg4v3.avi", u"Microsoft AVI Indexed Container"},
      {"msmpeg4v3_cif.avi", "msmpeg4v3_cif.avi", u"Microsoft AVI Indexed Container"},
      {"msmpeg4v3_cif_noidx.avi", "msmpeg4v3_cif.avi", u"Microsoft AVI Container"},  // "DIV3" keys
      {"mpeg4_xvid.avi", "mpeg4_xvid.avi", u"Microsoft AVI Indexed Container"},
      // The sound's last chunk comes after the last picture's. Key flags come from the
      // VOP types: of the unpacked file's B-VOP that "idx1" marks key (it took a key
      // placeholder's chunk), and of the packed file's I-typed placeholder.
      {"avi_xvid_packed_mp3.avi", "avi_xvid_packed_mp3.avi", u"Microsoft AVI Indexed Container"},
      {"avi_xvid_packed_mp3_noidx.avi", "avi_xvid_packed_mp3.avi", u"Microsoft AVI Container"},
      {"avi_xvid_unpacked_mp3.avi", "avi_xvid_unpacked_mp3.avi", u"Microsoft AVI Indexed Container"},
      {"avi_xvid_unpacked_mp3_noidx.avi", "avi_xvid_unpacked_mp3.avi", u"Microsoft AVI Container"},
  };
  std::vector<std::string> names;
  for (const Case& c : cases) names.push_back(c.file);
  ASSERT_TRUE(PrepareCodecFixtures(names));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Var<CAVIContent> avi = OpenFixture(c.file);
    ASSERT_TRUE(avi);
    EXPECT_EQ(std::u16string(avi->GetComments()), std::u16string(c.comments));
    std::vector<Packet> all = Probe(CodecFixturePath(c.oracle));
    ASSERT_GT(all.size(), 4u);
    for (int s = 0; s < avi->GetNumStreams(); ++s) {
      SCOPED_TRACE(s);
      std::map<int64_t, Packet> want;  // by frame number
      for (const Packet& p : StreamPackets(all, s)) want[p.pts] = p;
      int64_t frames = avi->GetSampleDuration(s);
      ASSERT_GT(frames, 0);
      EXPECT_EQ(frames, want.rbegin()->first + 1);  // every stream to its own end
      int checked = 0;
      for (int64_t k = 0; k < frames; ++k) {
        int r;
        uint32_t flags;
        std::string bytes = Frame(avi.get(), s, k, &r, &flags);
        ASSERT_EQ(r, kAVIOK) << k;
        if (!want.count(k)) {
          EXPECT_EQ(bytes.size(), 0u) << k;
          continue;
        }
        const Packet& p = want[k];
        EXPECT_EQ(int(bytes.size()), p.size) << k;
        EXPECT_EQ(Adler(bytes), p.adler) << k;
        // A not-coded placeholder (6 bytes) is no place to start decoding, whatever type
        // it names.
        EXPECT_EQ((flags & kSampleKeyFrame) != 0, p.key && p.size > 8) << k;
        ++checked;
      }
      EXPECT_GE(checked + 3, frames);
    }
  }
}

// A stream with a sample size: the bytes of every chunk, packed into frames of a tenth of
// a second (4,410 samples of 4 bytes), whatever index the file has.
TEST_F(AviTest, PcmIsPackedIntoTenthOfASecondFrames) {
  std::string original = ReadFileBytes(CodecFixturePath("avi_pcm.avi"));
  std::vector<Packet> audio = StreamPackets(Probe(CodecFixturePath("avi_pcm.avi")), 1);
  std::string pcm;
  for (const Packet& p : audio) pcm += original.substr(size_t(p.pos), size_t(p.size));
  for (const char* name : {"avi_pcm.avi", "avi_pcm_noidx.avi", "avi_pcm_odml.avi"}) {
    SCOPED_TRACE(name);
    Var<CAVIContent> avi = OpenFixture(name);
    uint32_t num = 0, den = 0;
    EXPECT_EQ(avi->GetRate(1, &num, &den), -1);
    EXPECT_EQ(num, 44100u);
    EXPECT_EQ(den, 4410u);
    int64_t frames = avi->GetSampleDuration(1);
    EXPECT_EQ(frames, 20);  // 2 s, and the video's 50 frames at 25 per second
    std::string packed;
    for (int64_t k = 0; k < frames; ++k) {
      int r;
      uint32_t flags;
      std::string f = Frame(avi.get(), 1, k, &r, &flags);
      ASSERT_EQ(r, kAVIOK) << k;
      EXPECT_EQ(f.size(), 17640u) << k;
      EXPECT_TRUE(flags & kSampleKeyFrame);
      packed += f;
    }
    EXPECT_TRUE(packed == pcm.substr(0, packed.size())) << "the packed bytes differ";
    EXPECT_EQ(avi->GetBinDuration(1), std::string(name) == "avi_pcm.avi" ? int64_t(pcm.size()) : 0);
  }
}

// Seeking with idx1: forward to the next key frame, backward to the previous one, equal
// frames give the target; byte positions of frames and back.
TEST_F(AviTest, KeyFrameSeeksAndBytePositions) {
  Var<CAVIContent> avi = OpenFixture("avi_mp3.avi");
  std::map<int64_t, Packet> video;  // by frame number (an empty chunk has no packet)
  for (const Packet& p : StreamPackets(Probe(CodecFixturePath("avi_mp3.avi")), 0)) video[p.pts] = p;
  std::vector<int> keys;
  for (auto& [frame, p] : video)
    if (p.key) keys.push_back(int(frame));
  ASSERT_GE(keys.size(), 3u);  // key frames every 6 (-g 6)
  const int a = keys[1], b = keys[2];
  EXPECT_EQ(avi->Seek(0, 0, a + 2), b);
  EXPECT_EQ(avi->Seek(0, 40, a + 2), a);
  EXPECT_EQ(avi->Seek(0, a + 2, a + 2), a + 2);
  EXPECT_EQ(avi->Seek(0, 0, 1000), keys.back());  // past the end: back from the last frame
  EXPECT_EQ(avi->Seek(0, 5, -3), 0);
  EXPECT_EQ(avi->Seek(7, 0, 3), -1);
  int64_t sum = 0;
  for (int k = 0; k <= 10; ++k) sum += video.count(k) ? video[k].size : 0;
  EXPECT_EQ(avi->GetBinPosition(0, 10), sum);
  EXPECT_EQ(avi->FindBinSample(0, sum - 1), 10);
  EXPECT_EQ(avi->FindBinSample(0, sum), 11);
  EXPECT_EQ(avi->FindBinSample(0, int64_t(1) << 40), -1);
  EXPECT_TRUE(avi->SkipToSupported(0));
  EXPECT_FALSE(avi->SkipToSupported(1));
  EXPECT_EQ(avi->GetStreamType(1), VelmoraFourCC("auds"));

  // MP3's 1152/44100 is reduced; the media types carry the stream formats.
  uint32_t num = 0, den = 0;
  avi->GetRate(1, &num, &den);
  EXPECT_EQ(num, 1225u);
  EXPECT_EQ(den, 32u);
  VVelmoraMediaType audio = avi->GetMediaType(1), picture = avi->GetMediaType(0);
  ASSERT_TRUE(audio && picture);
  const SAMMediaType* at = audio->CreateDShowType()->GetDShowType();
  EXPECT_EQ(at->majortype, SGUID_MEDIATYPE_Audio);
  EXPECT_EQ(CByteReader(at->pbFormat, 2).LE16(), 0x55);
  const SAMMediaType* vt = picture->CreateDShowType()->GetDShowType();
  EXPECT_EQ(vt->majortype, SGUID_MEDIATYPE_Video);
  EXPECT_EQ(vt->subtype, VelmoraFourCCGUID("XVID"));
}

// Seeking lands on intra pictures only: backward from every frame to a chunk whose first
// VOP is an I-VOP, also where "idx1" marks a B-VOP key (the unpacked stream) and where a
// not-coded placeholder names type I (the packed stream without index).
TEST_F(AviTest, SeeksLandOnIntraPictures) {
  for (const char* name : {"avi_xvid_unpacked_mp3.avi", "avi_xvid_unpacked_mp3_noidx.avi", "avi_xvid_packed_mp3.avi",
                           "avi_xvid_packed_mp3_noidx.avi"}) {
    SCOPED_TRACE(name);
    Var<CAVIContent> avi = OpenFixture(name);
    const int64_t frames = avi->GetSampleDuration(0);
    ASSERT_GT(frames, 100);
    std::vector<int64_t> landed;
    for (int64_t f = 0; f < frames; ++f) {
      const int64_t at = avi->Seek(0, f + 1, f);
      ASSERT_GE(at, 0);
      ASSERT_LE(at, f);
      const std::string bytes = Frame(avi.get(), 0, at);
      const size_t vop = bytes.find(std::string("\0\0\1\xB6", 4));
      ASSERT_NE(vop, std::string::npos) << "frame " << f << " lands on " << at;
      EXPECT_LT(uint8_t(bytes[vop + 4]), 64) << "frame " << f << " lands on " << at << ", no I-VOP";
      if (landed.empty() || landed.back() != at) landed.push_back(at);
    }
    EXPECT_EQ(landed, (std::vector<int64_t>{0, 52})) << "the file's two key frames";
  }
}

// An index-stripped 10,000-frame clip: a seek within 600 frames walks to the key frame;
// a seek far ahead searches near the proportional byte position and lands within one
// key interval (50 frames) of the wanted frame, on a key frame; the audio's next seek
// lands next to the video's position.
TEST_F(AviTest, IndexStrippedClipSeeksByWalkAndPositionSearch) {
  std::vector<Packet> all = Probe(CodecFixturePath("avi_long.avi"));
  // Frame numbers (pts) of the key frames, and the key frames by their bytes: the picture
  // counter makes every key frame unique.
  std::vector<int> keys;
  std::map<uint32_t, int> keyByBytes;
  std::vector<Packet> audio = StreamPackets(all, 1);
  for (const Packet& p : StreamPackets(all, 0))
    if (p.key) {
      keys.push_back(int(p.pts));
      keyByBytes[p.adler ^ uint32_t(p.size)] = int(p.pts);
    }
  ASSERT_GT(keys.back(), 9900);
  int interval = 0;
  for (size_t i = 1; i < keys.size(); ++i) interval = std::max(interval, keys[i] - keys[i - 1]);
  ASSERT_GE(interval, 50);
  auto keyOf = [&](const std::string& bytes) {
    auto it = keyByBytes.find(Adler(bytes) ^ uint32_t(bytes.size()));
    return it == keyByBytes.end() ? -1 : it->second;
  };

  Var<CAVIContent> avi = OpenFixture("avi_long_noidx.avi");
  EXPECT_EQ(std::u16string(avi->GetComments()), u"Microsoft AVI Container");
  // Within reach of the walk: exactly the next key frame.
  const int nextKey = *std::lower_bound(keys.begin(), keys.end(), 420);
  int64_t near = avi->Seek(0, 0, 420);
  EXPECT_EQ(near, nextKey);
  EXPECT_EQ(keyOf(Frame(avi.get(), 0, near)), nextKey);

  // Far ahead: the position search, then the walk to a key frame, which is the file's
  // key frame within one key interval of the wanted frame.
  int64_t far = avi->Seek(0, near, 9000);
  EXPECT_GE(far, 9000);
  EXPECT_LE(far, 9000 + interval);
  uint32_t flags = 0;
  std::string bytes = Frame(avi.get(), 0, far, nullptr, &flags);
  int real = keyOf(bytes);
  ASSERT_GE(real, 0) << "not a key frame";
  EXPECT_TRUE(flags & kSampleKeyFrame);
  EXPECT_LE(std::abs(real - int(far)), interval);

  // Audio: the frame at the video's time lies next to it in the file.
  uint32_t num = 0, den = 0;
  avi->GetRate(1, &num, &den);
  const int64_t wanted = far * num / (25 * int64_t(den));
  int64_t audioFrame = avi->Seek(1, 0, wanted);
  std::string sound = Frame(avi.get(), 1, audioFrame);
  int realAudio = -1;
  for (const Packet& p : audio)
    if (p.adler == Adler(sound) && p.size == int(sound.size()) && std::abs(double(p.pts) * den / num - real / 25.0) < 2)
      realAudio = int(p.pts);
  ASSERT_GE(realAudio, 0) << "no audio frame of these bytes within 2 s of the video";
  EXPECT_LT(std::abs(realAudio * double(den) / num - real / 25.0), 1.0);

  // Back to the start: the walk restarts.
  EXPECT_EQ(avi->Seek(0, far, 3), 0);
  EXPECT_EQ(keyOf(Frame(avi.get(), 0, 0)), 0);
}

// Edge cases, each on a rewritten or patched file.
TEST_F(AviTest, EdgeCases) {
  const std::string base = ReadFileBytes(CodecFixturePath("avi_mp3.avi"));
  // Patches a 32-bit field at the n-th occurrence of a FourCC plus an offset.
  auto patch = [](std::string bytes, const char* fourcc, int occurrence, size_t offset, uint32_t value) {
    size_t at = 0;
    for (int i = 0; i <= occurrence; ++i) at = bytes.find(fourcc, i ? at + 1 : 0);
    for (int i = 0; i < 4; ++i) bytes[at + offset + size_t(i)] = char(value >> (8 * i));
    return bytes;
  };

  {  // 20 streams declared and listed: 16 records; numbers 10 and above give no frames.
    Var<CAVIContent> avi = OpenFixture("avi_mp3_streams20.avi");
    ASSERT_EQ(avi->GetNumStreams(), 16);
    int r;
    Frame(avi.get(), 12, 0, &r);
    EXPECT_EQ(r, kAVIFailed);
    Frame(avi.get(), 1, 0, &r);
    EXPECT_EQ(r, kAVIOK);
  }
  for (const char* name : {"avi_mp3_nostrf.avi", "avi_mp3_nostrh.avi"}) {  // refused, the video plays
    SCOPED_TRACE(name);
    Var<CAVIContent> avi = OpenFixture(name);
    ASSERT_EQ(avi->GetNumStreams(), 2);
    int r;
    Frame(avi.get(), 1, 0, &r);
    EXPECT_EQ(r, kAVIUnusable);
    EXPECT_FALSE(avi->GetMediaType(1));
    EXPECT_EQ(avi->GetSampleDuration(1), 0);
    EXPECT_GE(avi->GetSampleDuration(0), 50);  // the video's own length: no audio to cut to
    Frame(avi.get(), 0, 49, &r);
    EXPECT_EQ(r, kAVIOK);
  }
  {  // A buffer one byte short: -5 and the size needed; out of range: -4.
    Var<CAVIContent> avi = Open(base);
    int size = 0;
    ASSERT_EQ(avi->ReadData(0, 0, nullptr, &size, nullptr), kAVIOK);
    std::string buffer(size_t(size), '\0');
    int shortSize = size - 1;
    EXPECT_EQ(avi->ReadData(0, 0, buffer.data(), &shortSize, nullptr), kAVIBufferTooSmall);
    EXPECT_EQ(shortSize, size);
    EXPECT_EQ(avi->ReadData(0, avi->GetSampleDuration(0), buffer.data(), &size, nullptr), kAVIOutOfRange);
    EXPECT_EQ(avi->ReadData(0, -1, buffer.data(), &size, nullptr), kAVIOutOfRange);
  }
  {  // Video declared longer than audio (60 frames, 50 in the file): each stream keeps its
     // own length, nothing is cut to the other's; a frame the file lacks cannot be read.
    std::string longer = patch(base, "strh", 0, 8 + 32, 60);
    Var<CAVIContent> avi = Open(longer);
    EXPECT_EQ(avi->GetSampleDuration(0), 60);
    const int64_t audioFrames = avi->GetSampleDuration(1);
    EXPECT_EQ(audioFrames, Open(base)->GetSampleDuration(1));
    int r;
    Frame(avi.get(), 0, 49, &r);
    EXPECT_EQ(r, kAVIOK);
    Frame(avi.get(), 0, 55, &r);
    EXPECT_EQ(r, kAVIFailed);
    Frame(avi.get(), 1, audioFrames - 1, &r);
    EXPECT_EQ(r, kAVIOK);
  }
  {  // A piece above 0x3200000 bytes in idx1 reads as 0 bytes.
    size_t idx1 = base.rfind("idx1");
    std::string broken = base;
    for (int i = 0; i < 4; ++i) broken[idx1 + 8 + 16 * 1 + 12 + size_t(i)] = char(0x3200001 >> (8 * i));
    Var<CAVIContent> avi = Open(broken);
    std::vector<Packet> all = Probe(CodecFixturePath("avi_mp3.avi"));
    int stream = all[1].stream;
    int r;
    std::string f = Frame(avi.get(), stream, stream == 0 ? 0 : 1, &r);
    EXPECT_EQ(r, kAVIOK);
    EXPECT_EQ(f.size(), 0u);
  }
  {  // idx1 loaded on the first seek away from frame 0 when not at opening.
    CAVISplitterOptions lazy;
    lazy.loadIndex1OnOpen = false;
    Var<CAVIContent> avi = OpenFixture("avi_mp3.avi", lazy);
    EXPECT_EQ(std::u16string(avi->GetComments()), u"Microsoft AVI Container");
    EXPECT_EQ(avi->GetBinDuration(0), 0);
    avi->Seek(0, 0, 0);
    EXPECT_EQ(std::u16string(avi->GetComments()), u"Microsoft AVI Container");
    avi->Seek(0, 0, 20);
    EXPECT_EQ(std::u16string(avi->GetComments()), u"Microsoft AVI Indexed Container");
    EXPECT_GT(avi->GetBinDuration(0), 0);
  }
  {  // Not AVI, not a document, nothing.
    int r;
    Open("RIFF\x04\0\0\0WAVE", &r);
    EXPECT_EQ(r, kAVIUnusable);
    Open(patch(base, "movi", 0, 0, VelmoraFourCC("MOVI")), &r);
    EXPECT_EQ(r, kAVIUnusable);
    Var<CAVIContent> avi(VelmoraNew<CAVIContent>());
    EXPECT_EQ(avi->SetSourceStream(nullptr), kAVIOK);
    EXPECT_EQ(std::u16string(avi->GetComments()), u"");
    EXPECT_EQ(avi->GetBinDuration(), -1);
    EXPECT_EQ(avi->GetNumStreams(), 0);
  }
}
