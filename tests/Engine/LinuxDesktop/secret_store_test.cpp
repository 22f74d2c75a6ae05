// The desktop secret store against a private secret service: a session bus of the test's
// own (dbus-daemon) with gnome-keyring's secrets component unlocked in a scratch home,
// and libsecret's secret-tool as the oracle. Without a bus every call fails quietly.
#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "Engine/LinuxDesktop/SecretStoreLinux.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool OnPath(const char* tool) { return !Trim(RunCommand(std::string("command -v ") + tool + " 2>/dev/null")).empty(); }

// Sets or clears an environment variable for the test and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

class SecretStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // libsecret keeps its connection to the service for the process; the next test starts
    // from none.
    secret_service_disconnect();
    if (keyringPid > 0) kill(pid_t(keyringPid), SIGTERM);
    if (busPid > 0) kill(pid_t(busPid), SIGTERM);
  }
  // The private bus and secret service; empty, or what is missing.
  std::string StartSecretService() {
    for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
      if (!OnPath(tool)) return std::string(tool) + " is not installed (scripts/deps.sh test)";
    home = std::make_unique<EnvGuard>("HOME", scratch.path());
    data = std::make_unique<EnvGuard>("XDG_DATA_HOME", scratch.file("data"));
    runtime = std::make_unique<EnvGuard>("XDG_RUNTIME_DIR", scratch.path());
    const std::string out = RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const size_t eol = out.find('\n');
    if (eol == std::string::npos) return "dbus-daemon did not start";
    const std::string address = out.substr(0, eol);
    busPid = std::atol(out.c_str() + eol + 1);
    bus = std::make_unique<EnvGuard>("DBUS_SESSION_BUS_ADDRESS", address);
    keyringPid = std::atol(
        RunCommand("bash -c 'printf keyring-pw | exec gnome-keyring-daemon --foreground --unlock "
                   "--components=secrets >/dev/null 2>&1 & echo $!'")
            .c_str());
    // Ready once the oracle can store and read back (a minute bounds a service that does
    // not come: a loaded machine took it past 20 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      RunCommand("printf probe | secret-tool store --label=probe probe yes 2>/dev/null");
      if (Trim(RunCommand("secret-tool lookup probe yes 2>/dev/null")) == "probe") return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return "the secret service did not come up";
  }
  std::string Oracle(const std::string& domain) {
    return Trim(RunCommand("secret-tool lookup domain '" + domain + "' 2>/dev/null"));
  }

  ScratchDir scratch;
  std::unique_ptr<EnvGuard> home, data, runtime, bus;
  long busPid = 0;
  long keyringPid = 0;
};

TEST_F(SecretStoreTest, StoresLooksUpAndRemovesThroughTheSecretService) {
  VELMORA_REQUIRE_MACHINE(StartSecretService());
  std::shared_ptr<ISecretStore> store = desktop::MakeSecretServiceStore();
  ASSERT_TRUE(store->Store("127.0.0.1:8443", "session-one"));
  EXPECT_EQ(Oracle("127.0.0.1:8443"), "session-one");
  EXPECT_EQ(store->Lookup("127.0.0.1:8443"), "session-one");
  // One item per key: a second store replaces it; other keys are apart.
  ASSERT_TRUE(store->Store("127.0.0.1:8443", "session-two"));
  ASSERT_TRUE(store->Store("tv.example", "other"));
  EXPECT_EQ(Oracle("127.0.0.1:8443"), "session-two");
  EXPECT_EQ(store->Lookup("tv.example"), "other");
  EXPECT_EQ(store->Lookup("127.0.0.1:9443"), std::nullopt);
  // What another client stored under the key is found.
  RunCommand("printf from-tool | secret-tool store --label=x xdg:schema org.velmora.Session domain h:1 2>/dev/null");
  EXPECT_EQ(store->Lookup("h:1"), "from-tool");
  EXPECT_TRUE(store->Remove("127.0.0.1:8443"));
  EXPECT_EQ(Oracle("127.0.0.1:8443"), "");
  EXPECT_EQ(store->Lookup("127.0.0.1:8443"), std::nullopt);
  // Empty keys and secrets, and NULs, are refused.
  EXPECT_FALSE(store->Store("", "x"));
  EXPECT_FALSE(store->Store("k", ""));
  EXPECT_FALSE(store->Store(std::string_view("k\0j", 3), "x"));
  // Nothing reached the keyring files in the clear.
  const std::string grep = RunCommand("grep -rl session-two '" + scratch.path() + "' 2>/dev/null");
  EXPECT_EQ(Trim(grep), "");
}

TEST_F(SecretStoreTest, WithoutABusEveryCallFailsQuietly) {
  EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=") + scratch.file("no-bus"));
  EnvGuard display("DISPLAY", std::nullopt);
  std::shared_ptr<ISecretStore> store = desktop::MakeSecretServiceStore();
  EXPECT_FALSE(store->Store("127.0.0.1:8443", "session"));
  EXPECT_EQ(store->Lookup("127.0.0.1:8443"), std::nullopt);
  EXPECT_FALSE(store->Remove("127.0.0.1:8443"));
}

}  // namespace
}  // namespace velmora::test
