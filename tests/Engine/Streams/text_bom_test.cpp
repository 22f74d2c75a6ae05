/*
 * Checks byte-order mark lookup in both directions: DetectTextBOM from bytes to a table entry,
 * with hand-made marks and marks written by iconv, and TextBOMForWriting from a code page to the
 * entry to write.
 */
#include "Engine/Streams/VelmoraTextBOM.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/CommandOutput.h"

using namespace velmora;

using velmora::test::IconvBytes;

// FF FE 00 00 also begins with the 16-bit mark FF FE, so the longer marks must be tried first.
// With three bytes the 32-bit mark cannot fit and the answer falls back to 1200 with length 2.
TEST(TextBOM, TableOrderAndLengths) {
  struct Case {
    std::string bytes;
    int codePage;  // -1: no mark
    size_t length;
  } cases[] = {
      {std::string("\x00\x00\xFE\xFF", 4), 12001, 4}, {std::string("\xFF\xFE\x00\x00", 4), 12000, 4},
      {std::string("\x00\x00\xFF\xFE", 4), 65500, 4}, {std::string("\xFE\xFF\x00\x00", 4), 65501, 4},
      {"\xEF\xBB\xBF" "A", 65001, 3},                 {"\xFE\xFF\x00" "A", 1201, 2},
      {std::string("\xFF\xFE\x41\x00", 4), 1200, 2},
      {std::string("\xFF\xFE\x00", 3), 1200, 2},  // too short for the 32-bit mark
      {"\xEF\xBB", -1, 0},                         {"AB", -1, 0},
      {"", -1, 0},
  };
  for (const auto& c : cases) {
    const TextBOM* b = DetectTextBOM(c.bytes.data(), c.bytes.size());
    if (c.codePage < 0) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    ASSERT_NE(b, nullptr) << c.codePage;
    EXPECT_EQ(b->codePage, c.codePage);
    EXPECT_EQ(b->length, c.length);
  }
  // Null data means no mark, even with a nonzero size.
  EXPECT_EQ(DetectTextBOM(nullptr, 4), nullptr);
}

TEST(TextBOM, MarksThatIconvWrites) {
  // iconv writes a mark for the byte-order-neutral names, in the machine's order.
  const TextBOM* b = DetectTextBOM(IconvBytes("A", "UTF-8", "UTF-16").data(), 4);
  ASSERT_NE(b, nullptr);
  // Expecting the little-endian page ties this test to a little-endian machine.
  EXPECT_EQ(b->codePage, kCodePageUTF16LE);
  std::string u32 = IconvBytes("A", "UTF-8", "UTF-32");
  b = DetectTextBOM(u32.data(), u32.size());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->codePage, kCodePageUTF32LE);
}

TEST(TextBOM, WritingMarks) {
  for (int cp : {1200, 1201, 65001}) {
    const TextBOM* b = TextBOMForWriting(cp);
    ASSERT_NE(b, nullptr);
    // Compares pointers: detection must return the very same table entry, not an equal copy.
    EXPECT_EQ(DetectTextBOM(b->bytes, b->length), b);
  }
  for (int cp : {12000, 12001, 65500, 65501, 1251, 0, -1}) EXPECT_EQ(TextBOMForWriting(cp), nullptr);
  for (int cp : {12000, 12001, 65500, 65501}) EXPECT_TRUE(IsUTF32CodePage(cp));
  EXPECT_FALSE(IsUTF32CodePage(1200));
}
