/*
 * Runs two paths around one RTP source: a timer path that builds and sends reports, and a receive
 * path that parses compound packets and hands sender reports to the source. The constructor arms
 * the timer, and OnExpire sends and then arms it again, so one report task is pending at a time.
 * Both paths feed fAvgRtcpSize, which together with the bandwidth decides the next delay. A BYE
 * gets its own zero-delay task instead of a handler call from inside the parser.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"

#include <algorithm>
#include <cstdio>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/CLibraryPort.h"

namespace {
constexpr uint8_t kSR = 200, kRR = 201, kSDES = 202, kBYE = 203;
constexpr double kCompensation = 2.71828 - 1.5;  // e - 3/2 (RFC 3550 section 6.3.1)
constexpr double kIPUDPOverhead = 28;

// The header word of an RTCP packet: version 2, count, type, length in words less one.
void Header(CByteWriter& w, unsigned count, uint8_t type, size_t bytes) {
  // Version 2 fills the top two bits, so a count of 1 gives 0x81.
  w.U8(uint8_t(0x80 | (count & 0x1F)));
  w.U8(type);
  // The size must be a nonzero multiple of four: 32 bytes gives 7, while 0 would wrap to 65535.
  w.BE16(uint16_t(bytes / 4 - 1));
}
}  // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, unsigned totSessionBW, const char* cname,
                                      RTPSource* source) {
  return new RTCPInstance(env, totSessionBW, cname, source);
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, unsigned totSessionBW, const char* cname, RTPSource* source)
    : Medium(env), fInterface(env, &RTCPInstance::PacketHandler, this), fSource(source), fOurSSRC(our_random32()) {
  if (cname && *cname) {
    fCName = cname;
  } else {
    char text[32];
    std::snprintf(text, sizeof(text), "%08x%08x", our_random32(), our_random32());
    fCName = text;
  }
  // The SDES item carries its length in one byte, so SendReport relies on this cut.
  if (fCName.size() > 255) fCName.resize(255);
  // Kilobits become bytes per second, then 5 percent is taken: the default 500 gives 3125.
  // ScheduleReport reads this and the average size, so both are set before it runs.
  fRtcpBandwidth = (totSessionBW ? totSessionBW : 500) * 1000.0 / 8.0 * 0.05;
  fAvgRtcpSize = kIPUDPOverhead + 8 + 24 + 12 + double(fCName.size());  // our first compound packet
  ScheduleReport();
}

RTCPInstance::~RTCPInstance() {
  // Both tasks hold a raw pointer to this object and must be cancelled before it goes. The closing
  // SendReport still reads fSource, so the source has to be alive here.
  envir().taskScheduler().unscheduleDelayedTask(fReportTask);
  envir().taskScheduler().unscheduleDelayedTask(fByeTask);
  if (fReportsSent > 0) SendReport(true);
}

void RTCPInstance::setByeHandler(TaskFunc* handlerTask, void* clientData, bool handleActiveParticipantsOnly) {
  fByeHandlerTask = handlerTask;
  fByeHandlerClientData = clientData;
  fByeHandleActiveParticipantsOnly = handleActiveParticipantsOnly;
}

double RTCPInstance::DeterministicInterval(unsigned members, unsigned senders, double rtcpBandwidth, bool weSent,
                                           double avgRtcpSize, bool initial) {
  const double minTime = initial ? 2.5 : 5.0;
  double n = members;
  double bandwidth = rtcpBandwidth;
  // With 10 members and 2 senders, a receiver divides 75 percent of the bandwidth among 8 members.
  if (senders > 0 && senders <= members * 0.25) {
    if (weSent) {
      bandwidth *= 0.25;
      n = senders;
    } else {
      bandwidth *= 0.75;
      n -= senders;
    }
  }
  const double t = bandwidth > 0 ? avgRtcpSize * n / bandwidth : minTime;
  return std::max(t, minTime);
}

void RTCPInstance::ScheduleReport() {
  const unsigned senders = 1, members = 2;  // the source and us
  const double td = DeterministicInterval(members, senders, fRtcpBandwidth, false, fAvgRtcpSize, fInitial);
  const double factor = 0.5 + double(our_random() % 1000000) / 1000000.0;  // 0.5 to 1.5
  // A 2.5 s minimum gives delays of about 1.03 to 3.08 s, and a 5 s minimum about 2.05 to 6.16 s.
  fCurrentInterval = td * factor / kCompensation;
  fReportTask = envir().taskScheduler().scheduleDelayedTask(int64_t(fCurrentInterval * 1e6), OnExpire, this);
}

void RTCPInstance::OnExpire(void* clientData) {
  auto* self = static_cast<RTCPInstance*>(clientData);
  // The token is spent once its task runs; clearing it keeps the destructor from cancelling a
  // finished task.
  self->fReportTask = nullptr;
  self->SendReport(false);
  self->fInitial = false;
  self->ScheduleReport();
}

void RTCPInstance::SendReport(bool bye) {
  if (!fInterface.hasStreamSocket()) return;
  CByteWriter w;
  RTPSource::SReportBlock block{};
  const bool haveBlock = fSource && fSource->makeReportBlock(block);
  Header(w, haveBlock ? 1 : 0, kRR, haveBlock ? 32 : 8);
  w.BE32(fOurSSRC);
  if (haveBlock) {
    w.BE32(block.ssrc);
    w.U8(block.fractionLost);
    w.BE24(uint32_t(block.cumulativeLost) & 0xFFFFFF);
    w.BE32(block.extendedHighestSeq);
    w.BE32(block.jitter);
    w.BE32(block.lastSR);
    w.BE32(block.delaySinceLastSR);
  }
  // SDES with one chunk: our SSRC, CNAME, the end item, padding to a word.
  const size_t chunk = 4 + 2 + fCName.size() + 1;
  // A 16-character CNAME makes a chunk of 23 bytes, padded to 24, so the packet is 28 bytes and
  // two zeros follow the text. At least one zero is always written, since it ends the item list.
  const size_t sdesBytes = 4 + (chunk + 3) / 4 * 4;
  Header(w, 1, kSDES, sdesBytes);
  w.BE32(fOurSSRC);
  w.U8(1);
  w.U8(uint8_t(fCName.size()));
  w.Bytes(fCName.data(), fCName.size());
  w.Zeros(sdesBytes - 4 - (chunk - 1));  // the end item and the padding
  if (bye) {
    Header(w, 1, kBYE, 8);
    w.BE32(fOurSSRC);
  }
  if (fInterface.sendPacket(w.Data(), unsigned(w.Size()))) {
    ++fReportsSent;
    fAvgRtcpSize = fAvgRtcpSize * 15.0 / 16.0 + (double(w.Size()) + kIPUDPOverhead) / 16.0;
  }
}

void RTCPInstance::PacketHandler(void* owner, const uint8_t* packet, unsigned size) {
  static_cast<RTCPInstance*>(owner)->incomingPacket(packet, size);
}

void RTCPInstance::incomingPacket(const uint8_t* data, unsigned size) {
  CByteReader compound(data, size);
  bool byeSeen = false;
  // Every packet of the compound is checked before any takes effect.
  struct SReport {
    uint32_t ssrc, msw, lsw, rtp;
  };
  std::vector<SReport> reports;
  while (!compound.AtEnd()) {
    const uint8_t b0 = compound.U8();
    const uint8_t type = compound.U8();
    // The length field excludes the header word, so a value of 6 means a body of 24 bytes.
    const size_t bytes = (size_t(compound.BE16()) + 1) * 4 - 4;
    CByteReader body = compound.Sub(bytes);
    if (compound.Failed() || (b0 >> 6) != 2) return;
    const unsigned count = b0 & 0x1F;
    if (type == kSR) {
      // Braced initialisation evaluates left to right, which keeps the four reads in wire order.
      SReport r{body.BE32(), body.BE32(), body.BE32(), body.BE32()};
      if (body.Failed()) return;
      reports.push_back(r);
    } else if (type == kBYE) {
      for (unsigned i = 0; i < count; ++i) {
        const uint32_t ssrc = body.BE32();
        if (body.Failed()) return;
        const bool active = fSource && fSource->receptionStats().haveSeenInitialSequenceNumber &&
                            ssrc == fSource->lastReceivedSSRC();
        if (active || !fByeHandleActiveParticipantsOnly) byeSeen = true;
      }
    } else if (type == kRR || type == kSDES) {
      // Reports of other receivers and descriptions are not needed here.
    }
  }
  fAvgRtcpSize = fAvgRtcpSize * 15.0 / 16.0 + (double(size) + kIPUDPOverhead) / 16.0;
  for (const SReport& r : reports) {
    // Until the first RTP packet arrives there is no SSRC to compare with, so a report from any
    // sender is accepted.
    if (fSource && (!fSource->receptionStats().haveSeenInitialSequenceNumber || r.ssrc == fSource->lastReceivedSSRC()))
      fSource->noteSenderReport(r.msw, r.lsw, r.rtp);
  }
  if (byeSeen && fByeHandlerTask && !fByeTask) fByeTask = envir().taskScheduler().scheduleDelayedTask(0, OnBye, this);
}

void RTCPInstance::OnBye(void* clientData) {
  auto* self = static_cast<RTCPInstance*>(clientData);
  self->fByeTask = nullptr;
  // The handler may delete this instance, so its pointer and data are copied out first and no
  // member is touched after the call.
  TaskFunc* handler = self->fByeHandlerTask;
  void* handlerData = self->fByeHandlerClientData;
  self->fByeHandlerTask = nullptr;  // once
  if (handler) (*handler)(handlerData);
}
