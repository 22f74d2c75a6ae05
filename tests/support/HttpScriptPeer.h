// The scripted HTTP server of tools/testpeers/http_script_peer.py (odd replies, echoes,
// ranges, stalls) as a test object: started on two ephemeral ports of 127.0.0.1, stopped
// when the object goes.
//
//   HttpScriptPeer peer;
//   ASSERT_TRUE(peer.ok());
//   peer.Url("/echo");        // http://127.0.0.1:<port>/echo
//   peer.OtherUrl("/echo");   // the same server on its second port: another origin
//   peer.Requests();          // the requests it has answered so far
//   peer.AskedFrom("a.avi");  // where each request for /media/a.avi asked to start
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace velmora::test {

class HttpScriptPeer {
 public:
  // args: the script's options (--bind ADDR, --tls-cert/--tls-key for https, ...); the
  // URLs then use the bound address.
  explicit HttpScriptPeer(const std::vector<std::string>& args = {}) : process_("http_script_peer.py", args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--bind") host_ = args[i + 1];
    const std::string line = process_.ReadLine();
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      port_ = std::atoi(line.c_str());
      other_ = std::atoi(line.c_str() + blank + 1);
    }
  }
  bool ok() const { return port_ > 0 && other_ > 0; }
  int port() const { return port_; }
  int other() const { return other_; }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + host_ + ":" + std::to_string(port_) + path;
  }
  std::string OtherUrl(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + host_ + ":" + std::to_string(other_) + path;
  }
  // The requests the server has answered so far on either port (asking is not counted);
  // -1 when it cannot be asked.
  int Requests() const {
    std::string body;
    return Ask("/requests", &body) ? std::atoi(body.c_str()) : -1;
  }
  // The first byte of the range each request for the media file asked for so far, in
  // order (0 for one without a range).
  std::vector<int64_t> AskedFrom(const std::string& name) const {
    std::vector<int64_t> starts;
    std::string body;
    if (!Ask("/asked", &body)) return starts;
    for (size_t at = 0; at < body.size();) {
      size_t end = body.find('\n', at);
      if (end == std::string::npos) end = body.size();
      const std::string line = body.substr(at, end - at);
      if (line.size() > name.size() && line.compare(0, name.size() + 1, name + " ") == 0)
        starts.push_back(std::atoll(line.c_str() + name.size() + 1));
      at = end + 1;
    }
    return starts;
  }

 private:
  // The body of the server's answer to a GET of path; false when it cannot be asked. Plain
  // sockets: no engine object is involved.
  bool Ask(const std::string& path, std::string* body) const {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    timeval wait{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    std::string reply;
    const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: peer\r\n\r\n";
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(s, ask.data(), ask.size(), 0) > 0) {
      // The head and its body (the server keeps the connection open).
      char buf[256];
      for (;;) {
        const size_t head = reply.find("\r\n\r\n"), length = reply.find("Content-Length: ");
        if (head != std::string::npos && length != std::string::npos &&
            reply.size() >= head + 4 + size_t(std::atoi(reply.c_str() + length + 16)))
          break;
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, size_t(n));
      }
    }
    close(s);
    const size_t head = reply.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    *body = reply.substr(head + 4);
    return true;
  }

  PeerProcess process_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  int other_ = 0;
};

}  // namespace velmora::test
