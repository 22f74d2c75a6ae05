/*
 * Manages the blocks behind the copy-on-write strings: a header followed by text and a terminator,
 * in owner storage or on the heap. Writers call MakeEditable first, which leaves them the sole
 * holder of a large enough block; AssignBuffer shares heap blocks by count and copies when owner
 * storage is involved. These calls may replace the block, so callers must go on with the returned
 * or updated pointer.
 */
#include "Engine/Common/SharedStringBuffer.h"

#include <cstdlib>
#include <new>

namespace velmora {

namespace {
constexpr int kHeader = int(sizeof(CSharedStringBuffer));

inline int64_t HeapBytesFor(int units, int unitSize) { return int64_t(kHeader) + int64_t(units) * unitSize; }

void WriteTerminator(CSharedStringBuffer* b, int unitSize) {
  uint8_t* p = static_cast<uint8_t*>(b->Data()) + int64_t(b->m_iLength) * unitSize;
  std::memset(p, 0, size_t(unitSize));
}
}  // namespace

int CSharedStringBuffer::GetOptimalSize(int n) {
  int s = 1;
  while (s < n) s <<= 1;
  return s;
}

CSharedStringBuffer* CSharedStringBuffer::NewHeap(int units, int unitSize) {
  const int64_t need = HeapBytesFor(units, unitSize);
  // The 1 GiB cap also keeps the doubling in GetOptimalSize from overflowing an int.
  if (need > (int64_t(1) << 30)) throw std::bad_alloc();
  const int size = GetOptimalSize(int(need));
  auto* b = static_cast<CSharedStringBuffer*>(std::malloc(size_t(size)));
  if (!b) throw std::bad_alloc();
  b->m_bOwnerStorage = 0;
  // The rounding slack becomes capacity: 21 units of 2 bytes need 58 with the header, get 64 and
  // leave 48 for text.
  b->m_iCapacity = size - kHeader;
  b->m_iLength = 0;
  b->m_uRefCount = 1;
  return b;
}

CSharedStringBuffer* CSharedStringBuffer::Init(CSharedStringBuffer* storage, int units, int unitSize) {
  if (!storage) return NewHeap(units, unitSize);
  storage->m_bOwnerStorage = 1;
  storage->m_iCapacity = units * unitSize - kHeader;
  storage->m_iLength = 0;
  storage->m_uRefCount = 1;
  return storage;
}

void CSharedStringBuffer::Release() {
  if (m_uRefCount > 0) --m_uRefCount;
  if (m_uRefCount == 0 && !m_bOwnerStorage) std::free(this);
}

// A heap buffer must have no other holder, since growing and shrinking free it; MakeEditable sees
// to that.
CSharedStringBuffer* CSharedStringBuffer::Reallocate(CSharedStringBuffer* buffer, int units, int unitSize) {
  if (units <= 0) {
    if (buffer) buffer->Release();
    return nullptr;
  }
  if (!buffer) return NewHeap(units, unitSize);
  const int64_t wanted = int64_t(units) * unitSize;
  if (wanted > buffer->m_iCapacity) {
    CSharedStringBuffer* b = NewHeap(units, unitSize);
    if (buffer->m_bOwnerStorage) {
      // The owner keeps its storage; the heap block takes a copy of the text.
      b->m_iLength = buffer->m_iLength;
      std::memcpy(b->Data(), buffer->Data(), size_t(buffer->m_iLength) * unitSize);
      WriteTerminator(b, unitSize);
      return b;
    }
    // The copy below overwrites the whole header, so the new capacity is saved first and put back.
    const int capacity = b->m_iCapacity;
    std::memcpy(b, buffer, size_t(kHeader + buffer->m_iCapacity));
    b->m_iCapacity = capacity;
    b->m_uRefCount = 1;
    std::free(buffer);
    return b;
  }
  if (buffer->m_bOwnerStorage) return buffer;
  const int blockSize = kHeader + buffer->m_iCapacity;
  const int optimal = GetOptimalSize(int(HeapBytesFor(units, unitSize)));
  // Shrinks only to a quarter or less, so small changes of length do not reallocate: a 256-byte
  // block stays for a need of 128 and moves for 64.
  if (optimal >= blockSize / 2) return buffer;
  // Shrink: header and the leading bytes move to the smaller block.
  CSharedStringBuffer* b = NewHeap(units, unitSize);
  const int capacity = b->m_iCapacity;
  std::memcpy(b, buffer, size_t(optimal));
  b->m_iCapacity = capacity;
  b->m_uRefCount = 1;
  // One unit is left for the terminator; longer text is cut.
  const int maxLength = capacity / unitSize - 1;
  if (b->m_iLength > maxLength) b->m_iLength = maxLength;
  WriteTerminator(b, unitSize);
  std::free(buffer);
  return b;
}

void CSharedStringBuffer::AssignBuffer(CSharedStringBuffer** target, CSharedStringBuffer* source, int unitSize) {
  CSharedStringBuffer* t = *target;
  if (t == source) return;
  if (!source) {
    if (t && t->m_bOwnerStorage) {
      t->m_iLength = 0;
      WriteTerminator(t, unitSize);
    } else if (t) {
      t->Release();
      *target = nullptr;
    }
    return;
  }
  const bool targetOwner = t && t->m_bOwnerStorage;
  // Only heap blocks can be shared; owner storage disappears with its owner.
  if (!targetOwner && !source->m_bOwnerStorage) {
    if (t) t->Release();
    ++source->m_uRefCount;
    *target = source;
    return;
  }
  // Copy the text: into the owner storage when it fits, else into an exclusive heap block.
  MakeEditable(target, source->m_iLength, unitSize);
  t = *target;
  std::memcpy(t->Data(), source->Data(), size_t(source->m_iLength) * unitSize);
  t->m_iLength = source->m_iLength;
  WriteTerminator(t, unitSize);
}

void CSharedStringBuffer::MakeEditable(CSharedStringBuffer** target, int units, int unitSize) {
  CSharedStringBuffer* t = *target;
  if (!t) {
    *target = NewHeap(units + 1, unitSize);
    WriteTerminator(*target, unitSize);
    return;
  }
  if (t->m_uRefCount != 1) {
    // A shared text is kept whole even if fewer units are asked for, and the other holders keep
    // the old block.
    const int keep = t->m_iLength > units ? t->m_iLength : units;
    CSharedStringBuffer* b = NewHeap(keep + 1, unitSize);
    b->m_iLength = t->m_iLength;
    std::memcpy(b->Data(), t->Data(), size_t(t->m_iLength) * unitSize);
    WriteTerminator(b, unitSize);
    t->Release();
    *target = b;
    return;
  }
  *target = Reallocate(t, units + 1, unitSize);
}

}  // namespace velmora
