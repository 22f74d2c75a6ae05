// The HTTP file system: the schemes it claims, the front end's reader for an http URL
// (curl's bytes from nginx; nothing for a 404 that must succeed), the streaming schemes
// through the seekable source, and its client (one, and frozen when the module goes).
#include "Engine/Folders/HttpFS.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/Linux/PosixSocket.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<CHttpFS, CVIDTemplate<GID_IVirtualFS>> VHttpFS;

// A server that ends every connection the moment it takes it, nothing read or sent: by
// closing it, or by resetting it. It takes each one as soon as the system completes it (a
// thread that polls without sleeping), so that the end mostly arrives before the client
// has looked at its new connection. A port of 127.0.0.1 of its own, until the object goes.
class HangUpServer {
 public:
  explicit HangUpServer(bool reset) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, reset] {
      while (!stop_) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
          std::this_thread::yield();
          continue;
        }
        if (reset) {
          const linger now{1, 0};
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        close(fd);
      }
    });
  }
  ~HangUpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  std::string Url(const std::string& scheme) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/clip.mp4";
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class HttpFSTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    fs = VHttpFS(VelmoraNew<CHttpFS>());
    ASSERT_TRUE(fs);
  }
  void TearDown() override {
    fs.Release();
    ServicesTest::TearDown();
  }
  VHttpFS fs;
};

}  // namespace

TEST_F(HttpFSTest, ClaimsItsSixSchemesExactly) {
  struct Row {
    const char16_t* url;
    int result;
  } rows[] = {
      {u"http://h/a", 0},     {u"httpudp://h/a", 0}, {u"httpt://h/a", 0},  {u"httpu://h/a", 0},
      {u"httpo://h/a", 0},    {u"https://h/a", 0},   {u"HTTP://h/a", -24}, {u"HTTPS://h/a", -24},
      {u"xttp://h/a", -24},   {u"ftp://h/a", -24},   {u"/local/file", -24}, {u"", -24},
  };
  for (const Row& row : rows) EXPECT_EQ(fs->IsValidURL(UStr(row.url)), row.result) << u8(row.url);
  EXPECT_EQ(fs->IsValidURL(nullptr), -13);
  EXPECT_FALSE(fs->CreateReader(UStr(u"ftp://h/a"), 0));
  EXPECT_FALSE(fs->CreateDestStream(UStr(u"ftp://h/a"), 0));
  EXPECT_EQ(fs->GetModuleMerit(), 5000);
  EXPECT_EQ(std::string(fs->GetModuleName()), "HttpFS");
  EXPECT_EQ(fs->GetHttpClient().get(), fs->GetHttpClient().get());
}

TEST(HttpFSFrontEnd, ReaderOfAnHttpUrlGivesCurlsBytesAndA404ThatMustSucceedGivesNothing) {
  ScopedServices services;
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  nginx.Put("doc.xml", RandomBytes(300000, 21));
  Var<IFileSystem, CVIDTemplate<GID_IFileSystem>> front(VelmoraCreate);
  ASSERT_TRUE(front);
  const std::string url = nginx.Url("/doc.xml");
  VSource reader = front->CreateReader(HU(url), kHttpFSMustSucceed);
  ASSERT_TRUE(reader);
  std::string bytes;
  EXPECT_EQ(ReadAll(reader, &bytes), kStreamEndOfData);
  EXPECT_EQ(Sha256(bytes), CurlSha256(url, false));

  EXPECT_FALSE(front->CreateReader(HU(nginx.Url("/missing.xml")), kHttpFSMustSucceed));
  VSource page = front->CreateReader(HU(nginx.Url("/missing.xml")), 0);  // the error page is the body
  ASSERT_TRUE(page);
  std::string text;
  ReadAll(page, &text);
  EXPECT_NE(text.find("404"), std::string::npos);
  // Upper-case "HTTP://" is not this file system's: the native one finds no such file.
  EXPECT_FALSE(front->CreateReader(HU("HTTP://127.0.0.1:" + std::to_string(nginx.port()) + "/doc.xml"), 0));
  // The front end's writer for an http URL comes from here.
  EXPECT_TRUE(front->CreateDestStream(HU(nginx.Url("/up")), 0));
}

TEST_F(HttpFSTest, StreamingSchemesGiveTheSeekableSource) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  VSource reader = fs->CreateReader(HU(peer.Url("/file?size=1000", "httpt")), kHttpFSMustSucceed);
  ASSERT_TRUE(reader);
  auto source = VHttpSeekStream::Query(reader.get());
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->GetStream());
  EXPECT_EQ(source->GetBinDuration(), 1000);

  // Asynchronous: returned unconnected; the consumer connects through the opening facet.
  VSource later = fs->CreateReader(HU(peer.Url("/status?code=200", "httpo")), kHttpFSAsync | kHttpFSMustSucceed);
  ASSERT_TRUE(later);
  auto opening = Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>>::Query(later.get());
  ASSERT_TRUE(opening);
  EXPECT_FALSE(VHttpSeekStream::Query(later.get())->GetStream());
  EXPECT_EQ(opening->Connect(), 0);
  std::string text;
  ReadAll(later, &text);
  EXPECT_EQ(text, "status 200");

  // A source that cannot connect: none when it must succeed, else one that reads -1.
  const std::string refused = "httpt://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  EXPECT_FALSE(fs->CreateReader(HU(refused), kHttpFSMustSucceed));
  VSource dead = fs->CreateReader(HU(refused), 0);
  ASSERT_TRUE(dead);
  int got = -7;
  char c;
  EXPECT_EQ(dead->ReadData(&c, 1, &got), -1);
  // "httpu" is reliable UDP only, and no reliable-UDP server answers at the scripted peer.
  EXPECT_FALSE(fs->CreateReader(HU(peer.Url("/status?code=200", "httpu")), kHttpFSMustSucceed));
}

// For a caller that tells the user why: a failed download or connection is a reader
// that answers the HTTP layer's code, never the error page's body or nothing at all; a
// server that did not answer (silent, or it closed or reset the connection it took before
// a byte of an answer), sent too little or stopped sending is told as such, by download
// and by the streaming source alike.
TEST_F(HttpFSTest, AFailureReaderCarriesTheCodeOfWhatWentWrong) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  fs->GetHttpClient()->SetTimeout(2000, 500);  // the client waits a minute otherwise
  setenv("VELMORA_HTTP_HEAD_SECONDS", "1", 1);  // the streaming source 10 s
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort()) + "/clip.mp4";
  // No name is found (dotted addresses need no lookup).
  struct NoNames {
    NoNames() { platform::SetHostResolver([](const char*) { return uint32_t(0); }); }
    ~NoNames() { platform::SetHostResolver(nullptr); }
  } noNames;
  struct Row {
    std::string url;
    int code;
  } rows[] = {
      {peer.Url("/status?code=404"), kHttpNotFound},       {peer.Url("/status?code=401"), kHttpUnauthorized},
      {peer.Url("/status?code=403"), kHttpClientError},    {peer.Url("/status?code=405"), kHttpMethodNotAllowed},
      {peer.Url("/status?code=500"), kHttpServerError},    {peer.Url("/status?code=503"), kHttpUnavailable},
      {"http://" + closed, kHttpConnectFailed},            {"httpt://" + closed, kHttpConnectFailed},
      {"http://nowhere.invalid/clip.mp4", kHttpConnectFailed},
      {"httpt://nowhere.invalid/clip.mp4", kHttpConnectFailed},
      {peer.Url("/status?code=404", "httpt"), kHttpNotFound},
      {peer.Url("/stallhead"), kHttpNoAnswer},
      {peer.Url("/stallhead", "httpt"), kHttpNoAnswer},
      {peer.Url("/dropsend"), kHttpNoAnswer},
      {peer.Url("/dropsend?wait=200"), kHttpNoAnswer},
      {peer.Url("/dropsend?wait=200", "httpt"), kHttpNoAnswer},
      {peer.Url("/dropsend?reset=1"), kHttpNoAnswer},
      {peer.Url("/dropsend?reset=1", "httpt"), kHttpNoAnswer},
      {peer.Url("/stall"), kHttpStalled},
      {peer.Url("/cut"), kHttpShortBody},
      {peer.Url("/file?size=3000&chunked=1&cut=0.5&between=1"), kHttpShortBody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    VSource reader = fs->CreateReader(HU(row.url), kHttpFSFailureReader);
    ASSERT_TRUE(reader);
    auto opening = Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>>::Query(reader.get());
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->Connect(), row.code);
    int got = -7;
    char c;
    EXPECT_EQ(reader->ReadData(&c, 1, &got), row.code);
    EXPECT_EQ(got, 0);
  }
  // A server that ends the connection the moment it takes it was reached: it did not answer.
  for (const bool reset : {false, true}) {
    HangUpServer server(reset);
    for (const char* scheme : {"http", "httpt"})
      for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(server.Url(scheme) + (reset ? " (reset)" : " (closed)"));
        VSource reader = fs->CreateReader(HU(server.Url(scheme)), kHttpFSFailureReader);
        ASSERT_TRUE(reader);
        auto opening = Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>>::Query(reader.get());
        ASSERT_TRUE(opening);
        EXPECT_EQ(opening->Connect(), kHttpNoAnswer);
      }
  }
  unsetenv("VELMORA_HTTP_HEAD_SECONDS");
  // A good answer reads as without the flag; a strict caller still gets nothing for a 404.
  VSource good = fs->CreateReader(HU(peer.Url("/status?code=200")), kHttpFSFailureReader);
  ASSERT_TRUE(good);
  std::string text;
  ReadAll(good, &text);
  EXPECT_EQ(text, "status 200");
  EXPECT_FALSE(fs->CreateReader(HU(peer.Url("/status?code=404")), kHttpFSMustSucceed));
}

TEST_F(HttpFSTest, DestructionFreezesTheClient) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  VHttpClient client = fs->GetHttpClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(SendGet(client, peer.Url("/status?code=200"))->GetXResult(), 0);
  fs.Release();
  VHttpClientQuery after = SendGet(client, peer.Url("/status?code=200"));
  EXPECT_EQ(after->GetXResult(), -1);
  EXPECT_EQ(Text(after->GetError()), "Frozen");
}
