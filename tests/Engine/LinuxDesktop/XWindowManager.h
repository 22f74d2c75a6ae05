// A window manager (openbox, with its packaged defaults) on a test's private X server,
// for what only a window manager does: minimising and activating windows, decorating
// titled ones, honouring full-screen requests. Started on construction and ready once it
// has announced itself on the root window (_NET_SUPPORTING_WM_CHECK); stopped when the
// object goes.
//
//   XvfbServer x;
//   XWindowManager wm(x.Display());
//   ASSERT_TRUE(wm.Started()) << wm.Error();
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::test {

class XWindowManager {
 public:
  static constexpr const char* kProgram = "/usr/bin/openbox";

  explicit XWindowManager(const std::string& display) {
    if (access(kProgram, X_OK) != 0) {
      m_error = "openbox is missing (scripts/deps.sh test installs it)";
      return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<std::string> args = {kProgram, "--sm-disable"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&m_pid, kProgram, &actions, nullptr, argv.data(), envp.data()) != 0) {
      m_pid = -1;
      m_error = "openbox cannot be started";
    }
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid > 0 && !WaitUntilManaging(display, 20000)) m_error = "openbox did not take the screen";
  }
  ~XWindowManager() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  XWindowManager(const XWindowManager&) = delete;
  XWindowManager& operator=(const XWindowManager&) = delete;

  bool Started() const { return m_pid > 0 && m_error.empty(); }
  const std::string& Error() const { return m_error; }

 private:
  bool WaitUntilManaging(const std::string& display, int timeoutMs) {
    ::Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool managing = false;
    while (!managing && std::chrono::steady_clock::now() < end) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        managing = count == 1;
        XFree(data);
      }
      if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(d);
    return managing;
  }

  pid_t m_pid = -1;
  std::string m_error;
};

}  // namespace velmora::test
