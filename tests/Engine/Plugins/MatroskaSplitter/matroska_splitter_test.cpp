// The Matroska splitter: the media types of the codec identifiers (on made-up tracks),
// real files read from disk through the push-splitter manager against ffprobe's packets
// and libavformat's codec data, their streams decoded through the decoder manager,
// seeking, the end of the data, and damaged and edge files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "Engine/Plugins/FAADDecoder/FAADDecoder.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaMediaTypes.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "Engine/Plugins/VorbisDecoderFP/VelmoraVorbisDecoderFP.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/MediaKit.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Bytes = std::vector<uint8_t>;
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VVelmoraSourceStream = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

// ---- made-up tracks ----

struct TrackSpec {
  uint8_t kind;
  const char* codec;
  Bytes codecPrivate;
  uint32_t width = 0, height = 0;
  uint32_t rate = 0;
  uint8_t channels = 0, bits = 0;
};

// The track record the parser would give (its private data kept for the process).
TrackInfo MakeTrack(const TrackSpec& spec) {
  static std::deque<Bytes> kept;
  const Bytes& priv = kept.emplace_back(spec.codecPrivate);
  TrackInfo t;
  std::memset(&t, 0, sizeof t);
  t.TrackType = spec.kind;
  t.CodecID = const_cast<char*>(spec.codec);
  t.CodecPrivate = priv.empty() ? nullptr : const_cast<uint8_t*>(priv.data());
  t.CodecPrivateSize = uint32_t(priv.size());
  if (spec.kind == kMkvTrackVideo) {
    t.AV.Video.PixelWidth = spec.width;
    t.AV.Video.PixelHeight = spec.height;
  } else {
    t.AV.Audio.SamplingFrequency = MKFLOAT(spec.rate) << 32;
    t.AV.Audio.Channels = spec.channels;
    t.AV.Audio.BitDepth = spec.bits;
  }
  return t;
}

const SAMMediaType* Record(const VVelmoraMediaType& type) {
  VVelmoraDShowType d = VVelmoraDShowType::Query(type.Object());
  return d ? d->GetDShowType() : nullptr;
}

Bytes Block(const SAMMediaType* m) { return m ? Bytes(m->pbFormat, m->pbFormat + m->cbFormat) : Bytes(); }

template <class T>
T At(const Bytes& b, size_t offset) {
  T v{};
  if (offset + sizeof(T) <= b.size()) std::memcpy(&v, b.data() + offset, sizeof(T));
  return v;
}

Bytes Xiph(const std::vector<Bytes>& packets) {
  Bytes out = {uint8_t(packets.size() - 1)};
  for (size_t i = 0; i + 1 < packets.size(); ++i) {
    size_t n = packets[i].size();
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(uint8_t(n));
  }
  for (const Bytes& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }

class MatroskaTypes : public ServicesTest {};

TEST_F(MatroskaTypes, AudioCodecTable) {
  Bytes acm(20, 0);
  acm[0] = 0x61, acm[1] = 0x01;  // tag 0x0161, 2 channels, 32000 Hz; cbSize claims 100 bytes, 2 follow
  acm[2] = 2;
  acm[4] = 0x00, acm[5] = 0x7D;
  acm[16] = 100;
  const struct {
    TrackSpec spec;
    uint16_t tag;
    uint32_t rate;
    Bytes extra;
    uint32_t subtype;  // a FourCC subtype other than the tag's, 0 when none
  } cases[] = {
      // SBR: the profile is found before LC; the extension names the doubled rate.
      {{kMkvTrackAudio, "A_AAC/MPEG4/LC/SBR", {}, 0, 0, 24000, 2}, 0xFF, 48000, {0x13, 0x10, 0x56, 0xE5, 0x98}, 0},
      {{kMkvTrackAudio, "A_AAC/MPEG2/MAIN", {}, 0, 0, 48000, 2}, 0xFF, 48000, {0x09, 0x90}, 0},
      {{kMkvTrackAudio, "A_AAC/MPEG4/LTP", {}, 0, 0, 8000, 1}, 0xFF, 8000, {0x25, 0x88}, 0},
      {{kMkvTrackAudio, "A_AAC", {0x12, 0x10}, 0, 0, 44100, 2}, 0xFF, 44100, {0x12, 0x10}, 0},
      {{kMkvTrackAudio, "A_MPEG/L3", {}, 0, 0, 44100, 2}, 0x55, 44100, {}, 0},
      {{kMkvTrackAudio, "A_MPEG/L2", {}, 0, 0, 48000, 2}, 0x50, 48000, {}, 0},
      {{kMkvTrackAudio, "A_AC3", {}, 0, 0, 48000, 6}, 0x2000, 48000, {}, 0},
      {{kMkvTrackAudio, "A_MPEG/DTS", {}, 0, 0, 48000, 6}, 0x2001, 48000, {}, 0},
      {{kMkvTrackAudio, "A_PCM/INT/LIT", {}, 0, 0, 48000, 2, 16}, 1, 48000, {}, 0},
      {{kMkvTrackAudio, "A_PCM/FLOAT/IEEE", {}, 0, 0, 48000, 2, 32}, 3, 48000, {}, 0},
      {{kMkvTrackAudio, "A_FLAC", {1, 2, 3}, 0, 0, 44100, 2}, 0xF1AC, 44100, {1, 2, 3}, 0},
      {{kMkvTrackAudio, "A_TTA1", {}, 0, 0, 44100, 2}, 0x77A1, 44100, {}, 0},
      {{kMkvTrackAudio, "A_REAL/COOK", {9, 8}, 0, 0, 44100, 2}, 0x2004, 44100, {9, 8}, VelmoraFourCC("COOK")},
      {{kMkvTrackAudio, "A_REAL/XXXX", {}, 0, 0, 44100, 2}, 0, 44100, {}, VelmoraFourCC("XXXX")},
      // The record is the private data; its extra size is what really follows.
      {{kMkvTrackAudio, "A_MS/ACM", acm, 0, 0, 44100, 1}, 0x0161, 32000, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec.codec);
    const TrackInfo t = MakeTrack(c.spec);
    VVelmoraMediaType type = MatroskaTrackMediaType(t);
    const SAMMediaType* m = Record(type);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->majortype, SGUID_MEDIATYPE_Audio);
    EXPECT_EQ(m->formattype, SGUID_FORMAT_WaveFormatEx);
    EXPECT_EQ(m->subtype, VelmoraFourCCGUID(c.subtype ? c.subtype : c.tag));
    const Bytes b = Block(m);
    ASSERT_EQ(b.size(), sizeof(SWaveFormatEx) + c.extra.size());
    EXPECT_EQ(At<uint16_t>(b, 0), c.tag);
    EXPECT_EQ(At<uint32_t>(b, 4), c.rate);
    EXPECT_EQ(At<uint16_t>(b, 16), c.extra.size());
    EXPECT_EQ(Bytes(b.begin() + 18, b.end()), c.extra);
  }
  // The PCM fields.
  const TrackInfo pcm = MakeTrack({kMkvTrackAudio, "A_PCM/INT/LIT", {}, 0, 0, 48000, 2, 16});
  const Bytes b = Block(Record(MatroskaTrackMediaType(pcm)));
  EXPECT_EQ(At<uint16_t>(b, 2), 2);
  EXPECT_EQ(At<uint16_t>(b, 12), 4);
  EXPECT_EQ(At<uint32_t>(b, 8), 192000u);
  EXPECT_EQ(At<uint16_t>(b, 14), 16);
  // No type: an unknown identifier, a wave record shorter than 18 bytes, a RealAudio
  // identifier without its four characters.
  for (TrackSpec s : {TrackSpec{kMkvTrackAudio, "A_OPUS", {}, 0, 0, 48000, 2}, TrackSpec{kMkvTrackAudio, "A_MS/ACM", Fill(17, 1)},
                      TrackSpec{kMkvTrackAudio, "A_REAL/CO", {}}}) {
    EXPECT_FALSE(MatroskaTrackMediaType(MakeTrack(s))) << s.codec;
  }
}

// The SBR configuration announces the doubled rate, and FAAD2 (the AAC module) reads it
// so: its output has that rate. Naming the core rate in the extension instead would make
// FAAD2 take the stream as down-sampled SBR and play it at the core rate.
uint32_t FaadRate(const VVelmoraMediaType& type) {
  Var<CFAADDecoder> faad(VelmoraNew<CFAADDecoder>());
  Var<FakeDest> dest(VelmoraNew<FakeDest>());
  faad->SetDestMedia(dest);
  if (faad->SetMediaType(type) < 0) return 0;
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType out = types->QueryAudioType(faad->GetDestMediaType());
  return out ? uint32_t(out->GetAudioType()->sampleRate) : 0;
}

TEST_F(MatroskaTypes, FaadOutputsTheRateAnSbrTrackAnnounces) {
  for (uint32_t core : {24000u, 32000u, 22050u}) {
    SCOPED_TRACE(core);
    const TrackInfo t = MakeTrack({kMkvTrackAudio, "A_AAC/MPEG4/LC/SBR", {}, 0, 0, core, 2});
    VVelmoraMediaType type = MatroskaTrackMediaType(t);
    Bytes block = Block(Record(type));
    ASSERT_EQ(block.size(), 23u);
    EXPECT_EQ(At<uint32_t>(block, 4), 2 * core);
    EXPECT_EQ(FaadRate(type), 2 * core);
    // The core rate's index in the extension.
    const int coreIndex = (block[18] & 7) << 1 | block[19] >> 7;
    block[22] = uint8_t(0x80 | coreIndex << 3);
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    VVelmoraMediaType coreIndexed(records->CreateDShowAudioType(0, reinterpret_cast<SWaveFormatEx*>(block.data()), nullptr));
    if (core > 24000) {
      EXPECT_EQ(FaadRate(coreIndexed), core);
    }
  }
}

TEST_F(MatroskaTypes, VorbisHeadersAsTheDecodersReadThem) {
  const std::vector<Bytes> headers = {Fill(30, 1), Fill(300, 3), Fill(50, 5)};
  const TrackInfo three = MakeTrack({kMkvTrackAudio, "A_VORBIS", Xiph(headers), 0, 0, 44100, 2, 16});
  const SAMMediaType* m = nullptr;
  VVelmoraMediaType type = MatroskaTrackMediaType(three);
  ASSERT_NE(m = Record(type), nullptr);
  EXPECT_EQ(m->subtype, SGUID_MEDIASUBTYPE_Vorbis2);
  EXPECT_EQ(m->formattype, SGUID_FORMAT_VorbisFormat2);
  EXPECT_EQ(m->lSampleSize, 2u * 44100 / 8);  // more than the private data's 384 bytes
  const Bytes b = Block(m);
  ASSERT_EQ(b.size(), 24u + 380u);
  EXPECT_EQ(At<uint32_t>(b, 0), 2u);
  EXPECT_EQ(At<uint32_t>(b, 4), 44100u);
  EXPECT_EQ(At<uint32_t>(b, 8), 16u);
  EXPECT_EQ(At<uint32_t>(b, 12), 30u);
  EXPECT_EQ(At<uint32_t>(b, 16), 300u);
  EXPECT_EQ(At<uint32_t>(b, 20), 50u);
  Bytes packets;
  for (const Bytes& h : headers) packets.insert(packets.end(), h.begin(), h.end());
  EXPECT_EQ(Bytes(b.begin() + 24, b.end()), packets);

  // Any other count (and a private data whose sizes run past it): the short description.
  for (const Bytes& priv : {Xiph({Fill(10, 1), Fill(10, 2)}), Bytes{2, 255, 255}}) {
    VVelmoraMediaType other = MatroskaTrackMediaType(MakeTrack({kMkvTrackAudio, "A_VORBIS", priv, 0, 0, 44100, 2}));
    const SAMMediaType* o = Record(other);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->subtype, SGUID_MEDIASUBTYPE_Vorbis);
    EXPECT_EQ(o->formattype, SGUID_FORMAT_VorbisFormat);
    const Bytes s = Block(o);
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(At<int16_t>(s, 0), 2);
    EXPECT_EQ(At<uint32_t>(s, 2), 44100u);
    EXPECT_EQ(At<int32_t>(s, 6), -1);
    EXPECT_EQ(At<int32_t>(s, 14), -1);
  }
}

// The MPEG-2 video block: the bitmap header at 72, the sequence header at 132.
SBitmapInfoHeader HeaderOf(const Bytes& b, size_t at) { return At<SBitmapInfoHeader>(b, at); }

TEST_F(MatroskaTypes, VideoCodecTable) {
  // An AVC configuration: profile 77, level 30, 2-byte NAL lengths; one SPS, then two
  // PPS of which the second runs past the data's end (it is left out).
  const Bytes sps = {0x67, 0x4D, 0x00, 0x1E, 0xAA}, pps = {0x68, 0xEE, 0x3C};
  Bytes avcc = {1, 77, 0, 30, 0xFD, 0xE1, 0, uint8_t(sps.size())};
  avcc.insert(avcc.end(), sps.begin(), sps.end());
  avcc.insert(avcc.end(), {2, 0, uint8_t(pps.size())});
  avcc.insert(avcc.end(), pps.begin(), pps.end());
  avcc.insert(avcc.end(), {0, 9, 0x68});  // claims 9 bytes, has 1
  Bytes want = {0, uint8_t(sps.size())};
  want.insert(want.end(), sps.begin(), sps.end());
  want.insert(want.end(), {0, uint8_t(pps.size())});
  want.insert(want.end(), pps.begin(), pps.end());

  const TrackInfo avc = MakeTrack({kMkvTrackVideo, "V_MPEG4/ISO/AVC", avcc, 160, 120});
  VVelmoraMediaType type = MatroskaTrackMediaType(avc);
  const SAMMediaType* m = Record(type);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->majortype, SGUID_MEDIATYPE_Video);
  EXPECT_EQ(m->subtype, VelmoraFourCCGUID("AVC1"));
  EXPECT_EQ(m->formattype, SGUID_FORMAT_MPEG2Video);
  Bytes b = Block(m);
  EXPECT_EQ(HeaderOf(b, 72).biWidth, 160);
  EXPECT_EQ(HeaderOf(b, 72).biHeight, 120);
  EXPECT_EQ(HeaderOf(b, 72).biCompression, VelmoraFourCC("AVC1"));
  EXPECT_EQ(At<uint32_t>(b, 120), 77u);
  EXPECT_EQ(At<uint32_t>(b, 124), 30u);
  EXPECT_EQ(At<uint32_t>(b, 128), 2u) << "the NAL length size";
  ASSERT_EQ(At<uint32_t>(b, 116), want.size());
  EXPECT_EQ(Bytes(b.begin() + 132, b.begin() + 132 + ptrdiff_t(want.size())), want);

  // Six bytes or fewer: an empty sequence header, profile, level and flags 0.
  b = Block(Record(MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MPEG4/ISO/AVC", {1, 77, 0, 30, 0xFF, 0xE1}}))));
  ASSERT_EQ(b.size(), 136u);
  for (size_t at : {116, 120, 124, 128}) EXPECT_EQ(At<uint32_t>(b, at), 0u) << at;

  // MPEG-4 part 2: the configuration as sequence header, FourCC MP4V.
  const Bytes vol = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 9};
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MPEG4/ISO/ASP", vol, 176, 144}));
  ASSERT_NE(m = Record(type), nullptr);
  EXPECT_EQ(m->subtype, VelmoraFourCCGUID("MP4V"));
  b = Block(m);
  EXPECT_EQ(b.size(), 136u + vol.size() - 4);
  EXPECT_EQ(At<uint32_t>(b, 116), vol.size());
  EXPECT_EQ(Bytes(b.begin() + 132, b.end()), vol);

  // MPEG-2 and MPEG-1.
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MPEG2", {0, 0, 1, 0xB3}, 720, 576}));
  ASSERT_NE(m = Record(type), nullptr);
  EXPECT_EQ(m->subtype, SGUID_MEDIASUBTYPE_MPEG2Video);
  EXPECT_EQ(HeaderOf(Block(m), 72).biCompression, 0u);
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MPEG1", {}, 352, 288}));
  ASSERT_NE(m = Record(type), nullptr);
  EXPECT_EQ(m->subtype, SGUID_MEDIASUBTYPE_MPEG1Video);
  EXPECT_EQ(m->formattype, SGUID_FORMAT_MPEGVideo);
  EXPECT_EQ(m->cbFormat, 97u);
  EXPECT_EQ(HeaderOf(Block(m), 48).biWidth, 352);

  // Theora: Xiph-laced packets, each behind a 16-bit length (a first packet over 255 bytes).
  const std::vector<Bytes> theora = {Fill(300, 0x80), Fill(20, 0x81), Fill(7, 0x82)};
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_THEORA", Xiph(theora), 320, 240}));
  ASSERT_NE(m = Record(type), nullptr);
  b = Block(m);
  EXPECT_EQ(HeaderOf(b, 72).biCompression, VelmoraFourCC("THEO"));
  ASSERT_EQ(At<uint32_t>(b, 116), 327u + 6u);
  Bytes seq;
  for (const Bytes& p : theora) {
    seq.insert(seq.end(), {uint8_t(p.size() >> 8), uint8_t(p.size())});
    seq.insert(seq.end(), p.begin(), p.end());
  }
  EXPECT_EQ(Bytes(b.begin() + 132, b.begin() + 132 + 333), seq);

  // A bitmap header in the private data: 39 bytes are too few; with 40, zero sizes are
  // the track's.
  SBitmapInfoHeader h = BitmapHeader(0, 0, VelmoraFourCC("XVID"), 24);
  Bytes vfw(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof h);
  EXPECT_FALSE(MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MS/VFW/FOURCC", Bytes(vfw.begin(), vfw.end() - 1), 64, 48})));
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_MS/VFW/FOURCC", vfw, 64, 48}));
  ASSERT_NE(m = Record(type), nullptr);
  EXPECT_EQ(m->subtype, VelmoraFourCCGUID("XVID"));
  EXPECT_EQ(HeaderOf(Block(m), 48).biWidth, 64);
  EXPECT_EQ(HeaderOf(Block(m), 48).biHeight, 48);

  // RealVideo: "RV" and the private data's bytes 10 and 11; the data after the header.
  Bytes rv(26, 0);
  rv[10] = '4', rv[11] = '0';
  type = MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_REAL/RV40", rv, 320, 240}));
  ASSERT_NE(m = Record(type), nullptr);
  b = Block(m);
  EXPECT_EQ(HeaderOf(b, 48).biCompression, VelmoraFourCC("RV40"));
  EXPECT_EQ(HeaderOf(b, 48).biSize, 40u + rv.size());
  EXPECT_FALSE(MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_REAL/RV40", Fill(11, 0), 320, 240})));
  EXPECT_FALSE(MatroskaTrackMediaType(MakeTrack({kMkvTrackVideo, "V_VP9", {}, 320, 240})));
}

TEST_F(MatroskaTypes, SubtitleCodecTable) {
  const struct {
    const char* codec;
    uint32_t fourcc;  // 0: no type
  } cases[] = {{"S_TEXT/UTF8", VelmoraFourCC("utf8")}, {"S_TEXT/ASS", VelmoraFourCC("ssa ")},
               {"S_SSA", VelmoraFourCC("ssa ")},       {"S_ASS", VelmoraFourCC("ssa ")},
               {"S_VOBSUB", 0},                        {"S_TEXT/ASCII", 0},
               {"S_TEXT/USF", 0}};
  for (const auto& c : cases) {
    VVelmoraMediaType type = MatroskaTrackMediaType(MakeTrack({kMkvTrackSubtitle, c.codec, {}}));
    if (!c.fourcc) {
      EXPECT_FALSE(type) << c.codec;
      continue;
    }
    const SAMMediaType* m = Record(type);
    ASSERT_NE(m, nullptr) << c.codec;
    EXPECT_EQ(m->majortype, SGUID_MEDIATYPE_SUB) << c.codec;
    EXPECT_EQ(m->subtype, VelmoraFourCCGUID(c.fourcc)) << c.codec;
  }
  // Other kinds and a missing identifier give nothing.
  TrackInfo t = MakeTrack({kMkvTrackVideo, "V_MPEG1", {}, 16, 16});
  t.TrackType = 3;
  EXPECT_FALSE(MatroskaTrackMediaType(t));
  t.TrackType = kMkvTrackVideo;
  t.CodecID = nullptr;
  EXPECT_FALSE(MatroskaTrackMediaType(t));
}

// ---- real files through the managers ----

using mkvtest::Adler;
using mkvtest::Packet;

// ffprobe's packets of a fixture.
std::vector<Packet> ReadPackets(const std::string& name) { return mkvtest::ReadPackets(name + ".packets"); }

bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A file of the fixture folder (or at an absolute path) opened from disk: a source with
// byte positioning.
VVelmoraSourceStream OpenFile(const std::string& name) {
  Var<IVelmoraFileReader, CVIDTemplate<GID_IVelmoraFileReader>> reader(VelmoraCreate);
  const std::string path = name.starts_with("/") ? name : mkvtest::FixtureDir() + "/" + name;
  const std::u16string path16(path.begin(), path.end());
  if (!reader || reader->SetFile(path16.c_str(), 0) < 0) return nullptr;
  return VVelmoraSourceStream::Query(reader.Object());
}

// The data samples a destination received, and whether the end came after them: the
// splitter's end marker, the manager's, then the end of the stream.
std::vector<RecordedSample> DataOf(FakeDest* dest, bool* endedWell) {
  std::vector<RecordedSample> all = dest->Samples(), data;
  size_t flushes = 0;
  for (const RecordedSample& s : all) {
    if (s.size == 0 && (s.flags & kSampleFlush))
      ++flushes;
    else if (flushes == 0)
      data.push_back(s);
    else
      *endedWell = false;  // data after an end marker
  }
  if (flushes < 2 || dest->ends != 1) *endedWell = false;
  return data;
}

// What a file gave through the push-splitter manager: the chosen splitter, and per
// output stream its type and what its destination received.
struct Played {
  std::string splitter;
  std::vector<VVelmoraMediaType> types;
  std::vector<Var<FakeDest>> dests;
};

class MatroskaSplitterTest : public ServicesTest {
 protected:
  // Opens the file with a new manager over the application's splitter row and plays it
  // to its end.
  void Play(const std::string& name, Played* out) { Play(OpenFile(name), name, out); }
  void Play(const VVelmoraSourceStream& source, const std::string& name, Played* out) {
    Var<CMediaSimpleSplitterManager> manager(VelmoraNew<CMediaSimpleSplitterManager>());
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
    manager->SetCallback(owner);
    manager->SetMediaGrabber(grabber);
    ASSERT_TRUE(source) << name;
    ASSERT_EQ(manager->SetSourceStream(source), 0) << name;
    VModule module = VModule::Query(manager->GetCurrentSimpleSplitter().Object());
    out->splitter = module ? module->GetModuleName() : "";
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& e : owner->Events())
        if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) return true;
      return false;
    })) << name << " did not finish";
    for (const auto& c : grabber->Connections()) {
      out->types.push_back(c.stream ? c.stream->GetDestMediaType() : VVelmoraMediaType());
      out->dests.push_back(c.dest);
    }
    manager->SetSourceStream(nullptr);
    manager.Release();
    grabber->Clear();
  }
};

// Every sample of every stream equals ffprobe's packet (bytes, key flag, time up to one
// constant offset per file, ffprobe's being rounded to ms); each stream's first sample
// starts a run (0x2), and each ends with the end markers.
class MatroskaFiles : public MatroskaSplitterTest, public ::testing::WithParamInterface<const char*> {};

// Every sample of a played file against ffprobe's packets (see below).
void ExpectPackets(const std::string& name, const Played& played) {
  const std::vector<Packet> packets = ReadPackets(name);
  ASSERT_GT(packets.size(), 50u);
  EXPECT_EQ(played.splitter, "MatroskaSplitter");
  std::map<unsigned, std::vector<Packet>> byStream;
  for (const Packet& p : packets) byStream[p.stream].push_back(p);
  ASSERT_EQ(played.dests.size(), byStream.size());
  bool haveOffset = false;
  int64_t offset = 0;
  for (size_t s = 0; s < played.dests.size(); ++s) {
    SCOPED_TRACE(name + " stream " + std::to_string(s));
    ASSERT_TRUE(played.dests[s]);
    bool endedWell = true;
    const std::vector<RecordedSample> got = DataOf(played.dests[s].get(), &endedWell);
    EXPECT_TRUE(endedWell);
    const std::vector<Packet>& want = byStream[unsigned(s)];
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      EXPECT_EQ(unsigned(got[i].size), want[i].size);
      EXPECT_EQ(Adler(got[i].bytes), want[i].adler);
      EXPECT_EQ((got[i].flags & kSampleKeyFrame) != 0, want[i].key);
      EXPECT_EQ((got[i].flags & kSampleDiscontinuity) != 0, i == 0);
      // A laced frame after the first of its block goes without a time when the file
      // gives no durations (libavformat reads Vorbis packets to time them).
      EXPECT_FALSE(i == 0 && (got[i].flags & kSampleNoTime));
      if (!want[i].hasPts || (got[i].flags & kSampleNoTime)) continue;
      const int64_t ffprobe = want[i].ptsMs * 10000;
      if (!haveOffset) {
        offset = ffprobe - got[i].time;
        haveOffset = true;
      }
      EXPECT_LE(std::llabs(ffprobe - got[i].time - offset), 20000) << want[i].ptsMs << " ms";
    }
  }
}

TEST_P(MatroskaFiles, EverySampleEqualsFfprobesPacket) {
  Played played;
  Play(std::string(GetParam()) + ".mkv", &played);
  ExpectPackets(GetParam(), played);
}

INSTANTIATE_TEST_SUITE_P(Mkv, MatroskaFiles,
                         ::testing::Values("ffmpeg", "groups", "xiph", "ebml", "fixed", "zlib", "vorbis", "vorbis_xiph",
                                           "mpeg4"),
                         [](const auto& info) { return std::string(info.param); });

// The same through nginx (the HTTP seek stream): the adapter's read window keeps the
// demux to a few requests, where one per frame moved the source (two per frame).
TEST_F(MatroskaSplitterTest, OverHttpInAFewRequests) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  nginx.Put("vorbis.mkv", mkvtest::Fixture("vorbis.mkv"));
  VHttpSeekStream http(VelmoraCreate);
  ASSERT_TRUE(http);
  ASSERT_GE(http->ConnectTo(UFromView(AsciiToU16(nginx.Url("/vorbis.mkv"))).get(), nullptr, false), 0);
  Played played;
  Play(VVelmoraSourceStream::Query(http.Object()), "vorbis.mkv", &played);
  ExpectPackets("vorbis", played);
  // The file is smaller than the window: read once, besides the probes of the other
  // demultiplexers the manager tries before this one.
  EXPECT_LE(nginx.AccessLog().size(), 4u) << ::testing::PrintToString(nginx.AccessLog());
}

// The player's way in: by URL through the splitter manager, a local path and the
// seekable HTTP source ("httpt://") on nginx, reaching the Matroska splitter behind the
// push-splitter manager.
TEST_F(MatroskaSplitterTest, OpensByUrlThroughTheSplitterManager) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  nginx.Put("vorbis.mkv", mkvtest::Fixture("vorbis.mkv"));
  for (const std::string& url :
       {mkvtest::FixtureDir() + "/vorbis.mkv", "httpt://127.0.0.1:" + std::to_string(nginx.port()) + "/vorbis.mkv"}) {
    SCOPED_TRACE(url);
    Var<CMediaSplitterManager> manager(VelmoraNew<CMediaSplitterManager>());
    Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
    Var<RecordingReceiver> owner(VelmoraNew<RecordingReceiver>());
    manager->SetCallback(owner);
    manager->SetMediaGrabber(grabber);
    const std::u16string url16 = AsciiToU16(url);
    ASSERT_EQ(manager->Open(UFromView(url16).get()), 0);
    Var<IVelmoraSimpleSplitterManager, CVIDTemplate<GID_IVelmoraSimpleSplitterManager>> push =
        Var<IVelmoraSimpleSplitterManager, CVIDTemplate<GID_IVelmoraSimpleSplitterManager>>::Query(
            manager->GetCurrentSplitter().Object());
    ASSERT_TRUE(push);
    VModule module = VModule::Query(push->GetCurrentSimpleSplitter().Object());
    ASSERT_TRUE(module);
    EXPECT_STREQ(module->GetModuleName(), "MatroskaSplitter");
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& e : owner->Events())
        if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) return true;
      return false;
    }));
    Played played;
    played.splitter = module->GetModuleName();
    for (const auto& c : grabber->Connections()) {
      played.types.push_back(c.stream ? c.stream->GetDestMediaType() : VVelmoraMediaType());
      played.dests.push_back(c.dest);
    }
    ExpectPackets("vorbis", played);
    manager.Release();
    grabber->Clear();
  }
}

// The codec data of each stream as libavformat reads it: AVC parameter sets with the NAL
// length size, AAC's configuration, Vorbis's three headers.
TEST_F(MatroskaSplitterTest, TypesCarryTheCodecDataLibavformatReads) {
  AvFileInfo av;
  ASSERT_TRUE(AvReadFile(mkvtest::FixtureDir() + "/ffmpeg.mkv", &av));
  ASSERT_EQ(av.streams.size(), 2u);
  Played played;
  Play("ffmpeg.mkv", &played);
  ASSERT_EQ(played.types.size(), 2u);

  // H.264: every parameter set of the configuration record behind its 16-bit length.
  const Bytes& avcc = av.streams[0].extradata;
  ASSERT_GT(avcc.size(), 7u);
  Bytes sets;
  size_t at = 5;
  for (int list = 0; list < 2; ++list) {
    const int count = list == 0 ? (avcc[at++] & 0x1F) : avcc[at++];
    for (int i = 0; i < count; ++i) {
      const size_t n = size_t(avcc[at]) << 8 | avcc[at + 1];
      sets.insert(sets.end(), avcc.begin() + ptrdiff_t(at), avcc.begin() + ptrdiff_t(at + 2 + n));
      at += 2 + n;
    }
  }
  const SAMMediaType* video = Record(played.types[0]);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->subtype, VelmoraFourCCGUID("AVC1"));
  const Bytes vb = Block(video);
  EXPECT_EQ(HeaderOf(vb, 72).biWidth, av.streams[0].width);
  EXPECT_EQ(HeaderOf(vb, 72).biHeight, av.streams[0].height);
  EXPECT_EQ(At<uint32_t>(vb, 128), uint32_t(avcc[4] & 3) + 1);
  ASSERT_EQ(At<uint32_t>(vb, 116), sets.size());
  EXPECT_EQ(Bytes(vb.begin() + 132, vb.begin() + 132 + ptrdiff_t(sets.size())), sets);

  // AAC: the configuration after the wave format.
  const Bytes ab = Block(Record(played.types[1]));
  EXPECT_EQ(At<uint16_t>(ab, 0), kWaveFormatTagAAC);
  EXPECT_EQ(At<uint32_t>(ab, 4), uint32_t(av.streams[1].sampleRate));
  EXPECT_EQ(Bytes(ab.begin() + 18, ab.end()), av.streams[1].extradata);

  // Vorbis: the three headers, each starting with its packet type and "vorbis", are the
  // laced data's packets in order.
  AvFileInfo vav;
  ASSERT_TRUE(AvReadFile(mkvtest::FixtureDir() + "/vorbis.mkv", &vav));
  Played vorbis;
  Play("vorbis.mkv", &vorbis);
  ASSERT_EQ(vorbis.types.size(), 3u);
  const SAMMediaType* va = Record(vorbis.types[1]);
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->subtype, SGUID_MEDIASUBTYPE_Vorbis2);
  const Bytes block = Block(va);
  uint32_t total = 0;
  size_t offsetInBlock = 24;
  for (int i = 0; i < 3; ++i) {
    const uint32_t n = At<uint32_t>(block, 12 + 4 * size_t(i));
    ASSERT_GE(n, 7u);
    EXPECT_EQ(block[offsetInBlock], 1 + 2 * i);
    EXPECT_EQ(std::string(block.begin() + ptrdiff_t(offsetInBlock) + 1, block.begin() + ptrdiff_t(offsetInBlock) + 7),
              "vorbis");
    offsetInBlock += n;
    total += n;
  }
  const Bytes& laced = vav.streams[1].extradata;
  ASSERT_GT(laced.size(), total);
  EXPECT_EQ(Bytes(block.begin() + 24, block.end()), Bytes(laced.end() - ptrdiff_t(total), laced.end()));
  EXPECT_EQ(Record(vorbis.types[2])->majortype, SGUID_MEDIATYPE_SUB);
}

// Each stream of the H.264 + Vorbis file, as the splitter gave it, through a decoder
// manager over the application's codec row: a decoder takes it and makes pictures and
// sound of the file's length.
TEST_F(MatroskaSplitterTest, StreamsDecodeThroughTheDecoderManager) {
  Played played;
  Play("vorbis.mkv", &played);
  ASSERT_EQ(played.types.size(), 3u);
  const struct {
    size_t stream;
    const char* decoder;
  } cases[] = {{0, "H264Decoder2"}, {1, "VelmoraVorbisDecoderFP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    bool endedWell = true;
    const std::vector<RecordedSample> samples = DataOf(played.dests[c.stream].get(), &endedWell);
    const uint32_t channels = At<uint32_t>(Block(Record(played.types[c.stream])), 0);  // Vorbis block
    VVelmoraMediaDecoderManager manager(VelmoraCreate);
    ASSERT_TRUE(manager);
    Var<FakeStream> stream(VelmoraNew<FakeStream>());
    stream->supported = {played.types[c.stream]};
    stream->current = played.types[c.stream];
    Var<FakeGrabber> next(VelmoraNew<FakeGrabber>());
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    next->typeFilter = [types](IVelmoraMediaType* t) {
      return (types->QueryVideoType(t) || types->QueryAudioType(t)) ? 0 : -1;
    };
    manager->SetMediaGrabber(next);
    ASSERT_GE(manager->RenderStream(stream), 0);
    VModule codec = VModule::Query(manager->GetCurrentDecoder().Object());
    ASSERT_TRUE(codec);
    EXPECT_STREQ(codec->GetModuleName(), c.decoder);
    for (const RecordedSample& s : samples) {
      std::vector<uint8_t> bytes = s.bytes;
      manager->SendSample(bytes.data(), int(bytes.size()), s.time, s.flags);
    }
    manager->SendSample(nullptr, 0, 0, kSampleEndOfData);
    Var<FakeDest> out = next->Connections().back().dest;
    ASSERT_TRUE(out);
    size_t pictures = 0, bytes = 0;
    for (const RecordedSample& s : out->Samples())
      if (s.size > 0) {
        ++pictures;
        bytes += size_t(s.size);
      }
    if (c.stream == 0)
      EXPECT_EQ(pictures, samples.size() - 1);  // 3 s at 25 fps; the module holds back its first picture
    else
      EXPECT_NEAR(double(bytes), 3.0 * 44100 * 2 * channels, 0.05 * 3.0 * 44100 * 2 * channels);
    manager->EndOfStream();
    next->Clear();
  }
}

// ffmpeg copies MP4's AAC into Matroska with a BitDepth of 32: the track is still AAC of
// 16-bit output, which the AAC module takes and decodes to the file's 2 s of sound.
TEST_F(MatroskaSplitterTest, AnAacTrackWithABitDepthDecodes) {
  ASSERT_TRUE(PrepareCodecFixtures({"mkv_avc_aac_remux.mkv"}));
  Played played;
  Play(CodecFixturePath("mkv_avc_aac_remux.mkv"), &played);
  ASSERT_EQ(played.types.size(), 2u);
  const Bytes wave = Block(Record(played.types[1]));
  ASSERT_GE(wave.size(), sizeof(SWaveFormatEx));
  EXPECT_EQ(At<uint16_t>(wave, 0), 0xFF);
  EXPECT_EQ(At<uint16_t>(wave, 14), 16);  // not the track's 32
  Var<CFAADDecoder> faad(VelmoraNew<CFAADDecoder>());
  Var<FakeDest> out(VelmoraNew<FakeDest>());
  faad->SetDestMedia(out);
  ASSERT_GE(faad->SetMediaType(played.types[1]), 0);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType pcm = types->QueryAudioType(faad->GetDestMediaType());
  ASSERT_TRUE(pcm);
  bool endedWell = true;
  for (const RecordedSample& r : DataOf(played.dests[1].get(), &endedWell)) {
    std::vector<uint8_t> bytes = r.bytes;
    faad->SendSample(bytes.data(), int(bytes.size()), r.time, r.flags);
  }
  size_t bytes = 0;
  for (const RecordedSample& r : out->Samples()) bytes += size_t(std::max(r.size, 0));
  const double seconds =
      double(bytes) / (double(pcm->GetAudioType()->sampleRate) * pcm->GetAudioType()->channels * 2);
  EXPECT_NEAR(seconds, 2.0, 0.1);
}

// mkvmerge's Vorbis (Xiph lacing, no durations): the frames of a lace after the first go
// without a time, and the decoder times them from the frames before, so its sound runs
// on evenly from the first block's time: no block is timed back at its lace's start.
TEST_F(MatroskaSplitterTest, XiphLacedVorbisKeepsTheSoundsClock) {
  Played played;
  Play("vorbis_xiph.mkv", &played);
  ASSERT_GE(played.types.size(), 2u);
  bool endedWell = true;
  const std::vector<RecordedSample> frames = DataOf(played.dests[1].get(), &endedWell);
  size_t untimed = 0;
  for (const RecordedSample& f : frames) untimed += (f.flags & kSampleNoTime) ? 1 : 0;
  ASSERT_GT(untimed, frames.size() / 2) << "the file should lace its Vorbis frames";
  Var<CVelmoraVorbisDecoderFP> vorbis(VelmoraNew<CVelmoraVorbisDecoderFP>());
  Var<FakeDest> out(VelmoraNew<FakeDest>());
  vorbis->SetDestMedia(out);
  ASSERT_GE(vorbis->SetMediaType(played.types[1]), 0);
  for (const RecordedSample& f : frames) {
    std::vector<uint8_t> bytes = f.bytes;
    vorbis->SendSample(bytes.data(), int(bytes.size()), f.time, f.flags);
  }
  vorbis->SendSample(nullptr, 0, 0, kSampleFlush);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraAudioType pcm = types->QueryAudioType(vorbis->GetDestMediaType());
  ASSERT_TRUE(pcm);
  const double perUnit = 1e7 / (double(pcm->GetAudioType()->sampleRate) * pcm->GetAudioType()->channels * 2);
  const std::vector<RecordedSample> blocks = out->Samples();
  ASSERT_GT(blocks.size(), 10u);
  // Each block where the one before ended, within 2 ms (the container's times are whole
  // milliseconds; a frame at a lace's start brings its block's time back in).
  int64_t next = frames.front().time;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].size <= 0) continue;
    EXPECT_FALSE(blocks[i].flags & kSampleNoTime) << "block " << i;
    EXPECT_NEAR(double(blocks[i].time), double(next), 20000.0) << "block " << i;
    next = blocks[i].time + int64_t(blocks[i].size * perUnit);
  }
}

// ---- the splitter alone ----

class MatroskaSplitterModule : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    splitter = VelmoraNew<CMatroskaSplitter>();
  }
  void TearDown() override {
    dests.clear();
    splitter.Release();
    ServicesTest::TearDown();
  }
  // Opens the fixture and connects a recording destination to every stream.
  int Open(const std::string& name) {
    dests.clear();
    VVelmoraSourceStream source = OpenFile(name);
    EXPECT_TRUE(source) << name;
    const int r = splitter->SetSourceStream(source);
    if (r < 0) return r;
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    for (int i = 0; i < streams->Count(); ++i) {
      dests.push_back(VelmoraNew<FakeDest>());
      streams->TGetIndexed(i)->SetDestMedia(dests.back());
    }
    return r;
  }
  // Reads until the end (at most limit calls); the calls made.
  int ReadAll(int limit = 100000) {
    int n = 0;
    while (n < limit && splitter->ProcessSample(nullptr) == 0) ++n;
    return n;
  }
  // The first data sample a destination got at or after index from.
  static const RecordedSample* FirstData(FakeDest* d, size_t from) {
    static RecordedSample none;
    const std::vector<RecordedSample> all = d->Samples();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].size > 0) {
        none = all[i];
        return &none;
      }
    return nullptr;
  }

  Var<CMatroskaSplitter> splitter;
  std::vector<Var<FakeDest>> dests;
};

TEST_F(MatroskaSplitterModule, AnswersAsThePushSplitterOfItsRow) {
  EXPECT_STREQ(splitter->GetModuleName(), "MatroskaSplitter");
  EXPECT_EQ(splitter->GetMainInterfaceID(), unsigned(GID_IVelmoraSimpleSplitter));
  for (uint32_t id : {GID_IVelmoraObject, GID_IVelmoraSourceStreamUser, GID_IVelmoraSimpleSplitter,
                      GID_IVelmoraStreamTimeSeek, GID_IVelmoraModule})
    EXPECT_TRUE(splitter->QueryInterfaceID(id)) << id;
  // Index 2 of the push splitters.
  VModule module = VModule::Query(g_pGlobal->GetModuleID(GID_IVelmoraSimpleSplitter, 2).get());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "MatroskaSplitter");
  // Its stream: the type it holds, agreement only to an equal type.
  ASSERT_EQ(Open("ffmpeg.mkv"), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 2);
  VVelmoraSimpleSplitterStream video = streams->TGetIndexed(0);
  for (uint32_t id : {GID_IVelmoraObject, GID_IVelmoraSimpleMediaStream, GID_IVelmoraSimpleSplitterStream,
                      GID_IVelmoraDestMediaUser})
    EXPECT_TRUE(VelmoraToObject(video.get())->QueryInterfaceID(id)) << id;
  EXPECT_EQ(video->SetDestMediaType(video->GetDestMediaType()), 0);
  EXPECT_EQ(video->SetDestMediaType(streams->TGetIndexed(1)->GetDestMediaType()), -1);
  EXPECT_EQ(video->GetDestSupportedMediaTypes()->Count(), 1);
  // The segment's duration: ffprobe's (the muxer's figure) within a frame.
  const double seconds = std::stod(mkvtest::Fixture("ffmpeg.duration"));
  EXPECT_NEAR(double(splitter->GetTimeDuration()), seconds * 1e7, 400000);
}

// What a source the splitter cannot read gives; a file whose tracks have no type opens
// with no streams and only ends.
TEST_F(MatroskaSplitterModule, SourcesItRefusesAndFilesWithoutStreams) {
  EXPECT_EQ(splitter->SetSourceStream(nullptr), -1);
  EXPECT_EQ(splitter->GetTimeDuration(), -1);
  EXPECT_EQ(splitter->SetTimePosition(0, 0), -1);
  EXPECT_EQ(splitter->GetTimePosition(), -1);
  // Without byte positioning.
  Var<DripSource> drip(MakeKitObject<DripSource>(mkvtest::Fixture("ffmpeg.mkv"), 4096, 0));
  EXPECT_EQ(splitter->SetSourceStream(drip), -1);
  // Not Matroska; no tracks.
  EXPECT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(std::string(4000, 'x'))), -1);
  EXPECT_EQ(Open("open_no_tracks.mkv"), -1);
  // Only unknown codec identifiers.
  ASSERT_EQ(Open("nocues.mkv"), 0);
  EXPECT_EQ(splitter->GetStreams()->Count(), 0);
  EXPECT_EQ(ReadAll(), 80);
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceEndOfData);
}

// A seek lands on the key frame at or before the time (ffprobe's), and every stream's
// next sample starts a run; after the end marker a seek to 0 plays from the start.
TEST_F(MatroskaSplitterModule, SeeksLandOnKeyFramesAndStartRuns) {
  const std::vector<Packet> packets = ReadPackets("ffmpeg");
  ASSERT_EQ(Open("ffmpeg.mkv"), 0);
  ASSERT_EQ(dests.size(), 2u);
  ASSERT_GT(ReadAll(), 100);
  // The end marker to both streams, again at every further call.
  for (auto& d : dests) EXPECT_EQ(d->Samples().back().flags, kSampleFlush);
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceEndOfData);
  EXPECT_EQ(splitter->GetTimePosition(), -1);

  // The first video sample's time against ffprobe's first video pts: the offset.
  std::vector<int64_t> keys;
  int64_t firstPts = INT64_MAX;
  for (const Packet& p : packets)
    if (p.stream == 0) {
      firstPts = std::min(firstPts, p.ptsMs);
      if (p.key) keys.push_back(p.ptsMs * 10000);
    }
  const RecordedSample* first = FirstData(dests[0].get(), 0);
  ASSERT_NE(first, nullptr);
  const int64_t offset = firstPts * 10000 - first->time;
  for (int64_t target : {13000000, 21000000, 7000000, 500000}) {
    SCOPED_TRACE(target);
    std::vector<size_t> from;
    for (auto& d : dests) from.push_back(d->Samples().size());
    ASSERT_EQ(splitter->SetTimePosition(target, -1), 0);
    for (int i = 0; i < 30; ++i) splitter->ProcessSample(nullptr);
    int64_t want = -1;
    for (int64_t k : keys)
      if (k - offset <= target) want = std::max(want, k - offset);
    const RecordedSample* v = FirstData(dests[0].get(), from[0]);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & kSampleKeyFrame);
    EXPECT_LE(std::llabs(v->time - want), 10000);
    for (size_t s = 0; s < dests.size(); ++s) {
      const RecordedSample* n = FirstData(dests[s].get(), from[s]);
      ASSERT_NE(n, nullptr);
      EXPECT_TRUE(n->flags & kSampleDiscontinuity) << "stream " << s;
    }
    EXPECT_GE(splitter->GetTimePosition(), want);
  }
  // From the start again.
  const size_t before = dests[0]->Samples().size();
  ASSERT_EQ(splitter->SetTimePosition(0, 0), 0);
  ASSERT_GT(ReadAll(), 100);
  const RecordedSample* again = FirstData(dests[0].get(), before);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->time, first->time);
  EXPECT_EQ(again->hash, first->hash);
}

// A seek that cannot be made says so: no cluster to index.
TEST_F(MatroskaSplitterModule, ASeekWithoutAnIndexFails) {
  // A recognised track, no clusters: nothing to index.
  ASSERT_EQ(Open("open_no_cluster.mkv"), 0);
  EXPECT_EQ(splitter->SetTimePosition(10000000, -1), -1);
}

// A file cut inside its last frame: every sample that leaves is whole (ffprobe's bytes),
// and the data ends at the frame that cannot be read.
TEST_F(MatroskaSplitterModule, AFrameCutShortEndsTheData) {
  const std::vector<Packet> packets = ReadPackets("ffmpeg");
  std::string bytes = mkvtest::Fixture("ffmpeg.mkv");
  // ffmpeg writes its cues after the last cluster: cut into the last cluster's frames.
  const size_t cues = bytes.rfind(std::string("\x1C\x53\xBB\x6B", 4));
  ASSERT_NE(cues, std::string::npos);
  bytes.resize(cues - 100);
  ASSERT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(bytes)), 0);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  for (int i = 0; i < streams->Count(); ++i) {
    dests.push_back(VelmoraNew<FakeDest>());
    streams->TGetIndexed(i)->SetDestMedia(dests.back());
  }
  ReadAll();
  std::map<unsigned, std::vector<Packet>> byStream;
  for (const Packet& p : packets) byStream[p.stream].push_back(p);
  size_t total = 0;
  for (size_t s = 0; s < dests.size(); ++s) {
    const std::vector<RecordedSample> got = dests[s]->Samples();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().flags, kSampleFlush) << "stream " << s;
    for (size_t i = 0; i + 1 < got.size(); ++i) {
      ASSERT_LT(i, byStream[unsigned(s)].size());
      EXPECT_EQ(Adler(got[i].bytes), byStream[unsigned(s)][i].adler) << "stream " << s << " sample " << i;
    }
    total += got.size() - 1;
  }
  EXPECT_LT(total, packets.size());
  EXPECT_GT(total, packets.size() - 10);
}

}  // namespace

// Counting a file's frames while it is read: a second parser's pass over the blocks,
// after which the reading goes on where it was (every packet arrives once).
TEST_F(MatroskaSplitterTest, FrameCountsMidReadLoseNothing) {
  const std::vector<Packet> packets = ReadPackets("ffmpeg");
  std::map<unsigned, int64_t> perStream;
  for (const Packet& p : packets) ++perStream[p.stream];
  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  VVelmoraSourceStream file = OpenFile("ffmpeg.mkv");
  ASSERT_TRUE(file);
  ASSERT_EQ(splitter->SetSourceStream(file), 0);
  EXPECT_EQ(splitter->GetBinDuration(), int64_t(std::filesystem::file_size(mkvtest::FixtureDir() + "/ffmpeg.mkv")));
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(size_t(streams->Count()), perStream.size());
  std::vector<Var<FakeDest>> dests;
  for (int i = 0; i < streams->Count(); ++i) {
    dests.push_back(Var<FakeDest>(VelmoraNew<FakeDest>()));
    streams->TGetIndexed(i)->SetDestMedia(dests.back());
  }
  for (int i = 0; i < 30; ++i) ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
  for (int i = 0; i < streams->Count(); ++i) {
    auto counted = Var<IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>>::Query(
        streams->TGetIndexed(i).Object());
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->GetSampleDuration(), perStream[unsigned(i)]) << "stream " << i;
    EXPECT_EQ(counted->GetSamplePosition(), -1);
  }
  for (int guard = 0; guard < 100000 && splitter->ProcessSample(nullptr) == 0; ++guard) {
  }
  for (size_t s = 0; s < dests.size(); ++s) {
    bool endedWell = true;
    EXPECT_EQ(int64_t(DataOf(dests[s].get(), &endedWell).size()), perStream[unsigned(s)]) << "stream " << s;
  }
  // Another file: the counts are the new file's, and the old streams' counter is let go.
  auto old = Var<IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>>::Query(
      streams->TGetIndexed(0).Object());
  ASSERT_EQ(splitter->SetSourceStream(OpenFile("vorbis.mkv")), 0);
  EXPECT_EQ(old->GetSampleDuration(), perStream[0]);  // counted before: kept
  splitter.Release();
  EXPECT_EQ(old->GetSampleDuration(), perStream[0]);
}
