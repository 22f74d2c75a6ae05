// What an embedded HTTP server hands an admin-page handler (IVelmoraHttpAdminCallback):
// the request being answered and the reply being prepared, each a new reference, as the
// HTTP message objects of Engine/API/IHttp.h. The admin pages read the request's
// document path (GetDocument) and set the reply's content type (SetContentType). No
// server of this system implements this interface.
#pragma once

#include "Engine/API/IHttp.h"

class IHttpServerCallbackParams : public CInherits0 {
 public:
  virtual VHttpRequest GetRequest() = 0;
  virtual VHttpResponse GetResponse() = 0;
};
