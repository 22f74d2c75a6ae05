#include "Engine/Networking/Tls/TlsContext.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <mutex>

namespace velmora::tls {

namespace {

constexpr size_t kReadAhead = size_t(256) << 10;

std::mutex g_mutex;
SSL_CTX* g_context = nullptr;  // guarded by g_mutex; one reference held here
std::string g_trustFile;

}  // namespace

SslCtxPtr MakeClientContext(const std::string& trustFile, bool systemStore) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // A peer that closes without close_notify reads as an ordinary end of the stream;
  // HTTP's own framing tells a cut body from a whole one.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_AUTO_RETRY);
  // Records are read ahead in large socket reads, not header and body one by one: a
  // bulk body then costs one socket read for several records.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  SSL_CTX_set_default_read_buffer_len(ctx.get(), kReadAhead);
  if (systemStore && SSL_CTX_set_default_verify_paths(ctx.get()) != 1) ERR_clear_error();
  if (!trustFile.empty() && SSL_CTX_load_verify_locations(ctx.get(), trustFile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return ctx;
}

int SetTrustFile(const std::string& path) {
  SslCtxPtr made = MakeClientContext(path, true);
  if (!made) return kTlsFailed;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_context) SSL_CTX_free(g_context);
  g_context = made.release();
  g_trustFile = path;
  return kTlsOK;
}

std::string GetTrustFile() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_trustFile;
}

SslCtxPtr GetClientContext() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_context) g_context = MakeClientContext(g_trustFile, true).release();
  if (!g_context || SSL_CTX_up_ref(g_context) != 1) return nullptr;
  return SslCtxPtr(g_context);
}

}  // namespace velmora::tls
