// The arithmetic of the list base, apart from any glyph: where each item goes (rows
// along a main axis, several items per row stretched to the line), which items cover a
// main-axis coordinate, where the cursor lands when items are disabled, and where the
// frame must scroll to keep the cursor item in view.
//
// Positions are in content coordinates; a vertical list stores {cross start, main
// start, cross end, main end}, a horizontal one {main start, cross start, main end,
// cross end}. Pure functions: no state, no lock, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraContentLocation.h"

struct SListPosition {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool created = false;
};

// What the layout asks of the list's items.
struct SListLayoutHooks {
  // Main-axis extent of item i; endRow (preset true) says the row ends after it.
  std::function<int(int i, bool& endRow)> height;
  // Cross-axis width of item i into layout->minWidth and its row flags into layout->flags.
  std::function<int(int i, SLocationLayout* layout)> width;
};

// Positions of the items from positions.size() to count - 1 over a line of the given
// length (the viewport's cross-axis size); positions already there are laid out again
// from the start when any is missing, as the whole layout depends on the rows before.
void ListLayoutPositions(int count, int lineLength, bool vertical, const SListLayoutHooks& hooks,
                         std::vector<SListPosition>& positions);

// Main-axis start and end of a stored position.
inline int32_t ListMainStart(const SListPosition& p, bool vertical) { return vertical ? p.top : p.left; }
inline int32_t ListMainEnd(const SListPosition& p, bool vertical) { return vertical ? p.bottom : p.right; }

// The row at main-axis coordinate c: the first index whose [start, end) holds c and the
// first following index that does not (the last index when all the rest do); (n - 1,
// n - 1) when none holds c and (0, 0) without items. Binary search over the rows.
std::pair<int, int> ListItemIndexes(const std::vector<SListPosition>& positions, bool vertical, int c);

// The cursor after a move to `requested`: the first enabled item searching in the
// direction of the move (down when the previous request was greater), wrapping round in
// a cycled list, else searching back the other way; -1 when no item is enabled.
int ListCorrectCursor(int count, int requested, int previousRequest, bool cycled, const std::function<bool(int)>& enabled);

// Where the frame scrolls to show an item at main-axis position p of extent h in a
// viewport of length v, the window being shifted by delta and now at cur (= delta +
// frame offset): centred in drag mode; else the item becomes the first when it lies past
// the end, the last when it lies before the start; cur when it is visible.
int ListScrollTarget(bool dragMode, int p, int h, int v, int delta, int cur);
// Where a smooth scroll starts: the position at which the item just comes into view.
int ListScrollEdge(int target, int p, int h, int v, int cur);

// Lines of a paragraph broken at its spaces into lines of at most width, a word too wide
// staying alone on its line (a line always holds at least one word). measure gives the
// width of a run of text and must grow with it (a sum of advances). Each line's end is
// searched among the spaces after its start, measuring whole candidate lines: from as
// many words as the line before, galloping up or down, then bisecting. A line as long as
// the one before costs two measurements, any line O(log m) for m words.
int WrappedLineCount(std::u16string_view text, int64_t width, const std::function<int(std::u16string_view)>& measure);
