// Reading a loopback TCP stream: the engine socket's ReadData (poll, FIONREAD, recv per
// call) against the plain poll + recv loop a user would write.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Linux/PosixSocket.h"

namespace {

constexpr size_t kChunk = 1 << 20;  // bytes read per iteration

// A connected loopback pair whose far end is fed without pause by a writer thread.
class CFedConnection {
 public:
  CFedConnection() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener, 1);
    int writer = socket(AF_INET, SOCK_STREAM, 0);
    connect(writer, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    reader_ = accept(listener, nullptr, nullptr);
    close(listener);
    feeder_ = std::thread([writer, this] {
      std::vector<char> block(65536, 'v');
      while (!stop_) {
        if (send(writer, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
      }
      close(writer);
    });
  }
  ~CFedConnection() {
    stop_ = true;
    if (reader_ >= 0) {
      shutdown(reader_, SHUT_RDWR);
      close(reader_);
    }
    feeder_.join();
  }
  // The reading end; the caller may take it over (then -1 stays here).
  int Take() {
    int fd = reader_;
    reader_ = -1;
    return fd;
  }
  int fd() const { return reader_; }

 private:
  int reader_ = -1;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

void BM_SocketRead_Ours(benchmark::State& state) {
  CFedConnection c;
  velmora::CPosixSocket s;
  sockaddr_in peer{};
  s.Adopt(c.Take(), peer);
  std::vector<char> buf(65536);
  for (auto _ : state) {
    size_t got = 0;
    while (got < kChunk) {
      int n = 0;
      if (s.ReadData(buf.data(), static_cast<int>(buf.size()), &n, nullptr, nullptr) != 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(got);
  }
  s.Close();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}
BENCHMARK(BM_SocketRead_Ours)->Name("SocketRead/ours");

void BM_SocketRead_Reference(benchmark::State& state) {
  CFedConnection c;
  std::vector<char> buf(65536);
  for (auto _ : state) {
    size_t got = 0;
    while (got < kChunk) {
      pollfd p = {c.fd(), POLLIN, 0};
      if (poll(&p, 1, -1) <= 0) break;
      ssize_t n = recv(c.fd(), buf.data(), buf.size(), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
}
BENCHMARK(BM_SocketRead_Reference)->Name("SocketRead/reference");

}  // namespace
