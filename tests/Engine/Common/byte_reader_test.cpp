/*
 * Tests the bounded byte reader and the byte writer that mirrors it. The reader is checked for
 * byte order, for failing without moving when a read does not fit, and for cutting sub-readers out
 * of its span. The writer is checked by reading its random fields back in the order they were
 * written, so both sides must agree on widths and byte order.
 */
#include "Engine/Common/ByteReader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Consecutive distinct values make a wrong byte order or offset visible in the result: the first
// two bytes give 0x0201 little-endian and 0x0102 big-endian.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReader, ReadsEveryWidthInBothOrders) {
  struct Case {
    const char* what;
    uint64_t (*read)(CByteReader&);
    uint64_t value;
    size_t width;
  } cases[] = {
      {"U8", [](CByteReader& r) -> uint64_t { return r.U8(); }, 0x01, 1},
      {"LE16", [](CByteReader& r) -> uint64_t { return r.LE16(); }, 0x0201, 2},
      {"BE16", [](CByteReader& r) -> uint64_t { return r.BE16(); }, 0x0102, 2},
      {"LE24", [](CByteReader& r) -> uint64_t { return r.LE24(); }, 0x030201, 3},
      {"BE24", [](CByteReader& r) -> uint64_t { return r.BE24(); }, 0x010203, 3},
      {"LE32", [](CByteReader& r) -> uint64_t { return r.LE32(); }, 0x04030201, 4},
      {"BE32", [](CByteReader& r) -> uint64_t { return r.BE32(); }, 0x01020304, 4},
      {"LE64", [](CByteReader& r) -> uint64_t { return r.LE64(); }, 0x0807060504030201ull, 8},
      {"BE64", [](CByteReader& r) -> uint64_t { return r.BE64(); }, 0x0102030405060708ull, 8},
      {"LE(5)", [](CByteReader& r) -> uint64_t { return r.LE(5); }, 0x0504030201ull, 5},
      {"BE(6)", [](CByteReader& r) -> uint64_t { return r.BE(6); }, 0x010203040506ull, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(c.read(r), c.value);
    EXPECT_EQ(r.Position(), c.width);
    EXPECT_FALSE(r.Failed());
  }
}

TEST(ByteReader, AReadThatDoesNotFitFailsWithoutMoving) {
  CByteReader r(kBytes, 3);
  EXPECT_EQ(r.LE16(), 0x0201u);
  // The failed read returns 0 and leaves the position at 2, and the failure flag is set without
  // blocking the smaller read that follows.
  EXPECT_EQ(r.LE32(), 0u);  // 1 byte left
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Position(), 2u);
  EXPECT_EQ(r.U8(), 0x03u);  // the byte that was there is still readable
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.U8(), 0u);
  uint8_t out[2] = {0xAA, 0xAA};
  EXPECT_FALSE(r.Read(out, 1));
  EXPECT_EQ(out[0], 0xAA);
  EXPECT_EQ(r.Take(1), nullptr);
  EXPECT_FALSE(r.Skip(1));
  EXPECT_FALSE(r.Seek(4));
  EXPECT_TRUE(r.Seek(3));  // the end itself is a valid position
  // Widths outside the accepted range, here 0 and 9, give 0. The reader is already at its end with
  // the failure flag set, so these lines pin just the returned value.
  EXPECT_EQ(r.LE(0), 0u);
  EXPECT_EQ(r.LE(9), 0u);
}

TEST(ByteReader, HugeLengthsFromTheDataNeverWrap) {
  CByteReader r(kBytes, sizeof kBytes);
  r.Skip(4);
  EXPECT_FALSE(r.Has(SIZE_MAX));
  // From position 4 this length would wrap to 1 if added to the position, and 1 lies inside the 9
  // bytes. Such a sum must not decide whether the read fits.
  EXPECT_FALSE(r.Has(SIZE_MAX - 2));
  EXPECT_FALSE(r.Skip(SIZE_MAX));
  EXPECT_EQ(r.Position(), 4u);
  // A sub-reader that does not fit comes back empty and already failed, and the parent stays at 4.
  CByteReader s = r.Sub(SIZE_MAX);
  EXPECT_TRUE(s.Failed());
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(r.Position(), 4u);
}

TEST(ByteReader, SubReadsOneChunkAndMovesPastIt) {
  CByteReader r(kBytes, sizeof kBytes);
  r.U8();
  CByteReader chunk = r.Sub(4);
  EXPECT_EQ(r.Position(), 5u);
  EXPECT_EQ(chunk.Size(), 4u);
  // The chunk covers bytes 1 to 4 of the array, 0x02 to 0x05, because one byte was read before it
  // was cut.
  EXPECT_EQ(chunk.BE32(), 0x02030405u);
  EXPECT_EQ(chunk.U8(), 0u);  // the chunk ends where it said, not where the parent does
  EXPECT_TRUE(chunk.Failed());
  EXPECT_FALSE(r.Failed());
  // Takes the four bytes behind the chunk and moves the parent to its end.
  CByteReader rest = r.Rest();
  EXPECT_EQ(rest.Size(), 4u);
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, NullSpanIsEmpty) {
  // The stated length of 100 is dropped with a null pointer, so the first read fails instead of
  // touching memory.
  CByteReader r(nullptr, 100);
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_EQ(r.U8(), 0u);
  EXPECT_TRUE(r.Failed());
}

TEST(ByteWriter, RandomFieldsRoundTripThroughTheReader) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    CByteWriter w;
    std::vector<std::pair<int, uint64_t>> fields;
    for (int i = 0; i < 20; ++i) {
      int kind = int(rng() % 9);
      // Each case masks v to the width it writes, so the recorded value is what the reader must
      // return. Without the mask, a narrow field would be compared with 64 random bits.
      uint64_t v = rng();
      switch (kind) {
        case 0: v &= 0xFF; w.U8(uint8_t(v)); break;
        case 1: v &= 0xFFFF; w.LE16(uint16_t(v)); break;
        case 2: v &= 0xFFFF; w.BE16(uint16_t(v)); break;
        case 3: v &= 0xFFFFFF; w.LE24(uint32_t(v)); break;
        case 4: v &= 0xFFFFFF; w.BE24(uint32_t(v)); break;
        case 5: v &= 0xFFFFFFFF; w.LE32(uint32_t(v)); break;
        case 6: v &= 0xFFFFFFFF; w.BE32(uint32_t(v)); break;
        case 7: w.LE64(v); break;
        default: w.BE64(v); break;
      }
      fields.emplace_back(kind, v);
    }
    CByteReader r(w.Data(), w.Size());
    for (auto [kind, v] : fields) {
      uint64_t got = 0;
      switch (kind) {
        case 0: got = r.U8(); break;
        case 1: got = r.LE16(); break;
        case 2: got = r.BE16(); break;
        case 3: got = r.LE24(); break;
        case 4: got = r.BE24(); break;
        case 5: got = r.LE32(); break;
        case 6: got = r.BE32(); break;
        case 7: got = r.LE64(); break;
        default: got = r.BE64(); break;
      }
      ASSERT_EQ(got, v) << "kind " << kind;
    }
    // Ending exactly at the end shows that the reader consumed as many bytes as the writer
    // produced.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Failed());
  }
}

TEST(ByteWriter, PatchesOnlyWhatWasWritten) {
  CByteWriter w;
  // The code is written high byte first: 0x52 gives 'R' at offset 0.
  w.FourCC(0x52494646);  // "RIFF"
  w.LE32(0);
  w.Bytes("WAVE", 4);
  // The size is known after the payload is written, so the placeholder at offset 4 is filled in
  // last: 12 bytes minus 8 gives 4.
  w.PatchLE32(4, uint32_t(w.Size() - 8));
  // Four bytes from offset 10 would end at 14 in a 12-byte buffer. The patch is dropped whole, so
  // the "VE" at offsets 10 and 11 survives.
  w.PatchLE32(10, 0xFFFFFFFF);  // reaches past the end: ignored
  const std::vector<uint8_t> want = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(w.Bytes(), want);
}

}  // namespace
