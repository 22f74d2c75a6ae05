// scripts/demo.sh, what `run.sh` without an argument runs: the program against the local
// test TV service over https, with a throwaway authority, a random password and every
// folder of the program inside the demo's own folder; the service ends with the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PeerProcess.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Waits up to timeoutMs for text to appear in what read() returns.
template <class Read>
std::string WaitForText(Read read, const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while ((got = read()).find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return got;
}

TEST(DemoScript, RunsTheProgramAgainstThePrivateServiceAndStopsTheServiceAfterIt) {
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  const std::string demo = run.Temp() + "/demo";
  ASSERT_TRUE(run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(),
                        {"DEMO_DIR=" + demo, "DEMO_SERVICE_SECONDS=300"}));

  const std::string out = WaitForText([&] { return run.Stdout(); }, "\n", 600000);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Log in as demo@velmora\\.test with the password: (\\S+)\n")))
      << out << run.Stderr();
  const std::string password = m[1];
  EXPECT_GE(password.size(), 12u);
  EXPECT_EQ(ProgramRun::ReadFile(demo + "/password"), password + "\n");
  EXPECT_EQ(ProgramRun::Mode(demo + "/password"), 0600);
  EXPECT_EQ(ProgramRun::Mode(demo + "/ca/server.key"), 0600);

  // The service file names the service on 127.0.0.1 over https, and it listens.
  const std::string service = ProgramRun::ReadFile(demo + "/config/VelmoraTV/service.xml");
  ASSERT_TRUE(std::regex_search(service, m, std::regex("base=\"https://127\\.0\\.0\\.1:([0-9]+)\""))) << service;
  const int port = std::stoi(m[1]);
  EXPECT_TRUE(Listening(port));

  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  // The program reads the demo's folders, not the caller's.
  EXPECT_NE(WaitForText([&] { return run.Stderr() + ProgramRun::ReadFile(demo + "/state/VelmoraTV/VelmoraAXLogFile.txt"); },
                    demo + "/config/VelmoraTV/settings.xml", kHangBoundMs)
                .find(demo + "/config/VelmoraTV/settings.xml"),
            std::string::npos);
  client.Close(w);
  EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
  EXPECT_FALSE(Listening(port)) << "the service outlived the program";

  // The password is only in its own file.
  for (const std::string& file : {demo + "/config/VelmoraTV/settings.xml", demo + "/state/VelmoraTV/VelmoraAXLogFile.txt",
                                  demo + "/service.log", run.Temp() + "/stderr.txt"})
    EXPECT_EQ(ProgramRun::ReadFile(file).find(password), std::string::npos) << file;
}

// The demo's service keeps its sessions in a file of the demo folder (0600): a login of
// one start is still taken by the next start of the service, as a real service's would;
// a session the service ends is refused (the playlist asks for a login again).
TEST(DemoScript, TheTestServiceKeepsItsSessionsAcrossStarts) {
  ScratchDir dir;
  RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir.file("ca") + "' >/dev/null 2>&1");
  ASSERT_FALSE(ReadFileBytes(dir.file("ca/ca.pem")).empty()) << "the test authority could not be made";
  WriteFileBytes(dir.file("password"), "Pw-7a1c\n");
  chmod(dir.file("password").c_str(), 0600);
  const std::vector<std::string> args = {"--port", "0", "--no-live", "--max-seconds", "120", "--tls-cert",
                                         dir.file("ca/server.pem"), "--tls-key", dir.file("ca/server.key"), "--account",
                                         "demo@velmora.test", "--password-file", dir.file("password"),
                                         "--sessions-file", dir.file("sessions")};
  // A request to the service (its certificate checked), with the options given: the
  // answer's body, or its headers with -D.
  auto curl = [&](const std::string& port, const std::string& options, const std::string& path) {
    return RunCommand("curl -s --max-time 10 --cacert '" + dir.file("ca/ca.pem") + "' " + options +
                      " 'https://127.0.0.1:" + port + path + "'");
  };
  std::string session;
  {
    PeerProcess service("tv_service.py", args);
    const std::string line = service.ReadLineAfterProgress();
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    const std::string port = line.substr(5);
    const std::string head =
        curl(port, "-D - -o /dev/null", "/login?user=demo%40velmora.test&pswd=Pw-7a1c&brand=Velmora");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(head, m, std::regex("Set-Cookie: sessionid=([^;\r\n]+)"))) << head;
    session = m[1];
  }
  EXPECT_EQ(ProgramRun::Mode(dir.file("sessions")), 0600);
  EXPECT_NE(ReadFileBytes(dir.file("sessions")).find(session), std::string::npos);

  PeerProcess again("tv_service.py", args);
  const std::string line = again.ReadLineAfterProgress();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  const std::string port = line.substr(5);
  const std::string cookie = "-H 'Cookie: sessionid=" + session + "'";
  const std::string list = curl(port, cookie, "/tv/playlist.xml");
  EXPECT_NE(list.find("<channel "), std::string::npos) << "the session of the first start was refused:\n" << list;
  EXPECT_NE(curl(port, "", "/tv/playlist.xml").find("code=\"406\""), std::string::npos) << "no session asked for";
  curl(port, "", "/_control?forget_sessions=1");
  EXPECT_NE(curl(port, cookie, "/tv/playlist.xml").find("code=\"406\""), std::string::npos) << "an ended session taken";
  EXPECT_EQ(ReadFileBytes(dir.file("sessions")).find(session), std::string::npos);
}

}  // namespace
}  // namespace velmora::test
