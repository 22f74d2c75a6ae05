// The engine's own H.264 decoder on x264 CAVLC clips against libavcodec's pictures, frame
// by frame in output order: intra only without deblocking, B pictures (spatial and
// temporal direct, implicit weights, B-pyramid), a picture one macroblock wide; each
// with the fast kernel sets and with the plain ones. The first differing picture is
// named with its PSNR. Damaged clips must decode without a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_filter.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_intra_pred.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mc.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using velmora::test::AvDecodeResult;
using velmora::test::AvPicture;
using velmora::test::AvVideoTrack;

struct SPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
};

// Lends picture buffers with the margins the decoder asks for and copies out every
// picture it outputs.
struct SHost {
  std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
  std::vector<SPicture> out;
  int lent = 0;

  static int Hook(void* ctx, int command, Sh264_HookData* d) {
    SHost* host = static_cast<SHost*>(ctx);
    switch (command) {
      case h264_hook_get_buffer: {
        const int py = d->width + 64, pc = py / 2;
        const int lumaRows = d->height + 64, chromaRows = d->height / 2 + 32;
        auto buf = std::make_unique<std::vector<uint8_t>>(size_t(py) * lumaRows + 2 * size_t(pc) * chromaRows + 64, 0);
        d->buffer = buf->data();
        d->buffer_object = buf.get();
        d->pitch_y = py;
        d->pitch_c = pc;
        d->offset_y = 32 * py + 32;
        d->offset_cb = py * lumaRows + 16 * pc + 16;
        d->offset_cr = py * lumaRows + pc * chromaRows + 16 * pc + 16;
        d->size = int(buf->size()) - d->offset_y;
        host->buffers.push_back(std::move(buf));
        ++host->lent;
        return 0;
      }
      case h264_hook_frame_ready: {
        SPicture p;
        p.width = d->width, p.height = d->height;
        for (int r = 0; r < d->height; ++r)
          p.y.insert(p.y.end(), d->buffer + d->offset_y + r * d->pitch_y, d->buffer + d->offset_y + r * d->pitch_y + d->width);
        for (int r = 0; r < d->height / 2; ++r) {
          p.u.insert(p.u.end(), d->buffer + d->offset_cb + r * d->pitch_c, d->buffer + d->offset_cb + r * d->pitch_c + d->width / 2);
          p.v.insert(p.v.end(), d->buffer + d->offset_cr + r * d->pitch_c, d->buffer + d->offset_cr + r * d->pitch_c + d->width / 2);
        }
        host->out.push_back(std::move(p));
        return 0;
      }
      default:
        --host->lent;
        return 0;
    }
  }
};

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// Selects the plain kernel sets for its lifetime.
struct SPlainKernels {
  SPlainKernels() {
    H264SetIntraFunctions(&kH264IntraPlain);
    H264SetIdctFunctions(&kH264IdctPlain);
    H264SetMcFunctions(&kH264McPlain);
    H264SetDeblockFunctions(&kH264DeblockPlain);
  }
  ~SPlainKernels() {
    H264SetIntraFunctions(nullptr);
    H264SetIdctFunctions(nullptr);
    H264SetMcFunctions(nullptr);
    H264SetDeblockFunctions(nullptr);
  }
};

// Decodes a fixture with the own decoder (Annex B units, one packet at a time, then a
// flush) and with libavcodec; the pictures must be equal.
void CompareClipOnce(const std::string& name) {
  const std::string path = velmora::test::CodecFixturePath(name);
  ASSERT_FALSE(path.empty()) << "fixture missing";
  AvVideoTrack track;
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
  std::vector<std::vector<uint8_t>> units;
  if (name.size() > 4 && name.substr(name.size() - 4) == ".mp4") {
    ASSERT_TRUE(velmora::test::AvMp4ToAnnexB(track, &units));
  } else {
    for (const auto& p : track.packets) units.push_back(p.data);
  }
  AvDecodeResult reference;
  ASSERT_TRUE(velmora::test::AvDecodeTrack(track, &reference, true));

  SHost host;
  decoder_s* dec = h264_dec_create(0);
  ASSERT_NE(dec, nullptr);
  h264_dec_set_hook(dec, &host, SHost::Hook);
  units.push_back({0, 0, 0, 1, 0x09, 0xF0});  // an access unit delimiter ends the last unit
  for (const auto& unit : units) {
    h264_dec_data(dec, unit.data(), int(unit.size()));
    for (int guard = 0; guard < 10000; ++guard) {
      const int r = h264_dec_processing(dec, 1, 0);
      if (r == H264_NEED_DATA || r == H264_ERROR) break;
    }
  }
  h264_new_segment(dec, 1);
  h264_dec_close(dec);
  EXPECT_EQ(host.lent, 0) << "every lent buffer is given back";

  ASSERT_EQ(host.out.size(), reference.pictures.size());
  for (size_t i = 0; i < host.out.size(); ++i) {
    const SPicture& got = host.out[i];
    const AvPicture& want = reference.pictures[i];
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    const double psnr[3] = {Psnr(got.y, want.y), Psnr(got.u, want.u), Psnr(got.v, want.v)};
    ASSERT_TRUE(got.y == want.y && got.u == want.u && got.v == want.v)
        << "picture " << i << " (" << want.pictType << ") differs: PSNR Y " << psnr[0] << " U " << psnr[1]
        << " V " << psnr[2];
  }
}

void ComparePlain(const std::string& name) {
  SPlainKernels plain;
  SCOPED_TRACE(name + ", plain kernels");
  CompareClipOnce(name);
}

// With the fast kernel sets, then with the plain ones.
void CompareClip(const std::string& name) {
  {
    SCOPED_TRACE(name + ", fast kernels");
    CompareClipOnce(name);
  }
  ComparePlain(name);
}

TEST(H264OwnDecoderClips, IntraOnlyWithoutDeblocking) {
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_intra_nodeblock.mp4"}));
  CompareClip("h264_cavlc_intra_nodeblock.mp4");
}

TEST(H264OwnDecoderClips, OneMacroblockWide) {
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({"h264_cavlc_narrow.h264"}));
  CompareClip("h264_cavlc_narrow.h264");
}

TEST(H264OwnDecoderClips, BPictures) {
  const std::vector<std::string> names = {"h264_cavlc_main_bf_nodeblock.mp4", "h264_cavlc_main_temporal.mp4",
                                          "h264_cavlc_main_pyramid.mp4"};
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures(names));
  CompareClip(names[0]);  // spatial direct, deblocking off
  CompareClip(names[1]);  // temporal direct
  CompareClip(names[2]);  // B pictures used as references, implicit weights
}

// The clips the decoder's own tests decode with the fast kernels, once more with the
// plain ones.
TEST(H264OwnDecoderClips, PlainKernelsOnTheOtherClips) {
  const std::vector<std::string> names = {"h264_cavlc_nodeblock.mp4", "h264_cavlc_baseline.h264",
                                          "h264_cavlc_aud.h264", "h264_cavlc_main_bf_wb0.mp4",
                                          "h264_cavlc_main_bf_wb1.mp4"};
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures(names));
  for (const std::string& name : names) ComparePlain(name);
}

// Damaged streams: bytes of the clips' slice data overwritten at random places. The
// decoder may drop or conceal pictures but must stay inside its buffers (ASan, UBSan)
// and give every lent buffer back.
TEST(H264OwnDecoderClips, DamagedStreamsStayInBounds) {
  const char* names[] = {"h264_cavlc_intra_nodeblock.mp4", "h264_cavlc_baseline.h264", "h264_cavlc_main_pyramid.mp4",
                         "h264_cavlc_main_temporal.mp4"};
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures({names[0], names[1], names[2], names[3]}));
  std::mt19937 rng(53);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    AvVideoTrack track;
    ASSERT_TRUE(velmora::test::AvReadVideoTrack(velmora::test::CodecFixturePath(name), &track));
    std::vector<std::vector<uint8_t>> units;
    if (std::string(name).find(".mp4") != std::string::npos) {
      ASSERT_TRUE(velmora::test::AvMp4ToAnnexB(track, &units));
    } else {
      for (const auto& p : track.packets) units.push_back(p.data);
    }
    for (int round = 0; round < 40; ++round) {
      SHost host;
      decoder_s* dec = h264_dec_create(0);
      ASSERT_NE(dec, nullptr);
      h264_dec_set_hook(dec, &host, SHost::Hook);
      for (size_t u = 0; u <= units.size(); ++u) {
        std::vector<uint8_t> data = u < units.size() ? units[u] : std::vector<uint8_t>{0, 0, 0, 1, 0x09, 0xF0};
        // Leave the parameter sets and the first bytes of each packet (its start code and
        // slice header) alone most of the time, so the damage reaches the macroblocks.
        if (u < units.size() && data.size() > 40) {
          const int hits = 1 + int(rng() % 4);
          for (int h = 0; h < hits; ++h) data[20 + rng() % (data.size() - 20)] = uint8_t(rng());
        }
        h264_dec_data(dec, data.data(), int(data.size()));
        for (int guard = 0; guard < 10000; ++guard) {
          const int r = h264_dec_processing(dec, 1, 0);
          if (r == H264_NEED_DATA || r == H264_ERROR) break;
        }
      }
      h264_new_segment(dec, 1);
      h264_dec_close(dec);
      ASSERT_EQ(host.lent, 0) << "round " << round;
    }
  }
}

}  // namespace
