// The HTTP client against real peers: nginx (bodies plain, gzip and chunked compared with
// curl's by SHA-256; keep-alive seen in nginx's access log) and the scripted server
// (framing edge cases, time-outs, redirects, the request on the wire, cookies).
#include "Engine/Networking/Http/HttpClient.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/VelmoraSmartT.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/FakeClock.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpClient, CVIDTemplate<GID_IHttpClient>> VClient;

VClient NewClient() {
  VHttpClient c(VelmoraCreate);
  return VClient(static_cast<CHttpClient*>(c.get()));
}

class HttpClientTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() { peer_ = std::make_unique<HttpScriptPeer>(); }
  static void TearDownTestSuite() { peer_.reset(); }
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(peer_->ok()) << "the scripted HTTP server did not start";
    client = NewClient();
    ASSERT_TRUE(client);
  }
  void TearDown() override {
    client.Release();
    ServicesTest::TearDown();
  }
  // The connection number the server gives the query's connection.
  int ConnectionOf(const std::string& url) {
    VHttpClientQuery q = SendGet(client, url);
    return std::atoi(Body(q).c_str());
  }
  int ServerConnections() { return std::atoi(Body(SendGet(client, peer_->Url("/stats"))).c_str()); }

  static std::unique_ptr<HttpScriptPeer> peer_;
  VClient client;
};
std::unique_ptr<HttpScriptPeer> HttpClientTest::peer_;

}  // namespace

// ---- nginx ----

class HttpClientNginxTest : public HttpClientTest {
 protected:
  static void SetUpTestSuite() {
    HttpClientTest::SetUpTestSuite();
    nginx_ = std::make_unique<NginxServer>();
    if (!nginx_->ok()) return;
    nginx_->Put("one.bin", "x");
    nginx_->Put("k.bin", RandomBytes(65537, 1));
    nginx_->Put("m.bin", RandomBytes((1 << 20) + 3, 2));
    nginx_->Put("big.bin", RandomBytes(size_t(100) << 20, 3));
    std::string text;
    for (int i = 0; text.size() < (size_t(4) << 20); ++i) text += "line " + std::to_string(i * 7919) + " of text\n";
    nginx_->Put("gz/text.txt", text);
    nginx_->Put("gz/rand.bin", RandomBytes(size_t(3) << 20, 4));
    nginx_->Put("gz/one.txt", "y");
  }
  static void TearDownTestSuite() {
    nginx_.reset();
    HttpClientTest::TearDownTestSuite();
  }
  void SetUp() override {
    HttpClientTest::SetUp();
    VELMORA_REQUIRE_MACHINE(nginx_->problem());
  }
  static std::unique_ptr<NginxServer> nginx_;
};
std::unique_ptr<NginxServer> HttpClientNginxTest::nginx_;

TEST_F(HttpClientNginxTest, BodiesEqualCurlsPlainGzipAndChunked) {
  struct Row {
    const char* path;
    bool gzipped;  // and therefore chunked
  } rows[] = {
      {"/one.bin", false},   {"/k.bin", false},       {"/m.bin", false},       {"/big.bin", false},
      {"/gz/one.txt", true}, {"/gz/text.txt", true},  {"/gz/rand.bin", true},
  };
  client->SetKeepAliveMode(true, -1);
  for (const Row& row : rows) {
    const std::string url = nginx_->Url(row.path);
    VHttpClientQuery q = SendGet(client, url);
    ASSERT_EQ(q->GetXResult(), 0) << row.path << " " << Text(q->GetError());
    EXPECT_EQ(Code(q), 200) << row.path;
    VHttpResponse response = q->GetResponse();
    EXPECT_EQ(response->IsChunkedEncoding(), row.gzipped) << row.path;
    EXPECT_EQ(response->GetHeader()->HasValueToken(HU("Content-Encoding"), HU("gzip")), row.gzipped) << row.path;
    EXPECT_EQ(Sha256(Body(q)), CurlSha256(url, row.gzipped)) << row.path;
  }
}

TEST_F(HttpClientNginxTest, KeepAliveCarriesQueriesOnOneConnection) {
  client->SetKeepAliveMode(true, -1);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(SendGet(client, nginx_->Url("/k.bin?t=keepalive"))->GetXResult(), 0);
  const std::vector<std::string> log = nginx_->AccessLog(6, "/k.bin?t=keepalive");
  ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(nginx_->AccessLog());
  const std::string connection = log[0].substr(0, log[0].find(' '));
  for (int i = 0; i < 6; ++i) {
    const std::string& line = log[size_t(i)];
    EXPECT_EQ(line.substr(0, line.find(' ')), connection) << line;
    EXPECT_EQ(line.find(connection + " " + std::to_string(i + 1) + " 200"), 0u) << line;
  }
  EXPECT_EQ(client->Pool()->PooledCount(), 1);
}

TEST_F(HttpClientNginxTest, WithoutKeepAliveEveryQueryHasItsConnection) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendGet(client, nginx_->Url("/one.bin?t=single"))->GetXResult(), 0);
  const std::vector<std::string> log = nginx_->AccessLog(3, "/one.bin?t=single");
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(nginx_->AccessLog());
  for (const std::string& line : log) EXPECT_NE(line.find(" 1 200 "), std::string::npos) << line;
  EXPECT_EQ(client->Pool()->PooledCount(), 0);
}

TEST(HttpClientNginxLimit, KeepaliveRequestsOneGivesANewConnectionEachTime) {
  ScopedServices services;
  NginxOptions options;
  options.keepaliveRequests = 1;
  NginxServer nginx(options);
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  nginx.Put("a.txt", "abc");
  VClient client = NewClient();
  client->SetKeepAliveMode(true, -1);
  for (int i = 0; i < 4; ++i) {
    VHttpClientQuery q = SendGet(client, nginx.Url("/a.txt"));
    ASSERT_EQ(q->GetXResult(), 0) << Text(q->GetError());
    EXPECT_EQ(Body(q), "abc");
  }
  const std::vector<std::string> log = nginx.AccessLog(4);
  ASSERT_EQ(log.size(), 4u);
  std::set<std::string> connections;
  for (const std::string& line : log) {
    EXPECT_NE(line.find(" 1 200 "), std::string::npos) << line;
    connections.insert(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(connections.size(), 4u);
  EXPECT_EQ(client->Pool()->PooledCount(), 0);  // nginx said "Connection: close" each time
}

// ---- the scripted server ----

TEST_F(HttpClientTest, FramingAndFailureCases) {
  struct Row {
    std::string path;
    int result;
    int code;
    std::string body;   // expected on success
    std::string error;  // expected on failure
    int newConnections;  // made by the query and the one after it (0: reused)
  } rows[] = {
      {"/location200", 0, 200, "first", "", 0},  // a Location on a 200 is no redirect
      {"/chunkext", 0, 200, "0123456789", "", 0},
      {"/chunked?n=3&size=5000", 0, 200, std::string(5000, 'a') + std::string(5000, 'b') + std::string(5000, 'c'),
       "", 0},
      // A length beside the chunked coding is not the body's: every chunk is kept, and the
      // connection, whose framing was in doubt, is not used again.
      {"/chunked?n=4&size=32&length=4", 0, 200,
       std::string(32, 'a') + std::string(32, 'b') + std::string(32, 'c') + std::string(32, 'd'), "", 1},
      {"/chunked?n=2&size=32&length=x", 0, 200, std::string(32, 'a') + std::string(32, 'b'), "", 1},
      {"/closeafter", 0, 200, "hello", "", 1},
      {"/toclose", 0, 200, "until close", "", 1},
      {"/http10", 0, 200, "ok", "", 1},
      {"/extra", 0, 200, "abc", "", 1},  // bytes beyond the body: not reused
      {"/status?code=404", 0, 404, "status 404", "", 0},
      {"/huge", -1, 200, "", "Response body too large", 1},
      {"/badchunk", -1, 200, "", "Bad chunked encoding", 1},
      {"/gzipbad", -1, 200, "", "Cannot inflate body (-3)", 1},
      // A GET body cut short, however framed: the text names the body, not an upload, and
      // the code says that the server sent too little.
      {"/cut", kHttpShortBody, 200, "", "Cannot read response body (-70)", 1},
      {"/file?size=3000&chunked=1&cut=0.5", kHttpShortBody, 200, "", "Cannot read response body (-70)", 1},
      {"/file?size=3000&chunked=1&cut=0.5&between=1", kHttpShortBody, 200, "", "Cannot read response body (-70)", 1},
      // The kept-alive connection seems to have gone stale: tried once more on a new one,
      // which the server closes or resets too, before a byte of an answer: it did not answer.
      {"/dropsend", kHttpNoAnswer, -1, "", "Cannot read response (-4)", 2},
      {"/dropsend?wait=100", kHttpNoAnswer, -1, "", "Cannot read response (-4)", 2},
      {"/dropsend?reset=1", kHttpNoAnswer, -1, "", "Cannot read response (-4)", 2},
  };
  client->SetKeepAliveMode(true, -1);
  for (const Row& row : rows) {
    const int before = ServerConnections();
    VHttpClientQuery q = SendGet(client, peer_->Url(row.path));
    EXPECT_EQ(q->GetXResult(), row.result) << row.path << " " << Text(q->GetError());
    if (row.result >= 0) {
      EXPECT_EQ(Code(q), row.code) << row.path;
      EXPECT_EQ(Body(q), row.body) << row.path;
    } else {
      EXPECT_EQ(Text(q->GetError()), row.error) << row.path;
      EXPECT_FALSE(q->GetData()) << row.path;
    }
    // The next query: on the same connection only when the last one ended cleanly.
    EXPECT_EQ(ServerConnections(), before + row.newConnections) << row.path;
  }
  // An upload of many megabytes that the server resets after the request's first line,
  // while it is still being sent: no answer either, and a POST is not sent again.
  const int before = ServerConnections();
  VHttpClientQuery post(VelmoraCreate);
  ASSERT_EQ(post->SetUrl(HU(peer_->Url("/dropsend?reset=1&early=1"))), 0);
  const std::string upload(16 << 20, 'x');
  VTestBuffer data(VelmoraCreate);
  data->InitFromBuffer(upload.data(), int(upload.size()));
  post->AddPostUpload(CStringOperator::FromBuffer("application/octet-stream", 24), data);
  client->Send(post);
  EXPECT_EQ(post->GetXResult(), kHttpNoAnswer) << Text(post->GetError());
  EXPECT_EQ(ServerConnections(), before + 1);
}

// A query's own cap: an announced length over it fails before any body byte is read, a
// chunked or to-the-close body as soon as it grows past it; neither keeps anything.
TEST_F(HttpClientTest, AQueryCapEndsTheBodyAsItArrives) {
  struct Row {
    std::string path;
    int64_t cap;
    int result;
  } rows[] = {
      {"/file?size=4096", 4096, 0},
      {"/file?size=4097", 4096, kHttpFailed},
      {"/chunked?n=3&size=5000", 15000, 0},
      {"/chunked?n=3&size=5000", 12000, kHttpFailed},
      {"/chunked?n=64&size=65536", 1 << 20, kHttpFailed},  // 4 MiB on offer
      {"/toclose", 5, kHttpFailed},
      {"/toclose", 0, 0},  // 0: the client's own limit
  };
  for (const Row& row : rows) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(peer_->Url(row.path))), 0);
    q->SetMaxBodyBytes(row.cap);
    client->Send(q);
    EXPECT_EQ(q->GetXResult(), row.result) << row.path << " " << Text(q->GetError());
    if (row.result < 0) {
      EXPECT_EQ(Text(q->GetError()), "Response body too large") << row.path;
      EXPECT_FALSE(q->GetData()) << row.path;
    }
  }
  VHttpClientQuery q(VelmoraCreate);
  EXPECT_EQ(q->GetMaxBodyBytes(), kHttpMaxBodyBytes);
  q->SetMaxBodyBytes(kHttpMaxBodyBytes * 2);
  EXPECT_EQ(q->GetMaxBodyBytes(), kHttpMaxBodyBytes);
}

// A server that stops sending inside the body, and one that never sends its answer head:
// each fails with the network's code for what happened (as the seekable source does),
// its text naming the part and the time-out.
TEST_F(HttpClientTest, StalledServerTimesOutWithThePartsText) {
  client->SetTimeout(2000, 300);
  const auto start = std::chrono::steady_clock::now();
  VHttpClientQuery q = SendGet(client, peer_->Url("/stall"));
  EXPECT_EQ(q->GetXResult(), kHttpStalled);
  EXPECT_EQ(Text(q->GetError()), "Cannot read response body (-68)");
  VHttpClientQuery head = SendGet(client, peer_->Url("/stallhead"));
  EXPECT_EQ(head->GetXResult(), kHttpNoAnswer);
  EXPECT_EQ(Text(head->GetError()), "Cannot read response (-16)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpClientTest, RequestOnTheWireAndCookies) {
  client->SetKeepAliveMode(true, -1);
  const std::string domain = "127.0.0.1:" + std::to_string(peer_->port());
  client->SetCookieParameter(HU(domain), HU("sid"), HU("1"));
  VHttpClientQuery q(VelmoraCreate);
  ASSERT_EQ(q->SetUrl(HU(peer_->Url("/echo?x=1"))), 0);
  q->GetRequest()->GetHeader()->Add(HU("X-Extra"), HU("v"));
  ASSERT_EQ(client->Send(q), 0);
  EXPECT_EQ(Body(q), "GET /echo?x=1 HTTP/1.1\r\nHost: " + domain +
                         "\r\nUser-Agent: VX2 379\r\nUA-OS: Linux\r\nX-Extra: v\r\nConnection: Keep-Alive\r\n"
                         "Accept-Encoding: gzip\r\nCookie: sid=1; \r\n\r\n");

  // A POST: its fields stand before the cookie and the body follows the head.
  VHttpClientQuery post(VelmoraCreate);
  ASSERT_EQ(post->SetUrl(HU(peer_->Url("/echo"))), 0);
  VTestBuffer data(VelmoraCreate);
  data->InitFromBuffer("a=b", 3);
  post->AddPostUpload(CStringOperator::FromBuffer("text/plain", 10), data);
  ASSERT_EQ(client->Send(post), 0);
  EXPECT_EQ(Body(post), "POST /echo HTTP/1.1\r\nHost: " + domain +
                            "\r\nUser-Agent: VX2 379\r\nUA-OS: Linux\r\nConnection: Keep-Alive\r\n"
                            "Accept-Encoding: gzip\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                            "Cookie: sid=1; \r\n\r\na=b");

  // A cookie the server sets goes back with the next request to the same domain only.
  ASSERT_EQ(SendGet(client, peer_->Url("/setcookie?v=abc"))->GetXResult(), 0);
  EXPECT_EQ(Text(client->GetCookieParameter(HU(domain), HU("sid"))), "abc");
  EXPECT_NE(Body(SendGet(client, peer_->Url("/echo"))).find("Cookie: sid=abc; \r\n"), std::string::npos);
  EXPECT_EQ(Body(SendGet(client, peer_->OtherUrl("/echo"))).find("Cookie"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectPolicy) {
  const std::string other = std::to_string(peer_->other());
  struct Row {
    std::string target;
    bool post;
    int code;             // final status
    std::string request;  // start of the final request (its request line), or "" for the 3xx
    bool bodyKept;
  } rows[] = {
      {"/redirect?code=301&to=/echo", false, 200, "GET /echo HTTP/1.1", false},
      {"/redirect?code=301&to=echo", false, 200, "GET /echo HTTP/1.1", false},  // relative
      {"/redirect?code=302&to=./x/../echo%3Fq=1", false, 200, "GET /echo?q=1 HTTP/1.1", false},
      {"/redirect?code=303&to=/echo", true, 200, "GET /echo HTTP/1.1", false},
      {"/redirect?code=302&to=/echo", true, 200, "GET /echo HTTP/1.1", false},
      {"/redirect?code=307&to=/echo", true, 200, "POST /echo HTTP/1.1", true},
      {"/redirect?code=308&to=/echo", true, 200, "POST /echo HTTP/1.1", true},
      {"/redirect?code=307&to=http://127.0.0.1:OTHER/echo", true, 200, "GET /echo HTTP/1.1", false},
      {"/redirect?code=301&to=ftp://127.0.0.1:PORT/echo", false, 301, "", false},  // not http family
      {"/redirect?code=305&to=/echo", false, 305, "", false},                     // not a redirect here
      {"/chain?n=9", false, 200, "", false},
  };
  for (const Row& row : rows) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(peer_->Url(row.target))), 0);
    if (row.post) {
      VTestBuffer data(VelmoraCreate);
      data->InitFromBuffer("secret=1", 8);
      q->AddPostUpload(CStringOperator::FromBuffer("application/x-www-form-urlencoded", 33), data);
    }
    ASSERT_EQ(client->Send(q), 0) << row.target << " " << Text(q->GetError());
    EXPECT_EQ(Code(q), row.code) << row.target;
    const std::string body = Body(q);
    if (!row.request.empty()) {
      EXPECT_EQ(body.find(row.request), 0u) << row.target << "\n" << body;
    }
    EXPECT_EQ(body.find("secret=1") != std::string::npos, row.bodyKept) << row.target;
  }
  // Nine hops are followed; the tenth "Location" is an error.
  VHttpClientQuery chain = SendGet(client, peer_->Url("/chain?n=10"));
  EXPECT_EQ(chain->GetXResult(), -1);
  EXPECT_EQ(Text(chain->GetError()), "Too many redirects");
  EXPECT_EQ(Body(SendGet(client, peer_->Url("/chain?n=9"))), "end");

  // A hop to another origin takes no cookie of the first along.
  client->SetCookieParameter(HU("127.0.0.1:" + std::to_string(peer_->port())), HU("sid"), HU("7"));
  VHttpClientQuery cross = SendGet(client, peer_->Url("/redirect?code=302&to=http://127.0.0.1:OTHER/echo"));
  EXPECT_EQ(Body(cross).find("Host: 127.0.0.1:" + other), Body(cross).find("Host:"));
  EXPECT_EQ(Body(cross).find("Cookie"), std::string::npos);
}

TEST_F(HttpClientTest, FrozenSimpleGetAndConnectFailures) {
  EXPECT_EQ(BufferBytes(client->SimpleGET(HU(peer_->Url("/status?code=200")), 1)), "status 200");
  EXPECT_FALSE(client->SimpleGET(HU(peer_->Url("/status?code=404")), 1));  // the transfer itself succeeded

  // Nothing listens on the port of a closed listener.
  const std::string closedPort = std::to_string(ClosedPort());
  VHttpClientQuery refused = SendGet(client, "http://127.0.0.1:" + closedPort + "/");
  EXPECT_EQ(refused->GetXResult(), -1);
  EXPECT_EQ(Text(refused->GetError()), "Cannot connect");

  // No reliable-UDP server answers at the scripted peer's port: "httpu" cannot connect (after
  // the reliable-UDP connect time-out), "httpo" falls back to TCP.
  VHttpClientQuery udp = SendGet(client, peer_->Url("/echo", "httpu"));
  EXPECT_EQ(udp->GetXResult(), -1);
  EXPECT_EQ(Text(udp->GetError()), "Cannot connect");
  VHttpClientQuery fallback = SendGet(client, peer_->Url("/status?code=200", "httpo"));
  EXPECT_EQ(fallback->GetXResult(), 0) << Text(fallback->GetError());
  EXPECT_EQ(Body(fallback), "status 200");

  client->Froze();
  VHttpClientQuery frozen = SendGet(client, peer_->Url("/echo"));
  EXPECT_EQ(frozen->GetXResult(), -1);
  EXPECT_EQ(Text(frozen->GetError()), "Frozen");
}

TEST_F(HttpClientTest, PoolKeepsConnectionsPerDomain) {
  client->SetKeepAliveMode(true, -1);
  CHttpClientSessionsManager* pool = client->Pool();
  // Two queries that hold connections at once use two; both are pooled afterwards.
  VHttpClientQuery a(VelmoraCreate), b(VelmoraCreate);
  a->SetUrl(HU(peer_->Url("/conn")));
  b->SetUrl(HU(peer_->Url("/conn")));
  VHttpClientSession first = pool->GetSession(a);
  VHttpClientSession second = pool->GetSession(b);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->m_socket.get(), second->m_socket.get());
  pool->ReleaseSession(first, true);
  pool->ReleaseSession(second, true);
  EXPECT_EQ(pool->PooledCount(), 2);
  first.Release();
  second.Release();
  // Another port is another domain: never the same connection.
  const int here = ConnectionOf(peer_->Url("/conn"));
  const int there = ConnectionOf(peer_->OtherUrl("/conn"));
  EXPECT_NE(here, there);
  EXPECT_EQ(ConnectionOf(peer_->Url("/conn")), here);
  EXPECT_EQ(ConnectionOf(peer_->OtherUrl("/conn")), there);
  EXPECT_EQ(pool->PooledCount(), 3);
  // A connection the server closed while pooled fails its probe and is replaced.
  ASSERT_EQ(Body(SendGet(client, peer_->Url("/closeafter"))), "hello");
  EXPECT_EQ(SendGet(client, peer_->Url("/conn"))->GetXResult(), 0);
  client->KillAllSessions();
  EXPECT_EQ(pool->PooledCount(), 0);
}

// ---- idle and age limits on a stepped clock ----

namespace {

class HttpPoolClockTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    services.emplace();
    ASSERT_TRUE(peer.ok());
    client = NewClient();
    client->SetKeepAliveMode(true, 90000);
  }
  void TearDown() override {
    client.Release();
    services.reset();
    FakeClockTest::TearDown();
  }
  int ConnectionOf() { return std::atoi(Body(SendGet(client, peer.Url("/conn"))).c_str()); }

  HttpScriptPeer peer;
  std::optional<ScopedServices> services;
  VClient client;
};

constexpr int64_t kSecond = 10000000;

}  // namespace

TEST_F(HttpPoolClockTest, IdleConnectionsCloseAfterTheLimitAndOldOnesAtRelease) {
  const int first = ConnectionOf();
  Now() += 89 * kSecond;
  EXPECT_EQ(ConnectionOf(), first);  // idle 89 s: reused
  Now() += 90 * kSecond + 1;
  const int second = ConnectionOf();  // idle beyond 90 s: swept, a new one
  EXPECT_NE(second, first);
  client->SetKeepAliveMode(true, -1);  // keeps the idle limit
  EXPECT_EQ(client->Pool()->GetIdleLimit(), 90 * kSecond);

  // Used every minute, a connection never idles out, but leaves at the first release
  // after it turned an hour old.
  int last = second;
  for (int minute = 1; minute <= 59; ++minute) {
    Now() += 60 * kSecond;
    last = ConnectionOf();
    ASSERT_EQ(last, second) << minute;
  }
  Now() += 61 * kSecond;
  EXPECT_EQ(ConnectionOf(), second);  // 60 min 1 s old at this release: retired now
  EXPECT_EQ(client->Pool()->PooledCount(), 0);
  EXPECT_NE(ConnectionOf(), second);
}
