// Tests that need something of the machine itself (a name for the loopback address, a
// tool the project's scripts install). Without it such a test cannot check anything:
// under CI (the variable CI set) it fails, elsewhere it is skipped; both say plainly
// what the machine lacks, and every other test runs.
//
//   TEST(Sockets, ConnectByName) { VELMORA_REQUIRE_LOCALHOST(); ... }
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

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
