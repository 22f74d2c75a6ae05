// The pipelined HTTP session against the scripted server: queued requests on one
// connection answered in order, heads that arrive in pieces with bare line feeds, and
// reconnection that sends again only the requests that may be repeated.
#include "Engine/Networking/Http/HttpSession.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/WaitFor.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpSession, CVIDTemplate<GID_IHttpSession>> VSession;

class HttpSessionTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(peer.ok());
    session = VSession(VelmoraNew<CHttpSession>());
  }
  void TearDown() override {
    session.Release();
    ServicesTest::TearDown();
  }
  VHttpRequest Request(const std::string& method, const std::string& path) {
    VHttpRequest r(VelmoraCreate);
    r->SetCommand(HU(method));
    r->SetPath(HU(path));
    r->GetHeader()->Add(HU("Host"), HU("127.0.0.1"));
    if (method == "POST") r->GetHeader()->Add(HU("Content-Length"), HU("0"));
    return r;
  }
  // Drives the session until the head of `number` is in.
  VHttpResponse Head(int number) {
    VHttpResponse response;
    int r = kHttpSessionWaiting;
    WaitFor([&] {
      session->Process();
      return (r = session->CheckResponse(number, response)) != kHttpSessionWaiting;
    });
    EXPECT_EQ(r, 0) << number;
    return r == 0 ? response : VHttpResponse();
  }
  // Reads the body of `number` (its head taken) and finishes it.
  std::string Body(int number, IHttpResponse* response) {
    VSocketStream stream = session->GetStream(number);
    std::string body;
    const int64_t length = response ? response->GetContentLength() : 0;
    WaitFor([&] {
      if (!stream || int64_t(body.size()) >= length) return true;
      char buf[4096];
      int got = 0;
      stream->ReadData(buf, int(std::min<int64_t>(sizeof buf, length - int64_t(body.size()))), &got);
      body.append(buf, size_t(got));
      return int64_t(body.size()) >= length;
    });
    EXPECT_EQ(session->DataReadFinished(number), 0);
    return body;
  }
  std::string Answer(int number, VHttpResponse* head = nullptr) {
    VHttpResponse response = Head(number);
    if (head) *head = response;
    return response ? Body(number, response) : "<no answer>";
  }

  HttpScriptPeer peer;
  VSession session;
};

}  // namespace

TEST_F(HttpSessionTest, QueuedRequestsShareTheConnectionAndAnswerInOrder) {
  VHttpResponse none;
  EXPECT_EQ(session->QueueRequest(Request("GET", "/conn")), -1);  // not connected
  EXPECT_EQ(session->CheckResponse(0, none), -1);
  EXPECT_TRUE(session->IsAlive());
  ASSERT_EQ(session->Connect(HU(peer.Url("/")), false), 0);
  EXPECT_EQ(session->GetState(), CHttpSession::kIdle);
  EXPECT_EQ(session->QueueRequest(Request("GET", "/conn")), 0);
  EXPECT_EQ(session->QueueRequest(Request("GET", "/status?code=404")), 1);
  EXPECT_EQ(session->QueueRequest(Request("GET", "/conn")), 2);
  EXPECT_EQ(session->CheckResponse(0, none), kHttpSessionWaiting);
  const std::string first = Answer(0);
  const std::string connection = first.substr(0, first.find(' '));
  EXPECT_EQ(first, connection + " 1");
  VHttpResponse head = Head(1);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->GetCode(), 404);
  EXPECT_EQ(session->CheckResponse(1, none), -1);  // handed over already
  EXPECT_EQ(session->CheckResponse(2, none), -1);  // not the oldest
  EXPECT_FALSE(session->GetStream(2));
  EXPECT_EQ(Body(1, head), "status 404");
  EXPECT_EQ(session->CheckResponse(2, none), kHttpSessionWaiting);
  EXPECT_EQ(Answer(2), connection + " 3");
  EXPECT_EQ(session->DataReadFinished(2), -1);
}

TEST_F(HttpSessionTest, AHeadInPiecesWithBareLineFeeds) {
  ASSERT_EQ(session->Connect(HU(peer.Url("/")), false), 0);
  ASSERT_EQ(session->QueueRequest(Request("GET", "/slowhead")), 0);
  int waits = 0;
  VHttpResponse response;
  while (session->CheckResponse(0, response) == kHttpSessionWaiting && waits < 2000) {
    EXPECT_GE(session->Process(), 0);
    ++waits;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Collected over several calls: the head is sent in pieces 10 ms apart (how many calls
  // a busy machine makes meanwhile is its pace; the first ones find nothing).
  EXPECT_GE(waits, 2);
  RecordProperty("calls", waits);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->GetCode(), 200);
  EXPECT_EQ(Text(response->GetHeader()->GetValue(HU("X-Slow"))), "yes");
}

TEST_F(HttpSessionTest, ReconnectionSendsAgainOnlyWhatMayBeRepeated) {
  ASSERT_EQ(session->Connect(HU(peer.Url("/")), true), 0);
  // The server answers the first and closes; the POST behind it is not sent again.
  EXPECT_EQ(session->QueueRequest(Request("GET", "/closeafter")), 0);
  EXPECT_EQ(session->QueueRequest(Request("POST", "/echo")), 1);
  EXPECT_EQ(session->QueueRequest(Request("GET", "/closeafter")), 2);
  EXPECT_EQ(Answer(0), "hello");
  VHttpResponse third = Head(2);  // on a new connection
  VHttpResponse none;
  EXPECT_EQ(session->CheckResponse(1, none), -1);  // the POST left the queue
  EXPECT_EQ(Body(2, third), "hello");
  EXPECT_TRUE(session->IsAlive());

  // Without reconnection a closed session stays closed.
  VSession plain(VelmoraNew<CHttpSession>());
  ASSERT_EQ(plain->Connect(HU(peer.Url("/")), false), 0);
  ASSERT_EQ(plain->QueueRequest(Request("GET", "/closeafter")), 0);
  ASSERT_EQ(plain->QueueRequest(Request("GET", "/closeafter")), 1);
  std::swap(session, plain);
  EXPECT_EQ(Answer(0), "hello");
  int r = 0;
  WaitFor([&] { return (r = session->Process()) != 0; }, kHangBoundMs, 1);
  EXPECT_EQ(r, -4);
  EXPECT_FALSE(session->IsAlive());
  EXPECT_EQ(session->QueueRequest(Request("GET", "/conn")), -1);
}

TEST_F(HttpSessionTest, SameHostAndPort) {
  ASSERT_EQ(session->Connect(HU(peer.Url("/")), false), 0);
  const std::string port = std::to_string(peer.port());
  EXPECT_TRUE(session->IsTheSameHostAndPort(HU("http://127.0.0.1:" + port + "/x?y")));
  EXPECT_FALSE(session->IsTheSameHostAndPort(HU("http://127.0.0.1/")));
  // Hosts compare by their text: another name is another host, whatever it would resolve to.
  EXPECT_FALSE(session->IsTheSameHostAndPort(HU("http://loopback.invalid:" + port + "/")));
  // A session for a URL without a port is port 80, whether or not anything answers there.
  VSession other(VelmoraNew<CHttpSession>());
  other->Connect(HU("http://127.0.0.1/"), false);
  EXPECT_TRUE(other->IsTheSameHostAndPort(HU("http://127.0.0.1/a")));
  EXPECT_TRUE(other->IsTheSameHostAndPort(HU("http://127.0.0.1:80/b")));
  EXPECT_FALSE(other->IsTheSameHostAndPort(HU("http://127.0.0.1:81/b")));
  EXPECT_EQ(Text(other->GetURLInfo()), "<null>");
}
