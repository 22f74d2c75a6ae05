// Tests that need something of the machine itself (a name for the loopback address, a
// tool the project's scripts install). Without it such a test cannot check anything:
// under CI (the variable CI set) it fails, elsewhere it is skipped; both say plainly
// what the machine lacks, and every other test runs.
//
//   TEST(Sockets, ConnectByName) { VELMORA_REQUIRE_LOCALHOST(); ... }
//   TEST(Xttp, DefaultPort) { VELMORA_REQUIRE_PORT(81); ... }   // a privileged port
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/WaitFor.h"

namespace velmora::test {

// Empty when "localhost" resolves to 127.0.0.1 here, else what is missing.
inline std::string LocalhostProblem() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int r = getaddrinfo("localhost", nullptr, &hints, &found);
  if (r != 0)
    return std::string("this machine cannot resolve \"localhost\" (") + gai_strerror(r) +
           "); give it a line \"127.0.0.1 localhost\" in /etc/hosts";
  bool loopback = false;
  for (addrinfo* a = found; a; a = a->ai_next)
    if (reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) loopback = true;
  freeaddrinfo(found);
  return loopback ? std::string()
                  : std::string("\"localhost\" does not resolve to 127.0.0.1 on this machine (see /etc/hosts)");
}

// Where a test that must listen on a privileged port of 127.0.0.1 (below 1024: root, or
// the capability CAP_NET_BIND_SERVICE) can run.
enum class PortPlace {
  kHere,       // this process may bind it: go on
  kRanApart,   // the test ran again in a namespace of its own and passed there
  kFailedApart,  // it ran there and failed (its output is above)
  kNowhere,    // neither: *why says what is missing
};

namespace detail {
constexpr const char* kOwnNetworkVariable = "VELMORA_OWN_NETWORK_NAMESPACE";

inline bool LoopbackUp() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq r{};
  std::strcpy(r.ifr_name, "lo");
  bool ok = ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = short(r.ifr_flags | IFF_UP);
  ok = ok && ioctl(s, SIOCSIFFLAGS, &r) == 0;
  close(s);
  return ok;
}

// Runs argv (its environment plus extra) and answers its exit status, -1 when it could not
// start or did not end within seconds (then it is killed).
inline int RunBounded(std::vector<std::string> argv, const std::string& extra, int seconds) {
  std::vector<std::string> env;
  for (char** e = ::environ; *e; ++e) env.emplace_back(*e);
  env.push_back(extra);
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
  int status = 0;
  if (WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds * 1000, 20))
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}
}  // namespace detail

// Answers kHere when this process may listen on port of 127.0.0.1. Otherwise, when only the
// right to bind it is missing, runs the current test again under "unshare --user
// --map-root-user --net": a user and network namespace of the test's own, where the process
// holds that right over its own loopback interface (brought up first).
inline PortPlace WherePortBinds(int port, std::string* why) {
  if (std::getenv(detail::kOwnNetworkVariable)) {
    if (!detail::LoopbackUp()) {
      *why = "the loopback interface of the test's own network namespace cannot be brought up";
      return PortPlace::kNowhere;
    }
  }
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const int error = errno;
  close(s);
  if (bound) return PortPlace::kHere;
  const std::string portText = "port " + std::to_string(port) + " of 127.0.0.1";
  if (error != EACCES || std::getenv(detail::kOwnNetworkVariable)) {
    *why = portText + " cannot be bound: " + std::strerror(error);
    return PortPlace::kNowhere;
  }
  const char* unshare = "/usr/bin/unshare";
  const std::string flag = std::string(detail::kOwnNetworkVariable) + "=1";
  if (access(unshare, X_OK) != 0 ||
      detail::RunBounded({unshare, "--user", "--map-root-user", "--net", "/bin/true"}, flag,
                         kHangBoundMs / 1000) != 0) {
    *why = portText + " needs root or the capability CAP_NET_BIND_SERVICE, and this machine gives an "
           "ordinary user no namespace of its own to have it in (unshare --user --net fails)";
    return PortPlace::kNowhere;
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (n <= 0 || !test) {
    *why = "the test program cannot be run again";
    return PortPlace::kNowhere;
  }
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const int status = detail::RunBounded(
      {unshare, "--user", "--map-root-user", "--net", std::string(exe, size_t(n)), filter}, flag, 120);
  return status == 0 ? PortPlace::kRanApart : PortPlace::kFailedApart;
}

}  // namespace velmora::test

// Fails (under CI) or skips the current test with the text `problem` when it is not empty.
#define VELMORA_REQUIRE_MACHINE(problem)          \
  do {                                            \
    const std::string velmoraProblem = (problem); \
    if (!velmoraProblem.empty()) {                \
      if (std::getenv("CI")) FAIL() << velmoraProblem; \
      GTEST_SKIP() << velmoraProblem;             \
    }                                             \
  } while (0)

#define VELMORA_REQUIRE_LOCALHOST() VELMORA_REQUIRE_MACHINE(::velmora::test::LocalhostProblem())

// Goes on with the current test where `port` of 127.0.0.1 can be listened on (see
// WherePortBinds); ends it when it ran elsewhere; skips or fails as a machine requirement
// when it can run nowhere.
#define VELMORA_REQUIRE_PORT(port)                                                        \
  do {                                                                                    \
    std::string velmoraWhy;                                                               \
    switch (::velmora::test::WherePortBinds((port), &velmoraWhy)) {                       \
      case ::velmora::test::PortPlace::kHere:                                             \
        break;                                                                            \
      case ::velmora::test::PortPlace::kRanApart:                                         \
        return;                                                                           \
      case ::velmora::test::PortPlace::kFailedApart:                                      \
        FAIL() << "the test failed in a network namespace of its own (its output is above)"; \
      case ::velmora::test::PortPlace::kNowhere:                                          \
        VELMORA_REQUIRE_MACHINE(velmoraWhy);                                              \
    }                                                                                     \
  } while (0)
