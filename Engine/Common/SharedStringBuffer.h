// The light string representation: a copy-on-write character buffer that is either
// storage inside its owner (never freed by the buffer) or a power-of-two heap block
// shared by reference count, and the fixed-capacity string on top of it.
//
// The code-unit size (1 or 2 bytes) is passed to every operation. The reference
// count is not atomic: a buffer is shared only within one thread, and a holder makes
// it exclusive (MakeEditable) before changing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {

struct CSharedStringBuffer {
  uint8_t m_bOwnerStorage;  // 1: storage inside another object
  int32_t m_iCapacity;      // bytes available for text after the header
  int32_t m_iLength;        // code units in use
  uint16_t m_uRefCount;

  void* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(CSharedStringBuffer); }
  const void* Data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(CSharedStringBuffer); }

  // Smallest power of two that is at least n (1 for n up to 1).
  static int GetOptimalSize(int n);
  // Marks `storage` (units * unitSize bytes, header included) as owner storage, or
  // allocates a heap block when `storage` is null. Length 0, count 1.
  static CSharedStringBuffer* Init(CSharedStringBuffer* storage, int units, int unitSize);
  // Makes room for `units` units (terminator included when the caller counts it);
  // 0 units releases the buffer and returns null. Returns the buffer to use.
  static CSharedStringBuffer* Reallocate(CSharedStringBuffer* buffer, int units, int unitSize);
  // Copy assignment of *target from source (shares heap blocks, copies into owner storage).
  static void AssignBuffer(CSharedStringBuffer** target, CSharedStringBuffer* source, int unitSize);
  // Makes *target exclusive and able to hold `units` units and a terminator.
  static void MakeEditable(CSharedStringBuffer** target, int units, int unitSize);
  // Drops one reference; a heap block whose count reaches 0 is freed.
  void Release();

 private:
  static CSharedStringBuffer* NewHeap(int units, int unitSize);
};
static_assert(sizeof(CSharedStringBuffer) == 16, "header of the shared string buffer");

// A string of T (char or char16_t) with owner storage for N units, header included:
// with N = 60 and 16-bit units, texts of up to 51 units need no heap block.
template <typename T, int N>
class TFastString {
 public:
  explicit TFastString(const T* text = nullptr) {
    m_pBuffer = CSharedStringBuffer::Init(Storage(), N, int(sizeof(T)));
    Assign(text, -1);
  }
  TFastString(const T* text, int length) {
    m_pBuffer = CSharedStringBuffer::Init(Storage(), N, int(sizeof(T)));
    Assign(text, length);
  }
  TFastString(const TFastString& other) {
    m_pBuffer = CSharedStringBuffer::Init(Storage(), N, int(sizeof(T)));
    CSharedStringBuffer::AssignBuffer(&m_pBuffer, other.m_pBuffer, int(sizeof(T)));
  }
  TFastString& operator=(const TFastString& other) {
    if (this != &other) CSharedStringBuffer::AssignBuffer(&m_pBuffer, other.m_pBuffer, int(sizeof(T)));
    return *this;
  }
  ~TFastString() {
    if (m_pBuffer) m_pBuffer->Release();
  }

  // Replaces the text (a negative length: up to the 0 unit; null: empty).
  void Assign(const T* text, int length) {
    if (!text) length = 0;
    else if (length < 0) for (length = 0; text[length]; ++length) {}
    CSharedStringBuffer::MakeEditable(&m_pBuffer, length, int(sizeof(T)));
    if (length) std::memmove(m_pBuffer->Data(), text, size_t(length) * sizeof(T));
    SetLength(length);
  }
  void Append(T c) {
    const int n = GetLength();
    CSharedStringBuffer::MakeEditable(&m_pBuffer, n + 1, int(sizeof(T)));
    static_cast<T*>(m_pBuffer->Data())[n] = c;
    SetLength(n + 1);
  }
  // Text and length; never null.
  const T* GetText() const {
    return m_pBuffer ? static_cast<const T*>(m_pBuffer->Data()) : reinterpret_cast<const T*>(u"");
  }
  int GetLength() const { return m_pBuffer ? m_pBuffer->m_iLength : 0; }
  // Writable units [0, GetLength()) after making the buffer exclusive.
  T* Edit() {
    CSharedStringBuffer::MakeEditable(&m_pBuffer, GetLength(), int(sizeof(T)));
    return static_cast<T*>(m_pBuffer->Data());
  }
  bool IsInline() const { return m_pBuffer == Storage(); }

 private:
  void SetLength(int n) {
    m_pBuffer->m_iLength = n;
    static_cast<T*>(m_pBuffer->Data())[n] = 0;
  }
  CSharedStringBuffer* Storage() { return reinterpret_cast<CSharedStringBuffer*>(m_Storage); }
  const CSharedStringBuffer* Storage() const { return reinterpret_cast<const CSharedStringBuffer*>(m_Storage); }

  CSharedStringBuffer* m_pBuffer;
  alignas(8) unsigned char m_Storage[N * sizeof(T)];
};

}  // namespace velmora
