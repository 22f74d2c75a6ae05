/*
 * Turns incoming RTP packets into timed frames for a sink. incomingPacket sorts packets by their
 * distance from the expected sequence number: slightly late ones are dropped, the expected one
 * goes to the depacketiser, early ones are normally held until the gap fills, the timer runs out
 * or too many wait. Finished frames queue up, and DeliverFrames serves them while a request is
 * pending, whether a packet, the timer or the sink itself set it going. A delivery may destroy the
 * source, so it comes last in its callers.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"

#include <cstring>

namespace {
constexpr int kMaxHeldPackets = 64;
constexpr int kMaxLateDistance = 100;  // further behind than this: the sender started again
constexpr int64_t kMillion = 1000000;

// The low word counts 1/2^32 seconds: 0x80000000 becomes 500000 microseconds. The product stays
// below 2^52, so it cannot overflow.
int64_t NtpToMicroseconds(uint32_t msw, uint32_t lsw) {
  return int64_t(msw) * kMillion + int64_t((uint64_t(lsw) * uint64_t(kMillion)) >> 32);
}
}  // namespace

RTPSource* RTPSource::createNew(UsageEnvironment& env, const SRTPPayloadFormat& format, unsigned char payloadType) {
  std::string why;
  std::unique_ptr<RTPDepacketizer> depacketizer = CreateRTPDepacketizer(format, &why);
  if (!depacketizer) {
    env.setResultMsg(why.c_str());
    return nullptr;
  }
  return new RTPSource(env, format, payloadType, std::move(depacketizer));
}

RTPSource::RTPSource(UsageEnvironment& env, const SRTPPayloadFormat& format, unsigned char payloadType,
                     std::unique_ptr<RTPDepacketizer> depacketizer)
    : FramedSource(env),
      fFormat(format),
      fPayloadType(payloadType),
      fDepacketizer(std::move(depacketizer)),
      fInterface(env, &RTPSource::PacketHandler, this),
      fAlive(std::make_shared<bool>(true)) {}

RTPSource::~RTPSource() {
  *fAlive = false;
  envir().taskScheduler().unscheduleDelayedTask(fReorderTask);
}

void RTPSource::PacketHandler(void* owner, const uint8_t* packet, unsigned size) {
  static_cast<RTPSource*>(owner)->incomingPacket(packet, size);
}

int64_t RTPSource::NowMicroseconds() {
  timeval now{};
  envir().gettimeofday(&now);
  return int64_t(now.tv_sec) * kMillion + now.tv_usec;
}

void RTPSource::incomingPacket(const uint8_t* data, unsigned size) {
  SRTPHeader h;
  if (!ReadRTPHeader(data, size, h) || h.payloadType != fPayloadType) return;
  const int64_t now = NowMicroseconds();
  if (fStats.haveSeenInitialSequenceNumber && h.ssrc != fStats.SSRC) {
    // Another sender (or the same one started again): statistics and order start anew.
    fStats = RTPReceptionStats();
    fHeld.clear();
    fHaveExpected = false;
    fHaveBase = false;
    fSynchronized = false;
    fDepacketizer->Reset();
  }
  if (!fHaveExpected) {
    fNextExpectedSeq = h.seq;
    fHaveExpected = true;
  }
  // The signed 16-bit difference survives wrap-around: 2 against an expected 65534 gives 4, ahead,
  // not far behind.
  const int16_t distance = int16_t(uint16_t(h.seq - fNextExpectedSeq));
  if (distance < 0) {
    if (distance >= -kMaxLateDistance) {
      ++fLatePackets;  // a duplicate, or later than the reordering allowed
      return;
    }
    // The held packets precede the restart, so they are handed on before the expected number
    // jumps.
    ReleaseHeld(true);
    envir().setDiscontinuity(true);
    fDepacketizer->Reset();
    fNextExpectedSeq = h.seq;
  }
  Accept(h, size, now);
  if (h.seq == fNextExpectedSeq) {
    Process(data, size);
    ++fNextExpectedSeq;
    ReleaseHeld(false);
  } else if (fReorderingThreshold == 0) {
    ReleaseHeld(true);
    envir().setDiscontinuity(true);
    fDepacketizer->Reset();
    Process(data, size);
    fNextExpectedSeq = uint16_t(h.seq + 1);
  } else {
    // Keyed by the plain sequence number, so a second copy of a held packet replaces the first.
    SHeld& held = fHeld[h.seq];
    held.bytes.assign(data, data + size);
    held.arrival = now;
    if (int(fHeld.size()) > kMaxHeldPackets) ReleaseHeld(true);
    if (!fHeld.empty() && !fReorderTask)
      fReorderTask = envir().taskScheduler().scheduleDelayedTask(fReorderingThreshold, ReorderTimeout, this);
  }
  DeliverFrames();
}

void RTPSource::Accept(const SRTPHeader& h, unsigned size, int64_t now) {
  RTPReceptionStats& s = fStats;
  if (!s.haveSeenInitialSequenceNumber) {
    s.haveSeenInitialSequenceNumber = true;
    s.SSRC = h.ssrc;
    s.baseExtSeqNumReceived = h.seq;
    s.highestExtSeqNumReceived = h.seq;
    s.lastResetExtSeqNumReceived = uint32_t(h.seq) - 1;
  } else {
    // Extends the number past 16 bits: with highest 65535, an arriving 2 gives delta 3 and 65538.
    // A reordered packet leaves it alone.
    const int16_t delta = int16_t(uint16_t(h.seq - uint16_t(s.highestExtSeqNumReceived)));
    if (delta > 0) s.highestExtSeqNumReceived += uint32_t(delta);
  }
  ++s.totNumPacketsReceived;
  ++s.numPacketsReceivedSinceLastReset;
  s.totBytesReceived += size;
  if (!fHaveBase) {
    fHaveBase = true;
    fBaseTime = now;
    fBaseTimestamp = h.timestamp;
  }
  // Interarrival jitter (RFC 3550 appendix A.8), in timestamp units.
  if (fFormat.timestampFrequency) {
    const int64_t arrival = now * int64_t(fFormat.timestampFrequency) / kMillion;
    const int64_t transit = int32_t(uint32_t(arrival) - h.timestamp);
    if (s.haveTransit) {
      int64_t d = transit - s.lastTransit;
      if (d < 0) d = -d;
      s.jitter += (double(d) - s.jitter) / 16.0;
    }
    s.lastTransit = transit;
    s.haveTransit = true;
  }
}

void RTPSource::Process(const uint8_t* data, unsigned size) {
  SRTPHeader h;
  if (ReadRTPHeader(data, size, h)) fDepacketizer->Packet(h, fFrames);
}

// Hands on consecutive packets from the expected number onwards. At a gap it stops, unless force
// is set or the nearest packet has waited out the threshold; then it jumps to that packet and goes
// on.
void RTPSource::ReleaseHeld(bool force) {
  const int64_t now = NowMicroseconds();
  while (!fHeld.empty()) {
    auto next = fHeld.find(fNextExpectedSeq);
    if (next == fHeld.end()) {
      // The packet nearest ahead, handed on when waiting longer would not help.
      auto nearest = fHeld.begin();
      // Map order fails at the wrap: expecting 65534 with 65535 and 1 held, the distances 1 and 3
      // pick 65535, though 1 sorts first.
      for (auto it = fHeld.begin(); it != fHeld.end(); ++it)
        if (uint16_t(it->first - fNextExpectedSeq) < uint16_t(nearest->first - fNextExpectedSeq)) nearest = it;
      if (!force && now - nearest->second.arrival < int64_t(fReorderingThreshold)) break;
      next = nearest;
      envir().setDiscontinuity(true);
      fDepacketizer->Reset();
    }
    const uint16_t seq = next->first;
    const std::vector<uint8_t> bytes = std::move(next->second.bytes);
    fHeld.erase(next);
    Process(bytes.data(), unsigned(bytes.size()));
    fNextExpectedSeq = uint16_t(seq + 1);
  }
}

void RTPSource::ReorderTimeout(void* clientData) {
  auto* source = static_cast<RTPSource*>(clientData);
  // The task has fired; a stale token would keep incomingPacket from starting another.
  source->fReorderTask = nullptr;
  source->ReleaseHeld(false);
  if (!source->fHeld.empty())
    source->fReorderTask =
        source->envir().taskScheduler().scheduleDelayedTask(source->fReorderingThreshold, ReorderTimeout, source);
  source->DeliverFrames();
}

void RTPSource::noteSenderReport(uint32_t ntpMsw, uint32_t ntpLsw, uint32_t rtpTimestamp) {
  const int64_t now = NowMicroseconds();
  fStats.haveSenderReport = true;
  fStats.lastReceivedSR_NTPmsw = ntpMsw;
  fStats.lastReceivedSR_NTPlsw = ntpLsw;
  fStats.lastReceivedSR_time = now;
  const int64_t ntp = NtpToMicroseconds(ntpMsw, ntpLsw);
  // The first report in this environment fixes the offset: local 5 s and NTP 3 s give 2 s. Later
  // reports reuse it, which keeps the streams' relative timing.
  if (!envir().haveSenderClockOffset()) envir().setSenderClockOffset(now - ntp);
  fSRTime = ntp + envir().senderClockOffset();
  fSRTimestamp = rtpTimestamp;
  fSynchronized = true;
}

// Also closes the interval, so a second call straight after reports no interval loss. Before the
// first packet nothing is written.
bool RTPSource::makeReportBlock(SReportBlock& block) {
  RTPReceptionStats& s = fStats;
  if (!s.haveSeenInitialSequenceNumber) return false;
  // From 100 to 109 makes 10 expected; duplicates can push lost below zero, and the clamps keep it
  // within a signed 24-bit field.
  const int64_t expected = int64_t(s.highestExtSeqNumReceived) - int64_t(s.baseExtSeqNumReceived) + 1;
  int64_t lost = expected - int64_t(s.totNumPacketsReceived);
  if (lost > 0x7FFFFF) lost = 0x7FFFFF;
  if (lost < -0x800000) lost = -0x800000;
  const int64_t expectedInterval = int64_t(s.highestExtSeqNumReceived) - int64_t(s.lastResetExtSeqNumReceived);
  const int64_t lostInterval = expectedInterval - int64_t(s.numPacketsReceivedSinceLastReset);
  block.ssrc = s.SSRC;
  // Loss in 1/256 units: 2 of 10 missing gives 512 / 10 = 51.
  block.fractionLost = (expectedInterval <= 0 || lostInterval <= 0) ? 0 : uint8_t((lostInterval << 8) / expectedInterval);
  block.cumulativeLost = int32_t(lost);
  block.extendedHighestSeq = s.highestExtSeqNumReceived;
  block.jitter = uint32_t(s.jitter);
  if (s.haveSenderReport) {
    // The middle 32 bits of the 64-bit NTP time: 0x11223344 and 0x55667788 give 0x33445566.
    block.lastSR = (s.lastReceivedSR_NTPmsw << 16) | (s.lastReceivedSR_NTPlsw >> 16);
    const int64_t delay = NowMicroseconds() - s.lastReceivedSR_time;
    block.delaySinceLastSR = delay > 0 ? uint32_t(delay * 65536 / kMillion) : 0;
  } else {
    block.lastSR = block.delaySinceLastSR = 0;
  }
  s.lastResetExtSeqNumReceived = s.highestExtSeqNumReceived;
  s.numPacketsReceivedSinceLastReset = 0;
  return true;
}

struct timeval RTPSource::PresentationTime(uint32_t timestamp) {
  const int64_t frequency = fFormat.timestampFrequency ? int64_t(fFormat.timestampFrequency) : 0;
  int64_t us;
  if (frequency == 0) {
    us = NowMicroseconds();
  } else if (fSynchronized) {
    // The signed difference lets timestamps wrap or lie before the base; at 90000 Hz, 9000 ticks
    // add 100000 microseconds.
    us = fSRTime + int64_t(int32_t(timestamp - fSRTimestamp)) * kMillion / frequency;
  } else {
    us = fBaseTime + int64_t(int32_t(timestamp - fBaseTimestamp)) * kMillion / frequency;
  }
  // Long streams: the base moves along before differences near the 32-bit range.
  if (frequency) {
    // us was worked out from the old base, so both halves of the pair move to the same instant.
    uint32_t& base = fSynchronized ? fSRTimestamp : fBaseTimestamp;
    const int32_t delta = int32_t(timestamp - base);
    if (delta > (1 << 30) || delta < -(1 << 30)) {
      (fSynchronized ? fSRTime : fBaseTime) = us;
      base = timestamp;
    }
  }
  if (us < 0) us = 0;
  timeval tv;
  tv.tv_sec = time_t(us / kMillion);
  tv.tv_usec = suseconds_t(us % kMillion);
  return tv;
}

void RTPSource::doGetNextFrame() { DeliverFrames(); }

void RTPSource::DeliverFrames() {
  if (fDelivering) return;  // the frame being handed out asked for the next one
  fDelivering = true;
  // A copy on the stack, still readable after the source is destroyed.
  const std::shared_ptr<bool> alive = fAlive;
  while (isCurrentlyAwaitingData() && !fFrames.Empty()) {
    const SRTPFrame& frame = fFrames.Front();
    unsigned size = unsigned(frame.bytes.size());
    fNumTruncatedBytes = 0;
    if (size > fMaxSize) {
      // A frame of 5000 bytes against room for 4000 reports 1000 cut; they are lost with PopFront.
      fNumTruncatedBytes = size - fMaxSize;
      size = fMaxSize;
    }
    if (size) std::memcpy(fTo, frame.bytes.data(), size);
    fFrameSize = size;
    fPresentationTime = PresentationTime(frame.timestamp);
    fDurationInMicroseconds = 0;
    // Popped before afterGetting, which may destroy the queue with the source; frame must not be
    // used from here on.
    fFrames.PopFront();
    afterGetting(this);
    if (!*alive) return;  // closed by the frame's receiver
  }
  fDelivering = false;
}
