// The HTTP file system and its client against the local test TV service in its https
// mode (tools/testpeers/tv_service.py), with the certificates of make_test_ca.sh: the
// playlist, the login as an urlencoded POST that must stay on https, the session cookie
// it sets (Secure), a logo read whole and by range, and a slow login cut short.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/Folders/HttpFS.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpFS, CVIDTemplate<GID_IVirtualFS>> VHttpFS;
// Login writes this account into its form by hand as viewer%40example.test, so the two must change
// together.
constexpr const char* kAccount = "viewer@example.test";
// The space matters: the form has to carry it percent-encoded, as correct%20horse.
constexpr const char* kPassword = "correct horse";

// Collects a stream until a nonzero code or an empty read. A null stream gives an empty string,
// and the loop bound stops an endless one after 100000 reads of at most 4096 bytes.
std::string ReadAll(IVelmoraSourceStream* s) {
  std::string out;
  char buffer[4096];
  for (int i = 0; s && i < 100000; ++i) {
    int got = 0;
    const int r = s->ReadData(buffer, sizeof buffer, &got);
    // Appended before the code is checked, so bytes that arrive together with a final code are
    // kept.
    out.append(buffer, size_t(got > 0 ? got : 0));
    if (r != 0 || got <= 0) break;
  }
  return out;
}

// One service process and one set of certificates serve the whole suite, while each test gets its
// own CHttpFS.
class TlsTvServiceTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScratchDir>();
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir_->file("ca") + "'");
    {
      std::ofstream(dir_->file("password")) << kPassword << "\n";
    }
    chmod(dir_->file("password").c_str(), 0600);
    // Set before any request is made, so that the client can verify the certificate issued by the
    // test CA.
    tls::SetTrustFile(dir_->file("ca/ca.pem"));
    // Port 0 lets the system pick a free port, which the service then reports on its output.
    service_ = std::make_unique<PeerProcess>(
        "tv_service.py", std::vector<std::string>{"--port", "0", "--tls-cert", dir_->file("ca/server.pem"), "--tls-key",
                                                  dir_->file("ca/server.key"), "--account", kAccount,
                                                  "--password-file", dir_->file("password"), "--no-live",
                                                  "--max-seconds", "300"});
    const std::string line = service_->ReadLineAfterProgress();
    // "PORT 40123" gives 40123, read from the sixth character on. Any other line leaves port_ at
    // 0, which SetUp turns into a failure.
    if (line.rfind("PORT ", 0) == 0) port_ = std::atoi(line.c_str() + 5);
  }
  static void TearDownTestSuite() {
    // The service stops before the directory with its certificate, key and password files is let
    // go.
    service_.reset();
    dir_.reset();
    tls::SetTrustFile("");
  }
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_GT(port_, 0) << "the TV service did not start";
    fs = VHttpFS(VelmoraNew<CHttpFS>());
    ASSERT_TRUE(fs);
  }
  void TearDown() override {
    fs.Release();
    ServicesTest::TearDown();
  }
  static std::string Url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  static std::string Domain() { return "127.0.0.1:" + std::to_string(port_); }
  std::string Get(const std::string& path) {
    // A missing reader gives a marker text instead of an empty string, so a failure shows up in
    // the test's message.
    auto reader = fs->CreateReader(HU(Url(path)), kHttpFSMustSucceed);
    return reader ? ReadAll(reader.get()) : std::string("<no reader>");
  }
  // Posts the login form and returns the query whether or not the send worked; callers check
  // GetXResult themselves. The password goes into the form as given, so it must already be
  // percent-encoded.
  VHttpClientQuery Login(const std::string& password, const std::string& extra = "") {
    VHttpClientQuery q(VelmoraCreate);
    EXPECT_EQ(q->SetUrl(HU(Url("/login" + extra))), 0);
    q->SetRedirectPolicy(kHttpRedirectStaySecure);
    const std::string form = std::string("user=viewer%40example.test&pswd=") + password + "&deviceuid=dev-1";
    VTestBuffer body(VelmoraCreate);
    body->InitFromBuffer(form.data(), int(form.size()));
    // 33 is the length of the content type text.
    q->AddPostUpload(CStringOperator::FromBuffer("application/x-www-form-urlencoded", 33), body);
    fs->GetHttpClient()->Send(q);
    return q;
  }

  static std::unique_ptr<ScratchDir> dir_;
  static std::unique_ptr<PeerProcess> service_;
  static int port_;
  VHttpFS fs;
};
std::unique_ptr<ScratchDir> TlsTvServiceTest::dir_;
std::unique_ptr<PeerProcess> TlsTvServiceTest::service_;
int TlsTvServiceTest::port_ = 0;

}  // namespace

TEST_F(TlsTvServiceTest, LoginOverHttpsOpensThePlaylist) {
  // Without a session the service still answers with a document, and the refusal is the code
  // inside it.
  EXPECT_NE(Get("/tv/playlist.xml").find("code=\"406\""), std::string::npos);

  VHttpClientQuery wrong = Login("nope");
  // A wrong password is no transport failure: the exchange succeeds and the body carries -7.
  ASSERT_EQ(wrong->GetXResult(), 0) << Text(wrong->GetError());
  EXPECT_NE(Body(wrong).find("code=\"-7\""), std::string::npos) << Body(wrong);
  EXPECT_FALSE(fs->GetHttpClient()->GetCookieParameter(HU(Domain()), HU("sessionid")));

  VHttpClientQuery right = Login("correct%20horse");
  ASSERT_EQ(right->GetXResult(), 0) << Text(right->GetError());
  EXPECT_NE(Body(right).find("code=\"0\""), std::string::npos) << Body(right);
  // The session cookie came with "Secure": it lives in the https part of the jar.
  VUString session = fs->GetHttpClient()->GetCookieParameter(HU("https://" + Domain()), HU("sessionid"));
  ASSERT_TRUE(session);
  EXPECT_FALSE(UView(session).empty());

  const std::string playlist = Get("/tv/playlist.xml");
  EXPECT_EQ(playlist.find("code=\"406\""), std::string::npos) << playlist.substr(0, 200);
  // Needed beside the check above, which the "<no reader>" marker would also pass.
  EXPECT_NE(playlist.find("<channel id=\"1\""), std::string::npos) << playlist.substr(0, 200);
}

TEST_F(TlsTvServiceTest, LogosWholeAndByRange) {
  const std::string logo = Get("/logos/1.png");
  // More than 200 bytes are needed for the fixed ranges 0-99 and 100-199 below.
  ASSERT_GT(logo.size(), 200u);
  EXPECT_EQ(logo.substr(1, 3), "PNG");
  // Both ends are inclusive, as in the Range header: for a logo of 5000 bytes the last pair is
  // 4990 to 4999, ten bytes.
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 99}, {100, 199}, {logo.size() - 10, logo.size() - 1}}) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(Url("/logos/1.png"))), 0);
    q->GetRequest()->GetHeader()->Add(UStr(u"Range"),
                                      HU("bytes=" + std::to_string(from) + "-" + std::to_string(to)));
    ASSERT_EQ(fs->GetHttpClient()->Send(q), 0) << Text(q->GetError());
    // A 200 would mean that the range was ignored and the whole logo sent.
    EXPECT_EQ(Code(q), 206);
    EXPECT_EQ(Body(q), logo.substr(from, to - from + 1)) << from;
  }
}

TEST_F(TlsTvServiceTest, ASlowLoginIsCutShort) {
  VHttpClient client(VelmoraCreate);
  VHttpClientQuery slow;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    VHttpClientQuery q(VelmoraCreate);
    // Asks the service to hold its reply for 20 seconds, far longer than the test is willing to
    // wait.
    q->SetUrl(HU(Url("/login?x-login_reply=slow&x-slow_ms=20000&user=a&pswd=b")));
    // Stored before the blocking Send; the main thread reads it only after the join, so it needs
    // no lock.
    slow = q;
    client->Send(q);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Shows that the request is still pending; otherwise the kill below would prove nothing.
  EXPECT_FALSE(done.load());
  const auto start = std::chrono::steady_clock::now();
  client->KillAllSessions();
  sender.join();
  // Five seconds is generous for the cancel, yet well below the 20 seconds of the slow reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(slow->GetXResult(), 0);
}
