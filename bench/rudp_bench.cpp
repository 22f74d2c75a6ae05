// Reliable-UDP goodput against plain TCP, 8 MB each way of one run:
//   RudpLoopback8MB   the engine's reliable-UDP socket pair on 127.0.0.1 (samples of the
//                     preferred size) against a kernel TCP connection on 127.0.0.1
//   RudpLoss5_8MB     two connections' layers through an in-process link that drops 5 %
//                     and duplicates 2 % of the datagrams (resends included), against
//                     the same TCP transfer
//   RudpRelayLoss10_8MB  the socket pair through tools/testpeers/udp_relay.py dropping
//                     10 % of the datagrams each way, against the same pair through the
//                     relay with no impairment (ratio 4 = a quarter of the clean goodput)
//   RudpRelayReorder20_8MB  the same with 20 % of the datagrams held back up to 5 ms
// Bytes are counted, so bytes per second is the goodput.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraRUDPSocket.h"
#include "Engine/Networking/Rudp/RudpSample.h"
#include "bench/support/BenchServices.h"
#include "tests/support/PeerProcess.h"

namespace {

// 8 << 20 is 8,388,608 bytes. The transfer loops run until this many bytes are counted, and the
// throughput is worked out from the same constant.
constexpr size_t kBytes = size_t(8) << 20;

// Built on the first call and shared after that; the benchmarks call it before their timed loop,
// so the filling is not measured. The fixed start value gives the same bytes in every run. Bits 16
// to 23 are taken because the low bits of such a generator repeat after short periods. The first
// step gives x = 0x41C67EA6, so the first byte is 0xC6.
const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> d = [] {
    std::vector<uint8_t> v(kBytes);
    uint32_t x = 1;
    for (auto& c : v) {
      x = x * 1103515245u + 12345u;
      c = uint8_t(x >> 16);
    }
    return v;
  }();
  return d;
}

// A second thread writes through the client while this one reads from the accepted socket. The
// listener, the connection and the closing are made anew inside the loop, so their time counts
// too.
void BM_RudpLoopback(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    VVelmoraRUDPSocket listener(VelmoraCreate);
    // Port 0 leaves the choice of port open; GetSocketInfo then reads back the one the client has
    // to connect to.
    if (!listener || listener->Listen(UStr(u"127.0.0.1"), 0, 4) != 0) return state.SkipWithError("no listener");
    int port = 0;
    listener->GetSocketInfo(nullptr, &port, nullptr);
    VVelmoraRUDPSocket client(VelmoraCreate);
    client->SetTimeout(3000);
    if (client->Connect(UStr(u"127.0.0.1"), port, kSocketTCP, 0) != 0) return state.SkipWithError("no connection");
    Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> server;
    // Accept is polled: up to 300 tries with 10 ms after a failed one, so about 3 s before the run
    // is given up.
    for (int i = 0; i < 300 && !server; ++i)
      if (listener->Accept(server) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!server) return state.SkipWithError("nothing accepted");
    server->SetTimeout(100);
    const size_t chunk = size_t(client->GetPrefSampleSize());
    std::thread writer([&] {
      size_t sent = 0;
      while (sent < data.size()) {
        int done = 0;
        const int n = int(std::min(chunk, data.size() - sent));
        // A write may take only part of the chunk, so the position moves by what was accepted.
        // After a failed write the same bytes are offered again 200 microseconds later.
        if (client->WriteData(data.data() + sent, n, &done) == 0)
          sent += size_t(done);
        else
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    std::vector<uint8_t> in(65536);
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < data.size() && std::chrono::steady_clock::now() < deadline) {
      int n = 0;
      server->ReadData(in.data(), int(in.size()), &n, nullptr, nullptr);
      // A read that brings nothing leaves n at 0 and the loop goes on to its deadline. A negative
      // count must not reach the cast, where it would wrap to a huge size.
      got += size_t(n > 0 ? n : 0);
    }
    // The writer uses the client and this iteration's locals by reference, so it has to end before
    // the socket is closed and they go out of scope.
    writer.join();
    client->Close();
    listener->Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
// Wall-clock time is used because the default processor time covers the main thread only and would
// miss the writer's work and the waits.
BENCHMARK(BM_RudpLoopback)->Name("RudpLoopback8MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// Kernel TCP over 127.0.0.1: the same bytes in 64 KiB writes.
void TcpTransfer(benchmark::State& state) {
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address has port 0, so the kernel picks one and getsockname writes it back into `a`.
    // This must be done before the writer starts, as it connects to `a`.
    if (bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listening, 1) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(listening);
      return state.SkipWithError("no TCP listener");
    }
    std::thread writer([&] {
      const int c = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        size_t sent = 0;
        while (sent < data.size()) {
          // send may take fewer bytes than offered. MSG_NOSIGNAL turns a connection closed by the
          // reader into an error return instead of a SIGPIPE that would end the process.
          const ssize_t n = send(c, data.data() + sent, std::min<size_t>(65536, data.size() - sent), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += size_t(n);
        }
      }
      // Closing also ends the reader's loop when the writer stopped early: recv then returns 0.
      close(c);
    });
    const int s = accept(listening, nullptr, nullptr);
    std::vector<uint8_t> in(65536);
    size_t got = 0;
    while (s >= 0 && got < data.size()) {
      const ssize_t n = recv(s, in.data(), in.size(), 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    writer.join();
    if (s >= 0) close(s);
    close(listening);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_TcpLoopback(benchmark::State& state) { TcpTransfer(state); }
BENCHMARK(BM_TcpLoopback)->Name("RudpLoopback8MB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

// Stands in for the network: datagrams are copied and kept in order until the link in BM_RudpLoss
// delivers or drops them.
class Outbox : public IRudpDatagramSender {
 public:
  int SendDatagram(const uint8_t* data, int size, uint32_t, int) override {
    datagrams.emplace_back(data, data + size);
    return 0;
  }
  std::vector<std::vector<uint8_t>> datagrams;
};

// Both ends run on this thread with no sockets or sleeps, so the time measured is the layers'
// processing and the link's copying, not waiting.
void BM_RudpLoss(benchmark::State& state) {
  EnsureBenchServices();
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    int64_t now = 1000000000;
    auto o1 = std::make_shared<Outbox>(), o2 = std::make_shared<Outbox>();
    auto settings = [&](uint32_t peer, int port, std::shared_ptr<Outbox> out) {
      SVelmoraRUDPSettings s;
      s.peerAddress = peer;
      s.peerPort = port;
      s.sender = std::move(out);
      // Both layers read the same simulated time by reference. It moves only at the end of a step,
      // so timeouts pass without real delay.
      s.clock = [&now] { return now; };
      return s;
    };
    // The addresses cross over: a's peer is 2:2 and b's is 1:1, and the passes below hand over
    // each datagram with its sender's address.
    CVelmoraRUDPSample a(settings(2, 2, o1)), b(settings(1, 1, o2));
    uint32_t x = 7;
    // Draws r from 0 to 99 per datagram: 0 to 4 is lost, 5 and 6 arrive twice, the rest once. From
    // x = 7 the first draw is 52332 % 100 = 32, one delivery. Resends are drawn again like new
    // datagrams. The receiver queues its own output in the other outbox, so the list being walked
    // does not grow.
    auto pass = [&](Outbox& from, CVelmoraRUDPSample& to, uint32_t address, int port) {
      for (auto& d : from.datagrams) {
        x = x * 1103515245u + 12345u;
        const uint32_t r = (x >> 16) % 100;
        if (r < 5) continue;
        to.IncomingData(d.data(), int(d.size()), address, port, nullptr);
        if (r < 7) to.IncomingData(d.data(), int(d.size()), address, port, nullptr);
      }
      from.datagrams.clear();
    };
    const int chunk = 1358;
    size_t sent = 0, got = 0;
    std::vector<uint8_t> in(static_cast<size_t>(chunk), 0);
    // The step limit ends the loop if the transfer stalls.
    for (int step = 0; step < 10000000 && got < data.size(); ++step) {
      // Writes as many samples as the layer accepts before time moves on. Once everything is
      // handed over, the steps continue until b has read all of it, resends included.
      while (sent < data.size() && a.PollWrite(nullptr) == 0) {
        const int n = int(std::min<size_t>(size_t(chunk), data.size() - sent));
        a.WriteSample(data.data() + sent, n, true);
        sent += size_t(n);
      }
      a.ProcessAcks();
      b.ProcessAcks();
      // Flushing before the passes lets datagrams queued now cross the link in this step. a's go
      // first, so anything b queues on receiving them can return in the second pass.
      a.Flush();
      b.Flush();
      pass(*o1, b, 1, 1);
      pass(*o2, a, 2, 2);
      int size = 0, gap = 0;
      while (b.ReadSample(in.data(), chunk, &size, &gap) == 0) got += size_t(size);
      now += 10000;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_RudpLoss)->Name("RudpLoss5_8MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same TCP transfer under a second name, so that the loss run has a reference with its own
// prefix.
void BM_TcpForLoss(benchmark::State& state) { TcpTransfer(state); }
BENCHMARK(BM_TcpForLoss)->Name("RudpLoss5_8MB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

// A server connection writes the bytes in samples of the preferred size (as the HTTP
// server on this transport does) to a client connected through the relay started with
// `impairment`; the client reads them all.
void RelayTransfer(benchmark::State& state, const std::vector<std::string>& impairment) {
  EnsureBenchServices();
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    VVelmoraRUDPSocket listener(VelmoraCreate);
    if (!listener || listener->Listen(UStr(u"127.0.0.1"), 0, 4) != 0) return state.SkipWithError("no listener");
    int port = 0;
    listener->GetSocketInfo(nullptr, &port, nullptr);
    // The relay forwards to the listener's port. Its fixed seed is the same for each iteration and
    // for clean and impaired runs.
    std::vector<std::string> args = {std::to_string(port), "--seconds", "300", "--seed", "3"};
    args.insert(args.end(), impairment.begin(), impairment.end());
    // Declared before the client and the server socket, so the relay process is still there when
    // they are closed.
    velmora::test::PeerProcess relay("udp_relay.py", args);
    const std::string relayPort = relay.ReadLine(10000);
    if (relayPort.empty()) return state.SkipWithError("the relay did not start");
    VVelmoraRUDPSocket client(VelmoraCreate);
    client->SetTimeout(5000);
    // The client is given the relay's port, not the listener's, so that the traffic passes through
    // the impairment.
    if (client->Connect(UStr(u"127.0.0.1"), std::stoi(relayPort), kSocketTCP, 0) != 0)
      return state.SkipWithError("no connection");
    Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> server;
    for (int i = 0; i < 500 && !server; ++i)
      if (listener->Accept(server) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!server) return state.SkipWithError("nothing accepted");
    // Accept hands out the general socket interface; the preferred sample size is asked through
    // the reliable-UDP one.
    VVelmoraRUDPSocket rudp = VVelmoraRUDPSocket::Query(server.Object());
    const size_t chunk = size_t(rudp->GetPrefSampleSize());
    // Lets the reader end the writer. Without it, a writer whose writes keep failing after the
    // reader gave up would retry for ever and the join would not return.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      size_t sent = 0;
      while (sent < data.size() && !stop) {
        int done = 0;
        const int n = int(std::min(chunk, data.size() - sent));
        if (server->WriteData(data.data() + sent, n, &done) == 0)
          sent += size_t(done);
        else
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // The longer timeout served the connection set-up; a short one brings the loop back to its
    // deadline check when no data comes.
    client->SetTimeout(100);
    std::vector<uint8_t> in(65536);
    size_t got = 0;
    // 240 s stays below the 300 s given to the relay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (got < data.size() && std::chrono::steady_clock::now() < deadline) {
      int n = 0;
      const int r = client->ReadData(in.data(), int(in.size()), &n, nullptr, nullptr);
      got += size_t(n > 0 ? n : 0);
      // Bytes are counted before the result is looked at. A result of -16 only leads to another
      // try; other negative results end the reading.
      if (r < 0 && r != -16) break;
    }
    stop = true;
    writer.join();

    // Marks the run as failed, so that a partial transfer is not reported as goodput for the full
    // size; the sockets are still closed below.
    if (got < data.size()) state.SkipWithError("the transfer did not complete");
    client->Close();
    server->Close();
    listener->Close();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_RelayLoss(benchmark::State& state) { RelayTransfer(state, {"--loss", "0.1"}); }
BENCHMARK(BM_RelayLoss)->Name("RudpRelayLoss10_8MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RelayClean(benchmark::State& state) { RelayTransfer(state, {}); }
BENCHMARK(BM_RelayClean)->Name("RudpRelayLoss10_8MB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RelayReorder(benchmark::State& state) { RelayTransfer(state, {"--reorder", "0.2"}); }
BENCHMARK(BM_RelayReorder)->Name("RudpRelayReorder20_8MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
// The clean relay run again, registered as the reordering run's own reference.
void BM_RelayClean2(benchmark::State& state) { RelayTransfer(state, {}); }
BENCHMARK(BM_RelayClean2)->Name("RudpRelayReorder20_8MB/reference")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
