/*
 * Keeps credentials and the server's challenge, and turns them into a Digest response. The getters
 * answer null through the flags, so an empty string and a missing one stay distinct; the response
 * itself uses the stored text whatever the flags say.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPLib/Authenticator.h"

#include "Engine/Plugins/RTSPStreaming/RTSPLib/MD5.h"

void Authenticator::reset() { *this = Authenticator(); }

void Authenticator::setRealmAndNonce(const char* realm, const char* nonce) {
  fHaveRealm = realm != nullptr;
  fRealm = realm ? realm : "";
  fHaveNonce = nonce != nullptr;
  fNonce = nonce ? nonce : "";
}

void Authenticator::setUsernameAndPassword(const char* username, const char* password) {
  // Both must be given, or the two getters answer null.
  fHaveUser = username != nullptr && password != nullptr;
  fUsername = username ? username : "";
  fPassword = password ? password : "";
}

std::string Authenticator::computeDigestResponse(const char* cmd, const char* url) const {
  const std::string ha1Text = fUsername + ":" + fRealm + ":" + fPassword;
  const std::string ha1 = CMD5::Hex(ha1Text.data(), ha1Text.size());
  const std::string ha2Text = std::string(cmd ? cmd : "") + ":" + (url ? url : "");
  const std::string ha2 = CMD5::Hex(ha2Text.data(), ha2Text.size());
  const std::string all = ha1 + ":" + fNonce + ":" + ha2;
  return CMD5::Hex(all.data(), all.size());
}
