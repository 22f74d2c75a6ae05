// https on loopback: the HTTP client against libcurl (OpenSSL), both fetching 256 MiB
// from one nginx over TLS in the same run (curl verifies against the same authority, as
// "curl --cacert" does), and the connection set-up (TCP connect plus a verified TLS
// handshake) of the engine's TLS socket against "openssl s_time -new" on the same
// server. The server's certificate (P-256, for 127.0.0.1) is made at start and is the
// only trust anchor of both clients.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <netinet/in.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Networking/Tls/TlsSocket.h"
#include "bench/support/BenchServices.h"
#include "bench/support/BenchMain.h"
#include "bench/support/CurlTransfer.h"
#include "tests/support/NginxServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// Smoke runs only check that the transfer works: 8 MiB.
const size_t kBig = BenchSize(size_t(256) << 20, size_t(8) << 20);

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in dir.
bool MakeCertificate(const std::string& dir) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    ok = san && X509_add_ext(cert, san, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
    X509_EXTENSION_free(san);
  }
  FILE* c = ok ? fopen((dir + "/cert.pem").c_str(), "w") : nullptr;
  FILE* k = ok ? fopen((dir + "/key.pem").c_str(), "w") : nullptr;
  ok = c && k && PEM_write_X509(c, cert) == 1 && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (c) fclose(c);
  if (k) fclose(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

// nginx with an https listener beside its plain one.
struct SServer {
  velmora::test::NginxScratch certs;
  int tlsPort = 0;
  std::unique_ptr<velmora::test::NginxServer> nginx;
  std::string ca() const { return certs.path() + "/cert.pem"; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tlsPort) + path;
  }
};

SServer* Server() {
  static std::unique_ptr<SServer> server = [] {
    auto s = std::make_unique<SServer>();
    if (!MakeCertificate(s->certs.path())) return s;
    s->tlsPort = FreePort();
    velmora::test::NginxOptions options;
    options.extraServer = "    listen 127.0.0.1:" + std::to_string(s->tlsPort) + " ssl;\n    ssl_certificate " + s->ca() +
                          ";\n    ssl_certificate_key " + s->certs.path() + "/key.pem" + ";\n    ssl_protocols TLSv1.2 TLSv1.3;\n";
    s->nginx = std::make_unique<velmora::test::NginxServer>(options);
    if (s->nginx->ok()) {
      std::string bytes(kBig, '\0');
      std::mt19937 gen(1);
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const uint32_t v = gen();
        std::memcpy(&bytes[i], &v, 4);
      }
      s->nginx->Put("big.bin", bytes);
      s->nginx->Put("small.bin", "ok");
    }
    velmora::tls::SetTrustFile(s->ca());
    return s;
  }();
  return server->nginx && server->nginx->ok() ? server.get() : nullptr;
}

void BM_Big_Ours(benchmark::State& state) {
  EnsureBenchServices();
  SServer* server = Server();
  if (!server) {
    state.SkipWithError("nginx with TLS did not start");
    return;
  }
  static VHttpClient client = [] {
    VHttpClient c(VelmoraCreate);
    c->SetKeepAliveMode(true, -1);
    return c;
  }();
  const std::u16string url = velmora::AsciiToU16(server->Url("/big.bin"));
  for (auto _ : state) {
    VHttpClientQuery q(VelmoraCreate);
    q->SetUrl(UFromView(url));
    if (client->Send(q) < 0 || !q->GetData() || size_t(q->GetData()->GetSize()) != kBig)
      state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

void BM_Big_Reference(benchmark::State& state) {
  SServer* server = Server();
  if (!server) {
    state.SkipWithError("nginx with TLS did not start");
    return;
  }
  CURL* curl = velmora::bench::CurlReferenceHandle(server->Url("/big.bin"), server->ca());
  for (auto _ : state)
    if (!velmora::bench::CurlFetch(curl, kBig)) state.SkipWithError("transfer failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBig));
}

// As "openssl s_time -new" counts: as many new connections (TCP connect and a full
// verified handshake) as fit in two seconds (a smoke run: a fifth of one); the time of one.
void BM_Setup_Ours(benchmark::State& state) {
  EnsureBenchServices();
  SServer* server = Server();
  if (!server) {
    state.SkipWithError("nginx with TLS did not start");
    return;
  }
  const double window = BenchSize(2.0, 0.2);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> spent{};
    int connections = 0;
    while (spent.count() < window) {
      Var<CTlsSocket, CVIDTemplate<GID_IInetSocket>> socket(VelmoraNew<CTlsSocket>());
      socket->SetTimeout(5000);
      if (socket->Connect(UStr(u"127.0.0.1"), server->tlsPort, kSocketTCP, 0) != 0) {
        state.SkipWithError("no handshake");
        return;
      }
      socket->Close();
      ++connections;
      spent = std::chrono::steady_clock::now() - start;
    }
    state.SetIterationTime(spent.count() / connections);
  }
}

// openssl s_time -new: as many full handshakes as fit in two seconds (a smoke run: one);
// the time of one.
void BM_Setup_Reference(benchmark::State& state) {
  SServer* server = Server();
  if (!server) {
    state.SkipWithError("nginx with TLS did not start");
    return;
  }
  const std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(server->tlsPort) +
                          " -new -time " + std::to_string(BenchSize(2, 1)) + " -CAfile '" + server->ca() + "' -verify 1 2>&1";
  static const std::regex kResult(R"((\d+) connections in ([0-9.]+) real seconds)");
  for (auto _ : state) {
    const std::string out = Run(cmd);
    std::smatch m;
    if (!std::regex_search(out, m, kResult) || std::atof(m[1].str().c_str()) <= 0) {
      state.SkipWithError("openssl s_time gave no figure");
      break;
    }
    state.SetIterationTime(std::atof(m[2].str().c_str()) / std::atof(m[1].str().c_str()));
  }
}

BENCHMARK(BM_Big_Ours)->Name("Get256MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Big_Reference)->Name("Get256MiB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Setup_Ours)->Name("ConnectionSetUp/ours")->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Setup_Reference)
    ->Name("ConnectionSetUp/reference")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
