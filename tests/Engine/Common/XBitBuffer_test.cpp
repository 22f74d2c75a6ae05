/*
 * Writes bit fields with one class and reads them back with the other, checking exact layouts,
 * 4-bit checksums and input that ends early. The stream carries no field types or widths, so the
 * reader must repeat the writer's calls in the same order with the same widths. Fixed cases pin
 * down the layout; random sequences then check that both sides agree.
 */
#include "Engine/Common/XBitBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const CXBitBufferW& w) { return std::vector<uint8_t>(w.GetData(), w.GetData() + w.GetSize()); }

// The stream as '0'/'1' characters in bit order.
std::string Bits(const CXBitBufferW& w) {
  std::string s;
  // Bits fill each byte from the lowest up: stream bit 10 is bit 2 of byte 1. Stopping at
  // GetBitCount leaves out the padding that Bytes includes.
  for (int i = 0; i < w.GetBitCount(); ++i) s += ((w.GetData()[i / 8] >> (i % 8)) & 1) ? '1' : '0';
  return s;
}

TEST(XBitBuffer, GoldenLayouts) {
  CXBitBufferW w;
  w.WriteBool(true);
  w.WriteFixedUInt(5, 3);
  // The bool takes bit 0 and the 5 takes bits 1 to 3: 1 + 5 * 2 = 11.
  EXPECT_EQ(Bytes(w), std::vector<uint8_t>{0x0B});
  EXPECT_EQ(w.GetBitCount(), 4);
  CXBitBufferR r(w.GetData(), w.GetSize());
  bool b = false;
  unsigned v = 0;
  EXPECT_TRUE(r.ReadBool(b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(r.ReadFixedUInt(v, 3));
  EXPECT_EQ(v, 5u);

  // Expected strings are in stream order, lowest bit of a group first, so 12 reads 0011. A signed
  // value starts with a bit that is 0 for negative: -3 gives 0, then its magnitude 11, then a 0
  // that ends the groups.
  struct Case {
    const char* what;
    void (*write)(CXBitBufferW&);
    const char* bits;
  } cases[] = {
      {"var 0/4", [](CXBitBufferW& w) { w.WriteFloatUInt(0, 4); }, "00000"},
      // 300 = 12 + 2*16 + 1*256: groups 12, 2, 1 with continuation bits 1, 1, 0.
      {"var 300/4", [](CXBitBufferW& w) { w.WriteFloatUInt(300, 4); }, "0011" "1" "0100" "1" "1000" "0"},
      {"signed -3/2", [](CXBitBufferW& w) { w.WriteFloatInt(-3, 2); }, "0" "11" "0"},
      {"signed 0/3", [](CXBitBufferW& w) { w.WriteFloatInt(0, 3); }, "1" "000" "0"},
      {"fixed 0/0", [](CXBitBufferW& w) { w.WriteFixedUInt(7, 0); }, ""},
  };
  for (const Case& c : cases) {
    CXBitBufferW cw;
    c.write(cw);
    EXPECT_EQ(Bits(cw), c.bits) << c.what;
  }
}

TEST(XBitBuffer, Checksum) {
  CXBitBufferW w;
  w.WriteFixedUInt(0xAB, 8);
  w.WriteFixedUInt(0x01, 8);
  w.WriteCheckSumm();
  EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0xAB, 0x01, 0x06}));

  CXBitBufferR r(w.GetData(), w.GetSize());
  unsigned v;
  ASSERT_TRUE(r.ReadFixedUInt(v, 16));
  unsigned computed = 99, stored = 99;
  // ReadCheckSumm works on what has been read and leaves the stored 4 bits in place, so it must
  // run before they are read; comparing the two is up to the caller.
  EXPECT_TRUE(r.ReadCheckSumm(computed));
  ASSERT_TRUE(r.ReadFixedUInt(stored, 4));
  EXPECT_EQ(computed, 6u);
  EXPECT_EQ(stored, computed);

  // Mid-byte: only the bits already read of the current byte count.
  CXBitBufferW m;
  m.WriteFixedUInt(0x5, 3);  // bits 101
  m.WriteCheckSumm();
  // Data and checksum share one byte, 5 + 5 * 8 = 0x2D, so counting the whole byte would mix
  // stored bits into the result.
  CXBitBufferR mr(m.GetData(), m.GetSize());
  ASSERT_TRUE(mr.ReadFixedUInt(v, 3));
  EXPECT_TRUE(mr.ReadCheckSumm(computed));
  EXPECT_EQ(computed, 5u);
  ASSERT_TRUE(mr.ReadFixedUInt(stored, 4));
  EXPECT_EQ(stored, 5u);
}

TEST(XBitBuffer, TruncatedInput) {
  CXBitBufferR empty(nullptr, 0);
  // The start values differ from the expected ones, to show that a failed read still overwrites
  // its output.
  bool b = true;
  unsigned u = 7;
  int i = 7;
  EXPECT_FALSE(empty.ReadBool(b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(empty.ReadFixedUInt(u, 5));
  EXPECT_EQ(u, 0u);
  EXPECT_FALSE(empty.ReadFloatUInt(u, 5));
  EXPECT_EQ(u, 0u);
  EXPECT_FALSE(empty.ReadFloatInt(i, 5));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(empty.IsEOF());
  EXPECT_TRUE(empty.ReadFixedUInt(u, 0));  // zero width always succeeds

  // Runs out in the middle of a 12-bit field: the 8 bits read so far are kept.
  const uint8_t one = 0xA5;
  CXBitBufferR r(&one, 1);
  EXPECT_FALSE(r.ReadFixedUInt(u, 12));
  EXPECT_EQ(u, 0xA5u);
  EXPECT_EQ(r.GetSize(), 1);

  // A variable integer whose continuation bit points past the end: group 1111, a 1,
  // then only three bits of the next group.
  CXBitBufferW w;
  // These 4 + 1 + 3 bits fill the byte exactly, so no padding can stand in for the missing bit.
  // The partial group is kept: 15 + 7 * 16 = 127.
  w.WriteFixedUInt(0xF, 4);
  w.WriteBool(true);
  w.WriteFixedUInt(0x7, 3);
  CXBitBufferR rv(w.GetData(), w.GetSize());
  EXPECT_FALSE(rv.ReadFloatUInt(u, 4));
  EXPECT_EQ(u, 0x7Fu);
}

// Random field sequences of every width read back exactly, and sizes agree.
TEST(XBitBuffer, RoundTripRandomFields) {
  std::mt19937 rng(117);
  enum Kind { kBool, kFixed, kFloatU, kFloatI, kCheck };
  struct Field {
    Kind kind;
    int width;
    uint32_t value;
  };
  for (int iter = 0; iter < 2000; ++iter) {
    std::vector<Field> fields;
    CXBitBufferW w;
    const int n = 1 + int(rng() % 40);
    for (int f = 0; f < n; ++f) {
      Field fd{Kind(rng() % 5), 1 + int(rng() % 32), uint32_t(rng())};
      // About half the values are shifted down by 0 to 31 bits, since plain 32-bit draws are
      // seldom small.
      if (rng() % 2) fd.value >>= rng() % 32;
      switch (fd.kind) {
        case kBool: w.WriteBool(fd.value & 1); break;
        case kFixed:
          // Only the low bits of a fixed field come back, hence the mask; a shift by 32 is
          // undefined, so full width skips it.
          fd.value = fd.width == 32 ? fd.value : fd.value & ((1u << fd.width) - 1);
          w.WriteFixedUInt(fd.value, fd.width);
          break;
        case kFloatU: w.WriteFloatUInt(fd.value, fd.width); break;
        case kFloatI:
          // INT_MIN is replaced because its magnitude does not fit in an int.
          if (fd.value == 0x80000000u) fd.value = 0;
          w.WriteFloatInt(int(fd.value), fd.width);
          break;
        case kCheck: w.WriteCheckSumm(); break;
      }
      fields.push_back(fd);
    }
    ASSERT_EQ(w.GetSize(), (w.GetBitCount() + 7) / 8);
    CXBitBufferR r(w.GetData(), w.GetSize());
    for (const Field& fd : fields) {
      bool b;
      unsigned u;
      int i;
      switch (fd.kind) {
        case kBool:
          ASSERT_TRUE(r.ReadBool(b));
          ASSERT_EQ(b, bool(fd.value & 1));
          break;
        case kFixed:
          ASSERT_TRUE(r.ReadFixedUInt(u, fd.width));
          ASSERT_EQ(u, fd.value) << fd.width;
          break;
        case kFloatU:
          ASSERT_TRUE(r.ReadFloatUInt(u, fd.width));
          ASSERT_EQ(u, fd.value) << fd.width;
          break;
        case kFloatI:
          ASSERT_TRUE(r.ReadFloatInt(i, fd.width));
          ASSERT_EQ(i, int(fd.value)) << fd.width;
          break;
        case kCheck: {
          unsigned computed, stored;
          ASSERT_TRUE(r.ReadCheckSumm(computed));
          ASSERT_TRUE(r.ReadFixedUInt(stored, 4));
          ASSERT_EQ(computed, stored);
          break;
        }
      }
    }
    EXPECT_EQ(r.GetSize(), w.GetSize());
    // Whatever follows is the zero padding of the last byte.
    bool pad;
    while (r.ReadBool(pad)) ASSERT_FALSE(pad);
    EXPECT_TRUE(r.IsEOF());
  }
}

TEST(XBitBuffer, ResetAndDegenerateWidth) {
  CXBitBufferW w;
  w.WriteFixedUInt(0xFFFF, 16);
  w.Reset();
  EXPECT_EQ(w.GetSize(), 0);
  EXPECT_EQ(w.GetBitCount(), 0);
  w.WriteFloatUInt(12345, 0);  // cannot carry a value; must not hang
  // The lone 0 ends the groups at once, and shows that Reset left none of the earlier one bits
  // behind.
  EXPECT_EQ(Bits(w), "0");
  CXBitBufferR r(w.GetData(), w.GetSize());
  unsigned u = 1;
  EXPECT_TRUE(r.ReadFloatUInt(u, 0));
  EXPECT_EQ(u, 0u);
}

}  // namespace
