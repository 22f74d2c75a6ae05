// Runs the VelmoraTV program for a test: its own settings, state, data and cache folders
// under a temporary folder, standard error kept in a file, and a bounded wait for its end.
// Also finds its top-level window on an X server and asks it to close the way the close
// button does (WM_DELETE_WINDOW).
#pragma once

#include <X11/Xatom.h>
#include <fcntl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessEnd.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TestData.h"

extern char** environ;

namespace velmora::test {

class ProgramRun {
 public:
  ProgramRun() {
    char pattern[] = "/tmp/velmora-program-XXXXXX";
    if (mkdtemp(pattern)) m_temp = pattern;
  }
  ~ProgramRun() {
    // The whole process group: a script's program and what it started go too.
    if (m_group > 0) kill(-m_group, SIGKILL);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_temp.empty()) std::system(("rm -rf '" + m_temp + "'").c_str());
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The build's folder of the test skin and the translation table.
  static std::string TestResourcesFolder() { return BuildTreePath("share/velmoratv-test"); }
  // The build's folder of the program's own skin and the translation table.
  static std::string ProgramResourcesFolder() { return BuildTreePath("share/velmoratv"); }

  const std::string& Temp() const { return m_temp; }
  // The process started (a script's, when a script starts the program); -1 once it ended.
  pid_t Pid() const { return m_pid; }
  std::string ConfigFolder() const { return m_temp + "/config/VelmoraTV"; }

  // display: the DISPLAY value, empty to run with none.
  bool Start(const std::vector<std::string>& args, const std::string& display) {
    std::vector<std::string> argv = {BuildTreePath("Apps/VelmoraTV")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, display, {});
  }

  // Runs argv (a program or script that starts the program) with the same environment
  // plus extraEnv ("NAME=value"), whose values win over the others.
  bool Spawn(std::vector<std::string> argv, const std::string& display, const std::vector<std::string>& extraEnv) {
    auto overridden = [&](const std::string& v) {
      for (const std::string& x : extraEnv)
        if (v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) return true;
      return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("XDG_", 0) == 0 ||
          v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("SDL_AUDIODRIVER=", 0) == 0 || v.rfind("LSAN_OPTIONS=", 0) == 0)
        continue;
      env.push_back(v);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("SDL_VIDEODRIVER=x11");
    env.push_back("SDL_AUDIODRIVER=dummy");
    // SDL's D-Bus connection (the system's libdbus) keeps a buffer for the process's life;
    // fontconfig keeps part of its configuration past FcFini.
    const std::string suppressions = m_temp + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libfontconfig.so\n";
    env.push_back("LSAN_OPTIONS=suppressions=" + suppressions);
    for (const char* name : {"CONFIG", "STATE", "DATA", "CACHE"})
      env.push_back(std::string("XDG_") + name + "_HOME=" + m_temp + "/" + ToLower(name));
    // The test skin's resources unless the test names others (the program's own skin:
    // VELMORA_RESOURCES=<build>/share/velmoratv).
    if (!std::getenv("VELMORA_RESOURCES")) env.push_back("VELMORA_RESOURCES=" + TestResourcesFolder());
    std::erase_if(env, overridden);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (m_temp + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_temp + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // A process group of its own, which the end of the run stops as a whole. SIGINT and
    // SIGQUIT as a program started from a terminal has them: a test started as a
    // background job of a shell has them ignored, and the program would inherit that
    // (and go on running at a SIGINT the test sends it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    const bool ok = posix_spawn(&m_pid, cargv[0], &actions, &attributes, cargv.data(), cenv.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) m_pid = -1;
    m_group = ok ? m_pid : -1;
    return ok;
  }

  // The exit status, or -1 when the program did not end within timeoutMs or died by a
  // signal: Stderr() then ends with which (and a running program's threads' stacks).
  // Measures the time from the call to the end in *elapsedMs when given.
  // A death of LeakSanitizer's tracer at the program's exit (tests/support/SanitizerReport.h):
  // Wait counts such an end as a clean one.
  bool LeakTracerDied() const { return velmora::test::LeakTracerDied(Stderr()); }

  // Nothing the sanitizers report in what the program wrote: no memory error, undefined
  // behaviour or leak. A death of the leak checker's tracer (above) is no report, as in Wait.
  bool SanitizerClean() const {
    const std::string err = Stderr();
    if (err.find("AddressSanitizer") != std::string::npos || err.find("runtime error") != std::string::npos)
      return false;
    if (err.find("LeakSanitizer") == std::string::npos) return true;
    if (!LeakTracerDied()) return false;
    std::fprintf(stderr, "note: the leak checker's tracer died at the program's exit; its leak check did not run\n");
    return true;
  }

  int Wait(int timeoutMs, int* elapsedMs = nullptr) {
    if (m_pid <= 0) return -1;
    const ProcessEnd end = WaitForEnd(m_pid, timeoutMs);
    if (!end.ended) {
      // What it was doing, beside what it printed (the callers report Stderr()); kept
      // apart, since the program still writes to its own file.
      m_endNote = "\nthe program: " + end.Text();
      return -1;
    }
    m_pid = -1;
    if (elapsedMs) *elapsedMs = end.waitedMs;
    if (LeakTracerDied()) return 0;
    if (end.ExitStatus() < 0) m_endNote = "\nthe program: " + end.Text();
    return end.ExitStatus();
  }

  // The page the settings file names to start on ("currentPageSaved"; the file is UTF-16
  // with a byte-order mark, its names and values here ASCII); empty when none.
  std::string SavedPage() const {
    const std::string bytes = ReadFile(ConfigFolder() + "/settings.xml");
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] ? '?' : bytes[i];
    const std::string key = "name=\"currentPageSaved\" type=\"string\" value=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size();
    return text.substr(begin, text.find('"', begin) - begin);
  }

  std::string Stderr() const { return ReadFile(m_temp + "/stderr.txt") + m_endNote; }
  // The program's log (its state folder is the run's own).
  std::string Log() const { return ReadFile(m_temp + "/state/VelmoraTV/VelmoraAXLogFile.txt"); }
  std::string Stdout() const { return ReadFile(m_temp + "/stdout.txt"); }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  }

 private:
  static std::string ToLower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string m_temp;
  pid_t m_pid = -1;
  pid_t m_group = -1;
  std::string m_endNote;  // how the program ended when a wait gave -1 (a signal, or still running, with its stacks)
};

// Runs xdotool on the display; its exit status, or -1 when it cannot run.
inline int XdoTool(const std::string& display, const std::vector<std::string>& args) {
  if (access("/usr/bin/xdotool", X_OK) != 0) return -1;
  std::string command = "DISPLAY=" + display + " /usr/bin/xdotool";
  for (const std::string& a : args) command += " '" + a + "'";
  return std::system(command.c_str());
}

// The program's settings file is UTF-16 with a byte-order mark; the names and values the
// tests read and write are ASCII.
inline std::string ReadSettingsText(const std::string& path) {
  const std::string bytes = ProgramRun::ReadFile(path);
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] ? '?' : bytes[i];
  return text;
}

inline void WriteSettingsText(const std::string& path, const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Drops the module records from a settings file: the channel list is kept there between
// runs, and a start that finds it shows it at once and asks the service again only at the
// list's refresh, a minute later. Without them the next start asks as it starts. False when
// the file holds no such records.
inline bool ForgetStoredModuleRecords(const std::string& settingsPath) {
  std::string settings = ReadSettingsText(settingsPath);
  const std::string open = "<modulesettings>", close = "</modulesettings>";
  const size_t from = settings.find(open), to = settings.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return false;
  settings.erase(from, to + close.size() - from);
  WriteSettingsText(settingsPath, settings);
  return true;
}

// A connection to an X server for looking at the program's windows.
class XClient {
 public:
  // Errors are ignored: a window can vanish while the tree is walked (a program that
  // fails to start closes its window), and Xlib's default handler would end the test
  // process instead of letting the test report what it saw.
  explicit XClient(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XClient() {
    if (m_display) XCloseDisplay(m_display);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  Display* Get() const { return m_display; }

  // The first viewable window named name (title or class), waiting up to timeoutMs; 0
  // when none.
  Window FindWindow(const std::string& name, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_display) {
      if (Window w = Find(DefaultRootWindow(m_display), name)) return w;
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // The program's main window or its login sheet (440 x 240): top-level windows that
  // share their title ("Velmora TV", followed by the channel's name once the main page
  // shows one); 0 when none shows within timeoutMs.
  Window FindProgramWindow(bool sheet, int timeoutMs) {
    return FindTopLevel(timeoutMs, [&](Window w) {
      XWindowAttributes a{};
      char* name = nullptr;
      bool named = false;
      if (XFetchName(m_display, w, &name) && name) {
        named = std::string(name).rfind("Velmora TV", 0) == 0;
        XFree(name);
      }
      return named && XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable &&
             (a.width == 440 && a.height == 240) == sheet;
    });
  }
  // A message box by its title (SDL gives its boxes UTF-8 names, which XFetchName and
  // xdotool do not read); 0 when none shows within timeoutMs.
  Window FindBox(const std::string& title, int timeoutMs) {
    const Atom netName = m_display ? XInternAtom(m_display, "_NET_WM_NAME", False) : 0;
    return FindTopLevel(timeoutMs, [&](Window w) {
      XTextProperty text{};
      if (!XGetTextProperty(m_display, w, &text, netName) || !text.value) return false;
      const bool match = std::string(reinterpret_cast<char*>(text.value), text.nitems) == title && Viewable(w);
      XFree(text.value);
      return match;
    });
  }
  bool Viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(m_display, w, &a) && a.map_state == IsViewable;
  }
  // Where the window is on the screen (its client area) and its size: x, y, width,
  // height; empty when the server refuses.
  std::vector<int> Geometry(Window w) {
    XWindowAttributes a{};
    if (!m_display || !XGetWindowAttributes(m_display, w, &a)) return {};
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &rx, &ry, &child);
    return {rx, ry, a.width, a.height};
  }
  // What the window manager's close button sends.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, w, False, NoEventMask, &e);
    XFlush(m_display);
  }

 private:
  // A window matches by its title or by its class (the program's title changes once its
  // pages are built).
  Window Find(Window w, const std::string& name) {
    char* n = nullptr;
    bool match = false;
    if (XFetchName(m_display, w, &n) && n) {
      match = name == n;
      XFree(n);
    }
    XClassHint hint{};
    if (!match && XGetClassHint(m_display, w, &hint)) {
      match = hint.res_class && name == hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (match && Viewable(w)) return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = Find(children[i], name);
    if (children) XFree(children);
    return found;
  }
  // The first top-level window that matches, looked for until timeoutMs passed; 0 when none.
  // Under a window manager that frames its windows the program's windows are the frames'
  // children: the manager's list of the windows it manages names them.
  template <class Match>
  Window FindTopLevel(int timeoutMs, Match match) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const Atom clients = m_display ? XInternAtom(m_display, "_NET_CLIENT_LIST", False) : 0;
    do {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      Window found = 0;
      if (m_display && XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
          if (match(children[i])) found = children[i];
        if (children) XFree(children);
      }
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (!found && m_display &&
          XGetWindowProperty(m_display, DefaultRootWindow(m_display), clients, 0, 1024, False, XA_WINDOW, &type,
                             &format, &count, &after, &data) == Success &&
          data) {
        if (format == 32)
          for (unsigned long i = 0; i < count && !found; ++i)
            if (match(reinterpret_cast<Window*>(data)[i])) found = reinterpret_cast<Window*>(data)[i];
        XFree(data);
      }
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
  }
  Display* m_display;
};

}  // namespace velmora::test
