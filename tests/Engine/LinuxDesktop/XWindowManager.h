// A window manager (openbox, with its packaged defaults) on a test's private X server,
// for what only a window manager does: minimising and activating windows, decorating
// titled ones, honouring full-screen requests. Started on construction and ready once it
// has announced itself on the root window (_NET_SUPPORTING_WM_CHECK) and shown a probe
// window: a window mapped while it is still starting may never be shown (its request
// is lost), and SDL waits for that map for ever. Stopped when the object goes.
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
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::test {

class XWindowManager {
 public:
  static constexpr const char* kProgram = "/usr/bin/openbox";

  // configFile: an openbox rc.xml in place of the packaged one (what it leaves out keeps
  // openbox's defaults).
  explicit XWindowManager(const std::string& display, const std::string& configFile = "") {
    if (access(kProgram, X_OK) != 0) {
      m_error = "openbox is missing (scripts/deps.sh test installs it)";
      return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    std::vector<std::string> args = {kProgram, "--sm-disable"};
    if (!configFile.empty()) args.insert(args.end(), {"--config-file", configFile});
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its messages, kept for a failure's report.
    char log[] = "/tmp/velmora-openbox-XXXXXX";
    const int fd = mkstemp(log);
    if (fd >= 0) {
      close(fd);
      m_log = log;
    }
    posix_spawn_file_actions_addopen(&actions, 1, m_log.empty() ? "/dev/null" : m_log.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&m_pid, kProgram, &actions, nullptr, argv.data(), envp.data()) != 0) {
      m_pid = -1;
      m_error = "openbox cannot be started";
    }
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid > 0 && !WaitUntilManaging(display, 120000)) {
      std::ifstream in(m_log);
      m_error = "openbox did not take the screen; its messages:\n" +
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  ~XWindowManager() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_log.empty()) unlink(m_log.c_str());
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
    auto wait = [&](const std::function<bool()>& done) {
      while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return true;
    };
    bool managing = wait([&] {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      bool announced = false;
      if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                             &data) == Success &&
          data) {
        announced = count == 1;
        XFree(data);
      }
      return announced;
    });
    if (managing) {
      // Mapped again while it stays unmapped (an unmapped window's map is harmless to repeat).
      const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
      auto mapped = std::chrono::steady_clock::time_point();
      managing = wait([&] {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable) return true;
        if (std::chrono::steady_clock::now() - mapped > std::chrono::seconds(2)) {
          XMapWindow(d, probe);
          XFlush(d);
          mapped = std::chrono::steady_clock::now();
        }
        return false;
      });
      XDestroyWindow(d, probe);
      XSync(d, False);
    }
    XCloseDisplay(d);
    return managing;
  }

  pid_t m_pid = -1;
  std::string m_error;
  std::string m_log;
};

}  // namespace velmora::test
