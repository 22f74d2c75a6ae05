// The 25-bit reader and its searches.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cBitStream.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"

namespace {

// The sample in a heap block of exactly its size, so ASan sees any read outside it.
struct ExactSample {
  // An empty sample still gets a block of one byte, so data points at real memory while size stays
  // 0.
  explicit ExactSample(const std::vector<uint8_t>& bytes) : size(bytes.size()), data(new uint8_t[size ? size : 1]) {
    std::copy(bytes.begin(), bytes.end(), data.get());
  }
  // Must stay declared before data: members initialise in declaration order, and the allocation of
  // data reads size.
  size_t size;
  std::unique_ptr<uint8_t[]> data;
};

// Builds the value bit by bit, the highest bit of a byte first, and takes bits past the end as 0.
// With d = {0xB6} (1011 0110), bit 1 and n 3 it reads 0, 1, 1 and answers 3.
uint32_t ReferenceBits(const std::vector<uint8_t>& d, size_t bit, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++bit) v = v << 1 | (bit / 8 < d.size() ? (d[bit / 8] >> (7 - bit % 8)) & 1 : 0);
  return v;
}

TEST(Mp4cBitStream, ReadsEveryWidthAtEveryOffsetLikeABitByBitReader) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(64);
  for (auto& b : bytes) b = uint8_t(rng());
  ExactSample s(bytes);
  for (int start = 0; start < 16; ++start) {
    for (int n = 0; n <= 25; ++n) {
      mp4c_BitStream bs;
      bs.Init(s.data.get(), int(s.size));
      bs.SkipBits(start);
      size_t bit = start;
      // Width 0 consumes nothing, so it is stepped on by one bit, or the loop would not end. The
      // bound keeps each read wholly inside the 512 bits, which is why Overrun must still be false
      // afterwards.
      while (bit + (n ? n : 1) <= 8 * bytes.size()) {
        ASSERT_EQ(bs.ShowBits(n), ReferenceBits(bytes, bit, n)) << "start " << start << " n " << n << " at " << bit;
        ASSERT_EQ(bs.GetBits(n), ReferenceBits(bytes, bit, n));
        bit += n ? n : 1;
        if (!n) bs.SkipBits(1);
        ASSERT_EQ(bs.BitPosition(), int64_t(bit));
      }
      EXPECT_FALSE(bs.Overrun());
    }
  }
}

TEST(Mp4cBitStream, PastTheEndReadsZerosAndRaisesOverrunWithoutTouchingOtherMemory) {
  for (size_t size : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
    ExactSample s(std::vector<uint8_t>(size, 0xFF));
    mp4c_BitStream bs;
    bs.Init(size ? s.data.get() : nullptr, int(size));
    int64_t total = int64_t(size) * 8;
    // The first read takes at most 25 bits, all ones. Size 2 gives 16 bits and 0xFFFF; size 0
    // gives width 0 and the value 0.
    EXPECT_EQ(bs.GetBits(int(std::min<int64_t>(total, 25))), (1u << std::min<int64_t>(total, 25)) - 1) << size;
    // Lands exactly on the end (size 9: 25 + 47 = 72 bits). Standing there is not yet an overrun.
    bs.SkipBits(total - std::min<int64_t>(total, 25));
    EXPECT_FALSE(bs.Overrun()) << size;
    EXPECT_EQ(bs.BitsLeft(), 0);
    EXPECT_EQ(bs.GetBits(25), 0u) << size;
    EXPECT_EQ(bs.GetBits(25), 0u);
    EXPECT_TRUE(bs.Overrun()) << size;
    // 2^40 would be cut to 0 in a 32-bit count, so this step also needs 64-bit positions.
    bs.SkipBits(int64_t(1) << 40);  // far beyond: still zeros, still inside the sample
    EXPECT_EQ(bs.GetBits(17), 0u);
    EXPECT_FALSE(bs.FSeekStartCodePtr());
  }
}

TEST(Mp4cBitStream, StartCodeSearchFindsPrefixesAtAnyByteAndFromAnyBit) {
  for (int lead = 0; lead < 9; ++lead) {
    for (int startBit = 0; startBit < 8; ++startBit) {
      std::vector<uint8_t> bytes(size_t(lead), 0x5A);
      bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xB6, 0x44});
      ExactSample s(bytes);
      mp4c_BitStream bs;
      bs.Init(s.data.get(), int(s.size));
      bs.SkipBits(startBit);
      // With no lead byte, a start inside the first byte has already passed part of the prefix,
      // and from the next byte boundary only one zero byte is left before the 01.
      bool expect = lead > 0 || startBit == 0;  // a prefix behind the position is not found
      ASSERT_EQ(bs.FSeekStartCodePtr(), expect) << lead << " " << startBit;
      if (expect) {
        EXPECT_EQ(bs.GetBits(8), 0xB6u);
        EXPECT_EQ(bs.BytePosition(), size_t(lead + 4));
      }
    }
  }
  // Zero runs before the prefix, and a prefix whose code byte is missing.
  ExactSample run(std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x01, 0x20});
  mp4c_BitStream bs;
  bs.Init(run.data.get(), int(run.size));
  ASSERT_TRUE(bs.FSeekStartCodePtr());
  EXPECT_EQ(bs.GetBits(8), 0x20u);
  ExactSample cut(std::vector<uint8_t>{0x12, 0x00, 0x00, 0x01});
  bs.Init(cut.data.get(), int(cut.size));
  EXPECT_FALSE(bs.FSeekStartCodePtr());
  EXPECT_EQ(bs.BitsLeft(), 0);
}

TEST(Mp4cBitStream, H263PictureStartCodeIsFoundAtByteBoundariesOnly) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool found;
    // Bytes before the code plus its 22 bits: one leading 0xFF gives 8 + 22 = 30. Not compared
    // when found is false.
    size_t bitAfter;
  } cases[] = {
      {{0x00, 0x00, 0x80, 0x02}, true, 22},
      {{0x00, 0x00, 0x83, 0x02}, true, 22},         // the two low bits belong to TR
      {{0xFF, 0x00, 0x00, 0x81}, true, 30},
      {{0x00, 0x00, 0x84, 0x00}, false, 0},         // 0000 0000 0000 0000 1000 01: no
      {{0x00, 0x00, 0x40, 0x00, 0x00}, false, 0},   // shifted by one bit: not aligned
      {{0x00, 0x00}, false, 0},
  };
  for (const Case& c : cases) {
    ExactSample s(c.bytes);
    mp4c_BitStream bs;
    bs.Init(s.data.get(), int(s.size));
    EXPECT_EQ(bs.FSeekStartCode_h263(), c.found);
    if (c.found) {
      EXPECT_EQ(bs.BitPosition(), int64_t(c.bitAfter));
    }
  }
}

TEST(Mp4cBitStream, PeiSkipsEachSpareByteAndSeekClearsNothingInTheSample) {
  mp4ctest::BitWriter w;
  w.PutBit(1).Put(0xAB, 8).PutBit(1).Put(0xCD, 8).PutBit(0).Put(0x15, 5);
  auto bytes = w.Data();
  ExactSample s(bytes);
  mp4c_BitStream bs;
  bs.Init(s.data.get(), int(s.size));
  bs.PEI();
  // Comes out right only if PEI skipped both spare bytes and also took the 0 bit that ends the
  // chain.
  EXPECT_EQ(bs.GetBits(5), 0x15u);

  // ClearNextBit changes what is read, not the sample.
  ExactSample ff(std::vector<uint8_t>{0xFF, 0xFF});
  bs.Init(ff.data.get(), int(ff.size));
  bs.ClearNextBit();
  EXPECT_EQ(bs.GetBits(8), 0x7Fu);
  EXPECT_EQ(ff.data[0], 0xFF);
}

}  // namespace
