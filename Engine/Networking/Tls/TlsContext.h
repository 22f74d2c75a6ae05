// The client side's TLS settings, one set for the whole process: TLS 1.2 or newer, the
// peer's certificate always verified against the system trust store plus at most one
// extra file of trust anchors (PEM) that the application names (its --ca-file option).
// There is no way to turn verification off.
//
// GetClientContext hands out a reference to the current OpenSSL context; naming another
// trust file makes a new context for later connections, while open ones keep theirs.
// Any thread.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace velmora::tls {

inline constexpr int kTlsOK = 0;
inline constexpr int kTlsFailed = -1;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// Adds the PEM certificates of path to the trust anchors of later connections (the
// system store stays). An empty path leaves the system store alone. 0; -1 when the file
// cannot be read or holds no certificate (the previous settings then stay).
int SetTrustFile(const std::string& path);
std::string GetTrustFile();

// A new reference to the current client context, or null when OpenSSL cannot make one.
SslCtxPtr GetClientContext();

// A context with the same settings but only the given trust anchors (no system store),
// for tests and tools that must not depend on the machine's store. Null on failure.
SslCtxPtr MakeClientContext(const std::string& trustFile, bool systemStore);

}  // namespace velmora::tls
