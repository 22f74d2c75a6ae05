// The sift steps of a binary min-heap kept in an array (root at 0, children of i at 2i+1
// and 2i+2), shared by the heap collection and the cache's prey heap. cmp(a, b) compares
// two elements as a comparator does (negative: a first); placed(i) is told whenever s[i]
// receives another element, for heaps that remember where each element stands. Ties
// stay where they are: an element moves up only past a parent it orders strictly
// before, and down only to a child that orders strictly before it (the left one first).
#pragma once

#include <utility>

namespace velmora::coll {

template <class T, class Cmp, class Placed>
void HeapSiftUp(T* s, int i, Cmp cmp, Placed placed) {
  while (i > 0) {
    const int p = (i - 1) / 2;
    if (cmp(s[i], s[p]) >= 0) break;
    std::swap(s[i], s[p]);
    placed(i);
    placed(p);
    i = p;
  }
}

template <class T, class Cmp, class Placed>
void HeapSiftDown(T* s, int n, int i, Cmp cmp, Placed placed) {
  for (;;) {
    int m = i;
    if (2 * i + 1 < n && cmp(s[2 * i + 1], s[m]) < 0) m = 2 * i + 1;
    if (2 * i + 2 < n && cmp(s[2 * i + 2], s[m]) < 0) m = 2 * i + 2;
    if (m == i) return;
    std::swap(s[i], s[m]);
    placed(i);
    placed(m);
    i = m;
  }
}

// HeapSiftDown for an order that is a total order of integer keys (key(element) gives
// one): the same arrangement, with the key of the element moving down read once and one
// comparison per level to pick the child (the left one on a tie, as above).
template <class T, class Key, class Placed>
void HeapSiftDownByKey(T* s, int n, int i, Key key, Placed placed) {
  T x = s[i];
  const auto xk = key(x);
  for (;;) {
    int c = 2 * i + 1;
    if (c >= n) break;
    auto ck = key(s[c]);
    if (c + 1 < n) {
      const auto rk = key(s[c + 1]);
      const bool right = rk < ck;
      c += right;
      ck = right ? rk : ck;
    }
    if (!(ck < xk)) break;
    s[i] = s[c];
    placed(i);
    i = c;
  }
  s[i] = x;
  placed(i);
}

// After s[i] was replaced: up when it orders before its parent, else down.
template <class T, class Cmp, class Placed>
void HeapRestore(T* s, int n, int i, Cmp cmp, Placed placed) {
  if (i > 0 && cmp(s[i], s[(i - 1) / 2]) < 0)
    HeapSiftUp(s, i, cmp, placed);
  else
    HeapSiftDown(s, n, i, cmp, placed);
}

// True when no element orders before its parent.
template <class T, class Cmp>
bool HeapOrderHolds(T* s, int n, Cmp cmp) {
  for (int i = 1; i < n; ++i)
    if (cmp(s[i], s[(i - 1) / 2]) < 0) return false;
  return true;
}

}  // namespace velmora::coll
