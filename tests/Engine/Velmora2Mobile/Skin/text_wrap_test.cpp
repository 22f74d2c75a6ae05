// Breaking texts into lines: a table of (text, width, mode) with a font whose characters
// are all 7 pixels wide, the height rule of "forceHeight", trailing blank lines, cuts that
// never split a surrogate pair, and the skin's escapes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Skin/TextWrap.h"
#include "tests/support/TestText.h"

namespace {

constexpr int kAdvance = 7;

// Every code unit is one 7-pixel character (surrogate pairs count twice, as the
// platform's glyph cache measures units).
int Measure(std::u16string_view s) { return int(s.size()) * kAdvance; }

std::vector<std::string> Lines(const std::u16string& text, ETextWrapMode mode, int width, int height = 1000,
                               int lineHeight = 10) {
  std::vector<std::string> out;
  for (const STextLine& l : WrapText(text, mode, STextWrapBox{width, height, lineHeight}, Measure))
    out.push_back(velmora::test::u8(l.text));
  return out;
}

typedef std::vector<std::string> V;

TEST(TextWrap, LinesByModeAndWidth) {
  struct Row {
    const char16_t* text;
    int width;
    ETextWrapMode mode;
    V lines;
  } rows[] = {
      // Line feeds: one line per paragraph in modes 1 to 3, one line (feed included) in "none".
      {u"one\ntwo", 100, eTextWrapParagraph, {"one", "two"}},
      {u"one\ntwo", 100, eTextWrapForce, {"one", "two"}},
      {u"one\ntwo", 100, eTextWrapNone, {"one\ntwo"}},
      {u"one\n", 100, eTextWrapParagraph, {"one"}},  // a feed at the end adds no paragraph
      // By paragraph never breaks inside one: too long a paragraph ends in "..."; the
      // prefix leaves room for the ellipsis (49 - 21 = 28: 4 characters).
      {u"abcdefghij", 49, eTextWrapParagraph, {"abcd..."}},
      // Force: words while they fit; the blank ending a line goes, a visible break stays
      // at the line's end when it fits there, else it starts the next line.
      {u"aaa bbb ccc", 49, eTextWrapForce, {"aaa bbb", "ccc"}},
      {u"aaa-bbb", 28, eTextWrapForce, {"aaa-", "bbb"}},
      {u"aaa/bbb", 28, eTextWrapForce, {"aaa/", "bbb"}},
      {u"/tmp/config/service.xml", 84, eTextWrapForce, {"/tmp/config/", "service.xml"}},
      {u"abcdef/gh", 42, eTextWrapForce, {"abcdef", "/gh"}},
      // A path breaks at its separators: a "-" or "_" in a name of it breaks only where a
      // name is too wide for a line by itself. A "-" that starts a word (an option) or
      // follows another breaks nothing.
      {u"file /tmp/my-tv/service.xml", 84, eTextWrapForce, {"file /tmp/", "my-tv/", "service.xml"}},
      {u"at C:\\tv_one\\x", 70, eTextWrapForce, {"at C:\\", "tv_one\\x"}},
      {u"/tmp/nosvc-demo-settings/config", 84, eTextWrapForce, {"/tmp/", "nosvc-demo-", "settings/", "config"}},
      {u"run with --service URL", 70, eTextWrapForce, {"run with", "--service", "URL"}},
      {u"well-formed", 42, eTextWrapForce, {"well-", "formed"}},
      {u"aaa  bbb", 21, eTextWrapForce, {"aaa", "bbb"}},  // every break after a line is skipped
      {u"aaa-bbb ccc", 49, eTextWrapForce, {"aaa-bbb", "ccc"}},  // breaks inside a line stay
      {u"aaa bbb", 100, eTextWrapForce, {"aaa bbb"}},             // fits: one line
      // A word wider than the glyph is a line by itself, cut, at least one character.
      {u"abcdefghij kl", 35, eTextWrapForce, {"ab...", "kl"}},
      {u"abcdefghij", 10, eTextWrapForce, {"a..."}},
      {u"abcdefghij", 0, eTextWrapParagraph, {"a..."}},
      // Blanks at a line's end are dropped; "-" and "/" are seen and stay.
      {u"abc- ", 100, eTextWrapParagraph, {"abc-"}},
      {u"abc/", 100, eTextWrapNone, {"abc/"}},
      // Trailing blank lines go; the first line stays even when blank.
      {u"abc\n   \n\n", 100, eTextWrapParagraph, {"abc"}},
      {u"   ", 100, eTextWrapParagraph, {""}},
      {u"a\n\nb", 100, eTextWrapParagraph, {"a", "", "b"}},
      {u"", 100, eTextWrapParagraph, {""}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(velmora::test::u8(r.text) + " / " + std::to_string(r.width) + " / " + std::to_string(r.mode));
    EXPECT_EQ(Lines(r.text, r.mode, r.width), r.lines);
  }
}

TEST(TextWrap, TheEllipsisBisectionStopsAtAnExactFit) {
  // Room 56 - 21 = 35 is exactly 5 characters.
  EXPECT_EQ(Lines(u"abcdefghijklmnop", eTextWrapParagraph, 56), V{"abcde..."});
  // The cut line is measured again.
  std::vector<STextLine> l = WrapText(u"abcdefghijklmnop", eTextWrapParagraph, STextWrapBox{56, 0, 0}, Measure);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].width, 8 * kAdvance);
  // Few measurements: a logarithmic search, not one per prefix.
  int calls = 0;
  const std::u16string longText(4000, u'x');
  WrapText(longText, eTextWrapParagraph, STextWrapBox{700, 0, 0}, [&](std::u16string_view s) {
    ++calls;
    return Measure(s);
  });
  EXPECT_LE(calls, 16);
}

TEST(TextWrap, ForceHeightKeepsOneLineLessThanItsHeightHolds) {
  // Four lines of force-broken words, line height 10.
  const std::u16string text = u"aaa bbb ccc ddd";
  EXPECT_EQ(Lines(text, eTextWrapForceHeight, 21, 1000), (V{"aaa", "bbb", "ccc", "ddd"}));
  // 3 line heights + 1 keep 2 lines; the second loses its last three characters for "...".
  EXPECT_EQ(Lines(text, eTextWrapForceHeight, 21, 31), (V{"aaa", "..."}));
  EXPECT_EQ(Lines(u"aaaaa bbbbb ccccc", eTextWrapForceHeight, 35, 31), (V{"aaaaa", "bb..."}));
  // Not even one line fits: none is left.
  EXPECT_EQ(Lines(text, eTextWrapForceHeight, 21, 5), V{});
  // Mode "force" ignores the height.
  EXPECT_EQ(Lines(text, eTextWrapForce, 21, 5).size(), 4u);
}

TEST(TextWrap, ForceHeightIsForceThenTheHeightRule) {
  // forceHeight stops wrapping once the height is exceeded; what it gives must equal the
  // whole "force" wrap with the height rule applied after: trailing blank paragraphs,
  // heights around multiples of the line height, and zero or negative line heights.
  std::mt19937 rng(17);
  const char16_t alphabet[] = u"ab  -/\n";
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const int length = int(rng() % 60);
    for (int i = 0; i < length; ++i) text += alphabet[rng() % 7];
    if (rng() % 4 == 0) text += u"\n \n\n";
    const int lineHeight = int(rng() % 14) - 2;
    const STextWrapBox box{int(rng() % 50) + 7, int(rng() % 70) - 5, lineHeight};
    // The "force" lines before trailing blanks go: paragraphs wrap on their own, so a
    // last paragraph "X" keeps them and is then taken off (a text ending in a line feed
    // has no empty paragraph after it).
    const bool feedAtEnd = !text.empty() && text.back() == u'\n';
    std::vector<STextLine> all = WrapText(text + (feedAtEnd ? u"X" : u"\nX"), eTextWrapForce, box, Measure);
    all.pop_back();
    size_t keep = all.size();
    while (keep > 0 && int64_t(box.height) < int64_t(box.lineHeight) * int64_t(keep + 1) + 1) --keep;
    if (keep < all.size()) {
      all.resize(keep);
      if (!all.empty()) {
        std::u16string& last = all.back().text;
        last = last.substr(0, last.size() > 3 ? last.size() - 3 : 0) + u"...";
      }
    }
    while (all.size() > 1 && all.back().text.find_first_not_of(u' ') == std::u16string::npos) all.pop_back();
    std::vector<STextLine> got = WrapText(text, eTextWrapForceHeight, box, Measure);
    ASSERT_EQ(got.size(), all.size()) << "[" << velmora::test::u8(text) << "] height " << box.height << " line "
                                      << lineHeight << " width " << box.width;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].text, all[i].text);

  }
}

TEST(TextWrap, CutsFallOnCodePointBoundaries) {
  const std::u16string g = u"\U0001F600";  // one character, two units
  ASSERT_EQ(g.size(), 2u);
  // The length limit.
  const std::u16string text = std::u16string(4095, u'a') + g + u"b";
  EXPECT_EQ(CutAtCodePoint(text, 4096).size(), 4095u) << "the pair is not split";
  EXPECT_EQ(CutAtCodePoint(text, 4097).size(), 4097u);
  EXPECT_EQ(CutAtCodePoint(u"abc", 10), u"abc");
  // The ellipsis prefix: room for 2 units ends inside the pair, so the prefix is "a".
  std::vector<STextLine> l =
      WrapText(u"a" + g + g + g, eTextWrapParagraph, STextWrapBox{3 * kAdvance + 21, 0, 0}, Measure);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(l[0].text == u"a..." || l[0].text == u"a" + g + u"...") << velmora::test::u8(l[0].text);
  // A first character that is a pair is kept whole.
  l = WrapText(g + g + g, eTextWrapParagraph, STextWrapBox{1, 0, 0}, Measure);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].text, g + u"...");
  // forceHeight takes off three characters, a pair being one.
  l = WrapText(u"aaa\nb" + g + g + g + u"\nccc", eTextWrapForceHeight, STextWrapBox{1000, 31, 10}, Measure);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1].text, u"b...");
}

TEST(TextWrap, SkinEscapes) {
  EXPECT_EQ(UnescapeSkinText(u"one\\ntwo"), u"one\ntwo");
  EXPECT_EQ(UnescapeSkinText(u"a\\\\b"), u"a\\b");
  // Backslash-n first: "\\n" is a backslash followed by a line feed.
  EXPECT_EQ(UnescapeSkinText(u"a\\\\nb"), u"a\\\nb");
  EXPECT_EQ(UnescapeSkinText(u"end\\"), u"end\\");
}

}  // namespace
