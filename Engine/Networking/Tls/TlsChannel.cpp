/*
 * Carries TLS over an engine socket by giving OpenSSL a custom BIO and translating each SSL
 * outcome into the engine's stream codes. Calls go down from CTlsChannel through OpenSSL into the
 * BIO callbacks, which leave the socket's code in the shared SSocketLink; MapResult then combines
 * that code with OpenSSL's own error. Open must come first, while the handshake can be run
 * explicitly or left to the first Read or Write. A failure recorded through Fail is sticky and
 * answers the later handshake, read, write and peek calls.
 */
#include "Engine/Networking/Tls/TlsChannel.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>

#include "Engine/API/IInetSocket.h"

namespace velmora::tls {

namespace {

// The engine socket's codes this file looks at.
constexpr int kSocketDataReady = 19;
// Same values as kTlsNoDataYet and kTlsEndOfData, so MapResult can compare and return socket codes
// without converting them.
constexpr int kSocketNoDataYet = -16;
constexpr int kSocketEnd = -4;

// Returns 1 with bytes or 0 without. On 0, the retry flag decides what OpenSSL reports: set, the
// caller sees "want read"; clear, a stop whose cause MapResult looks up in lastCode.
int SocketBioRead(BIO* bio, char* buffer, size_t size, size_t* read) {
  *read = 0;
  BIO_clear_retry_flags(bio);
  auto* link = static_cast<SSocketLink*>(BIO_get_data(bio));
  if (!link || !link->socket) return 0;
  const int want = int(std::min<size_t>(size, INT_MAX));
  int available = 0;
  // Starts as ready so that, with neither noWait nor a deadline, the code goes straight to
  // ReadData and the socket's own wait applies.
  int r = kSocketDataReady;
  if (link->noWait) {
    r = link->socket->Poll(&available, true);
  } else if (link->deadlineMs > 0) {
    // The time left is computed afresh for each read, so a handshake of many reads shares one
    // deadline. At deadline 5000 and now 4800 the poll gets 200 ms; at 5000 or later the socket
    // isn't polled and the result is -16.
    const int64_t left = link->deadlineMs - NowMs();
    r = left > 0 ? link->socket->PollTime(&available, int(std::min<int64_t>(left, INT_MAX))) : kSocketNoDataYet;
  }
  if (r == kSocketDataReady) {
    int got = 0;
    r = link->socket->ReadData(buffer, want, &got, nullptr, nullptr);
    // Bytes that arrived count even if ReadData also returned an error code.
    if (got > 0) {
      *read = size_t(std::min(got, want));
      link->lastCode = 0;
      return 1;
    }
    if (r >= 0) r = kSocketEnd;  // readable yet nothing came: the peer's end
  }
  link->lastCode = r;
  if (r == kSocketNoDataYet) BIO_set_retry_read(bio);
  return 0;
}

int SocketBioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  *written = 0;
  BIO_clear_retry_flags(bio);
  auto* link = static_cast<SSocketLink*>(BIO_get_data(bio));
  if (!link || !link->socket) return 0;
  int sent = 0;
  const int r = link->socket->WriteData(data, int(std::min<size_t>(size, INT_MAX)), &sent);
  if (sent > 0) {
    *written = size_t(sent);
    // A short write is still a success here: OpenSSL calls again for the rest of the record.
    return 1;
  }
  if (r >= 0) {
    BIO_set_retry_write(bio);  // nothing taken now: later
    return 0;
  }
  link->lastCode = r;
  return 0;
}

// OpenSSL flushes during the handshake and takes 0 as failure, so flush answers 1 although nothing
// is buffered here. The EOF answer lets OpenSSL tell a closed peer from a socket error, which
// SSL_OP_IGNORE_UNEXPECTED_EOF in the context depends on.
long SocketBioCtrl(BIO* bio, int command, long, void*) {
  auto* link = static_cast<SSocketLink*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return link && link->lastCode == kSocketEnd ? 1 : 0;
    default:
      return 0;
  }
}

int SocketBioCreate(BIO* bio) {
  // OpenSSL refuses to read or write a BIO that isn't marked initialised.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketBioMethod() {
  // Built once, under the language's thread-safe static initialisation, and kept for the life of
  // the process because live BIOs point to it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velmora socket");
    if (m) {
      BIO_meth_set_read_ex(m, SocketBioRead);
      BIO_meth_set_write_ex(m, SocketBioWrite);
      BIO_meth_set_ctrl(m, SocketBioCtrl);
      BIO_meth_set_create(m, SocketBioCreate);
    }
    return m;
  }();
  return method;
}

bool IsIPv4Literal(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

std::string VerifyFailureText(long verify) {
  switch (verify) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return kTextCertificateExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kTextCertificateNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kTextCertificateOtherHost;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kTextCertificateUntrusted;
    default:
      return std::string(kTextCertificateRefused) + " (" + X509_verify_cert_error_string(verify) + ")";
  }
}

}  // namespace

// A steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

BIO* MakeSocketBio(SSocketLink* link) {
  BIO_METHOD* method = SocketBioMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  // The BIO borrows link: no destroy callback is registered, so freeing the BIO leaves link alone.
  if (bio) BIO_set_data(bio, link);
  return bio;
}

CTlsChannel::~CTlsChannel() {
  if (m_ssl) SSL_free(m_ssl);  // frees the BIO too
}

// The first failure wins: after -6 is recorded, a later Fail(-1, ...) still returns -6 and keeps
// the first text. The error queue belongs to the thread, so it is emptied here to keep old entries
// from colouring the next SSL call.
int CTlsChannel::Fail(int code, const std::string& text) {
  if (m_failure == 0) {
    m_failure = code;
    m_error = text;
  }
  ERR_clear_error();
  return m_failure;
}

int CTlsChannel::Open(SSL_CTX* ctx, BIO* bio, const std::string& host, SSocketLink* link) {
  if (!bio) return Fail(kTlsError, "Cannot start TLS");
  if (!ctx || m_ssl || host.empty()) {
    BIO_free(bio);
    return Fail(kTlsError, "Cannot start TLS");
  }
  m_ssl = SSL_new(ctx);
  if (!m_ssl) {
    BIO_free(bio);
    return Fail(kTlsError, "Cannot start TLS");
  }
  // From here the SSL object owns the BIO, so later failures must not free it. Passing the same
  // BIO for both directions consumes a single reference.
  SSL_set_bio(m_ssl, bio, bio);
  m_link = link;
  bool named;
  if (IsIPv4Literal(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) == 1;
  } else {
    // The name the certificate must carry, and the name the server picks its
    // certificate by (SNI is for names only).
    SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // With partial wildcards refused, "*.example.com" can match a host but "w*.example.com"
    // cannot. Both calls must succeed, or the channel fails before any byte is sent.
    named = SSL_set1_host(m_ssl, host.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, host.c_str()) == 1;
  }
  if (!named) return Fail(kTlsError, "Cannot start TLS");
  SSL_set_connect_state(m_ssl);
  return 0;
}

// The verify result is looked at first because OpenSSL's queue reports a rejected certificate just
// in general terms. Errors are peeked, not popped; Fail empties the queue after this text is
// built.
std::string CTlsChannel::HandshakeFailureText() {
  const long verify = SSL_get_verify_result(m_ssl);
  if (verify != X509_V_OK) return VerifyFailureText(verify);
  const unsigned long error = ERR_peek_last_error();
  if (ERR_GET_LIB(error) == ERR_LIB_SSL) {
    switch (ERR_GET_REASON(error)) {
      case SSL_R_UNSUPPORTED_PROTOCOL:
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
      case SSL_R_VERSION_TOO_LOW:
        return std::string(kTextNoTlsVersion) + " (1.2 or newer)";
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_PACKET_LENGTH_TOO_LONG:
        return kTextNotTls;
      default:
        break;
    }
  }
  const char* reason = error ? ERR_reason_error_string(error) : nullptr;
  return std::string("TLS handshake failed") + (reason ? std::string(" (") + reason + ")" : std::string());
}

int CTlsChannel::MapResult(int ret, bool handshake) {
  // Must run before anything else touches the error queue, which SSL_get_error inspects along with
  // ret.
  const int error = SSL_get_error(m_ssl, ret);
  const int transport = m_link ? m_link->lastCode : 0;
  switch (error) {
    case SSL_ERROR_NONE:
      return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // An expired handshake deadline is recorded and ends the channel. Without a deadline, the
      // same -16 stays unrecorded and the call can be repeated.
      if (handshake && m_link && m_link->deadlineMs > 0 && transport == kSocketNoDataYet)
        return Fail(kTlsNoDataYet, "TLS handshake timed out");
      return kTlsNoDataYet;
    case SSL_ERROR_ZERO_RETURN:
      if (handshake) return Fail(kTlsEndOfData, "The connection closed during the TLS handshake");
      return kTlsEndOfData;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      if (transport == kTlsCancelled) return Fail(kTlsCancelled, "Cancelled");
      if (handshake) {
        if (transport == kSocketNoDataYet) return Fail(kTlsNoDataYet, "TLS handshake timed out");
        return Fail(transport < 0 ? transport : kTlsEndOfData, "The connection closed during the TLS handshake");
      }
      // Returned without Fail, so the channel isn't marked failed; cancellation above is recorded
      // in either phase.
      if (transport < 0 && transport != kSocketNoDataYet) return transport;  // the socket's own failure
      return kTlsEndOfData;
    default:
      if (handshake) return Fail(kTlsError, HandshakeFailureText());
      {
        const unsigned long e = ERR_peek_last_error();
        const char* reason = e ? ERR_reason_error_string(e) : nullptr;
        return Fail(kTlsError, std::string("TLS failure") + (reason ? std::string(" (") + reason + ")" : ""));
      }
  }
}

int CTlsChannel::Handshake() {
  if (m_failure) return m_failure;
  if (!m_ssl) return Fail(kTlsError, "Cannot start TLS");
  if (m_established) return 0;
  // A stale entry in this thread's queue would make SSL_get_error report a TLS failure for a mere
  // wait.
  ERR_clear_error();
  const int ret = SSL_do_handshake(m_ssl);
  if (ret == 1) {
    m_established = true;
    return 0;
  }
  return MapResult(ret, true);
}

int CTlsChannel::Read(void* buffer, int size, int* got) {
  if (got) *got = 0;
  if (m_failure) return m_failure;
  if (!m_established) {
    const int r = Handshake();
    if (r < 0) return r;
  }
  if (!buffer || size <= 0) return kTlsError;
  ERR_clear_error();
  size_t n = 0;
  const int ret = SSL_read_ex(m_ssl, buffer, size_t(size), &n);
  if (ret == 1 && n > 0) {
    if (got) *got = int(n);
    return 0;
  }
  return MapResult(ret, false);
}

int CTlsChannel::Write(const void* data, int size, int* sent) {
  if (sent) *sent = 0;
  if (m_failure) return m_failure;
  if (!m_established) {
    const int r = Handshake();
    if (r < 0) return r;
  }
  if (!data || size <= 0) return kTlsError;
  ERR_clear_error();
  size_t n = 0;
  // Partial writes aren't enabled in the context, so 1 means all of data was taken. After -16 the
  // same bytes must be offered again; the context's moving-buffer mode lets them sit at another
  // address.
  const int ret = SSL_write_ex(m_ssl, data, size_t(size), &n);
  if (ret == 1) {
    if (sent) *sent = int(n);
    return 0;
  }
  const int r = MapResult(ret, false);
  // A write that cannot go on has no "end of data": the peer is gone.
  return r == kTlsEndOfData ? kTlsError : r;
}

int CTlsChannel::Peek(int* available) {
  if (available) *available = 0;
  if (m_failure) return m_failure;
  if (!m_established) return kTlsNoDataYet;
  // Decrypted bytes are answered without touching the socket. SSL_pending leaves out records read
  // ahead but not yet decrypted, which is why 0 here still calls for the SSL_peek_ex below.
  if (SSL_pending(m_ssl) > 0) {
    if (available) *available = SSL_pending(m_ssl);
    return 0;
  }
  const bool saved = m_link ? m_link->noWait : false;
  // Keeps the peek from waiting on a blocking socket; the caller's setting is put back before the
  // result is mapped.
  if (m_link) m_link->noWait = true;
  ERR_clear_error();
  unsigned char byte;
  size_t n = 0;
  const int ret = SSL_peek_ex(m_ssl, &byte, 1, &n);
  if (m_link) m_link->noWait = saved;
  if (ret == 1 && n > 0) {
    if (available) *available = std::max(1, SSL_pending(m_ssl));
    return 0;
  }
  return MapResult(ret, false);
}

int CTlsChannel::Pending() const { return m_ssl && m_established ? SSL_pending(m_ssl) : 0; }

void CTlsChannel::Shutdown() {
  // A failed channel is skipped because OpenSSL forbids SSL_shutdown after a fatal error. The flag
  // is set before the call, so even an unsuccessful attempt isn't repeated.
  if (!m_ssl || !m_established || m_shutdown || m_failure) return;
  m_shutdown = true;
  const bool saved = m_link ? m_link->noWait : false;
  if (m_link) m_link->noWait = true;
  SSL_shutdown(m_ssl);
  if (m_link) m_link->noWait = saved;
  ERR_clear_error();
}

}  // namespace velmora::tls
