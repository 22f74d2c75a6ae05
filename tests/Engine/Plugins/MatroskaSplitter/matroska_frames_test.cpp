// Frames out of Matroska files: lacing, times and flags, the order between tracks,
// damaged blocks and noise in a real file, seeking, and the frame lists of mkvmerge and
// ffmpeg files compared with ffprobe's packets.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"

using namespace mkvtest;

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);

namespace {

constexpr int64_t kMs = 1000000;

// Every file a test opens must open.
struct Opened : OpenedFixture {
  explicit Opened(const std::string& name) : OpenedFixture(name) { EXPECT_NE(mf, nullptr) << name << ": " << message; }
};

struct Expected {
  unsigned track;
  int64_t startMs, endMs;
  unsigned size;
  unsigned flags;
  int fill;  // every byte of the frame
};

void ExpectFrames(Opened& o, const std::vector<Expected>& want) {
  std::vector<Frame> got = ReadAllFrames(o.mf);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Frame& f = got[i];
    const Expected& w = want[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(f.track, w.track);
    EXPECT_EQ(f.start, w.startMs * kMs);
    EXPECT_EQ(f.end, w.endMs * kMs);
    EXPECT_EQ(f.size, w.size);
    EXPECT_EQ(f.flags, w.flags);
    EXPECT_EQ(o.Bytes(f), std::string(w.size, char(w.fill)));
  }
}

const unsigned K = kMkvFrameKey, S = kMkvFrameUnknownStart, E = kMkvFrameUnknownEnd;

TEST(MatroskaFrames, LacingSplitsBlocksIntoFrames) {
  Opened o("lacing.mkv");
  ASSERT_NE(o.mf, nullptr);
  ExpectFrames(o, {
                      // Xiph: sizes coded 255 45 10; the third frame takes the rest.
                      {0, 0, 0, 300, K | E, 1},
                      {0, 0, 0, 10, K | S | E, 2},
                      {0, 0, 0, 50, K | S | E, 3},
                      // EBML: 0xE4 (100), then the difference -2 (0xBD).
                      {0, 100, 100, 100, K | E, 4},
                      {0, 100, 100, 98, K | S | E, 5},
                      {0, 100, 100, 102, K | S | E, 6},
                      // Fixed: 100 bytes over 3 frames give 33 each.
                      {0, 200, 200, 33, K | E, 7},
                      {0, 200, 200, 33, K | S | E, 8},
                      {0, 200, 200, 33, K | S | E, 9},
                      // A BlockDuration of 40 shared by 4 frames.
                      {0, 300, 310, 20, K, 10},
                      {0, 310, 320, 20, K, 11},
                      {0, 320, 330, 20, K, 12},
                      {0, 330, 340, 20, K, 13},
                  });
}

// Between tracks the earliest head goes first (ties to the lower track); within a track
// frames keep the file's order. Default durations, SimpleBlock key flags, ReferenceBlock
// and BlockAdditions, and a block before the first one (negative time).
TEST(MatroskaFrames, TracksInterleaveByTimeWithTheirOwnFlags) {
  Opened o("order.mkv");
  ASSERT_NE(o.mf, nullptr);
  ExpectFrames(o, {
                      {0, 0, 0, 12, K | E, 0xA1},
                      {1, 0, 20, 11, K, 0xA0},
                      {1, 20, 40, 14, K, 0xA3},
                      {0, 40, 40, 13, E, 0xA2},
                      {0, -20, -20, 15, K | E, 0xA4},
                      {0, 80, 80, 16, E, 0xA5},
                      {0, 80, 80, 5, (2u << kMkvFrameAdditionShift) | S | E, 0xA6},
                  });
}

// The middle cluster's third block names a track the file does not have: the reader
// finds the block after it, so only that block is lost.
TEST(MatroskaFrames, ADamagedBlockLosesOnlyItsOwnFrames) {
  Opened good("undamaged.mkv"), bad("damaged.mkv");
  ASSERT_NE(good.mf, nullptr);
  ASSERT_NE(bad.mf, nullptr);
  std::vector<Frame> all = ReadAllFrames(good.mf), kept = ReadAllFrames(bad.mf);
  ASSERT_EQ(all.size(), 15u);
  ASSERT_EQ(kept.size(), 14u);
  for (size_t i = 0; i < 14; ++i) {
    const Frame& want = all[i < 7 ? i : i + 1];
    EXPECT_EQ(kept[i].start, want.start) << i;
    EXPECT_EQ(kept[i].pos, want.pos) << i;
    EXPECT_EQ(bad.Bytes(kept[i]), good.Bytes(want)) << i;
  }
  EXPECT_STREQ(mkv_GetLastError(bad.mf), "Invalid track number in Block: 5");
}

TEST(MatroskaFrames, LacingSizesBeyondTheBlockAreRefused) {
  Opened o("badlace.mkv");
  ASSERT_NE(o.mf, nullptr);
  std::vector<Frame> frames = ReadAllFrames(o.mf);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size, 30u);
  EXPECT_EQ(frames[0].start, 990 * kMs);
  EXPECT_EQ(o.Bytes(frames[0]), std::string(30, '\x09'));
  EXPECT_STREQ(mkv_GetLastError(o.mf), "invalid lacing");
}

Frame FirstFrame(MatroskaFile* mf, unsigned track) {
  std::vector<Frame> frames = ReadAllFrames(mf, ~(1u << track), 1);
  return frames.empty() ? Frame{99, -1, -1, 0, 0, 0} : frames[0];
}

// Video key frames at 0 and 500 ms of each second, audio at 50 ms past every 100 ms.
TEST(MatroskaFrames, SeekingWithCuesAndWithAScannedIndex) {
  for (const char* name : {"cues.mkv", "nocues.mkv"}) {
    SCOPED_TRACE(name);
    struct Row {
      int64_t timeMs;
      int flags;
      int64_t videoMs, audioMs;
    } rows[] = {
        {3700, kMkvSeekToPrevKeyFrame, 3500, 3650},
        {3700, 0, 3700, 3750},
        {2200, kMkvSeekToPrevKeyFrame, 2000, 2150},
        {1500, kMkvSeekToPrevKeyFrame, 1500, 1450},
        {1000, 0, 1000, 1050},
        {40, kMkvSeekToPrevKeyFrame, 0, 50},
    };
    for (const Row& r : rows) {
      Opened o(name);
      ASSERT_NE(o.mf, nullptr);
      mkv_Seek(o.mf, r.timeMs * kMs, r.flags);
      std::vector<Frame> frames = ReadAllFrames(o.mf);
      ASSERT_FALSE(frames.empty()) << r.timeMs;
      int64_t video = -1, audio = -1;
      for (const Frame& f : frames) {
        if (f.track == 0 && video < 0) video = f.start;
        if (f.track == 1 && audio < 0) audio = f.start;
      }
      EXPECT_EQ(video, r.videoMs * kMs) << r.timeMs << " flags " << r.flags;
      EXPECT_EQ(audio, r.audioMs * kMs) << r.timeMs << " flags " << r.flags;
      EXPECT_EQ(frames[0].start, std::min(r.videoMs, r.audioMs) * kMs);
    }
  }
}

TEST(MatroskaFrames, SeekToZeroAfterTheEndStartsAgain) {
  Opened o("cues.mkv");
  ASSERT_NE(o.mf, nullptr);
  std::vector<Frame> first = ReadAllFrames(o.mf);
  EXPECT_EQ(first.size(), 80u);
  uint64_t pos;
  EXPECT_EQ(mkv_ReadFrame(o.mf, 0, nullptr, nullptr, nullptr, &pos, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(mkv_GetLowestQTimecode(o.mf), kMkvNoTimecode);
  mkv_Seek(o.mf, 0, 0);
  std::vector<Frame> again = ReadAllFrames(o.mf, 0, 3);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[0].pos, first[0].pos);
  EXPECT_EQ(mkv_GetLowestQTimecode(o.mf), 150 * kMs);  // the queues already hold the next ones
}

TEST(MatroskaFrames, MaskedTracksAreNotQueued) {
  Opened o("cues.mkv");
  ASSERT_NE(o.mf, nullptr);
  mkv_SetTrackMask(o.mf, 1u << 1);
  std::vector<Frame> frames = ReadAllFrames(o.mf);
  EXPECT_EQ(frames.size(), 40u);
  for (const Frame& f : frames) EXPECT_EQ(f.track, 0u);
}

// ---- Real files against ffprobe ----

class RealFiles : public ::testing::TestWithParam<const char*> {};

// Per track, the frames (in the order the parser gives them) equal ffprobe's packets:
// size, key flag, the data (adler32; inflated for compressed tracks) and the time up to
// one constant offset (ffprobe counts from 0, the parser from the first block).
TEST_P(RealFiles, FrameListEqualsFfprobePackets) {
  std::string name = GetParam();
  Opened o(name + ".mkv");
  ASSERT_NE(o.mf, nullptr);
  std::vector<Packet> packets = ReadPackets(name + ".packets");
  ASSERT_GT(packets.size(), 100u);
  std::vector<Frame> frames = ReadAllFrames(o.mf);
  std::map<unsigned, std::vector<Frame>> byTrack;
  std::map<unsigned, std::vector<Packet>> byStream;
  for (const Frame& f : frames) byTrack[f.track].push_back(f);
  for (const Packet& p : packets) byStream[p.stream].push_back(p);
  ASSERT_EQ(mkv_GetNumTracks(o.mf), byStream.size());

  std::map<unsigned, CompressedStream*> inflaters;
  for (unsigned t = 0; t < mkv_GetNumTracks(o.mf); ++t)
    if (mkv_GetTrackInfo(o.mf, t)->Flags & kMkvTrackCompressed) {
      char msg[128];
      inflaters[t] = cs_Create(o.mf, t, msg, sizeof msg);
      ASSERT_NE(inflaters[t], nullptr) << msg;
    }
  bool haveOffset = false;
  int64_t offset = 0;
  for (auto& [track, list] : byTrack) {
    const std::vector<Packet>& want = byStream[track];
    ASSERT_EQ(list.size(), want.size()) << "track " << track;
    for (size_t i = 0; i < list.size(); ++i) {
      const Frame& f = list[i];
      const Packet& p = want[i];
      SCOPED_TRACE("track " + std::to_string(track) + " frame " + std::to_string(i));
      std::string data;
      if (CompressedStream* cs = inflaters.count(track) ? inflaters[track] : nullptr) {
        cs_NextFrame(cs, f.pos, f.size);
        char buf[1000];
        int n;
        while ((n = cs_ReadData(cs, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
        ASSERT_EQ(n, 0) << cs_GetLastError(cs);
      } else {
        data = o.Bytes(f);
        EXPECT_EQ(f.size, p.size);
      }
      EXPECT_EQ(data.size(), p.size);
      EXPECT_EQ(Adler(data), p.adler);
      EXPECT_EQ((f.flags & kMkvFrameKey) != 0, p.key);
      if (p.hasPts && !(f.flags & kMkvFrameUnknownStart)) {
        if (!haveOffset) {
          offset = p.ptsMs * kMs - f.start;
          haveOffset = true;
        }
        EXPECT_LE(std::llabs(p.ptsMs * kMs - f.start - offset), 2 * kMs) << p.ptsMs;  // ffprobe rounds to ms
      }
    }
  }
  for (auto& [t, cs] : inflaters) cs_Destroy(cs);
}

// Seeking to the previous key frame lands on the last video key frame at or before the
// time, as ffprobe lists them.
TEST_P(RealFiles, SeekToPreviousKeyFrameMatchesFfprobe) {
  std::string name = GetParam();
  std::vector<Packet> packets = ReadPackets(name + ".packets");
  Opened o(name + ".mkv");
  ASSERT_NE(o.mf, nullptr);
  // The offset between ffprobe's times and the parser's, from the first video frame.
  Frame first = FirstFrame(o.mf, 0);
  int64_t firstPts = INT64_MAX;
  std::vector<int64_t> keys;
  for (const Packet& p : packets)
    if (p.stream == 0) {
      firstPts = std::min(firstPts, p.ptsMs);
      if (p.key) keys.push_back(p.ptsMs);
    }
  int64_t offset = firstPts * kMs - first.start;
  for (int64_t t : {1300, 2100, 700}) {
    mkv_Seek(o.mf, t * kMs, kMkvSeekToPrevKeyFrame);
    Frame f = FirstFrame(o.mf, 0);
    int64_t want = -1;
    for (int64_t k : keys)
      if (k * kMs - offset <= t * kMs) want = std::max(want, k * kMs - offset);
    EXPECT_TRUE(f.flags & kMkvFrameKey) << t;
    EXPECT_LE(std::llabs(f.start - want), kMs) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Mkv, RealFiles,
                         ::testing::Values("ffmpeg", "simple", "groups", "xiph", "ebml", "fixed", "zlib"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Noise in a real file ----

// Byte ranges [start, end) of mkvinfo's listing of a file: each block, and each cluster's
// head (the cluster's own header and the elements before its first block).
struct Extent {
  uint64_t start, end;
  bool Touches(uint64_t from, uint64_t to) const { return start < to && from < end; }
};
struct Layout {
  std::vector<Extent> blocks, heads;
};

Layout LayoutFromMkvinfo(const std::string& text) {
  struct Line {
    size_t depth;
    bool cluster, block;
    uint64_t at;
  };
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) {
    const size_t plus = s.find('+'), at = s.rfind(" at 0x");
    if (plus == std::string::npos || at == std::string::npos) continue;
    const std::string label = s.substr(plus + 2);
    lines.push_back({plus, label.rfind("Cluster at", 0) == 0,
                     label.rfind("Simple block", 0) == 0 || label.rfind("Block group", 0) == 0,
                     std::stoull(s.substr(at + 6), nullptr, 16)});
  }
  Layout layout;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].block && !lines[i].cluster) continue;
    size_t next = i + 1;  // the next element at the same depth or above; for a cluster, its first block
    while (next < lines.size() && lines[next].depth > lines[i].depth && !(lines[i].cluster && lines[next].block))
      ++next;
    const uint64_t end = next < lines.size() ? lines[next].at : ~uint64_t(0);
    (lines[i].block ? layout.blocks : layout.heads).push_back({lines[i].at, end});
  }
  return layout;
}

// mkvmerge's H.264 and Vorbis (Xiph lacing) with 4 KiB of noise written into its middle:
// the frames of the blocks the noise touched are lost, and those of the rest of a cluster
// whose head it touched (their times are unknown); every other frame comes out as from
// the whole file (track, time, place, size), and nothing else does.
TEST(MatroskaFrames, NoiseLosesOnlyTheBlocksItTouches) {
  const Layout layout = LayoutFromMkvinfo(Fixture("noise.mkvinfo"));
  ASSERT_GT(layout.blocks.size(), 100u);
  ASSERT_GE(layout.heads.size(), 4u);
  const std::string whole = Fixture("noise.mkv");
  Opened clean("noise.mkv");
  ASSERT_NE(clean.mf, nullptr);
  const std::vector<Frame> all = ReadAllFrames(clean.mf);
  auto same = [](const Frame& a, const Frame& b) {
    return a.track == b.track && a.start == b.start && a.pos == b.pos && a.size == b.size;
  };
  for (int n = 0; n < 4; ++n) {
    const std::string name = "noise_" + std::to_string(n) + ".mkv";
    SCOPED_TRACE(name);
    const std::string damaged = Fixture(name);
    ASSERT_EQ(damaged.size(), whole.size());
    uint64_t from = 0, to = whole.size();
    while (from < to && damaged[from] == whole[from]) ++from;
    while (to > from && damaged[to - 1] == whole[to - 1]) --to;
    ASSERT_GT(to - from, 4000u);
    Opened bad(name);
    ASSERT_NE(bad.mf, nullptr);
    const std::vector<Frame> kept = ReadAllFrames(bad.mf);
    size_t spared = 0;
    for (const Frame& f : all) {
      const Extent* block = nullptr;
      const Extent* head = nullptr;
      for (const Extent& e : layout.blocks)
        if (e.start <= f.pos && f.pos < e.end) block = &e;
      for (const Extent& e : layout.heads)
        if (e.start <= f.pos) head = &e;
      ASSERT_TRUE(block && head) << "frame at " << f.pos;
      if (block->Touches(from, to) || (head->Touches(from, to) && f.pos >= to)) continue;
      ++spared;
      EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const Frame& k) { return same(k, f); }))
          << "track " << f.track << " frame at " << f.pos << " (" << f.start / kMs << " ms) lost; noise at " << from
          << "-" << to;
    }
    EXPECT_GT(spared, all.size() / 2);
    for (const Frame& k : kept)
      EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Frame& f) { return same(k, f); }))
          << "track " << k.track << " frame at " << k.pos << " is not the whole file's";
  }
}

TEST(MatroskaFrames, CompressedStreamRefusals) {
  Opened o("order.mkv");
  ASSERT_NE(o.mf, nullptr);
  char msg[64];
  EXPECT_EQ(cs_Create(o.mf, 7, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "No such track.");
  EXPECT_EQ(cs_Create(o.mf, 0, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "Track is not compressed.");
  cs_Destroy(nullptr);
}

}  // namespace
