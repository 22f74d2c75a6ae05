// Light pool: a free-list allocator of fixed-size elements that grows by chaining blocks
// of doubling node count (16 or the count given, then 32, 64, ...). Elements never move
// once handed out. Not an engine object and not locked: its owner guards it.
//
// A node is the pointer to the pool that owns its block, then the element (8-byte
// aligned). While a node is free, the first word of its element links to the next free
// node. Blocks that fall empty are released in batches: every second time a block
// becomes empty, all empty chained blocks are freed (the first block is always kept).
// Elements must be returned to the pool they came from; all of them become invalid when
// the pool is destroyed or FreeAllBase runs. The pool neither constructs nor destroys
// elements; CLitePool<T> does.
#pragma once

#include <new>
#include <utility>

namespace velmora {

class CLitePoolBase {
 public:
  CLitePoolBase(int elementSize, int count = 16);
  ~CLitePoolBase();
  CLitePoolBase(const CLitePoolBase&) = delete;
  CLitePoolBase& operator=(const CLitePoolBase&) = delete;

  // One element of the pool's size; null only when the heap refuses a new block.
  void* AllocBase();
  // Returns an element; null is ignored.
  void FreeBase(void* p);
  // Frees every chained block and makes every node of the first block free again.
  void FreeAllBase();
  // Drops the empty chained blocks (and their nodes from the free list).
  void Cleanup();

  // Diagnostics for tests and statistics.
  int NodeSize() const { return m_nodeSize; }
  int BlockCount() const;       // blocks in the chain, the first included
  int UsedCount() const;        // elements handed out over the whole chain
  int PerBlockCount() const { return m_perBlock; }

  // Bytes for an element of the given size: the owner pointer plus the element, which
  // takes at least one pointer and is rounded up to a multiple of 8.
  static int NodeSizeFor(int elementSize);

 private:
  struct FromNodeSize {};
  CLitePoolBase(FromNodeSize, int nodeSize, int count);
  void Init();

  unsigned char* m_block = nullptr;
  int m_perBlock = 0;
  bool m_cleanupPending = false;
  CLitePoolBase* m_next = nullptr;
  void* m_freeHead = nullptr;
  int m_nodeSize = 0;
  int m_used = 0;
};

// Typed pool: New constructs a T in a pool element, Delete destroys it and returns it.
template <class T>
class CLitePool : public CLitePoolBase {
  static_assert(alignof(T) <= 8, "pool elements are 8-byte aligned");

 public:
  explicit CLitePool(int count = 16) : CLitePoolBase(int(sizeof(T)), count) {}
  template <class... A>
  T* New(A&&... args) {
    void* p = AllocBase();
    return p ? new (p) T(std::forward<A>(args)...) : nullptr;
  }
  void Delete(T* p) {
    if (!p) return;
    p->~T();
    FreeBase(p);
  }
};

}  // namespace velmora
