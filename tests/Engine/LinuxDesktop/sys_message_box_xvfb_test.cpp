// The system dialog factory's message box on a private X server (Xvfb): the box is found
// by its title with Xlib and its keys are pressed with xdotool.
//
// The box is shown by a child process (this program again, running only
// MessageBoxChild.ShowsOneBox), so that a box that never closes fails one case instead of
// stalling the run: the child runs in a process group of its own and is killed with
// everything it started when it does not end in time. That group also shows what the box
// leaves behind: nothing once the child has ended, whatever ended it. xdotool's search
// does not find the box by its UTF-8 name, hence the walk of the window tree. A key is
// pressed again while the box stays (on a loaded machine the keyboard focus can come after
// xdotool gave up waiting for it, and its key then reaches no box), and the child's end is
// waited for as long as a sanitized exit can take there. One box is kept as a reviewed
// picture (tests/data/desktop/message_box.png).
#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xatom.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/ISysDialogFactory.h"
#include "Engine/LinuxDesktop/SysDialogFactory.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/HungProcessStacks.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/SourceKit.h"
#include "tests/support/StartedPrograms.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora {
namespace {

constexpr const char* kAnswerVar = "VELMORA_MESSAGE_BOX_ANSWER";

// The name of a top-level window: _NET_WM_NAME (UTF-8) or WM_NAME.
std::string WindowName(::Display* d, Window w) {
  std::string name;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (name.empty()) {
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
      name = plain;
      XFree(plain);
    }
  }
  return name;
}

int IgnoreXErrors(::Display*, XErrorEvent*) { return 0; }

// The top-level window named `title` once it is viewable, within a minute (a sanitized
// child starts slowly on a loaded machine); 0 when none came.
Window FindWindow(const std::string& display, const std::string& title) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  XSetErrorHandler(IgnoreXErrors);
  Window found = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!found && std::chrono::steady_clock::now() < end) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (WindowName(d, children[i]) == title && XGetWindowAttributes(d, children[i], &a) &&
            a.map_state == IsViewable)
          found = children[i];
      }
      if (children) XFree(children);
    }
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(d);
  return found;
}

// Whether the window is still there and mapped.
bool Viewable(const std::string& display, Window w) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XSetErrorHandler(IgnoreXErrors);
  XWindowAttributes a;
  const bool viewable = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  XCloseDisplay(d);
  return viewable;
}

// A child showing one box; killed with its process group when the test is done with it.
class BoxChild {
 public:
  BoxChild(const std::string& display, const std::string& title, const std::string& message, int buttons,
           const std::string& answerFile, const std::string& logFile)
      : m_log(logFile) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> args = {self, "--gtest_filter=MessageBoxChild.ShowsOneBox", "--gtest_brief=1"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("GTEST_", 0) == 0 ||
          v.rfind("LSAN_OPTIONS=", 0) == 0)
        continue;
      env.push_back(v);
    }
    // The box is an SDL window: SDL unloads the window system's libraries it opened when
    // its video stops, and what they kept shows as leaks no name reaches; the child's
    // report is judged here (SanitizerReport.h), its exit status stays its own.
    test::WriteFileBytes(logFile + ".supp", test::kDesktopLeakSuppressions);
    env.push_back("LSAN_OPTIONS=suppressions=" + logFile + ".supp:exitcode=0");
    env.push_back("DISPLAY=" + display);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back(std::string(kAnswerVar) + "=" + answerFile);
    env.push_back("VELMORA_MESSAGE_BOX_TITLE=" + title);
    env.push_back("VELMORA_MESSAGE_BOX_TEXT=" + message);
    env.push_back("VELMORA_MESSAGE_BOX_BUTTONS=" + std::to_string(buttons));
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&m_pid, self.c_str(), &actions, &attr, argv.data(), envp.data()) != 0) m_pid = -1;
    m_group = m_pid;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~BoxChild() {
    if (m_group > 0) kill(-m_group, SIGKILL);
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
  }
  BoxChild(const BoxChild&) = delete;
  BoxChild& operator=(const BoxChild&) = delete;

  bool Started() const { return m_pid > 0; }
  void Signal(int sig) {
    if (m_pid > 0) kill(m_pid, sig);
  }
  // Whether a process of the child's group is still there (its own, or one it started).
  bool GroupAlive() const { return m_group > 0 && kill(-m_group, 0) == 0; }
  // Waits up to seconds for the child to end; empty when it ended with 0 and a clean
  // sanitizer report, else what went wrong (a child still running then is killed with its
  // group, its threads' stacks said first).
  std::string Finished(int seconds) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        std::string why;
        if (!WIFEXITED(status))
          return "it died by signal " + std::to_string(WTERMSIG(status));
        if (WEXITSTATUS(status) != 0) return "it ended with status " + std::to_string(WEXITSTATUS(status));
        if (!test::SanitizerClean(test::ReadFileBytes(m_log), &why)) return "its sanitizer report: " + why;
        return "";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_pid <= 0) return "it was never started";
    return "it did not end within " + std::to_string(seconds) + " s:\n" + test::HungProcessStacks(m_pid);
  }

 private:
  pid_t m_pid = -1;
  pid_t m_group = -1;
  std::string m_log;
};

class MessageBoxOnXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override { x = std::make_unique<test::XvfbServer>(); }
  std::string Problem() {
    if (!x->Started()) return x->Error();
    if (test::RunCommand("command -v xdotool").empty()) return "xdotool is not installed (scripts/deps.sh test)";
    return "";
  }
  // Shows a box in a child, presses `key` on it once it is up; the factory's answer there
  // (-1 when the box never came or the child did not end). `shot` receives the box's
  // picture (RGB) and size when given.
  int ShowAndPress(const std::string& title, const std::string& message, ESysMessageBoxButtons buttons,
                   const std::string& key, std::vector<uint8_t>* shot = nullptr, int* w = nullptr, int* h = nullptr) {
    test::ScratchDir dir;
    const std::string answerFile = dir.file("answer");
    BoxChild child(x->Display(), title, message, int(buttons), answerFile, dir.file("child.log"));
    EXPECT_TRUE(child.Started());
    const Window box = FindWindow(x->Display(), title);
    EXPECT_NE(box, 0u) << "no box named " << title << " appeared:\n" << test::ReadFileBytes(dir.file("child.log"));
    if (!box) return -1;
    // The box's picture once it has drawn itself (more than one colour; at most 10 s):
    // its event loop runs from then on, so the key is not pressed before it can be read.
    std::vector<uint8_t> picture;
    int width = 0, height = 0;
    ::Display* d = XOpenDisplay(x->Display().c_str());
    XWindowAttributes a;
    if (d && XGetWindowAttributes(d, box, &a)) {
      width = a.width;
      height = a.height;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        picture = x->Screenshot(box, 0, 0, a.width, a.height);
      } while (std::chrono::steady_clock::now() < end &&
               std::all_of(picture.begin(), picture.end(), [&](uint8_t v) { return v == picture[0]; }));
    }
    if (d) XCloseDisplay(d);
    if (shot) {
      *shot = picture;
      *w = width;
      *h = height;
    }
    // The key once the box has the keyboard; again while the box stays. On a loaded
    // machine the focus can be late (xdotool's wait for it gives up, and a key pressed
    // then goes to the root window), and the key never reaches the box.
    std::string pressed;
    for (int attempt = 0; attempt < 10 && Viewable(x->Display(), box); ++attempt) {
      pressed += test::RunCommand("DISPLAY=" + x->Display() + " timeout 20 xdotool windowfocus --sync " +
                                  std::to_string(box) + " key --clearmodifiers " + key + " 2>&1");
      test::WaitFor([&] { return !Viewable(x->Display(), box); }, 5000);
    }
    EXPECT_FALSE(Viewable(x->Display(), box)) << "the box stayed after " << key << "; xdotool said: " << pressed;
    // The child's end includes its leak check, seconds under the sanitizers on a loaded
    // machine.
    const std::string ended = child.Finished(120);
    EXPECT_EQ(ended, "") << "the box's process did not end well after " << key << ":\n"
                         << test::ReadFileBytes(dir.file("child.log"));
    const std::string answer = test::ReadFileBytes(answerFile);
    return answer.empty() ? -1 : std::atoi(answer.c_str());
  }

  std::unique_ptr<test::XvfbServer> x;
};

TEST_F(MessageBoxOnXvfbTest, ButtonsPressedWithKeysAnswerTheirResults) {
  VELMORA_REQUIRE_MACHINE(Problem());
  const struct {
    ESysMessageBoxButtons set;
    const char* key;
    int result;
  } rows[] = {
      {eSysMessageBoxYesNo, "Return", eSysMessageBoxResultYes},
      {eSysMessageBoxYesNo, "Escape", eSysMessageBoxResultNo},
      {eSysMessageBoxRetryCancel, "Return", eSysMessageBoxResultRetry},
      {eSysMessageBoxRetryCancel, "Escape", eSysMessageBoxResultCancel},
      {ESysMessageBoxButtons(7), "Return", eSysMessageBoxResultNone},
  };
  int i = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.set) + " " + row.key);
    EXPECT_EQ(ShowAndPress("Question " + std::to_string(i++), "Go on?", row.set, row.key), row.result);
  }
}

TEST_F(MessageBoxOnXvfbTest, AFormatLikeMessageShowsLiterally) {
  VELMORA_REQUIRE_MACHINE(Problem());
  std::vector<uint8_t> shot;
  int w = 0, h = 0;
  EXPECT_EQ(ShowAndPress("Format %d", "%d %s %n", eSysMessageBoxYesNo, "Escape", &shot, &w, &h),
            eSysMessageBoxResultNo);
  ASSERT_FALSE(shot.empty());
  // The picture beside the reviewed one: the same pixels.
  const std::string drawn = ::testing::TempDir() + "message_box.ppm";
  {
    std::ofstream f(drawn, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    f.write(reinterpret_cast<const char*>(shot.data()), std::streamsize(shot.size()));
  }
  const std::string golden = test::SourceTreePath("tests/data/desktop/message_box.png");
  const std::string differ = test::RunCommand("compare -metric AE " + golden + " " + drawn + " null: 2>&1");
  EXPECT_EQ(differ, "0") << "drawn: " << drawn;
}

// SIGTERM and SIGINT end a program whose box is up, the box closing as without a button;
// nothing it started stays. (How long the end takes is noted, not judged: the machine may
// be loaded. A box that ignores the signal never ends.)
TEST_F(MessageBoxOnXvfbTest, TerminationSignalsCloseTheBoxAndLeaveNothingBehind) {
  VELMORA_REQUIRE_MACHINE(Problem());
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    test::ScratchDir dir;
    const std::string title = "Signal " + std::to_string(sig);
    BoxChild child(x->Display(), title, "Wrong user name or password.", int(eSysMessageBoxYesNo), dir.file("answer"),
                   dir.file("child.log"));
    ASSERT_TRUE(child.Started());
    ASSERT_NE(FindWindow(x->Display(), title), 0u) << test::ReadFileBytes(dir.file("child.log"));
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(sig);
    EXPECT_EQ(child.Finished(120), "") << test::ReadFileBytes(dir.file("child.log"));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    RecordProperty("signal_" + std::to_string(sig) + "_end_ms", std::to_string(ms));
    EXPECT_EQ(test::ReadFileBytes(dir.file("answer")), std::to_string(eSysMessageBoxResultNo));
    // The box's own process (SDL forks one) may finish its exit, the leak check's
    // included, a moment after the child.
    EXPECT_TRUE(test::WaitFor([&] { return !child.GroupAlive(); }, 10000)) << "a process of the box outlived it";
  }
}

// The child of ShowAndPress: shows one box on DISPLAY with SDL video running, as in the
// application, and writes the factory's answer to the file it was given.
class MessageBoxChild : public test::RegistryTest {};

TEST_F(MessageBoxChild, ShowsOneBox) {
  const char* answerFile = std::getenv(kAnswerVar);
  if (!answerFile) GTEST_SKIP() << "run by MessageBoxOnXvfbTest";
  // SIGTERM and SIGINT reach SDL's quit handlers, as in the application.
  test::LeaveTerminationSignalsToTheProgram();
  // SDL's window loads the GL drivers to choose its visual and unloads them when video
  // stops: kept loaded, what they keep to the end is reported under their names.
  test::KeepGLDriversLoaded();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  VSysDialogFactory factory(VelmoraCreate);
  ASSERT_TRUE(factory);
  const int answer = factory->ShowMessageBox(test::UText(std::getenv("VELMORA_MESSAGE_BOX_TITLE")).get(),
                                             test::UText(std::getenv("VELMORA_MESSAGE_BOX_TEXT")).get(),
                                             ESysMessageBoxButtons(std::atoi(std::getenv("VELMORA_MESSAGE_BOX_BUTTONS"))),
                                             ESysMessageBoxIcon(0));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_TRUE(test::WriteFileBytes(answerFile, std::to_string(answer)));
}

}  // namespace
}  // namespace velmora
