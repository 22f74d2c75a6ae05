/*
 * Manages one heap block whose size and capacity move separately. The Create family and Copy
 * replace the block through Allocate, while ResizeReal decides by the policy flags whether an
 * existing block stays or is reallocated. Append, Insert and Delete rely on ResizeReal, so a
 * pointer taken earlier can go stale after each of them.
 */
#include "Engine/Common/LiteArray.h"

#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {
constexpr int kSlack = 16;
constexpr int kNeverShrinkBelow = 1024;
constexpr int kKeepLimit = 2 * 1024 * 1024;
// The largest size an array takes: a power-of-two capacity must still fit an int.
constexpr int kMaxSize = 1 << 30;
}  // namespace

CLiteArrayBase::CLiteArrayBase(int size, unsigned flags) : m_flags(flags) { CreateClean(size); }

CLiteArrayBase::CLiteArrayBase(const unsigned char* src, int size) : m_flags(kLitePowerOfTwoLater) {
  Copy(src, size);
}

CLiteArrayBase::~CLiteArrayBase() { std::free(m_data); }

bool CLiteArrayBase::Allocate(int capacity, bool clean) {
  void* p = clean ? std::calloc(size_t(capacity), 1) : std::malloc(size_t(capacity));
  if (!p) return false;
  // A second Create would otherwise lose the old storage.
  std::free(m_data);
  m_data = static_cast<unsigned char*>(p);
  m_capacity = capacity;
  return true;
}

bool CLiteArrayBase::CreateClean(int size) {
  if (size > kMaxSize) return false;
  if (size < 0) size = 0;
  if (!Allocate(size + kSlack, true)) return false;
  m_size = size;
  return true;
}

bool CLiteArrayBase::Create(int size) {
  if (size > kMaxSize) return false;
  if (size < 0) size = 0;
  if (!Allocate(size + kSlack, false)) return false;
  m_size = size;
  return true;
}

bool CLiteArrayBase::Copy(const unsigned char* src, int size) {
  if (!Create(size)) return false;
  if (size > 0 && src) std::memcpy(m_data, src, size_t(size));
  return true;
}

int CLiteArrayBase::GetOptSize(int n) {
  // 17 gives 32, and values up to 16 give 16. The loop stops at 1 << 30 because one more shift
  // would not fit an int.
  int c = 16;
  while (c < n && c < (1 << 30)) c <<= 1;
  return c;
}

bool CLiteArrayBase::ResizeReal(int n) {
  if (n > kMaxSize) return false;
  if (n < 0) n = 0;
  const int cap = m_capacity;
  const bool pow2 = (m_flags & kLitePowerOfTwo) != 0;
  // Linear mode: a block of 116 bytes serves sizes 100 to 116 without a heap call. Power-of-two
  // mode: a block of 2048 serves 512 to 2048.
  const int low = pow2 ? cap / 4 : cap - kSlack;
  if (n <= cap && n >= low) {
    m_size = n;
    return true;
  }
  int c = pow2 ? GetOptSize(n) : n + kSlack;
  if (cap >= c && cap <= kNeverShrinkBelow) c = cap;
  if ((m_flags & kLiteKeepBelow2MiB) && cap >= c && cap <= kKeepLimit) c = cap;
  if (c == cap) {
    m_size = n;
    return true;
  }
  // c was computed before this switch, so the first growth is still linear: 20 bytes outgrowing a
  // 16-byte block take 36, and the next growth to 37 takes 64.
  if (n > cap && (m_flags & kLitePowerOfTwoLater)) m_flags = (m_flags & ~kLitePowerOfTwoLater) | kLitePowerOfTwo;
  unsigned char* p;
  if (m_flags & kLiteScratch) {
    // A fresh block spares copying the old bytes; the old one is freed only once the new one
    // exists.
    p = static_cast<unsigned char*>(std::malloc(size_t(c)));
    if (!p) return false;
    std::free(m_data);
  } else {
    p = static_cast<unsigned char*>(std::realloc(m_data, size_t(c)));
    if (!p) return false;
  }
  m_data = p;
  m_capacity = c;
  m_size = n;
  return true;
}

bool CLiteArrayBase::Append(const unsigned char* src, int n) {
  const int old = m_size;
  if (int64_t(old) + n > kMaxSize) return false;
  const int size = old + n;
  if (size < old || size > m_capacity) {
    if (!ResizeReal(size)) return false;
  } else {
    m_size = size;
  }
  if (n > 0 && src) std::memcpy(m_data + size - n, src, size_t(n));
  return true;
}

bool CLiteArrayBase::Insert(int pos, int n, const unsigned char* src) {
  const int old = m_size;
  if (!Append(nullptr, n)) return false;
  // The ranges may overlap: with size 10, pos 4 and n 3, bytes 4 to 9 move to 7 to 12.
  if (n > 0 && old - pos > 0) std::memmove(m_data + pos + n, m_data + pos, size_t(old - pos));
  if (n > 0 && src) std::memcpy(m_data + pos, src, size_t(n));
  return true;
}

bool CLiteArrayBase::Delete(int pos, int n) {
  const int tail = m_size - pos - n;
  // The tail moves first because ResizeReal may cut the block down.
  if (tail > 0) std::memmove(m_data + pos, m_data + pos + n, size_t(tail));
  return ResizeReal(m_size - n);
}

}  // namespace velmora
