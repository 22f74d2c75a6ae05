// NAL units from both input forms: units split across samples at every byte position,
// the 00 00 01 >= 0xB0 rule, the PES skip, container lengths, and units too long for the
// decoder's buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "H264BitWriter.h"

using h264test::AnnexB;
using h264test::LengthPrefixed;
using Bytes = std::vector<uint8_t>;

namespace {

struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};
using Decoder = std::unique_ptr<decoder_s, DecoderDeleter>;

struct Reader {
  Decoder dec{h264_dec_create(0)};
  std::vector<Bytes> units;
  int dropped = 0;
  int bad = 0;

  // Reads every unit of one sample the way the decoder's processing loop does.
  void Feed(const Bytes& sample, bool annex_b) {
    h264_dec_data(dec.get(), sample.data(), int(sample.size()));
    for (;;) {
      const int r = annex_b ? h264_get_nalu_annex_b(dec.get()) : h264_get_nalu_container(dec.get());
      if (r == H264_UNIT_DROPPED) {
        dropped++;
      } else if (r == H264_BAD_LENGTH) {
        bad++;
        return;
      } else if (r != 0) {
        return;
      } else {
        Bytes u(dec->nal_buf, dec->nal_buf + dec->nal_len);
        while (!u.empty() && u.back() == 0) u.pop_back();  // start-code zeros stored behind it
        units.push_back(u);
        for (int i = 0; i < H264_NAL_SLACK; i++) EXPECT_EQ(dec->nal_buf[dec->nal_len + i], 0);
      }
      dec->data_cur += dec->nal_consumed;
      dec->nal_consumed = 0;
    }
  }
};

// Units as sent (emulation prevention inside), and as the decoder must see them.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0x00, 0x00, 0x03, 0x01, 0x8C};
const Bytes kSpsRbsp = {0x67, 0x42, 0xC0, 0x1E, 0x00, 0x00, 0x01, 0x8C};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSlice = {0x65, 0x88, 0x00, 0x00, 0x01, 0xB5, 0x20, 0x00, 0x00, 0x03, 0x00, 0x40};  // holds 00 00 01 B5
const Bytes kSliceRbsp = {0x65, 0x88, 0x00, 0x00, 0x01, 0xB5, 0x20, 0x00, 0x00, 0x00, 0x40};
const Bytes kAud = {0x09, 0xF0};

}  // namespace

TEST(H264Nal, AnnexBSplitAtEveryBytePosition) {
  for (bool four : {true, false}) {
    Bytes stream = AnnexB({kAud, kSps, kPps, kSlice, kSlice}, four);
    stream.insert(stream.end(), {0, 0, 0, 1});  // the last unit ends at a start code
    const std::vector<Bytes> want = {kAud, kSpsRbsp, kPps, kSliceRbsp, kSliceRbsp};
    for (size_t a = 0; a <= stream.size(); a++) {
      for (size_t b = a; b <= stream.size(); b += (a % 3) + 1) {
        Reader r;
        r.Feed(Bytes(stream.begin(), stream.begin() + a), true);
        r.Feed(Bytes(stream.begin() + a, stream.begin() + b), true);
        r.Feed(Bytes(stream.begin() + b, stream.end()), true);
        // Before its first start code is found, a sample shorter than 5 bytes is not
        // kept, so a split there may lose the first units; from 5 bytes on nothing is lost.
        const auto& got = r.units;
        if (a < 5) {
          ASSERT_LE(got.size(), want.size());
          ASSERT_GE(got.size(), want.size() - 2);
          EXPECT_EQ(got, std::vector<Bytes>(want.end() - got.size(), want.end())) << a << " " << b;
        } else {
          ASSERT_EQ(got, want) << "split " << a << "/" << b << " four=" << four;
        }
      }
    }
  }
}

TEST(H264Nal, AnnexBStartCodeRules) {
  // Inside a unit 00 00 01 before a byte >= 0xB0 is no start code.
  Bytes s = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x10, 0, 0, 1, 0xB6, 0x20, 0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x09};
  Reader r;
  r.Feed(s, true);
  ASSERT_EQ(r.units.size(), 3u);
  EXPECT_EQ(r.units[0], (Bytes{0x09, 0xF0}));
  EXPECT_EQ(r.units[1], (Bytes{0x06, 0x10, 0, 0, 1, 0xB6, 0x20}));
  EXPECT_EQ(r.units[2], (Bytes{0x09, 0x10}));
  // 00 00 00 01 always is one, whatever follows (here a unit with the forbidden bit set).
  Reader four;
  four.Feed({0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0xB6, 0x20, 0, 0, 1, 0x09}, true);
  EXPECT_EQ(four.units, (std::vector<Bytes>{kAud}));
  EXPECT_EQ(four.dec->wait_for_sync, 1);
}

TEST(H264Nal, AnnexBResyncSkipsAnMpegPesHeader) {
  // 00 00 01 E0 and a PES header: the unit starts 11 bytes after the first zero.
  Bytes s = {0x12, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x02, 0x21, 0x00};
  s.insert(s.end(), kPps.begin(), kPps.end());
  s.insert(s.end(), {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x09});
  Reader r;
  r.Feed(s, true);
  ASSERT_EQ(r.units.size(), 2u);
  EXPECT_EQ(r.units[0], kPps);
  EXPECT_EQ(r.units[1], kAud);
}

TEST(H264Nal, AnnexBForbiddenBitAndEmptyUnits) {
  Reader r;
  r.Feed({0, 0, 1, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x89, 0x00, 0, 0, 1, 0x09}, true);
  ASSERT_EQ(r.units.size(), 1u);  // the empty unit is passed over
  EXPECT_EQ(r.units[0], kAud);
  EXPECT_EQ(r.dec->wait_for_sync, 1);  // 0x89: forbidden bit set
}

TEST(H264Nal, ContainerLengthsAndStartCodes) {
  Reader r;
  Bytes s = LengthPrefixed({kSps, kPps});
  s.insert(s.end(), {0, 0, 0, 0});  // a length of 0 carries no unit
  const Bytes tail = LengthPrefixed({kAud});
  s.insert(s.end(), tail.begin(), tail.end());
  r.Feed(s, false);
  EXPECT_EQ(r.units, (std::vector<Bytes>{kSpsRbsp, kPps, kAud}));

  // Start codes where a length is expected: the unit runs to the next 00 00 01.
  Reader sc;
  sc.Feed(AnnexB({kPps, kSps, kAud}), false);
  EXPECT_EQ(sc.units, (std::vector<Bytes>{kPps, kSpsRbsp, kAud}));

  // A length beyond the data takes what is there; the top bit set discards the sample.
  Reader longer;
  longer.Feed({0, 0, 0, 9, 0x09, 0xF0}, false);
  EXPECT_EQ(longer.units, (std::vector<Bytes>{kAud}));
  Reader bad;
  bad.Feed({0x80, 0, 0, 2, 0x09, 0xF0}, false);
  EXPECT_TRUE(bad.units.empty());
  EXPECT_EQ(bad.bad, 1);
}

TEST(H264Nal, UnitsLongerThanTheBufferAreDroppedWhole) {
  Bytes big(H264_NAL_BUF_SIZE - H264_NAL_SLACK + 1, 0x55);
  big[0] = 0x65;
  Bytes fits(H264_NAL_BUF_SIZE - H264_NAL_SLACK, 0x55);
  fits[0] = 0x65;
  {
    Reader r;
    Bytes s = AnnexB({big, kAud, fits, kAud});
    s.insert(s.end(), {0, 0, 1, 0x09});
    // Fed in pieces, as samples arrive.
    for (size_t at = 0; at < s.size(); at += 40000)
      r.Feed(Bytes(s.begin() + at, s.begin() + std::min(s.size(), at + 40000)), true);
    EXPECT_EQ(r.dropped, 1);
    ASSERT_EQ(r.units.size(), 3u);
    EXPECT_EQ(r.units[0], kAud);
    EXPECT_EQ(r.units[1], fits);
  }
  {
    Reader r;
    r.Feed(LengthPrefixed({big, kAud, fits}), false);
    EXPECT_EQ(r.dropped, 1);
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_EQ(r.units[0], kAud);
    EXPECT_EQ(r.units[1], fits);
  }
}
