/*
 * Delivers the body of an HTTP resource as a stream that can be repositioned by asking for a byte
 * range on a new connection. ConnectTo, Connect, SetBinSegment and Resume lead to ConnectUrl,
 * which connects, sends the request, follows redirects and sets the position, remaining bytes and
 * duration the readers use. ReadData draws on that connection, undoes the chunked coding, and when
 * a body stops early has Resume ask for the rest. State is guarded by m_mutex, which ConnectUrl
 * releases around network waits so that CancelAction can get in; m_generation tells a waiting read
 * that the source has moved.
 */
#include "Engine/Networking/Http/HttpSeekStream.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraDeadHostsCache.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Networking/Http/HttpBodyReader.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

constexpr int kNotConnected = -1;
// ReadLocked: the body is to be continued by a request for the rest.
constexpr int kResume = 1000;
constexpr int kSocketBusy = -23;
constexpr int kDataReady = 19;
constexpr int kSpeedDivisor = 78125;  // 100-ns units times 128-byte units per second

std::u16string Dec(int64_t v) { return AsciiToU16(std::to_string(v)); }

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The result may be empty; ConnectUrl counts that as a connection that was not made.
CHttpSeekStream::VSocket NewSocket(bool reliableUdp) {
  if (!reliableUdp) return CHttpSeekStream::VSocket(VelmoraCreate);
  VarBaseShort made;
  made.Attach(VelmoraCreateByID(GID_IVelmoraRUDPSocket, 0));
  return CHttpSeekStream::VSocket::Query(made.get());
}

// A status that stands for a failure replaces the result; otherwise the result of reading the head
// is kept.
int MapStatus(int code, int result) {
  const int failure = HttpStatusResult(code);
  return failure < 0 ? failure : result;
}

}  // namespace

CHttpSeekStream::CHttpSeekStream() {
  CAutoLock lock(m_mutex);
  DisconnectLocked();
  // The time-outs may be set from outside, in whole seconds (tests change them).
  if (const int seconds = SecondsFromEnvironment(kStallTimeoutVariable)) m_stallTimeout = int64_t(seconds) * 10000000;
  // The two limits use different units: 30 seconds are 300000000 ticks of 100 ns for the stall
  // limit and 30000 ms for the head. Zero seconds leaves the default.
  if (const int seconds = SecondsFromEnvironment(kHeadTimeoutVariable)) m_headTimeoutMs = seconds * 1000;
}

CHttpSeekStream::~CHttpSeekStream() {
  CAutoLock lock(m_mutex);
  DisconnectLocked();
}

void CHttpSeekStream::Log(const std::u16string& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UFromView(text));
}

// Resets what belongs to one connection. m_resumes, m_cancelled and m_generation are left alone on
// purpose: clearing m_resumes here would let Resume reconnect without end, and clearing
// m_cancelled would lose a cancel that came during a connect. It also releases m_url and m_extra,
// so a caller that still needs them must hold its own references.
void CHttpSeekStream::DisconnectLocked() {
  m_url.Release();
  m_extra.Release();
  m_askedEnd = -1;
  m_socket.Release();
  m_stream.Release();
  m_response.Release();
  m_pending = false;
  m_pendingUrl.Release();
  m_pendingExtra.Release();
  m_timer.Reset();
  m_quiet.Reset();
  m_failure = 0;
  m_position = 0;
  m_remaining = -1;
  m_duration = -1;
  m_readTotal = 0;
  m_seekable = false;
  m_locked = false;
  m_chunkState = kChunkSizeLine;
  m_chunkRemaining = -1;
  m_chunkLine.clear();
  m_trailerLines = 0;
}

// The switch is an entry without a host in the dead hosts cache. It is looked up before it is
// added, so the result tells whether this call turned UDP off or found it off already.
bool CHttpSeekStream::DisableUDP() {
  VDeadHostsCache cache(VelmoraCreate);
  if (!cache) return true;
  const int was = cache->CheckDeadHost(nullptr, 0, true);
  cache->AddDeadHost(nullptr, 0, true, kUdpOffMs);
  return was != 1;
}

int CHttpSeekStream::NotifyError(XRESULT code) {
  if (int(code) != kSocketBusy) return kHttpFailed;
  return DisableUDP() ? 1 : 0;
}

// With async nothing touches the network yet: the address waits for Connect. The old connection is
// dropped first, because DisconnectLocked would wipe the pending address if it ran afterwards.
int CHttpSeekStream::ConnectTo(IUString* url, IHttpHeader* extra, bool async) {
  {
    CAutoLock lock(m_mutex);
    m_cancelled = false;
    m_resumes = 0;
    if (async) {
      DisconnectLocked();
      m_pending = true;
      m_pendingUrl = url;
      m_pendingExtra = extra;
      return 0;
    }
  }
  return ConnectText(url, 0, -1, extra, 0);
}

// Takes the pending address once; a second call finds none. m_cancelled is not cleared here, so a
// CancelAction between ConnectTo and Connect still stops the connect.
int CHttpSeekStream::Connect() {
  VUString url;
  VHttpHeader extra;
  {
    CAutoLock lock(m_mutex);
    if (!m_pending) return kNotConnected;
    url = m_pendingUrl;
    extra = m_pendingExtra;
    m_pending = false;
    m_pendingUrl.Release();
    m_pendingExtra.Release();
    m_resumes = 0;
  }
  return ConnectText(url, 0, -1, extra, 0);
}

// The flag stays set until the next ConnectTo, and ConnectUrl looks at it after its waits. The
// socket is cancelled outside the lock, through a reference of its own.
int CHttpSeekStream::CancelAction() {
  VSocket socket;
  {
    CAutoLock lock(m_mutex);
    m_cancelled = true;
    socket = m_socket;
  }
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(socket.get());
  if (cancel) cancel->CancelAction();
  return 0;
}

int CHttpSeekStream::ConnectText(IUString* url, int64_t start, int64_t length, IHttpHeader* extra, int hops) {
  VURLManager manager(VelmoraCreate);
  VInetURL inet;
  if (url && manager && manager->LoadFromString(url) >= 0) inet = VInetURL::Query(manager->GetURL().get());
  TLock lock(m_mutex);
  if (!inet) {
    DisconnectLocked();
    return kNotConnected;
  }
  return ConnectUrl(lock, inet, start, length, extra, hops);
}

// Expects the lock held and returns with it held, but lets it go around the connect, the request,
// the answer and the redirect check. A length of zero or less means up to the end. On success the
// stream stands at the first body byte; on failure the connection state is cleared.
int CHttpSeekStream::ConnectUrl(TLock& lock, IInetURL* url, int64_t start, int64_t length, IHttpHeader* extra,
                                int hops) {
  DisconnectLocked();
  if (!url || m_cancelled) return kNotConnected;
  m_url = url;
  m_extra = extra;
  // The end is exclusive: start 500 and length 500 give 1000. -1 means no end was asked for.
  m_askedEnd = length > 0 ? start + length : -1;

  // A session that cannot be had does not stop the connect; it just leaves m_session empty.
  VInetConnector connector(VelmoraCreate);
  if (connector) {
    VInetSession session = connector->CreateSession();
    if (session && session->ConnectSync(kInetLinkConnectMs, GetInetProbeUrl()) >= 0) m_session = session;
    else m_session.Release();
  }

  const std::u16string protocol(UView(url->GetProtocol()));
  const char16_t last = protocol.empty() ? 0 : protocol.back();
  // The scheme's last letter picks the transport: "u" is reliable UDP alone, "o" is reliable UDP
  // with TCP as the second try, and others use TCP.
  bool reliableUdp = last == u'u' || last == u'o';
  const bool tcpFallback = last == u'o';
  const VUString host = url->GetHost();
  int port = url->GetPort();
  std::u16string hostField(UView(host));
  // The Host field carries a port when the address names one; a default port is used for
  // connecting and left out of the field.
  if (port >= 1) hostField += u":" + Dec(port);
  else port = StartsWith(protocol, u"xttp") ? 81 : 80;
  const std::u16string where = std::u16string(UView(host)) + u":" + Dec(port);
  auto logNoAnswer = [&] { Log(u"HTTP Seek Stream - The connection to " + where + u" closed without an answer"); };
  int r = kNotConnected;
  VSocketStream stream;
  if (!UView(host).empty()) {
    Log(u"HTTP Seek Stream - Connecting to " + where);
    // The connection, with the fallback from reliable UDP to TCP.
    bool switched = false;
    for (;;) {
      m_socket = NewSocket(reliableUdp);
      // A reference of its own keeps the socket alive while the lock is released.
      VSocket socket = m_socket;
      if (socket) {
        socket->SetTimeout(kHeadTimeoutMs);
        lock.unlock();
        r = socket->Connect(host, port, kSocketTCP, 0);
        // Made, and ended by the server at once (reset, or gone when looked at).
        if (r == kStreamEndOfData || (r >= 0 && !socket->IsConnected())) r = kHttpNoAnswer;
        lock.lock();
        if (r == kHttpNoAnswer) logNoAnswer();
      }
      // Not made (refused, a name that is not found, no socket): the server was not reached.
      if (!socket || (r < 0 && r != kHttpNoAnswer)) r = kHttpConnectFailed;
      if (m_cancelled) r = kHttpCancelled;
      // Runs at most twice, since reliableUdp is cleared before the second round. A server that
      // took the connection and dropped it also leads to the TCP try.
      if (r >= 0 || r == kHttpCancelled || !reliableUdp || !tcpFallback) break;
      reliableUdp = false;
      switched = true;
    }
    // UDP is blamed once TCP has reached the same server; if both fail, the server may simply be
    // down.
    if (r >= 0 && switched) DisableUDP();

    VHttpRequest request;
    VHttpHeader header;
    if (r >= 0) {
      m_socket->SetBlocking(false);
      m_socket->SetTimeout(m_headTimeoutMs);
      stream = VSocketStream(VelmoraCreate);
      request = VHttpRequest(VelmoraCreate);
      // Host and Range go into a copy. The caller's list is kept in m_extra and used again by
      // Resume and redirects, where the fields of an earlier request would be wrong.
      if (extra) header = VHttpHeader::Query(extra->Clone(true).get());
      if (!header) header = VHttpHeader(VelmoraCreate);
      if (!stream || !request || !header) r = kHttpFailed;
    }
    if (r >= 0) {
      stream->SetSocket(m_socket);  // resets the read mode: the block size comes after
      stream->SetAutoBlockingMode(kHttpSeekBlock);
      request->SetHeader(header);
      header->Add(UStr(u"Host"), UFromView(hostField));
      request->SetPath(url->GetInetPath());
      // Without a start or a length no Range is sent, and the server may answer with a plain 200.
      if (start != 0 || length > 0) {
        r = request->SetRange(start, length > 0 ? length : -1);
        Log(u"HTTP Seek Stream - Query Range: " + std::u16string(UView(header->GetValue(UStr(u"Range")))));
      }
    }
    if (r >= 0) {
      auto dest = Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>>::Query(stream.get());
      lock.unlock();
      r = dest ? request->Write(dest) : kHttpFailed;
      if (r >= 0) r = dest->Flush();
      lock.lock();
      if (m_cancelled) r = kHttpCancelled;
      if (r < 0) Log(u"HTTP Seek Stream - Sending Request error: " + Dec(r));
      // The server closed or reset the connection it took before it took the request.
      if (!m_cancelled && HttpConnectionEnded(r)) r = kHttpNoAnswer;
    }
    if (r >= 0) {
      VHttpResponse response(VelmoraCreate);
      m_response = response;
      lock.unlock();
      r = response ? response->Read(stream) : kHttpFailed;
      lock.lock();
      if (m_cancelled) {
        r = kHttpCancelled;
      } else if (HttpConnectionEnded(r) && stream->GetCounter() == 0) {
        // The connection ended before a byte of an answer: the server gave none.
        r = kHttpNoAnswer;
        logNoAnswer();
      }
      if (r == kStreamEndOfData) r = 0;  // the connection ended right after the head
      if (r == kHttpTimedOut) {
        r = kHttpNoAnswer;
        Log(u"HTTP Seek Stream - No answer within " + Dec(m_headTimeoutMs / 1000) + u" s from " + where);
      }
    }
    if (r >= 0) {
      VHttpResponse response = m_response;
      VHttpHeader fields = response->GetHeader();
      const int code = response->GetCode();
      {
        // A head as the last one from this server (an xttp channel opened again) is
        // logged by its status alone.
        CAXRepeatableStretch head((u"HTTP response from " + where).c_str());
        Log(u"HTTP Seek Stream - Response. " + std::u16string(UView(response->Dump())));
        if (head.End() > 0) Log(u"HTTP Seek Stream - Response. Code: " + Dec(code) + u", its head as the last one");
      }
      if (code == 302 || code == 303) {
        // A relative location is resolved against the address just asked, which after an earlier
        // redirect is that redirect's target.
        const std::u16string target =
            ResolveReference(UView(url->SaveToString()), UView(fields->GetValue(UStr(u"Location"))));
        const std::u16string_view scheme = SchemeOf(target);
        VURLManager manager(VelmoraCreate);
        VInetURL next;
        // The source speaks no TLS: an https location is not followed.
        if (!target.empty() && ((IsHttpFamilyScheme(scheme) && !IsSecureScheme(scheme)) || StartsWith(scheme, u"xttp")) &&
            manager &&
            manager->LoadFromString(UFromView(target)) >= 0)
          next = VInetURL::Query(manager->GetURL().get());
        // Holds the address through DisconnectLocked, which gives up the reference in m_url.
        VInetURL current(url);
        DisconnectLocked();
        if (!next || hops >= kHttpMaxRedirects) {
          Log(u"HTTP Seek Stream - Redirect not followed from " + where);
          return kHttpFailed;
        }
        // Works on a copy, because SetRedirectCheck may replace the member while the lock is off.
        if (const THttpRedirectCheck check = m_redirectCheck) {
          const VUString from = current->SaveToString();
          lock.unlock();  // the check may look a host name up
          const bool allowed = check(UView(from), target);
          lock.lock();
          if (!allowed) {
            Log(u"HTTP Seek Stream - Redirect refused from " + where);
            return kHttpFailed;
          }
          if (m_cancelled) return kHttpCancelled;
        }
        // Extra header lines (session tokens) stay within the origin.
        const bool sameOrigin = SameOrigin(current, next);
        // The same range is asked for at the new place. m_url becomes the target there, so later
        // seeks and resumes go to it directly.
        return ConnectUrl(lock, next, start, length, sameOrigin ? extra : nullptr, hops + 1);
      }
      r = MapStatus(code, r);
      // The chunked coding frames the body: a length beside it is not the body's, which
      // is known only at the last chunk.
      const bool chunked = response->IsChunkedEncoding();
      const int64_t contentLength = chunked ? kHttpNoContentLength : response->GetContentLength();
      if (contentLength == kHttpBadContentLength) r = kHttpFailed;
      if (r >= 0) {
        m_seekable = fields->HasValueToken(UStr(u"Accept-Ranges"), UStr(u"bytes"));
        m_position = 0;
        m_duration = m_remaining = contentLength;
        const VUString range = fields->GetValue(UStr(u"Content-Range"));
        int64_t first = 0, lastByte = 0, total = 0;
        if (range && ParseContentRange(UView(range), &first, &lastByte, &total)) {
          // For "bytes 500-999/2000" with a Content-Length of 300, the position is 500, the range
          // holds 500 bytes but 300 remain in this answer, and the duration is 2000. After those
          // 300 bytes the position is 800, and a request for the rest follows.
          m_position = first;
          m_remaining = lastByte - first + 1;
          // A body whose length is shorter than its range ends where its length does; the
          // rest of the range is asked for then.
          if (contentLength >= 0) m_remaining = std::min(m_remaining, contentLength);
          m_duration = total;
          m_seekable = true;
        } else if (range || code == 206) {
          r = kHttpFailed;  // a partial answer whose place is unknown
        }
        // A chunked body's own length is known only at its last chunk, but a range bounds
        // it as any other: no byte past the range's end is delivered, and a last chunk
        // before it fails the body.
        m_chunked = chunked;
      }
    }
  }
  if (r < 0) {
    DisconnectLocked();
    Log(u"HTTP Seek Stream - Connect failed to " + where);
    return r;
  }
  m_socket->SetBlocking(false);
  // From here on reads take what has arrived and do not wait; a silent server is noticed by
  // CheckStallLocked instead of a socket time-out.
  m_socket->SetTimeout(0);
  stream->SetAutoBlockingMode(kHttpSeekBlock);
  m_stream = stream;
  m_timer.Reset();
  m_quiet.Reset();
  // Lets Resume see that another connection was made since its read gave up the lock.
  ++m_generation;
  return r;
}

void CHttpSeekStream::SetStallTimeout(int64_t ticks) {
  CAutoLock lock(m_mutex);
  if (ticks > 0) m_stallTimeout = ticks;
}


// Looks just at results that brought nothing, and leaves ends and errors as they are. Once the
// silence outlasts the limit, the failure is stored in m_failure and later reads repeat it until
// the source connects again.
int CHttpSeekStream::CheckStallLocked(int r) {
  if ((r != kStreamPartial && r != 0) || m_quiet.GetTime(false) <= m_stallTimeout) return r;
  if (!m_failure) Log(u"HTTP Seek Stream - No data for " + Dec(m_stallTimeout / 10000000) + u" s: the body stalled");
  m_failure = kHttpStalled;
  return kHttpStalled;
}

// Bytes the limit still permits, counted from the connect and not from the last read, so unused
// time can be caught up. Limit 8 gives 10000000 * 8 / 78125 = 1024 bytes after one second; with
// 1000 already read, a wish for 100 becomes 24.
int64_t CHttpSeekStream::BudgetLocked(int64_t want) {
  if (m_speedLimit <= 0) return want;
  const int64_t elapsed = std::max<int64_t>(m_timer.GetTime(false), 0);
  const int64_t budget = elapsed * m_speedLimit / kSpeedDivisor - m_readTotal;
  if (want <= budget) return want;
  return std::max<int64_t>(budget, 0);
}

// Reads the framing byte by byte until chunk data comes next or the body is complete. For a chunk
// of 5, the line "5" leads to kChunkData; after the data, the line end leads back to
// kChunkSizeLine. The line "0" leads to the trailer, and its empty line to kChunkDone. A half-read
// line stays in m_chunkLine, so a call that runs dry can be continued by the next.
int CHttpSeekStream::AdvanceChunksLocked() {
  while (m_chunkState != kChunkData && m_chunkState != kChunkDone) {
    char c = 0;
    int got = 0;
    const int r = m_stream->ReadData(&c, 1, &got);
    if (got != 1) {
      if (r == kStreamEndOfData && m_chunkState == kChunkTrailer) {
        m_chunkState = kChunkDone;  // closed instead of the empty line: the body is complete
        break;
      }
      if (r == kStreamNotReady || r >= 0) return CheckStallLocked(kStreamPartial);
      return r;  // -4: the connection ended before the body did
    }
    m_quiet.Reset();
    switch (m_chunkState) {
      case kChunkSizeLine:
      case kChunkTrailer:
        if (c != '\n') {
          // The limits on line length and trailer lines keep a server from growing the buffer or
          // holding the loop without end.
          if (m_chunkLine.size() >= size_t(kMaxChunkLine)) return kHttpFailed;
          m_chunkLine.push_back(c);
          break;
        }
        if (!m_chunkLine.empty() && m_chunkLine.back() == '\r') m_chunkLine.pop_back();
        if (m_chunkState == kChunkTrailer) {
          if (m_chunkLine.empty()) m_chunkState = kChunkDone;
          else if (++m_trailerLines > kMaxTrailerLines) return kHttpFailed;
        } else {
          int64_t size = 0;
          if (ParseChunkSize(m_chunkLine.data(), int(m_chunkLine.size()), &size) < 0) return kHttpFailed;
          m_chunkRemaining = size;
          m_chunkState = size > 0 ? kChunkData : kChunkTrailer;
        }
        m_chunkLine.clear();
        break;
      case kChunkDataEnd:
        // The line after the data may be "\r\n" or "\n". m_chunkLine remembers that one "\r" was
        // seen, so a second one or another character fails the body.
        if (c == '\r' && m_chunkLine.empty()) m_chunkLine.push_back(c);
        else if (c == '\n') {
          m_chunkLine.clear();
          m_chunkState = kChunkSizeLine;
        } else {
          return kHttpFailed;
        }
        break;
      default:
        break;
    }
  }
  if (m_chunkState == kChunkDone) {
    if (m_remaining > 0) return kStreamEndOfData;  // the last chunk came before the range's end
    m_remaining = 0;
  }
  return 0;
}

// kResume stays inside this loop. Resume runs after the lock is given up, as ConnectUrl has to be
// able to release it during network waits; then the read is tried again on the new connection.
int CHttpSeekStream::ReadData(void* buffer, int size, int* read) {
  for (;;) {
    uint64_t generation;
    {
      CAutoLock lock(m_mutex);
      const int r = ReadLocked(buffer, size, read);
      if (r != kResume) return r;
      generation = m_generation;
    }
    if (const int r = Resume(generation); r < 0) return r;
  }
}

int CHttpSeekStream::ReadLocked(void* buffer, int size, int* read) {
  if (read) *read = 0;
  if (m_cancelled) return kHttpCancelled;
  if (m_failure) return m_failure;
  if (!m_stream) return kNotConnected;
  if (m_remaining == 0) return AnswerEndLocked();
  if (size <= 0) return 0;
  int64_t want = size;
  if (m_chunked) {
    const int r = AdvanceChunksLocked();
    if (r == kStreamEndOfData) return EndedEarlyLocked();
    if (r != 0) return r;
    if (m_remaining == 0) return AnswerEndLocked();
    want = std::min(want, m_chunkRemaining);
  }
  if (m_remaining > 0) want = std::min(want, m_remaining);
  // At most size, so the cast to int below cannot lose anything.
  const int64_t allowed = BudgetLocked(want);
  int got = 0;
  int r = allowed > 0 ? m_stream->ReadData(buffer, int(allowed), &got) : 0;
  const bool heldBack = allowed < want && got == 0 && r >= 0;
  if (heldBack) r = kStreamPartial;  // held back by the limit
  if (r == kStreamNotReady) r = kStreamPartial;
  got = std::clamp(got, 0, int(allowed));
  // A read held back by the speed limit is no silence of the server, so it restarts the stall
  // clock as data does.
  if (got > 0 || heldBack) m_quiet.Reset();
  else r = CheckStallLocked(r);
  // The limit on resumes counts tries in a row without a byte; a long body may be continued more
  // often than that.
  if (got > 0) m_resumes = 0;
  m_readTotal += got;
  m_position += got;
  if (m_remaining > 0) m_remaining -= got;
  if (m_chunked) {
    m_chunkRemaining -= got;
    if (m_chunkRemaining == 0) m_chunkState = kChunkDataEnd;
  }
  if (read) *read = got;
  if (r == kStreamEndOfData) {
    // The bytes are delivered first, and the end shows up at the next read.
    if (got > 0) return 0;
    if (m_remaining < 0 && !m_chunked) {  // a body that runs to the close has ended
      m_remaining = 0;
      return kStreamEndOfData;
    }
    return EndedEarlyLocked();  // the connection ended inside the body
  }
  return r;
}

// The place where the reader's wish ends: an asked end of 1000 in a resource of 800 bytes gives
// 800. Negative means unknown, and AllWantedLocked then takes the answer's end as the end.
int64_t CHttpSeekStream::WantedEndLocked() const {
  if (m_askedEnd > 0) return m_duration >= 0 ? std::min(m_askedEnd, m_duration) : m_askedEnd;
  return m_duration;
}

bool CHttpSeekStream::AllWantedLocked() const {
  const int64_t wanted = WantedEndLocked();
  return wanted < 0 || m_position >= wanted;
}

int CHttpSeekStream::AnswerEndLocked() {
  // A partial answer shorter than what was asked goes on with a request for the rest.
  return AllWantedLocked() ? kStreamEndOfData : EndedEarlyLocked();
}

// Returns kResume, which ReadData alone can act on, until kMaxResumes tries have brought nothing;
// then the short body becomes a lasting failure.
int CHttpSeekStream::EndedEarlyLocked() {
  if (m_resumes < kMaxResumes) {
    ++m_resumes;
    return kResume;
  }
  Log(u"HTTP Seek Stream - The body ended at " + Dec(m_position) + u" of " + Dec(WantedEndLocked()) +
      u" and the rest did not come");
  m_failure = kHttpShortBody;
  return m_failure;
}

// LockBuffer has no loop that could reconnect, so a body that ends early under it fails at once
// instead of asking for a resume.
int CHttpSeekStream::ShortForLockLocked() {
  if (!m_failure)
    Log(u"HTTP Seek Stream - The body ended at " + Dec(m_position) + u" of " + Dec(WantedEndLocked()) +
        u" under a lock");
  m_failure = kHttpShortBody;
  return m_failure;
}

int CHttpSeekStream::Resume(uint64_t generation) {
  TLock lock(m_mutex);
  // Another call moved the source meanwhile: the read goes on from there.
  if (generation != m_generation || !m_stream || !m_url) return 0;
  if (m_cancelled) return kHttpCancelled;
  // Copies are needed because ConnectUrl clears these members before it connects.
  const VInetURL url = m_url;
  const VHttpHeader extra = m_extra;
  const int64_t from = m_position, total = m_duration, askedEnd = m_askedEnd;
  const bool seekable = m_seekable;
  Log(u"HTTP Seek Stream - The body ended at " + Dec(from) + u" of " + Dec(WantedEndLocked()) +
      u": asking for the rest");
  // Keeps the asked end where it was: with 1000 asked and 800 reached, the length is 200 and the
  // new end is 1000 again.
  int r = ConnectUrl(lock, url, from, askedEnd > 0 ? askedEnd - from : -1, extra, 0);
  // The answer must go on where the bytes stopped, in the same resource.
  if (r >= 0 && (m_position != from || (total >= 0 && m_duration != total))) {
    Log(u"HTTP Seek Stream - The answer for the rest starts at " + Dec(m_position) + u" of " + Dec(m_duration));
    r = kHttpShortBody;
  }
  if (r >= 0) return 0;
  return FailLaterLocked(url, from, total, seekable, r);
}

// Leaves the source without a connection but with its address, place and failure. Reads then
// report the failure, while SetBinSegment can still start again from m_url.
int CHttpSeekStream::FailLaterLocked(const VInetURL& url, int64_t position, int64_t duration, bool seekable,
                                     int failure) {
  DisconnectLocked();
  m_url = url;
  m_position = position;
  m_duration = duration;
  m_seekable = seekable;
  // The server's own failure (a status, no answer) is the answer; anything else that went
  // wrong with the request is a body the server did not send.
  m_failure = m_cancelled ? kHttpCancelled : VelmoraIsNetworkFailure(failure) ? failure : kHttpShortBody;
  return m_failure;
}

int CHttpSeekStream::GetSeekingType() {
  CAutoLock lock(m_mutex);
  return m_stream && m_seekable ? kSeekRandomRemote : kSeekForwardOnly;
}

// The smallest bound wins: a buffer of 4096, 1000 bytes remaining and 300 left in the chunk give
// 300. Between chunks it is 0, since the next size line has not been read; LockBuffer reads it.
int CHttpSeekStream::GetMaxLockBufferSize() {
  CAutoLock lock(m_mutex);
  if (!m_stream) return 0;
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(m_stream.get());
  int64_t n = parsing ? parsing->GetMaxLockBufferSize() : 0;
  if (m_remaining >= 0) n = std::min(n, m_remaining);
  if (m_chunked) n = m_chunkState == kChunkData ? std::min(n, m_chunkRemaining) : 0;
  return int(BudgetLocked(n));
}

bool CHttpSeekStream::IsEOF(int bytes) {
  CAutoLock lock(m_mutex);
  if (!m_stream) return true;
  // Measured against the wanted end and not the current answer, which may be partial: at 800 of
  // 1000, 199 more bytes are not the end and 200 are.
  if (const int64_t wanted = WantedEndLocked(); m_remaining >= 0 && wanted >= 0) return bytes >= wanted - m_position;
  if (m_remaining >= 0) return bytes >= m_remaining;
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(m_stream.get());
  return !parsing || parsing->IsEOF(bytes);
}

// Shows buffered bytes without taking them: position, remaining bytes and speed count move in
// ReadLocked alone. kStreamPartial says that fewer bytes were offered than asked for because of
// the range, the chunk, the speed limit or what has arrived.
int CHttpSeekStream::LockBuffer(int size, int* locked, const void** pointer, int mask) {
  CAutoLock lock(m_mutex);
  if (locked) *locked = 0;
  if (pointer) *pointer = nullptr;
  if (m_cancelled) return kHttpCancelled;
  if (m_failure) return m_failure;
  if (!m_stream) return kNotConnected;
  if (m_locked) return kStreamBusy;
  if (m_chunked) {
    const int r = AdvanceChunksLocked();
    if (r == kStreamEndOfData) return ShortForLockLocked();
    if (r != 0) return r;
  }
  if (m_remaining == 0) return AllWantedLocked() ? kStreamEndOfData : ShortForLockLocked();
  if (size < 0) size = 0;
  int64_t want = size;
  if (m_remaining > 0) want = std::min(want, m_remaining);
  if (m_chunked) want = std::min(want, m_chunkRemaining);
  const bool cutByRange = want < size;
  const int64_t allowed = BudgetLocked(want);
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(m_stream.get());
  if (!parsing) return kNotConnected;
  int got = 0;
  int r = parsing->LockBuffer(int(allowed), &got, pointer, mask);
  if (r == kStreamEndOfData && got <= 0 && (m_remaining != -1 || m_chunked)) {
    // The connection ended inside the body (a body to the close has no length).
    if (pointer && *pointer) parsing->UnlockBuffer();
    if (pointer) *pointer = nullptr;
    return ShortForLockLocked();
  }
  if (allowed < want && (r == 0 || r == kStreamNotReady)) r = kStreamPartial;
  else if (r == kStreamNotReady) r = kStreamPartial;
  else if (cutByRange && r == 0) r = kStreamPartial;
  got = std::clamp(got, 0, int(allowed));
  if (got > 0 || allowed < want) m_quiet.Reset();
  else if (want > 0) r = CheckStallLocked(r);
  if (locked) *locked = got;
  // A second lock gets kStreamBusy until UnlockBuffer or a new connection clears this.
  if (pointer && *pointer) m_locked = true;
  return r;
}

int CHttpSeekStream::UnlockBuffer() {
  CAutoLock lock(m_mutex);
  if (!m_stream) return kNotConnected;
  m_locked = false;
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(m_stream.get());
  return parsing ? parsing->UnlockBuffer() : kNotConnected;
}

int64_t CHttpSeekStream::GetAbsolutePosition() {
  CAutoLock lock(m_mutex);
  return m_stream ? m_position : -1;
}

// Moves the source by dropping its connection and asking for the range on a new one. The refusals
// before ConnectUrl leave the old connection in place. A cancelled source stays cancelled.
int CHttpSeekStream::SetBinSegment(int64_t start, int64_t length) {
  TLock lock(m_mutex);
  // A source whose body was cut short may still be asked for another place.
  if ((!m_stream && !m_failure) || !m_url) return kNotConnected;
  // A server without ranges sends its one answer from the start: the source stays where
  // it stands, and its reader learns why it cannot go elsewhere.
  if (!m_seekable) return kHttpNoRanges;
  if (start < 0 || length == 0) return kHttpBadArgument;  // an empty range asks for nothing
  m_resumes = 0;
  const VInetURL url = m_url;
  int r = ConnectUrl(lock, url, start, int32_t(length), nullptr, 0);
  // The answer must start at the byte asked for: a server that ignores the range (200
  // and the whole resource) would deliver other bytes as these.
  if (r >= 0 && m_position != start) {
    Log(u"HTTP Seek Stream - The answer for " + Dec(start) + u" starts at " + Dec(m_position));
    r = kHttpShortBody;
  }
  if (r >= 0) return r;
  // Kept as seekable, so another place can still be tried after this one failed.
  return FailLaterLocked(url, 0, -1, true, r);
}

int64_t CHttpSeekStream::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_duration;
}

// Unlike GetAbsolutePosition, this still answers after a failure has closed the stream.
int64_t CHttpSeekStream::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return m_position;
}

// Gives 0 when a read is worthwhile, 1 when the time passed with nothing, and kNotConnected
// otherwise or under a speed limit. The end of the connection also counts as 0, so that the read
// can report it.
int CHttpSeekStream::SocketEmptyWait(int ms) {
  VSocket socket;
  {
    CAutoLock lock(m_mutex);
    if (!m_socket || m_speedLimit > 0) return kNotConnected;
    if (m_stream) {
      int buffered = 0;
      // Bytes already in the stream's buffer would not wake a wait on the socket, so they are
      // looked for first.
      if (m_stream->Poll(&buffered, true) == kDataReady) return 0;
    }
    socket = m_socket;
  }
  int n = 0;
  const int r = socket->PollTime(&n, ms);
  if (r == kStreamEndOfData || r == kDataReady) return 0;
  if (r == kStreamNotReady) return 1;
  return kNotConnected;
}

int CHttpSeekStream::GetBytesAvailable() {
  CAutoLock lock(m_mutex);
  if (!m_stream) return kNotConnected;
  int n = 0;
  // Counts bytes as they came from the connection, so for a chunked body the size lines are
  // included.
  const int r = m_stream->Poll(&n, false);
  if (r == kStreamPartial || r == kStreamNotReady) return 0;
  if (r == kDataReady) return n;
  return kNotConnected;
}

// In units of 128 bytes per second; zero or less lifts the limit. The clock and the count go on
// from the connect: after 10000 bytes in the first second, limit 8 holds reads back until almost
// ten seconds have passed.
int CHttpSeekStream::LimitSpeed(int limit) {
  CAutoLock lock(m_mutex);
  m_speedLimit = limit;
  return 0;
}

VHttpResponse CHttpSeekStream::GetResponse() {
  CAutoLock lock(m_mutex);
  return m_response;
}

VSocketStream CHttpSeekStream::GetStream() {
  CAutoLock lock(m_mutex);
  return m_stream;
}

// ConnectUrl calls the check without the lock, with the old and the new address; false ends the
// connect with kHttpFailed.
int CHttpSeekStream::SetRedirectCheck(THttpRedirectCheck check) {
  CAutoLock lock(m_mutex);
  m_redirectCheck = std::move(check);
  return 0;
}

int CHttpSeekStream::WriteData(const void* data, int size) {
  CAutoLock lock(m_mutex);
  auto dest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>::Query(m_stream.get());
  return dest ? dest->WriteData(data, size) : kNotConnected;
}

int CHttpSeekStream::Flush() {
  CAutoLock lock(m_mutex);
  auto flushable = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(m_stream.get());
  return flushable ? flushable->Flush() : kStreamNotSupported;
}

int CHttpSeekStream::GetMaxWriteDataSize() {
  CAutoLock lock(m_mutex);
  if (!m_stream) return 0;
  // Offers one block when the connection can take data now, and 0 when a write would have to wait
  // or fail.
  return m_stream->PollWrite() == 0 ? kHttpSeekBlock : 0;
}
