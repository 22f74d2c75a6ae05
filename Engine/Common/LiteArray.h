// Light array: a growable byte buffer with a tunable capacity policy, for plain values
// held inside a module (bytes of packets, integer tables, pointer lists). Not an engine
// object: no table, no reference count, no lock. Its owner guards it.
//
// Storage comes from the C heap (the array is also used by the services object's own
// caches, before and after the services memory exists). Sizes and positions are in
// bytes; keeping them in range is the caller's job (0 <= pos <= size for Insert,
// 0 <= pos and pos + n <= size for Delete). Operations that need storage return false
// and leave the array unchanged when the heap refuses or the size would pass 1 GiB.
#pragma once

#include <cstdint>
#include <type_traits>

namespace velmora {

// Bits of the growth policy.
enum : unsigned {
  kLiteScratch = 1,        // contents need not survive a reallocation
  kLiteKeepBelow2MiB = 2,  // when shrinking, keep a capacity of up to 2 MiB
  kLitePowerOfTwo = 4,     // capacities are powers of two (>= 16), kept until size < capacity / 4
  kLitePowerOfTwoLater = 8 // switch to power-of-two mode at the first growth
};

class CLiteArrayBase {
 public:
  CLiteArrayBase(int size = 0, unsigned flags = kLitePowerOfTwoLater);
  CLiteArrayBase(const unsigned char* src, int size);  // flags 8, a copy of src
  ~CLiteArrayBase();
  CLiteArrayBase(const CLiteArrayBase&) = delete;
  CLiteArrayBase& operator=(const CLiteArrayBase&) = delete;

  // size = size, capacity = size + 16, all of it zero. Replaces (and frees) any storage.
  bool CreateClean(int size);
  // The same without clearing.
  bool Create(int size);
  // Create(size) and copy size bytes of src.
  bool Copy(const unsigned char* src, int size);
  // Sets the size, reallocating by the growth policy.
  bool ResizeReal(int size);
  // Adds n bytes of src at the end (a negative n shrinks and copies nothing).
  bool Append(const unsigned char* src, int n);
  // Opens n bytes at pos (moving the tail up) and copies src there when src is given.
  bool Insert(int pos, int n, const unsigned char* src);
  // Removes n bytes at pos.
  bool Delete(int pos, int n);

  // Smallest power of two >= n, and at least 16.
  static int GetOptSize(int n);

  void SetActiveInternal(unsigned flags) { m_flags = flags; }
  unsigned GetActiveInternal() const { return m_flags; }

  int GetSize() const { return m_size; }
  int GetCapacity() const { return m_capacity; }
  unsigned char* GetPtr() { return m_data; }
  const unsigned char* GetPtr() const { return m_data; }

 private:
  bool Allocate(int capacity, bool clean);

  int m_capacity = 0;
  unsigned m_flags = kLitePowerOfTwoLater;
  unsigned char* m_data = nullptr;
  int m_size = 0;
};

// Typed light array of a plain element type T (bytes, integers, pointers, small records).
// Element i lies at GetPtr() + i; the count is the byte size / sizeof(T).
template <class T>
class CLiteArray : public CLiteArrayBase {
  static_assert(std::is_trivially_copyable_v<T>, "light arrays hold plain values");

 public:
  explicit CLiteArray(int count = 0, unsigned flags = kLitePowerOfTwoLater)
      : CLiteArrayBase(count * int(sizeof(T)), flags) {}

  int Count() const { return GetSize() / int(sizeof(T)); }
  T* GetPtr() { return reinterpret_cast<T*>(CLiteArrayBase::GetPtr()); }
  const T* GetPtr() const { return reinterpret_cast<const T*>(CLiteArrayBase::GetPtr()); }
  T& operator[](int i) { return GetPtr()[i]; }
  const T& operator[](int i) const { return GetPtr()[i]; }
  T* begin() { return GetPtr(); }
  T* end() { return GetPtr() + Count(); }
  const T* begin() const { return GetPtr(); }
  const T* end() const { return GetPtr() + Count(); }

  bool Add(const T& v) { return Append(reinterpret_cast<const unsigned char*>(&v), int(sizeof(T))); }
  // Inserts v so that it ends at index (0 <= index <= Count()).
  bool InsertAt(int index, const T& v) {
    return Insert(index * int(sizeof(T)), int(sizeof(T)), reinterpret_cast<const unsigned char*>(&v));
  }
  // Removes n elements from index.
  bool DeleteAt(int index, int n = 1) { return CLiteArrayBase::Delete(index * int(sizeof(T)), n * int(sizeof(T))); }
  // Sets the count; new elements are not initialised.
  bool Resize(int count) { return ResizeReal(count * int(sizeof(T))); }
  void Clear() { ResizeReal(0); }
  // Index of the first element equal to v, or -1.
  int Find(const T& v) const {
    const int n = Count();
    for (int i = 0; i < n; ++i)
      if (GetPtr()[i] == v) return i;
    return -1;
  }
  // Removes the first element equal to v; false when there is none.
  bool Delete(const T& v) {
    const int i = Find(v);
    if (i < 0) return false;
    DeleteAt(i);
    return true;
  }
};

}  // namespace velmora
