/*
 * Checks the number readers and writers for UTF-16 text in two ways. Fixed tables pin exact
 * values, status codes, stop positions and padded strings. Larger sets of texts and numbers are
 * then compared with strtoll, strtoull and snprintf. BoundaryCorpus supplies the texts for the
 * reader comparison, and Write gives the writer tests a single entry to the four writers. The
 * random generators have fixed seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Engine/Common/BaseNumberText.h"
#include "tests/support/TestText.h"

namespace {

using namespace velmora;
using velmora::test::u16;

// A row gives the text, the base, the expected value, the status (0 or -1) and the index where
// reading stopped. A stray character keeps the value read so far, so "42x" gives 42 with status -1
// and end 2. Overflow gives 0 and the index of the digit that no longer fitted.
// 25000000000000000000 wraps to 6553255926290448384, which is larger than the 2500000000000000000
// before its last digit, so testing for a smaller result would miss that overflow.
TEST(BaseNumberText, ReaderTable) {
  struct Case { const char* text; unsigned base; uint64_t value; int status; int end; };
  const Case cases[] = {
      {"0x1F", 0, 31, 0, 4},         {"0X1f", 0, 31, 0, 4},  {"017", 0, 15, 0, 3},
      {"08", 0, 8, 0, 2},            {"0", 0, 0, 0, 1},      {"00", 0, 0, 0, 2},
      {"  42 tail", 0, 42, 0, 4},    {"42x", 0, 42, -1, 2},  {"", 0, 0, -1, 0},
      {"   ", 0, 0, -1, 3},          {"x", 0, 0, -1, 0},     {"0x", 0, 0, -1, 2},
      {"42\t", 0, 42, 0, 2},         {"42\n", 0, 42, 0, 2},  {"42\r", 0, 42, -1, 2},
      {"ff", 16, 255, 0, 2},         {"0x10", 16, 0, -1, 1},  // prefix only with base 0
      {"19", 8, 1, -1, 1},           {"101", 2, 5, 0, 3},
      {"18446744073709551615", 0, UINT64_MAX, 0, 20},
      {"18446744073709551616", 0, 0, -1, 19},  // overflow in the last digit
      {"25000000000000000000", 0, 0, -1, 19},  // overflow that wraps to a bigger value
      {"0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX, 0, 18},
      {"0x10000000000000000", 0, 0, -1, 18},
      {"01777777777777777777777", 0, UINT64_MAX, 0, 23},
      {"02000000000000000000000", 0, 0, -1, 22},
  };
  for (const Case& c : cases) {
    std::u16string t = u16(c.text);
    // No row expects 99 or -1 here, so a reader that left an output unwritten would fail the
    // checks below.
    int status = 99, end = -1;
    EXPECT_EQ(BaseStringToX64(t.c_str(), -1, c.base, &status, &end), c.value) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
  }
  // A count shorter than the text ends the number there.
  int st = 9;
  EXPECT_EQ(BaseStringToU64(u"12345", 3, &st, nullptr), 123u);
  EXPECT_EQ(st, 0);
  // Null text is a failed read with value 0, and the null end pointer is accepted as well.
  EXPECT_EQ(BaseStringToU64(nullptr, -1, &st, nullptr), 0u);
  EXPECT_EQ(st, -1);
}

// The signed range is lopsided: 9223372036854775808 is read with a minus and refused without one.
// A leading plus is refused too. Out-of-range texts give 0, while "42x" still gives 42 with status
// -1.
TEST(BaseNumberText, SignedReaders) {
  struct Case { const char* text; int64_t value; int status; };
  const Case cases64[] = {
      {"-9223372036854775808", INT64_MIN, 0}, {"9223372036854775807", INT64_MAX, 0},
      {"9223372036854775808", 0, -1},         {"-9223372036854775809", 0, -1},
      {"+5", 0, -1},                          {" -42", -42, 0},
      {"-0x10", -16, 0},                      {"-", 0, -1},
      {"25000000000000000000", 0, -1},        {"-25000000000000000000", 0, -1},
      {"18446744073709551616", 0, -1},        {"42x", 42, -1},
  };
  for (const Case& c : cases64) {
    int st = 9;
    EXPECT_EQ(BaseStringToI64(u16(c.text).c_str(), -1, &st, nullptr), c.value) << c.text;
    EXPECT_EQ(st, c.status) << c.text;
  }
  int st = 9;
  // The low 32 bits of 4294967296 are 0, the same value a refusal gives, so the status check on
  // the next line is what tells the two apart.
  EXPECT_EQ(BaseStringToI32(u"4294967296", -1, &st, nullptr), 0);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(BaseStringToI32(u"-2147483648", -1, &st, nullptr), INT32_MIN);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(BaseStringToI32(u"2147483648", -1, &st, nullptr), 0);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(BaseStringToI32(u"4294967297", -1, nullptr, nullptr), 1);  // low 32 bits without status
  EXPECT_EQ(BaseStringToU32(u"4294967295", -1, &st, nullptr), UINT32_MAX);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(BaseStringToU32(u"4294967296", -1, &st, nullptr), 0u);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(BaseStringToU32(u"4294967296", -1, nullptr, nullptr), 0u);
}

// Texts made of spaces, an optional minus, a prefix and digits, near the 32- and
// 64-bit boundaries: whenever the C library reads the whole text, we must agree on
// the value and on overflow.
std::vector<std::string> BoundaryCorpus() {
  std::vector<std::string> out;
  const uint64_t pivots[] = {0, 1, 7, 8, 9, 10, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull,
                             0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, UINT64_MAX - 1, UINT64_MAX};
  char buf[80];
  for (uint64_t p : pivots) {
    for (int d = -2; d <= 2; ++d) {
      // The sum wraps modulo 2^64, so pivot 0 with d = -2 gives UINT64_MAX - 1 and UINT64_MAX with
      // d = 2 gives 1.
      uint64_t v = p + uint64_t(int64_t(d));
      for (const char* sign : {"", "-"}) {
        for (const char* fmt : {"%s%" PRIu64, "%s0x%" PRIx64, "%s0X%" PRIX64, "%s0%" PRIo64}) {
          std::snprintf(buf, sizeof buf, fmt, sign, v);
          out.push_back(buf);
          out.push_back(std::string("  ") + buf);
        }
        // One more decimal digit: past every 64-bit range.
        std::snprintf(buf, sizeof buf, "%s%" PRIu64 "%d", sign, v, d + 2);
        // The appended digit d + 2 runs from 0 to 4. UINT64_MAX with d = 0 becomes
        // 184467440737095516152, which has 21 digits.
        out.push_back(buf);
      }
    }
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s = (rng() & 1) ? "-" : "";
    // Lengths run from 1 to 22 digits. UINT64_MAX has 20, so the random texts fall on both sides
    // of the limit. A leading 0 turns a text into octal under base 0.
    int n = 1 + int(rng() % 22);
    for (int k = 0; k < n; ++k) s += char('0' + rng() % 10);
    out.push_back(s);
  }
  return out;
}

TEST(BaseNumberText, AgreesWithStrtollAndStrtoull) {
  for (const std::string& s : BoundaryCorpus()) {
    const std::u16string t = u16(s);
    char* endp = nullptr;
    // The C functions set errno on overflow but do not clear it on success, so a stale ERANGE
    // would be taken for this text's result.
    errno = 0;
    long long ref = std::strtoll(s.c_str(), &endp, 0);
    const bool refWhole = *endp == 0;
    const bool refRange = errno != ERANGE;
    int st = 9;
    int64_t ours = BaseStringToI64(t.c_str(), -1, &st, nullptr);
    // Texts that the C library reads in part are not compared. For "08" strtoll stops after the 0,
    // while our reader takes 8 as a decimal digit.
    if (refWhole) {
      EXPECT_EQ(st == 0, refRange) << s;
      // On overflow strtoll returns its nearest limit, whereas our reader returns 0, so the
      // reference value is used just when it was in range.
      EXPECT_EQ(ours, refRange ? int64_t(ref) : 0) << s;
    }
    // strtoull accepts a minus and negates modulo 2^64, turning "-1" into UINT64_MAX, so texts
    // with a minus are kept out of the unsigned comparison.
    if (s.find('-') == std::string::npos) {
      errno = 0;
      unsigned long long uref = std::strtoull(s.c_str(), &endp, 0);
      const bool uWhole = *endp == 0;
      const bool uRange = errno != ERANGE;
      uint64_t uours = BaseStringToU64(t.c_str(), -1, &st, nullptr);
      if (uWhole) {
        EXPECT_EQ(st == 0, uRange) << s;
        EXPECT_EQ(uours, uRange ? uint64_t(uref) : 0u) << s;
      }
    }
  }
}

// kind picks the writer: 0 for I32, 1 for I64, 2 for U32, anything else for U64. Unsigned values
// travel through the int64_t parameter and are cast back, so UINT64_MAX arrives as -1 and is
// written correctly. A negative result becomes "<fail>", which no number can produce.
std::u16string Write(int kind, int64_t v, int base, int width, unsigned flags, int count = kNumberScratchUnits) {
  char16_t buf[kNumberScratchUnits + 1];
  int n = -2;
  switch (kind) {
    case 0: n = BaseI32ToString(int32_t(v), buf, count, base, width, flags); break;
    case 1: n = BaseI64ToString(v, buf, count, base, width, flags); break;
    case 2: n = BaseU32ToString(uint32_t(v), buf, count, base, width, flags); break;
    default: n = BaseU64ToString(uint64_t(v), buf, count, base, width, flags); break;
  }
  if (n < 0) return u"<fail>";
  // The returned length excludes the terminator, which must stand right behind the text. This has
  // to be EXPECT, because ASSERT macros need a function returning void.
  EXPECT_EQ(buf[n], 0);
  return std::u16string(buf, size_t(n));
}

TEST(BaseNumberText, WriterTable) {
  EXPECT_EQ(Write(0, -42, 10, 5, kNumZeroPad), u"-0042");
  // The width counts the sign: "-", two spaces and "42" make five units. printf would give "
  // -42".
  EXPECT_EQ(Write(0, -42, 10, 5, 0), u"-  42");
  EXPECT_EQ(Write(0, -42, 10, 5, kNumLeftJustify), u"-42  ");
  EXPECT_EQ(Write(2, 255, 16, -1, kNumLowerCase), u"ff");
  EXPECT_EQ(Write(2, 255, 16, -1, 0), u"FF");
  EXPECT_EQ(Write(0, INT32_MIN, 10, -1, 0), u"-2147483648");
  EXPECT_EQ(Write(1, INT64_MIN, 10, -1, 0), u"-9223372036854775808");
  EXPECT_EQ(Write(3, int64_t(UINT64_MAX), 10, -1, 0), u"18446744073709551615");
  // Base 2 gives the longest digit string, 64 units for UINT64_MAX, and it must fit the default
  // count together with its terminator.
  EXPECT_EQ(Write(3, int64_t(UINT64_MAX), 2, -1, 0), std::u16string(64, u'1'));
  EXPECT_EQ(Write(2, 0, 16, -1, 0), u"0");
  EXPECT_EQ(Write(2, 5, 10, 3, kNumPlusSign), u"+ 5");
  EXPECT_EQ(Write(0, 5, 10, -1, kNumSpaceSign), u" 5");
  // With both sign flags set, plus wins over space.
  EXPECT_EQ(Write(0, 5, 10, -1, kNumSpaceSign | kNumPlusSign), u"+5");
  // Too small a buffer, and bases outside 2..16.
  EXPECT_EQ(Write(0, -42, 10, -1, 0, 3), u"<fail>");
  EXPECT_EQ(Write(0, -42, 10, -1, 0, 4), u"-42");
  EXPECT_EQ(Write(0, 42, 10, 10, 0, 4), u" 42");  // width limited to the buffer
  EXPECT_EQ(Write(0, 42, 1, -1, 0), u"<fail>");
  EXPECT_EQ(Write(0, 42, 17, -1, 0), u"<fail>");
}

// snprintf as the oracle for padding, justification and bases; our one deviation,
// the sign standing before space padding, is applied to its output.
TEST(BaseNumberText, WritersAgreeWithSnprintf) {
  std::mt19937_64 rng(11);
  const unsigned flagSets[] = {0, kNumZeroPad, kNumLeftJustify, kNumPlusSign, kNumSpaceSign,
                               kNumZeroPad | kNumPlusSign, kNumLeftJustify | kNumPlusSign,
                               kNumLeftJustify | kNumZeroPad};
  for (int i = 0; i < 4000; ++i) {
    int64_t v = int64_t(rng());
    // Shifting by 0 to 62 bits spreads the magnitudes, since raw 64-bit values would nearly all
    // have 18 or 19 digits. The next line replaces every fifth value with one from -100 to 99,
    // where padding matters most.
    if (i % 3 == 0) v >>= (rng() % 63);
    if (i % 5 == 0) v = int64_t(rng() % 200) - 100;
    const unsigned flags = flagSets[rng() % 8];
    // Widths run from -1 to 28. printf takes -1 as left-justify with width 1, which pads nothing,
    // and that matches our "no width".
    const int width = int(rng() % 30) - 1;
    std::string f = "%";
    if (flags & kNumLeftJustify) f += '-';
    if (flags & kNumPlusSign) f += '+';
    if (flags & kNumSpaceSign) f += ' ';
    if (flags & kNumZeroPad) f += '0';
    f += "*";
    char buf[200];
    // Signed decimal, 64 and 32 bits.
    for (int kind : {0, 1}) {
      const int64_t val = kind == 0 ? int64_t(int32_t(uint32_t(uint64_t(v)))) : v;
      std::snprintf(buf, sizeof buf, (f + "lld").c_str(), width, static_cast<long long>(val));
      std::string ref = buf;
      const char s = ref[ref.find_first_not_of(' ')];
      // Moves the sign in front of the spaces: "  -42" loses its minus, becomes "  42", then "-
      // 42". With zero padding or left justification printf already puts the sign first.
      if ((s == '-' || s == '+') && !(flags & (kNumLeftJustify | kNumZeroPad))) {
        ref.erase(ref.find(s), 1);
        ref.insert(ref.begin(), s);
      }
      EXPECT_EQ(Write(kind, val, 10, width, flags), u16(ref)) << f << " " << val << " w" << width;
    }
    // Unsigned in bases 8, 10, 16 (the sign flags have no printf counterpart there).
    const unsigned uflags = flags & (kNumZeroPad | kNumLeftJustify);
    std::string uf = "%";
    if (uflags & kNumLeftJustify) uf += '-';
    if (uflags & kNumZeroPad) uf += '0';
    uf += "*ll";
    const struct { int base; char conv; unsigned extra; } bases[] = {{8, 'o', 0}, {10, 'u', 0}, {16, 'X', 0}, {16, 'x', kNumLowerCase}};
    for (const auto& b : bases) {
      std::snprintf(buf, sizeof buf, (uf + b.conv).c_str(), width, static_cast<unsigned long long>(v));
      EXPECT_EQ(Write(3, v, b.base, width, uflags | b.extra), u16(buf)) << uf << b.conv << " " << v;
    }
  }
}

TEST(BaseNumberText, Div) {
  unsigned r = 9;
  EXPECT_EQ(BaseDiv(100, 16, r), 6u);
  EXPECT_EQ(r, 4u);
  EXPECT_EQ(BaseDiv(100, 10, r), 10u);
  EXPECT_EQ(r, 0u);
  // A zero divisor gives quotient 0 instead of a trap. The remainder is not pinned for this case.
  EXPECT_EQ(BaseDiv(100, 0, r), 0u);
  EXPECT_EQ(BaseDiv(UINT64_MAX, 3, r), UINT64_MAX / 3);
}

}  // namespace
