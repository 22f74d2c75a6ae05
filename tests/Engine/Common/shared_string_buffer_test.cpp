/*
 * Checks the reference-shared string block and the string class built on it, which keeps short
 * text inside the object and moves longer text to such a block. The tests follow a text across
 * that border, through copies that share one block, and through the resizing of a bare block.
 * Sharing must stay invisible: an edit through one string may not show in another.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/Common/SharedStringBuffer.h"

namespace {

using namespace velmora;

// Sizes round up to a power of two, exact powers stay as they are, and zero still gives 1.
TEST(SharedStringBuffer, OptimalSizes) {
  EXPECT_EQ(CSharedStringBuffer::GetOptimalSize(0), 1);
  EXPECT_EQ(CSharedStringBuffer::GetOptimalSize(1), 1);
  EXPECT_EQ(CSharedStringBuffer::GetOptimalSize(3), 4);
  EXPECT_EQ(CSharedStringBuffer::GetOptimalSize(64), 64);
  EXPECT_EQ(CSharedStringBuffer::GetOptimalSize(65), 128);
}

TEST(SharedStringBuffer, FastStringInlineUpTo51Units) {
  std::u16string s51(51, u'x'), s52(52, u'y');
  TFastString<char16_t, 60> a(s51.c_str()), b(s52.c_str());
  EXPECT_TRUE(a.IsInline());
  EXPECT_FALSE(b.IsInline());
  EXPECT_EQ(std::u16string(a.GetText(), size_t(a.GetLength())), s51);
  EXPECT_EQ(std::u16string(b.GetText()), s52);
  a.Append(u'z');  // the 52nd unit moves the text to the heap
  EXPECT_FALSE(a.IsInline());
  EXPECT_EQ(std::u16string(a.GetText()), s51 + u"z");
  TFastString<char16_t, 60> empty(nullptr);
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_EQ(empty.GetText()[0], 0);
}

TEST(SharedStringBuffer, CopiesAndGrowth) {
  TFastString<char16_t, 60> a(u"short");
  TFastString<char16_t, 60> b(a);
  EXPECT_EQ(std::u16string(b.GetText()), u"short");
  std::u16string grown;
  // The text starts with 5 units, so the 47th append is the one that leaves the inline space; b
  // must keep its own text throughout.
  for (int i = 0; i < 500; ++i) {
    a.Append(char16_t(u'a' + i % 26));
    grown += char16_t(u'a' + i % 26);
  }
  EXPECT_EQ(std::u16string(a.GetText()), u"short" + grown);
  EXPECT_EQ(std::u16string(b.GetText()), u"short");
  // Heap to heap shares the block; editing one copy leaves the other unchanged.
  TFastString<char16_t, 60> c(std::u16string(100, u'q').c_str());
  c = a;
  TFastString<char16_t, 60> d(std::u16string(100, u'r').c_str());
  d = a;
  // Edit has to give d a block of its own before the write, since a, c and d hold the same text.
  d.Edit()[0] = u'!';
  EXPECT_EQ(c.GetText()[0], u's');
  EXPECT_EQ(a.GetText()[0], u's');
  EXPECT_EQ(d.GetText()[0], u'!');
  // Heap source into an inline target copies.
  TFastString<char16_t, 60> e(u"x");
  e = a;
  EXPECT_EQ(std::u16string(e.GetText()), std::u16string(a.GetText()));
  // 8-bit units.
  TFastString<char, 20> n("abc");
  n.Append('d');
  EXPECT_STREQ(n.GetText(), "abcd");
}

TEST(SharedStringBuffer, ReallocateShrinksAndReleases) {
  CSharedStringBuffer* b = CSharedStringBuffer::Init(nullptr, 1000, 2);
  // Capacity is in bytes and leaves out 16 bytes of the block: 1000 * 2 + 16 = 2016, rounded up to
  // 2048.
  EXPECT_EQ(b->m_iCapacity, 2048 - 16);
  // Writing through Data does not touch the length, so it is set by hand.
  b->m_iLength = 3;
  static_cast<char16_t*>(b->Data())[0] = u'a';
  static_cast<char16_t*>(b->Data())[1] = u'b';
  static_cast<char16_t*>(b->Data())[2] = u'c';
  static_cast<char16_t*>(b->Data())[3] = 0;
  // The result replaces b, as the old pointer may no longer be valid; 4 * 2 + 16 = 24 rounds up to
  // 32.
  b = CSharedStringBuffer::Reallocate(b, 4, 2);  // far less than half: shrinks
  EXPECT_EQ(b->m_iCapacity, 32 - 16);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(b->Data())), u"abc");
  EXPECT_EQ(CSharedStringBuffer::Reallocate(b, 0, 2), nullptr);
}

}  // namespace
