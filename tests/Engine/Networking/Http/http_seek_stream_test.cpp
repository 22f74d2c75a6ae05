// The seekable HTTP source against nginx (500 random seeks and reads on a 64 MB file,
// byte for byte; the stream kit's read, skip and lock contracts) and the scripted server
// (the status table, redirects, their extra header lines and the redirect check, servers
// without ranges or ignoring them, chunked bodies, bodies cut short, later requests
// refused, reads after a cancel, the speed limit, the Host field).
#include "Engine/Networking/Http/HttpSeekStream.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Reads n bytes (or to the end); waits out 14.
std::string ReadSome(IVelmoraSourceStream* s, size_t n, int* last = nullptr) {
  std::string out;
  std::vector<char> buf(65536);
  int r = 0;
  for (int idle = 0; out.size() < n && idle < 20000;) {
    int got = 0;
    r = s->ReadData(buf.data(), int(std::min(buf.size(), n - out.size())), &got);
    out.append(buf.data(), size_t(got));
    if (r < 0) break;
    if (got == 0) {
      ++idle;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (last) *last = r;
  return out;
}

// The program's logger writing into memory while this lives.
class CapturedLog {
 public:
  CapturedLog() {
    captured_->Init(0);
    ok_ = log_ && log_->SetOutputStream(VelmoraFromObject<IVelmoraDestStream>(
                      captured_.Object()->QueryInterfaceID(GID_IVelmoraDestStream))) == 0;
  }
  ~CapturedLog() {
    if (log_) log_->SetOutputStream(nullptr);
  }
  bool ok() const { return ok_; }
  // What was written so far.
  std::u16string Text() {
    log_->Flush();
    return std::u16string(static_cast<const char16_t*>(captured_->GetPointer()), size_t(captured_->GetSize()) / 2);
  }

 private:
  VAXLogger log_{VelmoraCreate};
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> captured_{VelmoraCreate};
  bool ok_ = false;
};

class HttpSeekStreamTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() { peer_ = std::make_unique<HttpScriptPeer>(); }
  static void TearDownTestSuite() { peer_.reset(); }
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(peer_->ok());
    source.Create();
    ASSERT_TRUE(source);
  }
  void TearDown() override {
    source.Release();
    ServicesTest::TearDown();
  }
  int Open(const std::string& url, IHttpHeader* extra = nullptr) { return source->ConnectTo(HU(url), extra, false); }

  static std::unique_ptr<HttpScriptPeer> peer_;
  VHttpSeekStream source;
};
std::unique_ptr<HttpScriptPeer> HttpSeekStreamTest::peer_;

}  // namespace

TEST(HttpSeekStreamNginx, RandomSeeksAndReadsEqualTheFile) {
  ScopedServices services;
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string file = RandomBytes(size_t(64) << 20, 11);
  nginx.Put("f.bin", file);
  VHttpSeekStream source(VelmoraCreate);
  ASSERT_EQ(source->ConnectTo(HU(nginx.Url("/f.bin")), nullptr, false), 0);
  EXPECT_EQ(source->GetSeekingType(), kSeekRandomRemote);
  EXPECT_EQ(source->GetBinDuration(), int64_t(file.size()));
  std::mt19937 random(5);
  for (int i = 0; i < 500; ++i) {
    const int64_t at = int64_t(random() % file.size());
    const size_t want = 1 + random() % 20000;
    ASSERT_EQ(source->SetBinPosition(at), 0) << i;
    ASSERT_EQ(source->GetBinPosition(), at);
    ASSERT_EQ(source->GetBinDuration(), int64_t(file.size()));
    const std::string got = ReadSome(source, want);
    ASSERT_EQ(got, file.substr(size_t(at), want)) << "seek " << i << " to " << at;
    ASSERT_EQ(source->GetBinPosition(), at + int64_t(got.size()));
  }
  // Past the end: nginx answers 416, the source is left disconnected, and its reads
  // answer the refusal's code.
  EXPECT_EQ(source->SetBinPosition(int64_t(file.size()) + 10), kHttpClientError);
  EXPECT_EQ(source->GetBinPosition(), 0);
  EXPECT_EQ(source->GetBinDuration(), -1);
  int got = -7;
  char c;
  EXPECT_EQ(source->ReadData(&c, 1, &got), kHttpClientError);
}

TEST(HttpSeekStreamNginx, KeepsTheStreamKitsContracts) {
  ScopedServices services;
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string file = RandomBytes(100000, 12);
  nginx.Put("g.bin", file);
  VHttpSeekStream source(VelmoraCreate);
  ASSERT_EQ(source->ConnectTo(HU(nginx.Url("/g.bin")), nullptr, false), 0);
  ExpectSourceContract(source, file);

  ASSERT_EQ(source->SetBinPosition(0), 0);
  ExpectSkipContract(source, file, 70001);

  ASSERT_EQ(source->SetBinPosition(5000), 0);
  while (source->GetBytesAvailable() < int(file.size()) - 5000 && source->SocketEmptyWait(2000) == 0) {}
  ExpectLockContract(source, file, 5000, kStreamBusy);
  // A lock never lends bytes past the body.
  ASSERT_EQ(source->SetBinSegment(99990, 10), 0);
  while (source->GetBytesAvailable() < 10 && source->SocketEmptyWait(2000) == 0) {}
  const void* p = nullptr;
  int locked = 0;
  EXPECT_EQ(source->LockBuffer(100, &locked, &p, 0), kStreamPartial);  // the range ends first
  EXPECT_EQ(locked, 10);
  EXPECT_EQ(std::string(static_cast<const char*>(p), 10), file.substr(99990));
  EXPECT_EQ(source->UnlockBuffer(), 0);
  EXPECT_TRUE(source->IsEOF(10));
  EXPECT_FALSE(source->IsEOF(9));
}

TEST_F(HttpSeekStreamTest, StatusesMapToTheirCodes) {
  struct Row {
    std::string path;
    int result;
  } rows[] = {
      {"/status?code=200", 0},
      {"/status?code=204", 0},
      {"/redirect?code=302&to=/status%3Fcode%3D200", 0},
      {"/redirect?code=303&to=/status%3Fcode%3D404", kHttpNotFound},  // the new place's answer
      {"/redirect?code=301&to=/status%3Fcode%3D200", -1},             // not followed here
      {"/status?code=401", kHttpUnauthorized},
      {"/status?code=404", kHttpNotFound},
      {"/status?code=405", kHttpMethodNotAllowed},
      {"/status?code=416", kHttpClientError},
      {"/status?code=400", kHttpClientError},
      {"/status?code=503", kHttpUnavailable},
      {"/status?code=500", kHttpServerError},
      {"/status?code=100", -1},
      {"/chain?n=9", 0},
      {"/chain?n=10", -1},  // ten hops: not followed to the end
      {"/redirect?code=302&to=https://127.0.0.1/x", -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Open(peer_->Url(row.path)), row.result) << row.path;
    if (row.result < 0) {
      EXPECT_FALSE(source->GetStream()) << row.path;
      EXPECT_FALSE(source->GetResponse()) << row.path;
    }
  }
  // Nothing listens: -61; no host: -1.
  EXPECT_EQ(Open("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), kHttpConnectFailed);
  EXPECT_EQ(Open("not a url"), -1);
  // No reliable-UDP server answers at the scripted peer's port: "httpu" cannot connect (after
  // the connect time-out), "httpo" goes on over TCP at once (the host is remembered dead).
  EXPECT_EQ(Open(peer_->Url("/status?code=200", "httpu")), kHttpConnectFailed);
  EXPECT_EQ(Open(peer_->Url("/status?code=200", "httpo")), 0);
  EXPECT_EQ(ReadSome(source, 100), "status 200");
}

TEST_F(HttpSeekStreamTest, RedirectsCarryRangeAndExtraLinesOnlyWithinTheOrigin) {
  VHttpHeader extra(VelmoraCreate);
  extra->Add(HU("X-Token"), HU("secret"));
  ASSERT_EQ(Open(peer_->Url("/redirect?code=302&to=/echo"), extra), 0);
  std::string echo = ReadSome(source, 100000);
  EXPECT_NE(echo.find("X-Token: secret\r\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("Host: 127.0.0.1:" + std::to_string(peer_->port()) + "\r\n"), std::string::npos);
  EXPECT_EQ(UView(extra->GetValue(HU("Host"))), u"");  // the caller's header is not changed

  ASSERT_EQ(Open(peer_->Url("/redirect?code=303&to=http://127.0.0.1:OTHER/echo"), extra), 0);
  echo = ReadSome(source, 100000);
  EXPECT_EQ(echo.find("X-Token"), std::string::npos) << echo;
  EXPECT_NE(echo.find("Host: 127.0.0.1:" + std::to_string(peer_->other()) + "\r\n"), std::string::npos);

  // A seek on a redirected resource goes to the final place with its range.
  const std::string file = ScriptFileBytes(5000);
  ASSERT_EQ(Open(peer_->Url("/redirect?code=302&to=/file%3Fsize%3D5000")), 0);
  ASSERT_EQ(source->SetBinPosition(4000), 0);
  EXPECT_EQ(source->GetBinPosition(), 4000);
  EXPECT_EQ(source->GetBinDuration(), 5000);
  EXPECT_EQ(ReadSome(source, 5000), file.substr(4000));
}

// A source's redirect check judges every hop before it is followed, with the URL that
// answered and the absolute URL named; a refused hop fails the connect. A source made
// inside a redirect scope carries the scope's check for its life; one made outside
// carries none.
TEST_F(HttpSeekStreamTest, ARedirectCheckJudgesEveryHop) {
  typedef std::vector<std::pair<std::string, std::string>> THops;
  THops seen;
  const std::string other = peer_->OtherUrl("/file?size=100");
  const THttpRedirectCheck refuseOther = [&](std::u16string_view from, std::u16string_view to) {
    seen.emplace_back(u8(from), u8(to));
    return u8(to) != other;
  };
  // Written as the source writes a URL it names (the query's value encoded).
  const std::string toOther = peer_->Url("/redirect?code=303&to=http%3A%2F%2F127.0.0.1%3AOTHER%2Ffile%3Fsize%3D100");
  struct Row {
    const char* what;
    std::string url;
    int result;
    THops hops;
  } rows[] = {
      {"a hop to another origin, refused", toOther, kHttpFailed, {{toOther, other}}},
      {"two hops within the origin, allowed",
       peer_->Url("/chain?n=2"),
       0,
       {{peer_->Url("/chain?n=2"), peer_->Url("/chain?n=1")}, {peer_->Url("/chain?n=1"), peer_->Url("/chain?n=0")}}},
  };
  for (const Row& row : rows) {
    seen.clear();
    ASSERT_EQ(source->SetRedirectCheck(refuseOther), 0);
    EXPECT_EQ(Open(row.url), row.result) << row.what;
    EXPECT_EQ(seen, row.hops) << row.what;
  }
  EXPECT_EQ(ReadSome(source, 100), "end");

  VHttpSeekStream scoped;
  {
    CHttpRedirectScope scope(refuseOther);
    scoped = VHttpSeekStream(VelmoraCreate);
  }
  VHttpSeekStream outside(VelmoraCreate);
  seen.clear();
  EXPECT_EQ(scoped->ConnectTo(HU(toOther), nullptr, false), kHttpFailed);
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_EQ(outside->ConnectTo(HU(toOther), nullptr, false), 0);
  EXPECT_EQ(ReadSome(outside, 100), ScriptFileBytes(100));
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(HttpSeekStreamTest, ServersWithoutRangesAndChunkedBodies) {
  const std::string file = ScriptFileBytes(30000);
  // No Accept-Ranges, no Content-Range: forward only; a seek is refused with the code that
  // says why (no new request) and reading goes on.
  ASSERT_EQ(Open(peer_->Url("/file?size=30000&ranges=0")), 0);
  EXPECT_EQ(source->GetSeekingType(), kSeekForwardOnly);
  EXPECT_EQ(ReadSome(source, 100), file.substr(0, 100));
  const int requests = peer_->Requests();
  EXPECT_EQ(source->SetBinPosition(5000), kHttpNoRanges);
  EXPECT_EQ(source->SetBinPosition(0), kHttpNoRanges);
  EXPECT_EQ(peer_->Requests(), requests);
  EXPECT_EQ(ReadSome(source, 100), file.substr(100, 100));

  // (Ranges announced but ignored: AFailedLaterRequestFailsEveryReadAfterItWithItsCode.)

  // Chunked: read through to the end, which is -4 and stays so.
  ASSERT_EQ(Open(peer_->Url("/file?size=30000&ranges=0&chunked=1")), 0);
  ExpectSourceContract(source, file);
  ASSERT_EQ(Open(peer_->Url("/chunkext")), 0);
  EXPECT_EQ(ReadSome(source, 100), "0123456789");
  // A length beside the chunked coding (a number or not) is not the body's: its length
  // is unknown, and every chunk is read.
  for (const std::string length : {"4", "x"}) {
    SCOPED_TRACE(length);
    ASSERT_EQ(Open(peer_->Url("/chunked?n=4&size=32&length=" + length)), 0);
    EXPECT_EQ(source->GetBinDuration(), -1);
    ExpectSourceContract(source, std::string(32, 'a') + std::string(32, 'b') + std::string(32, 'c') +
                                     std::string(32, 'd'));
  }
  // Chunked, through locks and skips: never a framing byte.
  ASSERT_EQ(Open(peer_->Url("/file?size=30000&ranges=0&chunked=1")), 0);
  std::string viaLocks;
  for (int idle = 0; idle < 100000;) {
    const void* p = nullptr;
    int locked = 0;
    const int r = source->LockBuffer(1500, &locked, &p, 15);
    if (r == kStreamEndOfData) break;
    ASSERT_GE(r, 0);
    viaLocks.append(static_cast<const char*>(p), size_t(locked));
    int skipped = 0;
    source->SkipData(locked, &skipped);
    ASSERT_EQ(skipped, locked);
    source->UnlockBuffer();
    if (locked == 0) ++idle;
  }
  EXPECT_EQ(viaLocks, file);

  // A body cut short by the server is a failure, not an end.
  ASSERT_EQ(Open(peer_->Url("/closeafter")), 0);
  EXPECT_EQ(ReadSome(source, 5), "hello");
  ASSERT_EQ(Open(peer_->Url("/huge")), 0);
  EXPECT_EQ(source->GetBinDuration(), (int64_t(1) << 32) + 1);  // the source streams; nothing is held

  // Ranges at the edge of 64 bits are malformed, not an overflow; the largest that fits reads.
  EXPECT_EQ(Open(peer_->Url("/contentrange?v=bytes%200-9223372036854775807/*")), kHttpFailed);
  EXPECT_EQ(source->GetBinDuration(), -1);
  ASSERT_EQ(Open(peer_->Url("/contentrange?v=bytes%209223372036854775804-9223372036854775806/*")), 0);
  EXPECT_EQ(source->GetBinPosition(), 9223372036854775804);
  EXPECT_EQ(ReadSome(source, 3), "abc");
}

// A partial answer delivers its range and not a byte past it, however its body is
// framed: by a length, by chunks or by the connection's end. A body longer than the range
// ends where the range does; one that ends before it, or a range that ends before the
// resource does, is asked for the rest, which this server never gives (it answers every
// request with the same range): a failure, as the server sent too little.
TEST_F(HttpSeekStreamTest, APartialAnswerDeliversItsRangeWhateverItsFraming) {
  const std::string body = ScriptFileBytes(128);
  struct Row {
    std::string range;  // the Content-Range, "first-last/total"
    int size;           // bytes in the body
    std::string framing;
    int64_t first;
    int64_t total;
    size_t delivered;
    int end;  // the read after the last byte
  } rows[] = {
      {"0-9/10", 128, "length", 0, 10, 10, kStreamEndOfData},
      {"0-9/10", 128, "close", 0, 10, 10, kStreamEndOfData},
      {"0-9/10", 128, "chunked", 0, 10, 10, kStreamEndOfData},
      {"5-14/15", 128, "chunked", 5, 15, 10, kStreamEndOfData},
      {"0-127/128", 128, "chunked", 0, 128, 128, kStreamEndOfData},
      {"0-9/20", 128, "length", 0, 20, 10, kHttpShortBody},  // the rest of the resource
      {"0-99/200", 10, "length", 0, 200, 10, kHttpShortBody},   // a length shorter than the range
      {"0-99/200", 10, "chunked", 0, 200, 10, kHttpShortBody},  // the last chunk came early
  };
  for (const Row& row : rows) {
    const std::string what = row.range + " " + std::to_string(row.size) + " " + row.framing;
    SCOPED_TRACE(what);
    const std::string url = "/contentrange?v=bytes%20" + row.range + "&size=" + std::to_string(row.size) +
                            "&framing=" + row.framing;
    ASSERT_EQ(Open(peer_->Url(url)), 0);
    EXPECT_EQ(source->GetBinPosition(), row.first);
    EXPECT_EQ(source->GetBinDuration(), row.total);
    // A lock lends no byte past the range either.
    int locked = 0;
    for (int i = 0; i < 200 && locked == 0; ++i) {
      const void* p = nullptr;
      const int r = source->LockBuffer(1000, &locked, &p, 0);
      source->UnlockBuffer();
      if (r < 0) break;
      if (locked == 0) source->SocketEmptyWait(10);
    }
    EXPECT_GT(locked, 0);
    EXPECT_LE(size_t(locked), row.delivered);
    int last = 0;
    EXPECT_EQ(ReadSome(source, 1000, &last), body.substr(0, row.delivered));
    EXPECT_EQ(last, row.end);
    EXPECT_EQ(source->GetBinPosition(), row.first + int64_t(row.delivered));
    EXPECT_LE(source->GetBinPosition(), source->GetBinDuration());
    char c = 0;
    int got = -7;
    EXPECT_EQ(source->ReadData(&c, 1, &got), row.end);  // and stays so
    EXPECT_EQ(got, 0);
  }
}

// A body that ends before what was announced or asked, however it is framed and however
// it ends (the connection closed inside the body or between two chunks, or a partial
// answer that covers less than was asked), is continued by a request for the rest from
// where it stopped. When the rest never comes the body fails with -70 after the bounded
// requests: a network failure, never the end of the resource.
TEST_F(HttpSeekStreamTest, ABodyEndingShortIsAskedForTheRestWhateverItsFraming) {
  constexpr int kSize = 30000;
  const std::string file = ScriptFileBytes(kSize);
  struct Row {
    const char* what;
    std::string query;
    int64_t start;  // 0: the whole resource (200); else a range from there (206)
    int64_t cutAt;  // where the bytes stop when every answer is cut; -1: not cut
    int answers;    // the answers it takes when the rest comes (a cut one included)
  } rows[] = {
      {"length, 200, closed inside", "cut=0.51", 0, 15300, 2},
      {"length, 206, closed inside", "cut=0.51", 1000, 15300, 2},
      {"chunked, 200, closed inside a chunk", "chunked=1&cut=0.51", 0, 15300, 2},
      {"chunked, 200, closed between chunks", "chunked=1&cut=0.51&between=1", 0, 15000, 2},
      {"chunked, 206, closed inside a chunk", "chunked=1&cut=0.51", 1000, 15300, 2},
      {"chunked, 206, closed between chunks", "chunked=1&cut=0.51&between=1", 1000, 15000, 2},
      {"length, 206 shorter than asked", "short=7000", 1000, -1, 5},
      {"chunked, 206 shorter than asked", "chunked=1&short=7000", 1000, -1, 5},
  };
  int id = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int opening = row.start > 0 ? 2 : 1;  // the first answer, then the range's
    for (const bool restComes : {true, false}) {
      if (!restComes && row.cutAt < 0) continue;
      SCOPED_TRACE(restComes ? "the rest comes" : "the rest never comes");
      // Only the first answers holding the cut are cut when the rest comes (the one from 0
      // that a range replaces is one of them).
      const std::string url = "/file?size=" + std::to_string(kSize) + "&" + row.query + "&id=" + std::to_string(++id) +
                              (restComes ? "&cuts=" + std::to_string(opening) : "");
      const int before = peer_->Requests();
      ASSERT_EQ(Open(peer_->Url(url)), 0);
      if (row.start > 0) {
        ASSERT_EQ(source->SetBinPosition(row.start), 0);
      }
      int last = 0;
      const std::string got = ReadSome(source, size_t(kSize), &last);
      char c = 0;
      int n = -7;
      if (restComes) {
        EXPECT_EQ(got, file.substr(size_t(row.start)));
        EXPECT_EQ(source->ReadData(&c, 1, &n), kStreamEndOfData);
        EXPECT_EQ(peer_->Requests() - before, opening - 1 + row.answers);
      } else {
        EXPECT_EQ(got, file.substr(size_t(row.start), size_t(row.cutAt - row.start)));
        EXPECT_EQ(last, kHttpShortBody);
        EXPECT_EQ(source->ReadData(&c, 1, &n), kHttpShortBody);  // and stays so
        EXPECT_EQ(peer_->Requests() - before, opening + CHttpSeekStream::kMaxResumes);
        EXPECT_EQ(source->GetBinPosition(), row.cutAt);
        EXPECT_EQ(source->GetBinDuration(), kSize);
        // A lock does not ask again: the cut is its failure at once.
        const void* p = nullptr;
        EXPECT_EQ(source->LockBuffer(1, &n, &p, 0), kHttpShortBody);
        // Another place may still be asked for.
        ASSERT_EQ(source->SetBinPosition(kSize - 100), 0);
        EXPECT_EQ(ReadSome(source, 100), file.substr(kSize - 100));
      }
      EXPECT_EQ(n, 0);
    }
  }
  // An answer to the request for the rest that does not go on where the bytes stopped
  // (a server ignoring ranges starts again from 0) fails at once, before a byte of it.
  const int before = peer_->Requests();
  ASSERT_EQ(Open(peer_->Url("/file?size=30000&ranges=0&cut=0.51")), 0);
  int last = 0;
  EXPECT_EQ(ReadSome(source, size_t(kSize), &last), file.substr(0, 15300));
  EXPECT_EQ(last, kHttpShortBody);
  EXPECT_EQ(peer_->Requests() - before, 2);
}

// A later request (a seek, a request for the rest of a body) that the server refuses,
// closes without an answer or answers from another place than asked (ranges announced
// but ignored: 200 and the whole file) fails every read after it with its code: the
// status's, -69 for no answer, -70 for an answer from elsewhere. Never -1 as if the
// source had never been connected, and never bytes from another place. A seek may still
// ask for another place.
TEST_F(HttpSeekStreamTest, AFailedLaterRequestFailsEveryReadAfterItWithItsCode) {
  constexpr int kSize = 30000;
  const std::string file = ScriptFileBytes(kSize);
  struct Row {
    const char* what;
    std::string query;  // the peer refuses what starts before the middle ("refuse=0.5")
    int code;
  } rows[] = {
      {"refused with 503", "refuse=0.5&refusal=503", kHttpUnavailable},
      {"refused with 404", "refuse=0.5&refusal=404", kHttpNotFound},
      {"closed without an answer", "refuse=0.5&refusal=close", kHttpNoAnswer},
      {"answered from 0 (ranges announced, ignored)", "ranges=ignore", kHttpShortBody},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Open(peer_->Url("/file?size=30000&" + row.query)), 0);
    EXPECT_EQ(ReadSome(source, 100), file.substr(0, 100));
    EXPECT_EQ(source->SetBinPosition(7000), row.code);
    for (int i = 0; i < 2; ++i) {  // and stays so
      char c = 0;
      int got = -7;
      EXPECT_EQ(source->ReadData(&c, 1, &got), row.code);
      EXPECT_EQ(got, 0);
      EXPECT_EQ(source->SkipData(1, &got), row.code);
      const void* p = nullptr;
      EXPECT_EQ(source->LockBuffer(1, &got, &p, 0), row.code);
      EXPECT_EQ(p, nullptr);
    }
    if (row.code != kHttpShortBody) {
      ASSERT_EQ(source->SetBinPosition(20000), 0);
      EXPECT_EQ(ReadSome(source, 100), file.substr(20000, 100));
    }
  }
  // The request for the rest of a body cut short, refused: the bytes before the cut,
  // then the refusal's code.
  for (const auto& [refusal, code] : {std::pair{"503", kHttpUnavailable}, std::pair{"close", kHttpNoAnswer}}) {
    SCOPED_TRACE(refusal);
    ASSERT_EQ(Open(peer_->Url("/file?size=30000&cut=0.51&refuse=1&refusal=" + std::string(refusal))), 0);
    int last = 0;
    EXPECT_EQ(ReadSome(source, size_t(kSize), &last), file.substr(0, 15300));
    EXPECT_EQ(last, code);
    char c = 0;
    int got = -7;
    EXPECT_EQ(source->ReadData(&c, 1, &got), code);
  }
}

// A read after CancelAction answers -6, whichever way it reads and whether bytes of the
// body are waiting or not.
TEST_F(HttpSeekStreamTest, EveryReadAfterACancelAnswersTheCancel) {
  for (const bool waiting : {true, false}) {
    SCOPED_TRACE(waiting ? "bytes waiting" : "nothing waiting");
    // A body whose bytes wait in the socket, or the stalled one whose 3 bytes were read.
    ASSERT_EQ(Open(peer_->Url(waiting ? "/file?size=30000" : "/stall")), 0);
    if (waiting) {
      while (source->GetBytesAvailable() <= 0 && source->SocketEmptyWait(2000) == 0) {}
      ASSERT_GT(source->GetBytesAvailable(), 0);
    } else {
      EXPECT_EQ(ReadSome(source, 3), "abc");
    }
    source->CancelAction();
    char c = 0;
    int got = -7;
    EXPECT_EQ(source->ReadData(&c, 1, &got), kHttpCancelled);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(source->SkipData(1, &got), kHttpCancelled);
    const void* p = nullptr;
    EXPECT_EQ(source->LockBuffer(1, &got, &p, 0), kHttpCancelled);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(p, nullptr);
  }
}

// A server that never sends its answer head fails the connect within the head time-out
// with its own code (a network failure), not as a time-out of the socket; so does one that
// closes or resets the connection before a byte of an answer, also while the request is
// still being sent (a request of many megabytes that the server resets after its first line).
TEST_F(HttpSeekStreamTest, AServerThatSendsNoAnswerHeadFailsTheConnectAsSuch) {
  setenv(CHttpSeekStream::kHeadTimeoutVariable, "1", 1);
  VHttpSeekStream quick(VelmoraCreate);
  unsetenv(CHttpSeekStream::kHeadTimeoutVariable);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(quick->ConnectTo(HU(peer_->Url("/stallhead")), nullptr, false), kHttpNoAnswer);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(8));  // the default is 10 s
  EXPECT_TRUE(VelmoraIsNetworkFailure(kHttpNoAnswer));
  EXPECT_FALSE(quick->GetStream());

  VHttpHeader huge(VelmoraCreate);
  huge->Add(HU("X-Huge"), HU(std::string(16 << 20, 'x')));
  for (const char* path : {"/dropsend", "/dropsend?wait=200", "/dropsend?reset=1", "/dropsend?reset=1&early=1"}) {
    const bool early = std::string(path).find("early") != std::string::npos;
    EXPECT_EQ(Open(peer_->Url(path), early ? huge.get() : nullptr), kHttpNoAnswer) << path;
  }
}

TEST_F(HttpSeekStreamTest, StalledBodyEndsWithAnErrorAfterTheStallTimeOut) {
  Var<CHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>> stream(VelmoraNew<CHttpSeekStream>());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->kStallTimeout, int64_t(600000000));  // 60 s, as the client keeps to
  stream->SetStallTimeout(3000000);                       // 0.3 s here
  // 3 of 10 bytes, then nothing: the reads after them fail once the body has been quiet
  // for the time-out, and go on failing, with the code that says the body stalled (a
  // network failure: a player tells it from the end of a file).
  ASSERT_EQ(stream->ConnectTo(HU(peer_->Url("/stall")), nullptr, false), 0);
  const auto start = std::chrono::steady_clock::now();
  int last = 0;
  EXPECT_EQ(ReadSome(stream, 10, &last), "abc");
  EXPECT_EQ(last, kHttpStalled);
  EXPECT_TRUE(VelmoraIsNetworkFailure(kHttpStalled));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
  char c;
  int got = -7;
  EXPECT_EQ(stream->ReadData(&c, 1, &got), kHttpStalled);
  EXPECT_EQ(got, 0);
  const void* p = nullptr;
  EXPECT_EQ(stream->LockBuffer(1, &got, &p, 0), kHttpStalled);

  // A slow body whose pauses stay below the time-out reads whole, chunked or not.
  for (const char* extra : {"", "&chunked=1"}) {
    ASSERT_EQ(stream->ConnectTo(HU(peer_->Url(std::string("/slowfile?size=12000&rate=12000") + extra)), nullptr,
                                false),
              0);
    EXPECT_EQ(ReadSome(stream, 12000), ScriptFileBytes(12000)) << extra;
  }

  // The time-out from the environment, in whole seconds, for the sources made after it
  // is set (a value that is no number of seconds is ignored).
  for (const char* value : {"1", "x"}) {
    setenv(CHttpSeekStream::kStallTimeoutVariable, value, 1);
    Var<CHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>> told(VelmoraNew<CHttpSeekStream>());
    unsetenv(CHttpSeekStream::kStallTimeoutVariable);
    ASSERT_EQ(told->ConnectTo(HU(peer_->Url("/stall")), nullptr, false), 0);
    const auto begun = std::chrono::steady_clock::now();
    if (value[0] == 'x') {
      // Still waiting after the second the other one gave up in.
      EXPECT_EQ(ReadSome(told, 3), "abc");
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      EXPECT_EQ(told->ReadData(&c, 1, &got), kStreamPartial);
      continue;
    }
    EXPECT_EQ(ReadSome(told, 10, &last), "abc");
    EXPECT_EQ(last, kHttpStalled);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(900));
  }
}

TEST_F(HttpSeekStreamTest, SpeedLimitHoldsWithinTenPercent) {
  const int bytes = 400000;
  const int limit = 6250;  // 800,000 bytes a second in 128-byte units
  const double bytesPerSecond = limit * 128.0;
  const std::string url = peer_->Url("/file?size=" + std::to_string(bytes));
  // Seconds an unlimited read of the same bytes from the same peer takes.
  auto unlimitedSeconds = [&]() -> double {
    VHttpSeekStream free(VelmoraCreate);
    if (free->ConnectTo(HU(url), nullptr, false) != 0) return 1e9;
    const auto freeStart = std::chrono::steady_clock::now();
    const size_t n = ReadSome(free, size_t(bytes)).size();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - freeStart).count();
    return n == size_t(bytes) ? s : 1e9;
  };
  source->LimitSpeed(limit);
  // The limit holds on every run. The lower bound is the limiter's own pacing only when
  // the machine could have served the bytes much faster during the run: an unlimited read
  // just before and just after it both took under a quarter of the limited time. A loaded
  // machine (sanitizers, many tests at once) may be slower than the limit for a while, so
  // a run it disturbed is repeated (at most three runs); a limiter that paces too slowly
  // fails every undisturbed run.
  bool judged = false;
  double best = 0;
  for (int run = 0; run < 3 && !(judged && best > 0.9 * bytesPerSecond); ++run) {
    const double before = unlimitedSeconds();
    ASSERT_EQ(Open(url), 0);
    EXPECT_EQ(source->SocketEmptyWait(10), -1);  // not offered with a limit
    const auto start = std::chrono::steady_clock::now();
    const std::string got = ReadSome(source, size_t(bytes));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(got, ScriptFileBytes(size_t(bytes)));
    const double rate = bytes / seconds;
    EXPECT_LT(rate, 1.1 * bytesPerSecond) << rate;
    const double after = unlimitedSeconds();
    const double fast = 0.25 * bytes / bytesPerSecond;
    if (before < fast && after < fast) {
      judged = true;
      best = std::max(best, rate);
    }
  }
  if (judged) {
    EXPECT_GT(best, 0.9 * bytesPerSecond) << best;
  }
}

TEST_F(HttpSeekStreamTest, WritesOnTheOpenConnectionAndNotifications) {
  ASSERT_EQ(Open(peer_->Url("/status?code=200")), 0);
  EXPECT_EQ(source->GetMaxWriteDataSize(), kHttpSeekBlock);
  EXPECT_EQ(ReadSome(source, 100), "status 200");
  // The connection is kept alive by the server: a raw request on it is answered.
  const std::string raw = "GET /status?code=201 HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(source->WriteData(raw.data(), int(raw.size())), 0);
  EXPECT_EQ(source->Flush(), 0);
  VSocketStream stream = source->GetStream();
  ASSERT_TRUE(stream);
  std::string answer;
  for (int i = 0; i < 200 && answer.find("status 201") == std::string::npos; ++i) {
    source->SocketEmptyWait(50);
    char buf[512];
    int got = 0;
    stream->ReadData(buf, sizeof buf, &got);
    answer.append(buf, size_t(got));
  }
  EXPECT_NE(answer.find("HTTP/1.1 201"), std::string::npos) << answer;
  // A busy socket turns reliable UDP off in the dead-hosts cache: 0 when this call turned it
  // off, 1 when it was off already (an earlier test of this process may have done it).
  const int first = source->NotifyError(-23);
  EXPECT_TRUE(first == 0 || first == 1) << first;
  EXPECT_EQ(source->NotifyError(-23), 1);
  EXPECT_EQ(source->NotifyError(-6), -1);
  source->CancelAction();  // not connected: nothing to end, and nothing connects after it
  VHttpSeekStream idle(VelmoraCreate);
  EXPECT_EQ(idle->ReadData(nullptr, 1, nullptr), -1);
  EXPECT_EQ(idle->WriteData("x", 1), -1);
  EXPECT_EQ(idle->Flush(), -2);
  EXPECT_EQ(idle->GetMaxWriteDataSize(), 0);
  EXPECT_EQ(idle->GetAbsolutePosition(), -1);
  EXPECT_EQ(idle->Connect(), -1);  // nothing pending
  // Asynchronous: only recorded; Connect() makes the connection.
  EXPECT_EQ(idle->ConnectTo(HU(peer_->Url("/status?code=404")), nullptr, true), 0);
  EXPECT_FALSE(idle->GetStream());
  EXPECT_EQ(idle->Connect(), kHttpNotFound);
}

TEST_F(HttpSeekStreamTest, HostFieldNamesThePort) {
  ASSERT_EQ(Open(peer_->Url("/echo", "xttp")), 0);
  EXPECT_NE(ReadSome(source, 10000).find("Host: 127.0.0.1:" + std::to_string(peer_->port()) + "\r\n"),
            std::string::npos);
}

// Without a port an xttp URL goes to 81 and names the host alone. An ordinary user may not
// listen on 81: the test then runs in a network namespace of its own.
TEST(HttpSeekStreamDefaultPort, XttpWithoutAPortGoesTo81) {
  VELMORA_REQUIRE_PORT(81);
  ScopedServices services;
  VHttpSeekStream source(VelmoraCreate);
  ASSERT_TRUE(source);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(81);
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    close(listener);
    FAIL() << "port 81 of 127.0.0.1 is taken";
  }
  std::string request;
  std::thread server([&] {
    int c = accept(listener, nullptr, nullptr);
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, size_t(n));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
    close(c);
  });
  EXPECT_EQ(source->ConnectTo(HU("xttp://127.0.0.1/live?ch=1"), nullptr, false), 0);
  server.join();
  close(listener);
  EXPECT_EQ(request.find("GET /live?ch=1 HTTP/1.1\r\n"), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << request;
  EXPECT_EQ(ReadSome(source, 2), "ok");
}

// A response head as the last one from the same server is logged by its status alone (a
// live channel opened again gets the same head each time); another head, from the same
// server (its length differs; a cookie's value would not show, being hidden) or another
// server, is logged whole.
TEST_F(HttpSeekStreamTest, AHeadAsTheLastOneFromItsServerIsLoggedByItsStatus) {
  CapturedLog log;
  ASSERT_TRUE(log.ok());
  for (const std::string& url : {peer_->Url("/setcookie?v=1"), peer_->Url("/setcookie?v=1"),
                                 peer_->Url("/status?code=200"), peer_->OtherUrl("/status?code=200")}) {
    VHttpSeekStream other(VelmoraCreate);
    ASSERT_EQ(other->ConnectTo(HU(url), nullptr, false), 0) << url;
  }
  const std::u16string text = log.Text();
  auto count = [&](std::u16string_view what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(u"Begin Dump"), 3) << u8(text);
  EXPECT_EQ(count(u"HTTP Seek Stream - Response. Code: 200, its head as the last one"), 1) << u8(text);
}

TEST_F(HttpSeekStreamTest, LogsTheExchangeWithoutItsSecrets) {
  CapturedLog log;
  ASSERT_TRUE(log.ok());
  ASSERT_EQ(Open(peer_->Url("/setcookie?v=s3cr3tv4lue")), 0);
  ASSERT_EQ(source->SetBinPosition(0), kHttpNoRanges);  // not seekable: no new request
  const std::u16string text = log.Text();
  EXPECT_NE(text.find(u"HTTP Seek Stream - Connecting to 127.0.0.1:"), std::u16string::npos) << u8(text);
  EXPECT_NE(text.find(u"HTTP Seek Stream - Response. "), std::u16string::npos) << u8(text);
  EXPECT_EQ(text.find(u"s3cr3tv4lue"), std::u16string::npos) << u8(text);
}
