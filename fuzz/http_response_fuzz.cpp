// HTTP response heads from arbitrary bytes: reading and every accessor never crash or
// hang; a content length is either absent, a decimal 63-bit number or reported bad; a
// dump never shows a cookie's value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IHttp.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> source(VelmoraCreate);
  source->InitFromBuffer(data, int(size));
  VHttpResponse response(VelmoraCreate);
  response->Read(source);
  const int64_t length = response->GetContentLength();
  if (length < velmora::kHttpBadContentLength) __builtin_trap();
  response->IsChunkedEncoding();
  response->GetPragma(UFromView(u"no-cache"));
  response->GetRedirect();
  response->GetContentType();
  VHttpHeader header = response->GetHeader();
  header->HasValueToken(UFromView(u"Connection"), UFromView(u"close"));
  header->GetValueAttribute(UFromView(u"Content-Disposition"), UFromView(u"filename"));
  const VUString cookie = header->GetValue(UFromView(u"Set-Cookie"));
  const VUString dump = response->Dump();
  if (cookie && cookie->m_iLength > 8 && UView(dump).find(UView(cookie)) != std::u16string_view::npos &&
      UView(dump).find(u"<hidden>") == std::u16string_view::npos)
    __builtin_trap();
  return 0;
}
