/*
 * Sends HTTP requests over one TCP connection and hands back their answers in the order the
 * requests were queued. QueueRequest only writes into a send buffer; the caller must keep calling
 * Process, which writes the buffer to the socket and collects the next answer's head. The caller
 * then takes the head with CheckResponse, reads the body from GetStream and calls
 * DataReadFinished, which lets Process look for the next head. Methods ending in Locked rely on
 * the caller holding m_mutex.
 */
#include "Engine/Networking/Http/HttpSession.h"

#include <cstring>

#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

constexpr int kRefused = -1;
constexpr int kDataReady = 19;

// A POST, for one, is left out: the server may have acted on it before the connection ended, and
// sending it again could act twice.
bool MayRepeat(IHttpRequest* request) {
  const std::u16string_view m = UView(request->GetCommand());
  for (std::u16string_view ok : {u"GET", u"HEAD", u"OPTIONS", u"TRACE", u"PUT", u"DELETE"})
    if (EqualsNoCase(m, ok)) return true;
  return false;
}

VInetURL ParseUrl(IUString* url) {
  VURLManager manager(VelmoraCreate);
  if (!url || !manager || manager->LoadFromString(url) < 0) return VInetURL();
  return VInetURL::Query(manager->GetURL().get());
}

}  // namespace

CHttpSession::CHttpSession() : m_send(VelmoraCreate) {}

int CHttpSession::GetState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

void CHttpSession::CleanConnectionLocked() {
  m_stream.Release();
  if (m_socket) m_socket->Close();
  m_socket.Release();
}

// The members are set only once both socket and stream exist, so after a failure they stay empty
// and Process refuses. The queues and the send buffer are left to the caller.
int CHttpSession::OpenLocked() {
  CleanConnectionLocked();
  VSocket socket(VelmoraCreate);
  if (!socket) return kRefused;
  const int r = socket->Connect(m_host, m_port, kSocketTCP, 0);
  if (r < 0) return r;
  VSocketStream stream(VelmoraCreate);
  if (!stream) return kRefused;
  stream->SetSocket(socket);
  m_socket = socket;
  m_stream = stream;
  m_receive.clear();
  m_lineLength = 0;
  return r;
}

int CHttpSession::Connect(IUString* url, bool autoReconnect) {
  CAutoLock lock(m_mutex);
  VInetURL inet = ParseUrl(url);
  if (!inet || !inet->GetHost()) return kRefused;
  m_host = inet->GetHost();
  m_port = inet->GetPort() <= 0 ? 80 : inet->GetPort();
  // m_nextRequest is not reset, so a number from an earlier connection cannot match a request
  // queued on this one.
  m_pending.clear();
  m_requests.clear();
  m_response.Release();
  if (m_send) m_send->Init(0);
  const int r = OpenLocked();
  if (r < 0) {
    m_state = kNotConnected;
    return r;
  }
  m_autoReconnect = autoReconnect;
  m_state = kIdle;
  return r;
}

bool CHttpSession::IsTheSameHostAndPort(IUString* url) {
  CAutoLock lock(m_mutex);
  VInetURL inet = ParseUrl(url);
  if (!inet || !m_host) return false;
  // Ports of 0 or below count as 80, as in Connect, or a default port would not match the stored
  // one.
  const int port = inet->GetPort() <= 0 ? 80 : inet->GetPort();
  return UView(inet->GetHost()) == UView(m_host) && port == m_port;
}

int CHttpSession::QueueRequest(IHttpRequest* request) {
  CAutoLock lock(m_mutex);
  if (!request || m_state < kIdle || m_state > kHeadReady || !m_send) return kRefused;
  if (request->Write(static_cast<IVelmoraDestDocument*>(m_send.get())) < 0) return kRefused;
  // The copy is what ReconnectLocked writes again. m_requests and m_pending stay parallel: the
  // same index is the same request.
  VHttpRequest copy = VHttpRequest::Query(request->Clone(true).get());
  if (!copy) return kRefused;
  m_requests.push_back(copy);
  m_pending.push_back(m_nextRequest);
  if (m_state == kIdle) m_state = kWaitingHead;
  return m_nextRequest++;
}

int CHttpSession::CheckResponse(int number, VHttpResponse& response) {
  CAutoLock lock(m_mutex);
  if (m_state == kWaitingHead) return kHttpSessionWaiting;
  if ((m_state == kHeadReady || m_state == kClosed) && !m_pending.empty() && m_pending.front() == number &&
      m_response) {
    // The response is handed out once; asking again for the same number gives kRefused.
    response = m_response;
    m_response.Release();
    return 0;
  }
  return kRefused;
}

VSocketStream CHttpSession::GetStream(int number) {
  CAutoLock lock(m_mutex);
  if (m_state == kHeadReady && !m_pending.empty() && m_pending.front() == number) return m_stream;
  return VSocketStream();
}

// Skips no body bytes itself: what the caller left unread would be taken as the start of the next
// head.
int CHttpSession::DataReadFinished(int number) {
  CAutoLock lock(m_mutex);
  if (m_state != kHeadReady || m_pending.empty() || m_pending.front() != number) return kRefused;
  m_pending.pop_front();
  if (!m_requests.empty()) m_requests.pop_front();
  m_state = kWaitingHead;
  m_response.Release();
  m_receive.clear();
  m_lineLength = 0;
  return 0;
}

bool CHttpSession::IsAlive() {
  CAutoLock lock(m_mutex);
  return m_state != kClosed && m_state != kFailed;
}

// Reads single bytes so that the body stays in the stream for GetStream's caller. A partial head
// is kept in m_receive and m_lineLength until the next call. For "HTTP/1.1 200 OK", CR LF, CR LF,
// the length reaches 15, the first LF resets it to 0, and the second LF finds 0 and ends the head.
int CHttpSession::ReadHeadLocked() {
  for (;;) {
    char c = 0;
    int got = 0;
    const int r = m_stream->ReadData(&c, 1, &got);
    if (got != 1) return r < 0 ? r : kStreamNotReady;
    m_receive.push_back(c);
    if (int(m_receive.size()) > kMaxHead) return kHttpFailed;
    if (c == '\r') continue;
    if (c != '\n') {
      ++m_lineLength;
      continue;
    }
    if (m_lineLength > 0) {
      m_lineLength = 0;
      continue;
    }
    // The empty line: the head is complete.
    m_lineLength = 0;
    VDataBuffer head(VelmoraCreate);
    VHttpResponse response(VelmoraCreate);
    if (head && response && head->InitFromBuffer(m_receive.data(), int(m_receive.size())) >= 0 &&
        response->Read(static_cast<IVelmoraSourceDocument*>(head.get())) >= 0)
      m_response = response;
    else
      m_response.Release();
    // A head that cannot be parsed gets here too, but without a response, so CheckResponse answers
    // kRefused.
    m_state = kHeadReady;
    return 0;
  }
}

int CHttpSession::Process() {
  CAutoLock lock(m_mutex);
  if (!m_socket || !m_stream) return kRefused;
  int r = 0;
  if ((m_state == kWaitingHead || m_state == kHeadReady) && m_send && m_send->GetSize() > 0) {
    const int size = m_send->GetSize();
    int sent = 0;
    r = m_socket->WriteData(m_send->GetPointer(), size, &sent);
    if (sent < 0 || sent > size) sent = r >= 0 ? size : 0;
    // With 500 bytes queued and 200 sent, the last 300 move to the front and the position becomes
    // 300, where the next queued request is to continue.
    const int left = size - sent;
    if (left > 0) {
      unsigned char* p = static_cast<unsigned char*>(m_send->GetPointer());
      std::memmove(p, p + sent, size_t(left));
    }
    m_send->SetSize(left);
    m_send->SetBinPosition(left);
  }
  // While a body is being read, only sending goes on; reading here would take bytes from the
  // body's reader.
  if (m_state != kWaitingHead) return r;
  // Bytes of the next answer may already wait in the stream's buffer: the stream is asked,
  // not the bare socket.
  if (r >= 0) {
    r = m_stream->Poll(nullptr, true);
    if (r == kDataReady) r = ReadHeadLocked();
  }
  if (r == kStreamEndOfData) {
    if (m_autoReconnect) {
      const int again = ReconnectLocked();
      if (again >= 0) return again;
    }
    m_state = kClosed;
    CleanConnectionLocked();
    return kStreamEndOfData;
  }
  if (r == kStreamNotReady) return 0;
  if (r < 0) {
    m_state = kFailed;
    CleanConnectionLocked();
  }
  return r;
}

// Unanswered requests keep their numbers. From GET 5, POST 6 and GET 7, 5 and 7 remain, and 6 gets
// no answer.
int CHttpSession::ReconnectLocked() {
  const int r = OpenLocked();
  if (r < 0) return r;
  m_response.Release();
  // Only requests that may be repeated go out again; the rest leave the queue.
  std::deque<int> pending;
  std::deque<VHttpRequest> requests;
  for (size_t i = 0; i < m_requests.size() && i < m_pending.size(); ++i) {
    if (!MayRepeat(m_requests[i])) continue;
    pending.push_back(m_pending[i]);
    requests.push_back(m_requests[i]);
  }
  m_pending.swap(pending);
  m_requests.swap(requests);
  // Unsent bytes are dropped because the remaining requests are written again in full; keeping
  // them would send parts twice.
  m_send->Init(0);
  m_send->SetBinPosition(0);
  for (VHttpRequest& request : m_requests) {
    const int w = request->Write(static_cast<IVelmoraDestDocument*>(m_send.get()));
    if (w < 0) return w;
  }
  m_state = kWaitingHead;
  return r;
}
