// The HTTP client over TLS against real peers on loopback: the scripted server in its
// https mode (Python's ssl module), with certificates of a throwaway authority made by
// tools/testpeers/make_test_ca.sh; curl as the reference client for the refusals.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Networking/Http/HttpClient.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpClient, CVIDTemplate<GID_IHttpClient>> VClient;

VClient NewClient() {
  VHttpClient c(VelmoraCreate);
  return VClient(static_cast<CHttpClient*>(c.get()));
}

// Two authorities: "a" (trusted by the client) and "b" (not).
class TlsAuthorities {
 public:
  TlsAuthorities() {
    const std::string script = SourceTreePath("tools/testpeers/make_test_ca.sh");
    RunCommand("bash '" + script + "' '" + dir_.file("a") + "' && bash '" + script + "' '" + dir_.file("b") + "'");
  }
  std::string File(const std::string& authority, const std::string& name) const {
    return dir_.file(authority + "/" + name);
  }
  bool ok() const {
    for (const char* a : {"a", "b"})
      for (const char* f : {"ca.pem", "server.pem", "server.key", "expired.pem"})
        if (access(File(a, f).c_str(), R_OK) != 0) return false;
    return true;
  }
  std::vector<std::string> ServerArgs(const std::string& authority, const std::string& cert = "server.pem") const {
    return {"--tls-cert", File(authority, cert), "--tls-key", File(authority, "server.key")};
  }

 private:
  ScratchDir dir_;
};

class TlsClientTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    cas_ = std::make_unique<TlsAuthorities>();
    if (!cas_->ok()) return;
    tls::SetTrustFile(cas_->File("a", "ca.pem"));
    peer_ = std::make_unique<HttpScriptPeer>(cas_->ServerArgs("a"));
    plain_ = std::make_unique<HttpScriptPeer>();
  }
  static void TearDownTestSuite() {
    peer_.reset();
    plain_.reset();
    cas_.reset();
    tls::SetTrustFile("");
  }
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(cas_->ok()) << "make_test_ca.sh made no certificates";
    ASSERT_TRUE(peer_ && peer_->ok()) << "the https peer did not start";
    ASSERT_TRUE(plain_->ok());
    client = NewClient();
    ASSERT_TRUE(client);
  }
  void TearDown() override {
    client.Release();
    ServicesTest::TearDown();
  }
  std::string Https(const std::string& path) const { return peer_->Url(path, "https"); }

  static std::unique_ptr<TlsAuthorities> cas_;
  static std::unique_ptr<HttpScriptPeer> peer_;
  static std::unique_ptr<HttpScriptPeer> plain_;
  VClient client;
};
std::unique_ptr<TlsAuthorities> TlsClientTest::cas_;
std::unique_ptr<HttpScriptPeer> TlsClientTest::peer_;
std::unique_ptr<HttpScriptPeer> TlsClientTest::plain_;

}  // namespace

// The client's table of ordinary transfers, over TLS.
TEST_F(TlsClientTest, TransfersBehaveAsOverHttp) {
  // GET: the request arrives as sent, with the port in "Host".
  VHttpClientQuery get = SendGet(client, Https("/echo"));
  ASSERT_EQ(get->GetXResult(), 0) << Text(get->GetError());
  EXPECT_EQ(Code(get), 200);
  EXPECT_EQ(Body(get).find("GET /echo HTTP/1.1\r\n"), 0u) << Body(get);
  EXPECT_NE(Body(get).find("Host: 127.0.0.1:" + std::to_string(peer_->port()) + "\r\n"), std::string::npos);

  // POST with an urlencoded body.
  VHttpClientQuery post(VelmoraCreate);
  ASSERT_EQ(post->SetUrl(HU(Https("/echo"))), 0);
  VTestBuffer form(VelmoraCreate);
  form->InitFromBuffer("a=1&b=two", 9);
  post->AddPostUpload(CStringOperator::FromBuffer("application/x-www-form-urlencoded", 33), form);
  ASSERT_EQ(client->Send(post), 0) << Text(post->GetError());
  EXPECT_EQ(Body(post).find("POST /echo HTTP/1.1\r\n"), 0u);
  EXPECT_NE(Body(post).find("\r\n\r\na=1&b=two"), std::string::npos) << Body(post);

  // A 301 within https, relative and absolute.
  for (const std::string& to : {std::string("/echo"), Https("/echo")}) {
    VHttpClientQuery moved = SendGet(client, Https("/redirect?code=301&to=" + to));
    ASSERT_EQ(moved->GetXResult(), 0) << to << " " << Text(moved->GetError());
    EXPECT_EQ(Code(moved), 200) << to;
    EXPECT_EQ(Body(moved).find("GET /echo HTTP/1.1"), 0u) << to;
  }

  // Bodies by length, by chunks, and a byte range: the same bytes the server has.
  EXPECT_EQ(Body(SendGet(client, Https("/file?size=300000"))), ScriptFileBytes(300000));
  EXPECT_EQ(Body(SendGet(client, Https("/file?size=30000&chunked=1"))), ScriptFileBytes(30000));
  VHttpClientQuery range(VelmoraCreate);
  ASSERT_EQ(range->SetUrl(HU(Https("/file?size=70000"))), 0);
  range->GetRequest()->GetHeader()->Add(UStr(u"Range"), UStr(u"bytes=65000-66999"));
  ASSERT_EQ(client->Send(range), 0) << Text(range->GetError());
  EXPECT_EQ(Code(range), 206);
  EXPECT_EQ(Body(range), ScriptFileBytes(70000).substr(65000, 2000));
}

TEST_F(TlsClientTest, KeepAliveReusesTheTlsConnection) {
  client->SetKeepAliveMode(true, 0);
  std::string first = Body(SendGet(client, Https("/conn")));
  std::string second = Body(SendGet(client, Https("/conn")));
  ASSERT_FALSE(first.empty());
  const std::string connection = first.substr(0, first.find(' '));
  EXPECT_EQ(first, connection + " 1");
  EXPECT_EQ(second, connection + " 2");
  // An http query to the same host never gets the TLS connection, nor the reverse.
  EXPECT_EQ(Code(SendGet(client, plain_->Url("/echo"))), 200);
  EXPECT_EQ(Body(SendGet(client, Https("/conn"))), connection + " 3");
}

TEST_F(TlsClientTest, ACancelledSlowReplyEndsAtOnce) {
  // A slow body read on one thread; closing the client's connections from another ends
  // it at once (the TLS read blocked in the socket wakes), long before the body is there.
  VHttpClientQuery slow(VelmoraCreate);
  ASSERT_EQ(slow->SetUrl(HU(Https("/slowfile?size=2000000&rate=20000"))), 0);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    client->Send(slow);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(done.load());
  const auto start = std::chrono::steady_clock::now();
  client->KillAllSessions();
  sender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(slow->GetXResult(), 0);
  EXPECT_FALSE(slow->GetData());
  // The client goes on serving.
  EXPECT_EQ(Code(SendGet(client, Https("/echo"))), 200);
}

// Peers the client must refuse, each with -1 and its own plain text; curl refuses them too.
TEST_F(TlsClientTest, UntrustworthyPeersAreRefused) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string host;
    const char* text;
  } rows[] = {
      {"another authority", cas_->ServerArgs("b"), "127.0.0.1", "not from a trusted authority"},
      {"name mismatch", [] {
         auto a = cas_->ServerArgs("a");
         a.insert(a.end(), {"--bind", "127.0.0.2"});
         return a;
       }(), "127.0.0.2", "is for another host"},
      {"expired", cas_->ServerArgs("a", "expired.pem"), "127.0.0.1", "has expired"},
      {"TLS 1.0 only", [] {
         auto a = cas_->ServerArgs("a");
         a.push_back("--tls-only-1.0");
         return a;
       }(), "127.0.0.1", "no TLS version this client accepts"},
  };
  for (const Row& row : rows) {
    HttpScriptPeer bad(row.args);
    ASSERT_TRUE(bad.ok()) << row.what;
    const std::string url = bad.Url("/echo", "https");
    VHttpClientQuery q = SendGet(client, url);
    EXPECT_EQ(q->GetXResult(), kHttpFailed) << row.what;
    EXPECT_NE(Text(q->GetError()).find(row.text), std::string::npos) << row.what << ": " << Text(q->GetError());
    EXPECT_FALSE(q->GetData()) << row.what;
    const std::string curl = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 10 --cacert '" +
                                        cas_->File("a", "ca.pem") + "' '" + url + "'");
    EXPECT_EQ(curl, "000") << row.what << ": curl took it";
  }
  // The same client still reaches the good peer.
  EXPECT_EQ(Code(SendGet(client, Https("/echo"))), 200);
}

TEST_F(TlsClientTest, ARequestCanRefuseToLeaveHttps) {
  const std::string toHttp = plain_->Url("/echo");
  const char* const kLeavesHost = "Redirect leaves https or its host";
  const char* const kLeaves = "Redirect leaves https";
  struct Row {
    std::string location;
    int policy;
    int result;
    int code;
    const char* error;
  } rows[] = {
      {toHttp, kHttpRedirectFollow, 0, 200, ""},  // followed as before
      {toHttp, kHttpRedirectStaySecure, kHttpFailed, 301, kLeavesHost},
      {"https://127.0.0.2:" + std::to_string(peer_->port()) + "/echo", kHttpRedirectStaySecure, kHttpFailed, 301,
       kLeavesHost},                                                             // another host
      {"ftp://127.0.0.1/x", kHttpRedirectStaySecure, kHttpFailed, 301, kLeavesHost},  // not even http
      {peer_->OtherUrl("/echo", "https"), kHttpRedirectStaySecure, kHttpFailed, 301, kLeavesHost},  // another port
      {"/echo", kHttpRedirectStaySecure, 0, 200, ""},
      // Not leaving https, but going anywhere else on it.
      {toHttp, kHttpRedirectNoDowngrade, kHttpFailed, 301, kLeaves},
      {peer_->OtherUrl("/echo", "https"), kHttpRedirectNoDowngrade, 0, 200, ""},
  };
  for (const Row& row : rows) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(Https("/redirect?code=301&to=" + row.location))), 0);
    ASSERT_EQ(q->SetRedirectPolicy(row.policy), 0);
    client->Send(q);
    EXPECT_EQ(q->GetXResult(), row.result) << row.location << " " << Text(q->GetError());
    EXPECT_EQ(Code(q), row.code) << row.location;
    if (row.result < 0) {
      EXPECT_EQ(Text(q->GetError()), row.error) << row.location;
    }
  }
  VHttpClientQuery q(VelmoraCreate);
  EXPECT_EQ(q->SetRedirectPolicy(7), kHttpBadArgument);
}

// The same server under another name is another host: refused where the request must
// stay on its host, followed where it must only stay on https.
TEST_F(TlsClientTest, ARedirectToTheSameServerUnderAnotherNameIsAnotherHost) {
  VELMORA_REQUIRE_LOCALHOST();
  const std::string byName = "https://localhost:" + std::to_string(peer_->port()) + "/echo";
  for (const auto& [policy, result, code] : {std::tuple{kHttpRedirectStaySecure, int(kHttpFailed), 301},
                                             std::tuple{kHttpRedirectNoDowngrade, 0, 200}}) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(Https("/redirect?code=301&to=" + byName))), 0);
    ASSERT_EQ(q->SetRedirectPolicy(policy), 0);
    client->Send(q);
    EXPECT_EQ(q->GetXResult(), result) << policy << " " << Text(q->GetError());
    EXPECT_EQ(Code(q), code) << policy;
  }
}

// A query's redirect check judges every hop besides the policy, with the URL that
// answered and the absolute URL named: a refused hop ends the query with its 3xx kept.
// A hop the policy refuses is judged too (the check's refusal is then the error, else
// the policy's), so a check that tells of refusals tells of every one.
// A query made inside a redirect scope carries the scope's check, also once the scope
// has ended; one made outside carries none.
TEST_F(TlsClientTest, ARedirectCheckJudgesEveryHop) {
  typedef std::vector<std::pair<std::string, std::string>> THops;
  THops seen;
  const std::string other = peer_->OtherUrl("/echo", "https");
  const std::string plainOther = plain_->OtherUrl("/echo");
  const THttpRedirectCheck refuseOther = [&](std::u16string_view from, std::u16string_view to) {
    seen.emplace_back(u8(from), u8(to));
    return u8(to) != other && u8(to) != plainOther;
  };
  const std::string toOther = Https("/redirect?code=302&to=" + other);
  const std::string toHttp = Https("/redirect?code=302&to=" + plain_->Url("/echo"));
  const std::string toHttpOther = Https("/redirect?code=302&to=" + plainOther);
  struct Row {
    const char* what;
    std::string url;
    int policy;
    int result;
    int code;
    const char* error;
    THops hops;
  } rows[] = {
      {"a hop to another origin, refused", toOther, kHttpRedirectFollow, kHttpFailed, 302, "Redirect refused",
       {{toOther, other}}},
      {"two hops within the origin, allowed",
       Https("/chain?n=2"),
       kHttpRedirectFollow,
       0,
       200,
       "",
       {{Https("/chain?n=2"), Https("/chain?n=1")}, {Https("/chain?n=1"), Https("/chain?n=0")}}},
      {"a hop off https that the policy refuses, allowed by the check", toHttp, kHttpRedirectNoDowngrade, kHttpFailed,
       302, "Redirect leaves https", {{toHttp, plain_->Url("/echo")}}},
      {"a hop off https that both refuse", toHttpOther, kHttpRedirectStaySecure, kHttpFailed, 302, "Redirect refused",
       {{toHttpOther, plainOther}}},
  };
  for (const Row& row : rows) {
    seen.clear();
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(row.url)), 0);
    ASSERT_EQ(q->SetRedirectPolicy(row.policy), 0);
    ASSERT_EQ(q->SetRedirectCheck(refuseOther), 0);
    client->Send(q);
    EXPECT_EQ(q->GetXResult(), row.result) << row.what << " " << Text(q->GetError());
    EXPECT_EQ(Code(q), row.code) << row.what;
    if (row.result < 0) {
      EXPECT_EQ(Text(q->GetError()), row.error) << row.what;
    }
    EXPECT_EQ(seen, row.hops) << row.what;
  }

  VHttpClientQuery scoped, cleared;
  {
    CHttpRedirectScope scope(refuseOther);
    scoped = VHttpClientQuery(VelmoraCreate);
    cleared = VHttpClientQuery(VelmoraCreate);
  }
  ASSERT_EQ(cleared->SetRedirectCheck(nullptr), 0);
  VHttpClientQuery outside(VelmoraCreate);
  for (IHttpClientQuery* q : {scoped.get(), cleared.get(), outside.get()}) {
    seen.clear();
    ASSERT_EQ(q->SetUrl(HU(toOther)), 0);
    client->Send(q);
    const bool refused = q == scoped.get();
    EXPECT_EQ(Code(q), refused ? 302 : 200) << Text(q->GetError());
    EXPECT_EQ(seen.size(), refused ? 1u : 0u);
  }
}

TEST_F(TlsClientTest, SecureCookiesGoOnlyOverHttps) {
  const std::string domain = "127.0.0.1:" + std::to_string(peer_->port());
  // Set over https: one Secure, one plain.
  ASSERT_EQ(Code(SendGet(client, Https("/setcookie?v=s3cret&secure=1"))), 200);
  ASSERT_EQ(Code(SendGet(client, Https("/setcookie?name=theme&v=dark"))), 200);
  EXPECT_EQ(Text(client->GetCookieParameter(HU(domain), HU("sid"))), "s3cret");
  EXPECT_EQ(Text(client->GetCookieParameter(HU("https://" + domain), HU("sid"))), "s3cret");
  EXPECT_EQ(Text(client->GetCookieParameter(HU("https://" + domain), HU("theme"))), "<null>");
  const std::string echoed = Body(SendGet(client, Https("/echo")));
  EXPECT_NE(echoed.find("Cookie: sid=s3cret; theme=dark; \r\n"), std::string::npos) << echoed;
}

// Peers that break the TLS stream itself end within the client's limits.
TEST_F(TlsClientTest, BrokenTlsPeersEndWithinTheLimits) {
  client->SetTimeout(800, 1500);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int result;
    const char* text;
  } rows[] = {
      {"stalls mid-handshake", {"stall-handshake"}, kHttpFailed, "TLS handshake timed out"},
      // As a plain body cut short: the server sent too little, named in the text.
      {"closes mid-record", {"cut-record", cas_->File("a", "server.pem"), cas_->File("a", "server.key")},
       kHttpShortBody, "Cannot read response body (-70)"},
  };
  for (const Row& row : rows) {
    PeerProcess peer("tls_edge_peer.py", row.args);
    const int port = std::atoi(peer.ReadLine().c_str());
    ASSERT_GT(port, 0) << row.what;
    const auto start = std::chrono::steady_clock::now();
    VHttpClientQuery q = SendGet(client, "https://127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6)) << row.what;
    EXPECT_EQ(q->GetXResult(), row.result) << row.what;
    EXPECT_NE(Text(q->GetError()).find(row.text), std::string::npos) << row.what << ": " << Text(q->GetError());
    EXPECT_FALSE(q->GetData()) << row.what;
  }
}
