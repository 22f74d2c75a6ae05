#include "Engine/Linux/IconvCodec.h"

namespace velmora {

CIconvCodec::CIconvCodec(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}

CIconvCodec::~CIconvCodec() {
  if (IsOpen()) iconv_close(m_cd);
}

bool CIconvCodec::Convert(const char* data, size_t size, std::vector<char>& out) {
  if (!IsOpen()) return false;
  // One unit of at most 4 bytes per input byte covers every code page used here.
  out.resize(size * 4 + 16);
  std::lock_guard<std::mutex> hold(m_lock);
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t r = iconv(m_cd, &in, &inLeft, &o, &outLeft);
  const bool ok = r != size_t(-1) && inLeft == 0;
  if (ok) {
    // Flush any pending shift sequence.
    iconv(m_cd, nullptr, nullptr, &o, &outLeft);
  }
  iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
  if (!ok) {
    out.clear();
    return false;
  }
  out.resize(out.size() - outLeft);
  return true;
}

}  // namespace velmora
