// RTPSource: the frames of one RTP stream (RFC 3550), delivered to a sink one request at
// a time.
//
// Packets arrive from the interleaved channel the source is bound to (setStreamSocket),
// or from incomingPacket directly. Each is read with ReadRTPHeader; packets of another
// payload type are ignored. Reception statistics (RTPReceptionStats) follow RFC 3550
// appendix A: sequence numbers extended to 32 bits, losses, interarrival jitter, the
// last sender report. Packets are put back in order within the reordering threshold
// time (100 ms unless set; 0: no waiting, a gap is skipped at once); a packet older than
// the next expected one is dropped. When the next packet handed on is 2 or more ahead
// of the previous one, packets were lost: the environment's discontinuity flag is set
// and the depacketiser drops any frame it was joining.
//
// Frames wait in a bounded queue (RTPFrameQueue) until the sink asks. A frame larger
// than the sink's room is cut (numTruncatedBytes). Presentation times come from the RTP
// timestamps: from the local time of the first packet until the first RTCP sender report
// of the stream, then from the report's wall clock moved onto the environment's clock by
// one offset shared by the session's streams, so that they stay in step.
//
// Closing a source while it hands out a frame is safe. Not locked.
#pragma once

#include <map>
#include <memory>

#include "Engine/Plugins/RTSPStreaming/RTPLib/FramedSource.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPDepacketizer.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPInterface.h"

struct RTPReceptionStats {
  bool haveSeenInitialSequenceNumber = false;
  uint32_t SSRC = 0;
  unsigned totNumPacketsReceived = 0;
  unsigned numPacketsReceivedSinceLastReset = 0;
  uint32_t baseExtSeqNumReceived = 0;
  uint32_t lastResetExtSeqNumReceived = 0;
  uint32_t highestExtSeqNumReceived = 0;
  uint64_t totBytesReceived = 0;
  double jitter = 0;  // in timestamp units
  bool haveTransit = false;
  int64_t lastTransit = 0;
  // The last sender report: its NTP time and when it came (microseconds, local clock).
  bool haveSenderReport = false;
  uint32_t lastReceivedSR_NTPmsw = 0;
  uint32_t lastReceivedSR_NTPlsw = 0;
  int64_t lastReceivedSR_time = 0;
};

class RTPSource : public FramedSource {
 public:
  // Null (with a result message) when the payload format has no depacketiser.
  static RTPSource* createNew(UsageEnvironment& env, const SRTPPayloadFormat& format, unsigned char payloadType);

  unsigned char rtpPayloadFormat() const { return fPayloadType; }
  unsigned timestampFrequency() const { return fFormat.timestampFrequency; }
  const char* codecName() const { return fFormat.codecName.c_str(); }
  uint32_t lastReceivedSSRC() const { return fStats.SSRC; }
  bool hasBeenSynchronizedUsingRTCP() const { return fSynchronized; }
  void setPacketReorderingThresholdTime(unsigned uSeconds) { fReorderingThreshold = uSeconds; }
  const RTPReceptionStats& receptionStats() const { return fStats; }
  unsigned lostUnits() const { return fDepacketizer->lostUnits(); }
  unsigned droppedFrames() const { return fFrames.Dropped(); }
  unsigned latePackets() const { return fLatePackets; }

  // Interleaving.
  void setStreamSocket(int sockNum, unsigned char streamChannelId) { fInterface.setStreamSocket(sockNum, streamChannelId); }
  RTPInterface& rtpInterface() { return fInterface; }

  // One packet as it came off the wire.
  void incomingPacket(const uint8_t* data, unsigned size);
  // An RTCP sender report for this stream: NTP time and RTP timestamp of one instant.
  void noteSenderReport(uint32_t ntpMsw, uint32_t ntpLsw, uint32_t rtpTimestamp);
  // The report block this receiver sends about the stream (RFC 3550 section 6.4.1), and
  // the start of the next interval.
  struct SReportBlock {
    uint32_t ssrc;
    uint8_t fractionLost;
    int32_t cumulativeLost;  // 24-bit range
    uint32_t extendedHighestSeq;
    uint32_t jitter;
    uint32_t lastSR;
    uint32_t delaySinceLastSR;  // 1/65536 s
  };
  bool makeReportBlock(SReportBlock& block);

 protected:
  RTPSource(UsageEnvironment& env, const SRTPPayloadFormat& format, unsigned char payloadType,
            std::unique_ptr<RTPDepacketizer> depacketizer);
  ~RTPSource() override;
  void doGetNextFrame() override;

 private:
  struct SHeld {
    std::vector<uint8_t> bytes;
    int64_t arrival;  // microseconds
  };
  static void PacketHandler(void* owner, const uint8_t* packet, unsigned size);
  static void ReorderTimeout(void* clientData);
  int64_t NowMicroseconds();
  void Accept(const SRTPHeader& header, unsigned size, int64_t now);
  void Process(const uint8_t* data, unsigned size);
  void ReleaseHeld(bool force);
  void DeliverFrames();
  struct timeval PresentationTime(uint32_t timestamp);

  SRTPPayloadFormat fFormat;
  unsigned char fPayloadType;
  std::unique_ptr<RTPDepacketizer> fDepacketizer;
  RTPFrameQueue fFrames;
  RTPInterface fInterface;
  RTPReceptionStats fStats;
  unsigned fReorderingThreshold = 100000;
  bool fHaveExpected = false;
  uint16_t fNextExpectedSeq = 0;
  std::map<uint32_t, SHeld> fHeld;  // by extended distance from the next expected packet
  TaskToken fReorderTask = nullptr;
  unsigned fLatePackets = 0;
  // Presentation time bases (microseconds on the environment's clock).
  bool fHaveBase = false;
  int64_t fBaseTime = 0;
  uint32_t fBaseTimestamp = 0;
  bool fSynchronized = false;
  int64_t fSRTime = 0;  // the sender report's instant on the environment's clock
  uint32_t fSRTimestamp = 0;
  bool fDelivering = false;
  std::shared_ptr<bool> fAlive;
};
