// Login replies from arbitrary bytes (a response head, then its body): read as the HTTP
// client reads them (head, cookie jar, body by its framing) and handed to the login's
// reply reader. The code is the service's own only for a 2xx XML reply, 501 for a 2xx
// body that is not XML, else 500; the session the jar keeps is a single cookie value
// (no separator, line break or NUL) that another client accepts as it is.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/API/IHttp.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/Networking/Http/HttpBodyReader.h"
#include "Engine/Networking/Http/HttpClientCookiesManager.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::http;
  if (size > 200000) return 0;
  EnsureFuzzServices();
  VHttpClientQuery query(VelmoraCreate);
  if (query->SetUrl(UFromView(u"https://127.0.0.1:8443/login?user=a%40b.example&brand=Velmora")) < 0)
    __builtin_trap();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> source(VelmoraCreate);
  source->InitFromBuffer(data, int(size));
  IVelmoraSourceStream* stream = static_cast<IVelmoraSourceDocument*>(source.get());
  VHttpResponse response = query->GetResponse();
  int r = response->Read(stream);
  Var<CHttpClientCookiesManager> jar(VelmoraNew<CHttpClientCookiesManager>());
  if (r >= 0) {
    jar->Read(query.get());
    const SBodyLimits limits{1 << 20, 1};
    VBodyBuffer body;
    EBodyFault fault = kBodyNoFault;
    const int64_t length = response->GetContentLength();
    if (response->IsChunkedEncoding())
      r = ReadChunkedBody(stream, limits, &body, &fault);
    else if (length >= 0)
      r = ReadFixedBody(stream, length, limits, &body, &fault);
    else if (length == velmora::kHttpBadContentLength)
      r = -1;
    else
      r = ReadBodyToClose(stream, limits, &body, &fault);
    if (r >= 0) query->SetData(body);
  }
  query->SetXResult(r < 0 ? r : 0);

  const int code = velmora::tv::LoginReplyCode(query.get());
  const int status = r >= 0 ? response->GetCode() : 0;
  if ((status < 200 || status > 299) && code != velmora::tv::kLoginCannotConnect) __builtin_trap();
  velmora::tv::LoginCodeText(code);

  const VUString session = jar->GetCookieParameter(UFromView(u"127.0.0.1:8443"), UFromView(u"sessionid"));
  if (session) {
    const std::u16string_view value = UView(session);
    for (char16_t c : value)
      if (c == u';' || c == u'\r' || c == u'\n' || c == 0) __builtin_trap();
    VHttpClient shared(VelmoraCreate);
    if (shared->SetCookieParameter(UFromView(u"127.0.0.1:8443"), UFromView(u"sessionid"), session.get()) != 0)
      __builtin_trap();
  }
  return 0;
}
