// HTTP response bodies from arbitrary bytes: the first byte picks the framing (chunked,
// by a length taken from the next eight bytes, or to the end). Readers never crash or
// hang, keep nothing on failure, never deliver more than came in (chunked) or than was
// announced, and never pass their limit. The rest, read as a "Location" value, is
// resolved against a fixed base, and as a "Content-Range" value gives a sound range or
// none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/Networking/Http/HttpBodyReader.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::http;
  if (size < 1 || size > 200000) return 0;
  EnsureFuzzServices();
  const int mode = data[0] % 3;
  ++data;
  --size;
  int64_t length = 0;
  if (mode == 1 && size >= 8) {
    uint64_t v = 0;
    std::memcpy(&v, data, 8);
    length = int64_t(v % (uint64_t(1) << 21));
    data += 8;
    size -= 8;
  }
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> source(VelmoraCreate);
  source->InitFromBuffer(data, int(size));
  const SBodyLimits limits{1 << 20, 1};
  VBodyBuffer body;
  EBodyFault fault = kBodyNoFault;
  int r;
  if (mode == 0) r = ReadChunkedBody(static_cast<IVelmoraSourceDocument*>(source.get()), limits, &body, &fault);
  else if (mode == 1) r = ReadFixedBody(static_cast<IVelmoraSourceDocument*>(source.get()), length, limits, &body, &fault);
  else r = ReadBodyToClose(static_cast<IVelmoraSourceDocument*>(source.get()), limits, &body, &fault);
  if ((r >= 0) != bool(body)) __builtin_trap();
  if (r < 0 && fault == kBodyNoFault && r != -1) __builtin_trap();
  if (body) {
    const int got = body->GetSize();
    if (got > (1 << 20)) __builtin_trap();
    if (mode == 0 && got > int(size)) __builtin_trap();
    if (mode == 1 && got != length) __builtin_trap();
    if (mode == 2 && got != int(size)) __builtin_trap();
  }
  std::u16string location;
  for (size_t i = 0; i < size && i < 512; ++i) location.push_back(char16_t(data[i]));
  const std::u16string resolved = ResolveReference(u"http://h:81/a/b;p?q", location);
  if (!resolved.empty() && SchemeOf(resolved).empty()) __builtin_trap();
  int64_t first = 0, last = 0, total = 0;
  if (ParseContentRange(location, &first, &last, &total) &&
      (first < 0 || last < first || (total != -1 && total <= last)))
    __builtin_trap();
  return 0;
}
