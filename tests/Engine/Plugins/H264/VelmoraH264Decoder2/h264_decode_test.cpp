// Whole streams through the decoder core, picture by picture against libavcodec's
// decode of the same x264 CAVLC clips: output order (POC) and every sample. The first
// wrong picture and plane are named.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "H264FakeHook.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

using velmora::test::AvDecodeResult;
using velmora::test::AvVideoTrack;

namespace {

struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};

struct CoreRun {
  h264test::FakeHook hook;
  std::unique_ptr<decoder_s, DecoderDeleter> dec{h264_dec_create(0)};
  int errors = 0;
  int pictures = 0;

  CoreRun() {
    hook.keep_planes = true;
    hook.Install(dec.get());
  }

  void Feed(const uint8_t* data, int size, bool annex_b) {
    h264_dec_data(dec.get(), data, size);
    for (int guard = 0; guard < 100000; guard++) {
      const int r = h264_dec_processing(dec.get(), annex_b, 0);
      if (r == H264_PICTURE) pictures++;
      if (r == H264_ERROR) errors++;
      if (r == H264_NEED_DATA || r == H264_ERROR) return;
    }
    ADD_FAILURE() << "processing does not end";
  }
};

// The decoder configuration record's SPS and PPS as length-prefixed units.
std::vector<uint8_t> ParameterSetsOf(const std::vector<uint8_t>& avcc) {
  std::vector<uint8_t> out;
  if (avcc.size() < 7 || avcc[0] != 1) return out;
  size_t p = 5;
  for (int kind = 0; kind < 2; kind++) {
    if (p >= avcc.size()) break;
    int n = kind == 0 ? (avcc[p] & 0x1F) : avcc[p];
    p++;
    while (n-- > 0 && p + 2 <= avcc.size()) {
      const size_t len = size_t(avcc[p]) << 8 | avcc[p + 1];
      p += 2;
      if (p + len > avcc.size()) break;
      const uint32_t l = uint32_t(len);
      out.insert(out.end(), {uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l)});
      out.insert(out.end(), avcc.begin() + long(p), avcc.begin() + long(p + len));
      p += len;
    }
  }
  return out;
}

void CompareClip(const std::string& name) {
  const std::string path = velmora::test::CodecFixturePath(name);
  ASSERT_FALSE(path.empty()) << name;
  AvVideoTrack track;
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track)) << name;
  AvDecodeResult want;
  ASSERT_TRUE(velmora::test::AvDecodeTrack(track, &want, true)) << name;
  const bool annex_b = track.extradata.empty() || track.extradata[0] != 1;
  CoreRun run;
  if (!annex_b) {
    const auto sets = ParameterSetsOf(track.extradata);
    run.Feed(sets.data(), int(sets.size()), false);
  }
  for (const auto& packet : track.packets) run.Feed(packet.data.data(), int(packet.data.size()), annex_b);
  if (annex_b) {
    static const uint8_t end[] = {0, 0, 0, 1, 0x09, 0xF0};  // ends the last unit
    run.Feed(end, int(sizeof end), true);
  }
  h264_FlushDPB(&run.dec->dpb);
  EXPECT_EQ(run.errors, 0) << name;
  const auto& got = run.hook.outputs;
  ASSERT_EQ(got.size(), want.pictures.size()) << name;
  ASSERT_GE(got.size(), 25u) << name;
  EXPECT_EQ(run.pictures, int(got.size())) << name;
  for (size_t i = 0; i < got.size(); i++) {
    const auto& w = want.pictures[i];
    ASSERT_EQ(got[i].y.size(), w.y.size()) << name << " picture " << i;
    if (got[i].y != w.y || got[i].cb != w.u || got[i].cr != w.v) {
      size_t at = 0;
      const char* plane = got[i].y != w.y ? "Y" : got[i].cb != w.u ? "Cb" : "Cr";
      const auto& a = got[i].y != w.y ? got[i].y : got[i].cb != w.u ? got[i].cb : got[i].cr;
      const auto& b = got[i].y != w.y ? w.y : got[i].cb != w.u ? w.u : w.v;
      while (at < a.size() && a[at] == b[at]) at++;
      const int pw = std::string(plane) == "Y" ? w.width : w.width / 2;
      FAIL() << name << ": picture " << i << " (" << w.pictType << ", poc " << got[i].poc << ") differs in " << plane
             << " first at x " << at % size_t(pw) << " y " << at / size_t(pw) << ": " << int(a[at]) << " vs "
             << int(b[at]);
    }
  }
}

}  // namespace

TEST(H264Decode, IntraAndPredictedPicturesMatchLibavcodec) {
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_nodeblock.mp4", "h264_cavlc_baseline.h264",
                                                   "h264_cavlc_aud.h264"}));
  for (const char* name : {"h264_cavlc_nodeblock.mp4", "h264_cavlc_baseline.h264", "h264_cavlc_aud.h264"}) {
    SCOPED_TRACE(name);
    CompareClip(name);
  }
}

TEST(H264Decode, BPicturesMatchLibavcodecInOutputOrder) {
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_main_bf_wb1.mp4"}));
  for (const char* name : {"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_main_bf_wb1.mp4"}) {
    SCOPED_TRACE(name);
    CompareClip(name);
  }
}

TEST(H264Decode, LargeIntra16x16DcLevelsMatchLibavcodec) {
  // 1024 x 768 (64 macroblocks across) with B pictures: the pattern's flat bars lie far
  // from their prediction, so Intra 16x16 DC levels whose scaled values leave 16 bits.
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_main_bf_1024.mp4"}));
  CompareClip("h264_cavlc_main_bf_1024.mp4");
}


// Pictures of several slices are not taken: the picture its first slice began is dropped
// and the core answers H264_ERROR at the second slice, before any picture leaves.
TEST(H264Decode, SeveralSlicesAPictureAreRefusedAtTheSecondSlice) {
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_slices4.h264"}));
  const std::string path = velmora::test::CodecFixturePath("h264_cavlc_slices4.h264");
  AvVideoTrack track;
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
  ASSERT_FALSE(track.packets.empty());
  CoreRun run;
  const auto& first = track.packets[0].data;
  h264_dec_data(run.dec.get(), first.data(), int(first.size()));
  int r = H264_OK;
  for (int guard = 0; guard < 1000 && r != H264_NEED_DATA && r != H264_ERROR; guard++) {
    r = h264_dec_processing(run.dec.get(), 1, 0);
    EXPECT_NE(r, H264_PICTURE);
  }
  EXPECT_EQ(r, H264_ERROR);
  EXPECT_EQ(run.dec->slice_count, 2);
  h264_FlushDPB(&run.dec->dpb);
  EXPECT_TRUE(run.hook.outputs.empty());
}
