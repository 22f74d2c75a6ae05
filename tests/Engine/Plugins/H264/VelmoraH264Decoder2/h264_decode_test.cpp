// Whole streams through the decoder core, picture by picture against libavcodec's
// decode of the same x264 CAVLC clips: output order (POC) and every sample. The first
// wrong picture and plane are named. Pictures the core refuses (several slices) and
// what is predicted from them never come out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "H264BitWriter.h"
#include "H264FakeHook.h"
#include "H264ParameterSets.h"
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

  // Every unit of the data, also those behind a refused one (a feed holds far fewer than
  // 1000). Pictures lent a buffer get the tag (in a byte stream a unit completed by this
  // data began with the data before).
  void Feed(const uint8_t* data, int size, bool annex_b, int tag = 0) {
    h264_dec_data(dec.get(), data, size);
    for (int guard = 0; guard < 1000; guard++) {
      if (!(annex_b && dec->nal_partial)) hook.tag = tag;
      const int r = h264_dec_processing(dec.get(), annex_b, 0);
      if (r == H264_PICTURE) pictures++;
      if (r == H264_ERROR) errors++;
      if (r == H264_NEED_DATA) return;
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

// Where a picture of ours differs from libavcodec's ("" when it does not): the plane and
// the first sample.
std::string Difference(const h264test::FakeHook::Output& got, const velmora::test::AvPicture& w) {
  if (got.y.size() != w.y.size()) return "size differs";
  if (got.y == w.y && got.cb == w.u && got.cr == w.v) return "";
  size_t at = 0;
  const char* plane = got.y != w.y ? "Y" : got.cb != w.u ? "Cb" : "Cr";
  const auto& a = got.y != w.y ? got.y : got.cb != w.u ? got.cb : got.cr;
  const auto& b = got.y != w.y ? w.y : got.cb != w.u ? w.u : w.v;
  while (at < a.size() && a[at] == b[at]) at++;
  const int pw = std::string(plane) == "Y" ? w.width : w.width / 2;
  return std::string("(") + w.pictType + ", poc " + std::to_string(got.poc) + ") differs in " + plane +
         " first at x " + std::to_string(at % size_t(pw)) + " y " + std::to_string(at / size_t(pw)) + ": " +
         std::to_string(int(a[at])) + " vs " + std::to_string(int(b[at]));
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
    const std::string difference = Difference(got[i], want.pictures[i]);
    ASSERT_EQ(difference, "") << name << ": picture " << i;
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

// The same clip encoded with one and with four slices a picture, access units spliced
// (tools/make_codec_fixtures.py): the IDR picture 12 and the P picture 30 have four
// slices, the others one. Each refused picture answers one error (its other slices are
// passed over), the pictures predicted from it (13-23, 31-35) never come out, decoding
// starts again at the IDR pictures 24 and 36, and every picture that comes out is
// libavcodec's picture of the same place. Fed in whole access units of the byte stream.
TEST(H264Decode, NothingPredictedFromARefusedPictureComesOut) {
  const std::string name = "h264_cavlc_mixed_slices.h264";
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({name}));
  AvVideoTrack track;
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(velmora::test::CodecFixturePath(name), &track));
  AvDecodeResult want;
  ASSERT_TRUE(velmora::test::AvDecodeTrack(track, &want, true));
  ASSERT_EQ(track.packets.size(), 48u);
  ASSERT_EQ(want.pictures.size(), 48u);
  CoreRun run;
  for (size_t i = 0; i < track.packets.size(); i++)
    run.Feed(track.packets[i].data.data(), int(track.packets[i].data.size()), true, int(i));
  static const uint8_t end[] = {0, 0, 0, 1, 0x09, 0xF0};
  run.Feed(end, int(sizeof end), true, 48);
  h264_FlushDPB(&run.dec->dpb);
  EXPECT_EQ(run.errors, 2);
  std::vector<int> expected;
  for (int i = 0; i < 48; i++)
    if (i < 12 || (i >= 24 && i < 30) || i >= 36) expected.push_back(i);
  std::vector<int> places;
  for (const auto& o : run.hook.outputs) places.push_back(o.tag);
  ASSERT_EQ(places, expected);
  for (const auto& o : run.hook.outputs)
    EXPECT_EQ(Difference(o, want.pictures[size_t(o.tag)]), "") << "picture " << o.tag;
}

namespace {

// A crafted stream of 3x1 macroblocks: I pictures of I_PCM macroblocks whose samples all
// hold a seed, P pictures whose macroblocks are all skipped (copies of their reference).
// A picture is made of slices that begin at the given macroblocks.
struct CraftedPicture {
  char type;  // 'I' or 'P'
  bool idr;
  int ref_idc;
  int frame_num;
  int lsb;
  std::vector<int> first_mbs;
};

std::vector<std::vector<uint8_t>> CraftedSlices(const CraftedPicture& p, int seed) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < p.first_mbs.size(); k++) {
    const int first = p.first_mbs[k];
    const int count = (k + 1 < p.first_mbs.size() ? p.first_mbs[k + 1] : 3) - first;
    h264test::BitWriter w;
    w.ue(uint64_t(first));
    w.ue(p.type == 'I' ? 7 : 5);
    w.ue(0);  // pic_parameter_set_id
    w.u(4, uint64_t(p.frame_num));
    if (p.idr) w.ue(0);  // idr_pic_id
    w.u(6, uint64_t(p.lsb));
    if (p.type == 'P') {
      w.u(1, 0);  // num_ref_idx_active_override_flag
      w.u(1, 0);  // ref_pic_list_reordering_flag_l0
    }
    if (p.ref_idc && p.idr) {
      w.u(1, 0);  // no_output_of_prior_pics_flag
      w.u(1, 0);  // long_term_reference_flag
    } else if (p.ref_idc) {
      w.u(1, 0);  // adaptive_ref_pic_marking_mode_flag
    }
    w.se(0);  // slice_qp_delta
    w.ue(1);  // deblocking off
    if (p.type == 'P') {
      w.ue(uint64_t(count));  // mb_skip_run
    } else {
      for (int m = 0; m < count; m++) {
        w.ue(25);  // I_PCM
        w.align_zero();
        for (int i = 0; i < 384; i++) w.u(8, uint64_t(seed));
      }
    }
    w.trailing();
    out.push_back(h264test::Nal(p.ref_idc, p.idr ? 5 : 1, w.bytes()));
  }
  return out;
}

}  // namespace

// Which pictures a refusal costs: a refused non-reference picture only itself; a refused
// reference picture every picture up to the next IDR picture (a parameter set or an
// intra picture that is no IDR picture does not end the wait), an IDR picture of several
// slices included; a new segment forgets the refusal. One error per refused picture.
TEST(H264Decode, ARefusedPictureCostsWhatMayBePredictedFromIt) {
  h264test::SpsFields sps_fields;
  sps_fields.w_mbs = 3;
  sps_fields.h_mbs = 1;
  const std::vector<uint8_t> sps = h264test::MakeSps(sps_fields);
  const std::vector<uint8_t> pps = h264test::MakePps(h264test::PpsFields());
  const std::vector<int> one = {0}, three = {0, 1, 2};
  // Pictures in decoding order; -1 stands for a new segment, -2 for the parameter sets.
  struct Step {
    int what;  // -1, -2 or 0 (a picture)
    CraftedPicture picture;
  };
  const Step steps[] = {
      {-2, {}},
      {0, {'I', true, 3, 0, 0, one}},         // 0 out
      {0, {'P', false, 2, 1, 2, one}},        // 1 out
      {0, {'P', false, 0, 2, 4, {0, 2}}},     // 2 refused, non-reference
      {0, {'P', false, 2, 2, 6, one}},        // 3 out: it cannot use 2
      {0, {'I', false, 2, 3, 8, three}},      // 4 refused, reference
      {-2, {}},
      {0, {'P', false, 2, 4, 10, one}},       // 5 predicted from 4
      {0, {'I', false, 2, 5, 12, one}},       // 6 no IDR picture
      {0, {'I', true, 3, 0, 0, three}},       // 7 refused IDR picture
      {0, {'P', false, 2, 1, 2, one}},        // 8 predicted from 7
      {0, {'I', true, 3, 0, 0, one}},         // 9 out
      {0, {'P', false, 2, 1, 2, one}},        // 10 out
      {0, {'P', false, 2, 2, 4, {0, 1}}},     // 11 refused, reference
      {-1, {}},
      {-2, {}},
      {0, {'I', false, 2, 3, 6, one}},        // 12 out: the new segment forgot 11
      {0, {'P', false, 2, 4, 8, one}},        // 13 out
  };
  CoreRun run;
  int place = 0;
  for (const Step& step : steps) {
    if (step.what == -1) {
      h264_new_segment(run.dec.get(), 0);
      continue;
    }
    std::vector<std::vector<uint8_t>> units = {sps, pps};
    if (step.what == 0) units = CraftedSlices(step.picture, 10 * (place + 1));
    for (const auto& unit : units) {
      const std::vector<uint8_t> sample = h264test::LengthPrefixed({unit});
      run.Feed(sample.data(), int(sample.size()), false, place);
    }
    if (step.what == 0) place++;
  }
  h264_FlushDPB(&run.dec->dpb);
  EXPECT_EQ(run.errors, 4);
  std::vector<int> places;
  for (const auto& o : run.hook.outputs) places.push_back(o.tag);
  EXPECT_EQ(places, (std::vector<int>{0, 1, 3, 9, 10, 12, 13}));
  // The P pictures copy the picture they were predicted from.
  std::vector<int> samples;
  for (const auto& o : run.hook.outputs) samples.push_back(o.y.empty() ? -1 : o.y[0]);
  EXPECT_EQ(samples, (std::vector<int>{10, 10, 10, 100, 100, 130, 130}));
}
