// A small HTTP/1.1 file server on the engine's reliable-UDP listener, for tests: it
// serves one body at every path (200, or 206 for "Range: bytes=a-" and "bytes=a-b"),
// one request per connection, Content-Length always. A quiet server (Quiet) answers "200"
// without a length and only the body's first bytes, then sends nothing more and holds
// the connection (a stream that stalls). It runs on a thread of its own until destroyed;
// every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraRUDPSocket.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::test {

class RudpHttpServer {
 public:
  struct Quiet {
    size_t after;  // body bytes sent before going quiet
  };
  RudpHttpServer(std::string body, Quiet quiet) : RudpHttpServer(std::move(body)) { m_quietAfter = quiet.after; }
  explicit RudpHttpServer(std::string body) : m_body(std::move(body)), m_listener(VelmoraCreate) {
    if (!m_listener || m_listener->Listen(UStr(u"127.0.0.1"), 0, 16) != 0) return;
    m_listener->GetSocketInfo(nullptr, &m_port, nullptr);
    m_thread = std::thread([this] { Run(); });
  }
  ~RudpHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener) m_listener->Close();
  }
  int port() const { return m_port; }
  bool ok() const { return m_port > 0; }
  int requests() const { return m_requests; }
  std::string Url(const std::string& scheme, const std::string& path = "/file") const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }

 private:
  void Run() {
    std::vector<std::thread> workers;
    while (!m_stop) {
      Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> conn;
      if (m_listener->Accept(conn) == 0 && conn) {
        workers.emplace_back([this, conn] { Serve(conn); });
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    for (auto& w : workers) w.join();
  }
  void Serve(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> conn) {
    conn->SetTimeout(100);
    std::string request;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (request.find("\r\n\r\n") == std::string::npos && !m_stop && std::chrono::steady_clock::now() < deadline) {
      int got = 0;
      const int r = conn->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr);
      if (got > 0) request.append(buffer, size_t(got));
      if (r < 0 && r != -16) return;
    }
    if (request.find("\r\n\r\n") == std::string::npos) return;
    ++m_requests;
    size_t from = 0, to = m_body.size();
    bool partial = false;
    const size_t range = request.find("Range: bytes=");
    if (range != std::string::npos) {
      const size_t a = range + 13;
      from = std::stoull(request.substr(a));
      const size_t dash = request.find('-', a);
      if (dash != std::string::npos && std::isdigit(static_cast<unsigned char>(request[dash + 1])))
        to = std::min<size_t>(m_body.size(), std::stoull(request.substr(dash + 1)) + 1);
      partial = true;
    }
    if (from > to) from = to;
    if (m_quietAfter != std::string::npos) {
      from = 0;
      to = std::min(m_quietAfter, m_body.size());
      partial = false;
    }
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (m_quietAfter == std::string::npos) head += "Content-Length: " + std::to_string(to - from) + "\r\n";
    if (partial)
      head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to == 0 ? 0 : to - 1) + "/" +
              std::to_string(m_body.size()) + "\r\n";
    head += m_quietAfter == std::string::npos ? "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n"
                                              : "Content-Type: application/octet-stream\r\n\r\n";
    const std::string out = head + m_body.substr(from, to - from);
    // One sample per packet, as a sender on this transport writes.
    VVelmoraRUDPSocket rudp = VVelmoraRUDPSocket::Query(conn.Object());
    const size_t chunk = rudp && rudp->GetPrefSampleSize() > 0 ? size_t(rudp->GetPrefSampleSize()) : 1024;
    size_t sent = 0;
    while (sent < out.size() && !m_stop && std::chrono::steady_clock::now() < deadline) {
      const int n = int(std::min<size_t>(chunk, out.size() - sent));
      int done = 0;
      const int r = conn->WriteData(out.data() + sent, n, &done);
      if (r == 0) {
        sent += size_t(done);
      } else if (r == -23) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        return;
      }
    }
    // Keep the connection until the client has taken everything (or goes away).
    while (!m_stop && conn->IsConnected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    conn->Close();
  }

  std::string m_body;
  size_t m_quietAfter = std::string::npos;
  VVelmoraRUDPSocket m_listener;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::thread m_thread;
};

}  // namespace velmora::test
