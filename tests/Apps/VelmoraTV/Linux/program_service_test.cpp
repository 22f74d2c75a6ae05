// The VelmoraTV program against the local test TV service over https, on a private X
// server: the page to start on survives a restart, and the service login as a person
// does it (xdotool typing into the login sheet). After a login, neither the password
// nor the session is in the settings, the log, the program's folders or its temporary
// folder; with a secret service the next start plays without asking (the session came
// back from the keyring), without one it asks again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Apps/VelmoraTV/Linux/SecretService.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

constexpr char kUser[] = "viewer@velmora.test";
constexpr char kPassword[] = "Pw-4f9c2e7d1b";

std::string ReadSettings(const std::string& path) { return ReadSettingsText(path); }
void WriteSettings(const std::string& path, const std::string& text) { WriteSettingsText(path, text); }

const std::regex kSavedPage("name=\"currentPageSaved\" type=\"string\" value=\"([^\"]*)\"");

std::string SavedPage(const std::string& settings) {
  std::smatch m;
  return std::regex_search(settings, m, kSavedPage) ? m[1].str() : std::string();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

class ProgramServiceTest : public ::testing::Test {
 protected:
  void TearDown() override { service.reset(); }
  // The service over https with a throwaway authority; with an account when asked.
  std::string StartService(bool account) {
    if (!x.Started()) return x.Error();
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + scratch.file("ca") +
               "' >/dev/null 2>&1");
    if (ReadFileBytes(scratch.file("ca/ca.pem")).empty()) return "the test authority could not be made";
    std::vector<std::string> args = {"--port",     "0",
                                     "--no-live",  "--max-seconds",
                                     "600",        "--tls-cert",
                                     scratch.file("ca/server.pem"), "--tls-key",
                                     scratch.file("ca/server.key"), "--log",
                                     scratch.file("service.log")};
    if (account) {
      WriteFileBytes(scratch.file("password"), std::string(kPassword) + "\n");
      chmod(scratch.file("password").c_str(), 0600);
      args.insert(args.end(), {"--account", kUser, "--password-file", scratch.file("password")});
    }
    service = std::make_unique<PeerProcess>("tv_service.py", args);
    const std::string line = service->ReadLineAfterProgress();
    if (line.rfind("PORT ", 0) != 0) return "the test TV service did not start: " + line;
    port = line.substr(5);
    return "";
  }
  std::string Tools() {
    for (const char* tool : {"xdotool", "curl"})
      if (RunCommand(std::string("command -v ") + tool).empty())
        return std::string(tool) + " is not installed (scripts/deps.sh test)";
    return "";
  }
  std::string StartSecretService() { return secrets.Start(scratch.file("keyring")); }
  // The program's environment beyond ProgramRun's own: its bus (none: an address where
  // nothing listens) and a temporary folder of its own.
  std::vector<std::string> ProgramEnv(ProgramRun& run) {
    RunCommand("mkdir -p '" + run.Temp() + "/tmp'");
    return {"DBUS_SESSION_BUS_ADDRESS=" +
                (secrets.Address().empty() ? "unix:path=" + scratch.file("no-bus") : secrets.Address()),
            "TMPDIR=" + run.Temp() + "/tmp"};
  }
  bool Start(ProgramRun& run) {
    return run.Spawn({BuildTreePath("Apps/VelmoraTV"), "--service", "https://127.0.0.1:" + port, "--ca-file",
                      scratch.file("ca/ca.pem")},
                     x.Display(), ProgramEnv(run));
  }
  // A counter of the service ("/tv/playlist.xml", "login_ok", ...); 0 when unknown.
  int Count(const std::string& name) {
    const std::string json = RunCommand("curl -s --max-time 10 --cacert '" + scratch.file("ca/ca.pem") +
                                        "' https://127.0.0.1:" + port + "/_stats");
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9]+)")) ? std::stoi(m[1]) : 0;
  }
  bool WaitForCount(const std::string& name, int atLeast, int timeoutMs = kHangBoundMs) {
    return WaitFor([&] { return Count(name) >= atLeast; }, timeoutMs, 200);
  }
  // The program's main window (520 wide or more) and its login sheet (440 x 240) share
  // their title; tells them apart by size.
  Window FindSized(XClient& client, bool sheet, int timeoutMs) { return client.FindProgramWindow(sheet, timeoutMs); }
  void Xdotool(const std::string& args) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool " + args + " 2>&1");
  }
  // Types the account into the sheet and confirms it.
  void LogIn(Window sheet) {
    const std::string w = std::to_string(sheet);
    Xdotool("windowfocus --sync " + w);
    Xdotool("type --delay 20 '" + std::string(kUser) + "'");
    Xdotool("key Tab");
    Xdotool("type --delay 20 '" + std::string(kPassword) + "'");
    Xdotool("key Return");
  }
  // Closes the main window and waits for a clean end. A login sheet that is up (modal:
  // the main window hears nothing meanwhile) is cancelled first, and the close sent
  // again while the window stays (a close that came while a sheet held the program).
  // Each step waits for its event: the window going, then the process ending (after
  // the sanitizers' exit checks, long on a loaded machine).
  void Quit(ProgramRun& run) {
    XClient client(x.Display());
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (const Window sheet = FindSized(client, true, 0)) {
        Xdotool("windowfocus --sync " + std::to_string(sheet));
        Xdotool("key Escape");
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (client.Viewable(sheet) && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      const Window main = FindSized(client, false, 120000);
      if (!main) break;  // gone: the process ends below
      client.Close(main);
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (client.Viewable(main) && !FindSized(client, true, 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!client.Viewable(main)) break;
    }
    const int status = run.Wait(180000);
    EXPECT_EQ(status, 0) << "the program did not end cleanly: " << run.Stderr();
  }
  // The files under the folder holding text, one a line ("" when none).
  static std::string FilesHolding(const std::string& folder, const std::string& text) {
    return Trim(RunCommand("grep -rlF -- '" + text + "' '" + folder + "' 2>/dev/null"));
  }
  // Forgets the service's documents the program keeps: its cache folder and the module
  // records of its settings. The next start then asks the service for the list as it starts.
  static void ForgetServiceDocuments(ProgramRun& run) {
    RunCommand("rm -rf '" + run.Temp() + "/cache'");
    ForgetStoredModuleRecords(run.ConfigFolder() + "/settings.xml");
  }
  void StorePage(ProgramRun& run, const std::string& page) {
    const std::string path = run.ConfigFolder() + "/settings.xml";
    WriteSettings(path, std::regex_replace(ReadSettings(path), kSavedPage,
                                           "name=\"currentPageSaved\" type=\"string\" value=\"" + page + "\""));
  }
  // One run that ends on the main window's close before the list page fetched anything:
  // the settings file exists afterwards.
  void FirstRun(ProgramRun& run) {
    ASSERT_TRUE(Start(run));
    XClient client(x.Display());
    ASSERT_NE(FindSized(client, false, 180000), 0u) << run.Stderr();
    Quit(run);
  }

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  std::unique_ptr<PeerProcess> service;
  std::string port;
  SecretService secrets;
};

TEST_F(ProgramServiceTest, TheListPageComesBackAfterARestartAndFetchesTheServicesList) {
  VELMORA_REQUIRE_MACHINE(StartService(false));
  ProgramRun run;
  FirstRun(run);
  if (HasFatalFailure()) return;
  const std::string path = run.ConfigFolder() + "/settings.xml";
  EXPECT_EQ(SavedPage(ReadSettings(path)), "main");
  // Quit on the list page: the start is on the list page, which asks the service for
  // its list (after the window, which may take as long as the program's start does
  // below); the restart is on the list page again (the list may come from the cache).
  StorePage(run, "list");
  ASSERT_TRUE(Start(run));
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", 1, 180000)) << run.Stderr();
  Quit(run);
  EXPECT_EQ(SavedPage(ReadSettings(path)), "list");
  ASSERT_TRUE(Start(run));
  {
    XClient client(x.Display());
    ASSERT_NE(FindSized(client, false, 180000), 0u) << run.Stderr();
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Quit(run);
  EXPECT_EQ(SavedPage(ReadSettings(path)), "list");
  EXPECT_EQ(Count("login_ok") + Count("login_failed"), 0);
}

TEST_F(ProgramServiceTest, WithASecretServiceTheSessionIsKeptThereOnly) {
  VELMORA_REQUIRE_MACHINE(StartService(true));
  VELMORA_REQUIRE_MACHINE(StartSecretService());
  VELMORA_REQUIRE_MACHINE(Tools());
  ProgramRun run;
  FirstRun(run);
  if (HasFatalFailure()) return;
  StorePage(run, "list");
  ASSERT_TRUE(Start(run));
  {
    XClient client(x.Display());
    const Window sheet = FindSized(client, true, 180000);
    ASSERT_NE(sheet, 0u) << "no login sheet: " << run.Stderr();
    LogIn(sheet);
  }
  ASSERT_TRUE(WaitForCount("login_ok", 1)) << run.Stderr();
  // The session lands in the keyring under the service's host and port.
  std::string session;
  WaitFor([&] { return !(session = secrets.Lookup("domain '127.0.0.1:" + port + "'")).empty(); }, kHangBoundMs, 100);
  EXPECT_GE(session.size(), 16u);
  Quit(run);
  // Neither the password nor the session anywhere the program writes.
  for (const std::string& secret : {std::string(kPassword), session}) {
    if (secret.empty()) continue;
    EXPECT_EQ(FilesHolding(run.Temp(), secret), "") << "holding a secret";
  }
  // The next start plays without asking: the list comes with the stored session. The
  // kept documents go first, so the list is asked for again and nothing but the keyring
  // can have kept the session.
  ForgetServiceDocuments(run);
  EXPECT_EQ(SavedPage(ReadSettings(run.ConfigFolder() + "/settings.xml")), "list");
  const int lists = Count("/tv/playlist.xml");
  ASSERT_TRUE(Start(run));
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", lists + 1, 180000))
      << ReadFileBytes(scratch.file("service.log")) << run.Stderr();
  {
    XClient client(x.Display());
    EXPECT_EQ(FindSized(client, true, 8000), 0u) << "the sheet asked again";
  }
  Quit(run);
  EXPECT_EQ(Count("login_ok"), 1);
  // The restart's list request carried the session (the service logs that a cookie came).
  const std::string log = ReadFileBytes(scratch.file("service.log"));
  const size_t last = log.rfind("/tv/playlist.xml");
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(log.substr(last, log.find('\n', last) - last).find("cookie=***"), std::string::npos) << log;
  if (!session.empty()) {
    EXPECT_EQ(FilesHolding(run.Temp(), session), "");
  }
}

TEST_F(ProgramServiceTest, WithoutASecretServiceTheNextStartAsksAgain) {
  VELMORA_REQUIRE_MACHINE(StartService(true));
  VELMORA_REQUIRE_MACHINE(Tools());
  ProgramRun run;
  FirstRun(run);
  if (HasFatalFailure()) return;
  StorePage(run, "list");
  ASSERT_TRUE(Start(run));
  {
    XClient client(x.Display());
    const Window sheet = FindSized(client, true, 180000);
    ASSERT_NE(sheet, 0u) << "no login sheet: " << run.Stderr();
    LogIn(sheet);
  }
  ASSERT_TRUE(WaitForCount("login_ok", 1)) << run.Stderr();
  Quit(run);
  EXPECT_EQ(FilesHolding(run.Temp(), kPassword), "") << "holding the password";
  ForgetServiceDocuments(run);
  ASSERT_TRUE(Start(run));
  {
    XClient client(x.Display());
    EXPECT_NE(FindSized(client, true, 180000), 0u) << "the sheet did not ask again: " << run.Stderr();
  }
  Quit(run);
}

}  // namespace
}  // namespace velmora::test
