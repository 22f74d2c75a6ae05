// The conformance streams through the decoder core: every output frame's MD5 (visible
// planes, cropped) against the published list, so a failure names the first wrong frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "H264FakeHook.h"
#include "tests/support/TestData.h"

namespace fs = std::filesystem;

namespace {

struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};

// The parts are hashed one after another as a single message, so their order matters: the caller
// passes Y, Cb, Cr. The hex digits are lower case and compared as text, so the lists must use
// lower case too.
std::string Md5Hex(const std::vector<const std::vector<uint8_t>*>& parts) {
  struct AVMD5* ctx = av_md5_alloc();
  av_md5_init(ctx);
  for (const auto* p : parts) av_md5_update(ctx, p->data(), p->size());
  uint8_t digest[16];
  av_md5_final(ctx, digest);
  av_free(ctx);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32].
  for (int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Expects a tightly packed plane whose row stride is width. Nothing is clamped, so the rectangle
// must lie inside the plane.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& plane, int width, int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  for (int r = y; r < y + h; r++) out.insert(out.end(), plane.begin() + r * width + x, plane.begin() + r * width + x + w);
  return out;
}

// Lines that do not start with a number and a word are skipped. The number is only parsed, so line
// order must be output order. An unreadable file gives an empty list, which CheckStream fails on.
std::vector<std::string> ReadMd5s(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    int index;
    std::string md5;
    if (ls >> index >> md5) out.push_back(md5);
  }
  return out;
}

void CheckStream(const fs::path& stream) {
  const std::string name = stream.filename().string();
  const auto want = ReadMd5s(fs::path(stream).replace_extension(".md5"));
  ASSERT_FALSE(want.empty()) << name;
  const std::string bytes = velmora::test::ReadFileBytes(stream.string());
  ASSERT_FALSE(bytes.empty()) << name;
  // Declared before the decoder so that it is destroyed after it: closing the decoder still
  // releases buffers through the hook.
  h264test::FakeHook hook;
  hook.keep_planes = true;
  std::unique_ptr<decoder_s, DecoderDeleter> dec(h264_dec_create(0));
  hook.Install(dec.get());
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  data.insert(data.end(), {0, 0, 0, 1, 0x09, 0xF0});  // ends the last unit
  // Fed in pieces of odd sizes, as samples of a byte stream arrive.
  for (size_t at = 0; at < data.size(); at += 4093) {
    const size_t n = std::min<size_t>(4093, data.size() - at);
    h264_dec_data(dec.get(), data.data() + at, int(n));
    // One piece may complete several units or none, so processing repeats until the core asks for
    // more data.
    for (;;) {
      const int r = h264_dec_processing(dec.get(), 1, 0);
      ASSERT_NE(r, H264_ERROR) << name;
      if (r == H264_NEED_DATA) break;
    }
  }
  // Pushes out the pictures still waiting for their turn; without it the count below would fall
  // short.
  h264_FlushDPB(&dec->dpb);
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  ASSERT_NE(sps, nullptr);
  const int W = dec->width, H = dec->height;
  // Crop offsets count in steps of two luma samples (4:2:0 frames). With height 1088 and a bottom
  // offset of 4, cb is 8, h is 1080 and the chroma height 540. The final size and cropping apply
  // to all frames, so a stream must not change them midway.
  const int cl = 2 * sps->frame_crop_left_offset, cr = 2 * sps->frame_crop_right_offset;
  const int ct = 2 * sps->frame_crop_top_offset, cb = 2 * sps->frame_crop_bottom_offset;
  const int w = W - cl - cr, h = H - ct - cb;
  ASSERT_EQ(hook.outputs.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); i++) {
    const auto& o = hook.outputs[i];
    const auto y = Crop(o.y, W, cl, ct, w, h);
    const auto u = Crop(o.cb, W / 2, cl / 2, ct / 2, w / 2, h / 2);
    const auto v = Crop(o.cr, W / 2, cl / 2, ct / 2, w / 2, h / 2);
    ASSERT_EQ(Md5Hex({&y, &u, &v}), want[i]) << name << ": frame " << i << " (poc " << o.poc << ")";
  }
}

std::vector<fs::path> Streams() {
  std::vector<fs::path> out;
  std::vector<fs::path> folders = {velmora::test::SourceTreePath("tests/data/h264/conformance")};
  if (const char* extra = std::getenv("VELMORA_H264_CONFORMANCE")) folders.emplace_back(extra);
  for (const auto& folder : folders) {
    // With the error code, a folder that cannot be opened yields no entries instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".264" && fs::exists(fs::path(e.path()).replace_extension(".md5")))
        out.push_back(e.path());
  }
  // Directory order is unspecified; sorting keeps runs comparable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(H264Conformance, EveryFrameMatchesItsPublishedChecksum) {
  const auto streams = Streams();
  // Keeps the test from passing when the stream folder is missing or incomplete.
  ASSERT_GE(streams.size(), 9u);
  for (const auto& s : streams) {
    SCOPED_TRACE(s.filename().string());
    // A fatal assertion in CheckStream leaves only that function, so the remaining streams are
    // still checked.
    CheckStream(s);
  }
}
