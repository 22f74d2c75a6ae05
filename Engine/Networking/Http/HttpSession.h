// CHttpSession: one persistent TCP connection on which requests are queued and sent back
// to back (module "HttpSession", IHttpSession id 153, not shared). The owner drives it:
// QueueRequest writes a request into the send buffer and numbers it, Process sends what
// the socket takes and collects the head of the oldest awaited response, CheckResponse
// hands that head over, the owner reads the body from GetStream and calls
// DataReadFinished, and the next response is awaited. Nothing in the player uses it; the
// HTTP client keeps its own pool.
//
// States: 0 not connected; 1 connected, nothing queued; 2 waiting for a head; 3 a head is
// parsed and its body can be read; 4 closed by the server; 5 failed. A head is read until
// its empty line (lines may end in LF alone) and at most kMaxHead bytes; a longer one
// fails the session. With auto reconnect, a connection the server closed is made again
// and the awaited requests are sent again, but only those whose method may be repeated
// (GET, HEAD, OPTIONS, TRACE, PUT, DELETE): the others are dropped from the queue, so
// their CheckResponse answers -1, and the order of the rest stays intact.
//
// Threads: every operation holds the object's lock, socket work included.
#pragma once

#include <deque>
#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpSession : public CImplements2<IHttpSession, CVIDTemplate<GID_IHttpSession>, IVelmoraModule,
                                         CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  enum EState { kNotConnected = 0, kIdle = 1, kWaitingHead = 2, kHeadReady = 3, kClosed = 4, kFailed = 5 };
  static constexpr int kMaxHead = 65536;

  CHttpSession();

  VUString GetURLInfo() override { return VUString(); }
  int Connect(IUString* url, bool autoReconnect) override;
  bool IsTheSameHostAndPort(IUString* url) override;
  int QueueRequest(IHttpRequest* request) override;
  int CheckResponse(int number, VHttpResponse& response) override;
  VSocketStream GetStream(int number) override;
  int DataReadFinished(int number) override;
  int Process() override;
  bool IsAlive() override;

  const char* GetModuleName() override { return "HttpSession"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpSession; }

  int GetState();

 private:
  typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VSocket;
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  int OpenLocked();
  int ReconnectLocked();
  void CleanConnectionLocked();
  int ReadHeadLocked();

  bool m_autoReconnect = false;
  VUString m_host;
  int m_port = 80;
  VSocket m_socket;
  VSocketStream m_stream;
  int m_nextRequest = 0;
  std::deque<int> m_pending;
  VHttpResponse m_response;
  VDataBuffer m_send;
  std::deque<VHttpRequest> m_requests;
  std::string m_receive;
  int m_lineLength = 0;
  int m_state = kNotConnected;
};
