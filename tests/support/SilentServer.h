// A server that takes connections and never says anything, as a stopped process does (the
// system accepts for it): a client's TLS handshake or request then waits until the client
// gives up or closes. A port of 127.0.0.1 of its own; closed when the object goes.
//
//   SilentServer silent;
//   ASSERT_TRUE(silent.ok());
//   silent.Url("/list.xml", "https");  // https://127.0.0.1:<port>/list.xml
//   const int held = silent.Next(60000);  // the next connection, held (-1: none came)
//   SilentServer::WaitForClose(held, 30000);  // true once the client closed it
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::test {

class SilentServer {
 public:
  SilentServer() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    m_port = ntohs(a.sin_port);
  }
  ~SilentServer() {
    for (int fd : m_held) close(fd);
    if (m_listener >= 0) close(m_listener);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool ok() const { return m_port > 0; }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // The next connection, taken and held open (closed with the server); -1 when none came
  // within timeoutMs.
  int Next(int timeoutMs) {
    pollfd p{m_listener, POLLIN, 0};
    const int fd = poll(&p, 1, timeoutMs) == 1 ? accept(m_listener, nullptr, nullptr) : -1;
    if (fd >= 0) m_held.push_back(fd);
    return fd;
  }
  // Whether the client closed a held connection within timeoutMs (what it sent is read
  // and dropped meanwhile).
  static bool WaitForClose(int fd, int timeoutMs) {
    char bytes[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) == 1 && read(fd, bytes, sizeof bytes) <= 0) return true;
    }
    return false;
  }

 private:
  int m_listener = -1;
  int m_port = 0;
  std::vector<int> m_held;
};

}  // namespace velmora::test
