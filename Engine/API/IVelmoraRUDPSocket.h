// The reliable-UDP socket (IVelmoraRUDPSocket, id 173, module "VelmoraRUDPSocket"): a
// drop-in IInetSocket that carries a byte stream and separate samples over UDP with
// parity, reordering, acknowledgements and resends. The HTTP client and the seekable
// HTTP source create it by id for the "httpu" and "httpo" schemes. Engine/Networking/Rudp
// holds the implementation and its guide.
//
// Configuration: 13 signed 32-bit words (packet size, parity group, reorder depth and
// wait, send-queue limit, padding delay, connect time-out, invite interval, socket
// buffers, acknowledgement delay and interval; see RudpWire.h). Results as IInetSocket.
#pragma once

#include <cstdint>

#include "Engine/API/IInetSocket.h"

class IUString;

class IVelmoraRUDPSocket : public CInherits1<IInetSocket, CVIDTemplate<GID_IInetSocket>> {
 public:
  // words: 13 values.
  virtual int GetConfig(int32_t* words) = 0;
  virtual int SetConfig(const int32_t* words) = 0;
  // The largest sample that fills one packet (packet size - 14).
  virtual int GetPrefSampleSize() = 0;
  virtual int SetMyIP32(unsigned int address) = 0;
  // Fixed window (samples) and round-trip time (ms) for connections made afterwards; 0
  // computes or measures them.
  virtual int SetDynamicParams(int window, int rttMs) = 0;
  virtual int WriteSample(const void* data, int size, bool reliable) = 0;
  virtual int PollReadSample(int* size, int* gap) = 0;
  // Takes the next sample when it fits capacity (-13 otherwise, nothing taken).
  virtual int ReadSample(void* buffer, int capacity, int* size, int* gap) = 0;
  virtual int GetIPPort(unsigned int* address, int* port) = 0;
  virtual int SetClientName(IUString* name) = 0;
};
typedef Var<IVelmoraRUDPSocket, CVIDTemplate<GID_IVelmoraRUDPSocket>> VVelmoraRUDPSocket;
