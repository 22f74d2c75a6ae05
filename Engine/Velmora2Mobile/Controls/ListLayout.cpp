/*
 * Computes item positions for a list and answers questions about them: which items lie at a
 * coordinate, where the cursor may go, how far to scroll and how many lines a text wraps into.
 * ListLayoutPositions feeds the items in order to CRowLayout, which fills the positions that
 * ListItemIndexes later searches. The cursor, scroll and wrapping functions work on their
 * arguments alone and keep no state between calls.
 */
#include "Engine/Velmora2Mobile/Controls/ListLayout.h"

#include <algorithm>

namespace {

// Main/cross view of a stored position.
struct SAxes {
  // In a vertical list rows follow each other from top to bottom and items within a row from left
  // to right; otherwise the two directions swap.
  bool vertical;
  int32_t& mainStart(SListPosition& p) const { return vertical ? p.top : p.left; }
  int32_t& mainEnd(SListPosition& p) const { return vertical ? p.bottom : p.right; }
  int32_t& crossStart(SListPosition& p) const { return vertical ? p.left : p.top; }
  int32_t& crossEnd(SListPosition& p) const { return vertical ? p.right : p.bottom; }
};

// Builds the rows in one pass. Items from m_rowStart on form the open row, whose height and widths
// may still change. An item's index is also its index in positions, so that vector must start
// empty.
class CRowLayout {
 public:
  CRowLayout(int lineLength, bool vertical, std::vector<SListPosition>& positions)
      : m_line(lineLength), m_axes{vertical}, m_positions(positions) {}

  void Add(int i, const SListLayoutHooks& hooks) {
    // An item ends its row unless the height hook clears this, so without that hook every item
    // gets a row of its own.
    bool endRow = true;
    const int h = hooks.height ? hooks.height(i, endRow) : 0;
    // The same m_layout is passed for each item, so whatever the hook leaves untouched carries
    // over from the item before.
    if (hooks.width) hooks.width(i, &m_layout);
    if (m_layout.flags & kLocationAlignSeparator) endRow = true;
    const int w = m_layout.minWidth;
    m_lastWidth = w;
    // Closes the row before this item when the line would be reached or the item wants the rest of
    // a line. With a line of 100 and widths of 40, the third item (80 + 40) starts a new row.
    if ((int64_t(m_used) + w >= m_line || endRow || w == 0) && m_line > 0 && m_used > 0) CloseRow(i);
    // A taller item raises the ones already placed in its row, so all of them end at the same
    // coordinate.
    if (h > m_rowHeight) {
      m_rowHeight = h;
      for (int k = m_rowStart; k < i; ++k) {
        SListPosition& p = m_positions[size_t(k)];
        m_axes.mainEnd(p) = m_axes.mainStart(p) + h;
      }
    }
    SListPosition p;
    m_axes.mainStart(p) = m_y;
    m_axes.mainEnd(p) = m_y + h;
    m_axes.crossStart(p) = w > 0 ? m_used : 0;
    m_axes.crossEnd(p) = (w > 0 && !endRow) ? m_used + w : m_line;
    m_positions.push_back(p);
    m_used += w;
    if (endRow || w == 0) {
      m_y += m_rowHeight;
      m_used = 0;
      m_rowHeight = 0;
      m_rowStart = i + 1;
      m_edges.clear();
    }
    // Column edges outlive a row only within a group, where following rows line up with them.
    if (!(m_layout.flags & kLocationAlignGroup)) m_edges.clear();
  }

  // The last row may still be open. It is stretched only with the arrange flag; otherwise its
  // items keep their own widths.
  void Finish(int count) {
    if (m_lastWidth > 0 && (m_layout.flags & kLocationAlignArrange) && m_line > 0 && m_used > 0) CloseRow(count);
  }

 private:
  // Stretches the open row (items m_rowStart .. i - 1) to the line and gives every item
  // the row's extent.
  void CloseRow(int i) {
    const int n = i - m_rowStart;
    if (n > 0) {
      if (!((m_layout.flags & kLocationAlignGroup) && int(m_edges.size()) >= n)) {
        m_edges.assign(size_t(n), 0);
        int64_t sum = 0;
        for (int k = 0; k < n; ++k) {
          SListPosition& p = m_positions[size_t(m_rowStart + k)];
          sum += m_axes.crossEnd(p) - m_axes.crossStart(p);
        }
        int64_t running = 0;
        for (int k = 0; k < n; ++k) {
          SListPosition& p = m_positions[size_t(m_rowStart + k)];
          running += m_axes.crossEnd(p) - m_axes.crossStart(p);
          // Each edge is the running share of the line: widths 30 and 50 on a line of 100 give 30
          // * 100 / 80 = 37 and 100. If all widths are 0, every edge is the line's end.
          m_edges[size_t(k)] = sum > 0 ? int32_t(running * m_line / sum) : m_line;
        }
        m_edges[size_t(n - 1)] = m_line;
      }
      for (int k = 0; k < n; ++k) {
        SListPosition& p = m_positions[size_t(m_rowStart + k)];
        if (m_layout.flags & kLocationAlignArrange) {
          m_axes.crossStart(p) = k ? m_edges[size_t(k - 1)] : 0;
          m_axes.crossEnd(p) = m_edges[size_t(k)];
        }
        m_axes.mainEnd(p) = m_axes.mainStart(p) + m_rowHeight;
      }
    }
    m_used = 0;
    m_y += m_rowHeight;
    m_rowHeight = 0;
    m_rowStart = i;
  }

  const int m_line;
  const SAxes m_axes;
  std::vector<SListPosition>& m_positions;
  SLocationLayout m_layout;
  std::vector<int32_t> m_edges;
  int m_rowStart = 0;
  int32_t m_used = 0;
  int32_t m_rowHeight = 0;
  int32_t m_y = 0;
  int m_lastWidth = 0;
};

}  // namespace

void ListLayoutPositions(int count, int lineLength, bool vertical, const SListLayoutHooks& hooks,
                         std::vector<SListPosition>& positions) {
  // Existing positions are reused when there are enough of them, so after a change of items or
  // line length the caller must clear them. Too few means a full rebuild, as the row state is not
  // kept.
  if (int(positions.size()) >= count) return;
  positions.clear();
  positions.reserve(size_t(count));
  CRowLayout rows(lineLength, vertical, positions);
  for (int i = 0; i < count; ++i) rows.Add(i, hooks);
  rows.Finish(count);
}

// Returns the first item holding c and the item after the last holder, limited to the last index.
// With five items in rows of two, each 10 high, c = 12 gives {2, 4}. If none holds c, both are the
// last index.
std::pair<int, int> ListItemIndexes(const std::vector<SListPosition>& positions, bool vertical, int c) {
  const int n = int(positions.size());
  if (n == 0) return {0, 0};
  auto holds = [&](int i) {
    const SListPosition& p = positions[size_t(i)];
    return ListMainStart(p, vertical) <= c && c < ListMainEnd(p, vertical);
  };
  // Rows follow each other: the first item ending after c is the only candidate.
  auto first = std::partition_point(positions.begin(), positions.end(),
                                    [&](const SListPosition& p) { return ListMainEnd(p, vertical) <= c; });
  int i = int(first - positions.begin());
  if (i >= n || !holds(i)) {
    // Items of no height (or out of order) can hide a holder from the search.
    i = -1;
    for (int k = 0; k < n && i < 0; ++k)
      if (holds(k)) i = k;
    if (i < 0) return {n - 1, n - 1};
  }
  int j = i + 1;
  while (j < n && holds(j)) ++j;
  return {i, j < n ? j : n - 1};
}

int ListCorrectCursor(int count, int requested, int previousRequest, bool cycled,
                      const std::function<bool(int)>& enabled) {
  if (count <= 0) return -1;
  // The search goes on in the direction the cursor was moving; an equal request counts as forward.
  const int direction = previousRequest > requested ? -1 : 1;
  if (cycled) {
    int candidate = requested;
    for (int k = 0; k < count; ++k) {
      if (candidate < 0) candidate = count - 1;
      if (candidate >= count) candidate = 0;
      if (enabled(candidate)) return candidate;
      candidate += direction;
    }
    return -1;
  }
  if (direction < 0) {
    for (int i = std::min(requested, count - 1); i >= 0; --i)
      if (enabled(i)) return i;
    // Nothing at or below the request is enabled, so the search turns round and finds the nearest
    // enabled item above it.
    for (int i = 0; i < count; ++i)
      if (enabled(i)) return i;
  } else {
    for (int i = std::max(requested, 0); i < count; ++i)
      if (enabled(i)) return i;
    for (int i = count - 1; i >= 0; --i)
      if (enabled(i)) return i;
  }
  return -1;
}

// Drag mode centres the item: p 500, h 40 and v 240 give 500 - 100 = 400, plus delta. Otherwise an
// item past the end of the view moves to its start, one before the view moves to its end, and a
// visible one leaves cur alone.
int ListScrollTarget(bool dragMode, int p, int h, int v, int delta, int cur) {
  if (dragMode) return p - std::max(v - h, 0) / 2 + delta;
  if (p > cur + v - h) return p;
  if (p < cur) return std::max(p + h - v, 0);
  return cur;
}

// Gives the smallest scroll in the target's direction that shows the item. With cur 0, p 300, h 40
// and v 240 that is 100, where ListScrollTarget answers 300.
int ListScrollEdge(int target, int p, int h, int v, int cur) {
  if (target < cur) return std::min(cur, p);
  if (target > cur) return std::max(cur, p + h - v);
  return cur;
}

// Counts lines by finding the last word that fits on each. The search relies on measure not
// shrinking as text gets longer. The result is at least 1, also for an empty text.
int WrappedLineCount(std::u16string_view text, int64_t width, const std::function<int(std::u16string_view)>& measure) {
  // Where each word ends (a space, or the end of the text).
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == u' ') ends.push_back(i);
  ends.push_back(text.size());
  const size_t last = ends.size() - 1;
  int lines = 1;
  size_t start = 0, first = 0, span = 1;
  while (true) {
    const auto fits = [&](size_t k) { return measure(text.substr(start, ends[k] - start)) <= width; };
    // The line most likely holds as many words as the one before: start there and
    // gallop up or down to a fitting and a failing end, then bisect between them.
    const size_t guess = std::min(last, first + span - 1);
    // During the search good is the last end known to fit and bad the first known to fail, with
    // last + 1 meaning that none has failed.
    size_t good, bad;
    if (fits(guess)) {
      good = guess;
      bad = last + 1;
      // Steps double: from word 3 the probes are 4, 6 and 10, each limited to the last word.
      for (size_t step = 1; good < last; step *= 2) {
        const size_t probe = std::min(last, good + step);
        if (!fits(probe)) {
          bad = probe;
          break;
        }
        good = probe;
      }
    } else {
      bad = guess;
      good = first;
      bool found = false;
      for (size_t step = 1; bad > first; step *= 2) {
        const size_t probe = bad - std::min(step, bad - first);
        if (fits(probe)) {
          good = probe;
          found = true;
          break;
        }
        bad = probe;
      }
      // Not even the first word fits: it stays alone on its line.
      if (!found) bad = first + 1;
    }
    while (bad <= last && bad - good > 1) {
      const size_t mid = good + (bad - good) / 2;
      if (fits(mid))
        good = mid;
      else
        bad = mid;
    }
    span = good - first + 1;
    if (good >= last) return lines;
    // Skips the space at which the line was broken.
    start = ends[good] + 1;
    first = good + 1;
    // A space ending the text starts no line of its own.
    if (start >= text.size()) return lines;
    ++lines;
  }
}
