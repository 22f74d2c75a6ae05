// CHttpClientCookiesManager: the cookie jar of one HTTP client. Cookies are kept per
// domain (the query's GetDomain: host, plus ":port" unless the scheme's default),
// matched exactly; only "name=value" is kept (other attributes are dropped, nothing
// expires), and every request to the domain carries them all in one "Cookie" field, in
// ascending name order, each pair followed by "; ".
//
// Secure cookies: a cookie set over https with the "Secure" attribute goes into the
// domain's separate secure part and is only ever sent over https, whatever redirects
// come between. An https request carries both parts (a secure cookie wins over a plain
// one of the same name); an http request only the plain part. Cookies set over http go
// into the plain part, so they cannot take the place of a secure one over https; one
// that says "Secure" is dropped (a plain http answer may not set a Secure cookie).
//
// Bounds on what servers can make it keep: kMaxDomains parts, kMaxCookies cookies a
// part, kMaxCookieText units a cookie; a cookie beyond them is not stored (a stored one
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
  // The value of a stored cookie, or null. domain is "host[:port]" (the secure part
  // first, then the plain one) or "https://host[:port]" (the secure part only).
  VUString GetCookieParameter(IUString* domain, IUString* name);
  // Stores name=value, or deletes the cookie for a null value. For "host[:port]" a
  // cookie already in the secure part is replaced there, any other goes into the plain
  // part (a deletion clears both); "https://host[:port]" names the secure part. 0; -13
  // for a name or value holding ";", "=" (name only), CR, LF or NUL, or an empty name.
  int SetCookieParameter(IUString* domain, IUString* name, IUString* value);

 private:
  // name -> "name=value"
  typedef std::map<std::u16string, std::u16string> TCookies;
  bool StoreLocked(const std::u16string& key, const std::u16string& name, const std::u16string& text);
  void EraseLocked(const std::u16string& key, const std::u16string& name);
  const TCookies* FindLocked(const std::u16string& key) const;

  // Keys: the domain for the plain part, kSecurePrefix + domain for the secure one.
  std::map<std::u16string, TCookies> m_jar;
};
