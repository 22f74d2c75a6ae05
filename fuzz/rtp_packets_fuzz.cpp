// RTP packets into the depacketisers, and RTCP packets into a receiver: never a crash, a
// hang or a leak, never a frame larger than the packets that made it. The first byte
// picks the payload format; the rest is a list of packets, each after a 2-byte length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Plugins/RTSPStreaming/RTPLib/MPEG4Depacketizers.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "fuzz/support/FuzzServices.h"

namespace {

SRTPPayloadFormat Format(uint8_t pick) {
  SRTPPayloadFormat f;
  f.timestampFrequency = 90000;
  switch (pick % 9) {
    case 0: f.codecName = "H264"; break;
    case 1:
      f.codecName = "MPEG4-GENERIC";
      f.sizeLength = 13;
      f.indexLength = f.indexDeltaLength = 3;
      f.mode = "AAC-hbr";
      break;
    case 2:
      f.codecName = "MPEG4-GENERIC";
      f.sizeLength = 6;
      f.indexLength = f.indexDeltaLength = 2;
      f.ctsDeltaLength = f.dtsDeltaLength = 5;
      f.randomAccessIndication = 1;
      f.streamStateIndication = 3;
      f.auxiliaryDataSizeLength = 7;
      break;
    case 3: f.codecName = "MPEG4-GENERIC"; break;
    case 4:
      f.codecName = "MP4A-LATM";
      f.cpresent = false;
      f.config = "40002310adca00";
      break;
    case 5: f.codecName = "MP4A-LATM"; break;
    case 6: f.codecName = "MP4V-ES"; break;
    case 7: f.codecName = "MPA"; break;
    default: f.codecName = "PCMU"; break;
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const SRTPPayloadFormat format = Format(data[0]);
  auto d = CreateRTPDepacketizer(format, nullptr);
  if (!d) __builtin_trap();
  RTPFrameQueue frames;
  size_t at = 1, total = 0;
  while (at + 2 <= size) {
    const size_t n = std::min(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
    const uint8_t* p = data + at + 2;
    at += 2 + n;
    total += n;
    SRTPHeader h;
    if (ReadRTPHeader(p, n, h)) {
      if (h.payloadSize > n || (h.payloadSize && (h.payload < p || h.payload + h.payloadSize > p + n))) __builtin_trap();
      d->Packet(h, frames);
    } else {
      // The bytes as a payload of their own, marker from the first byte.
      h = SRTPHeader();
      h.payload = p;
      h.payloadSize = n;
      h.marker = n && (p[0] & 1);
      h.timestamp = uint32_t(at);
      d->Packet(h, frames);
    }
    if ((at & 7) == 0) d->Reset();
    while (!frames.Empty()) {
      if (frames.Front().bytes.size() > total) __builtin_trap();
      frames.PopFront();
    }
  }
  // The same bytes as RTCP for a receiver, and as a StreamMuxConfig text.
  EnsureFuzzServices();
  static UsageEnvironment* env = UsageEnvironment::createNew(*TaskScheduler::createNew());
  SRTPPayloadFormat pcmu;
  pcmu.codecName = "PCMU";
  pcmu.timestampFrequency = 8000;
  RTPSource* source = RTPSource::createNew(*env, pcmu, 0);
  RTCPInstance* rtcp = RTCPInstance::createNew(*env, 100, nullptr, source);
  source->incomingPacket(data + 1, unsigned(size - 1));
  rtcp->incomingPacket(data + 1, unsigned(size - 1));
  Medium::close(rtcp);
  Medium::close(source);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 1; i < size && i < 64; ++i) {
    hex += kHex[data[i] >> 4];
    hex += kHex[data[i] & 15];
  }
  unsigned ascSize = 0;
  delete[] parseStreamMuxConfigStr(hex.c_str(), ascSize);
  return 0;
}
