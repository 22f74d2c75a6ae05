// RTP and RTCP interleaved on the RTSP connection (RFC 2326 section 10.12).
//
// An RTPInterface ties an RTP source or an RTCP instance to one channel of one socket.
// For each socket with a bound channel, the environment's socket table keeps a reader
// that registers a read handler with the scheduler; on each step it takes the complete
// "$" frames waiting in the socket stream (at most kMaxPacketsPerStep), consuming each
// only when all of it is there, and hands each packet to its channel's interface. It
// never waits: what is not complete stays in the stream for the next step. RTSP messages
// met between frames (late answers, requests of the server) are consumed whole; a
// request is answered "405 Method Not Allowed". Bytes that are neither (no header end
// within kMaxMessageBytes) are skipped one at a time until a frame starts.
//
// Sending frames the packet with "$", the channel id and its 16-bit length.
#pragma once

#include <cstdint>

#include "Engine/Plugins/RTSPStreaming/RTPLib/Media.h"

class RTPInterface {
 public:
  typedef void(PacketHandler)(void* owner, const uint8_t* packet, unsigned size);
  static constexpr int kMaxPacketsPerStep = 32;
  static constexpr unsigned kMaxMessageBytes = 20000;

  RTPInterface(UsageEnvironment& env, PacketHandler* handler, void* owner);
  ~RTPInterface();
  RTPInterface(const RTPInterface&) = delete;
  RTPInterface& operator=(const RTPInterface&) = delete;

  // Binds to a channel of a socket (any previous binding ends).
  void setStreamSocket(int sockNum, unsigned char streamChannelId);
  void removeStreamSocket();
  bool hasStreamSocket() const { return fSocketNum >= 0; }
  int socketNum() const { return fSocketNum; }
  unsigned char channelId() const { return fChannelId; }
  // Sends one packet on the bound channel; false when unbound or the write failed.
  bool sendPacket(const uint8_t* packet, unsigned size);

 private:
  friend class RTPSocketReader;
  UsageEnvironment& fEnv;
  PacketHandler* fHandler;
  void* fOwner;
  int fSocketNum = -1;
  unsigned char fChannelId = 0;
};

// Ends every interleaved reader of the environment (their read handlers too).
void freeInterleavingSocketTable(UsageEnvironment& env);
