// A private session bus with gnome-keyring's secrets component, unlocked, for tests of
// the program's session store: what dbus-run-session with an unlocked keyring gives a
// desktop session. Stopped when the object goes.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/CommandOutput.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {

class SecretService {
 public:
  SecretService() = default;
  ~SecretService() {
    if (m_keyringPid > 0) kill(pid_t(m_keyringPid), SIGTERM);
    if (m_busPid > 0) kill(pid_t(m_busPid), SIGTERM);
  }
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // Starts the bus and the keyring with their files under home; empty when the keyring
  // answers, else what is missing.
  std::string Start(const std::string& home) {
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
      if (RunCommand(std::string("command -v ") + tool).empty())
        return std::string(tool) + " is not installed (scripts/deps.sh test)";
    m_home = home;
    RunCommand("mkdir -p '" + m_home + "/data'");
    // A bus that starts no services on demand: a session bus would start the system's
    // keyring (with the user's own, locked keyrings, and its unlock prompt grabbing the
    // keyboard) for a request that comes before ours has taken its name.
    WriteFile(m_home + "/bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string out = RunCommand("dbus-daemon --config-file='" + m_home +
                                       "/bus.conf' --fork --print-address=1 --print-pid=1 2>/dev/null");
    const size_t eol = out.find('\n');
    if (eol == std::string::npos) return "dbus-daemon did not start";
    m_address = out.substr(0, eol);
    m_busPid = std::atol(out.c_str() + eol + 1);
    m_keyringPid = std::atol(RunCommand(Env() +
                                        " bash -c 'printf keyring-pw | exec gnome-keyring-daemon --foreground --unlock "
                                        "--components=secrets >/dev/null 2>&1 & echo $!'")
                                 .c_str());
    // A loaded machine can take a while to start the keyring.
    const bool up = WaitFor(
        [&] {
          RunCommand(Env() + " bash -c 'printf probe | secret-tool store --label=probe probe yes' 2>/dev/null");
          return Lookup("probe yes") == "probe";
        },
        kHangBoundMs, 200);
    return up ? "" : "the secret service did not come up";
  }

  // The bus address for the program's DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return m_address; }

  // "env NAME=value ..." that runs a command in the keyring's session.
  std::string Env() const {
    return "env HOME='" + m_home + "' XDG_DATA_HOME='" + m_home + "/data' XDG_RUNTIME_DIR='" + m_home +
           "' DBUS_SESSION_BUS_ADDRESS='" + m_address + "'";
  }

  // secret-tool lookup with the attribute pairs given ("domain 127.0.0.1:443"), without
  // the line feed; empty when nothing is stored.
  std::string Lookup(const std::string& attributes) const {
    std::string s = RunCommand(Env() + " secret-tool lookup " + attributes + " 2>/dev/null");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

 private:
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  std::string m_home, m_address;
  long m_busPid = 0, m_keyringPid = 0;
};

}  // namespace velmora::test
