/*
 * Checks the UTF-16 string buffers, fixed and growing, their printf-like formatter, and the 8-bit
 * buffer. Text goes in through insertions, appends or formats and is read back by pointer and
 * length, then compared with literals, with snprintf or with a std::u16string model. A fixed
 * buffer cuts what does not fit, while a heap buffer grows in steps; both keep one unit for the
 * terminator.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>
#include <string>

#include "Engine/API/VelmoraString.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Core/VelmoraStringConstructor.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

namespace {

using velmora::test::ServicesTest;
using velmora::test::u16;
using namespace velmora;

// Uses the stored length and not the terminator, so a wrong length or an embedded zero shows up in
// the comparison.
std::u16string Text(CStrBufBase& b) { return std::u16string(b.GetNTPtr(), size_t(b.GetLength())); }

class StrBufTest : public ServicesTest {};

TEST_F(StrBufTest, FixedBufferTruncates) {
  CStackBuf<8> b;
  // A length of -1 means up to the terminating zero. Of the ten units seven fit, since the eighth
  // place holds the terminator.
  b.Insert(0, u"abcdefghij", -1);
  EXPECT_EQ(Text(b), u"abcdefg");
  EXPECT_EQ(b.GetNTPtr()[7], 0);
  b.AddUChar(u'x');
  EXPECT_EQ(Text(b), u"abcdefg");

  CStackBuf<6> c;
  c.Insert(0, u"abcde", -1);
  // The insertion pushes the tail out at the end: abXYcde is cut to the five units that fit,
  // abXYc.
  c.Insert(2, u"XY", 2);
  EXPECT_EQ(Text(c), u"abXYc");
  c.Insert(9, u"zz", 2);  // beyond the length: ignored
  c.Insert(0, nullptr, 2);
  EXPECT_EQ(Text(c), u"abXYc");
}

TEST_F(StrBufTest, HeapGrowthSteps) {
  CHeapBuf h;
  EXPECT_EQ(h.GetCapacity(), 0);
  // 127 units and the terminator fill 128 exactly, so the next unit forces the step to 256.
  h.Insert(0, std::u16string(127, u'a').c_str(), -1);
  EXPECT_EQ(h.GetCapacity(), 128);
  h.AddUChar(u'b');
  EXPECT_EQ(h.GetCapacity(), 256);
  EXPECT_EQ(h.GetLength(), 128);
  EXPECT_EQ(CHeapBuf(129).GetCapacity(), 256);
  // An explicit size of 0 still reserves the first step, unlike the default constructor, which
  // reserves nothing.
  EXPECT_EQ(CHeapBuf(0).GetCapacity(), 128);
  CHeapBuf copy(h);
  EXPECT_EQ(Text(copy), Text(h));
  copy = u"xy";
  EXPECT_EQ(Text(copy), u"xy");
  // Appending a buffer to itself, also with padding that makes it grow.
  copy.Add(copy, 0, -1);
  EXPECT_EQ(Text(copy), u"xyxy");
  // The source points into the buffer that has to grow to 304 units, so its two units must be
  // copied before the old storage goes away. Width 300 puts 298 spaces in front of them.
  copy.Add(copy.GetNTPtr(), 2, 300, 0);
  EXPECT_EQ(Text(copy), u"xyxy" + std::u16string(298, u' ') + u"xy");
  CHeapBuf empty;
  EXPECT_NE(empty.GetNTPtr(), nullptr);
  EXPECT_EQ(empty.ToString()->m_iLength, 0);
}

// One row per flag and conversion the syntax names.
TEST_F(StrBufTest, FormatTable) {
  // These own the strings whose raw pointers are passed to the formatter, so they must outlive the
  // calls that build the table.
  VUString abcdef = CStringOperator::UFromBuffer(u"abcdef", -1);
  VUString ab = CStringOperator::UFromBuffer(u"ab", -1);
  VString abcdef8 = CStringOperator::FromBuffer("abcdef", -1);
  struct Row {
    std::u16string expected;
    int count;
    std::u16string got;
  };
  // Each call formats into a fresh buffer and returns the text with the number of conversions
  // AddFormat reports.
  auto run = [](auto... args) {
    CHeapBuf b;
    const int n = b.AddFormat(args...);
    return std::make_pair(Text(b), n);
  };
  // Each row pairs the result with the expected text and count. %% counts as a conversion; an
  // unknown one such as %q prints nothing and takes no argument, so the following %d still gets 7.
  // A conversion cut off by the end of the format is dropped and not counted. For string objects
  // (%S, %lS) the width is an upper limit and never pads, while for %s it pads with spaces even
  // when the zero flag is given. %c widens 0xE9 as a signed char to 0xFFE9, and %f prints five
  // decimals.
  const std::pair<std::pair<std::u16string, int>, std::pair<std::u16string, int>> rows[] = {
      {run(u"%5d|%-5d|%05d", 42, 42, -42), {u"   42|42   |-0042", 3}},
      {run(u"%5d", -42), {u"-  42", 1}},
      {run(u"%+d %+d % d % d", 5, -5, 5, -5), {u"+5 -5  5 -5", 4}},
      {run(u"%i", -7), {u"-7", 1}},
      {run(u"%lld", -9223372036854775807LL - 1), {u"-9223372036854775808", 1}},
      {run(u"%u %llu", 4294967295u, 18446744073709551615ull), {u"4294967295 18446744073709551615", 2}},
      {run(u"%x %X", 255u, 255u), {u"ff FF", 2}},
      {run(u"%llx", 1ull << 36), {u"1000000000", 1}},
      {run(u"%b %o", 5u, 8u), {u"101 10", 2}},
      {run(u"%08X", 0xBEEFu), {u"0000BEEF", 1}},
      {run(u"%hd %hhd %td", 1, 2, 3), {u"1 2 3", 3}},
      {run(u"%3lS", abcdef.get()), {u"abc", 1}},
      {run(u"%10lS", ab.get()), {u"ab", 1}},
      {run(u"%3S", abcdef8.get()), {u"abc", 1}},
      {run(u"%lS|%S", static_cast<IUString*>(nullptr), static_cast<IString*>(nullptr)), {u"|", 2}},
      {run(u"%5s", "ab"), {u"   ab", 1}},
      {run(u"%-5ls|", u"ab"), {u"ab   |", 1}},
      {run(u"%05s", "ab"), {u"   ab", 1}},
      {run(u"[%s]", static_cast<const char*>(nullptr)), {u"[]", 1}},
      {run(u"%s", "\xD0\x96"), {u"\u0416", 1}},
      {run(u"%%"), {u"%", 1}},
      {run(u"%q%d", 7), {u"7", 1}},
      {run(u"abc%"), {u"abc", 0}},
      {run(u"abc%-5"), {u"abc", 0}},
      {run(u"%c", 0xE9), {u"\uFFE9", 1}},
      {run(u"%lc", 0xE9), {u"\u00E9", 1}},
      {run(u"%f", 3.14159265), {u"3.14159", 1}},
      {run(u"%f", 0.000001), {u"0.00000", 1}},
      {run(u"%f %f %f", 1.05, 2.5, -0.25), {u"1.05000 2.50000 -0.25000", 3}},
      {run(u"%$", static_cast<IVelmoraObject*>(nullptr)), {u"L(null)", 1}},
      {run(u"%$", abcdef.Object()), {u"abcdef", 1}},
      {run(u"%$", abcdef8.Object()), {u"abcdef", 1}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.first.first, r.second.first);
    EXPECT_EQ(r.first.second, r.second.second) << velmora::test::u8(r.second.first);
  }
}

// The numeric conversions against snprintf where the two syntaxes agree.
TEST_F(StrBufTest, NumbersAgreeWithSnprintf) {
  const char* formats[] = {"%d", "%5d", "%-7d", "%012d", "%+d", "%u", "%x", "%X", "%o", "%08x", "%-9X",
                           "%lld", "%020lld", "%llu", "%llx", "%-25llo"};
  const long long values[] = {0, 1, -1, 42, -42, 2147483647LL, -2147483647LL - 1, 4294967295LL,
                              9223372036854775807LL, -9223372036854775807LL - 1, 123456789012LL};
  for (const char* f : formats) {
    const bool is64 = std::string(f).find("ll") != std::string::npos;
    const char conv = f[std::string(f).size() - 1];
    for (long long v : values) {
      // A signed 32-bit conversion cannot represent these values. The unsigned ones stay in,
      // because both sides receive the same int(v): 4294967295 becomes -1 and prints as 4294967295
      // with %u.
      if (!is64 && conv == 'd' && (v < -2147483648LL || v > 2147483647LL)) continue;
      char ref[128];
      CHeapBuf b;
      if (is64) {
        std::snprintf(ref, sizeof ref, f, v);
        b.AddFormat(u16(f).c_str(), v);
      } else {
        std::snprintf(ref, sizeof ref, f, int(v));
        b.AddFormat(u16(f).c_str(), int(v));
      }
      std::string expect = ref;
      // Our one deviation: the sign stands before space padding.
      if (expect[0] == ' ' && expect.find('-') != std::string::npos) {
        // Moves the sign to the front: for %5d and -42, snprintf gives two spaces and -42, which
        // becomes - followed by two spaces and 42. Zero-padded and left-justified numbers already
        // start with their sign.
        expect.erase(expect.find('-'), 1);
        expect.insert(expect.begin(), '-');
      }
      EXPECT_EQ(Text(b), u16(expect)) << f << " " << v;
    }
  }
}

TEST_F(StrBufTest, AppendsAndObjects) {
  CHeapBuf b;
  b.AddChar(char(0xE9));
  b.AddSpaces(2);
  b.Add(u"ab", -1, 4, kNumLeftJustify);
  b.Add("\xD0\x96", -1);
  b.Add(7, 3, kNumZeroPad);
  b.Add(255u, 16, -1, kNumLowerCase);
  b.Add(-5LL, -1, 0);
  // The unsigned overloads take a radix before the width, and a width of -1 means no padding: 10
  // in radix 2 gives 1010.
  b.Add(10ull, 2, -1, 0);
  EXPECT_EQ(Text(b), u"\uFFE9  ab  \u0416007ff-51010");
  // Format replaces the contents, where AddFormat appends to them.
  b.Format(u"%d", 1);
  EXPECT_EQ(Text(b), u"1");
  VUString s = b.ToString();
  EXPECT_EQ(std::u16string(s->m_pText), u"1");
}

// Random insertions into fixed and growable buffers against a std::u16string model:
// a fixed buffer keeps the model's first capacity - 1 units.
TEST_F(StrBufTest, RandomInsertionsAgainstModel) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    // Capacity 1 leaves room for the terminator alone, so that buffer has to stay empty.
    const int capacity = 1 + int(rng() % 40);
    std::vector<char16_t> storage(static_cast<size_t>(capacity), u'\0');
    CStrBufBase fixed(false, storage.data(), capacity);
    CHeapBuf grow;
    // Two models are needed, because the texts drift apart once the fixed buffer has cut
    // something.
    std::u16string model, growModel;
    for (int step = 0; step < 30; ++step) {
      std::u16string piece(rng() % 9, u'\0');
      for (auto& ch : piece) ch = char16_t(u'a' + rng() % 26);
      // The position runs from 0 to one past the end; that last value must be ignored, which the
      // model copies by skipping the insertion.
      const int pos = int(rng() % (model.size() + 2));
      const int gpos = int(rng() % (growModel.size() + 2));
      fixed.Insert(pos, piece.data(), int(piece.size()));
      grow.Insert(gpos, piece.data(), int(piece.size()));
      if (size_t(pos) <= model.size()) model.insert(size_t(pos), piece);
      if (model.size() > size_t(capacity - 1)) model.resize(size_t(capacity - 1));
      if (size_t(gpos) <= growModel.size()) growModel.insert(size_t(gpos), piece);
      ASSERT_EQ(Text(fixed), model) << round << "/" << step;
      ASSERT_EQ(Text(grow), growModel);
      ASSERT_EQ(grow.GetCapacity() % 128, 0);
      // Strictly greater, since the terminator needs a unit beyond the length.
      ASSERT_GT(grow.GetCapacity(), grow.GetLength());
    }
  }
}

TEST_F(StrBufTest, AnsiBuffer) {
  CHeapBufAnsi a;
  a.Add("abc", 3);
  EXPECT_EQ(a.GetCapacity(), 8);
  a.Add(std::string(20, 'x').c_str());
  // 3 + 20 = 23 bytes do not fit in 16, so the capacity goes from 8 to 32.
  EXPECT_EQ(a.GetCapacity(), 32);
  EXPECT_EQ(a.GetSize(), 23);
  a.Add(-12);
  a.Add(1234567890123LL);
  EXPECT_EQ(std::string(a.GetData(), size_t(a.GetSize())), "abc" + std::string(20, 'x') + "-121234567890123");
  a.Add(static_cast<const char*>(nullptr));
  a.Add("x", 0);
  a.Clear();
  EXPECT_EQ(a.GetSize(), 0);
  // Clear gives up the grown storage too: the capacity falls back to the first step.
  EXPECT_EQ(a.GetCapacity(), 8);
}

}  // namespace
