// How the TLS layer's handshake failures begin their texts (CTlsChannel::ErrorText), for
// callers that tell people why. A refused certificate not named here reads
// kTextCertificateRefused followed by the verifier's reason in parentheses.
#pragma once

namespace velmora::tls {

inline constexpr char kTextCertificateExpired[] = "The server's certificate has expired";
inline constexpr char kTextCertificateNotYetValid[] = "The server's certificate is not valid yet";
inline constexpr char kTextCertificateOtherHost[] = "The server's certificate is for another host";
inline constexpr char kTextCertificateUntrusted[] = "The server's certificate is not from a trusted authority";
inline constexpr char kTextCertificateRefused[] = "The server's certificate was refused";
inline constexpr char kTextNoTlsVersion[] = "The server offers no TLS version this client accepts";
inline constexpr char kTextNotTls[] = "The server does not speak TLS";

}  // namespace velmora::tls
