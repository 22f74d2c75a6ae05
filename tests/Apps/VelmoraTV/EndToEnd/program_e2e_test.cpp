// The TV program end to end, as `./scripts/run.sh` without an argument runs it
// (scripts/demo.sh: the local test TV service over https with a throwaway authority and
// a random password), on a private X server with a private unlocked keyring, operated
// with xdotool keys only: the login typed into the sheet, the session kept in the
// keyring only and used by the next start against the same service; the service sees
// one login and no request storm; deliberate faults end with a message and a clean
// state. Runs in real time: labelled "e2e" (ctest -L e2e).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Apps/VelmoraTV/Linux/SecretService.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora::test {
namespace {

constexpr char kUser[] = "demo@velmora.test";
// The login sheet's size and its password field (the sheet's own layout).
constexpr int kSheetWidth = 440, kSheetHeight = 240;
constexpr int kPasswordX = 150, kPasswordY = 112, kPasswordW = 270, kPasswordH = 28;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

template <class Read>
std::string WaitFor(Read read, const std::regex& pattern, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while (!std::regex_search(got = read(), pattern) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return got;
}

bool SanitizerClean(const std::string& err) {
  return err.find("AddressSanitizer") == std::string::npos && err.find("LeakSanitizer") == std::string::npos &&
         err.find("runtime error") == std::string::npos;
}

class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Started()) << x.Error();
    demo = scratch.file("demo");
  }
  void TearDown() override {
    for (auto& run : runs) Stop(*run);
    if (servicePid > 0) {
      kill(pid_t(servicePid), SIGTERM);
      // The service is the demo script's child; once the script is gone it is no one's.
      for (int i = 0; i < 100 && kill(pid_t(servicePid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The demo script's environment: the demo folder, the keyring's bus (or an address
  // where nothing listens), a temporary folder of the program's own, the sound written
  // to a file.
  std::vector<std::string> Env(ProgramRun& run, bool keyring) {
    RunCommand("mkdir -p '" + run.Temp() + "/tmp'");
    return {"DEMO_DIR=" + demo,
            "DEMO_SERVICE_SECONDS=900",
            "DBUS_SESSION_BUS_ADDRESS=" + (keyring ? secrets.Address() : "unix:path=" + scratch.file("no-bus")),
            "TMPDIR=" + run.Temp() + "/tmp",
            "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + run.Temp() + "/audio.raw"};
  }
  // The first start: the script starts the service, keeps it for the next start and
  // prints the password; false when it did not come that far.
  bool StartWithService(ProgramRun& run, bool keyring, const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = Env(run, keyring);
    env.push_back("DEMO_KEEP_SERVICE=1");
    env.insert(env.end(), more.begin(), more.end());
    if (!run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(), env)) return false;
    const std::string out = WaitFor([&] { return run.Stdout(); }, std::regex("SERVICE [0-9]+ [0-9]+\n"), 120000);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Log in as demo@velmora\\.test with the password: (\\S+)\n"))) return false;
    password = m[1];
    if (!std::regex_search(out, m, std::regex("SERVICE ([0-9]+) ([0-9]+)\n"))) return false;
    servicePid = std::stol(m[1]);
    port = m[2];
    return true;
  }
  // A later start against the service the first one left running.
  bool StartAgain(ProgramRun& run, bool keyring) {
    std::vector<std::string> env = Env(run, keyring);
    env.push_back("DEMO_SERVICE_PORT=" + port);
    return run.Spawn({SourceTreePath("scripts/demo.sh"), BuildTreePath("")}, x.Display(), env);
  }
  // A run of the program, ended at the latest when the test ends.
  ProgramRun& NewRun() { return *runs.emplace_back(std::make_unique<ProgramRun>()); }
  // Ends the script and the program it runs, when they are still there.
  static void Stop(ProgramRun& run) {
    if (run.Pid() > 0) RunCommand("pkill -KILL -P " + std::to_string(run.Pid()) + " 2>/dev/null");
  }

  // A counter of the service ("/tv/playlist.xml", "login_ok", ...); 0 when unknown.
  std::string Stats() {
    return RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' https://127.0.0.1:" + port + "/_stats");
  }
  int Count(const std::string& name) {
    const std::string json = Stats();
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"" + name + "\": ([0-9]+)")) ? std::stoi(m[1]) : 0;
  }
  bool WaitForCount(const std::string& name, int atLeast, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Count(name) < atLeast) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  }
  void Control(const std::string& query) {
    RunCommand("curl -s --max-time 10 --cacert '" + demo + "/ca/ca.pem' 'https://127.0.0.1:" + port + "/_control?" +
               query + "'");
  }
  // The service's log without the test's own questions to it.
  std::string ServiceLog() {
    return std::regex_replace(ReadFileBytes(demo + "/service.log"), std::regex("[^\n]* /_(stats|control)[^\n]*\n"),
                              "");
  }
  std::string ProgramLog() { return ReadFileBytes(demo + "/state/VelmoraTV/VelmoraAXLogFile.txt"); }
  // The program log's lines matching the pattern, for failure messages.
  std::string LogLines(const std::string& pattern) {
    return RunCommand("grep -aE '" + pattern + "' '" + demo + "/state/VelmoraTV/VelmoraAXLogFile.txt'");
  }

  // The program's top-level windows share their title; the login sheet is told apart by
  // its size.
  Window FindSized(bool sheet, int timeoutMs) {
    XClient client(x.Display());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      Window found = 0;
      if (XQueryTree(client.Get(), DefaultRootWindow(client.Get()), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
          XWindowAttributes a{};
          char* name = nullptr;
          bool named = false;
          if (XFetchName(client.Get(), children[i], &name) && name) {
            // The main page adds the current channel's name: "Velmora TV - <name>".
            named = std::string(name).rfind("Velmora TV", 0) == 0;
            XFree(name);
          }
          if (named && XGetWindowAttributes(client.Get(), children[i], &a) && a.map_state == IsViewable &&
              (a.width == kSheetWidth && a.height == kSheetHeight) == sheet)
            found = children[i];
        }
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
  }
  // A message box by its title (SDL gives its boxes UTF-8 names, which XFetchName and
  // xdotool do not read); 0 when none shows within timeoutMs.
  Window FindBox(const std::string& title, int timeoutMs) {
    XClient client(x.Display());
    Display* d = client.Get();
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      Window found = 0;
      if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
          XTextProperty text{};
          if (XGetTextProperty(d, children[i], &text, netName) && text.value) {
            if (std::string(reinterpret_cast<char*>(text.value), text.nitems) == title && client.Viewable(children[i]))
              found = children[i];
            XFree(text.value);
          }
        }
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
  }
  void Key(Window w, const std::string& keys) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(w) + " key " +
               keys + " 2>&1");
  }
  void Type(Window w, const std::string& text) {
    RunCommand("DISPLAY=" + x.Display() + " timeout 20 xdotool windowfocus --sync " + std::to_string(w) +
               " type --delay 20 '" + text + "' 2>&1");
  }
  // The sheet shows its light ground.
  bool SheetPainted(Window sheet) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, 4, 4, 1, 1);
    return p.size() == 3 && p[0] > 0xC0 && p[1] > 0xC0 && p[2] > 0xC0;
  }
  // Dark pixels of the sheet's password field (its ground is white).
  int PasswordInk(Window sheet) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, kPasswordX + 4, kPasswordY + 4, kPasswordW - 8, kPasswordH - 8);
    int ink = 0;
    for (size_t i = 0; i + 2 < p.size(); i += 3) ink += p[i] + p[i + 1] + p[i + 2] < 3 * 128;
    return ink;
  }
  // The marks in the password field's middle row: runs of dark pixels, one a bullet.
  int PasswordMarks(Window sheet) {
    const std::vector<uint8_t> p = x.Screenshot(sheet, kPasswordX + 4, kPasswordY + kPasswordH / 2, kPasswordW - 8, 1);
    int marks = 0;
    bool inMark = false;
    for (size_t i = 0; i + 2 < p.size(); i += 3) {
      const bool dark = p[i] + p[i + 1] + p[i + 2] < 3 * 128;
      marks += dark && !inMark;
      inMark = dark;
    }
    return marks;
  }
  // Logs in through the sheet with the demo's account (or the password given).
  void LogIn(Window sheet, const std::string& pw) {
    Type(sheet, kUser);
    Key(sheet, "Tab");
    Type(sheet, pw);
  }
  // Closes the program with the keyboard (the host's quit key) and answers how long it
  // took to end, -1 when it did not end within 10 s.
  int QuitByKey(ProgramRun& run, Window main) {
    Key(main, "super+q");
    int elapsed = -1;
    if (run.Wait(10000, &elapsed) < 0) return -1;
    return elapsed;
  }
  // Files under the folder holding the text, one a line ("" when none); the script's
  // own output, which prints the demo's password for the user, aside.
  static std::string FilesHolding(const std::string& folder, const std::string& text) {
    return Trim(RunCommand("grep -rlF --exclude=stdout.txt -- '" + text + "' '" + folder + "' 2>/dev/null"));
  }

  XvfbServer x{"1280x1024x24"};
  ScratchDir scratch;
  SecretService secrets;
  std::vector<std::unique_ptr<ProgramRun>> runs;
  std::string demo, password, port;
  long servicePid = 0;
};

TEST_F(ProgramEndToEnd, LogsInKeepsTheSessionInTheKeyringAndComesBackWithoutAsking) {
  VELMORA_REQUIRE_MACHINE(secrets.Start(scratch.file("keyring")));
  ProgramRun& first = NewRun();
  ASSERT_TRUE(StartWithService(first, true)) << first.Stdout() << first.Stderr();

  // The playlist wants a login: the sheet comes up with both fields empty.
  const Window sheet = FindSized(true, 120000);
  ASSERT_NE(sheet, 0u) << "no login sheet: " << first.Stderr();
  EXPECT_GE(Count("/tv/playlist.xml"), 1);
  EXPECT_EQ(Count("/login"), 0);
  for (int i = 0; i < 100 && !SheetPainted(sheet); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(PasswordInk(sheet), 0) << "the password field is not empty";

  // Typed, the password shows as one bullet a character.
  LogIn(sheet, password);
  int marks = 0;
  for (int i = 0; i < 50 && (marks = PasswordMarks(sheet)) != int(password.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(marks, int(password.size())) << "not one bullet per character";
  Key(sheet, "Return");
  ASSERT_TRUE(WaitForCount("login_ok", 1, 30000)) << ServiceLog() << first.Stderr();
  // One login over TLS (its password redacted in the service's log), then the playlist
  // with the session cookie.
  ASSERT_TRUE(WaitForCount("/tv/playlist.xml", 2, 30000)) << ServiceLog();
  {
    const std::string log = ServiceLog();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("https GET /login\\?[^\n]*pswd=\\*\\*\\*[^\n]* 200\n"))) << log;
    const std::string after = m.suffix();
    EXPECT_TRUE(std::regex_search(after, std::regex("^[0-9]+ https (GET|POST) /tv/playlist\\.xml[^\n]* 200 cookie=\\*\\*\\*\n")))
        << log;
  }
  const Window main = FindSized(false, 10000);
  ASSERT_NE(main, 0u);
  EXPECT_EQ(FindSized(true, 0), 0u) << "the sheet stayed";

  // The session is in the keyring under the service's host and port.
  std::string session;
  for (int i = 0; i < 100 && session.empty(); ++i) {
    session = secrets.Lookup("domain '127.0.0.1:" + port + "'");
    if (session.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(session.size(), 16u);

  // The quit key ends the program within a second.
  const int quitMs = QuitByKey(first, main);
  EXPECT_GE(quitMs, 0) << "the program did not end";
  EXPECT_LE(quitMs, 1000);
  std::printf("quit key to the end of the program: %d ms\n", quitMs);

  // The second start opens on the stored page and plays the playlist with the stored
  // session: no sheet, no second login.
  const int lists = Count("/tv/playlist.xml");
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, true));
  EXPECT_TRUE(WaitForCount("/tv/playlist.xml", lists + 1, 120000)) << ServiceLog() << second.Stderr();
  const Window main2 = FindSized(false, 60000);
  ASSERT_NE(main2, 0u) << second.Stderr();
  EXPECT_EQ(FindSized(true, 5000), 0u) << "the sheet asked again";
  EXPECT_EQ(Count("/login"), 1);
  {
    const std::string log = ServiceLog();
    const size_t last = log.rfind("/tv/playlist.xml");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(log.substr(last, log.find('\n', last) - last).find("cookie=***"), std::string::npos) << log;
  }
  EXPECT_GE(QuitByKey(second, main2), 0) << "the program did not end";

  // Neither the password nor the session in the settings, the log, the demo's folders
  // (password file aside), the program's temporary folders or the build folder; the
  // log holds no request query.
  for (const std::string& secret : {password, session}) {
    if (secret.empty()) continue;
    std::string holding = FilesHolding(demo + "/config", secret) + FilesHolding(demo + "/state", secret) +
                          FilesHolding(demo + "/cache", secret) + FilesHolding(demo + "/data", secret) +
                          FilesHolding(first.Temp(), secret) + FilesHolding(second.Temp(), secret) +
                          FilesHolding(BuildTreePath("Apps"), secret) + FilesHolding(BuildTreePath("share"), secret);
    EXPECT_EQ(holding, "") << "holding a secret";
  }
  EXPECT_EQ(ProgramLog().find("pswd="), std::string::npos);
  EXPECT_EQ(ProgramLog().find("/login?"), std::string::npos);
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(SanitizerClean(run->Stderr())) << run->Stderr();
}

TEST_F(ProgramEndToEnd, AWrongPasswordAsksAgainAndAForeignLoginHostIsRefused) {
  ProgramRun& first = NewRun();
  ASSERT_TRUE(StartWithService(first, false)) << first.Stdout() << first.Stderr();
  // The service answers the login with -7 (a wrong password): the sheet asks again.
  Control("login_reply=code:-7");
  const Window sheet = FindSized(true, 120000);
  ASSERT_NE(sheet, 0u) << "no login sheet: " << first.Stderr();
  LogIn(sheet, password);
  Key(sheet, "Return");
  ASSERT_TRUE(WaitForCount("/login", 1, 30000)) << ServiceLog();
  // The reason in a box first (its title and text untranslated without a translation
  // table), then the sheet again.
  {
    const Window box = FindBox("Error", 30000);
    ASSERT_NE(box, 0u) << LogLines("ogin|Message|Dialog");
    EXPECT_NE(ProgramLog().find("Message box: Error: BadPassword"), std::string::npos) << LogLines("Message");
    Key(box, "Return");
  }
  Window again = 0;
  for (int i = 0; i < 100 && !again; ++i) {
    again = FindSized(true, 100);
    if (again && PasswordInk(again) != 0) again = 0;  // the old sheet, not yet gone
  }
  EXPECT_NE(again, 0u) << "no sheet after the refused login: " << LogLines("ogin|Message|Dialog");
  EXPECT_EQ(Count("login_ok"), 0);
  EXPECT_EQ(Count("/login"), 1) << "the refused login was not tried again by itself";
  if (again) Key(again, "Escape");
  const Window main = FindSized(false, 10000);
  ASSERT_NE(main, 0u);
  EXPECT_GE(QuitByKey(first, main), 0) << "the program did not end";

  // A playlist naming a login host other than the service's: no login, no sheet, a
  // line in the log naming the host.
  Control("login_reply=normal&login_path=foreign");
  const int lists = Count("/tv/playlist.xml");
  ProgramRun& second = NewRun();
  ASSERT_TRUE(StartAgain(second, false));
  ASSERT_TRUE(WaitForCount("/tv/playlist.xml", lists + 1, 120000)) << ServiceLog() << second.Stderr();
  const Window main2 = FindSized(false, 60000);
  ASSERT_NE(main2, 0u) << second.Stderr();
  EXPECT_EQ(FindSized(true, 5000), 0u) << "a sheet for a foreign login host";
  EXPECT_EQ(Count("/login"), 1);
  EXPECT_NE(ProgramLog().find("Login address refused, host: "), std::string::npos) << LogLines("ogin|Message|laylist");
  EXPECT_GE(QuitByKey(second, main2), 0) << "the program did not end";
  for (ProgramRun* run : {&first, &second}) EXPECT_TRUE(SanitizerClean(run->Stderr())) << run->Stderr();
}

// A damaged skin archive: the loader's first message in a box (and in the log), no
// page, and the program still ends cleanly by its quit key. No service is needed.
TEST_F(ProgramEndToEnd, ADamagedSkinShowsTheLoadersFirstMessageAndEndsCleanly) {
  struct Case {
    const char* what;
    const char* damage;  // Python on the archive's members (name -> bytes), before writing it again
    const char* message;
  } cases[] = {
      {"broken XML", "m['skin.xml'] = m['skin.xml'][:len(m['skin.xml']) // 2]", "Cannot parse xml"},
      {"a picture name with ..", "m['skin.xml'] = m['skin.xml'].replace(b'image=\"logo.png\"', b'image=\"../logo.png\"')",
       "../logo.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun& run = NewRun();
    const std::string resources = run.Temp() + "/resources";
    RunCommand("mkdir -p '" + resources + "'");
    WriteFileBytes(run.Temp() + "/damage.py",
                   std::string("import zipfile\nsrc = zipfile.ZipFile('") + BuildTreePath("share/velmoratv/skin.zip") +
                       "')\nm = {n: src.read(n) for n in src.namelist()}\n" + c.damage + "\nout = zipfile.ZipFile('" +
                       resources + "/skin.zip', 'w')\nfor n, b in m.items():\n    out.writestr(n, b)\nout.close()\n");
    RunCommand("/usr/bin/python3 '" + run.Temp() + "/damage.py'");
    ASSERT_TRUE(run.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(), {"VELMORA_RESOURCES=" + resources}));
    // The box, titled by the program's "SkinLoadError".
    const Window box = FindBox("SkinLoadError", 60000);
    ASSERT_NE(box, 0u) << run.Stderr();
    const std::string log = ReadFileBytes(run.Temp() + "/state/VelmoraTV/VelmoraAXLogFile.txt");
    const size_t line = log.find("Message box: SkinLoadError: ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(c.message), std::string::npos) << log;
    Key(box, "Return");
    XClient client(x.Display());
    const Window main = client.FindWindow("VelmoraTV", 10000);
    ASSERT_NE(main, 0u);
    EXPECT_GE(QuitByKey(run, main), 0) << "the program did not end: " << run.Stderr();
    EXPECT_TRUE(SanitizerClean(run.Stderr())) << run.Stderr();
  }
}

}  // namespace
}  // namespace velmora::test
