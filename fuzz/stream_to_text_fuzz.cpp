// Stream to text on arbitrary bytes through a source with short reads: every read
// ends (0 / null at the end), never a crash, a hang or a read out of bounds. The first
// byte picks the default code page, the second the read size of the source and the
// way the text is read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/VelmoraDataBuffer.h"
#include "Engine/Streams/VelmoraStreamToString.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "fuzz/support/FuzzServices.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  static const int kCodePages[] = {-1, 65001, 1251, 1200, 1201, 0, 12000, 65000};
  int codePage = kCodePages[data[0] & 7];
  int chunk = 1 + (data[1] & 31);
  int mode = (data[1] >> 5) & 3;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(VelmoraNew<ShortReadSource>(bytes, chunk));
  Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> text(VelmoraNew<CStreamToString>());
  Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(text.Object())->SetSourceStream(src);
  if (codePage != 0) text->SetDefaultCodePage(codePage);
  size_t units = 0;
  if (mode == 0) {
    VUString s = text->GetUString(-1);
    units = size_t(s.Length());
  } else if (mode == 1) {
    while (text->GetUChar() != 0 && units <= bytes.size()) ++units;
  } else {
    for (VUString s; (s = text->GetUStringRange(1, chunk)) && units <= bytes.size() * 2;) units += size_t(s.Length());
  }
  if (units > bytes.size()) __builtin_trap();  // never more units than bytes

  // The same bytes loaded into a data buffer arrive whole.
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> again(VelmoraNew<ShortReadSource>(bytes, chunk));
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraNew<CVelmoraDataBuffer>());
  if (buffer->InitFromStream(again) != 0 || buffer->GetSize() != int(bytes.size())) __builtin_trap();
  if (!bytes.empty() && std::memcmp(buffer->GetPointer(), bytes.data(), bytes.size()) != 0) __builtin_trap();
  return 0;
}
