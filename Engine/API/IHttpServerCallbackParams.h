// What an embedded HTTP server hands an admin-page handler (IVelmoraHttpAdminCallback):
// the request being answered and the reply being prepared, each a new reference. The
// HTTP message objects themselves (IHttpRequest, IHttpResponse) belong to the HTTP
// subsystem. No server of this system implements this interface.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IHttpRequest;
class IHttpResponse;

class IHttpServerCallbackParams : public CInherits0 {
 public:
  virtual Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> GetRequest() = 0;
  virtual Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> GetResponse() = 0;
};
