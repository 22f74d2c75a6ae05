// Authenticator: the credentials of an RTSP exchange and what a server asked for.
//
// A realm (and, for Digest, a nonce) is learned from a 401 answer; the user name and the
// password come from the caller or the URL. The Digest response is RFC 2069's:
// MD5(MD5(user:realm:password):nonce:MD5(method:uri)), in lower-case hexadecimal.
// The password never leaves the object except inside that digest or, where the client
// allows it, a Basic header. Plain value; no locks.
#pragma once

#include <string>

class Authenticator {
 public:
  Authenticator() = default;
  Authenticator(const char* username, const char* password) { setUsernameAndPassword(username, password); }

  void reset();
  // A null nonce: the server asked for Basic.
  void setRealmAndNonce(const char* realm, const char* nonce);
  void setUsernameAndPassword(const char* username, const char* password);

  const char* realm() const { return fHaveRealm ? fRealm.c_str() : nullptr; }
  const char* nonce() const { return fHaveNonce ? fNonce.c_str() : nullptr; }
  const char* username() const { return fHaveUser ? fUsername.c_str() : nullptr; }
  const char* password() const { return fHaveUser ? fPassword.c_str() : nullptr; }

  std::string computeDigestResponse(const char* cmd, const char* url) const;

 private:
  std::string fRealm, fNonce, fUsername, fPassword;
  bool fHaveRealm = false, fHaveNonce = false, fHaveUser = false;
};
