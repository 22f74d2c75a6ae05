/*
 * Hands out fixed-size nodes from one free list held by the first pool, though the nodes may lie
 * in several chained blocks. AllocBase refills that list from a new block when it runs dry, and
 * FreeBase pushes nodes back on it. The owner pointer in front of each element leads to its
 * block's own use count, by which Cleanup finds the blocks to release.
 */
#include "Engine/Common/LitePool.h"

#include <cstdlib>

namespace velmora {

namespace {
constexpr int kHeader = int(sizeof(void*));

inline CLitePoolBase*& OwnerOf(void* node) { return *static_cast<CLitePoolBase**>(node); }
inline void*& LinkOf(void* node) { return *reinterpret_cast<void**>(static_cast<unsigned char*>(node) + kHeader); }
}  // namespace

int CLitePoolBase::NodeSizeFor(int elementSize) {
  int e = elementSize < kHeader ? kHeader : elementSize;
  // With 8-byte pointers a 12-byte element rounds up to 16 and its node takes 24.
  e = (e + 7) & ~7;
  return kHeader + e;
}

CLitePoolBase::CLitePoolBase(int elementSize, int count)
    : CLitePoolBase(FromNodeSize{}, NodeSizeFor(elementSize), count) {}

// Takes a finished node size, so a chained pool does not add the owner pointer a second time. If
// the heap refuses the block, the node count becomes 0 and Init builds an empty list.
CLitePoolBase::CLitePoolBase(FromNodeSize, int nodeSize, int count)
    : m_perBlock(count < 16 ? 16 : count), m_nodeSize(nodeSize) {
  m_block = static_cast<unsigned char*>(std::malloc(size_t(m_nodeSize) * size_t(m_perBlock)));
  if (!m_block) m_perBlock = 0;
  Init();
}

CLitePoolBase::~CLitePoolBase() {
  delete m_next;
  std::free(m_block);
}

void CLitePoolBase::Init() {
  m_freeHead = nullptr;
  m_used = 0;
  // Link in address order: the first node at the head.
  for (int i = m_perBlock - 1; i >= 0; --i) {
    void* node = m_block + size_t(i) * size_t(m_nodeSize);
    OwnerOf(node) = this;
    LinkOf(node) = m_freeHead;
    m_freeHead = node;
  }
}

void* CLitePoolBase::AllocBase() {
  if (!m_freeHead) {
    CLitePoolBase* last = this;
    while (last->m_next) last = last->m_next;
    const int count = last->m_perBlock > 0 ? last->m_perBlock * 2 : 16;
    CLitePoolBase* pool = new (std::nothrow) CLitePoolBase(FromNodeSize{}, m_nodeSize, count);
    if (!pool) return nullptr;
    if (!pool->m_block) {
      delete pool;
      return nullptr;
    }
    last->m_next = pool;
    m_freeHead = pool->m_freeHead;
    // The new nodes now belong to this pool's list alone; a chained pool keeps no list of its own.
    pool->m_freeHead = nullptr;
  }
  void* node = m_freeHead;
  m_freeHead = LinkOf(node);
  OwnerOf(node)->m_used++;
  return static_cast<unsigned char*>(node) + kHeader;
}

void CLitePoolBase::FreeBase(void* p) {
  if (!p) return;
  void* node = static_cast<unsigned char*>(p) - kHeader;
  LinkOf(node) = m_freeHead;
  m_freeHead = node;
  CLitePoolBase* owner = OwnerOf(node);
  if (owner->m_used == 1) {
    if (m_cleanupPending)
      Cleanup();
    else
      m_cleanupPending = true;
  }
  // Lowered only after Cleanup: while the count is still 1, Cleanup cannot delete the pool that
  // owner points to.
  owner->m_used--;
}

void CLitePoolBase::FreeAllBase() {
  delete m_next;
  m_next = nullptr;
  m_cleanupPending = false;
  Init();
}

void CLitePoolBase::Cleanup() {
  m_cleanupPending = false;
  // Unlink the free nodes of empty chained blocks. The head stays: it was just freed into
  // a block that is still counted as in use.
  void* prev = nullptr;
  // Nodes are unlinked before a pool is deleted, as links and owner pointers lie inside the
  // blocks.
  void* node = m_freeHead;
  while (node) {
    void* next = LinkOf(node);
    CLitePoolBase* owner = OwnerOf(node);
    if (owner != this && owner->m_used == 0) {
      if (prev)
        LinkOf(prev) = next;
      else
        m_freeHead = next;
    } else {
      prev = node;
    }
    node = next;
  }
  // Destroy the empty chained pools, keeping their successors in the chain.
  CLitePoolBase* before = this;
  while (CLitePoolBase* pool = before->m_next) {
    if (pool->m_used == 0) {
      before->m_next = pool->m_next;
      // Cut off first, since the destructor deletes m_next and with it the rest of the chain.
      pool->m_next = nullptr;
      delete pool;
    } else {
      before = pool;
    }
  }
}

int CLitePoolBase::BlockCount() const {
  int n = 0;
  for (const CLitePoolBase* p = this; p; p = p->m_next) ++n;
  return n;
}

int CLitePoolBase::UsedCount() const {
  int n = 0;
  for (const CLitePoolBase* p = this; p; p = p->m_next) n += p->m_used;
  return n;
}

}  // namespace velmora
