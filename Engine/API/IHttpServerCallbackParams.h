// What an embedded HTTP server hands an admin-page handler (IVelmoraHttpAdminCallback):
// the request being answered and the reply being prepared, each a new reference. Only
// the operations the admin pages use are declared: the request's document path and the
// reply's content type. No server of this system implements these interfaces.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

class IHttpRequest : public CInherits0 {
 public:
  // The request's document path ("/system"), as received.
  virtual VUString GetDocument() = 0;
};

class IHttpResponse : public CInherits0 {
 public:
  // Sets the reply's "Content-Type"; a null value changes nothing. Returns 0.
  virtual int SetContentType(VUString type) = 0;
};

class IHttpServerCallbackParams : public CInherits0 {
 public:
  virtual Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> GetRequest() = 0;
  virtual Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> GetResponse() = 0;
};
