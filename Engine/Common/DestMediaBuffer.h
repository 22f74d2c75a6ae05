// CDestMediaBuffer: the engine's sample buffer, a reference-counted block whose data
// area starts on a 32-byte boundary. It records where the sample now in it starts and
// how long it is (the real pointer and length), and tells whether anyone besides its
// owner still holds it. It is the IVelmoraDestMediaBuffer that a destination lends
// through GetBuffer; the lender recognises a sample written into it by its address
// (IsNativeBuffer).
//
// Ownership: the owner (a pool, the frame allocator, the pull buffer, a filter) keeps
// ownerReferences references for itself; a higher count means someone else holds the
// buffer (IsUsed), and then it is neither resized nor reused. Storage comes from the
// services memory: size + 64 bytes, which leaves room for the alignment and at least 33
// bytes behind the data area. Resize keeps the storage when it is large enough, so a
// recycled buffer costs no allocation.
//
// No lock: the owner serialises access; IsUsed and Resize rely only on the atomic
// reference count (a holder that drops its reference on another thread has finished
// with the bytes before the owner sees the count fall).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/VelmoraImplements.h"

class CDestMediaBuffer : public CImplements1<IVelmoraDestMediaBuffer, CVIDTemplate<GID_IVelmoraDestMediaBuffer>,
                                             CSimpleVelmoraObject> {
 public:
  // The largest size a buffer takes; larger requests get no storage (size 0).
  static constexpr int kMaxSize = 1 << 30;
  static constexpr int kSpareBytes = 64;
  static constexpr int kAlignment = 32;

  // size: bytes usable from the data pointer (negative counts as 0). When the storage
  // cannot be had the buffer has size 0 and a null data pointer (IsAllocated false).
  CDestMediaBuffer(int size, int ownerReferences);
  ~CDestMediaBuffer() override;

  void* GetPtr() override { return m_data; }
  void* GetRealPtr() override { return m_real; }
  int GetLength() override { return m_realLength; }

  // Where the sample in the buffer starts and how long it is; stored unchecked (a
  // sample may start anywhere, also outside the data area).
  void SetRealPtr(void* p) { m_real = p; }
  void SetRealLen(int n) { m_realLength = n; }
  // data pointer <= p < data pointer + size.
  bool IsNativeBuffer(const void* p) const;
  // Someone besides the owner holds a reference.
  bool IsUsed() const { return m_iRC.load(std::memory_order_acquire) > m_ownerReferences; }
  // Fails (false, nothing changed) while used or for a size outside 0..kMaxSize, or when
  // the storage cannot be had (then the buffer keeps its old storage and size). Else the
  // data area holds n bytes (old contents not kept), the real pointer is the data pointer
  // and the real length n.
  bool Resize(int n);

  int GetSize() const { return m_size; }
  bool IsAllocated() const { return m_data != nullptr; }

 private:
  bool Place(int n);

  uint8_t* m_storage = nullptr;
  int m_capacity = 0;  // bytes of storage
  uint8_t* m_data = nullptr;
  void* m_real = nullptr;
  int m_realLength = 0;
  int m_ownerReferences;
  int m_size = 0;
  int m_alignmentOffset = 0;
};

typedef Var<CDestMediaBuffer, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> VDestMediaBuffer;

// A new buffer in services memory (count held by the returned Var, so the owner keeps
// one reference: pass ownerReferences 1), or null when memory is refused. A buffer
// whose storage was refused is released and null is returned too.
VDestMediaBuffer VelmoraNewDestMediaBuffer(int size, int ownerReferences);
