// CTlsSocket: a TCP connection with TLS on it, answering the engine's socket interface
// (IInetSocket) so that the HTTP client's pool, its socket stream, its time-outs and
// its cancellation work as they do over plain TCP. Not a registered module: the HTTP
// client makes one for "https" URLs.
//
// Connect connects the TCP socket (created by id, module "InetSocket"), then runs the
// handshake within the socket's time-out of that moment: TLS 1.2 or newer, the peer's
// certificate verified against the process's trust anchors (TlsContext.h) and checked
// for the host given (a name, or an IPv4 literal checked as an address). A refused
// handshake fails Connect with -1 and leaves a plain description in GetTlsError.
//
// Reads, writes and polls behave as the TCP socket's (19 data ready, -16 nothing in
// time, -4 peer closed, -6 cancelled, -11 not connected), counted in application bytes:
// records that carry none (session tickets) are used up by the polls, so an idle
// connection polls as idle.
//
// Threads: reads, writes, polls and Connect are serialised by one lock held across their
// waits; Close and CancelAction never take it, so another thread can end a blocked call
// (the TCP socket wakes it). The SSL state is freed only with the object.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Networking/Tls/TlsChannel.h"
#include "Engine/Networking/Tls/TlsContext.h"

class CTlsSocket : public CImplements2<IInetSocket, CVIDTemplate<GID_IInetSocket>, IVelmoraCancelAction,
                                       CVIDTemplate<GID_IVelmoraCancelAction>, CVelmoraObject> {
 public:
  typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VInetSocket;

  CTlsSocket();
  ~CTlsSocket() override;

  // Uses ctx in place of the process's client context for later connects (tests).
  void SetContext(velmora::tls::SslCtxPtr ctx);
  // Why the last Connect failed, in plain words; empty when it did not fail in TLS.
  std::string GetTlsError();

  // ISocket
  int SetTimeout(int ms) override;
  int ReadData(void* buffer, int size, int* got, unsigned int* fromAddress, unsigned int* fromPort) override;
  int WriteData(const void* data, int size, int* sent) override;
  int Poll(int* available, bool immediately) override;
  int PollTime(int* available, int ms) override;
  int PollWrite(int* count) override;
  int Close() override;

  // IInetSocket: TCP only; listening, accepting and datagrams are not for this socket (-2).
  int ConnectU32(unsigned int address, int port, ESocketType type, uint16_t localPort) override;
  int Connect(IUString* host, int port, ESocketType type, uint16_t localPort) override;
  int Listen(IUString*, int, int) override { return kNotForThisSocket; }
  int Accept(VInetSocket&) override { return kNotForThisSocket; }
  int BufferSizeControl(EBufferSizeOps op, int value) override;
  int IsConnected() override;
  int GetSocketInfo(VUString* address, int* port, ESocketType* type) override;
  int JoinMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int LeaveMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int SetBlocking(bool blocking) override;
  unsigned int GetIPByHost(const char* host) override;
  VUString GetStrIPByHost(const char* host) override;
  VString GetMachineName() override;
  int ComposeFrame(uint8_t**, int*, int) override { return kNotForThisSocket; }

  // IVelmoraCancelAction: ends a blocked connect, handshake, read or write (-6).
  int CancelAction() override;

 private:
  static constexpr int kNotForThisSocket = -2;
  int ConnectHost(const std::string& host, int port);
  int PollFor(int* available, int ms);

  VInetSocket m_tcp;
  std::mutex m_io;  // serialises the channel
  std::unique_ptr<velmora::tls::CTlsChannel> m_channel;
  velmora::tls::SSocketLink m_link;
  velmora::tls::SslCtxPtr m_context;
  std::mutex m_errorLock;  // guards m_error alone, so it can be read beside a blocked call
  std::string m_error;
  std::atomic<int> m_timeoutMs{0};
  std::atomic<bool> m_closed{true};
};
