/*
 * Keeps one storage block and places an aligned data area in it; the constructor and Resize both
 * go through Place, which allocates only when the block is too small. Resize refuses while the
 * buffer is used, so the bytes do not move under another holder. Without storage the size is 0 and
 * the data pointer null.
 */
#include "Engine/Common/DestMediaBuffer.h"

CDestMediaBuffer::CDestMediaBuffer(int size, int ownerReferences) : m_ownerReferences(ownerReferences) {
  Place(size < 0 ? 0 : size);
}

CDestMediaBuffer::~CDestMediaBuffer() {
  if (m_storage) m_p->FreeMemN(m_storage);
}

bool CDestMediaBuffer::IsNativeBuffer(const void* p) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(m_data);
  return m_data && a >= start && a - start < uintptr_t(m_size);
}

bool CDestMediaBuffer::Resize(int n) {
  if (IsUsed() || n < 0 || n > kMaxSize) return false;
  return Place(n);
}

bool CDestMediaBuffer::Place(int n) {
  if (n > kMaxSize) n = -1;
  if (n >= 0 && n + kSpareBytes > m_capacity) {
    void* storage = m_p->AllocMemN(n + kSpareBytes);
    if (!storage) {
      if (m_storage) return false;  // keeps the old storage and size
      n = -1;
    } else {
      if (m_storage) m_p->FreeMemN(m_storage);
      m_storage = static_cast<uint8_t*>(storage);
      m_capacity = n + kSpareBytes;
    }
  }
  if (n < 0) {  // no storage at all
    m_data = nullptr;
    m_real = nullptr;
    m_size = m_realLength = m_alignmentOffset = 0;
    return false;
  }
  // Distance up to the next multiple of 32: an address ending in 0x10 gives 16, an aligned one 0.
  m_alignmentOffset = int((0 - reinterpret_cast<uintptr_t>(m_storage)) % kAlignment);
  m_data = m_storage + m_alignmentOffset;
  m_real = m_data;
  m_size = m_realLength = n;
  return true;
}

VDestMediaBuffer VelmoraNewDestMediaBuffer(int size, int ownerReferences) {
  VDestMediaBuffer b(VelmoraNew<CDestMediaBuffer>(size, ownerReferences));
  if (b && size > 0 && !b->IsAllocated()) b = nullptr;
  return b;
}
