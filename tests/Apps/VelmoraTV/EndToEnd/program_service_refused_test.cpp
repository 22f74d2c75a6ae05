// The TV program against a test TV service it must refuse, on a private X server: the
// certificates of make_test_ca.sh that are not to be trusted (self-signed, for another
// host, expired, not valid yet) and plain http on the https port. The user reads why in
// one box and beside the empty channel list; the program asks the service again less and
// less often (its refused handshakes counted by the service over a minute). And a plain
// http service that asks for a login: told once, logged once, nothing sent. Real time
// and real peers, as the other end-to-end tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora::test {
namespace {

constexpr char kAccount[] = "viewer@velmora.test";

class ServiceRefusedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Started()) << x.Error();
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + scratch.file("ca") +
               "' >/dev/null 2>&1");
    ASSERT_FALSE(ReadFileBytes(scratch.file("ca/ca.pem")).empty()) << "the test authority could not be made";
    for (const char* tool : {"xdotool", "curl"})
      if (RunCommand(std::string("command -v ") + tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  // The service with one of the authority's certificates, or over plain http ("plain");
  // with an account when asked. Its port, or 0.
  int StartService(const std::string& certificate, bool account = false) {
    std::vector<std::string> args = {"--port", "0", "--no-live", "--max-seconds", "600"};
    if (certificate != "plain")
      args.insert(args.end(), {"--tls-cert", scratch.file("ca/" + certificate), "--tls-key", scratch.file("ca/server.key")});
    if (account) {
      WriteFileBytes(scratch.file("password"), "Pw-5e1d0c3b\n");
      chmod(scratch.file("password").c_str(), 0600);
      args.insert(args.end(), {"--account", kAccount, "--password-file", scratch.file("password")});
    }
    service = std::make_unique<PeerProcess>("tv_service.py", args);
    const std::string line = service->ReadLineAfterProgress();
    port = line.rfind("PORT ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
    tls = certificate != "plain";
    return port;
  }
  bool StartProgram(ProgramRun& run, const std::string& scheme) {
    return run.Start({"--service", scheme + "://127.0.0.1:" + std::to_string(port), "--ca-file", scratch.file("ca/ca.pem")},
                     x.Display());
  }
  // A counter of the service's (its certificate not checked for the question, which
  // counts as a connection itself).
  int Counter(const std::string& name) {
    const std::string json = RunCommand(std::string("curl -sk --max-time 10 ") + (tls ? "https" : "http") +
                                        "://127.0.0.1:" + std::to_string(port) + "/_stats");
    const std::string needle = "\"" + name + "\": ";
    const size_t at = json.find(needle);
    return at == std::string::npos ? 0 : std::stoi(json.substr(at + needle.size()));
  }
  // Answers a box with Return until it is gone (a box that has just come up may not take
  // the key yet); false when it stays.
  bool Dismiss(Window box) {
    XClient client(x.Display());
    for (int attempt = 0; attempt < 20 && client.Viewable(box); ++attempt) {
      RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(box) +
                 " key Return 2>&1");
      for (int i = 0; i < 20 && client.Viewable(box); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !client.Viewable(box);
  }
  // Waits until the program's log holds text; false when it did not within timeoutMs.
  static bool Logged(ProgramRun& run, const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (run.Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  void Close(ProgramRun& run) {
    XClient client(x.Display());
    if (const Window w = client.FindProgramWindow(false, 10000)) client.Close(w);
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
    EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
  }

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  int port = 0;
  bool tls = true;
};

TEST_F(ServiceRefusedTest, ARefusedServiceIsToldWithItsReasonAndAskedLessAndLessOften) {
  VELMORA_REQUIRE_LOCALHOST();
  const struct {
    const char* certificate;
    const char* reason;  // the English table's sentence
  } rows[] = {
      {"expired.pem", "The server's certificate has expired."},
      {"selfsigned.pem", "The server's certificate is not from a trusted authority."},
      {"otherhost.pem", "The server's certificate is for another host."},
      {"notyet.pem", "The server's certificate is not valid yet: check this computer's date and time."},
      {"plain", "The server does not speak https at this address."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.certificate);
    ASSERT_GT(StartService(row.certificate), 0);
    ProgramRun run;
    ASSERT_TRUE(StartProgram(run, "https"));
    XClient client(x.Display());
    const Window box = client.FindBox("Cannot Load the Channel List", 180000);
    ASSERT_NE(box, 0u) << run.Stderr() << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(log.find("Message box: Cannot Load the Channel List: The TV service at 127.0.0.1 cannot be used."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(row.reason), std::string::npos) << log;
    ASSERT_TRUE(Dismiss(box));
    // The window says it too, beside the empty list (its service message, as the log
    // keeps it; the no-service test reads the same place from the screen).
    EXPECT_TRUE(Logged(run, std::string("Service message: The channel list could not be loaded. ") + row.reason, kHangBoundMs))
        << run.Log();

    if (std::string(row.certificate) == "expired.pem") {
      // A minute of the program's attempts once the box is gone: waits of 2, 4, 8, 16, 32 s
      // give five at most, where one a second came before.
      const int before = Counter("handshakes_refused");
      std::this_thread::sleep_for(std::chrono::seconds(60));
      const int attempts = Counter("handshakes_refused") - before;
      std::printf("a refused service: %d handshakes in the minute after the box\n", attempts);
      EXPECT_GE(attempts, 2) << run.Log();
      EXPECT_LE(attempts, 6) << run.Log();
      EXPECT_EQ(client.FindBox("Cannot Load the Channel List", 0), 0u) << "the same refusal told again\n" << run.Log();
    }
    Close(run);
  }
}

TEST_F(ServiceRefusedTest, AnHttpServiceAskingForALoginIsToldOnceAndGetsNothing) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_GT(StartService("plain", true), 0);
  ProgramRun run;
  ASSERT_TRUE(StartProgram(run, "http"));
  XClient client(x.Display());
  const Window box = client.FindBox("Login Not Sent", 180000);
  ASSERT_NE(box, 0u) << run.Stderr() << run.Log();
  ASSERT_TRUE(Dismiss(box));
  // The playlist asks again and again (less often each time); the user is not told again.
  const int lists = Counter("/tv/playlist.xml");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Counter("/tv/playlist.xml") < lists + 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GE(Counter("/tv/playlist.xml"), lists + 3);
  EXPECT_EQ(client.FindBox("Login Not Sent", 2000), 0u) << "told again";
  EXPECT_EQ(Occurrences(run.Log(), "Login address refused, host: 127.0.0.1"), 1) << run.Log();
  EXPECT_EQ(Counter("/login"), 0);
  EXPECT_EQ(Counter("login_plain"), 0);
  Close(run);
}

}  // namespace
}  // namespace velmora::test
