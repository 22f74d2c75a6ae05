// CHttpClientAuthManager: the credentials store of one HTTP client. It keeps a user name
// and password per URL, as callers set them, and supplies them to nothing: the client
// sends no "Authorization" field (Insert adds none, ReadNewInfo never has new
// credentials), so a 401 response reaches the caller as it is. Credentials are never
// written to a log. Not a registered module: the client creates it.
// Locking: its own recursive lock; any thread.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IHttp.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpClientAuthManager
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  // Adds or updates the item of the URL. 0; -13 for a null argument or an empty URL or
  // user name.
  int Set(IUString* url, IString* user, IString* password);
  int Clear();
  int Insert(IHttpClientQuery*) { return 0; }
  bool ReadNewInfo(IHttpClientQuery*) { return false; }
  int Count();

 private:
  struct SItem {
    std::u16string url;
    std::string user;
    std::string password;
  };
  std::vector<SItem> m_items;
};
