// One iconv conversion descriptor with its own lock. iconv keeps shift state between
// calls, so every conversion holds the lock; any thread may call. After a failed
// conversion the state is reset, so the next call starts clean.
#pragma once

#include <iconv.h>

#include <mutex>
#include <vector>

namespace velmora {

class CIconvCodec {
 public:
  CIconvCodec(const char* to, const char* from);
  ~CIconvCodec();
  CIconvCodec(const CIconvCodec&) = delete;
  CIconvCodec& operator=(const CIconvCodec&) = delete;

  bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  // Converts `size` bytes into `out` (replaced). False on an invalid or cut input
  // sequence, or when the descriptor could not be opened.
  bool Convert(const char* data, size_t size, std::vector<char>& out);

 private:
  iconv_t m_cd;
  std::mutex m_lock;
};

}  // namespace velmora
