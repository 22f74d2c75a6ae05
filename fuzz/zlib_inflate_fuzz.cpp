// The zlib service's inflation on arbitrary bytes: the first byte picks the framing
// and how the input arrives (data buffer or a source with short reads). Whole-stream
// and one-shot inflation agree: both succeed with the same bytes or both fail, and a
// failure never yields data. The inflate limit keeps bombs small.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/API/IZLibServer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "fuzz/support/FuzzServices.h"

namespace {

constexpr int kLimit = 1 << 20;

class ShortReadSource
    : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  ShortReadSource(std::string bytes, int chunk) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (size <= 0) return velmora::kStreamBadArgument;
    if (m_pos >= m_bytes.size()) return velmora::kStreamEndOfData;
    size_t n = std::min({m_bytes.size() - m_pos, size_t(size), size_t(m_chunk)});
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return velmora::kStreamOK;
  }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int m_chunk;
};

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  EZLibWrap wrap = EZLibWrap(data[0] % 3);
  const bool viaSource = (data[0] & 4) != 0;
  const int chunk = 1 + (data[0] >> 3);
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> zlib(VelmoraCreate);
  if (!zlib || zlib->SetInflateLimit(kLimit) != Z_OK) __builtin_trap();
  int r = 99;
  VDataBuffer whole;
  if (viaSource) {
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(VelmoraNew<ShortReadSource>(bytes, chunk));
    whole = zlib->Uncompress(src, wrap, &r);
  } else {
    VDataBuffer in(VelmoraCreate);
    in->InitFromBuffer(bytes.data(), int(bytes.size()));
    whole = zlib->Uncompress(in, wrap, &r);
  }
  if (bool(whole) != (r == Z_OK)) __builtin_trap();
  if (whole && whole->GetSize() > kLimit) __builtin_trap();

  std::string out(size_t(kLimit), '\0');
  int len = kLimit;
  int one = zlib->Uncompress(out.data(), &len, bytes.data(), int(bytes.size()), wrap);
  if (one == Z_OK) {
    if (!whole || whole->GetSize() != len || (len > 0 && std::memcmp(whole->GetPointer(), out.data(), size_t(len))))
      __builtin_trap();
  } else {
    // What inflated whole within the limit fits the one-shot destination as well.
    if (len != 0 || whole) __builtin_trap();
  }
  return 0;
}
