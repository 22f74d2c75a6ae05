// The HTTP file system's background parts: the asynchronous reader (14 while the download
// runs on the client's workers, seeks that wait for it, failures with why for people, and
// cancels), the reader its caller connects (the outcome's code, a cancel that ends the
// wait at once) and the writer's uploads (one POST per writer, raw or multipart, empty ones
// too, none after a cancel; Flush answers the outcome; a failed upload nobody waits for is
// logged).
#include "Engine/Folders/HttpFS.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/API/IAXLogger.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;
typedef Var<CHttpFS, CVIDTemplate<GID_IVirtualFS>> VHttpFS;
typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VSeek;
typedef Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>> VFlushable;

class HttpFSAsyncTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(peer.ok());
    fs = VHttpFS(VelmoraNew<CHttpFS>());
  }
  void TearDown() override {
    fs.Release();
    ServicesTest::TearDown();
  }
  // The server's count of uploads and the last one, once it reached n (a minute at most:
  // a bound for a hang, not a pace).
  std::pair<int, std::string> Uploads(int n) {
    VHttpClient side(VelmoraCreate);
    std::string body;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < end;) {
      body = Body(SendGet(side, peer.Url("/uploads")));
      if (std::atoi(body.c_str()) >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const size_t gap = body.find("\n\n");
    return {std::atoi(body.c_str()), gap == std::string::npos ? "" : body.substr(gap + 2)};
  }

  HttpScriptPeer peer;
  VHttpFS fs;
};

}  // namespace

TEST_F(HttpFSAsyncTest, AsyncReaderWaitsSeeksFailsAndCancels) {
  const std::string file = ScriptFileBytes(30000);
  VSource reader = fs->CreateReader(HU(peer.Url("/slowfile?size=30000&rate=100000")), kHttpFSAsync);
  ASSERT_TRUE(reader);
  int got = -7;
  char c;
  EXPECT_EQ(reader->ReadData(&c, 1, &got), kStreamPartial);  // still downloading
  EXPECT_EQ(got, 0);
  auto seek = VSeek::Query(reader.get());
  ASSERT_TRUE(seek);
  EXPECT_EQ(seek->GetBinDuration(), -1);
  EXPECT_EQ(seek->SetBinPosition(100), 0);  // waits for the download
  EXPECT_EQ(seek->GetBinDuration(), 30000);
  std::string rest;
  EXPECT_EQ(ReadAll(reader, &rest), kStreamEndOfData);
  EXPECT_EQ(rest, file.substr(100));
  // The stream kit's contract, once the download is in.
  VSource again = fs->CreateReader(HU(peer.Url("/slowfile?size=30000&rate=300000")), kHttpFSAsync);
  ASSERT_EQ(VSeek::Query(again.get())->SetBinPosition(0), 0);
  ExpectSourceContract(again, file);

  // Failures: the transfer's code; a status that must succeed and does not: -1.
  VSource refused = fs->CreateReader(HU("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"), kHttpFSAsync);
  VSource missing = fs->CreateReader(HU(peer.Url("/status?code=404")), kHttpFSAsync | kHttpFSMustSucceed);
  VSource page = fs->CreateReader(HU(peer.Url("/status?code=404")), kHttpFSAsync);
  for (IVelmoraSourceStream* r : {refused.get(), missing.get(), page.get()})
    VSeek::Query(r)->SetBinPosition(0);
  EXPECT_EQ(refused->ReadData(&c, 1, &got), -1);
  EXPECT_EQ(missing->ReadData(&c, 1, &got), -1);
  std::string text;
  ReadAll(page, &text);
  EXPECT_EQ(text, "status 404");
  // Each says why for people; what was read, or is still running, says nothing.
  auto why = [](IVelmoraSourceStream* r) {
    auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(r);
    VUString text = comments ? comments->GetComments() : VUString();
    return text ? u8(UView(text)) : std::string("(none)");
  };
  EXPECT_EQ(why(refused), "Cannot connect");
  EXPECT_EQ(why(missing), "The server answered with status 404");
  EXPECT_EQ(why(page), "(none)");
  EXPECT_EQ(why(again), "(none)");

  // Cancelled while running: -4, and no callback comes later (the reader may go at once).
  VSource slow = fs->CreateReader(HU(peer.Url("/slowfile?size=30000&rate=50000")), kHttpFSAsync);
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(slow.get());
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->CancelAction(), 0);
  EXPECT_EQ(slow->ReadData(&c, 1, &got), kStreamEndOfData);
  EXPECT_EQ(why(slow), "(none)") << "a cancel is no failure to tell";
  EXPECT_EQ(VSeek::Query(slow.get())->SetBinPosition(0), kHttpFSStillLoading);
  slow.Release();
  VSource dropped = fs->CreateReader(HU(peer.Url("/slowfile?size=30000&rate=50000")), kHttpFSAsync);
  dropped.Release();  // released while downloading
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
}

TEST_F(HttpFSAsyncTest, WritersPostOnceAtReleaseAndFlushTellsTheOutcome) {
  int count = Uploads(0).first;
  {
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload?name=text/plain")), 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->WriteData("ab", 2), 0);
    EXPECT_EQ(w->WriteData("c", 1), 0);
  }
  auto [n, last] = Uploads(count + 1);
  EXPECT_EQ(n, ++count);
  EXPECT_EQ(last.find("POST /upload?name=text%2Fplain HTTP/1.1\r\n"), 0u) << last;
  EXPECT_NE(last.find("\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"), std::string::npos) << last;
  EXPECT_EQ(last.substr(last.size() - 7), "\r\n\r\nabc");

  {  // a plain word names the one part of a form
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload?name=field")), 0);
    w->WriteData("xyz", 3);
  }
  std::tie(n, last) = Uploads(count + 1);
  EXPECT_EQ(n, ++count);
  EXPECT_NE(last.find("Content-Type: multipart/form-data; boundary="), std::string::npos) << last;
  EXPECT_NE(last.find("Content-Disposition: form-data; name=\"field\"\r\n\r\nxyz\r\n"), std::string::npos) << last;

  {  // nothing written: an empty POST all the same
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload")), 0);
  }
  std::tie(n, last) = Uploads(count + 1);
  EXPECT_EQ(n, ++count);
  EXPECT_NE(last.find("Content-Type: application/octet-stream\r\nContent-Length: 0\r\n"), std::string::npos);

  {  // cancelled: nothing is sent and writes fail
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload")), 0);
    w->WriteData("lost", 4);
    Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(w.get())->CancelAction();
    EXPECT_EQ(w->WriteData("more", 4), -1);
  }
  {  // Flush sends now and says how it went; release then sends nothing more
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload?name=text/plain")), 0);
    auto flush = VFlushable::Query(w.get());
    ASSERT_TRUE(flush);
    w->WriteData("one", 3);
    EXPECT_EQ(flush->Flush(), 0);
    VDest bad = fs->CreateDestStream(HU(peer.Url("/upload?status=500")), 0);
    bad->WriteData("two", 3);
    EXPECT_EQ(VFlushable::Query(bad.get())->Flush(), -1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::tie(n, last) = Uploads(count + 2);
  EXPECT_EQ(n, count + 2);  // "one" and "two", nothing of the cancelled writer, no second empty POST
  count = n;

  // An upload nobody waits for that fails is logged.
  VAXLogger log(VelmoraCreate);
  ASSERT_TRUE(log);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> captured(VelmoraCreate);
  captured->Init(0);
  ASSERT_EQ(log->SetOutputStream(
                VelmoraFromObject<IVelmoraDestStream>(captured.Object()->QueryInterfaceID(GID_IVelmoraDestStream))),
            0);
  {
    VDest w = fs->CreateDestStream(HU(peer.Url("/upload?status=503&name=text/plain")), 0);
    w->WriteData("late", 4);
  }
  std::u16string text;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       text.find(u"HttpFS - Upload failed") == std::u16string::npos && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log->Flush();
    // Copied under the buffer's lock: the logger may be writing into it from the
    // client's thread right now.
    std::string bytes(size_t(captured->GetSize()), '\0');
    if (captured->ReadBlock(bytes.data(), int(bytes.size()), 0) != kStreamOK) continue;
    text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  }
  EXPECT_NE(text.find(u"HttpFS - Upload failed: http://127.0.0.1:"), std::u16string::npos) << u8(text);
  EXPECT_NE(text.find(u"(status 503)"), std::u16string::npos) << u8(text);
  log->SetOutputStream(nullptr);
}

// A reader a caller connects (the splitter manager opening a media URL): Connect sends
// the download and answers as a failure reader does; a cancel from another thread ends
// the transfer at once. A good body reads as a document of seeking type 2.
TEST_F(HttpFSAsyncTest, AReaderConnectedLaterAnswersItsOutcomeAndACancelEndsItsWait) {
  typedef Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>> VOpening;
  typedef Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>> VSeekType;
  fs->GetHttpClient()->SetTimeout(2000, 500);  // a minute otherwise
  const unsigned flags = kHttpFSFailureReader | kHttpFSConnectLater;
  const struct {
    std::string path;
    int code;
  } rows[] = {
      {"/status?code=200", 0},          {"/status?code=404", kHttpNotFound}, {"/cut", kHttpShortBody},
      {"/stallhead", kHttpNoAnswer},    {"/stall", kHttpStalled},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    VSource reader = fs->CreateReader(HU(peer.Url(row.path)), flags);
    VOpening opening = VOpening::Query(reader.get());
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->Connect(), row.code);
    int got = -7;
    char text[32] = {};
    EXPECT_EQ(reader->ReadData(text, sizeof text - 1, &got), row.code == 0 ? kStreamOK : row.code);
    if (row.code == 0) {
      EXPECT_STREQ(text, "status 200");
      ASSERT_TRUE(VSeekType::Query(reader.get()));
      EXPECT_EQ(VSeekType::Query(reader.get())->GetSeekingType(), kSeekRandomLocal);
      EXPECT_EQ(VSeek::Query(reader.get())->GetBinDuration(), 10);
    }
  }

  fs->GetHttpClient()->SetTimeout(2000, 60000);
  VSource waiting = fs->CreateReader(HU(peer.Url("/stallhead")), flags);
  VOpening opening = VOpening::Query(waiting.get());
  ASSERT_TRUE(opening);
  std::chrono::steady_clock::time_point returned;
  int result = 1;
  std::thread connecting([&] {
    result = opening->Connect();
    returned = std::chrono::steady_clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto cancelled = std::chrono::steady_clock::now();
  opening->CancelAction();
  connecting.join();
  EXPECT_EQ(result, kHttpCancelled);
  EXPECT_LT(returned - cancelled, std::chrono::seconds(2));
}
