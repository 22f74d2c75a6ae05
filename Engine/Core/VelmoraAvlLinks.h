// TAvlLinks<N>: the linking half of a height-balanced (AVL) search tree, shared by the
// sorted list and the cache's key index. A node type N has the members `N* parent, *left,
// *right` and an integer `height` (a leaf 1, an absent child 0); what a node carries and
// how keys compare belong to the caller, who finds where a new node goes and keeps the
// count. The root is passed by reference because rotations and unlinking may replace it.
// Nothing locks: the owner of the tree guards it.
//
// Removal pulls records instead of moving nodes: the in-order neighbour's record moves
// into the node being emptied, repeatedly, until a leaf is reached; that leaf leaves the
// tree. The caller's move(to, from) copies what a node carries.
#pragma once

#include <algorithm>

namespace velmora::coll {

template <class N>
struct TAvlLinks {
  static int H(const N* n) { return n ? n->height : 0; }
  static void Fix(N* n) { n->height = std::max(H(n->left), H(n->right)) + 1; }

  static N* First(N* n) {
    if (n)
      while (n->left) n = n->left;
    return n;
  }
  static N* Last(N* n) {
    if (n)
      while (n->right) n = n->right;
    return n;
  }
  static N* Successor(N* n) {
    if (n->right) return First(n->right);
    while (n->parent && n->parent->right == n) n = n->parent;
    return n->parent;
  }
  static N* Predecessor(N* n) {
    if (n->left) return Last(n->left);
    while (n->parent && n->parent->left == n) n = n->parent;
    return n->parent;
  }

  // Links node as a new leaf on parent's left or right side (as the root when parent is
  // null), then rebalances up from parent.
  static void Link(N*& root, N* node, N* parent, bool left) {
    node->left = node->right = nullptr;
    node->height = 1;
    node->parent = parent;
    if (!parent) {
      root = node;
      return;
    }
    (left ? parent->left : parent->right) = node;
    Balance(root, parent);
  }

  // Takes n's record out of the tree (see the header comment) and returns the node that
  // left it, for the caller to free; its record is the last one pulled up.
  template <class Move>
  static N* Unlink(N*& root, N* n, Move move) {
    for (;;) {
      N* m;
      if (n->left)
        m = Last(n->left);
      else if (n->right)
        m = First(n->right);
      else
        break;
      move(n, m);
      n = m;
    }
    N* parent = n->parent;
    Replace(root, parent, n, nullptr);
    Balance(root, parent);
    return n;
  }

  // Restores heights and balance from n up to the root. A balanced node whose height
  // stays as it was changes nothing above it, so the walk ends there.
  static void Balance(N*& root, N* n) {
    while (n) {
      N* parent = n->parent;
      const int d = H(n->left) - H(n->right);
      if (d < 2 && d > -2) {
        const int before = n->height;
        Fix(n);
        if (n->height == before) return;
      } else {
        Rotate(root, n);
      }
      n = parent;
    }
  }

  // Restores balance at n, whose subtrees differ in height by 2: a rotation toward the
  // taller side `hi` (`lo` is the other side). The taller child c takes n's place (single
  // rotation) when its own `hi` subtree is at least as tall as its `lo` one; otherwise c's
  // `lo` child g does (double rotation). The same rule on both sides keeps the balance
  // after deletions too, where c's two subtrees may be equally tall.
  static N* Rotate(N*& root, N* n) {
    typedef N* N::*Side;
    const bool rightTaller = H(n->right) > H(n->left);
    const Side hi = rightTaller ? &N::right : &N::left;
    const Side lo = rightTaller ? &N::left : &N::right;
    N* parent = n->parent;
    N* c = n->*hi;
    N* top;
    if (H(c->*hi) >= H(c->*lo)) {
      n->*hi = c->*lo;
      if (c->*lo) (c->*lo)->parent = n;
      c->*lo = n;
      n->parent = c;
      Fix(n);
      Fix(c);
      top = c;
    } else {
      N* g = c->*lo;
      n->*hi = g->*lo;
      if (g->*lo) (g->*lo)->parent = n;
      c->*lo = g->*hi;
      if (g->*hi) (g->*hi)->parent = c;
      g->*lo = n;
      g->*hi = c;
      n->parent = g;
      c->parent = g;
      Fix(n);
      Fix(c);
      Fix(g);
      top = g;
    }
    top->parent = parent;
    Replace(root, parent, n, top);
    return top;
  }

  // Puts now (may be null) where old hangs below parent (the root when parent is null).
  static void Replace(N*& root, N* parent, const N* old, N* now) {
    if (!parent)
      root = now;
    else if (parent->left == old)
      parent->left = now;
    else
      parent->right = now;
  }
};

}  // namespace velmora::coll
