// RTCPInstance: the receiver side of RTCP (RFC 3550 section 6) for one RTP source.
//
// It reads the compound packets of its channel: a sender report (SR) of the source's
// SSRC feeds the source's synchronisation and the LSR/DLSR fields of the next report; a
// BYE schedules the BYE handler (for the source's SSRC only, unless every BYE was asked
// for) as a task that runs at the next scheduler step, so the handler may close this
// instance. Other packet types are skipped; a malformed compound packet is dropped.
//
// It sends a receiver report (RR with the source's report block) and an SDES CNAME item
// as one compound packet at the RFC's interval: the deterministic interval is at least
// 5 s (2.5 s before the first report) or the receivers' share (75 % of 5 % of the session
// bandwidth) would allow less; each time it is scaled by a random factor from 0.5 to
// 1.5 and divided by e - 3/2. Closing the instance sends a BYE for its own SSRC when it
// has sent reports. Reports go out only on a bound channel (setStreamSocket).
#pragma once

#include <string>

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPInterface.h"

class RTPSource;

class RTCPInstance : public Medium {
 public:
  // totSessionBW in kbit/s (0: 500); cname null: a random one (RFC 7022).
  static RTCPInstance* createNew(UsageEnvironment& env, unsigned totSessionBW, const char* cname, RTPSource* source);

  bool isRTCPInstance() const override { return true; }
  void setByeHandler(TaskFunc* handlerTask, void* clientData, bool handleActiveParticipantsOnly = true);
  void setStreamSocket(int sockNum, unsigned char streamChannelId) { fInterface.setStreamSocket(sockNum, streamChannelId); }
  void incomingPacket(const uint8_t* data, unsigned size);

  uint32_t SSRC() const { return fOurSSRC; }
  unsigned numReportsSent() const { return fReportsSent; }
  // The interval drawn for the report being waited for, in seconds.
  double currentInterval() const { return fCurrentInterval; }

  // The deterministic interval (RFC 3550 section 6.3.1) for the given figures, seconds.
  static double DeterministicInterval(unsigned members, unsigned senders, double rtcpBandwidth, bool weSent,
                                      double avgRtcpSize, bool initial);

 protected:
  RTCPInstance(UsageEnvironment& env, unsigned totSessionBW, const char* cname, RTPSource* source);
  ~RTCPInstance() override;

 private:
  static void PacketHandler(void* owner, const uint8_t* packet, unsigned size);
  static void OnExpire(void* clientData);
  static void OnBye(void* clientData);
  void ScheduleReport();
  void SendReport(bool bye);

  RTPInterface fInterface;
  RTPSource* fSource;
  std::string fCName;
  uint32_t fOurSSRC;
  double fRtcpBandwidth;  // bytes per second for RTCP
  double fAvgRtcpSize;
  bool fInitial = true;
  double fCurrentInterval = 0;
  unsigned fReportsSent = 0;
  TaskToken fReportTask = nullptr;
  TaskToken fByeTask = nullptr;
  TaskFunc* fByeHandlerTask = nullptr;
  void* fByeHandlerClientData = nullptr;
  bool fByeHandleActiveParticipantsOnly = true;
};
