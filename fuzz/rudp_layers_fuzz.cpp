// The reliable-UDP receive path over mutated datagrams: the input is cut into datagrams
// (a 2-byte length before each) and fed to a sample layer (packet, frame and sample
// layers together, first byte even: parity groups of 4) as if from its peer; the
// control-packet and acknowledgement readers see every datagram too. Everything a
// datagram claims (sequence numbers, group indices, fragment lengths, ack offsets,
// sample numbers) must be checked against what it holds.
#include <cstdint>
#include <memory>

#include "Engine/Networking/Rudp/RudpSample.h"
#include "fuzz/support/FuzzServices.h"

namespace {
class NullSender : public IRudpDatagramSender {
 public:
  int SendDatagram(const uint8_t*, int, uint32_t, int) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  EnsureFuzzServices();
  int64_t now = 1000000000;
  SVelmoraRUDPSettings s;
  s.peerAddress = 0x0100007F;
  s.peerPort = 1000;
  s.sender = std::make_shared<NullSender>();
  if (!(data[0] & 1)) s.config[velmora::kRudpParityGroup] = 4;
  s.clock = [&now] { return now; };
  CVelmoraRUDPSample sample(s);
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t n = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    at += 2;
    const uint8_t* d = data + at;
    at += n;
    velmora::SVelmoraRUDPInvite control;
    velmora::RudpReadControl(d, n, &control);
    velmora::RudpParseAck(d, n);
    int lost = 0;
    sample.IncomingData(d, int(n), 0x0100007F, 1000, &lost);
    sample.ProcessAcks();
    sample.Flush();
    int got = 0, gap = 0;
    static uint8_t out[velmora::kRudpMaxFrame];
    while (sample.ReadSample(out, int(sizeof out), &got, &gap) == 0) {
    }
    now += 170000;  // 17 ms
  }
  return 0;
}
