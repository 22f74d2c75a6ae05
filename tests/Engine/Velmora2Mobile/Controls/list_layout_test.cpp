// The list base's arithmetic: rows and stretched columns, separators, the position
// cache's growth rule, the row lookup against a plain scan, the cursor search over
// disabled items, the scroll target that keeps the cursor in view, and wrapped lines
// against word-by-word measuring.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <set>

#include "Engine/Velmora2Mobile/Controls/ListLayout.h"

namespace velmora::test {
namespace {

// Items of one height and width; `rowEnds` says whether the hook ends every row.
SListLayoutHooks Uniform(int height, int width, bool rowEnds, int separatorAt = -1) {
  SListLayoutHooks h;
  h.height = [=](int, bool& endRow) {
    if (!rowEnds) endRow = false;
    return height;
  };
  h.width = [=](int i, SLocationLayout* l) {
    l->minWidth = width;
    if (i == separatorAt) l->flags |= kLocationAlignSeparator;
    else l->flags &= ~kLocationAlignSeparator;
    return width;
  };
  return h;
}

std::vector<std::array<int, 4>> Rects(const std::vector<SListPosition>& p) {
  std::vector<std::array<int, 4>> r;
  for (const auto& x : p) r.push_back({x.left, x.top, x.right, x.bottom});
  return r;
}

TEST(ListLayout, RowsColumnsAndSeparators) {
  std::vector<SListPosition> p;
  ListLayoutPositions(0, 300, true, Uniform(20, 100, false), p);
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(ListItemIndexes(p, true, 5), (std::pair<int, int>{0, 0}));

  // The base hooks (row ended by every item): one full-width row per item.
  ListLayoutPositions(3, 300, true, Uniform(20, 100, true), p);
  EXPECT_EQ(Rects(p), (std::vector<std::array<int, 4>>{{0, 0, 300, 20}, {0, 20, 300, 40}, {0, 40, 300, 60}}));

  // Width 100 in a line of 300, rows not ended: a row that would exactly fill the line
  // breaks one item early, and the two items are stretched to 150 each; the last row keeps
  // the columns of the rows above.
  p.clear();
  ListLayoutPositions(5, 300, true, Uniform(20, 100, false), p);
  EXPECT_EQ(Rects(p), (std::vector<std::array<int, 4>>{
                          {0, 0, 150, 20}, {150, 0, 300, 20}, {0, 20, 150, 40}, {150, 20, 300, 40}, {0, 40, 150, 60}}));

  // A separator ends the row after it (and is closed before, being a row end itself).
  p.clear();
  ListLayoutPositions(4, 300, true, Uniform(20, 100, false, 1), p);
  EXPECT_EQ(Rects(p), (std::vector<std::array<int, 4>>{{0, 0, 300, 20}, {0, 20, 300, 40}, {0, 40, 150, 60}, {150, 40, 300, 60}}));

  // The tallest item gives the row its height; a horizontal list swaps the axes.
  SListLayoutHooks mixed = Uniform(0, 100, false);
  mixed.height = [](int i, bool& endRow) {
    endRow = false;
    return i == 1 ? 30 : 10;
  };
  p.clear();
  ListLayoutPositions(2, 300, false, mixed, p);
  EXPECT_EQ(Rects(p), (std::vector<std::array<int, 4>>{{0, 0, 30, 150}, {0, 150, 30, 300}}));

  // Without alignArrange the row keeps the items' own widths.
  SListLayoutHooks loose = Uniform(20, 100, false);
  loose.width = [](int, SLocationLayout* l) {
    l->minWidth = 100;
    l->flags = kLocationAlignGroup;
    return 100;
  };
  p.clear();
  ListLayoutPositions(3, 300, true, loose, p);
  EXPECT_EQ(Rects(p), (std::vector<std::array<int, 4>>{{0, 0, 100, 20}, {100, 0, 200, 20}, {0, 20, 100, 40}}));
}

TEST(ListLayout, CacheGrowsButDoesNotShrink) {
  int asked = 0;
  SListLayoutHooks h = Uniform(10, 0, true);
  h.height = [&](int, bool&) {
    ++asked;
    return 10;
  };
  std::vector<SListPosition> p;
  ListLayoutPositions(10, 100, true, h, p);
  EXPECT_EQ(asked, 10);
  p[3].created = true;
  ListLayoutPositions(4, 100, true, h, p);  // fewer items: the cache stays
  EXPECT_EQ(asked, 10);
  EXPECT_EQ(p.size(), 10u);
  EXPECT_TRUE(p[3].created);
  ListLayoutPositions(11, 100, true, h, p);  // more: every position again
  EXPECT_EQ(asked, 21);
  EXPECT_EQ(p.size(), 11u);
  EXPECT_FALSE(p[3].created);
}

TEST(ListLayout, RowLookupAgreesWithAPlainScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const int n = int(rng() % 40) + 1;
    std::vector<int> heights(static_cast<size_t>(n));
    for (int& h : heights) h = int(rng() % 4) * 5;  // zero heights too
    SListLayoutHooks hooks = Uniform(0, int(rng() % 3) * 60, rng() % 2 == 0);
    hooks.height = [&](int i, bool& endRow) {
      if (i % 3) endRow = false;
      return heights[size_t(i)];
    };
    std::vector<SListPosition> p;
    ListLayoutPositions(n, 200, true, hooks, p);
    for (int c = -2; c < 200; ++c) {
      auto holds = [&](int i) { return p[size_t(i)].top <= c && c < p[size_t(i)].bottom; };
      int first = -1;
      for (int i = 0; i < n && first < 0; ++i)
        if (holds(i)) first = i;
      std::pair<int, int> want{n - 1, n - 1};
      if (first >= 0) {
        int j = first + 1;
        while (j < n && holds(j)) ++j;
        want = {first, j < n ? j : n - 1};
      }
      ASSERT_EQ(ListItemIndexes(p, true, c), want) << "round " << round << " c " << c;
    }
  }
}

TEST(ListLayout, CursorSkipsDisabledItems) {
  auto except = [](std::set<int> off) { return [off](int i) { return !off.count(i); }; };
  struct Row {
    int count, requested, previous;
    bool cycled;
    std::set<int> disabled;
    int want;
  };
  const Row rows[] = {
      {5, 4, 3, true, {0, 4}, 1},   // stepping down from 3 wraps past both ends
      {5, 0, 4, true, {0, 4}, 3},   // stepping up from 1
      {5, 4, 3, false, {4}, 3},     // nothing after: back from the last, the old cursor
      {5, 0, 1, false, {0}, 1},     // nothing before: forward from 0
      {5, 7, 3, false, {}, 4},      // past the end: the last item
      {5, -3, 2, false, {}, 0},
      {5, 2, 1, true, {0, 1, 2, 3, 4}, -1},
      {5, 2, 1, false, {0, 1, 2, 3, 4}, -1},
      {0, 0, -1, false, {}, -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ListCorrectCursor(r.count, r.requested, r.previous, r.cycled, except(r.disabled)), r.want)
        << r.requested << " from " << r.previous << (r.cycled ? " cycled" : "");
}

TEST(ListLayout, ScrollTargetKeepsTheCursorInView) {
  // Viewport 100 at offset 200 (delta 0), items of 20.
  EXPECT_EQ(ListScrollTarget(false, 240, 20, 100, 0, 200), 200) << "visible: stays";
  EXPECT_EQ(ListScrollTarget(false, 300, 20, 100, 0, 200), 300) << "past the end: becomes the first";
  EXPECT_EQ(ListScrollTarget(false, 180, 20, 100, 0, 200), 100) << "before the start: becomes the last";
  EXPECT_EQ(ListScrollTarget(false, 10, 20, 100, 0, 200), 0);
  EXPECT_EQ(ListScrollTarget(true, 300, 20, 100, 0, 200), 260) << "drag mode centres";
  EXPECT_EQ(ListScrollTarget(true, 300, 20, 100, 7, 200), 267);
  EXPECT_EQ(ListScrollEdge(300, 300, 20, 100, 200), 220) << "starts where the item comes into view";
  EXPECT_EQ(ListScrollEdge(100, 180, 20, 100, 200), 180);
  EXPECT_EQ(ListScrollEdge(200, 240, 20, 100, 200), 200);
}

// Word-by-word wrapping as the rows were measured before: each word's width, a space's
// width between words.
int WordByWordLines(std::u16string_view t, int64_t width, const std::function<int(std::u16string_view)>& measure) {
  const int space = measure(u" ");
  int lines = 1;
  int64_t line = 0;
  bool empty = true;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t end = t.find(u' ', pos);
    if (end == std::u16string_view::npos) end = t.size();
    const int w = measure(t.substr(pos, end - pos));
    if (!empty && line + w > width) {
      ++lines;
      line = 0;
      empty = true;
      continue;
    }
    line += w + space;
    empty = false;
    pos = end + 1;
  }
  return lines;
}

TEST(ListLayout, WrappedLinesAgreeWithWordByWordInFewMeasurements) {
  // Characters 4 to 11 pixels wide, a space 4.
  const auto advance = [](std::u16string_view s) {
    int w = 0;
    for (char16_t c : s) w += c == u' ' ? 4 : 4 + (c * 7) % 8;
    return w;
  };
  std::mt19937 rng(3);
  int64_t calls = 0, cuts = 0;
  for (int n = 0; n < 300; ++n) {
    std::u16string t;
    const size_t length = 1 + rng() % 600;
    while (t.size() < length) {
      for (int k = 1 + int(rng() % 14); k > 0; --k) t += char16_t(u'a' + rng() % 26);
      t += rng() % 9 ? u" " : u"  ";  // now and then two spaces
    }
    t.resize(length);
    const int width = 20 + int(rng() % 300);
    int count = 0;
    const auto counted = [&](std::u16string_view s) {
      ++count;
      return advance(s);
    };
    const int lines = WrappedLineCount(t, width, counted);
    ASSERT_EQ(lines, WordByWordLines(t, width, advance)) << "width " << width << " text " << n;
    calls += count;
    cuts += lines;
  }
  EXPECT_LT(double(calls) / double(cuts), 4.0);
  // Long lines: a few measurements a line, far from one per word.
  calls = 0;
  cuts = 0;
  int64_t words = 0;
  for (int n = 0; n < 20; ++n) {
    std::u16string t;
    while (t.size() < 4000) {
      for (int k = 1 + int(rng() % 14); k > 0; --k) t += char16_t(u'a' + rng() % 26);
      t += u' ';
      ++words;
    }
    const auto counted = [&](std::u16string_view s) {
      ++calls;
      return advance(s);
    };
    cuts += WrappedLineCount(t, 2000, counted);
  }
  const double perLine = double(words) / double(cuts);
  EXPECT_GT(perLine, 25.0);
  EXPECT_LT(double(calls) / double(cuts), 2 * std::log2(perLine));
  // A word wider than the line stays alone; an empty text is one line.
  EXPECT_EQ(WrappedLineCount(u"aaaaaaaaaaaaaaaaaaaa b", 10, advance), 2);
  EXPECT_EQ(WrappedLineCount(u"", 10, advance), 1);
}

}  // namespace
}  // namespace velmora::test
