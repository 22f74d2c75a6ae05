// An in-process link between two reliable-UDP endpoints for tests: each endpoint's
// datagrams go to an outbox; the pipe moves them to the other side, dropping,
// duplicating and delaying (so reordering) them from a seed, on a fake clock the
// layers read. Deterministic: the same seed gives the same run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Engine/Networking/Rudp/RudpSample.h"

namespace velmora::test {

// Collects what a layer sends.
class OutboxSender : public IRudpDatagramSender {
 public:
  int SendDatagram(const uint8_t* data, int size, uint32_t, int) override {
    if (busy) return kRudpBusy;
    datagrams.emplace_back(data, data + size);
    return 0;
  }
  std::vector<std::vector<uint8_t>> datagrams;
  bool busy = false;
};

struct FakeRudpClock {
  int64_t now = 1000000000;
  RudpClock Clock() {
    return [this] { return now; };
  }
  void AdvanceMs(int ms) { now += int64_t(ms) * 10000; }
};

// Settings of endpoint `self` (1 or 2) talking to the other over the pipe.
inline SVelmoraRUDPSettings PipeSettings(int self, FakeRudpClock& clock, std::shared_ptr<OutboxSender> sender,
                                         const SVelmoraRUDPConfig& config = SVelmoraRUDPConfig()) {
  SVelmoraRUDPSettings s;
  s.peerAddress = self == 1 ? 0x0200007Fu : 0x0100007Fu;
  s.peerPort = self == 1 ? 2000 : 1000;
  s.sender = std::move(sender);
  s.config = config;
  s.clock = clock.Clock();
  return s;
}
inline uint32_t PipeAddress(int self) { return self == 1 ? 0x0100007Fu : 0x0200007Fu; }
inline int PipePort(int self) { return self == 1 ? 1000 : 2000; }

struct Impairment {
  double loss = 0, duplicate = 0;
  int maxDelay = 0;  // steps; a random delay of 0..maxDelay reorders
  uint32_t seed = 1;
};

// Moves datagrams one way: Take() the sender's outbox, then each Step() hands over
// those that are due, through `deliver`.
class ImpairedLink {
 public:
  explicit ImpairedLink(Impairment im) : m_im(im), m_random(im.seed) {}
  void Take(OutboxSender& from) {
    for (auto& d : from.datagrams) {
      if (Chance(m_im.loss)) {
        ++dropped;
        continue;
      }
      Add(d);
      if (Chance(m_im.duplicate)) Add(d);
    }
    from.datagrams.clear();
  }
  void Step(const std::function<void(const std::vector<uint8_t>&)>& deliver) {
    ++m_step;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> later;
    for (auto& e : m_flight) {
      if (e.first <= m_step)
        deliver(e.second);
      else
        later.push_back(std::move(e));
    }
    m_flight.swap(later);
  }
  bool Empty() const { return m_flight.empty(); }
  int dropped = 0;

 private:
  bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(m_random) < p; }
  void Add(const std::vector<uint8_t>& d) {
    const int delay = m_im.maxDelay > 0 ? int(m_random() % uint32_t(m_im.maxDelay + 1)) : 0;
    m_flight.emplace_back(m_step + 1 + delay, d);
  }
  Impairment m_im;
  std::mt19937 m_random;
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_flight;
  int64_t m_step = 0;
};

}  // namespace velmora::test
