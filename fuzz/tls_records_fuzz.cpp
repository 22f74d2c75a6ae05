// The TLS channel's record-reading path fed with server bytes. Each input first runs a
// real handshake between the client channel and an in-process OpenSSL server over a
// memory BIO pair (certificate made at start, trusted by the client alone), then feeds
// the client what the input says:
//   byte 0, bit 0 clear: the rest as raw bytes off the wire (forged records);
//   bit 0 set: the rest as plaintext the server encrypts into records, then bit 1 flips
//     the byte at (byte 1) of the records, bit 2 cuts them at (byte 2);
//   bit 3: the peer's end of the stream follows.
// The client then reads and peeks until it stops: it never crashes or hangs, never
// reports more bytes than it was asked for, and answers only its documented codes.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Networking/Tls/TlsChannel.h"
#include "Engine/Networking/Tls/TlsContext.h"

using namespace velmora::tls;

namespace {

struct SPeers {
  SSL_CTX* server = nullptr;
  SSL_CTX* client = nullptr;
};

// A P-256 key and a self-signed certificate for "localhost".
SPeers MakePeers() {
  SPeers p;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) return p;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365 * 10);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "DNS:localhost");
  if (san) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  X509_sign(cert, key, EVP_sha256());
  p.server = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(p.server, cert);
  SSL_CTX_use_PrivateKey(p.server, key);
  SSL_CTX_set_min_proto_version(p.server, TLS1_2_VERSION);
  p.client = MakeClientContext("", false).release();
  if (p.client) X509_STORE_add_cert(SSL_CTX_get_cert_store(p.client), cert);
  X509_free(cert);
  EVP_PKEY_free(key);
  return p;
}

// Moves what is waiting in from to to.
void Pump(BIO* from, BIO* to) {
  char buffer[16384];
  int n;
  while ((n = BIO_read(from, buffer, sizeof(buffer))) > 0) BIO_write(to, buffer, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SPeers peers = MakePeers();
  if (!peers.server || !peers.client || size < 1 || size > 65536) return 0;

  // The client's end of the wire is one half of a BIO pair; the other half (net) is
  // where the test reads what the client sent and writes what the server sends.
  BIO* clientEnd = nullptr;
  BIO* net = nullptr;
  if (BIO_new_bio_pair(&clientEnd, 0, &net, 0) != 1) return 0;
  CTlsChannel channel;
  if (channel.Open(peers.client, clientEnd, "localhost", nullptr) != 0) {
    BIO_free(net);
    return 0;
  }
  SSL* server = SSL_new(peers.server);
  BIO* serverIn = BIO_new(BIO_s_mem());
  BIO* serverOut = BIO_new(BIO_s_mem());
  SSL_set_bio(server, serverIn, serverOut);
  SSL_set_accept_state(server);

  bool established = false;
  for (int round = 0; round < 20 && !established; ++round) {
    const int r = channel.Handshake();
    if (r == 0) established = true;
    else if (r != kTlsNoDataYet) break;
    Pump(net, serverIn);
    SSL_do_handshake(server);
    Pump(serverOut, net);
  }
  if (!established) __builtin_trap();  // the fixed peers always agree

  const uint8_t mode = data[0];
  std::string wire;
  if (mode & 1) {
    if (size > 1) SSL_write(server, data + 1, int(size - 1));
    char buffer[16384];
    int n;
    while ((n = BIO_read(serverOut, buffer, sizeof(buffer))) > 0) wire.append(buffer, size_t(n));
    if ((mode & 2) && size > 1 && !wire.empty()) wire[data[1] % wire.size()] ^= 0x5A;
    if ((mode & 4) && size > 2 && !wire.empty()) wire.resize(data[2] % wire.size());
  } else {
    wire.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  // The pair's buffer takes 17 KiB at a time: feed and read in turns.
  size_t fed = 0;
  std::vector<char> out(4096);
  for (int turns = 0; turns < 10000; ++turns) {
    if (fed < wire.size()) {
      const int n = BIO_write(net, wire.data() + fed, int(wire.size() - fed));
      if (n > 0) fed += size_t(n);
    } else if (mode & 8) {
      BIO_shutdown_wr(net);
    }
    int available = 0;
    const int peek = channel.Peek(&available);
    if (peek == 0 && (available <= 0 || available > 16384)) __builtin_trap();
    int got = 0;
    const int r = channel.Read(out.data(), int(out.size()), &got);
    if (got < 0 || got > int(out.size())) __builtin_trap();
    if (r == 0 && got == 0) __builtin_trap();
    if (r != 0 && got != 0) __builtin_trap();
    if (r != 0 && r != kTlsNoDataYet && r != kTlsEndOfData && r != kTlsError) __builtin_trap();
    if (r == kTlsError && channel.ErrorText().empty()) __builtin_trap();
    if (r != 0 && r != kTlsNoDataYet) break;
    if (r == kTlsNoDataYet && fed >= wire.size() && !(mode & 8)) break;
  }
  SSL_free(server);
  BIO_free(net);
  return 0;
}
