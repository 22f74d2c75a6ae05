// CInetSocket: the engine's BSD socket (module "InetSocket", IInetSocket id 148), an IPv4
// TCP or UDP endpoint over CPosixSocket. Everything networked goes through it: the HTTP
// client's connections, the reliable-UDP transport and the RTSP client create it by its id.
//
// Threads: any thread may call any operation. Waits (polls, connect, accept, a blocking
// send, a name lookup) do not hold the object's lock, so CancelAction from another
// thread wakes them: the waiting call returns -6, and the socket answers -6 until the
// next Connect. The socket closes itself when destroyed.
#pragma once

#include <string>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Linux/PosixSocket.h"

// CGetIPByHost: one cancellable name lookup. GetResult registers the object with the
// garbage collector (so it outlives a caller that gives up), runs getaddrinfo on a simple
// thread named "GetIPByHost" and waits on a sleep object; CancelAction wakes the waiter,
// which then returns the address known so far (0 while the lookup runs). The thread
// unregisters the object when it has stored its result. Without the kernel's thread,
// sleep or collector the lookup runs on the caller's thread.
class CGetIPByHost : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject>,
                     public IVelmoraSimpleThreadCallback {
 public:
  explicit CGetIPByHost(const char* host);
  ~CGetIPByHost() override;
  uint32_t GetResult();
  int CancelAction();
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

 private:
  Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> m_collector;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  std::string m_host;
  uint32_t m_result = 0;  // network order; guarded by m_mutex
};

class CInetSocket
    : public CImplements3<IInetSocket, CVIDTemplate<GID_IInetSocket>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CInetSocket();

  // ISocket
  int SetTimeout(int ms) override { return m_socket.SetTimeout(ms); }
  int ReadData(void* buffer, int size, int* got, unsigned int* fromAddress, unsigned int* fromPort) override;
  int WriteData(const void* data, int size, int* sent) override { return m_socket.WriteData(data, size, sent); }
  int Poll(int* available, bool immediately) override { return m_socket.Poll(available, immediately); }
  int PollTime(int* available, int ms) override { return m_socket.PollTime(available, ms); }
  int PollWrite(int* count) override { return m_socket.PollWrite(count); }
  int Close() override { return m_socket.Close(); }

  // IInetSocket
  int ConnectU32(unsigned int address, int port, ESocketType type, uint16_t localPort) override {
    return m_socket.ConnectU32(address, port, type, localPort);
  }
  int Connect(IUString* host, int port, ESocketType type, uint16_t localPort) override;
  int Listen(IUString* address, int port, int backlog) override;
  int Accept(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>& accepted) override;
  int BufferSizeControl(EBufferSizeOps op, int value) override { return m_socket.BufferSizeControl(op, value); }
  int IsConnected() override { return m_socket.IsConnected(); }
  int GetSocketInfo(VUString* address, int* port, ESocketType* type) override;
  int JoinMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int LeaveMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int SetBlocking(bool blocking) override { return m_socket.SetBlocking(blocking); }
  unsigned int GetIPByHost(const char* host) override { return m_socket.GetIPByHost(host); }
  VUString GetStrIPByHost(const char* host) override;
  VString GetMachineName() override;
  int ComposeFrame(uint8_t** parts, int* sizes, int count) override {
    return m_socket.ComposeFrame(parts, sizes, count);
  }

  // IVelmoraCancelAction
  int CancelAction() override { return m_socket.CancelAction(); }

  // IVelmoraModule
  const char* GetModuleName() override { return "InetSocket"; }
  unsigned int GetMainInterfaceID() override { return GID_IInetSocket; }

 private:
  velmora::CPosixSocket m_socket;
};
