/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, together with the functions
 * that compute the output size beforehand. Fixed tables cover the malformed cases, and random
 * input is compared with iconv or converted there and back. The decoder stops at the first invalid
 * sequence, keeps the text before it and reports the stop through a flag, whereas the encoder
 * rejects the whole input with -1.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Common/Utf8Codec.h"
#include "tests/support/TestText.h"

namespace {

using namespace velmora;

struct Decoded {
  std::u16string text;
  bool complete;
};

// One unit per input byte is always enough room: sequences of one to three bytes give one unit,
// and four bytes give two. The text is then cut to the number of units written, so after an error
// it holds the valid prefix.
Decoded Decode(const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  bool complete = false;
  int n = Utf8ToUtf16(bytes.data(), int(bytes.size()), out.data(), &complete);
  out.resize(size_t(n));
  return {out, complete};
}

// glibc iconv is strict (RFC 3629) and serves as the reference.
bool IconvDecode(const std::string& bytes, std::u16string& out) {
  // Naming the byte order keeps iconv from writing a byte order mark in front of the text.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // Two output bytes per input byte suffice, and the extra 8 keep the buffer non-empty for empty
  // input.
  std::vector<char> buf(bytes.size() * 2 + 8);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = buf.data();
  size_t outLeft = buf.size();
  size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  // Closed before the result is checked, so that both ways out release the descriptor.
  iconv_close(cd);
  if (r == size_t(-1) || inLeft) return false;
  out.assign(reinterpret_cast<char16_t*>(buf.data()), (buf.size() - outLeft) / 2);
  return true;
}

TEST(Utf8Codec, DecodeTable) {
  struct Case { std::string in; std::u16string out; bool complete; };
  // Expected text is the prefix before the error, with complete set to false. F0 9F 98 80 is
  // U+1F600 and gives the pair D83D DE00; ED A0 80 would be the surrogate D800, and F4 90 80 80
  // would be 0x110000, one past the last code point. The last row puts a two-byte sequence right
  // behind sixteen ASCII bytes.
  const Case cases[] = {
      {"\x41\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC", true},
      {"\x41\xF0\x9F\x98\x80\x42", u"A\U0001F600B", true},  // pair instead of the end
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"\x41\xC3", u"A", false},                          // cut sequence
      {"\x41\xC0\xAF/", u"A", false},                     // overlong "/"
      {"\xE0\x80\xAF", u"", false},                       // overlong 3-byte
      {"\xF0\x80\x80\xAF", u"", false},                   // overlong 4-byte
      {"a\xED\xA0\x80z", u"a", false},                    // encoded surrogate
      {"\xF4\x90\x80\x80", u"", false},                   // above U+10FFFF
      {"ab\x80", u"ab", false},                           // stray continuation
      {"\xFE\xFF", u"", false},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},  // embedded zero kept
      {"0123456789abcdef\xD0\x96", u"0123456789abcdef\u0416", true},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.in);
    EXPECT_EQ(d.text, c.out) << c.in;
    EXPECT_EQ(d.complete, c.complete) << c.in;
  }
}

TEST(Utf8Codec, EncodeTable) {
  char buf[16];
  const std::u16string pair = u"\U0001F600";
  EXPECT_EQ(Utf16ToUtf8Size(pair.data(), 2), 4);
  EXPECT_EQ(Utf16ToUtf8(pair.data(), 2, buf), 4);
  EXPECT_EQ(std::string(buf, 4), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // The size function rejects unpaired surrogates just as the encoder does, so a caller can find
  // the error before allocating.
  EXPECT_EQ(Utf16ToUtf8Size(lone, 3), -1);
  EXPECT_EQ(Utf16ToUtf8(lone, 3, buf), -1);
  const char16_t trail[] = {0xDC00};
  EXPECT_EQ(Utf16ToUtf8(trail, 1, buf), -1);
  // The lead surrogate is the last unit of the input, so its missing partner must be noticed from
  // the length.
  const char16_t cut[] = {0xD83D};
  EXPECT_EQ(Utf16ToUtf8(cut, 1, buf), -1);
}

TEST(Utf8Codec, RandomBytesAgreeWithIconv) {
  std::mt19937 rng(5);
  // Values at the edges of the lead and continuation ranges. Half of the bytes come from here, as
  // evenly spread random bytes would seldom come close to a valid sequence.
  const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                                 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    const int n = int(rng() % 12);
    for (int k = 0; k < n; ++k)
      s += char((rng() & 1) ? interesting[rng() % sizeof interesting] : uint8_t(rng()));
    std::u16string ref;
    const bool refOk = IconvDecode(s, ref);
    Decoded d = Decode(s);
    ASSERT_EQ(d.complete, refOk) << testing::PrintToString(s);
    // The reference text is filled only for valid input; otherwise just the flag can be compared.
    if (refOk) {
      ASSERT_EQ(d.text, ref);
    }
  }
}

TEST(Utf8Codec, RandomTextRoundTrips) {
  std::mt19937 rng(9);
  for (int i = 0; i < 3000; ++i) {
    std::u16string s;
    const int n = int(rng() % 40);
    for (int k = 0; k < n; ++k) {
      uint32_t c;
      // One case per encoded length, from one to four bytes. The third draws again on surrogates,
      // which have no valid encoding.
      switch (rng() % 4) {
        case 0: c = rng() % 0x80; break;
        case 1: c = 0x400 + rng() % 0x100; break;
        case 2: do c = 0x800 + rng() % 0xF800; while (c >= 0xD800 && c <= 0xDFFF); break;
        default: c = 0x10000 + rng() % 0x100000; break;
      }
      if (c >= 0x10000) {
        // For 0x1F600 the offset is 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200
        // give DE00.
        s += char16_t(0xD800 | ((c - 0x10000) >> 10));
        s += char16_t(0xDC00 | ((c - 0x10000) & 0x3FF));
      } else {
        s += char16_t(c);
      }
    }
    const int64_t size = Utf16ToUtf8Size(s.data(), int(s.size()));
    ASSERT_GE(size, 0);
    // The buffer has exactly the announced size, so a size that is too small would make the
    // encoder write past it.
    std::string bytes(size_t(size), '\0');
    ASSERT_EQ(Utf16ToUtf8(s.data(), int(s.size()), bytes.data()), size);
    EXPECT_EQ(bytes, velmora::test::u8(s));
    Decoded d = Decode(bytes);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.text, s);
    EXPECT_EQ(Utf8ToUtf16Units(bytes.data(), int64_t(bytes.size())), int64_t(s.size()));
  }
}

// Long ASCII runs (the sixteen-byte steps) broken by one sequence of each length at every
// offset, and random bytes: the decoding agrees with iconv and the unit count with its
// definition byte by byte (an upper bound of the units written for any bytes).
TEST(Utf8Codec, AsciiRunsAndUnitCountsAcrossTheWideSteps) {
  const char* const kSequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xFF"};
  for (const char* seq : kSequences) {
    // Offsets 0 to 39 place the sequence before, across and after the borders at 16 and 32.
    for (int at = 0; at < 40; ++at) {
      std::string bytes(size_t(at), 'a');
      // Changing letters reveal a block written to the wrong place, which a run of equal ones
      // would hide.
      for (int k = 0; k < at; ++k) bytes[size_t(k)] = char('A' + k % 26);
      bytes += seq;
      bytes += std::string(size_t(37 - at % 19), 'z');
      std::u16string want;
      const bool valid = IconvDecode(bytes, want);
      Decoded d = Decode(bytes);
      EXPECT_EQ(d.complete, valid) << at;
      if (valid) {
        EXPECT_EQ(d.text, want) << at;
      }
      int64_t units = 0;
      // Every byte that is not a continuation counts one, and a byte from F0 up counts one more:
      // F0 9F 98 80 gives 2, a lone 80 gives 0 and a lone FF gives 2.
      for (unsigned char c : bytes) units += int64_t((c & 0xC0) != 0x80) + int64_t(c >= 0xF0);
      EXPECT_EQ(Utf8ToUtf16Units(bytes.data(), int64_t(bytes.size())), units) << at;
      if (valid) {
        EXPECT_EQ(units, int64_t(want.size())) << at;
      }
    }
  }
  std::mt19937 rng(21);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(rng() % 70, '\0');
    // About two thirds of the bytes are ASCII, so runs of it alternate with arbitrary bytes.
    for (char& c : bytes) c = char(rng() % 3 ? rng() % 0x80 : rng());
    int64_t units = 0;
    for (unsigned char c : bytes) units += int64_t((c & 0xC0) != 0x80) + int64_t(c >= 0xF0);
    ASSERT_EQ(Utf8ToUtf16Units(bytes.data(), int64_t(bytes.size())), units);
    EXPECT_LE(int64_t(Decode(bytes).text.size()), units);
  }
  // Long enough for the per-lane counters to be summed several times.
  std::string bytes(16 * 255 * 3 + 7, '\0');
  // 12247 bytes are 765 steps of sixteen, three times the 255 that a byte-wide counter can hold,
  // with 7 bytes left for the tail.
  for (char& c : bytes) c = char(rng());
  int64_t units = 0;
  for (unsigned char c : bytes) units += int64_t((c & 0xC0) != 0x80) + int64_t(c >= 0xF0);
  EXPECT_EQ(Utf8ToUtf16Units(bytes.data(), int64_t(bytes.size())), units);
}

}  // namespace
