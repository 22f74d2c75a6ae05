// CXMLAttributes: an element's attributes, (name, value) pairs in insertion order, in one
// block of services memory behind a single pointer (an element of a large document is one
// of hundreds of thousands, so its own size counts): a count and a capacity, the pairs,
// and, in a block with room for many pairs, the element's lookup index once it has made
// one. Not locked: it belongs to one element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"

class CXMLAttributes {
 public:
  typedef std::pair<VUString, VUString> TPair;
  typedef std::unordered_map<std::u16string, int> TIndex;

  CXMLAttributes() = default;
  CXMLAttributes(const CXMLAttributes& other) { *this = other; }
  CXMLAttributes& operator=(const CXMLAttributes& other) {
    if (this == &other) return *this;
    Clear();
    if (other.size() > 0 && Reserve(other.size()))
      for (const TPair& p : other) push_back(p.first, p.second);
    return *this;
  }
  ~CXMLAttributes() { Clear(); }

  size_t size() const { return m_block ? m_block->count : 0; }
  bool empty() const { return size() == 0; }
  TPair& operator[](size_t i) { return Items()[i]; }
  const TPair& operator[](size_t i) const { return Items()[i]; }
  TPair* begin() { return m_block ? Items() : nullptr; }
  TPair* end() { return m_block ? Items() + m_block->count : nullptr; }
  const TPair* begin() const { return m_block ? Items() : nullptr; }
  const TPair* end() const { return m_block ? Items() + m_block->count : nullptr; }

  // Appends a pair; false (nothing changed) when the memory is refused.
  bool push_back(const VUString& name, const VUString& value) {
    const size_t n = size();
    if (n == Capacity() && !Reserve(n ? 2 * n : 1)) return false;
    new (Items() + n) TPair(name, value);
    ++m_block->count;
    return true;
  }
  // Appends a pair taking over a reference to each string; the room must be reserved.
  void AdoptBack(IUString* name, IUString* value) {
    TPair* p = new (Items() + m_block->count) TPair();
    p->first.Attach(name);
    p->second.Attach(value);
    ++m_block->count;
  }
  // Room for at least this many pairs (a block of exactly that many when it grows);
  // false (nothing changed) when the memory is refused.
  bool Reserve(size_t capacity) {
    if (capacity <= Capacity()) return true;
    if (capacity > (1u << 24)) return false;
    return Move(capacity);
  }
  void erase(size_t i) {
    TPair* items = Items();
    const size_t n = m_block->count;
    for (size_t k = i; k + 1 < n; ++k) items[k] = std::move(items[k + 1]);
    items[n - 1].~TPair();
    --m_block->count;
  }

  // Blocks with room for this many pairs and more keep a slot for the lookup index after
  // the pairs; smaller ones (nearly every element's) spend no memory on one.
  static constexpr uint32_t kIndexFrom = 16;

  // The lookup index (owned by the block), or null.
  TIndex* Index() const {
    TIndex** slot = IndexSlot();
    return slot ? *slot : nullptr;
  }
  // Takes an index; false (and the index deleted) when the block has no place for it (no
  // block, or room for fewer than kIndexFrom pairs).
  bool SetIndex(TIndex* index) {
    TIndex** slot = IndexSlot();
    if (!slot) {
      delete index;
      return false;
    }
    delete *slot;
    *slot = index;
    return true;
  }
  void DropIndex() {
    if (m_block) SetIndex(nullptr);
  }
  // Gives back the room beyond the pairs held (once an element's attributes are all
  // read) by moving them to a block of their exact size; nothing changes when the memory
  // is refused.
  void ShrinkToFit() {
    if (m_block && m_block->count > 0 && m_block->count < m_block->capacity) Move(m_block->count);
  }

 private:
  struct SHeader {
    uint32_t count;
    uint32_t capacity;
  };
  static_assert(sizeof(SHeader) % alignof(TPair) == 0, "pairs follow the header");

  size_t Capacity() const { return m_block ? m_block->capacity : 0; }
  TPair* Items() const { return reinterpret_cast<TPair*>(m_block + 1); }
  TIndex** IndexSlot() const {
    return m_block && m_block->capacity >= kIndexFrom ? reinterpret_cast<TIndex**>(Items() + m_block->capacity)
                                                       : nullptr;
  }
  static size_t BlockBytes(size_t capacity) {
    return sizeof(SHeader) + capacity * sizeof(TPair) + (capacity >= kIndexFrom ? sizeof(TIndex*) : 0);
  }

  // Moves the pairs (and the index, when the new block has room for one) into a new
  // block of `capacity` pairs; false when the memory is refused.
  bool Move(size_t capacity) {
    void* mem = g_pGlobal->AllocMemN(int(BlockBytes(capacity)));
    if (!mem) return false;
    SHeader* block = static_cast<SHeader*>(mem);
    block->count = 0;
    block->capacity = uint32_t(capacity);
    TIndex* index = nullptr;
    if (m_block) {
      TPair* to = reinterpret_cast<TPair*>(block + 1);
      TPair* from = Items();
      for (uint32_t i = 0; i < m_block->count; ++i) {
        new (to + i) TPair(std::move(from[i]));
        from[i].~TPair();
      }
      block->count = m_block->count;
      if (TIndex** slot = IndexSlot()) index = *slot;
      g_pGlobal->FreeMemN(m_block);
    }
    m_block = block;
    if (TIndex** slot = IndexSlot())
      *slot = index;
    else
      delete index;  // made again on the next lookup that needs one
    return true;
  }
  void Clear() {
    if (!m_block) return;
    TPair* items = Items();
    for (uint32_t i = 0; i < m_block->count; ++i) items[i].~TPair();
    if (TIndex** slot = IndexSlot()) delete *slot;
    g_pGlobal->FreeMemN(m_block);
    m_block = nullptr;
  }

  SHeader* m_block = nullptr;
};
