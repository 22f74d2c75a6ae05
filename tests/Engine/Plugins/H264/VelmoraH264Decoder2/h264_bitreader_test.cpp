// The decoder core's bit reader: Exp-Golomb codes against a bit writer, the short-code
// table, zeros past the payload, and the stop-bit arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_bitreader.h"
#include "H264BitWriter.h"

using h264test::BitWriter;

namespace {

std::vector<uint8_t> Padded(const BitWriter& w) {
  std::vector<uint8_t> v = w.bytes();
  v.resize(v.size() + 8, 0);
  return v;
}

}  // namespace

TEST(H264BitReader, ShortCodeTableMatchesExpGolomb) {
  for (int i = 0; i < 128; i++) {
    const uint8_t e = h264_tbUE7[i];
    int zeros = 0;
    while (zeros < 7 && !(i & (0x40 >> zeros))) zeros++;
    if (zeros >= 4) {
      EXPECT_EQ(e, 0) << i;
      continue;
    }
    const int len = 2 * zeros + 1;
    EXPECT_EQ(e >> 4, len) << i;
    EXPECT_EQ(e & 15, (1 << zeros) - 1 + ((i >> (7 - len)) & ((1 << zeros) - 1))) << i;
  }
}

TEST(H264BitReader, ExpGolombUpTo31LeadingZerosInterleavedWithFixedFields) {
  // Every value up to 11 leading zeros (0..4094), then a few long ones, each between
  // odd-sized fixed fields so that codes cross cache refills at every alignment.
  std::vector<uint32_t> values;
  for (uint32_t v = 0; v <= 4094; v++) values.push_back(v);
  for (uint32_t v : {4095u, 65534u, 65535u, 1u << 20, (1u << 31) - 2, 0xFFFFFFFEu}) values.push_back(v);
  BitWriter w;
  for (size_t i = 0; i < values.size(); i++) {
    w.ue(values[i]);
    w.u(int(i % 16) + 1, i & ((1u << (i % 16 + 1)) - 1));
    w.se(int64_t(i % 7) - 3);
    w.u(1, 1);
  }
  w.trailing();
  const auto buf = Padded(w);
  SBitReader br;
  h264_brInit(&br, buf.data(), int(w.bytes().size() * 8));
  for (size_t i = 0; i < values.size(); i++) {
    ASSERT_EQ(h264_brUE_v(&br), values[i]) << i;
    ASSERT_EQ(h264_brU_v(&br, int(i % 16) + 1), i & ((1u << (i % 16 + 1)) - 1)) << i;
    ASSERT_EQ(h264_brSE_v(&br), int(i % 7) - 3) << i;
    ASSERT_EQ(h264_brTE_v(&br, 1), 0u) << i;  // te with range 1 inverts the bit
  }
  EXPECT_EQ(h264_more_rbsp_data_headers(&br), 0);
  EXPECT_EQ(h264_more_rbsp_data(&br), 0);
}

TEST(H264BitReader, SignedAndTruncatedCodes) {
  struct Case {
    uint32_t code;
    int32_t se;
  } cases[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {4093, 2047}, {4094, -2047}};
  for (const auto& c : cases) {
    BitWriter w;
    w.ue(c.code);
    w.ue(c.code);
    w.trailing();
    const auto buf = Padded(w);
    SBitReader br;
    h264_brInit(&br, buf.data(), int(w.bytes().size() * 8));
    EXPECT_EQ(h264_brSE_mv(&br), c.se) << c.code;
    EXPECT_EQ(h264_brTE_v(&br, 0), c.code) << c.code;
  }
}

TEST(H264BitReader, ReadsZerosPastThePayloadWhateverFollowsIt) {
  // Two payload bytes followed by bytes of another unit: the reader never sees them.
  const uint8_t data[] = {0xA5, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  SBitReader br;
  h264_brInit(&br, data, 16);
  EXPECT_EQ(br.end_bit, 9);  // 0x80: seven zero bits below the stop bit
  EXPECT_EQ(h264_brU_v(&br, 8), 0xA5u);
  EXPECT_EQ(h264_more_rbsp_data_headers(&br), 0);
  EXPECT_EQ(h264_brU_v(&br, 1), 1u);
  for (int i = 0; i < 100; i++) ASSERT_EQ(h264_brU_v(&br, 16), 0u);
  EXPECT_EQ(h264_brUE_v(&br), H264_UE_INVALID);  // an endless run of zeros
  EXPECT_LT(h264_more_rbsp_data_headers(&br), 0);
}

TEST(H264BitReader, EndBitAndPayloadLength) {
  struct Case {
    std::vector<uint8_t> unit;
    int sodb;  // index of the last non-zero byte
  } cases[] = {{{0x67, 0x42, 0x80, 0x00, 0x00}, 2}, {{0x67}, 0}, {{0x67, 0, 0}, 0}, {{0x65, 0x01}, 1}};
  for (const auto& c : cases) EXPECT_EQ(h264_rbsp_to_sodb(c.unit.data(), int(c.unit.size())), c.sodb);
  const uint8_t one[] = {0x01, 0, 0, 0};
  SBitReader br;
  h264_brInit(&br, one, 8);
  EXPECT_EQ(br.end_bit, 8);
  EXPECT_EQ(h264_more_rbsp_data_headers(&br), 7);
  h264_brInit(&br, one + 1, 8);  // a zero byte: end_bit 0
  EXPECT_EQ(br.end_bit, 0);
}

TEST(H264BitReader, RandomFixedFieldsAcrossRefills) {
  std::mt19937 rng(7);
  std::vector<std::pair<int, uint32_t>> fields;
  BitWriter w;
  for (int i = 0; i < 5000; i++) {
    const int n = int(rng() % 32) + 1;
    const uint32_t v = n == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << n) - 1);
    fields.push_back({n, v});
    w.u(n, v);
  }
  w.trailing();
  const auto buf = Padded(w);
  SBitReader br;
  h264_brInit(&br, buf.data(), int(w.bytes().size() * 8));
  int total = 0;
  for (const auto& f : fields) {
    ASSERT_EQ(h264_brU_long(&br, f.first), f.second);
    total += f.first;
    ASSERT_EQ(h264_brBitsRead(&br), total);
  }
}
