// The HTTP classes in the application's module table: header list, request, response,
// client query, the client, the seekable source and the pipelined session.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Networking/Http/HttpClient.h"
#include "Engine/Networking/Http/HttpClientQuery.h"
#include "Engine/Networking/Http/HttpHeader.h"
#include "Engine/Networking/Http/HttpRequest.h"
#include "Engine/Networking/Http/HttpResponse.h"
#include "Engine/Networking/Http/HttpSeekStream.h"
#include "Engine/Networking/Http/HttpSession.h"

void RegisterHttpModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IHttpHeader, CHttpHeader);
  VELMORA_REGISTER_MODULE(r, GID_IHttpRequest, CHttpRequest);
  VELMORA_REGISTER_MODULE(r, GID_IHttpResponse, CHttpResponse);
  VELMORA_REGISTER_MODULE(r, GID_IHttpClientQuery, CHttpClientQuery);
  VELMORA_REGISTER_MODULE(r, GID_IHttpClient, CHttpClient);
  VELMORA_REGISTER_MODULE(r, GID_IHttpSeekStream, CHttpSeekStream);
  VELMORA_REGISTER_MODULE(r, GID_IHttpSession, CHttpSession);
}
