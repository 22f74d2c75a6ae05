// The engine's socket interfaces: ISocket (id 146: time-out, reads, writes, polls, close)
// and IInetSocket (id 148: IPv4 TCP/UDP connect, listen and accept, buffer sizes, name
// lookups). The platform socket (module "InetSocket") and the reliable-UDP socket answer
// the same operations in the same slots; IVelmoraCancelAction on a facet of their own
// ends blocked calls from another thread.
//
// Result codes: 0 success; 19 data ready (polls); -2 not for this socket type; -4 peer
// closed or reset; -5 no descriptor/address not available/already connected; -6 other
// system error or cancelled; -11 no socket; -13 bad argument; -16 no data yet (read
// time-out); -23 write time-out; -50 permission denied.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IUString;
class VUString;
class VString;

// Socket kinds of ConnectU32 and Connect; kSocketAddressOnly only stores the peer address.
enum ESocketType : int { kSocketTCP = 0, kSocketUDP = 1, kSocketAddressOnly = 2 };

// Operations of BufferSizeControl.
enum EBufferSizeOps : int {
  kGetSendBuffer = 0,
  kSetSendBuffer = 1,
  kGetReceiveBuffer = 2,
  kSetReceiveBuffer = 3,
  kGrowSendBuffer = 4,  // only when the current size is smaller
  kGrowReceiveBuffer = 5,
};

class ISocket : public CInherits0 {
 public:
  virtual int SetTimeout(int ms) = 0;
  // Sender address (network order) and port (host order) for UDP; both may be null.
  virtual int ReadData(void* buffer, int size, int* got, unsigned int* fromAddress,
                       unsigned int* fromPort) = 0;
  virtual int WriteData(const void* data, int size, int* sent) = 0;
  virtual int Poll(int* available, bool immediately) = 0;
  virtual int PollTime(int* available, int ms) = 0;
  virtual int PollWrite(int* count) = 0;
  virtual int Close() = 0;
};

class IInetSocket : public CInherits1<ISocket, CVIDTemplate<GID_ISocket>> {
 public:
  virtual int ConnectU32(unsigned int address, int port, ESocketType type, uint16_t localPort) = 0;
  virtual int Connect(IUString* host, int port, ESocketType type, uint16_t localPort) = 0;
  virtual int Listen(IUString* address, int port, int backlog) = 0;
  virtual int Accept(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>& accepted) = 0;
  virtual int BufferSizeControl(EBufferSizeOps op, int value) = 0;
  virtual int IsConnected() = 0;
  // Each out-argument may be null; 1 on success, 0 when no address could be had.
  virtual int GetSocketInfo(VUString* address, int* port, ESocketType* type) = 0;
  virtual int JoinMulticastGroup(unsigned int group, unsigned int networkInterface) = 0;
  virtual int LeaveMulticastGroup(unsigned int group, unsigned int networkInterface) = 0;
  virtual int SetBlocking(bool blocking) = 0;
  // First IPv4 address (network order); 0 when none or cancelled.
  virtual unsigned int GetIPByHost(const char* host) = 0;
  virtual VUString GetStrIPByHost(const char* host) = 0;
  virtual VString GetMachineName() = 0;
  // UDP only: the parts joined into one datagram.
  virtual int ComposeFrame(uint8_t** parts, int* sizes, int count) = 0;
};
