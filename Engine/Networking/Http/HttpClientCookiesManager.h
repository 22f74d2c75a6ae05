// CHttpClientCookiesManager: the cookie jar of one HTTP client. Cookies are kept per
// domain (the query's GetDomain: host, plus ":port" unless 80), matched exactly; only
// "name=value" is kept (attributes are dropped, nothing expires), and every request to
// the domain carries them all in one "Cookie" field, in ascending name order, each pair
// followed by "; ".
//
// Bounds on what servers can make it keep: kMaxDomains domains, kMaxCookies cookies a
// domain, kMaxCookieText units a cookie; a cookie beyond them is not stored (a stored one
// can still be replaced). Not a registered module: the client creates it.
// Locking: its own recursive lock around the jar; any thread.
#pragma once

#include <map>
#include <string>

#include "Engine/API/IHttp.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpClientCookiesManager
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  static constexpr size_t kMaxDomains = 1000;
  static constexpr size_t kMaxCookies = 50;
  static constexpr size_t kMaxCookieText = 4096;

  // Stores the "Set-Cookie" fields of the query's response under its domain.
  int Read(IHttpClientQuery* query);
  // Sets the query request's "Cookie" field from the jar (nothing without cookies).
  int Insert(IHttpClientQuery* query);
  // The value of a stored cookie, or null.
  VUString GetCookieParameter(IUString* domain, IUString* name);
  // Stores name=value, or deletes the cookie for a null value. 0; -13 for a name or
  // value holding ";", "=" (name only), CR, LF or NUL, or an empty name.
  int SetCookieParameter(IUString* domain, IUString* name, IUString* value);

 private:
  // name -> "name=value"
  typedef std::map<std::u16string, std::u16string> TCookies;
  bool StoreLocked(const std::u16string& domain, const std::u16string& name, const std::u16string& text);

  std::map<std::u16string, TCookies> m_jar;
};
