// CTlsChannel: the client end of one TLS connection over any OpenSSL BIO: the handshake
// with the peer's certificate and name checked, then application bytes both ways. The
// socket uses a BIO over an engine socket (MakeSocketBio); the fuzz target and the tests
// use a memory BIO pair. It owns the SSL object and the BIO it was given.
//
// Results are the shared stream codes: 0 done; -16 nothing now (the BIO had no bytes in
// time, or asks to be written first); -4 the peer ended the stream (close_notify, or a
// close without it); -6 cancelled; -1 a TLS failure, described by ErrorText in plain
// words. Once failed, a channel answers its failure to every call.
//
// Not thread-safe: one caller at a time (CTlsSocket serialises them).
#pragma once

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <string>

#include "Engine/Networking/Tls/TlsTexts.h"

class ISocket;

namespace velmora::tls {

inline constexpr int kTlsNoDataYet = -16;
inline constexpr int kTlsEndOfData = -4;
inline constexpr int kTlsCancelled = -6;
inline constexpr int kTlsError = -1;

// What a socket BIO reads and writes through; also tells the channel why the socket
// stopped. Owned by the caller, who keeps it alive as long as the BIO.
struct SSocketLink {
  ISocket* socket = nullptr;
  // The socket's last failure (a stream code), or 0.
  int lastCode = 0;
  // When set, reads wait at most until then (steady clock, ms); 0: the socket's own wait.
  int64_t deadlineMs = 0;
  // Reads take only what is already there and never wait.
  bool noWait = false;
};

// A BIO that reads and writes link->socket. Null when OpenSSL cannot make one.
BIO* MakeSocketBio(SSocketLink* link);

// Milliseconds of a steady clock.
int64_t NowMs();

class CTlsChannel {
 public:
  CTlsChannel() = default;
  ~CTlsChannel();
  CTlsChannel(const CTlsChannel&) = delete;
  CTlsChannel& operator=(const CTlsChannel&) = delete;

  // Prepares the client end for host (a DNS name, or an IPv4 literal checked as an
  // address). Takes bio (freed with the channel, or at once on failure); link may be null
  // for BIOs that are no socket. 0 or -1.
  int Open(SSL_CTX* ctx, BIO* bio, const std::string& host, SSocketLink* link);
  // Runs the handshake as far as the BIO allows: 0 once done, -16 when it waits for the
  // peer (non-blocking BIOs), else a failure with its text.
  int Handshake();
  bool Established() const { return m_established; }
  // Application bytes: 0 with *got > 0, or -16, -4, -6, -1 with *got = 0.
  int Read(void* buffer, int size, int* got);
  // Writes all of data or fails: 0 with *sent = size, -16 when the BIO would block
  // (call again with the same bytes), or a failure.
  int Write(const void* data, int size, int* sent);
  // Reads what the peer sent without taking application bytes out, so records that
  // carry none (session tickets, key updates) are used up: 0 application bytes wait
  // (*available = how many are decrypted), -16 none, -4 the peer ended, or a failure.
  int Peek(int* available);
  // Decrypted application bytes waiting.
  int Pending() const;
  // Sends close_notify once, without waiting for the peer's.
  void Shutdown();
  const std::string& ErrorText() const { return m_error; }
  SSL* Ssl() const { return m_ssl; }

 private:
  int Fail(int code, const std::string& text);
  // Maps an SSL call's outcome; failures record a text.
  int MapResult(int ret, bool handshake);
  std::string HandshakeFailureText();

  SSL* m_ssl = nullptr;
  SSocketLink* m_link = nullptr;
  bool m_established = false;
  bool m_shutdown = false;
  int m_failure = 0;
  std::string m_error;
};

}  // namespace velmora::tls
